'use strict';
// The glossary's settings: whether a finished summary starts term detection, and how eagerly
// the language model reports words.
const SETTINGS_KEY = 'glossary.settings';
const DEFAULT_SETTINGS = { enabled: true, sensitivity: 'balanced' };
const SENSITIVITY = ['low', 'balanced', 'high'];

// settings: the store's settings table (store.settings).
function bindSettings(settings) {
  return {
    read: () => ({ ...DEFAULT_SETTINGS, ...(settings.get(SETTINGS_KEY, {}) || {}) }),
    save: ({ enabled, sensitivity }) => settings.set(SETTINGS_KEY, { enabled, sensitivity }),
  };
}

module.exports = { bindSettings, SENSITIVITY };
