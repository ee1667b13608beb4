'use strict';
// The data folder: MURLEX_DATA_DIR, else the user's data folder. Shared by the service and the
// agents' command-line program, which must agree on it without loading the service.
const os = require('node:os');
const path = require('node:path');

function dataDirectory(env = process.env) {
  if (env.MURLEX_DATA_DIR) return env.MURLEX_DATA_DIR;
  if (env.XDG_DATA_HOME) return path.join(env.XDG_DATA_HOME, 'Murlex');
  const home = env.HOME || os.homedir();
  return path.join(home, '.local', 'share', 'Murlex');
}

module.exports = { dataDirectory };
