'use strict';
// What the parts of the desktop companion share: the refusal they answer, the log lines of work
// nobody waits for, and what the recording domain says of its live meeting.
const { ControlError } = require('../errors');

function refused(detail) { return new ControlError('error.operation_failed', detail); }

// quiet(what): a catch that logs the failure and goes on; runAction(what, promise): work a tray
// click or a shortcut started, its failure logged.
function reporters(log) {
  return {
    quiet: (what) => (error) => log(`${what} failed: ${error.message}`),
    runAction: (what, promise) => {
      promise.catch((error) => log(`${what} failed: ${error.detail || error.message || error.code}`));
    },
  };
}

// The recording domain registers after this one: its service is looked up at each use.
// live() → null, or {meetingId, paused, state}; whenSaved(id) → the live (or just saved) meeting's
// end as a promise, or null when it knows no such meeting.
function recordingOf(services) {
  const recording = () => services.recording;
  return {
    live: () => {
      const service = recording();
      return service && typeof service.live === 'function' ? service.live() : null;
    },
    whenSaved: (meetingId) => {
      const service = recording();
      return service && typeof service.whenSaved === 'function' ? service.whenSaved(meetingId) : null;
    },
  };
}

module.exports = { refused, reporters, recordingOf };
