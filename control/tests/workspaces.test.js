'use strict';
// Workspaces through the control pipe: create / update / order / delete with the trash, assign,
// and what app.initialize sends.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { openStore } = require('../src/store/db');
const { FakeHost, tempDir } = require('./fake-host');

test('workspaces: create, update, order, assign, delete into the trash and back by restore', async () => {
  const dir = tempDir();
  const store = openStore(dir);
  const insert = store.db.prepare("INSERT INTO meetings (id, title, created_at, updated_at) VALUES (?, ?, ?, 0)");
  insert.run('m1', 'One', 3);
  insert.run('m2', 'Two', 2);
  insert.run('m3', 'Three', 1);
  store.close();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    const a = await host.request('workspace.create', { name: '  Research  ', description: ' 研究 ' });
    assert.deepEqual([a.name, a.description, a.position], ['Research', '研究', 0]);
    const b = await host.request('workspace.create', { name: '销售团队' });
    const c = await host.request('workspace.create', { name: 'Ops', description: '' });
    assert.deepEqual([b.position, c.position, b.description], [1, 2, '']);
    const names = async () => (await host.request('workspace.list')).map((w) => w.name);
    assert.deepEqual(await names(), ['Research', '销售团队', 'Ops']);

    const refused = [
      ['workspace.create', { name: '   ' }, 'error.invalid_payload'],
      ['workspace.create', { name: 'x'.repeat(31) }, 'error.invalid_payload'],
      ['workspace.create', { name: 'ok', description: 'x'.repeat(101) }, 'error.invalid_payload'],
      ['workspace.create', { name: 7 }, 'error.invalid_payload'],
      ['workspace.update', { workspace_id: 'nope', updates: { name: 'x' } }, 'error.workspace_not_found'],
      ['workspace.update', { workspace_id: a.id, updates: { name: '' } }, 'error.invalid_payload'],
      ['workspace.update', { workspace_id: a.id, updates: { position: -1 } }, 'error.invalid_payload'],
      ['workspace.update', { order: [1, 2] }, 'error.invalid_payload'],
      ['workspace.get', { workspace_id: 'nope' }, 'error.workspace_not_found'],
      ['workspace.delete', { workspace_id: 'nope' }, 'error.workspace_not_found'],
      ['workspace.assign', { meeting_id: 'm1', workspace_id: 'nope' }, 'error.workspace_not_found'],
      ['workspace.assign', { meeting_id: 'zzz', workspace_id: a.id }, 'error.meeting_not_found'],
    ];
    for (const [channel, payload, code] of refused) {
      await assert.rejects(host.request(channel, payload), { code }, `${channel} ${JSON.stringify(payload)}`);
    }
    assert.equal('x'.repeat(30), (await host.request('workspace.create', { name: 'x'.repeat(30) })).name);
    await host.request('workspace.delete', { workspace_id: (await host.request('workspace.list'))[3].id });

    const edited = await host.request('workspace.update', { workspace_id: a.id, updates: { name: 'R&D', description: '<i>x</i>' } });
    assert.deepEqual([edited.name, edited.description], ['R&D', '<i>x</i>']);
    assert.equal((await host.request('workspace.get', { workspace_id: a.id })).name, 'R&D');
    // Moving in the order: by position, or the whole order at once.
    await host.request('workspace.update', { workspace_id: c.id, updates: { position: 0 } });
    assert.deepEqual(await names(), ['Ops', 'R&D', '销售团队']);
    const reordered = await host.request('workspace.update', { order: [b.id, a.id, b.id] });
    assert.deepEqual(reordered.map((w) => [w.name, w.position]), [['销售团队', 0], ['R&D', 1], ['Ops', 2]]);
    // An order made from a stale list (naming a workspace that is gone) is refused and changes nothing.
    const hidden = (await host.request('workspace.create', { name: 'Gone' })).id;
    await host.request('workspace.delete', { workspace_id: hidden });
    for (const stale of [[c.id, 'unknown', b.id], [c.id, hidden, a.id, b.id]]) {
      await assert.rejects(host.request('workspace.update', { order: stale }), { code: 'error.workspace_not_found' });
    }
    assert.deepEqual(await names(), ['销售团队', 'R&D', 'Ops']);
    const partial = await host.request('workspace.update', { order: [c.id] });
    assert.deepEqual(partial.map((w) => [w.name, w.position]), [['Ops', 0], ['销售团队', 1], ['R&D', 2]]);

    await host.request('workspace.assign', { meeting_id: 'm1', workspace_id: b.id });
    await host.request('workspace.assign', { meeting_id: 'm2', workspace_id: b.id });
    await host.request('workspace.assign', { meeting_id: 'm3', workspace_id: c.id });
    assert.equal((await host.request('workspace.assign', { meeting_id: 'm3', workspace_id: null })).workspace_id, '');
    const list = await host.request('meeting.list');
    assert.deepEqual(list.map((m) => m.workspace_id), [b.id, b.id, '']);

    const deleted = await host.request('workspace.delete', { workspace_id: b.id });
    assert.deepEqual(deleted, { workspace_id: b.id, deleted: true, meetings_moved_to_trash: 2 });
    assert.deepEqual(await names(), ['Ops', 'R&D']);
    assert.deepEqual((await host.request('workspace.list')).map((w) => w.position), [0, 1]);
    assert.deepEqual((await host.request('meeting.list')).map((m) => m.id), ['m3']);
    const trash = (await host.request('meeting.list', { include_deleted: true })).filter((m) => m.deleted_at);
    assert.deepEqual(trash.map((m) => [m.id, m.workspace_id]), [['m1', b.id], ['m2', b.id]]);
    await assert.rejects(host.request('workspace.assign', { meeting_id: 'm1', workspace_id: c.id }), { code: 'error.meeting_deleted' });

    // Restoring one meeting brings its workspace back, at the end of the order.
    const restored = await host.request('meeting.restore', { meeting_id: 'm1' });
    assert.equal(restored.workspace.id, b.id);
    assert.deepEqual(await names(), ['Ops', 'R&D', '销售团队']);
    assert.equal((await host.request('meeting.list')).find((m) => m.id === 'm1').workspace_id, b.id);

    // Deleted again and its last meetings purged: the workspace is gone for good.
    await host.request('workspace.delete', { workspace_id: b.id });
    await host.request('meeting.purge', { meeting_id: 'm1' });
    await host.request('meeting.purge', { meeting_id: 'm2' });
    const db = openStore(dir);
    try {
      assert.equal(db.db.prepare('SELECT COUNT(*) AS n FROM workspaces WHERE id = ?').get(b.id).n, 0);
    } finally { db.close(); }
    assert.deepEqual((await host.request('app.initialize')).workspaces.map((w) => w.name), ['Ops', 'R&D']);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
