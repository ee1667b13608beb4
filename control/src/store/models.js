'use strict';
// What the model library knows about each catalogue entry on this machine: installed where,
// downloading, paused, failed.
module.exports = {
  name: 'models',
  migrations: [
    `CREATE TABLE model_state (
       id TEXT PRIMARY KEY,
       status TEXT NOT NULL,
       path TEXT,
       received INTEGER NOT NULL DEFAULT 0,
       total INTEGER NOT NULL DEFAULT 0,
       error TEXT,
       updated_at INTEGER NOT NULL
     );`,
    // The failure's code beside its text, so the library can word the cause.
    'ALTER TABLE model_state ADD COLUMN error_code TEXT;',
  ],
  bind(db) {
    const get = db.prepare('SELECT * FROM model_state WHERE id = ?');
    const all = db.prepare('SELECT * FROM model_state');
    const put = db.prepare(`INSERT INTO model_state (id, status, path, received, total, error, error_code, updated_at)
      VALUES (@id, @status, @path, @received, @total, @error, @error_code, @updated_at)
      ON CONFLICT(id) DO UPDATE SET status = excluded.status, path = excluded.path, received = excluded.received,
        total = excluded.total, error = excluded.error, error_code = excluded.error_code, updated_at = excluded.updated_at`);
    const remove = db.prepare('DELETE FROM model_state WHERE id = ?');
    return {
      get(id) { return get.get(id) || null; },
      all() { return all.all(); },
      put(row) {
        put.run({ path: null, received: 0, total: 0, error: null, error_code: null, ...row, updated_at: Date.now() });
      },
      delete(id) { remove.run(id); },
    };
  },
};
