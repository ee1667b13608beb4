'use strict';
// API keys: kept in the secret store under the entry's key reference, and bound to the address
// they were given for ("ai.key-bindings": reference -> {provider, address}). A stored key goes only
// to that address.
const { ControlError } = require('../errors');
const presets = require('./presets');
// The online client loads with its first use, not with the service.
const online = () => require('./online');

const AUTHENTICATION = 'error.summary.authentication';
const BINDINGS_KEY = 'ai.key-bindings';

// The address a key is bound to: the preset's own, or the custom service's request URL.
function boundAddress(provider, endpoint) {
  const preset = presets.summaryProviderPresets[provider];
  if (!preset) return null;
  const address = preset.needsEndpoint ? endpoint : preset.endpoint;
  if (!address) return null;
  try { return online().requestUrl(address, preset.format).href; } catch (_) { return null; }
}

// `secrets` is the secret store (secrets.js).
function apiKeys({ store, secrets, log }) {
  const bindings = () => {
    const value = store.settings.get(BINDINGS_KEY, {});
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  };

  // The key of a connection: the one typed with it, else the stored one bound to its address.
  async function keyFor(conn) {
    const preset = presets.summaryProviderPresets[conn.provider];
    if (!preset.needsKey) return null;
    if (typeof conn.apiKey === 'string' && conn.apiKey.trim()) return conn.apiKey.trim();
    const reference = conn.keyReference;
    const missing = () => new ControlError(AUTHENTICATION, 'API key missing: enter the API key again', { reason: 'key_missing' });
    if (!presets.isKeyReference(reference)) throw missing();
    const binding = bindings()[reference];
    if (!binding || binding.address !== boundAddress(conn.provider, conn.endpoint)) throw missing();
    const key = await secrets.get(reference);
    if (!key) throw missing();
    return key;
  }

  // Stores a typed key under its reference, bound to `address`.
  async function keep(reference, key, provider, address) {
    await secrets.set(reference, key);
    store.settings.set(BINDINGS_KEY, { ...bindings(), [reference]: { provider, address } });
  }

  // Keys that no reference in `used` names any more are removed.
  async function forgetUnused(used) {
    const kept = {};
    for (const [reference, binding] of Object.entries(bindings())) {
      if (used.has(reference)) kept[reference] = binding;
      else await secrets.delete(reference).catch((error) => log(`could not remove an unused key: ${error.message}`));
    }
    for (const reference of await secrets.fileReferences().catch(() => [])) {
      if (!used.has(reference)) await secrets.delete(reference).catch(() => {});
    }
    store.settings.set(BINDINGS_KEY, kept);
  }

  return { keyFor, keep, forgetUnused };
}

module.exports = { apiKeys, boundAddress };
