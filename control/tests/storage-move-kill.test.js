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

// Runs `run(drive, dataDir, item)` for each of `items`, each with a fresh data folder, on one
// drive (holding its own lost+found) emptied between them; skipped where no drive can be mounted.
async function onDrive(t, items, run) {
  const drive = removableDrive({ fileSystemEntries: true });
  if (!drive) { t.skip(noDrive); return; }
  try {
    for (const item of items) {
      const dataDir = tempDir();
      try {
        await run(drive, dataDir, item);
      } finally {
        for (const name of fs.readdirSync(drive.dir)) if (name !== 'lost+found') fs.rmSync(path.join(drive.dir, name), { recursive: true, force: true });
        fs.rmSync(dataDir, { recursive: true, force: true });
      }
    }
  } finally {
    drive.remove();
  }
}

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
  const cases = STEPS.flatMap(([step, killAt]) => [false, true].map((onTop) => ({ step, killAt, onTop })));
  await onDrive(t, cases, async (drive, dataDir, { step, killAt, onTop }) => {
    const what = `${step}, ${onTop ? 'the drive itself' : 'a new folder on the drive'}`;
    const target = onTop ? drive.dir : path.join(drive.dir, 'Murlex recordings');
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
  });
});

// Killed after the switch, while the move removes the old copy: the next start uses the new place,
// removes what is left of the old copy and says so, and the folder can be moved back there. From
// the data folder onto the drive (killed before the old folder goes), and from the drive's top
// folder back into the data folder (killed when one of its two meetings is gone; the drive keeps
// its lost+found).
test('a move killed while it removes the old copy: the next start finishes the removal, names it, and the old place can be chosen again', async (t) => {
  const cases = [
    { what: 'data folder onto the drive', fromDrive: false },
    { what: 'drive top folder into the data folder', fromDrive: true },
  ];
  await onDrive(t, cases, async (drive, dataDir, { what, fromDrive }) => {
    for (const id of ['rec-a', 'rec-b']) seedMeeting(dataDir, { id, audio: { mic: signal([[1, 0.5]]) } });
    const local = path.join(dataDir, 'recordings');
    let from = local;
    let to = path.join(drive.dir, 'Murlex recordings');
    const first = openHost(dataDir);
    const models = (await first.request('storage.locations')).models;
    if (fromDrive) {
      assert.equal((await first.request('storage.setup-locations', { recordings: drive.dir, models })).changed, true, what);
      from = drive.dir;
      to = local;
    }
    await first.close();
    const files = read(from);
    delete files['lost+found/#4711'];

    const killAt = fromDrive ? { call: 'rm', match: drive.dir, nth: 2 } : { call: 'rm', match: local };
    const killed = openHost(dataDir, killAt);
    killed.request('storage.setup-locations', { recordings: to, models }).catch(() => {});
    assert.equal((await killed.exited).signal, 'SIGKILL', `${what}: ${killed.stderr}`);
    assert.ok(Object.keys(read(from)).some((name) => name.endsWith('mic.wav')), `${what}: the kill left some of the old copy`);

    const host = openHost(dataDir);
    try {
      assert.equal((await host.request('storage.locations')).recordings, to, what);
      assert.deepEqual(read(to), files, `${what}: the recordings are whole at their new place`);
      for (const id of ['rec-a', 'rec-b']) {
        const meeting = await host.request('meeting.get', { meeting_id: id });
        assert.equal(meeting.audio.tracks.mic.playable, true, `${what}: ${id}`);
      }
      if (fromDrive) {
        assert.deepEqual(fs.readdirSync(drive.dir), ['lost+found'], `${what}: nothing of the old copy is left on the drive`);
        assert.deepEqual(fs.readdirSync(path.join(drive.dir, 'lost+found')), ['#4711'], `${what}: the drive's own folder is untouched`);
      } else {
        assert.equal(fs.existsSync(local), false, `${what}: the old folder is gone`);
      }
      await until(() => /stopped while it removed the old copy: .* removed/.test(host.stderr) && host.stderr.includes(from),
        `${what}: the log naming the removed old copy: ${host.stderr}`);

      const back = await host.request('storage.setup-locations', { recordings: from, models });
      assert.equal(back.changed, true, what);
      assert.equal((await host.request('meeting.get', { meeting_id: 'rec-a' })).audio.tracks.mic.playable, true, `${what}: moved back`);
    } finally {
      await host.close();
    }
  });
});
