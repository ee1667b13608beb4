'use strict';
// The local agents' way in: JSON lines over a Unix socket that only this user can open (a 0600
// socket in a 0700 folder: the kernel refuses other users at connect), each request carrying the
// session's token from a 0600 file beside it. Every request is checked against the permissions
// saved at that moment, so turning one off takes effect at once.
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { LineSplitter } = require('../workers/lines');
const { socketPath, tokenPath, agentFolder, privateFolder } = require('./socket-path');
const { INVALID: INVALID_PAYLOAD } = require('../util/payload');
const { accessOff, staleToken, notAllowed } = require('./texts');

const MAX_LINE = 1024 * 1024;
const MAX_CONNECTIONS = 16;
// A connection with no request in flight is closed after this long without a new request, so
// that clients which connect and say nothing cannot hold every place (agents connect per call).
const IDLE_MS = 30000;

class AgentError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

function safeEqual(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

class AgentServer {
  // methods: name -> { permission: 'read'|'infer'|'record'|null, run(params) }
  // permissions(): the saved {enabled, permissions} at the time of a request.
  // describe(error): the message an agent reads for a failure (index.js words catalogue keys).
  constructor({ dataDir, methods, permissions, log = () => {}, idleMs = IDLE_MS, describe = null, locale = () => 'en' }) {
    this.describe = describe;
    // The interface language the server's own refusals are worded in.
    this.locale = locale;
    this.dataDir = dataDir;
    this.idleMs = idleMs;
    this.methods = methods;
    this.permissions = permissions;
    this.log = log;
    this.server = null;
    this.sockets = new Set();
    this.token = null;
    this.error = null;
  }

  get ready() { return this.server !== null && this.server.listening; }

  async start() {
    if (this.server) return;
    this.error = null;
    try {
      const where = socketPath(this.dataDir);
      privateFolder(agentFolder(this.dataDir));
      privateFolder(path.dirname(where));
      await this.removeStale(where);
      this.token = crypto.randomBytes(32).toString('hex');
      const tokenFile = tokenPath(this.dataDir);
      fs.rmSync(tokenFile, { force: true });
      fs.writeFileSync(tokenFile, this.token + '\n', { mode: 0o600, flag: 'wx' });
      const server = net.createServer((socket) => this.accept(socket));
      server.maxConnections = MAX_CONNECTIONS;
      const previous = process.umask(0o177);
      try {
        await new Promise((resolve, reject) => {
          server.once('error', reject);
          server.listen(where, () => { server.off('error', reject); resolve(); });
        });
      } finally {
        process.umask(previous);
      }
      fs.chmodSync(where, 0o600);
      server.on('error', (error) => this.log(`agent access: ${error.message}`));
      this.server = server;
      this.where = where;
    } catch (error) {
      this.error = `Local access could not start: ${error.message}`;
      this.log(`agent access: ${error.message}`);
      this.server = null;
      if (this.token) fs.rmSync(tokenPath(this.dataDir), { force: true });
      this.token = null;
    }
  }

  // A socket left by a service that was killed: nobody answers on it, so it goes. One that answers
  // belongs to a service still running on this data folder: it is left alone and this start fails.
  async removeStale(where) {
    let info;
    try { info = fs.lstatSync(where); } catch (_) { return; }
    if (!info.isSocket()) throw new Error(`${where} exists and is not a socket`);
    const answered = await new Promise((resolve) => {
      const probe = net.createConnection(where);
      probe.once('connect', () => { probe.destroy(); resolve(true); });
      probe.once('error', () => resolve(false));
    });
    if (answered) throw new Error(`another Murlex service is answering at ${where}`);
    fs.rmSync(where, { force: true });
  }

  async stop() {
    const server = this.server;
    this.server = null;
    for (const socket of this.sockets) socket.destroy();
    this.sockets.clear();
    if (server) await new Promise((resolve) => server.close(() => resolve()));
    // Only what this server made goes: a server that never started (another service holds the
    // folder) must not take that service's socket or token away.
    if (server && this.where) fs.rmSync(this.where, { force: true });
    if (this.token) fs.rmSync(tokenPath(this.dataDir), { force: true });
    this.token = null;
  }

  accept(socket) {
    this.sockets.add(socket);
    socket.on('close', () => this.sockets.delete(socket));
    socket.on('error', () => socket.destroy());
    socket.setEncoding('utf8');
    // Idle: no request in flight and none received for idleMs. Bytes without a line end do not
    // count, so a client trickling a never-ending line is closed as well.
    let busy = 0;
    let timer = null;
    const arm = () => {
      clearTimeout(timer);
      if (busy > 0 || socket.destroyed) return;
      timer = setTimeout(() => socket.destroy(), this.idleMs);
      timer.unref();
    };
    socket.on('close', () => clearTimeout(timer));
    arm();
    const splitter = new LineSplitter((line) => {
      if (!line.trim()) return;
      busy += 1;
      clearTimeout(timer);
      this.handleLine(socket, line).finally(() => { busy -= 1; arm(); });
    }, {
      maxLine: MAX_LINE,
      onOversize: () => {
        this.send(socket, { id: null, ok: false, error: { code: 'too_large', message: 'Request line too large' } });
        socket.end();
      },
    });
    socket.on('data', (chunk) => splitter.push(chunk));
  }

  send(socket, reply) {
    if (!socket.destroyed) socket.write(JSON.stringify(reply) + '\n');
  }

  async handleLine(socket, line) {
    let request;
    try {
      request = JSON.parse(line);
    } catch (_) {
      this.send(socket, { id: null, ok: false, error: { code: 'bad_request', message: 'Request is not JSON' } });
      return;
    }
    const id = request && (typeof request.id === 'number' || typeof request.id === 'string') ? request.id : null;
    try {
      const result = await this.run(request);
      this.send(socket, { id, ok: true, result: result === undefined ? null : result });
    } catch (error) {
      // An argument a handler refused (missing, of the wrong type, out of range) is the caller's
      // mistake, as an unknown argument is: `bad_request`, with the reader's own words.
      const badArgument = !(error instanceof AgentError) && error && error.code === INVALID_PAYLOAD;
      const code = error instanceof AgentError ? error.code : badArgument ? 'bad_request' : 'failed';
      const message = this.describe && !(error instanceof AgentError) && !badArgument ? this.describe(error)
        : String((error && (error.detail || error.message)) || error);
      this.send(socket, { id, ok: false, error: { code, message } });
    }
  }

  async run(request) {
    if (!request || typeof request !== 'object' || Array.isArray(request)) throw new AgentError('bad_request', 'Request must be an object');
    if (!this.token || !safeEqual(request.token, this.token)) throw new AgentError('unauthorized', staleToken(this.locale()));
    const method = typeof request.method === 'string' ? this.methods[request.method] : undefined;
    if (!method || !Object.prototype.hasOwnProperty.call(this.methods, request.method)) {
      throw new AgentError('unknown_method', `Unknown method: ${String(request.method).slice(0, 100)}`);
    }
    const saved = this.permissions();
    if (!saved.enabled) throw new AgentError('disabled', accessOff(this.locale()));
    if (method.permission && !saved.permissions[method.permission]) {
      throw new AgentError('forbidden', notAllowed(method.permission, this.locale()));
    }
    const params = request.params === undefined || request.params === null ? {} : request.params;
    if (typeof params !== 'object' || Array.isArray(params)) throw new AgentError('bad_request', 'params must be an object');
    // An argument the method does not have is refused, never dropped: an agent asking for
    // something that is not done must hear so.
    const takes = method.params || [];
    const unknown = Object.keys(params).filter((name) => !takes.includes(name));
    if (unknown.length) {
      const names = unknown.slice(0, 5).map((name) => JSON.stringify(String(name).slice(0, 100))).join(', ');
      throw new AgentError('bad_request', `${request.method} does not take ${names}; it takes ${takes.length ? takes.join(', ') : 'no arguments'}`);
    }
    return method.run(params);
  }
}

module.exports = { AgentServer, AgentError, MAX_LINE, MAX_CONNECTIONS };
