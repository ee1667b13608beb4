// "meeting.search" through the control pipe over 1,000 meetings of 500 segments each (English,
// Chinese and Japanese text): median and p95 per kind of query, plus the time to write and index
// the transcripts. Figures only; nothing here passes or fails on time.
'use strict';
const fs = require('node:fs');
const { FakeHost, tempDir } = require('../../control/tests/fake-host');
const { openStore } = require('../../control/src/store/db');

const MEETINGS = Number(process.env.MURLEX_BENCH_MEETINGS || 1000);
const SEGMENTS = Number(process.env.MURLEX_BENCH_SEGMENTS || 500);
const ROUNDS = Number(process.env.MURLEX_BENCH_ROUNDS || 40);

const ENGLISH = ('the we need to review budget plan roadmap customer release design team quarter growth '
  + 'hiring feedback launch metrics risk deadline product market sales support onboarding pricing').split(' ');
const CHINESE = '预算 规划 客户 发布 设计 团队 季度 增长 招聘 反馈 上线 指标 风险 截止 产品 市场 销售 支持'.split(' ');
const JAPANESE = '予算 計画 顧客 リリース 設計 チーム 四半期 成長 採用 フィードバック 指標 リスク 締め切り 製品'.split(' ');

function random(seed) {
  let state = seed >>> 0;
  return () => { state = (state * 1664525 + 1013904223) >>> 0; return state / 2 ** 32; };
}

function seed(dataDir) {
  const next = random(42);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const store = openStore(dataDir);
  const meeting = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, data, updated_at)
    VALUES (?, ?, ?, ?, '{}', 0)`);
  const segment = store.db.prepare(`INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, speaker, text)
    VALUES (?, ?, ?, ?, ?, ?, ?)`);
  const t0 = process.hrtime.bigint();
  for (let m = 0; m < MEETINGS; m += 1) {
    const kind = m % 3;
    store.db.transaction(() => {
      meeting.run(`m${m}`, `${pick(ENGLISH)} ${pick(CHINESE)} #${m}`, Date.UTC(2025, 0, 1) + m * 3600000, SEGMENTS * 4000);
      for (let s = 0; s < SEGMENTS; s += 1) {
        const words = Array.from({ length: 14 }, () => pick(kind === 0 ? ENGLISH : kind === 1 ? CHINESE : JAPANESE));
        // A rare word: about one meeting in fifty says it once.
        if (s === 250 && m % 50 === 7) words.push(kind === 0 ? 'zeppelin' : kind === 1 ? '飞艇计划' : '飛行船');
        segment.run(`m${m}-${s}`, `m${m}`, s, s * 4000, s * 4000 + 3500, `Speaker ${s % 4}`, words.join(kind === 0 ? ' ' : ''));
      }
    })();
  }
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  store.close();
  return seconds;
}

const percentile = (values, p) => {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];
};

(async () => {
  const dir = tempDir();
  const host = { current: null };
  try {
    const indexSeconds = seed(dir);
    const size = fs.statSync(`${dir}/murlex.db`).size + (fs.existsSync(`${dir}/murlex.db-wal`) ? fs.statSync(`${dir}/murlex.db-wal`).size : 0);
    console.log(`seeded ${MEETINGS} meetings x ${SEGMENTS} segments in ${indexSeconds.toFixed(1)} s (store ${(size / 2 ** 20).toFixed(0)} MiB, index included)`);
    host.current = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
    const kinds = [
      ['rare English word', 'zeppelin'],
      ['common English word', 'budget'],
      ['two English words', 'customer roadmap'],
      ['rare Chinese phrase', '飞艇计划'],
      ['common Chinese word (2 chars, fallback)', '预算'],
      ['Japanese substring', '飛行船'],
      ['1 character (fallback)', 'q'],
      ['no match', 'xylophone'],
      ['syntax characters', '"budget" OR (*) NEAR %_'],
    ];
    console.log('query kind                                   hits   median ms   p95 ms');
    for (const [label, query] of kinds) {
      const times = [];
      let hits = 0;
      for (let round = 0; round < ROUNDS; round += 1) {
        const t0 = process.hrtime.bigint();
        const result = await host.current.request('meeting.search', { query });
        times.push(Number(process.hrtime.bigint() - t0) / 1e6);
        hits = result.length;
      }
      console.log(`${label.padEnd(44)} ${String(hits).padStart(4)} ${percentile(times, 0.5).toFixed(1).padStart(11)} ${percentile(times, 0.95).toFixed(1).padStart(8)}`);
    }
  } finally {
    if (host.current) await host.current.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((error) => { console.error(error); process.exit(1); });
