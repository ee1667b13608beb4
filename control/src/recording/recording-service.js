'use strict';
// What the other domains ask of recording (ctx.services.recording): the desktop companion (the
// tray, the shortcuts, meeting detection), the agents and the phone side.
const { LIVE_STATUSES } = require('./records');

// slot: the live slot (lifecycle.js); records: the store's meeting records; captures: the capture
// sessions (capture-sessions.js); phone: a phone as the meeting's input (phone-input.js).
// liveGuard: the live meetings' rule (lifecycle.js), this service's and another's on the data folder.
function recordingService({ slot, records, captures, phone, liveGuard }) {
  return {
    startPhone: phone.startPhone,
    importPhoneFile: phone.importPhoneFile,
    // Runs `start` (a recording started through the main window) with the microphone `deviceId`
    // used by the capture it prepares.
    withMicrophone: captures.withMicrophone,
    // null, or {meetingId, paused, state}: held from the start until the end is saved, so a
    // failed end reads as live ("failed-finish") exactly while a new start is refused.
    live: () => slot.describe(),
    // The worded refusal (a ControlError) of a request that would remove the meetings
    // `meetingIds` while one of them is the live meeting, else null (lifecycle.js).
    guardMeetings: (meetingIds) => liveGuard({ meetingIds }),
    // A promise of the meeting `meetingId` once its end is saved (at once when it is saved
    // already), or null when there is no such meeting. The wait lasts as long as the save does:
    // an end that fails is tried again by whoever asked for it.
    whenSaved(meetingId) {
      const live = slot.current();
      if (live && live.meetingId === meetingId) {
        return new Promise((resolve) => live.onFinish.push((what, meeting) => { if (what === 'finished') resolve(meeting); }));
      }
      const row = records.row(meetingId);
      return row && !LIVE_STATUSES.includes(row.status) ? Promise.resolve(records.full(meetingId)) : null;
    },
  };
}

module.exports = { recordingService };
