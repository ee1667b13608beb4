'use strict';
// Find and replace, undo, meeting rules, segment edits and workspace terms through the service.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { FakeHost, tempDir } = require('./fake-host');
const { seedMeetings } = require('./meeting-fixtures');
const { openStore } = require('../src/store/db');
const { scaled } = require('./test-time');

const LONG = 'x'.repeat(3990);

function fixture() {
  return [
    {
      id: 'm1', status: 'recorded', workspace_id: 'w1', notes: 'Notes: aaaa and api', summary: '# Summary\nAPI plan',
      segments: [
        { id: 's1', text: 'aaaa' },
        { id: 's2', text: 'API and api', translation: 'API y api' },
        { id: 's3', text: 'nothing here' },
        { id: 's4', text: LONG + 'aa' },
      ],
    },
    { id: 'live', status: 'recording', segments: [{ id: 'l1', text: 'foo bar foo' }] },
    { id: 'big', status: 'recorded', segments: Array.from({ length: 501 }, (_, i) => ({ id: `b${i}`, text: `q${i}` })) },
    { id: 'wide', status: 'recorded', segments: Array.from({ length: 16 }, (_, i) => ({ id: `w${i}`, text: 'z'.repeat(3899) + 'q' })) },
  ];
}

async function withService(fn) {
  const dir = tempDir();
  seedMeetings(dir, fixture());
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    await fn(host);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const seg = (record, id) => record.current_segments.find((s) => s.id === id);
const group = (record, id, occurrences) => {
  const s = seg(record, id);
  return { segment_id: id, text: s.text, version: s.version, revision: s.revision, occurrences };
};
const replace = (host, fields) => host.request('segment.correction', { meeting_id: 'm1', action: 'replace', scope: 'transcript', future: false, ...fields });

test('replace: occurrences are literal, case-sensitive and non-overlapping; each case changes exactly what was chosen', async () => {
  await withService(async (host) => {
    const cases = [
      { name: 'aa in aaaa, both occurrences', id: 's1', find: 'aa', replacement: 'b', occurrences: [0, 1], text: 'bb' },
      { name: 'aa in aaaa, second only (offset 2)', id: 's1', find: 'aa', replacement: 'b', occurrences: [1], text: 'aab' },
      { name: 'lower-case api leaves API', id: 's2', find: 'api', replacement: 'REST', occurrences: [0], text: 'API and REST' },
      { name: 'API is its own occurrence 0', id: 's2', find: 'API', replacement: 'Gateway', occurrences: [0], text: 'Gateway and api' },
    ];
    for (const c of cases) {
      const before = await host.request('meeting.get', { meeting_id: 'm1' });
      const after = await replace(host, { find: c.find, replacement: c.replacement, matches: [group(before, c.id, c.occurrences)] });
      assert.equal(seg(after, c.id).text, c.text, c.name);
      assert.equal(seg(after, c.id).revision, seg(before, c.id).revision + 1, c.name);
      assert.equal(after.correction.highlights[c.id], c.replacement, c.name);
      for (const other of before.current_segments.filter((s) => s.id !== c.id)) assert.equal(seg(after, other.id).text, other.text, c.name);
      // Put the segment back for the next case.
      await host.request('segment.correction', { meeting_id: 'm1', action: 'undo', scope: 'transcript' });
    }
    const record = await host.request('meeting.get', { meeting_id: 'm1' });
    // An occurrence that does not exist (only one "api" in s2) is a changed text, not a silent no-op.
    await assert.rejects(replace(host, { find: 'api', replacement: 'x', matches: [group(record, 's2', [1])] }), { code: 'error.transcript_conflict' });
    for (const [fields, why] of [
      [{ find: 'aa', replacement: 'aa', matches: [group(record, 's1', [0])] }, 'same text'],
      [{ find: 'aa', replacement: '  ', matches: [group(record, 's1', [0])] }, 'blank replacement'],
      [{ find: 'aa', replacement: 'b', matches: [] }, 'nothing selected'],
      [{ find: 'aa', replacement: 'b', matches: [group(record, 's1', [0]), group(record, 's1', [1])] }, 'a segment twice'],
    ]) await assert.rejects(replace(host, fields), { code: 'error.invalid_payload' }, why);
  });
});

test('replace: a segment changed after the preview refuses the whole batch and writes nothing', async () => {
  await withService(async (host) => {
    const preview = await host.request('meeting.get', { meeting_id: 'm1' });
    // A concurrent edit of s2 (another window, a live update) after the preview was read.
    const s2 = seg(preview, 's2');
    await host.request('segment.text', { meeting_id: 'm1', segments: [{ segment_id: 's2', text: 'API and api!', expected: { text: s2.text, version: s2.version, revision: s2.revision } }] });
    await assert.rejects(replace(host, { find: 'a', replacement: 'A', matches: [group(preview, 's1', [0]), group(preview, 's2', [1])] }),
      { code: 'error.transcript_conflict' });
    const after = await host.request('meeting.get', { meeting_id: 'm1' });
    assert.equal(seg(after, 's1').text, 'aaaa', 's1 was not written although it came first');
    assert.equal(seg(after, 's1').revision, 1);
    assert.equal(after.correction.undo_count, 0);
    // Same text but a newer revision is a conflict too.
    const stale = { ...group(after, 's1', [0]), revision: 0 };
    await assert.rejects(replace(host, { find: 'a', replacement: 'A', matches: [stale] }), { code: 'error.transcript_conflict' });
  });
});

test('replace: batch limits answer error.transcript_limit and change nothing', async () => {
  await withService(async (host) => {
    const big = await host.request('meeting.get', { meeting_id: 'big' });
    const groups = big.current_segments.map((s) => ({ segment_id: s.id, text: s.text, version: s.version, revision: s.revision, occurrences: [0] }));
    const onBig = (matches) => host.request('segment.correction', { meeting_id: 'big', action: 'replace', scope: 'transcript', find: 'q', replacement: 'Q', matches });
    await assert.rejects(onBig(groups), { code: 'error.transcript_limit' }, '501 segments');
    const ok = await onBig(groups.slice(0, 500));
    assert.equal(ok.current_segments.filter((s) => s.text.startsWith('Q')).length, 500, '500 segments is allowed');

    const m1 = await host.request('meeting.get', { meeting_id: 'm1' });
    await assert.rejects(replace(host, { find: 'aa', replacement: 'bbbbbbbbbbbbbbb', matches: [group(m1, 's4', [0])] }),
      { code: 'error.transcript_limit' }, 'one segment over 4000');
    assert.equal(seg(await host.request('meeting.get', { meeting_id: 'm1' }), 's4').text, LONG + 'aa');

    const wide = await host.request('meeting.get', { meeting_id: 'wide' });
    const wideGroups = wide.current_segments.map((s) => ({ segment_id: s.id, text: s.text, version: s.version, revision: s.revision, occurrences: [0] }));
    const onWide = (replacement, matches) => host.request('segment.correction', { meeting_id: 'wide', action: 'replace', scope: 'transcript', find: 'q', replacement, matches });
    // 16 × 3,900 = 62,400 resulting characters: over the batch total although each segment fits.
    await assert.rejects(onWide('QQ', wideGroups), { code: 'error.transcript_limit' });
    const fifteen = await onWide('QQ', wideGroups.slice(0, 15));
    assert.equal(fifteen.current_segments.filter((s) => s.text.endsWith('QQ')).length, 15);
  });
});

test('undo restores exactly what the replacement changed, per document, and refuses over a later edit', async () => {
  await withService(async (host) => {
    const original = await host.request('meeting.get', { meeting_id: 'm1' });
    const first = await replace(host, { find: 'a', replacement: 'e', matches: [group(original, 's1', [0, 2]), group(original, 's2', [1])] });
    assert.equal(seg(first, 's1').text, 'eaea');
    assert.equal(seg(first, 's2').text, 'API and epi');
    assert.equal(first.correction.undo_count, 1);
    assert.equal(first.correction.last_replaced.transcript, 3, 'three occurrences in two segments');
    assert.deepEqual(first.correction.stale_translations, ['s2'], 'the translated segment is stale');
    assert.equal(first.correction.summary_stale, true);
    const second = await replace(host, { find: 'nothing', replacement: 'something', matches: [group(first, 's3', [0])] });
    assert.equal(second.correction.undo_count, 2);
    assert.equal(second.correction.last_replaced.transcript, 1);
    const notes = await host.request('segment.correction', { meeting_id: 'm1', action: 'replace', scope: 'notes', find: 'api', replacement: 'API',
      document: { text: original.notes, occurrences: [0] } });
    assert.equal(notes.notes, 'Notes: aaaa and API');
    assert.deepEqual(notes.correction.document_undo_counts, { notes: 1, summary: 0 });
    assert.deepEqual(notes.correction.last_replaced, { transcript: 1, notes: 1, summary: 0 });
    assert.equal(notes.correction.undo_count, 2, 'the notes step is not a transcript step');

    const undoTranscript = () => host.request('segment.correction', { meeting_id: 'm1', action: 'undo', scope: 'transcript' });
    const afterOne = await undoTranscript();
    assert.equal(seg(afterOne, 's3').text, 'nothing here');
    assert.equal(afterOne.notes, 'Notes: aaaa and API', 'undoing the transcript leaves the notes');
    assert.equal(afterOne.correction.last_replaced.transcript, 3, 'the step Undo would now take back');
    const back = await undoTranscript();
    // Segments, revisions, marks and stale flags are what they were before the first replace.
    assert.deepEqual(back.current_segments, original.current_segments);
    assert.deepEqual(back.correction.highlights, {});
    assert.deepEqual(back.correction.stale_translations, []);
    assert.equal(back.correction.summary_stale, false);
    assert.equal(back.correction.undo_count, 0);
    assert.equal(back.correction.last_replaced.transcript, 0);
    await assert.rejects(undoTranscript(), { code: 'error.transcript_conflict' }, 'nothing left to undo');

    // An edit after a replacement: undo would throw the edit away, so it is refused.
    const again = await replace(host, { find: 'aaaa', replacement: 'bbbb', matches: [group(back, 's1', [0])] });
    const s1 = seg(again, 's1');
    await host.request('segment.text', { meeting_id: 'm1', segments: [{ segment_id: 's1', text: 'bbbb!', expected: { text: s1.text, version: s1.version, revision: s1.revision } }] });
    await assert.rejects(undoTranscript(), { code: 'error.transcript_conflict' });
    assert.equal(seg(await host.request('meeting.get', { meeting_id: 'm1' }), 's1').text, 'bbbb!');

    const notesUndo = await host.request('segment.correction', { meeting_id: 'm1', action: 'undo', scope: 'notes' });
    assert.equal(notesUndo.notes, original.notes);
    const corrected = host.events.map((line) => line.event).filter((e) => e.type === 'transcript.corrected');
    assert.ok(corrected.length >= 6 && corrected.every((e) => e.payload.meeting.id === 'm1'));
  });
});

test('notes and summary: the document must be the one previewed; the summary record is rewritten', async () => {
  await withService(async (host) => {
    const stale = host.request('segment.correction', { meeting_id: 'm1', action: 'replace', scope: 'summary', find: 'API', replacement: 'Gateway',
      document: { text: '# Summary\nAPI plan (old)', occurrences: [0] } });
    await assert.rejects(stale, { code: 'error.transcript_conflict' });
    const done = await host.request('segment.correction', { meeting_id: 'm1', action: 'replace', scope: 'summary', find: 'API', replacement: 'Gateway',
      document: { text: '# Summary\nAPI plan', occurrences: [0] } });
    assert.equal(done.summary.data.markdown, '# Summary\nGateway plan');
    assert.equal(done.correction.document_undo_counts.summary, 1);
  });
});

test('meeting rules: kept when asked for later segments, changing one needs the agreed old replacement, disable', async () => {
  await withService(async (host) => {
    const live = await host.request('meeting.get', { meeting_id: 'live' });
    const body = (fields) => ({ meeting_id: 'live', action: 'replace', scope: 'transcript', find: 'foo', future: true, ...fields });
    const first = await host.request('segment.correction', body({ replacement: 'Foo', matches: [group(live, 'l1', [0])] }));
    assert.deepEqual(first.correction.rules, [{ find: 'foo', replacement: 'Foo', enabled: true }]);
    const next = () => [group(first, 'l1', [0])];
    await assert.rejects(host.request('segment.correction', body({ replacement: 'FOO', matches: next() })), { code: 'error.transcript_rule_conflict' });
    await assert.rejects(host.request('segment.correction', body({ replacement: 'FOO', matches: next(), confirm_rule: true, expected_rule_replacement: 'other' })),
      { code: 'error.transcript_conflict' });
    const changed = await host.request('segment.correction', body({ replacement: 'FOO', matches: next(), confirm_rule: true, expected_rule_replacement: 'Foo' }));
    assert.deepEqual(changed.correction.rules, [{ find: 'foo', replacement: 'FOO', enabled: true }]);
    assert.equal(seg(changed, 'l1').text, 'Foo bar FOO');
    const disabled = await host.request('segment.correction', { meeting_id: 'live', action: 'disable', find: 'foo', scope: 'transcript' });
    assert.deepEqual(disabled.correction.rules, [{ find: 'foo', replacement: 'FOO', enabled: false }]);
    // Without "future" no rule is kept.
    const m1 = await host.request('meeting.get', { meeting_id: 'm1' });
    const once = await replace(host, { find: 'nothing', replacement: 'all', matches: [group(m1, 's3', [0])] });
    assert.deepEqual(once.correction.rules, []);
  });
});

test('segment.text: checked edits mark the segment edited; bad input is refused', async () => {
  await withService(async (host) => {
    const record = await host.request('meeting.get', { meeting_id: 'm1' });
    const s3 = seg(record, 's3');
    const expected = { text: s3.text, version: s3.version, revision: s3.revision };
    const send = (segments) => host.request('segment.text', { meeting_id: 'm1', segments });
    await assert.rejects(send([{ segment_id: 's3', text: '   ', expected }]), { code: 'error.invalid_payload' });
    await assert.rejects(send([{ segment_id: 's3', text: 'y'.repeat(4001), expected }]), { code: 'error.invalid_payload' });
    await assert.rejects(send([{ segment_id: 'nope', text: 'y', expected }]), { code: 'error.segment_not_found' });
    await assert.rejects(send([{ segment_id: 's3', text: 'y', expected: { ...expected, text: 'other' } }]), { code: 'error.transcript_conflict' });
    const saved = await send([{ segment_id: 's3', text: '  edited  ', expected }]);
    assert.equal(saved.id, 'm1');
    assert.equal(seg(saved, 's3').text, 'edited');
    assert.equal(seg(saved, 's3').user_edited, true);
    assert.equal(seg(saved, 's3').revision, 2);
    await assert.rejects(host.request('segment.text', { meeting_id: 'gone', segments: [] }), { code: 'error.meeting_not_found' });
  });
});

test('workspace terms: remembered from a replacement, saved, removed, checked', async () => {
  await withService(async (host) => {
    const record = await host.request('meeting.get', { meeting_id: 'm1' });
    await replace(host, { find: 'nothing', replacement: 'Nothing', matches: [group(record, 's3', [0])], remember: { workspace_id: 'w1', post_replace: true, hotword: true } });
    assert.deepEqual(await host.request('workspace.terms', { workspace_id: 'w1' }), [{ wrong: 'nothing', correct: 'Nothing', post_replace: true, hotword: true }]);
    const list = await host.request('workspace.term.save', { workspace_id: 'w1', wrong: ' 城被 ', correct: '城北', post_replace: false, hotword: true });
    assert.deepEqual(list.map((t) => [t.wrong, t.correct]), [['nothing', 'Nothing'], ['城被', '城北']]);
    assert.deepEqual(await host.request('workspace.term.save', { workspace_id: 'w1', wrong: 'nothing', remove: true }),
      [{ wrong: '城被', correct: '城北', post_replace: false, hotword: true }]);
    assert.deepEqual(await host.request('workspace.terms', { workspace_id: '' }), [], 'the public workspace has its own list');
    await assert.rejects(host.request('workspace.term.save', { workspace_id: 'w1', wrong: 'a'.repeat(81), correct: 'b' }), { code: 'error.invalid_payload' });
    await assert.rejects(host.request('workspace.term.save', { workspace_id: 'nope', wrong: 'a', correct: 'b' }), { code: 'error.workspace_not_found' });
    const m1 = await host.request('meeting.get', { meeting_id: 'm1' });
    await assert.rejects(replace(host, { find: 'here', replacement: 'h'.repeat(81), matches: [group(m1, 's3', [0])], remember: { workspace_id: 'w1' } }),
      { code: 'error.invalid_payload' }, 'a remembered term over 80 characters');
    assert.equal(seg(await host.request('meeting.get', { meeting_id: 'm1' }), 's3').text, 'Nothing here', 'nothing written with the refused term');
  });
});

test('new segments of a live meeting take its enabled rules and the post-replace terms; an oversized result keeps the recognised text', () => {
  const dir = tempDir();
  seedMeetings(dir, [{ id: 'live', status: 'recording', workspace_id: 'w1', segments: [] }]);
  const store = openStore(dir);
  const events = [];
  const ctx = { registry: { handle() {} }, store, host: { emit: (type, payload) => events.push({ type, payload }) }, log() {}, services: {} };
  try {
    require('../src/corrections').register(ctx);
    const corrections = ctx.services.corrections;
    store.corrections.saveTerm({ workspaceId: 'w1', wrong: '城被', correct: '城北', postReplace: true, hotword: true });
    store.corrections.saveTerm({ workspaceId: 'w1', wrong: 'ignored', correct: 'x', postReplace: false, hotword: false });
    const data = JSON.parse(store.db.prepare('SELECT data FROM meetings WHERE id = ?').get('live').data);
    data.correction = { rules: [{ find: 'foo', replacement: 'Foo', enabled: true }, { find: 'off', replacement: 'ON', enabled: false }] };
    store.db.prepare('UPDATE meetings SET data = ? WHERE id = ?').run(JSON.stringify(data), 'live');
    assert.equal(corrections.newSegmentText('live', 'foo off 城被 ignored'), 'Foo off 城北 ignored');
    assert.deepEqual(ctx.services.glossary.hotwords('w1'), ['城北']);
    const long = 'foo'.repeat(1300);
    data.correction.rules[0].replacement = 'Fooo';
    store.db.prepare('UPDATE meetings SET data = ? WHERE id = ?').run(JSON.stringify(data), 'live');
    assert.equal(corrections.newSegmentText('live', long), long);
    assert.equal(events.at(-1).payload.code, 'error.transcript_rule_limit');
    assert.ok(corrections.record('live').correction.rules.every((r) => !r.enabled), 'the rules were disabled');
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('stale marks clear once the segment is translated again and a new summary is written', { timeout: scaled(60000) }, async (t) => {
  const { startFakeProvider } = require('./fake-provider');
  const crypto = require('node:crypto');
  const KEY = 'sk-test-stale';
  const provider = await startFakeProvider({ key: KEY });
  provider.respond = (record) => {
    const messages = record.body.messages;
    const user = messages[messages.length - 1].content;
    if (messages[0].content.startsWith('Translate')) return { text: `ES: ${user}` };
    if (messages[0].content.startsWith('You take meeting minutes')) {
      const line = user.split('\n').map((l) => /^\[(S\d+)\] [\d:]+(?: [^:]*)?: (.*)$/.exec(l)).find(Boolean);
      return { text: line ? `decision | ${line[2]} | ${line[1]}` : '' };
    }
    return { text: 'A short overview.' };
  };
  t.after(() => provider.close());
  await withService(async (host) => {
    const ref = `summary-${crypto.randomUUID()}`;
    const endpoint = `${provider.url}/v1`;
    await host.request('summary.config.save', {
      version: 2, enabled: true, language: 'en', provider: 'custom-openai',
      providers: { 'custom-openai': { model: 'fake-model', endpoint, keyReference: ref } }, apiKey: KEY,
    });
    const before = await host.request('meeting.get', { meeting_id: 'm1' });
    const after = await replace(host, { find: 'api', replacement: 'REST', matches: [group(before, 's2', [0])] });
    assert.deepEqual(after.correction.stale_translations, ['s2']);
    assert.equal(after.correction.summary_stale, true);
    const s2 = seg(after, 's2');
    const reply = await host.request('translation.generate', {
      meeting_id: 'm1', segment_id: 's2', segment: { text: s2.text, start_ms: 0, end_ms: 1000, speaker: '', track: 'mic', revision: s2.revision },
      target_language: 'es', consent: true,
    });
    assert.equal(reply.translation, 'ES: API and REST');
    let record = await host.request('meeting.get', { meeting_id: 'm1' });
    assert.deepEqual(record.correction.stale_translations, [], 'translated from the corrected text');
    assert.equal(record.correction.summary_stale, true, 'the summary still predates the correction');
    assert.equal(record.correction.undo_count, 1, 'the undo history is kept');
    await host.request('summary.generate', { meeting_id: 'm1', provider: 'custom-openai', endpoint, model: 'fake-model', format: 'openai', key_reference: ref, language: 'en', consent: true });
    record = await host.request('meeting.get', { meeting_id: 'm1' });
    assert.equal(record.correction.summary_stale, false);
  });
});
