'use strict';
// Model downloads against a local server: installs, resume after a dropped connection, pause and
// resume, cancel, refusals (checksum, size, web page, disk space, timeout, HTTP errors), archives,
// delete, progress rate and recovery after a restart.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const { openStore } = require('../src/store/db');
const { ModelManager } = require('../src/models/manager');
const { validateCatalogue } = require('../src/models/catalogue');
const { startModelServer } = require('./model-server');
const { tempDir } = require('./fake-host');
const { smallDisk, noMount } = require('./full-disk');
const { scaled } = require('./test-time');

const sha = (buffer) => crypto.createHash('sha256').update(buffer).digest('hex');
const bytes = (size, seed = 1) => {
  const out = Buffer.alloc(size);
  let x = seed;
  for (let i = 0; i < size; i += 1) { x = (x * 1103515245 + 12345) >>> 0; out[i] = x >>> 24; }
  return out;
};

function model(id, files, extra = {}) {
  return {
    id, name: `Model ${id}`, kind: 'whisper', stages: ['refined'], languages: ['all'], default_for_languages: [],
    downloads: files.map((f) => ({ name: f.name, url: `https://models.invalid/${f.name}`, size: f.size, exact: Boolean(f.exact), sha256: f.sha256 || null, archive: f.archive })),
    files: files.filter((f) => !f.archive).map((f) => f.name),
    required: extra.required || files.map((f) => f.name),
    ...extra,
  };
}

async function setup(t, { catalogue, files = {}, freeSpace = async () => 1e13, fetchOptions = {}, env = {} }) {
  const server = await startModelServer(files);
  const dir = tempDir('murlex-models-');
  const store = openStore(dir);
  const events = [];
  const waiters = [];
  const emit = (type, payload) => {
    const event = { type, payload, at: Date.now() };
    events.push(event);
    for (const waiter of waiters.slice()) if (waiter.test(event)) { waiters.splice(waiters.indexOf(waiter), 1); waiter.resolve(payload); }
  };
  const options = { catalogue: validateCatalogue(catalogue), store: store.models, modelsDir: path.join(dir, 'models'), emit, env: { MURLEX_MODEL_BASE_URL: server.url, ...env }, freeSpace, fetchOptions: { retryDelayMs: 10, idleTimeoutMs: 3000, ...fetchOptions } };
  const manager = new ModelManager(options);
  const h = {
    server, dir, store, events, manager, options,
    statusOf: (id) => events.filter((e) => e.type === 'model.status' && e.payload.model_id === id).map((e) => e.payload.status),
    waitFor(test, ms = 10000) {
      const seen = events.find((e) => test(e));
      if (seen) return Promise.resolve(seen.payload);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`timed out; events: ${JSON.stringify(events.slice(-5))}`)), scaled(ms));
        waiters.push({ test, resolve: (value) => { clearTimeout(timer); resolve(value); } });
      });
    },
    waitStatus(id, status, ms) { return h.waitFor((e) => e.type === 'model.status' && e.payload.model_id === id && e.payload.status === status, ms); },
    // A status after the given number of events (so a second download's outcome is not confused with the first).
    nextStatus(id, from, ms = 10000) {
      return h.waitFor((e) => events.indexOf(e) >= from && e.type === 'model.status' && e.payload.model_id === id && e.payload.status !== 'downloading', ms);
    },
    entry: (id) => manager.list().find((m) => m.id === id),
  };
  t.after(async () => {
    await manager.close();
    store.close();
    await server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  return h;
}

test('a two-file model installs: verified, moved into place with its marker, listed ready; a redirect is followed', async (t) => {
  const a = bytes(300000, 1);
  const b = bytes(5000, 2);
  const h = await setup(t, {
    catalogue: [model('two', [{ name: 'a.onnx', size: a.length, exact: true, sha256: sha(a) }, { name: 'b.txt', size: 4000, sha256: sha(b) }])],
    files: { '/two/a.onnx': { redirect: '/elsewhere/a.onnx' }, '/elsewhere/a.onnx': { body: a }, '/two/b.txt': { body: b } },
  });
  assert.deepEqual(await h.manager.download('two'), { model_id: 'two', status: 'downloading' });
  assert.deepEqual(await h.waitStatus('two', 'ready'), { model_id: 'two', status: 'ready', error: null });
  const folder = path.join(h.dir, 'models', 'two');
  assert.deepEqual(fs.readFileSync(path.join(folder, 'a.onnx')), a);
  assert.deepEqual(fs.readFileSync(path.join(folder, 'b.txt')), b);
  const marker = JSON.parse(fs.readFileSync(path.join(folder, '.murlex.json'), 'utf8'));
  assert.deepEqual(marker.files.map((f) => [f.name, f.bytes, f.sha256]), [['a.onnx', a.length, sha(a)], ['b.txt', b.length, sha(b)]]);
  const listed = h.entry('two');
  assert.equal(listed.status, 'ready');
  assert.equal(listed.path, folder);
  assert.equal(listed.size_bytes, a.length + 4000);
  const last = h.events.filter((e) => e.type === 'model.progress').pop().payload;
  assert.deepEqual(last, { model_id: 'two', received: a.length + b.length, total: a.length + b.length });
  assert.deepEqual(fs.readdirSync(path.join(h.dir, 'models')).filter((n) => !n.startsWith('.')), ['two']);
  assert.equal(fs.existsSync(path.join(h.dir, 'models', '.partial', 'two')), false);
  // Installed: a second download request changes nothing.
  assert.deepEqual(await h.manager.download('two'), { model_id: 'two', status: 'ready' });
  assert.deepEqual(h.manager.loadSpec('two'), { id: 'two', kind: 'whisper', path: folder, files: [path.join(folder, 'a.onnx'), path.join(folder, 'b.txt')] });
});

test('a dropped connection resumes with a Range request and the file is whole', async (t) => {
  // Large enough to be hashed on the worker thread, resumed hash included.
  const body = bytes(9 << 20, 3);
  const h = await setup(t, {
    catalogue: [model('drop', [{ name: 'm.bin', size: body.length, exact: true, sha256: sha(body) }])],
    files: { '/drop/m.bin': { body, dropAfter: 3 << 20 } },
  });
  await h.manager.download('drop');
  await h.waitStatus('drop', 'ready');
  const ranges = h.server.requests.map((r) => r.range);
  assert.equal(ranges[0], null);
  const resumed = ranges.find((r) => r);
  assert.match(resumed, /^bytes=(\d+)-$/);
  const from = Number(/\d+/.exec(resumed)[0]);
  assert.ok(from > 0 && from <= 3 << 20, `resumed from ${from}`);
  assert.equal(h.server.requests.find((r) => r.range).ifRange, '"v1"');
  assert.deepEqual(fs.readFileSync(path.join(h.dir, 'models', 'drop', 'm.bin')), body);
});

test('pause keeps the received bytes and a new download request resumes from them; cancel removes them', async (t) => {
  const body = bytes(400000, 4);
  const h = await setup(t, {
    catalogue: [model('slow', [{ name: 'm.bin', size: body.length, exact: true, sha256: sha(body) }]), model('gone', [{ name: 'g.bin', size: body.length }])],
    files: { '/slow/m.bin': { body, chunkDelayMs: 10, chunkSize: 4096 }, '/gone/g.bin': { body, chunkDelayMs: 10, chunkSize: 4096 } },
  });
  await h.manager.download('slow');
  await h.waitFor((e) => e.type === 'model.progress' && e.payload.model_id === 'slow' && e.payload.received > 50000);
  assert.deepEqual(await h.manager.pause('slow'), { model_id: 'slow', status: 'paused' });
  assert.equal(h.statusOf('slow').at(-1), 'paused');
  const kept = h.entry('slow');
  assert.equal(kept.status, 'paused');
  assert.ok(kept.received > 50000 && kept.received < body.length, `kept ${kept.received}`);
  const part = path.join(h.dir, 'models', '.partial', 'slow', 'm.bin.part');
  assert.equal(fs.statSync(part).size, kept.received);
  const mark = h.events.length;
  const asked = h.server.requests.length;
  await h.manager.download('slow');
  assert.equal((await h.nextStatus('slow', mark)).status, 'ready');
  // The first request of the new download resumes; a loaded machine may add retries after it.
  assert.equal(h.server.requests.slice(asked).find((r) => r.path === '/slow/m.bin').range, `bytes=${kept.received}-`);
  assert.deepEqual(fs.readFileSync(path.join(h.dir, 'models', 'slow', 'm.bin')), body);

  await h.manager.download('gone');
  await h.waitFor((e) => e.type === 'model.progress' && e.payload.model_id === 'gone' && e.payload.received > 20000);
  assert.deepEqual(await h.manager.cancel('gone'), { model_id: 'gone', status: 'cancelled' });
  assert.equal(h.statusOf('gone').at(-1), 'cancelled');
  assert.equal(fs.existsSync(path.join(h.dir, 'models', '.partial', 'gone')), false);
  assert.equal(fs.existsSync(path.join(h.dir, 'models', 'gone')), false);
  assert.equal(h.entry('gone').status, 'not_installed');
  // Cancelling a paused download also drops its bytes.
  await h.manager.download('gone');
  await h.waitFor((e) => e.type === 'model.progress' && e.payload.model_id === 'gone' && e.payload.received > 20000);
  await h.manager.pause('gone');
  await h.manager.cancel('gone');
  assert.equal(fs.existsSync(path.join(h.dir, 'models', '.partial', 'gone')), false);
  assert.equal(h.entry('gone').status, 'not_installed');
});

test('refused answers fail with the texts the library maps and leave nothing installed', async (t) => {
  const body = bytes(50000, 5);
  const h = await setup(t, {
    catalogue: [
      model('badsum', [{ name: 'm.bin', size: body.length, sha256: sha(Buffer.from('other')) }]),
      model('page', [{ name: 'm.bin', size: body.length }]),
      model('sniffed', [{ name: 'm.bin', size: body.length }]),
      model('short', [{ name: 'm.bin', size: body.length + 10, exact: true }]),
      model('huge', [{ name: 'm.bin', size: 1000 }]),
      model('missing', [{ name: 'm.bin', size: body.length }]),
      model('busy', [{ name: 'm.bin', size: body.length }]),
      model('stall', [{ name: 'm.bin', size: body.length }]),
    ],
    files: {
      '/badsum/m.bin': { body },
      '/page/m.bin': { html: true },
      '/sniffed/m.bin': { html: true, htmlType: 'application/octet-stream' },
      '/short/m.bin': { body },
      '/huge/m.bin': { body: bytes(2200000) },
      '/busy/m.bin': { status: 503 },
      '/stall/m.bin': { body, stall: true },
    },
    fetchOptions: { idleTimeoutMs: 300, retries: 1 },
  });
  // Each cause has its own code; a web page is not worded as a connection problem.
  const cases = [
    ['badsum', /^checksum mismatch: m\.bin has SHA-256/, 'error.models.checksum'],
    ['page', /^Download of m\.bin failed: the server answered with a web page instead of the file$/, 'error.models.web_page'],
    ['sniffed', /^Download of m\.bin failed: the server answered with a web page/, 'error.models.web_page'],
    ['short', /^checksum mismatch: m\.bin should be 50010 bytes, the server offers 50000/, 'error.models.size_mismatch'],
    ['huge', /^checksum mismatch: m\.bin is 2200000 bytes, far more than the 1000 expected/, 'error.models.size_mismatch'],
    ['missing', /failed: the server answered HTTP 404/, 'error.models.http_status'],
    ['busy', /^Download of .* failed: the server answered HTTP 503/, 'error.models.server_unavailable'],
    ['stall', /timed out: no data for/, 'error.models.timeout'],
  ];
  for (const [id, pattern, code] of cases) {
    const mark = h.events.length;
    await h.manager.download(id);
    const outcome = await h.nextStatus(id, mark);
    assert.equal(outcome.status, 'failed', id);
    assert.match(outcome.error, pattern, id);
    assert.equal(outcome.code, code, id);
    const listed = h.entry(id);
    assert.equal(listed.status, 'failed', id);
    assert.equal(listed.error, outcome.error, id);
    assert.equal(listed.error_code, code, id);
    assert.equal(fs.existsSync(path.join(h.dir, 'models', id)), false, id);
  }
  assert.doesNotMatch(h.entry('page').error, /ConnectionError|timed out|checksum/);
  // A bad checksum does not leave its bytes to be resumed.
  assert.equal(fs.existsSync(path.join(h.dir, 'models', '.partial', 'badsum', 'm.bin.part')), false);
  // 503 is retried once before giving up; 404 is not retried.
  assert.equal(h.server.files['/busy/m.bin'].hits, 2);
  assert.equal(h.server.requests.filter((r) => r.path === '/missing/m.bin').length, 1);
});

test('not enough free space: refused before any byte is fetched', async (t) => {
  let free = 1000;
  const h = await setup(t, {
    catalogue: [model('big', [{ name: 'm.bin', size: 500000 }])],
    files: { '/big/m.bin': { body: bytes(500000) } },
    freeSpace: async () => free,
  });
  await assert.rejects(h.manager.download('big'), (error) => error.code === 'error.models.disk_space' && /^Insufficient disk space: Model big needs \d+ bytes, 1000 are free/.test(error.message));
  assert.equal(h.server.requests.length, 0);
  assert.equal(h.entry('big').status, 'failed');
  assert.match(h.entry('big').error, /Insufficient disk space/);
  free = 1e12;
  await h.manager.download('big');
  await h.waitStatus('big', 'ready');
});

test('a models folder that cannot be written is a clear refusal', async (t) => {
  const h = await setup(t, { catalogue: [model('nowhere', [{ name: 'm.bin', size: 10 }])] });
  const blocker = path.join(h.dir, 'a-file');
  fs.writeFileSync(blocker, 'x');
  const manager = new ModelManager({ ...h.options, modelsDir: path.join(blocker, 'models') });
  await assert.rejects(manager.download('nowhere'), (error) => error.code === 'error.models.folder' && /the models folder .* is not writable \(ENOTDIR\)/.test(error.message));
  assert.equal(h.server.requests.length, 0);
});

test('progress events come at most about ten times a second', async (t) => {
  const body = bytes(600000, 6);
  const h = await setup(t, {
    catalogue: [model('rate', [{ name: 'm.bin', size: body.length }])],
    files: { '/rate/m.bin': { body, chunkDelayMs: 2, chunkSize: 1024 } },
  });
  const started = Date.now();
  await h.manager.download('rate');
  await h.waitStatus('rate', 'ready', 30000);
  const seconds = (Date.now() - started) / 1000;
  const progress = h.events.filter((e) => e.type === 'model.progress');
  assert.ok(seconds > 0.8, `the transfer took ${seconds} s`);
  // One event per 100 ms, plus the final figure.
  assert.ok(progress.length <= Math.ceil(seconds * 10) + 2, `${progress.length} events in ${seconds} s`);
  assert.ok(progress.length >= 4, `${progress.length} events`);
  for (let i = 1; i < progress.length - 1; i += 1) assert.ok(progress[i].at - progress[i - 1].at >= 95, 'spacing');
  assert.ok(progress.every((e, i) => i === 0 || e.payload.received >= progress[i - 1].payload.received));
});

test('archives: the needed members are unpacked; a missing one fails with "is missing required files"', async (t) => {
  const work = tempDir('murlex-archive-');
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const root = path.join(work, 'pack-root');
  fs.mkdirSync(path.join(root, 'tokenizer'), { recursive: true });
  fs.mkdirSync(path.join(root, 'test_wavs'));
  fs.writeFileSync(path.join(root, 'model.onnx'), bytes(20000, 7));
  fs.writeFileSync(path.join(root, 'tokenizer', 'vocab.json'), '{}');
  fs.writeFileSync(path.join(root, 'test_wavs', '0.wav'), bytes(1000));
  execFileSync('tar', ['-cjf', path.join(work, 'good.tar.bz2'), '-C', work, 'pack-root']);
  const good = fs.readFileSync(path.join(work, 'good.tar.bz2'));
  const archive = (id) => model(id, [{ name: `${id}.tar.bz2`, size: good.length, archive: 'tar.bz2' }],
    { archive_root: 'pack-root', files: ['model.onnx'], required: id === 'lacking' ? ['model.onnx', 'joiner.onnx'] : ['model.onnx', 'tokenizer/'] });
  const h = await setup(t, {
    catalogue: [archive('packed'), archive('lacking')],
    files: { '/packed/packed.tar.bz2': { body: good }, '/lacking/lacking.tar.bz2': { body: good } },
  });
  await h.manager.download('packed');
  await h.waitStatus('packed', 'ready');
  const folder = path.join(h.dir, 'models', 'packed');
  assert.deepEqual(fs.readdirSync(folder).sort(), ['.murlex.json', 'model.onnx', 'tokenizer']);
  assert.equal(h.entry('packed').path, folder);
  await h.manager.download('lacking');
  const failed = await h.waitStatus('lacking', 'failed');
  assert.match(failed.error, /^Model lacking is missing required files: joiner\.onnx/);
  assert.equal(fs.existsSync(path.join(h.dir, 'models', 'lacking')), false);
  assert.deepEqual(fs.readdirSync(path.join(h.dir, 'models', '.staging')), []);
});

test('delete, bundled models, unknown ids, and a restart that finds a download cut short', async (t) => {
  const body = bytes(30000, 8);
  const vadDir = tempDir('murlex-vad-');
  t.after(() => fs.rmSync(vadDir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(vadDir, 'silero_vad_v5.onnx'), 'vad');
  const h = await setup(t, {
    catalogue: [
      model('keep', [{ name: 'm.bin', size: body.length }]),
      model('vad', [{ name: 'silero_vad.onnx', size: 3 }], { kind: 'silero-vad', stages: ['vad'], bundle: { env: 'TEST_VAD_DIR', names: ['silero_vad.onnx', 'silero_vad_v5.onnx'] } }),
      model('slow', [{ name: 'm.bin', size: body.length }]),
    ],
    files: { '/keep/m.bin': { body }, '/slow/m.bin': { body, chunkDelayMs: 20, chunkSize: 1024 } },
    env: { TEST_VAD_DIR: vadDir },
  });
  const vad = h.entry('vad');
  assert.equal(vad.bundled, true);
  assert.equal(vad.status, 'ready');
  assert.equal(vad.path, vadDir);
  assert.deepEqual(h.manager.loadSpec('vad').files, [path.join(vadDir, 'silero_vad_v5.onnx')]);
  await assert.rejects(h.manager.remove('vad'), /included with Murlex and cannot be deleted/);
  await assert.rejects(h.manager.download('nope'), (e) => e.code === 'error.models.unknown' && e.message === 'Unknown model: nope');
  await assert.rejects(h.manager.pause('keep'), /is not downloading/);
  assert.throws(() => h.manager.loadSpec('keep'), /Model keep is not installed/);

  await h.manager.download('keep');
  await h.waitStatus('keep', 'ready');
  assert.deepEqual(await h.manager.remove('keep'), { model_id: 'keep', status: 'not_installed' });
  assert.equal(fs.existsSync(path.join(h.dir, 'models', 'keep')), false);
  assert.equal(h.entry('keep').status, 'not_installed');
  assert.equal(h.statusOf('keep').at(-1), 'not_installed');

  // The service stops mid-download: the next start lists it paused with its bytes.
  await h.manager.download('slow');
  await h.waitFor((e) => e.type === 'model.progress' && e.payload.model_id === 'slow' && e.payload.received > 2000);
  await h.manager.close();
  h.store.models.put({ ...h.store.models.get('slow'), status: 'downloading' }); // as if killed before recording the pause
  const again = new ModelManager(h.options);
  const paused = again.list().find((m) => m.id === 'slow');
  assert.equal(paused.status, 'paused');
  assert.ok(paused.received > 2000, `received ${paused.received}`);
});

test('the recognition pick follows the page rules over the installed set', async (t) => {
  const h = await setup(t, {
    catalogue: [
      model('funasr-nano-int8', [{ name: 'm', size: 1 }], { kind: 'funasr-nano', languages: ['zh'], default_for_languages: ['zh'], refined_priority: 10 }),
      model('qwen3-asr-0.6b-int8', [{ name: 'm', size: 1 }], { kind: 'qwen3', languages: ['zh', 'en'], default_for_languages: ['ja'], refined_priority: 20 }),
    ],
    files: { '/qwen3-asr-0.6b-int8/m': { body: Buffer.from('q') } },
  });
  assert.equal(h.manager.pick({ language: 'zh' }), 'funasr-nano-int8'); // nothing installed: the declared default
  await h.manager.download('qwen3-asr-0.6b-int8');
  await h.waitStatus('qwen3-asr-0.6b-int8', 'ready');
  assert.equal(h.manager.pick({ language: 'zh' }), 'qwen3-asr-0.6b-int8'); // the installed one that fits
  assert.equal(h.manager.pick({ language: 'zh', preferred: 'funasr-nano-int8' }), 'funasr-nano-int8');
  assert.equal(h.manager.pick({ language: 'auto' }), 'qwen3-asr-0.6b-int8');
  assert.deepEqual(h.manager.missing(['funasr-nano-int8', 'qwen3-asr-0.6b-int8']), ['funasr-nano-int8']);
  assert.deepEqual(h.manager.require(['funasr-nano-int8'], { task: 'meeting.start', payload: { language: 'zh' } }), ['funasr-nano-int8']);
  assert.deepEqual(h.events.find((e) => e.type === 'model.required').payload, { models: ['funasr-nano-int8'], task: 'meeting.start', payload: { language: 'zh' } });
});

test('a junk archive fails its check, leaves no bytes to reuse: a retry fetches it again, and the failed model can be deleted', async (t) => {
  const junk = bytes(882, 9);
  const h = await setup(t, {
    catalogue: [model('junk', [{ name: 'junk.tar.bz2', size: junk.length, archive: 'tar.bz2' }], { archive_root: 'pack-root', files: ['model.onnx'], required: ['model.onnx'] })],
    files: { '/junk/junk.tar.bz2': { body: junk } },
  });
  const partial = path.join(h.dir, 'models', '.partial', 'junk');
  for (let attempt = 1; attempt <= 3; attempt += 1) {
    const mark = h.events.length;
    await h.manager.download('junk');
    const failed = await h.nextStatus('junk', mark);
    assert.equal(failed.status, 'failed');
    assert.equal(failed.code, 'error.models.archive_invalid');
    assert.match(failed.error, /^checksum mismatch: junk\.tar\.bz2 could not be unpacked/);
    assert.doesNotMatch(failed.error, /ConnectionError|timed out/);
    assert.equal(fs.existsSync(partial), false, `attempt ${attempt} left its bytes`);
    // Every retry goes back to the server.
    assert.equal(h.server.files['/junk/junk.tar.bz2'].hits, attempt);
  }
  assert.equal(h.entry('junk').status, 'failed');
  assert.deepEqual(await h.manager.remove('junk'), { model_id: 'junk', status: 'not_installed' });
  assert.equal(h.statusOf('junk').at(-1), 'not_installed');
  const listed = h.entry('junk');
  assert.equal(listed.status, 'not_installed');
  assert.equal(listed.error, null);
  assert.equal(listed.error_code, null);
  assert.equal(h.store.models.get('junk'), null);
});

test('a failed download that keeps its bytes for a resume (timed out) can be deleted: the bytes go with it', async (t) => {
  const body = bytes(60000, 10);
  const h = await setup(t, {
    catalogue: [model('cut', [{ name: 'm.bin', size: body.length }])],
    files: { '/cut/m.bin': { body, stall: true } },
    fetchOptions: { retries: 0, idleTimeoutMs: 200 },
  });
  await h.manager.download('cut');
  const failed = await h.waitStatus('cut', 'failed');
  assert.equal(failed.code, 'error.models.timeout');
  // What a resume would start from.
  const part = path.join(h.dir, 'models', '.partial', 'cut', 'm.bin.part');
  fs.writeFileSync(part, body.subarray(0, 20000));
  assert.equal(h.entry('cut').status, 'failed');
  await h.manager.remove('cut');
  assert.equal(fs.existsSync(path.join(h.dir, 'models', '.partial', 'cut')), false);
  assert.equal(h.entry('cut').status, 'not_installed');
});

test('an archive that unpacks far beyond the catalogue size is refused and nothing stays on disk', async (t) => {
  const work = tempDir('murlex-bomb-');
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const root = path.join(work, 'pack-root');
  fs.mkdirSync(root);
  // 24 MiB of zeros packs into a few hundred bytes; the catalogue expects 100 kB unpacked.
  fs.writeFileSync(path.join(root, 'model.onnx'), Buffer.alloc(24 << 20));
  execFileSync('tar', ['-cjf', path.join(work, 'bomb.tar.bz2'), '-C', work, 'pack-root']);
  const bomb = fs.readFileSync(path.join(work, 'bomb.tar.bz2'));
  assert.ok(bomb.length < 4096, `the bomb is ${bomb.length} bytes`);
  const h = await setup(t, {
    catalogue: [model('bomb', [{ name: 'bomb.tar.bz2', size: bomb.length, archive: 'tar.bz2' }],
      { archive_root: 'pack-root', files: ['model.onnx'], required: ['model.onnx'], unpacked_bytes: 100000 })],
    files: { '/bomb/bomb.tar.bz2': { body: bomb } },
  });
  await h.manager.download('bomb');
  const failed = await h.waitStatus('bomb', 'failed');
  assert.equal(failed.code, 'error.models.archive_too_large');
  assert.match(failed.error, /bomb\.tar\.bz2 unpacks to more than \d+ bytes/);
  assert.equal(fs.existsSync(path.join(h.dir, 'models', 'bomb')), false);
  assert.equal(fs.existsSync(path.join(h.dir, 'models', '.partial', 'bomb')), false);
  assert.deepEqual(fs.readdirSync(path.join(h.dir, 'models', '.staging')), []);
});

test('an unpacking that keeps growing is stopped while it runs, not after it filled the disk', async (t) => {
  const work = tempDir('murlex-endless-');
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  // Stands in for tar: writes into the unpack folder (-C <dir>) far past the limit (bounded, so a
  // failing run cannot fill the disk either).
  const fakeTar = path.join(work, 'endless-tar');
  fs.writeFileSync(fakeTar, '#!/bin/sh\nmkdir -p "$4/pack-root"\ni=0\nwhile [ $i -lt 800 ]; do head -c 262144 /dev/zero; i=$((i+1)); done > "$4/pack-root/model.onnx"\n', { mode: 0o755 });
  const archive = bytes(1000, 11);
  const h = await setup(t, {
    catalogue: [model('endless', [{ name: 'e.tar.bz2', size: archive.length, archive: 'tar.bz2' }],
      { archive_root: 'pack-root', files: ['model.onnx'], required: ['model.onnx'], unpacked_bytes: 100000 })],
    files: { '/endless/e.tar.bz2': { body: archive } },
  });
  const manager = new ModelManager({ ...h.options, tarProgram: fakeTar, unpackPollMs: 20 });
  t.after(() => manager.close());
  await manager.download('endless');
  const failed = await h.waitStatus('endless', 'failed', 30000);
  assert.equal(failed.code, 'error.models.archive_too_large');
  assert.deepEqual(fs.readdirSync(path.join(h.dir, 'models', '.staging')), []);
});

test('a server that trickles bytes fails as too slow (by a fake clock) and frees its place in the queue', async (t) => {
  // Every byte the slow files send costs 20 s on this clock: one byte per 20 s, far below the floor.
  let clock = 0;
  const now = () => clock;
  const slow = bytes(5000, 12);
  const fine = bytes(300000, 13);
  const small = bytes(1300, 14);
  const trickle = () => ({ body: slow, chunkDelayMs: 5, chunkSize: 1, onChunk: () => { clock += 20000; } });
  const h = await setup(t, {
    catalogue: [model('slow-a', [{ name: 'm.bin', size: slow.length }]), model('slow-b', [{ name: 'm.bin', size: slow.length }]),
      model('fine', [{ name: 'm.bin', size: fine.length, sha256: sha(fine) }]),
      model('late', [{ name: 'm.bin', size: small.length, sha256: sha(small) }])],
    files: { '/slow-a/m.bin': trickle(), '/slow-b/m.bin': trickle(), '/fine/m.bin': { body: fine },
      // A small file whose only chunk comes an hour in (a starved machine): it is complete, not slow.
      '/late/m.bin': { body: small, chunkDelayMs: 5, chunkSize: small.length, onChunk: () => { clock += 3600 * 1000; } } },
    fetchOptions: { now, minRateBytesPerSecond: 1, rateWindowMs: 60000 },
  });
  await h.manager.download('slow-a');
  await h.manager.download('slow-b');
  await h.manager.download('fine'); // queued behind the two (two at a time)
  for (const id of ['slow-a', 'slow-b']) {
    const failed = await h.waitStatus(id, 'failed');
    assert.equal(failed.code, 'error.models.too_slow', id);
    assert.match(failed.error, /^Download of m\.bin timed out: only \d+ bytes arrived in \d+ s \(less than 1 bytes a second\)/, id);
  }
  await h.waitStatus('fine', 'ready');
  await h.manager.download('late');
  await h.waitStatus('late', 'ready');
  assert.ok(h.server.files['/slow-a/m.bin'].hits === 1 && h.server.files['/slow-b/m.bin'].hits === 1, 'a too-slow server is not retried on its own');
});

test('a pause, cancel or delete that arrives while the download is being set up settles it before any byte is fetched', async (t) => {
  const body = bytes(50000, 7);
  let release = [];
  const h = await setup(t, {
    catalogue: ['p', 'c', 'd'].map((id) => model(id, [{ name: `${id}.bin`, size: body.length, exact: true, sha256: sha(body) }])),
    files: { '/p/p.bin': { body }, '/c/c.bin': { body }, '/d/d.bin': { body } },
    // The free-space check is where a download waits before its transfer exists.
    freeSpace: () => new Promise((resolve) => release.push(() => resolve(1e13))),
  });
  for (const [id, act, status, listed] of [
    ['p', (m) => m.pause('p'), 'paused', 'paused'],
    ['c', (m) => m.cancel('c'), 'cancelled', 'not_installed'],
    ['d', (m) => m.remove('d'), 'not_installed', 'not_installed'],
  ]) {
    release = [];
    const started = h.manager.download(id);
    while (!release.length) await new Promise((resolve) => setImmediate(resolve));
    const asked = await act(h.manager);
    assert.equal(asked.model_id, id);
    release.forEach((go) => go());
    assert.deepEqual(await started, { model_id: id, status }, id);
    assert.equal(h.statusOf(id).at(-1), status, id);
    assert.equal(h.entry(id).status, listed, id);
    assert.equal(h.server.requests.filter((r) => r.path === `/${id}/${id}.bin`).length, 0, `${id} fetched nothing`);
  }
  // A paused one resumes as usual when asked again.
  const mark = h.events.length;
  release = [];
  const again = h.manager.download('p');
  while (!release.length) await new Promise((resolve) => setImmediate(resolve));
  release.forEach((go) => go());
  await again;
  assert.equal((await h.nextStatus('p', mark)).status, 'ready');
});

test('a download that fills the disk fails worded and gives its bytes back; a store too full to take the failure is brought in line once it has room', { timeout: scaled(60000) }, async (t) => {
  // The models on one small disk, the store on another that is full when the download fails.
  const modelsDisk = smallDisk('2m');
  const storeDisk = modelsDisk && smallDisk('8m');
  if (!storeDisk) {
    if (modelsDisk) modelsDisk.unmount();
    t.skip(noMount);
    return;
  }
  const body = bytes(3 * 1024 * 1024, 21);
  const server = await startModelServer({ '/fill/m.bin': { body, chunkDelayMs: 1, chunkSize: 256 * 1024 } });
  const store = openStore(storeDisk.dir);
  // From here on every write of the store appends to its log, which needs room on its disk.
  store.db.pragma('wal_checkpoint(TRUNCATE)');
  const events = [];
  let heard = null;
  const failed = new Promise((resolve) => { heard = resolve; });
  const options = {
    catalogue: validateCatalogue([model('fill', [{ name: 'm.bin', size: body.length }])]),
    store: store.models,
    modelsDir: modelsDisk.dir,
    emit: (type, payload) => {
      events.push({ type, payload });
      if (type === 'model.status' && payload.status === 'failed') heard(payload);
    },
    env: { MURLEX_MODEL_BASE_URL: server.url },
    // The free-space check passes: the disk fills while the bytes arrive.
    freeSpace: async () => 1e13,
    fetchOptions: { retryDelayMs: 10, idleTimeoutMs: 3000 },
  };
  const manager = new ModelManager(options);
  t.after(async () => {
    await manager.close();
    store.close();
    await server.close();
    modelsDisk.unmount();
    storeDisk.unmount();
  });

  assert.deepEqual(await manager.download('fill'), { model_id: 'fill', status: 'downloading' });
  storeDisk.fill();
  const outcome = await failed;
  assert.equal(outcome.code, 'error.models.disk_space');
  assert.match(outcome.error, /^Insufficient disk space: writing m\.bin failed \(ENOSPC\)$/);
  assert.equal(store.models.get('fill').status, 'downloading', 'the store had no room for the failure');
  const listed = manager.list().find((m) => m.id === 'fill');
  assert.deepEqual([listed.status, listed.error, listed.error_code, listed.received], ['failed', outcome.error, 'error.models.disk_space', 0]);
  // The bytes that filled the disk are gone: it has its room back.
  assert.equal(fs.existsSync(path.join(modelsDisk.dir, '.partial', 'fill')), false);
  assert.ok(modelsDisk.available() > 1.9 * 1024 * 1024, `${modelsDisk.available()} bytes free`);

  storeDisk.free();
  manager.list();
  const row = store.models.get('fill');
  assert.deepEqual([row.status, row.error, row.error_code], ['failed', outcome.error, 'error.models.disk_space']);
  // A restart reads the failure, not a download cut short.
  const restarted = new ModelManager(options).list().find((m) => m.id === 'fill');
  assert.deepEqual([restarted.status, restarted.error_code], ['failed', 'error.models.disk_space']);
  assert.deepEqual(events.filter((e) => e.type === 'model.status').map((e) => e.payload.status), ['downloading', 'failed']);
});

test('an archive that fills the disk while it unpacks fails as a full disk, not as a bad archive, and leaves the disk as it was', { timeout: scaled(60000) }, async (t) => {
  const disk = smallDisk('2m');
  if (!disk) { t.skip(noMount); return; }
  t.after(() => disk.unmount());
  const work = tempDir('murlex-archive-');
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  // A few hundred bytes that unpack to 3 MB.
  fs.mkdirSync(path.join(work, 'pack-root'));
  fs.writeFileSync(path.join(work, 'pack-root', 'model.onnx'), Buffer.alloc(3 * 1024 * 1024));
  execFileSync('tar', ['-cjf', path.join(work, 'wide.tar.bz2'), '-C', work, 'pack-root']);
  const packed = fs.readFileSync(path.join(work, 'wide.tar.bz2'));
  const h = await setup(t, {
    catalogue: [model('wide', [{ name: 'wide.tar.bz2', size: packed.length, archive: 'tar.bz2' }], { archive_root: 'pack-root', files: ['model.onnx'], required: ['model.onnx'], unpacked_bytes: 3 * 1024 * 1024 })],
    files: { '/wide/wide.tar.bz2': { body: packed } },
  });
  const free = disk.available();
  const manager = new ModelManager({ ...h.options, modelsDir: disk.dir });
  await manager.download('wide');
  const failed = await h.waitStatus('wide', 'failed');
  assert.equal(failed.code, 'error.models.disk_space');
  assert.match(failed.error, /^Insufficient disk space: unpacking wide\.tar\.bz2 filled the disk/);
  assert.doesNotMatch(failed.error, /checksum/);
  assert.deepEqual(fs.readdirSync(path.join(disk.dir, '.staging')), []);
  assert.equal(fs.existsSync(path.join(disk.dir, '.partial', 'wide')), false);
  assert.equal(disk.available(), free, 'every byte is given back');
});
