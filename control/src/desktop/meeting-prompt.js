'use strict';
// The meeting prompt: when meeting detection (detection.js) hears a meeting application while
// nothing records, a small window offers to record it; its answer starts a recording through
// the main page.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { MeetingWatch } = require('./detection');
const { EDGE } = require('./screen');

const PROMPT = 'meeting-prompt';
const PROMPT_SIZE = { width: 380, height: 170 };

// status: {hostReady, closed}; workers: the workers (the audio agent's meeting scan); screen: the
// work area; main: the main page (theme); locale() → the interface language; live() → the live
// meeting; relay(action, members) asks the main page.
function createMeetingPrompt({ native, log, quiet, env, status, workers, prefs, screen, main, locale, live, relay }) {
  const prompt = { open: false, name: null };

  async function offer(name) {
    prompt.name = name;
    const area = await screen.workArea();
    const bounds = { x: area.x + area.width - PROMPT_SIZE.width - EDGE, y: area.y + EDGE, ...PROMPT_SIZE };
    try {
      if (prompt.open) await native('window.close', { label: PROMPT }).catch(() => {});
      prompt.open = true;
      await native('window.create', { label: PROMPT, ...bounds, visible: true, resizable: false, alwaysOnTop: true, transparent: true });
    } catch (error) {
      prompt.open = false;
      log(`the meeting prompt could not be shown: ${error.message}`);
    }
  }

  async function close() {
    if (!prompt.open) return;
    prompt.open = false;
    await native('window.close', { label: PROMPT }).catch(quiet('closing the meeting prompt'));
  }

  const scanIntervalMs = Number(env && env.MURLEX_MEETING_SCAN_MS) > 0 ? Number(env.MURLEX_MEETING_SCAN_MS) : 4000;
  const watch = new MeetingWatch({
    // A slow scan only delays the next one; the agent itself listens for at most half a second.
    scan: (request) => workers.audio.run(['meeting-audio', '--stdin'], { input: request, timeoutMs: 20000 }),
    allowed: () => status.hostReady && !status.closed && prefs.get().meetingPrompts && !prompt.open && Boolean(workers.audio && workers.audio.available),
    recording: () => Boolean(live()),
    offer: (name) => { offer(name).catch(quiet('the meeting prompt')); },
    intervalMs: scanIntervalMs,
    log,
  });
  watch.apps = () => Object.fromEntries(prefs.get().meetingApps.map((app) => [app.id, app.name]));

  return {
    watch,

    // "desktop.meeting-prompt": the prompt window reads its state, records or dismisses.
    async request(payload) {
      const action = payloads.oneOf(payloads.object(payload), 'action', ['state', 'record', 'dismiss']);
      if (action === 'state') return { name: prompt.name || '', locale: locale(), theme: main.theme() };
      await close();
      if (action === 'record') {
        if (live()) throw new ControlError('error.meeting.active', '');
        await relay('quick', { background: true });
      }
      return true;
    },

    // The host closed the prompt window.
    closed() { prompt.open = false; },
  };
}

module.exports = { createMeetingPrompt, PROMPT };
