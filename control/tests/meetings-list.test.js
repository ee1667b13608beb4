'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { openStore } = require('../src/store/db');
const { FakeHost, tempDir } = require('./fake-host');

test('meeting.list: records as the library reads them, deleted ones only on request', async () => {
  const dir = tempDir();
  const store = openStore(dir);
  const insert = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, summary, deleted_at, data, updated_at)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?)`);
  insert.run('a', 'Kick-off', Date.UTC(2026, 0, 2), 60000, '# Notes', null, JSON.stringify({ tags: ['手机录音'], speaker_count: 3 }), 1);
  insert.run('b', 'Old', Date.UTC(2026, 0, 1), 1000, '', Date.UTC(2026, 0, 3), '{}', 1);
  store.close();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    const live = await host.request('meeting.list', {});
    assert.equal(live.length, 1);
    assert.equal(live[0].id, 'a');
    assert.equal(live[0].created_at, '2026-01-02T00:00:00.000Z');
    assert.equal(live[0].has_summary, true);
    assert.deepEqual(live[0].tags, ['手机录音']);
    assert.equal(live[0].speaker_count, 3);
    assert.equal(live[0].deleted_at, null);
    const all = await host.request('meeting.list', { include_deleted: true });
    assert.deepEqual(all.map((m) => m.id), ['a', 'b']);
    assert.equal(all[1].deleted_at, '2026-01-03T00:00:00.000Z');
    await assert.rejects(host.request('meeting.list', { include_deleted: 'yes' }), { code: 'error.invalid_payload' });
    assert.deepEqual((await host.request('app.initialize')).meetings.map((m) => m.id), ['a']);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
