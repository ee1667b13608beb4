'use strict';
// An engine that keeps a record of its traffic: it stands between the service and the real engine
// (MURLEX_RECORDED_ENGINE) and appends one JSON line per request ({pid, type}) and per reply
// ({pid, reply: type, ok}) to the file MURLEX_ENGINE_RECORD, in the order they pass (all the
// service's engine processes append to the same file). With MURLEX_HOLD_DECODE_UNTIL naming
// request types (a comma between them), the reply to "audio.decode" is held back until other
// processes were sent each of them: a test then knows they came while the conversion still ran. A bound of a minute
// only ends a hold that would never end; the record then shows the order as it was.
const fs = require('node:fs');
const { spawn } = require('node:child_process');
const readline = require('node:readline');

const recordFile = process.env.MURLEX_ENGINE_RECORD;
const holdUntil = (process.env.MURLEX_HOLD_DECODE_UNTIL || '').split(',').filter(Boolean);
const record = (entry) => fs.appendFileSync(recordFile, `${JSON.stringify({ pid: process.pid, ...entry })}\n`);
const recorded = () => fs.readFileSync(recordFile, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));

const engine = spawn(process.env.MURLEX_RECORDED_ENGINE, process.argv.slice(2), { stdio: ['pipe', 'pipe', 'inherit'], env: process.env });
engine.stdin.on('error', () => {});
engine.on('exit', (code, signal) => process.exit(signal ? 1 : code));
const types = new Map();

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  try {
    const request = JSON.parse(line);
    types.set(request.id, request.type);
    record({ type: request.type });
  } catch (_) { /* passed on as it came */ }
  engine.stdin.write(`${line}\n`);
}).on('close', () => engine.stdin.end());

// Replies go out in order: one held back holds the ones after it.
let out = Promise.resolve();
async function hold() {
  for (let waited = 0; waited < 600; waited += 1) {
    const sent = recorded().filter((entry) => entry.pid !== process.pid).map((entry) => entry.type);
    if (holdUntil.every((type) => sent.includes(type))) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
readline.createInterface({ input: engine.stdout }).on('line', (line) => {
  let message = null;
  try { message = JSON.parse(line); } catch (_) { /* passed on as it came */ }
  const reply = message && message.ok !== undefined ? types.get(message.id) : null;
  out = out.then(async () => {
    if (reply === 'audio.decode' && holdUntil.length) await hold();
    if (reply) record({ reply, ok: message.ok });
    process.stdout.write(`${line}\n`);
  });
});
