'use strict';
// The phone service: off until enabled. When on, an HTTPS server on the local network (our own
// certificate, pinned by the phone through the pairing QR data) takes pairing requests made with a
// one-time code, and requests of trusted devices carrying their token. The protocol is described
// in control/README.md ("Phone protocol").
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ControlError } = require('../errors');
const payloads = require('../util/payload');
const { cleanName, cleanNotes, NOTES_MAX } = require('./text');
const { createDiscovery } = require('./discovery'); // local-network discovery
const { PhoneError } = require('./phone-error');
// The certificate (node-forge) and the QR code are loaded on first use: the phone service is off
// until the user turns it on, and these were about a third of the service's start.
const loadOrCreate = (...args) => require('./certificate').loadOrCreate(...args);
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
// An upload's overall deadline: a base allowance plus its declared size at a slow local-network
// rate, never more than an hour; a phone that trickles cannot hold the one upload slot for ever.
const UPLOAD_BASE_MS = 2 * 60 * 1000;
const UPLOAD_MIN_BYTES_PER_S = 512 * 1024;
const UPLOAD_MAX_MS = 60 * 60 * 1000;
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

function uploadDeadlineMs(req, env) {
  if (env.MURLEX_MOBILE_UPLOAD_DEADLINE_MS !== undefined) return Number(env.MURLEX_MOBILE_UPLOAD_DEADLINE_MS);
  const declared = Number(req.headers['content-length']);
  if (!Number.isFinite(declared) || declared <= 0) return UPLOAD_MAX_MS;
  return Math.min(UPLOAD_MAX_MS, UPLOAD_BASE_MS + Math.ceil(declared / UPLOAD_MIN_BYTES_PER_S) * 1000);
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
  const discoveryGapMs = env.MURLEX_MOBILE_DISCOVERY_GAP_MS !== undefined ? Number(env.MURLEX_MOBILE_DISCOVERY_GAP_MS) : DISCOVERY_GAP_MS;
  const knockMuteMs = env.MURLEX_MOBILE_KNOCK_MUTE_MS !== undefined ? Number(env.MURLEX_MOBILE_KNOCK_MUTE_MS) : KNOCK_MUTE_MS;
  const computerName = cleanName(env.MURLEX_MOBILE_NAME || os.hostname()) || 'Murlex';

  let server = null;
  let certificate = null;
  let pairing = null; // {code, expires, attempts: source -> wrong codes, wrong, timer}
  let approval = null; // {id, name, verification, nonce}
  const results = new Map(); // request id -> {nonce, state, device_id?, token?, at}
  const lastSeen = new Map(); // device id -> {at, captureReady}
  let lastDiscovery = 0;
  let knocksMutedUntil = 0;
  // Requests of trusted devices in progress, so that revoking a device ends them at once.
  const deviceRequests = new Map(); // device id -> Set of requests
  const heldBy = new Map(); // request -> device id
  // mobile.pair, mobile.disable and mobile.close-pairing (and the start at launch) run one after
  // the other: a server is started or stopped only by the step that owns it.
  let lifecycle = Promise.resolve();
  const inOrder = (step) => {
    const run = lifecycle.then(step, step);
    lifecycle = run.catch(() => {});
    return run;
  };
  const discovery = createDiscovery({ env, log }); // local-network discovery: only while the server runs
  // Phone recordings (capture.js) are made on first use: a phone that streams or uploads, or a page
  // that starts a phone's capture. Until then nothing of them is loaded and no watch timer runs.
  let phoneCaptures = null;
  const captures = () => {
    if (!phoneCaptures) {
      const { PhoneCaptures } = require('./capture');
      phoneCaptures = new PhoneCaptures({
        ctx, store, log,
        deviceState(id) {
          const seen = lastSeen.get(id);
          const connected = Boolean(server && seen && Date.now() - seen.at < connectedMs);
          return { connected, captureReady: Boolean(connected && seen.captureReady) };
        },
      });
    }
    return phoneCaptures;
  };
  // Uploads a killed service left half received are of no use (the captures clear them as well
  // when they are made, before any upload can start).
  fs.rmSync(path.join(ctx.dataDir, 'mobile', 'uploads'), { recursive: true, force: true });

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
    const answer = { enabled: enabled() && Boolean(server), name: computerName, devices, sessions: phoneCaptures ? phoneCaptures.status() : [] };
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
    if (pairing) clearTimeout(pairing.timer);
    pairing = null;
  }

  // The code on the screen ends; the page hears at once why ("expired", "approved", "refused",
  // "closed", "disabled" or "attempts") with the expiry it was shown, so it never shows a dead code.
  function endPairing(reason) {
    const ended = pairing;
    closePairing();
    if (ended) host.emit('mobile.pairing-ended', { reason, expires: ended.expires });
  }

  function pairingOpen() {
    if (pairing && Date.now() >= pairing.expires) {
      // An expired code can no longer make a device trusted.
      endPairing('expired');
    }
    return pairing;
  }

  // ---- the phone side ----
  function reply(res, code, body, { close = false } = {}) {
    const text = JSON.stringify(body);
    const headers = { 'content-type': 'application/json; charset=utf-8', 'content-length': Buffer.byteLength(text), 'cache-control': 'no-store' };
    if (close) headers.connection = 'close';
    res.writeHead(code, headers);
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
  function receiveFile(req, file, limit, deadlineMs = UPLOAD_MAX_MS) {
    return new Promise((resolve, reject) => {
      const declared = Number(req.headers['content-length']);
      if (declared > limit) { refuseUnread(req, reject, new PhoneError(413, 'too_large')); return; }
      const out = fs.createWriteStream(file, { mode: 0o600 });
      let size = 0;
      let failed = false;
      // The whole body must arrive by the deadline, however steadily it trickles.
      // The answer goes out and the connection closes after it; the rest of the body is dropped.
      const deadline = setTimeout(() => {
        const error = new PhoneError(408, 'timeout');
        error.closeConnection = true;
        fail(error, { keepConnection: true });
      }, deadlineMs);
      const fail = (error, { keepConnection = false } = {}) => {
        if (failed) return;
        failed = true;
        clearTimeout(deadline);
        req.unpipe(out);
        out.destroy();
        if (keepConnection) req.resume(); else req.destroy();
        reject(error);
      };
      req.on('data', (chunk) => {
        size += chunk.length;
        if (size > limit) fail(new PhoneError(413, 'too_large'));
      });
      req.on('aborted', () => fail(new PhoneError(400, 'incomplete')));
      req.on('close', () => { if (!req.complete) fail(new PhoneError(400, 'incomplete')); });
      req.on('error', fail);
      out.on('error', fail);
      out.on('finish', () => { clearTimeout(deadline); if (!failed) resolve(size); });
      req.pipe(out);
    });
  }

  function authenticate(req) {
    const header = String(req.headers.authorization || '');
    const match = /^Bearer ([0-9a-f-]{36}):([A-Za-z0-9_-]{20,100})$/.exec(header);
    const row = match && store.mobile.device(match[1]);
    if (!row || !sameText(row.token_hash, sha256(match[2]))) throw new PhoneError(401, 'unknown_device');
    if (!heldBy.has(req)) {
      heldBy.set(req, row.id);
      if (!deviceRequests.has(row.id)) deviceRequests.set(row.id, new Set());
      deviceRequests.get(row.id).add(req);
    }
    return row;
  }

  // Called when a request's answer is done or its connection went.
  function release(req) {
    const id = heldBy.get(req);
    if (id === undefined) return;
    heldBy.delete(req);
    const held = deviceRequests.get(id);
    if (!held) return;
    held.delete(req);
    if (!held.size) deviceRequests.delete(id);
  }

  // Ends every request of a device in progress (its connections are closed).
  function dropDeviceRequests(deviceId) {
    const held = deviceRequests.get(deviceId);
    deviceRequests.delete(deviceId);
    for (const req of held || []) {
      heldBy.delete(req);
      req.destroy();
    }
  }

  function trusted(req) {
    const device = authenticate(req);
    lastSeen.set(device.id, { captureReady: false, ...(lastSeen.get(device.id) || {}), at: Date.now() });
    return device;
  }

  const routes = {
    // Whether a code is open is not told: a stranger must not learn when to interfere.
    'GET /v1/info': async () => ({ name: computerName, protocol: 1 }),
    'POST /v1/discover': async (req) => {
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
    'POST /v1/pair': async (req) => {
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
        if (open.wrong >= MAX_CODE_ATTEMPTS_TOTAL) endPairing('attempts');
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
      return { name: computerName, device_id: device.id, ...captures().heartbeat(device.id, body) };
    },
    'POST /v1/capture/begin': async (req) => {
      const device = trusted(req);
      return captures().begin(device, await readBody(req, SMALL_BODY));
    },
    'POST /v1/capture/audio': async (req, url) => captures().audio(trusted(req), req, url, readRaw),
    'POST /v1/capture/pause': async (req) => {
      const device = trusted(req);
      return captures().pause(device, await readBody(req, SMALL_BODY));
    },
    'POST /v1/capture/end': async (req) => {
      const device = trusted(req);
      return captures().finishFromPhone(device, await readBody(req, SMALL_BODY));
    },
    'POST /v1/recordings': async (req, url) => {
      const device = trusted(req);
      const deadlineMs = uploadDeadlineMs(req, env);
      return captures().upload(device, req, url, (request, file, limit) => receiveFile(request, file, limit, deadlineMs), {
        stillTrusted: () => Boolean(store.mobile.device(device.id)),
      });
    },
    'POST /v1/notes/get': async (req) => {
      const device = authenticate(req);
      const body = await readBody(req, SMALL_BODY);
      // A phone reads only the notes of meetings it recorded.
      const record = typeof body.meeting_id === 'string' && store.mobile.deviceMeeting(body.meeting_id, device.id);
      if (!record) throw new PhoneError(404, 'unknown_meeting');
      return { meeting_id: record.id, title: record.title, notes: record.notes };
    },
    'POST /v1/notes': async (req) => {
      const device = authenticate(req);
      const body = await readBody(req, NOTES_BODY);
      const notes = cleanNotes(body.notes);
      if (notes === null) throw new PhoneError(typeof body.notes === 'string' ? 413 : 400, typeof body.notes === 'string' ? 'too_large' : 'bad_request');
      const record = typeof body.meeting_id === 'string' && store.mobile.deviceMeeting(body.meeting_id, device.id);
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
    res.once('close', () => release(req));
    let url = null;
    try { url = new URL(req.url, 'https://phone.invalid'); } catch (_) { /* no route */ }
    const route = url && routes[`${req.method} ${url.pathname}`];
    try {
      if (!route) throw new PhoneError(404, 'not_found');
      reply(res, 200, await route(req, url));
    } catch (error) {
      if (error instanceof PhoneError) { reply(res, error.status, { error: error.code }, { close: Boolean(error.closeConnection) }); return; }
      log(`phone request ${req.method} ${req.url} failed: ${error.message}`);
      reply(res, 500, { error: 'internal' });
    }
  }

  function listen(port) {
    return new Promise((resolve, reject) => {
      // The HTTPS stack is loaded here, when the phone service starts (it is off until enabled).
      const made = require('node:https').createServer({ key: certificate.key, cert: certificate.cert, minVersion: 'TLSv1.2' }, onRequest);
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
    if (phoneCaptures) phoneCaptures.endDevice(null);
    endPairing('disabled');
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

  registry.handle('mobile.pair', async () => inOrder(async () => {
    try {
      await start();
    } catch (error) {
      throw new ControlError(FAILED, '手机连接服务无法启动', { reason: error.message });
    }
    store.settings.set('mobile.enabled', true);
    closePairing();
    const opened = { code: String(crypto.randomInt(0, 1000000)).padStart(6, '0'), expires: Date.now() + pairingMs, attempts: new Map(), wrong: 0 };
    opened.timer = setTimeout(() => { if (pairing === opened) endPairing('expired'); }, pairingMs);
    opened.timer.unref();
    pairing = opened;
    const address = pairingAddress();
    const port = server.address().port;
    const qr = await qrDataUrl(address, { errorCorrectionLevel: 'M', margin: 1, width: 240 });
    return { ...status(), qr, pin: opened.code, expires: opened.expires, address, port, fingerprint: certificate.fingerprint };
  }));

  registry.handle('mobile.approve', async (payload) => {
    const body = payloads.object(payload);
    const id = payloads.string(body, 'id', { max: 64 });
    const allowed = payloads.boolean(body, 'allowed');
    if (!approval || approval.id !== id || !pairingOpen()) throw new ControlError(FAILED, '该连接请求已失效');
    const request = approval;
    approval = null;
    if (!allowed) {
      settle(request, { state: 'refused' });
      // A refused request uses the code up; the page pairs again for a new one.
      endPairing('refused');
      return status();
    }
    const deviceId = crypto.randomUUID();
    const token = crypto.randomBytes(32).toString('base64url');
    store.mobile.addDevice(deviceId, request.name, sha256(token), Date.now());
    settle(request, { state: 'allowed', device_id: deviceId, token });
    endPairing('approved');
    knocksMutedUntil = 0;
    lastSeen.set(deviceId, { at: Date.now(), captureReady: false });
    return status();
  });

  registry.handle('mobile.close-pairing', async () => inOrder(async () => {
    if (pairing) knocksMutedUntil = Date.now() + knockMuteMs;
    endPairing('closed');
    return status();
  }));

  registry.handle('mobile.disable', async () => inOrder(async () => {
    store.settings.set('mobile.enabled', false);
    await stop();
    return status();
  }));

  registry.handle('mobile.revoke', async (payload) => {
    const id = payloads.string(payloads.object(payload), 'id', { max: 64 });
    store.mobile.removeDevice(id);
    lastSeen.delete(id);
    if (phoneCaptures) phoneCaptures.endDevice(id);
    dropDeviceRequests(id);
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
    if (!proposal || proposal.meeting_id !== meetingId) throw new ControlError(FAILED, '该笔记版本已失效');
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
  registry.handle('mobile.start-capture', async (payload) => captures().startCapture(payload));
  registry.handle('mobile.pause-capture', async (payload) => captures().pauseCapture(payload));
  registry.handle('mobile.stop', async (payload) => captures().stop(payload));
  registry.handle('mobile.preview-capture', async (payload) => captures().previewCapture(payload));

  if (enabled()) inOrder(start).catch((error) => log(`the phone service did not start: ${error.message}`));

  return { close: async () => { if (phoneCaptures) phoneCaptures.close(); await inOrder(stop); } };
}

module.exports = { register, checkWord };
