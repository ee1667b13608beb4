'use strict';
// Shared by the recording tests: the service with the synthetic models installed in its model
// library, and small waits on its events.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('./fake-host');
const { available, sleep } = require('./sound-server');
const { installModels, syntheticModels, RECOGNITION_ID } = require('./model-fixtures');
const { scaled } = require('./test-time');

const missing = available()
  || (!process.env.MURLEX_ENGINE_BIN && 'no engine in this build')
  || (!process.env.MURLEX_AUDIO_BIN && 'no audio agent in this build')
  || (!process.env.MURLEX_SILERO_VAD_DIR && 'no Silero model');

// The synthetic models are installed where the model library looks, under catalogue ids: the
// library picks the English model by its own rules. `recognition` is a fixture of
// model-fixtures.js ('working', 'fails-at-run', 'corrupt' or false for none).
function startService(server, { dataDir, recognition = 'working', natives = {}, env = {} } = {}) {
  const dir = dataDir || tempDir();
  if (!fs.existsSync(path.join(dir, 'models', RECOGNITION_ID))) installModels(dir, { recognition });
  const host = new FakeHost({
    dataDir: dir,
    natives,
    env: {
      ...(server ? server.clientEnv() : {}),
      ...(dataDir ? { MURLEX_DATA_DIR: dataDir } : {}),
      ...env,
    },
  });
  return host;
}

function events(host, type, meetingId) {
  return host.events.map((line) => line.event).filter((event) => event.type === type && (!meetingId || event.payload.meeting_id === meetingId));
}

// The bound only ends a wait that would never end (the whole suite at once slows the engine down);
// speakUntilHeard, below, waits less and speaks again when the capture was cut.
async function waitForFinals(host, meetingId, tracks, timeoutMs = 90000) {
  const deadline = Date.now() + scaled(timeoutMs);
  while (Date.now() < deadline) {
    const seen = new Set(events(host, 'transcript.final', meetingId).map((event) => event.payload.track));
    if (tracks.every((track) => seen.has(track))) return;
    await sleep(100);
  }
  // What the service did hear: its provisional lines and the loudest level of each track.
  const drafts = events(host, 'transcript.draft', meetingId).map((event) => `${event.payload.track} ${event.payload.start_ms}-${event.payload.end_ms}`);
  const loudest = {};
  for (const event of events(host, 'native-audio.level')) loudest[event.payload.track] = Math.max(loudest[event.payload.track] || 0, event.payload.level);
  throw new Error(`no transcript.final for ${tracks.join(' and ')}; drafts: ${drafts.join(', ') || 'none'}; loudest levels: ${JSON.stringify(loudest)}; stderr:\n${host.stderr}`);
}

async function startRecording(host, tracks = ['mic', 'system']) {
  const prepared = await host.request('native-audio.prepare', { mic: tracks.includes('mic'), system: tracks.includes('system'), deviceId: '', preview: false });
  assert.deepEqual(prepared, { micFellBack: false });
  const meeting = await host.request('meeting.start', { title: 'Weekly sync', language: 'en', num_speakers: -1, target_language: null, audio_tracks: tracks });
  assert.equal(meeting.status, 'recording');
  // The capture's timeline starts when the agent reads "start", before it starts the devices and
  // answers: the recording is timed from the request.
  const startedAt = Date.now();
  await host.request('native-audio.start', { meeting_id: meeting.id });
  return { meeting, startedAt };
}

function speakInto(server, speech, tracks) {
  return Promise.all(tracks.map((track) => server.play(speech, track === 'mic' ? 'micfeed' : 'speakers')));
}

// Speaks `speech` into `tracks` until the service commits a line on each. A machine too loaded to
// keep up drops parts of the capture (the service logs each gap, filled with silence), and an
// utterance cut that way may hold no stretch of speech long enough to be heard: it is spoken again,
// at most twice more. Without a new gap on these tracks, one utterance must be heard.
async function speakUntilHeard(host, server, speech, tracks, meetingId, timeoutMs = 30000) {
  const gaps = () => captureGaps(host.stderr).filter((gap) => tracks.includes(gap.track)).length;
  for (let attempt = 1; ; attempt += 1) {
    const before = gaps();
    await speakInto(server, speech, tracks);
    try {
      await waitForFinals(host, meetingId, tracks, timeoutMs);
      return;
    } catch (error) {
      if (attempt >= 3 || gaps() === before) throw error;
    }
  }
}

// The capture gaps the service logged: {track, ms (the gap's length), at (ms on the track's
// timeline where the audio after it starts)}.
function captureGaps(stderr) {
  return [...stderr.matchAll(/capture gap of (\d+) ms on the (\w+) track at (\d+) ms/g)]
    .map((match) => ({ track: match[2], ms: Number(match[1]), at: Number(match[3]) }));
}

// The longest total of the capture gaps the service logged on one track (ms).
function captureGapMs(stderr) {
  const gaps = captureGaps(stderr);
  return Math.max(0, ...['mic', 'system'].map((track) => gaps
    .filter((gap) => gap.track === track)
    .reduce((sum, gap) => sum + gap.ms, 0)));
}

// Processes started by `parent` whose program is `name`.
function childPids(parent, name) {
  const pids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === parent && comm === name.slice(0, 15)) pids.push(Number(entry));
    } catch (_) { /* gone meanwhile */ }
  }
  return pids;
}

// True when no process `pid` runs any more (ended, or ended and not yet reaped by its new parent).
function gone(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat[stat.lastIndexOf(')') + 2] === 'Z';
  } catch (_) {
    return true;
  }
}

module.exports = { gone, captureGaps, captureGapMs, fixtureModelsDir: syntheticModels, missing, startService, events, waitForFinals, startRecording, speakInto, speakUntilHeard, childPids };
