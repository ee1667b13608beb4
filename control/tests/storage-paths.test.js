'use strict';
// The paths a meeting's record keeps follow its recordings folder: a move rewrites them in the
// transaction that switches the folder (on one file system and onto another one, a small tmpfs),
// a move that fails half-way changes neither files nor records, and a store left by earlier builds
// (folders moved, tracks still naming the old folder) is mended at start.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const Database = require('better-sqlite3');
const { FakeHost, tempDir } = require('./fake-host');
const { seedMeeting, signal } = require('./processing-helpers');
const { moveFolders } = require('../src/storage/migrate');
const { rebaseMeetingPaths } = require('../src/storage/paths');
const { wavHeader } = require('../src/recording/wav');

const wav = (seconds) => { const pcm = signal([[seconds, 0.3, 440]]); return Buffer.concat([wavHeader(pcm.length), pcm]); };

// A tmpfs of `size` at a fresh folder (another file system than the data folder), or null where
// mounting is not allowed.
function smallDisk(size) {
  const dir = tempDir('murlex-small-disk-');
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${size}`, 'tmpfs', dir], { stdio: 'ignore' });
  } catch (_) {
    fs.rmSync(dir, { recursive: true, force: true });
    return null;
  }
  return { dir, remove() { execFileSync('umount', [dir], { stdio: 'ignore' }); fs.rmSync(dir, { recursive: true, force: true }); } };
}

// A recorded meeting (microphone, system audio and their mix), an import (its one track), a
// meeting in the trash, and one whose track the user keeps elsewhere (not ours to move).
function seedLibrary(dataDir, outside) {
  seedMeeting(dataDir, { id: 'rec', title: 'Recorded', audio: { mic: signal([[2, 0.3, 440]]), system: signal([[2, 0.2, 660]]), mix: signal([[2, 0.3, 550]]) } });
  seedMeeting(dataDir, { id: 'imp', title: 'Imported', audio: { mic: signal([[3, 0.3, 440]]) } });
  seedMeeting(dataDir, { id: 'old', title: 'Deleted', audio: { mic: signal([[1, 0.3, 440]]) } });
  seedMeeting(dataDir, { id: 'ext', title: 'Elsewhere' });
  fs.writeFileSync(outside, wav(1));
  const db = new Database(path.join(dataDir, 'murlex.db'));
  db.prepare("UPDATE meetings SET deleted_at = ? WHERE id = 'old'").run(Date.now());
  db.prepare("UPDATE meetings SET data = ? WHERE id = 'ext'").run(JSON.stringify({ audio_files: { mic: outside } }));
  db.close();
}

function storedPaths(dataDir) {
  const db = new Database(path.join(dataDir, 'murlex.db'), { readonly: true });
  try {
    return Object.fromEntries(db.prepare('SELECT id, folder, data FROM meetings ORDER BY id').all()
      .map((row) => [row.id, { folder: row.folder, files: JSON.parse(row.data).audio_files || {} }]));
  } finally {
    db.close();
  }
}

test('moving the recordings folder takes every stored track along, on one file system and onto another', async (t) => {
  const dataDir = tempDir();
  const elsewhere = tempDir('murlex-target-');
  const outside = path.join(elsewhere, 'mine.wav');
  seedLibrary(dataDir, outside);
  const disk = smallDisk('16m');
  if (!disk) { t.skip('no tmpfs here'); return; }
  let saveTo = null;
  const host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir }, natives: {
    'file.url': (args) => `asset://${args.path}`,
    'dialog.save': () => ({ canceled: false, filePath: saveTo }),
  } });
  try {
    const first = await host.request('storage.locations');
    const moves = [path.join(elsewhere, 'same-disk', 'recordings'), path.join(disk.dir, 'recordings')];
    let from = first.recordings;
    for (const to of moves) {
      const reply = await host.request('storage.setup-locations', { recordings: to, models: first.models });
      assert.equal(reply.changed, true);
      // A fresh start-up record for the page: its meetings are the service's own.
      assert.deepEqual(reply.data.meetings.map((m) => m.id).sort(), ['ext', 'imp', 'rec']);
      assert.equal(fs.existsSync(from), false, `${from} is gone after the move`);

      const stored = storedPaths(dataDir);
      assert.deepEqual(stored.rec, { folder: path.join(to, 'rec'),
        files: { mic: path.join(to, 'rec', 'mic.wav'), system: path.join(to, 'rec', 'system.wav'), mix: path.join(to, 'rec', 'mix.wav') } });
      assert.deepEqual(stored.imp.files, { mic: path.join(to, 'imp', 'mic.wav') });
      assert.deepEqual(stored.old.files, { mic: path.join(to, 'old', 'mic.wav') }, 'a meeting in the trash moves too');
      assert.deepEqual(stored.ext.files, { mic: outside }, 'a file outside the recordings folder stays named as it is');

      // What the detail view reads: every track is there and plays from its new place.
      for (const id of ['rec', 'imp']) {
        const meeting = await host.request('meeting.get', { meeting_id: id });
        for (const [track, info] of Object.entries(meeting.audio.tracks)) {
          assert.equal(info.exists && info.playable, true, `${id} ${track}`);
          assert.ok(meeting.audio.playback[track].startsWith(to + path.sep));
        }
        const file = meeting.audio.playback.mix || meeting.audio.playback.mic;
        assert.equal(await host.request('audio.url', { path: file }), `asset://${file}`);
      }
      // The meeting's recording exported from its new place.
      saveTo = path.join(elsewhere, `export-${moves.indexOf(to)}.wav`);
      const written = await host.request('meeting.export', { meeting_id: 'rec', content: 'audio', format: 'wav' });
      assert.ok(written);
      assert.equal(fs.readFileSync(saveTo).subarray(44).equals(fs.readFileSync(path.join(to, 'rec', 'mix.wav')).subarray(44)), true);
      from = to;
    }
  } finally {
    await host.close();
    disk.remove();
    fs.rmSync(elsewhere, { recursive: true, force: true });
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('a move onto a disk that fills half-way changes nothing: the files, the records and the folder stay where they were', async (t) => {
  const dataDir = tempDir();
  const elsewhere = tempDir('murlex-target-');
  seedLibrary(dataDir, path.join(elsewhere, 'mine.wav'));
  // Room for the first files only: the copy fails with ENOSPC part of the way through.
  const disk = smallDisk('100k');
  if (!disk) { t.skip('no tmpfs here'); return; }
  const host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
  try {
    const first = await host.request('storage.locations');
    const before = storedPaths(dataDir);
    const bytesBefore = fs.readFileSync(path.join(first.recordings, 'rec', 'system.wav'));
    const to = path.join(disk.dir, 'recordings');
    await assert.rejects(host.request('storage.setup-locations', { recordings: to, models: first.models }),
      (error) => error.code === 'error.storage.move_failed' && /ENOSPC|no space/i.test(error.detail));
    assert.deepEqual(storedPaths(dataDir), before);
    assert.equal((await host.request('storage.locations')).recordings, first.recordings);
    assert.deepEqual(fs.readdirSync(disk.dir), [], 'the partial copy is removed');
    assert.deepEqual(fs.readFileSync(path.join(first.recordings, 'rec', 'system.wav')), bytesBefore);
    const meeting = await host.request('meeting.get', { meeting_id: 'rec' });
    assert.deepEqual(Object.values(meeting.audio.tracks).map((info) => info.playable), [true, true, true]);
  } finally {
    await host.close();
    disk.remove();
    fs.rmSync(elsewhere, { recursive: true, force: true });
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('rebasing: only paths at or under the moved folder change, and a switch that fails rolls them back with the files', async () => {
  const root = tempDir();
  try {
    const from = path.join(root, 'rec');
    const to = path.join(root, 'moved');
    fs.mkdirSync(path.join(from, 'a'), { recursive: true });
    fs.writeFileSync(path.join(from, 'a', 'mic.wav'), 'RIFF');
    const db = new Database(':memory:');
    db.exec("CREATE TABLE meetings (id TEXT PRIMARY KEY, folder TEXT NOT NULL DEFAULT '', data TEXT NOT NULL DEFAULT '{}')");
    const rows = [
      // id, folder, data, expected folder, expected files
      ['a', path.join(from, 'a'), { audio_files: { mic: path.join(from, 'a', 'mic.wav') } }, path.join(to, 'a'), { mic: path.join(to, 'a', 'mic.wav') }],
      ['sibling', path.join(root, 'rec2', 'b'), { audio_files: { mic: path.join(root, 'rec2', 'b', 'mic.wav') } }, path.join(root, 'rec2', 'b'), { mic: path.join(root, 'rec2', 'b', 'mic.wav') }],
      ['relative', 'c', { audio_files: { mic: 'c/mic.wav', system: 42 } }, 'c', { mic: 'c/mic.wav', system: 42 }],
      ['dotted', path.join(from, 'd'), { audio_files: { mic: `${from}/x/../d/mic.wav` } }, path.join(to, 'd'), { mic: path.join(to, 'd', 'mic.wav') }],
      ['broken', path.join(from, 'e'), '{not json', path.join(to, 'e'), null],
    ];
    const insert = db.prepare('INSERT INTO meetings (id, folder, data) VALUES (?, ?, ?)');
    for (const [id, folder, data] of rows) insert.run(id, folder, typeof data === 'string' ? data : JSON.stringify(data));
    const snapshot = () => db.prepare('SELECT id, folder, data FROM meetings ORDER BY id').all();
    const before = snapshot();

    // The switch fails after the paths were rewritten: the rows and the files are as before.
    await assert.rejects(moveFolders([{ from, to }], () => db.transaction(() => {
      rebaseMeetingPaths(db, from, to);
      throw new Error('disk I/O error');
    })()), /disk I\/O error/);
    assert.deepEqual(snapshot(), before);
    assert.equal(fs.readFileSync(path.join(from, 'a', 'mic.wav'), 'utf8'), 'RIFF');

    await moveFolders([{ from, to }], () => db.transaction(() => rebaseMeetingPaths(db, from, to))());
    for (const [id, , data, folder, files] of rows) {
      const row = db.prepare('SELECT folder, data FROM meetings WHERE id = ?').get(id);
      assert.equal(row.folder, folder, id);
      if (files) assert.deepEqual(JSON.parse(row.data).audio_files, files, id);
      else assert.equal(row.data, data, 'a record that cannot be read keeps its text');
    }
    assert.equal(fs.readFileSync(path.join(to, 'a', 'mic.wav'), 'utf8'), 'RIFF');
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a store whose earlier moves left the tracks at the old folder is mended at start', async () => {
  const dataDir = tempDir();
  const elsewhere = tempDir('murlex-target-');
  try {
    // As an earlier build left it: the recordings moved to `current`, the folder column followed,
    // the tracks still name the old recordings folder, which no longer exists.
    const oldRoot = path.join(dataDir, 'recordings');
    const current = path.join(elsewhere, 'recordings');
    seedMeeting(dataDir, { id: 'rec', audio: { mic: signal([[1, 0.3, 440]]), system: signal([[1, 0.3, 660]]) } });
    seedMeeting(dataDir, { id: 'imp', audio: { mic: signal([[1, 0.3, 440]]) } });
    seedMeeting(dataDir, { id: 'gone', audio: { mic: signal([[1, 0.3, 440]]) } });
    fs.mkdirSync(path.join(elsewhere, 'own'));
    fs.writeFileSync(path.join(elsewhere, 'own', 'mic.wav'), wav(1));
    fs.renameSync(oldRoot, current);
    fs.rmSync(path.join(current, 'gone'), { recursive: true });
    const db = new Database(path.join(dataDir, 'murlex.db'));
    db.prepare("UPDATE meetings SET folder = ? || substr(folder, ?) WHERE folder LIKE ? || '%'").run(current, oldRoot.length + 1, oldRoot);
    // An import whose folder column was never rewritten either (the oldest builds).
    db.prepare("UPDATE meetings SET folder = ? WHERE id = 'imp'").run(path.join(oldRoot, 'imp'));
    db.prepare("INSERT INTO meetings (id, created_at, updated_at, folder, data) VALUES ('own', 1, 1, '', ?)")
      .run(JSON.stringify({ audio_files: { mic: path.join(elsewhere, 'own', 'mic.wav') } }));
    db.prepare("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('storage.locations', ?, 1)")
      .run(JSON.stringify({ recordings: current, models: path.join(dataDir, 'models') }));
    db.close();
    const before = storedPaths(dataDir);

    const host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
    for (const id of ['rec', 'imp']) {
      const meeting = await host.request('meeting.get', { meeting_id: id });
      assert.ok(Object.values(meeting.audio.playback).every((file) => file.startsWith(current + path.sep)), JSON.stringify(meeting.audio.playback));
      assert.ok(Object.values(meeting.audio.tracks).every((info) => info.playable), id);
    }
    const mended = storedPaths(dataDir);
    assert.equal(mended.imp.folder, path.join(current, 'imp'), 'a folder that is gone follows its tracks');
    assert.deepEqual(mended.gone, before.gone, 'a track found nowhere keeps its path');
    assert.deepEqual(mended.own, before.own, 'a track where it was recorded is left alone');
    await host.close();
  } finally {
    fs.rmSync(elsewhere, { recursive: true, force: true });
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('a move the service did not live to finish is undone at start: the renamed folder goes back, a partial copy is left aside', async () => {
  const dataDir = tempDir();
  const elsewhere = tempDir('murlex-target-');
  try {
    seedMeeting(dataDir, { id: 'rec', audio: { mic: signal([[1, 0.3, 440]]) } });
    const recordings = path.join(dataDir, 'recordings');
    const models = path.join(dataDir, 'models');
    fs.mkdirSync(path.join(models, 'vad'), { recursive: true });
    fs.writeFileSync(path.join(models, 'vad', 'model.onnx'), 'weights');
    // Killed after renaming the recordings and while copying the models to another disk.
    const plan = [
      { key: 'recordings', from: recordings, to: path.join(elsewhere, 'recordings') },
      { key: 'models', from: models, to: path.join(elsewhere, 'models') },
    ];
    fs.renameSync(recordings, plan[0].to);
    fs.mkdirSync(path.join(plan[1].to, 'vad'), { recursive: true });
    const db = new Database(path.join(dataDir, 'murlex.db'));
    db.prepare("INSERT INTO settings (key, value, updated_at) VALUES ('storage.move_pending', ?, 1)").run(JSON.stringify({ plan }));
    db.close();

    const host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
    try {
      assert.deepEqual(await host.request('storage.locations').then((l) => [l.recordings, l.models]), [recordings, models]);
      const meeting = await host.request('meeting.get', { meeting_id: 'rec' });
      assert.equal(meeting.audio.playback.mic, path.join(recordings, 'rec', 'mic.wav'));
      assert.equal(meeting.audio.tracks.mic.playable, true);
      assert.equal(fs.readFileSync(path.join(models, 'vad', 'model.onnx'), 'utf8'), 'weights');
      assert.equal(fs.existsSync(plan[1].to), true, 'the partial copy is not ours to delete');
    } finally {
      await host.close();
    }
    const check = new Database(path.join(dataDir, 'murlex.db'), { readonly: true });
    assert.equal(check.prepare("SELECT COUNT(*) AS n FROM settings WHERE key = 'storage.move_pending'").get().n, 0);
    check.close();
  } finally {
    fs.rmSync(elsewhere, { recursive: true, force: true });
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('a renamed folder that cannot be put back after a failed switch is answered, never removed', async () => {
  const root = tempDir();
  try {
    const plan = [
      { key: 'recordings', from: path.join(root, 'rec'), to: path.join(root, 'new', 'rec') },
      { key: 'models', from: path.join(root, 'models'), to: path.join(root, 'new', 'models') },
    ];
    for (const step of plan) {
      fs.mkdirSync(step.from, { recursive: true });
      fs.writeFileSync(path.join(step.from, 'file.bin'), step.key);
    }
    // The way back of the recordings is refused (a drive gone read-only, say).
    const ops = {
      rename: async (a, b) => {
        if (a === plan[0].to) throw Object.assign(new Error('read-only file system'), { code: 'EROFS' });
        return fs.promises.rename(a, b);
      },
      copyFile: (a, b) => fs.promises.copyFile(a, b),
    };
    await assert.rejects(moveFolders(plan, () => { throw new Error('database is locked'); }, { ops }), (error) => {
      assert.equal(error.code, 'error.storage.move_incomplete');
      assert.deepEqual(error.stranded, [plan[0]]);
      return true;
    });
    assert.equal(fs.readFileSync(path.join(plan[0].to, 'file.bin'), 'utf8'), 'recordings', 'the only copy stays where it is');
    assert.equal(fs.readFileSync(path.join(plan[1].from, 'file.bin'), 'utf8'), 'models', 'the other folder went back');
    assert.equal(fs.existsSync(plan[1].to), false);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
