'use strict';
// Meetings and their transcript segments. Tracks are WAV files in the meeting's recording folder;
// the rows hold what the pages read.
// Accepted note suggestions kept per meeting; the oldest go first beyond this.
const MAX_ACCEPTED_CLAIMS = 1000;
// The statements bound to each connection: the store and the library reads made on the service's
// thread share one set (each prepared statement keeps its compiled program for as long as the
// service runs).
const boundTo = new WeakMap();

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
    // The library totals are kept as they change instead of being added up on every read: each
    // meeting holds the characters of its transcript, and one row holds the sums over the meetings
    // that are not in the trash. Triggers keep both, whatever writes the rows.
    `ALTER TABLE meetings ADD COLUMN text_chars INTEGER NOT NULL DEFAULT 0;
     UPDATE meetings SET text_chars = (SELECT COALESCE(SUM(length(text)), 0) FROM segments WHERE meeting_id = meetings.id);
     CREATE TABLE library_totals (
       id INTEGER PRIMARY KEY CHECK (id = 1),
       meeting_count INTEGER NOT NULL,
       meeting_duration_ms INTEGER NOT NULL,
       summary_characters INTEGER NOT NULL,
       subtitle_characters INTEGER NOT NULL
     );
     INSERT INTO library_totals
       SELECT 1, COUNT(*), COALESCE(SUM(duration_ms), 0), COALESCE(SUM(length(summary)), 0), COALESCE(SUM(text_chars), 0)
       FROM meetings WHERE deleted_at IS NULL;
     CREATE TRIGGER segments_chars_insert AFTER INSERT ON segments BEGIN
       UPDATE meetings SET text_chars = text_chars + length(new.text) WHERE id = new.meeting_id;
     END;
     CREATE TRIGGER segments_chars_delete AFTER DELETE ON segments BEGIN
       UPDATE meetings SET text_chars = text_chars - length(old.text) WHERE id = old.meeting_id;
     END;
     CREATE TRIGGER segments_chars_update AFTER UPDATE OF text, meeting_id ON segments BEGIN
       UPDATE meetings SET text_chars = text_chars - length(old.text) WHERE id = old.meeting_id;
       UPDATE meetings SET text_chars = text_chars + length(new.text) WHERE id = new.meeting_id;
     END;
     CREATE TRIGGER meetings_totals_insert AFTER INSERT ON meetings WHEN new.deleted_at IS NULL BEGIN
       UPDATE library_totals SET meeting_count = meeting_count + 1,
         meeting_duration_ms = meeting_duration_ms + new.duration_ms,
         summary_characters = summary_characters + length(new.summary),
         subtitle_characters = subtitle_characters + new.text_chars;
     END;
     CREATE TRIGGER meetings_totals_delete AFTER DELETE ON meetings WHEN old.deleted_at IS NULL BEGIN
       UPDATE library_totals SET meeting_count = meeting_count - 1,
         meeting_duration_ms = meeting_duration_ms - old.duration_ms,
         summary_characters = summary_characters - length(old.summary),
         subtitle_characters = subtitle_characters - old.text_chars;
     END;
     CREATE TRIGGER meetings_totals_update AFTER UPDATE OF deleted_at, duration_ms, summary, text_chars ON meetings BEGIN
       UPDATE library_totals SET
         meeting_count = meeting_count - (old.deleted_at IS NULL) + (new.deleted_at IS NULL),
         meeting_duration_ms = meeting_duration_ms - IIF(old.deleted_at IS NULL, old.duration_ms, 0) + IIF(new.deleted_at IS NULL, new.duration_ms, 0),
         summary_characters = summary_characters - IIF(old.deleted_at IS NULL, length(old.summary), 0) + IIF(new.deleted_at IS NULL, length(new.summary), 0),
         subtitle_characters = subtitle_characters - IIF(old.deleted_at IS NULL, old.text_chars, 0) + IIF(new.deleted_at IS NULL, new.text_chars, 0);
     END;`,
    // The recordings a killed service left unfinished are looked up by status at every start:
    // without an index that walks the whole library before the first request is answered.
    'CREATE INDEX meetings_status ON meetings (status);',
    // Titles and speaker names in a trigram index too, so that a search for a rare term finds its
    // meetings from the indexes alone instead of reading every meeting of the library. Keyed like
    // the segments' index (a meeting's rowid does not survive a VACUUM).
    `CREATE TABLE meeting_search_keys (
       rowid INTEGER PRIMARY KEY,
       meeting_id TEXT NOT NULL UNIQUE
     );
     CREATE VIRTUAL TABLE meeting_search USING fts5(title, names, tokenize = 'trigram');
     CREATE TRIGGER meetings_search_insert AFTER INSERT ON meetings BEGIN
       INSERT INTO meeting_search_keys (meeting_id) VALUES (new.id);
       INSERT INTO meeting_search (rowid, title, names)
         VALUES ((SELECT rowid FROM meeting_search_keys WHERE meeting_id = new.id), new.title,
           (SELECT group_concat(coalesce(json_extract(value, '$.name'), ''), char(10)) FROM json_each(
             CASE WHEN json_valid(new.data) THEN new.data ELSE '{}' END, '$.speakers') WHERE type = 'object'));
     END;
     CREATE TRIGGER meetings_search_delete AFTER DELETE ON meetings BEGIN
       DELETE FROM meeting_search WHERE rowid = (SELECT rowid FROM meeting_search_keys WHERE meeting_id = old.id);
       DELETE FROM meeting_search_keys WHERE meeting_id = old.id;
     END;
     CREATE TRIGGER meetings_search_update AFTER UPDATE OF id, title, data ON meetings BEGIN
       DELETE FROM meeting_search WHERE rowid = (SELECT rowid FROM meeting_search_keys WHERE meeting_id = old.id);
       DELETE FROM meeting_search_keys WHERE meeting_id = old.id;
       INSERT INTO meeting_search_keys (meeting_id) VALUES (new.id);
       INSERT INTO meeting_search (rowid, title, names)
         VALUES ((SELECT rowid FROM meeting_search_keys WHERE meeting_id = new.id), new.title,
           (SELECT group_concat(coalesce(json_extract(value, '$.name'), ''), char(10)) FROM json_each(
             CASE WHEN json_valid(new.data) THEN new.data ELSE '{}' END, '$.speakers') WHERE type = 'object'));
     END;
     INSERT INTO meeting_search_keys (meeting_id) SELECT id FROM meetings;
     INSERT INTO meeting_search (rowid, title, names)
       SELECT k.rowid, m.title,
         (SELECT group_concat(coalesce(json_extract(value, '$.name'), ''), char(10)) FROM json_each(
           CASE WHEN json_valid(m.data) THEN m.data ELSE '{}' END, '$.speakers') WHERE type = 'object')
       FROM meetings m JOIN meeting_search_keys k ON k.meeting_id = m.id;`,
    // The letters each meeting holds (lowered as the search compares them), so that a term of one
    // or two characters, which no trigram index holds, is looked for only in the meetings that
    // have all its letters. Letters are only ever added: an edit leaves a letter that is gone,
    // which costs a meeting read, never a meeting missed. A text longer than the positions table
    // marks its meeting with the empty letter: it is read for every such term.
    `CREATE TABLE letter_positions (i INTEGER PRIMARY KEY);
     WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4096) INSERT INTO letter_positions SELECT i FROM n;
     CREATE TABLE meeting_letters (
       letter TEXT NOT NULL,
       meeting_id TEXT NOT NULL,
       PRIMARY KEY (letter, meeting_id)
     ) WITHOUT ROWID;
     CREATE INDEX meeting_letters_meeting ON meeting_letters (meeting_id);
     CREATE TRIGGER segments_letters_insert AFTER INSERT ON segments BEGIN
       INSERT OR IGNORE INTO meeting_letters (letter, meeting_id)
         SELECT substr(x.s, p.i, 1), new.meeting_id FROM (SELECT lower(new.text || char(10) || CASE WHEN new.speaker GLOB 'spk-[0-9]*' THEN '' ELSE new.speaker END) AS s) x JOIN letter_positions p ON p.i <= min(length(x.s), 4096)
         UNION ALL SELECT '', new.meeting_id FROM (SELECT lower(new.text || char(10) || CASE WHEN new.speaker GLOB 'spk-[0-9]*' THEN '' ELSE new.speaker END) AS s) x WHERE length(x.s) > 4096;
     END;
     CREATE TRIGGER segments_letters_update AFTER UPDATE OF text, speaker, meeting_id ON segments BEGIN
       INSERT OR IGNORE INTO meeting_letters (letter, meeting_id)
         SELECT substr(x.s, p.i, 1), new.meeting_id FROM (SELECT lower(new.text || char(10) || CASE WHEN new.speaker GLOB 'spk-[0-9]*' THEN '' ELSE new.speaker END) AS s) x JOIN letter_positions p ON p.i <= min(length(x.s), 4096)
         UNION ALL SELECT '', new.meeting_id FROM (SELECT lower(new.text || char(10) || CASE WHEN new.speaker GLOB 'spk-[0-9]*' THEN '' ELSE new.speaker END) AS s) x WHERE length(x.s) > 4096;
     END;
     CREATE TRIGGER meetings_letters_insert AFTER INSERT ON meetings BEGIN
       INSERT OR IGNORE INTO meeting_letters (letter, meeting_id)
         SELECT substr(x.s, p.i, 1), new.id FROM (SELECT lower(new.title || char(10) || coalesce((SELECT group_concat(coalesce(json_extract(value, '$.name'), ''), char(10)) FROM json_each(
             CASE WHEN json_valid(new.data) THEN new.data ELSE '{}' END, '$.speakers') WHERE type = 'object'), '')) AS s) x JOIN letter_positions p ON p.i <= min(length(x.s), 4096)
         UNION ALL SELECT '', new.id FROM (SELECT lower(new.title || char(10) || coalesce((SELECT group_concat(coalesce(json_extract(value, '$.name'), ''), char(10)) FROM json_each(
             CASE WHEN json_valid(new.data) THEN new.data ELSE '{}' END, '$.speakers') WHERE type = 'object'), '')) AS s) x WHERE length(x.s) > 4096;
     END;
     CREATE TRIGGER meetings_letters_update AFTER UPDATE OF id, title, data ON meetings BEGIN
       INSERT OR IGNORE INTO meeting_letters (letter, meeting_id)
         SELECT substr(x.s, p.i, 1), new.id FROM (SELECT lower(new.title || char(10) || coalesce((SELECT group_concat(coalesce(json_extract(value, '$.name'), ''), char(10)) FROM json_each(
             CASE WHEN json_valid(new.data) THEN new.data ELSE '{}' END, '$.speakers') WHERE type = 'object'), '')) AS s) x JOIN letter_positions p ON p.i <= min(length(x.s), 4096)
         UNION ALL SELECT '', new.id FROM (SELECT lower(new.title || char(10) || coalesce((SELECT group_concat(coalesce(json_extract(value, '$.name'), ''), char(10)) FROM json_each(
             CASE WHEN json_valid(new.data) THEN new.data ELSE '{}' END, '$.speakers') WHERE type = 'object'), '')) AS s) x WHERE length(x.s) > 4096;
     END;
     CREATE TRIGGER meetings_letters_delete AFTER DELETE ON meetings BEGIN
       DELETE FROM meeting_letters WHERE meeting_id = old.id;
     END;
     INSERT OR IGNORE INTO meeting_letters (letter, meeting_id)
       SELECT substr(x.s, p.i, 1), x.meeting_id FROM (SELECT lower(text || char(10) || CASE WHEN speaker GLOB 'spk-[0-9]*' THEN '' ELSE speaker END) AS s, meeting_id FROM segments) x
       JOIN letter_positions p ON p.i <= min(length(x.s), 4096);
     INSERT OR IGNORE INTO meeting_letters (letter, meeting_id)
       SELECT '', meeting_id FROM segments WHERE length(lower(text || char(10) || CASE WHEN speaker GLOB 'spk-[0-9]*' THEN '' ELSE speaker END)) > 4096;
     INSERT OR IGNORE INTO meeting_letters (letter, meeting_id)
       SELECT substr(x.s, p.i, 1), x.id FROM (SELECT lower(m.title || char(10) || coalesce((SELECT group_concat(coalesce(json_extract(value, '$.name'), ''), char(10)) FROM json_each(
             CASE WHEN json_valid(m.data) THEN m.data ELSE '{}' END, '$.speakers') WHERE type = 'object'), '')) AS s, m.id FROM meetings m) x
       JOIN letter_positions p ON p.i <= min(length(x.s), 4096);
     INSERT OR IGNORE INTO meeting_letters (letter, meeting_id)
       SELECT '', m.id FROM meetings m WHERE length(lower(m.title || char(10) || coalesce((SELECT group_concat(coalesce(json_extract(value, '$.name'), ''), char(10)) FROM json_each(
             CASE WHEN json_valid(m.data) THEN m.data ELSE '{}' END, '$.speakers') WHERE type = 'object'), ''))) > 4096;`,
    // Each line's folded text (line-folding.js), its shown speaker included. The triggers fold every line written from now on; the lines already there are folded in batches
    // after the store opens, up to the last line there is now (segment_folding: how far).
    `ALTER TABLE segments ADD COLUMN folded TEXT;
     CREATE TABLE segment_folding (
       id INTEGER PRIMARY KEY CHECK (id = 1),
       through INTEGER NOT NULL,
       upto INTEGER NOT NULL,
       unicode TEXT NOT NULL
     );
     INSERT INTO segment_folding SELECT 1, 0, coalesce(max(rowid), 0), '' FROM segments;
     CREATE TRIGGER segments_fold_insert AFTER INSERT ON segments BEGIN
       UPDATE segments SET folded = search_fold(new.text || char(10) || CASE WHEN new.speaker GLOB 'spk-[0-9]*' THEN '' ELSE new.speaker END)
         WHERE rowid = new.rowid;
     END;
     CREATE TRIGGER segments_fold_update AFTER UPDATE OF text, speaker ON segments BEGIN
       UPDATE segments SET folded = search_fold(new.text || char(10) || CASE WHEN new.speaker GLOB 'spk-[0-9]*' THEN '' ELSE new.speaker END)
         WHERE rowid = new.rowid;
     END;`,
  ],
  bind(db) {
    if (boundTo.has(db)) return boundTo.get(db);
    const count = db.prepare('SELECT COUNT(*) AS n FROM meetings WHERE deleted_at IS NULL');
    const list = db.prepare(`SELECT id, title, created_at, started_at, ended_at, duration_ms, status, source,
        language, workspace_id, deleted_at, updated_at, summary != '' AS has_summary, data FROM meetings
        WHERE deleted_at IS NULL OR ? ORDER BY created_at DESC, id DESC`);
    // One page of the list, newest first, after a cursor {created_at, id} (the last record of the
    // page before): walks the creation-time index and stops after the page.
    const page = db.prepare(`SELECT id, title, created_at, started_at, ended_at, duration_ms, status, source,
        language, workspace_id, deleted_at, updated_at, summary != '' AS has_summary, data FROM meetings INDEXED BY meetings_created
        WHERE (deleted_at IS NULL OR @deleted) AND created_at <= @at AND (created_at < @at OR id < @id)
        ORDER BY created_at DESC, id DESC LIMIT @limit`);
    // The recently deleted alone (few rows; the deletion index finds them).
    const deletedPage = db.prepare(`SELECT id, title, created_at, started_at, ended_at, duration_ms, status, source,
        language, workspace_id, deleted_at, updated_at, summary != '' AS has_summary, data FROM meetings INDEXED BY meetings_deleted
        WHERE deleted_at IS NOT NULL AND created_at <= @at AND (created_at < @at OR id < @id)
        ORDER BY created_at DESC, id DESC LIMIT @limit`);
    const one = db.prepare(`SELECT id, title, created_at, started_at, ended_at, duration_ms, status, source,
        language, workspace_id, deleted_at, updated_at, summary != '' AS has_summary, data FROM meetings WHERE id = ?`);
    // The meeting being recorded, if any: the status index holds the few live rows.
    const recordingNow = db.prepare(`SELECT id, title, created_at, started_at, ended_at, duration_ms, status, source,
        language, workspace_id, deleted_at, updated_at, summary != '' AS has_summary, data FROM meetings INDEXED BY meetings_status
        WHERE status = 'recording' AND deleted_at IS NULL ORDER BY created_at DESC, id DESC LIMIT 1`);
    const raw = db.prepare('SELECT id, workspace_id, folder, deleted_at, data FROM meetings WHERE id = ?');
    const setTitle = db.prepare('UPDATE meetings SET title = ?, updated_at = ? WHERE id = ?');
    const setData = db.prepare('UPDATE meetings SET data = ?, updated_at = ? WHERE id = ?');
    const setWorkspace = db.prepare('UPDATE meetings SET workspace_id = ?, updated_at = ? WHERE id = ?');
    const trash = db.prepare('UPDATE meetings SET deleted_at = ?, updated_at = ? WHERE id = ? AND deleted_at IS NULL');
    const untrash = db.prepare('UPDATE meetings SET deleted_at = NULL, updated_at = ? WHERE id = ?');
    const remove = db.prepare('DELETE FROM meetings WHERE id = ?');
    const notesOf = db.prepare('SELECT notes FROM meetings WHERE id = ?');
    const setNotes = db.prepare('UPDATE meetings SET notes = ?, updated_at = ? WHERE id = ?');
    const totals = db.prepare(`SELECT meeting_count, meeting_duration_ms, summary_characters, subtitle_characters
        FROM library_totals WHERE id = 1`);
    // The search loads with the first search, not with the store.
    let searcher = null;
    const extraOf = (row) => { try { return JSON.parse(row.data) || {}; } catch (_) { return {}; } };
    const bound = {
      count() { return count.get().n; },
      // Meeting records as the pages read them: times as ISO text, flags as booleans, and what
      // the recording kept in data (tags, speaker_count, ...).
      // With `limit`, one page after `cursor` ({created_at: ISO text or epoch ms, id}; none: the newest).
      list({ includeDeleted = false, deletedOnly = false, limit, cursor } = {}) {
        if (!deletedOnly && (limit === undefined || limit === null)) return list.all(includeDeleted ? 1 : 0).map(toRecord);
        const at = cursor ? (typeof cursor.created_at === 'number' ? cursor.created_at : Date.parse(cursor.created_at)) : Number.MAX_SAFE_INTEGER;
        const bounds = { at: Number.isFinite(at) ? at : Number.MAX_SAFE_INTEGER, id: cursor ? String(cursor.id) : '\uffff',
          limit: limit === undefined || limit === null ? -1 : limit };
        if (deletedOnly) return deletedPage.all(bounds).map(toRecord);
        return page.all({ deleted: includeDeleted ? 1 : 0, ...bounds }).map(toRecord);
      },
      get(id) { const row = one.get(id); return row ? toRecord(row) : null; },
      // The newest meeting in the library whose status is "recording" (null when none is).
      recording() { const row = recordingNow.get(); return row ? toRecord(row) : null; },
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
      // Adds claims of accepted note suggestions to the meeting's accepted_claims (a claim whose id
      // is already there keeps what it had); answers the stored list, or null for an unknown meeting.
      addAcceptedClaims: db.transaction((id, claims) => {
        const row = raw.get(id);
        if (!row) return null;
        const extra = extraOf(row);
        const stored = Array.isArray(extra.accepted_claims) ? extra.accepted_claims : [];
        const known = new Set(stored.map((claim) => claim && claim.id));
        const fresh = claims.filter((claim) => claim && !known.has(claim.id));
        if (!fresh.length) return stored;
        const next = [...stored, ...fresh].slice(-MAX_ACCEPTED_CLAIMS);
        setData.run(JSON.stringify({ ...extra, accepted_claims: next }), Date.now(), id);
        return next;
      }),
      trash(id, at = Date.now()) { return trash.run(at, at, id).changes > 0; },
      restore(id) { return untrash.run(Date.now(), id).changes > 0; },
      // Removes the meeting and (by cascade) its segments and their search rows.
      purge(id) { return remove.run(id).changes > 0; },
      totals() {
        return totals.get() || { meeting_count: 0, meeting_duration_ms: 0, summary_characters: 0, subtitle_characters: 0 };
      },
      search(query, options) {
        if (!searcher) searcher = require('./meeting-search').createSearch(db);
        return searcher(query, options);
      },
    };
    boundTo.set(db, bound);
    return bound;
  },
  toRecord,
};

function isoOrNull(ms) { return ms === null || ms === undefined ? null : new Date(ms).toISOString(); }

function toRecord(row) {
  let extra = {};
  try { extra = JSON.parse(row.data) || {}; } catch (_) { /* keep the columns */ }
  // text_chars is the store's own bookkeeping for the library totals, not part of the record.
  const { data, text_chars: _chars, ...columns } = row;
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
