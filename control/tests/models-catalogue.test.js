'use strict';
// The real catalogue against what the pages' rules and the engine expect of it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { CATALOGUE, publicEntry, fileAddress } = require('../src/models/catalogue');
const selection = require('../src/models/selection');

const ENGINE_FILES = { 'funasr-nano': 0, qwen3: 0, whisper: 3, 'nemo-transducer': 4 };
const byId = new Map(CATALOGUE.map((entry) => [entry.id, entry]));

test('the ids the selection rules name exist, and the shared file is the page\'s own', () => {
  assert.equal(selection, require('../../frontend/model-selection.js'));
  for (const id of [selection.DEFAULT_REFINED_MODEL_ID, selection.VAD_MODEL_ID, ...Object.values(selection.SEGMENTATION_MODELS)]) {
    assert.ok(byId.has(id), id);
  }
  assert.ok(byId.get(selection.VAD_MODEL_ID).bundle, 'the voice-activity model ships with the app');
});

test('every recognition model is a family the engine loads, with the files it reads', () => {
  const refined = CATALOGUE.filter((entry) => entry.stages.includes('refined'));
  assert.ok(refined.length >= 4);
  for (const entry of refined) {
    assert.ok(Object.hasOwn(ENGINE_FILES, entry.kind), `${entry.id}: ${entry.kind}`);
    assert.equal(entry.files.length, ENGINE_FILES[entry.kind], entry.id);
    assert.ok(['zh-optimized', 'multilingual', 'western'].includes(entry.asr_role), entry.id);
  }
  for (const entry of CATALOGUE) {
    for (const name of entry.files) assert.ok(entry.required.includes(name), `${entry.id}: ${name} is checked after install`);
    for (const file of entry.downloads) {
      if (file.archive) assert.ok(entry.archive_root, entry.id);
      assert.match(file.url, /^https:\/\//, entry.id);
      if (file.exact) assert.match(file.sha256 || '', /^[0-9a-f]{64}$/, `${entry.id}: an exact size comes with its checksum`);
      if (/huggingface\.co\/.*\.gguf$/.test(file.url)) assert.match(file.url, /\/resolve\/[0-9a-f]{40}\//, `${entry.id} is pinned to a commit`);
    }
    for (const level of ['quality', 'speed']) assert.ok([1, 2, 3].includes(entry[level]), `${entry.id}.${level}`);
  }
});

test('declared defaults: every interface language has a model; "auto" leaves Chinese, Japanese and Korean to their own', () => {
  const list = CATALOGUE.map(publicEntry);
  for (const language of selection.LOCALES) assert.ok(selection.declaredDefaultModelId(list, language), language);
  const auto = list.find((entry) => entry.id === selection.declaredDefaultModelId(list, 'auto'));
  for (const language of ['zh', 'ja', 'ko']) assert.equal(selection.modelSupportsLanguage(auto, language), false, language);
  assert.equal(selection.declaredDefaultModelId(list, 'zh'), 'funasr-nano-int8');
  assert.ok(list.some((entry) => entry.kind === 'llama-chat'));
  for (const entry of list) assert.equal(Object.hasOwn(entry, 'downloads'), false);
});

test('addresses: the publisher\'s, the mirror when asked and offered, the base when set', () => {
  const funasr = byId.get('funasr-nano-int8');
  const [archive] = funasr.downloads;
  assert.equal(fileAddress(funasr, archive), archive.url);
  assert.match(fileAddress(funasr, archive, { source: 'china' }), /^https:\/\/modelscope\.cn\//);
  const qwen = byId.get('qwen3-asr-0.6b-int8');
  assert.equal(fileAddress(qwen, qwen.downloads[0], { source: 'china' }), qwen.downloads[0].url);
  assert.equal(fileAddress(funasr, archive, { baseUrl: 'http://127.0.0.1:8080/models', source: 'china' }),
    'http://127.0.0.1:8080/models/funasr-nano-int8/sherpa-onnx-funasr-nano-int8-2025-12-30.tar.bz2');
});
