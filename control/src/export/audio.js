'use strict';
// The meeting recording as one WAV: the meeting's mixed track when it has one, else its tracks
// mixed now (the system audio's echo lined up within the advanced setting
// "audio.mix_max_delay_ms"), streamed so a two-hour meeting never sits in memory. A track that is
// missing, damaged or empty is left out: the recording is the track that holds the audio.
const { ControlError } = require('../errors');
const { trackInfo, soundTracks, writeSum, writeTracksMix, TrackError } = require('../recording/mix');

async function checkedInfo(file) {
  try {
    return await trackInfo(file);
  } catch (error) {
    if (error instanceof TrackError) throw new ControlError('error.audio_not_found', error.message);
    throw error;
  }
}

// Writes the recording of the meeting's playback tracks [{track, file}] to target (a path that
// does not exist yet). A mixed track that is gone, damaged or empty falls back to the tracks.
// onProgress(done, total): the samples written so far.
async function writeMeetingWav(files, target, { maxDelayMs = 0, onProgress = null } = {}) {
  const mix = files.filter((entry) => entry.track === 'mix');
  const sources = files.filter((entry) => entry.track !== 'mix');
  const mixed = await soundTracks(mix);
  if (mixed.tracks.length) return writeSum([{ ...mixed.tracks[0], delay: 0 }], target, { onProgress });
  if (!sources.length && mixed.empty.length) return writeSum([{ ...mixed.empty[0], delay: 0 }], target, { onProgress });
  if (!sources.length) throw new ControlError('error.audio_not_found', mixed.error ? mixed.error.message : 'The meeting has no recording');
  try {
    return await writeTracksMix(sources, target, { maxDelayMs, onProgress });
  } catch (error) {
    if (error instanceof TrackError) throw new ControlError('error.audio_not_found', error.message);
    throw error;
  }
}

module.exports = { writeMeetingWav, trackInfo: checkedInfo };
