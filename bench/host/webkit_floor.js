// Runs the bare WebKitGTK program (webkit_floor.cpp, MURLEX_WEBKIT_FLOOR_BIN) for the host
// benchmarks, so each of their figures is printed beside its floor from the same run.
'use strict';
const os = require('os');
const path = require('path');
const readline = require('readline');
const fs = require('fs');
const { spawn, execFileSync } = require('child_process');
const h = require('../../host/tests/host_harness');

const BIN = process.env.MURLEX_WEBKIT_FLOOR_BIN;
const now = () => performance.timeOrigin + performance.now();

const ROOT = path.join(__dirname, '..', '..');

// A copy of our front end whose catalogue (i18n-data.js) keeps only the Chinese and English texts of
// each row: what a page would hold that loaded the texts of its own interface language and its
// fallback alone, set beside our pages (which load all eight languages) to show what the other six
// cost. A row is a list of eight texts (strings or null); the language list is one too, so the
// copy's tables hold zh and en only. Made once per run; throws when no row is found, so a changed
// catalogue layout cannot pass for a saving.
let twoLocaleDir = null;
function twoLocalePages() {
  if (twoLocaleDir) return twoLocaleDir;
  const dir = h.tempDir('murlex-two-locales-');
  fs.cpSync(path.join(ROOT, 'frontend'), dir, { recursive: true });
  const file = path.join(dir, 'i18n-data.js');
  const TEXT = String.raw`(?:"(?:[^"\\\n]|\\.)*"|null)`;
  const ROW = new RegExp(String.raw`\[\s*(${TEXT}(?:\s*,\s*${TEXT}){7})\s*,?\s*\]`, 'g');
  let rows = 0;
  const cut = fs.readFileSync(file, 'utf8').replace(ROW, (_, texts) => {
    rows += 1;
    return JSON.stringify(JSON.parse(`[${texts}]`).slice(0, 2));
  });
  fs.writeFileSync(file, cut);
  const kept = require(file);
  if (!rows || Object.keys(kept.catalog).join() !== 'zh,en' || kept.translate('设置', 'en') === '设置') {
    throw new Error(`the catalogue could not be cut to two languages (${rows} rows found)`);
  }
  twoLocaleDir = dir;
  return dir;
}

// The page floor's arguments: our front end and the preload script as the host assembles it (the
// command table with the bridge in place of its marker); `installed` marks onboarding complete;
// `twoLocales` shows twoLocalePages() in place of our front end.
let preloadFile = null;
function pageArgs({ installed = false, twoLocales = false } = {}) {
  if (!preloadFile) {
    const dir = path.join(ROOT, 'host', 'preload');
    const table = fs.readFileSync(path.join(dir, 'command-table.js'), 'utf8');
    const bridge = fs.readFileSync(path.join(dir, 'invoke-bridge.js'), 'utf8');
    preloadFile = path.join(h.tempDir('murlex-floor-preload-'), 'preload.js');
    fs.writeFileSync(preloadFile, table.replace('/* MURLEX_PRELOAD */', () => bridge));
  }
  return ['--pages', twoLocales ? twoLocalePages() : path.join(ROOT, 'frontend'), '--preload', preloadFile, ...(installed ? ['--installed'] : [])];
}

// A data folder of an installed system: the stored preferences say onboarding is complete, written
// as the host's page tests write them (legacy_db_writer, MURLEX_LEGACY_WRITER).
function installedDataDir() {
  const writer = process.env.MURLEX_LEGACY_WRITER;
  if (!writer) throw new Error('MURLEX_LEGACY_WRITER is not set');
  const dir = h.tempDir();
  const db = path.join(dir, 'Local Storage', 'leveldb');
  fs.mkdirSync(db, { recursive: true });
  execFileSync(writer, [db, 'murlex-onboarding-complete=true']);
  return dir;
}

// Starts the floor in `mode` on `display` (`args` after the mode, e.g. pageArgs(); `env` added to
// its environment); its stdout lines are collected in `lines`.
function start(mode, display, args = [], env = {}) {
  if (!BIN) throw new Error('MURLEX_WEBKIT_FLOOR_BIN is not set');
  const dir = h.tempDir('murlex-floor-');
  const t0 = now();
  const proc = spawn(BIN, [mode, ...args], {
    stdio: ['pipe', 'pipe', 'ignore'],
    env: { ...process.env, DISPLAY: display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1',
      XDG_DATA_HOME: path.join(dir, 'data'), XDG_CACHE_HOME: path.join(dir, 'cache'), ...env },
  });
  const f = { proc, t0, lines: [], exited: new Promise((r) => proc.on('exit', r)) };
  readline.createInterface({ input: proc.stdout }).on('line', (l) => f.lines.push(l));
  f.waitLine = (re, timeout = 30000) => h.waitUntil(() => f.lines.find((l) => re.test(l)), timeout, `floor ${mode}: ${re}`);
  // Milliseconds from the exec to the wall-clock time on the first line matching `word <ms>`.
  f.at = async (word) => Number((await f.waitLine(new RegExp(`^${word} `))).split(' ')[1]) - t0;
  f.stop = async () => { proc.kill('SIGKILL'); await f.exited; };
  return f;
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ratio = (ours, floor) => (floor > 0 ? (ours / floor).toFixed(2) + 'x' : 'n/a');
// The service floor's arguments: the echo service the host benchmarks run as the control service.
const serviceEcho = () => ({ args: [process.execPath, path.join(ROOT, 'host', 'tests', 'fake_control.js')],
  env: { MURLEX_FAKE_ECHO: '1' } });
// One figure beside its floor.
const beside = (what, ours, floor, unit, digits = 1) =>
  `${what}: ours ${ours.toFixed(digits)} ${unit}, floor ${floor.toFixed(digits)} ${unit}, ratio ${ratio(ours, floor)}`;
const load = () => `load average ${os.loadavg().map((x) => x.toFixed(2)).join(' ')} (${os.cpus().length} cores)`;

// The control service's own floors, as node scripts given a data folder (process.argv[1]): our
// store opened there (better-sqlite3 and our schema), and the same with every module of the service
// loaded but no service built. Each caller keeps node alive after them as it measures it. They
// load the modules as the service does: through its start-up code cache when the benchmark's
// service has one (MURLEX_CONTROL_CACHE, as control.cjs takes it).
const CONTROL_SRC = path.join(__dirname, '..', '..', 'control', 'src');
const CACHE_SCRIPT = process.env.MURLEX_CONTROL_CACHE
  ? `require(${JSON.stringify(path.join(CONTROL_SRC, '..', 'start-cache.js'))}).useStartCache(${JSON.stringify(process.env.MURLEX_CONTROL_CACHE)}); ` : '';
const STORE_SCRIPT = `${CACHE_SCRIPT}require(${JSON.stringify(path.join(CONTROL_SRC, 'store', 'db'))}).openStore(process.argv[1])`;
const MODULES_SCRIPT = `${STORE_SCRIPT}; require(${JSON.stringify(path.join(CONTROL_SRC, 'service'))})`;

module.exports = { start, pageArgs, serviceEcho, installedDataDir, median, ratio, beside, load, STORE_SCRIPT, MODULES_SCRIPT };
