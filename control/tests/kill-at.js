'use strict';
// Loaded into a service by tests (NODE_OPTIONS=--require): the service kills itself with SIGKILL
// the moment it makes the chosen file-system call, as a crash or a power cut would stop it there.
// MURLEX_TEST_KILL_AT holds {call, match, nth}: `call` names a function of fs.promises (or of fs
// when fs.promises has none), `match` a text its first argument must contain, `nth` which such
// call (from 1) is the last, and `after` (true) lets that call finish first.
const fs = require('node:fs');

const wanted = JSON.parse(process.env.MURLEX_TEST_KILL_AT || 'null');
if (wanted && require('node:worker_threads').isMainThread) {
  const owner = typeof fs.promises[wanted.call] === 'function' ? fs.promises : fs;
  const original = owner[wanted.call];
  let seen = 0;
  owner[wanted.call] = function killAt(first, ...rest) {
    const last = String(first).includes(wanted.match) && ++seen >= (wanted.nth || 1);
    if (last && !wanted.after) process.kill(process.pid, 'SIGKILL');
    const result = original.call(this, first, ...rest);
    if (last) Promise.resolve(result).finally(() => process.kill(process.pid, 'SIGKILL'));
    return result;
  };
}
