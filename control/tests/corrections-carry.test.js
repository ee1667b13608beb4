'use strict';
// The user's corrections survive a refinement: replacements of the undo history are made again on
// the refined rows (and stay undoable, with the count the refined rows really hold), an edited row
// goes to the one refined row covering it, meeting rules rewrite the refined rows, and what cannot
// be carried over leaves the history instead of being reported as still done.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const crypto = require('node:crypto');
const { FakeHost, tempDir } = require('./fake-host');
const { TWO_BURSTS: AUDIO, FIRST_BURST: FIRST, SECOND_BURST: SECOND, burstRows: manyRows, installModels, signal, seedMeeting } = require('./processing-helpers');
const { openStore } = require('../src/store/db');
const { startFakeProvider } = require('./fake-provider');
const { replaceFresh, matchEdits, overlapsAny } = require('../src/corrections/carry');
const { scaled } = require('./test-time');

const skip = !process.env.MURLEX_ENGINE_BIN && 'no engine in this build';
const TWO_ROWS = [{ start_ms: FIRST[0], end_ms: FIRST[1], text: 'helo wold' }, { start_ms: SECOND[0], end_ms: SECOND[1], text: 'hullo' }];

function setCorrection(dataDir, id, correction, steps = []) {
  const store = openStore(dataDir);
  try {
    const row = store.db.prepare('SELECT data FROM meetings WHERE id = ?').get(id);
    store.db.prepare('UPDATE meetings SET data = ? WHERE id = ?').run(JSON.stringify({ ...JSON.parse(row.data), correction }), id);
    for (const step of steps) store.corrections.pushStep(id, 'transcript', step, 50);
  } finally { store.close(); }
}

const inRange = ([from, to]) => (segment) => segment.start_ms < to && segment.end_ms > from;

test('carrying rules: fresh replacement is idempotent; edits match one-to-one only', () => {
  const cases = [
    ['plain', 'hello world', 'hello', 'Hallo', 'Hallo world', 1],
    ['replacement containing the find text is not applied twice', 'AI model and AI', 'AI', 'AI model', 'AI model and AI model', 1],
    ['nothing to do', 'hello', 'bye', 'ciao', 'hello', 0],
  ];
  for (const [name, text, find, replacement, expected, count] of cases) {
    const once = replaceFresh(text, find, replacement);
    assert.deepEqual(once, { text: expected, count }, name);
    assert.deepEqual(replaceFresh(once.text, find, replacement), { text: expected, count: 0 }, `${name}, twice`);
  }
  const touched = overlapsAny([
    { track: 'mic', start_ms: 500, end_ms: 2000 }, { track: 'mic', start_ms: 0, end_ms: 100 }, { track: 'mic', start_ms: 600, end_ms: 700 },
    { track: 'system', start_ms: 0, end_ms: 5000 },
  ]);
  const rows = [
    ['between spans', 'mic', 150, 400, false], ['inside a long span that starts earlier than a short one', 'mic', 1500, 1600, true],
    ['only touching an end', 'mic', 100, 150, false], ['other track', 'system', 10, 20, true], ['inside the first', 'mic', 90, 95, true],
    ['after everything', 'mic', 2000, 3000, false], ['no spans on the track', 'phone', 0, 100, false],
  ];
  for (const [name, track, start, end, expected] of rows) assert.equal(touched({ track, start_ms: start, end_ms: end }), expected, name);
  const span = (id, start, end, edited = false) => ({ id, track: 'mic', start_ms: start, end_ms: end, user_edited: edited });
  const edits = [
    ['one old row inside one new row', [span('a', 0, 100, true)], [span('n', 0, 120)], { n: 'a' }, 0],
    ['new row covering two old rows', [span('a', 0, 100, true), span('b', 100, 200)], [span('n', 0, 200)], {}, 1],
    ['old row split over two new rows', [span('a', 0, 200, true)], [span('n1', 0, 100), span('n2', 100, 200)], {}, 1],
    ['other track does not count', [span('a', 0, 100, true), { ...span('b', 0, 100), track: 'system' }], [span('n', 0, 100)], { n: 'a' }, 0],
  ];
  for (const [name, before, after, expected, lost] of edits) {
    const result = matchEdits(before, after);
    assert.deepEqual(Object.fromEntries([...result.pairs].map(([id, old]) => [id, old.id])), expected, name);
    assert.equal(result.lost, lost, name);
  }
});

test('corrections survive refinement and re-refinement', { skip, timeout: scaled(300000) }, async (t) => {
  const dataDir = tempDir();
  t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  installModels(dataDir);
  const pcm = signal(AUDIO);
  const meetings = {
    all: manyRows(), half: manyRows(), edited: TWO_ROWS, wide: [{ start_ms: 500, end_ms: 6000, text: 'helo wold hullo' }],
    legacy: manyRows(), ruled: manyRows(),
  };
  for (const [id, segments] of Object.entries(meetings)) seedMeeting(dataDir, { id, segments, audio: { mic: pcm } });
  // Made by an earlier version: the step does not say what it replaced.
  setCorrection(dataDir, 'legacy', { undo_count: 1, last_replaced: { transcript: 16 } },
    [{ segments: [{ id: 'legacy-s1', before: { text: 'hello world', data: '{}' }, after: { text: 'hullo world', data: '{}' } }], replaced: 16, status: {} }]);
  // A rule whose replacement holds its own find text, and a step of the same correction.
  setCorrection(dataDir, 'ruled', { rules: [{ find: 'hello', replacement: 'hello there', enabled: true }, { find: 'world', replacement: 'WORLD', enabled: false }] });
  const host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
  t.after(() => host.close());
  const KEY = 'sk-test-carry';
  const provider = await startFakeProvider({ key: KEY });
  provider.respond = (record) => ({ text: `ES: ${record.body.messages[record.body.messages.length - 1].content}` });
  t.after(() => provider.close());
  await host.request('summary.config.save', {
    version: 2, enabled: true, language: 'en', provider: 'custom-openai',
    providers: { 'custom-openai': { model: 'fake-model', endpoint: `${provider.url}/v1`, keyReference: `summary-${crypto.randomUUID()}` } }, apiKey: KEY,
  });

  const get = (id) => host.request('meeting.get', { meeting_id: id });
  const replaceIn = async (id, find, replacement, keep = () => true) => {
    const record = await get(id);
    const matches = record.current_segments.filter((s) => s.text.includes(find) && keep(s))
      .map((s) => ({ segment_id: s.id, text: s.text, version: s.version, revision: s.revision, occurrences: [0] }));
    return host.request('segment.correction', { meeting_id: id, action: 'replace', scope: 'transcript', find, replacement, future: false, matches });
  };
  const refine = async (id, extra = {}) => {
    const result = await host.request('meeting.refine', { meeting_id: id, language: 'en', num_speakers: 1, ...extra });
    assert.equal(result.status, 'ready', JSON.stringify(result));
    return get(id);
  };
  const refinedTexts = (record, range) => record.current_segments.filter(inRange(range)).map((s) => s.text);

  const cases = [
    {
      name: 'a replacement in every row is made again on every refined row, and stays undoable',
      id: 'all',
      async before() {
        const record = await replaceIn('all', 'hello', 'Hallo');
        assert.equal(record.correction.last_replaced.transcript, 16);
      },
      async after(record) {
        assert.ok(record.current_segments.length >= 2);
        for (const segment of record.current_segments) {
          assert.equal(segment.version, 'refined');
          assert.match(segment.text, /^Hallo world/, JSON.stringify(segment));
          assert.equal(record.correction.highlights[segment.id], 'Hallo');
        }
        // What the banner reads: one undo step, counting the refined rows' occurrences.
        assert.equal(record.correction.undo_count, 1);
        assert.equal(record.correction.last_replaced.transcript, record.current_segments.length);
        // A second refinement keeps it again.
        const again = await refine('all');
        assert.ok(again.current_segments.every((s) => s.text.startsWith('Hallo world')), JSON.stringify(again.current_segments));
        assert.equal(again.correction.undo_count, 1);
        // Undo takes back exactly the carried replacement.
        const undone = await host.request('segment.correction', { meeting_id: 'all', action: 'undo', scope: 'transcript', find: '' });
        assert.ok(undone.current_segments.every((s) => s.text.startsWith('hello world')), JSON.stringify(undone.current_segments));
        assert.equal(undone.correction.undo_count, 0);
        assert.deepEqual(undone.correction.highlights, {});
      },
    },
    {
      name: 'a replacement in part of the meeting stays in that part',
      id: 'half',
      async before() { await replaceIn('half', 'world', 'planet', inRange(FIRST)); },
      async after(record) {
        assert.ok(refinedTexts(record, FIRST).length && refinedTexts(record, FIRST).every((text) => text.includes('planet')), JSON.stringify(record.current_segments));
        assert.ok(refinedTexts(record, SECOND).length && refinedTexts(record, SECOND).every((text) => text.includes('world')), JSON.stringify(record.current_segments));
        assert.equal(record.correction.last_replaced.transcript, refinedTexts(record, FIRST).length);
        // Translating the refined rows (as the page does after a refinement) translates the
        // corrected words and leaves them, and the history, as they are; a re-refinement keeps them.
        for (const s of record.current_segments) {
          const reply = await host.request('translation.generate', {
            meeting_id: 'half', segment_id: s.id, target_language: 'es', consent: true,
            segment: { text: s.text, start_ms: s.start_ms, end_ms: s.end_ms, speaker: s.speaker, track: s.track, revision: s.revision },
          });
          assert.equal(reply.translation, `ES: ${s.text}`);
        }
        const translated = await get('half');
        assert.deepEqual(translated.current_segments.map((s) => s.text), record.current_segments.map((s) => s.text));
        assert.equal(translated.correction.undo_count, 1);
        const again = await refine('half');
        assert.ok(refinedTexts(again, FIRST).every((text) => text.includes('planet')), JSON.stringify(again.current_segments));
        assert.ok(refinedTexts(again, SECOND).every((text) => text.includes('world')), JSON.stringify(again.current_segments));
      },
    },
    {
      name: 'an edited row goes to the refined row covering it',
      id: 'edited',
      async before() {
        const record = await get('edited');
        const first = record.current_segments[0];
        await host.request('segment.text', { meeting_id: 'edited', segments: [{ segment_id: first.id, text: 'Good morning team', expected: { text: first.text, version: first.version, revision: first.revision } }] });
      },
      async after(record) {
        const first = record.current_segments.filter(inRange(FIRST));
        assert.equal(first.length, 1, JSON.stringify(record.current_segments));
        assert.equal(first[0].text, 'Good morning team');
        assert.equal(first[0].user_edited, true);
        assert.ok(refinedTexts(record, SECOND).every((text) => text.includes('hello')));
        // Saved edits of the refined row still check what the page saw.
        const saved = await host.request('segment.text', { meeting_id: 'edited', segments: [{ segment_id: first[0].id, text: 'Good morning, team', expected: { text: first[0].text, version: first[0].version, revision: first[0].revision } }] });
        assert.equal(saved.current_segments.find((s) => s.id === first[0].id).text, 'Good morning, team');
      },
    },
    {
      name: 'an edit spanning several refined rows cannot be placed: the refined words stand',
      id: 'wide',
      async before() {
        const record = await get('wide');
        const row = record.current_segments[0];
        await host.request('segment.text', { meeting_id: 'wide', segments: [{ segment_id: row.id, text: 'Hello everyone', expected: { text: row.text, version: row.version, revision: row.revision } }] });
      },
      async after(record) {
        assert.ok(record.current_segments.length >= 2);
        assert.ok(record.current_segments.every((s) => s.text.includes('hello') && !s.user_edited), JSON.stringify(record.current_segments));
      },
    },
    {
      name: 'a step that does not say what it replaced is refined only once the user agrees, then leaves the history (no stale count)',
      id: 'legacy',
      confirm: true,
      async before() {
        const asked = await host.request('meeting.refine', { meeting_id: 'legacy', language: 'en', num_speakers: 1 });
        assert.deepEqual(asked, { meeting_id: 'legacy', confirmation_required: 'corrections', replaced: 16 });
        const untouched = await get('legacy');
        assert.equal(untouched.transcript_revision, null);
        assert.equal(untouched.correction.undo_count, 1);
      },
      async after(record) {
        assert.equal(record.transcript_revision, 1);
        assert.equal(record.correction.undo_count, 0);
        assert.equal(record.correction.last_replaced.transcript, 0);
      },
    },
    {
      name: 'enabled rules rewrite the refined rows; a step of the same correction is not made twice',
      id: 'ruled',
      async before() { await replaceIn('ruled', 'hello', 'hello there'); },
      async after(record) {
        for (const segment of record.current_segments) {
          assert.match(segment.text, /^hello there world/, JSON.stringify(segment));
          assert.doesNotMatch(segment.text, /there there|WORLD/);
        }
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      if (c.before) await c.before();
      await c.after(await refine(c.id, c.confirm ? { confirm_corrections: true } : {}));
    });
  }
});
