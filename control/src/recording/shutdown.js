'use strict';
// What the rest of the application asks of the live meeting when it stops working: an update's
// restart (is a recording under way?), quitting (end and save it first), the machine's suspend
// (make what was recorded readable as it is) and the service's close.
const CLOSE_WAIT_MS = 10000;

// slot: the live slot (lifecycle.js); ends: how the live meeting ends (live-end.js).
function bindShutdown({ slot, ends }) {
  return {
    // What an update's restart would cut short.
    busyTask: () => (slot.busy ? 'recording' : null),

    // Quitting ends and saves the recording first.
    async quitGuard() {
      const live = slot.current();
      if (live) await ends.stopLive(live);
      return true;
    },

    // The machine may never wake: what was recorded so far must be readable as it is.
    suspend() {
      const live = slot.current();
      if (live) live.recording.sync();
    },

    // The service closes: the live meeting is saved when that takes at most CLOSE_WAIT_MS, else
    // what was written is kept as it is (the next start recovers it).
    async close() {
      const live = slot.current();
      if (!live) return;
      let timer;
      const timeout = new Promise((resolve) => { timer = setTimeout(resolve, CLOSE_WAIT_MS); });
      await Promise.race([ends.finishLive(live).run.catch(() => {}), timeout]);
      clearTimeout(timer);
      if (slot.current() === live) await live.recording.abandon();
    },
  };
}

module.exports = { bindShutdown };
