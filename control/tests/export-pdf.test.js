'use strict';
// PDF exports: the service writes an HTML page and hands its path to the host's print method (here
// headless Chromium with scripts off, as the host's print window); the file read back with
// pdftotext holds the text, and markup in meeting text stays text. A print failure is a clear error.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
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

// A long page goes to the host in parts, one print call each; the parts come back as one PDF.
test('a long transcript prints in parts, joined in order into one PDF whose text reads as the one-call print', async () => {
  const { render } = require('../src/export/formats');
  const { PDFDocument } = require('pdf-lib');
  const rows = Array.from({ length: 90 }, (_, i) => ({
    start_ms: i * 4000, speaker: i % 2 ? 'Ann' : 'Bo', text: `Row ${i} of the review: the numbers <b>up</b> & 第${i}段讨论结束。`,
  }));
  const meeting = { title: 'Long review 长会议' };
  const document = { kind: 'transcript', rows };
  const printed = [];
  const host = { native: async (method, args) => {
    assert.equal(method, 'window.printPDF');
    const html = fs.readFileSync(args.path, 'utf8');
    const pdf = await h.printToPdf(args);
    printed.push({ args, html, pdf: Buffer.from(pdf, 'base64'), pages: (await PDFDocument.load(Buffer.from(pdf, 'base64'))).getPageCount() });
    return pdf;
  } };
  const shares = [];
  const partChars = 1500;
  const joined = await render({ meeting, document, format: 'pdf', host, label: 'meeting-7', pdfPartChars: partChars, onProgress: (share) => shares.push(share) });
  const dir = h.tempDir('murlex-export-parts-');
  try {
    // One call per part, each page holding only its own rows (the heading only in the first).
    assert.ok(printed.length >= 3, `${printed.length} print calls`);
    assert.ok(printed.every(({ args }) => args.label === 'meeting-7'));
    const rowsOf = (html) => [...html.matchAll(/Row (\d+) of/g)].map((m) => Number(m[1]));
    assert.deepEqual(printed.flatMap(({ html }) => rowsOf(html)), rows.map((_, i) => i));
    assert.deepEqual(printed.map(({ html }) => (html.match(/<h1>/g) || []).length), printed.map((_, i) => (i === 0 ? 1 : 0)));
    // Every part's page embeds its faces and escapes the meeting's markup.
    assert.ok(printed.every(({ html }) => html.includes('@font-face') && html.includes('&lt;b&gt;up&lt;/b&gt; &amp;')));
    // The print calls' folder is gone.
    assert.ok(printed.every(({ args }) => !fs.existsSync(path.dirname(args.path))));

    // Progress after each part by its share of the text, then 1 once joined.
    assert.equal(shares.length, printed.length + 1, JSON.stringify(shares));
    assert.ok(shares.every((share, i) => i === 0 || share > shares[i - 1]), JSON.stringify(shares));
    assert.equal(shares.at(-1), 1);
    // A part's weight: the characters of its body's text (an entity is one).
    const textOf = (html) => html.slice(html.indexOf('<body>') + 6, html.lastIndexOf('</body>')).replace(/<[^>]*>/g, '').replace(/&[#a-z0-9]+;/gi, '.').replace(/\n/g, '').length;
    const weights = printed.map(({ html }) => textOf(html));
    const total = weights.reduce((a, b) => a + b, 0);
    let done = 0;
    weights.forEach((weight, i) => {
      done += weight;
      assert.ok(Math.abs(shares[i] - 0.95 * (done / total)) < 1e-9, `part ${i}: ${shares[i]} against ${0.95 * (done / total)}`);
    });

    // One PDF: all the parts' pages, the title kept, fonts embedded and cut to their glyphs.
    const file = path.join(dir, 'joined.pdf');
    fs.writeFileSync(file, joined);
    const loaded = await PDFDocument.load(joined);
    assert.equal(loaded.getPageCount(), printed.reduce((sum, part) => sum + part.pages, 0));
    assert.equal(loaded.getTitle(), meeting.title);
    // pdffonts: the joined file holds each part's fonts as printed (embedded, cut to the part's
    // glyphs, with their character maps); joining drops and adds none.
    const fontsOf = (pdf) => execFileSync('pdffonts', [pdf], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean).map((line) => line.replace(/\s+\d+\s+\d+\s*$/, ''));
    const partFonts = printed.flatMap((part, i) => {
      const partFile = path.join(dir, `part-${i}.pdf`);
      fs.writeFileSync(partFile, part.pdf);
      return fontsOf(partFile);
    });
    const fonts = fontsOf(file);
    assert.deepEqual(fonts.slice().sort(), partFonts.slice().sort());
    assert.ok(fonts.filter((line) => /TrueType/.test(line)).length >= printed.length * 2, fonts.join('\n'));
    assert.ok(fonts.filter((line) => /TrueType/.test(line)).every((line) => /\syes\s+yes\s+yes$/.test(line)), fonts.join('\n'));
    // The text reads in order, and as the same page printed in one call.
    const text = h.pdfText(file);
    const order = [...text.matchAll(/Row (\d+) of/g)].map((m) => Number(m[1]));
    assert.deepEqual(order, rows.map((_, i) => i));
    assert.equal((text.match(/Long review 长会议/g) || []).length, 1);
    const single = path.join(dir, 'single.pdf');
    const calls = printed.length;
    fs.writeFileSync(single, await render({ meeting, document, format: 'pdf', host, pdfPartChars: Infinity }));
    assert.equal(printed.length, calls + 1, 'a page within its budget is printed in one call');
    const words = (file) => execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }).split(/\s+/).filter(Boolean);
    assert.deepEqual(words(file), words(single));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('long notes print in parts between whole blocks; a part that fails or is no PDF fails the export clearly', async () => {
  const { render } = require('../src/export/formats');
  const sections = Array.from({ length: 12 }, (_, i) => [`## Section ${i}`, '', `Paragraph ${i} on the plan, 计划第${i}部分。`.repeat(3), '',
    '| Owner | Task |', '|---|---|', ...Array.from({ length: 4 }, (_, r) => `| Owner ${i}.${r} | Task ${i}.${r} |`), '',
    `1. first ${i}`, `2. second ${i}`, ''].join('\n')).join('\n');
  const document = { kind: 'markdown', markdown: `# Notes\n\n${sections}` };
  const pages = [];
  const host = (fail) => ({ native: async (method, args) => {
    pages.push({ args, html: fs.readFileSync(args.path, 'utf8') });
    if (fail && fail(pages.length)) return fail(pages.length) === 'throw' ? Promise.reject(new Error('Timed out preparing PDF')) : fail(pages.length);
    return h.printToPdf(args);
  } });
  const dir = h.tempDir('murlex-export-notes-');
  try {
    const bytes = await render({ meeting: { title: 'Notes' }, document, format: 'pdf', host: host(null), pdfPartChars: 400 });
    assert.ok(pages.length >= 4, `${pages.length} calls`);
    // No block is cut: every table and list opens and closes in the same part.
    for (const { html } of pages) {
      for (const tag of ['table', 'ol', 'p']) assert.equal((html.match(new RegExp(`<${tag}>`, 'g')) || []).length, (html.match(new RegExp(`</${tag}>`, 'g')) || []).length, tag);
    }
    const file = path.join(dir, 'notes.pdf');
    fs.writeFileSync(file, bytes);
    const text = h.pdfText(file);
    const order = [...text.matchAll(/(Section|Owner|second) (\d+)/g)].map((m) => `${m[1]} ${m[2]}`);
    const expected = Array.from({ length: 12 }, (_, i) => [`Section ${i}`, ...Array.from({ length: 4 }, () => `Owner ${i}`), `second ${i}`]).flat();
    assert.deepEqual(order, expected);

    // The second part's print fails, or answers something that is no PDF: a clear error each time.
    for (const [what, answer, message] of [
      ['print fails', 'throw', /Timed out preparing PDF/],
      ['not a PDF', Buffer.from('<html>').toString('base64'), /answered no PDF/],
      ['a PDF without pages', Buffer.from('%PDF-1.4\n%%EOF\n').toString('base64'), /could not be joined/],
    ]) {
      pages.length = 0;
      await assert.rejects(render({ meeting: { title: 'Notes' }, document, format: 'pdf', host: host((n) => (n === 2 ? answer : null)), pdfPartChars: 400 }),
        (error) => error.code === 'error.export.pdf_failed' && message.test(error.message), what);
      assert.ok(pages.every(({ args }) => !fs.existsSync(path.dirname(args.path))), `${what}: the pages' folder is gone`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
