// Proportional set size (PSS: shared pages divided among their users) of the host and of every
// process it started (the web and network processes, the real control service, control/control.cjs),
// with the main window alone and with all four windows, on the real pages; the private part (USS);
// and the anonymous memory (heaps, the script engine). PSS and USS both move with other programs
// mapping the same libraries (other WebKit applications running meanwhile lower them); the
// anonymous memory does not. Beside them, the floor: a bare WebKitGTK program with one and four
// windows built with our views' settings, each showing a small page; the page floor: the same
// program showing our own pages (see webkit_floor.cpp), whose stub answers no request, so its pages
// never leave their splash; and the answering page floor: the same again, answering each of the
// pages' requests with the reply the real service gave it in a recorded run of ours on the same
// kind of data folder, and passing on the events that followed (webkit_floor --recorded), so its
// pages do what ours do and its web process is ours's like for like. The host and the page floors run both a
// first run (an empty data folder: the onboarding pages) and an installed system (onboarding
// complete); the host also an installed system with 10,000 meetings in its library, whose web
// process is set beside the empty library's, and beside the rows floor: a bare page in the floor
// program that reads the same rows as the service sends them (the reply texts of its pages of 1,000)
// and keeps them, and nothing else (bench/host/rows-floor, answered by the floor program as the
// host answers), against that page asking for none, and the same page also drawing the rows a
// window of the list shows, in the list's markup with the main page's style sheets; and beside a
// library of 300 meetings, which
// shows what a list long enough to scroll costs whatever its length. And the node floor: node
// running an empty script, kept alive on an open standard input as the control service is, so that
// ours can be set beside the page floor plus the service's bare program (ours should stay within
// that sum plus 10 MiB). Each of ours is also split by process (the host, the service, the web and
// network processes), each beside its counterpart in the floors. The page floor runs once more with
// a catalogue cut to Chinese and English (webkit_floor.twoLocalePages): what the texts of the six
// languages a page does not show cost its web process. Where ours goes beyond its floors is also
// shown mapping by mapping (/proc/<pid>/smaps): for each process, its PSS in anonymous memory,
// shared memory and files beside its counterpart's, and the mappings that differ most
// (MURLEX_BENCH_MAPPINGS of them, default 15). PSS of a shared library or of node's binary is
// divided among every process mapping it, other programs on the machine included, so a difference
// of a MiB or two there moves with what else runs.
// Prints figures; never fails on them.
// MURLEX_HOST_BIN picks the host program; MURLEX_BENCH_CONFIGS (a regular expression) runs only
// the configurations whose names match it (the comparisons that need another are left out).
// MURLEX_BENCH_BASELINE_CONTROL_DIR names another copy of control/ (an earlier revision): its first
// run and installed system then take turns with ours, and the two are set side by side.
// Readings at rest: node's V8 keeps some 3 MiB of start-up garbage until its memory reducer runs,
// about 8 s after the service starts, so a reading taken a few seconds after the page is shown
// counts garbage no user keeps. Each reading of ours and of every floor (the page floors, node
// alone) is therefore taken at least MURLEX_BENCH_SETTLE_MS (default 12000) after its page was
// shown (node alone: after it was started), and then once the anonymous memory of its whole tree
// has stopped moving (two readings a second apart within SETTLE_AGREE_MIB), or at
// MURLEX_BENCH_SETTLE_CAP_MS after the page was shown (default 20 s past the settle time). The
// moment of each reading is printed. MURLEX_BENCH_SETTLE_MS=0 reads as before: two seconds after
// the page is shown (ours: after its library pages have stopped for 1.5 s).
'use strict';
const fs = require('fs');
const path = require('path');
const h = require('../../host/tests/host_harness');
const floor = require('./webkit_floor');
const { startRealHost } = require('./real_service_host');
const { seedMeetings } = require('../../control/tests/meeting-fixtures');
const { libraryOf } = require('../frontend/library-fixture');
const { openStore } = require('../../control/src/store/db');
const { readOperations } = require('../../control/src/store/reader-operations');

const LIBRARY = 10000;

const SETTLE_MS = Number(process.env.MURLEX_BENCH_SETTLE_MS ?? 12000);
const SETTLE_CAP_MS = Number(process.env.MURLEX_BENCH_SETTLE_CAP_MS || SETTLE_MS + 20000);
const SETTLE_AGREE_MIB = 0.5;
const now = () => performance.timeOrigin + performance.now();
// A library just long enough to fill its list several times over: what any list that scrolls costs
// the web process, set beside what LIBRARY meetings add.
const SCROLLING_LIBRARY = 300;

function memoryMiB(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)[1]);
    return { pss: kb('Pss') / 1024, uss: (kb('Private_Clean') + kb('Private_Dirty')) / 1024, anon: kb('Anonymous') / 1024 };
  } catch (_) { return { pss: 0, uss: 0, anon: 0 }; }
}

// PSS of `pid` by mapping, MiB: a file by its path (the program at the root of a tree as
// "<program>", so ours and the floor program line up; paths in temporary folders with that folder
// cut to "<temp>"), a shared-memory segment by its name (the X server's /SYSV..., memfd:...), and
// anonymous memory as [heap], [stack] or [anonymous] (V8's and malloc's mappings have no name).
// node alone is read as a tree of its own, so its binary keeps its path, to line up with the service's.
const TMP = require('os').tmpdir();
const NODE_EXE = fs.realpathSync(process.execPath);
function mappingsMiB(pid, isRoot) {
  const out = new Map();
  let exe = null;
  try { if (isRoot) exe = fs.readlinkSync(`/proc/${pid}/exe`); } catch (_) { /* gone */ }
  let key = null;
  let text = '';
  try { text = fs.readFileSync(`/proc/${pid}/smaps`, 'utf8'); } catch (_) { return out; }
  for (const line of text.split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (head) {
      key = head[1].replace(/ \(deleted\)$/, '');
      if (!key || key.startsWith('[anon')) key = '[anonymous]';
      else if (key === exe && exe !== NODE_EXE) key = '<program>';
      else if (key.startsWith(`${TMP}/`)) key = key.replace(/^[^/]*\/[^/]+\/[^/]+/, '<temp>');
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss && key !== null) out.set(key, (out.get(key) || 0) + Number(pss[1]) / 1024);
  }
  return out;
}
// What a mapping is: anonymous, shared memory, or a file.
const mappingKind = (key) => (key.startsWith('[') ? 'anonymous' : /^\/(SYSV|memfd:|dev\/shm\/)/.test(key) ? 'shared memory' : 'file');

// Every live descendant of `root` with its command name.
function tree(root) {
  const parent = new Map(), name = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      parent.set(Number(d), Number(stat.slice(close + 2).split(' ')[1]));
      name.set(Number(d), stat.slice(stat.indexOf('(') + 1, close));
    } catch (_) { /* gone */ }
  }
  const out = [[root, name.get(root) || 'host']];
  for (let i = 0; i < out.length; i++) {
    for (const [pid, ppid] of parent) if (ppid === out[i][0]) out.push([pid, name.get(pid)]);
  }
  return out;
}

// The web process by its command name (cut to 15 characters by the kernel).
const isWebProcess = (comm) => /^WebKitWebProces/.test(comm);

// `only(comm)`: the processes counted (all of the tree without it).
function report(what, root, only = null, at = {}) {
  const procs = tree(root).filter(([, comm]) => !only || only(comm));
  const rows = procs.map(([pid, comm]) => [comm, memoryMiB(pid)]);
  const total = rows.reduce((a, [, v]) => a + v.pss, 0);
  const private_ = rows.reduce((a, [, v]) => a + v.uss, 0);
  const anon = rows.reduce((a, [, v]) => a + v.anon, 0);
  const byName = new Map();
  for (const [comm, v] of rows) byName.set(comm, (byName.get(comm) || 0) + v.pss);
  const parts = [...byName].sort((a, b) => b[1] - a[1]).map(([c, v]) => `${c} ${v.toFixed(1)}`).join(', ');
  const after = (t) => `${((now() - t) / 1000).toFixed(1)} s`;
  const when = at.shown === undefined ? '' : at.shown === at.started ? `; read ${after(at.started)} after start`
    : `; read ${after(at.shown)} after the page was shown, ${after(at.started)} after start`;
  console.log(`PSS, ${what}: total ${total.toFixed(1)} MiB (${parts}); private ${private_.toFixed(1)} MiB; anonymous ${anon.toFixed(1)} MiB${when}`);
  const roles = {};
  for (const [comm, v] of rows) {
    const r = roleOf(comm, rows[0][0]);
    roles[r] = roles[r] || { pss: 0, uss: 0, anon: 0 };
    for (const k of ['pss', 'uss', 'anon']) roles[r][k] += v[k];
  }
  // The same PSS by mapping, role by role (only when the whole tree is read).
  const maps = {};
  if (!only) {
    for (const [pid, comm] of procs) {
      const r = roleOf(comm, rows[0][0]);
      maps[r] = maps[r] || new Map();
      for (const [key, v] of mappingsMiB(pid, pid === root)) maps[r].set(key, (maps[r].get(key) || 0) + v);
    }
  }
  return { pss: total, uss: private_, anon, roles, maps, afterShownMs: at.shown === undefined ? null : now() - at.shown };
}

// The anonymous memory of every process of the tree at `root`, MiB.
const treeAnon = (root) => tree(root).reduce((a, [pid]) => a + memoryMiB(pid).anon, 0);

// Waits until a reading at rest may be taken of the tree at `root`, whose page was shown at `shown`
// (now() time): SETTLE_MS after it, then until its anonymous memory holds still for a second, or
// the cap. Answers the moments for report(). With SETTLE_MS 0: two seconds, as before.
async function settle(what, root, started, shown) {
  if (!SETTLE_MS) {
    await h.sleep(2000);
    return { started, shown };
  }
  await h.sleep(Math.max(0, shown + SETTLE_MS - now()));
  const from = now();
  let last = treeAnon(root), steady = false;
  while (!steady && now() - shown < SETTLE_CAP_MS) {
    await h.sleep(1000);
    const next = treeAnon(root);
    steady = Math.abs(next - last) <= SETTLE_AGREE_MIB;
    last = next;
  }
  console.log(`settled, ${what}: ${steady ? 'anonymous memory steady' : `anonymous memory still moving at the cap of ${SETTLE_CAP_MS} ms`} after ${((now() - from) / 1000).toFixed(1)} s past the settle time; ${((now() - shown) / 1000).toFixed(1)} s after ${shown === started ? 'start' : 'the page was shown'}`);
  return { started, shown };
}

// What a process of a tree is to the comparison: the program at its root (the host or the floor
// program), the control service, the web or network process, or anything else the service started.
const ROLES = ['program', 'service', 'web', 'network', 'other'];
function roleOf(comm, rootComm) {
  if (comm === rootComm) return 'program';
  if (comm === 'node' || comm === 'MainThread') return 'service';
  if (isWebProcess(comm)) return 'web';
  if (/^WebKitNetworkPr/.test(comm)) return 'network';
  return 'other';
}

// The host's windows in the order the benchmark opens them; the floors open the same pages.
const LABELS = ['main', 'floating-caption', 'recording-capsule', 'meeting-prompt'];
const PAGES = ['', 'floating-caption.html', 'recording-capsule.html', 'meeting-prompt.html'];

// An installed system's data folder with `count` meetings in the store.
function libraryDataDir(count = LIBRARY) {
  const dir = floor.installedDataDir();
  seedMeetings(dir, libraryOf(count));
  return dir;
}

// One run of the host and the real service with a fresh data folder from `dataDir()`: {one, four,
// web} (web: the web processes alone with the main window). The main window is the one the service
// opens itself; the figures are read once the page has read the library (its "meeting.list" pages
// have stopped for a while) and two seconds have passed.
async function ours(X, name, dataDir, env = {}) {
  const host = await startRealHost({ display: X.display, dataDir: dataDir(), env });
  try {
    const loaded = (label) => host.waitHost((l) => l.host === 'window.loaded' && l.label === label, 60000, `${label} loaded`);
    await loaded('main');
    const shown = now();
    await host.mark('init');
    await h.waitUntil(() => {
      const last = host.requests.filter((r) => r.channel === 'meeting.list' || r.channel === 'app.initialize').pop();
      return last && Date.now() - last.at > 1500;
    }, 120000, 'the library pages');
    const at = await settle(`${name}, main window`, host.proc.pid, host.t0, shown);
    const one = report(`${name}, main window`, host.proc.pid, null, at);
    const web = report(`${name}, main window, web process`, host.proc.pid, isWebProcess);
    for (const label of LABELS.slice(1)) {
      await host.native('window.create', { label });
      await loaded(label);
    }
    const at4 = await settle(`${name}, four windows`, host.proc.pid, host.t0, now());
    const four = report(`${name}, four windows`, host.proc.pid, null, at4);
    return { one, four, web };
  } finally {
    await host.stop();
  }
}

// One run of a floor program (`args`: its page arguments, none for the bare floor): {one, four}.
async function bare(X, name, args) {
  const f = floor.start('windows', X.display, args);
  const open = async (n) => {
    f.proc.stdin.write(`open ${args.length ? PAGES[n - 1] : ''}\n`);
    await f.waitLine(new RegExp(`^loaded ${n}$`));
  };
  await open(1);
  const at = await settle(`${name}, one window`, f.proc.pid, f.t0, now());
  const one = report(`${name}, one window`, f.proc.pid, null, at);
  const web = report(`${name}, one window, web process`, f.proc.pid, isWebProcess);
  for (const n of [2, 3, 4]) await open(n);
  const at4 = await settle(`${name}, four windows`, f.proc.pid, f.t0, now());
  const four = report(`${name}, four windows`, f.proc.pid, null, at4);
  await f.stop();
  return { one, four, web };
}

// node alone, running an empty script and kept alive reading its standard input (a pipe left open)
// as the control service waits on the host's: {one, four}, both the same process.
// With `script`, node runs that instead (the service's floors below).
async function nodeAlone(name = 'node alone', script = 'process.stdin.resume()', args = []) {
  const { spawn } = require('child_process');
  const started = now();
  const child = spawn(process.execPath, ['-e', script, ...args], { stdio: ['pipe', 'ignore', 'inherit'] });
  const exited = new Promise((r) => child.on('exit', r));
  try {
    const at = await settle(name, child.pid, started, started);
    const one = report(name, child.pid, null, at);
    return { one, four: one, web: one };
  } finally {
    child.kill('SIGKILL');
    await exited;
  }
}

// The service's own floors, each node kept alive on its standard input as above, on an installed
// system's data folder: the store open (better-sqlite3 and our schema: what any service keeping
// the library in SQLite holds), and the store open with every module of the service loaded but no
// service built (what our code costs before it does anything). Our service beyond the second
// is what it does at rest: its channels' state, the page's first requests, the workers' handles.
const STORE_SCRIPT = `${floor.STORE_SCRIPT}; process.stdin.resume()`;
const MODULES_SCRIPT = `${floor.MODULES_SCRIPT}; process.stdin.resume()`;

// The rows floor's folder: its page and the reply texts of the library's pages as the host hands
// them to a page ({"ok":true,"value":[...]}), read from the store as "meeting.list" reads them.
// Answers the folder.
let rowsFloorFolder = null;
function rowsFloor() {
  if (rowsFloorFolder) return rowsFloorFolder;
  const dir = h.tempDir('murlex-rows-floor-');
  // The pages' files beside the floor's own, so drawn rows get the main page's style sheets (and
  // the fonts and images they name), linked in the main page's order.
  const pages = path.join(__dirname, '..', '..', 'frontend');
  fs.cpSync(pages, dir, { recursive: true });
  const sheets = [...fs.readFileSync(path.join(pages, 'index.html'), 'utf8').matchAll(/<link rel="stylesheet" href="([^"]+)">/g)].map((m) => m[1]);
  const html = fs.readFileSync(path.join(__dirname, 'rows-floor', 'rows.html'), 'utf8')
    .replace('<!-- STYLESHEETS -->', sheets.map((href) => `<link rel="stylesheet" href="${href}">`).join(''));
  fs.writeFileSync(path.join(dir, 'rows.html'), html);
  fs.copyFileSync(path.join(__dirname, 'rows-floor', 'rows.js'), path.join(dir, 'rows.js'));
  const data = h.tempDir();
  seedMeetings(data, libraryOf(LIBRARY));
  const store = openStore(data);
  try {
    const reads = readOperations(store.db);
    let cursor;
    for (let replies = 0; ; replies += 1) {
      const rows = reads.list({ limit: 1000, cursor });
      if (!rows.length) break;
      fs.writeFileSync(path.join(dir, `reply-${replies}.json`), `{"ok":true,"value":${JSON.stringify(rows)}}`);
      const last = rows[rows.length - 1];
      cursor = { created_at: last.created_at, id: last.id };
    }
  } finally {
    store.close();
  }
  rowsFloorFolder = { dir };
  return rowsFloorFolder;
}

// The replies and events of one run of ours on a data folder from `dataDir()` (all four windows),
// recorded for the answering page floor once per kind of data folder; answers the folder.
const recordings = new Map();
async function recording(X, kind, dataDir) {
  if (!recordings.has(kind)) {
    const dir = h.tempDir('murlex-recorded-');
    await ours(X, `ours, ${kind}, recorded for the answering page floor`, dataDir, { MURLEX_BENCH_RECORD: dir });
    recordings.set(kind, dir);
  }
  return recordings.get(kind);
}

// One run of the rows floor, with the rows (`all`), also drawing those a window shows (`draw`), or
// asking for none: {web}.
async function rows(X, name, all, draw = false) {
  const { dir } = rowsFloor();
  const f = floor.start('windows', X.display, ['--pages', dir, '--preload', floor.pageArgs()[3], '--replies', dir]);
  f.proc.stdin.write(`open rows.html${all ? (draw ? '#draw' : '') : '#none'}\n`);
  await f.waitLine(/^loaded 1$/);
  if (all) await f.waitLine(/^replies \d+$/, 120000);
  await h.sleep(2000);
  const web = report(`${name}, web process`, f.proc.pid, isWebProcess);
  await f.stop();
  return { web };
}

(async () => {
  const X = await h.startDisplay({ windowManager: true });
  const configs = [
    ['ours, first run', () => ours(X, 'ours, first run', () => h.tempDir())],
    ['ours, installed', () => ours(X, 'ours, installed', floor.installedDataDir)],
    ...(process.env.MURLEX_BENCH_BASELINE_CONTROL_DIR ? ['first run', 'installed'].map((kind) => [`baseline control, ${kind}`,
      () => ours(X, `baseline control, ${kind}`, kind === 'installed' ? floor.installedDataDir : () => h.tempDir(),
        { MURLEX_BENCH_CONTROL_DIR: process.env.MURLEX_BENCH_BASELINE_CONTROL_DIR })]) : []),
    [`ours, installed, ${LIBRARY} meetings`, () => ours(X, `ours, installed, ${LIBRARY} meetings`, libraryDataDir)],
    [`ours, installed, ${SCROLLING_LIBRARY} meetings`, () => ours(X, `ours, installed, ${SCROLLING_LIBRARY} meetings`, () => libraryDataDir(SCROLLING_LIBRARY))],
    ['node alone', () => nodeAlone()],
    ['node with the store', () => nodeAlone('node with the store', STORE_SCRIPT, [floor.installedDataDir()])],
    ['node with the store and the modules', () => nodeAlone('node with the store and the modules', MODULES_SCRIPT, [floor.installedDataDir()])],
    ['floor', () => bare(X, 'floor', [])],
    ['page floor, first run', () => bare(X, 'page floor, first run', floor.pageArgs())],
    ['page floor, installed', () => bare(X, 'page floor, installed', floor.pageArgs({ installed: true }))],
    ['page floor, first run, catalogue in two languages', () => bare(X, 'page floor, first run, catalogue in two languages', floor.pageArgs({ twoLocales: true }))],
    ['page floor, installed, catalogue in two languages', () => bare(X, 'page floor, installed, catalogue in two languages', floor.pageArgs({ installed: true, twoLocales: true }))],
    ['answering page floor, first run', async () => bare(X, 'answering page floor, first run',
      [...floor.pageArgs(), '--recorded', await recording(X, 'first run', () => h.tempDir())])],
    ['answering page floor, installed', async () => bare(X, 'answering page floor, installed',
      [...floor.pageArgs({ installed: true }), '--recorded', await recording(X, 'installed', floor.installedDataDir)])],
    ['rows floor, no rows', () => rows(X, 'rows floor, no rows', false)],
    [`rows floor, ${LIBRARY} rows`, () => rows(X, `rows floor, ${LIBRARY} rows`, true)],
    [`rows floor, ${LIBRARY} rows, a window drawn`, () => rows(X, `rows floor, ${LIBRARY} rows, a window drawn`, true, true)],
  ];
  const only = process.env.MURLEX_BENCH_CONFIGS ? new RegExp(process.env.MURLEX_BENCH_CONFIGS) : null;
  const chosen = configs.filter(([name]) => !only || only.test(name));
  const results = new Map(chosen.map(([name]) => [name, []]));
  const have = (...names) => names.every((n) => results.has(n));
  // Configurations take turns, so a change in the machine's load falls on all of them.
  for (let run = 0; run < 3; run++) for (const [name, once] of chosen) results.get(name).push(await once());
  X.stop();
  const median = (name, n, k) => results.get(name).map((x) => x[n][k]).sort((a, b) => a - b)[1];
  const roleMedian = (name, n, role, k) => results.get(name).map((x) => (x[n].roles[role] || { [k]: 0 })[k]).sort((a, b) => a - b)[1];
  console.log(`median of 3 runs (${process.env.MURLEX_HOST_BIN}, real control service); ${SETTLE_MS ? `read at rest: at least ${SETTLE_MS} ms after each page was shown, then once steady (cap ${SETTLE_CAP_MS} ms)` : 'read two seconds after each page was shown (MURLEX_BENCH_SETTLE_MS=0)'}:`);
  for (const [name] of chosen) {
    if (name.startsWith('rows floor')) continue;
    const after = (n) => (median(name, n, 'afterShownMs') / 1000).toFixed(1);
    console.log(`  ${name}: PSS one window ${median(name, 'one', 'pss').toFixed(1)} MiB, four windows ${median(name, 'four', 'pss').toFixed(1)} MiB; private one window ${median(name, 'one', 'uss').toFixed(1)} MiB, four windows ${median(name, 'four', 'uss').toFixed(1)} MiB; anonymous one window ${median(name, 'one', 'anon').toFixed(1)} MiB, four windows ${median(name, 'four', 'anon').toFixed(1)} MiB; read ${after('one')} s and ${after('four')} s after the page was shown`);
  }
  const PAGE_FLOORS = ['page floor', 'answering page floor'];
  for (const kind of ['first run', 'installed']) {
    if (!have(`ours, ${kind}`, 'floor')) continue;
    for (const [n, what] of [['one', 'one window'], ['four', 'four windows']]) {
      for (const [k, label] of [['pss', 'PSS'], ['anon', 'anonymous']]) {
        const o = median(`ours, ${kind}`, n, k);
        console.log(floor.beside(`${label} total, ${what}, ${kind} (median of 3)`, o, median('floor', n, k), 'MiB'));
        for (const pageFloor of PAGE_FLOORS.filter((f) => have(`${f}, ${kind}`))) {
          const p = median(`${pageFloor}, ${kind}`, n, k);
          console.log(`${label} total, ${what}, ${kind}: ours vs ${pageFloor} ${floor.ratio(o, p)} (${(o - p).toFixed(1)} MiB added by the host and the service; ${pageFloor} ${p.toFixed(1)} MiB)`);
        }
      }
    }
  }
  // Where ours goes beyond the page floor, process by process: the host against the floor program,
  // the service against node alone, the web and network processes against the page floor's. And
  // the bound ours is held to: the page floor plus node alone plus 10 MiB.
  for (const kind of ['first run', 'installed']) for (const pageFloor of PAGE_FLOORS) {
    if (!have(`ours, ${kind}`, `${pageFloor}, ${kind}`, 'node alone')) continue;
    const o = `ours, ${kind}`, p = `${pageFloor}, ${kind}`;
    for (const [n, what] of [['one', 'one window'], ['four', 'four windows']]) {
      for (const [k, label] of [['pss', 'PSS'], ['uss', 'private'], ['anon', 'anonymous']]) {
        const parts = ROLES.map((role) => {
          const ours_ = roleMedian(o, n, role, k);
          const floor_ = role === 'service' ? median('node alone', 'one', k) : roleMedian(p, n, role, k);
          const against = role === 'service' ? 'node alone' : role === 'program' ? 'floor program' : pageFloor;
          return `${role} ${ours_.toFixed(1)} (${against} ${floor_.toFixed(1)}, ${(ours_ - floor_) >= 0 ? '+' : ''}${(ours_ - floor_).toFixed(1)})`;
        }).join(', ');
        console.log(`${label} by process, ${what}, ${kind}, against the ${pageFloor} (medians of 3, MiB): ${parts}`);
      }
      for (const [k, label] of [['pss', 'PSS'], ['anon', 'anonymous']]) {
        const ours_ = median(o, n, k), page = median(p, n, k);
        for (const service of ['node alone', 'node with the store', 'node with the store and the modules']) {
          if (!have(service)) continue;
          const bare = median(service, 'one', k);
          const bound = page + bare + 10;
          console.log(`${label} total, ${what}, ${kind}: ours ${ours_.toFixed(1)} MiB; ${pageFloor} ${page.toFixed(1)} + ${service} ${bare.toFixed(1)} + 10 = ${bound.toFixed(1)} MiB; ${ours_ <= bound ? 'within' : `over by ${(ours_ - bound).toFixed(1)} MiB`}`);
        }
      }
    }
  }
  // Where the PSS beyond the floors lies, mapping by mapping: for each process role, ours beside
  // its counterpart (the floor program, node alone for the service, the page floor's web and
  // network processes), the median of 3 runs of each mapping; first each role split into
  // anonymous memory, shared memory and files, then the mappings that differ most.
  const mapMedian = (name, n, role, key) => {
    const xs = results.get(name).map((x) => x[n].maps?.[role]?.get(key) || 0).sort((a, b) => a - b);
    return xs[Math.floor(xs.length / 2)];
  };
  const keysOf = (name, n, role) => new Set(results.get(name).flatMap((x) => [...(x[n].maps?.[role]?.keys() || [])]));
  const TOP = Number(process.env.MURLEX_BENCH_MAPPINGS || 15);
  for (const kind of ['first run', 'installed']) for (const pageFloor of PAGE_FLOORS) {
    if (!have(`ours, ${kind}`, `${pageFloor}, ${kind}`, 'node alone')) continue;
    const o = `ours, ${kind}`, p = `${pageFloor}, ${kind}`;
    for (const [n, what] of [['one', 'one window'], ['four', 'four windows']]) {
      const diffs = [];
      const kinds = [];
      for (const role of ROLES) {
        const [fname, fn, frole] = role === 'service' ? ['node alone', 'one', 'program'] : [p, n, role];
        const keys = new Set([...keysOf(o, n, role), ...keysOf(fname, fn, frole)]);
        const byKind = {};
        for (const key of keys) {
          const a = mapMedian(o, n, role, key), b = mapMedian(fname, fn, frole, key);
          const k = mappingKind(key);
          byKind[k] = byKind[k] || [0, 0];
          byKind[k][0] += a;
          byKind[k][1] += b;
          diffs.push({ role, key, a, b, d: a - b });
        }
        if (keys.size) kinds.push(`${role}: ${Object.entries(byKind).map(([k, [a, b]]) => `${k} ${a.toFixed(1)} vs ${b.toFixed(1)} (${a - b >= 0 ? '+' : ''}${(a - b).toFixed(1)})`).join(', ')}`);
      }
      console.log(`PSS by kind of mapping, ${what}, ${kind}, ours vs the ${pageFloor} (service: vs node alone; medians of 3, MiB): ${kinds.join('; ')}`);
      diffs.sort((x, y) => Math.abs(y.d) - Math.abs(x.d));
      console.log(`PSS by mapping, ${what}, ${kind}: the ${TOP} biggest differences, ours vs the ${pageFloor} (service: vs node alone; medians of 3, MiB):`);
      for (const x of diffs.slice(0, TOP)) console.log(`  ${x.d >= 0 ? '+' : ''}${x.d.toFixed(2).padStart(6)}  ${x.role.padEnd(8)} ours ${x.a.toFixed(2).padStart(6)}, floor ${x.b.toFixed(2).padStart(6)}  ${x.key}`);
      const rest = diffs.slice(TOP).reduce((a, x) => a + x.d, 0);
      console.log(`  ${rest >= 0 ? '+' : ''}${rest.toFixed(2).padStart(6)}  the other ${Math.max(0, diffs.length - TOP)} mappings together`);
    }
  }
  // What the catalogue's texts in the six languages a page does not show cost: the page floor with
  // our pages beside the same pages whose catalogue holds Chinese and English alone. Both ours and
  // the page floor load the whole catalogue, so this is what loading only the interface language
  // would take off both, not a gap between them.
  for (const kind of ['first run', 'installed']) {
    const whole = `page floor, ${kind}`, two = `page floor, ${kind}, catalogue in two languages`;
    if (!have(whole, two)) continue;
    for (const [n, what] of [['one', 'one window'], ['four', 'four windows']]) {
      const parts = [['pss', 'PSS'], ['anon', 'anonymous']].map(([k, label]) => {
        const w = roleMedian(whole, n, 'web', k), t = roleMedian(two, n, 'web', k);
        return `${label} ${w.toFixed(1)} vs ${t.toFixed(1)} MiB (${(w - t).toFixed(1)} MiB for the other six languages)`;
      }).join('; ');
      console.log(`web process, ${what}, ${kind}, page floor with the whole catalogue vs with two languages (medians of 3): ${parts}`);
    }
  }
  const big = `ours, installed, ${LIBRARY} meetings`;
  if (have(big, 'ours, installed', 'page floor, installed', 'floor', `ours, installed, ${SCROLLING_LIBRARY} meetings`)) for (const [k, label] of [['pss', 'PSS'], ['uss', 'private'], ['anon', 'anonymous']]) {
    const o = median(big, 'web', k), e = median('ours, installed', 'web', k);
    console.log(`web process ${label}, main window, ${LIBRARY} meetings (median of 3): ${o.toFixed(1)} MiB; empty library ${e.toFixed(1)} MiB, ratio ${floor.ratio(o, e)}; page floor's web process (installed) ${median('page floor, installed', 'web', k).toFixed(1)} MiB, bare floor's ${median('floor', 'web', k).toFixed(1)} MiB`);
  }
  // What the rows alone cost a bare page, set beside what the library costs ours: the web process
  // cannot stay within 1.2 times the empty library's if the rows alone need more than that.
  if (have(big, 'ours, installed', `ours, installed, ${SCROLLING_LIBRARY} meetings`, `rows floor, ${LIBRARY} rows`, 'rows floor, no rows', `rows floor, ${LIBRARY} rows, a window drawn`)) for (const [k, label] of [['pss', 'PSS'], ['uss', 'private'], ['anon', 'anonymous']]) {
    const added = median(big, 'web', k) - median('ours, installed', 'web', k);
    const floorAdded = median(`rows floor, ${LIBRARY} rows`, 'web', k) - median('rows floor, no rows', 'web', k);
    const e = median('ours, installed', 'web', k);
    const scrolling = median(`ours, installed, ${SCROLLING_LIBRARY} meetings`, 'web', k) - e;
    const drawnAdded = median(`rows floor, ${LIBRARY} rows, a window drawn`, 'web', k) - median('rows floor, no rows', 'web', k);
    console.log(`web process ${label}, ${LIBRARY} meetings added (median of 3): ours ${added.toFixed(1)} MiB, of which ${scrolling.toFixed(1)} MiB already with ${SCROLLING_LIBRARY} meetings (a list that scrolls); rows floor (a bare page keeping the same ${LIBRARY} parsed rows) ${floorAdded.toFixed(1)} MiB, so at best ${floor.ratio(e + floorAdded, e)} of the empty library's ${e.toFixed(1)} MiB; keeping them and drawing the rows a window shows in the list's markup and style sheets ${drawnAdded.toFixed(1)} MiB, so at best ${floor.ratio(e + drawnAdded, e)}`);
  }
  // Ours beside the same host with the earlier control service, run by run in the same session.
  for (const kind of ['first run', 'installed']) {
    if (!have(`ours, ${kind}`, `baseline control, ${kind}`)) continue;
    for (const [n, what] of [['one', 'one window'], ['four', 'four windows']]) {
      const o = median(`ours, ${kind}`, n, 'anon'), b = median(`baseline control, ${kind}`, n, 'anon');
      const so = roleMedian(`ours, ${kind}`, n, 'service', 'anon'), sb = roleMedian(`baseline control, ${kind}`, n, 'service', 'anon');
      console.log(`anonymous, ${what}, ${kind}: ours ${o.toFixed(1)} MiB, baseline control ${b.toFixed(1)} MiB (${(o - b) >= 0 ? '+' : ''}${(o - b).toFixed(1)}); the service alone ${so.toFixed(1)} vs ${sb.toFixed(1)} MiB (${(so - sb) >= 0 ? '+' : ''}${(so - sb).toFixed(1)})`);
    }
  }
  console.log(floor.load());
})().catch((e) => { console.error(e); process.exit(1); });
