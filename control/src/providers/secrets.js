'use strict';
// Where API keys live: the desktop's Secret Service (through libsecret's secret-tool, the key on
// its standard input, never on a command line) when the session has a bus and the tool, else a file
// in the data directory that only this user may read. Keys are looked up by reference only; the
// database, the log and every reply see the reference, never the key.
const { spawn } = require('node:child_process');
const children = require('../workers/children');
const fs = require('node:fs');
const path = require('node:path');

const FILE_NAME = 'secrets.json';
const ATTRIBUTES = ['application', 'murlex', 'reference'];
const TOOL_TIMEOUT_MS = 10000;

function findOnPath(name, env) {
  for (const dir of String(env.PATH || '').split(path.delimiter)) {
    if (!dir) continue;
    const file = path.join(dir, name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch (_) { /* not here */ }
  }
  return null;
}

function runTool(program, args, input, env) {
  return new Promise((resolve, reject) => {
    const child = children.track(spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'], env }));
    let out = '';
    let err = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('secret-tool did not answer')); }, TOOL_TIMEOUT_MS);
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (text) => { out += text; });
    child.stderr.on('data', (text) => { err += text; });
    child.on('error', (error) => { clearTimeout(timer); reject(error); });
    child.on('close', (code) => {
      clearTimeout(timer);
      if (code === 0) resolve(out);
      else reject(Object.assign(new Error(`secret-tool exited with code ${code}: ${err.trim().slice(0, 200)}`), { exitCode: code }));
    });
    child.stdin.on('error', () => {});
    child.stdin.end(input || '');
  });
}

class SecretStore {
  constructor({ dataDir, env = process.env, log = () => {} }) {
    this.file = path.join(dataDir, FILE_NAME);
    this.env = env;
    this.log = log;
    // The Secret Service is used when the session has a bus to reach it on.
    this.tool = env.MURLEX_SECRET_TOOL || (env.DBUS_SESSION_BUS_ADDRESS ? findOnPath('secret-tool', env) : null);
    this.chain = Promise.resolve();
  }

  get backend() { return this.tool ? 'secret-service' : 'file'; }

  // One change at a time: the file is read, changed and replaced as a whole.
  serial(fn) {
    const run = this.chain.then(fn, fn);
    this.chain = run.catch(() => {});
    return run;
  }

  readFile() {
    let text;
    try {
      text = fs.readFileSync(this.file, 'utf8');
    } catch (error) {
      if (error.code === 'ENOENT') return {};
      throw error;
    }
    try {
      fs.chmodSync(this.file, 0o600);
    } catch (_) { /* the mode is set again on the next write */ }
    try {
      const value = JSON.parse(text);
      return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
    } catch (_) {
      this.log('the key file is unreadable; it is replaced on the next save');
      return {};
    }
  }

  writeFile(map) {
    fs.mkdirSync(path.dirname(this.file), { recursive: true });
    const temp = `${this.file}.${process.pid}.tmp`;
    const fd = fs.openSync(temp, 'w', 0o600);
    try {
      fs.fchmodSync(fd, 0o600);
      fs.writeSync(fd, JSON.stringify(map));
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    fs.renameSync(temp, this.file);
  }

  async set(reference, key) {
    return this.serial(async () => {
      if (this.tool) {
        try {
          await runTool(this.tool, ['store', '--label=Murlex API key', ...ATTRIBUTES, reference], key, this.env);
          this.removeFromFile(reference);
          return;
        } catch (error) {
          this.log(`the Secret Service refused the key (${error.message}); keeping it in the private key file`);
        }
      }
      const map = this.readFile();
      map[reference] = key;
      this.writeFile(map);
    });
  }

  removeFromFile(reference) {
    const map = this.readFile();
    if (!Object.hasOwn(map, reference)) return;
    delete map[reference];
    this.writeFile(map);
  }

  async get(reference) {
    return this.serial(async () => {
      if (this.tool) {
        try {
          const out = await runTool(this.tool, ['lookup', ...ATTRIBUTES, reference], '', this.env);
          if (out) return out.replace(/\n$/, '');
        } catch (_) { /* not there (exit code 1) or no service: the file may hold it */ }
      }
      const map = this.readFile();
      return typeof map[reference] === 'string' ? map[reference] : null;
    });
  }

  async delete(reference) {
    return this.serial(async () => {
      if (this.tool) {
        await runTool(this.tool, ['clear', ...ATTRIBUTES, reference], '', this.env).catch(() => {});
      }
      this.removeFromFile(reference);
    });
  }

  // References kept in the file (the Secret Service is cleared one reference at a time).
  async fileReferences() {
    return this.serial(async () => Object.keys(this.readFile()));
  }
}

module.exports = { SecretStore, FILE_NAME };
