'use strict';
// Trusted devices: their tokens, when each was last heard from (a device is connected while the
// server runs and it sent a request within `connectedMs`) and whether it said it is ready to
// record, and its requests in progress, so that revoking a device ends them at once.
const crypto = require('node:crypto');
const { PhoneError } = require('./phone-error');
const { sha256, sameText } = require('./secrets');

// {store, connectedMs, serving(): whether the phone server runs}
function createDevices({ store, connectedMs, serving }) {
  const lastSeen = new Map(); // device id -> {at, captureReady}
  const deviceRequests = new Map(); // device id -> Set of requests
  const heldBy = new Map(); // request -> device id

  function state(id, now = Date.now()) {
    const seen = lastSeen.get(id);
    const connected = Boolean(serving() && seen && now - seen.at < connectedMs);
    return { connected, captureReady: Boolean(connected && seen.captureReady) };
  }

  // The trusted devices as "mobile.status" lists them.
  function list() {
    const now = Date.now();
    return store.mobile.devices().map((row) => {
      const { connected, captureReady } = state(row.id, now);
      const device = { id: row.id, name: row.name, connected, recordingCount: row.recording_count, captureReady };
      if (row.first_connected_at) device.firstConnectedAt = new Date(row.first_connected_at).toISOString();
      return device;
    });
  }

  // A new trusted device: its id and the token it shows from now on (only its hash is kept).
  function trust(name) {
    const deviceId = crypto.randomUUID();
    const token = crypto.randomBytes(32).toString('base64url');
    store.mobile.addDevice(deviceId, name, sha256(token), Date.now());
    return { deviceId, token };
  }

  // The device a request's token belongs to (else 401); the request is held for it until released.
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

  // An authenticated request that also counts as the device being heard from.
  function trusted(req) {
    const device = authenticate(req);
    lastSeen.set(device.id, { captureReady: false, ...(lastSeen.get(device.id) || {}), at: Date.now() });
    return device;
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
  function dropRequests(deviceId) {
    const held = deviceRequests.get(deviceId);
    deviceRequests.delete(deviceId);
    for (const req of held || []) {
      heldBy.delete(req);
      req.destroy();
    }
  }

  return {
    state, list, trust, authenticate, trusted, release, dropRequests,
    // Heard from now, with whether it is ready to record (a heartbeat, a device just paired).
    heard(id, captureReady) { lastSeen.set(id, { at: Date.now(), captureReady }); },
    // Heard from now; its readiness stays as it was.
    touch(id) { lastSeen.set(id, { ...(lastSeen.get(id) || {}), at: Date.now() }); },
    // The device is no longer trusted (its requests are dropped by `dropRequests`).
    revoke(id) { store.mobile.removeDevice(id); lastSeen.delete(id); },
    // The server stopped: no device is connected.
    forgetAll() { lastSeen.clear(); },
  };
}

module.exports = { createDevices };
