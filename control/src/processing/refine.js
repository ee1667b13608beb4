'use strict';
// Refinement of a saved meeting: each track's WAV is split into speaker turns by the engine's
// diarization, every turn is decoded again with the refinement model, and the result replaces the
// current transcript (the live one is kept as the original). The work runs on an engine process
// of its own, so live captions never wait behind it and a cancel can end it at once.
const fs = require('node:fs');
const os = require('node:os');
const { EngineWorker } = require('../workers/engine');
const { readWavInfo, HEADER_BYTES, SAMPLE_RATE } = require('../recording/wav');

const TRACKS = ['mic', 'system'];
const BYTES_PER_MS = (SAMPLE_RATE * 2) / 1000;
// The engine takes at most 600 s of PCM a request; diarization runs on 5-minute windows.
const WINDOW_MS = 5 * 60 * 1000;
// Turns closer than this of one speaker are decoded together (up to the model's clip length).
const JOIN_GAP_MS = 800;
// An embedding of a speaker in one window uses at most this much of their speech.
const EMBED_MS = 30 * 1000;
const SAME_SPEAKER = 0.5;

// Progress is reported in percent: diarization up to 30, decoding up to 95, saving the rest.
const STAGES = { diarize: '正在区分说话人', decode: '正在精修转写', save: '正在保存精修结果' };

function readPcm(file, info, fromMs, toMs) {
  const start = HEADER_BYTES + Math.floor(fromMs * BYTES_PER_MS / 2) * 2;
  const end = Math.min(HEADER_BYTES + info.dataBytes, HEADER_BYTES + Math.floor(toMs * BYTES_PER_MS / 2) * 2);
  const length = Math.max(0, end - start);
  const buffer = Buffer.alloc(length);
  if (!length) return buffer;
  const fd = fs.openSync(file, 'r');
  try { fs.readSync(fd, buffer, 0, length, start); } finally { fs.closeSync(fd); }
  return buffer;
}

function cosine(a, b) {
  let dot = 0; let na = 0; let nb = 0;
  for (let i = 0; i < Math.min(a.length, b.length); i += 1) { dot += a[i] * b[i]; na += a[i] * a[i]; nb += b[i] * b[i]; }
  return na && nb ? dot / Math.sqrt(na * nb) : 0;
}

// Turns of one speaker joined into clips no longer than maxMs; a longer turn is cut into pieces.
function clipsOf(turns, maxMs) {
  const clips = [];
  for (const turn of turns) {
    const last = clips[clips.length - 1];
    if (last && last.speaker === turn.speaker && turn.start_ms - last.end_ms <= JOIN_GAP_MS
      && turn.end_ms - last.start_ms <= maxMs) {
      last.end_ms = Math.max(last.end_ms, turn.end_ms);
      continue;
    }
    for (let at = turn.start_ms; at < turn.end_ms; at += maxMs) {
      clips.push({ speaker: turn.speaker, start_ms: at, end_ms: Math.min(turn.end_ms, at + maxMs) });
    }
  }
  return clips.filter((clip) => clip.end_ms - clip.start_ms >= 100);
}

class Refinement {
  constructor(ctx, task, { meetingId, audioFiles, recognition, diarization, numSpeakers, emit }) {
    this.ctx = ctx;
    this.task = task;
    this.meetingId = meetingId;
    this.audioFiles = audioFiles;
    this.recognition = recognition;
    this.diarization = diarization;
    this.numSpeakers = numSpeakers;
    this.emit = emit;
    this.worker = new EngineWorker({ name: 'refine', program: ctx.workers.speech.program, env: ctx.env, log: ctx.log });
    task.onCancel(() => { this.worker.close().catch(() => {}); });
    this.percent = 0;
  }

  progress(percent, stage) {
    this.percent = Math.max(this.percent, Math.min(99, Math.round(percent)));
    this.emit('refinement.progress', { meeting_id: this.meetingId, completed: this.percent, total: 100, stage: STAGES[stage] });
  }

  async request(type, payload) {
    await this.task.step();
    const result = await this.worker.request(type, payload);
    await this.task.step();
    return result;
  }

  async diarizeTrack(file, info, speakers, onWindow) {
    const turns = [];
    const windows = Math.max(1, Math.ceil(info.durationMs / WINDOW_MS));
    for (let w = 0; w < windows; w += 1) {
      const from = w * WINDOW_MS;
      const pcm = readPcm(file, info, from, from + WINDOW_MS);
      if (pcm.length < SAMPLE_RATE) { onWindow(); continue; }
      const result = await this.request('speaker.diarize', {
        segmentation_path: this.diarization.segmentation,
        embedding_path: this.diarization.embedding,
        num_speakers: this.numSpeakers > 0 ? this.numSpeakers : -1,
        sample_rate: SAMPLE_RATE,
        pcm: pcm.toString('base64'),
      });
      const local = (result && Array.isArray(result.segments) ? result.segments : [])
        .filter((s) => Number.isFinite(s.start_ms) && Number.isFinite(s.end_ms) && s.end_ms > s.start_ms);
      const mapping = windows === 1 ? null : await this.linkSpeakers(pcm, local, speakers);
      for (const segment of local) {
        turns.push({
          speaker: mapping ? mapping.get(segment.speaker) : segment.speaker,
          start_ms: from + segment.start_ms,
          end_ms: from + segment.end_ms,
        });
      }
      onWindow();
    }
    return turns;
  }

  // Speaker numbers of one window are the library's own: a voice is matched to the speakers of
  // earlier windows by its embedding, so one person keeps one number across the meeting.
  async linkSpeakers(pcm, segments, speakers) {
    const mapping = new Map();
    for (const number of [...new Set(segments.map((s) => s.speaker))]) {
      const parts = [];
      let length = 0;
      for (const segment of segments.filter((s) => s.speaker === number)) {
        if (length >= EMBED_MS * BYTES_PER_MS) break;
        const piece = pcm.subarray(Math.floor(segment.start_ms * BYTES_PER_MS / 2) * 2, Math.floor(segment.end_ms * BYTES_PER_MS / 2) * 2);
        parts.push(piece);
        length += piece.length;
      }
      let embedding = null;
      try {
        const result = await this.request('speaker.embed', {
          path: this.diarization.embedding, sample_rate: SAMPLE_RATE, pcm: Buffer.concat(parts).toString('base64'),
        });
        embedding = Array.isArray(result?.embedding) ? result.embedding : null;
      } catch (error) {
        if (this.task.cancelled) throw error;
        embedding = null; // too short to tell: a speaker of its own
      }
      let best = -1; let bestScore = SAME_SPEAKER;
      if (embedding) {
        speakers.forEach((known, index) => {
          const score = cosine(known, embedding);
          if (score >= bestScore) { best = index; bestScore = score; }
        });
      }
      if (best < 0) { speakers.push(embedding || []); best = speakers.length - 1; }
      mapping.set(number, best);
    }
    return mapping;
  }

  async run() {
    const tracks = TRACKS.filter((track) => this.audioFiles[track]);
    this.emit('refinement.started', { meeting_id: this.meetingId, completed: 0, total: 100, stage: STAGES.diarize });
    const load = await this.request('asr.load', {
      path: this.recognition.path,
      kind: this.recognition.kind,
      language: this.recognition.language || 'auto',
      files: this.recognition.files || [],
      hotwords: [],
      threads: Math.max(1, Math.min(4, Math.floor(os.cpus().length / 2))),
    });
    const maxMs = Math.max(1000, Math.min(60000, Math.round((Number(load?.max_speech_seconds) || 20) * 1000)));

    const infos = tracks.map((track) => ({ track, file: this.audioFiles[track], info: readWavInfo(this.audioFiles[track]) }));
    const windowCount = infos.reduce((sum, { info }) => sum + Math.max(1, Math.ceil(info.durationMs / WINDOW_MS)), 0);
    let windowsDone = 0;
    const perTrack = [];
    for (const { track, file, info } of infos) {
      const speakers = [];
      const turns = await this.diarizeTrack(file, info, speakers, () => {
        windowsDone += 1;
        this.progress((windowsDone / windowCount) * 30, 'diarize');
      });
      perTrack.push({ track, file, info, clips: clipsOf(turns, maxMs) });
    }

    const clipCount = perTrack.reduce((sum, entry) => sum + entry.clips.length, 0);
    let clipsDone = 0;
    const prefix = tracks.length > 1;
    const segments = [];
    for (const { track, file, info, clips } of perTrack) {
      for (const clip of clips) {
        const pcm = readPcm(file, info, clip.start_ms, clip.end_ms);
        const result = await this.request('asr.decode', { sample_rate: SAMPLE_RATE, pcm: pcm.toString('base64') });
        clipsDone += 1;
        this.progress(30 + (clipsDone / Math.max(1, clipCount)) * 65, 'decode');
        const text = typeof result?.text === 'string' ? result.text.trim() : '';
        if (!text) continue;
        const speaker = `${prefix ? `${track}-` : ''}spk-${clip.speaker + 1}`;
        segments.push({
          track,
          start_ms: clip.start_ms,
          end_ms: clip.end_ms,
          speaker,
          text,
          word_timestamps: Array.isArray(result?.words) ? result.words : [],
        });
      }
    }
    segments.sort((a, b) => a.start_ms - b.start_ms || a.track.localeCompare(b.track));
    this.progress(96, 'save');
    await this.task.step();
    return segments;
  }

  close() { return this.worker.close().catch(() => {}); }
}

module.exports = { Refinement, clipsOf, STAGES, WINDOW_MS };
