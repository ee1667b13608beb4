'use strict';
// Refinement of a saved meeting: each track's WAV is split into speaker turns by the engine's
// diarization, every turn is decoded again with the refinement model, and the result replaces the
// current transcript (the live one is kept as the original). The work runs on an engine process
// of its own, so live captions never wait behind it and a cancel can end it at once.
const fs = require('node:fs');
const os = require('node:os');
const { EngineWorker } = require('../workers/engine');
const { ControlError } = require('../errors');
const { readWavInfo, HEADER_BYTES, SAMPLE_RATE } = require('../recording/wav');

const TRACKS = ['mic', 'system'];
const BYTES_PER_MS = (SAMPLE_RATE * 2) / 1000;
// Turns closer than this of one speaker are decoded together (up to the clip length).
const JOIN_GAP_MS = 800;
// An embedding of a speaker in one chunk uses at most this much of their speech, in at most
// this many voiceprint windows.
const EMBED_MS = 30 * 1000;
const MAX_EMBED_WINDOWS = 8;

// The advanced settings' diarization and refinement values, as the work below uses them (the
// engine takes at most 600 s of PCM a request, so a chunk never exceeds that).
const DEFAULTS = {
  windowMs: 60000, overlapMs: 5000, timeoutMs: 300000, threshold: 0.5, minDurationOn: 0.3, minDurationOff: 0.5,
  embedWindowMs: 1500, similarity: 0.6, maxAutoSpeakers: 8, minAutoWindows: 2, minAutoDurationMs: 2000,
  tolerance: 0.05, clipMs: 30000, maxRefineMs: 14400 * 1000, numSpeakers: -1,
};

function refinementSettings(advanced = {}) {
  const d = advanced.diarization || {};
  const num = (value, fallback) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
  return {
    windowMs: Math.min(600000, num(d.diarization_chunk_ms, DEFAULTS.windowMs)),
    overlapMs: num(d.diarization_overlap_ms, DEFAULTS.overlapMs),
    timeoutMs: num(d.diarization_timeout_seconds, DEFAULTS.timeoutMs / 1000) * 1000,
    threshold: num(d.cluster_threshold, DEFAULTS.threshold),
    minDurationOn: num(d.min_duration_on, DEFAULTS.minDurationOn),
    minDurationOff: num(d.min_duration_off, DEFAULTS.minDurationOff),
    embedWindowMs: num(d.embedding_window_ms, DEFAULTS.embedWindowMs),
    similarity: num(d.online_similarity_threshold, DEFAULTS.similarity),
    maxAutoSpeakers: num(d.max_auto_speakers, DEFAULTS.maxAutoSpeakers),
    minAutoWindows: num(d.min_auto_speaker_windows, DEFAULTS.minAutoWindows),
    minAutoDurationMs: num(d.min_auto_speaker_duration_ms, DEFAULTS.minAutoDurationMs),
    tolerance: num(d.auto_cluster_score_tolerance, DEFAULTS.tolerance),
    clipMs: num(advanced.asr && advanced.asr.refined_window_seconds, DEFAULTS.clipMs / 1000) * 1000,
    maxRefineMs: num(advanced.refinement && advanced.refinement.max_refine_seconds, DEFAULTS.maxRefineMs / 1000) * 1000,
    numSpeakers: num(d.num_speakers, DEFAULTS.numSpeakers),
  };
}

// Progress is reported in percent: the recognition model loaded at 2 (one engine request that
// tells nothing on the way), diarization up to 30, decoding up to 95, saving the rest.
const MODEL_LOADED = 2;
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

// Chunk starts of a track: chunks of windowMs, each overlapping the previous by overlapMs.
function chunkStarts(durationMs, windowMs, overlapMs) {
  const step = Math.max(1000, windowMs - Math.max(0, Math.min(overlapMs, windowMs / 2)));
  const starts = [0];
  while (starts[starts.length - 1] + windowMs < durationMs) starts.push(starts[starts.length - 1] + step);
  return starts;
}

// Without a fixed speaker count, a "speaker" with too little speech (less than the minimum
// duration, or than the minimum number of voiceprint windows) is a fragment of someone else, and
// beyond the maximum count the quietest speakers are: their turns go to the nearest turn's
// speaker among those kept.
function settleAutoSpeakers(turns, settings) {
  const speech = new Map();
  for (const turn of turns) speech.set(turn.speaker, (speech.get(turn.speaker) || 0) + (turn.end_ms - turn.start_ms));
  const floor = Math.max(settings.minAutoDurationMs, settings.minAutoWindows * settings.embedWindowMs);
  const ranked = [...speech.entries()].sort((a, b) => b[1] - a[1]);
  let kept = ranked.filter(([, ms]) => ms >= floor).map(([speaker]) => speaker);
  if (!kept.length) return turns;
  kept = kept.slice(0, Math.max(1, settings.maxAutoSpeakers));
  const keep = new Set(kept);
  const anchors = turns.filter((turn) => keep.has(turn.speaker));
  return turns.map((turn) => {
    if (keep.has(turn.speaker)) return turn;
    const middle = (turn.start_ms + turn.end_ms) / 2;
    let best = anchors[0];
    let distance = Infinity;
    for (const anchor of anchors) {
      const d = middle < anchor.start_ms ? anchor.start_ms - middle : middle > anchor.end_ms ? middle - anchor.end_ms : 0;
      if (d < distance) { distance = d; best = anchor; }
    }
    return { ...turn, speaker: best.speaker };
  });
}

class Refinement {
  constructor(ctx, task, { meetingId, audioFiles, recognition, diarization, numSpeakers, emit, settings = refinementSettings(), worker = null }) {
    this.ctx = ctx;
    this.task = task;
    this.meetingId = meetingId;
    this.audioFiles = audioFiles;
    this.recognition = recognition;
    this.diarization = diarization;
    this.settings = settings;
    // A count asked for with this refinement wins; else a fixed count from the settings.
    this.numSpeakers = numSpeakers > 0 ? numSpeakers : (settings.numSpeakers > 0 ? settings.numSpeakers : 0);
    this.emit = emit;
    this.worker = worker || new EngineWorker({ name: 'refine', program: ctx.workers.speech.program, env: ctx.env, log: ctx.log });
    task.onCancel(() => { this.worker.close().catch(() => {}); });
    this.percent = 0;
  }

  progress(percent, stage) {
    this.percent = Math.max(this.percent, Math.min(99, Math.round(percent)));
    this.emit('refinement.progress', { meeting_id: this.meetingId, completed: this.percent, total: 100, stage: STAGES[stage] });
  }

  async request(type, payload, options = {}) {
    await this.task.step();
    const result = await this.worker.request(type, payload, options);
    await this.task.step();
    return result;
  }

  // One chunk's diarization, given up after the chunk timeout: the hung engine is ended (the
  // recognizer is loaded again before decoding) and the chunk stays undivided (null).
  // onShare(share): how far the engine is with the chunk (its "speaker.progress" events).
  async diarizeChunk(pcm, onShare = () => {}) {
    const onEvent = (event, type) => {
      const share = Number(event.share);
      if (type === 'speaker.progress' && Number.isFinite(share)) onShare(Math.max(0, Math.min(1, share)));
    };
    const request = this.request('speaker.diarize', {
      segmentation_path: this.diarization.segmentation,
      embedding_path: this.diarization.embedding,
      num_speakers: this.numSpeakers > 0 ? this.numSpeakers : -1,
      threshold: this.settings.threshold,
      min_duration_on: this.settings.minDurationOn,
      min_duration_off: this.settings.minDurationOff,
      sample_rate: SAMPLE_RATE,
      pcm: pcm.toString('base64'),
    }, { onEvent });
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(() => resolve('late'), this.settings.timeoutMs); });
    try {
      const result = await Promise.race([request, late]);
      if (result !== 'late') return result;
    } finally {
      clearTimeout(timer);
    }
    request.catch(() => {});
    await this.worker.abort();
    this.ctx.log(`speaker diarization of a chunk of ${this.meetingId} took longer than ${Math.round(this.settings.timeoutMs / 1000)} s; the chunk stays undivided`);
    return null;
  }

  // onWindow(share): called as a chunk goes on (share of it done) and once it is done (no share).
  async diarizeTrack(file, info, speakers, onWindow) {
    const turns = [];
    const { windowMs, overlapMs } = this.settings;
    const starts = chunkStarts(info.durationMs, windowMs, overlapMs);
    for (let w = 0; w < starts.length; w += 1) {
      const from = starts[w];
      // Of two overlapping chunks, each keeps the turns on its side of the overlap's middle.
      const keepFrom = w === 0 ? 0 : (from + (starts[w - 1] + windowMs)) / 2;
      const keepTo = w === starts.length - 1 ? Infinity : (starts[w + 1] + from + windowMs) / 2;
      const pcm = readPcm(file, info, from, from + windowMs);
      if (pcm.length < SAMPLE_RATE) { onWindow(); continue; }
      const result = await this.diarizeChunk(pcm, (share) => onWindow(share));
      if (result === null) {
        const last = turns.length ? turns[turns.length - 1].speaker : 0;
        if (!speakers.length) speakers.push([]);
        turns.push({ speaker: last, start_ms: Math.max(from, keepFrom), end_ms: Math.min(from + pcm.length / BYTES_PER_MS, keepTo) });
        onWindow();
        continue;
      }
      const local = (result && Array.isArray(result.segments) ? result.segments : [])
        .filter((s) => Number.isFinite(s.start_ms) && Number.isFinite(s.end_ms) && s.end_ms > s.start_ms);
      const mapping = starts.length === 1 ? null : await this.linkSpeakers(pcm, local, speakers);
      for (const segment of local) {
        const start = Math.max(from + segment.start_ms, keepFrom);
        const end = Math.min(from + segment.end_ms, keepTo);
        if (end <= start) continue;
        turns.push({ speaker: mapping ? mapping.get(segment.speaker) : segment.speaker, start_ms: start, end_ms: end });
      }
      onWindow();
    }
    turns.sort((a, b) => a.start_ms - b.start_ms);
    return turns;
  }

  // A voiceprint of one speaker of a chunk: the mean of the embeddings of voiceprint windows cut
  // from their speech (a speaker with less than one window is embedded whole).
  async voiceprint(speech) {
    const windowBytes = Math.max(2, Math.floor(this.settings.embedWindowMs * BYTES_PER_MS / 2) * 2);
    const pieces = [];
    for (let at = 0; at + windowBytes <= speech.length && pieces.length < MAX_EMBED_WINDOWS; at += windowBytes) {
      pieces.push(speech.subarray(at, at + windowBytes));
    }
    if (!pieces.length) pieces.push(speech);
    let sum = null;
    let count = 0;
    for (const piece of pieces) {
      try {
        const result = await this.request('speaker.embed', { path: this.diarization.embedding, sample_rate: SAMPLE_RATE, pcm: piece.toString('base64') });
        const vector = Array.isArray(result?.embedding) ? result.embedding : null;
        if (!vector) continue;
        sum = sum ? sum.map((value, i) => value + (vector[i] || 0)) : vector.slice();
        count += 1;
      } catch (error) {
        if (this.task.cancelled) throw error;
      }
    }
    return count ? sum.map((value) => value / count) : null;
  }

  // Speaker numbers of one chunk are the library's own: a voice is matched to the speakers of
  // earlier chunks by its voiceprint when the similarity reaches the verification threshold, so
  // one person keeps one number across the meeting. Scores within the tolerance of the best one
  // go to the speaker heard most so far (a new fragment of a voice is rarely the main speaker's
  // rival).
  async linkSpeakers(pcm, segments, speakers) {
    const mapping = new Map();
    speakers.heard = speakers.heard || [];
    for (const number of [...new Set(segments.map((s) => s.speaker))]) {
      const parts = [];
      let length = 0;
      let spoken = 0;
      for (const segment of segments.filter((s) => s.speaker === number)) {
        spoken += segment.end_ms - segment.start_ms;
        if (length >= EMBED_MS * BYTES_PER_MS) continue;
        const piece = pcm.subarray(Math.floor(segment.start_ms * BYTES_PER_MS / 2) * 2, Math.floor(segment.end_ms * BYTES_PER_MS / 2) * 2);
        parts.push(piece);
        length += piece.length;
      }
      const embedding = await this.voiceprint(Buffer.concat(parts)); // null: too short to tell, a speaker of its own
      let best = -1;
      if (embedding) {
        const scored = speakers.map((known, index) => ({ index, score: cosine(known, embedding) }))
          .filter((entry) => entry.score >= this.settings.similarity);
        if (scored.length) {
          const top = Math.max(...scored.map((entry) => entry.score));
          const close = scored.filter((entry) => entry.score >= top - this.settings.tolerance);
          close.sort((a, b) => (speakers.heard[b.index] || 0) - (speakers.heard[a.index] || 0) || b.score - a.score);
          best = close[0].index;
        }
      }
      if (best < 0) { speakers.push(embedding || []); best = speakers.length - 1; }
      speakers.heard[best] = (speakers.heard[best] || 0) + spoken;
      mapping.set(number, best);
    }
    return mapping;
  }

  async loadRecognizer() {
    const load = await this.request('asr.load', {
      path: this.recognition.path,
      kind: this.recognition.kind,
      language: this.recognition.language || 'auto',
      files: this.recognition.files || [],
      hotwords: [],
      threads: Math.max(1, Math.min(4, Math.floor(os.cpus().length / 2))),
    });
    this.loadedGeneration = this.worker.processGeneration;
    return load;
  }

  async run() {
    const tracks = TRACKS.filter((track) => this.audioFiles[track]);
    const infos = tracks.map((track) => ({ track, file: this.audioFiles[track], info: readWavInfo(this.audioFiles[track]) }));
    const longest = Math.max(0, ...infos.map(({ info }) => info.durationMs));
    if (longest > this.settings.maxRefineMs) {
      throw new ControlError('error.refinement.too_long',
        `This recording is ${Math.round(longest / 1000)} s long, more than the ${Math.round(this.settings.maxRefineMs / 1000)} s refinement allows.`,
        { duration_ms: longest, max_refine_seconds: Math.round(this.settings.maxRefineMs / 1000) });
    }
    this.emit('refinement.started', { meeting_id: this.meetingId, completed: 0, total: 100, stage: STAGES.diarize });
    const load = await this.loadRecognizer();
    this.progress(MODEL_LOADED, 'diarize');
    // Clips are at most the refinement window, and never longer than the model takes.
    const modelMs = Math.round((Number(load?.max_speech_seconds) || 20) * 1000);
    const maxMs = Math.max(1000, Math.min(60000, modelMs, this.settings.clipMs));

    const windowCount = infos.reduce((sum, { info }) => sum + chunkStarts(info.durationMs, this.settings.windowMs, this.settings.overlapMs).length, 0);
    let windowsDone = 0;
    const perTrack = [];
    for (const { track, file, info } of infos) {
      const speakers = [];
      let turns = await this.diarizeTrack(file, info, speakers, (share) => {
        if (share === undefined) windowsDone += 1;
        const done = windowsDone + (share === undefined ? 0 : share);
        const percent = MODEL_LOADED + (done / windowCount) * (30 - MODEL_LOADED);
        // Within a chunk only a new whole percent is told.
        if (share !== undefined && Math.round(percent) <= this.percent) return;
        this.progress(percent, 'diarize');
      });
      if (!(this.numSpeakers > 0)) turns = settleAutoSpeakers(turns, this.settings);
      perTrack.push({ track, file, info, clips: clipsOf(turns, maxMs) });
    }
    // A chunk that timed out ended the engine: the recognizer is loaded again.
    if (this.worker.processGeneration !== this.loadedGeneration) await this.loadRecognizer();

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

module.exports = { Refinement, clipsOf, chunkStarts, settleAutoSpeakers, refinementSettings, STAGES };
