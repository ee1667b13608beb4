'use strict';
// Meetings and their transcript segments. Tracks are WAV files in the meeting's recording folder;
// the rows hold what the pages read.
module.exports = {
  name: 'meetings',
  migrations: [
    `CREATE TABLE meetings (
       id TEXT PRIMARY KEY,
       title TEXT NOT NULL DEFAULT '',
       created_at INTEGER NOT NULL,
       started_at INTEGER,
       ended_at INTEGER,
       duration_ms INTEGER NOT NULL DEFAULT 0,
       status TEXT NOT NULL DEFAULT 'recorded',
       source TEXT NOT NULL DEFAULT 'record',
       language TEXT NOT NULL DEFAULT '',
       workspace_id TEXT,
       folder TEXT NOT NULL DEFAULT '',
       notes TEXT NOT NULL DEFAULT '',
       summary TEXT NOT NULL DEFAULT '',
       data TEXT NOT NULL DEFAULT '{}',
       deleted_at INTEGER,
       updated_at INTEGER NOT NULL
     );
     CREATE INDEX meetings_created ON meetings (created_at DESC);
     CREATE INDEX meetings_workspace ON meetings (workspace_id);
     CREATE TABLE segments (
       id TEXT PRIMARY KEY,
       meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
       seq INTEGER NOT NULL,
       track TEXT NOT NULL DEFAULT 'mic',
       start_ms INTEGER NOT NULL,
       end_ms INTEGER NOT NULL,
       speaker TEXT NOT NULL DEFAULT '',
       text TEXT NOT NULL DEFAULT '',
       original_text TEXT,
       translation TEXT,
       data TEXT NOT NULL DEFAULT '{}'
     );
     CREATE INDEX segments_meeting ON segments (meeting_id, seq);`,
  ],
  bind(db) {
    const count = db.prepare('SELECT COUNT(*) AS n FROM meetings WHERE deleted_at IS NULL');
    const list = db.prepare(`SELECT id, title, created_at, started_at, ended_at, duration_ms, status, source,
        language, workspace_id, deleted_at, updated_at, summary != '' AS has_summary, data FROM meetings
        WHERE deleted_at IS NULL OR ? ORDER BY created_at DESC`);
    return {
      count() { return count.get().n; },
      // Meeting records as the pages read them: times as ISO text, flags as booleans, and what
      // the recording kept in data (tags, speaker_count, ...).
      list({ includeDeleted = false } = {}) {
        return list.all(includeDeleted ? 1 : 0).map(toRecord);
      },
    };
  },
  toRecord,
};

function isoOrNull(ms) { return ms === null || ms === undefined ? null : new Date(ms).toISOString(); }

function toRecord(row) {
  let extra = {};
  try { extra = JSON.parse(row.data) || {}; } catch (_) { /* keep the columns */ }
  const { data, ...columns } = row;
  return {
    tags: [],
    speaker_count: 0,
    is_example: false,
    ...extra,
    ...columns,
    created_at: isoOrNull(row.created_at),
    started_at: isoOrNull(row.started_at),
    ended_at: isoOrNull(row.ended_at),
    updated_at: isoOrNull(row.updated_at),
    deleted_at: isoOrNull(row.deleted_at),
    workspace_id: row.workspace_id || '',
    has_summary: Boolean(row.has_summary),
  };
}
