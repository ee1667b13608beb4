'use strict';
// Refinement of a saved meeting with the real engine and the synthetic models installed in the
// model library: refined segments with speakers replace the current transcript while the live one
// is kept; pause holds the work, cancel leaves the transcript as it was; missing models answer
// {model_required} with the "model.required" event.
const test = require('node:test');
const assert = require('node:assert/strict');
const { FakeHost, tempDir } = require('./fake-host');
const { installModels, signal, seedMeeting, eventsOf, SEGMENTATION_ID } = require('./processing-helpers');
const { scaled } = require('./test-time');

const skip = !process.env.MURLEX_ENGINE_BIN && 'no engine in this build';
const LIVE = [
  { start_ms: 900, end_ms: 2600, text: 'helo wold' },
  { start_ms: 4500, end_ms: 5600, text: 'hullo' },
];

function start(dataDir) {
  return new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
}

test('refinement re-decodes each speaker turn and keeps the live transcript as the original', { skip, timeout: scaled(120000) }, async (t) => {
  const dataDir = tempDir();
  t.after(() => require('node:fs').rmSync(dataDir, { recursive: true, force: true }));
  installModels(dataDir);
  // Two loud bursts: the synthetic segmentation hears a speaker in each, the recognizer "hello world".
  const pcm = signal([[1, 0], [1.5, 0.5], [2, 0], [1, 0.5], [1, 0]]);
  seedMeeting(dataDir, { segments: LIVE, audio: { mic: pcm } });
  const host = start(dataDir);
  t.after(() => host.close());

  const result = await host.request('meeting.refine', { meeting_id: 'm1', language: 'en', num_speakers: 1 });
  assert.equal(result.status, 'ready');
  assert.equal(result.revision, 1);

  const started = eventsOf(host, 'refinement.started', 'm1');
  assert.equal(started.length, 1);
  const progress = eventsOf(host, 'refinement.progress', 'm1').map((event) => event.payload.completed);
  assert.ok(progress.length >= 2, `progress events: ${progress}`);
  assert.deepEqual(progress, [...progress].sort((a, b) => a - b), 'progress never goes back');
  assert.ok(Math.max(...progress) <= 99, 'the bar reaches 100 only with the ready event');
  // The model's load is a step of its own: the first event after the start, before any chunk.
  const stages = eventsOf(host, 'refinement.progress', 'm1').map((event) => [event.payload.completed, event.payload.stage]);
  assert.deepEqual(stages[0], [2, '正在区分说话人'], JSON.stringify(stages));
  assert.ok(progress[1] > 2, `a chunk follows the load: ${progress}`);
  assert.equal(eventsOf(host, 'refinement.ready', 'm1').length, 1);
  const refinedEvent = eventsOf(host, 'transcript.refined', 'm1')[0];
  assert.ok(refinedEvent, 'transcript.refined was sent');

  const meeting = await host.request('meeting.get', { meeting_id: 'm1' });
  assert.equal(meeting.transcript_revision, 1);
  assert.equal(meeting.transcript_model_id, 'parakeet-tdt-0.6b-v3-int8');
  assert.ok(meeting.current_segments.length >= 2, JSON.stringify(meeting.current_segments));
  for (const segment of meeting.current_segments) {
    assert.equal(segment.version, 'refined');
    assert.equal(segment.track, 'mic');
    assert.equal(segment.speaker, 'spk-1');
    assert.match(segment.text, /hello/);
  }
  // Each refined segment lies on one of the bursts.
  for (const segment of meeting.current_segments) {
    assert.ok([[1000, 2500], [4500, 5500]].some(([lo, hi]) => segment.start_ms < hi + 200 && segment.end_ms > lo - 200), JSON.stringify(segment));
  }
  assert.deepEqual(refinedEvent.payload.segments.map((s) => s.id), meeting.current_segments.map((s) => s.id));
  assert.deepEqual(meeting.original_segments.map((s) => [s.text, s.version]), [['helo wold', 'live'], ['hullo', 'live']]);
  assert.deepEqual(meeting.speakers.map((s) => s.id), ['spk-1']);

  // A second refinement keeps the first original, not the first refinement.
  const again = await host.request('meeting.refine', { meeting_id: 'm1', language: 'en' });
  assert.equal(again.revision, 2);
  const twice = await host.request('meeting.get', { meeting_id: 'm1' });
  assert.deepEqual(twice.original_segments.map((s) => s.text), ['helo wold', 'hullo']);
  // The search index follows the current transcript.
  const hits = await host.request('meeting.search', { query: 'hello' });
  assert.ok(JSON.stringify(hits).includes('m1'), JSON.stringify(hits));
});

test('a recording longer than one diarization window keeps one number per voice across windows', { skip, timeout: scaled(180000) }, async (t) => {
  const dataDir = tempDir();
  t.after(() => require('node:fs').rmSync(dataDir, { recursive: true, force: true }));
  installModels(dataDir);
  // Voice A (noise) in the first window; voice B (a tone) and then A again in the second. The
  // library numbers each window's voices afresh; the meeting's numbers must follow the voice.
  seedMeeting(dataDir, { segments: LIVE, audio: { mic: signal([[10, 0], [4, 0.5], [291, 0], [4, 0.9, 440], [5, 0], [4, 0.5], [6, 0]]) } });
  const host = start(dataDir);
  t.after(() => host.close());
  assert.equal((await host.request('meeting.refine', { meeting_id: 'm1', language: 'en' })).status, 'ready');
  const meeting = await host.request('meeting.get', { meeting_id: 'm1' });
  const starts = meeting.current_segments.map((s) => s.start_ms);
  assert.ok(starts.some((ms) => ms < 300000) && starts.some((ms) => ms >= 300000), `segments in both windows: ${starts}`);
  // The speaker heard for most of a burst (the synthetic segmentation may cut a burst in two).
  const speakerOf = (lo, hi) => {
    const time = new Map();
    for (const s of meeting.current_segments) {
      const overlap = Math.min(hi, s.end_ms) - Math.max(lo, s.start_ms);
      if (overlap > 0) time.set(s.speaker, (time.get(s.speaker) || 0) + overlap);
    }
    return [...time].sort((x, y) => y[1] - x[1])[0]?.[0];
  };
  const a = speakerOf(10000, 14000);
  const b = speakerOf(305000, 309000);
  assert.ok(a && b, JSON.stringify(meeting.current_segments));
  assert.notEqual(b, a, 'voice B gets a number of its own');
  assert.equal(speakerOf(314000, 318000), a, 'voice A keeps its number in the second window');
});

test('pause holds a refinement, cancel ends it and leaves the transcript untouched', { skip, timeout: scaled(180000) }, async (t) => {
  const dataDir = tempDir();
  t.after(() => require('node:fs').rmSync(dataDir, { recursive: true, force: true }));
  installModels(dataDir);
  // Many bursts make many turns to decode: time to pause and cancel between them.
  const pattern = [];
  for (let i = 0; i < 60; i += 1) pattern.push([0.8, 0], [1.2, 0.5]);
  seedMeeting(dataDir, { segments: LIVE, audio: { mic: signal(pattern) } });
  const host = start(dataDir);
  t.after(() => host.close());

  const reply = host.request('meeting.refine', { meeting_id: 'm1', language: 'en', num_speakers: 1 });
  await host.waitFor((m) => m.event && m.event.type === 'refinement.progress' && m.event.payload.completed > 30, 60000);

  assert.deepEqual(await host.request('task.pause', { task: 'meeting.refine', meeting_id: 'm1' }), { task: 'meeting.refine', meeting_id: 'm1', status: 'paused' });
  await host.waitFor((m) => m.event && m.event.type === 'task.status' && m.event.payload.status === 'paused');
  await new Promise((resolve) => setTimeout(resolve, 400)); // the unit in flight may still report
  const held = eventsOf(host, 'refinement.progress', 'm1').length;
  await new Promise((resolve) => setTimeout(resolve, 800));
  assert.equal(eventsOf(host, 'refinement.progress', 'm1').length, held, 'no work while paused');

  await host.request('task.resume', { task: 'meeting.refine', meeting_id: 'm1' });
  const resumedAt = eventsOf(host, 'refinement.progress', 'm1').length;
  await host.waitFor((m) => m.event && m.event.type === 'refinement.progress' && eventsOf(host, 'refinement.progress', 'm1').length > resumedAt, 30000);

  const cancel = await host.request('task.cancel', { task: 'meeting.refine', meeting_id: 'm1' });
  assert.equal(cancel.status, 'cancelled');
  assert.deepEqual(await reply, { meeting_id: 'm1', cancelled: true });
  const cancelled = eventsOf(host, 'refinement.cancelled', 'm1');
  assert.equal(cancelled.length, 1);
  assert.equal(eventsOf(host, 'refinement.ready', 'm1').length, 0);
  assert.deepEqual(cancelled[0].payload.meeting.current_segments.map((s) => s.text), ['helo wold', 'hullo']);

  const meeting = await host.request('meeting.get', { meeting_id: 'm1' });
  assert.equal(meeting.transcript_revision, null);
  assert.deepEqual(meeting.current_segments.map((s) => s.text), ['helo wold', 'hullo']);
  assert.equal(meeting.original_segments, undefined);
  // Nothing runs any more: controlling the task answers idle.
  assert.equal((await host.request('task.cancel', { task: 'meeting.refine', meeting_id: 'm1' })).status, 'idle');
});

test('refinement refusals: missing models, no recording, unknown meeting, bad payloads', { skip, timeout: scaled(60000) }, async (t) => {
  const dataDir = tempDir();
  t.after(() => require('node:fs').rmSync(dataDir, { recursive: true, force: true }));
  installModels(dataDir, { skip: [SEGMENTATION_ID] });
  seedMeeting(dataDir, { id: 'm1', segments: LIVE, audio: { mic: signal([[1, 0], [1, 0.5]]) } });
  seedMeeting(dataDir, { id: 'silent', segments: LIVE });
  const host = start(dataDir);
  t.after(() => host.close());

  const answer = await host.request('meeting.refine', { meeting_id: 'm1', language: 'en', num_speakers: 2 });
  assert.deepEqual(answer, { model_required: [SEGMENTATION_ID] });
  const required = eventsOf(host, 'model.required')[0];
  assert.equal(required.payload.task, 'meeting.refine');
  assert.deepEqual(required.payload.models, [SEGMENTATION_ID]);
  assert.deepEqual(required.payload.payload, { meeting_id: 'm1', language: 'en', num_speakers: 2 });
  assert.equal(eventsOf(host, 'refinement.started').length, 0);

  const cases = [
    [{ meeting_id: 'silent' }, 'error.refinement.no_audio'],
    [{ meeting_id: 'nope' }, 'error.meeting_not_found'],
    [{}, 'error.invalid_payload'],
    [{ meeting_id: 'm1', num_speakers: 2.5 }, 'error.invalid_payload'],
    [{ meeting_id: 'm1', num_speakers: 0 }, 'error.invalid_payload'],
  ];
  for (const [payload, code] of cases) {
    await assert.rejects(host.request('meeting.refine', payload), (error) => error.code === code, JSON.stringify(payload));
  }
  await assert.rejects(host.request('task.pause', { task: 'meeting.delete', meeting_id: 'm1' }), (error) => error.code === 'error.invalid_payload');
});
