'use strict';
// Whether a meeting's record names an audio file among its tracks. A record may name the file
// through a symbolic link or another spelling of its path, so the file is recognised by identity
// (device and inode, what the path leads to), not by its text. Every record that names files is
// read: on a large library that is long work, so it runs on the store's reader thread
// (store/reader-operations.js), with one stat per named file.
const fs = require('node:fs');

function realOrNull(file) {
  try { return fs.realpathSync(file); } catch (_) { return null; }
}

function identity(file) {
  try {
    const info = fs.statSync(file, { bigint: true, throwIfNoEntry: false });
    return info ? `${info.dev}:${info.ino}` : null;
  } catch (_) {
    return null;
  }
}

function namedFiles(db) {
  const rows = db.prepare(`SELECT data FROM meetings WHERE data LIKE '%audio_files%'`);
  return (real) => {
    const target = identity(real);
    if (!target) return false;
    for (const row of rows.iterate()) {
      let data;
      try { data = JSON.parse(row.data) || {}; } catch (_) { continue; }
      const files = data.audio_files && typeof data.audio_files === 'object' ? Object.values(data.audio_files) : [];
      // Leaving the loop closes the statement's iterator.
      for (const file of files) if (typeof file === 'string' && (file === real || identity(file) === target)) return true;
    }
    return false;
  };
}

module.exports = { namedFiles, realOrNull };
