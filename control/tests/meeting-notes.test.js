'use strict';
// Notes of a meeting through the control pipe: saving with the expected text (a concurrent edit is
// refused with the text the pages match), the size limit, and note images: stored with the
// meeting, typed by their bytes, at most 10 MiB, served back to the host only.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openStore } = require('../src/store/db');
const { FakeHost, tempDir } = require('./fake-host');

const ID = '0b7a3f52-59c1-4d59-9a7e-3c7d2b8e1f00';
const OTHER = '7f0c2d11-8a3e-4b6f-9d21-5e4c3b2a1f99';

function seed(dir, meetings) {
  const store = openStore(dir);
  const insert = store.db.prepare(`INSERT INTO meetings (id, title, created_at, notes, folder, data, updated_at)
    VALUES (@id, @title, 0, @notes, @folder, '{}', 0)`);
  for (const m of meetings) insert.run({ title: 'Meeting', notes: '', folder: '', ...m });
  store.close();
}

async function withHost(meetings, fn) {
  const dir = tempDir();
  seed(dir, meetings);
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    await fn(host, dir);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(24, 7)]);
const JPEG = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(20, 1)]);
const GIF = Buffer.concat([Buffer.from('GIF89a'), Buffer.alloc(20, 2)]);
const WEBP = Buffer.concat([Buffer.from('RIFF'), Buffer.from([20, 0, 0, 0]), Buffer.from('WEBPVP8 '), Buffer.alloc(12, 3)]);

test('notes save with the expected text; an edit made meanwhile is refused with the conflict text and kept', async () => {
  await withHost([{ id: ID, notes: '# Start' }], async (host) => {
    const saved = await host.request('meeting.update', { meeting_id: ID, expected_notes: '# Start', updates: { notes: '# Start\n\n- desktop' } });
    assert.equal(saved.notes, '# Start\n\n- desktop');
    assert.equal(saved.id, ID);
    // Two editors read the same text; the phone saves first, the desktop's save is then outdated.
    const base = (await host.request('meeting.get', { meeting_id: ID })).notes;
    await host.request('meeting.update', { meeting_id: ID, expected_notes: base, updates: { notes: `${base}\n- phone` } });
    const conflict = await host.request('meeting.update', { meeting_id: ID, expected_notes: base, updates: { notes: `${base}\n- late desktop`, title: 'Renamed' } })
      .then(() => null, (error) => error);
    assert.ok(conflict, 'the outdated save was accepted');
    assert.match(conflict.message, /电脑笔记已更新/);
    assert.equal(conflict.detail, '电脑笔记已更新，请重新核对。');
    const stored = await host.request('meeting.get', { meeting_id: ID });
    assert.equal(stored.notes, '# Start\n\n- desktop\n- phone');
    assert.equal(stored.title, 'Meeting', 'a refused save changes nothing else either');
    // Saving with the stored text as the expected one wins (the conflict dialog's "keep mine").
    const kept = await host.request('meeting.update', { meeting_id: ID, expected_notes: stored.notes, updates: { notes: 'mine' } });
    assert.equal(kept.notes, 'mine');
    // Without an expected text the save is unconditional; the same text again is accepted.
    assert.equal((await host.request('meeting.update', { meeting_id: ID, updates: { notes: 'mine', accepted_suggestion_ids: ['s1'] } })).notes, 'mine');
  });
});

test('notes beyond 5 MiB characters and malformed note updates are refused and change nothing', async () => {
  await withHost([{ id: ID, notes: 'kept' }], async (host) => {
    const limit = 5 * 1024 * 1024;
    const full = await host.request('meeting.update', { meeting_id: ID, updates: { notes: 'x'.repeat(limit) } });
    assert.equal(full.notes.length, limit);
    await host.request('meeting.update', { meeting_id: ID, updates: { notes: 'kept' } });
    const refused = [
      [{ meeting_id: ID, updates: { notes: 'x'.repeat(limit + 1) } }, 'error.invalid_payload'],
      [{ meeting_id: ID, updates: { notes: 42 } }, 'error.invalid_payload'],
      [{ meeting_id: ID, expected_notes: 7, updates: { notes: 'x' } }, 'error.invalid_payload'],
      [{ meeting_id: ID, updates: { notes: 'x', accepted_suggestion_ids: 'a' } }, 'error.invalid_payload'],
      [{ meeting_id: ID, updates: { notes: 'x', accepted_suggestion_ids: [1] } }, 'error.invalid_payload'],
      [{ meeting_id: 'missing', updates: { notes: 'x' } }, 'error.meeting_not_found'],
    ];
    for (const [payload, code] of refused) {
      await assert.rejects(host.request('meeting.update', payload), { code }, JSON.stringify(payload).slice(0, 120));
    }
    assert.equal((await host.request('meeting.get', { meeting_id: ID })).notes, 'kept');
  });
});

test('note images are stored with the meeting, typed by their bytes and served to the host', async () => {
  await withHost([{ id: ID }, { id: OTHER }], async (host, dir) => {
    const saved = [];
    for (const [bytes, type, ext] of [[PNG, 'image/png', 'png'], [JPEG, 'image/jpeg', 'jpg'], [GIF, 'image/gif', 'gif'], [WEBP, 'image/webp', 'webp']]) {
      // The declared type is not trusted: a PNG announced as JPEG is still a PNG.
      const reply = await host.request('meeting.note-image.save', { meeting_id: ID, mime_type: 'image/jpeg', bytes: bytes.toString('base64') });
      const match = new RegExp(`^murlex-note://${ID}/([0-9a-f-]{36}\\.${ext})$`).exec(reply.url);
      assert.ok(match, reply.url);
      assert.ok(fs.readFileSync(path.join(dir, 'recordings', ID, 'note-images', match[1])).equals(bytes));
      const served = await host.request('host.note-image', { meeting_id: ID, filename: match[1] }, 'host');
      assert.deepEqual(served, { type, base64: bytes.toString('base64') });
      saved.push(match[1]);
    }
    assert.equal(new Set(saved).size, 4);
    const file = saved[0];
    const notFound = [
      [{ meeting_id: ID, filename: '../../murlex.db' }, 'error.not_found'],
      [{ meeting_id: ID, filename: '0b7a3f52-59c1-4d59-9a7e-3c7d2b8e1f00.png' }, 'error.not_found'],
      [{ meeting_id: OTHER, filename: file }, 'error.not_found'],
      [{ meeting_id: 'missing', filename: file }, 'error.meeting_not_found'],
      [{ meeting_id: ID }, 'error.invalid_payload'],
    ];
    for (const [payload, code] of notFound) {
      await assert.rejects(host.request('host.note-image', payload, 'host'), { code }, JSON.stringify(payload));
    }
    // A page cannot ask for the host's request (the host refuses it too).
    await assert.rejects(host.request('host.note-image', { meeting_id: ID, filename: file }, 'main'), { code: 'error.unknown_channel' });
    // Purging the meeting removes its images with its folder.
    await host.request('meeting.purge', { meeting_id: ID });
    assert.equal(fs.existsSync(path.join(dir, 'recordings', ID)), false);
  });
});

test('note images that are not PNG, JPEG, GIF or WebP, or larger than 10 MiB, are refused and nothing is stored', async () => {
  await withHost([{ id: ID }], async (host, dir) => {
    const limit = 10 * 1024 * 1024;
    const atLimit = Buffer.concat([PNG, Buffer.alloc(limit - PNG.length)]);
    const ok = await host.request('meeting.note-image.save', { meeting_id: ID, mime_type: 'image/png', bytes: atLimit.toString('base64') });
    assert.match(ok.url, /\.png$/);
    const svg = Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>');
    const refused = [
      ['an SVG announced as PNG', { bytes: svg.toString('base64'), mime_type: 'image/png' }, 'error.invalid_payload'],
      ['HTML', { bytes: Buffer.from('<html>').toString('base64') }, 'error.invalid_payload'],
      ['a RIFF that is not WebP', { bytes: Buffer.concat([Buffer.from('RIFF\0\0\0\0WAVE'), Buffer.alloc(8)]).toString('base64') }, 'error.invalid_payload'],
      ['10 MiB + 1 byte', { bytes: Buffer.concat([atLimit, Buffer.from([0])]).toString('base64') }, 'error.command_too_large'],
      ['far too large', { bytes: 'A'.repeat(20 * 1024 * 1024) }, 'error.command_too_large'],
      ['unpadded base64', { bytes: PNG.toString('base64').replace(/=+$/, '') }, 'error.invalid_payload'],
      ['not base64', { bytes: '%%%%' }, 'error.invalid_payload'],
      ['empty', { bytes: '' }, 'error.invalid_payload'],
      ['no bytes', {}, 'error.invalid_payload'],
      ['an unknown meeting', { bytes: PNG.toString('base64'), meeting_id: 'missing' }, 'error.meeting_not_found'],
    ];
    for (const [name, payload, code] of refused) {
      await assert.rejects(host.request('meeting.note-image.save', { meeting_id: ID, ...payload }), { code }, name);
    }
    const stored = fs.readdirSync(path.join(dir, 'recordings', ID, 'note-images'));
    assert.deepEqual(stored, [ok.url.split('/').pop()], 'only the accepted image was written');
  });
});
