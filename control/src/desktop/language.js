'use strict';
// The interface language: what the main page published; before it has, the one the host kept
// from the last run (it says so in "ready", and keeps it in the data folder, read here when no
// host has said it yet), so the tray, the dialogs and agents are told it from the start.
// The host words its own dialogs and menus: it is told each change of the interface language.
const { LOCALES } = require('../util/speaker-names');
const { keptInterfaceLocale } = require('../util/interface-locale');

// status: {hostReady, closed}; published() → what the main page last published.
function createLanguage({ dataDir, native, log, status, published }) {
  const kept = keptInterfaceLocale(dataDir);
  let hostLocale = null; // the language the host speaks (one of the page locales), once known
  let hostLocaleAsked = null;

  const locale = () => {
    const code = published().locale;
    return typeof code === 'string' ? code : hostLocale || kept || 'zh';
  };

  async function tellHost() {
    const code = published().locale;
    if (!status.hostReady || status.closed || !LOCALES.includes(code) || code === hostLocale) return;
    if (code === hostLocaleAsked) return; // asked already (publishes are frequent): once per change
    hostLocaleAsked = code;
    try {
      await native('app.setLocale', { locale: code });
      hostLocale = code;
    } catch (error) {
      log(`the host was not told the interface language: ${error.message}`);
    }
  }

  // The host's "ready" names the language it speaks.
  function hostSaid(message) {
    if (message && LOCALES.includes(message.locale)) hostLocale = message.locale;
  }

  return { locale, tellHost, hostSaid };
}

module.exports = { createLanguage };
