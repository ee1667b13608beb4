'use strict';
// Loudness of the microphone track: a quiet microphone is raised toward the target loudness (never
// more than the maximum gain), audio below the minimum loudness (silence, room noise) leaves the
// gain where it is, and peaks are held under the peak limit. The gain rises gradually (half the way
// per chunk) and falls at once, ramped across each chunk so no step is heard.
const FULL_SCALE = 32768;

function levels(pcm) {
  let sum = 0;
  let peak = 0;
  const count = Math.floor(pcm.length / 2);
  for (let i = 0; i < count; i += 1) {
    const x = pcm.readInt16LE(i * 2);
    sum += x * x;
    const a = Math.abs(x);
    if (a > peak) peak = a;
  }
  return { rms: count ? Math.sqrt(sum / count) / FULL_SCALE : 0, peak: peak / FULL_SCALE, count };
}

class MicrophoneGain {
  constructor({ targetRms = 0.1, minimumRms = 0.005, maxGain = 8, peak = 0.95 } = {}) {
    this.targetRms = targetRms;
    this.minimumRms = minimumRms;
    this.maxGain = Math.max(1, maxGain);
    this.peak = peak;
    this.gain = 1;
    this.applied = 1;
  }

  // A new buffer with the chunk's samples at the current gain.
  process(pcm) {
    const { rms, peak, count } = levels(pcm);
    if (!count) return pcm;
    let wanted = this.gain;
    if (rms > 0 && rms >= this.minimumRms) wanted = Math.min(this.maxGain, Math.max(1, this.targetRms / rms));
    this.gain = wanted < this.gain ? wanted : this.gain + (wanted - this.gain) / 2;
    const ceiling = peak > 0 ? this.peak / peak : Infinity;
    const from = Math.min(this.applied, ceiling);
    const to = Math.min(this.gain, ceiling);
    const limit = Math.floor(this.peak * 32767);
    const out = Buffer.alloc(count * 2);
    for (let i = 0; i < count; i += 1) {
      const g = from + ((to - from) * (i + 1)) / count;
      const y = Math.round(pcm.readInt16LE(i * 2) * g);
      out.writeInt16LE(Math.max(-limit, Math.min(limit, y)), i * 2);
    }
    this.applied = to;
    return out;
  }
}

module.exports = { MicrophoneGain, levels };
