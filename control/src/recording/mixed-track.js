'use strict';
// A meeting recorded from the microphone and the system audio gets a mixed track to play and
// export, written when it ends (or when it is recovered at start-up).
// The mixer loads with its first use, not with the service.
const saveMeetingMix = (...args) => require('./mix').saveMeetingMix(...args);

// records: the store's meeting records; maxDelayMs(): how far the mix may move the system audio.
function bindMixedTrack({ records, log, maxDelayMs }) {
  // {audio_files} to merge into the meeting's data. When it cannot be written (a full disk) the
  // meeting keeps its two tracks and plays the first, as before: {}.
  return async function mixedTrack(meetingId) {
    const files = (records.data(meetingId) || {}).audio_files || {};
    if (typeof files.mic !== 'string' || typeof files.system !== 'string') return {};
    try {
      const { file, lag } = await saveMeetingMix(files, { maxDelayMs: await maxDelayMs() });
      log(`mixed the tracks of ${meetingId}${lag ? ` (system audio moved by ${lag / 16} ms)` : ''}`);
      return { audio_files: { ...files, mix: file } };
    } catch (error) {
      log(`writing the mixed track of ${meetingId} failed: ${error.message}`);
      return {};
    }
  };
}

module.exports = { bindMixedTrack };
