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
const { accessOff, staleToken, notAllowed, agentText } = require('./texts');
const { AgentError, agentFailure } = require('./errors');
const { checkArguments } = require('./arguments');

const MAX_LINE = 1024 * 1024;
// Connections open at once. A new one past this takes the place of the one idle longest (no
// request in flight), so clients that connect and say nothing never keep an agent out; only when
// every place has a request running is the newcomer told that Murlex is busy.
const MAX_CONNECTIONS = 16;
// A connection with no request in flight is closed after this long without a new request
// (agents connect per call).
const IDLE_MS = 30000;

function safeEqual(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

class AgentServer {
  // methods: name -> { permission: 'read'|'infer'|'record'|null, params: what it takes (arguments.js), run(params) }
  // permissions(): the saved {enabled, permissions} at the time of a request.
  constructor({ dataDir, methods, permissions, log = () => {}, idleMs = IDLE_MS, locale = () => 'en' }) {
    // The interface language every answer is worded in.
    this.locale = locale;
    this.dataDir = dataDir;
    this.idleMs = idleMs;
    this.methods = methods;
    this.permissions = permissions;
    this.log = log;
    this.server = null;
    // socket -> {busy: requests in flight, idleSince: when the last one ended (or it connected)}
    this.sockets = new Map();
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
    for (const socket of this.sockets.keys()) socket.destroy();
    this.sockets.clear();
    if (server) await new Promise((resolve) => server.close(() => resolve()));
    // Only what this server made goes: a server that never started (another service holds the
    // folder) must not take that service's socket or token away.
    if (server && this.where) fs.rmSync(this.where, { force: true });
    if (this.token) fs.rmSync(tokenPath(this.dataDir), { force: true });
    this.token = null;
  }

  // Makes room for a new connection: the one idle longest goes. False when every place has a
  // request running.
  makeRoom() {
    if (this.sockets.size < MAX_CONNECTIONS) return true;
    let oldest = null;
    for (const [socket, state] of this.sockets) {
      if (state.busy === 0 && (!oldest || state.idleSince < oldest.idleSince)) oldest = { socket, idleSince: state.idleSince };
    }
    if (!oldest) return false;
    this.sockets.delete(oldest.socket);
    oldest.socket.destroy();
    return true;
  }

  accept(socket) {
    socket.on('error', () => socket.destroy());
    socket.setEncoding('utf8');
    if (!this.makeRoom()) {
      this.send(socket, { id: null, ok: false, error: { code: 'busy', message: agentText('Murlex 正在处理太多智能体请求，请稍后重试。', this.locale()) } });
      socket.end();
      return;
    }
    const state = { busy: 0, idleSince: performance.now() };
    this.sockets.set(socket, state);
    socket.on('close', () => { if (this.sockets.get(socket) === state) this.sockets.delete(socket); });
    // Idle: no request in flight and none received for idleMs. Bytes without a line end do not
    // count, so a client trickling a never-ending line is closed as well.
    let timer = null;
    const arm = () => {
      clearTimeout(timer);
      if (state.busy > 0 || socket.destroyed) return;
      state.idleSince = performance.now();
      timer = setTimeout(() => socket.destroy(), this.idleMs);
      timer.unref();
    };
    socket.on('close', () => clearTimeout(timer));
    arm();
    const splitter = new LineSplitter((line) => {
      if (!line.trim()) return;
      state.busy += 1;
      clearTimeout(timer);
      this.handleLine(socket, line).finally(() => { state.busy -= 1; arm(); });
    }, {
      maxLine: MAX_LINE,
      onOversize: () => {
        this.send(socket, { id: null, ok: false, error: { code: 'too_large', message: agentText('请求过大。', this.locale()) } });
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
      this.send(socket, { id: null, ok: false, error: { code: 'bad_request', message: agentText('请求不是 JSON。', this.locale()) } });
      return;
    }
    const id = request && (typeof request.id === 'number' || typeof request.id === 'string') ? request.id : null;
    try {
      const result = await this.run(request);
      this.send(socket, { id, ok: true, result: result === undefined ? null : result });
    } catch (error) {
      this.send(socket, { id, ok: false, error: agentFailure(error, this.locale()) });
    }
  }

  async run(request) {
    const locale = this.locale();
    if (!request || typeof request !== 'object' || Array.isArray(request)) throw new AgentError('bad_request', agentText('请求应为 JSON 对象。', locale));
    if (!this.token || !safeEqual(request.token, this.token)) throw new AgentError('unauthorized', staleToken(locale));
    const method = typeof request.method === 'string' ? this.methods[request.method] : undefined;
    if (!method || !Object.prototype.hasOwnProperty.call(this.methods, request.method)) {
      throw new AgentError('unknown_method', agentText('未知的方法：{method}', locale, { method: String(request.method).slice(0, 100) }));
    }
    const saved = this.permissions();
    if (!saved.enabled) throw new AgentError('disabled', accessOff(locale));
    if (method.permission && !saved.permissions[method.permission]) {
      throw new AgentError('forbidden', notAllowed(method.permission, locale));
    }
    const params = request.params === undefined || request.params === null ? {} : request.params;
    if (typeof params !== 'object' || Array.isArray(params)) throw new AgentError('bad_request', agentText('params 应为对象。', locale));
    checkArguments(request.method, method, params, locale);
    return method.run(params);
  }
}

module.exports = { AgentServer, MAX_LINE, MAX_CONNECTIONS };
