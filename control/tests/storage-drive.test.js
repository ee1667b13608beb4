'use strict';
// The recordings folder on another drive, through the service as the host runs it: moving onto
// the drive's own folder (a mount point, which cannot be renamed onto) and back off it, a move
// that breaks half way or whose copy does not read back the same, and a drive that is unplugged
// (said plainly, and no meeting written where the drive would hide it) and plugged back in.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const Database = require('better-sqlite3');
const { FakeHost, tempDir } = require('./fake-host');
const { seedMeeting, signal } = require('./processing-helpers');
const { moveFolders } = require('../src/storage/migrate');
const { isMountRoot } = require('../src/storage/availability');
const { removableDrive, noDrive, readTree } = require('./removable-drive');

const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const read = readTree;

const openHost = (dataDir, natives = {}) => new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir }, natives });

const storedFolder = (dataDir, id) => {
  const db = new Database(path.join(dataDir, 'murlex.db'), { readonly: true });
  try { return db.prepare('SELECT folder, data FROM meetings WHERE id = ?').get(id); } finally { db.close(); }
};
const meetingCount = (dataDir) => {
  const db = new Database(path.join(dataDir, 'murlex.db'), { readonly: true });
  try { return db.prepare('SELECT COUNT(*) AS n FROM meetings').get().n; } finally { db.close(); }
};

test('the drive itself as the recordings folder: the recordings are copied onto it and back off it, the mount point stays', async (t) => {
  const drive = removableDrive({ fileSystemEntries: true });
  if (!drive) { t.skip(noDrive); return; }
  const dataDir = tempDir();
  const host = openHost(dataDir);
  try {
    seedMeeting(dataDir, { id: 'rec', audio: { mic: signal([[1, 0.5]]), system: signal([[1, 0.2, 440]]) } });
    const before = await host.request('storage.locations');
    const files = read(before.recordings);
    assert.deepEqual(Object.keys(files).sort(), ['rec/mic.wav', 'rec/system.wav']);

    // The empty drive (its lost+found aside) is taken as it is, though a rename onto it fails.
    const moved = await host.request('storage.setup-locations', { recordings: drive.dir, models: before.models });
    assert.equal(moved.changed, true);
    assert.equal((await host.request('storage.locations')).recordings, drive.dir);
    const ours = (tree) => Object.fromEntries(Object.entries(tree).filter(([name]) => !name.startsWith('lost+found/')));
    assert.deepEqual(ours(read(drive.contents)), files, 'the recordings are on the drive');
    assert.ok(fs.statSync(path.join(drive.dir, 'lost+found')).isDirectory(), "the drive's own folder stays");
    assert.equal(fs.existsSync(before.recordings), false, 'the old folder is gone once the copy is in use');
    const row = storedFolder(dataDir, 'rec');
    assert.equal(row.folder, path.join(drive.dir, 'rec'));
    assert.equal(JSON.parse(row.data).audio_files.mic, path.join(drive.dir, 'rec', 'mic.wav'));
    const meeting = await host.request('meeting.get', { meeting_id: 'rec' });
    for (const [track, info] of Object.entries(meeting.audio.tracks)) assert.equal(info.playable, true, track);

    // Back to a folder of the computer: the drive's mount point cannot be renamed away either; it
    // is emptied of our files and stays mounted for the drive.
    const back = path.join(tempDir('murlex-back-'), 'recordings');
    try {
      assert.equal((await host.request('storage.setup-locations', { recordings: back, models: before.models })).changed, true);
      assert.deepEqual(read(back), files, "the recordings, and nothing of the drive's own");
      assert.equal(isMountRoot(drive.dir), true, 'the drive is still mounted');
      assert.deepEqual(fs.readdirSync(drive.dir), ['lost+found']);
      assert.deepEqual(fs.readdirSync(path.join(drive.dir, 'lost+found')), ['#4711'], "the drive's own folder is left as it was");
    } finally {
      fs.rmSync(path.dirname(back), { recursive: true, force: true });
    }
  } finally {
    await host.close();
    drive.remove();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('a move onto the drive that breaks half way, or whose copy does not read back the same, loses nothing', async (t) => {
  const small = removableDrive({ size: '300k' });
  if (!small) { t.skip(noDrive); return; }
  const drive = removableDrive();
  const root = tempDir();
  try {
    const from = path.join(root, 'recordings');
    for (const [name, bytes] of [['a/mic.wav', 200 * 1024], ['b/mic.wav', 200 * 1024], ['c/mic.wav', 1000]]) {
      fs.mkdirSync(path.dirname(path.join(from, name)), { recursive: true });
      fs.writeFileSync(path.join(from, name), Buffer.alloc(bytes, name.charCodeAt(0)));
    }
    const files = read(from);
    // [target, file operations, what the failure says]
    const cases = [
      // The drive fills at the second recording.
      [small.dir, undefined, /ENOSPC|no space/i],
      // A copy that comes out of the same size but other bytes.
      [drive.dir, {
        rename: (a, b) => fs.promises.rename(a, b),
        copyFile: async (a, b) => {
          await fs.promises.copyFile(a, b);
          if (a.endsWith(path.join('c', 'mic.wav'))) fs.writeFileSync(b, Buffer.alloc(1000, 0));
        },
      }, /differs/],
    ];
    for (const [to, ops, pattern] of cases) {
      let committed = false;
      await assert.rejects(moveFolders([{ key: 'recordings', from, to }], () => { committed = true; }, { ops }),
        (error) => error.code === 'error.storage.move_failed' && pattern.test(error.message), to);
      assert.equal(committed, false);
      assert.deepEqual(read(from), files, 'every recording is still at its place');
      assert.deepEqual(fs.readdirSync(to), [], 'nothing is left on the drive');
      assert.equal(isMountRoot(to), true);
    }
  } finally {
    small.remove();
    if (drive) drive.remove();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('an unplugged recordings drive is said at start, on the storage page and when a meeting would start; nothing is written in its place', async (t) => {
  const drive = removableDrive();
  if (!drive) { t.skip(noDrive); return; }
  const dataDir = tempDir();
  const scratch = tempDir('murlex-source-');
  const source = path.join(scratch, 'talk.wav');
  let host = openHost(dataDir);
  try {
    seedMeeting(dataDir, { id: 'rec', audio: { mic: signal([[1, 0.5]]) } });
    const { models } = await host.request('storage.locations');
    await host.request('storage.setup-locations', { recordings: drive.dir, models });
    await host.close();

    // Unplugged while Murlex was closed.
    drive.unplug();
    assert.deepEqual(fs.readdirSync(drive.dir), []);
    host = openHost(dataDir);
    const maintained = host.waitForEvent('app.maintenance');
    await host.request('app.maintain');
    const said = (await maintained).event.payload.recordings_unavailable;
    assert.equal(said.code, 'error.storage.recordings_unavailable');
    assert.equal(said.folder, drive.dir);
    assert.match(said.detail, /not connected/);
    const locations = await host.request('storage.locations');
    assert.deepEqual([locations.recordingsUnavailable.code, locations.recordingsUnavailable.folder, locations.recordingsUnavailable.reason],
      ['error.storage.recordings_unavailable', drive.dir, 'unmounted']);

    // Neither a recording nor an import starts, and neither leaves a meeting or a file behind.
    fs.writeFileSync(source, Buffer.concat([require('../src/recording/wav').wavHeader(32000), signal([[1, 0.5]])]));
    await host.request('meeting.select-audio', { path: source });
    const refusals = [
      ['meeting.start', { title: 'Standup', audio_tracks: ['mic'], transcribe_later: true }],
      ['meeting.import', { path: source, title: 'Talk', language: 'en', transcribe_later: true }],
      ['storage.open', { partition: 'meetings' }],
      // A picture pasted into the notes of a meeting on the drive.
      ['meeting.note-image.save', { meeting_id: 'rec', mime_type: 'image/png', bytes: PNG }],
    ];
    for (const [channel, payload] of refusals) {
      await assert.rejects(host.request(channel, payload),
        (error) => error.code === 'error.storage.recordings_unavailable' && error.folder === drive.dir, channel);
    }
    assert.equal(meetingCount(dataDir), 1);
    assert.deepEqual(fs.readdirSync(drive.dir), [], 'nothing was written under the mount point');
    assert.equal(host.nativeCalls.filter((call) => call.method === 'shell.openPath').length, 0);

    // Plugged back in: the message goes, and the meeting is where it was.
    drive.plugIn();
    assert.equal((await host.request('storage.locations')).recordingsUnavailable, null);
    const meeting = await host.request('meeting.get', { meeting_id: 'rec' });
    assert.equal(meeting.audio.tracks.mic.playable, true);
    assert.equal(storedFolder(dataDir, 'rec').folder, path.join(drive.dir, 'rec'));
  } finally {
    await host.close();
    drive.remove();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});

test('a recordings folder that is gone is refused and never made again; another folder chosen meanwhile leaves the meetings on the drive; the default folder is made when needed', async (t) => {
  const drive = removableDrive();
  if (!drive) { t.skip(noDrive); return; }
  const dataDir = tempDir();
  let host = openHost(dataDir);
  try {
    seedMeeting(dataDir, { id: 'rec', audio: { mic: signal([[1, 0.5]]) } });
    const { models, recordings: defaultFolder } = await host.request('storage.locations');
    const folder = path.join(drive.dir, 'Meetings');
    await host.request('storage.setup-locations', { recordings: folder, models });
    assert.equal(storedFolder(dataDir, 'rec').folder, path.join(folder, 'rec'));
    await host.close();
    drive.unplug();
    host = openHost(dataDir);
    const locations = await host.request('storage.locations');
    assert.deepEqual([locations.recordingsUnavailable.folder, locations.recordingsUnavailable.reason], [folder, 'missing']);
    await assert.rejects(host.request('meeting.start', { title: 'Standup', audio_tracks: ['mic'], transcribe_later: true }),
      (error) => error.code === 'error.storage.recordings_unavailable' && error.folder === folder && /does not exist/.test(error.detail));
    assert.equal(fs.existsSync(folder), false, 'the missing folder was not made under the mount point');

    // Back to the default folder while the drive is away: nothing is moved or made on the drive,
    // and the meeting still points at it, where it plays once the drive is back.
    assert.equal((await host.request('storage.setup-locations', { recordings: defaultFolder, models })).changed, false);
    assert.equal((await host.request('storage.locations')).recordings, defaultFolder);
    assert.equal(fs.existsSync(folder), false);
    assert.equal(storedFolder(dataDir, 'rec').folder, path.join(folder, 'rec'));
    drive.plugIn();
    assert.equal((await host.request('meeting.get', { meeting_id: 'rec' })).audio.tracks.mic.playable, true);

    // The default folder inside the data folder, removed meanwhile, is ours to make with the next
    // meeting.
    await host.close();
    fs.rmSync(defaultFolder, { recursive: true, force: true });
    host = openHost(dataDir);
    assert.equal((await host.request('storage.locations')).recordingsUnavailable, null);
    const meeting = await host.request('meeting.start', { title: 'Standup', audio_tracks: ['mic'], transcribe_later: true });
    assert.ok(fs.statSync(path.join(defaultFolder, meeting.id)).isDirectory());
  } finally {
    await host.close();
    drive.remove();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});
