'use strict';
// The start-up code cache (start-cache.js, made by start-cache-build.js): a start takes the
// compiled code of each module whose source is the one the cache was made from, compiles any
// other module from its source, takes the files the modules require from the cache while src/
// holds the same files, and starts as before on a cache it cannot use. Each test runs a
// copy of the control folder (its packages linked), so that it can edit the sources.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('./fake-host');

const CONTROL = path.join(__dirname, '..');
const PRELOAD = path.join(__dirname, 'node-compiled.js');
// Modules of every start: none of them is compiled by node when the cache serves the start.
const CORE = ['service.js', 'host.js', 'channels.js', 'domains.js', 'store/db.js', 'app/index.js'];
// Core modules that require other modules of src/ by path, and nothing else by path.
const REQUIRING = ['service.js', 'domains.js', 'store/db.js'];

// The copy sits beside a link to the pages' folder, as control/ does in the tree (the service reads
// some of the pages' files).
function copyControl() {
  const root = tempDir('murlex-start-cache-');
  fs.symlinkSync(path.join(CONTROL, '..', 'frontend'), path.join(root, 'frontend'));
  const dir = path.join(root, 'control');
  fs.mkdirSync(dir);
  for (const name of ['control.cjs', 'start-cache.js', 'start-cache-build.js', 'package.json']) {
    fs.copyFileSync(path.join(CONTROL, name), path.join(dir, name));
  }
  fs.cpSync(path.join(CONTROL, 'src'), path.join(dir, 'src'), { recursive: true });
  fs.symlinkSync(fs.realpathSync(path.join(CONTROL, 'node_modules')), path.join(dir, 'node_modules'));
  return dir;
}

function buildCache(control, file) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(control, 'start-cache-build.js'), file], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.setEncoding('utf8').on('data', (text) => { stderr += text; });
    child.on('exit', (code, signal) => (code === 0 ? resolve() : reject(new Error(`start-cache-build ended with ${signal || code}: ${stderr}`))));
  });
}

// One copy with its cache beside control.cjs (where an installed service finds it), for every test.
let prepared = null;
function prepare() {
  prepared = prepared || (async () => {
    const control = copyControl();
    const cache = path.join(control, 'start-cache.bin');
    await buildCache(control, cache);
    return { control, cache, bytes: fs.readFileSync(cache) };
  })();
  return prepared;
}

// Starts the copy's service (MURLEX_CONTROL_CACHE: `cache`; undefined: the file beside control.cjs),
// has it answer the main page's start-up record, ends it; answers its standard error, the modules
// of src/ node compiled and those whose requires node's search resolved (paths from src/).
async function start(control, cache) {
  const out = path.join(tempDir(), 'compiled.json');
  const host = new FakeHost({
    entry: path.join(control, 'control.cjs'),
    env: { MURLEX_CONTROL_CACHE: cache, NODE_OPTIONS: `${process.env.NODE_OPTIONS || ''} --require ${PRELOAD}`.trim(), MURLEX_TEST_COMPILED: out },
  });
  try {
    host.notify('ready');
    const record = await host.request('app.initialize');
    assert.ok(Array.isArray(record.models) && record.models.length > 0, 'the start-up record carries the model catalogue');
  } finally {
    assert.deepEqual(await host.close(), { code: 0, signal: null });
  }
  const src = path.join(control, 'src') + path.sep;
  const ours = (files) => new Set(files.filter((file) => file.startsWith(src)).map((file) => file.slice(src.length)));
  const { compiled, searched, loaded } = JSON.parse(fs.readFileSync(out, 'utf8'));
  fs.rmSync(path.dirname(out), { recursive: true, force: true });
  const ran = ours(loaded);
  for (const file of CORE) assert.ok(ran.has(file), `${file} is loaded`);
  return { stderr: host.stderr, compiled: ours(compiled), searched: ours(searched) };
}

// The cache file with its JSON header line changed by `change`.
function withHeader(bytes, change) {
  const end = bytes.indexOf(0x0a);
  const header = change(JSON.parse(bytes.subarray(0, end).toString('utf8')));
  return Buffer.concat([Buffer.from(`${JSON.stringify(header)}\n`), bytes.subarray(end + 1)]);
}

// The cache file with one byte in the middle of `file`'s cached data changed.
function damaged(bytes, file) {
  const end = bytes.indexOf(0x0a);
  const { modules } = JSON.parse(bytes.subarray(0, end).toString('utf8'));
  let offset = end + 1;
  for (const entry of modules) {
    if (entry.file === file) {
      const copy = Buffer.from(bytes);
      copy[offset + (entry.size >> 1)] ^= 0x5a;
      return copy;
    }
    offset += entry.size;
  }
  throw new Error(`${file} is not in the cache`);
}

test('a start on a cache it cannot use compiles from the sources and serves as before', async () => {
  const { control, bytes } = await prepare();
  const dir = tempDir();
  try {
    // [case, the file's bytes (null: no file), whether the other modules still come from the cache]
    const cases = [
      ['no file', null, false],
      ['not a cache', Buffer.from('not a cache\n'), false],
      ['made by another node', withHeader(bytes, (header) => ({ ...header, node: 'v0.0.0' })), false],
      ['cut short', bytes.subarray(0, bytes.length - 100), false],
      ['the code of one module damaged', damaged(bytes, 'src/service.js'), true],
    ];
    for (const [index, [name, content, othersCached]] of cases.entries()) {
      const file = path.join(dir, `${index}.bin`);
      if (content) fs.writeFileSync(file, content);
      const { compiled } = await start(control, file);
      assert.ok(compiled.has('service.js'), `${name}: service.js is compiled from its source`);
      for (const module of CORE.filter((m) => m !== 'service.js')) {
        assert.equal(compiled.has(module), !othersCached, `${name}: ${module} is ${othersCached ? 'taken from the cache' : 'compiled from its source'}`);
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a cache that names a file outside the control folder for a require is not followed there', async () => {
  const { control, bytes } = await prepare();
  const dir = tempDir();
  try {
    // A module beside the control folder that says when it runs, and a cache whose table sends the
    // first require of service.js there, by a relative name and by a full one.
    const outside = path.join(path.dirname(control), 'outside.js');
    fs.writeFileSync(outside, "process.stderr.write('loaded from outside the control folder\\n');\nmodule.exports = {};\n");
    for (const [name, target] of [['relative', '../outside.js'], ['full', outside], ['dotted', 'src/../../outside.js']]) {
      const content = withHeader(bytes, (header) => {
        const at = header.resolved.findIndex(([from]) => from === 'src/service.js');
        assert.ok(at >= 0, 'the cache holds what service.js requires');
        const resolved = header.resolved.map((entry, index) => (index === at ? [entry[0], entry[1], target] : entry));
        return { ...header, resolved };
      });
      const file = path.join(dir, `${name}.bin`);
      fs.writeFileSync(file, content);
      const { stderr, compiled, searched } = await start(control, file);
      assert.doesNotMatch(stderr, /loaded from outside/, `${name}: nothing outside the control folder is loaded`);
      assert.ok(searched.has('service.js'), `${name}: node searches for what service.js requires`);
      assert.deepEqual(CORE.filter((m) => compiled.has(m)), [], `${name}: the code still comes from the cache`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a start takes the cached code of each module as built, and compiles one edited since from its source', async () => {
  const { control } = await prepare();
  try {
    const built = await start(control, undefined);
    assert.deepEqual(CORE.filter((m) => built.compiled.has(m)), [], 'the core modules come from the cache beside control.cjs');
    assert.deepEqual(REQUIRING.filter((m) => built.searched.has(m)), [], 'what the core modules require is found in the cache');

    // An edit that keeps the file's length (all V8 compares): its second line, a comment, becomes
    // a statement that says it ran.
    const file = path.join(control, 'src', 'service.js');
    const lines = fs.readFileSync(file, 'utf8').split('\n');
    const statement = "process.stderr.write('edited after the cache was made\\n');//";
    assert.ok(lines[1].length > statement.length, 'the second line is long enough to replace');
    lines[1] = statement.padEnd(lines[1].length, '-');
    const edited = lines.join('\n');
    assert.equal(Buffer.byteLength(edited), fs.statSync(file).size);
    fs.writeFileSync(file, edited);

    const after = await start(control, undefined);
    assert.match(after.stderr, /edited after the cache was made/);
    assert.ok(after.compiled.has('service.js'), 'the edited module is compiled from its source');
    assert.deepEqual(CORE.filter((m) => m !== 'service.js' && after.compiled.has(m)), [], 'the others still come from the cache');
    assert.equal(after.searched.has('service.js'), false, 'src/ holds the same files: what it requires is still found in the cache');

    // A file added to src/ (it could be found in place of another): node searches for every file
    // again, while the code still comes from the cache.
    fs.writeFileSync(path.join(control, 'src', 'util', 'added-since.js'), "'use strict';\n");
    const added = await start(control, undefined);
    assert.deepEqual(REQUIRING.filter((m) => !added.searched.has(m)), [], 'node searches for what the core modules require');
    assert.deepEqual(CORE.filter((m) => m !== 'service.js' && added.compiled.has(m)), [], 'the code still comes from the cache');
  } finally {
    fs.rmSync(path.dirname(control), { recursive: true, force: true });
  }
});
