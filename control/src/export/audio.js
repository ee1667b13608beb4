'use strict';
// The meeting recording as one WAV: the meeting's mixed track when it has one, else its tracks
// mixed now (the system audio's echo lined up within the advanced setting
// "audio.mix_max_delay_ms"), streamed so a two-hour meeting never sits in memory.
const { ControlError } = require('../errors');
const { trackInfo, writeSum, writeAlignedMix, TrackError } = require('../recording/mix');

async function checkedInfo(file) {
  try {
    return await trackInfo(file);
  } catch (error) {
    if (error instanceof TrackError) throw new ControlError('error.audio_not_found', error.message);
    throw error;
  }
}

// Writes the recording of the meeting's playback tracks [{track, file}] to target (a path that
// does not exist yet). A mixed track that is gone or damaged falls back to mixing the tracks.
async function writeMeetingWav(files, target, { maxDelayMs = 0 } = {}) {
  const mix = files.find((entry) => entry.track === 'mix');
  const sources = files.filter((entry) => entry.track !== 'mix');
  if (mix) {
    let info = null;
    try { info = await checkedInfo(mix.file); } catch (error) { if (!sources.length) throw error; }
    if (info) return writeSum([{ ...info, delay: 0 }], target);
  }
  const tracks = [];
  for (const entry of sources) tracks.push({ track: entry.track, ...(await checkedInfo(entry.file)) });
  const mic = tracks.find((entry) => entry.track === 'mic');
  const system = tracks.find((entry) => entry.track === 'system');
  if (mic && system && tracks.length === 2) return writeAlignedMix(mic, system, target, { maxDelayMs });
  return writeSum(tracks.map((entry) => ({ ...entry, delay: 0 })), target);
}

module.exports = { writeMeetingWav, trackInfo: checkedInfo };
