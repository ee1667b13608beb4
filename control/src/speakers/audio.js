'use strict';
// Clips of 16 kHz mono PCM16 WAV files: the tracks a recording wrote and the files the engine
// decodes. The chunks are walked (a decoder may add LIST or fact chunks before the data).
const fs = require('node:fs');
const { wavHeader } = require('../recording/wav');

const RATE = 16000;

function wavLayout(fd, size) {
  const head = Buffer.alloc(12);
  fs.readSync(fd, head, 0, 12, 0);
  if (head.toString('ascii', 0, 4) !== 'RIFF' || head.toString('ascii', 8, 12) !== 'WAVE') throw new Error('not a WAV file');
  let at = 12;
  let format = null;
  const chunk = Buffer.alloc(8);
  while (at + 8 <= size) {
    fs.readSync(fd, chunk, 0, 8, at);
    const id = chunk.toString('ascii', 0, 4);
    const length = chunk.readUInt32LE(4);
    if (id === 'fmt ') {
      const body = Buffer.alloc(16);
      fs.readSync(fd, body, 0, 16, at + 8);
      format = { tag: body.readUInt16LE(0), channels: body.readUInt16LE(2), rate: body.readUInt32LE(4), bits: body.readUInt16LE(14) };
    } else if (id === 'data') {
      if (!format || format.tag !== 1 || format.channels !== 1 || format.rate !== RATE || format.bits !== 16) throw new Error('expected 16 kHz mono PCM16');
      // A recording cut short keeps a data length larger than the file: read what is there.
      const bytes = Math.max(0, Math.min(length, size - at - 8));
      return { offset: at + 8, bytes: bytes - (bytes % 2) };
    }
    at += 8 + length + (length & 1);
  }
  throw new Error('no audio data');
}

// PCM16 bytes of [startMs, endMs) (the whole file without bounds).
function readClip(file, startMs = 0, endMs = Infinity) {
  const fd = fs.openSync(file, 'r');
  try {
    const { offset, bytes } = wavLayout(fd, fs.fstatSync(fd).size);
    const from = Math.max(0, Math.floor(startMs * RATE / 1000) * 2);
    const to = Math.min(bytes, Number.isFinite(endMs) ? Math.floor(endMs * RATE / 1000) * 2 : bytes);
    if (to <= from) return Buffer.alloc(0);
    const out = Buffer.alloc(to - from);
    fs.readSync(fd, out, 0, out.length, offset + from);
    return out;
  } finally {
    fs.closeSync(fd);
  }
}

function durationMs(pcm) { return Math.round(pcm.length / 2 / (RATE / 1000)); }

function writeWav(file, pcm) {
  fs.writeFileSync(file, Buffer.concat([wavHeader(pcm.length), pcm]));
}

function wavBytes(pcm) { return Buffer.concat([wavHeader(pcm.length), pcm]); }

module.exports = { readClip, writeWav, wavBytes, durationMs, RATE };
