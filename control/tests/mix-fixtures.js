'use strict';
// Generated two-track meetings for the mixing tests and benchmark: speech-like audio (voiced
// bursts with a wandering pitch over coloured noise, syllables and pauses) from a seeded
// generator, and a microphone track that hears the system audio's echo some samples later.
const fs = require('node:fs');
const { wavHeader } = require('../src/recording/wav');

function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6D2B79F5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Float samples (about ±level) of speech-like sound: syllables of 80–300 ms, pauses between
// phrases, each syllable with its own pitch (90–260 Hz, gliding) and vowel colour.
function speechLike(samples, { seed = 1, level = 6000, pauses = true } = {}) {
  const next = random(seed);
  const out = new Float32Array(samples);
  let phase = 0;
  let pitch = 90 + next() * 170;
  let lowNoise = 0;
  let at = 0;
  while (at < samples) {
    const silent = pauses && next() < 0.25;
    const length = Math.round(16000 * (silent ? 0.1 + next() * 0.4 : 0.08 + next() * 0.22));
    const loudness = silent ? 0 : level * (0.4 + next() * 0.6);
    const glide = (next() - 0.5) * 0.004;
    pitch = 90 + next() * 170;
    phase = next() * 2 * Math.PI;
    const weights = [next(), next(), next()];
    for (let i = 0; i < length && at < samples; i += 1, at += 1) {
      const envelope = Math.sin((Math.PI * i) / length);
      pitch = Math.min(260, Math.max(90, pitch * (1 + glide)));
      phase += (2 * Math.PI * pitch) / 16000;
      const voiced = weights[0] * Math.sin(phase) + weights[1] * Math.sin(2 * phase) + weights[2] * Math.sin(3 * phase + 1);
      lowNoise = 0.7 * lowNoise + 0.3 * (next() * 2 - 1);
      out[at] = loudness * envelope * (0.6 * voiced + 0.8 * lowNoise);
    }
  }
  return out;
}

// Float samples of sound that repeats exactly every `period` samples: one stretch of coloured
// noise (hold music's loop) or of a tone's waveform, played over and over.
function repeating(samples, { period, seed = 1, level = 6000, shape = 'noise' } = {}) {
  const next = random(seed);
  const cycle = new Float32Array(period);
  let low = 0;
  for (let i = 0; i < period; i += 1) {
    if (shape === 'noise') {
      low = 0.6 * low + 0.4 * (next() * 2 - 1);
      cycle[i] = level * low;
    } else {
      // A buzz: the fundamental and its first nine harmonics, as a ringing phone or a beep has.
      let value = 0;
      for (let k = 1; k <= 10; k += 1) value += Math.sin((2 * Math.PI * k * i) / period) / k;
      cycle[i] = level * 0.5 * value;
    }
  }
  const out = new Float32Array(samples);
  for (let i = 0; i < samples; i += 1) out[i] = cycle[i % period];
  return out;
}

// Float samples of tones: the sum of sines at `frequencies` (Hz).
function tones(samples, frequencies, { level = 6000 } = {}) {
  const out = new Float32Array(samples);
  for (let i = 0; i < samples; i += 1) {
    let value = 0;
    for (const frequency of frequencies) value += Math.sin((2 * Math.PI * frequency * i) / 16000);
    out[i] = (level * value) / frequencies.length;
  }
  return out;
}

// Quiet room noise under a microphone that hears only the loudspeakers.
function roomNoise(samples, { seed = 7, level = 60 } = {}) {
  const next = random(seed);
  const out = new Float32Array(samples);
  for (let i = 0; i < samples; i += 1) out[i] = level * (next() * 2 - 1);
  return out;
}

// The microphone hears the system audio `delay` samples late (scaled, with a weaker reflection),
// over its own speaker.
function withEcho(system, near, { delay, gain = 0.5, reflection = 0.2, reflectionDelay = 37, length = near.length } = {}) {
  const out = new Float32Array(length);
  for (let i = 0; i < length; i += 1) {
    let value = i < near.length ? near[i] : 0;
    const direct = i - delay;
    if (direct >= 0 && direct < system.length) value += gain * system[direct];
    const late = direct - reflectionDelay;
    if (late >= 0 && late < system.length) value += reflection * system[late];
    out[i] = value;
  }
  return out;
}

function toInt16(samples) {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i += 1) out[i] = Math.max(-32768, Math.min(32767, Math.round(samples[i])));
  return out;
}

function writeTrack(file, samples) {
  const pcm = samples instanceof Int16Array ? samples : toInt16(samples);
  fs.writeFileSync(file, Buffer.concat([wavHeader(pcm.length * 2), Buffer.from(pcm.buffer, pcm.byteOffset, pcm.length * 2)]));
  return pcm;
}

function readTrack(file) {
  const bytes = fs.readFileSync(file);
  const copy = Buffer.from(bytes.subarray(44));
  return { header: bytes.subarray(0, 44), samples: new Int16Array(copy.buffer, copy.byteOffset, copy.length / 2) };
}

module.exports = { random, speechLike, repeating, tones, roomNoise, withEcho, toInt16, writeTrack, readTrack };
