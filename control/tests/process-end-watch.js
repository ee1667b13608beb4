'use strict';
// Preloaded into every node test (`--require`, cmake/MurlexTesting.cmake): a test file's process
// ends with its last case. Once every case and the file's own `after` hooks have run, a timer that
// holds nothing open is set; if the process is still there when it fires (seconds, times
// MURLEX_TEST_TIME_SCALE), the file fails and says what keeps it open (a wait still polling, a timer,
// a child process, a socket or server), timers with where they were set, and ends: its child
// processes are killed, so that none holds the test's output open.
//
// The runner's own process (`node --test`) and the processes a test forks (which inherit the
// preload) are left alone: only a process started by the runner for a *.test.js file is watched.
const { TIME_SCALE } = require('./test-time');

const GRACE_MS = Number(process.env.MURLEX_TEST_END_GRACE_MS) || 5000;
const testFile = process.argv[1] || '';

// Timers set through the global functions, each with where it was set. Only those not yet fired
// or cleared are reported; spent ones are dropped as the set grows.
const WHERE = Symbol('set at');
const WAIT = Symbol.for('murlex.test-wait');  // set by control/tests/test-time.js
const timers = new Set();
function tracked(original) {
  const wrapper = function (...args) {
    const timer = original.apply(this, args);
    if (timer && typeof timer === 'object') {
      const where = {};
      Error.captureStackTrace(where, wrapper);
      timer[WHERE] = where;
      timers.add(timer);
      if (timers.size > 1000) for (const old of timers) if (old._destroyed) timers.delete(old);
    }
    return timer;
  };
  for (const key of Reflect.ownKeys(original)) {
    if (!(key in wrapper)) Object.defineProperty(wrapper, key, Object.getOwnPropertyDescriptor(original, key));
  }
  return wrapper;
}

// The frames of a stack outside node itself and this file, as "file:line" lines.
function frames(where) {
  return String(where.stack || '').split('\n').slice(1).map((line) => line.trim())
    .filter((line) => line && !line.includes('node:') && !line.includes(__filename)).slice(0, 6);
}

function describeCallback(fn) {
  if (typeof fn !== 'function') return 'a callback';
  const source = fn.toString().replace(/\s+/g, ' ');
  return fn.name ? `${fn.name}()` : source.length > 100 ? `${source.slice(0, 100)}…` : source;
}

// What keeps the process open: a line each, and the child processes still running.
function keepers() {
  const lines = [];
  const children = [];
  for (const timer of timers) {
    if (timer._destroyed || !timer.hasRef()) continue;
    const every = timer._repeat ? `every ${timer._repeat} ms` : `after ${timer._idleTimeout} ms`;
    const wait = timer[WAIT];
    if (wait) {
      lines.push(`a wait for ${wait.what} (its next look ${every}), begun at\n      ${frames(wait).join('\n      ') || '(unknown)'}`);
      continue;
    }
    lines.push(`a timer (${every}) calling ${describeCallback(timer._onTimeout)}, set at\n      ${frames(timer[WHERE]).join('\n      ') || '(unknown)'}`);
  }
  for (const handle of process._getActiveHandles()) {
    if (handle === process.stdout || handle === process.stderr || handle === process.stdin) continue;
    if (typeof handle.hasRef === 'function' && !handle.hasRef()) continue;
    const kind = handle.constructor ? handle.constructor.name : typeof handle;
    if (kind === 'ChildProcess') {
      children.push(handle);
      lines.push(`a child process, pid ${handle.pid}: ${(handle.spawnargs || [handle.spawnfile]).join(' ').slice(0, 200)}`);
    } else if (kind === 'Server') {
      const address = handle.address();
      lines.push(`a server listening on ${typeof address === 'string' ? address : JSON.stringify(address)}`);
    } else if (kind === 'Socket') {
      const server = handle.server && handle.server.address();
      lines.push(handle.remoteAddress ? `a socket to ${handle.remoteAddress}:${handle.remotePort}`
        : server ? `a connection accepted by the server on ${typeof server === 'string' ? server : JSON.stringify(server)}`
          : 'a socket or pipe (a local socket, or a child process\'s stream)');
    } else {
      lines.push(`a ${kind}`);
    }
  }
  return { lines, children };
}

function watch() {
  const { after } = require('node:test');
  // Registered once the file's own top-level code has run, so that its `after` hooks come first
  // (and before a case that returns at once has ended).
  process.nextTick(() => after(() => {
    const grace = GRACE_MS * TIME_SCALE;
    setTimeout(() => {
      const { lines, children } = keepers();
      process.stderr.write(`\n${testFile}: the process is still open ${grace / 1000} s after its last test ended. `
        + `What keeps it open:\n  - ${lines.join('\n  - ') || '(nothing node names)'}\n`
        + `  (all resources: ${process.getActiveResourcesInfo().join(', ')})\n`);
      for (const child of children) { try { child.kill('SIGKILL'); } catch (_) { /* gone already */ } }
      process.exit(1);
    }, grace).unref();
  }));
}

if (process.env.NODE_TEST_CONTEXT && /\.test\.[cm]?js$/.test(testFile)) {
  globalThis.setTimeout = tracked(globalThis.setTimeout);
  globalThis.setInterval = tracked(globalThis.setInterval);
  watch();
}
