'use strict';
// Phone recordings with the real engine (Silero and the synthetic recognition model, which
// answers "hello world", or "hello" on short speech) and a scripted phone over loopback: a phone
// streaming its microphone into a meeting the computer started, a recording the phone starts
// itself, and an upload imported afterwards.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir } = require('./fake-host');
const { readWavInfo } = require('../src/recording/wav');
const { FORMAT, FORM, missing, run, phoneSpeech, withPhoneService, pairPhones, eventsOf, until, session } = require('./phone-capture-helpers');
const { scaled } = require('./test-time');
// A live segment is decoded in pieces while it goes on (the drafts), and the fixture model says
// "hello world" for each clip it is given: a committed line is one or more of those.
const FIXTURE_LINE = /^hello( world)?( hello( world)?)*$/;

test('a phone streams its microphone into a live meeting: transcribed, paused, stopped and kept', { skip: missing, timeout: scaled(120000) }, async () => {
  const dir = tempDir('murlex-speech-');
  const { pcm } = phoneSpeech(dir);
  await withPhoneService(async (host) => {
    const [phone, other] = await pairPhones(host, ['Pixel', 'Tablet']);

    // The prepare page's meter: the level the phone reports while it is previewed.
    assert.deepEqual(await host.request('mobile.preview-capture', { device_id: phone.device.device_id }), { level: null });
    const beat = await phone.call('POST', '/v1/heartbeat', { captureReady: true, level: 0.42 });
    assert.equal(beat.body.preview, true, 'the phone learns it is previewed');
    assert.deepEqual(await host.request('mobile.preview-capture', { device_id: phone.device.device_id }), { level: 0.42 });
    assert.deepEqual(await host.request('mobile.preview-capture', { device_id: null }), { level: 0 });
    await phone.call('POST', '/v1/heartbeat', { captureReady: false });
    await assert.rejects(host.request('mobile.start-capture', { ...FORM, device_id: phone.device.device_id }), { code: 'error.operation_failed' });
    await phone.call('POST', '/v1/heartbeat', { captureReady: true });

    const meeting = await host.request('mobile.start-capture', { ...FORM, device_id: phone.device.device_id });
    assert.equal(meeting.status, 'recording');
    assert.deepEqual(meeting.tags, ['手机录音', '手机麦克风']);
    assert.equal(eventsOf(host, 'meeting.started', meeting.id).length, 1);
    assert.deepEqual(await session(host, meeting.id), {
      id: meeting.id, owner: phone.device.device_id, state: 'starting', ended: false, finished: false,
      stopRequested: false, desktopCapture: true, samples: 0, error: null,
    });
    // One capture at a time; the phone hears of it in its heartbeat.
    await assert.rejects(host.request('mobile.start-capture', { ...FORM, device_id: other.device.device_id }), { code: 'error.recording.start_busy' });
    const told = await phone.call('POST', '/v1/heartbeat', { captureReady: true });
    assert.deepEqual(told.body.capture, { meeting_id: meeting.id, state: 'starting', paused: false, stop: false, samples: 0, seq: 0, received: 0 });
    // Only the phone it was started for streams into it.
    assert.deepEqual((await other.call('POST', '/v1/capture/begin', { meeting_id: meeting.id, ...FORMAT })).body, { error: 'unknown_capture' });
    assert.deepEqual((await phone.sendAudio(meeting.id, 0, pcm.subarray(0, 3200))).body, { error: 'not_started' });

    const begun = await phone.call('POST', '/v1/capture/begin', { meeting_id: meeting.id, ...FORMAT });
    assert.deepEqual(begun.body, { meeting_id: meeting.id, sample_rate: 16000, format: 's16le', channels: 1, chunk_max_bytes: 32000, seq: 0 });
    let { seq } = await phone.stream(meeting.id, pcm, { paceMs: 50 });
    await until(() => eventsOf(host, 'transcript.final', meeting.id).length > 0, 'the first transcript.final');
    const final = eventsOf(host, 'transcript.final', meeting.id)[0].payload;
    assert.match(final.text, FIXTURE_LINE);
    assert.equal(final.track, 'mic');
    assert.ok(final.start_ms >= 0 && final.end_ms <= pcm.length / 32 + 50, `segment ${final.start_ms}–${final.end_ms} inside the audio`);
    assert.equal((await session(host, meeting.id)).samples, pcm.length / 2);

    // Paused from the computer: the phone is told, and what it sends meanwhile is not recorded.
    const paused = await host.request('mobile.pause-capture', { meeting_id: meeting.id, paused: true });
    assert.equal(paused.paused, true);
    const whilePaused = await phone.sendAudio(meeting.id, seq, pcm.subarray(0, 16000));
    seq += 1;
    assert.deepEqual([whilePaused.body.state, whilePaused.body.paused, whilePaused.body.samples], ['paused', true, pcm.length / 2]);
    await host.request('mobile.pause-capture', { meeting_id: meeting.id, paused: false });
    ({ seq } = await phone.stream(meeting.id, pcm, { seq, paceMs: 50 }));

    // Ending from the computer asks the phone; its answer to the next chunk says so, and the
    // meeting is saved when the phone ends the stream.
    const asked = await host.request('mobile.stop', { meeting_id: meeting.id });
    assert.deepEqual(asked, { meeting_id: meeting.id, stopRequested: true, ended: false });
    const last = await phone.sendAudio(meeting.id, seq, Buffer.alloc(3200));
    assert.equal(last.body.stop, true);
    const ended = await phone.call('POST', '/v1/capture/end', { meeting_id: meeting.id });
    const stopped = (await host.waitForEvent('meeting.stopped', 30000)).event.payload.meeting;
    assert.equal(stopped.id, meeting.id);
    assert.equal(stopped.status, 'recorded');
    // The phone's end answers once the meeting is saved, with the saved meeting.
    assert.deepEqual(ended.body, {
      meeting_id: meeting.id, samples: pcm.length + 1600,
      meeting: { id: meeting.id, title: stopped.title, status: 'recorded', duration_ms: stopped.duration_ms },
    });

    const saved = await host.request('meeting.get', { meeting_id: meeting.id });
    assert.ok(saved.segments.length >= 2, `both spoken parts are stored: ${JSON.stringify(saved.segments.map((s) => [s.start_ms, s.text]))}`);
    assert.ok(saved.segments.every((segment) => FIXTURE_LINE.test(segment.text) && segment.track === 'mic'));
    const wav = readWavInfo(saved.audio.playback.mic);
    assert.deepEqual([wav.sampleRate, wav.channels, wav.dataBytes], [16000, 1, pcm.length * 2 + 3200], 'the paused chunk is not in the recording');
    assert.equal(saved.duration_ms, Math.round(wav.durationMs));
    const status = await host.request('mobile.status');
    assert.deepEqual(status.sessions.map((s) => [s.id, s.state, s.ended, s.finished, s.samples]), [[meeting.id, 'stopped', true, true, pcm.length + 1600]]);
    assert.equal(status.devices.find((d) => d.id === phone.device.device_id).recordingCount, 1);
    // The stream is over: later chunks are refused.
    assert.deepEqual((await phone.sendAudio(meeting.id, seq + 1, Buffer.alloc(320))).body, { error: 'unknown_capture' });
  });
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a phone records by itself: live on the computer, paused on the phone; an upload is imported', { skip: missing, timeout: scaled(120000) }, async () => {
  const dir = tempDir('murlex-speech-');
  const { wav, pcm } = phoneSpeech(dir);
  const upload = path.join(dir, 'upload.mp3');
  run('sox', [wav, '-r', '44100', '-c', '2', upload, 'pad', '1', '2']);
  await withPhoneService(async (host, dataDir) => {
    const [phone] = await pairPhones(host, ['Pixel']);
    const unsupported = await phone.call('POST', '/v1/capture/begin', { format: 's16le', sample_rate: 16000, channels: 1, language: '../x' });
    assert.deepEqual(unsupported.body, { error: 'bad_request' });
    const begun = await phone.call('POST', '/v1/capture/begin', { ...FORMAT, title: 'Walk\u202e and talk', language: 'en' });
    assert.equal(begun.status, 200);
    const id = begun.body.meeting_id;
    const started = (await host.waitForEvent('meeting.started')).event.payload.meeting;
    assert.deepEqual([started.id, started.title, started.tags], [id, 'Walk and talk', ['手机录音']]);
    // The computer cannot pause a recording the phone controls; the phone can.
    await assert.rejects(host.request('mobile.pause-capture', { meeting_id: id, paused: true }), { code: 'error.operation_failed' });
    const { seq } = await phone.stream(id, pcm);
    await until(() => eventsOf(host, 'transcript.final', id).length > 0, 'transcript.final of the phone recording');
    assert.equal((await phone.call('POST', '/v1/capture/pause', { meeting_id: id, paused: true })).body.state, 'paused');
    assert.equal((await session(host, id)).state, 'paused');
    assert.equal((await phone.sendAudio(id, seq, Buffer.alloc(320))).status, 200);
    await phone.call('POST', '/v1/capture/end', { meeting_id: id });
    await until(async () => (await session(host, id)).finished, 'the phone recording saved');
    const saved = await host.request('meeting.get', { meeting_id: id });
    assert.equal(saved.status, 'recorded');
    assert.ok(saved.segments.length >= 1);

    // A recording made offline, uploaded afterwards: converted, then transcribed like an import.
    const before = (await host.request('meeting.list')).length;
    const bytes = fs.readFileSync(upload);
    const query = new URLSearchParams({ title: 'Offline\u0000 talk', language: 'en', name: 'rec-01.mp3', meeting_date: '2026-12-01' });
    const sent = await phone.call('POST', `/v1/recordings?${query}`, undefined, { raw: bytes, contentType: 'application/octet-stream' });
    assert.equal(sent.status, 200, JSON.stringify(sent.body));
    const imported = (await host.waitFor((m) => m.event && m.event.type === 'meeting.imported' && m.event.payload.meeting.id === sent.body.meeting_id, 60000)).event.payload.meeting;
    assert.deepEqual([imported.title, imported.tags, imported.imported_from, imported.meeting_date], ['Offline talk', ['手机录音'], 'rec-01.mp3', '2026-12-01']);
    assert.ok(Math.abs(imported.duration_ms - sent.body.duration_ms) < 5 && imported.duration_ms > 3000);
    assert.ok(imported.segments.length >= 1 && imported.segments.every((s) => /^hello( world)?$/.test(s.text)));
    assert.equal((await host.request('mobile.status')).devices[0].recordingCount, 2);

    // Not audio, or too big: refused, nothing created, nothing left in the upload folder.
    const garbage = await phone.call('POST', '/v1/recordings', undefined, { raw: Buffer.from('this is not audio at all'), contentType: 'application/octet-stream' });
    assert.deepEqual([garbage.status, garbage.body], [415, { error: 'unsupported_audio' }]);
    const large = await phone.call('POST', '/v1/recordings', undefined, { raw: Buffer.alloc(3 * 1024 * 1024), contentType: 'application/octet-stream' });
    assert.deepEqual([large.status, large.body], [413, { error: 'too_large' }]);
    assert.equal((await host.request('meeting.list')).length, before + 1);
    assert.deepEqual(fs.readdirSync(path.join(dataDir, 'mobile', 'uploads')), []);
  }, { MURLEX_MOBILE_UPLOAD_MAX_BYTES: String(2 * 1024 * 1024) });
  fs.rmSync(dir, { recursive: true, force: true });
});
