#!/usr/bin/env node
// The control service alone at rest, without the host or any window: started as the host starts it
// (node running control/control.cjs with its standard streams piped, MURLEX_RESOURCES and
// MURLEX_WAIT_FOR_HOST set) on an empty data folder (a first run), told "ready", its window calls
// answered, then asked what the main page asks at start (app.initialize first). Once it has been quiet for a while (no line written
// for QUIET_MS, then SETTLE_MS more), its anonymous memory and PSS are read from
// /proc/<pid>/smaps_rollup and its CPU time (user + system) from /proc/<pid>/stat. Beside it, in
// the same run: node alone, running an empty script kept alive on its standard input (the floor
// the whole app is held to, as in host_memory_bench.js).
// V8 gives back what start-up left (its young generation grown by module loading, pages of
// garbage) only with its memory reducer, about 8 s after the service starts; the default reading
// (some 4 s after start) comes before it, as host_memory_bench's does. MURLEX_BENCH_SETTLE_MS=15000
// reads after it instead: what the service holds once settled.
// Variants take turns run by run, so a change in the machine's load falls on all of them:
//   --variant NAME=FLAGS        node options put before the script (space-separated, may be empty;
//                               a word ENV:KEY=VALUE sets that variable in the service's environment)
//   --control NAME=DIR          the same with another copy of control/ (an earlier revision)
//   --runs N                    runs of each (default 5); medians printed
// Without --variant or --control: "ours" (this checkout, the flags the host gives) alone beside
// the floor. Prints figures; never fails on them.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const CONTROL = path.join(__dirname, '..', '..', 'control');
const { onJsonLines } = require(path.join(CONTROL, 'src', 'workers', 'lines'));

const QUIET_MS = 1500;
const SETTLE_MS = Number(process.env.MURLEX_BENCH_SETTLE_MS || 2000);
// What the main page asks for at start, after app.initialize (startup-modules.test.js lists the same).
const START_CHANNELS = ['app.version', 'glossary.list', 'summary.config.get', 'ai-assist.config.get', 'mobile.status',
  'mobile.proposals', 'desktop.preferences.get', 'app.maintain'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function rollup(pid) {
  const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)[1]);
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const tick = 100; // USER_HZ on Linux
  return { anon: kb('Anonymous') / 1024, pss: kb('Pss') / 1024, cpu: (Number(fields[11]) + Number(fields[12])) / tick };
}

// One start of the service; answers its figures at rest.
async function service({ control = CONTROL, flags = [], env = {} }) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'murlex-rest-'));
  const child = spawn(process.execPath, [...flags, path.join(control, 'control.cjs')], {
    env: { ...process.env, MURLEX_DATA_DIR: dataDir, MURLEX_WAIT_FOR_HOST: '1', MURLEX_RESOURCES: path.join(CONTROL, '..'),
      MURLEX_MOBILE_DISCOVERY_INTERFACE: '127.0.0.1', ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  let stderr = '';
  child.stderr.on('data', (d) => { stderr = (stderr + d).slice(-2000); });
  let lastLine = Date.now();
  const replies = new Map();
  const send = (value) => child.stdin.write(`${JSON.stringify(value)}\n`);
  onJsonLines(child.stdout, (message) => {
    lastLine = Date.now();
    if (Object.hasOwn(message, 'native')) send({ native: message.native, result: null });
    else if (Object.hasOwn(message, 'id')) replies.get(message.id)?.(message);
  }, () => {});
  let nextId = 1;
  const request = (channel) => new Promise((resolve) => {
    const id = nextId++;
    replies.set(id, resolve);
    send({ id, label: 'main', channel, payload: {} });
  });
  try {
    send({ host: 'ready', locale: 'en' });
    const started = Date.now();
    const first = await Promise.race([request('app.initialize'), exited.then(() => { throw new Error(`service ended: ${stderr}`); })]);
    if (Object.hasOwn(first, 'error')) throw new Error(`app.initialize: ${JSON.stringify(first.error)}`);
    const firstMs = Date.now() - started;
    for (const channel of START_CHANNELS) await request(channel);
    while (Date.now() - lastLine < QUIET_MS) await sleep(100);
    const atQuiet = rollup(child.pid);
    await sleep(SETTLE_MS);
    return { ...rollup(child.pid), quietAnon: atQuiet.anon, firstMs };
  } finally {
    child.kill('SIGKILL');
    await exited;
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

// node running an empty script, kept alive on an open standard input.
async function nodeAlone() {
  const child = spawn(process.execPath, ['-e', 'process.stdin.resume()'], { stdio: ['pipe', 'ignore', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    await sleep(QUIET_MS + SETTLE_MS);
    return { ...rollup(child.pid), quietAnon: 0, firstMs: 0 };
  } finally {
    child.kill('SIGKILL');
    await exited;
  }
}

(async () => {
  const args = process.argv.slice(2);
  const variants = [];
  let runs = 5;
  for (let i = 0; i < args.length; i++) {
    const [name, ...rest] = (args[i + 1] || '').split('=');
    const value = rest.join('=');
    if (args[i] === '--variant') {
      const words = value.split(' ').filter(Boolean);
      const env = Object.fromEntries(words.filter((w) => w.startsWith('ENV:')).map((w) => w.slice(4).split(/=(.*)/s).slice(0, 2)));
      variants.push({ name, flags: words.filter((w) => !w.startsWith('ENV:')), env });
      i++;
    }
    else if (args[i] === '--control') { variants.push({ name, control: path.resolve(value) }); i++; }
    else if (args[i] === '--runs') { runs = Number(args[++i]); }
    else throw new Error(`unknown argument ${args[i]}`);
  }
  if (!variants.length) variants.push({ name: 'ours', flags: [] });
  const results = new Map([['node alone', []], ...variants.map((v) => [v.name, []])]);
  for (let run = 0; run < runs; run++) {
    results.get('node alone').push(await nodeAlone());
    for (const v of variants) results.get(v.name).push(await service(v));
  }
  const median = (list, key) => {
    const sorted = list.map((x) => x[key]).sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  };
  const range = (list, key) => `${Math.min(...list.map((x) => x[key])).toFixed(1)}..${Math.max(...list.map((x) => x[key])).toFixed(1)}`;
  const floor = results.get('node alone');
  console.log(`the service alone at rest (first run: an empty data folder), medians of ${runs} runs taken in turns, MiB; CPU in s:`);
  for (const [name, list] of results) {
    const anon = median(list, 'anon');
    const over = name === 'node alone' ? '' : ` (node alone +${(anon - median(floor, 'anon')).toFixed(1)})`;
    console.log(`  ${name}: anonymous ${anon.toFixed(1)} [${range(list, 'anon')}]${over}; at the first quiet ${median(list, 'quietAnon').toFixed(1)}; PSS ${median(list, 'pss').toFixed(1)} [${range(list, 'pss')}]; CPU to rest ${median(list, 'cpu').toFixed(2)} [${range(list, 'cpu')}]; app.initialize answered after ${median(list, 'firstMs').toFixed(0)} ms`);
  }
  console.log(`load average ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}`);
})().catch((e) => { console.error(e); process.exit(1); });
