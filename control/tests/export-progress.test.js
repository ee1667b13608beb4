'use strict';
// How far an export is: "export.progress" events to the window that asked, their share rising
// to 100 and all of them written before the reply; for many meetings, how many are done. Read in
// the order the service wrote its lines, never against a clock.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const h = require('./export-helpers');

// The PDF case prints with a browser kept for the file's tests.
test.after(() => h.closePrinter());

// A minute of sound per track: the mix is written in several chunks.
const MINUTE = Array.from({ length: 16000 * 60 }, (_, i) => Math.round(6000 * Math.sin(i / 9)));

function setup(meetings, options = {}) {
  const dataDir = h.tempDir('murlex-export-progress-data-');
  const out = h.tempDir('murlex-export-progress-out-');
  h.seedMeetings(dataDir, meetings);
  const host = h.exportHost({ dataDir, out, folder: out, ...options });
  return { out, host, async done() { await host.close(); fs.rmSync(dataDir, { recursive: true, force: true }); fs.rmSync(out, { recursive: true, force: true }); } };
}

// Sends one request from window `label` and answers its progress events (in order) and whether
// each was written before the reply line.
async function exchange(host, channel, payload, label = 'main') {
  const from = host.lines.length;
  const reply = await host.raw(channel, payload, label);
  const lines = host.lines.slice(from);
  const replyAt = lines.findIndex((line) => line.id === reply.id && !line.event);
  const events = lines.map((line, index) => ({ line, index })).filter(({ line }) => line.event && line.event.type === 'export.progress');
  return {
    reply,
    events: events.map(({ line }) => ({ ...line.event.payload, target: line.target })),
    beforeReply: events.every(({ index }) => index < replyAt),
  };
}

function assertRising(events, what) {
  const shares = events.map((event) => event.completed);
  assert.ok(events.length >= 3, `${what}: ${JSON.stringify(shares)}`);
  assert.equal(shares[0], 0, what);
  assert.equal(shares.at(-1), 100, what);
  assert.ok(shares.every((share, i) => i === 0 || share >= shares[i - 1]), `${what} never goes back: ${shares}`);
  assert.ok(events.every((event) => event.total === 100), what);
}

test('one meeting exported: the bundle, the two files and one file tell their share rising, before the reply, to the asking window', async () => {
  const env = setup([h.fullMeeting('m1', { tracks: { mic: MINUTE, system: MINUTE } })]);
  try {
    const item = (content, format) => ({ content, format, filename_prefix: `[${content}]` });
    const cases = [
      ['ZIP with the recording', 'meeting.export-bundle', { meeting_id: 'm1', mode: 'save', items: [item('transcript', 'docx'), item('audio', 'wav'), item('mynotes', 'md')] }, 'bundle', 8],
      ['notes and analysis side by side', 'meeting.export-bundle', { meeting_id: 'm1', mode: 'save', items: [item('notes', 'txt'), item('analysis', 'txt')] }, 'bundle', 3],
      ['the recording alone', 'meeting.export', { meeting_id: 'm1', content: 'audio', format: 'wav' }, 'single', 8],
      ['a PDF', 'meeting.export', { meeting_id: 'm1', content: 'transcript', format: 'pdf' }, 'single', 4],
    ];
    for (const [what, channel, payload, kind, atLeast] of cases) {
      const { reply, events, beforeReply } = await exchange(env.host, channel, payload, 'main');
      assert.ok(reply.result && reply.result.paths && reply.result.paths.length, `${what}: ${JSON.stringify(reply).slice(0, 400)}`);
      assertRising(events, what);
      assert.ok(events.length >= atLeast, `${what}: ${events.length} events`);
      assert.ok(beforeReply, `${what}: every event comes before the reply`);
      assert.deepEqual([...new Set(events.map((event) => `${event.kind} ${event.meeting_id} ${event.target}`))], [`${kind} m1 main`], what);
    }
    // Shares between the ends: the PDF's page is made before the host prints it.
    const pdf = await exchange(env.host, 'meeting.export', { meeting_id: 'm1', content: 'transcript', format: 'pdf' });
    assert.ok(pdf.events.some((event) => event.completed > 0 && event.completed < 100), JSON.stringify(pdf.events));
  } finally {
    await env.done();
  }
});

test('a long transcript to PDF moves its bar after each printed part, before the reply', async () => {
  // About 100,000 characters of text: more than one print call takes.
  const segments = Array.from({ length: 1600 }, (_, i) => ({
    id: `s${i}`, start_ms: i * 3000, end_ms: i * 3000 + 2500, speaker: 'spk0', speaker_name: 'Ann', text: `Segment ${i}: the plan for the next quarter, 下一季度的计划。`,
  }));
  const printed = [];
  const env = setup([h.fullMeeting('long', { segments })], { natives: { 'window.printPDF': async (args) => { printed.push(args.path); return h.printToPdf(args); } } });
  try {
    const { reply, events, beforeReply } = await exchange(env.host, 'meeting.export', { meeting_id: 'long', content: 'transcript', format: 'pdf' });
    assert.ok(reply.result && reply.result.path, JSON.stringify(reply).slice(0, 400));
    assert.ok(printed.length >= 2, `${printed.length} print calls`);
    assertRising(events, 'long PDF');
    assert.ok(beforeReply);
    // Each printed part moves the bar to a share of its own, between the page's start and the end.
    const between = new Set(events.map((event) => event.completed).filter((share) => share > 0 && share < 100));
    assert.ok(between.size >= printed.length, JSON.stringify(events.map((event) => event.completed)));
    const text = h.pdfText(reply.result.path);
    assert.deepEqual([...text.matchAll(/Segment (\d+):/g)].map((m) => Number(m[1])), segments.map((_, i) => i));
  } finally {
    await env.done();
  }
});

test('many meetings: done counts up with the share, a failed meeting counts as done; a cancelled dialog tells nothing', async () => {
  const meetings = ['a', 'b', 'c'].map((id) => h.fullMeeting(id, { title: `Meeting ${id}`, tracks: { mic: MINUTE } }));
  let cancel = false;
  const env = setup(meetings, { folder: () => (cancel ? null : env.out) });
  try {
    const { reply, events, beforeReply } = await exchange(env.host, 'meeting.export-many',
      { meeting_ids: ['a', 'gone', 'b', 'c'], content: 'audio', format: 'wav', filename_prefix: '[Recording]' });
    assert.deepEqual(reply.result.results.map((result) => [result.meeting_id, Boolean(result.path), Boolean(result.error)]),
      [['a', true, false], ['gone', false, true], ['b', true, false], ['c', true, false]]);
    assertRising(events, 'many');
    assert.ok(beforeReply);
    assert.ok(events.every((event) => event.kind === 'many' && event.count === 4 && event.target === 'main'));
    const done = events.map((event) => event.done);
    assert.deepEqual([...new Set(done)], [0, 1, 2, 3, 4], `done: ${done}`);
    assert.ok(done.every((value, i) => i === 0 || value >= done[i - 1]));
    // Within a meeting's recording the bar moves too: more events than meetings.
    assert.ok(events.filter((event) => event.done === 2).length >= 3, JSON.stringify(events));

    cancel = true;
    const cancelled = await exchange(env.host, 'meeting.export-many', { meeting_ids: ['a'], content: 'audio', format: 'wav' });
    assert.equal(cancelled.reply.result, null);
    assert.deepEqual(cancelled.events, []);
  } finally {
    await env.done();
  }
});
