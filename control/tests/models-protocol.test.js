'use strict';
// The models channels through the control pipe: the real catalogue listed, fixture models
// downloaded end to end from a local server (MURLEX_MODEL_BASE_URL), events as the library
// reads them, delete, and clear errors for bad requests.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { FakeHost, tempDir } = require('./fake-host');
const { startModelServer } = require('./model-server');
const { smallDisk, noMount } = require('./full-disk');
const { scaled } = require('./test-time');

const PAGE_KEYS = ['id', 'name', 'kind', 'stages', 'languages', 'default_for_languages', 'retired', 'bundled', 'size_bytes', 'status', 'path'];

test('list, download with progress to ready, delete, through the pipe', async (t) => {
  const work = tempDir('murlex-model-fixtures-');
  const embedding = Buffer.alloc(256 * 1024, 7);
  const root = path.join(work, 'sherpa-onnx-pyannote-segmentation-3-0');
  fs.mkdirSync(root);
  fs.writeFileSync(path.join(root, 'model.onnx'), Buffer.alloc(64 * 1024, 3));
  fs.writeFileSync(path.join(root, 'README.md'), 'fixture');
  execFileSync('tar', ['-cjf', path.join(work, 'seg.tar.bz2'), '-C', work, 'sherpa-onnx-pyannote-segmentation-3-0']);
  const vadDir = process.env.MURLEX_SILERO_VAD_DIR && fs.existsSync(process.env.MURLEX_SILERO_VAD_DIR) ? process.env.MURLEX_SILERO_VAD_DIR : work;
  if (vadDir === work) fs.writeFileSync(path.join(work, 'silero_vad.onnx'), 'vad');
  const server = await startModelServer({
    '/3dspeaker-campplus-zh-en/3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx': { body: embedding, chunkDelayMs: 1, chunkSize: 16384 },
    '/pyannote-segmentation-3.0/sherpa-onnx-pyannote-segmentation-3-0.tar.bz2': { body: fs.readFileSync(path.join(work, 'seg.tar.bz2')) },
  });
  const host = new FakeHost({ env: { MURLEX_MODEL_BASE_URL: server.url, MURLEX_SILERO_VAD_DIR: vadDir } });
  t.after(async () => {
    await host.close();
    await server.close();
    fs.rmSync(work, { recursive: true, force: true });
  });

  const catalogue = await host.request('models.list');
  const ids = catalogue.map((m) => m.id);
  for (const id of ['funasr-nano-int8', 'qwen3-asr-0.6b-int8', 'parakeet-tdt-0.6b-v3-int8', 'silero-vad', 'pyannote-segmentation-3.0', '3dspeaker-campplus-zh-en']) assert.ok(ids.includes(id), id);
  assert.ok(catalogue.some((m) => m.kind === 'llama-chat'));
  for (const entry of catalogue) {
    for (const key of PAGE_KEYS) assert.ok(Object.hasOwn(entry, key), `${entry.id}.${key}`);
    assert.ok(entry.size_bytes > 0, entry.id);
    assert.equal(Object.hasOwn(entry, 'downloads'), false, 'addresses stay in the service');
  }
  const vad = catalogue.find((m) => m.id === 'silero-vad');
  assert.deepEqual([vad.bundled, vad.status, vad.path], [true, 'ready', vadDir]);
  assert.equal(catalogue.find((m) => m.id === '3dspeaker-campplus-zh-en').status, 'not_installed');

  const id = '3dspeaker-campplus-zh-en';
  assert.deepEqual(await host.request('models.download', { model_id: id }), { model_id: id, status: 'downloading' });
  const ready = await host.waitFor((m) => m.event && m.event.type === 'model.status' && m.event.payload.model_id === id && m.event.payload.status !== 'downloading');
  assert.deepEqual(ready.event.payload, { model_id: id, status: 'ready', error: null });
  const progress = host.events.filter((m) => m.event.type === 'model.progress' && m.event.payload.model_id === id).map((m) => m.event.payload);
  assert.ok(progress.length >= 1);
  assert.deepEqual(progress.at(-1), { model_id: id, received: embedding.length, total: embedding.length });
  const listed = (await host.request('models.list')).find((m) => m.id === id);
  assert.equal(listed.status, 'ready');
  assert.equal(listed.path, path.join(host.dataDir, 'models', id));
  assert.deepEqual(fs.readFileSync(path.join(listed.path, '3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx')), embedding);
  assert.ok(fs.existsSync(path.join(listed.path, '.murlex.json')));
  const record = await host.request('app.initialize');
  assert.equal(record.models.find((m) => m.id === id).status, 'ready');

  // An archive entry unpacks only what the engine needs.
  await host.request('models.download', { model_id: 'pyannote-segmentation-3.0' });
  const segmentation = await host.waitFor((m) => m.event && m.event.type === 'model.status' && m.event.payload.model_id === 'pyannote-segmentation-3.0' && m.event.payload.status !== 'downloading');
  assert.equal(segmentation.event.payload.status, 'ready', JSON.stringify(segmentation.event.payload));
  assert.deepEqual(fs.readdirSync(path.join(host.dataDir, 'models', 'pyannote-segmentation-3.0')).sort(), ['.murlex.json', 'model.onnx']);

  assert.deepEqual(await host.request('models.delete', { model_id: id }), { model_id: id, status: 'not_installed' });
  await host.waitFor((m) => m.event && m.event.type === 'model.status' && m.event.payload.model_id === id && m.event.payload.status === 'not_installed');
  assert.equal((await host.request('models.list')).find((m) => m.id === id).status, 'not_installed');
  assert.equal(fs.existsSync(path.join(host.dataDir, 'models', id)), false);
  // Events go to every window: the queue card and the library live in the main window, but the
  // settings window may show a download button too.
  assert.ok(host.events.filter((m) => m.event.type.startsWith('model.')).every((m) => m.target === undefined));
});

test('bad requests get clear errors and the service keeps serving', async (t) => {
  const vadDir = tempDir('murlex-vad-');
  fs.writeFileSync(path.join(vadDir, 'silero_vad.onnx'), 'vad');
  const host = new FakeHost({ env: { MURLEX_MODEL_BASE_URL: 'http://127.0.0.1:9', MURLEX_SILERO_VAD_DIR: vadDir } });
  t.after(async () => { await host.close(); fs.rmSync(vadDir, { recursive: true, force: true }); });
  const cases = [
    ['models.download', {}, 'error.invalid_payload'],
    ['models.download', { model_id: 5 }, 'error.invalid_payload'],
    ['models.download', 'funasr-nano-int8', 'error.invalid_payload'],
    ['models.download', { model_id: '../../etc' }, 'error.models.unknown'],
    ['models.pause', { model_id: 'funasr-nano-int8' }, 'error.models.not_downloading'],
    ['models.delete', { model_id: 'silero-vad' }, null],
  ];
  for (const [channel, payload, code] of cases) {
    await assert.rejects(host.request(channel, payload), (error) => (code === null || error.code === code) && typeof error.detail === 'string', `${channel} ${JSON.stringify(payload)}`);
  }
  // The page words the failure from `message`.
  await assert.rejects(host.request('models.download', { model_id: 'nope' }), (error) => error.message === 'Unknown model: nope');
  // Nothing listens on port 9: the failure arrives as a status with a text the library maps.
  await host.request('models.download', { model_id: '3dspeaker-campplus-zh-en' });
  const failed = await host.waitFor((m) => m.event && m.event.type === 'model.status' && m.event.payload.status === 'failed', 30000);
  assert.match(failed.event.payload.error, /^ConnectionError: ECONNREFUSED/);
  assert.deepEqual(await host.request('models.cancel', { model_id: '3dspeaker-campplus-zh-en' }), { model_id: '3dspeaker-campplus-zh-en', status: 'cancelled' });
  assert.equal((await host.request('models.list')).find((m) => m.id === '3dspeaker-campplus-zh-en').status, 'not_installed');
});

test('a download that fills the data disk ends in a worded failure the library reads, its bytes removed; after a restart it reads failed and a retry installs', { timeout: scaled(120000) }, async (t) => {
  const disk = smallDisk('56m');
  if (!disk) { t.skip(noMount); return; }
  const work = tempDir('murlex-model-fixtures-');
  const root = path.join(work, 'sherpa-onnx-pyannote-segmentation-3-0');
  fs.mkdirSync(root);
  fs.writeFileSync(path.join(root, 'model.onnx'), Buffer.alloc(64 * 1024, 3));
  execFileSync('tar', ['-cjf', path.join(work, 'seg.tar.bz2'), '-C', work, 'sherpa-onnx-pyannote-segmentation-3-0']);
  const id = 'pyannote-segmentation-3.0';
  const address = `/${id}/sherpa-onnx-pyannote-segmentation-3-0.tar.bz2`;
  // The disk fills once the first few pieces are on their way.
  let pieces = 0;
  const server = await startModelServer({
    [address]: { body: Buffer.alloc(7 * 1024 * 1024, 9), chunkDelayMs: 1, chunkSize: 256 * 1024, onChunk: () => { pieces += 1; if (pieces === 4) disk.fill(); } },
  });
  const env = { MURLEX_DATA_DIR: disk.dir, MURLEX_MODEL_BASE_URL: server.url };
  let host = new FakeHost({ dataDir: disk.dir, env });
  t.after(async () => {
    await host.close();
    await server.close();
    disk.unmount();
    fs.rmSync(work, { recursive: true, force: true });
  });
  const outcome = (line) => line.event && line.event.type === 'model.status' && line.event.payload.model_id === id && line.event.payload.status !== 'downloading';

  assert.equal((await host.request('models.download', { model_id: id })).status, 'downloading');
  const failed = (await host.waitFor(outcome, 30000)).event.payload;
  assert.deepEqual([failed.status, failed.code], ['failed', 'error.models.disk_space']);
  // The text the library words as "Not enough disk space".
  assert.match(failed.error, /^Insufficient disk space: /);
  const listed = (await host.request('models.list')).find((m) => m.id === id);
  assert.deepEqual([listed.status, listed.error, listed.error_code, listed.received], ['failed', failed.error, 'error.models.disk_space', 0]);
  assert.equal(fs.existsSync(path.join(disk.dir, 'models', '.partial', id)), false, 'the bytes that filled the disk are removed');

  // Space returns; the next start reads the failure from the store, not a download cut short.
  disk.free();
  await host.close();
  host = new FakeHost({ dataDir: disk.dir, env });
  const stored = (await host.request('models.list')).find((m) => m.id === id);
  assert.deepEqual([stored.status, stored.error, stored.error_code], ['failed', failed.error, 'error.models.disk_space']);

  // Retry fetches the file from its start and installs it.
  server.files[address] = { body: fs.readFileSync(path.join(work, 'seg.tar.bz2')) };
  await host.request('models.download', { model_id: id });
  const ready = (await host.waitFor(outcome, 30000)).event.payload;
  assert.equal(ready.status, 'ready', JSON.stringify(ready));
  const requests = server.requests.filter((r) => r.path === address);
  assert.equal(requests.at(-1).range, null, 'nothing of the failed attempt is resumed');
});
