'use strict';
// The library at scale: totals kept by the store as rows change, the newest-first search walk on
// the creation-time index, and the meeting list in pages (through the pipe, read on the store's
// reader thread) with a bounded start-up record.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { openStore } = require('../src/store/db');
const { STARTUP_MEETINGS } = require('../src/app');
const { FakeHost, tempDir } = require('./fake-host');

function recomputed(db) {
  const meetings = db.prepare(`SELECT COUNT(*) AS meeting_count, COALESCE(SUM(duration_ms), 0) AS meeting_duration_ms,
      COALESCE(SUM(length(summary)), 0) AS summary_characters FROM meetings WHERE deleted_at IS NULL`).get();
  const subtitle = db.prepare(`SELECT COALESCE(SUM(length(s.text)), 0) AS n FROM segments s
      JOIN meetings m ON m.id = s.meeting_id WHERE m.deleted_at IS NULL`).get().n;
  return { ...meetings, subtitle_characters: subtitle };
}

test('library totals follow every kind of change to meetings and segments', () => {
  const dir = tempDir();
  const store = openStore(dir);
  try {
    const { db } = store;
    const meeting = db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, summary, deleted_at, updated_at)
      VALUES (?, '', ?, ?, ?, ?, 0)`);
    const segment = db.prepare('INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, text) VALUES (?, ?, ?, 0, 1, ?)');
    const steps = [
      ['two meetings with segments', () => {
        meeting.run('a', 1, 60000, '总结', null);
        meeting.run('b', 2, 1000, '', null);
        segment.run('a1', 'a', 1, 'hello');
        segment.run('a2', 'a', 2, '你好世界');
        segment.run('b1', 'b', 1, 'x');
      }],
      ['a meeting created in the trash, with a segment', () => { meeting.run('t', 3, 5000, 'sum', 7); segment.run('t1', 't', 1, 'trash'); }],
      ['a segment edited and one moved to another meeting', () => {
        db.prepare("UPDATE segments SET text = 'hello there' WHERE id = 'a1'").run();
        db.prepare("UPDATE segments SET meeting_id = 't' WHERE id = 'b1'").run();
      }],
      ['a segment deleted', () => db.prepare("DELETE FROM segments WHERE id = 'a2'").run()],
      ['summary and duration changed', () => db.prepare("UPDATE meetings SET summary = 'longer notes', duration_ms = 90000 WHERE id = 'a'").run()],
      ['a meeting to the trash', () => store.meetings.trash('a')],
      ['the trashed meeting edited', () => db.prepare("UPDATE meetings SET summary = 'x', duration_ms = 1 WHERE id = 'a'").run()],
      ['restored', () => store.meetings.restore('a')],
      ['the meeting in the trash restored', () => store.meetings.restore('t')],
      ['a meeting purged with its segments', () => store.meetings.purge('a')],
      ['a trashed meeting purged', () => { store.meetings.trash('b'); store.meetings.purge('b'); }],
    ];
    for (const [label, step] of steps) {
      step();
      assert.deepEqual(store.meetings.totals(), recomputed(db), label);
    }
    assert.equal(store.meetings.totals().meeting_count, 1);
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('totals of a store written before they were kept are added up by the migration', () => {
  const dir = tempDir();
  const { migrate, GROUPS } = require('../src/store/db');
  const Database = require('better-sqlite3');
  const db = new Database(`${dir}/murlex.db`);
  try {
    const meetingsGroup = GROUPS.find((group) => group.name === 'meetings');
    // The meetings tables as they were before the totals (every migration but the last).
    migrate(db, [{ ...meetingsGroup, migrations: meetingsGroup.migrations.slice(0, -1) }]);
    db.prepare("INSERT INTO meetings (id, title, created_at, duration_ms, summary, updated_at) VALUES ('m', '', 1, 500, 'ab', 0)").run();
    db.prepare("INSERT INTO meetings (id, title, created_at, duration_ms, deleted_at, updated_at) VALUES ('d', '', 2, 7, 3, 0)").run();
    db.prepare("INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, text) VALUES ('s', 'm', 1, 0, 1, 'abc'), ('e', 'd', 1, 0, 1, 'zz')").run();
    migrate(db, [meetingsGroup]);
    assert.deepEqual(meetingsGroup.bind(db).totals(), { meeting_count: 1, meeting_duration_ms: 500, summary_characters: 2, subtitle_characters: 3 });
  } finally {
    db.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Records every statement `db` prepares from now on; `plan(sql, args)` asks SQLite how it runs one.
function watchStatements(db) {
  const prepared = [];
  const prepare = db.prepare.bind(db);
  db.prepare = (sql) => { prepared.push(sql); return prepare(sql); };
  const plan = (sql, args) => prepare(`EXPLAIN QUERY PLAN ${sql}`).all(...args).map((row) => row.detail).join('\n');
  return { prepared, prepare, plan };
}

test('the newest-first search walk follows the creation-time index instead of sorting the library; rare terms read only what the indexes name', () => {
  const dir = tempDir();
  const store = openStore(dir);
  try {
    // One meeting that says the rare term (a term no meeting holds is answered before any walk).
    store.db.prepare("INSERT INTO meetings (id, title, created_at, data, updated_at) VALUES ('m', 'Review', 1, '{}', 0)").run();
    store.db.prepare("INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, speaker, text) VALUES ('m-1', 'm', 1, 0, 1000, '', 'the budget')").run();
    // Every statement the search prepares, to ask SQLite how it runs them.
    const { prepared, plan: planOf } = watchStatements(store.db);
    const { createSearch } = require('../src/store/meeting-search');
    const search = createSearch(store.db);
    for (const includeDeleted of [false, true]) {
      search('ab', { plan: 'scan', includeDeleted });   // a short term: compared line by line
      search('budget plan', { plan: 'scan', includeDeleted });
      search('Бюджет', { plan: 'scan', includeDeleted });   // by its case pattern, through the letters index
      search('budget', { plan: 'index', includeDeleted });   // a rare term: the index
    }
    const args = (sql) => Array.from({ length: (sql.match(/\?/g) || []).length }, () => 'x');
    const walks = prepared.filter((sql) => /FROM meetings m/.test(sql));
    assert.equal(walks.length, 6);
    for (const sql of walks) {
      const plan = planOf(sql, args(sql));
      assert.match(plan, /meetings_created/, plan);
      assert.doesNotMatch(plan, /TEMP B-TREE FOR ORDER BY/, plan);
      // The letters of a walked meeting are looked up by letter and meeting, never listed.
      if (/meeting_letters/.test(sql)) assert.match(plan, /SEARCH l USING (COVERING INDEX|PRIMARY KEY)/, plan);
      assert.doesNotMatch(plan, /SCAN l\b/, plan);
    }
    // A rare term: the meetings its indexes name, each looked up by its id, never a pass over all
    // (so are they when the lines the index finds are put in the order of the page, for a term
    // and for a phrase by the pieces across its blanks, when named meetings are put in order,
    // with and without the trash, and when the page's meetings are read by their ids).
    const driven = prepared.filter((sql) => /CROSS JOIN meetings m/.test(sql));
    assert.equal(driven.length, 13);
    for (const sql of driven) {
      const plan = planOf(sql, args(sql));
      assert.match(plan, /SEARCH m USING INDEX sqlite_autoindex_meetings_1 \(id=\?\)/, plan);
      assert.doesNotMatch(plan, /SCAN m\b/, plan);
    }
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the live rows (unfinished recordings at start-up, the meeting being recorded) are found by the status index, not by reading the library', () => {
  const dir = tempDir();
  const store = openStore(dir);
  // A connection of its own: the store's has its statements bound already (one set per connection).
  const db = new (require('better-sqlite3'))(store.path);
  // The lines' triggers call the store's folding function, which every writing connection registers.
  require('../src/store/line-folding').registerFold(db);
  try {
    const { bindRecords, LIVE_STATUSES } = require('../src/recording/records');
    // Every statement prepared from here on, to ask SQLite how it runs them.
    const { prepared, prepare, plan: planOf } = watchStatements(db);
    const records = bindRecords(db);
    const { bind } = require('../src/store/meetings');
    const meetings = bind(db);
    assert.equal(meetings.recording(), null);
    assert.deepEqual(records.unfinished(), []);

    const insert = prepare(`INSERT INTO meetings (id, title, created_at, status, deleted_at, updated_at)
      VALUES (?, '', ?, ?, ?, 0)`);
    const rows = [['a', 'recording', null], ['b', 'paused', null], ['c', 'importing', null], ['d', 'recorded', null],
      ['e', 'recording', 5], ['f', 'failed', null], ['g', 'recording', null], ['h', 'recorded', null]];
    rows.forEach(([id, status, deletedAt], at) => insert.run(id, at, status, deletedAt));
    assert.deepEqual(records.unfinished().map((row) => row.id).sort(), ['a', 'b', 'c', 'g']);
    assert.equal(meetings.recording().id, 'g');
    assert.equal(meetings.recording().created_at, new Date(6).toISOString());

    const lookups = prepared.filter((sql) => /status IN|status = 'recording'/.test(sql));
    assert.equal(lookups.length, 2);
    for (const sql of lookups) {
      const plan = planOf(sql, Array.from({ length: (sql.match(/\?/g) || []).length }, (_, at) => LIVE_STATUSES[at]));
      assert.match(plan, /USING INDEX meetings_status/, plan);
      assert.doesNotMatch(plan, /SCAN/, plan);
    }
  } finally {
    db.close();
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('meeting.list in pages, and a start-up record that carries only the newest page', async () => {
  const dir = tempDir();
  const store = openStore(dir);
  const insert = store.db.prepare(`INSERT INTO meetings (id, title, created_at, deleted_at, updated_at) VALUES (?, ?, ?, ?, 0)`);
  store.db.transaction(() => {
    // Several meetings share a creation time: the pages still neither skip nor repeat one.
    for (let i = 0; i < Math.ceil(STARTUP_MEETINGS * 7 / 6) + 20; i += 1) insert.run(`m${String(i).padStart(5, '0')}`, `Meeting ${i}`, Date.UTC(2026, 0, 1) + Math.floor(i / 3) * 1000, i % 7 === 3 ? 1 : null);
  })();
  store.close();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    for (const includeDeleted of [false, true]) {
      const whole = await host.request('meeting.list', { include_deleted: includeDeleted });
      const paged = [];
      let cursor = null;
      for (;;) {
        const page = await host.request('meeting.list', { include_deleted: includeDeleted, limit: 97, ...(cursor ? { cursor } : {}) });
        paged.push(...page);
        if (page.length < 97) break;
        const last = page[page.length - 1];
        cursor = { created_at: last.created_at, id: last.id };
      }
      assert.deepEqual(paged.map((m) => m.id), whole.map((m) => m.id), `include_deleted ${includeDeleted}`);
      assert.ok(paged.every((m, i) => i === 0 || Date.parse(paged[i - 1].created_at) >= Date.parse(m.created_at)));
    }
    const live = (await host.request('meeting.list', {})).length;
    const record = await host.request('app.initialize');
    assert.equal(record.meetings.length, STARTUP_MEETINGS);
    assert.equal(record.meetings_total, live);
    assert.equal(record.meetings_complete, false);
    assert.deepEqual(record.meetings.map((m) => m.id), (await host.request('meeting.list', { limit: STARTUP_MEETINGS })).map((m) => m.id));
    for (const [payload, what] of [
      [{ limit: 0 }, 'limit out of range'],
      [{ limit: 1.5 }, 'limit not whole'],
      [{ cursor: { created_at: '2026-01-01T00:00:00.000Z', id: 'm1' } }, 'cursor without a limit'],
      [{ limit: 5, cursor: { created_at: 'yesterday', id: 'm1' } }, 'cursor time unreadable'],
      [{ limit: 5, cursor: 'm1' }, 'cursor not an object'],
    ]) {
      await assert.rejects(host.request('meeting.list', payload), { code: 'error.invalid_payload' }, what);
    }
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
