'use strict';
// The meeting channels of a recording without sound: model choice (model_required), payload
// checks, one live meeting at a time, pause/reconfigure/stop of a meeting without capture.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('./fake-host');
const { installRecognition, RECOGNITION_ID } = require('./model-fixtures');

const selection = require('../src/models/selection');
const { CATALOGUE } = require('../src/models/catalogue');
const { scaled } = require('./test-time');
const englishDefault = selection.declaredDefaultModelId(CATALOGUE, 'en');
const silero = process.env.MURLEX_SILERO_VAD_DIR;
const noEngine = !(process.env.MURLEX_ENGINE_BIN && silero) && 'no engine or Silero model in this build';

// A service whose model library holds the English recognition model as `recognition` (a fixture of
// model-fixtures.js: 'working', 'corrupt'...).
function withRecognition(recognition) {
  const dataDir = tempDir();
  installRecognition(path.join(dataDir, 'models'), recognition);
  return new FakeHost({ dataDir });
}

test('meeting.start answers model_required and creates nothing when the recognition model is missing', async () => {
  const cases = [
    // [the installed recognition model, payload, required ids]
    [null, { language: 'zh', audio_tracks: ['mic'] }, ['funasr-nano-int8']],
    // A preferred id the catalogue does not know falls back to the language's declared default,
    // by the same rules as the page.
    [null, { language: 'en', refined_model_id: 'whisper-small', audio_tracks: ['mic'] }, [englishDefault]],
    // An explicit choice stays, installed or not: another installed model does not replace it.
    ['working', { language: 'en', refined_model_id: 'whisper-tiny-int8', audio_tracks: ['mic', 'system'] }, ['whisper-tiny-int8']],
    // An installed model of another language is no reason to skip the download of this one.
    ['working', { language: 'zh', audio_tracks: ['mic'] }, ['funasr-nano-int8']],
  ];
  for (const [recognition, payload, required] of cases) {
    const host = recognition ? withRecognition(recognition) : new FakeHost();
    try {
      assert.deepEqual(await host.request('meeting.start', payload), { model_required: required });
      assert.deepEqual(await host.request('meeting.list', {}), []);
      assert.equal(fs.existsSync(path.join(host.dataDir, 'recordings')) && fs.readdirSync(path.join(host.dataDir, 'recordings')).length, false);
    } finally {
      await host.close();
    }
  }
});

test('meeting payloads are checked; channels of a meeting that is not live answer clear errors', async () => {
  const host = new FakeHost();
  try {
    const refused = [
      ['meeting.start', { audio_tracks: ['speaker'] }, 'error.invalid_payload'],
      ['meeting.start', { audio_tracks: [] }, 'error.audio.no_input'],
      ['meeting.start', { audio_tracks: 'mic' }, 'error.invalid_payload'],
      ['meeting.start', { title: 5, audio_tracks: ['mic'] }, 'error.invalid_payload'],
      ['meeting.pause', { meeting_id: 'nope', paused: true }, 'error.recording.not_live'],
      ['meeting.pause', { meeting_id: 'nope' }, 'error.invalid_payload'],
      ['meeting.reconfigure', { meeting_id: 'nope', language: 'en' }, 'error.recording.not_live'],
      ['meeting.stop', { meeting_id: 'nope' }, 'error.meeting_not_found'],
      ['meeting.get', { meeting_id: 'nope' }, 'error.meeting_not_found'],
      ['meeting.get', {}, 'error.invalid_payload'],
      ['native-audio.start', { meeting_id: 'nope' }, 'error.recording.not_live'],
      ['native-audio.pause', { paused: true }, 'error.recording.not_live'],
    ];
    for (const [channel, payload, code] of refused) {
      await assert.rejects(host.request(channel, payload), (error) => error.message === code, `${channel} ${JSON.stringify(payload)}`);
    }
    // Stopping with nothing to stop is harmless (the page's cleanup after a failed start).
    assert.equal(await host.request('native-audio.stop', {}), true);
  } finally {
    await host.close();
  }
});

test('one live meeting at a time; pause, reconfigure and stop of a meeting whose capture never started', { skip: noEngine, timeout: scaled(60000) }, async () => {
  // The recognition model need not load for the meeting to record: a broken one gives the
  // "asr_unavailable" warning before the reply.
  const host = withRecognition('corrupt');
  try {
    const meeting = await host.request('meeting.start', { title: 'Planning', language: 'en', target_language: 'fr', audio_tracks: ['system', 'mic'] });
    const warning = host.events.find((line) => line.event.type === 'worker.warning');
    assert.equal(warning.event.payload.code, 'asr_unavailable');
    assert.equal(warning.event.payload.meeting_id, meeting.id);
    assert.ok(host.lines.indexOf(warning) < host.lines.findIndex((line) => line.id !== undefined && line.result && line.result.id === meeting.id));
    assert.equal(meeting.title, 'Planning');
    assert.equal(meeting.target_language, 'fr');
    assert.equal(meeting.refined_model_id, RECOGNITION_ID);
    assert.deepEqual(Object.keys(meeting.audio.playback).sort(), ['mic', 'system']);

    await assert.rejects(host.request('meeting.start', { audio_tracks: ['mic'] }), (error) => error.message === 'error.recording.start_busy');
    await assert.rejects(host.request('native-audio.start', { meeting_id: meeting.id }), (error) => error.message === 'error.audio.not_prepared');

    const paused = await host.request('meeting.pause', { meeting_id: meeting.id, paused: true });
    assert.deepEqual([paused.status, paused.paused], ['recording', true]);
    const resumed = await host.request('meeting.pause', { meeting_id: meeting.id, paused: false });
    assert.deepEqual([resumed.status, resumed.paused], ['recording', false]);
    // The clock runs from the capture's start: none here, so nothing is counted.
    assert.deepEqual([meeting.elapsed_ms, paused.elapsed_ms, resumed.elapsed_ms, (await host.request('meeting.get', { meeting_id: meeting.id })).elapsed_ms], [0, 0, 0, 0]);
    const reconfigured = await host.request('meeting.reconfigure', { meeting_id: meeting.id, target_language: null });
    assert.equal(reconfigured.target_language, null);
    assert.equal(host.events.find((line) => line.event.type === 'meeting.reconfigured').event.payload.meeting.id, meeting.id);
    assert.deepEqual(await host.request('meeting.reconfigure', { meeting_id: meeting.id, refined_model_id: 'whisper-tiny-int8' }), { model_required: ['whisper-tiny-int8'] });
    await assert.rejects(host.request('meeting.reconfigure', { meeting_id: meeting.id, refined_model_id: 'no-such-model' }), (error) => error.message === 'error.model.not_found');

    const stopped = await host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: 1200 });
    assert.equal(stopped.status, 'recorded');
    assert.equal(stopped.duration_ms, 1200, 'no audio: the page\'s duration is kept');
    assert.deepEqual(stopped.segments, []);
    // A second stop answers the same record and sends no second event.
    assert.equal((await host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: 0 })).id, meeting.id);
    assert.equal(host.events.filter((line) => line.event.type === 'meeting.stopped').length, 1);
    const [listed] = await host.request('meeting.list', {});
    assert.equal(listed.id, meeting.id);
    assert.equal(listed.status, 'recorded');
  } finally {
    await host.close();
  }
});

test('quitting during a recording ends and saves it before the host is told to quit', { skip: noEngine, timeout: scaled(60000) }, async () => {
  const host = withRecognition('corrupt');
  try {
    const meeting = await host.request('meeting.start', { title: 'Quit me', language: 'en', audio_tracks: ['mic'] });
    host.notify('app.suspend');
    host.notify('app.quit');
    const quit = await host.waitFor((line) => line.method === 'app.quit', 20000);
    const stopped = host.lines.findIndex((line) => line.event && line.event.type === 'meeting.stopped');
    assert.ok(stopped >= 0 && stopped < host.lines.indexOf(quit), 'the meeting is saved first');
    const [listed] = await host.request('meeting.list', {});
    assert.equal(listed.id, meeting.id);
    assert.equal(listed.status, 'recorded');
  } finally {
    await host.close();
  }
});
