'use strict';
// Saving a feature's configuration ("summary.config.save", "ai-assist.config.save"): the
// configuration as the page sent it, read by the feature's rules, checked, and the typed key (if
// any) stored for the active provider's entry. Saves run one after the other; keys no
// configuration refers to any more are removed after each.
const payloads = require('../util/payload');
const presets = require('./presets');
const { purposeOf } = require('./configs');
const { boundAddress } = require('./keys');
// The online client loads with its first use, not with the service.
const online = () => require('./online');

function checkBody(purpose, body) {
  if (body.provider !== undefined && !presets.isKnownProvider(body.provider)) payloads.fail('provider', 'unknown provider');
  if (body.providers !== undefined && (body.providers === null || typeof body.providers !== 'object' || Array.isArray(body.providers))) payloads.fail('providers', 'expected an object');
  payloads.boolean(body, 'enabled', { optional: true });
  if (purpose === 'summary') {
    const language = payloads.string(body, 'language', { optional: true, max: 16 });
    if (language && !/^[a-z]{2,3}(-[A-Za-z0-9]{2,8})?$/.test(language)) payloads.fail('language', 'expected a language code');
  } else {
    payloads.oneOf(body, 'proactivity', presets.PROACTIVITY_LEVELS, { optional: true });
  }
}

function checkEntries(body) {
  for (const [id, entry] of Object.entries(body.providers || {})) {
    if (!presets.isKnownProvider(id) || !entry || typeof entry !== 'object') continue;
    if (typeof entry.model === 'string' && entry.model.trim().length > presets.MODEL_MAX_CHARS) payloads.fail(`providers.${id}.model`, 'too long');
    if (entry.keyReference !== undefined && entry.keyReference !== null && !presets.isKeyReference(entry.keyReference)) payloads.fail(`providers.${id}.keyReference`, 'expected a key reference');
    if (presets.summaryProviderPresets[id].needsEndpoint && typeof entry.endpoint === 'string' && entry.endpoint.trim()) {
      if (entry.endpoint.trim().length > presets.ENDPOINT_MAX_CHARS) payloads.fail(`providers.${id}.endpoint`, 'too long');
      try { online().requestUrl(entry.endpoint.trim(), presets.summaryProviderPresets[id].format); } catch (error) { payloads.fail(`providers.${id}.endpoint`, error.detail || error.message); }
    }
  }
}

// `configs` the stored configurations (configs.js), `keys` the API keys (keys.js).
function configSaver({ configs, keys }) {
  let saving = Promise.resolve();

  return function saveConfig(purpose, payload) {
    const body = payloads.object(payload);
    checkBody(purpose, body);
    const apiKeyRaw = payloads.string(body, 'apiKey', { optional: true, max: presets.API_KEY_MAX_CHARS });
    const apiKey = apiKeyRaw ? apiKeyRaw.trim() : '';
    checkEntries(body);
    const config = purposeOf(purpose).normalize(body);
    const run = async () => {
      if (apiKey) {
        const preset = presets.summaryProviderPresets[config.provider];
        const entry = config.providers[config.provider] || {};
        if (!preset.needsKey) payloads.fail('apiKey', 'this provider takes no key');
        if (!entry.keyReference) payloads.fail(`providers.${config.provider}.keyReference`, 'required with a new key');
        const address = boundAddress(config.provider, entry.endpoint);
        if (!address) payloads.fail(`providers.${config.provider}.endpoint`, 'required with a new key');
        await keys.keep(entry.keyReference, apiKey, config.provider, address);
        entry.keyLength = apiKey.length;
        config.providers[config.provider] = entry;
      }
      configs.write(purpose, config);
      await keys.forgetUnused(configs.keyReferences());
      return config;
    };
    const step = saving.then(run, run);
    saving = step.catch(() => {});
    return step;
  };
}

module.exports = { configSaver };
