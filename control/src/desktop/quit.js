'use strict';
// Closing the main window and quitting. Closing hides the window to the tray or quits (a
// preference). Quitting while a meeting records asks the main page first; it then saves the notes
// that wait. Without an answer from the page (closed, crashed) the recording domain still ends and
// saves the recording before the host goes.
// The quit question waits for the user.
const CONFIRM_TIMEOUT_MS = 10 * 60 * 1000;
const FLUSH_TIMEOUT_MS = 20000;

// app() → the app domain's service (its quit); main: the main page; live() → the live meeting;
// relay(action, members, options) asks the main page; showMain(), hideMain().
function createQuit({ app, native, log, prefs, main, live, relay, showMain, hideMain }) {
  let quitting = false;

  async function quitApplication() {
    const service = app();
    if (service && typeof service.quit === 'function') return service.quit();
    return native('app.quit', {});
  }

  // The host's "window.close.main".
  async function closeMain() {
    if (prefs.get().closeBehavior === 'hide') return hideMain();
    return quitApplication();
  }

  // A quit guard: answers whether the application may quit.
  async function guard() {
    if (quitting) return false;
    quitting = true;
    try {
      if (live() && main.open && main.pageReady) {
        await showMain();
        let confirmed;
        try {
          confirmed = await relay('confirm-quit', {}, { timeoutMs: CONFIRM_TIMEOUT_MS });
        } catch (error) {
          if (error.code !== 'error.desktop.action_pending' && error.code !== 'error.desktop.window_unavailable') throw error;
          confirmed = true;
        }
        if (confirmed !== true) return false;
      }
      if (main.open && main.pageReady) {
        try {
          await relay('flush', {}, { timeoutMs: FLUSH_TIMEOUT_MS });
        } catch (error) {
          if (error.code === 'error.operation_failed') {
            // An edit is open in the main window: it stays, and so does the application.
            log(`quitting stopped: ${error.detail}`);
            await showMain();
            return false;
          }
        }
      }
      return true;
    } finally {
      quitting = false;
    }
  }

  return { quitApplication, closeMain, guard };
}

module.exports = { createQuit };
