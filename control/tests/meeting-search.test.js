'use strict';
// Meeting search over the store: English words, Chinese and Japanese substrings, short queries
// through the substring fallback, and queries full of SQL / FTS / pattern syntax taken literally.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { openStore } = require('../src/store/db');
const { tempDir } = require('./fake-host');

function seed(store) {
  const meeting = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, deleted_at, data, updated_at)
    VALUES (?, ?, ?, ?, ?, ?, 0)`);
  const segment = store.db.prepare(`INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, speaker, text)
    VALUES (?, ?, ?, ?, ?, ?, ?)`);
  const speakers = JSON.stringify({ speakers: [{ id: 'S1', name: 'Alice Wong' }, { id: 'S2', name: '王小明' }] });
  meeting.run('en', 'Quarterly budget review', Date.UTC(2026, 0, 5), 1800000, null, '{}');
  segment.run('en-1', 'en', 1, 0, 4000, 'Alice Wong', 'We need to cut the marketing budget by ten percent.');
  segment.run('en-2', 'en', 2, 4000, 9000, '王小明', 'Growth was 100% in Q3, near the target (roughly).');
  segment.run('en-3', 'en', 3, 9000, 12000, 'Alice Wong', 'Use the "quoted" name_with_underscores and a * star.');
  meeting.run('zh', '产品规划会议', Date.UTC(2026, 0, 4), 600000, null, speakers);
  segment.run('zh-1', 'zh', 1, 0, 3000, 'S2', '我们下个季度的预算需要重新分配到研发部门。');
  segment.run('zh-2', 'zh', 2, 3000, 6000, 'S1', '用户反馈说搜索功能太慢了');
  meeting.run('ja', '週次定例', Date.UTC(2026, 0, 3), 900000, null, '{}');
  segment.run('ja-1', 'ja', 1, 0, 3000, '佐藤', '来週の打ち合わせは東京オフィスで行います。');
  segment.run('ja-2', 'ja', 2, 3000, 5000, '佐藤', 'カタカナのテストです');
  meeting.run('gone', 'Deleted budget sync', Date.UTC(2026, 0, 2), 60000, Date.UTC(2026, 0, 6), '{}');
  segment.run('gone-1', 'gone', 1, 0, 1000, '', 'budget talk that was deleted');
  meeting.run('long', 'Long one', Date.UTC(2026, 0, 1), 60000, null, '{}');
  segment.run('long-1', 'long', 1, 0, 1000, '', `${'x'.repeat(300)} needle-in-haystack ${'y'.repeat(300)}`);
}

// Statements that write a meeting of one minute (id, title, created_at, deleted_at, data) and a
// line of one second in it (id, meeting, seq, speaker, text).
function writers(store) {
  return {
    meeting: store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, deleted_at, data, updated_at)
      VALUES (?, ?, ?, 60000, ?, ?, 0)`),
    segment: store.db.prepare(`INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, speaker, text)
      VALUES (?, ?, ?, 0, 1000, ?, ?)`),
  };
}

test('meeting search finds words across a meeting, speakers by name, phrases and beginnings, and takes any other syntax as plain text', () => {
  const dir = tempDir();
  const store = openStore(dir);
  try {
    seed(store);
    const ids = (query, options) => store.meetings.search(query, options).map((m) => m.id);
    const cases = [
      // [query, expected meeting ids (newest first)]
      ['budget', ['en']],
      ['BUDGET', ['en']],
      ['marketing budget', ['en']],
      ['budget ten', ['en']],
      ['budget 研发', []],
      ['预算', ['zh']],
      ['重新分配', ['zh']],
      ['研发部门', ['zh']],
      ['搜索功能', ['zh']],
      ['规划', ['zh']],
      ['打ち合わせ', ['ja']],
      ['東京', ['ja']],
      ['カタカナ', ['ja']],
      ['週', ['ja']],
      ['佐藤', ['ja']],
      // Segments hold the speaker's name, or an id that the meeting's speaker list names: both
      // are found by the name; an internal "spk-N" id is never what a person types.
      ['Alice', ['en', 'zh']],
      ['王小明', ['en', 'zh']],
      ['spk', []],
      // Terms anywhere in the meeting: different lines, the title, a speaker's name.
      ['cut target', ['en']],
      ['quarterly 王小明', ['en']],
      ['预算 搜索', ['zh']],
      ['Alice 搜索功能', ['zh']],
      // A quoted phrase is one term; a trailing star asks for a beginning.
      ['"cut the  marketing"', ['en']],
      ['"marketing cut"', []],
      // A phrase is looked up by the trigrams across its blanks, then compared whole: the words
      // of "percent ten" and the letters across its blank are all in one line, not the phrase.
      ['"by ten percent"', ['en']],
      ['"percent ten"', []],
      ['"ten percent. t"', []],
      ['"alice wong"', ['en', 'zh']],
      ['mark* budg*', ['en']],
      ['打ち*', ['ja']],
      ['Q3', ['en']],
      ['q', ['en']],
      ['%', ['en']],
      ['100%', ['en']],
      ['_', ['en']],
      ['name_with', ['en']],
      ['"', ['en']],
      ['"quoted"', ['en']],
      ['"\\"quoted\\""', []],
      ['*', ['en']],
      ['(', ['en']],
      ['(roughly)', ['en']],
      ['NEAR', ['en']],
      ['NEAR(budget', []],
      ['budget OR zzz', []],
      ['text:budget', []],
      ["'; DROP TABLE meetings; --", []],
      ['.*', ['en']],
      ['x*y', []],
      ['needle-in-haystack', ['long']],
      ['nothing-like-this', []],
      ['   ', []],
      ['\u0000', []],
      ['\u0000budget\u0007', ['en']],
      ['\uD800', []],
    ];
    // Both plans (the index for rare terms, the newest-first walk for common ones) agree.
    for (const [query, expected] of cases) {
      for (const plan of [null, 'index', 'scan']) assert.deepEqual(ids(query, { plan }), expected, `${JSON.stringify(query)} ${plan}`);
    }
    assert.equal(store.meetings.count(), 4, 'the store is intact after the injection attempt');
    assert.deepEqual(ids('budget', { includeDeleted: true }), ['en', 'gone']);
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('search results carry snippets with the speaker, the matched term and a window of long text', () => {
  const dir = tempDir();
  const store = openStore(dir);
  try {
    seed(store);
    const [en] = store.meetings.search('budget');
    assert.equal(en.title, 'Quarterly budget review');
    assert.equal(en.created_at, '2026-01-05T00:00:00.000Z');
    assert.equal(en.duration_ms, 1800000);
    assert.equal(en.title_match, true);
    assert.deepEqual(en.matched_terms, ['budget']);
    assert.deepEqual(en.snippets, [{
      segment_id: 'en-1', start_ms: 0, end_ms: 4000, speaker_name: 'Alice Wong',
      text: 'We need to cut the marketing budget by ten percent.', matched_term: 'budget',
    }]);
    const [zh] = store.meetings.search('研发 预算');
    assert.deepEqual(zh.snippets.map((s) => [s.speaker_name, s.matched_term]), [['王小明', '预算']]);
    assert.equal(zh.title_match, false);
    const [ja] = store.meetings.search('テスト');
    assert.equal(ja.snippets[0].speaker_name, '佐藤');
    const [long] = store.meetings.search('needle');
    const text = long.snippets[0].text;
    assert.ok(text.startsWith('…') && text.endsWith('…') && text.includes('needle-in-haystack'), text);
    assert.ok(text.length < 140);
    // A match in the speaker's name only.
    const [byName] = store.meetings.search('Alice').filter((m) => m.id === 'en');
    assert.equal(byName.snippets[0].matched_term, '');
    assert.deepEqual(byName.matched_terms, ['Alice']);
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the search index follows segment inserts, edits and deletes, and a meeting purge', () => {
  const dir = tempDir();
  const store = openStore(dir);
  try {
    seed(store);
    const db = store.db;
    const rows = () => db.prepare('SELECT COUNT(*) AS n FROM segment_search').get().n;
    const before = rows();
    db.prepare("UPDATE segments SET text = '改成新的说法：里程碑' WHERE id = 'zh-1'").run();
    assert.deepEqual(store.meetings.search('预算').map((m) => m.id), []);
    assert.deepEqual(store.meetings.search('里程碑').map((m) => m.id), ['zh']);
    db.prepare("DELETE FROM segments WHERE id = 'zh-2'").run();
    assert.deepEqual(store.meetings.search('搜索功能').map((m) => m.id), []);
    assert.equal(rows(), before - 1);
    store.meetings.purge('en');
    assert.equal(rows(), before - 4);
    assert.equal(db.prepare('SELECT COUNT(*) AS n FROM segment_search_keys').get().n, before - 4);
    assert.deepEqual(store.meetings.search('marketing').map((m) => m.id), []);
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('titles, speaker names and letters are found through their indexes after renames, edits and a purge', () => {
  const dir = tempDir();
  const store = openStore(dir);
  try {
    seed(store);
    const db = store.db;
    const ids = (query) => store.meetings.search(query, { plan: 'index' }).map((m) => m.id);
    const rows = () => db.prepare('SELECT COUNT(*) AS n FROM meeting_search').get().n;
    assert.equal(rows(), 5);
    db.prepare("UPDATE meetings SET title = 'Zeppelin planning' WHERE id = 'ja'").run();
    assert.deepEqual(ids('zeppelin'), ['ja']);
    assert.deepEqual(ids('週次定例'), []);
    const renamed = JSON.stringify({ speakers: [{ id: 'S1', name: 'Beatrice Long' }, 'not a speaker', { id: 'S2' }] });
    db.prepare('UPDATE meetings SET data = ? WHERE id = ?').run(renamed, 'zh');
    assert.deepEqual(ids('beatrice'), ['zh']);
    // The old name is still a line's speaker in the English meeting only.
    assert.deepEqual(ids('Alice'), ['en']);
    db.prepare("UPDATE meetings SET data = 'not json' WHERE id = 'zh'").run();
    assert.deepEqual(ids('beatrice'), []);
    // Letters follow new titles, lines and speakers; a purge takes the meeting's letters away.
    db.prepare("UPDATE meetings SET title = 'Zeppelin § planning' WHERE id = 'ja'").run();
    assert.deepEqual(ids('§'), ['ja']);
    db.prepare("INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, speaker, text) VALUES ('zh-3', 'zh', 3, 6000, 7000, '¤', '¶')").run();
    assert.deepEqual(ids('¶'), ['zh']);
    assert.deepEqual(ids('¤'), ['zh']);
    db.prepare("UPDATE segments SET text = 'ÿ' WHERE id = 'zh-3'").run();
    assert.deepEqual(ids('ÿ'), ['zh']);
    assert.deepEqual(ids('¶'), [], 'an edited letter is gone from the results');
    const longText = `${'x'.repeat(5000)}þ`;
    db.prepare("INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, text) VALUES ('long-2', 'long', 2, 1000, 2000, ?)").run(longText);
    assert.deepEqual(ids('þ'), ['long'], 'a letter past the listed positions is still found');
    // A term walked by its case pattern is looked for in the meetings listed for its letters,
    // which follow the same edits (a letter past the listed positions included).
    const walked = (query) => store.meetings.search(query, { plan: 'scan' }).map((m) => m.id);
    db.prepare("UPDATE meetings SET title = 'Бюджет review' WHERE id = 'en'").run();
    db.prepare('UPDATE meetings SET data = ? WHERE id = ?').run(JSON.stringify({ speakers: [{ id: 'S1', name: 'Жанна' }] }), 'long');
    db.prepare("INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, text) VALUES ('long-3', 'long', 3, 2000, 3000, ?)").run(`${'x'.repeat(5000)} Ёлка`);
    assert.deepEqual([walked('бюджет'), walked('ЖАННА'), walked('ёлка'), walked('Ё')], [['en'], ['long'], ['long'], ['long']]);
    store.meetings.purge('ja');
    assert.equal(db.prepare("SELECT COUNT(*) AS n FROM meeting_letters WHERE meeting_id = 'ja'").get().n, 0);
    assert.equal(rows(), 4);
    assert.equal(db.prepare('SELECT COUNT(*) AS n FROM meeting_search_keys').get().n, 4);
    assert.deepEqual(ids('zeppelin'), []);
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a rare term, or a short one with rare letters, is answered from the indexes without reading the other meetings', () => {
  const dir = tempDir();
  const store = openStore(dir);
  try {
    seed(store);
    // The meetings whose clauses the search evaluated: each compares its title, lowered.
    const titles = new Set(store.db.prepare('SELECT title FROM meetings').all().map((row) => row.title));
    let read = new Set();
    store.db.function('lower', { deterministic: false }, (text) => {
      if (titles.has(text)) read.add(text);
      return text === null ? null : String(text).replace(/[A-Z]+/g, (c) => c.toLowerCase());
    });
    const count = (query) => { read = new Set(); const found = store.meetings.search(query).map((m) => m.id); return [found, [...read].sort()]; };
    // [query, meetings found, titles of the meetings read]
    const cases = [
      ['(*) [near]', [], []],
      ['"budget" OR (roughly)', ['en'], ['Quarterly budget review']],
      ['週次定例', ['ja'], ['週次定例']],
      // A term of one or two characters: the meetings that have its letters.
      ['q', ['en'], ['Quarterly budget review']],
      ['*', ['en'], ['Quarterly budget review']],
      ['-', ['long'], ['Long one']],
      ['%_', [], ['Quarterly budget review']],
      ['()', [], ['Quarterly budget review']],
      ['z', [], []],
      ['週', ['ja'], ['週次定例']],
    ];
    for (const [query, found, readTitles] of cases) assert.deepEqual(count(query), [found, readTitles], query);
    // Without the indexes the meetings are walked (not the deleted one).
    read = new Set();
    assert.deepEqual(store.meetings.search('q', { plan: 'scan' }).map((m) => m.id), ['en']);
    assert.deepEqual([...read].sort(), ['Long one', 'Quarterly budget review', '产品规划会议', '週次定例']);
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('segments written before the search index existed are indexed by its migration', () => {
  const dir = tempDir();
  const Database = require('better-sqlite3');
  const { migrate, GROUPS } = require('../src/store/db');
  const db = new Database(`${dir}/murlex.db`);
  try {
    const meetings = GROUPS.find((group) => group.name === 'meetings');
    migrate(db, [{ ...meetings, migrations: meetings.migrations.slice(0, 1) }]);
    db.prepare("INSERT INTO meetings (id, title, created_at, updated_at) VALUES ('m', 'Old', 1, 1)").run();
    db.prepare("INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, text) VALUES ('s', 'm', 1, 0, 1, '旧的会议记录')").run();
    db.prepare(`INSERT INTO meetings (id, title, created_at, updated_at, data) VALUES ('n', 'Kickoff', 2, 2, '{"speakers":[{"id":"A","name":"Grace"}]}')`).run();
    db.close();
    const store = openStore(dir);
    assert.deepEqual(store.meetings.search('会议记录').map((m) => m.id), ['m']);
    assert.deepEqual(store.meetings.search('kickoff', { plan: 'index' }).map((m) => m.id), ['n']);
    assert.deepEqual(store.meetings.search('grace', { plan: 'index' }).map((m) => m.id), ['n']);
    assert.deepEqual(store.meetings.search('录', { plan: 'index' }).map((m) => m.id), ['m']);
    assert.deepEqual(store.meetings.search('G', { plan: 'index' }).map((m) => m.id), ['n']);
    store.close();
  } finally {
    if (db.open) db.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('search is case-insensitive in every alphabet, through every plan', () => {
  const dir = tempDir();
  const store = openStore(dir);
  try {
    seed(store);
    const meeting = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, data, updated_at)
      VALUES (?, ?, ?, 60000, ?, 0)`);
    const segment = store.db.prepare(`INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, speaker, text)
      VALUES (?, ?, 1, 0, 1000, ?, ?)`);
    meeting.run('ru', 'Планёрка', Date.UTC(2026, 1, 4), JSON.stringify({ speakers: [{ id: 'S1', name: 'Мария Иванова' }] }));
    segment.run('ru-1', 'ru', 'S1', 'Привет всем, начнём с бюджета.');
    meeting.run('de', 'Wochenplan', Date.UTC(2026, 1, 3), '{}');
    segment.run('de-1', 'de', '', 'Über das Budget sprechen wir morgen.');
    meeting.run('el', 'Σύσκεψη', Date.UTC(2026, 1, 2), '{}');
    segment.run('el-1', 'el', 'Ωρίων', 'Η ΟΔΟΣ είναι κλειστή.');
    meeting.run('tr', 'Toplantı', Date.UTC(2026, 1, 1), '{}');
    segment.run('tr-1', 'tr', '', 'İstanbul ofisi kapalı.');
    const ids = (query, plan) => store.meetings.search(query, { plan }).map((m) => m.id);
    const cases = [
      // [query, expected meeting ids (newest first)]
      ['привет', ['ru']],
      ['Привет', ['ru']],
      ['ПРИВЕТ ВСЕМ', ['ru']],
      ['"привет всем"', ['ru']],
      ['"МАРИЯ ИВАНОВА"', ['ru']],
      ['"всем привет"', []],
      ['ПЛАНЁРКА', ['ru']],
      ['МАРИЯ', ['ru']],
      ['мария', ['ru']],
      ['ё', ['ru']],
      ['Ё', ['ru']],
      ['über', ['de']],
      ['ÜBER budget', ['de']],
      ['Ü', ['de']],
      // Final sigma and sigma are one letter; a lone capital omega finds the small one too.
      ['οδος', ['el']],
      ['ΟΔΟΣ', ['el']],
      ['ΣΎΣΚΕΨΗ', ['el']],
      ['ω', ['el']],
      ['Ω', ['el']],
      ['ωρίων', ['el']],
      // The dotted capital I and the dotless i are letters of their own (no language's rules).
      ['İstanbul', ['tr']],
      ['istanbul', []],
      ['toplantı', ['tr']],
      ['TOPLANTI', []],
      // Scripts without case are unaffected.
      ['预算', ['zh']],
      ['カタカナ', ['ja']],
    ];
    for (const [query, expected] of cases) {
      for (const plan of [null, 'index', 'scan']) assert.deepEqual(ids(query, plan), expected, `${JSON.stringify(query)} ${plan}`);
    }
    // The snippet window and the matched term are found in the folded text.
    const [ru] = store.meetings.search('ПРИВЕТ');
    assert.deepEqual([ru.matched_terms, ru.snippets.map((s) => [s.text, s.matched_term, s.speaker_name])],
      [['ПРИВЕТ'], [['Привет всем, начнём с бюджета.', 'ПРИВЕТ', 'Мария Иванова']]]);
    const [el] = store.meetings.search('σύσκεψη');
    assert.equal(el.title_match, true);
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the search folds each letter as the trigram indexes do, so an index never leaves out a line the comparison finds', () => {
  const Database = require('better-sqlite3');
  const { foldForSearch } = require('../src/store/search-fold');
  const db = new Database(':memory:');
  try {
    db.exec(`CREATE VIRTUAL TABLE t USING fts5(x, tokenize = 'trigram');
      CREATE VIRTUAL TABLE v USING fts5vocab(t, 'instance');`);
    const insert = db.prepare('INSERT INTO t (rowid, x) VALUES (?, ?)');
    db.transaction(() => {
      for (let cp = 0x41; cp <= 0x1ffff; cp += 1) {
        // Surrogates are not text; the two noncharacters are read as U+FFFD by the tokenizer.
        if ((cp >= 0xd800 && cp <= 0xdfff) || cp === 0xfffe || cp === 0xffff) continue;
        insert.run(cp, `qq${String.fromCodePoint(cp)}`);
      }
    })();
    const differ = [];
    for (const { doc, term } of db.prepare("SELECT doc, term FROM v WHERE term >= 'qq' AND term < 'qr'").all()) {
      const letter = String.fromCodePoint(doc);
      const folded = foldForSearch(`qq${letter}`);
      if (folded !== term) differ.push(`U+${doc.toString(16)} ${letter}: ${folded} / ${term}`);
    }
    assert.deepEqual(differ.slice(0, 20), []);
    // A whole text folds as its letters do (toLowerCase on it would make two of the dotted I).
    assert.equal(foldForSearch('ΟΔΟΣ İstanbul ÜBER Ꭰ'), 'οδοσ İstanbul über Ꭰ');
  } finally {
    db.close();
  }
});

test('on a large library a common phrase is answered by walking the newest meetings, with the page the indexes give', () => {
  const dir = tempDir();
  const store = openStore(dir);
  try {
    const meeting = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, deleted_at, data, updated_at)
      VALUES (?, ?, ?, 60000, ?, '{}', 0)`);
    const segment = store.db.prepare(`INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, speaker, text)
      VALUES (?, ?, 1, 0, 1000, '', ?)`);
    // 3,400 meetings, every line about a customer; one in three says "customer roadmap", two old
    // ones "customer zeppelin"; one in ten is in the trash.
    store.db.transaction(() => {
      for (let m = 0; m < 3400; m += 1) {
        const words = m % 3 === 0 ? 'customer roadmap' : m === 5 || m === 11 ? 'customer zeppelin' : 'customer review';
        meeting.run(`m${m}`, `Meeting ${m}`, Date.UTC(2026, 0, 1) + m * 60000, m % 10 === 3 ? 1 : null);
        segment.run(`m${m}-1`, `m${m}`, `The ${words} for this week, Привет.`);
      }
    })();
    const titles = new Set(store.db.prepare('SELECT title FROM meetings').all().map((row) => row.title));
    let read = new Set();
    store.db.function('lower', { deterministic: false }, (text) => {
      if (titles.has(text)) read.add(Number(String(text).slice(8)));
      return text === null ? null : String(text).replace(/[A-Z]+/g, (c) => c.toLowerCase());
    });
    const ids = (query, options) => store.meetings.search(query, options).map((m) => m.id);
    for (const [query, options] of [['"customer roadmap"', {}], ['"Customer Roadmap"', { includeDeleted: true }],
      ['customer roadmap', { limit: 20 }], ['"customer zeppelin"', {}], ['week', {}], ['"customer roadmap" zeppelin', {}]]) {
      read = new Set();
      const found = ids(query, options);
      const readNow = [...read];
      assert.deepEqual(found, ids(query, { ...options, plan: 'scan' }), `${query} scan`);
      assert.deepEqual(found, ids(query, { ...options, plan: 'index' }), `${query} index`);
      if (query === '"customer roadmap"') {
        // The page: fifty meetings of the newest thousand, and no older meeting was read for it.
        assert.equal(found.length, 50);
        assert.equal(found.at(-1), 'm3234');
        assert.ok(Math.min(...readNow) >= 2400, `read back to m${Math.min(...readNow)}`);
      }
      if (query === '"customer zeppelin"') {
        // Its first trigram is common, but few lines hold the letters across its blank: the
        // index names the two meetings, and no other is read.
        assert.deepEqual(found, ['m11', 'm5']);
        assert.deepEqual(readNow.filter((id) => id !== 5 && id !== 11), []);
      }
    }
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// A common word beside a rare one: compared in the rare one's meetings when those hold few lines,
// read from its index when they hold many (a rare word said in long meetings). Either way the page
// is the one the walk and the indexes give.
test('a common word beside a rare one gives the same page whether the rare one named meetings of few lines or of many', () => {
  const dir = tempDir();
  const store = openStore(dir);
  try {
    const { meeting, segment } = writers(store);
    const names = JSON.stringify({ speakers: [{ id: 'spk-1', name: 'Budget Office' }] });
    // 1,200 meetings that talk about the budget (a common first trigram); 30 say "zeppelin" in a
    // line of two, 12 say "dirigible" in one line of 450. Among those, some never say "budget",
    // some have it only in their title or a speaker's name, and some are in the trash.
    store.db.transaction(() => {
      for (let m = 0; m < 1200; m += 1) {
        const rare = m % 40 === 7 ? 'zeppelin' : m % 100 === 13 ? 'dirigible' : null;
        const plain = rare && m % 3 === 0;
        const title = rare && m % 5 === 2 ? `Budget ${m}` : `Meeting ${m}`;
        meeting.run(`m${m}`, title, Date.UTC(2026, 0, 1) + m * 60000, m % 11 === 4 ? 1 : null, rare && m % 7 === 3 ? names : '{}');
        segment.run(`m${m}-1`, `m${m}`, 1, m % 7 === 3 ? 'spk-1' : '', plain ? 'The weekly review.' : 'The budget review for this week.');
        if (rare === 'zeppelin') segment.run(`m${m}-2`, `m${m}`, 2, '', 'A zeppelin flew over the office.');
        if (rare === 'dirigible') {
          for (let line = 2; line <= 450; line += 1) {
            segment.run(`m${m}-${line}`, `m${m}`, line, '', line === 200 ? 'A dirigible flew over.' : `Line ${line} of the long meeting.`);
          }
        }
      }
    })();
    const ids = (query, options) => store.meetings.search(query, options).map((m) => m.id);
    for (const query of ['budget zeppelin', 'zeppelin budget', 'budget dirigible', '"budget review" dirigible', 'budget zeppelin dirigible']) {
      for (const options of [{}, { includeDeleted: true }, { limit: 3 }]) {
        const found = ids(query, options);
        assert.deepEqual(found, ids(query, { ...options, plan: 'scan' }), `${query} ${JSON.stringify(options)} scan`);
        assert.deepEqual(found, ids(query, { ...options, plan: 'index' }), `${query} ${JSON.stringify(options)} index`);
        if (query === 'budget zeppelin' && !options.limit) {
          // Every meeting that says "zeppelin" and has "budget" in a line, its title or a speaker's
          // name, newest first; the trash only when asked for.
          const expected = [];
          for (let m = 1199; m >= 0; m -= 1) {
            if (m % 40 !== 7 || (m % 11 === 4 && !options.includeDeleted)) continue;
            if (m % 3 !== 0 || m % 5 === 2 || m % 7 === 3) expected.push(`m${m}`);
          }
          assert.deepEqual(found, expected, JSON.stringify(options));
        }
      }
    }
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a phrase named by the letters across its blanks is found wherever it is said, newest first, the same in every plan, during and after the folding pass', () => {
  const dir = tempDir();
  const store = openStore(dir);
  try {
    const { meeting, segment } = writers(store);
    // 120 meetings, one in seven in the trash. The phrase in a line, in the title only, in a
    // speaker's name only (through the speaker list, or as the line's speaker), or not at all
    // although lines hold the letters across its blank ("tower zen") or its words apart.
    // (In English, and in Russian, which is compared by its case patterns until every line holds
    // its folded text.)
    const says = [
      { lines: [['', 'The customer zeppelin plan, дорожная карта']] },
      { lines: [['', 'A tower zen garden, большая кара']] },
      { title: 'Customer Zeppelin review: Дорожная Карта', lines: [['', 'nothing here']] },
      { data: { speakers: [{ id: 'spk-1', name: 'Customer Zeppelin · дорожная карта' }] }, lines: [['spk-1', 'hello']] },
      { lines: [['CUSTOMER ZEPPELIN · ДОРОЖНАЯ КАРТА', 'hi']] },
      { lines: [['', 'customer support, дорожная'], ['', 'water zone, the customer: zeppelin, карта для всех']] },
    ];
    const holds = (m) => [0, 2, 3, 4].includes(m % 6);
    store.db.transaction(() => {
      for (let m = 0; m < 120; m += 1) {
        const { title = `Meeting ${m}`, data = {}, lines } = says[m % 6];
        meeting.run(`m${m}`, title, Date.UTC(2026, 0, 1) + m * 60000, m % 7 === 3 ? 1 : null, JSON.stringify(data));
        lines.forEach(([speaker, text], at) => segment.run(`m${m}-${at}`, `m${m}`, at, speaker, text));
        // Lines with the one letter each side of the blank, but not two: too many of those for
        // the index to read them all, so the wider pieces name the meetings.
        for (let at = 0; at < 5; at += 1) segment.run(`m${m}-f${at}`, `m${m}`, 10 + at, '', 'four zones, моя книга');
      }
    })();
    const newest = (count, includeDeleted) => Array.from({ length: 120 }, (_, at) => 119 - at)
      .filter((m) => holds(m) && (includeDeleted || m % 7 !== 3)).slice(0, count).map((m) => `m${m}`);
    const results = (query, options) => store.meetings.search(query, options)
      .map((m) => [m.id, m.title_match, m.matched_terms, m.snippets.map((s) => [s.segment_id, s.speaker_name, s.matched_term])]);
    const cases = [];
    for (const query of ['"customer zeppelin"', '"Customer ZEPPELIN"', '"customer zeppelin" hi', '"дорожная карта"', '"ДОРОЖНАЯ Карта"']) {
      for (const limit of [5, 12, 50]) for (const includeDeleted of [false, true]) cases.push([query, { limit, includeDeleted }]);
    }
    const run = () => Object.fromEntries(cases.map(([query, options]) => {
      const found = results(query, options);
      assert.deepEqual(results(query, { ...options, plan: 'scan' }), found, `${query} ${JSON.stringify(options)} scan`);
      assert.deepEqual(results(query, { ...options, plan: 'index' }), found, `${query} ${JSON.stringify(options)} index`);
      return [`${query} ${JSON.stringify(options)}`, found];
    }));
    const after = run();
    for (const query of ['"customer zeppelin"', '"ДОРОЖНАЯ Карта"']) {
      for (const limit of [5, 12, 50]) {
        for (const includeDeleted of [false, true]) {
          const ids = after[`${query} ${JSON.stringify({ limit, includeDeleted })}`].map(([id]) => id);
          assert.deepEqual(ids, newest(limit, includeDeleted), `${query} limit ${limit}${includeDeleted ? ' with the trash' : ''}`);
        }
      }
      // Where it was said shows: the title, the speaker named in the list, the line's speaker.
      const [title, named, speaker] = ['m116', 'm111', 'm112'].map((id) => after[`${query} {"limit":50,"includeDeleted":false}`].find(([found]) => found === id));
      assert.deepEqual(title.slice(1, 3), [true, [query.slice(1, -1)]]);
      assert.deepEqual(named[3], [['m111-0', 'Customer Zeppelin · дорожная карта', '']]);
      assert.deepEqual(speaker[3], [['m112-0', 'CUSTOMER ZEPPELIN · ДОРОЖНАЯ КАРТА', '']]);
    }
    // Mid-pass (lines compared as written), the same in every detail.
    store.db.prepare('UPDATE segment_folding SET through = 0, upto = (SELECT max(rowid) FROM segments)').run();
    assert.deepEqual(run(), after);
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Letters whose folding is not the usual one, and text that needs none, in lines and speakers.
function seedFolds(store) {
  const meeting = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, data, updated_at)
    VALUES (?, ?, ?, 60000, '{}', 0)`);
  const segment = store.db.prepare(`INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, speaker, text)
    VALUES (?, ?, ?, 0, 1000, ?, ?)`);
  const lines = [
    ['sz', 'Straßenplan', 'GROẞE Pläne für die STRASSE'],
    ['ru', 'Встреча', 'Привет всем, начнём с бюджета.'],
    ['ru2', 'Встреча 2', 'привет, здесь всё в малых буквах'],
    ['dot', 'İzmir', 'TOPLANTI yarın; İSTANBUL ofisi'],
    ['el', 'Σύσκεψη', 'Ο ΔΡΌΜΟΣ και ο δρόμος'],
    ['kel', 'Lab', 'Cooled to 4 \u212a; ſome µ-metal, ΜΕΤΡΑ'],
    ['spk', 'Speakers', 'ничего'],
    ['plain', 'Weekly', 'Nothing to fold here, 预算 and カタカナ'],
  ];
  lines.forEach(([id, title, text], index) => {
    meeting.run(id, title, Date.UTC(2026, 2, 1 + index));
    segment.run(`${id}-1`, id, 1, id === 'spk' ? 'Ωρίων ΣΟΦΊΑ' : id === 'ru' ? 'spk-1' : '', text);
  });
}

test('lines keep their folded text; the search compares it and finds what the case patterns find, in every plan, during and after the folding pass', () => {
  const dir = tempDir();
  const store = openStore(dir);
  try {
    seed(store);
    seedFolds(store);
    const { storedFold } = require('../src/store/search-fold');
    const folded = (id) => store.db.prepare('SELECT folded FROM segments WHERE id = ?').get(id).folded;
    // Each line holds its text and its speaker's name folded; an internal speaker id is no part of it.
    assert.equal(folded('ru-1'), 'привет всем, начнём с бюджета.\n');
    assert.equal(folded('spk-1'), 'ничего\nωρίων σοφία');
    assert.equal(folded('kel-1'), 'cooled to 4 k; some μ-metal, μετρα\n');
    assert.equal(folded('en-1'), 'we need to cut the marketing budget by ten percent.\nalice wong');
    assert.equal(folded('plain-1'), 'nothing to fold here, 预算 and カタカナ\n');
    assert.equal(storedFold('ΟΔΟΣ Ꭰ İ'), 'οδοσ Ꭰ İ', 'letters the index keeps unfolded stay so');

    const queries = [
      // [query, expected meeting ids (newest first)]
      ['große', ['sz']], ['GROẞE', ['sz']], ['straße', ['sz']], ['strasse', ['sz']], ['STRAẞE', ['sz']], ['ẞ', ['sz']],
      ['ПРИВЕТ', ['ru2', 'ru']], ['"привет всем"', ['ru']], ['ВСЁ', ['ru2']], ['Ё', ['ru2', 'ru']],
      ['İstanbul', ['dot']], ['istanbul', []], ['toplantı', []], ['TOPLANTI', ['dot']], ['İzmir', ['dot']],
      ['δρόμοσ', ['el']], ['ΔΡΌΜΟς', ['el']], ['"ο δρόμος"', ['el']], ['ς', ['spk', 'el']],
      ['\u212a', ['plain', 'spk', 'kel', 'en', 'long']], ['ſome', ['kel']], ['µ-METAL', ['kel']], ['μετρα', ['kel']],
      ['σοφία', ['spk']], ['ΩΡΊΩΝ ничего', ['spk']], ['spk', []], ['预算', ['plain', 'zh']],
    ];
    // What the folded text adds: a term in small ASCII letters finds the Kelvin sign and the long s
    // too, in every plan (as the capital K finds both, and as the index folds them: a rare word
    // found "ſome" through the index but not by the walk). Compared by lower() while the pass is
    // not through, "k" finds what it found before.
    // A phrase of them too, and a rare word whose lines are read by its first trigram alone.
    const differ = [['k', ['plain', 'spk', 'kel', 'en', 'long'], ['plain', 'spk', 'en', 'long']], ['some', ['kel']], ['"to 4 k"', ['kel']],
      ['"k; some"', ['kel']], ['cooled', ['kel']]];
    for (const [query, expected] of differ) {
      for (const plan of [null, 'index', 'scan']) assert.deepEqual(store.meetings.search(query, { plan }).map((m) => m.id), expected, `${query} ${plan}`);
    }
    const results = (query, plan) => store.meetings.search(query, { plan }).map((m) => [m.id, m.matched_terms, m.snippets.map((s) => [s.segment_id, s.matched_term])]);
    const run = () => Object.fromEntries(queries.flatMap(([query]) => [null, 'index', 'scan'].map((plan) => [`${query} ${plan}`, results(query, plan)])));
    const after = run();
    for (const [query, expected] of queries) {
      for (const plan of [null, 'index', 'scan']) assert.deepEqual(after[`${query} ${plan}`].map(([id]) => id), expected, `${query} ${plan}`);
    }
    // Mid-pass (the lines not all folded yet) the case patterns answer, and agree in every detail.
    store.db.prepare('UPDATE segment_folding SET through = 0, upto = (SELECT max(rowid) FROM segments)').run();
    assert.equal(store.lineFolding.left() > 0, true);
    assert.deepEqual(run(), after);
    for (const [query, , expected] of differ.slice(0, 1)) {
      for (const plan of [null, 'index', 'scan']) assert.deepEqual(store.meetings.search(query, { plan }).map((m) => m.id), expected, `${query} ${plan} mid-pass`);
    }
    store.lineFolding.finish();

    // Every change of a line refolds it: its text, its speaker, a line moved in, a new line.
    store.db.prepare("UPDATE segments SET text = 'Ничего не осталось' WHERE id = 'ru-1'").run();
    store.db.prepare("UPDATE segments SET speaker = 'ΣΤΈΦΑΝΟΣ' WHERE id = 'el-1'").run();
    store.db.prepare("UPDATE segments SET speaker = 'spk-4' WHERE id = 'spk-1'").run();
    store.db.prepare(`INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, speaker, text)
      VALUES ('plain-2', 'plain', 2, 1000, 2000, '', 'ПОЗЖЕ добавлено')`).run();
    for (const plan of [null, 'index', 'scan']) {
      assert.deepEqual(store.meetings.search('привет', { plan }).map((m) => m.id), ['ru2'], `edited away ${plan}`);
      assert.deepEqual(store.meetings.search('НИЧЕГО', { plan }).map((m) => m.id), ['spk', 'ru'], `edited in ${plan}`);
      assert.deepEqual(store.meetings.search('στέφανος', { plan }).map((m) => m.id), ['el'], `speaker ${plan}`);
      assert.deepEqual(store.meetings.search('σοφία', { plan }).map((m) => m.id), [], `speaker id ${plan}`);
      assert.deepEqual(store.meetings.search('позже', { plan }).map((m) => m.id), ['plain'], `inserted ${plan}`);
    }
    assert.equal(folded('spk-1'), 'ничего\n', 'a name that became an id is no longer held');
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the folding pass killed in the middle of a batch loses no line and goes on where it stopped; other Unicode tables fold again', () => {
  const { spawnSync } = require('node:child_process');
  const path = require('node:path');
  const Database = require('better-sqlite3');
  const { storedFold } = require('../src/store/search-fold');
  const dir = tempDir();
  try {
    let store = openStore(dir);
    const meeting = store.db.prepare("INSERT INTO meetings (id, title, created_at, updated_at) VALUES (?, ?, ?, 0)");
    const segment = store.db.prepare('INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, speaker, text) VALUES (?, ?, ?, 0, 1, ?, ?)');
    store.db.transaction(() => {
      for (let m = 0; m < 30; m += 1) {
        meeting.run(`m${m}`, `Встреча ${m}`, m);
        for (let s = 0; s < 10; s += 1) segment.run(`m${m}-${s}`, `m${m}`, s, s % 3 ? 'Анна' : 'spk-1', `${m % 2 ? 'Дирижабль' : 'plain words'} ${m}.${s}`);
      }
    })();
    // As the store was when the column came: no line folded yet.
    store.db.exec('UPDATE segments SET folded = NULL; UPDATE segment_folding SET through = 0, upto = (SELECT max(rowid) FROM segments)');
    const snapshot = () => store.db.prepare('SELECT id, meeting_id, seq, speaker, text FROM segments ORDER BY rowid').all();
    const before = snapshot();
    store.close();

    // A pass of batches of 25 lines, killed inside its fourth batch after writing a few lines of it.
    const child = spawnSync(process.execPath, ['-e', `
      const Database = require(${JSON.stringify(require.resolve('better-sqlite3'))});
      const { registerFold, lineFolding } = require(${JSON.stringify(path.join(__dirname, '../src/store/line-folding'))});
      const db = new Database(${JSON.stringify(path.join(dir, 'murlex.db'))});
      registerFold(db);
      let batches = 0;
      let writes = 0;
      const prepare = db.prepare.bind(db);
      db.prepare = (sql) => {
        const statement = prepare(sql);
        if (/SET through = \\?/.test(sql)) return { run: (...args) => { batches += 1; return statement.run(...args); } };
        if (!/SET folded = \\? WHERE rowid/.test(sql)) return statement;
        return { run: (...args) => {
          const result = statement.run(...args);
          if (batches === 3 && ++writes === 5) process.kill(process.pid, 'SIGKILL');
          return result;
        } };
      };
      const folding = lineFolding(db).check();
      while (folding.step(25));
    `], { encoding: 'utf8' });
    assert.equal(child.signal, 'SIGKILL', child.stderr);

    const check = new Database(path.join(dir, 'murlex.db'), { readonly: true });
    assert.equal(check.pragma('integrity_check', { simple: true }), 'ok');
    const state = check.prepare('SELECT through, upto FROM segment_folding').get();
    assert.equal(state.through, 75, 'three whole batches, the fourth rolled back');
    assert.equal(check.prepare('SELECT count(*) AS n FROM segments WHERE rowid > 75 AND folded IS NOT NULL').get().n, 0);
    check.close();

    // Searched meanwhile (by the case patterns), then the pass goes on when the store opens.
    store = openStore(dir);
    assert.deepEqual(snapshot(), before, 'every line as it was');
    const shown = "text || char(10) || CASE WHEN speaker GLOB 'spk-[0-9]*' THEN '' ELSE speaker END";
    const unfolded = () => store.db.prepare(`SELECT id, ${shown} AS shown, folded FROM segments`).all().filter((row) => row.folded !== storedFold(row.shown));
    assert.deepEqual(unfolded(), []);
    assert.equal(store.lineFolding.left(), 0);
    assert.deepEqual(store.meetings.search('ДИРИЖАБЛЬ АННА', { limit: 3 }).map((m) => m.id), ['m29', 'm27', 'm25']);

    // A store folded by an engine with other Unicode tables is folded again from the start.
    // So is one whose bookkeeping row is gone.
    for (const damage of ["UPDATE segment_folding SET unicode = '1.0'", 'DELETE FROM segment_folding']) {
      store.db.exec(`UPDATE segments SET folded = 'stale' WHERE id = 'm3-4'; ${damage}`);
      store.close();
      store = openStore(dir);
      assert.deepEqual(unfolded(), [], damage);
      assert.equal(store.lineFolding.left(), 0);
      assert.deepEqual(snapshot(), before);
    }
    store.close();
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('an edit and a find-and-replace through the service are found by their folded text at once; a pass in the background leaves searches answered between its batches', async () => {
  const { FakeHost } = require('./fake-host');
  const { seedMeetings } = require('./meeting-fixtures');
  const dir = tempDir();
  seedMeetings(dir, [
    { id: 'r', title: 'Планёрка', created_at: Date.UTC(2026, 3, 2), segments: [{ id: 'r1', text: 'Привет всем' }, { id: 'r2', text: 'ОБСУДИМ СРОКИ' }] },
    { id: 'g', title: 'Weekly', created_at: Date.UTC(2026, 3, 1), segments: [{ id: 'g1', text: 'Η ΟΔΟΣ' }] },
  ]);
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    const found = async (query) => (await host.request('meeting.search', { query })).map((m) => [m.id, m.snippets.map((s) => s.text)]);
    const record = await host.request('meeting.get', { meeting_id: 'r' });
    const r1 = record.current_segments.find((s) => s.id === 'r1');
    await host.request('segment.text', { meeting_id: 'r', segments: [{ segment_id: 'r1', text: 'Здравствуйте, КОЛЛЕГИ', expected: { text: r1.text, version: r1.version, revision: r1.revision } }] });
    const r2 = record.current_segments.find((s) => s.id === 'r2');
    await host.request('segment.correction', { meeting_id: 'r', action: 'replace', scope: 'transcript', future: false, find: 'СРОКИ', replacement: 'ДЕДЛАЙНЫ',
      matches: [{ segment_id: 'r2', text: r2.text, version: r2.version, revision: r2.revision, occurrences: [0] }] });
    assert.deepEqual(await found('привет'), []);
    assert.deepEqual(await found('коллеги'), [['r', ['Здравствуйте, КОЛЛЕГИ']]]);
    assert.deepEqual(await found('сроки'), []);
    assert.deepEqual(await found('"обсудим дедлайны"'), [['r', ['ОБСУДИМ ДЕДЛАЙНЫ']]]);
    assert.deepEqual(await found('οδος'), [['g', ['Η ΟΔΟΣ']]]);
  } finally {
    await host.close();
  }
  // A store whose lines are not folded yet: folded a batch at a time, a search between batches.
  const store = openStore(dir);
  try {
    store.db.exec('UPDATE segments SET folded = NULL; UPDATE segment_folding SET through = 0, upto = (SELECT max(rowid) FROM segments)');
    const answers = [];
    await new Promise((resolve) => {
      let done = false;
      const tick = () => {
        answers.push(store.meetings.search('КОЛЛЕГИ дедлайны').map((m) => m.id).concat(done ? 'done' : 'mid'));
        if (!done) setImmediate(tick);
      };
      store.lineFolding.inBackground({ batch: 1, onDone: () => { done = true; setImmediate(() => { tick(); resolve(); }); } });
      tick();
    });
    assert.ok(answers.length >= 3, JSON.stringify(answers));
    assert.deepEqual(answers[0], ['r', 'mid']);
    assert.deepEqual(answers.at(-1), ['r', 'done']);
    assert.ok(answers.every(([id]) => id === 'r'), JSON.stringify(answers));
    assert.equal(store.db.prepare("SELECT folded FROM segments WHERE id = 'r1'").get().folded, 'здравствуйте, коллеги\n');
  } finally {
    store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
