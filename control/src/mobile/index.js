'use strict';
// The phone service: off until enabled. When on, an HTTPS server on the local network (our own
// certificate, pinned by the phone through the pairing QR data) takes pairing requests made with a
// one-time code, and requests of trusted devices carrying their token. The protocol is described
// in control/README.md ("Phone protocol").
const crypto = require('node:crypto');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');
const { ControlError } = require('../errors');
const payloads = require('../util/payload');
const { cleanName, cleanNotes, NOTES_MAX } = require('./text');
const { createDiscovery } = require('./discovery'); // local-network discovery
const { PhoneCaptures, PhoneError } = require('./capture');
// The certificate (node-forge) and the QR code are loaded on first use: the phone service is off
// until the user turns it on, and these were about a third of the service's start.
const loadOrCreate = (...args) => require('./certificate').loadOrCreate(...args);
const qrDataUrl = (...args) => require('qrcode').toDataURL(...args);

const PAIRING_MS = 2 * 60 * 1000;
const MAX_CODE_ATTEMPTS = 5;
const SMALL_BODY = 8 * 1024;
// A small request must arrive within this time; audio and uploads are watched for idleness instead.
const SMALL_BODY_MS = 30 * 1000;
const IDLE_SOCKET_MS = 30 * 1000;
// How much of a body refused on its declared length is read and dropped before the connection goes.
const REFUSED_DRAIN_BYTES = 16 * 1024 * 1024;
const REFUSED_DRAIN_MS = 10 * 1000;
const NOTES_BODY = NOTES_MAX * 4 + 4096;
const DEFAULT_PORT = 47815;
const DISCOVERY_GAP_MS = 10 * 1000;
const NOTES_CONFLICT = '电脑笔记已更新，请重新核对。';
const CHECK_ALPHABET = 'ACDEFGHJKLMNPQRTUVWXY34679';
const FAILED = 'error.operation_failed';

const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');

// The check word both sides compute from what only they share: the pinned certificate, the code
// and the phone's nonce. A phone that got the code from someone else shows a word the user has
// no reason to trust only if the user does not compare; that is why the computer asks.
function checkWord(fingerprint, code, nonce) {
  const digest = crypto.createHash('sha256').update(`${fingerprint}|${code}|${nonce}`).digest();
  let word = '';
  for (let i = 0; i < 6; i += 1) word += CHECK_ALPHABET[digest[i] % CHECK_ALPHABET.length];
  return `${word.slice(0, 3)}-${word.slice(3)}`;
}

function sameText(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

function lanAddresses() {
  const found = [];
  for (const list of Object.values(os.networkInterfaces())) {
    for (const item of list || []) if (item.family === 'IPv4' && !item.internal) found.push(item.address);
  }
  return found;
}

function register(ctx) {
  const { registry, store, host } = ctx;
  const env = ctx.env || process.env;
  const log = ctx.log || (() => {});
  const connectedMs = Number(env.MURLEX_MOBILE_CONNECTED_MS) || 30 * 1000;
  const pairingMs = Number(env.MURLEX_MOBILE_PAIRING_MS) || PAIRING_MS;
  const computerName = cleanName(env.MURLEX_MOBILE_NAME || os.hostname()) || 'Murlex';

  let server = null;
  let certificate = null;
  let pairing = null; // {code, expires, attempts}
  let approval = null; // {id, name, verification, nonce}
  const results = new Map(); // request id -> {nonce, state, device_id?, token?, at}
  const lastSeen = new Map(); // device id -> {at, captureReady}
  let lastDiscovery = 0;
  const discovery = createDiscovery({ env, log }); // local-network discovery: only while the server runs
  const captures = new PhoneCaptures({
    ctx, store, log,
    deviceState(id) {
      const seen = lastSeen.get(id);
      const connected = Boolean(server && seen && Date.now() - seen.at < connectedMs);
      return { connected, captureReady: Boolean(connected && seen.captureReady) };
    },
  });

  const enabled = () => store.settings.get('mobile.enabled', false) === true;

  function status() {
    const now = Date.now();
    const devices = store.mobile.devices().map((row) => {
      const seen = lastSeen.get(row.id);
      const connected = Boolean(server && seen && now - seen.at < connectedMs);
      const device = { id: row.id, name: row.name, connected, recordingCount: row.recording_count, captureReady: Boolean(connected && seen.captureReady) };
      if (row.first_connected_at) device.firstConnectedAt = new Date(row.first_connected_at).toISOString();
      return device;
    });
    const answer = { enabled: enabled() && Boolean(server), name: computerName, devices, sessions: captures.status() };
    if (approval) answer.approval = { id: approval.id, name: approval.name, verification: approval.verification };
    return answer;
  }

  function settle(request, outcome) {
    results.set(request.id, { nonce: request.nonce, at: Date.now(), ...outcome });
    for (const [id, result] of results) if (Date.now() - result.at > PAIRING_MS) results.delete(id);
  }

  function closePairing() {
    if (approval) settle(approval, { state: 'refused' });
    approval = null;
    pairing = null;
  }

  function pairingOpen() {
    if (pairing && Date.now() >= pairing.expires) {
      // An expired code can no longer make a device trusted.
      closePairing();
    }
    return pairing;
  }

  // ---- the phone side ----
  function reply(res, code, body) {
    const text = JSON.stringify(body);
    res.writeHead(code, { 'content-type': 'application/json; charset=utf-8', 'content-length': Buffer.byteLength(text), 'cache-control': 'no-store' });
    res.end(text);
  }

  // A body refused on its declared length is read and dropped before the answer goes: the answer
  // ends the connection, and closing it on unread data resets it, so the phone would see a broken
  // pipe instead of the reason. Past the cap the connection is dropped.
  function refuseUnread(req, reject, error) {
    let drained = 0;
    let done = false;
    const finish = (drop) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      reject(error);
      if (drop) req.destroy();
    };
    const timer = setTimeout(() => finish(true), REFUSED_DRAIN_MS);
    req.on('data', (chunk) => {
      drained += chunk.length;
      if (drained > REFUSED_DRAIN_BYTES) finish(true);
    });
    req.on('end', () => finish(false));
    req.on('error', () => finish(true));
  }

  // The body as bytes, refused past `limit` (the declared length is checked before reading).
  function readRaw(req, limit) {
    return new Promise((resolve, reject) => {
      const declared = Number(req.headers['content-length']);
      if (declared > limit) { refuseUnread(req, reject, new PhoneError(413, 'too_large')); return; }
      const chunks = [];
      let size = 0;
      const timer = setTimeout(() => { reject(new PhoneError(408, 'timeout')); req.destroy(); }, SMALL_BODY_MS);
      req.on('data', (chunk) => {
        size += chunk.length;
        if (size > limit) { clearTimeout(timer); reject(new PhoneError(413, 'too_large')); req.destroy(); return; }
        chunks.push(chunk);
      });
      req.on('end', () => { clearTimeout(timer); resolve(Buffer.concat(chunks)); });
      req.on('error', (error) => { clearTimeout(timer); reject(error); });
    });
  }

  async function readBody(req, limit) {
    const raw = await readRaw(req, limit);
    if (!raw.length) return {};
    try {
      const value = JSON.parse(raw.toString('utf8'));
      if (!value || typeof value !== 'object' || Array.isArray(value)) throw new Error('not an object');
      return value;
    } catch (_) { throw new PhoneError(400, 'bad_request'); }
  }

  // A large body (an uploaded recording) written to `file` as it arrives; its size in bytes.
  function receiveFile(req, file, limit) {
    return new Promise((resolve, reject) => {
      const declared = Number(req.headers['content-length']);
      if (declared > limit) { refuseUnread(req, reject, new PhoneError(413, 'too_large')); return; }
      const out = fs.createWriteStream(file, { mode: 0o600 });
      let size = 0;
      let failed = false;
      const fail = (error) => {
        if (failed) return;
        failed = true;
        req.unpipe(out);
        out.destroy();
        req.destroy();
        reject(error);
      };
      req.on('data', (chunk) => {
        size += chunk.length;
        if (size > limit) fail(new PhoneError(413, 'too_large'));
      });
      req.on('aborted', () => fail(new PhoneError(400, 'incomplete')));
      req.on('error', fail);
      out.on('error', fail);
      out.on('finish', () => { if (!failed) resolve(size); });
      req.pipe(out);
    });
  }

  function authenticate(req) {
    const header = String(req.headers.authorization || '');
    const match = /^Bearer ([0-9a-f-]{36}):([A-Za-z0-9_-]{20,100})$/.exec(header);
    const row = match && store.mobile.device(match[1]);
    if (!row || !sameText(row.token_hash, sha256(match[2]))) throw new PhoneError(401, 'unknown_device');
    return row;
  }

  function trusted(req) {
    const device = authenticate(req);
    lastSeen.set(device.id, { captureReady: false, ...(lastSeen.get(device.id) || {}), at: Date.now() });
    return device;
  }

  const routes = {
    'GET /v1/info': async () => ({ name: computerName, protocol: 1, pairing: Boolean(pairingOpen()) }),
    'POST /v1/discover': async (req) => {
      const body = await readBody(req, SMALL_BODY);
      const now = Date.now();
      if (now - lastDiscovery >= DISCOVERY_GAP_MS) {
        lastDiscovery = now;
        host.emit('mobile.discovered', { name: cleanName(body.name) });
      }
      return { ok: true };
    },
    'POST /v1/pair': async (req) => {
      const body = await readBody(req, SMALL_BODY);
      const open = pairingOpen();
      if (!open) throw new PhoneError(410, 'expired');
      if (approval) throw new PhoneError(409, 'busy');
      const nonce = typeof body.nonce === 'string' && /^[A-Za-z0-9_-]{16,64}$/.test(body.nonce) ? body.nonce : null;
      const name = cleanName(body.name);
      if (!nonce || !name || typeof body.code !== 'string') throw new PhoneError(400, 'bad_request');
      if (!sameText(body.code, open.code)) {
        open.attempts += 1;
        // A handful of guesses ends the code: six digits must not be walked through.
        if (open.attempts >= MAX_CODE_ATTEMPTS) pairing = null;
        throw new PhoneError(403, 'wrong_code');
      }
      approval = { id: crypto.randomUUID(), name, nonce, verification: checkWord(certificate.fingerprint, open.code, nonce) };
      return { request: approval.id, verification: approval.verification };
    },
    'POST /v1/pair/result': async (req) => {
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
    'POST /v1/heartbeat': async (req) => {
      const device = authenticate(req);
      const body = await readBody(req, SMALL_BODY);
      lastSeen.set(device.id, { at: Date.now(), captureReady: body.captureReady === true });
      return { name: computerName, device_id: device.id, ...captures.heartbeat(device.id, body) };
    },
    'POST /v1/capture/begin': async (req) => {
      const device = trusted(req);
      return captures.begin(device, await readBody(req, SMALL_BODY));
    },
    'POST /v1/capture/audio': async (req, url) => captures.audio(trusted(req), req, url, readRaw),
    'POST /v1/capture/pause': async (req) => {
      const device = trusted(req);
      return captures.pause(device, await readBody(req, SMALL_BODY));
    },
    'POST /v1/capture/end': async (req) => {
      const device = trusted(req);
      return captures.finishFromPhone(device, await readBody(req, SMALL_BODY));
    },
    'POST /v1/recordings': async (req, url) => captures.upload(trusted(req), req, url, receiveFile),
    'POST /v1/notes/get': async (req) => {
      authenticate(req);
      const body = await readBody(req, SMALL_BODY);
      const record = typeof body.meeting_id === 'string' && store.mobile.meeting(body.meeting_id);
      if (!record) throw new PhoneError(404, 'unknown_meeting');
      return { meeting_id: record.id, title: record.title, notes: record.notes };
    },
    'POST /v1/notes': async (req) => {
      const device = authenticate(req);
      const body = await readBody(req, NOTES_BODY);
      const notes = cleanNotes(body.notes);
      if (notes === null) throw new PhoneError(typeof body.notes === 'string' ? 413 : 400, typeof body.notes === 'string' ? 'too_large' : 'bad_request');
      const record = typeof body.meeting_id === 'string' && store.mobile.meeting(body.meeting_id);
      if (!record) throw new PhoneError(404, 'unknown_meeting');
      lastSeen.set(device.id, { ...(lastSeen.get(device.id) || {}), at: Date.now() });
      // Kept as a proposal: the computer's notes are never overwritten from the phone.
      const id = crypto.randomUUID();
      store.mobile.putProposal(id, record.id, device.id, device.name, notes, Date.now());
      host.emit('mobile.collaboration', { meeting_id: record.id, notes: record.notes });
      return { proposal: id };
    },
  };

  async function onRequest(req, res) {
    let url = null;
    try { url = new URL(req.url, 'https://phone.invalid'); } catch (_) { /* no route */ }
    const route = url && routes[`${req.method} ${url.pathname}`];
    try {
      if (!route) throw new PhoneError(404, 'not_found');
      reply(res, 200, await route(req, url));
    } catch (error) {
      if (error instanceof PhoneError) { reply(res, error.status, { error: error.code }); return; }
      log(`phone request ${req.method} ${req.url} failed: ${error.message}`);
      reply(res, 500, { error: 'internal' });
    }
  }

  function listen(port) {
    return new Promise((resolve, reject) => {
      const made = https.createServer({ key: certificate.key, cert: certificate.cert, minVersion: 'TLSv1.2' }, onRequest);
      made.headersTimeout = 10000;
      // Uploads may take long; small bodies have their own deadline (readRaw) and a socket that
      // sends nothing for a while is closed.
      made.requestTimeout = 0;
      made.timeout = IDLE_SOCKET_MS;
      made.once('error', reject);
      made.listen(port, env.MURLEX_MOBILE_HOST || '0.0.0.0', () => { made.off('error', reject); made.on('error', (e) => log(`phone server: ${e.message}`)); resolve(made); });
    });
  }

  async function start() {
    if (server) return;
    certificate = certificate || loadOrCreate(path.join(ctx.dataDir, 'mobile'), computerName);
    const wanted = env.MURLEX_MOBILE_PORT !== undefined ? Number(env.MURLEX_MOBILE_PORT) : DEFAULT_PORT;
    try {
      server = await listen(wanted);
    } catch (error) {
      if (error.code !== 'EADDRINUSE' || wanted === 0) throw error;
      server = await listen(0);
    }
    await discovery.announce({ port: server.address().port, fingerprint: certificate.fingerprint, name: computerName }); // local-network discovery
  }

  async function stop() {
    captures.endDevice(null);
    closePairing();
    lastSeen.clear();
    await discovery.withdraw(); // local-network discovery
    const closing = server;
    server = null;
    if (closing) {
      closing.closeAllConnections();
      await new Promise((resolve) => closing.close(() => resolve()));
    }
  }

  function pairingAddress() {
    const hosts = env.MURLEX_MOBILE_HOST && env.MURLEX_MOBILE_HOST !== '0.0.0.0' ? [env.MURLEX_MOBILE_HOST] : lanAddresses();
    const query = new URLSearchParams({ v: '1', h: (hosts.length ? hosts : ['127.0.0.1']).join(','), p: String(server.address().port), c: pairing.code, f: certificate.fingerprint.replace(/:/g, ''), n: computerName });
    return `murlex://pair?${query}`;
  }

  // ---- the page side ----
  registry.handle('mobile.status', async () => status());

  registry.handle('mobile.pair', async () => {
    try {
      await start();
    } catch (error) {
      throw new ControlError(FAILED, `The phone service could not start: ${error.message}`);
    }
    store.settings.set('mobile.enabled', true);
    closePairing();
    pairing = { code: String(crypto.randomInt(0, 1000000)).padStart(6, '0'), expires: Date.now() + pairingMs, attempts: 0 };
    const address = pairingAddress();
    const qr = await qrDataUrl(address, { errorCorrectionLevel: 'M', margin: 1, width: 240 });
    return { ...status(), qr, pin: pairing.code, expires: pairing.expires, address, port: server.address().port, fingerprint: certificate.fingerprint };
  });

  registry.handle('mobile.approve', async (payload) => {
    const body = payloads.object(payload);
    const id = payloads.string(body, 'id', { max: 64 });
    const allowed = payloads.boolean(body, 'allowed');
    if (!approval || approval.id !== id || !pairingOpen()) throw new ControlError(FAILED, 'This connection request is no longer waiting');
    const request = approval;
    approval = null;
    if (!allowed) {
      settle(request, { state: 'refused' });
      // A refused request uses the code up; the page pairs again for a new one.
      pairing = null;
      return status();
    }
    const deviceId = crypto.randomUUID();
    const token = crypto.randomBytes(32).toString('base64url');
    store.mobile.addDevice(deviceId, request.name, sha256(token), Date.now());
    settle(request, { state: 'allowed', device_id: deviceId, token });
    pairing = null;
    lastSeen.set(deviceId, { at: Date.now(), captureReady: false });
    return status();
  });

  registry.handle('mobile.close-pairing', async () => { closePairing(); return status(); });

  registry.handle('mobile.disable', async () => {
    store.settings.set('mobile.enabled', false);
    await stop();
    return status();
  });

  registry.handle('mobile.revoke', async (payload) => {
    const id = payloads.string(payloads.object(payload), 'id', { max: 64 });
    store.mobile.removeDevice(id);
    lastSeen.delete(id);
    captures.endDevice(id);
    return status();
  });

  registry.handle('mobile.proposals', async () => store.mobile.proposals().map((row) => ({
    id: row.id, meeting_id: row.meeting_id, meeting_title: row.meeting_title, device_name: row.device_name, notes: row.notes,
  })));

  registry.handle('mobile.resolve-proposal', async (payload) => {
    const body = payloads.object(payload);
    const id = payloads.string(body, 'id', { max: 64 });
    const meetingId = payloads.string(body, 'meeting_id', { max: 200 });
    const accept = payloads.boolean(body, 'accept');
    const proposal = store.mobile.proposal(id);
    if (!proposal || proposal.meeting_id !== meetingId) throw new ControlError(FAILED, 'This note proposal is no longer waiting');
    if (!accept) {
      store.mobile.dropProposal(id);
      const notes = store.meetings.notes(meetingId);
      return { state: 'kept', notes: notes === null ? '' : notes };
    }
    // Applied only over the computer notes the user compared it with.
    const expected = payloads.string(body, 'expected_notes', { max: 5 * 1024 * 1024 });
    const saved = store.db.transaction(() => {
      const result = store.meetings.saveNotes(meetingId, proposal.notes, expected);
      if (result && result.conflict === undefined) store.mobile.dropProposal(id);
      return result;
    })();
    if (!saved) throw new ControlError('error.meeting_not_found', meetingId);
    if (saved.conflict !== undefined) throw new ControlError(NOTES_CONFLICT, NOTES_CONFLICT);
    const listeners = (ctx.services.meetings && ctx.services.meetings.notesSaved) || [];
    for (const listener of listeners) {
      try { listener(meetingId, saved.record, { notes: saved.notes }); } catch (error) { log(`after taking the phone notes of ${meetingId}: ${error.message}`); }
    }
    host.emit('mobile.collaboration', { meeting_id: meetingId, notes: saved.notes });
    return { state: 'accepted', notes: saved.notes };
  });

  // Phone recordings (src/mobile/capture.js).
  registry.handle('mobile.start-capture', async (payload) => captures.startCapture(payload));
  registry.handle('mobile.pause-capture', async (payload) => captures.pauseCapture(payload));
  registry.handle('mobile.stop', async (payload) => captures.stop(payload));
  registry.handle('mobile.preview-capture', async (payload) => captures.previewCapture(payload));

  if (enabled()) start().catch((error) => log(`the phone service did not start: ${error.message}`));

  return { close: async () => { captures.close(); await stop(); } };
}

module.exports = { register, checkWord };
