'use strict';
// The phone service: off until enabled. When on, an HTTPS server on the local network (our own
// certificate, pinned by the phone through the pairing QR data) takes pairing requests made with a
// one-time code, and requests of trusted devices carrying their token. The protocol is described
// in control/README.md ("Phone protocol").
//
//   server.js            the HTTPS server, its certificate and announcement; start and stop in order
//   devices.js           trusted devices: tokens, when each was last heard from, requests in progress
//   pairing.js           the pairing code, the request awaiting approval, phones' knocks
//   capture-requests.js  a phone's recording requests, handed to capture.js (made on first use)
//   notes.js             notes from phones, kept as proposals the user accepts or not
//   bodies.js            reading a phone's request bodies and answering it
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ControlError } = require('../errors');
const payloads = require('../util/payload');
const { cleanName } = require('./text');
const { createPhoneServer } = require('./server');
const { createDevices } = require('./devices');
const { createPairing, checkWord } = require('./pairing');
const { createCaptureRequests } = require('./capture-requests');
const { createNotes } = require('./notes');

const FAILED = 'error.operation_failed';

function register(ctx) {
  const { registry, store, host } = ctx;
  const env = ctx.env || process.env;
  const log = ctx.log || (() => {});
  const connectedMs = Number(env.MURLEX_MOBILE_CONNECTED_MS) || 30 * 1000;
  const computerName = cleanName(env.MURLEX_MOBILE_NAME || os.hostname()) || 'Murlex';

  const server = createPhoneServer({
    env, log, dataDir: ctx.dataDir, computerName,
    route: (key) => phoneRoutes[key],
    release: (req) => devices.release(req),
  });
  const devices = createDevices({ store, connectedMs, serving: server.running });
  const pairing = createPairing({ host, env, devices, server });
  // Phone recordings (capture.js) are made on first use: a phone that streams or uploads, or a page
  // that starts a phone's capture. Until then nothing of them is loaded and no watch timer runs.
  let phoneCaptures = null;
  const captures = () => {
    if (!phoneCaptures) {
      const { PhoneCaptures } = require('./capture');
      phoneCaptures = new PhoneCaptures({ ctx, store, log, deviceState: devices.state });
    }
    return phoneCaptures;
  };
  const recordings = createCaptureRequests({ store, env, computerName, devices, captures });
  const notes = createNotes({ store, host, devices, services: ctx.services, log });
  // Uploads a killed service left half received are of no use (the captures clear them as well
  // when they are made, before any upload can start).
  fs.rmSync(path.join(ctx.dataDir, 'mobile', 'uploads'), { recursive: true, force: true });

  const enabled = () => store.settings.get('mobile.enabled', false) === true;

  function status() {
    const answer = { enabled: enabled() && server.running(), name: computerName, devices: devices.list(), sessions: phoneCaptures ? phoneCaptures.status() : [] };
    const waiting = pairing.waiting();
    if (waiting) answer.approval = waiting;
    return answer;
  }

  // Phone captures end, the code ends, no device is connected, then the server stops.
  async function stop() {
    if (phoneCaptures) phoneCaptures.endDevice(null);
    pairing.end('disabled');
    devices.forgetAll();
    await server.stop();
  }

  // mobile.pair, mobile.disable and mobile.close-pairing (and the start at launch) run one after
  // the other (server.inOrder).
  const page = {
    pair: async () => server.inOrder(async () => {
      try {
        await server.start();
      } catch (error) {
        throw new ControlError(FAILED, '手机连接服务无法启动', { reason: error.message });
      }
      store.settings.set('mobile.enabled', true);
      const shown = await pairing.open();
      return { ...status(), ...shown };
    }),
    approve: async (payload) => { pairing.approve(payload); return status(); },
    closePairing: async () => server.inOrder(async () => { pairing.close(); return status(); }),
    disable: async () => server.inOrder(async () => {
      store.settings.set('mobile.enabled', false);
      await stop();
      return status();
    }),
    revoke: async (payload) => {
      const id = payloads.string(payloads.object(payload), 'id', { max: 64 });
      devices.revoke(id);
      if (phoneCaptures) phoneCaptures.endDevice(id);
      devices.dropRequests(id);
      return status();
    },
  };

  // What the phones ask (server.js sends each request here by "METHOD /path").
  const phoneRoutes = {
    // Whether a code is open is not told: a stranger must not learn when to interfere.
    'GET /v1/info': async () => ({ name: computerName, protocol: 1 }),
    'POST /v1/discover': pairing.knock,
    'POST /v1/pair': pairing.ask,
    'POST /v1/pair/result': pairing.result,
    'POST /v1/heartbeat': recordings.heartbeat,
    'POST /v1/capture/begin': recordings.begin,
    'POST /v1/capture/audio': recordings.audio,
    'POST /v1/capture/pause': recordings.pause,
    'POST /v1/capture/end': recordings.end,
    'POST /v1/recordings': recordings.upload,
    'POST /v1/notes/get': notes.read,
    'POST /v1/notes': notes.propose,
  };

  // What the pages ask.
  const channels = {
    'mobile.status': async () => status(),
    'mobile.pair': page.pair,
    'mobile.approve': page.approve,
    'mobile.close-pairing': page.closePairing,
    'mobile.disable': page.disable,
    'mobile.revoke': page.revoke,
    'mobile.proposals': notes.proposals,
    'mobile.resolve-proposal': notes.resolve,
    // Phone recordings (capture.js).
    'mobile.start-capture': async (payload) => captures().startCapture(payload),
    'mobile.pause-capture': async (payload) => captures().pauseCapture(payload),
    'mobile.stop': async (payload) => captures().stop(payload),
    'mobile.preview-capture': async (payload) => captures().previewCapture(payload),
  };
  for (const [channel, handler] of Object.entries(channels)) registry.handle(channel, handler);

  if (enabled()) server.inOrder(server.start).catch((error) => log(`the phone service did not start: ${error.message}`));

  return { close: async () => { if (phoneCaptures) phoneCaptures.close(); await server.inOrder(stop); } };
}

module.exports = { register, checkWord };
