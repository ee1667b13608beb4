'use strict';
// What a phone may get wrong while it streams, against the real engine and a scripted phone over
// loopback: each time it gets a clear error, the meeting and the audio received before are kept,
// and the service goes on; a revoked phone is cut off and other devices cannot write into a stream.
const test = require('node:test');
const assert = require('node:assert/strict');
const { readWavInfo } = require('../src/recording/wav');
const { STREAM_LOST, BAD_AUDIO, FORMAT, FORM, missing, withPhoneService, pairPhones, eventsOf, until, session, startStreaming } = require('./phone-capture-helpers');
const { scaled } = require('./test-time');

// How far ahead of real time a phone may run here: small, so a phone sending as fast as it is
// answered gets there within a few chunks even on a slow machine, and more than the one second
// each case streams at once before it.
const AHEAD_MS = 2000;

// What a phone may get wrong mid-stream. `ends`: the capture ends (its meeting saved with the
// audio received before, marked interrupted with `error`) or goes on.
test('bad input from a phone: refused with a clear error, the meeting and its audio kept', { skip: missing, timeout: scaled(180000) }, async () => {
  const good = Buffer.alloc(16000, 0x10); // half a second
  const cases = [
    { name: 'wrong sample rate at the start', begin: { ...FORMAT, sample_rate: 44100 }, status: 400, error: 'unsupported_format', ends: false },
    { name: 'stereo at the start', begin: { ...FORMAT, channels: 2 }, status: 400, error: 'unsupported_format', ends: false },
    { name: 'oversize chunk', chunk: () => Buffer.alloc(32002), status: 413, error: 'too_large', ends: BAD_AUDIO },
    { name: 'odd number of bytes', chunk: () => Buffer.alloc(301), status: 400, error: 'bad_audio', ends: BAD_AUDIO },
    { name: 'text instead of PCM', chunk: () => Buffer.from('{"pcm": "garbage"}'), contentType: 'application/json', status: 400, error: 'bad_audio', ends: BAD_AUDIO },
    { name: 'chunk out of order', chunk: () => good, seq: 7, status: 400, error: 'bad_sequence', ends: BAD_AUDIO },
    { name: 'repeated chunk (lost answer)', chunk: () => good, seq: 1, status: 200, ends: false },
    // One second of audio per chunk, sent as fast as the service answers: refused once the
    // audio runs more than AHEAD_MS ahead of the time since the stream began.
    { name: 'faster than real time', chunk: () => Buffer.alloc(32000), repeat: 40, status: 429, error: 'too_fast', ends: false, paced: true },
    { name: 'stream cut midway', cut: true, ends: STREAM_LOST },
  ];
  await withPhoneService(async (host) => {
    const [phone] = await pairPhones(host, ['Pixel']);
    for (const item of cases) {
      await phone.call('POST', '/v1/heartbeat', { captureReady: true });
      const meeting = await host.request('mobile.start-capture', { ...FORM, device_id: phone.device.device_id });
      let answer;
      let began = Date.now();
      if (item.begin) {
        answer = await phone.call('POST', '/v1/capture/begin', { meeting_id: meeting.id, ...item.begin });
        assert.deepEqual([answer.status, answer.body], [item.status, { error: item.error }], item.name);
        began = Date.now();
        assert.equal((await phone.call('POST', '/v1/capture/begin', { meeting_id: meeting.id, ...FORMAT })).status, 200, `${item.name}: the right format is taken afterwards`);
      } else {
        assert.equal((await phone.call('POST', '/v1/capture/begin', { meeting_id: meeting.id, ...FORMAT })).status, 200);
      }
      await phone.stream(meeting.id, Buffer.concat([good, good]), { chunkMs: 500 });
      let seq = 2;
      if (item.chunk) {
        for (let i = 0; i < (item.repeat || 1); i += 1) {
          answer = await phone.sendAudio(meeting.id, item.seq ?? seq, item.chunk(), item.contentType ? { contentType: item.contentType } : {});
          if (answer.status !== 200 || item.seq !== undefined) break;
          // The service's stream began after `began` and took this chunk before its answer came:
          // it cannot have granted more than AHEAD_MS beyond the time measured here.
          if (item.paced) assert.ok(seq * 1000 <= Date.now() - began + AHEAD_MS, `${item.name}: chunk ${seq} taken with ${seq} s of audio after ${Date.now() - began} ms`);
          seq += 1;
        }
        if (item.status === 200) assert.equal(answer.body.duplicate, true, item.name);
        else assert.deepEqual([answer.status, answer.body], [item.status, { error: item.error }], item.name);
      }
      const kept = await until(async () => {
        const found = await session(host, meeting.id);
        return item.ends && !found.finished ? null : found;
      }, `${item.name}: the capture ending`, 20000);
      if (!item.ends) {
        assert.equal(kept.ended, false, `${item.name}: the capture goes on`);
        await host.request('mobile.stop', { meeting_id: meeting.id });
        assert.equal((await phone.call('POST', '/v1/capture/end', { meeting_id: meeting.id })).status, 200);
        await until(async () => (await session(host, meeting.id)).finished, `${item.name}: saved`);
      } else {
        assert.deepEqual([kept.state, kept.error], ['interrupted', item.ends], item.name);
        const interrupted = eventsOf(host, 'meeting.interrupted', meeting.id);
        assert.deepEqual(interrupted.map((e) => e.payload.message), [item.ends], item.name);
      }
      const saved = await host.request('meeting.get', { meeting_id: meeting.id });
      assert.equal(saved.status, 'recorded', item.name);
      assert.equal(saved.interrupted === true, Boolean(item.ends), item.name);
      const received = readWavInfo(saved.audio.playback.mic).dataBytes;
      assert.ok(received >= good.length * 2, `${item.name}: the audio before it is kept (${received} bytes)`);
      if (item.ends) assert.equal(received, good.length * 2, `${item.name}: nothing after it`);
    }
    assert.equal((await host.request('mobile.status')).enabled, true, 'the service still answers');
  }, { MURLEX_MOBILE_STALL_MS: String(scaled(1500)), MURLEX_MOBILE_RESUME_WAIT_MS: String(scaled(1500)), MURLEX_MOBILE_AHEAD_MAX_MS: String(AHEAD_MS) });
});

test('a revoked phone is cut off mid-stream; unknown devices and other phones are refused', { skip: missing, timeout: scaled(60000) }, async () => {
  await withPhoneService(async (host) => {
    const [phone, other] = await pairPhones(host, ['Pixel', 'Tablet']);
    const meeting = await startStreaming(host, phone);
    await phone.stream(meeting.id, Buffer.alloc(16000), { chunkMs: 250 });
    const stranger = { device_id: '00000000-0000-4000-8000-000000000000', token: 'x'.repeat(43) };
    assert.deepEqual((await phone.sendAudio(meeting.id, 2, Buffer.alloc(320), { auth: stranger })).body, { error: 'unknown_device' });
    assert.deepEqual((await other.sendAudio(meeting.id, 2, Buffer.alloc(320))).body, { error: 'unknown_capture' });
    assert.equal((await phone.sendAudio(meeting.id, 2, Buffer.alloc(320))).status, 200, 'refusals for others leave the stream alone');

    await host.request('mobile.revoke', { id: phone.device.device_id });
    assert.deepEqual((await phone.sendAudio(meeting.id, 3, Buffer.alloc(320))).body, { error: 'unknown_device' });
    assert.deepEqual((await phone.call('POST', '/v1/capture/begin', { ...FORMAT })).body, { error: 'unknown_device' });
    const ended = await until(async () => { const found = await session(host, meeting.id); return found.finished && found; }, 'the revoked phone\'s capture saved');
    assert.deepEqual([ended.state, ended.error, ended.samples], ['interrupted', STREAM_LOST, 8160]);
    const saved = await host.request('meeting.get', { meeting_id: meeting.id });
    assert.equal(saved.status, 'recorded');
    assert.equal(readWavInfo(saved.audio.playback.mic).dataBytes, 16320);
    await assert.rejects(host.request('mobile.preview-capture', { device_id: phone.device.device_id }), { code: 'error.operation_failed' });
  });
});
