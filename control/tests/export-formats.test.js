'use strict';
// Every export format but PDF (export-pdf.test.js) read back with a real reader: SRT cues and
// timing, JSON rows, Markdown and text, DOCX paragraphs (unzipped), the WAV mix; file names made
// from titles; bundles as two files or one ZIP; many meetings into one folder; full, read-only
// and missing folders.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./export-helpers');

function setup(meetings, options = {}) {
  const dataDir = h.tempDir('murlex-export-data-');
  const out = h.tempDir('murlex-export-out-');
  h.seedMeetings(dataDir, meetings);
  const host = h.exportHost({ dataDir, out, folder: out, ...options });
  return { dataDir, out, host, async done() { await host.close(); fs.rmSync(dataDir, { recursive: true, force: true }); fs.rmSync(out, { recursive: true, force: true }); } };
}

test('the transcript exports as SRT, JSON, Markdown, text and DOCX, each read back', async () => {
  const env = setup([h.fullMeeting('m1')]);
  try {
    const written = {};
    for (const format of ['srt', 'json', 'md', 'txt', 'docx']) {
      const reply = await env.host.request('meeting.export', { meeting_id: 'm1', content: 'transcript', format, filename_prefix: '[Captions]' });
      assert.equal(path.dirname(reply.path), env.out);
      written[format] = reply.path;
    }
    // The title's slash, colon and angle brackets never reach the file name.
    assert.equal(path.basename(written.srt), '[Captions] Q3 plan review draft.srt');
    assert.equal(env.host.dialogs[0][1].filters[0].extensions[0], 'srt');

    const cues = await h.parseSrt(fs.readFileSync(written.srt, 'utf8'));
    assert.deepEqual(cues.map((cue) => [cue.startTime, cue.endTime, cue.text]), [
      ['00:00:01,500', '00:00:04,250', 'Ann: Welcome, let us begin. 我们开始吧'],
      ['00:01:01,000', '00:01:04,000', 'spk1: the vendor was two weeks late'],
      ['01:02:03,000', '01:02:05,500', 'Ann: Wrap up <b>now</b> & go'],
    ]);

    const json = JSON.parse(fs.readFileSync(written.json, 'utf8'));
    assert.equal(json.title, 'Q3 plan / review: <draft>');
    assert.deepEqual(json.segments.map((row) => [row.start_ms, row.end_ms, row.speaker]), [[1500, 4250, 'Ann'], [61000, 64000, 'spk1'], [3723000, 3725500, 'Ann']]);

    const text = fs.readFileSync(written.txt, 'utf8');
    assert.match(text, /^\[00:01\] Ann: Welcome, let us begin\. 我们开始吧$/m);
    assert.match(text, /^\[01:02:03\] Ann: Wrap up <b>now<\/b> & go$/m);
    const markdown = fs.readFileSync(written.md, 'utf8');
    assert.match(markdown, /^# Q3 plan \/ review: \\<draft\\>$/m);
    assert.match(markdown, /^\*\*\[01:01\] spk1:\*\* the vendor was two weeks late$/m);

    const paragraphs = await h.docxParagraphs(written.docx);
    assert.deepEqual(paragraphs, ['Q3 plan / review: <draft>', '[00:01] Ann: Welcome, let us begin. 我们开始吧',
      '[01:01] spk1: the vendor was two weeks late', '[01:02:03] Ann: Wrap up <b>now</b> & go']);

  } finally {
    await env.done();
  }
});

test('notes, own notes and the cause analysis keep headings, lists and tables in Markdown, text and DOCX', async () => {
  const env = setup([h.fullMeeting('m1')]);
  try {
    const files = {};
    for (const content of ['notes', 'mynotes', 'analysis']) {
      for (const format of ['md', 'txt', 'docx']) {
        files[`${content}.${format}`] = (await env.host.request('meeting.export', { meeting_id: 'm1', content, format, filename_prefix: `[${content}]` })).path;
      }
    }
    const notesText = fs.readFileSync(files['notes.txt'], 'utf8');
    assert.match(notesText, /^• Ship on Friday$/m);
    assert.match(notesText, /^Ann · Release notes$/m);
    assert.doesNotMatch(notesText, /[|#*]/);
    assert.match(fs.readFileSync(files['notes.md'], 'utf8'), /^# Q3 plan/m);
    const notesDocx = await h.docxParagraphs(files['notes.docx']);
    for (const expected of ['Decisions', 'Ship on Friday', 'Ann', 'Release notes']) assert.ok(notesDocx.includes(expected), `${expected} in ${notesDocx}`);
    const docxXml = (await h.readZip(files['notes.docx']))['word/document.xml'].toString();
    assert.match(docxXml, /<w:tbl>/);

    assert.match(fs.readFileSync(files['mynotes.txt'], 'utf8'), /^• check the budget$/m);
    assert.ok((await h.docxParagraphs(files['mynotes.docx'])).includes('My points'));

    // The analysis: the diagram (flowchart of cause to effect), then causes under their effect
    // with their quotes; the label "cause:" is not part of the text; decisions are not causes.
    const analysis = fs.readFileSync(files['analysis.md'], 'utf8');
    assert.match(analysis, /```mermaid\nflowchart LR\n {2}e1\["Launch slipped"\]\n {2}c1\["the vendor shipped late"\] --> e1\n {2}c2\["testing started after the freeze"\] --> e1\n```/);
    assert.match(analysis, /^## Launch slipped$/m);
    assert.match(analysis, /^ {2}- 01:01 · Bo · “the vendor was two weeks late”$/m);
    assert.doesNotMatch(analysis, /Ship on Friday|cause:/);
    assert.ok((await h.docxParagraphs(files['analysis.docx'])).includes('Launch slipped'));
  } finally {
    await env.done();
  }
});

// Each paragraph of a DOCX as [text, marked right to left (w:bidi), every text run marked (w:rtl)].
async function docxDirections(file) {
  const xml = (await h.readZip(file))['word/document.xml'].toString('utf8');
  return xml.split('</w:p>').map((paragraph) => {
    const runs = [...paragraph.matchAll(/<w:r>(.*?)<\/w:r>/gs)].map((m) => m[1]).filter((run) => /<w:t[\s>]/.test(run));
    const text = runs.map((run) => [...run.matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>/g)].map((m) => m[1]).join('')).join('');
    return [text, /<w:bidi\/>/.test(paragraph), runs.length > 0 && runs.every((run) => /<w:rtl\/>/.test(run))];
  }).filter(([text]) => text !== '');
}

test('Arabic paragraphs of a DOCX are marked right to left, the Latin ones beside them are not', async () => {
  const env = setup([h.fullMeeting('ar', {
    title: 'مراجعة الخطة',
    notes: '## نقاطي\n\n- مراجعة الميزانية\n\nA plain line',
    summary: { markdown: '## القرارات\n\nنطلق يوم الجمعة with the beta\n\n| المالك | Task |\n|---|---|\n| آن | Release notes |', claims: [], language: 'ar' },
    segments: [
      { id: 'a1', start_ms: 1000, end_ms: 3000, speaker: 'spk0', speaker_name: 'Ann', text: 'مرحبا بالجميع' },
      { id: 'a2', start_ms: 4000, end_ms: 6000, speaker: 'spk0', speaker_name: 'Ann', text: 'Thanks, let us start' },
    ],
  })]);
  try {
    const file = async (content) => (await env.host.request('meeting.export', { meeting_id: 'ar', content, format: 'docx', filename_prefix: `[${content}]` })).path;
    assert.deepEqual(await docxDirections(await file('transcript')), [
      ['مراجعة الخطة', true, true],
      ['[00:01] Ann: مرحبا بالجميع', true, true],
      ['[00:04] Ann: Thanks, let us start', false, false],
    ]);
    assert.deepEqual(await docxDirections(await file('mynotes')), [['مراجعة الخطة', true, true], ['نقاطي', true, true], ['مراجعة الميزانية', true, true], ['A plain line', false, false]]);
    const notes = await docxDirections(await file('notes'));
    for (const expected of [['القرارات', true, true], ['نطلق يوم الجمعة with the beta', true, true], ['المالك', true, true], ['Task', false, false], ['Release notes', false, false]]) {
      assert.ok(notes.some((row) => JSON.stringify(row) === JSON.stringify(expected)), `${JSON.stringify(expected)} in ${JSON.stringify(notes)}`);
    }
  } finally {
    await env.done();
  }
});

test('the recording exports as one WAV: two tracks are summed and clipped, a missing track is a clear error', async () => {
  const env = setup([
    h.fullMeeting('m1'),
    h.fullMeeting('m2', { title: 'Mic only', tracks: { mic: [7, -7, 32767] } }),
    h.fullMeeting('m3', { title: 'Lost audio', tracks: { mic: 'missing' } }),
  ]);
  try {
    const mixed = h.readWavSamples((await env.host.request('meeting.export', { meeting_id: 'm1', content: 'audio', format: 'wav' })).path);
    assert.equal(mixed.header.toString('ascii', 0, 4), 'RIFF');
    assert.equal(mixed.header.readUInt32LE(24), 16000);
    assert.equal(mixed.header.readUInt32LE(40), 8);
    assert.deepEqual(mixed.samples, [1500, -2500, 32767, 5]);
    const single = h.readWavSamples((await env.host.request('meeting.export', { meeting_id: 'm2', content: 'audio', format: 'wav' })).path);
    assert.deepEqual(single.samples, [7, -7, 32767]);
    await assert.rejects(env.host.request('meeting.export', { meeting_id: 'm3', content: 'audio', format: 'wav' }),
      (error) => error.code === 'error.audio_not_found' && /is missing/.test(error.detail));
    assert.deepEqual(fs.readdirSync(env.out).sort(), ['Mic only.wav', 'Q3 plan review draft.wav']);
  } finally {
    await env.done();
  }
});

test('a bundle is one file, two files side by side (notes and analysis), or one ZIP; cancelling writes nothing', async () => {
  let cancel = false;
  let out = null;
  const env = setup([h.fullMeeting('m1'), h.fullMeeting('m2', { summary: null, notes: '' })], {
    save: (args) => (cancel ? null : path.join(out, path.basename(args.defaultPath))),
  });
  out = env.out;
  try {
    const item = (content, format) => ({ content, format, label: content, filename_prefix: `[${content}]` });
    const one = await env.host.request('meeting.export-bundle', { meeting_id: 'm1', mode: 'save', items: [item('transcript', 'srt')] });
    assert.deepEqual(one.paths, [path.join(env.out, '[transcript] Q3 plan review draft.srt')]);

    const two = await env.host.request('meeting.export-bundle', { meeting_id: 'm1', mode: 'save', items: [item('notes', 'md'), item('analysis', 'docx')] });
    assert.deepEqual(two.paths.map((file) => path.basename(file)), ['[notes] Q3 plan review draft.md', '[analysis] Q3 plan review draft.docx']);
    assert.ok(two.paths.every((file) => fs.statSync(file).size > 0));

    const zip = await env.host.request('meeting.export-bundle', {
      meeting_id: 'm1', mode: 'save', items: [item('notes', 'md'), item('transcript', 'json'), item('audio', 'wav'), item('mynotes', 'md')],
    });
    assert.deepEqual(zip.paths, [path.join(env.out, 'Q3 plan review draft.zip')]);
    const entries = await h.readZip(zip.paths[0]);
    assert.deepEqual(Object.keys(entries).sort(), ['[audio] Q3 plan review draft.wav', '[mynotes] Q3 plan review draft.md',
      '[notes] Q3 plan review draft.md', '[transcript] Q3 plan review draft.json']);
    assert.equal(JSON.parse(entries['[transcript] Q3 plan review draft.json']).segments.length, 3);
    assert.equal(entries['[audio] Q3 plan review draft.wav'].readUInt32LE(40), 8);

    cancel = true;
    const before = fs.readdirSync(env.out).sort();
    assert.equal(await env.host.request('meeting.export-bundle', { meeting_id: 'm1', mode: 'save', items: [item('notes', 'md'), item('transcript', 'srt'), item('mynotes', 'txt')] }), null);
    assert.equal(await env.host.request('meeting.export', { meeting_id: 'm1', content: 'notes', format: 'pdf' }), null);
    assert.deepEqual(fs.readdirSync(env.out).sort(), before);

    const refused = [
      [{ meeting_id: 'm1', mode: 'save', items: [] }, 'error.invalid_payload'],
      [{ meeting_id: 'm1', mode: 'save', items: [item('transcript', 'wav')] }, 'error.invalid_payload'],
      [{ meeting_id: 'm1', mode: 'save', items: [item('notes', 'md'), item('notes', 'txt')] }, 'error.invalid_payload'],
      [{ meeting_id: 'm1', mode: 'save', items: [item('../../etc', 'md')] }, 'error.invalid_payload'],
      [{ meeting_id: 'm2', mode: 'save', items: [item('notes', 'md')] }, 'error.export.nothing'],
      [{ meeting_id: 'm1', mode: 'system', items: [item('notes', 'md')], anchor: { x: 1, y: 2 } }, 'error.export.share_sheet'],
      [{ meeting_id: 'nope', mode: 'save', items: [item('notes', 'md')] }, 'error.meeting_not_found'],
    ];
    for (const [payload, code] of refused) {
      await assert.rejects(env.host.request('meeting.export-bundle', payload), { code }, JSON.stringify(payload));
    }
  } finally {
    await env.done();
  }
});

test('many meetings go into one folder with free names; a meeting without the content fails alone', async () => {
  const env = setup([
    h.fullMeeting('m1'),
    h.fullMeeting('m2'),
    h.fullMeeting('m3', { title: '../../escape', summary: null }),
    h.fullMeeting('m4', { title: '' }),
  ]);
  try {
    fs.writeFileSync(path.join(env.out, '[Meeting notes] Q3 plan review draft.md'), 'keep me');
    const reply = await env.host.request('meeting.export-many', {
      meeting_ids: ['m1', 'm2', 'm3', 'missing', '', 'm4'], format: 'md', content: 'notes', filename_prefix: '[Meeting notes]',
    });
    const byId = Object.fromEntries(reply.results.map((result) => [result.meeting_id, result]));
    assert.deepEqual(Object.keys(byId), ['m1', 'm2', 'm3', 'missing', 'm4']);
    assert.equal(path.basename(byId.m1.path), '[Meeting notes] Q3 plan review draft (2).md');
    assert.equal(path.basename(byId.m2.path), '[Meeting notes] Q3 plan review draft (3).md');
    assert.equal(path.basename(byId.m4.path), '[Meeting notes] Meeting.md');
    assert.match(byId.m3.error, /no notes/);
    assert.match(byId.missing.error, /no meeting/);
    assert.equal(fs.readFileSync(path.join(env.out, '[Meeting notes] Q3 plan review draft.md'), 'utf8'), 'keep me');
    for (const file of fs.readdirSync(env.out)) assert.equal(path.dirname(path.join(env.out, file)), env.out);
    assert.equal(env.host.dialogs.at(-1)[1].properties[0], 'openDirectory');

  } finally {
    await env.done();
  }
  const cancelled = setup([h.fullMeeting('m1')], { folder: null });
  try {
    assert.equal(await cancelled.host.request('meeting.export-many', { meeting_ids: ['m1'], format: 'md', content: 'notes' }), null);
    await assert.rejects(cancelled.host.request('meeting.export-many', { meeting_ids: [], format: 'md', content: 'notes' }), { code: 'error.invalid_payload' });
  } finally {
    await cancelled.done();
  }
});

test('a folder that is full, read-only or missing answers a clear error and leaves no partial file', async (t) => {
  const mount = h.tempDir('murlex-export-mnt-');
  const { execFileSync } = require('node:child_process');
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', mount], { stdio: 'ignore' });
  } catch (_) {
    fs.rmSync(mount, { recursive: true, force: true });
    t.skip('a small tmpfs cannot be mounted here');
    return;
  }
  const big = Array.from({ length: 80000 }, (_, i) => (i % 200) - 100);
  let saveInto = mount;
  const env = setup([h.fullMeeting('m1', { tracks: { mic: big } })], {
    save: (args) => path.join(saveInto, path.basename(args.defaultPath)),
  });
  try {
    await assert.rejects(env.host.request('meeting.export', { meeting_id: 'm1', content: 'audio', format: 'wav' }),
      (error) => error.code === 'error.disk_full' && error.detail === `The disk is full: Not enough free space in ${mount}` && error.path === path.join(mount, 'Q3 plan review draft.wav'));
    assert.deepEqual(fs.readdirSync(mount), []);
    // An earlier file of that name survives a failed write untouched.
    fs.writeFileSync(path.join(mount, 'Q3 plan review draft.wav'), 'earlier');
    await assert.rejects(env.host.request('meeting.export', { meeting_id: 'm1', content: 'audio', format: 'wav' }), { code: 'error.disk_full' });
    assert.deepEqual(fs.readdirSync(mount), ['Q3 plan review draft.wav']);
    assert.equal(fs.readFileSync(path.join(mount, 'Q3 plan review draft.wav'), 'utf8'), 'earlier');

    execFileSync('mount', ['-o', 'remount,ro', mount]);
    await assert.rejects(env.host.request('meeting.export', { meeting_id: 'm1', content: 'notes', format: 'md' }),
      (error) => error.code === 'error.export.write_failed' && error.detail === `The folder is read-only: ${mount}`);

    saveInto = path.join(env.out, 'gone');
    await assert.rejects(env.host.request('meeting.export', { meeting_id: 'm1', content: 'notes', format: 'md' }),
      (error) => error.code === 'error.export.write_failed' && /does not exist/.test(error.detail));
  } finally {
    await env.done();
    try { execFileSync('umount', [mount]); } catch (_) { /* already gone */ }
    fs.rmSync(mount, { recursive: true, force: true });
  }
});
