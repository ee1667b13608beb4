'use strict';
module.exports = {
  name: 'workspaces',
  migrations: [
    `CREATE TABLE workspaces (
       id TEXT PRIMARY KEY,
       name TEXT NOT NULL,
       position INTEGER NOT NULL DEFAULT 0,
       terms TEXT NOT NULL DEFAULT '[]',
       data TEXT NOT NULL DEFAULT '{}',
       created_at INTEGER NOT NULL,
       updated_at INTEGER NOT NULL
     );`,
  ],
  bind(db) {
    const list = db.prepare('SELECT id, name, position, created_at, updated_at FROM workspaces ORDER BY position, created_at');
    return { list() { return list.all(); } };
  },
};
