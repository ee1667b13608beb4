'use strict';
// Worker programs are found beside the host: in an installed layout they sit in the host's folder
// (MURLEX_RESOURCES); in a build tree the host is build/host/Murlex and each worker lives in its
// own sibling folder (build/engine/murlex-engine). MURLEX_<NAME>_BIN wins for tests.
const fs = require('node:fs');
const path = require('node:path');

const WORKERS = {
  engine: { file: 'murlex-engine', folder: 'engine', env: 'MURLEX_ENGINE_BIN' },
  audio: { file: 'murlex-audio', folder: 'audio', env: 'MURLEX_AUDIO_BIN' },
  probe: { file: 'simdgate', folder: 'probe', env: 'MURLEX_PROBE_BIN' },
};

function isExecutable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch (_) {
    return false;
  }
}

function locateWorker(name, env = process.env) {
  const worker = WORKERS[name];
  if (!worker) throw new Error(`unknown worker ${name}`);
  if (env[worker.env]) return env[worker.env];
  const roots = [env.MURLEX_RESOURCES, path.resolve(__dirname, '..', '..', '..', 'build', 'host')].filter(Boolean);
  for (const root of roots) {
    for (const candidate of [path.join(root, worker.file), path.join(root, '..', worker.folder, worker.file)]) {
      if (isExecutable(candidate)) return candidate;
    }
  }
  return null;
}

module.exports = { locateWorker, WORKERS };
