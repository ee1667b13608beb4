'use strict';
// The library's meeting operations through the control pipe: update (title, date, workspace),
// delete / restore / purge with the recording folder, search, and the totals.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openStore } = require('../src/store/db');
const { recordingFolder } = require('../src/meetings');
const { FakeHost, tempDir } = require('./fake-host');

function seed(dir, meetings) {
  const store = openStore(dir);
  const insert = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, summary, folder, workspace_id, data, updated_at)
    VALUES (@id, @title, @created, @duration, @summary, @folder, @workspace, @data, 0)`);
  const segment = store.db.prepare('INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, text) VALUES (?, ?, 1, 0, 1000, ?)');
  for (const [index, m] of meetings.entries()) {
    insert.run({ created: Date.UTC(2026, 0, 10 - index), duration: 60000, summary: '', folder: '', workspace: null, data: '{}', ...m });
    if (m.text) segment.run(`${m.id}-1`, m.id, m.text);
  }
  store.close();
}

function writeFolder(folder, files = ['mix.wav']) {
  fs.mkdirSync(folder, { recursive: true });
  for (const file of files) fs.writeFileSync(path.join(folder, file), 'RIFF');
}

test('meeting.update changes the title, the meeting date and the workspace, and refuses bad values', async () => {
  const dir = tempDir();
  seed(dir, [{ id: 'a', title: 'Old title' }]);
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    const renamed = await host.request('meeting.update', { meeting_id: 'a', updates: { title: '  新的标题 <b>  ' } });
    assert.equal(renamed.title, '新的标题 <b>');
    const dated = await host.request('meeting.update', { meeting_id: 'a', updates: { meeting_date: '2026-02-28' } });
    assert.equal(dated.meeting_date, '2026-02-28');
    assert.equal((await host.request('meeting.update', { meeting_id: 'a', updates: { meeting_date: null } })).meeting_date, null);
    const workspace = await host.request('workspace.create', { name: 'Team' });
    assert.equal((await host.request('meeting.update', { meeting_id: 'a', updates: { workspace_id: workspace.id } })).workspace_id, workspace.id);
    assert.equal((await host.request('meeting.update', { meeting_id: 'a', updates: { workspace_id: null } })).workspace_id, '');
    const refused = [
      [{ meeting_id: 'a', updates: { title: '   ' } }, 'error.invalid_payload'],
      [{ meeting_id: 'a', updates: { title: 'x'.repeat(201) } }, 'error.invalid_payload'],
      [{ meeting_id: 'a', updates: { meeting_date: '2026-02-30' } }, 'error.invalid_payload'],
      [{ meeting_id: 'a', updates: { meeting_date: '28/02/2026' } }, 'error.invalid_payload'],
      [{ meeting_id: 'a', updates: { workspace_id: 'nope' } }, 'error.workspace_not_found'],
      [{ meeting_id: 'a', updates: {} }, 'error.invalid_payload'],
      [{ meeting_id: 'a' }, 'error.invalid_payload'],
      [{ meeting_id: 'missing', updates: { title: 'x' } }, 'error.meeting_not_found'],
      [{ updates: { title: 'x' } }, 'error.invalid_payload'],
    ];
    for (const [payload, code] of refused) {
      await assert.rejects(host.request('meeting.update', payload), { code }, JSON.stringify(payload));
    }
    assert.equal((await host.request('meeting.list')).find((m) => m.id === 'a').title, '新的标题 <b>');
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('delete moves to the trash, restore brings back, purge removes the record and only its folder', async () => {
  const dir = tempDir();
  const recordings = path.join(dir, 'recordings');
  seed(dir, [
    { id: 'a', title: 'Keep me', text: 'alpha words' },
    { id: 'b', title: 'Purge me', text: 'beta words' },
    { id: 'c', title: 'Own folder', folder: 'custom/c-folder' },
    { id: 'example', title: 'Example', data: JSON.stringify({ is_example: true }) },
  ]);
  writeFolder(path.join(recordings, 'a'));
  writeFolder(path.join(recordings, 'b'), ['mix.wav', 'mic.wav']);
  writeFolder(path.join(recordings, 'custom', 'c-folder'));
  writeFolder(path.join(recordings, 'example'));
  fs.writeFileSync(path.join(recordings, 'b-sibling.txt'), 'not part of b');
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    assert.deepEqual(await host.request('meeting.delete', { meeting_id: 'b' }), { meeting_id: 'b', deleted: true, purged: false });
    assert.deepEqual((await host.request('meeting.list')).map((m) => m.id), ['a', 'c', 'example']);
    assert.deepEqual((await host.request('meeting.search', { query: 'beta' })).map((m) => m.id), []);
    assert.ok(fs.existsSync(path.join(recordings, 'b', 'mix.wav')), 'the trash keeps the audio');
    const trashed = (await host.request('meeting.list', { include_deleted: true })).find((m) => m.id === 'b');
    assert.ok(trashed.deleted_at);

    const restored = await host.request('meeting.restore', { meeting_id: 'b' });
    assert.equal(restored.meeting.deleted_at, null);
    assert.deepEqual((await host.request('meeting.search', { query: 'beta' })).map((m) => m.id), ['b']);

    await host.request('meeting.delete', { meeting_id: 'b' });
    const purged = await host.request('meeting.purge', { meeting_id: 'b' });
    assert.deepEqual(purged, { meeting_id: 'b', deleted: true, purged: true, folder_removed: true });
    assert.equal(fs.existsSync(path.join(recordings, 'b')), false);
    assert.ok(fs.existsSync(path.join(recordings, 'a', 'mix.wav')));
    assert.ok(fs.existsSync(path.join(recordings, 'b-sibling.txt')));
    await assert.rejects(host.request('meeting.restore', { meeting_id: 'b' }), { code: 'error.meeting_not_found' });

    // A folder column relative to the recordings folder.
    await host.request('meeting.purge', { meeting_id: 'c' });
    assert.equal(fs.existsSync(path.join(recordings, 'custom', 'c-folder')), false);
    assert.ok(fs.existsSync(path.join(recordings, 'custom')));

    // Example meetings are removed outright, audio included.
    const example = await host.request('meeting.delete', { meeting_id: 'example' });
    assert.equal(example.purged, true);
    assert.equal(fs.existsSync(path.join(recordings, 'example')), false);
    assert.deepEqual((await host.request('meeting.list', { include_deleted: true })).map((m) => m.id), ['a']);
    for (const channel of ['meeting.delete', 'meeting.restore', 'meeting.purge']) {
      await assert.rejects(host.request(channel, { meeting_id: 'zzz' }), { code: 'error.meeting_not_found' }, channel);
      await assert.rejects(host.request(channel, {}), { code: 'error.invalid_payload' }, channel);
    }
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('purge never removes anything outside the recordings folder', async () => {
  const dir = tempDir();
  const recordings = path.join(dir, 'recordings');
  const outside = path.join(dir, 'outside');
  writeFolder(outside, ['precious.txt']);
  writeFolder(path.join(recordings, 'linked-parent'));
  fs.symlinkSync(outside, path.join(recordings, 'escape'));
  seed(dir, [
    { id: 'dotdot', title: 'a', folder: '../outside' },
    { id: 'absolute', title: 'b', folder: outside },
    { id: 'root', title: 'c', folder: '.' },
    { id: 'through-link', title: 'd', folder: 'escape/inner' },
    { id: 'link-itself', title: 'e', folder: 'escape' },
  ]);
  writeFolder(path.join(outside, 'inner'));
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    for (const id of ['dotdot', 'absolute', 'root', 'through-link']) {
      const reply = await host.request('meeting.purge', { meeting_id: id });
      assert.equal(reply.folder_removed, false, id);
      assert.equal(reply.purged, true, id);
    }
    // The link inside the recordings folder is removed as a link; what it points at stays.
    assert.equal((await host.request('meeting.purge', { meeting_id: 'link-itself' })).folder_removed, true);
    assert.equal(fs.existsSync(path.join(recordings, 'escape')), false);
    assert.ok(fs.existsSync(path.join(outside, 'precious.txt')));
    assert.ok(fs.existsSync(path.join(outside, 'inner', 'mix.wav')));
    assert.ok(fs.existsSync(path.join(recordings, 'linked-parent', 'mix.wav')));
    assert.match(host.stderr, /outside the recordings folder/);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  assert.equal(recordingFolder('/data/recordings', { id: 'x', folder: '' }).path, '/data/recordings/x');
  assert.equal(recordingFolder('/data/recordings', { id: '..', folder: '' }), null);
});

test('meeting.search through the pipe, and the totals in metrics.record', async () => {
  const dir = tempDir();
  seed(dir, [
    { id: 'a', title: 'Design review', text: '界面设计需要调整', summary: '# 摘要', duration: 120000 },
    { id: 'b', title: 'Other', text: 'Привет!', duration: 60000 },
  ]);
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    const [hit] = await host.request('meeting.search', { query: '设计' });
    assert.equal(hit.id, 'a');
    assert.equal(hit.snippets[0].matched_term, '设计');
    // Read on the store's reader thread, whose connection folds every alphabet too.
    assert.deepEqual((await host.request('meeting.search', { query: 'ПРИВЕТ' })).map((m) => m.id), ['b']);
    for (const [payload, code] of [[{}, 'error.invalid_payload'], [{ query: 5 }, 'error.invalid_payload'], [{ query: 'x'.repeat(201) }, 'error.invalid_payload']]) {
      await assert.rejects(host.request('meeting.search', payload), { code });
    }
    assert.deepEqual(await host.request('meeting.search', { query: '' }), []);
    const totals = await host.request('metrics.record', {});
    assert.deepEqual({ ...totals, sessions: undefined, app_duration_ms: undefined }, {
      meeting_count: 2, meeting_duration_ms: 180000, subtitle_characters: 8 + 7, summary_characters: 4,
      sessions: undefined, app_duration_ms: undefined,
    });
    await host.request('meeting.delete', { meeting_id: 'b' });
    assert.equal((await host.request('metrics.record', {})).meeting_count, 1);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
