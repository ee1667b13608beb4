// The host with the real control service (real_service_entry.js) for the host benchmarks: the
// service's notifications from the host, native calls asked through the service's own pipe, and
// the marks it leaves (see real_service_entry.js).
'use strict';
const fs = require('fs');
const net = require('net');
const path = require('path');
const readline = require('readline');
const { spawn } = require('child_process');
const h = require('../../host/tests/host_harness');

const ENTRY = path.join(__dirname, 'real_service_entry.js');

// Starts MURLEX_HOST_BIN on `display` with `dataDir`; resolves once the service's bench socket is
// connected. `args`: the host's own arguments.
async function startRealHost({ display, dataDir, args = [], env = {} }) {
  const dir = h.tempDir('murlex-real-host-');
  const socket = path.join(dir, 'bench.sock');
  const markFile = path.join(dir, 'mark');
  const server = net.createServer();
  await new Promise((resolve) => server.listen(socket, resolve));
  const r = { notifications: [], requests: [], replies: new Map(), conn: null, nextCall: 1, stderr: '' };
  server.on('connection', (conn) => {
    r.conn = conn;
    readline.createInterface({ input: conn }).on('line', (line) => {
      const message = JSON.parse(line);
      if (typeof message.reply === 'number') r.replies.set(message.reply, message);
      else if (typeof message.request === 'string') r.requests.push({ channel: message.request, at: Date.now() });
      else r.notifications.push(message);
    });
  });
  const t0 = performance.timeOrigin + performance.now();
  const proc = spawn(process.env.MURLEX_HOST_BIN, args, {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, DISPLAY: display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1', MURLEX_DATA_DIR: dataDir,
      MURLEX_CONTROL_NODE: process.execPath, MURLEX_CONTROL_ENTRY: ENTRY,
      MURLEX_BENCH_SOCKET: socket, MURLEX_BENCH_MARK: markFile, ...env },
  });
  proc.stderr.on('data', (d) => { r.stderr = (r.stderr + d).slice(-4000); });
  r.proc = proc;
  r.t0 = t0;
  r.exited = new Promise((resolve) => proc.on('exit', resolve));
  // Every request the pages sent, in order: {channel, at (Date.now() when the service read it)}.
  // The first line of the marks starting with `word`, split on spaces (wall-clock ms first).
  r.mark = (word, timeout = 60000) => h.waitUntil(() => {
    const text = fs.existsSync(markFile) ? fs.readFileSync(markFile, 'utf8') : '';
    const line = text.split('\n').find((l) => l.startsWith(`${word} `));
    return line ? line.split(' ').slice(1).map(Number) : null;
  }, timeout, `mark ${word}${r.stderr ? `; host stderr: ${r.stderr}` : ''}`);
  r.waitHost = (pred, timeout = 60000, what = 'host notification') => h.waitUntil(() => r.notifications.find(pred), timeout, what);
  // A native call of the host, asked by the service.
  r.native = async (method, args = {}) => {
    const n = r.nextCall++;
    r.conn.write(`${JSON.stringify({ method, args })}\n`);
    const reply = await h.waitUntil(() => r.replies.get(n), 30000, `native ${method}`);
    if (reply.error !== undefined) throw new Error(`${method}: ${reply.error}`);
    return reply.result;
  };
  r.stop = async () => {
    proc.kill('SIGKILL');
    await r.exited;
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  await Promise.race([
    h.waitUntil(() => r.conn, 30000, 'the real service'),
    r.exited.then((code) => { throw new Error(`host exited early (${code}): ${r.stderr}`); }),
  ]);
  return r;
}

module.exports = { startRealHost };
