'use strict';
// The trash: a meeting moved there ("meeting.delete"), brought back ("meeting.restore") or removed
// for good with its folder ("meeting.purge"). Example meetings skip the trash.
const fs = require('node:fs');
const { ControlError } = require('../errors');

// existing(id) → the meeting's row or a not-found error; meetingFolder(row) → its recording folder
// ({path, exists}) or null when its path would leave the recordings folder.
function createTrash({ ctx, existing, meetingFolder }) {
  const { store, log } = ctx;

  // The live meeting is neither trashed nor purged while it records (recording/lifecycle.js).
  function refuseLive(id) {
    const recording = ctx.services.recording;
    const refusal = recording && typeof recording.guardMeetings === 'function' ? recording.guardMeetings([id]) : null;
    if (refusal) throw refusal;
  }

  // The folder goes first: when it cannot be removed the meeting stays (in the trash) and the
  // page hears why, instead of a record gone and its audio left behind unseen.
  function purgeRow(row) {
    refuseLive(row.id);
    const folder = meetingFolder(row);
    let folderRemoved = false;
    if (!folder) {
      log(`purge ${row.id}: its folder ${JSON.stringify(row.folder)} is outside the recordings folder; left in place`);
    } else if (folder.exists) {
      try {
        fs.rmSync(folder.path, { recursive: true, force: true });
        folderRemoved = true;
      } catch (error) {
        throw new ControlError('error.purge_failed', `could not remove ${folder.path}: ${error.message}`);
      }
    }
    store.db.transaction(() => {
      store.meetings.purge(row.id);
      store.workspaces.dropIfEmpty(row.workspace_id);
    })();
    return { deleted: true, purged: true, folder_removed: folderRemoved };
  }

  return {
    // Example meetings have nothing worth keeping in the trash: they are removed outright.
    remove(id) {
      const row = existing(id);
      refuseLive(id);
      if (row.extra.is_example) return { meeting_id: id, ...purgeRow(row) };
      store.meetings.trash(id);
      return { meeting_id: id, deleted: true, purged: false };
    },

    restore(id) {
      const row = existing(id);
      const restore = store.db.transaction(() => {
        store.meetings.restore(id);
        return row.workspace_id ? store.workspaces.revive(row.workspace_id) : null;
      });
      const workspace = restore();
      return { meeting_id: id, restored: true, meeting: store.meetings.get(id), workspace };
    },

    purge(id) {
      return { meeting_id: id, ...purgeRow(existing(id)) };
    },
  };
}

module.exports = { createTrash };
