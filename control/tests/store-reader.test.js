'use strict';
// The store's reader: a small library is read on the service's thread and the reader thread is
// started only for a larger one or a search; every read answers the same text either way.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { openStore } = require('../src/store/db');
const { StoreReader } = require('../src/store/reader');
const { readOperations } = require('../src/store/reader-operations');
const { seedMeetings } = require('./meeting-fixtures');
const { tempDir } = require('./fake-host');

function library(count) {
  return Array.from({ length: count }, (_, n) => ({
    id: `m${n}`, title: `Sync ${n} · 周会 🎙️`, created_at: Date.UTC(2026, 0, 1) + n * 60000,
    summary: n % 2 ? '## Decisions' : '', data: { audio_files: { mic: `/rec/m${n}.wav` } },
    segments: [{ id: `s${n}`, text: `budget ${n}` }],
  }));
}

test('reads of a small library stay on the service thread; a larger one or a search starts the reader thread', async (t) => {
  const SMALL = 3;
  // [meetings in the store (one of them in the trash), the reads in order, whether the thread runs after each]
  const cases = [
    [SMALL, [['list', {}], ['list', { includeDeleted: true, limit: 2 }], ['namedAudio', { real: '/rec/m1.wav' }]], [false, false, false]],
    [SMALL + 1, [['list', {}], ['namedAudio', { real: '/rec/none.wav' }]], [true, true]],
    [1, [['search', { query: 'budget' }], ['list', {}]], [true, true]],
  ];
  // The reader thread does not hold the process open (the service's standard input does).
  const alive = setInterval(() => {}, 1000);
  t.after(() => clearInterval(alive));
  for (const [count, reads, threaded] of cases) {
    const dir = tempDir();
    seedMeetings(dir, library(count));
    const store = openStore(dir);
    store.meetings.trash('m0');
    const reader = new StoreReader({ file: store.path, db: store.db, smallLibrary: SMALL });
    const direct = readOperations(store.db);
    try {
      for (const [at, [op, args]] of reads.entries()) {
        const label = `${count} meetings, ${op} ${JSON.stringify(args)}`;
        const answer = await reader.read(op, args);
        assert.deepEqual(answer.parse(), JSON.parse(JSON.stringify(direct[op](args))), label);
        assert.equal(reader.worker !== null, threaded[at], `${label}: reader thread running`);
      }
      await assert.rejects(reader.read('nothing', {}), /unknown read nothing/);
    } finally {
      await reader.close();
      store.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
});
