'use strict';
// The audio agent's one-shot commands: run, collect its JSON lines, answer the last one. An error
// line {"type":"error","message"} or a non-zero exit becomes an Error with the agent's text.
const { spawn } = require('node:child_process');
const { onJsonLines } = require('./lines');
const children = require('./children');

class AudioAgent {
  constructor({ program, log = () => {}, env = process.env }) {
    this.program = program;
    this.log = log;
    this.env = env;
    this.children = new Set();
  }

  get available() { return Boolean(this.program); }

  run(args, { input, timeoutMs = 15000 } = {}) {
    if (!this.program) return Promise.reject(new Error('The audio agent is not installed'));
    return new Promise((resolve, reject) => {
      const child = children.track(spawn(this.program, args, { stdio: ['pipe', 'pipe', 'pipe'], env: this.env }));
      this.children.add(child);
      const lines = [];
      let settled = false;
      const finish = (error, value) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        this.children.delete(child);
        if (error) reject(error); else resolve(value);
      };
      const timer = setTimeout(() => { child.kill('SIGKILL'); finish(new Error('The audio agent timed out')); }, timeoutMs);
      child.stdin.on('error', () => {});
      child.stderr.setEncoding('utf8');
      child.stderr.on('data', (text) => this.log(`[audio] ${text.trimEnd()}`));
      onJsonLines(child.stdout, (value) => lines.push(value));
      child.on('error', (error) => finish(new Error(`The audio agent could not start: ${error.message}`)));
      child.on('close', (code) => {
        const last = lines[lines.length - 1];
        if (last && typeof last === 'object' && last.type === 'error') return finish(new Error(String(last.message || 'audio agent error')));
        if (code !== 0) return finish(new Error(`The audio agent failed (exit code ${code})`));
        finish(null, last);
      });
      if (input !== undefined) child.stdin.end(typeof input === 'string' ? input : JSON.stringify(input));
      else child.stdin.end();
    });
  }

  permissions() { return this.run(['permissions']); }
  devices() { return this.run(['devices']); }
  requestMicrophone() { return this.run(['request-microphone']); }

  async close() {
    for (const child of this.children) child.kill('SIGKILL');
    this.children.clear();
  }
}

module.exports = { AudioAgent };
