#!/usr/bin/env node
// Makes the start-up code cache (start-cache.js) of this control folder: starts the service once,
// as the host does, on a data folder of its own, answers the main page's first requests through
// it, ends it, and writes what V8 compiled for the modules of src/ by then to the file named on
// the command line. Run at build time (control/CMakeLists.txt); fails (exit 1, the reason on
// standard error) when the service does not start and answer.
//   node start-cache-build.js <cache file>
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const ENTRY = path.join(__dirname, 'control.cjs');
// The main page's requests at start, in its order: what their handlers compile is kept too.
const FIRST_REQUESTS = ['app.initialize', 'app.version', 'glossary.list', 'summary.config.get', 'ai-assist.config.get',
  'mobile.status', 'mobile.proposals', 'desktop.preferences.get', 'meeting.list'];
// Bounds a service that never answers (the build then fails instead of waiting for ever).
const LIMIT_MS = 120000;

// In the service's process: records what src/ compiles and the files its modules require, then
// runs control.cjs; the cache is written as the process ends (control.cjs ends it once its input
// has closed).
function record(out) {
  const { compileWith, recordResolved, writeCache, digest } = require('./start-cache');
  const scripts = new Map();
  const found = [];
  compileWith(() => ({}), (filename, source, script) => scripts.set(filename, { script, sha256: digest(source) }));
  recordResolved(found);
  process.on('exit', (code) => {
    if (code === 0) writeCache(out, scripts, found);
  });
  process.argv.splice(2);
  require(ENTRY);
}

async function build(out) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'murlex-start-cache-'));
  const made = `${out}.made`;
  fs.rmSync(made, { force: true });
  // The service's flags and preloads are the ones a start has (none): V8 refuses a cache made
  // under other flags. It compiles every module itself (no earlier cache).
  const env = { ...process.env, MURLEX_DATA_DIR: dataDir, MURLEX_WAIT_FOR_HOST: '1', MURLEX_MOBILE_DISCOVERY_INTERFACE: '127.0.0.1',
    MURLEX_CONTROL_CACHE: '' };
  delete env.NODE_OPTIONS;
  const child = spawn(process.execPath, [__filename, '--record', made], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  // What the service says goes to the build's output only when the cache could not be made.
  let said = '';
  child.stderr.setEncoding('utf8').on('data', (text) => { said += text; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.stdin.on('error', () => {}); // a service that ended early: said below
  const send = (value) => child.stdin.write(`${JSON.stringify(value)}\n`);
  const pending = new Map();
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    let message;
    try { message = JSON.parse(line); } catch (_) { return; }
    // Native calls: the windows are "made"; anything else has no host to do it.
    if (message && Object.hasOwn(message, 'native')) {
      if (String(message.method).startsWith('window.')) send({ native: message.native, result: null });
      else send({ native: message.native, error: 'no host while the service is built' });
    } else if (message && Object.hasOwn(message, 'id') && pending.has(message.id)) {
      pending.get(message.id)(message);
      pending.delete(message.id);
    }
  });
  const ask = (id, channel) => new Promise((resolve) => { pending.set(id, resolve); send({ id, label: 'main', channel, payload: {} }); });
  const limit = setTimeout(() => child.kill('SIGKILL'), LIMIT_MS);
  try {
    send({ host: 'ready', locale: 'en' });
    const answered = Promise.all(FIRST_REQUESTS.map((channel, i) => ask(i + 1, channel)));
    const first = await Promise.race([answered, exited.then(() => null)]);
    if (!first) throw new Error('the service ended before it answered the first requests');
    const failed = first.find((reply) => Object.hasOwn(reply, 'error'));
    if (failed) throw new Error(`the service failed a first request: ${JSON.stringify(failed.error)}`);
    child.stdin.end();
    const { code, signal } = await exited;
    if (code !== 0) throw new Error(`the service ended with ${signal || `code ${code}`}`);
    fs.renameSync(made, out);
  } catch (error) {
    if (said) process.stderr.write(said);
    throw error;
  } finally {
    clearTimeout(limit);
    child.kill('SIGKILL');
    fs.rmSync(made, { force: true });
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

if (process.argv[2] === '--record') {
  record(path.resolve(process.argv[3]));
} else if (process.argv.length !== 3) {
  process.stderr.write('usage: start-cache-build.js <cache file>\n');
  process.exit(2);
} else {
  const out = path.resolve(process.argv[2]);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  build(out).catch((error) => {
    process.stderr.write(`start-cache-build: ${error.message}\n`);
    process.exit(1);
  });
}
