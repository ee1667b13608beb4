'use strict';
// The models on this machine: which catalogue entries are installed (one folder per model with a
// ".murlex.json" marker, moved into place only when complete and verified), which are
// downloading, paused or failed (model_state rows plus the partial files), and the transfers
// themselves (a small queue, pause keeps the bytes, cancel removes them).
const fs = require('node:fs');
const fsp = fs.promises;
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');
const children = require('../workers/children');
// The downloader loads with the first download, not with the service.
const downloader = () => require('./fetch');
const { publicEntry, fileAddress, downloadSize } = require('./catalogue');
const selection = require('./selection');
const { isDiskFull } = require('../errors');

const MARKER = '.murlex.json';
const PARTIAL = '.partial';
const STAGING = '.staging';
const TRASH = '.trash';
const SPACE_MARGIN = 32 * 1024 * 1024;
const PROGRESS_INTERVAL_MS = 100; // at most ~10 progress events a second per model
const MAX_ACTIVE = 2;
// What an archive may unpack: the catalogue's unpacked size (else four times the download) with
// room for a publisher's small re-packing, checked while tar runs and once more when it ends.
const UNPACK_FACTOR = 1.25;
const UNPACK_SLACK = 8 * 1024 * 1024;
const UNPACK_POLL_MS = 200;

// discard: the partial bytes are not the model (a failed check or install), or they filled the
// disk: they are removed and not resumed by the next attempt.
class ModelError extends Error {
  constructor(code, message, { discard = false } = {}) {
    super(message);
    this.code = code;
    this.discard = discard;
  }
}

function unpackLimit(entry) {
  const expected = entry.unpacked_bytes || 4 * entry.downloads.reduce((sum, file) => sum + (file.size || 0), 0);
  return Math.ceil(expected * UNPACK_FACTOR) + UNPACK_SLACK;
}

// Bytes under a folder: the apparent sizes (a sparse file counts whole) of everything in it.
async function treeBytes(dir) {
  let sum = 0;
  let items;
  try { items = await fsp.readdir(dir, { withFileTypes: true }); } catch (_) { return 0; }
  for (const item of items) {
    const full = path.join(dir, item.name);
    if (item.isDirectory()) sum += await treeBytes(full);
    else {
      try { sum += (await fsp.lstat(full)).size; } catch (_) { /* removed meanwhile */ }
    }
  }
  return sum;
}

async function statfsFree(dir) {
  const info = await fsp.statfs(dir);
  return Number(info.bavail) * Number(info.bsize);
}

function exists(file) {
  try { fs.statSync(file); return true; } catch (_) { return false; }
}

function readMarker(folder) {
  try { return JSON.parse(fs.readFileSync(path.join(folder, MARKER), 'utf8')); } catch (_) { return null; }
}

// Missing required paths, worded the way the library maps them.
function missingRequired(entry, folder) {
  const files = [];
  const dirs = [];
  for (const item of entry.required || []) {
    const isDir = item.endsWith('/');
    const full = path.join(folder, item);
    let stat = null;
    try { stat = fs.lstatSync(full); } catch (_) { /* missing */ }
    const ok = stat && (isDir ? stat.isDirectory() : stat.isFile());
    if (!ok) (isDir ? dirs : files).push(item.replace(/\/$/, ''));
  }
  if (files.length) return `${entry.name} is missing required files: ${files.join(', ')}`;
  if (dirs.length) return `${entry.name} is missing required directory: ${dirs.join(', ')}`;
  return null;
}

function run(program, args, { signal } = {}) {
  return new Promise((resolve, reject) => {
    const child = children.track(spawn(program, args, { stdio: ['ignore', 'ignore', 'pipe'], signal }));
    let stderr = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => { if (stderr.length < 4000) stderr += text; });
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve() : reject(Object.assign(new Error(stderr.trim() || `${program} exited with ${code}`), { exitCode: code }))));
  });
}

// Archives may not carry links or device files into a model folder.
async function checkTree(dir) {
  for (const item of await fsp.readdir(dir, { withFileTypes: true })) {
    const full = path.join(dir, item.name);
    if (item.isDirectory()) await checkTree(full);
    else if (!item.isFile()) throw new ModelError('error.models.archive_entry', `checksum mismatch: the archive holds an unexpected entry ${item.name}`, { discard: true });
  }
}

class ModelManager {
  constructor({ catalogue, store, modelsDir, emit = () => {}, env = {}, log = () => {}, freeSpace = statfsFree,
    fetchOptions = {}, resourcesDir = env.MURLEX_RESOURCES, buildBundleDir, tarProgram = 'tar', maxActive = MAX_ACTIVE,
    progressIntervalMs = PROGRESS_INTERVAL_MS, unpackPollMs = UNPACK_POLL_MS }) {
    this.catalogue = catalogue;
    this.byId = new Map(catalogue.map((entry) => [entry.id, entry]));
    this.store = store;
    this.modelsDir = typeof modelsDir === 'function' ? modelsDir : () => modelsDir;
    this.emit = emit;
    this.env = env;
    this.log = log;
    this.freeSpace = freeSpace;
    this.fetchOptions = fetchOptions;
    this.resourcesDir = resourcesDir;
    this.buildBundleDir = buildBundleDir;
    this.tarProgram = tarProgram;
    this.maxActive = maxActive;
    this.progressIntervalMs = progressIntervalMs;
    this.unpackPollMs = unpackPollMs;
    this.transfers = new Map(); // id -> {controller, running, received, total, source, done}
    this.queue = [];
    // ids between a download request and its transfer -> a pause, cancel or delete asked meanwhile
    this.starting = new Map();
    // Rows the store refused (a full disk): id -> row, or null for a removal. The pages were told
    // already; these stand in for the stored rows until the store takes them.
    this.unsaved = new Map();
    this.recover();
  }

  // A download cut by a quit or a crash comes back paused with its bytes; leftovers of an
  // interrupted install are removed.
  recover() {
    this.migrateFormerIds();
    for (const row of this.store.all()) {
      if (!this.byId.has(row.id)) continue;
      if (row.status === 'downloading') this.store.put({ ...row, status: 'paused' });
    }
    const root = this.modelsDir();
    for (const leftover of [STAGING, TRASH]) {
      try { fs.rmSync(path.join(root, leftover), { recursive: true, force: true }); } catch (_) { /* not there */ }
    }
  }

  // A model renamed since an earlier version: its folder, marker and download row move to the
  // current id once, so an installed model stays installed. Never overwrites the current id's.
  migrateFormerIds() {
    const root = this.modelsDir();
    for (const entry of this.catalogue) {
      for (const former of entry.former_ids || []) {
        const oldFolder = path.join(root, former);
        const newFolder = this.folder(entry.id);
        try {
          const marker = readMarker(oldFolder);
          if (marker && marker.id === former && !exists(newFolder)) {
            fs.renameSync(oldFolder, newFolder);
            fs.writeFileSync(path.join(newFolder, MARKER), `${JSON.stringify({ ...marker, id: entry.id }, null, 2)}\n`);
          }
        } catch (error) {
          this.log(`moving model ${former} to ${entry.id} failed: ${error.message}`);
        }
        const row = this.store.get ? this.store.get(former) : this.store.all().find((item) => item.id === former);
        if (row) {
          const current = this.store.get ? this.store.get(entry.id) : null;
          if (!current) {
            const keep = { ...row, id: entry.id, path: row.path === oldFolder ? newFolder : row.path };
            delete keep.updated_at;
            this.store.put(keep);
          }
          this.store.delete(former);
        }
      }
    }
  }

  entry(id) {
    if (typeof id !== 'string' || !this.byId.has(id)) throw new ModelError('error.models.unknown', `Unknown model: ${String(id).slice(0, 200)}`);
    return this.byId.get(id);
  }

  folder(id) { return path.join(this.modelsDir(), id); }
  partialDir(id) { return path.join(this.modelsDir(), PARTIAL, id); }

  // Where a bundled model ships: MURLEX_SILERO_VAD_DIR-style variables (development and tests),
  // beside the host in an installed layout (<resources>/models/<id>), or in this build tree.
  bundledLocation(entry) {
    if (!entry.bundle) return null;
    const dirs = [];
    if (entry.bundle.env && this.env[entry.bundle.env]) dirs.push(this.env[entry.bundle.env]);
    if (this.resourcesDir) dirs.push(path.join(this.resourcesDir, 'models', entry.id));
    if (this.buildBundleDir) dirs.push(path.join(this.buildBundleDir, entry.id));
    for (const dir of dirs) {
      for (const name of entry.bundle.names) {
        if (exists(path.join(dir, name))) return { path: dir, file: name };
      }
    }
    return null;
  }

  installedPath(id) {
    const entry = this.byId.get(id);
    if (!entry) return null;
    const bundled = this.bundledLocation(entry);
    if (bundled) return bundled.path;
    const folder = this.folder(id);
    const marker = readMarker(folder);
    if (!marker || marker.id !== id || missingRequired(entry, folder)) return null;
    return folder;
  }

  isInstalled(id) { return this.installedPath(id) !== null; }

  partialBytes(id) {
    let sum = 0;
    const dir = this.partialDir(id);
    try {
      for (const name of fs.readdirSync(dir)) if (name.endsWith('.part')) sum += fs.statSync(path.join(dir, name)).size;
    } catch (_) { /* none */ }
    return sum;
  }

  // A model's row as it stands: one the store has not taken yet comes first.
  row(id) {
    return this.unsaved.has(id) ? this.unsaved.get(id) : this.store.get(id);
  }

  // Writes a model's row (null removes it). Never throws: a row the store refuses is kept and
  // written by the next try, so an outcome is announced even on a disk too full for the store.
  save(id, row) {
    this.unsaved.delete(id);
    this.unsaved.set(id, row);
    this.settleStore();
  }

  // Brings the store in line with what the pages were told, in order; stops at the first refusal.
  settleStore() {
    for (const [id, row] of this.unsaved) {
      try {
        if (row) this.store.put(row); else this.store.delete(id);
      } catch (error) {
        this.log(`the model list could not be stored for ${id} (tried again later): ${error.message}`);
        return false;
      }
      this.unsaved.delete(id);
    }
    return true;
  }

  // The entry as the pages read it, with this machine's state.
  describe(entry) {
    const out = publicEntry(entry);
    const installed = this.installedPath(entry.id);
    const transfer = this.transfers.get(entry.id);
    const row = this.row(entry.id);
    out.status = 'not_installed';
    out.path = null;
    out.received = 0;
    out.total = 0;
    out.error = null;
    out.error_code = null;
    if (installed) {
      out.status = 'ready';
      out.path = installed;
    } else if (transfer) {
      out.status = 'downloading';
      out.received = transfer.received;
      out.total = transfer.total;
    } else if (row && (row.status === 'paused' || row.status === 'failed')) {
      out.status = row.status;
      out.received = row.status === 'paused' ? this.partialBytes(entry.id) : row.received;
      out.total = row.total;
      out.error = row.error || null;
      out.error_code = row.status === 'failed' ? row.error_code || null : null;
    }
    return out;
  }

  list() {
    this.settleStore();
    return this.catalogue.map((entry) => this.describe(entry));
  }

  installedSet() {
    const installed = new Map();
    for (const entry of this.catalogue) {
      const where = this.installedPath(entry.id);
      if (where) installed.set(entry.id, where);
    }
    return installed;
  }

  // The recognition model a meeting in this language uses, by the page's own rules; for mixed
  // languages the interface language says which language the others mix with.
  pick({ language, preferred, interfaceLanguage } = {}) {
    return selection.defaultRefinedModelId({
      catalog: this.list(),
      language: language || 'auto',
      installed: this.installedSet(),
      preferred,
      fallback: selection.DEFAULT_REFINED_MODEL_ID,
      interfaceLanguage: selection.LOCALES.includes(interfaceLanguage) ? interfaceLanguage : undefined,
    });
  }

  missing(ids) {
    return [...new Set(ids.filter(Boolean))].filter((id) => !this.isInstalled(id));
  }

  // What a task needs before it can run: null when everything is installed; otherwise the
  // "model.required" event goes to the main window and the missing ids are returned.
  require(ids, { task, payload } = {}) {
    const missing = this.missing(ids);
    if (!missing.length) return null;
    if (task) this.emit('model.required', { models: missing, task, payload: payload === undefined ? null : payload }, 'main');
    return missing;
  }

  // What the engine needs to load a model: its kind, its folder and its files as full paths.
  loadSpec(id) {
    const entry = this.entry(id);
    const where = this.installedPath(id);
    if (!where) throw new ModelError('error.models.not_installed', `${entry.name} is not installed`);
    const bundled = this.bundledLocation(entry);
    const names = bundled ? [bundled.file] : entry.files;
    return { id, kind: entry.kind, path: where, files: names.map((name) => path.join(where, name)) };
  }

  // A failure carries its code (what the pages word) beside the text.
  status(id, status, error = null, code = null) {
    this.emit('model.status', { model_id: id, status, error, ...(status === 'failed' ? { code: code || 'error.models.download_failed' } : {}) });
  }

  async checkSpace(entry, extra = 0) {
    const root = this.modelsDir();
    try {
      await fsp.mkdir(root, { recursive: true });
      await fsp.access(root, fs.constants.W_OK);
    } catch (error) {
      throw new ModelError('error.models.folder', `Download of ${entry.name} failed: the models folder ${root} is not writable (${error.code || error.message})`);
    }
    let need = SPACE_MARGIN + extra;
    if (!extra) {
      for (const file of entry.downloads) {
        const part = path.join(this.partialDir(entry.id), `${file.name}.part`);
        let have = 0;
        try { have = fs.statSync(part).size; } catch (_) { /* none yet */ }
        need += Math.max(0, Math.round(file.size || 0) - have);
      }
      need += entry.unpacked_bytes || 0;
    }
    const free = await this.freeSpace(root);
    if (Number.isFinite(free) && free < need) {
      throw new ModelError('error.models.disk_space',
        `Insufficient disk space: ${entry.name} needs ${need} bytes, ${free} are free in ${root}`);
    }
  }

  // Starts or resumes a download; answers once it is under way (or queued).
  async download(id, { source } = {}) {
    const entry = this.entry(id);
    if (this.isInstalled(id)) {
      // Installed meanwhile (another window, files put in place): a page that just marked the
      // model as downloading hears that it is ready instead of waiting for progress forever.
      this.status(id, 'ready');
      return { model_id: id, status: 'ready' };
    }
    if (this.transfers.has(id) || this.starting.has(id)) return { model_id: id, status: 'downloading' };
    this.starting.set(id, null);
    let stopped = null;
    try {
      await this.checkSpace(entry);
    } catch (error) {
      this.save(id, { id, status: 'failed', error: error.message, error_code: error.code || null, received: this.partialBytes(id), total: downloadSize(entry) });
      throw error;
    } finally {
      stopped = this.starting.get(id);
      this.starting.delete(id);
    }
    // Paused or cancelled while the download was being set up: it settles as asked and never starts.
    if (stopped === 'paused') {
      this.save(id, { id, status: 'paused', received: this.partialBytes(id), total: downloadSize(entry) });
      this.status(id, 'paused');
      return { model_id: id, status: 'paused' };
    }
    if (stopped === 'cancelled' || stopped === 'deleted') {
      const status = stopped === 'cancelled' ? 'cancelled' : 'not_installed';
      await fsp.rm(this.partialDir(id), { recursive: true, force: true });
      this.save(id, null);
      this.status(id, status);
      return { model_id: id, status };
    }
    const transfer = { controller: new AbortController(), running: false, received: this.partialBytes(id), total: downloadSize(entry), source, lastEmit: 0 };
    this.transfers.set(id, transfer);
    this.save(id, { id, status: 'downloading', received: transfer.received, total: transfer.total });
    this.status(id, 'downloading');
    // A resumed download starts from the bytes already on disk: the pages hear that figure now,
    // not only once the server answers.
    this.progress(id, transfer, true);
    this.queue.push(id);
    this.pump();
    return { model_id: id, status: 'downloading' };
  }

  pump() {
    const active = [...this.transfers.values()].filter((t) => t.running).length;
    let free = this.maxActive - active;
    while (free > 0 && this.queue.length) {
      const id = this.queue.shift();
      const transfer = this.transfers.get(id);
      if (!transfer) continue;
      transfer.running = true;
      free -= 1;
      transfer.done = this.runTransfer(id, transfer).catch((error) => {
        this.log(`model ${id}: the download ended in an unexpected failure: ${error.message}`);
      }).finally(() => {
        transfer.running = false;
        if (this.transfers.get(id) === transfer) this.transfers.delete(id);
        this.pump();
      });
    }
  }

  progress(id, transfer, force = false) {
    const now = Date.now();
    if (!force && now - transfer.lastEmit < this.progressIntervalMs) return;
    transfer.lastEmit = now;
    this.emit('model.progress', { model_id: id, received: transfer.received, total: transfer.total });
  }

  async runTransfer(id, transfer) {
    const entry = this.byId.get(id);
    const { signal } = transfer.controller;
    const partial = this.partialDir(id);
    const baseUrl = this.env.MURLEX_MODEL_BASE_URL || '';
    const detach = () => { if (this.transfers.get(id) === transfer) this.transfers.delete(id); };
    try {
      await fsp.mkdir(partial, { recursive: true });
      const done = new Map(); // file name -> bytes so far
      const totals = new Map();
      for (const file of entry.downloads) {
        let have = 0;
        try { have = fs.statSync(path.join(partial, `${file.name}.part`)).size; } catch (_) { /* not started */ }
        done.set(file.name, have);
        totals.set(file.name, Math.round(file.size || 0));
      }
      const sum = (map) => [...map.values()].reduce((a, b) => a + b, 0);
      const results = [];
      for (const file of entry.downloads) {
        const url = fileAddress(entry, file, { baseUrl, source: transfer.source });
        const result = await downloader().fetchFile({
          url,
          name: file.name,
          partPath: path.join(partial, `${file.name}.part`),
          expected: { size: file.size, exact: Boolean(file.exact), sha256: file.sha256 || null },
          signal,
          checkSpace: async (bytes) => {
            const planned = Math.round(file.size || 0) - (done.get(file.name) || 0);
            if (bytes > planned) await this.checkSpace(entry, bytes - planned);
          },
          onBytes: (received, total) => {
            done.set(file.name, received);
            if (total) totals.set(file.name, total);
            transfer.received = sum(done);
            transfer.total = sum(totals);
            this.progress(id, transfer);
          },
          ...this.fetchOptions,
        });
        done.set(file.name, result.bytes);
        totals.set(file.name, result.bytes);
        transfer.received = sum(done);
        transfer.total = sum(totals);
        results.push({ file, ...result });
      }
      this.progress(id, transfer, true);
      await this.install(entry, results, signal);
      await fsp.rm(partial, { recursive: true, force: true });
      detach();
      this.save(id, { id, status: 'ready', path: this.folder(id), received: transfer.received, total: transfer.total });
      this.status(id, 'ready');
    } catch (error) {
      // The list must not report "downloading" once the outcome is announced.
      detach();
      const reason = signal.aborted ? signal.reason : null;
      if (reason === 'paused') {
        this.save(id, { id, status: 'paused', received: this.partialBytes(id), total: transfer.total });
        this.status(id, 'paused');
      } else if (reason === 'cancelled' || reason === 'deleted') {
        await fsp.rm(partial, { recursive: true, force: true }).catch(() => {});
        this.save(id, null);
        this.status(id, reason === 'cancelled' ? 'cancelled' : 'not_installed');
      } else if (reason === 'closing') {
        this.save(id, { id, status: 'paused', received: this.partialBytes(id), total: transfer.total });
      } else {
        const known = error instanceof downloader().FetchError || error instanceof ModelError;
        const full = !known && isDiskFull(error);
        const message = known ? error.message
          : full ? `Insufficient disk space: the download of ${entry.name} filled the disk (${error.code || error.message})`
            : `Download of ${entry.name} failed: ${error.message}`;
        const code = known ? error.code : (full ? 'error.models.disk_space' : 'error.models.install_failed');
        this.log(`model ${id}: ${message}`);
        // Bytes that failed their check (or an archive that would not install) are not resumed:
        // the next attempt fetches the file again instead of failing at once on the same bytes.
        // Bytes that filled the disk go too: the disk is given back to the store and the recordings.
        if (error.discard || full) await fsp.rm(partial, { recursive: true, force: true }).catch(() => {});
        this.save(id, { id, status: 'failed', error: message, error_code: code, received: this.partialBytes(id), total: transfer.total });
        this.status(id, 'failed', message, code);
      }
    }
  }

  // Unpacks or moves the verified files into a staging folder, checks that everything the engine
  // needs is there, writes the marker and renames the folder into place in one step.
  async install(entry, results, signal) {
    const root = this.modelsDir();
    const stagingRoot = path.join(root, STAGING);
    await fsp.mkdir(stagingRoot, { recursive: true });
    const staging = await fsp.mkdtemp(path.join(stagingRoot, `${entry.id}-`));
    try {
      let folder = staging;
      for (const { file } of results) {
        const part = path.join(this.partialDir(entry.id), `${file.name}.part`);
        if (file.archive === 'tar.bz2') {
          const unpack = path.join(staging, 'unpack');
          await fsp.mkdir(unpack);
          await this.unpack(entry, file, part, unpack, signal);
          await checkTree(unpack);
          folder = path.join(unpack, entry.archive_root);
        } else {
          await fsp.rename(part, path.join(staging, file.name));
        }
      }
      const missing = missingRequired(entry, folder);
      if (missing) throw new ModelError('error.models.incomplete', missing, { discard: true });
      const marker = {
        id: entry.id,
        name: entry.name,
        kind: entry.kind,
        installed_at: new Date().toISOString(),
        files: results.map(({ file, bytes, sha256 }) => ({ name: file.name, bytes, sha256 })),
      };
      await fsp.writeFile(path.join(folder, MARKER), `${JSON.stringify(marker, null, 2)}\n`);
      const target = this.folder(entry.id);
      if (exists(target)) {
        const trash = path.join(root, TRASH);
        await fsp.mkdir(trash, { recursive: true });
        const aside = path.join(trash, `${entry.id}-${crypto.randomBytes(4).toString('hex')}`);
        await fsp.rename(target, aside);
        await fsp.rm(aside, { recursive: true, force: true });
      }
      await fsp.rename(folder, target);
    } finally {
      await fsp.rm(staging, { recursive: true, force: true }).catch(() => {});
    }
  }

  // Unpacks the members the engine needs. An archive that unpacks to more than the catalogue
  // allows (with margin) is a bomb or not the model: tar is stopped as soon as a look at the
  // folder finds it over, and the finished folder is measured once more.
  async unpack(entry, file, part, unpack, signal) {
    const members = (entry.required || []).map((item) => `${entry.archive_root}/${item.replace(/\/$/, '')}`);
    const limit = unpackLimit(entry);
    const tooLarge = (bytes) => new ModelError('error.models.archive_too_large',
      `Download of ${entry.name} failed: ${file.name} unpacks to more than ${limit} bytes (${bytes} so far), far more than the model`, { discard: true });
    const watch = new AbortController();
    const stop = () => watch.abort();
    signal.addEventListener('abort', stop, { once: true });
    let over = 0;
    const timer = setInterval(() => {
      treeBytes(unpack).then((bytes) => {
        if (bytes > limit && !over) { over = bytes; watch.abort(); }
      }, () => {});
    }, this.unpackPollMs);
    try {
      await run(this.tarProgram, ['-xjf', part, '-C', unpack, '--no-same-owner', '--no-same-permissions', '--', ...members], { signal: watch.signal });
    } catch (error) {
      if (signal.aborted) throw error;
      if (over) throw tooLarge(over);
      if (error.code === 'ENOENT') throw new ModelError('error.models.unpack_tool', `Download of ${entry.name} failed: the tar program is needed to unpack it`);
      // tar words a full disk as a short write ("Wrote only 9216 of 10240 bytes"), or by its errno.
      if (isDiskFull(error) || /Wrote only \d+ of \d+ bytes/.test(error.message)) {
        throw new ModelError('error.models.disk_space', `Insufficient disk space: unpacking ${file.name} filled the disk (${error.message.split('\n')[0]})`, { discard: true });
      }
      // A readable archive that lacks a member is incomplete; one tar cannot read is not an archive.
      const missing = /not found in archive/i.test(error.message) && missingRequired(entry, path.join(unpack, entry.archive_root));
      if (missing) throw new ModelError('error.models.incomplete', missing, { discard: true });
      throw new ModelError('error.models.archive_invalid', `checksum mismatch: ${file.name} could not be unpacked (${error.message.split('\n')[0]})`, { discard: true });
    } finally {
      clearInterval(timer);
      signal.removeEventListener('abort', stop);
    }
    const bytes = await treeBytes(unpack);
    if (bytes > limit) throw tooLarge(bytes);
  }

  async pause(id) {
    this.entry(id);
    const transfer = this.transfers.get(id);
    if (!transfer && this.starting.has(id)) {
      this.starting.set(id, 'paused');
      return { model_id: id, status: 'paused' };
    }
    if (!transfer) {
      const row = this.row(id);
      if (row && row.status === 'paused') return { model_id: id, status: 'paused' };
      throw new ModelError('error.models.not_downloading', `${this.byId.get(id).name} is not downloading`);
    }
    await this.stop(id, transfer, 'paused');
    return { model_id: id, status: 'paused' };
  }

  // Cancelling is allowed in any state but installed: it forgets the partial bytes and a failure.
  async cancel(id) {
    this.entry(id);
    const transfer = this.transfers.get(id);
    if (transfer) {
      await this.stop(id, transfer, 'cancelled');
    } else if (this.starting.has(id)) {
      this.starting.set(id, 'cancelled');
    } else {
      await fsp.rm(this.partialDir(id), { recursive: true, force: true });
      this.save(id, null);
      this.status(id, 'cancelled');
    }
    return { model_id: id, status: 'cancelled' };
  }

  async remove(id) {
    const entry = this.entry(id);
    if (this.bundledLocation(entry)) {
      throw new ModelError('error.models.bundled', `${entry.name} is included with Murlex and cannot be deleted`);
    }
    const transfer = this.transfers.get(id);
    if (transfer) await this.stop(id, transfer, 'deleted');
    else if (this.starting.has(id)) this.starting.set(id, 'deleted');
    await fsp.rm(this.partialDir(id), { recursive: true, force: true });
    const target = this.folder(id);
    if (exists(target)) {
      // Out of sight first, so a half-deleted folder never passes for an installed model.
      const trash = path.join(this.modelsDir(), TRASH);
      await fsp.mkdir(trash, { recursive: true });
      const aside = path.join(trash, `${id}-${crypto.randomBytes(4).toString('hex')}`);
      await fsp.rename(target, aside);
      await fsp.rm(aside, { recursive: true, force: true });
    }
    this.save(id, null);
    this.status(id, 'not_installed');
    return { model_id: id, status: 'not_installed' };
  }

  async stop(id, transfer, reason) {
    const index = this.queue.indexOf(id);
    if (index >= 0) {
      // Queued, never started: settle it here.
      this.queue.splice(index, 1);
      this.transfers.delete(id);
      if (reason === 'paused') {
        this.save(id, { id, status: 'paused', received: this.partialBytes(id), total: transfer.total });
        this.status(id, 'paused');
      } else {
        await fsp.rm(this.partialDir(id), { recursive: true, force: true });
        this.save(id, null);
        this.status(id, reason === 'cancelled' ? 'cancelled' : 'not_installed');
      }
      return;
    }
    transfer.controller.abort(reason);
    await transfer.done;
  }

  // Downloads under way stop and come back paused on the next start.
  async close() {
    this.queue.length = 0;
    const running = [...this.transfers.values()];
    for (const transfer of running) transfer.controller.abort('closing');
    await Promise.all(running.map((transfer) => transfer.done).filter(Boolean));
    this.settleStore();
  }
}

module.exports = { ModelManager, ModelError, missingRequired, unpackLimit, MARKER };
