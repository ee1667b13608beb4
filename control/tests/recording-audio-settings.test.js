'use strict';
// The advanced audio and recognition settings on the live road: the microphone track's loudness
// (target, minimum, maximum gain, peak limit) as recorded, the chunk of audio handed to voice
// detection, and the second hearing of quiet speech.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Recording } = require('../src/recording/session');
const { MicrophoneGain, levels } = require('../src/recording/gain');
const { TrackPipeline } = require('../src/recording/pipeline');
const { liveSettings } = require('../src/recording/settings');
const schema = require('../src/settings/schema');
const { tempDir } = require('./fake-host');

// 160 ms of a 200 Hz tone at the given amplitude (0..1).
function tone(amplitude, ms = 160) {
  const count = ms * 16;
  const out = Buffer.alloc(count * 2);
  for (let i = 0; i < count; i += 1) out.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 200 * i) / 16000) * amplitude * 32767), i * 2);
  return out;
}

const settingsWith = (section, values) => liveSettings({ log: () => {}, services: { settings: { advanced: () => schema.effective({ [section]: values }) } } }, 'en');

test('the microphone track is recorded at the target loudness, within the maximum gain, above the minimum, under the peak limit; the system track is untouched', async (t) => {
  const dir = tempDir('murlex-gain-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  // A quiet microphone: RMS 0.0071 (amplitude 0.01).
  const cases = [
    ['defaults: target 0.1, at most 8x', {}, 0.01 * 8 / Math.SQRT2],
    ['target 0.05', { microphone_target_rms: 0.05 }, 0.05],
    ['at most 2x', { microphone_max_gain: 2 }, 0.02 / Math.SQRT2],
    ['below the minimum loudness: left alone', { microphone_minimum_rms: 0.01 }, 0.01 / Math.SQRT2],
  ];
  for (const [name, audio, expected] of cases) {
    const { gain } = await settingsWith('audio', audio);
    const recording = new Recording({ meetingId: name, folder: path.join(dir, String(cases.findIndex((c) => c[0] === name))), tracks: ['mic', 'system'], log: () => {}, micGain: new MicrophoneGain(gain) });
    for (let i = 0; i < 25; i += 1) {
      recording.onAudio({ track: 'mic', pcm: tone(0.01), startMs: i * 160 });
      recording.onAudio({ track: 'system', pcm: tone(0.01), startMs: i * 160 });
    }
    await recording.finish();
    const tail = (file) => levels(fs.readFileSync(file).subarray(fs.statSync(file).size - 320 * 10));
    const mic = tail(recording.files.mic);
    assert.ok(Math.abs(mic.rms - expected) / expected < 0.03, `${name}: mic RMS ${mic.rms}, expected ${expected}`);
    assert.ok(Math.abs(tail(recording.files.system).rms - 0.01 / Math.SQRT2) < 0.0002, `${name}: system track changed`);
  }
  // A loud microphone is held under the peak limit.
  for (const [peak, expected] of [[0.95, 0.9], [0.5, 0.5]]) {
    const { gain } = await settingsWith('audio', { microphone_peak: peak });
    const out = levels(new MicrophoneGain(gain).process(tone(0.9))).peak;
    assert.ok(Math.abs(out - expected) < 0.002, `peak ${out} for a limit of ${peak}`);
  }
});

// A detector that records what it is fed and hears nothing.
function fakeVad(feeds) {
  return {
    async request(type, payload) {
      if (type === 'vad.feed') feeds.push(Buffer.from(payload.pcm, 'base64').length / 32);
      return type === 'vad.feed' || type === 'vad.flush' ? { segments: [], speech_detected: false, current_segment_start: -1 } : {};
    },
    async close() {},
  };
}

test('audio reaches voice detection once a chunk of the chunk duration gathered; the end of the stream hands over the rest', async () => {
  // 160 ms pieces: 640 ms is the first whole 0.5 s chunk, 1120 ms the first whole second.
  for (const [seconds, expected] of [[0.5, [640, 640]], [1, [1120, 160]]]) {
    const { chunkSeconds } = await settingsWith('audio', { chunk_seconds: seconds });
    const feeds = [];
    const pipeline = new TrackPipeline({ track: 'mic', log: () => {}, vadPath: '/vad', vadSettings: {}, recognizer: null, handlers: {}, drafts: false, chunkSeconds });
    pipeline.vad = fakeVad(feeds);
    for (let i = 0; i < 8; i += 1) {
      pipeline.push(tone(0.1, 160));
      await pipeline.settle();
    }
    await pipeline.finish();
    assert.deepEqual(feeds, expected, `chunks of ${seconds} s`);
  }
});

test('quiet speech the recognizer missed is heard again, raised to the speech level, when the settings allow', async () => {
  // The recognizer hears only speech above RMS 0.05.
  const recognizer = { maxSpeechSeconds: 20, decode: async (pcm) => ({ text: levels(pcm).rms > 0.05 ? 'heard' : '', words: [] }) };
  const segment = (amplitude, seconds) => {
    const parts = [];
    for (let ms = 0; ms < seconds * 1000; ms += 160) parts.push(tone(amplitude));
    return { start_ms: 0, end_ms: seconds * 1000, pcm: Buffer.concat(parts).toString('base64') };
  };
  const cases = [
    ['defaults', {}, 1, true],
    ['switched off', { quiet_speech_recovery: 0 }, 1, false],
    ['shorter than the minimum', { quiet_speech_min_seconds: 2 }, 1, false],
    ['longer than the maximum', { quiet_speech_max_seconds: 0.5 }, 1, false],
    ['not quiet enough relative to speech', { quiet_speech_level_ratio: 0.05 }, 1, false],
  ];
  for (const [name, asr, seconds, recovered] of cases) {
    const { quiet } = await settingsWith('asr', asr);
    const finals = [];
    const pipeline = new TrackPipeline({ track: 'mic', log: () => {}, vadPath: '/vad', vadSettings: {}, recognizer, handlers: { onFinal: (s) => finals.push(s) }, drafts: false, quiet });
    pipeline.commit(segment(0.3, 1), 0); // normal speech sets the level
    pipeline.commit(segment(0.03, seconds), 16000 * 5); // quiet speech: RMS 0.021
    await pipeline.recognition;
    await pipeline.close();
    assert.equal(finals.length, recovered ? 2 : 1, name);
  }
});
