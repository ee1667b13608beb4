'use strict';
// Long library reads off the service's thread. The service answers the pages, relays live
// transcript events and feeds the recording pipeline on one thread; a search over a large library
// or the whole meeting list would hold all of that back. These reads run on a worker thread with a
// read-only connection of its own (the store is in WAL mode, so it sees every committed write and
// never blocks one), and come back as the bytes of their JSON text that go into the reply line
// unchanged. A small library is read on the service's thread instead: its reads take a few
// milliseconds there, and the thread (a script engine and a connection of its own, some 10 MiB) is
// started only once a read could take long (a search, or a library past SMALL_LIBRARY meetings).
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { RawJson } = require('../util/raw-json');
const { readOperations } = require('./reader-operations');

// The most meetings (the trash included) whose list and file reads stay on the service's thread.
const SMALL_LIBRARY = 200;
// The reads that go to the thread whatever the library's size (a search reads every transcript).
const LONG_READS = new Set(['search']);

class StoreReader {
  constructor({ file, db, log = () => {}, smallLibrary = SMALL_LIBRARY }) {
    this.file = file;
    this.db = db;
    this.log = log;
    this.smallLibrary = smallLibrary;
    this.counter = null;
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
    if (!Object.hasOwn(this.inline, op)) throw new Error(`unknown read ${op}`);
    return new RawJson(JSON.stringify(this.inline[op](args || {})));
  }

  // Whether `op` is read here: no thread is running yet, the read is not one that is long
  // whatever the size, and the store holds few meetings.
  quickHere(op) {
    if (this.worker || LONG_READS.has(op)) return false;
    if (!this.counter) this.counter = this.db.prepare('SELECT COUNT(*) AS n FROM meetings');
    return this.counter.get().n <= this.smallLibrary;
  }

  // Resolves with the answer as RawJson.
  read(op, args = {}) {
    if (this.closed) return Promise.reject(new Error('store closed'));
    let here = false;
    try { here = this.quickHere(op); } catch (error) { return Promise.reject(error); }
    if (here) {
      try { return Promise.resolve(this.readHere(op, args)); } catch (error) { return Promise.reject(error); }
    }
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

module.exports = { StoreReader, SMALL_LIBRARY };
