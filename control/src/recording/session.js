'use strict';
// One live recording: the meeting's WAV per track, the capture session feeding them, and the live
// pipeline per track. The owner (index.js) turns its callbacks into events and rows; where the
// meeting's life stands (paused, interrupted, ending) is the owner's lifecycle (lifecycle.js), not
// this object's. It knows only about its files: open, refused by a full disk, or closed.
const fs = require('node:fs');
const path = require('node:path');
const { WavTrack, SAMPLE_RATE } = require('./wav');
const { TrackPipeline } = require('./pipeline');
const { isDiskFull } = require('../errors');

class Recording {
  // micGain: the microphone track's loudness (MicrophoneGain), applied before it is recorded.
  constructor({ meetingId, folder, tracks, log, micGain = null }) {
    this.meetingId = meetingId;
    this.micGain = micGain;
    this.folder = folder;
    this.log = log;
    this.capture = null;
    // onWriteFailure(error, keptMs): the first write refused for a full disk.
    this.onWriteFailure = null;
    this.writeFailure = null;
    // No track takes audio any more (a full disk, or the files are being closed).
    this.audioClosed = false;
    // The one closing of the capture, the pipelines and the files (finish()).
    this.closing = null;
    this.tracks = new Map();
    // Only the meeting's own folder is made (the storage domain usually made it already): a
    // recordings folder that is missing (its drive unplugged) fails here rather than being made
    // again where the drive would hide it.
    try {
      fs.mkdirSync(folder);
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
    }
    for (const track of tracks) {
      this.tracks.set(track, { wav: new WavTrack(path.join(folder, `${track}.wav`)), pipeline: null });
    }
  }

  get files() {
    const files = {};
    for (const [track, { wav }] of this.tracks) files[track] = wav.file;
    return files;
  }

  get durationMs() {
    let samples = 0;
    for (const { wav } of this.tracks.values()) samples = Math.max(samples, wav.samples);
    return Math.round(samples / (SAMPLE_RATE / 1000));
  }

  startPipelines(options) {
    for (const [track, entry] of this.tracks) {
      entry.pipeline = new TrackPipeline({ track, ...options, handlers: options.handlers(track) });
    }
  }

  // A chunk from the capture: onto the track's timeline, then to its pipeline.
  onAudio({ track, pcm, startMs }) {
    const entry = this.tracks.get(track);
    if (!entry || this.audioClosed) return;
    try {
      const at = Math.round(startMs * (SAMPLE_RATE / 1000));
      // The capture leaves a gap when a device delivered nothing for a while: logged, since it
      // becomes silence in the track.
      if (at - entry.wav.samples > SAMPLE_RATE / 10) this.log(`capture gap of ${Math.round((at - entry.wav.samples) / 16)} ms on the ${track} track at ${Math.round(startMs)} ms`);
      const appended = entry.wav.append(track === 'mic' && this.micGain ? this.micGain.process(pcm) : pcm, at);
      if (appended && entry.pipeline) entry.pipeline.push(appended);
    } catch (error) {
      this.log(`writing the ${track} track failed: ${error.message}`);
      if (error.appended && error.appended.length && entry.pipeline) entry.pipeline.push(error.appended);
      if (isDiskFull(error)) this.stopWriting(error);
    }
  }

  // A full disk: no track takes more audio (they stay on one timeline), every header is brought up
  // to date, and the owner hears it once. What was written stays and the meeting can still end.
  stopWriting(error) {
    if (this.writeFailure) return;
    this.writeFailure = error;
    this.audioClosed = true;
    this.sync();
    if (this.onWriteFailure) this.onWriteFailure(error, this.durationMs);
  }

  // Paused: what was said before the pause is committed now.
  endStreams() {
    return Promise.all([...this.tracks.values()].map(({ pipeline }) => (pipeline ? pipeline.endStream() : null)));
  }

  sync() {
    for (const { wav } of this.tracks.values()) {
      try { wav.sync(); } catch (error) { this.log(`saving the ${wav.file} header failed: ${error.message}`); }
    }
  }

  // Ends the capture (its last chunks are flushed before the process ends).
  async stopCapture() {
    const capture = this.capture;
    if (!capture) return;
    await capture.stop();
    if (this.capture === capture) this.capture = null;
  }

  // Stops everything once: capture, pipelines (their tail recognised), WAVs padded to one length
  // and closed. Returns the duration in ms.
  finish() {
    if (!this.closing) this.closing = this.finishOnce();
    return this.closing;
  }

  async finishOnce() {
    await this.stopCapture().catch((error) => this.log(`stopping the capture failed: ${error.message}`));
    this.audioClosed = true;
    let longest = 0;
    for (const { wav } of this.tracks.values()) longest = Math.max(longest, wav.samples);
    for (const { wav, pipeline } of this.tracks.values()) {
      try {
        const padding = wav.padTo(longest);
        if (padding && pipeline) pipeline.push(padding);
      } catch (error) { this.log(`padding ${wav.file} failed: ${error.message}`); }
    }
    await Promise.all([...this.tracks.values()].map(({ pipeline }) => (pipeline ? pipeline.finish() : null)));
    for (const { wav } of this.tracks.values()) {
      try { wav.close(); } catch (error) { this.log(`closing ${wav.file} failed: ${error.message}`); }
    }
    return Math.round(longest / (SAMPLE_RATE / 1000));
  }

  // Service shutdown: keep what was written, stop the workers.
  async abandon() {
    if (this.capture) this.capture.kill();
    for (const { wav, pipeline } of this.tracks.values()) {
      try { wav.close(); } catch (_) { /* best effort at exit */ }
      if (pipeline) await pipeline.close();
    }
  }
}

module.exports = { Recording };
