'use strict';
// Playback of a stored meeting through the control pipe: "meeting.get" describes the recorded
// tracks (missing, cut short, empty), and "audio.url" hands the host's file address only for
// recordings, never for any other file a page names.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openStore } = require('../src/store/db');
const { FakeHost, tempDir } = require('./fake-host');

function wav(seconds, { claimSeconds = seconds } = {}) {
  const data = Buffer.alloc(Math.round(seconds * 32000));
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + Math.round(claimSeconds * 32000), 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(16000, 24);
  header.writeUInt32LE(32000, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(Math.round(claimSeconds * 32000), 40);
  return Buffer.concat([header, data]);
}

function seed(dir, meetings) {
  const store = openStore(dir);
  const insert = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, folder, data, updated_at)
    VALUES (@id, @title, 0, @duration, @folder, @data, 0)`);
  for (const m of meetings) insert.run({ title: m.id, duration: 4000, folder: '', ...m, data: JSON.stringify(m.data || {}) });
  store.close();
}

function startHost(dir) {
  return new FakeHost({
    env: { MURLEX_DATA_DIR: dir },
    natives: { 'file.url': (args) => `http://127.0.0.1:9/token${encodeURI(args.path)}` },
  });
}

test('meeting.get describes each track: whole, cut short, missing, header only', async () => {
  const dir = tempDir();
  const folder = path.join(dir, 'recordings', 'm1');
  fs.mkdirSync(folder, { recursive: true });
  const files = {
    mic: path.join(folder, 'mic.wav'),
    system: path.join(folder, 'system.wav'),
  };
  fs.writeFileSync(files.mic, wav(2));
  // The header promises 4 s, the file holds 1.5 s: a writer killed before the end.
  fs.writeFileSync(files.system, wav(1.5, { claimSeconds: 4 }));
  const empty = path.join(folder, 'empty.wav');
  fs.writeFileSync(empty, wav(0));
  seed(dir, [
    { id: 'm1', folder, data: { audio_files: files } },
    { id: 'gone', data: { audio_files: { mic: path.join(dir, 'recordings', 'gone', 'mic.wav') } } },
    { id: 'hollow', data: { audio_files: { mic: empty } } },
    { id: 'silent' },
  ]);
  const host = startHost(dir);
  try {
    const record = await host.request('meeting.get', { meeting_id: 'm1' });
    assert.deepEqual(record.audio.playback, files);
    assert.deepEqual(record.audio.tracks.mic, { exists: true, bytes: 44 + 64000, duration_ms: 2000, truncated: false, playable: true });
    assert.deepEqual(record.audio.tracks.system, { exists: true, bytes: 44 + 48000, duration_ms: 1500, truncated: true, playable: true });
    const gone = await host.request('meeting.get', { meeting_id: 'gone' });
    assert.deepEqual(gone.audio.tracks.mic, { exists: false, bytes: 0, duration_ms: null, truncated: false, playable: false });
    const hollow = await host.request('meeting.get', { meeting_id: 'hollow' });
    assert.equal(hollow.audio.tracks.mic.playable, false);
    assert.equal(hollow.audio.tracks.mic.duration_ms, 0);
    const silent = await host.request('meeting.get', { meeting_id: 'silent' });
    assert.deepEqual(silent.audio, { playback: {}, tracks: {} });
    await assert.rejects(host.request('meeting.get', { meeting_id: 'nope' }), { code: 'error.meeting_not_found' });
  } finally {
    await host.close();
  }
});

test('audio.url answers the host address for recordings and refuses every other path', async () => {
  const dir = tempDir();
  const folder = path.join(dir, 'recordings', 'm1');
  fs.mkdirSync(folder, { recursive: true });
  const mic = path.join(folder, 'mic.wav');
  fs.writeFileSync(mic, wav(1));
  fs.writeFileSync(path.join(folder, 'zero.wav'), '');
  // A meeting whose folder lies elsewhere (moved before the recordings folder setting) still plays.
  const elsewhere = tempDir('murlex-elsewhere-');
  const moved = path.join(elsewhere, 'mic.wav');
  fs.writeFileSync(moved, wav(1));
  const secret = path.join(elsewhere, 'secret.txt');
  fs.writeFileSync(secret, 'not audio');
  // A link inside the recordings folder pointing out of it is judged by where it leads.
  fs.symlinkSync(secret, path.join(folder, 'link.wav'));
  // A record that names its file through a linked folder: the file it leads to plays, asked for by
  // its real path; a record that names a file gone since is passed over.
  const spoken = path.join(elsewhere, 'spoken.wav');
  fs.writeFileSync(spoken, wav(1));
  const linkedFolder = path.join(dir, 'linked');
  fs.symlinkSync(elsewhere, linkedFolder);
  seed(dir, [{ id: 'm1', folder, data: { audio_files: { mic } } }, { id: 'm2', data: { audio_files: { mic: moved } } },
    { id: 'm3', data: { audio_files: { mic: path.join(elsewhere, 'gone.wav') } } },
    { id: 'm4', data: { audio_files: { system: path.join(linkedFolder, 'spoken.wav') } } }]);
  const host = startHost(dir);
  try {
    assert.equal(await host.request('audio.url', mic), `http://127.0.0.1:9/token${encodeURI(fs.realpathSync(mic))}`);
    assert.equal(await host.request('audio.url', { path: moved }), `http://127.0.0.1:9/token${encodeURI(fs.realpathSync(moved))}`);
    assert.equal(await host.request('audio.url', { path: spoken }), `http://127.0.0.1:9/token${encodeURI(fs.realpathSync(spoken))}`);
    // "..", relative and odd paths are resolved before they are judged.
    assert.match(await host.request('audio.url', path.join(folder, '..', 'm1', 'mic.wav')), /mic\.wav$/);
    const refused = [
      [secret, 'error.invalid_payload'],
      [path.join(folder, 'link.wav'), 'error.invalid_payload'],
      [path.join(folder, '..', '..', 'murlex.db'), 'error.invalid_payload'],
      ['recordings/m1/mic.wav', 'error.invalid_payload'],
      ['', 'error.invalid_payload'],
      [`${mic}\u0000.txt`, 'error.invalid_payload'],
      [42, 'error.invalid_payload'],
      [{}, 'error.invalid_payload'],
      [path.join(folder, 'missing.wav'), 'error.audio_not_found'],
      [path.join(folder, 'zero.wav'), 'error.audio_not_found'],
      [folder, 'error.audio_not_found'],
    ];
    for (const [payload, code] of refused) {
      await assert.rejects(host.request('audio.url', payload), { code }, JSON.stringify(payload));
    }
    // Only the three recordings ever reached the host's file method.
    const asked = host.nativeCalls.filter((call) => call.method === 'file.url').map((call) => call.args.path);
    assert.ok(asked.every((file) => [mic, moved, spoken].some((named) => file === fs.realpathSync(named))), asked.join('\n'));
  } finally {
    await host.close();
    fs.rmSync(elsewhere, { recursive: true, force: true });
  }
});

test('audio.url reports a host refusal as a missing recording', async () => {
  const dir = tempDir();
  const folder = path.join(dir, 'recordings', 'm1');
  fs.mkdirSync(folder, { recursive: true });
  const mic = path.join(folder, 'mic.wav');
  fs.writeFileSync(mic, wav(1));
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir }, natives: { 'file.url': () => { throw new Error('Expected audio file'); } } });
  try {
    await assert.rejects(host.request('audio.url', mic), { code: 'error.audio_not_found', detail: 'Expected audio file' });
  } finally {
    await host.close();
  }
});
