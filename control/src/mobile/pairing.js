'use strict';
// Pairing a phone: the one-time code on the computer's screen (with its QR address), a phone's
// request made with it and waiting for the user's approval, the outcome the phone collects once
// (its device token when allowed), and the knocks of phones that found us on the network, which
// open the pairing dialog.
const crypto = require('node:crypto');
const { ControlError } = require('../errors');
const payloads = require('../util/payload');
const { cleanName } = require('./text');
const { PhoneError } = require('./phone-error');
const { readBody, SMALL_BODY } = require('./bodies');
const { sameText } = require('./secrets');
// The QR code is made on first use: the phone service is off until the user turns it on.
const qrDataUrl = (...args) => require('qrcode').toDataURL(...args);

const PAIRING_MS = 2 * 60 * 1000;
// Wrong codes are counted per source address (an IPv6 /64 is one source): one source cannot end
// the code on the user's screen, and each source gets only a handful of guesses. Past the overall
// budget the code ends (the page hears why and shows a new one): six digits must not be walked
// through from many addresses either.
const MAX_CODE_ATTEMPTS = 5;
const MAX_CODE_ATTEMPTS_TOTAL = 200;
// After the user cancels pairing, a phone's knock does not open the pairing dialog again for this
// long: an unpaired phone cannot keep putting a dialog on the user's screen.
const KNOCK_MUTE_MS = 10 * 60 * 1000;
const DISCOVERY_GAP_MS = 10 * 1000;
const CHECK_ALPHABET = 'ACDEFGHJKLMNPQRTUVWXY34679';
const FAILED = 'error.operation_failed';

// The check word both sides compute from what only they share: the pinned certificate, the code
// and the phone's nonce. A phone that got the code from someone else shows a word the user has
// no reason to trust only if the user does not compare; that is why the computer asks.
function checkWord(fingerprint, code, nonce) {
  const digest = crypto.createHash('sha256').update(`${fingerprint}|${code}|${nonce}`).digest();
  let word = '';
  for (let i = 0; i < 6; i += 1) word += CHECK_ALPHABET[digest[i] % CHECK_ALPHABET.length];
  return `${word.slice(0, 3)}-${word.slice(3)}`;
}

// The source a request comes from, for counting wrong pairing codes: an IPv4 address, or the
// /64 network of an IPv6 one (a single machine there may use any address of its network).
function sourceOf(req) {
  let address = String((req.socket && req.socket.remoteAddress) || '').toLowerCase();
  if (address.startsWith('::ffff:') && address.includes('.')) address = address.slice(7);
  if (!address.includes(':')) return address;
  const [head, tail = ''] = address.split('%')[0].split('::');
  const left = head ? head.split(':') : [];
  const right = address.includes('::') && tail ? tail.split(':') : [];
  const groups = address.includes('::') ? [...left, ...Array(Math.max(0, 8 - left.length - right.length)).fill('0'), ...right] : left;
  return `${groups.slice(0, 4).map((g) => g.replace(/^0+(?=.)/, '')).join(':')}::/64`;
}

// {host, env, devices, server: the phone server (its address, port and certificate)}
function createPairing({ host, env, devices, server }) {
  const pairingMs = Number(env.MURLEX_MOBILE_PAIRING_MS) || PAIRING_MS;
  const discoveryGapMs = env.MURLEX_MOBILE_DISCOVERY_GAP_MS !== undefined ? Number(env.MURLEX_MOBILE_DISCOVERY_GAP_MS) : DISCOVERY_GAP_MS;
  const knockMuteMs = env.MURLEX_MOBILE_KNOCK_MUTE_MS !== undefined ? Number(env.MURLEX_MOBILE_KNOCK_MUTE_MS) : KNOCK_MUTE_MS;
  let pairing = null; // {code, expires, attempts: source -> wrong codes, wrong, timer}
  let approval = null; // {id, name, verification, nonce}
  const results = new Map(); // request id -> {nonce, state, device_id?, token?, at}
  let lastDiscovery = 0;
  let knocksMutedUntil = 0;

  function settle(request, outcome) {
    results.set(request.id, { nonce: request.nonce, at: Date.now(), ...outcome });
    for (const [id, result] of results) if (Date.now() - result.at > PAIRING_MS) results.delete(id);
  }

  function closePairing() {
    if (approval) settle(approval, { state: 'refused' });
    approval = null;
    if (pairing) clearTimeout(pairing.timer);
    pairing = null;
  }

  // The code on the screen ends; the page hears at once why ("expired", "approved", "refused",
  // "closed", "disabled" or "attempts") with the expiry it was shown, so it never shows a dead code.
  function end(reason) {
    const ended = pairing;
    closePairing();
    if (ended) host.emit('mobile.pairing-ended', { reason, expires: ended.expires });
  }

  function pairingOpen() {
    if (pairing && Date.now() >= pairing.expires) {
      // An expired code can no longer make a device trusted.
      end('expired');
    }
    return pairing;
  }

  return {
    end,
    // The request waiting for the user, as "mobile.status" shows it; else null.
    waiting: () => (approval ? { id: approval.id, name: approval.name, verification: approval.verification } : null),

    // A new code in place of any open one (the server runs): what the page shows.
    async open() {
      closePairing();
      const opened = { code: String(crypto.randomInt(0, 1000000)).padStart(6, '0'), expires: Date.now() + pairingMs, attempts: new Map(), wrong: 0 };
      opened.timer = setTimeout(() => { if (pairing === opened) end('expired'); }, pairingMs);
      opened.timer.unref();
      pairing = opened;
      const address = server.pairingAddress(opened.code);
      const port = server.port();
      const qr = await qrDataUrl(address, { errorCorrectionLevel: 'M', margin: 1, width: 240 });
      return { qr, pin: opened.code, expires: opened.expires, address, port, fingerprint: server.fingerprint() };
    },

    // "mobile.approve": the user allows the waiting request (the phone becomes a trusted device)
    // or refuses it; either way the code is used up.
    approve(payload) {
      const body = payloads.object(payload);
      const id = payloads.string(body, 'id', { max: 64 });
      const allowed = payloads.boolean(body, 'allowed');
      if (!approval || approval.id !== id || !pairingOpen()) throw new ControlError(FAILED, '该连接请求已失效');
      const request = approval;
      approval = null;
      if (!allowed) {
        settle(request, { state: 'refused' });
        // A refused request uses the code up; the page pairs again for a new one.
        end('refused');
        return;
      }
      const { deviceId, token } = devices.trust(request.name);
      settle(request, { state: 'allowed', device_id: deviceId, token });
      end('approved');
      knocksMutedUntil = 0;
      devices.heard(deviceId, false);
    },

    // "mobile.close-pairing": the user cancelled; knocks are muted for a while.
    close() {
      if (pairing) knocksMutedUntil = Date.now() + knockMuteMs;
      end('closed');
    },

    // POST /v1/discover
    async knock(req) {
      const body = await readBody(req, SMALL_BODY);
      const now = Date.now();
      // A knock opens the pairing dialog not more often than every 10 s, and not for a while after
      // the user cancelled pairing.
      if (now >= knocksMutedUntil && now - lastDiscovery >= discoveryGapMs) {
        lastDiscovery = now;
        host.emit('mobile.discovered', { name: cleanName(body.name) });
      }
      return { ok: true };
    },

    // POST /v1/pair
    async ask(req) {
      const body = await readBody(req, SMALL_BODY);
      const open = pairingOpen();
      if (!open) throw new PhoneError(410, 'expired');
      if (approval) throw new PhoneError(409, 'busy');
      const nonce = typeof body.nonce === 'string' && /^[A-Za-z0-9_-]{16,64}$/.test(body.nonce) ? body.nonce : null;
      const name = cleanName(body.name);
      if (!nonce || !name || typeof body.code !== 'string') throw new PhoneError(400, 'bad_request');
      const source = sourceOf(req);
      const tries = open.attempts.get(source) || 0;
      if (tries >= MAX_CODE_ATTEMPTS) throw new PhoneError(429, 'too_many_attempts');
      if (!sameText(body.code, open.code)) {
        open.attempts.set(source, tries + 1);
        open.wrong += 1;
        if (open.wrong >= MAX_CODE_ATTEMPTS_TOTAL) end('attempts');
        throw new PhoneError(403, 'wrong_code');
      }
      approval = { id: crypto.randomUUID(), name, nonce, verification: checkWord(server.fingerprint(), open.code, nonce) };
      return { request: approval.id, verification: approval.verification };
    },

    // POST /v1/pair/result
    async result(req) {
      const body = await readBody(req, SMALL_BODY);
      const id = typeof body.request === 'string' ? body.request : '';
      if (approval && approval.id === id) {
        if (!sameText(body.nonce, approval.nonce)) throw new PhoneError(404, 'unknown_request');
        return { state: 'pending' };
      }
      const result = results.get(id);
      if (!result || !sameText(body.nonce, result.nonce)) throw new PhoneError(404, 'unknown_request');
      // The token leaves once; a second read gets nothing.
      results.delete(id);
      return result.state === 'allowed' ? { state: 'allowed', device_id: result.device_id, token: result.token } : { state: 'refused' };
    },
  };
}

module.exports = { createPairing, checkWord };
