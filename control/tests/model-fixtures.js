'use strict';
// The engine's synthetic models (make_synthetic_models.py, made once per test process) laid out in
// a data directory's models folder under catalogue ids, the way the model library leaves a
// finished download: the catalogue's file names, its marker, nothing else. The model library then
// finds them as installed and picks among them by its own rules.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./fake-host');
const { CATALOGUE } = require('../src/models/catalogue');
const { MARKER } = require('../src/models/manager');

const ROOT = path.join(__dirname, '..', '..');
const RECOGNITION_ID = 'parakeet-tdt-0.6b-v3-int8';
const SEGMENTATION_ID = 'pyannote-segmentation-3.0';
const EMBEDDING_ID = '3dspeaker-campplus-zh-en';

let synthetic = null;
function syntheticModels() {
  if (synthetic) return synthetic;
  const out = tempDir('murlex-synthetic-');
  process.on('exit', () => fs.rmSync(out, { recursive: true, force: true }));
  const result = spawnSync(process.env.MURLEX_PYTHON || '/usr/bin/python3',
    [path.join(ROOT, 'engine', 'tests', 'fixtures', 'make_synthetic_models.py'), out], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`the fixture models could not be made: ${result.stderr}`);
  synthetic = out;
  return out;
}

function entryOf(id) {
  const entry = CATALOGUE.find((model) => model.id === id);
  if (!entry) throw new Error(`no catalogue entry ${id}`);
  return entry;
}

// Copies `files` ({catalogue file name: source path}) into models/<id> and marks it installed.
function install(modelsDir, id, files) {
  const entry = entryOf(id);
  const folder = path.join(modelsDir, id);
  fs.mkdirSync(folder, { recursive: true });
  for (const [name, from] of Object.entries(files)) {
    const to = path.join(folder, name);
    fs.mkdirSync(path.dirname(to), { recursive: true });
    fs.cpSync(from, to, { recursive: true });
  }
  fs.writeFileSync(path.join(folder, MARKER), `${JSON.stringify({ id, name: entry.name, files: Object.keys(files) }, null, 2)}\n`);
  return folder;
}

// The synthetic transducer (it hears "hello world" in speech) as the catalogue's English model.
// `recognition`: 'working', 'fails-at-run' (loads, then every decode fails), 'corrupt' (does not
// load) or false (not installed).
function installRecognition(modelsDir, recognition = 'working') {
  if (!recognition) return null;
  const from = syntheticModels();
  const transducer = path.join(from, 'synthetic-transducer');
  const encoder = {
    working: path.join(transducer, 'encoder.onnx'),
    'fails-at-run': path.join(transducer, 'encoder-fails-at-run.onnx'),
    corrupt: path.join(from, 'corrupt.onnx'),
  }[recognition];
  if (!encoder) throw new Error(`unknown recognition fixture ${recognition}`);
  const broken = recognition === 'corrupt';
  return install(modelsDir, RECOGNITION_ID, {
    'encoder.int8.onnx': encoder,
    'decoder.int8.onnx': broken ? path.join(from, 'corrupt.onnx') : path.join(transducer, 'decoder.onnx'),
    'joiner.int8.onnx': broken ? path.join(from, 'corrupt.onnx') : path.join(transducer, 'joiner.onnx'),
    'tokens.txt': path.join(transducer, 'tokens.txt'),
  });
}

// Installs fixture models into <dataDir>/models: the recognition model (see installRecognition),
// the segmentation and the embedding model unless `skip` names them.
function installModels(dataDir, { recognition = 'working', skip = [] } = {}) {
  const from = syntheticModels();
  const models = path.join(dataDir, 'models');
  if (!skip.includes(RECOGNITION_ID)) installRecognition(models, recognition);
  if (!skip.includes(SEGMENTATION_ID)) install(models, SEGMENTATION_ID, { 'model.onnx': path.join(from, 'synthetic-segmentation.onnx') });
  if (!skip.includes(EMBEDDING_ID)) {
    install(models, EMBEDDING_ID, { '3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx': path.join(from, 'synthetic-embedding.onnx') });
  }
  return models;
}

// A model left as a finished download leaves it, for the selection rules only: its marker and the
// catalogue's required files as placeholders (nothing loads them).
function placeModel(dataDir, id) {
  const entry = entryOf(id);
  const folder = path.join(dataDir, 'models', id);
  fs.mkdirSync(folder, { recursive: true });
  for (const item of [...(entry.required || []), ...(entry.files || [])]) {
    if (item.endsWith('/')) fs.mkdirSync(path.join(folder, item), { recursive: true });
    else fs.writeFileSync(path.join(folder, item), 'placeholder');
  }
  fs.writeFileSync(path.join(folder, MARKER), JSON.stringify({ id, name: entry.name, files: [] }));
  return folder;
}

module.exports = { syntheticModels, install, installModels, installRecognition, placeModel, RECOGNITION_ID, SEGMENTATION_ID, EMBEDDING_ID };
