'use strict';
// Voice profiles naming the speakers of a refined meeting, with the real engine and the synthetic
// models: an enrolled voice gives its speaker the profile's name, another voice stays unnamed, and
// profiles enrolled with another voiceprint model are left out instead of being compared. The
// matching rules themselves (model, length, threshold, one speaker per profile) as a table.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('./fake-host');
const { installModels, signal, seedMeeting, syntheticModels } = require('./processing-helpers');
const { bestProfile, assignNames, speakerClips } = require('../src/speakers/naming');
const { wavHeader } = require('../src/recording/wav');
const { scaled } = require('./test-time');

const skip = !process.env.MURLEX_ENGINE_BIN && 'no engine in this build';
// Voice A: a low tone; voice B: a high one. The synthetic embedding (mean filter-bank energies)
// tells them apart; the synthetic recognizer hears "hello world" in either.
const LOW = 220;
const HIGH = 3100;

test('matching: same model and length only, the threshold, one speaker per profile', () => {
  const sample = (profileId, embedding, model = 'm') => ({ profileId, name: profileId.toUpperCase(), model, embedding: Float32Array.from(embedding) });
  const samples = [
    sample('ann', [1, 0, 0]), sample('ann', [0.9, 0.1, 0]),
    sample('bob', [0, 1, 0]),
    sample('old', [0, 0, 1], ''), // kept from before the model was recorded: compared by length
    sample('zed', [0, 0, 1], 'other-model'),
    sample('wide', [1, 0, 0, 0]),
  ];
  const cases = [
    ['a voice close to Ann', [1, 0.05, 0], 0.9, 'ann'],
    ['below the threshold', [0.6, 0.6, 0.5], 0.9, null],
    ['a sample without a model counts when the length fits', [0, 0, 1], 0.9, 'old'],
    ['another length is never compared', [1, 0, 0, 0, 0], 0.1, null],
  ];
  for (const [label, embedding, threshold, expected] of cases) {
    const best = bestProfile(embedding, samples, { model: 'm', threshold });
    assert.equal(best ? best.profile_id : null, expected, label);
  }
  const onlyOther = bestProfile([0, 0, 1], samples.filter((s) => s.profileId === 'zed'), { model: 'm', threshold: 0.1 });
  assert.equal(onlyOther, null, 'samples of another model are left out');
  const score = bestProfile([1, 0, 0], samples, { model: 'm', threshold: 0 }).score;
  assert.ok(score > 0.99 && score <= 1, String(score));

  const names = assignNames(new Map([
    ['spk-1', { profile_id: 'ann', name: 'Ann', score: 0.8 }],
    ['spk-2', { profile_id: 'ann', name: 'Ann', score: 0.95 }],
    ['spk-3', { profile_id: 'bob', name: 'Bob', score: 0.9 }],
  ]));
  assert.deepEqual([...names].map(([id, m]) => [id, m.name]).sort(), [['spk-2', 'Ann'], ['spk-3', 'Bob']]);
});

test('a speaker clip joins that speaker\'s segments up to 30 s, from their own track', (t) => {
  const dir = tempDir('murlex-clips-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const write = (name, seconds, value) => {
    const pcm = Buffer.alloc(seconds * 32000);
    for (let i = 0; i < pcm.length; i += 2) pcm.writeInt16LE(value, i);
    fs.writeFileSync(path.join(dir, name), Buffer.concat([wavHeader(pcm.length), pcm]));
    return path.join(dir, name);
  };
  const files = { mic: write('mic.wav', 40, 100), system: write('system.wav', 5, -100) };
  const clips = speakerClips([
    { speaker: 'mic-spk-1', track: 'mic', start_ms: 0, end_ms: 20000 },
    { speaker: 'system-spk-1', track: 'system', start_ms: 1000, end_ms: 3000 },
    { speaker: 'mic-spk-1', track: 'mic', start_ms: 25000, end_ms: 40000 },
    { speaker: 'mic-spk-2', track: 'mic', start_ms: 5000, end_ms: 5000 },
  ], files);
  assert.equal(clips.get('mic-spk-1').length, 30000 * 32, 'cut at 30 s');
  assert.equal(clips.get('system-spk-1').length, 2000 * 32);
  assert.equal(clips.get('system-spk-1').readInt16LE(0), -100, 'read from the segment\'s track');
  assert.equal(clips.has('mic-spk-2'), false, 'an empty segment gives nothing');
});

function setup(t) {
  const dataDir = tempDir();
  t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  installModels(dataDir);
  // The enrolment source: a meeting where voice A speaks alone.
  seedMeeting(dataDir, { id: 'm0', segments: [{ id: 'a1', start_ms: 500, end_ms: 3500, text: 'intro' }], audio: { mic: signal([[0.5, 0], [3, 0.5, LOW], [0.5, 0]]) } });
  // The meeting to refine: voice A on the microphone, voice B on the system track.
  seedMeeting(dataDir, {
    id: 'm1',
    segments: [{ start_ms: 1000, end_ms: 4000, text: 'local' }, { track: 'system', start_ms: 1000, end_ms: 4000, text: 'remote' }],
    audio: { mic: signal([[1, 0], [3, 0.5, LOW], [1, 0]]), system: signal([[1, 0], [3, 0.5, HIGH], [1, 0]]) },
  });
  const host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
  t.after(() => host.close());
  return { dataDir, host };
}

const speakerNames = (meeting) => Object.fromEntries(meeting.speakers.map((s) => [s.id, s.name]));

test('after refinement the enrolled voice carries the profile\'s name and another voice stays unnamed', { skip, timeout: scaled(120000) }, async (t) => {
  const { host } = setup(t);
  // A strict threshold: the synthetic embedding is no real voiceprint, its scores run high.
  await host.request('settings.advanced.save', { settings: { voice_profiles: { voiceprint_similarity_threshold: 0.98 } } });
  await host.request('segment.speaker', { meeting_id: 'm0', segment_id: 'a1', name: 'Ann', enroll: true });
  const [profile] = await host.request('speaker-profile.list');
  assert.equal(profile.sample_count, 1);

  assert.equal((await host.request('meeting.refine', { meeting_id: 'm1', language: 'en' })).status, 'ready');
  const meeting = await host.request('meeting.get', { meeting_id: 'm1' });
  assert.deepEqual(speakerNames(meeting), { 'mic-spk-1': 'Ann', 'system-spk-1': '' });
  for (const segment of meeting.current_segments) {
    if (segment.track === 'mic') assert.deepEqual([segment.speaker_name, segment.profile_id], ['Ann', profile.id], JSON.stringify(segment));
    else assert.deepEqual([segment.speaker_name, segment.profile_id], ['', undefined], JSON.stringify(segment));
  }
  // The page learns the names with the refined transcript itself.
  const ready = host.events.map((line) => line.event).find((e) => e.type === 'refinement.ready' && e.payload.meeting_id === 'm1');
  assert.equal(speakerNames(ready.payload.meeting)['mic-spk-1'], 'Ann');

  // The user renames the named speaker; the segment's profile link then stays with that speaker.
  const renamed = await host.request('speaker.rename', { meeting_id: 'm1', speaker_id: 'mic-spk-1', name: 'Ann Lee', locked: true, meeting_only: true });
  assert.equal(speakerNames(renamed)['mic-spk-1'], 'Ann Lee');
});

test('profiles enrolled with another voiceprint model leave the refined speakers unnamed', { skip, timeout: scaled(120000) }, async (t) => {
  const { dataDir, host } = setup(t);
  await host.request('settings.advanced.save', { settings: { voice_profiles: { voiceprint_similarity_threshold: 0.98 } } });
  await host.request('segment.speaker', { meeting_id: 'm0', segment_id: 'a1', name: 'Ann', enroll: true });
  // Another voiceprint model comes first in the library now: the profile's embeddings were made
  // by the earlier one and must not be compared with the new one's.
  const folder = path.join(dataDir, 'models', '3dspeaker-eres2net-base-zh');
  fs.mkdirSync(folder, { recursive: true });
  fs.copyFileSync(path.join(syntheticModels(), 'synthetic-embedding.onnx'), path.join(folder, '3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx'));
  fs.writeFileSync(path.join(folder, '.murlex.json'), JSON.stringify({ id: '3dspeaker-eres2net-base-zh', name: 'x', files: [] }));

  assert.equal((await host.request('meeting.refine', { meeting_id: 'm1', language: 'en' })).status, 'ready');
  const meeting = await host.request('meeting.get', { meeting_id: 'm1' });
  assert.deepEqual(speakerNames(meeting), { 'mic-spk-1': '', 'system-spk-1': '' });
  assert.ok(meeting.current_segments.length >= 2 && meeting.current_segments.every((s) => !s.speaker_name));
  assert.ok(host.stderr.includes('enrolled with another voiceprint model'), 'the skip is logged');
});
