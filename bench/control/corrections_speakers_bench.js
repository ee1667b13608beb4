// Find and replace over a two-hour transcript (1,800 segments of about 4 s) and voice-profile
// enrolment and verification per sample. Figures only; nothing here passes or fails on time.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { FakeHost, tempDir } = require('../../control/tests/fake-host');
const { seedMeetings } = require('../../control/tests/meeting-fixtures');
const { wavHeader } = require('../../control/src/recording/wav');
const { installModels, SEGMENTATION_ID } = require('../../control/tests/model-fixtures');

const ROOT = path.join(__dirname, '..', '..');
const SEGMENTS = 1800;
const ROUNDS = Number(process.env.MURLEX_BENCH_ROUNDS || 20);
const WORDS = 'we need to review the budget plan roadmap customer release design team quarter growth api hiring feedback launch metrics'.split(' ');

const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const median = (list) => { const s = [...list].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const p95 = (list) => { const s = [...list].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(s.length * 0.95))]; };
const line = (name, list, unit = 'ms') => console.log(`${name}: median ${median(list).toFixed(2)} ${unit}, p95 ${p95(list).toFixed(2)} ${unit} (${list.length} runs)`);

function transcript() {
  let state = 7;
  const next = () => { state = (state * 1664525 + 1013904223) >>> 0; return state / 2 ** 32; };
  return Array.from({ length: SEGMENTS }, (_, i) => ({
    id: `s${i}`, start_ms: i * 4000, end_ms: i * 4000 + 3800,
    text: Array.from({ length: 12 }, () => WORDS[Math.floor(next() * WORDS.length)]).join(' '),
  }));
}

// The page's preview code in a vm (the functions the panel runs on every keystroke).
function pageContext() {
  const context = { document: { addEventListener() {}, getElementById: () => null, querySelectorAll: () => [] }, window: { addEventListener() {} }, console };
  vm.createContext(context);
  for (const file of ['app-utils.js', 'transcript-corrections.js']) vm.runInContext(fs.readFileSync(path.join(ROOT, 'frontend', file), 'utf8'), context);
  return context;
}

async function corrections() {
  const segments = transcript();
  const page = pageContext();
  page.segs = segments.map((s) => ({ ...s, version: 'live', revision: 1 }));
  const preview = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    const start = process.hrtime.bigint();
    vm.runInContext('(() => { const r = correctionMatches(segs, "budget"); const g = selectedCorrectionGroups(r.matches); correctionOverLimit(g, "transcript", "budget", "Budget"); return g.length; })()', page);
    preview.push(ms(start));
  }
  const counted = vm.runInContext('correctionMatches(segs, "budget", Infinity).matches.length', page);
  console.log(`two-hour transcript: ${SEGMENTS} segments, ${segments.reduce((n, s) => n + s.text.length, 0)} characters, ${counted} occurrences of the query`);
  line('preview (match, group, limit check; 200 listed)', preview);

  const dir = tempDir('murlex-bench-corrections-');
  seedMeetings(dir, [{ id: 'm', segments }]);
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    const replace = [];
    const undo = [];
    for (let i = 0; i < ROUNDS; i += 1) {
      const record = await host.request('meeting.get', { meeting_id: 'm' });
      const found = vm.runInContext('(r) => selectedCorrectionGroups(correctionMatches(r.current_segments, "budget").matches)', page)(record);
      let start = process.hrtime.bigint();
      await host.request('segment.correction', { meeting_id: 'm', action: 'replace', scope: 'transcript', find: 'budget', replacement: 'Budget', matches: found });
      replace.push(ms(start));
      start = process.hrtime.bigint();
      await host.request('segment.correction', { meeting_id: 'm', action: 'undo', scope: 'transcript' });
      undo.push(ms(start));
    }
    line('replace of the first 200 matches through the control pipe (record returned)', replace);
    line('undo of that replacement', undo);
    const record = await host.request('meeting.get', { meeting_id: 'm' });
    const all = vm.runInContext('(r) => selectedCorrectionGroups(correctionMatches(r.current_segments, "the", Infinity).matches).slice(0, 500)', page)(record);
    const start = process.hrtime.bigint();
    await host.request('segment.correction', { meeting_id: 'm', action: 'replace', scope: 'transcript', find: 'the', replacement: 'THE', matches: all });
    console.log(`replace over the largest batch (${all.length} segments): ${ms(start).toFixed(2)} ms`);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function tone(ms, hz, seed) {
  const n = ms * 16;
  const pcm = Buffer.alloc(n * 2);
  let state = seed;
  for (let i = 0; i < n; i += 1) {
    state = (state * 1103515245 + 12345) & 0x7fffffff;
    const value = 0.3 * Math.sin(2 * Math.PI * hz * i / 16000) + (state / 0x7fffffff - 0.5) * 0.02;
    pcm.writeInt16LE(Math.round(value * 32767), i * 2);
  }
  return pcm;
}

async function speakers() {
  if (!process.env.MURLEX_ENGINE_BIN) { console.log('voice profiles: skipped (no engine in this build)'); return; }
  const dir = tempDir('murlex-bench-speakers-');
  const data = path.join(dir, 'data');
  // The synthetic voiceprint model as the catalogue's embedding model.
  installModels(data, { recognition: false, skip: [SEGMENTATION_ID] });
  const mic = path.join(dir, 'mic.wav');
  const count = 12;
  const clips = Array.from({ length: count }, (_, i) => tone(4000, 200 + i * 10, i + 1));
  fs.writeFileSync(mic, Buffer.concat([wavHeader(clips.length * 4000 * 32), ...clips]));
  const probe = path.join(dir, 'probe.wav');
  fs.writeFileSync(probe, Buffer.concat([wavHeader(4000 * 32), tone(4000, 230, 99)]));
  seedMeetings(data, [{ id: 'm', data: { audio_files: { mic } }, segments: clips.map((_, i) => ({ id: `s${i}`, start_ms: i * 4000, end_ms: i * 4000 + 4000, text: `clip ${i}` })) }]);
  const host = new FakeHost({
    env: {
      MURLEX_DATA_DIR: data,
    },
    natives: { 'dialog.open': () => ({ canceled: false, filePaths: [probe] }) },
  });
  try {
    await host.request('settings.advanced.save', { settings: { voice_profiles: { max_samples: 50, max_total_seconds: 3600 } } });
    // The first request starts the engine and loads the model: reported on its own.
    let start = process.hrtime.bigint();
    await host.request('segment.speaker', { meeting_id: 'm', segment_id: 's0', name: 'Bench', enroll: true });
    console.log(`first enrolment (engine start and model load included): ${ms(start).toFixed(1)} ms`);
    const [profile] = await host.request('speaker-profile.list');
    const enrol = [];
    for (let i = 1; i < count; i += 1) {
      start = process.hrtime.bigint();
      await host.request('segment.speaker-profile-sample', { meeting_id: 'm', segment_id: `s${i}`, profile_id: profile.id });
      enrol.push(ms(start));
    }
    line('enrolment per 4 s sample (clip read, embedding, WAV written, stored)', enrol);
    const verify = [];
    let result;
    for (let i = 0; i < ROUNDS; i += 1) {
      start = process.hrtime.bigint();
      result = await host.request('speaker-profile.verify', { profile_id: profile.id });
      verify.push(ms(start));
    }
    line(`verification of a 4 s recording against ${count} samples (decode, embedding, cosine)`, verify);
    console.log(`verification score of a similar voice with the synthetic model: ${result.score.toFixed(3)} (verified ${result.verified})`);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

(async () => {
  await corrections();
  await speakers();
})().catch((error) => { console.error(error); process.exitCode = 1; });
