#!/usr/bin/env node
// A stand-in control service for host tests. The host starts it as its control service; it logs
// every line it receives and plays whatever the test asks for:
//
//   MURLEX_FAKE_SOCKET  Unix socket of the test. The fake connects, says
//                       {"hello": {pid, ppid, argv, umask, env}}, forwards every line from the host as
//                       {"line": text}, and takes commands, one JSON object a line:
//                         {"send": value or text}  write it to the host (text: written as is)
//                         {"raw": base64}          write these bytes to the host
//                         {"exit": code}           end now with that code
//                         {"grandchild": true}     start a long-running child; answers {"grandchild": pid}
//                         {"stayOnEof": true}      keep running after the host closes our input
//                         {"closeStdout": true}    close our output (the host sees its end)
//   MURLEX_FAKE_LOG     file that gets every received line (appended)
//   MURLEX_FAKE_ECHO=1  without a socket: answer every request {"id"} with {"id","result": payload}
'use strict';
const fs = require('fs');
const net = require('net');
const readline = require('readline');
const { spawn } = require('child_process');

const logFile = process.env.MURLEX_FAKE_LOG;
let test = null;
let stayOnEof = false;
const pendingToTest = [];

function toTest(obj) {
  const text = JSON.stringify(obj) + '\n';
  if (test) test.write(text); else pendingToTest.push(text);
}

function toHost(value) {
  process.stdout.write((typeof value === 'string' ? value : JSON.stringify(value)) + '\n');
}

function command(cmd) {
  if ('send' in cmd) toHost(cmd.send);
  if ('raw' in cmd) process.stdout.write(Buffer.from(cmd.raw, 'base64'));
  if (cmd.stayOnEof) stayOnEof = true;
  if (cmd.closeStdout) fs.closeSync(1);
  if (cmd.grandchild) {
    const child = spawn('sleep', ['1000'], { stdio: 'ignore' });
    toTest({ grandchild: child.pid });
  }
  if ('exit' in cmd) process.exit(cmd.exit);
}

if (process.env.MURLEX_FAKE_SOCKET) {
  test = net.createConnection(process.env.MURLEX_FAKE_SOCKET);
  test.on('connect', () => { for (const t of pendingToTest.splice(0)) test.write(t); });
  // The line reader passes on the connection's errors too: either way the fake ends.
  readline.createInterface({ input: test }).on('line', (l) => command(JSON.parse(l))).on('error', () => process.exit(3));
  test.on('error', () => process.exit(3));
  const umask = (/^Umask:\s*(\d+)/m.exec(fs.readFileSync('/proc/self/status', 'utf8')) || [])[1];
  toTest({ hello: { pid: process.pid, ppid: process.ppid, argv: process.argv.slice(2), umask,
    env: { MURLEX_RESOURCES: process.env.MURLEX_RESOURCES, MURLEX_WAIT_FOR_HOST: process.env.MURLEX_WAIT_FOR_HOST } } });
}

const echo = process.env.MURLEX_FAKE_ECHO === '1';
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  // The echo answers first, so that copying the line to the test costs the round trip nothing.
  if (echo) {
    try {
      const m = JSON.parse(line);
      if (typeof m.id === 'number') toHost({ id: m.id, result: m.payload });
    } catch (_) { /* not ours to judge */ }
  }
  if (logFile) fs.appendFileSync(logFile, line + '\n');
  if (test) toTest({ line });
}).on('close', () => {
  if (logFile) fs.appendFileSync(logFile, '<eof>\n');
  if (test) toTest({ eof: true });
  if (!stayOnEof) setTimeout(() => process.exit(0), 20);
});
