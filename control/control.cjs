#!/usr/bin/env node
// Murlex control service: the business logic behind the pages. The host starts it and talks to it
// over JSON lines on standard input and output; it ends when that pipe closes: its standard input
// ends, or its output can no longer be written (the host is gone).
'use strict';
process.on('SIGPIPE', () => {});
// Transcripts and recordings are this user's alone: whatever the service creates is closed to
// other users (the host sets the same mask; this covers a service started on its own).
process.umask(0o077);

// A host that is gone takes its end of our output with it (and often of our standard error):
// a failed write is noted here, never an uncaught error whose report would fail again, and so on
// without end. The pipe (src/host.js) sees the failed output and ends the service.
process.stdout.on('error', () => {});
process.stderr.on('error', () => {});
function say(text) {
  if (process.stderr.destroyed || !process.stderr.writable) return;
  try { process.stderr.write(`[control] ${text}\n`); } catch (_) { /* nowhere left to say it */ }
}

// The main window is asked for before the service loads its modules and opens its store: the host
// and the web process start the page meanwhile, and the page's first requests wait in our input
// until the service reads it. (A start in the background leaves it to the service, which hides
// the window it opens.)
const argv = process.argv.slice(2);
const earlyWindow = argv.includes('--background') ? null : {
  native: 'main-window',
  args: { label: 'main', ...(argv.includes('--reset-onboarding') ? { query: { resetOnboarding: '1' } } : {}) },
};
if (earlyWindow) process.stdout.write(`${JSON.stringify({ native: earlyWindow.native, method: 'window.create', args: earlyWindow.args })}\n`);

// The CPU probe starts next, before the modules load: a program started while the service is
// still small and idle costs it a fraction of what it costs a moment later (node copies itself to
// start one), and the start-up record that waits for its answer gets it sooner.
let probe = null;
try {
  probe = require('./src/workers/probe').runProbe(require('./src/workers/locate').locateWorker('probe', process.env));
} catch (error) {
  say(`the CPU probe could not start early: ${(error && error.message) || error}`);
}

// The modules' code compiled when the service was built (start-cache.js), where there is one:
// MURLEX_CONTROL_CACHE names it (the build's, for a start from this tree; empty: none), else the
// file beside this one (an installed service). Without it the modules are compiled as they load.
const startCache = process.env.MURLEX_CONTROL_CACHE ?? require('node:path').join(__dirname, 'start-cache.bin');
try {
  if (startCache) require('./start-cache').useStartCache(startCache);
} catch (error) {
  say(`the start-up code cache is not used: ${(error && error.message) || error}`);
}
const { createService, createDegradedService } = require('./src/service');

process.on('uncaughtException', (error) => say(`unexpected: ${(error && error.stack) || error}`));
process.on('unhandledRejection', (error) => say(`unhandled: ${(error && error.stack) || error}`));

// Once the pipe has closed, the service closes its resources within a few seconds (src/service.js);
// one that hangs past this is ended here all the same (its workers with it: src/workers/children).
const LAST_EXIT_MS = 6000;

let service;
try {
  service = createService({ earlyWindow, log: say, probe });
} catch (error) {
  // The store or a module could not open: still open the main window and answer every request
  // with the reason, so the user sees it instead of a splash that never leaves.
  say(`could not start: ${(error && error.stack) || error}`);
  service = createDegradedService(error, { earlyWindow, log: say });
}
service.pipe.ended.then(() => {
  setTimeout(() => {
    say(`still closing ${LAST_EXIT_MS} ms after the host's pipe closed: ending now`);
    process.exit(1);
  }, LAST_EXIT_MS).unref();
});
service.run().then(() => process.exit(0), (error) => {
  say(`${(error && error.stack) || error}`);
  process.exit(1);
});
