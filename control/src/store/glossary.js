'use strict';
// The glossary: library terms by scope ("" global, "public", or a workspace id) and the
// unrecognised words found in meetings (mentions), pending until the user names or dismisses them.
module.exports = {
  name: 'glossary',
  migrations: [
    `CREATE TABLE glossary_terms (
       id TEXT PRIMARY KEY,
       term TEXT NOT NULL,
       workspace_id TEXT,
       data TEXT NOT NULL DEFAULT '{}',
       created_at INTEGER NOT NULL,
       updated_at INTEGER NOT NULL
     );
     CREATE UNIQUE INDEX glossary_term_unique ON glossary_terms (workspace_id, term);`,
    `CREATE TABLE glossary_mentions (
       meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
       original TEXT NOT NULL,
       status TEXT NOT NULL DEFAULT 'pending',
       name TEXT,
       meaning TEXT NOT NULL DEFAULT '',
       scope TEXT NOT NULL DEFAULT '',
       suggestion TEXT NOT NULL DEFAULT '',
       suggestion_meaning TEXT NOT NULL DEFAULT '',
       reason TEXT NOT NULL DEFAULT '',
       created_at INTEGER NOT NULL,
       updated_at INTEGER NOT NULL,
       PRIMARY KEY (meeting_id, original)
     );`,
  ],
  bind(db) {
    const s = {
      entries: db.prepare(`SELECT term, workspace_id, data FROM glossary_terms ORDER BY workspace_id, term COLLATE NOCASE`),
      entry: db.prepare('SELECT id FROM glossary_terms WHERE workspace_id = ? AND term = ?'),
      insertEntry: db.prepare(`INSERT INTO glossary_terms (id, term, workspace_id, data, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)`),
      updateEntry: db.prepare('UPDATE glossary_terms SET term = ?, data = ?, updated_at = ? WHERE id = ?'),
      deleteEntry: db.prepare('DELETE FROM glossary_terms WHERE workspace_id = ? AND term = ?'),
      mentions: db.prepare(`SELECT g.*, m.title, m.workspace_id FROM glossary_mentions g JOIN meetings m ON m.id = g.meeting_id
          WHERE g.status != 'dismissed' AND m.deleted_at IS NULL ORDER BY g.created_at, g.original`),
      mention: db.prepare('SELECT * FROM glossary_mentions WHERE meeting_id = ? AND original = ?'),
      addMention: db.prepare(`INSERT INTO glossary_mentions (meeting_id, original, suggestion, suggestion_meaning, reason, created_at, updated_at)
          VALUES (@meeting_id, @original, @suggestion, @suggestion_meaning, @reason, @now, @now) ON CONFLICT(meeting_id, original) DO NOTHING`),
      resolve: db.prepare(`UPDATE glossary_mentions SET status = 'resolved', name = ?, meaning = ?, scope = ?, updated_at = ? WHERE meeting_id = ? AND original = ?`),
      dismiss: db.prepare(`UPDATE glossary_mentions SET status = 'dismissed', name = NULL, updated_at = ? WHERE meeting_id = ? AND original = ?`),
      clear: db.prepare(`UPDATE glossary_mentions SET status = 'dismissed', updated_at = ? WHERE status = 'pending'`),
    };
    const parse = (text) => { try { return JSON.parse(text) || {}; } catch (_) { return {}; } };
    return {
      entries() { return s.entries.all().map((row) => ({ name: row.term, meaning: parse(row.data).meaning || '', scope: row.workspace_id || '' })); },
      hasEntry(scope, name) { return Boolean(s.entry.get(scope, name)); },
      saveEntry(scope, name, meaning, id) {
        const now = Date.now();
        const existing = s.entry.get(scope, name);
        if (existing) s.updateEntry.run(name, JSON.stringify({ meaning }), now, existing.id);
        else s.insertEntry.run(id, name, scope, JSON.stringify({ meaning }), now, now);
      },
      renameEntry: db.transaction((scope, originalName, name, meaning) => {
        const existing = s.entry.get(scope, originalName);
        if (!existing) return false;
        if (originalName !== name && s.entry.get(scope, name)) return null;
        s.updateEntry.run(name, JSON.stringify({ meaning }), Date.now(), existing.id);
        return true;
      }),
      deleteEntry(scope, name) { return s.deleteEntry.run(scope, name).changes > 0; },
      mentions() { return s.mentions.all(); },
      mention(meetingId, original) { return s.mention.get(meetingId, original) || null; },
      addMention(row) { return s.addMention.run({ ...row, now: Date.now() }).changes > 0; },
      resolve(meetingId, original, name, meaning, scope) { return s.resolve.run(name, meaning, scope, Date.now(), meetingId, original).changes > 0; },
      dismiss(meetingId, original) { return s.dismiss.run(Date.now(), meetingId, original).changes > 0; },
      clear() { return s.clear.run(Date.now()).changes; },
    };
  },
};
