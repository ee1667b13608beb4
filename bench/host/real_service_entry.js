#!/usr/bin/env node
// The real control service (control/control.cjs) for the host benchmarks, in this same process,
// running unchanged. Around it:
//   MURLEX_BENCH_MARK: a file that gets "node <ms>" (this process's start), "piped <ms>" (the
//     service's modules loaded and its pipe started), "first <ms> <channel>" (the first request of
//     any page read), "init <ms>" when the main page's first "app.initialize" request is read, and "ready <ms> <host resident KiB>" when the host's "ready" is (wall clock;
//     the host's memory read from /proc at that moment, the host being this process's parent),
//     and "page <name> <ms>" for each mark the main page sends on "bench.page-mark" (page_marks.js,
//     which the benchmark adds to the page: the page asked, its scripts evaluated, its start-up
//     run returned, its first view drawn; the page's clock), ending in "web=<s>": the CPU time
//     the host's web process had spent when the mark was read;
//     each line ends with "cpu=<s>", the CPU time this process had spent by then.
//   MURLEX_BENCH_SOCKET: a Unix socket of the benchmark's: every host notification is passed to it
//     as a JSON line, the channel of every request as {"request": channel}, and each line it sends ({"method", "args"}) is asked of the host as a native
//     call through the service's own pipe; the outcome comes back as {"reply": n, "result"|"error"}
//     with the "n" of the line (its 1-based count).
//   MURLEX_BENCH_RECORD: a folder that gets every reply and event the service sends the pages, for
//     the page floor that answers our pages as the service did (webkit_floor --recorded): the reply
//     to the n-th request (from 0) on a channel from the k-th window (the order the benchmarks
//     open them: main, floating caption, capsule, meeting prompt) in <folder>/<k>/<channel>-<n>.json
//     (the result as JSON; .error: the error text), and the events that window was sent after
//     that reply, one JSON line each, in <channel>-<n>.events.
// MURLEX_BENCH_CONTROL_DIR names another copy of control/ (an earlier revision, to compare against).
'use strict';
const fs = require('fs');
const net = require('net');
const path = require('path');
const readline = require('readline');
const control = process.env.MURLEX_BENCH_CONTROL_DIR || path.join(__dirname, '..', '..', 'control');
// The start-up code cache as control.cjs takes it (MURLEX_CONTROL_CACHE, else beside it), before
// the first module of the service is loaded here (a revision without one has none).
const startCache = process.env.MURLEX_CONTROL_CACHE ?? path.join(control, 'start-cache.bin');
if (startCache && fs.existsSync(path.join(control, 'start-cache.js'))) require(path.join(control, 'start-cache.js')).useStartCache(startCache);
const { HostPipe } = require(path.join(control, 'src', 'host'));

const now = () => performance.timeOrigin + performance.now();
// Each mark ends with "cpu=<s>": this process's CPU time (user + system) so far.
const cpuSeconds = () => { const u = process.cpuUsage(); return ((u.user + u.system) / 1e6).toFixed(3); };
const mark = (line) => { if (process.env.MURLEX_BENCH_MARK) fs.appendFileSync(process.env.MURLEX_BENCH_MARK, `${line} cpu=${cpuSeconds()}\n`); };
// The CPU time (user + system, s) of the host's web processes so far, for the page's marks: read
// here as each mark arrives, so the page's part of the start is split where the page says. The
// host's children are read from its threads' lists (a look at each of them, not at every process
// of the machine: that cost this process a few milliseconds a mark, counted as the service's).
const hostChildren = () => {
  const pids = new Set();
  let tasks = [];
  try { tasks = fs.readdirSync(`/proc/${process.ppid}/task`); } catch (_) { return pids; }
  for (const task of tasks) {
    let list = '';
    try { list = fs.readFileSync(`/proc/${process.ppid}/task/${task}/children`, 'utf8'); } catch (_) { continue; }
    for (const pid of list.split(' ')) if (/^\d+$/.test(pid)) pids.add(pid);
  }
  return pids;
};
const webCpuSeconds = () => {
  let total = 0;
  for (const name of hostChildren()) {
    let stat;
    try { stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8'); } catch (_) { continue; }
    if (!/\(WebKitWebProces/.test(stat)) continue;
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    total += (Number(f[11]) + Number(f[12])) / 100;
  }
  return total.toFixed(2);
};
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

// The recording of what the pages were sent (MURLEX_BENCH_RECORD), read off the service's output.
const RECORD_LABELS = ['main', 'floating-caption', 'recording-capsule', 'meeting-prompt'];
const recorded = {
  asked: new Map(), // request id -> file base of its reply
  counts: new Map(), // "<window>/<channel>" -> requests so far
  lastReply: new Map(), // window -> file base of the last reply written to it
  waiting: new Map(), // window -> events sent before any reply to it
};
const recordFile = (window, base) => path.join(process.env.MURLEX_BENCH_RECORD, String(window), base);
const safeName = (channel) => String(channel).replace(/[^A-Za-z0-9._-]/g, '_');
function recordRequest(message) {
  const window = RECORD_LABELS.indexOf(message.label) + 1;
  if (window === 0) return;
  const key = `${window}/${message.channel}`;
  const n = recorded.counts.get(key) || 0;
  recorded.counts.set(key, n + 1);
  recorded.asked.set(message.id, { window, base: `${safeName(message.channel)}-${n}` });
}
function recordLine(line) {
  let message;
  try { message = JSON.parse(line); } catch (_) { return; }
  if (!message || typeof message !== 'object') return;
  if (Object.hasOwn(message, 'id') && recorded.asked.has(message.id)) {
    const { window, base } = recorded.asked.get(message.id);
    recorded.asked.delete(message.id);
    fs.mkdirSync(path.dirname(recordFile(window, base)), { recursive: true });
    if (Object.hasOwn(message, 'error')) {
      fs.writeFileSync(recordFile(window, `${base}.error`), typeof message.error === 'string' ? message.error : JSON.stringify(message.error));
    } else {
      fs.writeFileSync(recordFile(window, `${base}.json`), JSON.stringify(message.result === undefined ? null : message.result));
    }
    recorded.lastReply.set(window, base);
    const early = recorded.waiting.get(window);
    if (early) {
      recorded.waiting.delete(window);
      fs.appendFileSync(recordFile(window, `${base}.events`), early.join(''));
    }
    return;
  }
  if (message.event && typeof message.event === 'object') {
    const text = `${JSON.stringify(message.event)}\n`;
    // An event for one window goes to it; one for all to each window that has asked anything.
    const windows = typeof message.target === 'string' ? [RECORD_LABELS.indexOf(message.target) + 1].filter((w) => w > 0)
      : [...new Set([...recorded.counts.keys()].map((key) => Number(key.split('/')[0])))];
    for (const window of windows) {
      const base = recorded.lastReply.get(window);
      if (base) fs.appendFileSync(recordFile(window, `${base}.events`), text);
      else recorded.waiting.set(window, [...(recorded.waiting.get(window) || []), text]);
    }
  }
}
function recordOutput(output) {
  let pending = '';
  const write = output.write;
  output.write = function (chunk, ...rest) {
    pending += typeof chunk === 'string' ? chunk : Buffer.from(chunk).toString('utf8');
    let newline;
    while ((newline = pending.indexOf('\n')) >= 0) {
      recordLine(pending.slice(0, newline));
      pending = pending.slice(newline + 1);
    }
    return write.call(this, chunk, ...rest);
  };
}

const start = HostPipe.prototype.start;
HostPipe.prototype.start = function (...args) {
  pipe = this;
  if (process.env.MURLEX_BENCH_RECORD) recordOutput(this.output);
  mark(`piped ${now()}`);
  return start.apply(this, args);
};
const onRequest = HostPipe.prototype.onRequest;
const PAGE_MARK = 'bench.page-mark';
let noted = false;
let first = false;
HostPipe.prototype.onRequest = function (message) {
  // The page's own marks (page_marks.js): noted as "page <name> <ms>" and answered here; the
  // service never sees them, and they count as no page request.
  if (message.channel === PAGE_MARK) {
    const { name, at } = message.payload || {};
    if (/^[a-z]+$/.test(String(name)) && Number.isFinite(at)) mark(`page ${name} ${at} web=${webCpuSeconds()}`);
    this.write({ id: message.id, result: null });
    return undefined;
  }
  if (!first) {
    first = true;
    mark(`first ${now()} ${message.channel}`);
  }
  if (!noted && message.channel === 'app.initialize') {
    noted = true;
    mark(`init ${now()}`);
  }
  if (bench) bench.write(`${JSON.stringify({ request: message.channel })}\n`);
  if (process.env.MURLEX_BENCH_RECORD) recordRequest(message);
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
