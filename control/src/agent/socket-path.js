'use strict';
// Where the running service listens for local agents, derived from the data folder alone so that
// the command-line program finds it with nothing but MURLEX_DATA_DIR. Socket paths are limited to
// 107 bytes: a deep data folder gets its socket in the user's runtime directory instead (a folder
// only this user owns, the same for every program of the session, whatever their TMPDIR).
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const MAX_SOCKET_PATH = 107;

function agentFolder(dataDir) {
  return path.join(path.resolve(dataDir), 'agent');
}

// A runtime directory is usable when it is an absolute path to a real folder of this user that
// nobody else may enter.
function usableRuntimeDir(folder) {
  if (!folder || !path.isAbsolute(folder)) return false;
  try {
    const info = fs.lstatSync(folder);
    return info.isDirectory() && info.uid === process.getuid() && (info.mode & 0o077) === 0;
  } catch (_) {
    return false;
  }
}

// $XDG_RUNTIME_DIR, else /run/user/<uid>, else a folder in the user's home.
function runtimeDir(env = process.env) {
  for (const folder of [env.XDG_RUNTIME_DIR, path.join('/run/user', String(process.getuid()))]) {
    if (usableRuntimeDir(folder)) return folder;
  }
  return path.join(os.homedir(), '.cache');
}

function socketPath(dataDir, env = process.env) {
  const near = path.join(agentFolder(dataDir), 'control.sock');
  if (Buffer.byteLength(near) <= MAX_SOCKET_PATH) return near;
  const digest = crypto.createHash('sha256').update(path.resolve(dataDir)).digest('hex').slice(0, 20);
  return path.join(runtimeDir(env), 'murlex-agent', `${digest}.sock`);
}

function tokenPath(dataDir) {
  return path.join(agentFolder(dataDir), 'token');
}

// Whether local access is on, as the service last saved it: written by the service at every start
// and every change, so that the command-line program can tell "turned off" from "not running"
// without a service to ask. The service's own setting (in its store) stays what counts.
function accessPath(dataDir) {
  return path.join(agentFolder(dataDir), 'access.json');
}

// true or false as last written; null when no service ever wrote it here (or it cannot be read).
function readAccess(dataDir) {
  try {
    const value = JSON.parse(fs.readFileSync(accessPath(dataDir), 'utf8'));
    return value && typeof value.enabled === 'boolean' ? value.enabled : null;
  } catch (_) {
    return null;
  }
}

// Written whole or not at all (a reader never sees half a file).
function writeAccess(dataDir, enabled) {
  const file = accessPath(dataDir);
  privateFolder(agentFolder(dataDir));
  const temp = `${file}.${process.pid}.tmp`;
  try {
    fs.writeFileSync(temp, `${JSON.stringify({ enabled: Boolean(enabled) })}\n`, { mode: 0o600 });
    fs.renameSync(temp, file);
  } catch (error) {
    fs.rmSync(temp, { force: true });
    throw error;
  }
}

// A folder only this user may enter. An existing one must be ours, a real folder and closed to
// others; otherwise someone else could have placed it there to catch the socket.
function privateFolder(folder) {
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  const info = fs.lstatSync(folder);
  if (!info.isDirectory() || info.uid !== process.getuid()) {
    throw new Error(`${folder} is not a folder of this user`);
  }
  if ((info.mode & 0o077) !== 0) fs.chmodSync(folder, 0o700);
  return folder;
}

module.exports = {
  socketPath, tokenPath, agentFolder, privateFolder, runtimeDir, accessPath, readAccess, writeAccess, MAX_SOCKET_PATH,
};
