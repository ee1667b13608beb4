'use strict';
// Supervisor of one engine process. Requests are queued and written one at a time; each waits for
// its one reply, with its events ("llama.partial", "audio.progress") passed to the request's
// onEvent(payload, type) in between. A process
// that dies fails the request in flight and everything queued with a clear error, and the next
// request starts a fresh process (the caller reloads its models: the engine state is gone).
const { spawn } = require('node:child_process');
const { onJsonLines } = require('./lines');
const children = require('./children');

// How long an idle engine has to end by itself once its input closed before it is killed.
const CLOSE_GRACE_MS = 3000;

class EngineWorker {
  constructor({ name, program, log = () => {}, onCrash = () => {}, env = process.env }) {
    this.name = name;
    this.program = program;
    this.log = log;
    this.onCrash = onCrash;
    // The engine would start itself again to get passive thread waits; asking for them here saves
    // that second start.
    this.env = env.OMP_WAIT_POLICY ? env : { ...env, OMP_WAIT_POLICY: 'PASSIVE' };
    this.child = null;
    this.queue = [];
    this.current = null;
    this.nextId = 1;
    this.generation = 0;
    this.closing = false;
  }

  get available() { return Boolean(this.program); }

  ensureProcess() {
    if (this.child) return;
    if (!this.program) throw new Error('The inference engine is not installed');
    const child = children.track(spawn(this.program, [], { stdio: ['pipe', 'pipe', 'pipe'], env: this.env }));
    this.child = child;
    this.generation += 1;
    child.stdin.on('error', () => {});
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => this.log(`[${this.name}] ${text.trimEnd()}`));
    onJsonLines(child.stdout, (value) => this.onLine(value), (line) => this.log(`[${this.name}] unreadable line: ${line.slice(0, 200)}`));
    child.on('error', (error) => this.onExit(child, null, null, error));
    child.on('exit', (code, signal) => this.onExit(child, code, signal));
  }

  onLine(value) {
    const current = this.current;
    if (!current || value === null || typeof value !== 'object') return;
    // An event carries a type and no "ok"; a reply the other way round.
    if (typeof value.type === 'string' && value.ok === undefined) {
      if (value.id === current.id && current.onEvent) {
        try { current.onEvent(value.payload || {}, value.type); } catch (error) { this.log(`${value.type} handler failed: ${error.message}`); }
      }
      return;
    }
    if (value.id !== current.id && value.id !== null) return;
    this.current = null;
    if (value.ok === true) current.resolve(value.result);
    else current.reject(new Error(typeof value.error === 'string' && value.error ? value.error : 'The inference engine failed'));
    this.pump();
  }

  onExit(child, code, signal, error) {
    if (child !== this.child) return;
    this.child = null;
    const reason = error ? error.message : signal ? `signal ${signal}` : `exit code ${code}`;
    const failed = [this.current, ...this.queue].filter(Boolean);
    this.current = null;
    this.queue = [];
    if (this.closing) {
      for (const request of failed) request.reject(new Error('The inference engine was stopped'));
      return;
    }
    this.log(`[${this.name}] engine ended (${reason}); ${failed.length} request(s) failed`);
    for (const request of failed) request.reject(new Error(`The inference engine stopped unexpectedly (${reason})`));
    this.onCrash({ worker: this.name, reason, failed: failed.length });
  }

  // request("vad.feed", {...}, {onEvent}) -> result; rejects with the engine's error text.
  request(type, payload = {}, { onEvent } = {}) {
    if (this.closing) return Promise.reject(new Error('The inference engine was stopped'));
    return new Promise((resolve, reject) => {
      this.queue.push({ id: this.nextId++, type, payload, onEvent, resolve, reject });
      this.pump();
    });
  }

  pump() {
    if (this.current || this.queue.length === 0) return;
    try {
      this.ensureProcess();
    } catch (error) {
      for (const request of this.queue.splice(0)) request.reject(error);
      return;
    }
    this.current = this.queue.shift();
    const { id, type, payload } = this.current;
    this.child.stdin.write(JSON.stringify({ id, type, payload }) + '\n');
  }

  // Ends a process that hangs: the request in flight and the queued ones fail, and the next
  // request starts a fresh process (whose models must be loaded again).
  abort() {
    const child = this.child;
    if (!child) return Promise.resolve();
    return new Promise((resolve) => {
      child.once('exit', () => resolve());
      child.kill('SIGKILL');
    });
  }

  // Generation of the running process: callers compare it to know whether models must be reloaded.
  get processGeneration() { return this.child ? this.generation : 0; }

  // An idle engine ends when its input closes; one in the middle of a request would read that end
  // only after the request (a long decode or generation), whose answer nobody waits for any more:
  // it is killed at once.
  async close() {
    this.closing = true;
    const child = this.child;
    if (!child) return;
    if (child.exitCode !== null || child.signalCode !== null) return;
    const busy = Boolean(this.current);
    await new Promise((resolve) => {
      // A program that never started (its spawn failed) reports an error and no exit.
      const done = () => { clearTimeout(timer); resolve(); };
      child.once('exit', done);
      child.once('error', done);
      const timer = setTimeout(() => child.kill('SIGKILL'), busy ? 0 : CLOSE_GRACE_MS);
      child.stdin.end();
    });
  }
}

module.exports = { EngineWorker };
