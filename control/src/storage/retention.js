'use strict';
// Meetings deleted longer ago than the retention setting are purged with their recordings
// ("storage.cleanup", and the start-up maintenance through services.storage.purgeExpired).
const fs = require('node:fs');
const path = require('node:path');
const payloads = require('../util/payload');
const { folderBytes } = require('./usage');
const { under } = require('./paths');

const DAY_MS = 24 * 60 * 60 * 1000;

// `services.settings` gives the retention setting; `work` is the gate of folder changes
// (folder-work.js): nothing is purged while the folders move.
function retention({ store, locations, services, work }) {
  // Answers the bytes freed.
  async function purgeExpired(now = Date.now()) {
    const settings = services.settings ? services.settings.advanced() : null;
    const days = settings ? settings.meetings.deleted_retention_days : 30;
    const rows = store.db.prepare('SELECT id, folder FROM meetings WHERE deleted_at IS NOT NULL AND deleted_at < ?')
      .all(now - days * DAY_MS);
    const root = locations().recordings;
    let freed = 0;
    const live = services.recording && typeof services.recording.guardMeetings === 'function' ? services.recording.guardMeetings : () => null;
    for (const row of rows) {
      // The live meeting's row and folder stay while it records (recording/lifecycle.js).
      if (live([row.id])) continue;
      const folder = row.folder ? path.resolve(root, row.folder) : null;
      // Only folders inside the recordings folder are ours to remove.
      if (folder && folder !== root && under(folder, root)) {
        freed += await folderBytes(folder);
        await fs.promises.rm(folder, { recursive: true, force: true });
      }
      store.db.prepare('DELETE FROM meetings WHERE id = ?').run(row.id);
    }
    return freed;
  }

  async function cleanup(payload) {
    payloads.object(payload);
    work.refuseWhileMoving();
    return { freed_bytes: await purgeExpired() };
  }

  return { purgeExpired, cleanup };
}

module.exports = { retention };
