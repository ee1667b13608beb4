'use strict';
// One control service per data folder: it holds an exclusive lock on "control.lock" in the folder
// for as long as it runs. SQLite's own file locking does the work (POSIX record locks, dropped by
// the kernel when the holder ends, however it ended), so a lock left by a service that crashed
// never blocks the next one. A second service on the same folder finds the lock held; it may wait
// for the first to end (a relaunch starts the new service while the old one is still closing).
const path = require('node:path');
const Database = require('better-sqlite3');

const FILE = 'control.lock';

class FolderLock {
  constructor(dataDir, { retryMs = 1000 } = {}) {
    this.file = path.join(dataDir, FILE);
    this.retryMs = retryMs;
    this.db = null;
    this.timer = null;
    this.waiters = [];
  }

  get held() { return this.db !== null; }

  // true when this service now holds the folder; false when another one does.
  acquire() {
    if (this.db) return true;
    let db;
    try {
      db = new Database(this.file, { timeout: 0 });
      db.pragma('locking_mode = EXCLUSIVE');
      db.exec('BEGIN EXCLUSIVE');
    } catch (error) {
      if (db) db.close();
      if (error && (error.code === 'SQLITE_BUSY' || error.code === 'SQLITE_LOCKED')) return false;
      throw error;
    }
    this.db = db;
    return true;
  }

  // Calls `fn` once the lock is ours: at once when it is, else after a later try succeeds.
  whenHeld(fn) {
    if (this.acquire()) {
      fn();
      return;
    }
    this.waiters.push(fn);
    if (this.timer) return;
    this.timer = setInterval(() => {
      let taken = false;
      try { taken = this.acquire(); } catch (_) { /* tried again next time */ }
      if (!taken) return;
      clearInterval(this.timer);
      this.timer = null;
      for (const waiter of this.waiters.splice(0)) waiter();
    }, this.retryMs);
    this.timer.unref();
  }

  release() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    this.waiters = [];
    if (this.db) {
      try { this.db.close(); } catch (_) { /* the lock goes with the descriptor */ }
      this.db = null;
    }
  }
}

module.exports = { FolderLock, FILE };
