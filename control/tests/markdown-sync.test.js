'use strict';
// The summary kept as a Markdown note in a chosen folder: first save, update in place, a note
// edited elsewhere (conflict with a recovery copy, never overwritten), a note that moved, a copy
// after a conflict, cancelled dialogs.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openStore } = require('../src/store/db');
const h = require('./export-helpers');

function setSummary(dataDir, id, markdown) {
  const store = openStore(dataDir);
  const row = store.db.prepare('SELECT data FROM meetings WHERE id = ?').get(id);
  const data = JSON.parse(row.data);
  data.summary_record = { ...data.summary_record, markdown };
  store.db.prepare('UPDATE meetings SET data = ? WHERE id = ?').run(JSON.stringify(data), id);
  store.close();
}

test('the Markdown note is saved, updated in place, and never overwritten once edited elsewhere', async () => {
  const dataDir = h.tempDir('murlex-sync-data-');
  const folder = h.tempDir('murlex-sync-notes-');
  let pick = folder;
  h.seedMeetings(dataDir, [h.fullMeeting('m1'), h.fullMeeting('m2', { summary: null })]);
  const host = h.exportHost({ dataDir, out: folder, folder: () => pick });
  try {
    assert.equal(await host.request('meeting.markdown-target', { meeting_id: 'm1' }), null);
    // A file of the same name that is not ours stays as it is.
    fs.writeFileSync(path.join(folder, 'Q3 plan review draft.md'), 'someone else');
    const first = await host.request('meeting.sync-markdown', { meeting_id: 'm1', mode: 'sync' });
    assert.deepEqual(first, { path: path.join(folder, 'Q3 plan review draft (2).md'), directory: folder });
    assert.equal(fs.readFileSync(path.join(folder, 'Q3 plan review draft.md'), 'utf8'), 'someone else');
    assert.match(fs.readFileSync(first.path, 'utf8'), /^# Q3 plan \/ review: \\<draft\\>\n\n## Decisions\n\n- Ship on Friday/);
    assert.deepEqual(await host.request('meeting.markdown-target', { meeting_id: 'm1' }), first);

    // Unchanged on disk: the new summary replaces it in place.
    setSummary(dataDir, 'm1', '## Decisions\n\n- Ship on Monday');
    assert.deepEqual(await host.request('meeting.sync-markdown', { meeting_id: 'm1', mode: 'sync' }), first);
    assert.match(fs.readFileSync(first.path, 'utf8'), /Ship on Monday/);

    // Edited in another program: a conflict, the edits copied to a recovery file, the note untouched.
    fs.appendFileSync(first.path, '\nmy own line\n');
    setSummary(dataDir, 'm1', '## Decisions\n\n- Ship on Tuesday');
    const conflict = await host.request('meeting.sync-markdown', { meeting_id: 'm1', mode: 'sync' });
    assert.equal(conflict.status, 'conflict');
    assert.equal(path.dirname(conflict.recoveryPath), folder);
    assert.match(path.basename(conflict.recoveryPath), /^Q3 plan review draft \(2\) \(recovered \d{4}-\d\d-\d\d \d{6}\)\.md$/);
    assert.match(fs.readFileSync(conflict.recoveryPath, 'utf8'), /Ship on Monday\n+my own line/);
    assert.match(fs.readFileSync(first.path, 'utf8'), /my own line/);
    assert.doesNotMatch(fs.readFileSync(first.path, 'utf8'), /Tuesday/);
    // Asking again still refuses to overwrite.
    assert.equal((await host.request('meeting.sync-markdown', { meeting_id: 'm1', mode: 'sync' })).status, 'conflict');

    // "copy" writes our version beside it and makes that the note.
    const copy = await host.request('meeting.sync-markdown', { meeting_id: 'm1', mode: 'copy' });
    assert.equal(copy.directory, folder);
    assert.equal(path.basename(copy.path), 'Q3 plan review draft (3).md');
    assert.match(fs.readFileSync(copy.path, 'utf8'), /Ship on Tuesday/);
    assert.deepEqual(await host.request('meeting.markdown-target', { meeting_id: 'm1' }), copy);

    // The note moved away: a conflict without recovery; nothing is written.
    const moved = path.join(folder, 'elsewhere.md');
    fs.renameSync(copy.path, moved);
    const before = fs.readdirSync(folder).sort();
    assert.deepEqual(await host.request('meeting.sync-markdown', { meeting_id: 'm1', mode: 'sync' }), { status: 'conflict' });
    assert.deepEqual(fs.readdirSync(folder).sort(), before);

    // "choose" picks another folder; a cancelled dialog changes nothing.
    const other = h.tempDir('murlex-sync-other-');
    pick = other;
    const chosen = await host.request('meeting.sync-markdown', { meeting_id: 'm1', mode: 'choose' });
    assert.deepEqual(chosen, { path: path.join(other, 'Q3 plan review draft.md'), directory: other });
    pick = null;
    assert.equal(await host.request('meeting.sync-markdown', { meeting_id: 'm1', mode: 'choose' }), null);
    assert.deepEqual(await host.request('meeting.markdown-target', { meeting_id: 'm1' }), chosen);
    fs.rmSync(other, { recursive: true, force: true });

    for (const [payload, code] of [
      [{ meeting_id: 'm2', mode: 'sync' }, 'error.export.nothing'],
      [{ meeting_id: 'm1', mode: 'push' }, 'error.invalid_payload'],
      [{ meeting_id: 'nope', mode: 'sync' }, 'error.meeting_not_found'],
    ]) await assert.rejects(host.request('meeting.sync-markdown', payload), { code }, JSON.stringify(payload));
  } finally {
    await host.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
