'use strict';
// The agents' side of the local socket (used by murlex-cli and its MCP server).
const fs = require('node:fs');
const net = require('node:net');
const { socketPath, tokenPath } = require('./socket-path');
const { agentText, storedLocale } = require('./texts');

class NotRunning extends Error {}

// Said in the interface language kept in the data folder: there is no Murlex to word it.
const notRunning = (dataDir) => new NotRunning(agentText('Murlex 没有运行，或本地访问已关闭（设置 › Agent 与 MCP）。', storedLocale(dataDir)));

class AgentClient {
  constructor(dataDir) {
    this.dataDir = dataDir;
    this.socket = null;
    this.pending = new Map();
    this.nextId = 1;
    this.buffer = '';
  }

  async connect() {
    let token;
    try {
      token = fs.readFileSync(tokenPath(this.dataDir), 'utf8').trim();
    } catch (_) {
      throw notRunning(this.dataDir);
    }
    this.token = token;
    await new Promise((resolve, reject) => {
      const socket = net.createConnection(socketPath(this.dataDir));
      socket.setEncoding('utf8');
      socket.once('connect', () => { this.socket = socket; resolve(); });
      socket.once('error', (error) => {
        if (!this.socket) {
          reject(error.code === 'ECONNREFUSED' || error.code === 'ENOENT'
            ? notRunning(this.dataDir)
            : error);
        }
        this.failAll(error);
      });
      socket.on('data', (chunk) => this.receive(chunk));
      socket.on('close', () => this.failAll(new Error('Murlex closed the connection')));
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
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.socket.write(JSON.stringify({ id, token: this.token, method, params }) + '\n');
    });
  }

  close() {
    if (this.socket) this.socket.end();
  }
}

module.exports = { AgentClient, NotRunning };
