// Voice-profile names after refinement: the matching of one speaker's embedding against many
// profiles (the part that grows with the profile library), and a refinement of a two-track
// meeting with and without an enrolled profile (the difference is the naming step: one embedding
// per refined speaker on the refinement's engine). Figures only; nothing passes or fails on time.
'use strict';
const fs = require('node:fs');
const { FakeHost, tempDir } = require('../../control/tests/fake-host');
const { installModels, signal, seedMeeting } = require('../../control/tests/processing-helpers');
const { bestProfile } = require('../../control/src/speakers/naming');

const ROUNDS = Number(process.env.MURLEX_BENCH_ROUNDS || 5);
const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const median = (list) => { const s = [...list].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

function matching() {
  let state = 3;
  const next = () => { state = (state * 1664525 + 1013904223) >>> 0; return state / 2 ** 32 - 0.5; };
  const vector = () => Float32Array.from({ length: 192 }, next);
  for (const profiles of [10, 50, 200]) {
    const samples = [];
    for (let p = 0; p < profiles; p += 1) for (let s = 0; s < 10; s += 1) samples.push({ profileId: `p${p}`, name: `P${p}`, model: 'm', embedding: vector() });
    const query = Array.from(vector());
    const times = [];
    for (let i = 0; i < 50; i += 1) { const start = process.hrtime.bigint(); bestProfile(query, samples, { model: 'm', threshold: 0.7 }); times.push(ms(start)); }
    console.log(`matching one speaker against ${profiles} profiles x 10 samples (192 dimensions): median ${median(times).toFixed(3)} ms`);
  }
}

async function refinement(withProfile) {
  const dataDir = tempDir('murlex-names-bench-');
  installModels(dataDir);
  seedMeeting(dataDir, { id: 'm0', segments: [{ id: 'a1', start_ms: 500, end_ms: 3500, text: 'intro' }], audio: { mic: signal([[0.5, 0], [3, 0.5, 220], [0.5, 0]]) } });
  const pattern = (tone) => { const p = []; for (let i = 0; i < 10; i += 1) p.push([1, 0], [3, 0.5, tone]); return p; };
  seedMeeting(dataDir, { id: 'm1', segments: [{ start_ms: 0, end_ms: 1000, text: 'x' }], audio: { mic: signal(pattern(220)), system: signal(pattern(3100)) } });
  const host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
  try {
    if (withProfile) await host.request('segment.speaker', { meeting_id: 'm0', segment_id: 'a1', name: 'Ann', enroll: true });
    const times = [];
    for (let i = 0; i < ROUNDS; i += 1) {
      const start = process.hrtime.bigint();
      await host.request('meeting.refine', { meeting_id: 'm1', language: 'en' });
      times.push(ms(start));
    }
    const meeting = await host.request('meeting.get', { meeting_id: 'm1' });
    return { time: median(times), speakers: meeting.speakers.length, named: meeting.speakers.filter((s) => s.name).length };
  } finally {
    await host.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

(async () => {
  matching();
  if (!process.env.MURLEX_ENGINE_BIN) { console.log('refinement figures need the engine (MURLEX_ENGINE_BIN)'); return; }
  const plain = await refinement(false);
  const named = await refinement(true);
  console.log(`refinement of a 40 s two-track meeting without profiles: median ${plain.time.toFixed(0)} ms (${ROUNDS} runs)`);
  console.log(`the same with one enrolled profile: median ${named.time.toFixed(0)} ms; ${named.speakers} speakers, ${named.named} named`);
  console.log(`naming step: about ${((named.time - plain.time) / Math.max(1, named.speakers)).toFixed(0)} ms per refined speaker`);
})().catch((error) => { console.error(error); process.exitCode = 1; });
