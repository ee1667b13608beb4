'use strict';
// Live voice-detection settings: the advanced settings' language group over its default group,
// out-of-range values replaced by the defaults, segments capped by the recognizer's longest clip.
const test = require('node:test');
const assert = require('node:assert/strict');
const { liveSettings, VAD_DEFAULTS } = require('../src/recording/settings');

const ctxWith = (advanced) => ({ log: () => {}, services: advanced === undefined ? {} : { settings: { advanced } } });

test('voice detection settings for live recognition', async () => {
  const record = {
    settings: {
      vad: { default: { threshold: 0.4, min_silence_duration: 0.8 }, zh: { threshold: 0.6, max_speech_duration: 40 } },
      live_asr: { max_speech_seconds: 0 },
    },
  };
  const cases = [
    ['no settings domain', ctxWith(), 'en', 30, VAD_DEFAULTS],
    ['default group', ctxWith(() => record), 'en', 30, { ...VAD_DEFAULTS, threshold: 0.4, min_silence_duration: 0.8 }],
    ['language group wins; capped at the 22 s default', ctxWith(async () => record), 'zh', 30,
      { threshold: 0.6, min_silence_duration: 0.8, min_speech_duration: 0.25, max_speech_duration: 22 }],
    ['capped by the model', ctxWith(() => record), 'zh', 20,
      { threshold: 0.6, min_silence_duration: 0.8, min_speech_duration: 0.25, max_speech_duration: 20 }],
    // The sentence cap the page saves (live_asr) is the one that applies.
    ...[5, 8, 12].map((cap) => [`sentence cap ${cap} s`, ctxWith(() => ({ settings: { ...record.settings, live_asr: { max_speech_seconds: cap } } })), 'zh', 30,
      { threshold: 0.6, min_silence_duration: 0.8, min_speech_duration: 0.25, max_speech_duration: cap }]),
    ['bad values fall back', ctxWith(() => ({ vad: { default: { threshold: 1, min_silence_duration: 'x', min_speech_duration: -1 } } })), 'en', 30, VAD_DEFAULTS],
    ['a failing settings domain', ctxWith(() => { throw new Error('broken'); }), 'en', 30, VAD_DEFAULTS],
  ];
  for (const [name, ctx, language, modelMax, expected] of cases) {
    assert.deepEqual((await liveSettings(ctx, language, modelMax)).vad, expected, name);
  }
});
