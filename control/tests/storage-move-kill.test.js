'use strict';
// A service killed (SIGKILL) at each step of a move of the recordings folder onto another drive:
// the next start finds the meetings where they were, removes what the copy had put on the drive,
// says so in its log, and the same move can then be made.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir, until } = require('./fake-host');
const { seedMeeting, signal } = require('./processing-helpers');
const { removableDrive, noDrive, readTree } = require('./removable-drive');

const KILL_HOOK = path.join(__dirname, 'kill-at.js');

const read = readTree;

const openHost = (dataDir, killAt = null) => new FakeHost({
  dataDir,
  env: {
    MURLEX_DATA_DIR: dataDir,
    ...(killAt ? { NODE_OPTIONS: `--require ${KILL_HOOK}`, MURLEX_TEST_KILL_AT: JSON.stringify(killAt) } : {}),
  },
});

// Where the move is killed: the probe that the target takes a file, the copy of the second track,
// the read-back of the first track's copy. Each onto a new folder on the drive and onto the drive's
// own top folder (which keeps its lost+found).
const STEPS = [
  ['write probe', { call: 'writeFile', match: '.murlex-write-test', after: true }],
  ['second copy', { call: 'copyFile', match: 'system.wav' }],
  ['read-back', { call: 'createReadStream', match: 'mic.wav', nth: 2 }],
];

test('a move to another drive killed at each step: the meetings stay in use, the drive is emptied, the move can be retried', async (t) => {
  const drive = removableDrive({ fileSystemEntries: true });
  if (!drive) { t.skip(noDrive); return; }
  try {
    for (const [step, killAt] of STEPS) {
      for (const onTop of [false, true]) {
        const what = `${step}, ${onTop ? 'the drive itself' : 'a new folder on the drive'}`;
        const dataDir = tempDir();
        const target = onTop ? drive.dir : path.join(drive.dir, 'Murlex recordings');
        try {
          seedMeeting(dataDir, { id: 'rec', audio: { mic: signal([[1, 0.5]]), system: signal([[1, 0.2, 440]]) } });
          const recordings = path.join(dataDir, 'recordings');
          const files = read(recordings);

          const killed = openHost(dataDir, killAt);
          const models = (await killed.request('storage.locations')).models;
          killed.request('storage.setup-locations', { recordings: target, models }).catch(() => {});
          assert.equal((await killed.exited).signal, 'SIGKILL', `${what}: ${killed.stderr}`);
          assert.notDeepEqual(fs.readdirSync(drive.dir), ['lost+found'], `${what}: the kill left something on the drive`);

          const host = openHost(dataDir);
          try {
            const locations = await host.request('storage.locations');
            assert.equal(locations.recordings, recordings, what);
            assert.deepEqual(read(recordings), files, `${what}: the recordings are whole at their place`);
            const meeting = await host.request('meeting.get', { meeting_id: 'rec' });
            for (const [track, info] of Object.entries(meeting.audio.tracks)) assert.equal(info.playable, true, `${what}: ${track}`);
            assert.deepEqual(fs.readdirSync(drive.dir), ['lost+found'], `${what}: nothing of the copy is left on the drive`);
            assert.deepEqual(fs.readdirSync(path.join(drive.dir, 'lost+found')), ['#4711'], `${what}: the drive's own folder is untouched`);
            await until(() => /an interrupted move of .* left .*: removed/.test(host.stderr) && host.stderr.includes(target), `${what}: the log naming the removed copy: ${host.stderr}`);

            const moved = await host.request('storage.setup-locations', { recordings: target, models });
            assert.equal(moved.changed, true, what);
            assert.deepEqual(read(target), { ...files, ...(onTop ? { 'lost+found/#4711': Buffer.from('found by fsck').toString('base64') } : {}) }, what);
            const after = await host.request('meeting.get', { meeting_id: 'rec' });
            for (const [track, info] of Object.entries(after.audio.tracks)) assert.equal(info.playable, true, `${what}: ${track} after the retry`);
          } finally {
            await host.close();
          }
        } finally {
          for (const name of fs.readdirSync(drive.dir)) if (name !== 'lost+found') fs.rmSync(path.join(drive.dir, name), { recursive: true, force: true });
          fs.rmSync(dataDir, { recursive: true, force: true });
        }
      }
    }
  } finally {
    drive.remove();
  }
});
