'use strict';
// Puts one of the engine's generated GGUF test models (build tree, MURLEX_LLAMA_FIXTURE_DIR) into a
// data directory as an installed catalogue chat model, so "built-in" runs end to end through the
// real engine. The "chatml" model answers every chat turn with "[chat]".
const fs = require('node:fs');
const path = require('node:path');
const catalogue = require('../src/models/catalogue');

const fixtureDir = process.env.MURLEX_LLAMA_FIXTURE_DIR;
const engineProgram = process.env.MURLEX_ENGINE_BIN;
const CHAT_ANSWER = '[chat]';

function fixturePath(name = 'chatml') {
  return fixtureDir ? path.join(fixtureDir, `${name}.gguf`) : null;
}

// Why a test of the local model cannot run here, or false.
const missing = !engineProgram ? 'no engine in this build'
  : !fixtureDir || !fs.existsSync(fixturePath()) ? 'the GGUF test models are not built' : false;

function installChatModel(dataDir, { id = 'qwen3.5-2b-q4km', fixture = 'chatml' } = {}) {
  const entry = catalogue.CATALOGUE.find((item) => item.id === id);
  if (!entry) throw new Error(`no catalogue entry ${id}`);
  const folder = path.join(dataDir, 'models', id);
  fs.mkdirSync(folder, { recursive: true });
  fs.copyFileSync(fixturePath(fixture), path.join(folder, entry.files[0]));
  fs.writeFileSync(path.join(folder, '.murlex.json'), JSON.stringify({ id, name: entry.name, kind: entry.kind, files: [] }));
  return path.join(folder, entry.files[0]);
}

module.exports = { missing, installChatModel, fixturePath, CHAT_ANSWER, engineProgram };
