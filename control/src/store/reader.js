'use strict';
// Long library reads off the service's thread. The service answers the pages, relays live
// transcript events and feeds the recording pipeline on one thread; a search over a large library
// or the whole meeting list would hold all of that back. These reads run on a worker thread with a
// read-only connection of its own (the store is in WAL mode, so it sees every committed write and
// never blocks one), and come back as the bytes of their JSON text that go into the reply line
// unchanged.
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { RawJson } = require('../util/raw-json');
const { readOperations } = require('./reader-operations');

class StoreReader {
  constructor({ file, db, log = () => {} }) {
    this.file = file;
    this.db = db;
    this.log = log;
    this.worker = null;
    this.pending = new Map();
    this.nextId = 1;
    this.inline = null;
    this.closed = false;
  }

  start() {
    if (this.worker || this.closed) return this.worker;
    try {
      const worker = new Worker(path.join(__dirname, 'reader-thread.js'), { workerData: { file: this.file } });
      worker.on('message', (message) => this.onMessage(message));
      worker.on('error', (error) => this.onFailure(worker, error));
      worker.on('exit', (code) => { if (this.worker === worker) this.onFailure(worker, new Error(`reader thread ended (${code})`)); });
      worker.unref();
      this.worker = worker;
    } catch (error) {
      this.log(`store reader thread unavailable, reading on the main thread: ${error.message}`);
    }
    return this.worker;
  }

  onMessage({ id, bytes, error }) {
    const pending = this.pending.get(id);
    if (!pending) return;
    this.pending.delete(id);
    if (error) {
      const failure = new Error(error.message);
      failure.stack = error.stack;
      pending.reject(failure);
    } else {
      pending.resolve(new RawJson(bytes));
    }
  }

  // A thread that failed: what it held is read again here, and the next read starts a new thread.
  onFailure(worker, error) {
    if (this.worker !== worker) return;
    this.worker = null;
    this.log(`store reader thread failed: ${error.message}`);
    const held = Array.from(this.pending.values());
    this.pending.clear();
    for (const { op, args, resolve, reject } of held) {
      try { resolve(this.readHere(op, args)); } catch (failure) { reject(failure); }
    }
  }

  readHere(op, args) {
    if (!this.inline) this.inline = readOperations(this.db);
    return new RawJson(JSON.stringify(this.inline[op](args)));
  }

  // Resolves with the answer as RawJson.
  read(op, args = {}) {
    if (this.closed) return Promise.reject(new Error('store closed'));
    const worker = this.start();
    if (!worker) {
      try { return Promise.resolve(this.readHere(op, args)); } catch (error) { return Promise.reject(error); }
    }
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { op, args, resolve, reject });
      worker.postMessage({ id, op, args });
    });
  }

  async close() {
    this.closed = true;
    const worker = this.worker;
    this.worker = null;
    for (const { reject } of this.pending.values()) reject(new Error('store closed'));
    this.pending.clear();
    if (worker) await worker.terminate();
  }
}

module.exports = { StoreReader };
