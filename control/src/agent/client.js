'use strict';
// The agents' side of the local socket (used by murlex-cli and its MCP server).
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { socketPath, tokenPath, readAccess } = require('./socket-path');

const { agentText, storedLocale, accessOff: accessOffText } = require('./texts');

class NotRunning extends Error {}
// Nobody answers because local access is off (Murlex may well be running).
class AccessOff extends NotRunning {
  // Worded in the interface language kept in the data folder (English when none is kept).
  constructor(dataDir) { super(accessOffText(storedLocale(dataDir))); }
}

// Whether local access is off in this data folder: as the service last wrote it, and on a new
// install (no service ever ran here: no store) off, as it is by default. null: not known here
// (a store that an older build left without the marker); only a running service can tell.
function accessOff(dataDir) {
  const saved = readAccess(dataDir);
  if (saved !== null) return !saved;
  return fs.existsSync(path.join(dataDir, 'murlex.db')) ? null : true;
}

// Said in the interface language kept in the data folder: there is no Murlex to word it.
const notRunning = (dataDir) => new NotRunning(agentText('Murlex 没有运行，或本地访问已关闭（设置 › Agent 与 MCP）。', storedLocale(dataDir)));

// The answer when nobody serves agents here.
function unreachable(dataDir) {
  return accessOff(dataDir) === true ? new AccessOff(dataDir) : notRunning(dataDir);
}

class AgentClient {
  constructor(dataDir) {
    this.dataDir = dataDir;
    this.socket = null;
    this.pending = new Map();
    this.nextId = 1;
    this.buffer = '';
    this.closedWith = null;
  }

  async connect() {
    let token;
    try {
      token = fs.readFileSync(tokenPath(this.dataDir), 'utf8').trim();
    } catch (_) {
      throw unreachable(this.dataDir);
    }
    this.token = token;
    await new Promise((resolve, reject) => {
      const socket = net.createConnection(socketPath(this.dataDir));
      socket.setEncoding('utf8');
      socket.once('connect', () => { this.socket = socket; resolve(); });
      socket.once('error', (error) => {
        if (!this.socket) {
          reject(error.code === 'ECONNREFUSED' || error.code === 'ENOENT' ? unreachable(this.dataDir) : error);
        }
        this.failAll(error);
      });
      socket.on('data', (chunk) => this.receive(chunk));
      // Turning local access off closes every connection: a call cut short that way says so.
      socket.on('close', () => {
        this.closedWith = accessOff(this.dataDir) === true ? new AccessOff(this.dataDir) : new Error('Murlex closed the connection');
        this.failAll(this.closedWith);
      });
    });
    return this;
  }

  receive(chunk) {
    this.buffer += chunk;
    let index;
    while ((index = this.buffer.indexOf('\n')) >= 0) {
      const line = this.buffer.slice(0, index);
      this.buffer = this.buffer.slice(index + 1);
      let reply;
      try { reply = JSON.parse(line); } catch (_) { continue; }
      const waiter = this.pending.get(reply.id);
      if (!waiter) continue;
      this.pending.delete(reply.id);
      if (reply.ok) waiter.resolve(reply.result);
      else {
        const error = new Error((reply.error && reply.error.message) || 'request failed');
        error.code = reply.error && reply.error.code;
        waiter.reject(error);
      }
    }
  }

  failAll(error) {
    for (const waiter of this.pending.values()) waiter.reject(error);
    this.pending.clear();
  }

  call(method, params = {}) {
    const id = this.nextId++;
    if (this.closedWith) return Promise.reject(this.closedWith);
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.socket.write(JSON.stringify({ id, token: this.token, method, params }) + '\n');
    });
  }

  close() {
    if (this.socket) this.socket.end();
  }
}

module.exports = { AgentClient, NotRunning, AccessOff, accessOff };
