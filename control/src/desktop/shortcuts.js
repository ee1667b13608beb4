'use strict';
// The global shortcuts: the recording shortcut starts or ends a recording, the pause shortcut
// pauses or continues it. They are registered with the host as the preferences name them, and
// released while the settings page records a new one, so the keys reach the page.
const payloads = require('../util/payload');
const { shortcutProblemCode } = require('./shortcut-problems');

// status: {hostReady}; live() → the live meeting; relay(action, members) asks the main page;
// announce() tells the settings page that why a shortcut does not fire has changed.
function createShortcuts({ native, log, quiet, status, prefs, live, relay, runAction, announce }) {
  let editing = false;
  let saving = false;
  const registered = new Map(); // accelerator -> role
  const problems = new Map(); // accelerator -> {code, from}: why it does not fire now

  function noteProblem(accelerator, problem) {
    const before = JSON.stringify(problems.get(accelerator) || null);
    if (problem) problems.set(accelerator, problem); else problems.delete(accelerator);
    // A save's own reply carries what its registrations found (and the value kept after a refusal).
    if (before !== JSON.stringify(problem || null) && !saving) announce();
  }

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
      noteProblem(accelerator, null);
      await native('shortcut.unregister', { accelerator }).catch(quiet(`releasing ${accelerator}`));
    }
    let problem = null;
    for (const [accelerator, role] of wanted) {
      if (registered.has(accelerator)) { registered.set(accelerator, role); continue; }
      try {
        await native('shortcut.register', { accelerator });
        registered.set(accelerator, role);
        if (problems.get(accelerator)?.from === 'register') noteProblem(accelerator, null);
      } catch (error) {
        log(`shortcut ${accelerator} could not be registered: ${error.message}`);
        noteProblem(accelerator, { code: shortcutProblemCode(error.message), from: 'register' });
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

    // Runs a save of the preferences: what its registrations find is answered by the save itself.
    async saving(work) {
      saving = true;
      try { return await work(); } finally { saving = false; }
    },

    // Why each stored shortcut does not fire now, for the settings: {recordingShortcut: {code,
    // accelerator}}. A stored one this build no longer takes is "unsupported".
    problemsOf(value) {
      const out = {};
      for (const key of ['recordingShortcut', 'pauseShortcut']) {
        const problem = value[key] && problems.get(value[key]);
        if (problem) out[key] = { code: problem.code, accelerator: value[key] };
        else if (prefs.unsupported[key]) out[key] = { code: 'unsupported', accelerator: prefs.unsupported[key] };
      }
      return out;
    },

    // The host's "shortcut.state" notification: a registered shortcut stops or starts firing (a
    // keyboard layout without its key).
    held(message) {
      if (!message || typeof message.accelerator !== 'string') return;
      noteProblem(message.accelerator, message.held === true ? null : { code: shortcutProblemCode(message.error), from: 'host' });
    },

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
