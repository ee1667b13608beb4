// Post-meeting processing figures (printed; nothing passes or fails on time):
// 1. a one-hour transcript (720 lines) summarised through the control pipe against the stand-in
//    provider with a fixed delay per request: the whole request against the time spent inside the
//    provider, i.e. what the service itself adds (chunking, parsing, claims, events, storage);
// 2. refinement of ten minutes of audio with the synthetic models: × real time through the
//    service, against the same engine requests (load, diarization per window, decode per turn)
//    sent straight to one engine process.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('../../control/tests/fake-host');
const { installModels, signal, seedMeeting } = require('../../control/tests/processing-helpers');
const { EngineWorker } = require('../../control/src/workers/engine');
const { clipsOf, chunkStarts, refinementSettings } = require('../../control/src/processing/refine');
const { stampEvents, describeGaps } = require('./progress_gaps');

const STUB = path.join(__dirname, '..', '..', 'control', 'tests', 'processing-provider-stub.js');
const DELAY_MS = Number(process.env.MURLEX_BENCH_PROVIDER_DELAY_MS || 50);
const AUDIO_MINUTES = Number(process.env.MURLEX_BENCH_REFINE_MINUTES || 10);
const now = () => Number(process.hrtime.bigint()) / 1e6;

async function summaryFigures() {
  const dataDir = tempDir('murlex-bench-summary-');
  const log = path.join(dataDir, 'provider.log');
  const segments = Array.from({ length: 720 }, (_, i) => ({
    id: `s${i}`, start_ms: i * 5000, end_ms: i * 5000 + 4200, speaker: `spk-${(i % 3) + 1}`,
    text: `point ${i} on the rollout of release ${Math.floor(i / 60)}, its budget and who follows up next week`,
  }));
  seedMeeting(dataDir, { id: 'hour', title: 'One hour', segments });
  const host = new FakeHost({
    dataDir,
    env: { MURLEX_DATA_DIR: dataDir, NODE_OPTIONS: `--require ${STUB}`, MURLEX_TEST_PROVIDER: JSON.stringify({ delayMs: DELAY_MS }), MURLEX_TEST_PROVIDER_LOG: log },
  });
  try {
    await host.request('meeting.get', { meeting_id: 'hour' });
    const started = now();
    await host.request('summary.generate', { meeting_id: 'hour', provider: 'custom', model: 'x', format: 'openai', language: 'en', consent: true });
    const total = now() - started;
    const calls = fs.readFileSync(log, 'utf8').trim().split('\n').map(JSON.parse);
    const inside = calls.reduce((sum, call) => sum + call.ms, 0);
    const events = host.events.filter((line) => line.event.type.startsWith('summary.')).length;
    console.log(`summary of a 1-hour transcript (720 lines): ${calls.length} provider requests (${DELAY_MS} ms each), ${events} events`);
    console.log(`  whole request ${total.toFixed(0)} ms; inside the provider ${inside.toFixed(0)} ms; service overhead ${(total - inside).toFixed(0)} ms (${((total - inside) / calls.length).toFixed(1)} ms per request)`);
  } finally {
    await host.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

function burstPattern(minutes) {
  const pattern = [];
  // Speech-like rhythm: 1.5 s of sound, 1 s of quiet.
  for (let at = 0; at < minutes * 60; at += 2.5) pattern.push([1.5, 0.5], [1, 0]);
  return pattern;
}

async function refinementFigures() {
  if (!process.env.MURLEX_ENGINE_BIN) { console.log('refinement: skipped (no engine in this build)'); return; }
  const dataDir = tempDir('murlex-bench-refine-');
  installModels(dataDir);
  const pcm = signal(burstPattern(AUDIO_MINUTES));
  seedMeeting(dataDir, { id: 'ten', segments: [{ start_ms: 0, end_ms: 1000, text: 'x' }], audio: { mic: pcm } });
  const audioMs = pcm.length / 32;
  const host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
  let serviceMs;
  let segmentsOut;
  const stamps = stampEvents(host, ['refinement.started', 'refinement.progress']);
  try {
    const started = now();
    await host.request('meeting.refine', { meeting_id: 'ten', language: 'en', num_speakers: 1 });
    serviceMs = now() - started;
    console.log('refinement: progress through the service');
    describeGaps('refinement', stamps, started, now());
    segmentsOut = (await host.request('meeting.get', { meeting_id: 'ten' })).current_segments.length;
  } finally {
    await host.close();
  }

  // The same work sent straight to one engine process.
  const models = path.join(dataDir, 'models');
  const worker = new EngineWorker({ name: 'bench', program: process.env.MURLEX_ENGINE_BIN });
  const started = now();
  const transducer = path.join(models, 'parakeet-tdt-0.6b-v3-int8');
  await worker.request('asr.load', { path: transducer, kind: 'nemo-transducer', language: 'en',
    files: ['encoder.int8.onnx', 'decoder.int8.onnx', 'joiner.int8.onnx', 'tokens.txt'].map((f) => path.join(transducer, f)), hotwords: [], threads: 4 });
  // The service's chunks: its default window and overlap (the window length once came from a
  // constant the service no longer has, which made an empty chunk here).
  const settings = refinementSettings();
  const turns = [];
  for (const from of chunkStarts(audioMs, settings.windowMs, settings.overlapMs)) {
    const window = pcm.subarray(from * 32, Math.min(pcm.length, (from + settings.windowMs) * 32));
    const result = await worker.request('speaker.diarize', {
      segmentation_path: path.join(models, 'pyannote-segmentation-3.0', 'model.onnx'),
      embedding_path: path.join(models, '3dspeaker-campplus-zh-en', '3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx'),
      num_speakers: 1, threshold: settings.threshold, min_duration_on: settings.minDurationOn, min_duration_off: settings.minDurationOff,
      sample_rate: 16000, pcm: window.toString('base64'),
    });
    for (const s of result.segments) turns.push({ speaker: s.speaker, start_ms: from + s.start_ms, end_ms: from + s.end_ms });
  }
  for (const clip of clipsOf(turns, 20000)) {
    await worker.request('asr.decode', { sample_rate: 16000, pcm: pcm.subarray(clip.start_ms * 32, clip.end_ms * 32).toString('base64') });
  }
  const engineMs = now() - started;
  await worker.close();
  fs.rmSync(dataDir, { recursive: true, force: true });
  console.log(`refinement of ${(audioMs / 60000).toFixed(1)} min of audio (synthetic models, ${segmentsOut} refined segments)`);
  console.log(`  through the service ${serviceMs.toFixed(0)} ms = ${(audioMs / serviceMs).toFixed(1)} x real time; engine alone ${engineMs.toFixed(0)} ms = ${(audioMs / engineMs).toFixed(1)} x real time`);
}

(async () => {
  await summaryFigures();
  await refinementFigures();
})().catch((error) => { console.error(error); process.exit(1); });
