'use strict';
// The interface language kept in the data folder: the file "interface-locale" that the desktop
// host writes whenever the main page changes the language (one code, then a line feed). The
// service reads it before anyone has told it the language, and the command-line program when no
// Murlex is there to ask.
const fs = require('node:fs');
const path = require('node:path');

const LOCALES = ['zh', 'en', 'es', 'ja', 'ko', 'fr', 'de', 'ru'];

// The kept code, or `fallback` when none is kept (or the file holds anything else).
function keptInterfaceLocale(dataDir, fallback = null) {
  if (!dataDir) return fallback;
  try {
    const code = fs.readFileSync(path.join(dataDir, 'interface-locale'), 'utf8').trim();
    return LOCALES.includes(code) ? code : fallback;
  } catch (_) {
    return fallback;
  }
}

module.exports = { keptInterfaceLocale };
