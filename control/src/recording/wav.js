'use strict';
// One 16 kHz mono 16-bit WAV per track, written as the capture's chunks arrive. Chunks are placed
// on the recording timeline: a gap before a chunk is filled with silence, so every track's file
// position is its time in the meeting. The header's sizes are rewritten every second and at the
// end; a file left behind by a killed service is repaired from its size (repairWav).
const fs = require('node:fs');

const SAMPLE_RATE = 16000;
const BYTES_PER_SAMPLE = 2;
const HEADER_BYTES = 44;
// RIFF sizes are 32-bit: stop growing a file before its header can no longer describe it.
const MAX_DATA_BYTES = 0xFFFFFFFF - 36 - 1;

function wavHeader(dataBytes) {
  const header = Buffer.alloc(HEADER_BYTES);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + dataBytes, 4);
  header.write('WAVE', 8, 'ascii');
  header.write('fmt ', 12, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(SAMPLE_RATE, 24);
  header.writeUInt32LE(SAMPLE_RATE * BYTES_PER_SAMPLE, 28);
  header.writeUInt16LE(BYTES_PER_SAMPLE, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(dataBytes, 40);
  return header;
}

class WavTrack {
  // write: fs.writeSync's stand-in (a test's disk that fills).
  constructor(file, { headerIntervalMs = 1000, write = fs.writeSync } = {}) {
    this.file = file;
    this.write = write;
    this.fd = fs.openSync(file, 'w+');
    this.dataBytes = 0;
    this.headerBytes = -1;
    this.full = false;
    this.failed = null;
    fs.writeSync(this.fd, wavHeader(0), 0, HEADER_BYTES, 0);
    this.timer = setInterval(() => {
      try { this.writeHeader(); } catch (_) { /* tried again next time and at the close */ }
    }, headerIntervalMs);
    this.timer.unref();
  }

  get samples() { return this.dataBytes / BYTES_PER_SAMPLE; }
  get durationMs() { return Math.round(this.samples / (SAMPLE_RATE / 1000)); }

  // Places PCM at `startSample` on the timeline. Returns the bytes that now extend the file (the
  // silence filling a gap, then the new audio), which is what the track's live pipeline hears.
  // Audio overlapping what was already written is dropped: the capture never sends it, and a
  // track must not be rewritten under a reader.
  append(pcm, startSample) {
    if (this.fd === null || this.full || this.failed) return null;
    let data = pcm.length % 2 ? pcm.subarray(0, pcm.length - 1) : pcm;
    const at = Math.max(0, Math.round(startSample)) * BYTES_PER_SAMPLE;
    if (at < this.dataBytes) data = data.subarray(Math.min(data.length, this.dataBytes - at));
    const gap = Math.max(0, at - this.dataBytes);
    let out = gap ? Buffer.concat([Buffer.alloc(gap), data]) : data;
    if (out.length === 0) return out;
    if (this.dataBytes + out.length > MAX_DATA_BYTES) {
      out = out.subarray(0, MAX_DATA_BYTES - this.dataBytes - ((MAX_DATA_BYTES - this.dataBytes) % 2));
      this.full = true;
    }
    this.writeData(out);
    return out;
  }

  // Writes at the end of the data. A write may stop short when the disk fills: what reached the
  // file is kept in whole samples, the file is cut back to them and the header says so, then the
  // error is thrown with `appended` (those bytes) and the track takes no more audio.
  writeData(out) {
    let done = 0;
    try {
      while (done < out.length) {
        const written = this.write(this.fd, out, done, out.length - done, HEADER_BYTES + this.dataBytes + done);
        if (written <= 0) throw Object.assign(new Error('no space left on device'), { code: 'ENOSPC' });
        done += written;
      }
    } catch (error) {
      const kept = done - (done % 2);
      this.dataBytes += kept;
      this.failed = error;
      try {
        fs.ftruncateSync(this.fd, HEADER_BYTES + this.dataBytes);
        this.writeHeader();
      } catch (_) { /* the header is rewritten at the close, or repaired from the size */ }
      error.appended = out.subarray(0, kept);
      throw error;
    }
    this.dataBytes += out.length;
  }

  // Pads the track with silence up to `samples` (tracks of one meeting end together).
  padTo(samples) {
    const missing = samples * BYTES_PER_SAMPLE - this.dataBytes;
    if (missing > 0) return this.append(Buffer.alloc(missing), this.samples);
    return null;
  }

  writeHeader() {
    if (this.fd === null || this.headerBytes === this.dataBytes) return;
    fs.writeSync(this.fd, wavHeader(this.dataBytes), 0, HEADER_BYTES, 0);
    this.headerBytes = this.dataBytes;
  }

  sync() {
    if (this.fd === null) return;
    this.writeHeader();
    fs.fsyncSync(this.fd);
  }

  close() {
    if (this.fd === null) return;
    clearInterval(this.timer);
    try { this.sync(); } finally {
      fs.closeSync(this.fd);
      this.fd = null;
    }
  }
}

// Rewrites the header of a WAV that its writer never finished, from the file's size: the audio
// written before the end is kept whole, a trailing odd byte is cut. Returns the duration in ms,
// or null when the file is missing or too short to hold a header.
function repairWav(file) {
  let stat;
  try { stat = fs.statSync(file); } catch (_) { return null; }
  if (!stat.isFile() || stat.size < HEADER_BYTES) return null;
  let dataBytes = Math.min(stat.size - HEADER_BYTES, MAX_DATA_BYTES);
  dataBytes -= dataBytes % 2;
  const fd = fs.openSync(file, 'r+');
  try {
    fs.writeSync(fd, wavHeader(dataBytes), 0, HEADER_BYTES, 0);
    if (stat.size !== HEADER_BYTES + dataBytes) fs.ftruncateSync(fd, HEADER_BYTES + dataBytes);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  return Math.round(dataBytes / BYTES_PER_SAMPLE / (SAMPLE_RATE / 1000));
}

// {sampleRate, channels, bits, dataBytes, durationMs} of a WAV we wrote (canonical 44-byte header).
function readWavInfo(file) {
  const fd = fs.openSync(file, 'r');
  try {
    const header = Buffer.alloc(HEADER_BYTES);
    fs.readSync(fd, header, 0, HEADER_BYTES, 0);
    if (header.toString('ascii', 0, 4) !== 'RIFF' || header.toString('ascii', 8, 12) !== 'WAVE') throw new Error(`${file} is not a WAV file`);
    const dataBytes = header.readUInt32LE(40);
    return {
      riffBytes: header.readUInt32LE(4),
      channels: header.readUInt16LE(22),
      sampleRate: header.readUInt32LE(24),
      bits: header.readUInt16LE(34),
      dataBytes,
      durationMs: dataBytes / BYTES_PER_SAMPLE / (SAMPLE_RATE / 1000),
    };
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = { WavTrack, repairWav, readWavInfo, wavHeader, SAMPLE_RATE, HEADER_BYTES };
