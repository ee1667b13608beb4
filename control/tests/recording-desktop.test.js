'use strict';
// What the live view tells the desktop companion: the capture mode of the last recording (stored)
// and the input level, relayed to the recording capsule only.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { FakeHost, tempDir } = require('./fake-host');

test('the capture mode is stored and the level reaches the capsule only', async () => {
  const dataDir = tempDir('murlex-desktop-');
  try {
    let host = new FakeHost({ env: { MURLEX_DATA_DIR: dataDir } });
    try {
      assert.deepEqual(await host.request('desktop.capture.remember', { mode: 'mic' }), { lastCaptureMode: 'mic' });
      for (const payload of [{ mode: 'speakers' }, {}, { mode: 3 }]) {
        await assert.rejects(host.request('desktop.capture.remember', payload), (error) => error.code === 'error.invalid_payload', JSON.stringify(payload));
      }
      assert.equal(await host.request('desktop.level', { meetingId: 'm-1', level: 0.25 }), null);
      for (const payload of [{ meetingId: 'm-1', level: 2 }, { meetingId: 'm-1', level: 'loud' }, { level: 0.5 }]) {
        await assert.rejects(host.request('desktop.level', payload), (error) => error.code === 'error.invalid_payload', JSON.stringify(payload));
      }
      const relayed = host.lines.filter((line) => line.event && line.event.type === 'desktop.level');
      assert.deepEqual(relayed, [{ event: { type: 'desktop.level', payload: { meetingId: 'm-1', level: 0.25 } }, target: 'recording-capsule' }]);
    } finally {
      await host.close();
    }
    // Stored with the desktop preferences in the service's database.
    const Database = require('better-sqlite3');
    const db = new Database(require('node:path').join(dataDir, 'murlex.db'), { readonly: true });
    try {
      const row = db.prepare("SELECT value FROM settings WHERE key = 'desktop.preferences'").get();
      assert.deepEqual(JSON.parse(row.value), { lastCaptureMode: 'mic' });
    } finally {
      db.close();
    }
  } finally {
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});
