'use strict';
// The recommended model for Chinese, installed the way a user installs it: the catalogue's archive
// of the synthetic FunASR-nano model fetched from a local server through "models.download", then a
// Chinese meeting recorded with it through the real workers (no stand-in model library).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { FakeHost, tempDir } = require('./fake-host');
const { SoundServer, sleep } = require('./sound-server');
const { startModelServer } = require('./model-server');
const { CATALOGUE } = require('../src/models/catalogue');
const { fixtureModelsDir, missing, events, waitForFinals } = require('./recording-helpers');
const { scaled } = require('./test-time');

// The catalogue's own archive name and root folder, packed from the synthetic model's files.
function catalogueArchive(id) {
  const entry = CATALOGUE.find((model) => model.id === id);
  const [download] = entry.downloads;
  const staging = tempDir('murlex-archive-');
  fs.cpSync(path.join(fixtureModelsDir(), id), path.join(staging, entry.archive_root), { recursive: true });
  const archive = path.join(staging, download.name);
  execFileSync('tar', ['-cjf', archive, '-C', staging, entry.archive_root]);
  const body = fs.readFileSync(archive);
  fs.rmSync(staging, { recursive: true, force: true });
  return { entry, path: `/${id}/${download.name}`, body };
}

async function waitForEvent(host, test, timeoutMs = 30000) {
  const deadline = Date.now() + scaled(timeoutMs);
  while (Date.now() < deadline) {
    const found = host.events.map((line) => line.event).find(test);
    if (found) return found.payload;
    await sleep(50);
  }
  throw new Error(`event not seen; stderr:\n${host.stderr}`);
}

test('Fun-ASR Nano installs from its catalogue archive and records a Chinese meeting', { skip: missing, timeout: scaled(120000) }, async (t) => {
  const archive = catalogueArchive('funasr-nano-int8');
  const models = await startModelServer({ [archive.path]: { body: archive.body } });
  const server = await new SoundServer().start();
  const dataDir = tempDir('murlex-data-');
  const host = new FakeHost({ dataDir, env: { ...server.clientEnv(), MURLEX_DATA_DIR: dataDir, MURLEX_MODEL_BASE_URL: models.url } });
  t.after(async () => {
    await host.close();
    await server.stop();
    await models.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  });

  // Nothing installed: a Chinese meeting asks for the recommended model.
  const refused = await host.request('meeting.start', { title: '周会', language: 'zh', num_speakers: -1, target_language: null, audio_tracks: ['mic'] });
  assert.deepEqual(refused.model_required, ['funasr-nano-int8']);

  assert.equal((await host.request('models.download', { model_id: 'funasr-nano-int8' })).status, 'downloading');
  const status = await waitForEvent(host, (e) => e.type === 'model.status' && e.payload.model_id === 'funasr-nano-int8' && ['ready', 'failed'].includes(e.payload.status));
  assert.deepEqual(status, { model_id: 'funasr-nano-int8', status: 'ready', error: null });
  const listed = (await host.request('models.list', {})).find((model) => model.id === 'funasr-nano-int8');
  assert.equal(listed.status, 'ready');
  // Laid out as the catalogue says: the required files and the tokenizer folder, nothing else.
  assert.deepEqual(fs.readdirSync(listed.path).sort(),
    ['.murlex.json', 'Qwen3-0.6B', 'embedding.int8.onnx', 'encoder_adaptor.int8.onnx', 'llm.int8.onnx']);
  assert.deepEqual(models.requests.map((r) => r.path), [archive.path]);

  const prepared = await host.request('native-audio.prepare', { mic: true, system: false, deviceId: '', preview: false });
  assert.deepEqual(prepared, { micFellBack: false });
  const meeting = await host.request('meeting.start', { title: '周会', language: 'zh', num_speakers: -1, target_language: null, audio_tracks: ['mic'] });
  assert.equal(meeting.status, 'recording');
  assert.equal(meeting.refined_model_id, 'funasr-nano-int8');
  const startedAt = Date.now();
  await host.request('native-audio.start', { meeting_id: meeting.id });

  const speech = server.speech('speech.wav', 'Hello everyone. This is the weekly meeting, and today we talk about the budget for the next quarter.');
  await sleep(500);
  await server.play(speech, 'micfeed');
  await waitForFinals(host, meeting.id, ['mic'], 30000);
  await host.request('native-audio.stop', {});
  const stopped = await host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: Date.now() - startedAt });
  assert.equal(stopped.status, 'recorded');

  // Live rows carried the model's Chinese words, and the stored meeting keeps them. A long
  // segment is decoded in pieces while it goes on, and the fixture says its words once per piece.
  const CHINESE_LINE = /^(你好世界)+$/;
  const finals = events(host, 'transcript.final', meeting.id);
  assert.ok(finals.length > 0);
  for (const final of finals) assert.match(final.payload.text, CHINESE_LINE);
  const record = await host.request('meeting.get', { meeting_id: meeting.id });
  assert.equal(record.language, 'zh');
  assert.equal(record.refined_model_id, 'funasr-nano-int8');
  assert.ok(record.segments.length > 0);
  for (const segment of record.segments) {
    assert.match(segment.text, CHINESE_LINE);
    assert.equal(segment.track, 'mic');
    assert.ok(segment.end_ms > segment.start_ms && segment.start_ms >= 0);
  }
});
