// Control service figures: start to "startup.ready" (spawn, store open, "ready", the main window,
// "app.initialize", then the event), and "app.initialize" / "meeting.list" with 10,000 meetings.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('../../control/tests/fake-host');
const { openStore } = require('../../control/src/store/db');

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;

async function startToReady(dataDir) {
  const t0 = process.hrtime.bigint();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dataDir } });
  host.notify('ready');
  await host.waitFor((m) => m.method === 'window.create');
  await host.request('app.initialize');
  await host.waitForEvent('startup.ready');
  const elapsed = ms(t0);
  await host.close();
  return elapsed;
}

function seed(dataDir, count) {
  const store = openStore(dataDir);
  const insert = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, summary, data, updated_at)
    VALUES (?, ?, ?, ?, ?, ?, ?)`);
  store.db.transaction(() => {
    for (let i = 0; i < count; i += 1) {
      insert.run(`m${i}`, `Meeting ${i}`, Date.UTC(2025, 0, 1) + i * 3600000, 1800000, i % 3 ? '' : 'summary',
        JSON.stringify({ tags: i % 10 ? [] : ['手机录音'], speaker_count: i % 5 }), Date.now());
    }
  })();
  store.close();
}

(async () => {
  const empty = tempDir();
  const starts = [];
  for (let i = 0; i < 7; i += 1) starts.push(await startToReady(empty));
  fs.rmSync(empty, { recursive: true, force: true });
  console.log(`service start to "startup.ready" (empty store): median ${median(starts).toFixed(1)} ms over 7 runs (node start included)`);

  const full = tempDir();
  seed(full, 10000);
  const starts10k = [];
  for (let i = 0; i < 5; i += 1) starts10k.push(await startToReady(full));
  console.log(`service start to "startup.ready" with 10,000 meetings: median ${median(starts10k).toFixed(1)} ms over 5 runs`);

  const host = new FakeHost({ env: { MURLEX_DATA_DIR: full } });
  const init = [];
  const list = [];
  let size = 0;
  for (let i = 0; i < 15; i += 1) {
    let t0 = process.hrtime.bigint();
    await host.request('app.initialize');
    init.push(ms(t0));
    t0 = process.hrtime.bigint();
    const reply = await host.raw('meeting.list', { include_deleted: false });
    list.push(ms(t0));
    size = JSON.stringify(reply).length;
  }
  await host.close();
  fs.rmSync(full, { recursive: true, force: true });
  console.log(`"app.initialize" with 10,000 meetings: median ${median(init).toFixed(1)} ms (15 calls, round trip through the pipe)`);
  console.log(`"meeting.list" with 10,000 meetings: median ${median(list).toFixed(1)} ms, reply ${(size / 1024 / 1024).toFixed(2)} MiB`);
})().catch((error) => { console.error(error); process.exit(1); });
