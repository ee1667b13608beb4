// "meeting.search" through the control pipe, on two libraries: 1,000 meetings of 500 segments
// each (English, Chinese and Japanese text), and 100,000 meetings of 5 segments each. For every
// kind of query a person may type (words, phrases, beginnings, syntax characters of all sorts):
// the hits, the median and p95 to the first page, and beside them the common word's median with
// the aim (at most twice the common word; at most 50 ms on the large library). The floor that no
// plan can beat for a rare term of one or two characters (no index holds those) is measured in
// the same run: one pass over all the library's text. Every kind is measured twice: with the
// lines' folded text, and as the search answers while the folding pass is not through (lines
// compared as written); also what the pass costs (its time over the whole library, the folded
// text's bytes). Beside each kind of one term of three characters or more, its own floor,
// measured in the same run once every kind is: the least of the reads one of which any plan
// makes with the store's indexes, bare, in SQL: the trigram index's lines of the whole term
// with their meetings put newest first; for a term in lowered text whose first trigram few lines
// hold, those lines compared with it, their meetings put newest first; or the newest meetings'
// folded lines walked until a page of them holds it. Figures only;
// nothing passes or fails.
'use strict';
const fs = require('node:fs');
const { FakeHost, tempDir } = require('../../control/tests/fake-host');
const { openStore } = require('../../control/src/store/db');
const { splitTerms } = require('../../control/src/store/meeting-search');
const { foldForSearch, needsFold } = require('../../control/src/store/search-fold');

const MEETINGS = Number(process.env.MURLEX_BENCH_MEETINGS || 1000);
const SEGMENTS = Number(process.env.MURLEX_BENCH_SEGMENTS || 500);
const LARGE_MEETINGS = Number(process.env.MURLEX_BENCH_LARGE_MEETINGS || 100000);
const LARGE_SEGMENTS = Number(process.env.MURLEX_BENCH_LARGE_SEGMENTS || 5);
const ROUNDS = Number(process.env.MURLEX_BENCH_ROUNDS || 40);
const LARGE_AIM_MS = 50;

const ENGLISH = ('the we need to review budget plan roadmap customer release design team quarter growth '
  + 'hiring feedback launch metrics risk deadline product market sales support onboarding pricing').split(' ');
const CHINESE = '预算 规划 客户 发布 设计 团队 季度 增长 招聘 反馈 上线 指标 风险 截止 产品 市场 销售 支持'.split(' ');
// One meeting in thirty of the English ones is in Russian, each line starting with a capital.
const RUSSIAN = 'бюджет план дорожная карта клиент релиз дизайн команда квартал рост найм отзывы запуск метрики риск срок продукт'.split(' ');
const JAPANESE = '予算 計画 顧客 リリース 設計 チーム 四半期 成長 採用 フィードバック 指標 リスク 締め切り 製品'.split(' ');

const KINDS = [
  ['rare English word', 'zeppelin'],
  ['common English word', 'budget'],
  ['two English words', 'customer roadmap'],
  ['a common word and a rare one', 'budget zeppelin'],
  ['rare Chinese phrase', '飞艇计划'],
  ['common Chinese word (2 chars)', '预算'],
  ['Japanese substring', '飛行船'],
  ['1 character', 'q'],
  ['no match', 'xylophone'],
  ['syntax characters', '"budget" OR (*) NEAR %_'],
  ['quoted phrase', '"customer roadmap"'],
  ['rare phrase of common words', '"budget plan roadmap customer"'],
  ['beginning with *', 'zepp*'],
  ['minus before a word', '-budget'],
  ['brackets around a word', '(budget) [zeppelin]'],
  ['lone quote', '"'],
  ['lone star', '*'],
  ['lone minus', '-'],
  ['brackets alone', '()'],
  ['percent and underscore', '%_'],
  ['common word and lone star', 'budget *'],
  // Letters outside ASCII with another case: compared through the folding of every alphabet.
  ['Russian word, capital first', 'Бюджет'],
  ['Russian word, small letters', 'бюджет'],
  ['Russian word, capitals', 'БЮДЖЕТ'],
  ['rare Russian word, capital first', 'Дирижабль'],
  ['rare Russian word, small letters', 'дирижабль'],
  ['Russian phrase', '"дорожная карта"'],
  ['rare Russian phrase of common words', '"бюджет план клиент"'],
  ['1 Cyrillic capital', 'Ж'],
];
const COMMON = 'budget';

function random(seed) {
  let state = seed >>> 0;
  return () => { state = (state * 1664525 + 1013904223) >>> 0; return state / 2 ** 32; };
}

function seed(dataDir, meetings, segments) {
  const next = random(42);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const store = openStore(dataDir);
  const meeting = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, data, updated_at)
    VALUES (?, ?, ?, ?, '{}', 0)`);
  const segment = store.db.prepare(`INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, speaker, text)
    VALUES (?, ?, ?, ?, ?, ?, ?)`);
  const t0 = process.hrtime.bigint();
  const batch = Math.max(1, Math.floor(100000 / segments));
  for (let first = 0; first < meetings; first += batch) {
    store.db.transaction(() => {
      for (let m = first; m < Math.min(meetings, first + batch); m += 1) {
        const kind = m % 3;
        const russian = kind === 0 && m % 30 === 0;
        meeting.run(`m${m}`, `${pick(ENGLISH)} ${pick(CHINESE)} #${m}`, Date.UTC(2025, 0, 1) + m * 3600000, segments * 4000);
        for (let s = 0; s < segments; s += 1) {
          const words = Array.from({ length: 14 }, () => pick(russian ? RUSSIAN : kind === 0 ? ENGLISH : kind === 1 ? CHINESE : JAPANESE));
          // A rare word: about one meeting in fifty says it once (a Russian one in 300 says it in Russian).
          if (s === Math.floor(segments / 2) && m % 50 === 7) words.push(kind === 0 ? 'zeppelin' : kind === 1 ? '飞艇计划' : '飛行船');
          if (russian) {
            if (s === Math.floor(segments / 2) && m % 300 === 0) words.push('дирижабль');
            words[0] = words[0][0].toUpperCase() + words[0].slice(1);
          }
          segment.run(`m${m}-${s}`, `m${m}`, s, s * 4000, s * 4000 + 3500, `Speaker ${s % 4}`, words.join(kind === 0 ? ' ' : ''));
        }
      }
    })();
  }
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  // The folded text the lines keep (written by the triggers while seeding), and the pass that
  // folds a library written before it was kept: every line made unfolded, then folded again.
  const foldedBytes = store.db.prepare('SELECT sum(length(CAST(folded AS BLOB))) AS b, sum(length(CAST(text AS BLOB))) AS t FROM segments').get();
  store.db.pragma('wal_checkpoint(TRUNCATE)');
  const sizeWithFolded = fs.statSync(store.path).size;
  store.db.exec('UPDATE segments SET folded = NULL; UPDATE segment_folding SET through = 0, upto = (SELECT max(rowid) FROM segments)');
  const t2 = process.hrtime.bigint();
  store.lineFolding.finish();
  const passSeconds = Number(process.hrtime.bigint() - t2) / 1e9;
  // The floor for a rare one- or two-character term: every line's text compared once.
  const scan = store.db.prepare("SELECT COUNT(*) AS n FROM segments WHERE instr(lower(text || char(10) || speaker), ?) > 0");
  const floors = [];
  for (let round = 0; round < 5; round += 1) {
    const t1 = process.hrtime.bigint();
    scan.get('%_');
    floors.push(Number(process.hrtime.bigint() - t1) / 1e6);
  }
  store.close();
  return { seconds, floorMs: percentile(floors, 0.5), foldedBytes, sizeWithFolded, passSeconds };
}

function percentile(values, p) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];
}

async function library(meetings, segments, rounds, aimMs) {
  const dir = tempDir();
  let host = null;
  try {
    const { seconds, floorMs, foldedBytes, sizeWithFolded, passSeconds } = seed(dir, meetings, segments);
    const mib = (bytes) => (bytes / 2 ** 20).toFixed(1);
    console.log(`\n${meetings} meetings x ${segments} segments, seeded in ${seconds.toFixed(1)} s (store ${mib(sizeWithFolded)} MiB, indexes included)`);
    console.log(`folded text: ${mib(foldedBytes.b)} MiB beside ${mib(foldedBytes.t)} MiB of line text; the folding pass over all ${meetings * segments} lines: ${passSeconds.toFixed(1)} s`);
    console.log(`floor for a rare 1-2 character term (one pass over all text, in SQL): ${floorMs.toFixed(1)} ms`);
    host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
    const measure = async (query) => {
      const times = [];
      let hits = 0;
      for (let round = 0; round < rounds; round += 1) {
        const t0 = process.hrtime.bigint();
        const result = await host.request('meeting.search', { query });
        times.push(Number(process.hrtime.bigint() - t0) / 1e6);
        hits = result.length;
      }
      return { hits, median: percentile(times, 0.5), p95: percentile(times, 0.95) };
    };
    // The search compares the lines' folded text once the folding pass is through; while it is
    // not (the bookkeeping row says so), the lines as written.
    const Database = require('../../control/node_modules/better-sqlite3');
    const bookkeeping = new Database(`${dir}/murlex.db`);
    const passThrough = (through) => bookkeeping.prepare(through
      ? 'UPDATE segment_folding SET through = upto'
      : 'UPDATE segment_folding SET through = 0, upto = (SELECT max(rowid) FROM segments)').run();
    // A term's floor (see the top of this file), in milliseconds, with what it is; null for a
    // query of several terms or of a term of one or two characters.
    const floorsDb = new Database(`${dir}/murlex.db`, { readonly: true });
    // The index's lines of the term give its meetings in no order of the page: they are read and
    // put newest first (the trash left out) to have the first page's meetings, bare, with nothing of a
    // title, a speaker or a snippet.
    const indexRead = floorsDb.prepare(`SELECT count(*) AS n FROM (SELECT m.id FROM (SELECT DISTINCT meeting_id AS id FROM segment_search
      WHERE segment_search MATCH ?) c CROSS JOIN meetings m ON m.id = c.id WHERE m.deleted_at IS NULL ORDER BY m.created_at DESC LIMIT 50)`);
    const bareWalk = floorsDb.prepare(`SELECT count(*) AS n FROM (SELECT 1 FROM meetings m INDEXED BY meetings_created
      WHERE m.deleted_at IS NULL AND EXISTS (SELECT 1 FROM segments s WHERE s.meeting_id = m.id AND instr(s.folded, ?) > 0)
      ORDER BY m.created_at DESC LIMIT 50)`);
    // The same from the lines of the term's first trigram alone, each compared with the term (a
    // term in lowered text, whose first trigram few lines hold).
    const firstTrigramRead = floorsDb.prepare(`SELECT count(*) AS n FROM (SELECT m.id FROM (SELECT DISTINCT meeting_id AS id FROM segment_search
      WHERE segment_search MATCH ? AND (instr(lower(text), ?) > 0 OR instr(lower(speaker), ?) > 0)) c
      CROSS JOIN meetings m ON m.id = c.id WHERE m.deleted_at IS NULL ORDER BY m.created_at DESC LIMIT 50)`);
    const firstTrigramLines = floorsDb.prepare('SELECT count(*) AS n FROM (SELECT 1 FROM segment_search WHERE segment_search MATCH ? LIMIT 1000)');
    const timed = (statement, ...values) => {
      const times = [];
      for (let round = 0; round < 5; round += 1) {
        const t0 = process.hrtime.bigint();
        statement.get(...values);
        times.push(Number(process.hrtime.bigint() - t0) / 1e6);
      }
      return percentile(times, 0.5);
    };
    const floorOf = (query) => {
      const terms = splitTerms(query);
      if (terms.length !== 1 || Array.from(terms[0]).length < 3) return null;
      const quote = (text) => `"${text.replace(/"/g, '""')}"`;
      const needle = foldForSearch(terms[0]);
      const reads = [
        { ms: timed(indexRead, quote(terms[0])), what: 'index read, newest first' },
        { ms: timed(bareWalk, needle), what: 'bare walk' },
      ];
      const first = quote(Array.from(needle).slice(0, 3).join(''));
      if (!needsFold(terms[0]) && firstTrigramLines.get(first).n < 1000) {
        reads.push({ ms: timed(firstTrigramRead, first, needle, needle), what: 'first trigram\'s lines, newest first' });
      }
      return reads.reduce((low, read) => (read.ms < low.ms ? read : low));
    };
    for (const [mode, through] of [['folded text', true], ['lines as written (pass not through)', false]]) {
      passThrough(through);
      // Warm the statements and the page cache for every kind, so that the common word is measured
      // in the state the kinds are measured in, and once more after them; the lower of the two
      // (the stricter aim) is what every kind is compared with.
      for (const [, query] of KINDS) await host.request('meeting.search', { query });
      await measure(COMMON);
      const before = await measure(COMMON);
      const measured = [];
      for (const [label, query] of KINDS) measured.push([label, query, await measure(query)]);
      const after = await measure(COMMON);
      // The floors once every kind is measured, so that their reads never come between.
      for (const kind of measured) kind.push(floorOf(kind[1]));
      const common = { median: Math.min(before.median, after.median) };
      const aim = Math.max(2 * common.median, 0);
      console.log(`\n[${mode}] common word "${COMMON}": median ${common.median.toFixed(1)} ms (${before.median.toFixed(1)} before the kinds, ${after.median.toFixed(1)} after); aim per kind <= ${aim.toFixed(1)} ms (2x)${aimMs ? ` and <= ${aimMs} ms` : ''}`);
      console.log('query kind                          query                          hits  median ms  p95 ms  x common  floor ms  x common  within aim');
      for (const [label, query, { hits, median, p95 }, floor] of measured) {
        const within = median <= aim && (!aimMs || median <= aimMs);
        const floorText = floor ? `${floor.ms.toFixed(1).padStart(8)} ${(floor.ms / common.median).toFixed(1).padStart(9)}` : `${'-'.padStart(8)} ${'-'.padStart(9)}`;
        // (A term of one or two characters has the one pass over all text as its floor; a query
        // of several terms has none measured here.)
        const short = splitTerms(query).length === 1 && Array.from(splitTerms(query)[0]).length < 3;
        const why = floor ? `floor: ${floor.what}` : short ? `floor ${floorMs.toFixed(1)} ms` : 'several terms, no floor measured';
        console.log(`${label.padEnd(35)} ${JSON.stringify(query).padEnd(30)} ${String(hits).padStart(4)} ${median.toFixed(1).padStart(10)} ${p95.toFixed(1).padStart(7)} ${(median / common.median).toFixed(1).padStart(9)}  ${floorText}  ${within ? 'yes' : `no (${why})`}`);
      }
    }
    passThrough(true);
    bookkeeping.close();
    floorsDb.close();
  } finally {
    if (host) await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

(async () => {
  await library(MEETINGS, SEGMENTS, ROUNDS, 0);
  if (LARGE_MEETINGS > 0) await library(LARGE_MEETINGS, LARGE_SEGMENTS, Math.max(5, Math.round(ROUNDS / 4)), LARGE_AIM_MS);
})().catch((error) => { console.error(error); process.exit(1); });
