'use strict';
// File names made from meeting titles: whatever the title (Han, emoji sequences, Latin, characters
// unsafe in names), the name keeps its prefix and extension, is cut between characters, and leaves
// room for every name a writer derives from it (counter, temporary file, images folder), so each
// writer really writes it into a folder with the usual 255-byte name limit.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const files = require('../src/export/files');
const { imageFolderFor } = require('../src/export/images');
const h = require('./export-helpers');

const LIMIT = 255;
const bytes = (text) => Buffer.byteLength(text);
const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
// Offsets (UTF-16) where a user-perceived character starts or the text ends.
const boundaries = (text) => new Set([...[...graphemes.segment(text)].map((part) => part.index), text.length]);
const UNSAFE = /[/\\:*?"<>|\u0000-\u001f\u007f]/;

const FAMILY = '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}\u200D\u{1F466}'; // one character, 25 bytes
const FLAG = '\u{1F1E8}\u{1F1F3}';
const LATIN = 'Quarterly planning review with the platform and billing teams, '.repeat(5).slice(0, 300);
const HAN = '季度规划评审会议纪要'.repeat(8); // 80 characters
const MIXED = 'Cafe\u0301 会议 ' + FAMILY + ' Q3 Review – Ünïcödé 🇩🇪 '.repeat(12);
const UNSAFE_TITLE = `../${'a/b\\c:d*e?f"g<h>i|j\u0000k\nl '.repeat(20)}`;

// [case, title, the stem the title gives when nothing has to be cut]
const LONG_TITLES = [
  ['80 Han characters', HAN, HAN],
  ['300 Latin characters', LATIN, LATIN.trim()],
  ['joined emoji and flags', FAMILY.repeat(12) + FLAG.repeat(12), FAMILY.repeat(12) + FLAG.repeat(12)],
  ['mixed scripts, accents and emoji', MIXED, MIXED.replace(/\s+/g, ' ').trim()],
  ['characters unsafe in names', UNSAFE_TITLE, 'a b c d e f g h i j k l '.repeat(20).trim()],
];

test('a name from a long title is cut between characters to leave room for the counter and the temporary file', () => {
  for (const [what, title, whole] of LONG_TITLES) {
    for (const [prefix, extension] of [['', 'md'], ['[会议纪要]', 'docx'], ['[Meeting recording]', 'wav']]) {
      const name = files.exportFileName({ prefix, title, extension });
      const label = `${what} ${prefix} .${extension}: ${name}`;
      const head = prefix ? `${prefix} ` : '';
      assert.ok(name.startsWith(head) && name.endsWith(`.${extension}`), label);
      const stem = name.slice(head.length, name.length - extension.length - 1);
      assert.ok(stem.length > 0 && whole.startsWith(stem), label);
      assert.ok(boundaries(whole).has(stem.length), `cut inside a character: ${label}`);
      assert.ok(name.isWellFormed() && Buffer.from(name).toString('utf8') === name, label);
      assert.doesNotMatch(name, UNSAFE, label);
      // It fits with the writer's additions, and nothing more than one character and a blank was
      // given away for that.
      assert.ok(bytes(name) + files.NAME_RESERVE <= LIMIT, `${bytes(name)} bytes: ${label}`);
      assert.ok(bytes(name) + files.NAME_RESERVE > LIMIT - bytes(FAMILY) - 1, `${bytes(name)} bytes: ${label}`);
      // Every name derived from it fits as well.
      const numbered = files.numberedName(name, 9999);
      assert.ok(numbered.endsWith(` (9999).${extension}`), numbered);
      for (const derived of [numbered, path.basename(files.temporaryBeside(`/out/${numbered}`)), imageFolderFor(name)]) {
        assert.ok(bytes(derived) <= LIMIT, `${bytes(derived)} bytes: ${derived}`);
      }
    }
  }
});

test('short, blank and damaged titles: whole when they fit, a fallback when nothing is left, unpaired halves replaced', () => {
  const cases = [
    [{ prefix: '[Meeting notes]', title: 'Weekly sync', extension: 'md' }, '[Meeting notes] Weekly sync.md'],
    [{ title: '周会 🚀 Review', extension: 'pdf' }, '周会 🚀 Review.pdf'],
    [{ title: '', extension: 'zip' }, 'Meeting.zip'],
    [{ prefix: '[x]', title: '/\\:*?"<>|', extension: 'txt' }, '[x] Meeting.txt'],
    [{ title: ' ..hidden. ', extension: 'md' }, 'hidden.md'],
    [{ title: 'a\uD800b\uDC00c', extension: 'srt' }, 'a\uFFFDb\uFFFDc.srt'],
    // Bidirectional controls would make a name display as another: they are dropped, letters of
    // right-to-left scripts stay.
    [{ title: 'invoice\u202Egpj.exe', extension: 'pdf' }, 'invoicegpj.exe.pdf'],
    [{ prefix: '[\u2067x\u2069]', title: '\u200Fاجتماع\u202B الفريق\u202C\u200E', extension: 'md' }, '[x] اجتماع الفريق.md'],
    [{ title: '\u202E\u2066', extension: 'txt' }, 'Meeting.txt'],
  ];
  for (const [input, expected] of cases) assert.equal(files.exportFileName(input), expected, JSON.stringify(input));
  // A prefix can never push the title out of the name.
  const name = files.exportFileName({ prefix: `[${'前缀'.repeat(100)}]`, title: 'Roadmap', extension: 'md' });
  assert.ok(name.endsWith(' Roadmap.md') && bytes(name) + files.NAME_RESERVE <= LIMIT, name);
  // A single character bigger than what is left is dropped whole, never split.
  assert.equal(files.cutToBytes(`ab${FAMILY}`, 20), 'ab');
  assert.equal(files.cutToBytes('e\u0301e\u0301', 4), 'e\u0301');
});

function setup(meetings, options) {
  const dataDir = h.tempDir('murlex-names-data-');
  const out = h.tempDir('murlex-names-out-');
  h.seedMeetings(dataDir, meetings);
  const host = h.exportHost({ dataDir, out, folder: out, ...options(out) });
  return { dataDir, out, host, async done() { await host.close(); fs.rmSync(dataDir, { recursive: true, force: true }); fs.rmSync(out, { recursive: true, force: true }); } };
}

const leftovers = (folder) => fs.readdirSync(folder).filter((name) => name.endsWith('.partial'));

test('every writer writes long titles: one file, many with equal titles, a ZIP, a name the user typed, the Markdown note and its recovery copy', async () => {
  const HAN100 = '季度规划评审会议纪要'.repeat(10);
  let answer = null;
  const env = setup([
    h.fullMeeting('m1', { title: HAN100 }),
    h.fullMeeting('m2', { title: HAN100 }),
    h.fullMeeting('m3', { title: FAMILY.repeat(12) + MIXED }),
    h.fullMeeting('m4', { title: LATIN }),
  ], (out) => ({ save: (args) => (answer ? path.join(out, answer) : path.join(out, path.basename(args.defaultPath))) }));
  try {
    // One file under the name the save dialog proposed.
    const one = await env.host.request('meeting.export', { meeting_id: 'm1', content: 'transcript', format: 'srt', filename_prefix: '[字幕]' });
    const proposed = path.basename(env.host.dialogs.at(-1)[1].defaultPath);
    assert.equal(path.basename(one.path), proposed);
    assert.ok(proposed.startsWith(`[字幕] ${HAN100.slice(0, 40)}`) && proposed.endsWith('.srt'), proposed);
    assert.match(fs.readFileSync(one.path, 'utf8'), /Welcome, let us begin/);

    // Many meetings, two with the same long title: the second takes a counter and still fits.
    const many = await env.host.request('meeting.export-many', {
      meeting_ids: ['m1', 'm2', 'm3', 'm4'], format: 'md', content: 'notes', filename_prefix: '[Meeting notes]',
    });
    assert.deepEqual(many.results.map((result) => [result.meeting_id, typeof result.path]), [['m1', 'string'], ['m2', 'string'], ['m3', 'string'], ['m4', 'string']]);
    const [first, second] = many.results.map((result) => path.basename(result.path));
    assert.equal(second, first.replace(/\.md$/, ' (2).md'));
    for (const result of many.results) assert.match(fs.readFileSync(result.path, 'utf8'), /Ship on Friday/);

    // A ZIP of several contents: its own name and its entries' names fit.
    const zip = await env.host.request('meeting.export-bundle', { meeting_id: 'm3', mode: 'save', items: [
      { content: 'notes', format: 'md', filename_prefix: '[Meeting notes]' }, { content: 'transcript', format: 'json', filename_prefix: '[Transcript]' },
    ] });
    assert.ok(zip.paths[0].endsWith('.zip'));
    const entries = Object.keys(await h.readZip(zip.paths[0]));
    assert.equal(entries.length, 2);
    for (const entry of entries) assert.ok(bytes(entry) <= LIMIT - files.NAME_RESERVE, entry);

    // A name the user typed in the dialog at the very limit is written as it is; one without the
    // extension gets it and stays within the limit.
    answer = `${'é'.repeat(126)}.md`;
    assert.equal(bytes(answer), LIMIT);
    const typed = await env.host.request('meeting.export', { meeting_id: 'm4', content: 'mynotes', format: 'md' });
    assert.equal(path.basename(typed.path), answer);
    answer = '议'.repeat(84);
    const extended = await env.host.request('meeting.export', { meeting_id: 'm4', content: 'mynotes', format: 'txt' });
    assert.ok(path.basename(extended.path).endsWith('.txt') && bytes(path.basename(extended.path)) <= LIMIT, extended.path);
    assert.match(fs.readFileSync(extended.path, 'utf8'), /check the budget/);
    answer = null;

    // Every file is there, under a name of at most 255 bytes, and no temporary file is left.
    for (const name of fs.readdirSync(env.out)) assert.ok(bytes(name) <= LIMIT, name);
    assert.deepEqual(leftovers(env.out), []);
  } finally {
    await env.done();
  }
});

test('the Markdown note of a long title is saved, and its recovery copy after an edit elsewhere fits beside it', async () => {
  const env = setup([h.fullMeeting('m1', { title: FAMILY.repeat(20) + HAN })], (out) => ({ folder: () => out }));
  try {
    const note = await env.host.request('meeting.sync-markdown', { meeting_id: 'm1', mode: 'choose' });
    assert.ok(path.basename(note.path).startsWith(FAMILY) && note.path.endsWith('.md'), note.path);
    fs.appendFileSync(note.path, '\nmy own line\n');
    const store = require('../src/store/db').openStore(env.dataDir);
    const row = store.db.prepare('SELECT data FROM meetings WHERE id = ?').get('m1');
    const data = JSON.parse(row.data);
    data.summary_record.markdown = '## Decisions\n\n- Ship on Tuesday';
    store.db.prepare('UPDATE meetings SET data = ? WHERE id = ?').run(JSON.stringify(data), 'm1');
    store.close();
    const conflict = await env.host.request('meeting.sync-markdown', { meeting_id: 'm1', mode: 'sync' });
    assert.equal(conflict.status, 'conflict');
    assert.ok(conflict.recoveryPath, 'a recovery copy was written');
    assert.match(path.basename(conflict.recoveryPath), /\(recovered \d{4}-\d\d-\d\d \d{6}\)\.md$/);
    assert.ok(bytes(path.basename(conflict.recoveryPath)) <= LIMIT);
    assert.match(fs.readFileSync(conflict.recoveryPath, 'utf8'), /my own line/);
    assert.deepEqual(leftovers(env.out), []);
  } finally {
    await env.done();
  }
});
