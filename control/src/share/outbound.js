'use strict';
// Sharing beyond the machine: addresses opened in the user's programs ("share.open-external"), the
// summary posted to a chat group's bot webhook ("share.group-summary") and share links from a share
// service at a configured address ("share.cloud"). Only https leaves the machine; a webhook address
// carries its own secret, so it is never logged or stored.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { meetingLoader } = require('../export/record');
const { contentOf } = require('../export/content');
// The format writers load with the first message sent.
const markdownToText = (...args) => require('../export/formats').markdownToText(...args);

const EXTERNAL_SCHEMES = new Set(['http:', 'https:', 'mailto:']);
const EXTERNAL_MAX = 8192;
const WEBHOOK_MAX = 500;
// Chat bots refuse request bodies above 20 KB.
const WEBHOOK_BODY_LIMIT = 20 * 1024;
const SHARE_DAYS = [3, 7, 15, 30];
const LOCALES = ['zh', 'en', 'es', 'ja', 'ko', 'fr', 'de', 'ru'];
const REPLY_LIMIT = 64 * 1024;
const SHARE_BODY_LIMIT = 32 * 1024 * 1024;
const SERVICE_KEY = 'share.service_url';

function postJson(url, body, { timeoutMs }) {
  return new Promise((resolve, reject) => {
    const data = Buffer.from(JSON.stringify(body));
    // Loaded on the first share, not at the service's start.
    const request = require('node:https').request(url, {
      method: 'POST',
      headers: { 'content-type': 'application/json; charset=utf-8', 'content-length': data.length, accept: 'application/json' },
      timeout: timeoutMs,
    }, (response) => {
      const chunks = [];
      let size = 0;
      response.on('data', (chunk) => {
        size += chunk.length;
        if (size > REPLY_LIMIT) { request.destroy(new Error('the reply is too large')); return; }
        chunks.push(chunk);
      });
      response.on('end', () => resolve({ status: response.statusCode, text: Buffer.concat(chunks).toString('utf8') }));
      response.on('error', reject);
    });
    const timer = setTimeout(() => request.destroy(new Error('timed out')), timeoutMs);
    request.on('timeout', () => request.destroy(new Error('timed out')));
    request.on('error', (error) => { clearTimeout(timer); reject(error); });
    request.on('close', () => clearTimeout(timer));
    request.end(data);
  });
}

function parseJson(text) {
  try { return JSON.parse(text); } catch (_) { return null; }
}

function httpsAddress(text) {
  let url;
  try { url = new URL(text); } catch (_) { return null; }
  if (url.protocol !== 'https:' || url.username || url.password || !url.hostname) return null;
  return url;
}

function registerOutbound(ctx) {
  const { registry, host, store } = ctx;
  const load = meetingLoader(ctx);
  const timeout = (name, fallback) => {
    const value = Number(ctx.env[name]);
    return Number.isFinite(value) && value > 0 ? value : fallback;
  };

  const loadMeeting = (body) => load(payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false }));

  registry.handle('share.open-external', async (payload) => {
    const body = payloads.object(payload);
    const text = payloads.string(body, 'url', { max: EXTERNAL_MAX, allowEmpty: false }).trim();
    let url;
    try { url = new URL(text); } catch (_) { payloads.fail('url', 'not an address'); }
    if (!EXTERNAL_SCHEMES.has(url.protocol)) payloads.fail('url', 'only web and mail addresses are opened');
    try {
      await host.native('shell.openExternal', { url: url.href });
    } catch (error) {
      throw new ControlError('error.share.open_failed', `The address could not be opened: ${error.message}`);
    }
    return true;
  });

  // "sent", "address" (refused before sending), "size" (too long for one bot message), or
  // "unconfirmed" (the bot did not confirm: an error reply, a time-out, no connection).
  registry.handle('share.group-summary', async (payload) => {
    const body = payloads.object(payload);
    const meeting = await loadMeeting(body);
    const address = payloads.string(body, 'address', { max: WEBHOOK_MAX * 4 }).trim();
    const url = address.length <= WEBHOOK_MAX ? httpsAddress(address) : null;
    if (!url) return 'address';
    const notes = contentOf(meeting, 'notes');
    if (!notes) throw new ControlError('error.export.nothing', 'The meeting has no summary to send yet', { content: 'notes' });
    const message = { msg_type: 'text', content: { text: markdownToText(notes.markdown).trim() } };
    if (Buffer.byteLength(JSON.stringify(message)) > WEBHOOK_BODY_LIMIT) return 'size';
    try {
      const reply = await postJson(url, message, { timeoutMs: timeout('MURLEX_WEBHOOK_TIMEOUT_MS', 10000) });
      const answer = parseJson(reply.text);
      const code = answer && (answer.code ?? answer.StatusCode);
      if (reply.status >= 200 && reply.status < 300 && code === 0) return 'sent';
      ctx.log(`the group bot did not confirm the summary (HTTP ${reply.status}, code ${code ?? 'none'})`);
      return 'unconfirmed';
    } catch (error) {
      ctx.log(`the group bot could not be reached: ${error.code || error.message}`);
      return 'unconfirmed';
    }
  });

  // The share service's address: MURLEX_SHARE_SERVICE_URL, else the setting "share.service_url".
  const serviceAddress = () => {
    const configured = ctx.env.MURLEX_SHARE_SERVICE_URL || store.settings.get(SERVICE_KEY, '');
    if (typeof configured !== 'string' || !configured.trim()) {
      throw new ControlError('error.share.not_configured', 'No share service is configured, so share links cannot be created');
    }
    const url = httpsAddress(configured.trim());
    if (!url) throw new ControlError('error.share.not_configured', 'The share service address must be an https address');
    return url;
  };

  // What the share surface shows and edits: the address in use and where it comes from. An address
  // from the environment wins over the setting and cannot be changed from the pages.
  registry.handle('share.service.get', async () => {
    const fromEnv = typeof ctx.env.MURLEX_SHARE_SERVICE_URL === 'string' && ctx.env.MURLEX_SHARE_SERVICE_URL.trim();
    if (fromEnv) {
      // Shown without any user name or password the variable may carry.
      let shown = '';
      try { const parsed = new URL(fromEnv); parsed.username = ''; parsed.password = ''; shown = parsed.href; } catch (_) { shown = ''; }
      return { url: shown, source: 'env', valid: Boolean(httpsAddress(fromEnv)) };
    }
    const stored = store.settings.get(SERVICE_KEY, '');
    const url = typeof stored === 'string' ? stored.trim() : '';
    return url ? { url, source: 'setting', valid: Boolean(httpsAddress(url)) } : { url: '', source: 'none', valid: false };
  });

  // {url}: an https address without credentials, or "" to forget the stored one.
  registry.handle('share.service.save', async (payload) => {
    const body = payloads.object(payload);
    const text = payloads.string(body, 'url', { max: 2048 }).trim();
    if (!text) {
      store.settings.delete(SERVICE_KEY);
      return { url: '', source: 'none', valid: false };
    }
    const url = httpsAddress(text);
    if (!url) payloads.fail('url', 'expected an https address without user name or password');
    store.settings.set(SERVICE_KEY, url.href);
    return { url: url.href, source: 'setting', valid: true };
  });

  registry.handle('share.cloud', async (payload) => {
    const body = payloads.object(payload);
    const meeting = await loadMeeting(body);
    const days = payloads.number(body, 'days', { integer: true });
    if (!SHARE_DAYS.includes(days)) payloads.fail('days', `expected one of ${SHARE_DAYS.join(', ')}`);
    const language = payloads.oneOf(body, 'language', LOCALES, { optional: true, fallback: 'zh' });
    const password = payloads.string(body, 'password', { optional: true, max: 128 });
    const base = serviceAddress();
    const transcript = contentOf(meeting, 'transcript');
    const notes = contentOf(meeting, 'notes');
    const analysis = contentOf(meeting, 'analysis');
    if (!transcript && !notes) throw new ControlError('error.export.nothing', 'The meeting has nothing to share yet');
    const share = {
      title: meeting.title || '',
      language,
      days,
      content: {
        transcript: transcript ? transcript.rows : [],
        notes: notes ? notes.markdown : '',
        analysis: analysis ? analysis.markdown : '',
      },
    };
    if (password) share.password = password;
    if (Buffer.byteLength(JSON.stringify(share)) > SHARE_BODY_LIMIT) {
      throw new ControlError('error.share.too_large', 'The meeting is too large for a share link; export it as a file instead');
    }
    const endpoint = new URL('shares', base.href.endsWith('/') ? base.href : `${base.href}/`);
    let reply;
    try {
      reply = await postJson(endpoint, share, { timeoutMs: timeout('MURLEX_SHARE_TIMEOUT_MS', 30000) });
    } catch (error) {
      throw new ControlError('error.share.failed', `The share service could not be reached (${error.code || error.message})`);
    }
    const answer = parseJson(reply.text);
    if (reply.status < 200 || reply.status >= 300) {
      const reason = answer && typeof answer.error === 'string' ? `: ${answer.error.slice(0, 200)}` : '';
      throw new ControlError('error.share.failed', `The share service refused the link (HTTP ${reply.status})${reason}`);
    }
    const link = answer && typeof answer.url === 'string' ? httpsAddress(answer.url) : null;
    const expiresAt = answer && Number(answer.expiresAt);
    if (!link || !Number.isFinite(expiresAt) || expiresAt <= 0) {
      throw new ControlError('error.share.failed', 'The share service answered no usable link');
    }
    return { url: link.href, expiresAt: Math.floor(expiresAt) };
  });
}

module.exports = { registerOutbound, WEBHOOK_BODY_LIMIT };
