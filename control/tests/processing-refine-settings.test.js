'use strict';
// The advanced diarization and refinement settings as the refinement uses them, against a
// scripted engine: chunking and overlap, the segmentation settings sent with each chunk, the
// chunk timeout, voiceprint windows and the verification threshold, the automatic speaker
// clean-up, the refinement window (clip length), the longest recording refined, the fixed
// speaker count and the segmentation model named in the settings.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Refinement, refinementSettings, settleAutoSpeakers } = require('../src/processing/refine');
const { speakerModelIds } = require('../src/processing/index');
const { wavHeader } = require('../src/recording/wav');
const schema = require('../src/settings/schema');
const { tempDir } = require('./fake-host');

// A mic track whose sample value names the voice: [seconds, value] pieces.
function wavFile(dir, pieces) {
  const parts = pieces.map(([seconds, value]) => {
    const buf = Buffer.alloc(Math.round(seconds * 16000) * 2);
    for (let i = 0; i < buf.length; i += 2) buf.writeInt16LE(value, i);
    return buf;
  });
  const data = Buffer.concat(parts);
  const file = path.join(dir, 'mic.wav');
  fs.writeFileSync(file, Buffer.concat([wavHeader(data.length), data]));
  return file;
}

const pcmOf = (payload) => Buffer.from(payload.pcm, 'base64');
const mean = (pcm) => { let s = 0; for (let i = 0; i < pcm.length; i += 2) s += pcm.readInt16LE(i); return pcm.length ? s / (pcm.length / 2) : 0; };

// The engine: "speaker.diarize" answers one turn per run of equal samples (10 ms resolution),
// numbered by value within the chunk; "speaker.embed" answers a vector from the voice's value
// (value v gives [cos, sin] of v/1000 radians); "asr.decode" names the clip length.
function scriptedWorker({ hang = () => false, embedding } = {}) {
  const calls = [];
  const worker = {
    calls,
    processGeneration: 1,
    async request(type, payload) {
      calls.push({ type, payload });
      if (type === 'asr.load') return { max_speech_seconds: 50 };
      if (type === 'speaker.diarize') {
        if (hang(calls.filter((c) => c.type === 'speaker.diarize').length)) return new Promise(() => {});
        const pcm = pcmOf(payload);
        const segments = [];
        const values = [];
        for (let at = 0; at + 320 <= pcm.length; at += 320) {
          const value = pcm.readInt16LE(at);
          const last = segments[segments.length - 1];
          if (value === 0) continue;
          if (!values.includes(value)) values.push(value);
          const ms = at / 32;
          if (last && last.value === value && last.end_ms === ms) last.end_ms = ms + 10;
          else segments.push({ value, start_ms: ms, end_ms: ms + 10 });
        }
        return { segments: segments.map((s) => ({ start_ms: s.start_ms, end_ms: s.end_ms, speaker: values.indexOf(s.value) })) };
      }
      if (type === 'speaker.embed') {
        const v = mean(pcmOf(payload));
        return { embedding: embedding ? embedding(v) : [Math.cos(v / 1000), Math.sin(v / 1000)] };
      }
      if (type === 'asr.decode') return { text: `clip ${pcmOf(payload).length / 32} ms`, words: [] };
      throw new Error(`unexpected ${type}`);
    },
    async abort() { worker.processGeneration += 1; worker.aborted = (worker.aborted || 0) + 1; },
    async close() {},
  };
  return worker;
}

function refinement(file, { settings = {}, numSpeakers = 0, worker = scriptedWorker() } = {}) {
  const ctx = { log: () => {}, workers: { speech: { program: null } }, env: {} };
  const task = { step: async () => {}, onCancel() {}, cancelled: false };
  const advanced = schema.effective(settings);
  const job = new Refinement(ctx, task, {
    meetingId: 'm1', audioFiles: { mic: file }, recognition: { path: '/m', kind: 'whisper', files: [] },
    diarization: { segmentation: '/seg.onnx', embedding: '/emb.onnx' }, numSpeakers, emit: () => {},
    settings: refinementSettings(advanced), worker,
  });
  return { job, worker };
}

const withSettings = (diarization = {}, more = {}) => ({ diarization, ...more });

test('chunks follow the chunk length and overlap; each chunk carries the clustering threshold and the minimum durations', async (t) => {
  const dir = tempDir('murlex-refine-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = wavFile(dir, [[150, 1000]]);
  const cases = [
    [withSettings({ diarization_chunk_ms: 60000, diarization_overlap_ms: 5000, cluster_threshold: 0.72, min_duration_on: 0.4, min_duration_off: 0.15 }), [0, 55000, 110000], 60000],
    [withSettings({ diarization_chunk_ms: 120000, diarization_overlap_ms: 0 }), [0, 120000], 120000],
  ];
  for (const [settings, starts, chunkMs] of cases) {
    const { job, worker } = refinement(file, { settings });
    await job.run();
    const chunks = worker.calls.filter((c) => c.type === 'speaker.diarize');
    // Chunk starts, recovered from where each chunk's audio begins in the file (one value throughout).
    assert.equal(chunks.length, starts.length);
    assert.deepEqual(chunks.map((c) => pcmOf(c.payload).length / 32), starts.map((s) => Math.min(chunkMs, 150000 - s)));
    const d = settings.diarization;
    for (const chunk of chunks) {
      assert.equal(chunk.payload.threshold, d.cluster_threshold ?? 0.5);
      assert.equal(chunk.payload.min_duration_on, d.min_duration_on ?? 0.3);
      assert.equal(chunk.payload.min_duration_off, d.min_duration_off ?? 0.5);
      assert.equal(chunk.payload.num_speakers, -1);
    }
  }
});

test('the refinement window caps every decoded clip; the model clip length still applies', async (t) => {
  const dir = tempDir('murlex-refine-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = wavFile(dir, [[50, 1000]]);
  for (const [seconds, longest] of [[10, 10000], [30, 30000], [120, 50000]]) {
    const { job } = refinement(file, { settings: { asr: { refined_window_seconds: seconds }, diarization: { diarization_chunk_ms: 60000 } } });
    const segments = await job.run();
    assert.equal(Math.max(...segments.map((s) => s.end_ms - s.start_ms)), longest, `window ${seconds} s`);
  }
});

test('a chunk that outlasts the chunk timeout ends the engine and stays one speaker; decoding goes on with the recognizer loaded again', async (t) => {
  const dir = tempDir('murlex-refine-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = wavFile(dir, [[30, 1000], [30, -1000], [30, 1000]]);
  const worker = scriptedWorker({ hang: (n) => n === 2 });
  const { job } = refinement(file, { settings: withSettings({ diarization_chunk_ms: 60000, diarization_overlap_ms: 0 }), worker });
  job.settings.timeoutMs = 20; // the setting's floor is 30 s; the window is shortened for the test
  const segments = await job.run();
  assert.equal(worker.aborted, 1);
  assert.equal(worker.calls.filter((c) => c.type === 'asr.load').length, 2);
  // The second chunk (60 s to 90 s) is decoded as the speaker heard last.
  const tail = segments.filter((s) => s.start_ms >= 60000);
  assert.ok(tail.length > 0);
  assert.deepEqual([...new Set(tail.map((s) => s.speaker))], [segments.find((s) => s.end_ms <= 60000 && s.end_ms > 30000).speaker]);
});

test('voiceprints: chunks are linked when their similarity reaches the threshold, from windows of the voiceprint length', async (t) => {
  const dir = tempDir('murlex-refine-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  // The same value in both chunks, but the second chunk's voice differs by 0.7 rad (similarity 0.76).
  const file = wavFile(dir, [[60, 1000], [60, 1700]]);
  for (const [threshold, speakers] of [[0.6, 1], [0.8, 2]]) {
    const worker = scriptedWorker();
    const { job } = refinement(file, { settings: withSettings({ diarization_chunk_ms: 60000, diarization_overlap_ms: 0, online_similarity_threshold: threshold, embedding_window_ms: 2000 }), worker });
    const segments = await job.run();
    assert.equal(new Set(segments.map((s) => s.speaker)).size, speakers, `threshold ${threshold}`);
    const embeds = worker.calls.filter((c) => c.type === 'speaker.embed');
    assert.ok(embeds.length > 0 && embeds.every((c) => pcmOf(c.payload).length === 2000 * 32), 'voiceprint windows of 2000 ms');
  }
});

test('automatic speakers: fragments below the minimum speech or windows, and speakers past the maximum, join their neighbours', () => {
  const turns = [
    { speaker: 0, start_ms: 0, end_ms: 10000 },
    { speaker: 1, start_ms: 10500, end_ms: 12000 }, // 1.5 s, nearer speaker 2
    { speaker: 2, start_ms: 12000, end_ms: 19000 },
    { speaker: 3, start_ms: 19000, end_ms: 24000 },
  ];
  const base = refinementSettings(schema.defaults());
  const speakersOf = (settings) => settleAutoSpeakers(turns, { ...base, ...settings }).map((t) => t.speaker);
  assert.deepEqual(speakersOf({}), [0, 2, 2, 3]); // 1.5 s < 2 s (minimum duration)
  assert.deepEqual(speakersOf({ minAutoDurationMs: 1000, minAutoWindows: 1 }), [0, 1, 2, 3]);
  assert.deepEqual(speakersOf({ minAutoDurationMs: 0, minAutoWindows: 4 }), [0, 2, 2, 2]); // 4 windows of 1.5 s = 6 s: speaker 3 (5 s) too
  assert.deepEqual(speakersOf({ minAutoDurationMs: 0, minAutoWindows: 1, maxAutoSpeakers: 2 }), [0, 2, 2, 2]);
});

test('a fixed speaker count in the settings reaches the engine when the request has none; the request wins; a recording beyond the maximum is refused', async (t) => {
  const dir = tempDir('murlex-refine-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = wavFile(dir, [[20, 1000]]);
  for (const [fixed, requested, sent] of [[3, 0, 3], [3, 2, 2], [-1, 0, -1]]) {
    const { job, worker } = refinement(file, { settings: withSettings({ num_speakers: fixed }), numSpeakers: requested });
    await job.run();
    assert.equal(worker.calls.find((c) => c.type === 'speaker.diarize').payload.num_speakers, sent);
  }
  const { job } = refinement(file, { settings: { refinement: { max_refine_seconds: 600 } } });
  job.settings.maxRefineMs = 10000;
  await assert.rejects(job.run(), (error) => error.code === 'error.refinement.too_long' && /20 s long, more than the 10 s/.test(error.detail));
});

test('the segmentation model named in the settings is the one refinement loads', () => {
  const catalogue = [
    { id: 'seg-a', stages: ['speaker-segmentation'] },
    { id: 'seg-b', stages: ['speaker-segmentation'] },
    { id: 'emb', stages: ['speaker-embedding'], default_for_languages: ['auto'] },
  ];
  assert.equal(speakerModelIds(catalogue, 'en', 'seg-b').segmentation, 'seg-b');
  assert.equal(speakerModelIds(catalogue, 'en', 'pyannote-segmentation-3.0').segmentation, 'seg-a');
  assert.equal(speakerModelIds(catalogue, 'en').segmentation, 'seg-a');
});
