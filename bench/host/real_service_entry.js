#!/usr/bin/env node
// The real control service (control/control.cjs) for the start-up benchmark, in this same process:
// notes when it reads the main page's first "app.initialize" request ("init <ms>", wall clock,
// appended to MURLEX_BENCH_MARK), then runs unchanged. MURLEX_BENCH_CONTROL_DIR names another copy of
// control/ (an earlier revision, to compare against).
'use strict';
const fs = require('fs');
const path = require('path');
const control = process.env.MURLEX_BENCH_CONTROL_DIR || path.join(__dirname, '..', '..', 'control');
const { HostPipe } = require(path.join(control, 'src', 'host'));

const now = () => performance.timeOrigin + performance.now();
const onRequest = HostPipe.prototype.onRequest;
let noted = false;
HostPipe.prototype.onRequest = function (message) {
  if (!noted && message.channel === 'app.initialize') {
    noted = true;
    fs.appendFileSync(process.env.MURLEX_BENCH_MARK, `init ${now()}\n`);
  }
  return onRequest.call(this, message);
};
require(path.join(control, 'control.cjs'));
