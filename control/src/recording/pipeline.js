'use strict';
// The live road of one track: the audio written to the track's WAV goes through voice-activity
// detection; each finished speech segment is recognised and committed ("final"); while speech
// goes on, a provisional line ("draft") follows it about once a second.
//
// Drafts decode each stretch of speech about once: once a second the open part of the segment is
// cut at its quietest moment of the last 0.6 s (a gap between words, as a rule) and that piece is
// decoded and kept; the short rest after the cut is decoded for the draft only. When the segment
// ends, its kept pieces stand and only what follows the last one is decoded, so the committed
// line costs little more than its last second. (Decoding the whole open segment every second cost
// 3 to 12 times the speech.) A segment whose pieces do not line up with it is decoded whole.
//
// The engine keeps one VAD stream per process, so each track runs its detector in its own small
// engine process; recognition shares the speech engine with the rest of the service.
const { randomUUID } = require('node:crypto');
const { EngineWorker } = require('../workers/engine');
const { levels } = require('./gain');

const SAMPLES_PER_MS = 16;
const DRAFT_INTERVAL_MS = 1000;
const FAILURES_BEFORE_GIVING_UP = 3;
// A quiet segment heard again is raised at most this much.
const QUIET_MAX_GAIN = 20;
// Draft pieces, in samples at 16 kHz.
const PIECE_MIN = 12800;      // the open part is cut into a piece once it is 0.8 s long
const PIECE_SHORTEST = 8000;  // a piece is at least 0.5 s
const CUT_WINDOW = 9600;      // the cut lies in the last 0.6 s of audio
const CUT_FRAME = 320;        // energy measured over 20 ms frames, every 5 ms
const TAIL_MIN = 4000;        // a rest after the cut shorter than 0.25 s waits for the next draft
const ALIGN_SLACK = 1600;     // the pieces and the committed segment may start 0.1 s apart

// Two recognised texts one after the other: a blank between them, except where either side is
// Chinese or Japanese (no blanks between words) or the second begins with punctuation.
function joinText(a, b) {
  if (!a) return b;
  if (!b) return a;
  const tight = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\u3000-\u303f\uff00-\uffef]/u;
  const last = String.fromCodePoint(a.codePointAt(/[\uDC00-\uDFFF]/.test(a[a.length - 1]) && a.length > 1 ? a.length - 2 : a.length - 1));
  if (tight.test(last) || tight.test(String.fromCodePoint(b.codePointAt(0))) || /^[\p{P}]/u.test(b) && !/^[(\[{"'“‘¿¡]/u.test(b)) return a + b;
  return `${a} ${b}`;
}

// The sample (timeline) at the middle of the quietest 20 ms frame (every 5 ms) of `pcm`, which starts at
// timeline sample `from`; the search covers frames wholly inside [lo, hi).
function quietestPoint(pcm, from, lo, hi) {
  const samples = new Int16Array(pcm.buffer, pcm.byteOffset, Math.floor(pcm.length / 2));
  let best = -1;
  let bestEnergy = Infinity;
  for (let start = Math.max(lo, from); start + CUT_FRAME <= Math.min(hi, from + samples.length); start += CUT_FRAME / 4) {
    let energy = 0;
    for (let i = start - from, end = i + CUT_FRAME; i < end; i += 1) energy += samples[i] * samples[i];
    // The later of equally quiet frames: the piece is as long as it can be.
    if (energy <= bestEnergy) { bestEnergy = energy; best = start + CUT_FRAME / 2; }
  }
  return best;
}

class TrackPipeline {
  // handlers: {onFinal(segment), onDraft(draft), onWarning(text), onSegmentDone(endMs) (optional: a
  // speech segment's recognition ended, whatever it found: see processedMs())}
  // drafts: false for files (an import) where nobody watches the open segment.
  // chunkSeconds: audio is handed to voice detection once this much has gathered (0: as it comes);
  // the end of a stream hands over the rest.
  // quiet: {enabled, minSeconds, maxSeconds, levelRatio}: a segment of that length that the
  // recognizer found empty and that is quieter than levelRatio of the track's speech is raised to
  // that level and recognised once more.
  // startSample: where on the track's timeline the first pushed audio lies (a recovered recording
  // transcribes its tail from the end of its last stored segment).
  // vadWorker: an engine process started beforehand for voice detection (the pipeline then owns it);
  // else the pipeline starts its own.
  constructor({ track, program, env, log, vadPath, vadSettings, recognizer, handlers, drafts = true, chunkSeconds = 0, quiet = null, startSample = 0, vadWorker = null }) {
    this.track = track;
    this.chunkBytes = Math.max(0, Math.round(chunkSeconds * 16000)) * 2;
    this.quiet = quiet;
    this.speechLevel = 0;       // running loudness of the recognised speech of this track
    this.log = log;
    this.vadPath = vadPath;
    this.vadSettings = vadSettings;
    this.recognizer = recognizer;
    this.handlers = handlers;
    this.vad = vadWorker || new EngineWorker({ name: `vad-${track}`, program, log, env });
    this.pending = [];          // PCM not yet given to the detector
    this.pendingBytes = 0;
    this.fedSamples = startSample;   // timeline samples given to the detector
    this.streamOffset = startSample; // timeline sample where the detector's current stream began
    this.vadReady = null;       // promise of the current stream's load
    this.feeding = null;        // the feed in flight
    this.history = [];          // [{start, buf}] recent audio for drafts and segment cuts
    this.historySamples = startSample;
    this.speechStart = -1;      // timeline sample where the ongoing speech began
    this.openId = null;         // segment id the ongoing speech will commit under
    this.draftBusy = false;
    this.draftShown = false;
    this.pieces = [];           // [{from, to, text, words}] decoded pieces of the open segment
    this.pieceCut = -1;         // timeline sample where the open segment's undecoded part begins
    this.pieceGeneration = 0;   // grows when the pieces are taken or dropped
    this.decodedSamples = 0;    // audio given to the recognizer, drafts included (for figures)
    this.recognition = Promise.resolve();
    this.pendingFinals = 0;
    this.unfinished = [];       // timeline samples where the segments waiting for recognition begin
    this.failedInARow = 0;
    this.closed = false;
    this.cancelled = false;     // called off: see cancel()
    this.draftTimer = drafts ? setInterval(() => this.draft(), DRAFT_INTERVAL_MS) : null;
    if (this.draftTimer) this.draftTimer.unref();
  }

  // Resolves when the detector has taken everything pushed so far and at most `backlog` speech
  // segments wait for recognition: lets a file be fed as fast as it is processed, not faster.
  async settle(backlog = 2) {
    while (this.feeding) await this.feeding;
    while (this.pendingFinals > backlog) await this.recognition;
  }

  // Timeline milliseconds before which the audio pushed is through: detected, and its speech
  // recognised. An open speech segment or one waiting for recognition holds it at its start.
  processedMs() {
    let samples = this.fedSamples;
    if (this.speechStart >= 0) samples = Math.min(samples, this.speechStart);
    if (this.unfinished.length) samples = Math.min(samples, this.unfinished[0]);
    return samples / SAMPLES_PER_MS;
  }

  // loaded: the promise of a "vad.load" of these very settings already sent to the pipeline's
  // worker (loaded ahead), taken for the load instead of sending another.
  loadVad(loaded = null) {
    this.streamOffset = this.fedSamples;
    this.vadReady = loaded || this.vad.request('vad.load', { path: this.vadPath, ...this.vadSettings });
    this.vadReady.catch((error) => this.log(`[${this.track}] voice detection could not load: ${error.message}`));
    return this.vadReady;
  }

  // Audio just appended to the track (silence filling a gap included), in timeline order.
  push(pcm) {
    if (this.closed || !pcm || pcm.length === 0) return;
    const start = this.historySamples;
    this.history.push({ start, buf: pcm });
    this.historySamples += pcm.length / 2;
    this.trimHistory();
    this.pending.push(pcm);
    this.pendingBytes += pcm.length;
    if (!this.feeding && this.pendingBytes >= this.chunkBytes) this.feeding = this.feedLoop();
  }

  // Hands what gathered below a whole chunk to the detector (end of a stream).
  async drain() {
    while (this.feeding) await this.feeding;
    if (this.pendingBytes > 0) {
      this.feeding = this.feedLoop(true);
      await this.feeding;
    }
  }

  // Keeps what an open segment can still need: the ongoing speech, at most the longest clip.
  trimHistory() {
    const keepSeconds = Math.max(this.recognizer ? this.recognizer.maxSpeechSeconds : 20, this.vadSettings.max_speech_duration || 20) + 5;
    let keepFrom = this.historySamples - keepSeconds * 16000;
    if (this.speechStart >= 0) keepFrom = Math.min(keepFrom, this.speechStart);
    while (this.history.length > 1 && this.history[0].start + this.history[0].buf.length / 2 <= keepFrom) this.history.shift();
  }

  // PCM of timeline samples [from, to) from the recent audio.
  slice(from, to) {
    const parts = [];
    for (const { start, buf } of this.history) {
      const end = start + buf.length / 2;
      if (end <= from || start >= to) continue;
      parts.push(buf.subarray((Math.max(from, start) - start) * 2, (Math.min(to, end) - start) * 2));
    }
    return Buffer.concat(parts);
  }

  async feedLoop(all = false) {
    try {
      while (this.pendingBytes > 0 && (all || this.pendingBytes >= this.chunkBytes)) {
        const pcm = Buffer.concat(this.pending);
        this.pending = [];
        this.pendingBytes = 0;
        await this.feed(pcm);
      }
    } finally {
      this.feeding = null;
    }
  }

  async feed(pcm) {
    try {
      if (!this.vadReady || this.vadBroken) { this.vadBroken = false; this.loadVad(); }
      await this.vadReady;
      const answer = await this.vad.request('vad.feed', { sample_rate: 16000, pcm: pcm.toString('base64'), with_state: true });
      this.fedSamples += pcm.length / 2;
      this.onVadAnswer(answer);
    } catch (error) {
      // A detector that failed (its process died, or it never loaded) gets a new stream that
      // begins here; the audio of this feed is still in the WAV.
      this.fedSamples += pcm.length / 2;
      this.vadBroken = true;
      this.speechStart = -1;
      this.log(`[${this.track}] voice detection failed: ${error.message}`);
    }
  }

  onVadAnswer(answer, offset = this.streamOffset) {
    const segments = Array.isArray(answer) ? answer : (answer && Array.isArray(answer.segments) ? answer.segments : []);
    for (const segment of segments) this.commit(segment, offset);
    if (answer && !Array.isArray(answer)) {
      const start = Number.isInteger(answer.current_segment_start) && answer.current_segment_start >= 0 && answer.speech_detected
        ? offset + answer.current_segment_start : -1;
      if (start >= 0 && this.speechStart < 0 && !this.openId) this.openId = randomUUID();
      this.speechStart = start;
    }
  }

  // One finished speech segment: recognised in order, after the earlier ones of this track.
  commit(segment, offset) {
    const startMs = offset / SAMPLES_PER_MS + Number(segment.start_ms);
    const endMs = offset / SAMPLES_PER_MS + Number(segment.end_ms);
    const pcm = Buffer.from(String(segment.pcm || ''), 'base64');
    const id = this.openId || randomUUID();
    this.openId = null;
    const pieces = this.takePieces(Math.round(startMs * SAMPLES_PER_MS), Math.round(startMs * SAMPLES_PER_MS) + pcm.length / 2);
    this.pendingFinals += 1;
    this.unfinished.push(Math.round(startMs * SAMPLES_PER_MS));
    this.recognition = this.recognition
      .then(() => this.recognise({ id, startMs, endMs, pcm, pieces }))
      .catch((error) => this.log(`[${this.track}] committing a segment failed: ${error.message}`))
      .finally(() => {
        this.unfinished.shift(); // recognised in order: the first one waiting is this one
        this.pendingFinals -= 1;
        if (!this.cancelled) this.handlers.onSegmentDone?.();
      });
  }

  // A pause: the speech before it is committed now rather than after the resume. The detector's
  // tail is flushed and a new stream begins where the track goes on.
  async endStream() {
    await this.drain();
    if (this.closed || !this.vadReady || this.vadBroken) return;
    const offset = this.streamOffset;
    // Queued together, so no feed falls between the flush and the reset.
    const flushing = this.vad.request('vad.flush', { with_state: true });
    const resetting = this.vad.request('vad.reset', {});
    this.streamOffset = this.fedSamples;
    try {
      this.onVadAnswer(await flushing, offset);
      await resetting;
    } catch (error) {
      this.vadBroken = true;
      this.log(`[${this.track}] voice detection could not start a new stream: ${error.message}`);
    }
  }

  // The decoded pieces that begin the segment [from, to) (timeline samples), and where the rest
  // of it begins; null when there are none or they do not line up with it. The open segment's
  // pieces are dropped either way: what speech follows starts afresh.
  takePieces(from, to) {
    const pieces = this.pieces;
    this.pieces = [];
    this.pieceCut = -1;
    this.pieceGeneration += 1;
    if (!pieces.length || Math.abs(pieces[0].from - from) > ALIGN_SLACK) return null;
    // A segment that ended in a pause: what a piece holds past its end is that pause (drafts go on
    // while the detector waits for it), so the piece stands. One the detector cut at its longest
    // clip goes on in the next segment: a piece reaching past it would say those words twice.
    const longest = Math.max(1, Number(this.vadSettings.max_speech_duration) || 20) * 16000;
    const paused = to - from < longest - 8000;
    const inside = [];
    for (const piece of pieces) {
      if (piece.from >= to - TAIL_MIN / 2 || (!paused && piece.to > to - TAIL_MIN / 2)) break;
      inside.push(piece);
    }
    if (!inside.length) return null;
    return { pieces: inside, rest: Math.min(to - from, Math.max(0, inside[inside.length - 1].to - from)) };
  }

  async decode(pcm, fromMs) {
    this.decodedSamples += pcm.length / 2;
    const result = await this.recognizer.decode(pcm);
    return {
      text: result.text,
      words: result.words.map((word) => ({ text: word.text, start_ms: fromMs + word.start_ms, end_ms: fromMs + word.end_ms })),
    };
  }

  // The segment's text: its decoded pieces and what follows them, or the whole clip.
  async decodeSegment(pcm, startMs, reuse) {
    if (!reuse) return this.decode(pcm, startMs);
    const restPcm = pcm.subarray(reuse.rest * 2);
    const rest = restPcm.length >= 2 * CUT_FRAME ? await this.decode(restPcm, startMs + reuse.rest / SAMPLES_PER_MS) : { text: '', words: [] };
    const all = [...reuse.pieces, rest];
    return { text: all.reduce((text, piece) => joinText(text, piece.text), ''), words: all.flatMap((piece) => piece.words) };
  }

  async recognise({ id, startMs, endMs, pcm, pieces }) {
    if (!this.recognizer || pcm.length === 0 || this.cancelled) return;
    let result = null;
    for (let attempt = 0; attempt < 2 && !result; attempt += 1) {
      try {
        // A retry decodes the whole clip.
        result = await this.decodeSegment(pcm, startMs, attempt === 0 ? pieces : null);
      } catch (error) {
        this.log(`[${this.track}] recognition failed (attempt ${attempt + 1}): ${error.message}`);
      }
    }
    if (result && !result.text) result = (await this.quietRetry(pcm, startMs)) || result;
    if (!result) {
      // The audio stays in the WAV; after a run of failures live captions stop for this track
      // (the transcript can be made after the meeting) instead of restarting the engine forever.
      this.failedInARow += 1;
      if (this.failedInARow >= FAILURES_BEFORE_GIVING_UP && this.recognizer) {
        this.recognizer = null;
        this.handlers.onWarning?.('Live recognition keeps failing; the recording goes on without captions.');
      }
      return;
    }
    this.failedInARow = 0;
    if (result.text && !result.quiet) {
      const { rms } = levels(pcm);
      this.speechLevel = this.speechLevel ? this.speechLevel * 0.8 + rms * 0.2 : rms;
    }
    const words = result.words.map((word) => ({
      text: word.text, start_ms: Math.round(word.start_ms), end_ms: Math.round(word.end_ms),
    }));
    if (result.text) {
      this.handlers.onFinal({ id, track: this.track, start_ms: Math.round(startMs), end_ms: Math.round(endMs), text: result.text, word_timestamps: words });
    }
    // The page keeps a provisional line that reaches past the committed one; this one was about
    // the same speech, so it goes (also when nothing was recognised).
    if (this.draftShown && (!result.text || this.draftEnd > endMs)) {
      this.handlers.onDraft({ id, track: this.track, start_ms: Math.round(startMs), end_ms: Math.round(endMs), text: '' });
    }
    this.draftShown = false;
  }

  // Quiet speech that the recognizer missed gets a second hearing at the track's speech level.
  async quietRetry(pcm, startMs) {
    const quiet = this.quiet;
    const seconds = pcm.length / 32000;
    if (!quiet || !quiet.enabled || !this.speechLevel || seconds < quiet.minSeconds || seconds > quiet.maxSeconds) return null;
    const { rms, count } = levels(pcm);
    if (!rms || rms >= quiet.levelRatio * this.speechLevel) return null;
    const gain = Math.min(QUIET_MAX_GAIN, this.speechLevel / rms);
    const louder = Buffer.alloc(count * 2);
    for (let i = 0; i < count; i += 1) louder.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(pcm.readInt16LE(i * 2) * gain))), i * 2);
    try {
      const result = await this.decode(louder, startMs);
      return result && result.text ? { ...result, quiet: true } : null;
    } catch (error) {
      this.log(`[${this.track}] quiet speech recognition failed: ${error.message}`);
      return null;
    }
  }

  // About once a second while speech goes on: the open part of the segment is cut into a decoded
  // piece and the short rest after the cut decoded for the draft (see the top of this file).
  async draft() {
    // Committed segments go first: a busy recognizer skips the provisional line.
    if (this.closed || this.draftBusy || !this.recognizer || this.speechStart < 0 || this.pendingFinals > 0) return;
    const from = this.speechStart;
    const to = this.fedSamples;
    if (to - from < 8000) return; // under half a second there is nothing worth showing
    const id = this.openId || (this.openId = randomUUID());
    if (this.pieceCut < from || (this.pieces.length && this.pieces[0].from !== from)) {
      // Another segment began: its pieces start afresh.
      this.pieces = [];
      this.pieceCut = from;
      this.pieceGeneration += 1;
    }
    const generation = this.pieceGeneration;
    const current = () => this.openId === id && !this.closed && this.pieceGeneration === generation;
    this.draftBusy = true;
    try {
      let cut = this.pieceCut;
      if (to - cut >= PIECE_MIN) {
        const pcm = this.slice(cut, to);
        const at = quietestPoint(pcm, cut, Math.max(cut + PIECE_SHORTEST, to - CUT_WINDOW), to);
        if (at > cut) {
          const piece = await this.decode(pcm.subarray(0, (at - cut) * 2), cut / SAMPLES_PER_MS);
          // Speech that ended meanwhile was committed under this id: its pieces went with it.
          if (!current()) return;
          this.pieces.push({ from: cut, to: at, ...piece });
          this.pieceCut = at;
          cut = at;
        }
      }
      let tail = '';
      if (to - cut >= TAIL_MIN) {
        tail = (await this.decode(this.slice(cut, to), cut / SAMPLES_PER_MS)).text;
        if (!current()) return;
      }
      const text = [...this.pieces.map((piece) => piece.text), tail].reduce(joinText, '');
      if (!text && !this.draftShown) return;
      this.draftShown = Boolean(text);
      this.draftEnd = to / SAMPLES_PER_MS;
      this.handlers.onDraft({ id, track: this.track, start_ms: Math.round(from / SAMPLES_PER_MS), end_ms: Math.round(to / SAMPLES_PER_MS), text });
    } catch (error) {
      this.log(`[${this.track}] draft recognition failed: ${error.message}`);
    } finally {
      this.draftBusy = false;
    }
  }

  // End of the track: everything pending goes through the detector, its tail is flushed and every
  // segment recognised; then the detector's process ends.
  async finish() {
    clearInterval(this.draftTimer);
    await this.drain();
    try {
      if (this.vadReady && !this.vadBroken) {
        await this.vadReady;
        const answer = await this.vad.request('vad.flush', { with_state: true });
        this.onVadAnswer(answer);
      }
    } catch (error) {
      this.log(`[${this.track}] voice detection flush failed: ${error.message}`);
    }
    this.closed = true;
    await this.recognition;
    await this.vad.close();
  }

  async close() {
    this.closed = true;
    clearInterval(this.draftTimer);
    await this.vad.close();
  }

  // The work was called off (a cancelled import): nothing more is detected or recognised, the
  // detector's process ends at once, and this resolves when the segment being decoded is done
  // (the recognizer's engine is shared with other work, so it is not stopped).
  async cancel() {
    this.cancelled = true;
    this.closed = true;
    clearInterval(this.draftTimer);
    this.pending = [];
    this.pendingBytes = 0;
    await this.vad.close();
    await this.recognition;
  }
}

module.exports = { TrackPipeline, joinText, quietestPoint };
