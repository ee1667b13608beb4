#!/usr/bin/env node
// Murlex control service: the business logic behind the pages. The host starts it and talks to it
// over JSON lines on standard input and output; it ends when its standard input ends.
'use strict';
process.on('SIGPIPE', () => {});
// Transcripts and recordings are this user's alone: whatever the service creates is closed to
// other users (the host sets the same mask; this covers a service started on its own).
process.umask(0o077);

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

const { createService, createDegradedService } = require('./src/service');

process.on('uncaughtException', (error) => process.stderr.write(`[control] unexpected: ${(error && error.stack) || error}\n`));
process.on('unhandledRejection', (error) => process.stderr.write(`[control] unhandled: ${(error && error.stack) || error}\n`));

let service;
try {
  service = createService({ earlyWindow });
} catch (error) {
  // The store or a module could not open: still open the main window and answer every request
  // with the reason, so the user sees it instead of a splash that never leaves.
  process.stderr.write(`[control] could not start: ${(error && error.stack) || error}\n`);
  service = createDegradedService(error, { earlyWindow });
}
service.run().then(() => process.exit(0), (error) => {
  process.stderr.write(`[control] ${(error && error.stack) || error}\n`);
  process.exit(1);
});
