'use strict';
// The meeting recording as one WAV: the track itself when there is one, else the tracks summed
// sample by sample (clipped to 16 bits), streamed so a two-hour meeting never sits in memory.
const fs = require('node:fs');
const { ControlError } = require('../errors');
const { wavHeader, HEADER_BYTES } = require('../recording/wav');

const CHUNK = 256 * 1024;

function missing(file, why) {
  return new ControlError('error.audio_not_found', `The recording ${file} ${why}`);
}

// Checks a track is a 16 kHz mono 16-bit WAV and gives its data size (bounded by the file size, so
// a header left long by a crash never reads past the end).
async function trackInfo(file) {
  let handle;
  try { handle = await fs.promises.open(file, 'r'); } catch (_) { throw missing(file, 'is missing'); }
  try {
    const stat = await handle.stat();
    if (!stat.isFile() || stat.size < HEADER_BYTES) throw missing(file, 'is empty or truncated');
    const header = Buffer.alloc(HEADER_BYTES);
    await handle.read(header, 0, HEADER_BYTES, 0);
    if (header.toString('ascii', 0, 4) !== 'RIFF' || header.toString('ascii', 8, 12) !== 'WAVE'
        || header.toString('ascii', 36, 40) !== 'data') throw missing(file, 'is not a WAV file this program wrote');
    if (header.readUInt16LE(22) !== 1 || header.readUInt32LE(24) !== 16000 || header.readUInt16LE(34) !== 16) {
      throw missing(file, 'has an unexpected sample format');
    }
    let dataBytes = Math.min(header.readUInt32LE(40), stat.size - HEADER_BYTES);
    dataBytes -= dataBytes % 2;
    return { file, dataBytes };
  } finally {
    await handle.close();
  }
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

async function writeMix(files, target) {
  const tracks = [];
  for (const file of files) tracks.push(await trackInfo(file));
  const dataBytes = Math.max(...tracks.map((track) => track.dataBytes));
  const handles = [];
  const out = await fs.promises.open(target, 'wx');
  try {
    for (const track of tracks) handles.push(await fs.promises.open(track.file, 'r'));
    await writeFully(out, wavHeader(dataBytes), HEADER_BYTES, 0);
    const buffers = tracks.map(() => Buffer.alloc(CHUNK));
    const mixed = Buffer.alloc(CHUNK);
    for (let offset = 0; offset < dataBytes; offset += CHUNK) {
      const length = Math.min(CHUNK, dataBytes - offset);
      mixed.fill(0, 0, length);
      const sums = new Int32Array(length / 2);
      for (let t = 0; t < tracks.length; t += 1) {
        const available = Math.max(0, Math.min(length, tracks[t].dataBytes - offset));
        if (!available) continue;
        const { bytesRead } = await handles[t].read(buffers[t], 0, available, HEADER_BYTES + offset);
        for (let i = 0; i + 1 < bytesRead; i += 2) sums[i / 2] += buffers[t].readInt16LE(i);
      }
      for (let i = 0; i < sums.length; i += 1) mixed.writeInt16LE(Math.max(-32768, Math.min(32767, sums[i])), i * 2);
      await writeFully(out, mixed, length, HEADER_BYTES + offset);
    }
  } finally {
    for (const handle of handles) await handle.close().catch(() => {});
    await out.close();
  }
}

// Writes the mix of the meeting's playback tracks to target (a path that does not exist yet).
async function writeMeetingWav(files, target) {
  const paths = files.map((entry) => entry.file);
  const mix = files.find((entry) => entry.track === 'mix');
  await writeMix(mix ? [mix.file] : paths, target);
}

module.exports = { writeMeetingWav, trackInfo };
