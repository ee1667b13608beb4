'use strict';
// Language-model providers for the features that need one (meeting summaries, the AI note
// assistant): their stored configurations ("summary.config.*", "ai-assist.config.*"), the
// connection test ("summary.test") and `ctx.services.providers`, through which every feature
// talks to the local chat model or an online service.
//
// API keys: a page sends a typed key once (`apiKey`) with a save; it is kept in the secret store
// under the entry's key reference and bound to the address it was given for. Configurations in the
// database hold references and lengths only; no reply, event or log line carries a key.
const { ControlError } = require('../errors');
const payloads = require('../util/payload');
const presets = require('./presets');
const { SecretStore } = require('./secrets');
// The online client loads with its first use, not with the service.
const online = () => require('./online');
const chatOnline = (...args) => online().chatOnline(...args);
const requestUrl = (...args) => online().requestUrl(...args);
const { LocalModel } = require('./local');

const FAILED = 'error.summary.failed';
const AUTHENTICATION = 'error.summary.authentication';
const PURPOSES = {
  summary: { key: 'ai.summary-config', normalize: presets.normalizeSummaryConfig },
  'ai-assist': { key: 'ai.ai-assist-config', normalize: presets.normalizeAiAssistConfig },
};
const BINDINGS_KEY = 'ai.key-bindings';
const MAX_MESSAGES = 200;
const MAX_MESSAGE_CHARS = 2 * 1024 * 1024;
const TEST_MESSAGES = [{ role: 'user', content: 'Reply with the single word OK.' }];

function purposeOf(purpose) {
  const found = PURPOSES[purpose];
  if (!found) throw new ControlError(payloads.INVALID, `purpose: expected one of ${Object.keys(PURPOSES).join(', ')}`);
  return found;
}

function checkMessages(messages) {
  if (!Array.isArray(messages) || messages.length === 0) throw new ControlError(payloads.INVALID, 'messages: expected a list of messages');
  if (messages.length > MAX_MESSAGES) throw new ControlError(payloads.INVALID, 'messages: too many items');
  let total = 0;
  return messages.map((message, index) => {
    if (!message || typeof message !== 'object' || typeof message.content !== 'string') {
      throw new ControlError(payloads.INVALID, `messages[${index}]: expected {role, content}`);
    }
    if (!['system', 'user', 'assistant'].includes(message.role)) throw new ControlError(payloads.INVALID, `messages[${index}].role: expected system, user or assistant`);
    total += message.content.length;
    if (total > MAX_MESSAGE_CHARS) throw new ControlError(payloads.INVALID, 'messages: too long');
    return { role: message.role, content: message.content };
  });
}

// The address a key is bound to: the preset's own, or the custom service's request URL.
function boundAddress(provider, endpoint) {
  const preset = presets.summaryProviderPresets[provider];
  if (!preset) return null;
  const address = preset.needsEndpoint ? endpoint : preset.endpoint;
  if (!address) return null;
  try { return requestUrl(address, preset.format).href; } catch (_) { return null; }
}

function register(ctx) {
  const secrets = new SecretStore({ dataDir: ctx.dataDir, env: ctx.env, log: ctx.log });
  const local = new LocalModel({ worker: ctx.workers && ctx.workers.llm, models: null, log: ctx.log });
  const models = () => ctx.services.models || null;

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
  const stored = (purpose) => {
    const value = ctx.store.settings.get(purposeOf(purpose).key, null);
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

  const bindings = () => {
    const value = ctx.store.settings.get(BINDINGS_KEY, {});
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  };

  async function keyFor(conn) {
    const preset = presets.summaryProviderPresets[conn.provider];
    if (!preset.needsKey) return null;
    if (typeof conn.apiKey === 'string' && conn.apiKey.trim()) return conn.apiKey.trim();
    const reference = conn.keyReference;
    const missing = () => new ControlError(AUTHENTICATION, 'API key missing: enter the API key again', { reason: 'key_missing' });
    if (!presets.isKeyReference(reference)) throw missing();
    // A stored key goes only to the address it was saved for.
    const binding = bindings()[reference];
    if (!binding || binding.address !== boundAddress(conn.provider, conn.endpoint)) throw missing();
    const key = await secrets.get(reference);
    if (!key) throw missing();
    return key;
  }

  // The deadline of every request to a provider, local or online: the AI timeout setting.
  const timeoutMs = () => {
    let seconds = null;
    try {
      const advanced = ctx.services.settings && ctx.services.settings.advanced();
      seconds = advanced && advanced.llm && advanced.llm.timeout_seconds;
    } catch (error) {
      ctx.log(`could not read the AI timeout setting: ${error.message}`);
    }
    return Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds * 1000) : online().DEFAULT_TIMEOUT_MS;
  };

  // chat({purpose, messages, maxTokens, temperature, signal, onDelta, connection})
  //   -> {text, provider, model}. `connection` ({provider, endpoint, model, format, keyReference,
  //   apiKey}) replaces the stored one (connection tests, the note assistant's own connection).
  async function chat(options = {}) {
    const messages = checkMessages(options.messages);
    const maxTokens = Number.isInteger(options.maxTokens) && options.maxTokens > 0 ? Math.min(options.maxTokens, 16384) : 1024;
    const temperature = typeof options.temperature === 'number' && Number.isFinite(options.temperature) ? options.temperature : undefined;
    const conn = options.connection || (purposeOf(options.purpose || 'summary') && connection(options.purpose || 'summary'));
    if (!conn || !presets.isKnownProvider(conn.provider) || !conn.model) {
      throw new ControlError(FAILED, 'LLM provider is not configured', { reason: 'not_configured', purpose: options.purpose || null });
    }
    const preset = presets.summaryProviderPresets[conn.provider];
    if (conn.provider === 'built-in') {
      local.models = models();
      const text = await local.chat({ model: conn.model, messages, maxTokens, temperature, signal: options.signal, onDelta: options.onDelta, timeoutMs: timeoutMs() });
      return { text, provider: conn.provider, model: conn.model };
    }
    const endpoint = preset.needsEndpoint ? conn.endpoint : preset.endpoint;
    if (!endpoint) throw new ControlError(FAILED, 'LLM provider is not configured: the request URL is missing', { reason: 'not_configured' });
    const key = await keyFor({ ...conn, endpoint });
    const text = await chatOnline({
      provider: conn.provider, format: preset.format, endpoint, model: conn.model, key,
      messages, maxTokens, temperature, signal: options.signal, onDelta: options.onDelta, timeoutMs: timeoutMs(),
    });
    return { text, provider: conn.provider, model: conn.model };
  }

  // Keys no configuration refers to any more are removed.
  async function forgetUnusedKeys() {
    const used = new Set();
    for (const purpose of Object.keys(PURPOSES)) {
      const config = stored(purpose);
      for (const entry of Object.values((config && config.providers) || {})) if (entry.keyReference) used.add(entry.keyReference);
    }
    const all = bindings();
    const kept = {};
    for (const [reference, binding] of Object.entries(all)) {
      if (used.has(reference)) kept[reference] = binding;
      else await secrets.delete(reference).catch((error) => ctx.log(`could not remove an unused key: ${error.message}`));
    }
    for (const reference of await secrets.fileReferences().catch(() => [])) {
      if (!used.has(reference)) await secrets.delete(reference).catch(() => {});
    }
    ctx.store.settings.set(BINDINGS_KEY, kept);
  }

  // A save: the configuration as the page sent it, read by the feature's rules, checked, and the
  // typed key (if any) stored for the active provider's entry.
  let saving = Promise.resolve();
  function saveConfig(purpose, payload) {
    const body = payloads.object(payload);
    if (body.provider !== undefined && !presets.isKnownProvider(body.provider)) payloads.fail('provider', 'unknown provider');
    if (body.providers !== undefined && (body.providers === null || typeof body.providers !== 'object' || Array.isArray(body.providers))) payloads.fail('providers', 'expected an object');
    payloads.boolean(body, 'enabled', { optional: true });
    if (purpose === 'summary') {
      const language = payloads.string(body, 'language', { optional: true, max: 16 });
      if (language && !/^[a-z]{2,3}(-[A-Za-z0-9]{2,8})?$/.test(language)) payloads.fail('language', 'expected a language code');
    } else {
      payloads.oneOf(body, 'proactivity', presets.PROACTIVITY_LEVELS, { optional: true });
    }
    const apiKeyRaw = payloads.string(body, 'apiKey', { optional: true, max: presets.API_KEY_MAX_CHARS });
    const apiKey = apiKeyRaw ? apiKeyRaw.trim() : '';
    for (const [id, entry] of Object.entries(body.providers || {})) {
      if (!presets.isKnownProvider(id) || !entry || typeof entry !== 'object') continue;
      if (typeof entry.model === 'string' && entry.model.trim().length > presets.MODEL_MAX_CHARS) payloads.fail(`providers.${id}.model`, 'too long');
      if (entry.keyReference !== undefined && entry.keyReference !== null && !presets.isKeyReference(entry.keyReference)) payloads.fail(`providers.${id}.keyReference`, 'expected a key reference');
      if (presets.summaryProviderPresets[id].needsEndpoint && typeof entry.endpoint === 'string' && entry.endpoint.trim()) {
        if (entry.endpoint.trim().length > presets.ENDPOINT_MAX_CHARS) payloads.fail(`providers.${id}.endpoint`, 'too long');
        try { requestUrl(entry.endpoint.trim(), presets.summaryProviderPresets[id].format); } catch (error) { payloads.fail(`providers.${id}.endpoint`, error.detail || error.message); }
      }
    }
    const config = purposeOf(purpose).normalize(body);
    const run = async () => {
      if (apiKey) {
        const preset = presets.summaryProviderPresets[config.provider];
        const entry = config.providers[config.provider] || {};
        if (!preset.needsKey) payloads.fail('apiKey', 'this provider takes no key');
        if (!entry.keyReference) payloads.fail(`providers.${config.provider}.keyReference`, 'required with a new key');
        const address = boundAddress(config.provider, entry.endpoint);
        if (!address) payloads.fail(`providers.${config.provider}.endpoint`, 'required with a new key');
        await secrets.set(entry.keyReference, apiKey);
        entry.keyLength = apiKey.length;
        config.providers[config.provider] = entry;
        ctx.store.settings.set(BINDINGS_KEY, { ...bindings(), [entry.keyReference]: { provider: config.provider, address } });
      }
      ctx.store.settings.set(purposeOf(purpose).key, config);
      await forgetUnusedKeys();
      return config;
    };
    const step = saving.then(run, run);
    saving = step.catch(() => {});
    return step;
  }

  async function testConnection(payload) {
    const body = payloads.object(payload);
    const provider = payloads.string(body, 'provider');
    if (!presets.isKnownProvider(provider)) payloads.fail('provider', 'unknown provider');
    const model = payloads.string(body, 'model', { max: presets.MODEL_MAX_CHARS, allowEmpty: false }).trim();
    const endpoint = payloads.string(body, 'endpoint', { optional: true, max: presets.ENDPOINT_MAX_CHARS });
    const keyReference = payloads.string(body, 'key_reference', { optional: true, max: 128 });
    const apiKey = payloads.string(body, 'apiKey', { optional: true, max: presets.API_KEY_MAX_CHARS });
    const started = process.hrtime.bigint();
    await chat({
      messages: TEST_MESSAGES,
      maxTokens: 16,
      temperature: 0,
      connection: { provider, model, endpoint: endpoint ? endpoint.trim() : null, keyReference: keyReference || null, apiKey: apiKey || null },
    });
    return { elapsed_ms: Math.round(Number(process.hrtime.bigint() - started) / 1e6) };
  }

  ctx.registry.handle('summary.config.get', async () => stored('summary'));
  ctx.registry.handle('summary.config.save', async (payload) => saveConfig('summary', payload));
  ctx.registry.handle('ai-assist.config.get', async () => stored('ai-assist'));
  ctx.registry.handle('ai-assist.config.save', async (payload) => saveConfig('ai-assist', payload));
  ctx.registry.handle('summary.test', async (payload) => testConnection(payload));

  ctx.services.providers = {
    presets: presets.summaryProviderPresets,
    chat,
    // Whether the feature's stored configuration resolves to a usable connection (a local model
    // that is installed, or an online service with its model, address and key reference).
    configured(purpose) {
      const conn = connection(purpose);
      if (!conn) return false;
      if (conn.provider === 'built-in') {
        const service = models();
        return Boolean(service && service.isInstalled(conn.model));
      }
      return true;
    },
    enabled: (purpose) => current(purpose).enabled,
    config: (purpose) => current(purpose),
    connection,
    secrets,
  };
}

module.exports = { register, boundAddress };
