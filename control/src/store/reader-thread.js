'use strict';
// The body of the store's reader thread: its own read-only connection to the store, the library
// reads that can take long, and each answer handed back as JSON text ready for the control pipe.
const { parentPort, workerData } = require('node:worker_threads');
const Database = require('better-sqlite3');
const { readOperations } = require('./reader-operations');

const db = new Database(workerData.file, { readonly: true, fileMustExist: true });
db.pragma('busy_timeout = 5000');
const operations = readOperations(db);

parentPort.on('message', ({ id, op, args }) => {
  try {
    if (!Object.hasOwn(operations, op)) throw new Error(`unknown read ${op}`);
    parentPort.postMessage({ id, json: JSON.stringify(operations[op](args || {})) });
  } catch (error) {
    parentPort.postMessage({ id, error: { message: error.message, stack: error.stack } });
  }
});
