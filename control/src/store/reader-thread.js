'use strict';
// The body of the store's reader thread: its own read-only connection to the store, the library
// reads that can take long, and each answer handed back as the UTF-8 bytes of its JSON text, ready
// for the control pipe (made well-formed and encoded here, and moved, not copied, to the service's
// thread, so a whole library costs that thread nothing but the write).
const { parentPort, workerData } = require('node:worker_threads');
const Database = require('better-sqlite3');
const { readOperations } = require('./reader-operations');
const { wellFormedJson } = require('../util/raw-json');

const encoder = new TextEncoder();

const db = new Database(workerData.file, { readonly: true, fileMustExist: true });
db.pragma('busy_timeout = 5000');
const operations = readOperations(db);

parentPort.on('message', ({ id, op, args }) => {
  try {
    if (!Object.hasOwn(operations, op)) throw new Error(`unknown read ${op}`);
    const bytes = encoder.encode(wellFormedJson(JSON.stringify(operations[op](args || {}))));
    parentPort.postMessage({ id, bytes }, [bytes.buffer]);
  } catch (error) {
    parentPort.postMessage({ id, error: { message: error.message, stack: error.stack } });
  }
});
