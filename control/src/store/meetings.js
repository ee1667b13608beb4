'use strict';
// Meetings and their transcript segments. Tracks are WAV files in the meeting's recording folder;
// the rows hold what the pages read.
const { createSearch } = require('./meeting-search');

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
    // Full-text search over the transcript: a trigram index finds substrings of any script
    // (Chinese and Japanese have no word breaks). The segments' own rowids are not stable across
    // a VACUUM (their key is text), so the index is keyed by a row of segment_search_keys.
    `CREATE TABLE segment_search_keys (
       rowid INTEGER PRIMARY KEY,
       segment_id TEXT NOT NULL UNIQUE
     );
     CREATE VIRTUAL TABLE segment_search USING fts5(
       text, speaker, meeting_id UNINDEXED, tokenize = 'trigram'
     );
     CREATE TRIGGER segments_search_insert AFTER INSERT ON segments BEGIN
       INSERT INTO segment_search_keys (segment_id) VALUES (new.id);
       INSERT INTO segment_search (rowid, text, speaker, meeting_id)
         VALUES ((SELECT rowid FROM segment_search_keys WHERE segment_id = new.id), new.text, new.speaker, new.meeting_id);
     END;
     CREATE TRIGGER segments_search_delete AFTER DELETE ON segments BEGIN
       DELETE FROM segment_search WHERE rowid = (SELECT rowid FROM segment_search_keys WHERE segment_id = old.id);
       DELETE FROM segment_search_keys WHERE segment_id = old.id;
     END;
     CREATE TRIGGER segments_search_update AFTER UPDATE OF id, text, speaker, meeting_id ON segments BEGIN
       DELETE FROM segment_search WHERE rowid = (SELECT rowid FROM segment_search_keys WHERE segment_id = old.id);
       DELETE FROM segment_search_keys WHERE segment_id = old.id;
       INSERT INTO segment_search_keys (segment_id) VALUES (new.id);
       INSERT INTO segment_search (rowid, text, speaker, meeting_id)
         VALUES ((SELECT rowid FROM segment_search_keys WHERE segment_id = new.id), new.text, new.speaker, new.meeting_id);
     END;
     INSERT INTO segment_search_keys (segment_id) SELECT id FROM segments;
     INSERT INTO segment_search (rowid, text, speaker, meeting_id)
       SELECT k.rowid, s.text, s.speaker, s.meeting_id FROM segments s JOIN segment_search_keys k ON k.segment_id = s.id;
     CREATE INDEX meetings_deleted ON meetings (deleted_at);`,
  ],
  bind(db) {
    const count = db.prepare('SELECT COUNT(*) AS n FROM meetings WHERE deleted_at IS NULL');
    const list = db.prepare(`SELECT id, title, created_at, started_at, ended_at, duration_ms, status, source,
        language, workspace_id, deleted_at, updated_at, summary != '' AS has_summary, data FROM meetings
        WHERE deleted_at IS NULL OR ? ORDER BY created_at DESC`);
    const one = db.prepare(`SELECT id, title, created_at, started_at, ended_at, duration_ms, status, source,
        language, workspace_id, deleted_at, updated_at, summary != '' AS has_summary, data FROM meetings WHERE id = ?`);
    const raw = db.prepare('SELECT id, workspace_id, folder, deleted_at, data FROM meetings WHERE id = ?');
    const setTitle = db.prepare('UPDATE meetings SET title = ?, updated_at = ? WHERE id = ?');
    const setData = db.prepare('UPDATE meetings SET data = ?, updated_at = ? WHERE id = ?');
    const setWorkspace = db.prepare('UPDATE meetings SET workspace_id = ?, updated_at = ? WHERE id = ?');
    const trash = db.prepare('UPDATE meetings SET deleted_at = ?, updated_at = ? WHERE id = ? AND deleted_at IS NULL');
    const untrash = db.prepare('UPDATE meetings SET deleted_at = NULL, updated_at = ? WHERE id = ?');
    const remove = db.prepare('DELETE FROM meetings WHERE id = ?');
    const notesOf = db.prepare('SELECT notes FROM meetings WHERE id = ?');
    const setNotes = db.prepare('UPDATE meetings SET notes = ?, updated_at = ? WHERE id = ?');
    const totals = db.prepare(`SELECT COUNT(*) AS meeting_count, COALESCE(SUM(duration_ms), 0) AS meeting_duration_ms,
        COALESCE(SUM(length(summary)), 0) AS summary_characters FROM meetings WHERE deleted_at IS NULL`);
    const subtitleTotal = db.prepare(`SELECT COALESCE(SUM(length(s.text)), 0) AS n FROM segments s
        JOIN meetings m ON m.id = s.meeting_id WHERE m.deleted_at IS NULL`);
    const searcher = createSearch(db);
    const extraOf = (row) => { try { return JSON.parse(row.data) || {}; } catch (_) { return {}; } };
    return {
      count() { return count.get().n; },
      // Meeting records as the pages read them: times as ISO text, flags as booleans, and what
      // the recording kept in data (tags, speaker_count, ...).
      list({ includeDeleted = false } = {}) {
        return list.all(includeDeleted ? 1 : 0).map(toRecord);
      },
      get(id) { const row = one.get(id); return row ? toRecord(row) : null; },
      // The columns the library's own operations need (folder, raw workspace, data).
      raw(id) { const row = raw.get(id); return row ? { ...row, extra: extraOf(row) } : null; },
      // One change of title / meeting date / workspace, in one transaction.
      update: db.transaction((id, { title, meetingDate, workspaceId }) => {
        const row = raw.get(id);
        if (!row) return null;
        const now = Date.now();
        if (title !== undefined) setTitle.run(title, now, id);
        if (meetingDate !== undefined) setData.run(JSON.stringify({ ...extraOf(row), meeting_date: meetingDate }), now, id);
        if (workspaceId !== undefined) setWorkspace.run(workspaceId, now, id);
        return toRecord(one.get(id));
      }),
      notes(id) { const row = notesOf.get(id); return row ? row.notes : null; },
      // Writes the notes only while the stored text is still `expected` (when given), so a save
      // based on text that changed meanwhile is refused instead of silently overwriting it.
      // Answers {record, notes}, {conflict: stored text} or null for an unknown meeting.
      saveNotes: db.transaction((id, notes, expected) => {
        const row = notesOf.get(id);
        if (!row) return null;
        if (expected !== undefined && row.notes !== expected) return { conflict: row.notes };
        if (row.notes !== notes) setNotes.run(notes, Date.now(), id);
        return { record: toRecord(one.get(id)), notes };
      }),
      trash(id, at = Date.now()) { return trash.run(at, at, id).changes > 0; },
      restore(id) { return untrash.run(Date.now(), id).changes > 0; },
      // Removes the meeting and (by cascade) its segments and their search rows.
      purge(id) { return remove.run(id).changes > 0; },
      totals() {
        return { ...totals.get(), subtitle_characters: subtitleTotal.get().n };
      },
      search(query, options) { return searcher(query, options); },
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
