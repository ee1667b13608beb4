'use strict';
// The tray icon: shown always or while the main window is hidden (a preference), its menu in the
// interface language and following the live meeting (tray.js words it); its clicks.
const { trayItems, trayTexts } = require('./tray');

// status: {hostReady, closed}; main: the main page (hidden or not); live() → the live meeting;
// locale() → the interface language; showMain(), relay(action, members), quit(), runAction(what, promise).
function createTrayIcon({ native, log, status, prefs, main, live, locale, showMain, relay, quit, runAction }) {
  let shownKey = null; // the description the host was last given

  async function sync() {
    if (!status.hostReady || status.closed) return;
    const { trayVisibility } = prefs.get();
    const visible = trayVisibility === 'always' || main.hidden;
    const current = live();
    const description = visible
      ? { visible: true, items: trayItems(locale(), current), ...trayTexts(locale(), current) }
      : { visible: false };
    const key = JSON.stringify(description);
    if (key === shownKey) return;
    shownKey = key;
    try {
      await native('tray.set', description);
    } catch (error) {
      shownKey = null;
      log(`the tray icon could not be set: ${error.message}`);
    }
  }

  // The host's "tray.click" with the id of the menu item.
  function click(message) {
    const id = message && message.id;
    const current = live();
    if (id === 'show') runAction('showing Murlex', showMain());
    else if (id === 'start') runAction('starting a recording', current ? showMain() : relay('quick', { background: true }));
    else if (id === 'pause' && current) runAction('pausing', relay('pause', { meetingId: current.meetingId }));
    else if (id === 'stop' && current) runAction('stopping', relay('stop', { meetingId: current.meetingId }));
    else if (id === 'quit') runAction('quitting', quit());
  }

  return { sync, click };
}

module.exports = { createTrayIcon };
