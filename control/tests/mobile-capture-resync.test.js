'use strict';
// A phone that loses the network mid-recording, against the real engine and a scripted phone over
// loopback: the meeting waits for it (its owner shown disconnected), the phone resumes where the
// computer says and sends what it kept meanwhile, and the meeting ends up with every sample once,
// in order, transcribed. What ends the wait: a stop from the computer, or the wait running out.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { tempDir } = require('./fake-host');
const { HEADER_BYTES } = require('../src/recording/wav');
const { STREAM_LOST, FORMAT, missing, phoneSpeech, withPhoneService, pairPhones, eventsOf, until, session, startStreaming } = require('./phone-capture-helpers');
const { scaled } = require('./test-time');
// A live segment is decoded in pieces while it goes on (the drafts), and the fixture model says
// "hello world" for each clip it is given: a committed line is one or more of those.
const FIXTURE_LINE = /^hello( world)?( hello( world)?)*$/;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const wavData = (file) => fs.readFileSync(file).subarray(HEADER_BYTES);
const ownerConnected = async (host, phone) => (await host.request('mobile.status')).devices.find((d) => d.id === phone.device.device_id).connected;

// A phone recording (the phone records and controls it) or the phone as the computer's microphone.
async function begin(host, phone, kind) {
  await phone.call('POST', '/v1/heartbeat', { captureReady: true });
  if (kind === 'streaming') return (await startStreaming(host, phone)).id;
  const begun = await phone.call('POST', '/v1/capture/begin', { ...FORMAT, title: 'On the move', language: 'en' });
  assert.equal(begun.status, 200, JSON.stringify(begun.body));
  return begun.body.meeting_id;
}

// Waits until the phone counts as gone, then some more: `quietMs` after its last request.
async function goAway(host, phone, id, quietMs) {
  const left = Date.now();
  await until(async () => !(await ownerConnected(host, phone)), 'the owner shown disconnected', 10000);
  const still = await session(host, id);
  assert.deepEqual([still.ended, still.state], [false, 'recording'], 'the meeting waits for its phone');
  await sleep(quietMs - (Date.now() - left));
}

test('a phone cut off past the stall time comes back and syncs what it missed: every sample once, transcribed', { skip: missing, timeout: scaled(240000) }, async () => {
  const dir = tempDir('murlex-speech-');
  const before = phoneSpeech(dir, 'Hello world, this is the meeting on my phone.').pcm;
  const missed = phoneSpeech(dir, 'Hello world, the network is down but the phone keeps recording.').pcm;
  await withPhoneService(async (host) => {
    const [phone] = await pairPhones(host, ['Pixel']);
    for (const kind of ['recording', 'streaming']) {
      const id = await begin(host, phone, kind);
      const { seq: cutAt } = await phone.stream(id, before);

      // Gone for three times the stall time that used to end the meeting.
      await goAway(host, phone, id, 3000);
      const waiting = await session(host, id);
      assert.deepEqual([waiting.ended, waiting.samples], [false, before.length / 2], kind);

      // Back: the heartbeat says where to resume and the owner is connected again.
      const back = await phone.call('POST', '/v1/heartbeat', { captureReady: true });
      assert.deepEqual(back.body.capture, {
        meeting_id: id, state: 'recording', paused: false, stop: false, samples: before.length / 2, seq: cutAt, received: before.length / 2,
      }, kind);
      assert.equal(await ownerConnected(host, phone), true, kind);
      // The answer to the last chunk before the cut was lost: sent again, acknowledged and dropped.
      const again = await phone.sendAudio(id, cutAt - 1, before.subarray(before.length - 3200));
      assert.deepEqual([again.status, again.body.duplicate, again.body.seq], [200, true, cutAt], kind);
      // Catching up as fast as the computer answers (well behind real time, never "too fast").
      const { answer, seq } = await phone.stream(id, missed, { seq: back.body.capture.seq });
      assert.deepEqual([answer.body.seq, answer.body.received], [seq, (before.length + missed.length) / 2], kind);

      if (kind === 'streaming') await host.request('mobile.stop', { meeting_id: id });
      assert.equal((await phone.call('POST', '/v1/capture/end', { meeting_id: id })).status, 200, kind);
      const done = await until(async () => { const found = await session(host, id); return found.finished && found; }, `${kind}: saved`);
      assert.deepEqual([done.state, done.error, done.samples], ['stopped', null, (before.length + missed.length) / 2], kind);

      const saved = await host.request('meeting.get', { meeting_id: id });
      assert.equal(saved.status, 'recorded', kind);
      assert.ok(wavData(saved.audio.playback.mic).equals(Buffer.concat([before, missed])), `${kind}: the WAV holds every sample once, in order`);
      const cutMs = before.length / 32;
      const late = saved.segments.filter((segment) => segment.start_ms >= cutMs);
      assert.ok(late.length >= 1 && late.every((segment) => FIXTURE_LINE.test(segment.text) && segment.end_ms <= cutMs + missed.length / 32 + 50),
        `${kind}: the synced audio is transcribed on the meeting's timeline: ${JSON.stringify(saved.segments.map((s) => [s.start_ms, s.end_ms, s.text]))}`);
      assert.ok(eventsOf(host, 'transcript.final', id).some((event) => event.payload.start_ms >= cutMs), `${kind}: live transcript events for the synced audio`);
    }
  }, { MURLEX_MOBILE_STALL_MS: String(scaled(1000)), MURLEX_MOBILE_CONNECTED_MS: String(scaled(1000)), MURLEX_MOBILE_RESUME_WAIT_MS: String(scaled(60000)) });
  fs.rmSync(dir, { recursive: true, force: true });
});

test('the wait for an away phone ends with a stop from the computer or when it runs out; the audio is kept', { skip: missing, timeout: scaled(120000) }, async () => {
  const audio = Buffer.alloc(32000);
  for (let i = 0; i < audio.length / 2; i += 1) audio.writeInt16LE(Math.round(3000 * Math.sin(i / 7)), i * 2);
  await withPhoneService(async (host) => {
    const [phone] = await pairPhones(host, ['Pixel']);

    // Stopped from the computer while the phone is away: saved with what arrived, as a stop.
    let id = await begin(host, phone, 'recording');
    await phone.stream(id, audio);
    await goAway(host, phone, id, 1500);
    await host.request('mobile.stop', { meeting_id: id });
    const stopped = (await host.waitFor((m) => m.event && m.event.type === 'meeting.stopped' && m.event.payload.meeting.id === id, 30000)).event.payload.meeting;
    assert.equal(stopped.status, 'recorded');
    let saved = await host.request('meeting.get', { meeting_id: id });
    assert.equal(saved.interrupted === true, false);
    assert.ok(wavData(saved.audio.playback.mic).equals(audio));
    // The phone comes back too late: it hears of no capture and its chunks are refused.
    const late = await phone.call('POST', '/v1/heartbeat', { captureReady: true });
    assert.equal(late.body.capture, undefined);
    assert.deepEqual((await phone.sendAudio(id, 10, audio.subarray(0, 3200))).body, { error: 'unknown_capture' });

    // A chunk that takes longer than the wait to arrive (a slow network) is being received: the
    // phone is not away, the chunk is taken and the capture goes on.
    id = await begin(host, phone, 'recording');
    await phone.stream(id, audio);
    const slow = await phone.sendAudio(id, 10, audio.subarray(0, 3200), { trickleMs: 4000 });
    assert.deepEqual([slow.status, slow.body.seq, slow.body.received], [200, 11, audio.length / 2 + 1600], JSON.stringify(slow.body));
    assert.equal((await session(host, id)).ended, false, 'a phone sending slowly is not away');
    assert.equal((await phone.call('POST', '/v1/capture/end', { meeting_id: id })).status, 200);
    saved = await until(async () => { const found = await session(host, id); return found.finished && found; }, 'the slow capture saved');
    assert.deepEqual([saved.state, saved.samples], ['stopped', audio.length / 2 + 1600]);

    // Never back: past the stall time the meeting still waits; when the wait runs out it is
    // saved with the audio received, marked interrupted.
    id = await begin(host, phone, 'recording');
    await phone.stream(id, audio);
    await goAway(host, phone, id, 1800);
    assert.equal((await session(host, id)).ended, false, 'still waiting past the stall time');
    const ended = await until(async () => { const found = await session(host, id); return found.finished && found; }, 'the wait running out', 15000);
    assert.deepEqual([ended.state, ended.error, ended.samples], ['interrupted', STREAM_LOST, audio.length / 2]);
    assert.deepEqual(eventsOf(host, 'meeting.interrupted', id).map((event) => event.payload.message), [STREAM_LOST]);
    saved = await host.request('meeting.get', { meeting_id: id });
    assert.deepEqual([saved.status, saved.interrupted], ['recorded', true]);
    assert.ok(wavData(saved.audio.playback.mic).equals(audio));
  }, { MURLEX_MOBILE_STALL_MS: String(scaled(500)), MURLEX_MOBILE_CONNECTED_MS: String(scaled(1000)), MURLEX_MOBILE_RESUME_WAIT_MS: String(scaled(3000)) });
});
