// Exec of the host to the main page's first request ("app.initialize") at the control service, on
// the real pages: the host starts the control service, the web context and the web process, and the
// control service asks for the main window at "ready". Measured on a first run (an empty data
// folder: the onboarding pages open) and on an installed system (the stored preferences say
// onboarding is complete). Beside them, two floors: a bare WebKitGTK program's exec to its small
// page's first script message (the page from a custom scheme), and the page floor: the same
// program showing our own pages with a stub message handler, so "ours vs page floor" is what the
// host and the service add over the pages themselves. Configurations take turns, run by run, so a
// change in the machine's load falls on all of them. Median of 10 runs on a private X display.
// Prints figures; never fails on them. MURLEX_HOST_BIN picks the host program.
'use strict';
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const h = require('../../host/tests/host_harness');
const floor = require('./webkit_floor');

const RUNS = 10;
const now = () => performance.timeOrigin + performance.now();

// One run of the host; resolves with {init, ready} in ms after the exec.
async function ours(display, dir) {
  const mark = path.join(dir, 'mark');
  const t0 = now();
  const host = spawn(process.env.MURLEX_HOST_BIN, [], {
    stdio: 'ignore',
    env: { ...process.env, DISPLAY: display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1', MURLEX_DATA_DIR: dir,
      MURLEX_CONTROL_NODE: process.execPath, MURLEX_CONTROL_ENTRY: path.join(__dirname, 'startup_control.js'),
      MURLEX_BENCH_MARK: mark },
  });
  const seen = await h.waitUntil(() => fs.existsSync(mark) && /^init /m.test(fs.readFileSync(mark, 'utf8')) &&
    fs.readFileSync(mark, 'utf8'), 30000, 'app.initialize');
  const at = (what) => Number(new RegExp(`^${what} (\\S+)`, 'm').exec(seen)[1]) - t0;
  host.kill('SIGKILL');
  await new Promise((r) => host.on('exit', r));
  return { init: at('init'), ready: at('ready') };
}

// One run of a floor in first-request mode; resolves with the times of its lines.
async function bare(display, args, words) {
  const f = floor.start('first-request', display, args);
  const out = {};
  for (const w of words) out[w] = await f.at(w);
  await f.exited;
  return out;
}

(async () => {
  const X = await h.startDisplay({ windowManager: true });
  const configs = [
    ['ours, first run', () => ours(X.display, h.tempDir())],
    ['ours, installed', () => ours(X.display, floor.installedDataDir())],
    ['floor', () => bare(X.display, [], ['scheme', 'request'])],
    ['page floor, first run', () => bare(X.display, floor.pageArgs(), ['scheme', 'first', 'request'])],
    ['page floor, installed', () => bare(X.display, floor.pageArgs({ installed: true }), ['scheme', 'first', 'request'])],
  ];
  const results = new Map(configs.map(([name]) => [name, []]));
  for (let run = 0; run < RUNS; run++) {
    for (const [name, once] of configs) {
      results.get(name).push(await once());
      await h.sleep(300);
    }
  }
  X.stop();
  const series = (name, key) => results.get(name).map((r) => r[key]).sort((a, b) => a - b);
  const med = (name, key) => floor.median(series(name, key));
  const spread = (name, key) => {
    const xs = series(name, key);
    return `median ${floor.median(xs).toFixed(0)} ms, min ${xs[0].toFixed(0)} ms, max ${xs[xs.length - 1].toFixed(0)} ms`;
  };
  console.log(`exec to the main page's "app.initialize" (${RUNS} runs each, taking turns; ${process.env.MURLEX_HOST_BIN}):`);
  for (const kind of ['first run', 'installed']) {
    console.log(`  ours, ${kind}: ${spread(`ours, ${kind}`, 'init')}; to "ready" at the service: median ${med(`ours, ${kind}`, 'ready').toFixed(0)} ms`);
    console.log(`  page floor, ${kind}: ${spread(`page floor, ${kind}`, 'request')}; its first request: median ${med(`page floor, ${kind}`, 'first').toFixed(0)} ms; its pages asked of the scheme: median ${med(`page floor, ${kind}`, 'scheme').toFixed(0)} ms`);
  }
  console.log(`  floor (bare WebKitGTK page from a custom scheme posting a script message): ${spread('floor', 'request')}; page asked of the scheme: median ${med('floor', 'scheme').toFixed(0)} ms`);
  for (const kind of ['first run', 'installed']) {
    console.log(floor.beside(`exec to the first page request, ${kind} (median of ${RUNS})`, med(`ours, ${kind}`, 'init'), med('floor', 'request'), 'ms', 0));
    console.log(`exec to the first page request, ${kind}: ours vs page floor ${floor.ratio(med(`ours, ${kind}`, 'init'), med(`page floor, ${kind}`, 'request'))} (${(med(`ours, ${kind}`, 'init') - med(`page floor, ${kind}`, 'request')).toFixed(0)} ms added by the host and the service); page floor vs floor ${floor.ratio(med(`page floor, ${kind}`, 'request'), med('floor', 'request'))} (what our pages cost)`);
  }
  console.log(floor.load());
})().catch((e) => { console.error(e); process.exit(1); });
