'use strict';
// Shared by the post-meeting processing tests: a data directory whose model library holds the
// synthetic recognition, segmentation and embedding models under catalogue ids (as if downloaded),
// meetings seeded straight into the store with their WAV files, and a 16 kHz test signal.
const fs = require('node:fs');
const path = require('node:path');
const { openStore } = require('../src/store/db');
const { wavHeader } = require('../src/recording/wav');

const { installModels, syntheticModels, RECOGNITION_ID, SEGMENTATION_ID, EMBEDDING_ID } = require('./model-fixtures');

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

// A meeting's audio with speech at 1.0-2.5 s and 4.5-5.5 s, in which the synthetic recognizer
// hears "hello world" each time, and live rows that cut both bursts into eight "hello world" each.
const TWO_BURSTS = [[1, 0], [1.5, 0.5], [2, 0], [1, 0.5], [1, 0]];
const FIRST_BURST = [900, 2600];
const SECOND_BURST = [4400, 5600];
function burstRows() {
  const rows = [];
  for (const [from, to] of [FIRST_BURST, SECOND_BURST]) {
    const step = (to - from) / 8;
    for (let i = 0; i < 8; i += 1) rows.push({ start_ms: Math.round(from + i * step), end_ms: Math.round(from + (i + 1) * step), text: 'hello world' });
  }
  return rows;
}

module.exports = { TWO_BURSTS, FIRST_BURST, SECOND_BURST, burstRows, installModels, signal, seedMeeting, eventsOf, syntheticModels, RECOGNITION_ID, SEGMENTATION_ID, EMBEDDING_ID };
