'use strict';
// What the detail page needs to know about a meeting's recorded tracks before it asks for a URL:
// whether each file is there and, for WAV files, how much audio they really hold. A WAV whose
// header promises more data than the file has was cut short (a full disk, a killed writer): it
// still plays, but only up to the bytes that exist.
const fs = require('node:fs');

const HEAD_BYTES = 4096;

function readHead(file) {
  const fd = fs.openSync(file, 'r');
  try {
    const buffer = Buffer.alloc(HEAD_BYTES);
    const read = fs.readSync(fd, buffer, 0, HEAD_BYTES, 0);
    return buffer.subarray(0, read);
  } finally {
    fs.closeSync(fd);
  }
}

// {byteRate, dataOffset, dataBytes} from a RIFF/WAVE header, or null when the head is not one.
function parseWavHead(head) {
  if (head.length < 12 || head.toString('ascii', 0, 4) !== 'RIFF' || head.toString('ascii', 8, 12) !== 'WAVE') return null;
  let offset = 12;
  let byteRate = 0;
  while (offset + 8 <= head.length) {
    const id = head.toString('ascii', offset, offset + 4);
    const size = head.readUInt32LE(offset + 4);
    const body = offset + 8;
    if (id === 'fmt ' && body + 16 <= head.length) byteRate = head.readUInt32LE(body + 8);
    if (id === 'data') return byteRate > 0 ? { byteRate, dataOffset: body, dataBytes: size } : null;
    offset = body + size + (size % 2);
  }
  return null;
}

// {exists, bytes, duration_ms, truncated, playable} for one file; duration only for WAV files.
function describeTrack(file) {
  if (typeof file !== 'string' || !file) return { exists: false, bytes: 0, duration_ms: null, truncated: false, playable: false };
  let stat;
  try { stat = fs.statSync(file); } catch (_) { stat = null; }
  if (!stat || !stat.isFile()) return { exists: false, bytes: 0, duration_ms: null, truncated: false, playable: false };
  const result = { exists: true, bytes: stat.size, duration_ms: null, truncated: false, playable: stat.size > 0 };
  if (!/\.wav$/i.test(file)) return result;
  let wav = null;
  try { wav = parseWavHead(readHead(file)); } catch (_) { wav = null; }
  if (!wav) return { ...result, playable: false };
  const available = Math.max(0, stat.size - wav.dataOffset);
  const held = Math.min(wav.dataBytes, available);
  result.truncated = wav.dataBytes > available;
  result.duration_ms = Math.floor((held / wav.byteRate) * 1000);
  result.playable = held > 0;
  return result;
}

function describeTracks(playback) {
  const tracks = {};
  for (const [name, file] of Object.entries(playback || {})) tracks[name] = describeTrack(file);
  return tracks;
}

module.exports = { describeTrack, describeTracks, parseWavHead };
