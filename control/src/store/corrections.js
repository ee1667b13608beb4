'use strict';
// Find-and-replace history (one undo step per transaction, by document) and the workspace term
// dictionary (misheard text → correct text; the public workspace is the empty id).
module.exports = {
  name: 'corrections',
  migrations: [
    `CREATE TABLE correction_steps (
       id INTEGER PRIMARY KEY AUTOINCREMENT,
       meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
       scope TEXT NOT NULL,
       step TEXT NOT NULL,
       created_at INTEGER NOT NULL
     );
     CREATE INDEX correction_steps_meeting ON correction_steps (meeting_id, scope, id);
     CREATE TABLE workspace_terms (
       workspace_id TEXT NOT NULL,
       wrong TEXT NOT NULL,
       correct TEXT NOT NULL,
       post_replace INTEGER NOT NULL DEFAULT 0,
       hotword INTEGER NOT NULL DEFAULT 0,
       updated_at INTEGER NOT NULL,
       PRIMARY KEY (workspace_id, wrong)
     );`,
  ],
  bind(db) {
    const statements = {
      push: db.prepare('INSERT INTO correction_steps (meeting_id, scope, step, created_at) VALUES (?, ?, ?, ?)'),
      last: db.prepare('SELECT id, step FROM correction_steps WHERE meeting_id = ? AND scope = ? ORDER BY id DESC LIMIT 1'),
      drop: db.prepare('DELETE FROM correction_steps WHERE id = ?'),
      all: db.prepare('SELECT id, step FROM correction_steps WHERE meeting_id = ? AND scope = ? ORDER BY id'),
      clear: db.prepare('DELETE FROM correction_steps WHERE meeting_id = ? AND scope = ?'),
      count: db.prepare('SELECT scope, COUNT(*) AS n FROM correction_steps WHERE meeting_id = ? GROUP BY scope'),
      trim: db.prepare(`DELETE FROM correction_steps WHERE meeting_id = ? AND scope = ? AND id NOT IN
          (SELECT id FROM correction_steps WHERE meeting_id = ? AND scope = ? ORDER BY id DESC LIMIT ?)`),
      terms: db.prepare('SELECT wrong, correct, post_replace, hotword FROM workspace_terms WHERE workspace_id = ? ORDER BY wrong'),
      saveTerm: db.prepare(`INSERT INTO workspace_terms (workspace_id, wrong, correct, post_replace, hotword, updated_at)
          VALUES (@workspace_id, @wrong, @correct, @post_replace, @hotword, @updated_at)
          ON CONFLICT(workspace_id, wrong) DO UPDATE SET correct = excluded.correct, post_replace = excluded.post_replace,
          hotword = excluded.hotword, updated_at = excluded.updated_at`),
      removeTerm: db.prepare('DELETE FROM workspace_terms WHERE workspace_id = ? AND wrong = ?'),
    };
    const term = (row) => ({ wrong: row.wrong, correct: row.correct, post_replace: Boolean(row.post_replace), hotword: Boolean(row.hotword) });
    return {
      // Keeps the newest `keep` steps of a document.
      pushStep(meetingId, scope, step, keep) {
        statements.push.run(meetingId, scope, JSON.stringify(step), Date.now());
        statements.trim.run(meetingId, scope, meetingId, scope, keep);
      },
      lastStep(meetingId, scope) {
        const row = statements.last.get(meetingId, scope);
        return row ? { id: row.id, step: JSON.parse(row.step) } : null;
      },
      dropStep(id) { statements.drop.run(id); },
      // Every step of a document, oldest first (a step that cannot be read is given as null).
      steps(meetingId, scope) {
        return statements.all.all(meetingId, scope).map((row) => {
          try { return { id: row.id, step: JSON.parse(row.step) }; } catch (_) { return { id: row.id, step: null }; }
        });
      },
      clearSteps(meetingId, scope) { statements.clear.run(meetingId, scope); },
      counts(meetingId) {
        const out = { transcript: 0, notes: 0, summary: 0 };
        for (const row of statements.count.all(meetingId)) out[row.scope] = row.n;
        return out;
      },
      terms(workspaceId) { return statements.terms.all(workspaceId || '').map(term); },
      saveTerm({ workspaceId, wrong, correct, postReplace, hotword }) {
        statements.saveTerm.run({ workspace_id: workspaceId || '', wrong, correct, post_replace: postReplace ? 1 : 0, hotword: hotword ? 1 : 0, updated_at: Date.now() });
      },
      removeTerm(workspaceId, wrong) { return statements.removeTerm.run(workspaceId || '', wrong).changes > 0; },
    };
  },
};
