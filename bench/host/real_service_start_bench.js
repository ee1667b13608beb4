// Exec of the host to the main page's first "app.initialize" read by the real control service, on
// an installed system (stored preferences: onboarding complete; the service's store already made),
// beside the page floor: a bare WebKitGTK program showing our own pages with a stub message
// handler, to its first request; and node alone, exec to its first line (the earliest the service
// can ask for the main window). Also the CPU time of each process tree (host or floor program,
// web and network processes, the control service) up to that point, split by process, and of node
// alone to its line. Beside the page floor whose stub answers nothing, the answering page floor:
// the same, answering each request with the reply the real service gave it in a recorded run of
// ours on the same data folder (webkit_floor --recorded), so the page does what ours does before it
// asks "app.initialize"; and the page floor once more with a catalogue cut to Chinese and English
// (webkit_floor.twoLocalePages), for what the other six languages cost. Configurations take turns,
// run by run. Median of 10 runs (MURLEX_BENCH_RUNS) after one warm-up run each, on a private X
// display. The main page marks its own part (page_marks.js: asked for, its scripts evaluated, its
// start-up run returned, its first view drawn), in ours and in the page floors alike. Prints
// figures; never fails on them. MURLEX_HOST_BIN picks the host program;
// MURLEX_BENCH_BASELINE_HOST_BIN adds another build of it.
'use strict';
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const h = require('../../host/tests/host_harness');
const { pause } = require('../../control/tests/test-time');
const floor = require('./webkit_floor');
const { startRealHost } = require('./real_service_host');

const RUNS = Number(process.env.MURLEX_BENCH_RUNS || 10);
const TICKS = 100; // clock ticks per second of /proc/<pid>/stat on Linux
const now = () => performance.timeOrigin + performance.now();

// CPU seconds (user + system) of `pid` and every process below it; `roles` (when given) gets the
// same split by what each process is: the program at the root, the control service (node), the web
// and network processes, anything else. A process's CPU includes that of its children which have
// ended and been waited for (the service's CPU probe has ended by "app.initialize"), counted with
// the process that waited.
function treeCpu(pid, roles = null) {
  const parent = new Map(), cpu = new Map(), comm = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8'); } catch (_) { continue; }
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parent.set(Number(name), Number(f[1]));
    cpu.set(Number(name), (Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14])) / TICKS);
    comm.set(Number(name), stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')));
  }
  let total = 0;
  for (const [p, c] of cpu) {
    for (let q = p; q > 1; q = parent.get(q)) {
      if (q !== pid) continue;
      total += c;
      if (roles) {
        const n = comm.get(p);
        const role = p === pid ? 'program' : n === 'node' ? 'service' : /^WebKitWebProces/.test(n) ? 'web'
          : /^WebKitNetworkPr/.test(n) ? 'network' : 'other';
        roles[role] = (roles[role] || 0) + c;
        if (role === 'other') {
          roles.others = roles.others || {};
          roles.others[n] = (roles.others[n] || 0) + c;
        }
      }
      break;
    }
  }
  if (roles) roles.threads = programThreads(pid);
  return total;
}

// CPU seconds of the program's main thread, and of its other threads together (the whole process
// less the main thread, so threads that have ended count too).
function programThreads(pid) {
  const read = (file) => {
    const stat = fs.readFileSync(file, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(f[11]) + Number(f[12])) / TICKS;
  };
  try {
    const whole = read(`/proc/${pid}/stat`), main = read(`/proc/${pid}/task/${pid}/stat`);
    return { 'main thread': main, 'other threads': whole - main };
  } catch (_) { return {}; }
}
const ROLES = ['program', 'service', 'web', 'network', 'other'];

const channels = new Set();

// The main page's own marks (page_marks.js), ours and the page floor's alike.
const PAGE_MARKS = path.join(__dirname, 'page_marks.js');
const PAGE_MARK_NAMES = { asked: 'page asked', scripts: 'its scripts evaluated', started: 'its start-up run returned', drawn: 'first view drawn' };
// `at(name)`: the mark's time from exec; `web(name)`: the web process's CPU time when it was read.
const pageMarks = (at, web) => Object.fromEntries(Object.keys(PAGE_MARK_NAMES).flatMap((name) => [[`page ${name}`, at(name)], [`web at ${name}`, web(name)]]));
const webAt = (text, name) => { const m = new RegExp(`^page ${name} \\S+ web=(\\S+)`, 'm').exec(text); return m ? Number(m[1]) : NaN; };

async function ours(display, dataDir, program = process.env.MURLEX_HOST_BIN) {
  const mark = path.join(h.tempDir(), 'mark');
  const t0 = now();
  const host = spawn(program, [], {
    stdio: 'ignore',
    env: { ...process.env, DISPLAY: display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1', MURLEX_DATA_DIR: dataDir,
      MURLEX_CONTROL_NODE: process.execPath, MURLEX_CONTROL_ENTRY: path.join(__dirname, 'real_service_entry.js'),
      MURLEX_BENCH_MARK: mark, MURLEX_TEST_PAGE_SCRIPT: PAGE_MARKS },
  });
  const exited = new Promise((r) => host.on('exit', r));
  let seen, cpu;
  const roles = {};
  try {
    seen = await h.waitUntil(() => { const text = fs.existsSync(mark) && fs.readFileSync(mark, 'utf8'); return text && /^init /m.test(text) && text; }, 60000, 'app.initialize');
    cpu = treeCpu(host.pid, roles);
    // The page's first view drawn comes after "app.initialize" (its answer lets the splash leave):
    // waited for past the CPU figures, and missing (n/a) rather than failing the run.
    seen = await h.waitUntil(() => { const text = fs.readFileSync(mark, 'utf8'); return /^page drawn /m.test(text) && text; }, 20000, 'first view drawn')
      .catch(() => fs.readFileSync(mark, 'utf8'));
  } finally {
    host.kill('SIGKILL');
    await exited;
  }
  const at = (word) => { const m = new RegExp(`^${word} (\\S+)`, 'm').exec(seen); return m ? Number(m[1]) - t0 : NaN; };
  // The service's own CPU time at each of its marks (see real_service_entry.js).
  const cpuAt = (word) => { const m = new RegExp(`^${word} .* cpu=(\\S+)$`, 'm').exec(seen); return m ? Number(m[1]) : NaN; };
  const firstChannel = (/^first \S+ (\S+)/m.exec(seen) || [])[1];
  if (firstChannel) channels.add(firstChannel);
  const { others, threads, ...byRole } = roles;
  return { init: at('init'), cpu, ...pageMarks((name) => at(`page ${name}`), (name) => webAt(seen, name)), roles: byRole, others, threads, marksCpu: Object.fromEntries(['entry', 'piped', 'first', 'init'].map((w) => [w, cpuAt(w)])), node: at('node'), asked: at('entry'), piped: at('piped'), first: at('first') };
}

// The control service's program alone: exec of node to its first line on standard output, the
// earliest a service can ask for the main window (the host opens none by itself).
// Its CPU time is read at that line (the script then waits on its standard input, so the process is
// still there to be read).
// With `before` (script text), node first runs that: the service's own floors below.
async function nodeFloor(before = '', args = []) {
  const t0 = now();
  const child = spawn(process.execPath, ['-e', `${before}; process.stdout.write("up\\n"); process.stdin.resume()`, ...args], { stdio: ['pipe', 'pipe', 'ignore'] });
  const exited = new Promise((r) => child.on('exit', r));
  const at = await new Promise((resolve) => child.stdout.once('data', () => resolve(now() - t0)));
  const cpu = treeCpu(child.pid);
  child.stdin.end();
  await exited;
  return { init: at, cpu };
}

// The page floor with one of the service's floors started beside it at the same moment, as the
// host starts our service while its web context is made. Each floor above runs alone; on a machine
// where programs running at once slow each other down (shared caches, memory bandwidth, the
// cross-processor interrupts of each one's memory changes), the sum of the two alone leaves out
// what running together costs. The CPU: the page floor's tree at its "app.initialize" plus node's
// at its first line.
async function pageFloorBeside(display, before = '', args = []) {
  const [page, node] = await Promise.all([pageFloor(display), nodeFloor(before, args)]);
  return { init: page.init, cpu: page.cpu + node.cpu, pageCpu: page.cpu, nodeCpu: node.cpu };
}

// The replies and events of one run of ours on `dataDir` (its main page loaded and settled), for
// the answering page floor; answers their folder.
async function recordOurs(display, dataDir) {
  const dir = h.tempDir('murlex-recorded-');
  const host = await startRealHost({ display, dataDir, env: { MURLEX_BENCH_RECORD: dir } });
  try {
    await host.waitHost((l) => l.host === 'window.loaded' && l.label === 'main', 60000, 'main loaded');
    await h.waitUntil(() => { const last = host.requests[host.requests.length - 1]; return last && Date.now() - last.at > 1500; }, 60000, 'the page settled');
  } finally {
    await host.stop();
  }
  return dir;
}

async function pageFloor(display, recorded = null, twoLocales = false) {
  const f = floor.start('first-request', display, [...floor.pageArgs({ installed: true, twoLocales }), ...(recorded ? ['--recorded', recorded] : []),
    '--page-script', PAGE_MARKS]);
  const request = await f.at('request');
  const roles = {};
  const cpu = treeCpu(f.proc.pid, roles);
  const [scheme, first] = [await f.at('scheme'), await f.at('first')];
  // Answering a recorded run, the floor goes on to the page's first view drawn; otherwise it ends
  // at "app.initialize" (which its page never sees answered).
  await h.race(f.exited, (signal) => pause(20000, signal));
  await f.stop();
  const page = pageMarks((name) => { const line = f.lines.find((l) => l.startsWith(`page ${name} `)); return line ? Number(line.split(' ')[2]) - f.t0 : NaN; },
    (name) => webAt(f.lines.join('\n'), name));
  const { others, threads, ...byRole } = roles;
  return { init: request, cpu, roles: byRole, others, threads, scheme, first, ...page };
}

// The control service's own floors, as in host_memory_bench.js: node with our store open
// (better-sqlite3 and our schema, on the same data folder), and the same with every module of the
// service loaded but no service built; each read at its first line like node alone. What ours
// spends beyond the second is what the service does before it answers "app.initialize".
const { STORE_SCRIPT, MODULES_SCRIPT } = floor;
const SERVICE_FLOORS = ['node alone', 'node with the store', 'node with the store and the modules'];
// The page floor with a service floor beside it (pageFloorBeside): its name, the service floor's.
const BESIDE_FLOORS = [['page floor with node alone beside it', 'node alone'],
  ['page floor with node, the store and the modules beside it', 'node with the store and the modules']];

(async () => {
  const X = await h.startDisplay({ windowManager: true });
  const dataDir = floor.installedDataDir();
  const recorded = await recordOurs(X.display, dataDir);
  const configs = [
    ['ours (real service)', () => ours(X.display, dataDir)],
    ['page floor', () => pageFloor(X.display)],
    ['answering page floor', () => pageFloor(X.display, recorded)],
    ['page floor, catalogue in two languages', () => pageFloor(X.display, null, true)],
    ['node alone', () => nodeFloor()],
    ['node with the store', () => nodeFloor(STORE_SCRIPT, [dataDir])],
    ['node with the store and the modules', () => nodeFloor(MODULES_SCRIPT, [dataDir])],
    [BESIDE_FLOORS[0][0], () => pageFloorBeside(X.display)],
    [BESIDE_FLOORS[1][0], () => pageFloorBeside(X.display, MODULES_SCRIPT, [dataDir])],
  ];
  // MURLEX_BENCH_BASELINE_HOST_BIN: another build of the host (an earlier revision), taking turns too.
  if (process.env.MURLEX_BENCH_BASELINE_HOST_BIN) configs.push(['baseline host', () => ours(X.display, dataDir, process.env.MURLEX_BENCH_BASELINE_HOST_BIN)]);
  for (const [, once] of configs) { await once(); await h.sleep(300); } // warm-up: the store is made, caches filled
  const results = new Map(configs.map(([name]) => [name, []]));
  for (let run = 0; run < RUNS; run++) {
    for (const [name, once] of configs) {
      results.get(name).push(await once());
      await h.sleep(300);
    }
  }
  X.stop();
  const xs = (name, key) => results.get(name).map((r) => r[key]).sort((a, b) => a - b);
  const med = (name, key) => floor.median(xs(name, key));
  console.log(`installed start, exec to the main page's first "app.initialize" (${RUNS} runs each after a warm-up, taking turns; ${process.env.MURLEX_HOST_BIN}):`);
  for (const [name] of configs) {
    if (SERVICE_FLOORS.includes(name) || BESIDE_FLOORS.some(([beside]) => beside === name)) continue;
    const t = xs(name, 'init');
    console.log(`  ${name}: median ${med(name, 'init').toFixed(0)} ms (min ${t[0].toFixed(0)}, max ${t[t.length - 1].toFixed(0)}); CPU of the process tree: median ${med(name, 'cpu').toFixed(2)} s`);
  }
  // The median of the runs that have the mark (a page mark can be missing from a run).
  const phase = (name, key) => {
    const have = results.get(name).map((r) => r[key]).filter(Number.isFinite);
    return have.length ? `${floor.median(have).toFixed(0)} ms` : 'n/a';
  };
  console.log('  where the time goes (medians from exec):');
  console.log(`    ours: control service running ${phase('ours (real service)', 'node')}, asking for the main window ${phase('ours (real service)', 'asked')}, its modules loaded and pipe started ${phase('ours (real service)', 'piped')}, first page request read ${phase('ours (real service)', 'first')} (${[...channels].join(', ')}), "app.initialize" read ${phase('ours (real service)', 'init')}`);
  console.log(`    node alone (the control service's program, exec to its first line): ${phase('node alone', 'init')}
    page floor: first page file asked ${phase('page floor', 'scheme')}, first page request ${phase('page floor', 'first')}, "app.initialize" ${phase('page floor', 'init')}
    answering page floor: first page file asked ${phase('answering page floor', 'scheme')}, first page request ${phase('answering page floor', 'first')}, "app.initialize" ${phase('answering page floor', 'init')}`);
  // The main page's own part, ours beside the floors (the page floor's first view is never drawn:
  // its "app.initialize" goes unanswered).
  const pageLine = (name) => Object.entries(PAGE_MARK_NAMES).map(([mark, what]) => `${what} ${phase(name, `page ${mark}`)}`).join(', ');
  for (const name of ['ours (real service)', 'page floor', 'answering page floor']) console.log(`    the page in ${name}: ${pageLine(name)}`);
  // The web process's CPU as each page mark arrived: what the page spent before its scripts ran
  // and during its start-up run, ours beside the floors.
  const webCpu = (name, mark) => {
    const have = results.get(name).map((r) => r[`web at ${mark}`]).filter(Number.isFinite);
    return have.length ? `${floor.median(have).toFixed(2)} s` : 'n/a';
  };
  console.log(`    the web process's CPU at the page's marks (medians): ${['ours (real service)', 'page floor', 'answering page floor'].map((name) => `${name}: ${Object.keys(PAGE_MARK_NAMES).map((mark) => `${mark} ${webCpu(name, mark)}`).join(', ')}`).join('; ')}`);
  if (results.has('baseline host')) console.log(`    baseline host: ${phase('baseline host', 'init')} to "app.initialize"; vs page floor ${floor.ratio(med('baseline host', 'init'), med('page floor', 'init'))}`);
  const a = 'ours (real service)', b = 'page floor';
  // The host opens no window by itself: the service asks for it once its program runs, and the
  // host starts that program when its event loop is ready. The page floor plus that program's own
  // start is what our design can reach at best, give or take the host's work done meanwhile.
  const designFloor = med(b, 'init') + med('node alone', 'init');
  console.log(`  ours vs page floor + node alone (${designFloor.toFixed(0)} ms): ${floor.ratio(med(a, 'init'), designFloor)}`);
  console.log(`  ours vs page floor: time ${floor.ratio(med(a, 'init'), med(b, 'init'))} (${(med(a, 'init') - med(b, 'init')).toFixed(0)} ms added by the host and the service), CPU ${floor.ratio(med(a, 'cpu'), med(b, 'cpu'))}`);
  const byRole = (name) => ROLES.map((role) => `${role} ${floor.median(results.get(name).map((r) => r.roles[role] || 0)).toFixed(2)} s`).join(', ');
  console.log(`  CPU by process (medians): ours ${byRole(a)}; page floor ${byRole(b)}; answering page floor ${byRole('answering page floor')}`);
  // The CPU bound: our tree may spend at most 1.1 times what the page floor and node alone spend;
  // beside it, the same sum with the service's own floors in place of node alone (what the store
  // and the modules cost before the service does anything), and the service's CPU beside each.
  for (const pageFloorName of ['page floor', 'answering page floor']) {
    for (const service of SERVICE_FLOORS) {
      const cpuFloor = med(pageFloorName, 'cpu') + med(service, 'cpu');
      console.log(`  CPU: ours ${med(a, 'cpu').toFixed(2)} s; ${pageFloorName} ${med(pageFloorName, 'cpu').toFixed(2)} s + ${service} ${med(service, 'cpu').toFixed(2)} s = ${cpuFloor.toFixed(2)} s; ours vs that ${floor.ratio(med(a, 'cpu'), cpuFloor)}${service === 'node alone' ? ' (bound 1.10x)' : ''}`);
    }
  }
  // The same floors run at once instead of alone (pageFloorBeside).
  for (const [together, service] of BESIDE_FLOORS) {
    const part = (key) => floor.median(results.get(together).map((r) => r[key])).toFixed(2);
    console.log(`  CPU: ours ${med(a, 'cpu').toFixed(2)} s; ${together} ${med(together, 'cpu').toFixed(2)} s (the page floor ${part('pageCpu')} s, ${service} ${part('nodeCpu')} s, against ${med(b, 'cpu').toFixed(2)} and ${med(service, 'cpu').toFixed(2)} s alone); ours vs that ${floor.ratio(med(a, 'cpu'), med(together, 'cpu'))}`);
  }
  const serviceCpu = floor.median(results.get(a).map((r) => r.roles.service || 0));
  console.log(`  the control service's CPU to "app.initialize" (median): ${serviceCpu.toFixed(2)} s; ${SERVICE_FLOORS.map((s) => `${s} ${med(s, 'cpu').toFixed(2)} s`).join(', ')} (each to its first line)`);
  // The program's threads, ours beside the page floor's: what the host's own process spends more.
  const threadMedians = (name) => {
    const names = new Set(results.get(name).flatMap((r) => Object.keys(r.threads || {})));
    return new Map([...names].map((n) => [n, floor.median(results.get(name).map((r) => (r.threads || {})[n] || 0))]));
  };
  for (const pageFloorName of ['page floor', 'answering page floor']) {
    const o = threadMedians(a), p = threadMedians(pageFloorName);
    const names = [...new Set([...o.keys(), ...p.keys()])].sort((x, y) => ((o.get(y) || 0) - (p.get(y) || 0)) - ((o.get(x) || 0) - (p.get(x) || 0)));
    console.log(`  the program's CPU by thread (medians, s), ours vs the ${pageFloorName}: ${names.map((n) => `${n} ${(o.get(n) || 0).toFixed(2)} vs ${(p.get(n) || 0).toFixed(2)}`).join(', ')}`);
  }
  const markCpu = (w) => { const xs = results.get(a).map((r) => r.marksCpu[w]).filter(Number.isFinite); return xs.length ? `${floor.median(xs).toFixed(2)} s` : 'n/a'; };
  console.log(`  the control service's own CPU at its marks (medians): its script entered ${markCpu('entry')}, modules loaded and pipe started ${markCpu('piped')}, first page request ${markCpu('first')}, "app.initialize" ${markCpu('init')}`);
  const others = new Map();
  for (const r of results.get(a)) for (const [comm, c] of Object.entries(r.others || {})) others.set(comm, [...(others.get(comm) || []), c]);
  if (others.size) console.log(`  ours, other processes by name (medians; a run without one counts 0): ${[...others].map(([comm, cs]) => `${comm} ${floor.median([...cs, ...Array(RUNS - cs.length).fill(0)]).toFixed(3)} s`).join(', ')}`);
  // What parsing and building the catalogue's six languages a page does not show costs the start
  // (both ours and the page floor load all eight; see webkit_floor.twoLocalePages).
  const two = 'page floor, catalogue in two languages';
  console.log(`  page floor with the whole catalogue vs with two languages: CPU ${med(b, 'cpu').toFixed(2)} vs ${med(two, 'cpu').toFixed(2)} s (web process ${floor.median(results.get(b).map((r) => r.roles.web || 0)).toFixed(2)} vs ${floor.median(results.get(two).map((r) => r.roles.web || 0)).toFixed(2)} s); "app.initialize" ${med(b, 'init').toFixed(0)} vs ${med(two, 'init').toFixed(0)} ms`);
  console.log(floor.load());
})().catch((e) => { console.error(e); process.exit(1); });
