'use strict';
// PDF exports: the service writes an HTML page and hands its path to the host's print method (here
// headless Chromium with scripts off, as the host's print window); the file read back with
// pdftotext holds the text, and markup in meeting text stays text. A print failure is a clear error.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./export-helpers');

test.after(() => h.closePrinter());

test('transcript, notes and cause analysis print to PDF with their text; many meetings too', async () => {
  const dataDir = h.tempDir('murlex-export-data-');
  const out = h.tempDir('murlex-export-out-');
  const printed = [];
  h.seedMeetings(dataDir, [h.fullMeeting('m1'), h.fullMeeting('m2', { title: '第二次会议' })]);
  const host = h.exportHost({ dataDir, out, folder: out, natives: {
    'window.printPDF': async (args) => {
      printed.push({ args, html: fs.readFileSync(args.path, 'utf8') });
      return h.printToPdf(args);
    },
  } });
  try {
    const file = async (content) => (await host.request('meeting.export', { meeting_id: 'm1', content, format: 'pdf', filename_prefix: `[${content}]` })).path;
    const transcript = await file('transcript');
    assert.equal(fs.readFileSync(transcript).subarray(0, 5).toString(), '%PDF-');
    const transcriptText = h.pdfText(transcript);
    assert.match(transcriptText, /Q3 plan \/ review: <draft>/);
    assert.match(transcriptText, /\[01:02:03\]\s+Ann:\s+Wrap up <b>now<\/b> & go/);
    assert.match(transcriptText, /我们开始吧/);
    // The page the host printed: markup from the meeting is escaped, nothing is fetched.
    assert.match(printed[0].html, /Wrap up &lt;b&gt;now&lt;\/b&gt; &amp; go/);
    assert.match(printed[0].html, /default-src 'none'/);
    assert.equal(printed[0].args.label, 'main');
    // The page's temporary folder is gone once the PDF is written.
    assert.equal(fs.existsSync(printed[0].args.path), false);

    assert.match(h.pdfText(await file('notes')), /Ann\s+Release notes/);
    assert.match(h.pdfText(await file('analysis')), /the vendor shipped late/);

    const many = await host.request('meeting.export-many', { meeting_ids: ['m1', 'm2'], format: 'pdf', content: 'transcript', filename_prefix: '[Captions]' });
    assert.deepEqual(many.results.map((result) => path.basename(result.path)), ['[Captions] Q3 plan review draft.pdf', '[Captions] 第二次会议.pdf']);
    assert.match(h.pdfText(many.results[1].path), /vendor was two weeks late/);
  } finally {
    await host.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(out, { recursive: true, force: true });
  }
});

test('a print method that fails or answers no PDF is a clear error and leaves no file', async () => {
  const dataDir = h.tempDir('murlex-export-data-');
  const out = h.tempDir('murlex-export-out-');
  h.seedMeetings(dataDir, [h.fullMeeting('m1')]);
  let answer = () => { throw new Error('Timed out preparing PDF'); };
  const host = h.exportHost({ dataDir, out, natives: { 'window.printPDF': () => answer() } });
  try {
    await assert.rejects(host.request('meeting.export', { meeting_id: 'm1', content: 'notes', format: 'pdf' }),
      (error) => error.code === 'error.export.pdf_failed' && /Timed out preparing PDF/.test(error.detail));
    answer = () => Buffer.from('<html>not a pdf</html>').toString('base64');
    await assert.rejects(host.request('meeting.export', { meeting_id: 'm1', content: 'notes', format: 'pdf' }), { code: 'error.export.pdf_failed' });
    assert.deepEqual(fs.readdirSync(out), []);
  } finally {
    await host.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(out, { recursive: true, force: true });
  }
});

test('the host prints text that copies and searches as it reads: comparisons, digits, Han, Cyrillic', async (t) => {
  const harness = process.env.MURLEX_SERVICES_HARNESS;
  if (!harness || !fs.existsSync(harness)) { t.skip('MURLEX_SERVICES_HARNESS (the host\'s print method) is not built here'); return; }
  const dataDir = h.tempDir('murlex-export-data-');
  const out = h.tempDir('murlex-export-out-');
  const printer = new h.HostPrinter(harness);
  const summary = {
    markdown: '## Budget\n\n- 5 < 7 holds for spk-1 and v2.10\n- 文字稿 中文 会议 一人日月 見る\n- 한국어 かなカナ Привет мир',
    claims: [], language: 'en',
  };
  h.seedMeetings(dataDir, [h.fullMeeting('m1', { title: 'Budget review 3', summary })]);
  const host = h.exportHost({ dataDir, out, natives: { 'window.printPDF': (args) => printer.print(args) } });
  try {
    const notes = (await host.request('meeting.export', { meeting_id: 'm1', content: 'notes', format: 'pdf', label: 'Meeting notes' })).path;
    const text = h.pdfText(notes);
    assert.match(text, /Budget review 3/);
    assert.match(text, /5 < 7 holds for spk-1 and v2\.10/);
    assert.match(text, /文字稿 中文 会议 一人日月 見る/);
    assert.match(text, /한국어 かなカナ Привет мир/);
    assert.doesNotMatch(text, /[\u2e80-\u2fdf]/, 'no radical stands in for a character');
    // Every face is embedded with its outlines and character map, none as Type 3 glyph procedures.
    const fonts = h.pdfFonts(notes);
    assert.ok(fonts.length > 0);
    assert.deepEqual(fonts.filter((font) => font.type === 'Type 3'), [], JSON.stringify(fonts));

    const transcript = (await host.request('meeting.export', { meeting_id: 'm1', content: 'transcript', format: 'pdf', label: 'Transcript' })).path;
    assert.match(h.pdfText(transcript), /\[01:02:03\]\s+Ann:\s+Wrap up <b>now<\/b> & go/);
    assert.match(h.pdfText(transcript), /Welcome, let us begin\. 我们开始吧/);
    // The faces are cut to the page's characters: no whole CJK face (17 MB) rides along.
    for (const file of [notes, transcript]) {
      assert.ok(fs.statSync(file).size < 300 * 1024, `${path.basename(file)}: ${fs.statSync(file).size} bytes`);
      assert.ok(h.pdfFonts(file).every((font) => /^[A-Z]{6}\+/.test(font.name)), JSON.stringify(h.pdfFonts(file)));
    }
  } finally {
    await host.close();
    await printer.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(out, { recursive: true, force: true });
  }
});

// A Chinese meeting of two lines and one of many: the PDF grows with the text it holds, not with
// the face that draws it, and every line copies back as it reads.
test('a Chinese PDF through the host is small and grows with its text', async (t) => {
  const harness = process.env.MURLEX_SERVICES_HARNESS;
  if (!harness || !fs.existsSync(harness)) { t.skip('MURLEX_SERVICES_HARNESS (the host\'s print method) is not built here'); return; }
  const dataDir = h.tempDir('murlex-export-data-');
  const out = h.tempDir('murlex-export-out-');
  const printer = new h.HostPrinter(harness);
  const lines = ['我们先回顾一下上个季度的销售数据。', '下一步需要确认供应商的交付时间。', '市场部建议把发布会推迟两周。', '财务提醒各部门注意预算执行情况。'];
  const segments = (count) => Array.from({ length: count }, (_, i) => ({
    id: `s${i}`, start_ms: i * 3000, end_ms: i * 3000 + 2500, speaker: 'spk-1', speaker_name: '张伟', text: `${lines[i % lines.length]}第${i + 1}段`,
  }));
  h.seedMeetings(dataDir, [
    h.fullMeeting('short', { title: '两行会议', segments: segments(2) }),
    h.fullMeeting('long', { title: '长会议', segments: segments(400) }),
  ]);
  const host = h.exportHost({ dataDir, out, natives: { 'window.printPDF': (args) => printer.print(args) } });
  try {
    const exported = async (id) => (await host.request('meeting.export', { meeting_id: id, content: 'transcript', format: 'pdf', label: 'Transcript' })).path;
    const short = await exported('short');
    const shortText = h.pdfText(short);
    assert.match(shortText, /我们先回顾一下上个季度的销售数据。第1段/);
    assert.match(shortText, /下一步需要确认供应商的交付时间。第2段/);
    assert.ok(fs.statSync(short).size < 150 * 1024, `two lines: ${fs.statSync(short).size} bytes`);

    const long = await exported('long');
    const longText = h.pdfText(long).replace(/\s+/g, '');
    for (const n of [1, 200, 400]) assert.ok(longText.includes(`${lines[(n - 1) % lines.length]}第${n}段`), `line ${n}`);
    // 200 times the lines, the same few characters: pages of text, no second copy of a face.
    const grown = fs.statSync(long).size - fs.statSync(short).size;
    assert.ok(grown > 0 && grown < 1024 * 1024, `400 lines add ${grown} bytes`);
  } finally {
    await host.close();
    await printer.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(out, { recursive: true, force: true });
  }
});
