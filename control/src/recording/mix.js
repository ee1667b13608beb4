'use strict';
// The meeting's tracks as one WAV: summed sample by sample and clipped to 16 bits, streamed so a
// two-hour meeting never sits in memory.
//
// What the loudspeakers played (the system track) reaches the microphone again as an echo some
// milliseconds later, and the two captures may not start at the same instant. Summed as recorded,
// the other side of a call is heard twice, smeared by that delay. echoLag finds the delay by
// correlating a few loud stretches of the system track with the microphone track (whitened
// cross-correlation, computed by FFT); writeAlignedMix moves one track by it before summing.
// Without a clear echo (headphones, silence) the tracks are summed as recorded.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const FFT = require('fft.js');
const { wavHeader, HEADER_BYTES, SAMPLE_RATE } = require('./wav');
const { isDiskFull, diskFullError } = require('../errors');

const BIG_ENDIAN = os.endianness() === 'BE';
const CHUNK_SAMPLES = 128 * 1024;
const MAX_DATA_BYTES = 0xFFFFFFFF - 36 - 2;

// Where echoes are looked for: quarter-second loudness blocks, stretches of two seconds, at most
// eight stretches (the loudest of each eighth of the meeting).
const BLOCK_SAMPLES = SAMPLE_RATE / 4;
const STRETCH_BLOCKS = 8;
const STRETCHES = 8;
// A stretch quieter than this (about -50 dBFS) holds nothing to find.
const MIN_STRETCH_RMS = 100;
// The correlation is whitened over the band where speech and loudspeakers both carry energy.
const LOW_HZ = 100;
const HIGH_HZ = 4000;
// A stretch shows an echo when its correlation peak stands this many times above the curve's
// RMS (noise alone stays under about 5); the lag is taken when enough stretches agree on it
// (within one millisecond).
const MIN_PEAK_RATIO = 8;
const AGREE_SAMPLES = SAMPLE_RATE / 1000;
// Repeating sound (a tone, hold music, a ring) correlates as well at every whole period away from
// its echo as at the echo itself: the curve shows a row of near-equal peaks and any of them may
// come out highest. The lag is taken only when no other peak outside the highest one's own lobe
// reaches this share of it; a reflection of the room stays well below.
const MAX_RIVAL_SHARE = 0.6;

class TrackError extends Error {
  constructor(file, why) {
    super(`The recording ${file} ${why}`);
    this.file = file;
    this.why = why;
  }
}

// {file, dataBytes} of a 16 kHz mono 16-bit WAV this program wrote; the data size is bounded by
// the file size, so a header left long by a crash never reads past the end.
async function trackInfo(file) {
  let handle;
  try { handle = await fs.promises.open(file, 'r'); } catch (_) { throw new TrackError(file, 'is missing'); }
  try {
    const stat = await handle.stat();
    if (!stat.isFile() || stat.size < HEADER_BYTES) throw new TrackError(file, 'is empty or truncated');
    const header = Buffer.alloc(HEADER_BYTES);
    await handle.read(header, 0, HEADER_BYTES, 0);
    if (header.toString('ascii', 0, 4) !== 'RIFF' || header.toString('ascii', 8, 12) !== 'WAVE'
        || header.toString('ascii', 36, 40) !== 'data') throw new TrackError(file, 'is not a WAV file this program wrote');
    if (header.readUInt16LE(22) !== 1 || header.readUInt32LE(24) !== SAMPLE_RATE || header.readUInt16LE(34) !== 16) {
      throw new TrackError(file, 'has an unexpected sample format');
    }
    let dataBytes = Math.min(header.readUInt32LE(40), stat.size - HEADER_BYTES);
    dataBytes -= dataBytes % 2;
    return { file, dataBytes };
  } finally {
    await handle.close();
  }
}

// The tracks [{track, file}] worth playing: {tracks: readable and holding audio, each with its
// trackInfo, empty: readable without a sample, error: the first TrackError of a missing or damaged
// one}. A meeting whose microphone or system capture failed keeps the other track whole.
async function soundTracks(entries) {
  const tracks = [];
  const empty = [];
  let error = null;
  for (const entry of entries) {
    try {
      const info = { ...entry, ...(await trackInfo(entry.file)) };
      (info.dataBytes > 0 ? tracks : empty).push(info);
    } catch (failure) {
      if (!(failure instanceof TrackError)) throw failure;
      error = error || failure;
    }
  }
  return { tracks, empty, error };
}

// Fills `out` with the track's samples from sample `from` on; what lies before the start or
// after the end of the track is silence.
async function readInto(handle, dataBytes, from, out) {
  out.fill(0);
  const total = dataBytes / 2;
  const start = Math.max(0, from);
  const end = Math.min(total, from + out.length);
  if (end <= start) return;
  const bytes = Buffer.from(out.buffer, out.byteOffset + (start - from) * 2, (end - start) * 2);
  let done = 0;
  while (done < bytes.length) {
    const { bytesRead } = await handle.read(bytes, done, bytes.length - done, HEADER_BYTES + start * 2 + done);
    if (bytesRead <= 0) break;
    done += bytesRead;
  }
  if (BIG_ENDIAN) bytes.subarray(0, done - (done % 2)).swap16();
}

async function readSamples(handle, dataBytes, from, count) {
  const out = new Int16Array(count);
  await readInto(handle, dataBytes, from, out);
  return out;
}

// A positioned write may write less than asked when the disk fills: keep writing until all is
// written, so a full disk surfaces as its error instead of a silently short file.
async function writeFully(handle, buffer, length, position) {
  let done = 0;
  while (done < length) {
    const { bytesWritten } = await handle.write(buffer, done, length - done, position + done);
    if (bytesWritten <= 0) throw Object.assign(new Error('no space left on device'), { code: 'ENOSPC' });
    done += bytesWritten;
  }
}

// Sum of squares per loudness block of a track, read once from start to end.
async function blockEnergies(track) {
  const blocks = new Float64Array(Math.floor(track.dataBytes / 2 / BLOCK_SAMPLES));
  const handle = await fs.promises.open(track.file, 'r');
  try {
    const perRead = 32;
    const samples = new Int16Array(BLOCK_SAMPLES * perRead);
    for (let block = 0; block < blocks.length; block += perRead) {
      await readInto(handle, track.dataBytes, block * BLOCK_SAMPLES, samples);
      const count = Math.min(perRead, blocks.length - block);
      for (let b = 0; b < count; b += 1) {
        let sum = 0;
        for (let i = b * BLOCK_SAMPLES, end = i + BLOCK_SAMPLES; i < end; i += 1) sum += samples[i] * samples[i];
        blocks[block + b] = sum;
      }
    }
  } finally {
    await handle.close();
  }
  return blocks;
}

// Start samples of the stretches worth correlating: the loudest stretch in each part of the
// meeting, when it is loud enough.
function loudStretches(blocks) {
  const parts = Math.min(STRETCHES, Math.floor(blocks.length / STRETCH_BLOCKS));
  const floor = MIN_STRETCH_RMS * MIN_STRETCH_RMS * BLOCK_SAMPLES * STRETCH_BLOCKS;
  const starts = [];
  for (let part = 0; part < parts; part += 1) {
    const from = Math.floor((part * blocks.length) / parts);
    const to = Math.floor(((part + 1) * blocks.length) / parts) - STRETCH_BLOCKS;
    let best = -1;
    let bestEnergy = floor;
    let energy = 0;
    for (let b = from; b < from + STRETCH_BLOCKS; b += 1) energy += blocks[b];
    for (let start = from; start <= to; start += 1) {
      if (energy >= bestEnergy) { bestEnergy = energy; best = start; }
      if (start + STRETCH_BLOCKS < blocks.length) energy += blocks[start + STRETCH_BLOCKS] - blocks[start];
    }
    if (best >= 0) starts.push(best * BLOCK_SAMPLES);
  }
  return starts;
}

function nextPowerOfTwo(n) {
  let size = 1;
  while (size < n) size *= 2;
  return size;
}

// Cross-correlation of x against y, whitened (phase transform) in LOW_HZ..HIGH_HZ, at the offsets
// first..last of y (y[offset + n] lines up with x[n]), divided by its RMS over those offsets.
// Whitening keeps the pitch and formants of speech from making near offsets look alike, so the
// echo stands out as one sharp peak.
function whitenedCorrelation(fft, size, x, y, first, last) {
  const input = new Float64Array(size);
  const spectrumX = fft.createComplexArray();
  const spectrumY = fft.createComplexArray();
  // The stretch fades in and out: cut off square, a steady sound (a tone) ends in a click whose
  // whitened spectrum lines up with the end of the microphone's window and makes a false peak at
  // the edge of the search.
  const fade = Math.floor(x.length / 8);
  for (let i = 0; i < x.length; i += 1) {
    const edge = Math.min(i, x.length - 1 - i);
    input[i] = edge < fade ? x[i] * 0.5 * (1 - Math.cos((Math.PI * edge) / fade)) : x[i];
  }
  fft.realTransform(spectrumX, input);
  input.fill(0);
  input.set(y);
  fft.realTransform(spectrumY, input);
  const cross = fft.createComplexArray();
  const low = Math.max(1, Math.ceil((LOW_HZ * size) / SAMPLE_RATE));
  const high = Math.min(size / 2 - 1, Math.floor((HIGH_HZ * size) / SAMPLE_RATE));
  for (let k = low; k <= high; k += 1) {
    const xr = spectrumX[2 * k];
    const xi = spectrumX[2 * k + 1];
    const yr = spectrumY[2 * k];
    const yi = spectrumY[2 * k + 1];
    const re = yr * xr + yi * xi;
    const im = yi * xr - yr * xi;
    const magnitude = Math.hypot(re, im);
    if (magnitude === 0) continue;
    cross[2 * k] = re / magnitude;
    cross[2 * k + 1] = im / magnitude;
    cross[2 * (size - k)] = re / magnitude;
    cross[2 * (size - k) + 1] = -im / magnitude;
  }
  const result = fft.createComplexArray();
  fft.inverseTransform(result, cross);
  const curve = new Float64Array(last - first + 1);
  let power = 0;
  for (let offset = first; offset <= last; offset += 1) {
    const value = result[2 * offset];
    curve[offset - first] = value;
    power += value * value;
  }
  const rms = Math.sqrt(power / curve.length);
  if (rms > 0) for (let i = 0; i < curve.length; i += 1) curve[i] /= rms;
  return curve;
}

function peakOf(curve) {
  let index = 0;
  for (let i = 1; i < curve.length; i += 1) if (curve[i] > curve[index]) index = i;
  return index;
}

// The highest value of the curve outside the lobe of its peak at `peak` (the run of samples
// falling away from it on either side, down to the first turn upwards).
function rivalOf(curve, peak) {
  let left = peak;
  while (left > 0 && curve[left - 1] <= curve[left]) left -= 1;
  let right = peak;
  while (right < curve.length - 1 && curve[right + 1] <= curve[right]) right += 1;
  let rival = -Infinity;
  for (let i = 0; i < left; i += 1) if (curve[i] > rival) rival = curve[i];
  for (let i = right + 1; i < curve.length; i += 1) if (curve[i] > rival) rival = curve[i];
  return rival;
}

// The lag in samples at which the system track's echo appears in the microphone track (positive:
// the echo comes later), searched within ±maxDelayMs; 0 when no clear echo is found.
async function echoLag(mic, system, maxDelayMs) {
  const maxLag = Math.floor((Math.max(0, Number(maxDelayMs) || 0) * SAMPLE_RATE) / 1000);
  if (maxLag === 0 || mic.dataBytes === 0 || system.dataBytes === 0) return 0;
  const starts = loudStretches(await blockEnergies(system));
  if (starts.length === 0) return 0;
  const span = BLOCK_SAMPLES * STRETCH_BLOCKS;
  const size = nextPowerOfTwo(span + 2 * maxLag);
  const fft = new FFT(size);
  const curves = [];
  const micHandle = await fs.promises.open(mic.file, 'r');
  const systemHandle = await fs.promises.open(system.file, 'r');
  try {
    for (const start of starts) {
      const x = await readSamples(systemHandle, system.dataBytes, start, span);
      const y = await readSamples(micHandle, mic.dataBytes, start - maxLag, span + 2 * maxLag);
      curves.push(whitenedCorrelation(fft, size, x, y, 0, 2 * maxLag));
    }
  } finally {
    await micHandle.close();
    await systemHandle.close();
  }
  const total = new Float64Array(2 * maxLag + 1);
  for (const curve of curves) for (let i = 0; i < curve.length; i += 1) total[i] += curve[i];
  const peak = peakOf(total);
  const agreeing = curves.filter((curve) => {
    const own = peakOf(curve);
    return Math.abs(own - peak) <= AGREE_SAMPLES && curve[own] >= MIN_PEAK_RATIO;
  });
  if (agreeing.length < 2 || agreeing.length * 3 < curves.length) return 0;
  if (rivalOf(total, peak) >= MAX_RIVAL_SHARE * total[peak]) return 0;
  return peak - maxLag;
}

// Writes the sum of tracks [{file, dataBytes, delay (samples the track starts late)}] to target, a
// path that does not exist yet. The sum is as long as the longest track: the transcript's times
// and the meeting's duration belong to the tracks, so a track moved later loses its last samples
// instead of making the recording longer than the meeting. onProgress(done, total) hears the
// samples written after each chunk.
async function writeSum(tracks, target, { onProgress = null } = {}) {
  let samples = 0;
  for (const track of tracks) samples = Math.max(samples, track.dataBytes / 2);
  const dataBytes = Math.min(samples * 2, MAX_DATA_BYTES);
  const handles = [];
  const out = await fs.promises.open(target, 'wx');
  try {
    for (const track of tracks) handles.push(await fs.promises.open(track.file, 'r'));
    await writeFully(out, wavHeader(dataBytes), HEADER_BYTES, 0);
    const input = new Int16Array(CHUNK_SAMPLES);
    const sums = new Int32Array(CHUNK_SAMPLES);
    const mixed = new Int16Array(CHUNK_SAMPLES);
    const bytes = Buffer.from(mixed.buffer);
    for (let at = 0; at < dataBytes / 2; at += CHUNK_SAMPLES) {
      const count = Math.min(CHUNK_SAMPLES, dataBytes / 2 - at);
      sums.fill(0);
      for (let t = 0; t < tracks.length; t += 1) {
        const from = at - tracks[t].delay;
        if (from >= tracks[t].dataBytes / 2 || from + count <= 0) continue;
        await readInto(handles[t], tracks[t].dataBytes, from, input);
        for (let i = 0; i < count; i += 1) sums[i] += input[i];
      }
      for (let i = 0; i < count; i += 1) {
        const value = sums[i];
        mixed[i] = value > 32767 ? 32767 : (value < -32768 ? -32768 : value);
      }
      if (BIG_ENDIAN) bytes.subarray(0, count * 2).swap16();
      await writeFully(out, bytes, count * 2, HEADER_BYTES + at * 2);
      if (onProgress) onProgress(at + count, dataBytes / 2);
    }
  } finally {
    for (const handle of handles) await handle.close().catch(() => {});
    await out.close();
  }
}

// The microphone and system tracks ({file, dataBytes}) mixed to target with the system audio's
// echo lined up (maxDelayMs 0: as recorded). Returns the lag applied, in samples.
async function writeAlignedMix(mic, system, target, { maxDelayMs = 0, onProgress = null } = {}) {
  const lag = await echoLag(mic, system, maxDelayMs);
  await writeSum([{ ...mic, delay: Math.max(0, -lag) }, { ...system, delay: Math.max(0, lag) }], target, { onProgress });
  return lag;
}

// The microphone and system tracks [{track, file}] as one WAV at target: the two mixed with the
// echo lined up, or the one that holds audio when the other is missing, damaged or empty. Throws
// the TrackError when no track can be read at all. Returns the lag applied, in samples.
async function writeTracksMix(entries, target, { maxDelayMs = 0, onProgress = null } = {}) {
  const { tracks, empty, error } = await soundTracks(entries);
  const mic = tracks.find((entry) => entry.track === 'mic');
  const system = tracks.find((entry) => entry.track === 'system');
  if (mic && system && tracks.length === 2) return writeAlignedMix(mic, system, target, { maxDelayMs, onProgress });
  const chosen = tracks.length ? tracks : empty;
  if (!chosen.length) throw error || new TrackError('', 'is missing');
  await writeSum(chosen.map((entry) => ({ ...entry, delay: 0 })), target, { onProgress });
  return 0;
}

// The meeting's mixed track, written beside its microphone and system tracks ({mic, system} file
// paths): "mix.wav" appears whole or not at all. When one capture failed (its file missing,
// damaged or empty) the mixed track is the other one, so playback and export find the audio that
// was recorded. Returns {file, lag}.
async function saveMeetingMix(files, { maxDelayMs = 0 } = {}) {
  const entries = [{ track: 'mic', file: files.mic }, { track: 'system', file: files.system }];
  const folder = path.dirname(files.mic);
  const target = path.join(folder, 'mix.wav');
  // What an earlier attempt cut short by a killed service left behind.
  for (const name of await fs.promises.readdir(folder).catch(() => [])) {
    if (/^\.mix\.wav\.[0-9a-f]+\.partial$/.test(name)) await fs.promises.rm(path.join(folder, name), { force: true }).catch(() => {});
  }
  const temporary = path.join(folder, `.mix.wav.${crypto.randomBytes(6).toString('hex')}.partial`);
  try {
    const lag = await writeTracksMix(entries, temporary, { maxDelayMs });
    const handle = await fs.promises.open(temporary, 'r');
    try { await handle.sync(); } finally { await handle.close(); }
    await fs.promises.rename(temporary, target);
    return { file: target, lag };
  } catch (error) {
    await fs.promises.rm(temporary, { force: true }).catch(() => {});
    throw isDiskFull(error) ? diskFullError(error) : error;
  }
}

module.exports = { trackInfo, soundTracks, echoLag, writeSum, writeAlignedMix, writeTracksMix, saveMeetingMix, TrackError };
