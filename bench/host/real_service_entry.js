#!/usr/bin/env node
// The real control service (control/control.cjs) for the host benchmarks, in this same process,
// running unchanged. Around it:
//   MURLEX_BENCH_MARK: a file that gets "node <ms>" (this process's start), "piped <ms>" (the
//     service's modules loaded and its pipe started), "first <ms> <channel>" (the first request of
//     any page read), "init <ms>" when the main page's first "app.initialize" request is read, and "ready <ms> <host resident KiB>" when the host's "ready" is (wall clock;
//     the host's memory read from /proc at that moment, the host being this process's parent).
//   MURLEX_BENCH_SOCKET: a Unix socket of the benchmark's: every host notification is passed to it
//     as a JSON line, the channel of every request as {"request": channel}, and each line it sends ({"method", "args"}) is asked of the host as a native
//     call through the service's own pipe; the outcome comes back as {"reply": n, "result"|"error"}
//     with the "n" of the line (its 1-based count).
// MURLEX_BENCH_CONTROL_DIR names another copy of control/ (an earlier revision, to compare against).
'use strict';
const fs = require('fs');
const net = require('net');
const path = require('path');
const readline = require('readline');
const control = process.env.MURLEX_BENCH_CONTROL_DIR || path.join(__dirname, '..', '..', 'control');
const { HostPipe } = require(path.join(control, 'src', 'host'));

const now = () => performance.timeOrigin + performance.now();
const mark = (line) => { if (process.env.MURLEX_BENCH_MARK) fs.appendFileSync(process.env.MURLEX_BENCH_MARK, `${line}\n`); };
const hostResidentKiB = () => {
  try { return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${process.ppid}/status`, 'utf8'))[1]); } catch (_) { return 0; }
};

let pipe = null;
let bench = null;
if (process.env.MURLEX_BENCH_SOCKET) {
  bench = net.createConnection(process.env.MURLEX_BENCH_SOCKET);
  bench.unref();
  let count = 0;
  readline.createInterface({ input: bench }).on('line', (line) => {
    const reply = ++count;
    let call;
    try { call = JSON.parse(line); } catch (_) { return; }
    const answer = (value) => bench.write(`${JSON.stringify({ reply, ...value })}\n`);
    if (!pipe) { answer({ error: 'the service has not started its pipe' }); return; }
    pipe.native(call.method, call.args || {}).then((result) => answer({ result: result === undefined ? null : result }),
      (error) => answer({ error: error.message }));
  });
}

const start = HostPipe.prototype.start;
HostPipe.prototype.start = function (...args) {
  pipe = this;
  mark(`piped ${now()}`);
  return start.apply(this, args);
};
const onRequest = HostPipe.prototype.onRequest;
let noted = false;
let first = false;
HostPipe.prototype.onRequest = function (message) {
  if (!first) {
    first = true;
    mark(`first ${now()} ${message.channel}`);
  }
  if (!noted && message.channel === 'app.initialize') {
    noted = true;
    mark(`init ${now()}`);
  }
  if (bench) bench.write(`${JSON.stringify({ request: message.channel })}\n`);
  return onRequest.call(this, message);
};
const onHostNotification = HostPipe.prototype.onHostNotification;
HostPipe.prototype.onHostNotification = function (message) {
  if (message.host === 'ready') mark(`ready ${now()} ${hostResidentKiB()}`);
  if (bench) bench.write(`${JSON.stringify(message)}\n`);
  return onHostNotification.call(this, message);
};
mark(`node ${performance.timeOrigin}`);
// control.cjs asks for the main window first thing.
mark(`entry ${now()}`);
require(path.join(control, 'control.cjs'));
