'use strict';
// The relay to the main page. The small windows, the tray, the shortcuts and agents never touch the
// recording: their requests become "desktop.action" events for the main page, numbered here and
// answered by the page's "desktop.complete" (or failed when the window closes or the service ends).
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { refused } = require('./common');

const ACTION_TIMEOUT_MS = 15000;

// status: {closed}; main: the main page (its window open or not); whenSaved(meetingId): the live
// meeting's end, from the recording.
function createRelay({ host, log, env, status, main, whenSaved }) {
  let nextRequest = 1;
  const pendingActions = new Map();
  const actionTimeoutMs = Number(env && env.MURLEX_DESKTOP_ACTION_TIMEOUT_MS) > 0 ? Number(env.MURLEX_DESKTOP_ACTION_TIMEOUT_MS) : ACTION_TIMEOUT_MS;

  function relay(action, members = {}, { timeoutMs = actionTimeoutMs } = {}) {
    if (status.closed) return Promise.reject(new ControlError('error.desktop.closed', ''));
    if (!main.open) return Promise.reject(new ControlError('error.desktop.window_unavailable', ''));
    const requestId = `desktop-${nextRequest++}`;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        // Ending a meeting takes as long as saving it does (a loaded machine, a slow disk): past
        // the wait, the end is followed to the meeting's own saved state rather than called
        // pending. The page's answer still settles it first when it comes first.
        const saved = action === 'stop' && typeof members.meetingId === 'string' ? whenSaved(members.meetingId) : null;
        if (saved) {
          log(`the end of ${members.meetingId} outlasted the wait for the main page; following its save`);
          saved.then(() => {
            if (pendingActions.get(requestId) !== entry) return;
            pendingActions.delete(requestId);
            resolve(null);
          });
          return;
        }
        pendingActions.delete(requestId);
        reject(new ControlError('error.desktop.action_pending', ''));
      }, timeoutMs);
      const entry = { resolve, reject, timer, action };
      pendingActions.set(requestId, entry);
      host.emit('desktop.action', { ...members, action, requestId }, 'main');
    });
  }

  function failPending(code) {
    for (const [id, pending] of pendingActions) {
      clearTimeout(pending.timer);
      pendingActions.delete(id);
      pending.reject(new ControlError(code, ''));
    }
  }

  // "desktop.complete": the main page's answer to one action.
  async function complete(payload) {
    const body = payloads.object(payload);
    const requestId = payloads.string(body, 'requestId', { max: 200 });
    const pending = pendingActions.get(requestId);
    if (!pending) return true; // answered after its time ran out: the asker has been told
    pendingActions.delete(requestId);
    clearTimeout(pending.timer);
    if (Object.hasOwn(body, 'error') && body.error !== undefined && body.error !== null) {
      pending.reject(refused(String(body.error).slice(0, 2000)));
    } else {
      pending.resolve(Object.hasOwn(body, 'result') ? body.result : null);
    }
    return true;
  }

  return { relay, failPending, complete };
}

module.exports = { createRelay };
