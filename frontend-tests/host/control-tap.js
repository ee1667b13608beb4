#!/usr/bin/env node
// Sits between the real host and the real control service for host tests: passes every line
// through unchanged, logs each one ({at, from: "host"|"service", message}) to MURLEX_SMOKE_LOG, and
// writes to the host any line a test appends to MURLEX_TAP_INJECT (as if the service sent it), and
// to the service any line appended to MURLEX_TAP_SEND (as if the host sent it).
"use strict";
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { LineSplitter } = require("../../control/src/workers/lines");

const started = process.hrtime.bigint();
const logFile = process.env.MURLEX_SMOKE_LOG;
const injectFile = process.env.MURLEX_TAP_INJECT;
const sendFile = process.env.MURLEX_TAP_SEND;
const entry = process.env.MURLEX_TAP_TARGET || path.join(__dirname, "..", "..", "control", "control.cjs");
const note = (from, line) => {
  if (!logFile) return;
  let message;
  try { message = JSON.parse(line); } catch (_) { message = line; }
  fs.appendFileSync(logFile, JSON.stringify({ at: Number(process.hrtime.bigint() - started) / 1e6, from, message }) + "\n");
};

const child = spawn(process.execPath, [entry, ...process.argv.slice(2)], { stdio: ["pipe", "pipe", "inherit"] });
const fromHost = new LineSplitter((line) => { note("host", line); child.stdin.write(line + "\n"); });
// Replies to the requests a test sent ("tap-" ids) stay here: the host never asked.
const tapReply = (line) => { try { const m = JSON.parse(line); return typeof m.id === "string" && m.id.startsWith("tap-"); } catch (_) { return false; } };
const fromService = new LineSplitter((line) => { note("service", line); if (!tapReply(line)) process.stdout.write(line + "\n"); });
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => fromHost.push(chunk));
process.stdin.on("end", () => { fromHost.end(); child.stdin.end(); });
child.stdout.setEncoding("utf8");
child.stdout.on("data", (chunk) => fromService.push(chunk));
child.on("exit", (code) => process.exit(code ?? 1));
child.stdin.on("error", () => {});

// Reads only what was appended since the last look (a long crawl appends many megabytes of asks):
// whole lines are passed on, a line still being written waits for its end.
function follow(file, from, write) {
  let offset = 0;
  let rest = Buffer.alloc(0);
  const look = () => {
    let fd;
    try { fd = fs.openSync(file, "r"); } catch (_) { return; }
    let fresh;
    try {
      const size = fs.fstatSync(fd).size;
      if (size <= offset) return;
      fresh = Buffer.alloc(size - offset);
      fresh = fresh.subarray(0, fs.readSync(fd, fresh, 0, fresh.length, offset));
      offset += fresh.length;
    } finally {
      fs.closeSync(fd);
    }
    const text = Buffer.concat([rest, fresh]);
    const end = text.lastIndexOf(0x0a);
    if (end < 0) { rest = text; return; }
    rest = text.subarray(end + 1);
    for (const line of text.subarray(0, end).toString("utf8").split("\n").filter(Boolean)) {
      note(from, line);
      write(line + "\n");
    }
  };
  // Told of each append as it happens where the file system can (a test waits on every answer);
  // looked at every 25 ms besides, for the file made after the tap started and any missed change.
  let watching = null;
  setInterval(() => {
    if (!watching) {
      try { watching = fs.watch(file, look); watching.unref(); watching.on("error", () => { watching = null; }); } catch (_) { watching = null; }
    }
    look();
  }, 25).unref();
}
if (injectFile) follow(injectFile, "tap", (line) => process.stdout.write(line));
if (sendFile) follow(sendFile, "tap-to-service", (line) => child.stdin.write(line));
