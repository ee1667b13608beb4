'use strict';
// The global shortcuts: the recording shortcut starts or ends a recording, the pause shortcut
// pauses or continues it. They are registered with the host as the preferences name them, and
// released while the settings page records a new one, so the keys reach the page.
const payloads = require('../util/payload');

// status: {hostReady}; live() → the live meeting; relay(action, members) asks the main page.
function createShortcuts({ native, log, quiet, status, prefs, live, relay, runAction }) {
  let editing = false;
  const registered = new Map(); // accelerator -> role

  // Returns the first registration failure's text, or null.
  async function sync() {
    if (!status.hostReady) return null;
    const { recordingShortcut, pauseShortcut } = prefs.get();
    const wanted = new Map();
    if (!editing) {
      if (recordingShortcut) wanted.set(recordingShortcut, 'record');
      if (pauseShortcut && pauseShortcut !== recordingShortcut) wanted.set(pauseShortcut, 'pause');
    }
    for (const accelerator of Array.from(registered.keys())) {
      if (wanted.has(accelerator)) continue;
      registered.delete(accelerator);
      await native('shortcut.unregister', { accelerator }).catch(quiet(`releasing ${accelerator}`));
    }
    let problem = null;
    for (const [accelerator, role] of wanted) {
      if (registered.has(accelerator)) { registered.set(accelerator, role); continue; }
      try {
        await native('shortcut.register', { accelerator });
        registered.set(accelerator, role);
      } catch (error) {
        log(`shortcut ${accelerator} could not be registered: ${error.message}`);
        problem = problem || `${accelerator}: ${error.message}`;
      }
    }
    return problem;
  }

  async function toggleRecording() {
    const current = live();
    if (current) return relay('stop', { meetingId: current.meetingId });
    return relay('quick', { background: true });
  }

  async function togglePause() {
    const current = live();
    // Nothing to pause while the meeting records nothing (a full disk, an end running or failed).
    if (!current || (current.state && current.state !== 'recording' && current.state !== 'paused')) return null;
    return relay('pause', { meetingId: current.meetingId });
  }

  return {
    sync,

    // "desktop.shortcuts.edit": the settings page starts or ends recording a combination.
    async edit(payload) {
      editing = payloads.boolean(payloads.object(payload), 'editing');
      await sync();
      return true;
    },

    // The host's "shortcut" notification.
    pressed(message) {
      const role = registered.get(message && message.accelerator);
      if (editing || !role) return;
      if (role === 'record') runAction('the recording shortcut', toggleRecording());
      else runAction('the pause shortcut', togglePause());
    },
  };
}

module.exports = { createShortcuts };
