'use strict';
// Workspaces: named groups of meetings in a user-chosen order (position). A deleted workspace is
// kept, hidden, while any of its meetings waits in the trash: restoring one of them brings the
// workspace back. It is removed for good once none of its meetings is left.
const crypto = require('node:crypto');

const COLUMNS = 'id, name, description, position, created_at, updated_at';

function toRecord(row) {
  return {
    id: row.id,
    name: row.name,
    description: row.description,
    position: row.position,
    created_at: new Date(row.created_at).toISOString(),
    updated_at: new Date(row.updated_at).toISOString(),
  };
}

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
    `ALTER TABLE workspaces ADD COLUMN description TEXT NOT NULL DEFAULT '';
     ALTER TABLE workspaces ADD COLUMN deleted_at INTEGER;`,
  ],
  bind(db) {
    const list = db.prepare(`SELECT ${COLUMNS} FROM workspaces WHERE deleted_at IS NULL ORDER BY position, created_at`);
    const one = db.prepare(`SELECT ${COLUMNS}, deleted_at FROM workspaces WHERE id = ?`);
    const last = db.prepare('SELECT COALESCE(MAX(position), -1) AS p FROM workspaces WHERE deleted_at IS NULL');
    const insert = db.prepare(`INSERT INTO workspaces (id, name, description, position, created_at, updated_at)
      VALUES (?, ?, ?, ?, ?, ?)`);
    const rename = db.prepare('UPDATE workspaces SET name = ?, description = ?, updated_at = ? WHERE id = ?');
    const place = db.prepare('UPDATE workspaces SET position = ? WHERE id = ?');
    const hide = db.prepare('UPDATE workspaces SET deleted_at = ?, updated_at = ? WHERE id = ?');
    const revive = db.prepare('UPDATE workspaces SET deleted_at = NULL, position = ?, updated_at = ? WHERE id = ? AND deleted_at IS NOT NULL');
    const trashMeetings = db.prepare(`UPDATE meetings SET deleted_at = ?, updated_at = ?
      WHERE workspace_id = ? AND deleted_at IS NULL`);
    const dropIfEmpty = db.prepare(`DELETE FROM workspaces WHERE id = ? AND deleted_at IS NOT NULL
      AND NOT EXISTS (SELECT 1 FROM meetings WHERE workspace_id = ?)`);

    const get = (id) => { const row = one.get(id); return row && row.deleted_at === null ? toRecord(row) : null; };
    const renumber = (ids) => ids.forEach((id, index) => place.run(index, id));

    return {
      list() { return list.all().map(toRecord); },
      get,
      create({ name, description = '' }) {
        const id = crypto.randomUUID();
        const now = Date.now();
        insert.run(id, name, description, last.get().p + 1, now, now);
        return get(id);
      },
      update: db.transaction((id, { name, description, position }) => {
        const current = get(id);
        if (!current) return null;
        rename.run(name ?? current.name, description ?? current.description, Date.now(), id);
        if (position !== undefined) {
          const ids = list.all().map((row) => row.id).filter((other) => other !== id);
          ids.splice(Math.max(0, Math.min(position, ids.length)), 0, id);
          renumber(ids);
        }
        return get(id);
      }),
      // The whole order at once: ids not named keep their relative order after the named ones; a
      // repeated id counts at its first place. An id that is no workspace (any more) changes
      // nothing and is given back as `missing`: the caller's order was made from a stale list.
      reorder: db.transaction((order) => {
        const existing = list.all().map((row) => row.id);
        const missing = order.find((id) => !existing.includes(id));
        if (missing !== undefined) return { missing };
        const named = order.filter((id, index) => order.indexOf(id) === index);
        renumber([...named, ...existing.filter((id) => !named.includes(id))]);
        return { list: list.all().map(toRecord) };
      }),
      // Hides the workspace and moves its meetings to the trash; they keep their workspace id.
      delete: db.transaction((id) => {
        if (!get(id)) return null;
        const now = Date.now();
        const moved = trashMeetings.run(now, now, id).changes;
        hide.run(now, now, id);
        dropIfEmpty.run(id, id);
        renumber(list.all().map((row) => row.id));
        return { moved };
      }),
      // A restored meeting brings its hidden workspace back, at the end of the order.
      revive(id) {
        if (!id) return null;
        const row = one.get(id);
        if (!row) return null;
        if (row.deleted_at !== null) revive.run(last.get().p + 1, Date.now(), id);
        return get(id);
      },
      exists(id) { return Boolean(get(id)); },
      dropIfEmpty(id) { if (id) dropIfEmpty.run(id, id); },
    };
  },
  toRecord,
};
