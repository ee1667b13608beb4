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
