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

test('meeting.list: the recently deleted alone, whole or page by page after a cursor', async () => {
  const dir = tempDir();
  const store = openStore(dir);
  const insert = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, summary, deleted_at, data, updated_at)
    VALUES (?, ?, ?, ?, '', ?, '{}', 1)`);
  // Five meetings, three of them deleted; two share a creation time, so the id breaks the tie.
  const day = (n) => Date.UTC(2026, 0, n);
  insert.run('m1', 'One', day(1), 1, day(9));
  insert.run('m2', 'Two', day(2), 1, null);
  insert.run('m3a', 'Three a', day(3), 1, day(9));
  insert.run('m3b', 'Three b', day(3), 1, day(9));
  insert.run('m4', 'Four', day(4), 1, null);
  store.close();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    const ids = (rows) => rows.map((m) => m.id);
    assert.deepEqual(ids(await host.request('meeting.list', { deleted_only: true })), ['m3b', 'm3a', 'm1']);
    const first = await host.request('meeting.list', { deleted_only: true, limit: 2 });
    assert.deepEqual(ids(first), ['m3b', 'm3a']);
    const last = first.at(-1);
    const rest = await host.request('meeting.list', { deleted_only: true, limit: 2, cursor: { created_at: last.created_at, id: last.id } });
    assert.deepEqual(ids(rest), ['m1']);
    assert.ok(rest.every((m) => m.deleted_at));
    await assert.rejects(host.request('meeting.list', { deleted_only: 1 }), { code: 'error.invalid_payload' });
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('meeting.list: a whole library read off the service thread arrives as one exact line among the others', async () => {
  const dir = tempDir();
  const store = openStore(dir);
  const insert = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, summary, data, updated_at)
    VALUES (?, ?, ?, ?, '', '{}', 1)`);
  // Titles of one-, two-, three- and four-byte characters, and a list far longer than a pipe's buffer.
  const titles = new Map();
  store.db.transaction(() => {
    for (let n = 0; n < 3000; n += 1) {
      const title = `Sync ${n} · 周会 🎙️ "q" \\ ${'é'.repeat(n % 7)}`;
      titles.set(`m${n}`, title);
      insert.run(`m${n}`, title, Date.UTC(2025, 0, 1) + n * 60000, 1000);
    }
  })();
  store.close();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  // The service's lines as the fake host reads them (decoded as UTF-8, bad bytes as U+FFFD).
  const raw = [];
  let rest = '';
  host.child.stdout.on('data', (chunk) => {
    const parts = (rest + chunk).split('\n');
    rest = parts.pop();
    raw.push(...parts);
  });
  try {
    // Cheap requests around the long ones: each reply must come out whole, on its own line.
    const replies = await Promise.all([
      host.request('meeting.list', {}), host.request('app.version'), host.request('meeting.list', { limit: 2 }),
      host.request('app.version'), host.request('meeting.list', { include_deleted: true }), host.request('app.version'),
    ]);
    for (const list of [replies[0], replies[4]]) {
      assert.equal(list.length, 3000);
      for (const record of list) assert.equal(record.title, titles.get(record.id), record.id);
    }
    assert.deepEqual(replies[2].map((m) => m.id), ['m2999', 'm2998']);
    for (const version of [replies[1], replies[3], replies[5]]) assert.equal(typeof version, 'string');
    // Every line is JSON of valid UTF-8 (no replacement character); the two whole lists are the
    // same line body.
    for (const line of raw) assert.doesNotMatch(line, /\ufffd/, line.slice(0, 200));
    const parsed = raw.map((line) => JSON.parse(line));
    const lists = raw.filter((line, at) => Array.isArray(parsed[at].result) && parsed[at].result.length === 3000);
    assert.equal(lists.length, 2);
    const body = (line) => line.slice(line.indexOf(',"result":'));
    assert.equal(body(lists[0]), body(lists[1]));
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('meeting.list: rows leave out what only the meeting itself needs (accepted claims, times, source)', async () => {
  const dir = tempDir();
  const store = openStore(dir);
  const claims = Array.from({ length: 300 }, (_, i) => ({ id: `c${i}`, text: `claim ${i}` }));
  store.db.prepare(`INSERT INTO meetings (id, title, created_at, started_at, ended_at, language, source, data, updated_at)
    VALUES ('a', 'Kick-off', ?, ?, ?, 'en', 'import', ?, 5)`)
    .run(Date.UTC(2026, 0, 2), Date.UTC(2026, 0, 2), Date.UTC(2026, 0, 2, 1), JSON.stringify({ tags: ['手机录音'], accepted_claims: claims, refined_model_id: 'r1' }));
  store.close();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    const rows = [
      (await host.request('meeting.list', {}))[0],
      (await host.request('meeting.list', { limit: 10 }))[0],
      (await host.request('app.initialize')).meetings[0],
    ];
    for (const row of rows) {
      assert.equal(row.id, 'a');
      for (const field of ['accepted_claims', 'started_at', 'ended_at', 'source', 'updated_at']) assert.equal(field in row, false, field);
      // What the library rows and the quick recording's last settings read stays.
      assert.equal(row.language, 'en');
      assert.equal(row.refined_model_id, 'r1');
      assert.deepEqual(row.tags, ['手机录音']);
    }
    const record = await host.request('meeting.get', { meeting_id: 'a' });
    assert.equal(record.accepted_claims.length, 300);
    assert.equal(record.started_at, '2026-01-02T00:00:00.000Z');
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
