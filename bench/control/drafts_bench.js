// Live drafts on real speech (espeak-ng) through the real voice detection and the synthetic
// recognition model of the tests: how much audio the recognizer decodes per second of speech, how
// far the drafts trail the audio, and how long after a segment's end its committed line comes.
// Two recordings: a conversation (short turns with pauses) and a 25 s monologue. The floor, in the
// same run: the same audio without drafts (every segment decoded once, and nothing else in the
// recognizer's way). Audio is fed in real time, 100 ms at a time. Figures only.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { TrackPipeline } = require('../../control/src/recording/pipeline');
const { Recognizer } = require('../../control/src/recording/recognizer');
const { EngineWorker } = require('../../control/src/workers/engine');
const { VAD_DEFAULTS } = require('../../control/src/recording/settings');

const ROOT = path.join(__dirname, '..', '..');
const ENGINE = process.env.MURLEX_ENGINE_BIN;
const VAD_DIR = process.env.MURLEX_SILERO_VAD_DIR;

const CONVERSATION = [
  'Did you see the numbers from last week?',
  'Yes, the sign ups went up by almost twenty percent.',
  'That is great news.',
  'But the churn also went up, so we should look at onboarding again before the release.',
  'Agreed. Can you set up a meeting with design on Thursday?',
  'Sure, I will send an invite today.',
  'Thanks. Anything else?',
  'No, that is all from me.',
];
const MONOLOGUE = 'Let me walk you through the plan for the next quarter. We will start with the pricing review, '
  + 'then move on to the onboarding changes that the design team proposed last month, and after that we will '
  + 'look at the support backlog, which has grown steadily since the spring release. Each of these has an owner, '
  + 'a budget and a date, and I would like us to agree on all three before we leave the room today.';

function pcmOf(text, dir, name) {
  const wav = path.join(dir, `${name}.wav`);
  const raw = path.join(dir, `${name}.raw`);
  let result = spawnSync('espeak-ng', ['-s', '165', '-w', wav, text]);
  if (result.status !== 0) throw new Error(`espeak-ng failed: ${result.stderr}`);
  result = spawnSync('sox', [wav, '-r', '16000', '-c', '1', '-b', '16', '-e', 'signed-integer', '-t', 'raw', raw]);
  if (result.status !== 0) throw new Error(`sox failed: ${result.stderr}`);
  return fs.readFileSync(raw);
}

const silence = (seconds) => Buffer.alloc(Math.round(seconds * 16000) * 2);

function recognitionModel(dir) {
  const result = spawnSync(process.env.MURLEX_PYTHON || 'python3',
    [path.join(ROOT, 'engine', 'tests', 'fixtures', 'make_synthetic_models.py'), dir], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`the fixture models could not be made: ${result.stderr}`);
  return { path: path.join(dir, 'synthetic-transducer'), kind: 'nemo-transducer', language: 'en', files: ['encoder.onnx', 'decoder.onnx', 'joiner.onnx', 'tokens.txt'] };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => (values.length ? values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)] : NaN);
const p95 = (values) => (values.length ? values.slice().sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil(0.95 * values.length) - 1)] : NaN);

async function run(audio, model, drafts) {
  const speech = new EngineWorker({ name: 'speech', program: ENGINE, log: () => {}, env: process.env });
  const recognizer = new Recognizer(speech, model);
  await recognizer.load();
  const fedAt = [];  // wall time at which timeline sample i * 1600 was pushed
  const finals = [];
  const draftLags = [];
  const pipeline = new TrackPipeline({
    track: 'mic', program: ENGINE, env: process.env, log: () => {}, drafts,
    vadPath: path.join(VAD_DIR, 'silero_vad_v5.onnx'), vadSettings: VAD_DEFAULTS, recognizer,
    handlers: {
      onFinal: (segment) => finals.push({ ...segment, at: Date.now() }),
      onDraft: (draft) => {
        const chunk = Math.min(fedAt.length - 1, Math.floor((draft.end_ms * 16) / 1600) - 1);
        if (draft.text && chunk >= 0) draftLags.push(Date.now() - fedAt[chunk]);
      },
    },
  });
  const start = Date.now();
  for (let at = 0, i = 0; at < audio.length; at += 3200, i += 1) {
    const due = start + i * 100;
    if (due > Date.now()) await sleep(due - Date.now());
    fedAt.push(Date.now());
    pipeline.push(audio.subarray(at, at + 3200));
  }
  await pipeline.finish();
  await speech.close();
  const speechSamples = finals.reduce((sum, f) => sum + (f.end_ms - f.start_ms) * 16, 0);
  // End of a segment's audio (when it was pushed) to its committed line, excluding the voice
  // detector's own wait for the silence that ends a segment (min_silence_duration).
  const finalLags = finals.map((f) => {
    const chunk = Math.min(fedAt.length - 1, Math.ceil((f.end_ms * 16) / 1600 + VAD_DEFAULTS.min_silence_duration * 10));
    return f.at - fedAt[chunk];
  }).filter((ms) => ms > -1000);
  return { ratio: pipeline.decodedSamples / Math.max(1, speechSamples), segments: finals.length, finalLags, draftLags, speechSeconds: speechSamples / 16000 };
}

(async () => {
  if (!ENGINE || !VAD_DIR) { console.log('drafts bench skipped: needs MURLEX_ENGINE_BIN and MURLEX_SILERO_VAD_DIR'); return; }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'murlex-drafts-'));
  try {
    const model = recognitionModel(dir);
    const conversation = Buffer.concat(CONVERSATION.flatMap((line, i) => [pcmOf(line, dir, `c${i}`), silence(0.9)]));
    const monologue = Buffer.concat([pcmOf(MONOLOGUE, dir, 'mono'), silence(1)]);
    console.log('live drafts: audio decoded per second of speech, draft lag (draft event after its audio was fed),');
    console.log('final lag (committed line after the detector could end the segment); median / p95');
    console.log(`${'recording'.padEnd(38)} ${'decoded'.padStart(8)} ${'draft lag ms'.padStart(14)} ${'final lag ms'.padStart(14)}`);
    for (const [label, audio] of [['conversation', conversation], ['monologue', monologue]]) {
      for (const drafts of [true, false]) {
        const r = await run(audio, model, drafts);
        const name = `${label} (${r.speechSeconds.toFixed(0)} s speech, ${r.segments} seg), ${drafts ? 'drafts' : 'floor: no drafts'}`;
        const lag = (values) => (values.length ? `${median(values).toFixed(0)} / ${p95(values).toFixed(0)}` : '-');
        console.log(`${name.padEnd(38)} ${r.ratio.toFixed(2).padStart(7)}x ${lag(r.draftLags).padStart(14)} ${lag(r.finalLags).padStart(14)}`);
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((error) => { console.error(error); process.exitCode = 1; });
