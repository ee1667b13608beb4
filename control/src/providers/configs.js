'use strict';
// The stored configuration of each feature that uses a language model ("summary",
// "ai-assist"), as the feature's rules read it, and the connection it resolves to.
const { ControlError } = require('../errors');
const payloads = require('../util/payload');
const presets = require('./presets');

const PURPOSES = {
  summary: { key: 'ai.summary-config', normalize: presets.normalizeSummaryConfig },
  'ai-assist': { key: 'ai.ai-assist-config', normalize: presets.normalizeAiAssistConfig },
};

function purposeOf(purpose) {
  const found = PURPOSES[purpose];
  if (!found) throw new ControlError(payloads.INVALID, `purpose: expected one of ${Object.keys(PURPOSES).join(', ')}`);
  return found;
}

// `models()` is the models service when there is one (the local models' ids and what is installed).
function configurations({ store, models }) {
  // A local model stored under the id an earlier version gave it reads as its current id.
  const currentModelIds = (config) => {
    const service = models();
    if (!config || !service || typeof service.canonicalId !== 'function' || !config.providers || typeof config.providers !== 'object') return config;
    const providers = {};
    for (const [id, entry] of Object.entries(config.providers)) {
      providers[id] = entry && typeof entry === 'object' && typeof entry.model === 'string'
        ? { ...entry, model: service.canonicalId(entry.model) } : entry;
    }
    return { ...config, providers };
  };
  // The saved configuration, or null when none was saved.
  const stored = (purpose) => {
    const value = store.settings.get(purposeOf(purpose).key, null);
    return value && typeof value === 'object' ? currentModelIds(purposeOf(purpose).normalize(value)) : null;
  };
  const current = (purpose) => stored(purpose) || purposeOf(purpose).normalize({});

  const fallbackModel = () => {
    const service = models();
    if (!service) return null;
    try { return presets.firstInstalledChatModel(service.list()); } catch (_) { return null; }
  };

  // The connection a feature's stored configuration resolves to, or null when it is incomplete.
  const connection = (purpose) => presets.configuredSummaryProvider(current(purpose), fallbackModel());

  // The key references some saved configuration still names.
  function keyReferences() {
    const used = new Set();
    for (const purpose of Object.keys(PURPOSES)) {
      const config = stored(purpose);
      for (const entry of Object.values((config && config.providers) || {})) if (entry.keyReference) used.add(entry.keyReference);
    }
    return used;
  }

  const write = (purpose, config) => store.settings.set(purposeOf(purpose).key, config);

  return { stored, current, connection, keyReferences, write };
}

module.exports = { configurations, purposeOf };
