'use strict';
// Settings: one JSON value per key.
module.exports = {
  name: 'settings',
  migrations: [
    `CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at INTEGER NOT NULL)`,
  ],
  bind(db) {
    const getRow = db.prepare('SELECT value FROM settings WHERE key = ?');
    const put = db.prepare(`INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?)
      ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at`);
    const remove = db.prepare('DELETE FROM settings WHERE key = ?');
    return {
      get(key, fallback = null) {
        const row = getRow.get(key);
        if (!row) return fallback;
        try { return JSON.parse(row.value); } catch (_) { return fallback; }
      },
      set(key, value) { put.run(key, JSON.stringify(value), Date.now()); return value; },
      delete(key) { remove.run(key); },
    };
  },
};
