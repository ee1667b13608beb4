// A large library through the control pipe (100,000 meetings by default): how long a cheap request
// waits behind heavy work (a search that walks the whole library, the whole meeting list, the
// start-up record), sent right behind it and again every 5 ms while it is in flight; the first page
// of a search for a common word, "metrics.record", and the size of what start-up sends. The floors, measured in the same run: the cheap request alone, the same
// search straight on the store (no pipe, no thread), and moving each heavy reply's line through a
// pipe with nothing else around it. Figures only; nothing here passes or fails on time.
//
//   MURLEX_BENCH_MEETINGS (100000), MURLEX_BENCH_SEGMENTS per meeting (5), MURLEX_BENCH_ROUNDS (15),
//   MURLEX_BENCH_CONTROL_DIR, MURLEX_BENCH_LIBRARY_DIR (a folder kept between runs: seeded on the first
//   run, read as it is on the next ones with the same size, never removed)
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { tempDir } = require('../../control/tests/fake-host');

const MEETINGS = Number(process.env.MURLEX_BENCH_MEETINGS || 100000);
const SEGMENTS = Number(process.env.MURLEX_BENCH_SEGMENTS || 5);
const ROUNDS = Number(process.env.MURLEX_BENCH_ROUNDS || 15);
// MURLEX_BENCH_CONTROL_DIR names another copy of control/ (an earlier revision, to compare against):
// its service runs, and its store seeds and reads the library (a newer store would migrate it past
// what the earlier revision opens).
const CONTROL = process.env.MURLEX_BENCH_CONTROL_DIR || path.join(__dirname, '..', '..', 'control');
const ENTRY = path.join(CONTROL, 'control.cjs');
const { openStore } = require(path.join(path.resolve(CONTROL), 'src', 'store', 'db'));

const WORDS = ('the we need to review budget plan roadmap customer release design team quarter growth '
  + 'hiring feedback launch metrics risk deadline product market sales support onboarding pricing').split(' ');

function random(seed) {
  let state = seed >>> 0;
  return () => { state = (state * 1664525 + 1013904223) >>> 0; return state / 2 ** 32; };
}

function seed(dataDir) {
  const next = random(7);
  const pick = () => WORDS[Math.floor(next() * WORDS.length)];
  const store = openStore(dataDir);
  const meeting = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, summary, data, updated_at)
    VALUES (?, ?, ?, ?, ?, ?, 0)`);
  const segment = store.db.prepare(`INSERT INTO segments (id, meeting_id, seq, start_ms, end_ms, speaker, text)
    VALUES (?, ?, ?, ?, ?, ?, ?)`);
  const t0 = process.hrtime.bigint();
  for (let start = 0; start < MEETINGS; start += 1000) {
    store.db.transaction(() => {
      for (let m = start; m < Math.min(MEETINGS, start + 1000); m += 1) {
        meeting.run(`m${m}`, `${pick()} ${pick()} #${m}`, Date.UTC(2020, 0, 1) + m * 600000, 1800000, m % 3 ? '' : 'notes',
          JSON.stringify({ tags: m % 10 ? [] : ['手机录音'], speaker_count: m % 5 }));
        for (let s = 0; s < SEGMENTS; s += 1) {
          segment.run(`m${m}-${s}`, `m${m}`, s, s * 4000, s * 4000 + 3500, `Speaker ${s % 4}`,
            Array.from({ length: 14 }, pick).join(' '));
        }
      }
    })();
  }
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  store.close();
  return seconds;
}

// The control service on its pipes. Replies are matched by their id without parsing the line
// (a host that only relays a reply does not parse it either), so the figures are the service's.
class Service {
  constructor(dataDir) {
    this.child = spawn(process.execPath, [ENTRY], {
      env: { ...process.env, MURLEX_DATA_DIR: dataDir, MURLEX_WAIT_FOR_HOST: '1' },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.pending = new Map();
    this.nextId = 1;
    this.parts = [];
    this.started = new Map();
    this.firstNative = null;
    this.spawned = process.hrtime.bigint();
    this.child.stdout.on('data', (chunk) => this.onData(chunk));
  }

  // When the first bytes of a reply's line came in (a long line takes a while to come through).
  noteStart(chunk, from) {
    const head = chunk.subarray(from, from + 40).toString('latin1');
    const match = /^\{"id":(\d+),/.exec(head);
    if (match) this.started.set(Number(match[1]), process.hrtime.bigint());
    // The service's first line, the main window asked for before it loads its modules.
    else if (this.firstNative === null && head.startsWith('{"native"')) this.firstNative = process.hrtime.bigint();
  }

  onData(chunk) {
    let from = 0;
    if (!this.parts.length) this.noteStart(chunk, 0);
    for (let at = chunk.indexOf(10); at >= 0; at = chunk.indexOf(10, from)) {
      this.parts.push(chunk.subarray(from, at));
      const line = this.parts.length === 1 ? this.parts[0] : Buffer.concat(this.parts);
      this.parts = [];
      from = at + 1;
      if (from < chunk.length) this.noteStart(chunk, from);
      const match = /^\{"id":(\d+),/.exec(line.subarray(0, 40).toString('latin1'));
      const pending = match && this.pending.get(Number(match[1]));
      if (pending) {
        this.pending.delete(Number(match[1]));
        const startedAt = this.started.get(Number(match[1]));
        this.started.delete(Number(match[1]));
        pending({ at: process.hrtime.bigint(), startedAt, bytes: line.length, line: pending.keep ? line : null });
      }
    }
    if (from < chunk.length) this.parts.push(chunk.subarray(from));
  }

  send(channel, payload = {}, keep = false) {
    const id = this.nextId++;
    const sent = process.hrtime.bigint();
    const done = new Promise((resolve) => { const fn = (r) => resolve({ ...r, sent, ms: Number(r.at - sent) / 1e6 }); fn.keep = keep; this.pending.set(id, fn); });
    this.child.stdin.write(`${JSON.stringify({ id, label: 'main', channel, payload })}\n`);
    return done;
  }

  async json(channel, payload) {
    const reply = await this.send(channel, payload, true);
    return JSON.parse(reply.line.toString('utf8')).result;
  }

  close() {
    this.child.stdin.end();
    return new Promise((resolve) => this.child.on('exit', resolve));
  }
}

const percentile = (values, p) => {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];
};
const fmt = (values) => `median ${percentile(values, 0.5).toFixed(1).padStart(7)} ms, p95 ${percentile(values, 0.95).toFixed(1).padStart(7)} ms`;
const mib = (bytes) => (bytes < 2 ** 20 ? `${(bytes / 1024).toFixed(1)} KiB` : `${(bytes / 2 ** 20).toFixed(2)} MiB`);

// Moving `bytes` through a pipe into another process, with nothing else around it: read as a count
// of bytes (the bare pipe), and read as lines the way the service's replies are read here (split at
// the line feed, the pieces joined).
async function pipeFloor(bytes, asLines = false) {
  const count = "let n=0;process.stdout.write('r');process.stdin.on('data',c=>{n+=c.length;if(n>=+process.argv[1]){process.stdout.write('x');}});";
  const lines = "let parts=[];process.stdout.write('r');process.stdin.on('data',c=>{let from=0;"
    + "for(let at=c.indexOf(10);at>=0;at=c.indexOf(10,from)){parts.push(c.subarray(from,at));Buffer.concat(parts);parts=[];from=at+1;process.stdout.write('x');}"
    + "if(from<c.length)parts.push(c.subarray(from));});";
  const reader = spawn(process.execPath, ['-e', asLines ? lines : count, String(bytes)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const text = Buffer.alloc(bytes, 97);
  text[bytes - 1] = 10;
  await new Promise((resolve) => reader.stdout.once('data', resolve));
  const t0 = process.hrtime.bigint();
  const done = new Promise((resolve) => reader.stdout.once('data', resolve));
  reader.stdin.write(text);
  await done;
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  reader.stdin.end();
  return ms;
}

// Starts of the service on a library: the first reply after the process was started and after the
// service's first line (node is up: what is left is the service loading and opening the store), the first
// "app.initialize" (the store's reader thread starts with it) with a probe every 5 ms while it is in
// flight.
async function startups(dataDir, count = 5) {
  const first = [];
  const built = [];
  const init = [];
  const probes = [];
  let bytes = 0;
  for (let i = 0; i < count; i += 1) {
    const service = new Service(dataDir);
    try {
      const version = await service.send('app.version');
      first.push(Number(version.at - service.spawned) / 1e6);
      if (service.firstNative !== null) built.push(Number(version.at - service.firstNative) / 1e6);
      let settled = false;
      const record = service.send('app.initialize').then((done) => { settled = true; return done; });
      while (!settled) {
        await new Promise((resolve) => setTimeout(resolve, 5));
        if (settled) break;
        probes.push((await service.send('app.version')).ms);
      }
      const done = await record;
      init.push(done.ms);
      bytes = done.bytes;
    } finally {
      await service.close();
    }
  }
  const probed = probes.length ? `${fmt(probes)}, max ${Math.max(...probes).toFixed(1)} ms (${probes.length})` : 'none';
  return `first reply after the start ${fmt(first)}, after the service's first line ${built.length ? fmt(built) : '(none)'};\n`
    + `      first "app.initialize" ${fmt(init)}, ${mib(bytes)}; probes while it is in flight: ${probed}`;
}

// The library kept in MURLEX_BENCH_LIBRARY_DIR, when it holds one of this size already.
function seededBefore(dir) {
  if (!fs.existsSync(path.join(dir, 'murlex.db'))) return false;
  const store = openStore(dir);
  try {
    const { meetings, segments } = store.db.prepare('SELECT (SELECT COUNT(*) FROM meetings) AS meetings, (SELECT COUNT(*) FROM segments) AS segments').get();
    if (meetings === MEETINGS && segments === MEETINGS * SEGMENTS) return true;
    throw new Error(`${dir} holds ${meetings} meetings and ${segments} segments, not ${MEETINGS} x ${SEGMENTS}`);
  } finally {
    store.close();
  }
}

(async () => {
  const kept = process.env.MURLEX_BENCH_LIBRARY_DIR || '';
  const dir = kept || tempDir();
  let service = null;
  try {
    if (kept && seededBefore(dir)) {
      console.log(`library: ${MEETINGS} meetings x ${SEGMENTS} segments, kept in ${dir}`);
    } else {
      const seeded = seed(dir);
      console.log(`library: ${MEETINGS} meetings x ${SEGMENTS} segments, seeded in ${seeded.toFixed(1)} s`);
    }
    const empty = tempDir();
    try {
      console.log('\nstart-up (5 starts each)');
      console.log(`  an empty library: ${await startups(empty)}`);
      console.log(`  ${MEETINGS} meetings: ${await startups(dir)}`);
    } finally {
      fs.rmSync(empty, { recursive: true, force: true });
    }

    service = new Service(dir);
    await service.send('app.version');
    await service.send('meeting.search', { query: 'warm' });

    // Floors: a cheap request alone; the search straight on the store.
    const alone = [];
    for (let i = 0; i < ROUNDS * 2; i += 1) alone.push((await service.send('app.version')).ms);
    const store = openStore(dir);
    const direct = [];
    for (let i = 0; i < ROUNDS; i += 1) {
      const t0 = process.hrtime.bigint();
      store.meetings.search('budget', { limit: 50 });
      direct.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    store.close();

    console.log('\nsearch, first page (50 meetings)');
    for (const [label, query] of [['common word "budget"', 'budget'], ['two common words', 'customer roadmap'], ['2 characters, common ("pl")', 'pl'], ['rare word (title only, "#99999")', '#99999']]) {
      const times = [];
      let hits = 0;
      for (let i = 0; i < ROUNDS; i += 1) { const r = await service.send('meeting.search', { query }, i === 0); times.push(r.ms); if (r.line) hits = JSON.parse(r.line).result.length; }
      console.log(`  ${label.padEnd(40)} ${String(hits).padStart(3)} hits  ${fmt(times)}`);
    }
    console.log(`  floor: "budget" straight on the store       ${fmt(direct)}`);

    console.log('\na cheap request ("app.version") sent right behind heavy work, and one every 5 ms for as long as the heavy one is in flight');
    console.log(`  ${'alone (floor)'.padEnd(52)} ${fmt(alone)}`);
    const heavy = [
      ['a 2-character search that matches nothing ("zq")', 'meeting.search', { query: 'zq' }],
      ['a search for a common word', 'meeting.search', { query: 'budget' }],
      ['"metrics.record"', 'metrics.record', {}],
      ['"app.initialize"', 'app.initialize', {}],
      ['"meeting.list", one page of 200', 'meeting.list', { limit: 200 }],
      ['"meeting.list", one page of 1000 after a cursor', 'meeting.list', { limit: 1000, cursor: { created_at: new Date(Date.UTC(2020, 0, 1) + (MEETINGS - 1001) * 600000).toISOString(), id: `m${MEETINGS - 1001}` } }],
      ['"meeting.list", the whole library', 'meeting.list', {}],
    ];
    const sizes = {};
    for (const [label, channel, payload] of heavy) {
      const waits = [];
      const probes = [];
      const heavyTimes = [];
      const building = [];
      const moving = [];
      const lineMs = [];
      for (let i = 0; i < Math.max(3, Math.floor(ROUNDS / 2)); i += 1) {
        let settled = false;
        const slow = service.send(channel, payload).then((done) => { settled = true; return done; });
        const cheap = await service.send('app.version');
        waits.push(cheap.ms);
        // Probes until the heavy reply is in, each sent 5 ms after the one before was answered.
        const sent = [];
        while (!settled) {
          await new Promise((resolve) => setTimeout(resolve, 5));
          if (settled) break;
          sent.push(await service.send('app.version'));
        }
        const done = await slow;
        heavyTimes.push(done.ms);
        sizes[label] = done.bytes;
        // A probe answered after the heavy reply's line had begun to come through waited for the
        // whole line (a line is never cut by another); the others were answered while it was made.
        const begun = done.startedAt || done.at;
        for (const probe of sent) {
          probes.push(probe.ms);
          (probe.at < begun ? building : moving).push(probe.ms);
        }
        lineMs.push(Number(done.at - begun) / 1e6);
      }
      const floorMs = await pipeFloor(sizes[label]);
      const floorLinesMs = await pipeFloor(sizes[label], true);
      const summary = (values) => `${fmt(values)}, max ${Math.max(...values).toFixed(1)} ms (${values.length} probes)`;
      const probed = probes.length ? summary(probes) : 'none (answered first)';
      console.log(`  behind ${label}:`);
      console.log(`    right behind: ${fmt(waits)}; while in flight: ${probed}`);
      if (moving.length) {
        console.log(`      of which while the reply was being made: ${building.length ? summary(building) : 'none'}`);
        console.log(`      of which answered behind its line: ${summary(moving)}`);
      }
      console.log(`    the heavy one: ${fmt(heavyTimes)}, ${mib(sizes[label])}, its line through the pipe ${fmt(lineMs)}; floor: a line that size through a bare pipe ${floorMs.toFixed(1)} ms, read as lines ${floorLinesMs.toFixed(1)} ms`);
    }

    console.log('\nstart-up and totals');
    const metrics = [];
    for (let i = 0; i < ROUNDS; i += 1) metrics.push((await service.send('metrics.record', {})).ms);
    console.log(`  "metrics.record": ${fmt(metrics)}`);
    const record = await service.json('app.initialize', {});
    console.log(`  machine load: ${require('node:os').loadavg().map((x) => x.toFixed(2)).join(' ')} (1, 5, 15 min)`);
    console.log(`  "app.initialize": ${mib(sizes['"app.initialize"'])}, ${record.meetings.length} meetings of ${record.meetings_total} (complete: ${record.meetings_complete})`);
  } finally {
    if (service) await service.close();
    if (!kept) fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((error) => { console.error(error); process.exit(1); });
