'use strict';
// The store: one SQLite file (murlex.db) in the data directory, WAL mode, foreign keys on. Each
// table group keeps its own schema version and list of migrations, so groups grow independently;
// each migration runs in one transaction with its version bump.
const fs = require('node:fs');
const path = require('node:path');
const Database = require('better-sqlite3');
const { registerFold, lineFolding, AT_OPEN } = require('./line-folding');

const GROUPS = [
  require('./settings'),
  require('./meetings'),
  require('./workspaces'),
  require('./speakers'),
  require('./glossary'),
  require('./models'),
  require('./processing'),
  require('./corrections'),
  require('./mobile'),
];

function migrate(db, groups = GROUPS) {
  db.exec('CREATE TABLE IF NOT EXISTS schema_versions (name TEXT PRIMARY KEY, version INTEGER NOT NULL)');
  const current = db.prepare('SELECT version FROM schema_versions WHERE name = ?');
  const bump = db.prepare('INSERT INTO schema_versions (name, version) VALUES (?, ?) ON CONFLICT(name) DO UPDATE SET version = excluded.version');
  for (const group of groups) {
    const row = current.get(group.name);
    const from = row ? row.version : 0;
    if (from > group.migrations.length) {
      throw new Error(`the store's ${group.name} tables are newer (version ${from}) than this build knows`);
    }
    for (let version = from; version < group.migrations.length; version += 1) {
      const step = group.migrations[version];
      db.transaction(() => {
        if (typeof step === 'function') step(db); else db.exec(step);
        bump.run(group.name, version + 1);
      })();
    }
  }
}

function openStore(dataDir, { file = 'murlex.db' } = {}) {
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const db = new Database(path.join(dataDir, file));
  db.pragma('journal_mode = WAL');
  db.pragma('foreign_keys = ON');
  db.pragma('busy_timeout = 5000');
  registerFold(db);
  migrate(db);
  // The lines whose folded text is not there yet: few are folded now, many by the service in
  // the background (store.lineFolding.inBackground).
  const folding = lineFolding(db).check();
  if (folding.left() <= AT_OPEN) folding.finish();
  const store = { db, path: path.join(dataDir, file), lineFolding: folding };
  for (const group of GROUPS) if (group.bind) store[group.name] = group.bind(db);
  store.close = () => { if (db.open) db.close(); };
  return store;
}

module.exports = { openStore, migrate, GROUPS };
