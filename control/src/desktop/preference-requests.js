'use strict';
// What the settings page asks of the desktop preferences (preferences.js keeps and checks them):
// reading them, saving one, the capture mode last used, and the meeting applications picked.
// A saved shortcut is registered at once; one the desktop refuses leaves the preferences as they were.
const payloads = require('../util/payload');
const { refused } = require('./common');
const { meetingAppFromPath } = require('./preferences');

// workers: the workers (whether meeting detection can run; our own programs); main: the main page;
// shortcuts, tray, capsule: what follows a saved preference.
function createPreferenceRequests({ native, env, workers, prefs, main, shortcuts, tray, capsule }) {
  // The preferences as the settings page reads them, with whether meeting detection can run on
  // this machine (its switch is offered exactly where it does).
  const detectionAvailable = () => Boolean(workers.audio && workers.audio.available);
  const reply = (value) => ({ ...value, meetingDetection: detectionAvailable(), shortcutProblems: shortcuts.problemsOf(value) });

  return {
    reply,

    // "desktop.preferences.get"
    async read(payload, request) {
      if (!request || request.label === 'main') main.ready();
      return reply(prefs.get());
    },

    // "desktop.preferences.save"
    async save(payload) {
      const before = prefs.get();
      const after = prefs.save(payloads.object(payload));
      if (before.recordingShortcut !== after.recordingShortcut || before.pauseShortcut !== after.pauseShortcut) {
        await shortcuts.saving(async () => {
          const problem = await shortcuts.sync();
          if (problem) {
            // The combination is taken: keep what worked before and say why.
            prefs.write(before);
            await shortcuts.sync();
            throw refused(problem);
          }
        });
      }
      await tray.sync();
      await capsule.sync();
      return reply(prefs.get());
    },

    // "desktop.capture.remember"
    async rememberCapture(payload) {
      const mode = payloads.oneOf(payloads.object(payload), 'mode', ['phone', 'both', 'mic', 'system']);
      return reply(prefs.save({ lastCaptureMode: mode }));
    },

    // "desktop.meeting-app": picks a program to add (a file dialog), or {remove: id}.
    async meetingApp(payload) {
      const body = payloads.object(payload);
      if (Object.hasOwn(body, 'remove')) return reply(prefs.removeMeetingApp(payloads.string(body, 'remove', { max: 4096 })));
      const picked = await native('dialog.open', { label: 'main', title: 'Murlex', properties: [], defaultPath: '/usr/bin' });
      const file = picked && !picked.canceled && Array.isArray(picked.filePaths) ? picked.filePaths[0] : null;
      if (!file) return reply(prefs.get());
      const own = [process.execPath, workers.audio && workers.audio.program, workers.speech && workers.speech.program,
        env && env.MURLEX_HOST_BIN].filter(Boolean);
      return reply(prefs.addMeetingApp(meetingAppFromPath(file, { ownPrograms: own })));
    },
  };
}

module.exports = { createPreferenceRequests };
