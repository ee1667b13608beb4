'use strict';
// A refinement decodes and diarizes the meeting again, with new speaker ids and new row
// boundaries: the speaker names the user typed, the rows the user gave to a speaker and the voice
// profile the user chose for a row go to the new speakers by the speech they share, through
// every re-refinement, a restart and an export. The carrying rules themselves as a table.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('./fake-host');
const { installModels, signal, seedMeeting } = require('./processing-helpers');
const { exportHost } = require('./export-helpers');
const { carrySpeakers } = require('../src/speakers/carry');
const { scaled } = require('./test-time');

const skip = !process.env.MURLEX_ENGINE_BIN && 'no engine in this build';

const row = (speaker, start, end, extra = {}) => ({ track: 'mic', start_ms: start, end_ms: end, speaker, speaker_name: '', profile_id: null, speaker_assigned: false, ...extra });
const outcome = (result) => result.rows.map((r) => [r.speaker, r.speaker_name, r.profile_id, r.speaker_assigned]);

test('carrying rules: names follow shared speech, hand-given rows follow their speaker, profile names come after the user\'s', () => {
  const cases = [
    ['a renamed speaker names the new speaker holding its speech',
      { oldRows: [row('spk-1', 0, 1000, { speaker_name: 'Ann' }), row('spk-2', 1000, 2000)], oldSpeakers: [{ id: 'spk-1', name: 'Ann' }, { id: 'spk-2', name: '' }],
        newRows: [row('spk-2', 0, 900), row('spk-1', 1100, 2000)] },
      [['spk-2', 'Ann', null, false], ['spk-1', '', null, false]], []],
    ['a row given by hand goes with its speaker, with the profile chosen for it',
      { oldRows: [row('spk-1', 0, 1000, { speaker_name: 'Ann' }), row('spk-1', 1000, 2000, { speaker_name: 'Ann', profile_id: 'p-ann', speaker_assigned: true }), row('spk-2', 2000, 4000)],
        oldSpeakers: [{ id: 'spk-1', name: 'Ann' }, { id: 'spk-2', name: '' }],
        newRows: [row('spk-1', 0, 1000), row('spk-2', 1000, 2000), row('spk-2', 2000, 4000)] },
      [['spk-1', 'Ann', 'p-ann', false], ['spk-1', 'Ann', 'p-ann', true], ['spk-2', '', null, false]], []],
    ['two named voices the new diarization joins keep their names: the smaller gets a speaker of its own',
      { oldRows: [row('spk-1', 0, 3000, { speaker_name: 'Ann' }), row('spk-2', 3000, 4000, { speaker_name: 'Bo' })],
        oldSpeakers: [{ id: 'spk-1', name: 'Ann' }, { id: 'spk-2', name: 'Bo' }], newRows: [row('spk-1', 0, 3000), row('spk-1', 3000, 4000)] },
      [['spk-1', 'Ann', null, false], ['spk-2', 'Bo', null, false]], []],
    ['a name voice profiles matched is made again, not carried; the user\'s name wins a clash',
      { oldRows: [row('spk-1', 0, 1000, { speaker_name: 'Cy' }), row('spk-2', 1000, 2000, { speaker_name: 'Ann' })],
        oldSpeakers: [{ id: 'spk-1', name: 'Cy', matched: true }, { id: 'spk-2', name: 'Ann' }],
        newRows: [row('spk-1', 0, 1000), row('spk-2', 1000, 2000), row('spk-3', 2000, 3000)],
        matched: new Map([['spk-1', { name: 'Ann', profile_id: 'p-ann' }], ['spk-3', { name: 'Dee', profile_id: 'p-dee' }]]) },
      [['spk-1', '', null, false], ['spk-2', 'Ann', null, false], ['spk-3', 'Dee', 'p-dee', false]], ['spk-3']],
    ['a row given to an unnamed speaker stays with that voice; an id stored as a name is no name',
      { oldRows: [row('spk-1', 0, 1000), row('system-spk-1', 1000, 2000, { speaker_name: 'system-spk-1', speaker_assigned: true }), { ...row('system-spk-1', 0, 2000), track: 'system' }],
        oldSpeakers: [{ id: 'spk-1', name: '' }, { id: 'system-spk-1', name: 'system-spk-1' }],
        newRows: [row('mic-spk-1', 0, 2000), { ...row('system-spk-1', 0, 2000), track: 'system' }] },
      [['mic-spk-1', '', null, false], ['system-spk-1', '', null, false]], []],
    ['another track shares no speech', { oldRows: [{ ...row('spk-1', 0, 1000, { speaker_name: 'Ann' }), track: 'system' }], oldSpeakers: [{ id: 'spk-1', name: 'Ann' }], newRows: [row('spk-1', 0, 1000)] },
      [['spk-1', '', null, false]], []],
  ];
  for (const [label, input, rows, matchedIds] of cases) {
    const result = carrySpeakers(input);
    assert.deepEqual(outcome(result), rows, label);
    assert.deepEqual(result.speakers.filter((s) => s.matched).map((s) => s.id), matchedIds, `${label}: marked as profile matches`);
    const names = result.speakers.map((s) => s.name).filter(Boolean);
    assert.equal(new Set(names).size, names.length, `${label}: one speaker per name`);
  }
  // The row given to an unnamed speaker is marked as the user's on the new row too.
  const unnamed = carrySpeakers(cases[4][1]);
  assert.equal(unnamed.rows[0].speaker_assigned, false, 'half the row is not the given row\'s speech');
  const whole = carrySpeakers({ ...cases[4][1], newRows: [row('mic-spk-1', 0, 1000), row('mic-spk-1', 1000, 2000)] });
  assert.deepEqual(outcome(whole)[1], ['system-spk-1', '', null, true]);
});

// Voice A: a low tone on the microphone, in two bursts; voice B: a high one on the system track.
const LOW = 220;
const HIGH = 3100;
const FIRST = [1000, 2500];
const SECOND = [4500, 5500];
const onBurst = ([from, to]) => (segment) => segment.track === 'mic' && segment.start_ms < to && segment.end_ms > from;
const nameOf = (meeting, id) => (meeting.speakers.find((s) => s.id === id) || {}).name;

test('re-refinement keeps the names typed, the rows given to a speaker and the profile chosen, through a restart and an export', { skip, timeout: scaled(300000) }, async (t) => {
  const dataDir = tempDir();
  const out = tempDir('murlex-carry-out-');
  t.after(() => { fs.rmSync(dataDir, { recursive: true, force: true }); fs.rmSync(out, { recursive: true, force: true }); });
  installModels(dataDir);
  seedMeeting(dataDir, {
    id: 'm1',
    segments: [{ start_ms: 1000, end_ms: 5500, text: 'local' }, { track: 'system', start_ms: 1000, end_ms: 5000, text: 'remote' }],
    audio: { mic: signal([[1, 0], [1.5, 0.5, LOW], [2, 0], [1, 0.5, LOW], [1, 0]]), system: signal([[1, 0], [4, 0.5, HIGH], [1.5, 0]]) },
  });
  let host = exportHost({ dataDir, out });
  t.after(() => host.close());
  // A strict threshold: the synthetic embedding is no real voiceprint, its scores run high.
  await host.request('settings.advanced.save', { settings: { voice_profiles: { voiceprint_similarity_threshold: 0.98 } } });

  assert.equal((await host.request('meeting.refine', { meeting_id: 'm1', language: 'en' })).status, 'ready');
  let meeting = await host.request('meeting.get', { meeting_id: 'm1' });
  assert.deepEqual(meeting.speakers.map((s) => [s.id, s.name]), [['mic-spk-1', ''], ['system-spk-1', '']]);
  const first = meeting.current_segments.find(onBurst(FIRST));
  const second = meeting.current_segments.find(onBurst(SECOND));
  assert.ok(first && second && first.id !== second.id, JSON.stringify(meeting.current_segments));

  // "Remote Speaker 1" becomes 张伟; the first burst's row is given to him; the second burst's row
  // becomes the first sample of a new voice profile, Ann.
  await host.request('speaker.rename', { meeting_id: 'm1', speaker_id: 'system-spk-1', name: '张伟' });
  await host.request('segment.speaker', { meeting_id: 'm1', segment_id: first.id, name: '张伟', target_speaker_id: 'system-spk-1' });
  await host.request('segment.speaker', { meeting_id: 'm1', segment_id: second.id, name: 'Ann', enroll: true });
  const [profile] = await host.request('speaker-profile.list');
  assert.equal(profile.name, 'Ann');

  const check = (label) => {
    const zhang = meeting.speakers.find((s) => s.name === '张伟');
    const ann = meeting.speakers.find((s) => s.name === 'Ann');
    assert.ok(zhang && ann, `${label}: ${JSON.stringify(meeting.speakers)}`);
    const rows = meeting.current_segments;
    assert.ok(rows.filter((s) => s.track === 'system').length >= 1, label);
    for (const segment of rows.filter((s) => s.track === 'system')) assert.deepEqual([segment.speaker, segment.speaker_name], [zhang.id, '张伟'], `${label}: ${JSON.stringify(segment)}`);
    for (const segment of rows.filter(onBurst(FIRST))) assert.deepEqual([segment.speaker, segment.speaker_name], [zhang.id, '张伟'], `${label}: ${JSON.stringify(segment)}`);
    for (const segment of rows.filter(onBurst(SECOND))) {
      assert.deepEqual([segment.speaker, segment.speaker_name, segment.profile_id], [ann.id, 'Ann', profile.id], `${label}: ${JSON.stringify(segment)}`);
    }
    assert.ok(rows.some(onBurst(FIRST)) && rows.some(onBurst(SECOND)), label);
    assert.equal(new Set(meeting.speakers.map((s) => s.name).filter(Boolean)).size, meeting.speakers.filter((s) => s.name).length, `${label}: one speaker per name`);
  };

  for (const round of [2, 3]) {
    const refined = await host.request('meeting.refine', { meeting_id: 'm1', language: 'en' });
    assert.equal(refined.status, 'ready', JSON.stringify(refined));
    assert.equal(refined.revision, round);
    meeting = await host.request('meeting.get', { meeting_id: 'm1' });
    assert.ok(meeting.current_segments.every((s) => s.id.includes(`:r${round}:`)), 'the rows are the new refinement\'s');
    check(`refinement ${round}`);
    // The page learns the names with the refined transcript itself.
    const ready = host.events.map((line) => line.event).filter((e) => e.type === 'refinement.ready' && e.payload.meeting_id === 'm1').pop();
    assert.deepEqual(ready.payload.meeting.speakers, meeting.speakers);
  }
  assert.match(host.stderr, /kept 2 speaker names and 2 rows given to a speaker; 0 names and 0 rows could not be carried over/);

  await host.close();
  host = exportHost({ dataDir, out });
  meeting = await host.request('meeting.get', { meeting_id: 'm1' });
  check('after a restart');
  const file = (await host.request('meeting.export', { meeting_id: 'm1', content: 'transcript', format: 'txt', label: 'Transcript', filename_prefix: '[Transcript]' })).path;
  const lines = fs.readFileSync(file, 'utf8').split('\n').filter((line) => line.startsWith('['));
  assert.ok(lines.length >= 3, lines.join('\n'));
  const speakersShown = lines.map((line) => line.replace(/^\[\d+:\d+\] /, '').split(':')[0]);
  assert.deepEqual([...new Set(speakersShown)].sort(), ['Ann', '张伟'], lines.join('\n'));
  assert.equal(path.dirname(file), out);
});
