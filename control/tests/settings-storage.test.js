'use strict';
// Storage: moving the recordings and models folders (rename, copy across file systems, failures
// that must leave the old folders in use), the figures, and the storage channels through a fake host.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const Database = require('better-sqlite3');
const { moveFolders } = require('../src/storage/migrate');
const { folderBytes, diskFigures } = require('../src/storage/usage');
const { FakeHost, tempDir } = require('./fake-host');

function tree(root, files) {
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), text);
  }
}

function read(root) {
  const out = {};
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full); else out[path.relative(root, full)] = fs.readFileSync(full, 'utf8');
    }
  };
  if (fs.existsSync(root)) walk(root);
  return out;
}

const FILES = { 'm1/mic.wav': 'RIFF-one', 'm1/system.wav': 'RIFF-two', 'm2/mic.wav': 'RIFF-three' };

// A folder even root cannot write into: permissions for a normal user, the immutable flag for root.
function lockFolder(dir) {
  if (process.getuid() !== 0) { fs.chmodSync(dir, 0o555); return () => fs.chmodSync(dir, 0o755); }
  try { execFileSync('chattr', ['+i', dir], { stdio: 'ignore' }); } catch (_) { return null; }
  return () => execFileSync('chattr', ['-i', dir], { stdio: 'ignore' });
}

test('moving folders: rename on one file system, copy across file systems, the switch in between', async () => {
  const root = tempDir();
  try {
    for (const crossDevice of [false, true]) {
      const from = path.join(root, `old-${crossDevice}`);
      const to = path.join(root, `new-${crossDevice}`, 'rec');
      tree(from, FILES);
      const ops = {
        rename: async (a, b) => { if (crossDevice) throw Object.assign(new Error('cross-device link'), { code: 'EXDEV' }); return fs.promises.rename(a, b); },
        copyFile: (a, b) => fs.promises.copyFile(a, b),
      };
      let seenAtCommit = null;
      const result = await moveFolders([{ from, to }], () => { seenAtCommit = { old: fs.existsSync(from), target: read(to) }; }, { ops });
      assert.deepEqual(result, { moved: true });
      // At the switch every file is already in place; a copy keeps the old folder until then.
      assert.deepEqual(seenAtCommit, { old: crossDevice, target: FILES });
      assert.deepEqual(read(to), FILES);
      assert.equal(fs.existsSync(from), false);
    }
    // Nothing to move: the empty target is created and used.
    const result = await moveFolders([{ from: path.join(root, 'never'), to: path.join(root, 'fresh') }], () => {});
    assert.deepEqual(result, { moved: false });
    assert.ok(fs.statSync(path.join(root, 'fresh')).isDirectory());
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a move that fails midway, or whose switch fails, leaves every old folder in use and the targets empty', async () => {
  const root = tempDir();
  try {
    const recordings = path.join(root, 'recordings');
    const models = path.join(root, 'models');
    tree(recordings, FILES);
    tree(models, { 'vad/model.onnx': 'weights', 'asr/a.bin': 'aaaa', 'asr/b.bin': 'bbbb' });
    const before = { recordings: read(recordings), models: read(models) };
    const targets = { recordings: path.join(root, 'moved', 'recordings'), models: path.join(root, 'other', 'models') };
    fs.mkdirSync(targets.models, { recursive: true });

    // The recordings rename works; the models copy (another file system) breaks at its second file.
    let copies = 0;
    const ops = {
      rename: async (a, b) => {
        if (a === models) throw Object.assign(new Error('cross-device link'), { code: 'EXDEV' });
        return fs.promises.rename(a, b);
      },
      copyFile: async (a, b) => { copies += 1; if (copies === 2) throw new Error('ENOSPC: no space left on device'); return fs.promises.copyFile(a, b); },
    };
    let committed = false;
    await assert.rejects(moveFolders([{ from: recordings, to: targets.recordings }, { from: models, to: targets.models }],
      () => { committed = true; }, { ops }), (error) => error.code === 'error.storage.move_failed' && /ENOSPC/.test(error.message));
    assert.equal(committed, false);
    assert.deepEqual({ recordings: read(recordings), models: read(models) }, before);
    assert.equal(fs.existsSync(targets.recordings), false, 'a target we created is removed again');
    assert.deepEqual(fs.readdirSync(targets.models), [], 'a target that existed is left empty');

    // Every file copied, then the switch itself fails.
    await assert.rejects(moveFolders([{ from: recordings, to: targets.recordings }], () => { throw new Error('database is locked'); }),
      /database is locked/);
    assert.deepEqual(read(recordings), before.recordings);
    assert.equal(fs.existsSync(targets.recordings), false);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a target that is not empty, is a file, or cannot be written is refused before anything moves', async (t) => {
  const root = tempDir();
  try {
    const from = path.join(root, 'recordings');
    tree(from, FILES);
    tree(path.join(root, 'busy'), { 'keep.txt': 'mine' });
    fs.writeFileSync(path.join(root, 'plain-file'), 'x');
    for (const [to, code] of [[path.join(root, 'busy'), 'error.storage.not_empty'], [path.join(root, 'plain-file'), 'error.storage.not_empty']]) {
      await assert.rejects(moveFolders([{ from, to }], () => assert.fail('no switch')), (error) => error.code === code && /ENOTEMPTY/.test(error.message));
    }
    assert.deepEqual(read(path.join(root, 'busy')), { 'keep.txt': 'mine' });

    const locked = path.join(root, 'locked');
    fs.mkdirSync(locked);
    const unlock = lockFolder(locked);
    if (!unlock) { t.skip('no way to make a folder read-only here'); return; }
    try {
      await assert.rejects(moveFolders([{ from, to: locked }], () => assert.fail('no switch')),
        (error) => error.code === 'error.storage.unwritable' && error.message.includes(locked));
    } finally {
      unlock();
    }
    assert.deepEqual(read(from), FILES);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('figures: folder bytes without following links, the disk of a folder not created yet', async () => {
  const root = tempDir();
  try {
    tree(root, { 'a/one.bin': '12345', 'b/c/two.bin': '123' });
    fs.symlinkSync('/usr', path.join(root, 'link'));
    assert.equal(await folderBytes(root), 8);
    assert.equal(await folderBytes(path.join(root, 'missing')), 0);
    const disk = await diskFigures(path.join(root, 'not', 'yet'));
    assert.ok(disk.total > 0 && disk.free >= 0 && disk.used + disk.free === disk.total, JSON.stringify(disk));
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('storage channels through the host: locations, choosing, moving, opening, clearing, cleanup', async () => {
  const dataDir = tempDir();
  const elsewhere = tempDir('murlex-target-');
  let chosen = { canceled: true, filePaths: [] };
  const host = new FakeHost({
    dataDir, env: { MURLEX_DATA_DIR: dataDir },
    natives: { 'dialog.open': () => chosen, 'shell.openPath': (args) => { if (args.path.includes('gone')) throw new Error('no such folder'); return true; } },
  });
  try {
    const first = await host.request('storage.locations');
    assert.equal(first.recordings, path.join(dataDir, 'recordings'));
    assert.equal(first.models, path.join(dataDir, 'models'));
    assert.equal(first.recordingsManaged, true);
    assert.ok(first.disk.total > 0 && first.disk.used >= 0 && first.disk.free >= 0);
    assert.deepEqual(first.usage, { recordings: 0, models: 0 });

    assert.equal(await host.request('storage.choose-folder', {}, 'main'), null);
    chosen = { canceled: false, filePaths: [path.join(elsewhere, 'rec')] };
    assert.equal(await host.request('storage.choose-folder'), path.join(elsewhere, 'rec'));
    const dialog = host.nativeCalls.filter((m) => m.method === 'dialog.open').pop();
    assert.deepEqual(dialog.args.properties.slice(0, 1), ['openDirectory']);
    assert.equal(dialog.args.label, 'main');

    // A meeting whose folder is stored as an absolute path under the recordings folder.
    tree(first.recordings, FILES);
    tree(first.models, { 'vad/model.onnx': 'weights' });
    const db = new Database(path.join(dataDir, 'murlex.db'));
    const now = Date.now();
    const insert = db.prepare('INSERT INTO meetings (id, title, created_at, updated_at, folder, deleted_at) VALUES (?, ?, ?, ?, ?, ?)');
    insert.run('m1', 'Kept', now, now, path.join(first.recordings, 'm1'), null);
    insert.run('m2', 'Deleted long ago', now, now, 'm2', now - 40 * 86400000);
    db.close();

    const target = path.join(elsewhere, 'rec');
    const moved = await host.request('storage.setup-locations', { recordings: target, models: first.models });
    assert.equal(moved.changed, true);
    assert.ok(Array.isArray(moved.data.models), 'a fresh start-up record for the page');
    const after = await host.request('storage.locations');
    assert.equal(after.recordings, target);
    assert.deepEqual(read(target), FILES);
    assert.equal(fs.existsSync(first.recordings), false);
    const check = new Database(path.join(dataDir, 'murlex.db'), { readonly: true });
    assert.equal(check.prepare("SELECT folder FROM meetings WHERE id = 'm1'").get().folder, path.join(target, 'm1'));
    check.close();

    const refusals = [
      [{ recordings: path.join(elsewhere, 'x'), models: path.join(elsewhere, 'x', 'models') }, 'error.storage.separate', /separate/],
      [{ recordings: path.join(target, 'inner'), models: first.models }, 'error.storage.separate', /separate/],
      [{ recordings: dataDir, models: path.join(elsewhere, 'models') }, 'error.storage.separate', /separate/],
      [{ recordings: target, models: path.dirname(elsewhere) }, 'error.storage.separate', /separate/],
      [{ recordings: 'relative/path', models: first.models }, 'error.invalid_payload', /absolute/],
      [{ recordings: target }, 'error.invalid_payload', /models: required/],
      [{ recordings: 42, models: first.models }, 'error.invalid_payload', /expected a string/],
    ];
    tree(path.join(elsewhere, 'full'), { 'x.txt': 'x' });
    refusals.push([{ recordings: path.join(elsewhere, 'full'), models: first.models }, 'error.storage.not_empty', /empty/]);
    for (const [payload, code, pattern] of refusals) {
      await assert.rejects(host.request('storage.setup-locations', payload), (error) => error.code === code && pattern.test(error.detail), JSON.stringify(payload));
    }
    assert.equal((await host.request('storage.locations')).recordings, target, 'refusals change nothing');
    assert.deepEqual(await host.request('storage.setup-locations', { recordings: target, models: first.models }), { changed: false });

    assert.equal(await host.request('storage.open', { partition: 'models' }), true);
    assert.equal(host.nativeCalls.filter((m) => m.method === 'shell.openPath').pop().args.path, first.models);
    await assert.rejects(host.request('storage.open', { partition: 'photos' }), (error) => error.code === 'error.invalid_payload');

    // The long-deleted meeting goes with its folder; the kept one stays.
    const cleaned = await host.request('storage.cleanup');
    assert.equal(cleaned.freed_bytes, 'RIFF-three'.length);
    assert.deepEqual(Object.keys(read(target)).sort(), ['m1/mic.wav', 'm1/system.wav']);

    const maintained = host.waitForEvent('app.maintenance');
    await host.request('app.maintain');
    assert.deepEqual((await maintained).event.payload.storage, { meetings: 16, models: 7 });

    assert.deepEqual(await host.request('storage.clear', { partition: 'models' }), { meetings: 16, models: 0 });
    assert.deepEqual(await host.request('storage.clear', { partition: 'meetings' }), { meetings: 0, models: 0 });
    const emptied = new Database(path.join(dataDir, 'murlex.db'), { readonly: true });
    assert.equal(emptied.prepare('SELECT COUNT(*) AS n FROM meetings').get().n, 0);
    emptied.close();
    assert.ok(fs.statSync(target).isDirectory(), 'clearing keeps the folder itself');
    await assert.rejects(host.request('storage.clear', {}), (error) => error.code === 'error.invalid_payload');
  } finally {
    await host.close();
    fs.rmSync(elsewhere, { recursive: true, force: true });
  }
});
