'use strict';
// The live road of one track: the audio written to the track's WAV goes through voice-activity
// detection; each finished speech segment is recognised and committed ("final"); while speech
// goes on, the open segment is decoded about once a second for a provisional line ("draft").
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

class TrackPipeline {
  // handlers: {onFinal(segment), onDraft(draft), onWarning(text)}
  // drafts: false for files (an import) where nobody watches the open segment.
  // chunkSeconds: audio is handed to voice detection once this much has gathered (0: as it comes);
  // the end of a stream hands over the rest.
  // quiet: {enabled, minSeconds, maxSeconds, levelRatio}: a segment of that length that the
  // recognizer found empty and that is quieter than levelRatio of the track's speech is raised to
  // that level and recognised once more.
  // startSample: where on the track's timeline the first pushed audio lies (a recovered recording
  // transcribes its tail from the end of its last stored segment).
  constructor({ track, program, env, log, vadPath, vadSettings, recognizer, handlers, drafts = true, chunkSeconds = 0, quiet = null, startSample = 0 }) {
    this.track = track;
    this.chunkBytes = Math.max(0, Math.round(chunkSeconds * 16000)) * 2;
    this.quiet = quiet;
    this.speechLevel = 0;       // running loudness of the recognised speech of this track
    this.log = log;
    this.vadPath = vadPath;
    this.vadSettings = vadSettings;
    this.recognizer = recognizer;
    this.handlers = handlers;
    this.vad = new EngineWorker({ name: `vad-${track}`, program, log, env });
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
    this.recognition = Promise.resolve();
    this.pendingFinals = 0;
    this.failedInARow = 0;
    this.closed = false;
    this.draftTimer = drafts ? setInterval(() => this.draft(), DRAFT_INTERVAL_MS) : null;
    if (this.draftTimer) this.draftTimer.unref();
  }

  // Resolves when the detector has taken everything pushed so far and at most `backlog` speech
  // segments wait for recognition: lets a file be fed as fast as it is processed, not faster.
  async settle(backlog = 2) {
    while (this.feeding) await this.feeding;
    while (this.pendingFinals > backlog) await this.recognition;
  }

  loadVad() {
    this.streamOffset = this.fedSamples;
    this.vadReady = this.vad.request('vad.load', { path: this.vadPath, ...this.vadSettings });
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
    this.pendingFinals += 1;
    this.recognition = this.recognition
      .then(() => this.recognise({ id, startMs, endMs, pcm }))
      .catch((error) => this.log(`[${this.track}] committing a segment failed: ${error.message}`))
      .finally(() => { this.pendingFinals -= 1; });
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

  async recognise({ id, startMs, endMs, pcm }) {
    if (!this.recognizer || pcm.length === 0) return;
    let result = null;
    for (let attempt = 0; attempt < 2 && !result; attempt += 1) {
      try {
        result = await this.recognizer.decode(pcm);
      } catch (error) {
        this.log(`[${this.track}] recognition failed (attempt ${attempt + 1}): ${error.message}`);
      }
    }
    if (result && !result.text) result = (await this.quietRetry(pcm)) || result;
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
      text: word.text, start_ms: Math.round(startMs + word.start_ms), end_ms: Math.round(startMs + word.end_ms),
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
  async quietRetry(pcm) {
    const quiet = this.quiet;
    const seconds = pcm.length / 32000;
    if (!quiet || !quiet.enabled || !this.speechLevel || seconds < quiet.minSeconds || seconds > quiet.maxSeconds) return null;
    const { rms, count } = levels(pcm);
    if (!rms || rms >= quiet.levelRatio * this.speechLevel) return null;
    const gain = Math.min(QUIET_MAX_GAIN, this.speechLevel / rms);
    const louder = Buffer.alloc(count * 2);
    for (let i = 0; i < count; i += 1) louder.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(pcm.readInt16LE(i * 2) * gain))), i * 2);
    try {
      const result = await this.recognizer.decode(louder);
      return result && result.text ? { ...result, quiet: true } : null;
    } catch (error) {
      this.log(`[${this.track}] quiet speech recognition failed: ${error.message}`);
      return null;
    }
  }

  // About once a second while speech goes on: decode the open segment for a provisional line.
  async draft() {
    // Committed segments go first: a busy recognizer skips the provisional line.
    if (this.closed || this.draftBusy || !this.recognizer || this.speechStart < 0 || this.pendingFinals > 0) return;
    const from = this.speechStart;
    const to = this.fedSamples;
    if (to - from < 8000) return; // under half a second there is nothing worth showing
    const id = this.openId || (this.openId = randomUUID());
    this.draftBusy = true;
    try {
      const pcm = this.slice(from, to);
      const result = await this.recognizer.decode(pcm);
      // Speech that ended meanwhile was committed under this id: no draft after its final.
      if (this.openId !== id || this.closed) return;
      if (!result.text && !this.draftShown) return;
      this.draftShown = Boolean(result.text);
      this.draftEnd = to / SAMPLES_PER_MS;
      this.handlers.onDraft({ id, track: this.track, start_ms: Math.round(from / SAMPLES_PER_MS), end_ms: Math.round(to / SAMPLES_PER_MS), text: result.text });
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
}

module.exports = { TrackPipeline };
