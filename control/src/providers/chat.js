'use strict';
// One chat with a language model, local (the engine's llm worker) or online, and the connection
// test ("summary.test"). Every request has the AI timeout setting as its deadline.
const { ControlError } = require('../errors');
const payloads = require('../util/payload');
const presets = require('./presets');
const { purposeOf } = require('./configs');
// The online client loads with its first use, not with the service.
const online = () => require('./online');

const FAILED = 'error.summary.failed';
const MAX_MESSAGES = 200;
const MAX_MESSAGE_CHARS = 2 * 1024 * 1024;
const TEST_MESSAGES = [{ role: 'user', content: 'Reply with the single word OK.' }];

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

// `local` is the local chat model (local.js), `configs` the stored configurations (configs.js),
// `keys` the API keys (keys.js), `models()` the models service, `services.settings` the AI timeout.
function providerChat({ local, configs, keys, models, services, log }) {
  const timeoutMs = () => {
    let seconds = null;
    try {
      const advanced = services.settings && services.settings.advanced();
      seconds = advanced && advanced.llm && advanced.llm.timeout_seconds;
    } catch (error) {
      log(`could not read the AI timeout setting: ${error.message}`);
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
    const conn = options.connection || (purposeOf(options.purpose || 'summary') && configs.connection(options.purpose || 'summary'));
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
    const key = await keys.keyFor({ ...conn, endpoint });
    const text = await online().chatOnline({
      provider: conn.provider, format: preset.format, endpoint, model: conn.model, key,
      messages, maxTokens, temperature, signal: options.signal, onDelta: options.onDelta, timeoutMs: timeoutMs(),
    });
    return { text, provider: conn.provider, model: conn.model };
  }

  // "summary.test": one short chat with the connection the page describes; answers how long it took.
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

  return { chat, testConnection };
}

module.exports = { providerChat };
