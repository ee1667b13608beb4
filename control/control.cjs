#!/usr/bin/env node
// Murlex control service: the business logic behind the pages. The host starts it and talks to it
// over JSON lines on standard input and output; it ends when its standard input ends.
'use strict';
process.on('SIGPIPE', () => {});
const { createService, createDegradedService } = require('./src/service');

process.on('uncaughtException', (error) => process.stderr.write(`[control] unexpected: ${(error && error.stack) || error}\n`));
process.on('unhandledRejection', (error) => process.stderr.write(`[control] unhandled: ${(error && error.stack) || error}\n`));

let service;
try {
  service = createService();
} catch (error) {
  // The store or a module could not open: still open the main window and answer every request
  // with the reason, so the user sees it instead of a splash that never leaves.
  process.stderr.write(`[control] could not start: ${(error && error.stack) || error}\n`);
  service = createDegradedService(error);
}
service.run().then(() => process.exit(0), (error) => {
  process.stderr.write(`[control] ${(error && error.stack) || error}\n`);
  process.exit(1);
});
