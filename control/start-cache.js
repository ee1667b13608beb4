'use strict';
// The start-up code cache: V8's compiled code of every module of src/ that a start loads, made
// when the service is built (start-cache-build.js starts the service once, answers the main
// page's first requests and keeps what V8 compiled by then), and handed back to V8 as each module
// is loaded, so a start compiles next to nothing. Node still reads every file; the search for the
// files the modules of src/ require from one another is skipped too while src/ holds the same
// files and folders as when the cache was made (the search depends on nothing else there). Each
// module's code is used only for the exact source it was made from (its SHA-256; V8 itself only
// compares lengths): a module edited since is compiled from its source, as is one whose cached
// data does not match its own SHA-256 (V8 does not check it, and damaged code could crash the
// service), and every module when the file is missing or unreadable, was made by another node, or
// is refused by V8 (other flags).
//
// File: one JSON line {"format", "node", "modules": [{"file" (from the control folder), "sha256"
// (of its source), "size", "data" (SHA-256 of its cached data)}], "folders" (SHA-256 of the list of
// src/), "resolved": [[module, request, file] (from the control folder)]}, then each module's
// cached data, in that order.
const crypto = require('node:crypto');
const fs = require('node:fs');
const Module = require('node:module');
const path = require('node:path');
const vm = require('node:vm');

const FORMAT = 'murlex-start-cache 2';
const CONTROL = __dirname;
const SRC = path.join(CONTROL, 'src') + path.sep;

// Node's own module wrapper: the module's code runs as it would under node's loader.
const wrap = (source) => `(function (exports, require, module, __filename, __dirname) { ${source}\n});`;
// import() inside a module resolves as in node's own loader (where this node has the constant).
const SCRIPT_OPTIONS = vm.constants && vm.constants.USE_MAIN_CONTEXT_DEFAULT_LOADER
  ? { importModuleDynamically: vm.constants.USE_MAIN_CONTEXT_DEFAULT_LOADER } : {};

// One call per digest where node has it (crypto.hash: no hash object made for each of the few
// hundred digests of a start).
const digest = typeof crypto.hash === 'function'
  ? (bytes) => crypto.hash('sha256', bytes, 'hex')
  : (bytes) => crypto.createHash('sha256').update(bytes, 'utf8').digest('hex');
// The modules the cache holds: the service's own, never a package's (nor a script with a "#!"
// line, which only node's loader takes).
const cacheable = (filename) => filename.startsWith(SRC) && filename.endsWith('.js');

// The `require` node gives a module (lib/internal/modules/helpers makeRequireFunction).
function requireFor(mod) {
  const require = function require(id) { return mod.require(id); };
  function resolve(request, options) { return Module._resolveFilename(request, mod, false, options); }
  resolve.paths = (request) => Module._resolveLookupPaths(request, mod);
  require.resolve = resolve;
  require.main = process.mainModule;
  require.extensions = Module._extensions;
  require.cache = Module._cache;
  return require;
}

// Replaces node's compilation of the modules `take(filename, source)` answers options for
// (vm.Script's: cachedData) with our own, the same otherwise; `compiled(filename, source, script)`
// hears of each.
function compileWith(take, compiled = () => {}) {
  const nodeCompile = Module.prototype._compile;
  Module.prototype._compile = function compile(content, filename, ...rest) {
    const options = typeof content === 'string' && cacheable(filename) && !content.startsWith('#!') ? take(filename, content) : null;
    if (!options) return nodeCompile.call(this, content, filename, ...rest);
    const script = new vm.Script(wrap(content), { filename, ...SCRIPT_OPTIONS, ...options });
    compiled(filename, content, script);
    const wrapper = script.runInThisContext({ displayErrors: true });
    return wrapper.call(this.exports, this.exports, requireFor(this), this, filename, path.dirname(filename));
  };
}

// Every file and folder below src/, one a line ("<path> <d|f>"), in name order; null when there is
// something in it that node's search could read other than by its name (a link, a package.json).
function srcListing() {
  const lines = [];
  const walk = (folder, rel) => {
    const entries = fs.readdirSync(folder, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const entry of entries) {
      const kind = entry.isDirectory() ? 'd' : entry.isFile() && entry.name !== 'package.json' ? 'f' : null;
      if (!kind) return false;
      lines.push(`${rel}${entry.name} ${kind}`);
      if (kind === 'd' && !walk(path.join(folder, entry.name), `${rel}${entry.name}/`)) return false;
    }
    return true;
  };
  return walk(SRC, '') ? lines.join('\n') : null;
}

// Node's search for a file a module of src/ requires, and what it found: answered from `table`
// (module's full path + NUL + request -> full path) without a look at the disk.
function resolveWith(table) {
  const nodeResolve = Module._resolveFilename;
  Module._resolveFilename = function resolveFilename(request, parent, isMain, options) {
    if (!isMain && options === undefined && parent && typeof parent.filename === 'string' && typeof request === 'string') {
      const found = table.get(`${parent.filename}\0${request}`);
      if (found) return found;
    }
    return nodeResolve.apply(this, arguments);
  };
}

// Records what node's search finds for the modules of src/ (in `found`: [module, request, file]).
function recordResolved(found) {
  const nodeResolve = Module._resolveFilename;
  Module._resolveFilename = function resolveFilename(request, parent, isMain, options) {
    const file = nodeResolve.apply(this, arguments);
    if (!isMain && options === undefined && parent && typeof parent.filename === 'string' && cacheable(parent.filename)
      && typeof file === 'string' && cacheable(file)) found.push([parent.filename, request, file]);
    return file;
  };
}

// The full path of a file named from the control folder as the cache names it ("src/a/b.js"); null
// for a name that could lead anywhere else. (Joined by hand: node's path.join, still cold at
// start, costs more than the rest of reading the cache.)
const namedFromControl = (rel) => (typeof rel === 'string' && rel !== '' && !rel.startsWith('/') && !/(^|\/)\.\.?(\/|$)/.test(rel) && !rel.includes('\\')
  ? CONTROL + path.sep + rel.split('/').join(path.sep) : null);
// Each name is looked at once: the table of requires names the same few hundred files again and
// again (a cold regular expression and string split cost more than a Map lookup).
const fromControlSeen = new Map();
function fromControl(rel) {
  if (typeof rel !== 'string') return null;
  let full = fromControlSeen.get(rel);
  if (full === undefined) fromControlSeen.set(rel, full = namedFromControl(rel));
  return full;
}

// The cached data of each module in `file`, by its full path; null when there is none this node
// can use.
function readCache(file) {
  let data;
  try { data = fs.readFileSync(file); } catch (_) { return null; }
  const end = data.indexOf(0x0a);
  if (end < 0) return null;
  let header;
  try { header = JSON.parse(data.subarray(0, end).toString('utf8')); } catch (_) { return null; }
  if (!header || header.format !== FORMAT || header.node !== process.version || !Array.isArray(header.modules)) return null;
  const modules = new Map();
  let offset = end + 1;
  for (const entry of header.modules) {
    const filename = entry && fromControl(entry.file);
    if (!filename || typeof entry.sha256 !== 'string' || typeof entry.data !== 'string'
      || !Number.isInteger(entry.size) || entry.size < 0 || offset + entry.size > data.length) return null;
    // A copy each, so that the file's memory goes once read and each module's once used.
    modules.set(filename, { sha256: entry.sha256, digest: entry.data, data: Buffer.from(data.subarray(offset, offset + entry.size)) });
    offset += entry.size;
  }
  if (offset !== data.length) return null;
  return { modules, folders: header.folders, resolved: Array.isArray(header.resolved) ? header.resolved : [] };
}

// Loads the modules of src/ from the cache in `file` where it holds their present source. Each
// entry is used once and let go, so a module loaded again is compiled as usual. Answers whether
// the file was usable (the first file used stays in use: a later call changes nothing).
let inUse = false;
function useStartCache(file) {
  if (inUse) return true;
  const cache = readCache(file);
  if (!cache) return false;
  inUse = true;
  const { modules, folders, resolved } = cache;
  // The files the modules require, as found when the cache was made, while src/ is as it was then.
  if (resolved.length && typeof folders === 'string') {
    const listing = srcListing();
    if (listing !== null && digest(listing) === folders) {
      const table = new Map();
      for (const entry of resolved) {
        const [from, request, to] = Array.isArray(entry) ? entry.map(String) : [];
        const parent = fromControl(from), found = fromControl(to);
        if (parent && found) table.set(`${parent}\0${request}`, found);
      }
      resolveWith(table);
    }
  }
  fromControlSeen.clear();
  compileWith((filename, source) => {
    const entry = modules.get(filename);
    if (!entry) return null;
    modules.delete(filename);
    return entry.sha256 === digest(source) && entry.digest === digest(entry.data) ? { cachedData: entry.data } : null;
  });
  return true;
}

// Writes the cache of `scripts` (full path -> {script, sha256}, compiled by compileWith) and of the
// files found for the modules (`found`, from recordResolved) to `file`, through a temporary file
// beside it so that a reader never sees half of one.
function writeCache(file, scripts, found) {
  const rel = (filename) => path.relative(CONTROL, filename).split(path.sep).join('/');
  const modules = [];
  const blobs = [];
  for (const [filename, { script, sha256 }] of scripts) {
    const data = script.createCachedData();
    modules.push({ file: rel(filename), sha256, size: data.length, data: digest(data) });
    blobs.push(data);
  }
  const listing = srcListing();
  const once = new Map(found.map(([from, request, to]) => [`${from}\0${request}`, [rel(from), request, rel(to)]]));
  const resolved = listing === null ? [] : [...once.values()];
  const header = Buffer.from(`${JSON.stringify({ format: FORMAT, node: process.version, modules, folders: listing === null ? null : digest(listing), resolved })}\n`, 'utf8');
  const partial = `${file}.${process.pid}.partial`;
  fs.writeFileSync(partial, Buffer.concat([header, ...blobs]));
  fs.renameSync(partial, file);
}

module.exports = { useStartCache, compileWith, recordResolved, writeCache, digest };
