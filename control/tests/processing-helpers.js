'use strict';
// Shared by the post-meeting processing tests: a data directory whose model library holds the
// synthetic recognition, segmentation and embedding models under catalogue ids (as if downloaded),
// meetings seeded straight into the store with their WAV files, and a 16 kHz test signal.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./fake-host');
const { openStore } = require('../src/store/db');
const { wavHeader } = require('../src/recording/wav');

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

function install(modelsDir, id, files) {
  const folder = path.join(modelsDir, id);
  fs.mkdirSync(folder, { recursive: true });
  for (const [name, from] of Object.entries(files)) fs.copyFileSync(from, path.join(folder, name));
  fs.writeFileSync(path.join(folder, '.murlex.json'), JSON.stringify({ id, name: id, files: [] }));
}

// Installs the fixture models; `skip` leaves some out (to see "model.required").
function installModels(dataDir, { skip = [] } = {}) {
  const from = syntheticModels();
  const models = path.join(dataDir, 'models');
  const transducer = path.join(from, 'synthetic-transducer');
  if (!skip.includes(RECOGNITION_ID)) {
    install(models, RECOGNITION_ID, {
      'encoder.int8.onnx': path.join(transducer, 'encoder.onnx'),
      'decoder.int8.onnx': path.join(transducer, 'decoder.onnx'),
      'joiner.int8.onnx': path.join(transducer, 'joiner.onnx'),
      'tokens.txt': path.join(transducer, 'tokens.txt'),
    });
  }
  if (!skip.includes(SEGMENTATION_ID)) install(models, SEGMENTATION_ID, { 'model.onnx': path.join(from, 'synthetic-segmentation.onnx') });
  if (!skip.includes(EMBEDDING_ID)) {
    install(models, EMBEDDING_ID, { '3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx': path.join(from, 'synthetic-embedding.onnx') });
  }
}

// PCM16 of `pattern`: [[seconds, amplitude, toneHz?], ...]; amplitude 0 is silence, else uniform
// noise from a fixed seed, or a sine tone when a frequency is given (a "voice" of another
// colour for the synthetic embedding). The synthetic recognizer hears "hello world" in either.
function signal(pattern) {
  let seed = 12345;
  const random = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const parts = pattern.map(([seconds, amplitude, tone]) => {
    const samples = Math.round(seconds * 16000);
    const buffer = Buffer.alloc(samples * 2);
    for (let i = 0; i < samples; i += 1) {
      const value = !amplitude ? 0 : tone ? Math.sin((2 * Math.PI * tone * i) / 16000) : random() * 2 - 1;
      buffer.writeInt16LE(Math.round(value * amplitude * 32767), i * 2);
    }
    return buffer;
  });
  return Buffer.concat(parts);
}

// A finished meeting with its live segments and, optionally, WAV files per track.
function seedMeeting(dataDir, { id = 'm1', title = 'Design review', language = 'en', segments = [], audio = {}, summary = null } = {}) {
  const store = openStore(dataDir);
  try {
    const folder = path.join(dataDir, 'recordings', id);
    fs.mkdirSync(folder, { recursive: true });
    const audioFiles = {};
    let duration = 0;
    for (const [track, pcm] of Object.entries(audio)) {
      const file = path.join(folder, `${track}.wav`);
      fs.writeFileSync(file, Buffer.concat([wavHeader(pcm.length), pcm]));
      audioFiles[track] = file;
      duration = Math.max(duration, Math.round(pcm.length / 32));
    }
    const now = Date.now();
    store.db.prepare(`INSERT INTO meetings (id, title, created_at, started_at, ended_at, duration_ms, status, source, language, folder, data, updated_at)
        VALUES (?, ?, ?, ?, ?, ?, 'recorded', 'record', ?, ?, ?, ?)`)
      .run(id, title, now, now, now + duration, duration, language, folder, JSON.stringify({ audio_files: audioFiles }), now);
    const insert = store.db.prepare(`INSERT INTO segments (id, meeting_id, seq, track, start_ms, end_ms, speaker, text, data)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`);
    store.db.transaction(() => {
      segments.forEach((segment, index) => insert.run(segment.id || `${id}-s${index + 1}`, id, index + 1, segment.track || 'mic',
        segment.start_ms, segment.end_ms, segment.speaker || '', segment.text, JSON.stringify({ version: 'live', revision: 1 })));
    })();
    if (summary) store.processing.saveSummary(id, summary);
  } finally {
    store.close();
  }
  return id;
}

function eventsOf(host, type, meetingId) {
  return host.events.map((line) => line.event).filter((event) => event.type === type && (!meetingId || event.payload.meeting_id === meetingId));
}

module.exports = { installModels, signal, seedMeeting, eventsOf, syntheticModels, RECOGNITION_ID, SEGMENTATION_ID, EMBEDDING_ID };
