'use strict';
// The data folder: MURLEX_DATA_DIR, else the user's data folder. Shared by the service and the
// agents' command-line program, which must agree on it without loading the service.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function dataDirectory(env = process.env) {
  if (env.MURLEX_DATA_DIR) return env.MURLEX_DATA_DIR;
  if (env.XDG_DATA_HOME) return path.join(env.XDG_DATA_HOME, 'Murlex');
  const home = env.HOME || os.homedir();
  return path.join(home, '.local', 'share', 'Murlex');
}

// The files of the data folder itself that older builds left readable by everyone.
const OWN_FILES = ['murlex.db', 'murlex.db-wal', 'murlex.db-shm', 'webkit.lock', 'control.lock'];

// The data folder holds every transcript and recording: only its owner may enter it. It is made
// 0700 (with any missing parents); one that an older build left open to others is closed once at
// start, with the store's files. A folder of another user is left as it is.
function privateDataFolder(dir, log = () => {}) {
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const info = fs.statSync(dir);
  if (info.uid !== process.getuid()) return;
  try {
    if (info.mode & 0o077) fs.chmodSync(dir, info.mode & 0o700);
    for (const name of OWN_FILES) {
      const file = path.join(dir, name);
      let stat;
      try { stat = fs.lstatSync(file); } catch (_) { continue; }
      if (stat.isFile() && (stat.mode & 0o077)) fs.chmodSync(file, stat.mode & 0o700);
    }
  } catch (error) {
    log(`the data folder could not be closed to other users: ${error.message}`);
  }
}

module.exports = { dataDirectory, privateDataFolder };
