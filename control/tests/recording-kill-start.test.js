'use strict';
// What a killed service leaves of a meeting it was starting, and what a second service on the same
// data folder does with the meeting the first one is recording.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const Database = require('better-sqlite3');
const { FakeHost, tempDir, until } = require('./fake-host');

const openHost = (dataDir) => new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
const START = { title: 'Standup', audio_tracks: ['mic'], transcribe_later: true };

const storedRow = (dataDir, id) => {
  const db = new Database(path.join(dataDir, 'murlex.db'), { readonly: true });
  try { return db.prepare('SELECT id, status, notes FROM meetings WHERE id = ?').get(id) || null; } finally { db.close(); }
};

async function maintenance(host) {
  await host.request('app.maintain', {});
  return (await host.waitForEvent('app.maintenance', 20000)).event.payload;
}

test('a service killed as it started a meeting: the next start removes the empty meeting, says so, and offers nothing', async () => {
  const dataDir = tempDir();
  try {
    // [what was done before the kill, whether the meeting stays]
    const cases = [
      ['started only', async () => {}, false],
      // A note typed at once is something of the user's: the meeting stays, recovered.
      ['started, a note typed', async (host, id) => host.request('meeting.update', { meeting_id: id, expected_notes: '', updates: { notes: 'Agenda: budget' } }), true],
    ];
    for (const [what, before, kept] of cases) {
      const first = openHost(dataDir);
      const meeting = await first.request('meeting.start', START);
      await before(first, meeting.id).catch((error) => assert.fail(`${what}: ${error.message}`));
      first.child.kill('SIGKILL');
      assert.equal((await first.exited).signal, 'SIGKILL');
      assert.ok(fs.existsSync(path.join(dataDir, 'recordings', meeting.id)), `${what}: the kill left the meeting's folder`);

      const second = openHost(dataDir);
      try {
        const result = await maintenance(second);
        const offered = result.recoverable.map((m) => m.id);
        const announced = second.events.filter((line) => line.event.type === 'meeting.recovered').map((line) => line.event.payload.meeting.id);
        if (kept) {
          assert.deepEqual(offered, [meeting.id], what);
          assert.deepEqual(announced, [meeting.id], what);
          assert.equal(storedRow(dataDir, meeting.id).status, 'recorded', what);
        } else {
          assert.deepEqual(offered, [], `${what}: nothing offered as recovered`);
          assert.deepEqual(announced, [], `${what}: nothing announced`);
          assert.equal(storedRow(dataDir, meeting.id), null, `${what}: the empty meeting is not stored`);
          assert.equal(fs.existsSync(path.join(dataDir, 'recordings', meeting.id)), false, `${what}: nor its folder`);
          assert.ok(!(await second.request('meeting.list', {})).some((m) => m.id === meeting.id), `${what}: nor listed`);
          await until(() => second.stderr.includes(`recording ${meeting.id} was interrupted as it started and held no audio: removed`), `${what}: the log naming it: ${second.stderr}`);
        }
      } finally {
        await second.close();
      }
    }
  } finally {
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('a second service on the data folder leaves the meeting the first is recording alone, and recovers it once the first is killed', async () => {
  const dataDir = tempDir();
  const first = openHost(dataDir);
  let second = null;
  try {
    const meeting = await first.request('meeting.start', START);
    await first.request('meeting.update', { meeting_id: meeting.id, expected_notes: '', updates: { notes: 'Agenda: budget' } });
    second = openHost(dataDir);
    const result = await maintenance(second);
    assert.deepEqual(result.recoverable, [], 'nothing offered while the first service records');
    assert.equal(storedRow(dataDir, meeting.id).status, 'recording');
    assert.equal((await first.request('meeting.get', { meeting_id: meeting.id })).status, 'recording', 'the first service still records it');
    await until(() => second.stderr.includes('another Murlex service is using the data folder: its recordings are left to it'), `the second's log: ${second.stderr}`);

    first.child.kill('SIGKILL');
    await first.exited;
    // The second service takes the folder over and recovers the meeting then.
    const recovered = await second.waitFor((line) => line.event && line.event.type === 'meeting.recovered', 30000);
    assert.equal(recovered.event.payload.meeting.id, meeting.id);
    assert.equal(storedRow(dataDir, meeting.id).status, 'recorded');
  } finally {
    if (first.child.exitCode === null && first.child.signalCode === null) await first.close();
    if (second) await second.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

// A second service on the data folder must not move, empty or remove what the first records: it
// knows the first one's live meeting only from the store.
test('a second service on the data folder refuses in words to move, clear, trash or purge what the first is recording', async () => {
  const dataDir = tempDir();
  const other = tempDir('murlex-other-folder-');
  const first = openHost(dataDir);
  let second = null;
  try {
    const meeting = await first.request('meeting.start', START);
    const folder = path.join(dataDir, 'recordings', meeting.id);
    fs.writeFileSync(path.join(folder, 'mic.wav'), Buffer.alloc(44 + 3200));
    const recorded = fs.readdirSync(folder).sort();
    second = openHost(dataDir);
    await until(() => second.stderr.includes('another Murlex service is using the data folder'), `the second's log: ${second.stderr}`);
    const models = (await second.request('storage.locations', {})).models;
    const REQUESTS = [
      ['move the recordings folder', 'storage.setup-locations', { recordings: path.join(other, 'recordings'), models }, 'error.storage.live_meeting'],
      ['clear the meetings', 'storage.clear', { partition: 'meetings' }, 'error.storage.live_meeting'],
      ['move the meeting to the trash', 'meeting.delete', { meeting_id: meeting.id }, 'error.meeting.active'],
      ['purge the meeting', 'meeting.purge', { meeting_id: meeting.id }, 'error.meeting.active'],
    ];
    for (const [what, channel, payload, code] of REQUESTS) {
      const reply = await second.raw(channel, payload);
      const error = reply.result && reply.result.__murlex_error;
      assert.ok(error, `${what} was answered ${JSON.stringify(reply)}`);
      assert.deepEqual([error.code, error.meeting_id], [code, meeting.id], what);
      assert.match(error.detail, /end it first/, what);
    }
    assert.deepEqual(fs.readdirSync(folder).sort(), recorded, 'the recording is in place');
    assert.equal(fs.existsSync(path.join(other, 'recordings')), false, 'nothing was copied');
    assert.equal(storedRow(dataDir, meeting.id).status, 'recording');
    assert.equal((await first.request('meeting.get', { meeting_id: meeting.id })).deleted_at == null, true, 'not in the trash');

    // Once the first has saved its end, the meeting is the library's like any other.
    await first.request('meeting.stop', { meeting_id: meeting.id, duration_ms: 100 });
    const trashed = await second.raw('meeting.delete', { meeting_id: meeting.id });
    assert.equal(trashed.result && trashed.result.__murlex_error, undefined, JSON.stringify(trashed));
  } finally {
    await first.close();
    if (second) await second.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(other, { recursive: true, force: true });
  }
});
