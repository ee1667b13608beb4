// Test harness: a private X display, the real host with the fake control service, and helpers to
// wait for lines.
'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { scaled, poll, race } = require('../../control/tests/test-time');

const HOST = process.env.MURLEX_HOST_BIN;
const FIXTURE_HOST = process.env.MURLEX_HOST_FIXTURE_BIN;
const FAKE = path.join(__dirname, 'fake_control.js');

const made = [];
process.on('exit', () => { for (const d of made) fs.rmSync(d, { recursive: true, force: true }); });

// A fresh folder, removed when the test process ends.
function tempDir(prefix = 'murlex-host-') {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  made.push(d);
  return d;
}

async function startDisplay({ windowManager = false } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let buf = '';
    xvfb.stdio[3].on('data', (d) => {
      buf += d;
      if (buf.includes('\n')) resolve(':' + buf.trim());
    });
    xvfb.on('exit', (c) => reject(new Error('Xvfb exited ' + c)));
  });
  let wm = null;
  if (windowManager) {
    wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env: { ...process.env, DISPLAY: display } });
    await sleep(400);
  }
  return {
    display,
    wm,
    stop() {
      if (wm) wm.kill('SIGKILL');
      // Asked to end, so that the server clears its display's lock and socket (killed outright, it
      // leaves them for the next display to race over); killed if it is still there seconds later.
      xvfb.kill('SIGTERM');
      setTimeout(() => { if (xvfb.exitCode === null && xvfb.signalCode === null) xvfb.kill('SIGKILL'); }, scaled(5000)).unref();
    },
  };
}

function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

// Every wait here is for an event; its limit only ends a wait for one that is never coming. A busy
// machine can take many times a quiet one's time, so no limit is shorter than a minute.
const SHORTEST_LIMIT_MS = 60000;

// `signal` calls the wait off (see race in control/tests/test-time.js).
function waitUntil(fn, timeout = 30000, what = 'condition', { signal } = {}) {
  return poll(fn, { what, timeoutMs: Math.max(timeout, SHORTEST_LIMIT_MS), every: 20, signal });
}

function processAlive(pid) {
  try { process.kill(pid, 0); } catch (_) { return false; }
  // A zombie is gone for our purposes.
  try { return !/\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8')); } catch (_) { return false; }
}

// Starts the host. Resolves once the fake control service has connected (unless it never starts).
async function startHost({ display, dataDir, args = [], env = {}, noFake = false, bin = HOST } = {}) {
  const dir = tempDir('murlex-fake-');
  const sock = path.join(dir, 'fake.sock');
  const server = net.createServer();
  await new Promise((r) => server.listen(sock, r));
  const h = {
    lines: [],        // every line the host wrote to the service, parsed
    raw: [],
    fakes: [],        // hello messages (one per service started)
    stderr: '',
    eof: false,
    conn: null,
    connError: null,  // the error that ended the fake service's connection, if any
    grandchildren: [],
    exit: null,
    // Answers control requests: a reply object, or undefined to leave the request waiting.
    // Test pages' reports are acknowledged by default.
    onRequest: (r) => (r.payload && typeof r.payload === 'object' && 'testReport' in r.payload ? { id: r.id, result: true } : undefined),
  };
  server.on('connection', (c) => {
    h.conn = c;
    // The fake service goes when the host does: a reset of its connection then, with answers it
    // had not read yet, is how a killed host looks, not a fault of the test. A host that dies
    // in the middle of a test stops sending lines, and whatever the test waits for times out.
    c.on('error', (error) => { h.connError = error; });
    // The line reader passes on its input's errors: the reset is recorded above already.
    const lines = readline.createInterface({ input: c });
    lines.on('error', () => {});
    lines.on('line', (l) => {
      const m = JSON.parse(l);
      if (m.hello) h.fakes.push(m.hello);
      if ('line' in m) {
        h.raw.push(m.line);
        let parsed;
        try { parsed = JSON.parse(m.line); } catch (_) { parsed = { unparsable: m.line }; }
        h.lines.push(parsed);
        if (typeof parsed.id === 'number' && typeof parsed.channel === 'string') {
          const answer = h.onRequest(parsed);
          if (answer !== undefined) h.toHost(answer);
        }
      }
      if (m.eof) h.eof = true;
      if (m.grandchild) h.grandchildren.push(m.grandchild);
    });
  });
  const fullEnv = {
    ...process.env,
    DISPLAY: display || '',
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    MURLEX_CONTROL_NODE: process.execPath,
    MURLEX_CONTROL_ENTRY: FAKE,
    MURLEX_FAKE_SOCKET: sock,
    ...(dataDir !== undefined ? { MURLEX_DATA_DIR: dataDir } : {}),
    ...env,
  };
  for (const k of Object.keys(fullEnv)) if (fullEnv[k] === undefined) delete fullEnv[k];
  const proc = spawn(bin, args, { env: fullEnv, stdio: ['ignore', 'inherit', 'pipe'] });
  h.proc = proc;
  proc.stderr.on('data', (d) => { h.stderr += d; });
  // (Likewise its error output's socket when the host is killed.)
  proc.stderr.on('error', (error) => { h.stderrError = error; });
  h.exited = new Promise((resolve) => proc.on('exit', (code, signal) => { h.exit = { code, signal }; resolve(h.exit); }));
  h.send = (obj) => h.conn.write(JSON.stringify(obj) + '\n');
  h.toHost = (value) => h.send({ send: value });
  h.waitLine = (pred, timeout, what) => waitUntil(() => h.lines.find(pred), timeout, what || 'host line');
  h.host = (name) => h.lines.filter((l) => l.host === name);
  h.reports = (id) => h.lines.filter((l) => l.payload && l.payload.testReport === id);
  let nextRun = 1;
  // Sends a named action without waiting for a report.
  h.fire = (label, action, params = {}) =>
    h.toHost({ event: { type: 'test.run', payload: { id: 'fire', action, ...params } }, target: label });
  // Runs a named action of the test page in one window and waits for its report.
  h.run = async (label, action, params = {}, timeout = 10000) => {
    const id = 'r' + nextRun++;
    h.toHost({ event: { type: 'test.run', payload: { id, action, ...params } }, target: label });
    const line = await h.waitLine((l) => l.payload && l.payload.testReport === id, timeout, action + ' in ' + label);
    return line.payload;
  };
  let nextNative = 1000;
  h.native = async (method, args, timeout = 15000) => {
    const id = 'n' + nextNative++;
    const req = { native: id, method };
    if (args !== undefined) req.args = args;
    h.toHost(req);
    return h.waitLine((l) => l.native === id, timeout, 'native reply to ' + method);
  };
  h.stop = async () => {
    if (!h.exit) { proc.kill('SIGKILL'); await h.exited; }
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  if (!noFake) {
    await race(
      (signal) => waitUntil(() => h.conn && h.fakes.length > 0, 60000, 'fake control service', { signal }),
      h.exited.then((e) => { throw new Error('host exited early: ' + JSON.stringify(e) + ' ' + h.stderr); }),
    );
  }
  return h;
}

function xdotool(display, ...args) {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 10000 });
}

// Waits for the visible message box titled "Murlex" and answers it with Return.
async function dismissDialog(display, timeout = 15000) {
  const win = await waitUntil(() => {
    try { return xdotool(display, 'search', '--onlyvisible', '--name', '^Murlex$').trim().split('\n')[0]; } catch (_) { return null; }
  }, timeout, 'the message box');
  await sleep(300);
  xdotool(display, 'windowactivate', win);
  await sleep(200);
  xdotool(display, 'key', '--clearmodifiers', 'Return');
  return win;
}

// The X primary selection as text ('' when nothing is selected), read by xclip: it asks the owner
// once and ends, and says so at once when nobody owns the selection.
function primarySelection(display) {
  try {
    return execFileSync('xclip', ['-o', '-selection', 'primary', '-target', 'UTF8_STRING'],
      { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 20000, stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (error) {
    if (error.code === 'ETIMEDOUT' || error.signal) throw error;
    return '';  // no owner, or nothing in that form
  }
}

async function readDialogText(display, expected, timeout = 15000) {
  const win = await waitUntil(() => {
    try { return xdotool(display, 'search', '--onlyvisible', '--name', '^Murlex$').trim().split('\n')[0]; } catch (_) { return null; }
  }, timeout, 'the message box');
  xdotool(display, 'windowactivate', '--sync', win);
  // Tab walks the dialog's texts, and each is selected as the focus reaches it: after each Tab,
  // the selection changing to the next text is the event waited for. Twice round at most.
  const seen = [];
  let last = primarySelection(display);
  for (let i = 0; i < 8 && !seen.includes(expected); i += 1) {
    xdotool(display, 'key', '--clearmodifiers', 'Tab');
    const before = last;
    last = await waitUntil(() => { const text = primarySelection(display); return text && text !== before ? text : null; },
      timeout, `the dialog's next text after ${JSON.stringify(seen)}`);
    seen.push(last);
  }
  return seen;
}

module.exports = { startDisplay, startHost, tempDir, sleep, waitUntil, race, processAlive, xdotool, dismissDialog, readDialogText, HOST, FIXTURE_HOST };
