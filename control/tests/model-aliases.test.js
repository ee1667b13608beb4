'use strict';
// A model renamed since an earlier version: what that version stored under the former id (the
// installed folder, the AI configuration naming it) keeps working under the current id.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('./fake-host');
const { CATALOGUE, canonicalModelId, validateCatalogue } = require('../src/models/catalogue');
const { scaled } = require('./test-time');

const FORMER = 'qwen3.5-2b-q4_k_m';
const CURRENT = 'qwen3.5-2b-q4km';

test('the catalogue names the small chat model by its current id and maps the former one to it', () => {
  assert.ok(CATALOGUE.some((entry) => entry.id === CURRENT));
  assert.ok(!CATALOGUE.some((entry) => entry.id === FORMER));
  assert.equal(canonicalModelId(FORMER), CURRENT);
  assert.equal(canonicalModelId(CURRENT), CURRENT);
  assert.equal(canonicalModelId('whisper-tiny-int8'), 'whisper-tiny-int8');
  // A former id may never shadow a model that exists.
  const clash = [{ ...CATALOGUE.find((entry) => entry.id === CURRENT), former_ids: ['whisper-tiny-int8'] }, CATALOGUE.find((entry) => entry.id === 'whisper-tiny-int8')];
  assert.throws(() => validateCatalogue(clash), /former id whisper-tiny-int8/);
});

test('a model installed and configured under its former id is found, used and deleted under the current id', { timeout: scaled(60000) }, async (t) => {
  const dataDir = tempDir('murlex-alias-');
  t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  const entry = CATALOGUE.find((item) => item.id === CURRENT);

  // What the earlier version left: the AI configuration naming the former id ...
  const first = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
  first.notify('ready');
  await first.request('summary.config.save', { version: 2, enabled: true, language: '', provider: 'built-in', providers: { 'built-in': { model: FORMER } } });
  await first.close();
  // ... and the model's folder with its marker.
  const oldFolder = path.join(dataDir, 'models', FORMER);
  fs.mkdirSync(oldFolder, { recursive: true });
  for (const name of entry.required || entry.files) fs.writeFileSync(path.join(oldFolder, name), 'gguf');
  fs.writeFileSync(path.join(oldFolder, '.murlex.json'), JSON.stringify({ id: FORMER, name: entry.name, kind: entry.kind, files: [] }));

  const host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
  t.after(() => host.close());
  host.notify('ready');
  const list = await host.request('models.list', {});
  assert.ok(!list.some((model) => model.id === FORMER));
  const model = list.find((item) => item.id === CURRENT);
  assert.equal(model.status, 'ready');
  assert.equal(model.path, path.join(dataDir, 'models', CURRENT));
  assert.equal(fs.existsSync(oldFolder), false);
  assert.equal(JSON.parse(fs.readFileSync(path.join(model.path, '.murlex.json'), 'utf8')).id, CURRENT);

  const config = await host.request('summary.config.get', {});
  assert.equal(config.providers['built-in'].model, CURRENT);

  // A request still naming the former id reaches the same model.
  await host.request('models.delete', { model_id: FORMER });
  const after = (await host.request('models.list', {})).find((item) => item.id === CURRENT);
  assert.notEqual(after.status, 'ready');
  assert.equal(fs.existsSync(path.join(dataDir, 'models', CURRENT)), false);
});
