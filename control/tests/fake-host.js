'use strict';
// A fake host for protocol tests: starts control.cjs as the real host does (JSON lines on the
// standard streams, MURLEX_RESOURCES and MURLEX_WAIT_FOR_HOST set), sends requests, answers native
// calls through a handler table and records events.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { onJsonLines } = require('../src/workers/lines');
const { scaled, poll } = require('./test-time');

const ENTRY = path.join(__dirname, '..', 'control.cjs');

function tempDir(prefix = 'murlex-control-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

class FakeHost {
  // `stderr`: 'pipe' (collected in this.stderr) or a descriptor the service writes to as it would
  // to the host's own; `extraStdio`: more descriptors handed to the service from 3 on; `entry`:
  // another copy of control.cjs.
  constructor({ dataDir = tempDir(), env = {}, args = [], natives = {}, stderr = 'pipe', extraStdio = [], entry = ENTRY } = {}) {
    this.dataDir = dataDir;
    this.ownsDataDir = !env.MURLEX_DATA_DIR;
    this.natives = { 'window.create': () => null, 'window.show': () => null, 'window.focus': () => null, 'app.quit': () => null, ...natives };
    this.nativeCalls = [];
    this.events = [];
    this.lines = [];
    this.stderr = '';
    this.nextId = 1;
    this.pending = new Map();
    this.waiters = [];
    this.child = spawn(process.execPath, [entry, ...args], {
      env: { ...process.env, MURLEX_DATA_DIR: dataDir, MURLEX_WAIT_FOR_HOST: '1',
        // Tests announce the phone service on loopback only, never on the machine's network.
        MURLEX_MOBILE_DISCOVERY_INTERFACE: '127.0.0.1', ...env },
      stdio: ['pipe', 'pipe', stderr, ...extraStdio],
    });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    if (this.child.stderr) {
      this.child.stderr.setEncoding('utf8');
      this.child.stderr.on('data', (text) => { this.stderr += text; });
    }
    onJsonLines(this.child.stdout, (message) => this.onLine(message), (line) => { throw new Error(`the service wrote a line that is not JSON: ${line.slice(0, 200)}`); });
  }

  onLine(message) {
    this.lines.push(message);
    if (Object.hasOwn(message, 'native')) {
      this.nativeCalls.push(message);
      const handler = this.natives[message.method];
      Promise.resolve()
        .then(() => {
          if (!handler) throw new Error(`Unknown native method: ${message.method}`);
          return handler(message.args, message);
        })
        .then((result) => this.send({ native: message.native, result: result === undefined ? null : result }),
          (error) => this.send({ native: message.native, error: error.message }));
    } else if (message.event) {
      this.events.push(message);
    } else if (Object.hasOwn(message, 'id')) {
      const pending = this.pending.get(message.id);
      if (pending) { this.pending.delete(message.id); pending(message); }
    }
    for (const waiter of this.waiters.slice()) {
      if (waiter.test(message)) { this.waiters.splice(this.waiters.indexOf(waiter), 1); waiter.resolve(message); }
    }
  }

  send(value) {
    if (!this.child.stdin.writable) return;
    this.child.stdin.write((typeof value === 'string' ? value : JSON.stringify(value)) + '\n');
  }

  notify(name, fields = {}) { this.send({ host: name, ...fields }); }

  // The raw reply line {"id", "result"} or {"id", "error"}.
  raw(channel, payload = {}, label = 'main') {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.send({ id, label, channel, payload });
    });
  }

  // The result, or a thrown object holding the control error (as the page's bridge does).
  async request(channel, payload = {}, label = 'main') {
    const reply = await this.raw(channel, payload, label);
    if (Object.hasOwn(reply, 'error')) throw Object.assign(new Error(String(reply.error)), { reply });
    const info = reply.result && reply.result.__murlex_error;
    if (info) throw Object.assign(new Error(info.code), info);
    return reply.result;
  }

  waitFor(test, timeoutMs = 10000) {
    const found = this.lines.find(test);
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        const index = this.waiters.indexOf(waiter);
        if (index >= 0) { this.waiters.splice(index, 1); reject(new Error(`timed out waiting; stderr:\n${this.stderr}`)); }
      }, scaled(timeoutMs));
      const waiter = { test, resolve: (value) => { clearTimeout(timer); resolve(value); } };
      this.waiters.push(waiter);
    });
  }

  // Looks for the first line from now on that passes `test` (never one already seen): `seen`
  // resolves with it; `stop()` ends the look.
  watch(test) {
    let waiter;
    const seen = new Promise((resolve) => { waiter = { test, resolve }; this.waiters.push(waiter); });
    return { seen, stop: () => { const index = this.waiters.indexOf(waiter); if (index >= 0) this.waiters.splice(index, 1); } };
  }

  waitForEvent(type, timeoutMs) { return this.waitFor((m) => m.event && m.event.type === type, timeoutMs); }

  async close() {
    this.child.stdin.end();
    const result = await this.exited;
    if (this.ownsDataDir) fs.rmSync(this.dataDir, { recursive: true, force: true });
    return result;
  }
}

// Checks `check()` (on the test's side) until it answers something and answers that; `what` names
// it when `timeoutMs` runs out, which only bounds a failure. `signal` calls the wait off.
function until(check, what, timeoutMs = 30000, { signal } = {}) {
  return poll(check, { what, timeoutMs, signal });
}

module.exports = { FakeHost, tempDir, until, ENTRY };
