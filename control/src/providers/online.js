'use strict';
// One chat request to an online service: OpenAI-style chat completions or Claude-style messages,
// streamed as server-sent events (a service that answers with plain JSON is read as well). Failures
// carry the texts the pages match: "LLM request failed (401): ..." for an HTTP status,
// "LLM request failed (timeout)", "LLM request failed (cancelled)". The key is removed from every
// text that leaves here, in case a service echoes it.
const { ControlError } = require('../errors');
const { LineSplitter } = require('../workers/lines');

const DEFAULT_TIMEOUT_MS = 120000;
// One server-sent-events line; a real event is a few hundred bytes of JSON.
const MAX_EVENT_LINE = 1024 * 1024;
const MAX_ERROR_BODY = 64 * 1024;
const MAX_TEXT_CHARS = 4 * 1024 * 1024;
const CLAUDE_VERSION = '2023-06-01';

const FAILED = 'error.summary.failed';
const AUTHENTICATION = 'error.summary.authentication';

function isLoopback(hostname) {
  const host = hostname.replace(/^\[|\]$/g, '').toLowerCase();
  return host === 'localhost' || host.endsWith('.localhost') || host === '::1' || /^127\.\d+\.\d+\.\d+$/.test(host);
}

// The address a request goes to. Plain http only reaches this machine: a key must not cross a
// network in the clear.
function requestUrl(endpoint, format) {
  let url;
  try {
    url = new URL(String(endpoint || ''));
  } catch (_) {
    throw new ControlError(FAILED, 'LLM request failed: the request URL is not a valid address', { reason: 'endpoint' });
  }
  if (url.protocol !== 'https:' && !(url.protocol === 'http:' && isLoopback(url.hostname))) {
    throw new ControlError(FAILED, 'LLM request failed: the request URL must start with https://', { reason: 'https_only' });
  }
  if (url.username || url.password) {
    throw new ControlError(FAILED, 'LLM request failed: the request URL must not contain a user name or password', { reason: 'endpoint_credentials' });
  }
  const trimmed = url.pathname.replace(/\/+$/, '');
  if (format === 'claude') {
    url.pathname = /\/messages$/.test(trimmed) ? trimmed : /\/v1$/.test(trimmed) ? `${trimmed}/messages` : `${trimmed}/v1/messages`;
  } else {
    url.pathname = /\/chat\/completions$/.test(trimmed) ? trimmed : `${trimmed}/chat/completions`;
  }
  return url;
}

function splitSystem(messages) {
  const system = [];
  const turns = [];
  for (const message of messages) {
    if (message.role === 'system') system.push(message.content);
    else turns.push({ role: message.role === 'assistant' ? 'assistant' : 'user', content: message.content });
  }
  return { system: system.join('\n\n'), turns };
}

function requestBody({ provider, format, model, messages, maxTokens, temperature }) {
  if (format === 'claude') {
    const { system, turns } = splitSystem(messages);
    const body = { model, max_tokens: maxTokens, messages: turns, stream: true };
    if (system) body.system = system;
    if (temperature !== undefined) body.temperature = temperature;
    return body;
  }
  const body = { model, messages, stream: true };
  // OpenAI's current models take only the newer limit and their fixed temperature.
  if (provider === 'openai') {
    body.max_completion_tokens = maxTokens;
  } else {
    body.max_tokens = maxTokens;
    if (temperature !== undefined) body.temperature = temperature;
  }
  return body;
}

function headers({ format, key }) {
  const out = { 'content-type': 'application/json', accept: 'text/event-stream, application/json' };
  if (format === 'claude') {
    out['anthropic-version'] = CLAUDE_VERSION;
    if (key) out['x-api-key'] = key;
  } else if (key) {
    out.authorization = `Bearer ${key}`;
  }
  return out;
}

function redact(text, key) {
  let out = String(text || '');
  if (key && key.length >= 4) out = out.split(key).join('•••');
  return out;
}

// The readable message of an error body ({"error": {"message"}}, {"error": "..."}, {"message"}).
function errorMessage(body) {
  const text = body.trim();
  if (!text) return '';
  try {
    const value = JSON.parse(text);
    const error = value && value.error;
    if (error && typeof error === 'object' && typeof error.message === 'string') return error.message;
    if (typeof error === 'string') return error;
    if (value && typeof value.message === 'string') return value.message;
    if (value && typeof value.detail === 'string') return value.detail;
  } catch (_) { /* not JSON */ }
  return text.replace(/\s+/g, ' ').slice(0, 300);
}

// Why a request never got an answer, for the pages to word: "refused" (nothing listens at the
// address), "certificate" (the service's certificate is not trusted), "unreachable" (no route, no
// such name, the connection dropped), else "network".
const CERTIFICATE_CODES = /CERT|SELF_SIGNED|UNABLE_TO_VERIFY|UNABLE_TO_GET_ISSUER|ERR_TLS|HOSTNAME_MISMATCH/;
function networkReason(error) {
  const code = String((error && error.code) || '');
  if (code === 'ECONNREFUSED') return 'refused';
  if (CERTIFICATE_CODES.test(code)) return 'certificate';
  if (['ENOTFOUND', 'EAI_AGAIN', 'EHOSTUNREACH', 'ENETUNREACH', 'ECONNRESET', 'EPIPE', 'ETIMEDOUT'].includes(code)) return 'unreachable';
  return 'network';
}

// An HTTP status, with the status for the pages to word its cause by: only 401 says the key was
// refused; a 403 refuses the request (a key without access to that model, a region, a policy),
// 404 names no such model or address, 429 a rate limit or a spent quota, 5xx the service's own fault.
function statusError(status, body, key) {
  const message = redact(errorMessage(body), key).slice(0, 500);
  const detail = `LLM request failed (${status})${message ? `: ${message}` : ''}`;
  return new ControlError(status === 401 ? AUTHENTICATION : FAILED, detail, { reason: 'status', status });
}

// Text pieces of one streamed event, or an error.
function readEvent(format, data) {
  let value;
  try { value = JSON.parse(data); } catch (_) { return {}; }
  if (!value || typeof value !== 'object') return {};
  if (value.error) {
    const message = typeof value.error === 'object' ? value.error.message : value.error;
    return { error: String(message || 'the service reported an error') };
  }
  if (format === 'claude') {
    if (value.type === 'content_block_delta' && value.delta && typeof value.delta.text === 'string') return { text: value.delta.text };
    if (value.type === 'content_block_start' && value.content_block && typeof value.content_block.text === 'string') return { text: value.content_block.text };
    return {};
  }
  const choice = Array.isArray(value.choices) ? value.choices[0] : null;
  const delta = choice && (choice.delta || choice.message);
  return delta && typeof delta.content === 'string' ? { text: delta.content } : {};
}

// A whole (not streamed) answer.
function readWhole(format, body) {
  let value;
  try { value = JSON.parse(body); } catch (_) { throw new ControlError(FAILED, 'LLM request failed: the service answered with something that is not JSON', { reason: 'response' }); }
  if (value && value.error) return { error: String(typeof value.error === 'object' ? value.error.message : value.error) };
  if (format === 'claude') {
    const blocks = Array.isArray(value && value.content) ? value.content : [];
    return { text: blocks.filter((block) => block && typeof block.text === 'string').map((block) => block.text).join('') };
  }
  const choice = value && Array.isArray(value.choices) ? value.choices[0] : null;
  const content = choice && choice.message && choice.message.content;
  return { text: typeof content === 'string' ? content : '' };
}

// chatOnline({provider, format, endpoint, model, key, messages, maxTokens, temperature, signal,
// onDelta, timeoutMs}) -> text. The timeout is the whole request's deadline: a service that
// trickles keep-alive lines or an endless answer is cut off when it passes.
function chatOnline(options) {
  const { format, key, signal, onDelta, timeoutMs = DEFAULT_TIMEOUT_MS } = options;
  const url = requestUrl(options.endpoint, format);
  const body = JSON.stringify(requestBody(options));
  // Loaded on the first request, not at the service's start.
  const transport = require(url.protocol === 'https:' ? 'node:https' : 'node:http');

  return new Promise((resolve, reject) => {
    let settled = false;
    let request = null;
    let deadline = null;
    const finish = (error, text) => {
      if (settled) return;
      settled = true;
      clearTimeout(deadline);
      if (signal) signal.removeEventListener('abort', onAbort);
      if (request) request.destroy();
      if (error) reject(error); else resolve(text);
    };
    function onAbort() {
      finish(new ControlError(FAILED, 'LLM request failed (cancelled)', { reason: 'cancelled' }));
    }
    if (signal && signal.aborted) { onAbort(); return; }
    if (signal) signal.addEventListener('abort', onAbort);

    request = transport.request(url, { method: 'POST', headers: { ...headers({ format, key }), 'content-length': Buffer.byteLength(body) } });
    deadline = setTimeout(() => finish(new ControlError(FAILED, 'LLM request failed (timeout)', { reason: 'timeout' })), timeoutMs);
    request.on('error', (error) => finish(new ControlError(FAILED, redact(`LLM request failed: ${error.message}`, key), { reason: networkReason(error) })));
    request.on('response', (response) => {
      const status = response.statusCode || 0;
      response.setEncoding('utf8');
      if (status < 200 || status >= 300) {
        let text = '';
        response.on('data', (chunk) => { if (text.length < MAX_ERROR_BODY) text += chunk; });
        response.on('end', () => finish(statusError(status, text, key)));
        response.on('error', () => finish(statusError(status, text, key)));
        return;
      }
      const streamed = /text\/event-stream/i.test(String(response.headers['content-type'] || ''));
      let text = '';
      let whole = '';
      const add = (piece) => {
        if (!piece || settled) return;
        text += piece;
        if (text.length > MAX_TEXT_CHARS) {
          finish(new ControlError(FAILED, 'LLM request failed: the answer is too long', { reason: 'response' }));
          return;
        }
        if (onDelta) {
          try { onDelta(piece); } catch (_) { /* a listener's fault must not end the request */ }
        }
      };
      const takeLine = (line) => {
        if (!line.startsWith('data:')) return;
        const data = line.slice(5).trim();
        if (!data || data === '[DONE]') return;
        const event = readEvent(format, data);
        if (event.error) finish(new ControlError(FAILED, redact(`LLM request failed: ${event.error}`, key).slice(0, 600), { reason: 'stream' }));
        else add(event.text);
      };
      // Lines are split in linear time: only each new chunk is searched, and a line longer than
      // any real event ends the request instead of growing without bound.
      const lines = new LineSplitter((line) => { if (!settled) takeLine(line.replace(/\r$/, '')); }, {
        maxLine: MAX_EVENT_LINE,
        onOversize: () => finish(new ControlError(FAILED, 'LLM request failed: the service sent a line that is too long', { reason: 'response' })),
      });
      response.on('data', (chunk) => {
        if (settled) return;
        if (!streamed) {
          whole += chunk;
          if (whole.length > MAX_TEXT_CHARS) finish(new ControlError(FAILED, 'LLM request failed: the answer is too long', { reason: 'response' }));
          return;
        }
        lines.push(chunk);
      });
      response.on('end', () => {
        if (settled) return;
        if (!streamed) {
          try {
            const answer = readWhole(format, whole);
            if (answer.error) finish(new ControlError(FAILED, redact(`LLM request failed: ${answer.error}`, key).slice(0, 600), { reason: 'response' }));
            else { add(answer.text); finish(null, text); }
          } catch (error) {
            finish(error);
          }
          return;
        }
        lines.end();
        finish(null, text);
      });
      response.on('error', (error) => finish(new ControlError(FAILED, redact(`LLM request failed: ${error.message}`, key), { reason: 'network' })));
      response.on('aborted', () => finish(new ControlError(FAILED, 'LLM request failed: the connection closed early', { reason: 'network' })));
    });
    request.end(body);
  });
}

module.exports = { chatOnline, requestUrl, requestBody, redact, isLoopback, DEFAULT_TIMEOUT_MS };
