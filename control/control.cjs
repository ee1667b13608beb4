#!/usr/bin/env node
// Stand-in control service for `make run`, until the real one exists. It logs every line from the
// host to standard error, opens the main window when the host is ready, answers every page request
// with a control error object saying that the service is not available, and quits the application
// when the user closes the main window or the session asks to quit.
'use strict';
const readline = require('readline');

let nextNative = 1;
function send(value) { process.stdout.write(JSON.stringify(value) + '\n'); }
function native(method, args) { send({ native: nextNative++, method, args: args || {} }); }
function log(text) { process.stderr.write('[control stand-in] ' + text + '\n'); }

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  log('< ' + line);
  let message;
  try { message = JSON.parse(line); } catch (_) { return; }
  if (message.host === 'ready') {
    native('window.create', { label: 'main' });
  } else if (message.host === 'app.quit' || (message.host === 'window.close' && message.label === 'main')) {
    native('app.quit');
  } else if (typeof message.id === 'number' && typeof message.channel === 'string') {
    send({ id: message.id, result: { __murlex_error: {
      code: 'error.service.unavailable',
      detail: 'The Murlex control service is not available in this build.',
    } } });
  }
}).on('close', () => process.exit(0));
