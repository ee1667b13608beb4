'use strict';
// The advanced settings record: defaults and bounds, the cross-field rules, and the channels that
// read and save it through a fake host.
const test = require('node:test');
const assert = require('node:assert/strict');
const schema = require('../src/settings/schema');
const { FakeHost, tempDir } = require('./fake-host');

const withValue = (path, value) => {
  const settings = schema.defaults();
  schema.setPath(settings, path, value);
  return settings;
};

test('the defaults pass their own checks and every numeric default lies inside its bounds', () => {
  assert.deepEqual(schema.problems(schema.defaults()), []);
  const record = schema.record({});
  assert.deepEqual(record.settings, record.defaults);
  assert.deepEqual(record.field_constraints['audio.sample_rate'], { min: 16000, max: 16000, step: 1, read_only: true });
  assert.equal(record.field_constraints['vad.zh.threshold'].max, 0.95);
  assert.equal(record.diarization_chunk_floor_ms, record.field_constraints['diarization.diarization_chunk_ms'].min);
  assert.equal(typeof record.settings.vad.default, 'object');
  assert.equal(typeof record.settings.vad.zh, 'object');
});

test('the shortest maximum speech duration follows the speech window and overlap', () => {
  // 0.25 s of speech + 0.5 s overlap + two 0.5 s windows = 1.75 s, rounded up to whole windows.
  assert.equal(schema.requiredMaxSpeech(0.25), 2);
  assert.equal(schema.requiredMaxSpeech(0.5), 2);
  assert.equal(schema.requiredMaxSpeech(0.55), 2.5);
  assert.equal(schema.requiredMaxSpeech(3), 4.5);
});

test('out-of-range and malformed values are named by their field', () => {
  const cases = [
    ['vad.default.threshold', 1.5, /at most 0.95/],
    ['vad.zh.threshold', 'high', /expected a number/],
    ['audio.sample_rate', 48000, /read-only/],
    ['asr.quiet_speech_level_ratio', 0, /greater than 0/],
    ['diarization.num_speakers', 0, /must not be 0/],
    ['diarization.num_speakers', 2.5, /whole number/],
    ['diarization.diarization_chunk_ms', 30000, /at least 60000/],
    ['diarization.segmentation_model_id', '', /non-empty/],
    ['meetings.deleted_retention_days', Number.NaN, /expected a number/],
    ['vad.default.max_speech_duration', 1.5, /at least 2/],
    ['live_asr.max_speech_seconds', 1, /0 or at least 2/],
    ['asr.quiet_speech_min_seconds', 5, /must not exceed/],
  ];
  for (const [path, value, pattern] of cases) {
    const found = schema.problems(withValue(path, value));
    assert.equal(found.length, 1, `${path}=${value}: ${JSON.stringify(found)}`);
    assert.equal(found[0].field, path);
    assert.match(found[0].message, pattern, path);
  }
  // 0 means "the default cap" and passes; a long minimum speech raises the live cap's floor.
  assert.deepEqual(schema.problems(withValue('live_asr.max_speech_seconds', 0)), []);
  const long = withValue('vad.zh.min_speech_duration', 3);
  schema.setPath(long, 'live_asr.max_speech_seconds', 4);
  assert.deepEqual(schema.problems(long).map((p) => p.field), ['live_asr.max_speech_seconds']);
});

test('stored values of the wrong kind and unknown keys give way to the defaults', () => {
  const stored = { vad: { default: { threshold: 'x', min_silence_duration: 0.7 } }, llm: { timeout_seconds: 60, extra: 1 } };
  const effective = schema.effective(stored);
  assert.equal(effective.vad.default.threshold, 0.5);
  assert.equal(effective.vad.default.min_silence_duration, 0.7);
  assert.equal(effective.llm.timeout_seconds, 60);
  assert.equal(effective.llm.extra, undefined);
  assert.deepEqual(schema.unknownPaths(stored), ['llm.extra']);
  assert.deepEqual(schema.unknownPaths({ vad: 3, nope: {} }), ['vad', 'nope']);
});

test('settings.advanced.get/save through the host: saved values persist, bad ones change nothing', async () => {
  const dataDir = tempDir();
  let host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
  try {
    const first = await host.request('settings.advanced.get');
    assert.deepEqual(first.settings, first.defaults);
    assert.equal(first.speech_window_seconds, 0.5);
    // The reserved fields without effect are not offered.
    assert.deepEqual(first.inactive_fields, ['diarization.boundary_tail_seconds', 'diarization.speaker_change_detection']);

    const next = structuredClone(first.settings);
    next.vad.zh.min_silence_duration = 0.8;
    next.meetings.deleted_retention_days = 7;
    const saved = await host.request('settings.advanced.save', { settings: next });
    assert.equal(saved.settings.vad.zh.min_silence_duration, 0.8);

    // A partial record keeps the other stored values.
    await host.request('settings.advanced.save', { settings: { llm: { timeout_seconds: 300 } } });

    const refused = [
      [undefined, 'error.invalid_payload', /settings: required/],
      [{ settings: [1] }, 'error.invalid_payload', /settings: expected an object/],
      [{ settings: { vad: { zh: { threshold: 2 } } } }, 'error.settings.invalid', /vad\.zh\.threshold must be at most/],
      [{ settings: { audio: { sample_rate: 8000 } } }, 'error.settings.invalid', /read-only/],
      [{ settings: { audio: { volume: 3 } } }, 'error.settings.invalid', /Unknown settings: audio\.volume/],
      [{ settings: { vad: { default: { max_speech_duration: 1.5 } }, meetings: { deleted_retention_days: 9 } } }, 'error.settings.invalid', /max_speech_duration/],
      [{ settings: { diarization: { segmentation_model_id: 'silero-vad' } } }, 'error.settings.invalid', /segmentation_model_id must name a speaker-segmentation model/],
    ];
    for (const [payload, code, detail] of refused) {
      await assert.rejects(host.request('settings.advanced.save', payload), (error) => error.code === code && detail.test(error.detail), JSON.stringify(payload));
    }
    await host.close();

    host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
    const again = await host.request('settings.advanced.get');
    assert.equal(again.settings.vad.zh.min_silence_duration, 0.8);
    assert.equal(again.settings.meetings.deleted_retention_days, 7, 'the refused save did not store its valid field');
    assert.equal(again.settings.llm.timeout_seconds, 300);
  } finally {
    await host.close();
    require('node:fs').rmSync(dataDir, { recursive: true, force: true });
  }
});
