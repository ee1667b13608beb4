'use strict';
// The data folder is its user's alone: the service makes it 0700 and everything in it private,
// closes a folder that an older build left open, and another user can read nothing in it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { openStore } = require('../src/store/db');
const { FakeHost, tempDir } = require('./fake-host');

// Every entry under `dir` whose mode lets anyone but the owner in, as "name mode".
function openToOthers(dir) {
  const found = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    const file = path.join(entry.parentPath || entry.path, entry.name);
    const info = fs.lstatSync(file);
    if (!info.isSymbolicLink() && (info.mode & 0o077)) found.push(`${path.relative(dir, file)} ${(info.mode & 0o777).toString(8)}`);
  }
  return found;
}

const canSwitchUser = process.getuid() === 0 && spawnSync('setpriv', ['--version']).status === 0;

test('the data folder and what the service writes in it are closed to other users', async (t) => {
  const base = tempDir();
  t.after(() => fs.rmSync(base, { recursive: true, force: true }));
  const fresh = path.join(base, 'fresh', 'Murlex');
  // What an older build left: the folder 0755, the store 0644.
  const old = path.join(base, 'old');
  fs.mkdirSync(old);
  openStore(old).close();
  fs.chmodSync(old, 0o755);
  fs.chmodSync(path.join(old, 'murlex.db'), 0o644);

  for (const dir of [fresh, old]) {
    const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
    try {
      // The store is written (WAL and shared-memory files) and the agent folder and token made.
      await host.request('agent.settings.save', { enabled: true, permissions: { read: true } });
      assert.equal(fs.statSync(dir).mode & 0o777, 0o700, dir);
      assert.ok(fs.existsSync(path.join(dir, 'murlex.db-wal')), 'the store is open in WAL mode');
      assert.deepEqual(openToOthers(dir), [], dir);
      if (canSwitchUser) {
        const other = spawnSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', 'cat', path.join(dir, 'murlex.db')], { encoding: 'utf8', timeout: 10000 });
        assert.notEqual(other.status, 0);
        assert.match(other.stderr, /Permission denied/);
      }
    } finally {
      await host.close();
    }
  }
});
