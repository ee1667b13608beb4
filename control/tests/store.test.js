'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const Database = require('better-sqlite3');
const { openStore, migrate } = require('../src/store/db');
const { tempDir } = require('./fake-host');

test('the store opens in WAL mode with foreign keys, migrates once and keeps its data', () => {
  const dir = tempDir();
  try {
    let store = openStore(dir);
    assert.equal(store.db.pragma('journal_mode', { simple: true }), 'wal');
    assert.equal(store.db.pragma('foreign_keys', { simple: true }), 1);
    store.settings.set('storage.locations', { recordings: '/r' });
    const versions = store.db.prepare('SELECT name, version FROM schema_versions ORDER BY name').all();
    store.close();
    store = openStore(dir);
    assert.deepEqual(store.db.prepare('SELECT name, version FROM schema_versions ORDER BY name').all(), versions);
    assert.deepEqual(store.settings.get('storage.locations'), { recordings: '/r' });
    assert.equal(store.settings.get('missing', 7), 7);
    store.close();
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a failing migration leaves its group at the last good version; a newer store is refused', () => {
  const db = new Database(':memory:');
  const group = { name: 'demo', migrations: ['CREATE TABLE a (x)', 'CREATE TABLE b (y); CREATE TABLE broken ('] };
  assert.throws(() => migrate(db, [group]));
  assert.equal(db.prepare("SELECT version FROM schema_versions WHERE name = 'demo'").get().version, 1);
  assert.equal(db.prepare("SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'b'").get().n, 0, 'no half-applied step');
  db.prepare("UPDATE schema_versions SET version = 9 WHERE name = 'demo'").run();
  assert.throws(() => migrate(db, [group]), /newer \(version 9\)/);
  db.close();
});

test('deleting a meeting deletes its segments', () => {
  const dir = tempDir();
  try {
    const store = openStore(dir);
    const now = Date.now();
    store.db.prepare('INSERT INTO meetings (id, title, created_at, updated_at) VALUES (?, ?, ?, ?)').run('m1', 'Weekly', now, now);
    store.db.prepare('INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, text) VALUES (?, ?, ?, ?, ?, ?)').run('s1', 'm1', 0, 0, 1000, 'hello');
    assert.equal(store.meetings.list()[0].title, 'Weekly');
    store.db.prepare('DELETE FROM meetings WHERE id = ?').run('m1');
    assert.equal(store.db.prepare('SELECT COUNT(*) AS n FROM segments').get().n, 0);
    store.close();
    assert.ok(fs.existsSync(path.join(dir, 'murlex.db')));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
