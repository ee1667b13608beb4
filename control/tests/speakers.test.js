'use strict';
// Speakers and voice profiles through the service with the real engine and the synthetic
// embedding model (the mean filter-bank energies of a clip): samples from segments' audio,
// verification scores, the profile limits, renaming and merging speakers.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('./fake-host');
const { seedMeetings } = require('./meeting-fixtures');
const { wavHeader } = require('../src/recording/wav');
const { installModels, SEGMENTATION_ID } = require('./model-fixtures');

const skip = !process.env.MURLEX_ENGINE_BIN && 'no engine in this build';

// Two "voices" the fixture model tells apart: low and high tones over a little noise.
function voice(kind, ms, seed = 1) {
  const n = Math.round(ms * 16);
  const pcm = Buffer.alloc(n * 2);
  let state = seed;
  for (let i = 0; i < n; i += 1) {
    state = (state * 1103515245 + 12345) & 0x7fffffff;
    const noise = (state / 0x7fffffff - 0.5) * 0.02;
    const t = i / 16000;
    const tone = kind === 'low'
      ? 0.3 * Math.sin(2 * Math.PI * 220 * t) + 0.2 * Math.sin(2 * Math.PI * 440 * t)
      : 0.3 * Math.sin(2 * Math.PI * 3100 * t) + 0.2 * Math.sin(2 * Math.PI * 5200 * t);
    pcm.writeInt16LE(Math.round(Math.max(-1, Math.min(1, tone + noise)) * 32767), i * 2);
  }
  return pcm;
}
const wav = (pcm) => Buffer.concat([wavHeader(pcm.length), pcm]);

function setup() {
  const dir = tempDir('murlex-speakers-');
  const data = path.join(dir, 'data');
  // The synthetic voiceprint model as the catalogue's embedding model (no recognition needed).
  installModels(data, { recognition: false, skip: [SEGMENTATION_ID] });
  const folder = path.join(data, 'recordings', 'm1');
  fs.mkdirSync(folder, { recursive: true });
  const mic = path.join(folder, 'mic.wav');
  // 0–2 s low voice, 2–4 s low voice again (another take), 4–6 s high voice, 6–6.05 s too short.
  fs.writeFileSync(mic, wav(Buffer.concat([voice('low', 2000, 1), voice('low', 2000, 7), voice('high', 2000, 3), voice('high', 50, 5)])));
  for (const [name, pcm] of [['same.wav', voice('low', 3000, 11)], ['other.wav', voice('high', 3000, 13)], ['long.wav', voice('low', 40000, 17)]]) {
    fs.writeFileSync(path.join(dir, name), wav(pcm));
  }
  seedMeetings(data, [{
    id: 'm1', folder, data: { audio_files: { mic }, speakers: [{ id: 'spk-1', name: 'Ann' }, { id: 'spk-2', name: 'Bob' }] },
    segments: [
      { id: 's1', start_ms: 0, end_ms: 2000, speaker: 'spk-1', text: 'one' },
      { id: 's2', start_ms: 2000, end_ms: 4000, speaker: 'spk-1', text: 'two' },
      { id: 's3', start_ms: 4000, end_ms: 6000, speaker: 'spk-2', text: 'three' },
      { id: 's4', start_ms: 6000, end_ms: 6050, speaker: 'spk-2', text: 'four' },
    ],
  }]);
  const chosen = { file: null };
  const host = new FakeHost({
    env: {
      MURLEX_DATA_DIR: data,
    },
    natives: { 'dialog.open': () => (chosen.file ? { canceled: false, filePaths: [chosen.file] } : { canceled: true, filePaths: [] }) },
  });
  return { dir, host, chosen, file: (name) => path.join(dir, name) };
}

async function withSetup(fn) {
  const s = setup();
  try { await fn(s); } finally {
    await s.host.close();
    fs.rmSync(s.dir, { recursive: true, force: true });
  }
}

test('enrol from two segments, verify by cosine score, samples as files', { skip }, async () => {
  await withSetup(async ({ host, chosen, file }) => {
    const created = await host.request('segment.speaker', { meeting_id: 'm1', segment_id: 's1', name: 'Ann Lee', enroll: true });
    const profile = (await host.request('speaker-profile.list')).find((p) => p.name === 'Ann Lee');
    assert.deepEqual({ count: profile.sample_count, ms: profile.duration_ms }, { count: 1, ms: 2000 });
    const s1 = created.current_segments.find((s) => s.id === 's1');
    assert.equal(s1.speaker_name, 'Ann Lee');
    assert.ok(created.speakers.some((s) => s.id === s1.speaker && s.name === 'Ann Lee'), 'a speaker of that name exists in the meeting');

    const second = await host.request('segment.speaker-profile-sample', { meeting_id: 'm1', segment_id: 's2', profile_id: profile.id });
    assert.equal(second.current_segments.find((s) => s.id === 's2').speaker, s1.speaker, 'the segment joins the profile\'s speaker');
    const samples = await host.request('speaker-profile.samples', { profile_id: profile.id });
    assert.equal(samples.length, 2);
    for (const sample of samples) {
      assert.equal(sample.duration_ms, 2000);
      assert.equal(fs.statSync(sample.audio_path).size, 44 + 64000, 'the clip is kept as a playable WAV');
    }
    await assert.rejects(host.request('segment.speaker-profile-sample', { meeting_id: 'm1', segment_id: 's2', profile_id: profile.id }),
      { code: 'error.voice_sample_owned' });

    chosen.file = file('same.wav');
    const same = await host.request('speaker-profile.verify', { profile_id: profile.id });
    chosen.file = file('other.wav');
    const other = await host.request('speaker-profile.verify', { profile_id: profile.id });
    assert.equal(same.name, 'Ann Lee');
    assert.ok(same.score > 0.99 && same.verified, JSON.stringify(same));
    assert.ok(other.score < same.score - 0.05, `the other voice scores lower: ${JSON.stringify(other)}`);
    assert.ok(other.score >= 0 && other.score <= 1);
    chosen.file = null;
    assert.equal(await host.request('speaker-profile.verify', { profile_id: profile.id }), null, 'cancelled choice');

    const events = host.events.map((line) => line.event).filter((e) => e.type === 'speaker-profile.updated');
    assert.equal(events.at(-1).payload.profile.sample_count, 2);

    // The record names the profile on its segments (the panel preselects it); a segment given to
    // another speaker by hand leaves the profile.
    assert.equal(second.current_segments.find((s) => s.id === 's2').profile_id, profile.id);
    const moved = await host.request('segment.speaker', { meeting_id: 'm1', segment_id: 's2', name: 'Bob', target_speaker_id: 'spk-2' });
    assert.equal(moved.current_segments.find((s) => s.id === 's2').profile_id, undefined);
    assert.equal(moved.current_segments.find((s) => s.id === 's1').profile_id, profile.id);
  });
});

test('profile limits: sample count, total duration, too long and too short', { skip }, async () => {
  await withSetup(async ({ host, chosen, file }) => {
    await host.request('settings.advanced.save', { settings: { voice_profiles: { max_samples: 2, max_total_seconds: 30 } } });
    const limits = (await host.request('settings.advanced.get')).settings.voice_profiles;
    assert.deepEqual([limits.max_samples, limits.max_total_seconds], [2, 30]);

    chosen.file = file('long.wav');
    await assert.rejects(host.request('speaker-profile.enroll', { name: 'Long' }), { code: 'error.audio_too_long' });
    assert.deepEqual(await host.request('speaker-profile.list'), [], 'a refused first sample leaves no profile');

    chosen.file = file('same.wav');
    const made = await host.request('speaker-profile.enroll', { name: 'Ann' });
    assert.equal(made.sample_count, 1);
    await assert.rejects(host.request('speaker-profile.enroll', { name: 'ann' }), { code: 'error.invalid_payload' }, 'names are unique ignoring case');
    await host.request('segment.speaker-profile-sample', { meeting_id: 'm1', segment_id: 's1', profile_id: made.id });
    await assert.rejects(host.request('segment.speaker-profile-sample', { meeting_id: 'm1', segment_id: 's2', profile_id: made.id }),
      { code: 'error.voice_sample_limit' });
    await assert.rejects(host.request('speaker-profile.enroll', { profile_id: made.id, name: 'Ann' }), { code: 'error.voice_sample_limit' });

    // Total duration: ten 3 s samples fill 30 s; the eleventh would pass the duration limit.
    await host.request('settings.advanced.save', { settings: { voice_profiles: { max_samples: 20, max_total_seconds: 30 } } });
    const b = await host.request('speaker-profile.enroll', { name: 'Bea' });
    const samples = await host.request('speaker-profile.samples', { profile_id: b.id });
    assert.equal(samples.length, 1);
    for (let i = 0; i < 9; i += 1) await host.request('speaker-profile.enroll', { profile_id: b.id, name: 'Bea' });
    const full = (await host.request('speaker-profile.list')).find((p) => p.id === b.id);
    assert.equal(full.duration_ms, 30000, 'ten 3 s samples fill 30 s exactly');
    await assert.rejects(host.request('speaker-profile.enroll', { profile_id: b.id, name: 'Bea' }), { code: 'error.voice_duration_limit' });

    // The 50 ms segment gives the model nothing to work with.
    const c = await host.request('speaker-profile.enroll', { name: 'Cy' });
    await assert.rejects(host.request('segment.speaker-profile-sample', { meeting_id: 'm1', segment_id: 's4', profile_id: c.id }),
      { code: 'error.voice_sample_short' });

    // Delete a sample, then the profile: files go with them.
    const [first] = await host.request('speaker-profile.samples', { profile_id: b.id });
    assert.equal(await host.request('speaker-profile.sample-delete', { profile_id: b.id, sample_id: first.id }), true);
    assert.equal(fs.existsSync(first.audio_path), false);
    assert.equal((await host.request('speaker-profile.list')).find((p) => p.id === b.id).sample_count, 9);
    const rest = await host.request('speaker-profile.samples', { profile_id: b.id });
    assert.equal(await host.request('speaker-profile.delete', { profile_id: b.id }), true);
    assert.ok(rest.every((s) => !fs.existsSync(s.audio_path)));
    assert.ok(host.events.some((line) => line.event.type === 'speaker-profile.deleted' && line.event.payload.profile_id === b.id));
    await assert.rejects(host.request('speaker-profile.samples', { profile_id: b.id }), { code: 'error.invalid_payload' });
  });
});

test('speaker names: assign, rename, refuse a taken name, merge into another speaker', { skip }, async () => {
  await withSetup(async ({ host }) => {
    const assigned = await host.request('segment.speaker', { meeting_id: 'm1', segment_id: 's3', name: 'Ann', target_speaker_id: 'spk-1' });
    assert.equal(assigned.current_segments.find((s) => s.id === 's3').speaker, 'spk-1');
    const fresh = await host.request('segment.speaker', { meeting_id: 'm1', segment_id: 's4', name: 'Cleo' });
    const s4 = fresh.current_segments.find((s) => s.id === 's4');
    assert.equal(s4.speaker, 'spk-3');
    assert.deepEqual(fresh.speakers.map((s) => [s.id, s.name]), [['spk-1', 'Ann'], ['spk-2', 'Bob'], ['spk-3', 'Cleo']]);
    await assert.rejects(host.request('segment.speaker', { meeting_id: 'm1', segment_id: 's4', name: 'x', target_speaker_id: 'spk-9' }), { code: 'error.invalid_payload' });

    await assert.rejects(host.request('speaker.rename', { meeting_id: 'm1', speaker_id: 'spk-3', name: 'Ann', locked: true, meeting_only: true }),
      { code: 'error.speaker_name_taken' });
    const renamed = await host.request('speaker.rename', { meeting_id: 'm1', speaker_id: 'spk-3', name: 'Cleo Park', locked: true, meeting_only: true });
    assert.equal(renamed.current_segments.find((s) => s.id === 's4').speaker_name, 'Cleo Park');
    const merged = await host.request('speaker.rename', { meeting_id: 'm1', speaker_id: 'spk-3', name: 'Ann', merge_target_id: 'spk-1', locked: true, meeting_only: true });
    assert.deepEqual(merged.speakers.map((s) => s.id), ['spk-1', 'spk-2']);
    assert.ok(merged.current_segments.filter((s) => ['s1', 's2', 's3', 's4'].includes(s.id)).every((s) => s.speaker !== 'spk-3'));
    assert.equal(merged.current_segments.find((s) => s.id === 's4').speaker, 'spk-1');
    assert.equal(merged.current_segments.find((s) => s.id === 's4').speaker_name, 'Ann');
    await assert.rejects(host.request('speaker.rename', { meeting_id: 'm1', speaker_id: 'spk-1', name: 'y'.repeat(33) }), { code: 'error.invalid_payload' });
  });
});
