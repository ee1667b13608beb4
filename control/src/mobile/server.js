'use strict';
// The HTTPS server the phones talk to on the local network: our own certificate (pinned by the
// phone through the pairing address), the local-network announcement while it runs, and each
// request sent to its route. It is started and stopped one step at a time (`inOrder`): a server
// is started or stopped only by the step that owns it.
const os = require('node:os');
const path = require('node:path');
const { createDiscovery } = require('./discovery'); // local-network discovery
const { PhoneError } = require('./phone-error');
const { reply } = require('./bodies');
// The certificate (node-forge) is loaded on first use: the phone service is off until the user
// turns it on, and it was a large part of the service's start.
const loadOrCreate = (...args) => require('./certificate').loadOrCreate(...args);

const IDLE_SOCKET_MS = 30 * 1000;
const DEFAULT_PORT = 47815;

function lanAddresses() {
  const found = [];
  for (const list of Object.values(os.networkInterfaces())) {
    for (const item of list || []) if (item.family === 'IPv4' && !item.internal) found.push(item.address);
  }
  return found;
}

// {env, log, dataDir, computerName, route(key) → the handler of "METHOD /path" or undefined,
//  release(req): the request's answer is done or its connection went}
function createPhoneServer({ env, log, dataDir, computerName, route, release }) {
  let server = null;
  let certificate = null;
  let lifecycle = Promise.resolve();
  const discovery = createDiscovery({ env, log }); // local-network discovery: only while the server runs

  const inOrder = (step) => {
    const run = lifecycle.then(step, step);
    lifecycle = run.catch(() => {});
    return run;
  };

  async function onRequest(req, res) {
    res.once('close', () => release(req));
    let url = null;
    try { url = new URL(req.url, 'https://phone.invalid'); } catch (_) { /* no route */ }
    const handler = url && route(`${req.method} ${url.pathname}`);
    try {
      if (!handler) throw new PhoneError(404, 'not_found');
      reply(res, 200, await handler(req, url));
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
    certificate = certificate || loadOrCreate(path.join(dataDir, 'mobile'), computerName);
    const wanted = env.MURLEX_MOBILE_PORT !== undefined ? Number(env.MURLEX_MOBILE_PORT) : DEFAULT_PORT;
    try {
      server = await listen(wanted);
    } catch (error) {
      if (error.code !== 'EADDRINUSE' || wanted === 0) throw error;
      server = await listen(0);
    }
    await discovery.announce({ port: server.address().port, fingerprint: certificate.fingerprint, name: computerName }); // local-network discovery
  }

  // The announcement withdrawn, then every connection closed.
  async function stop() {
    await discovery.withdraw(); // local-network discovery
    const closing = server;
    server = null;
    if (closing) {
      closing.closeAllConnections();
      await new Promise((resolve) => closing.close(() => resolve()));
    }
  }

  return {
    inOrder, start, stop,
    running: () => Boolean(server),
    port: () => server.address().port,
    fingerprint: () => certificate.fingerprint,
    // The address the pairing QR code carries (the server runs).
    pairingAddress(code) {
      const hosts = env.MURLEX_MOBILE_HOST && env.MURLEX_MOBILE_HOST !== '0.0.0.0' ? [env.MURLEX_MOBILE_HOST] : lanAddresses();
      const query = new URLSearchParams({ v: '1', h: (hosts.length ? hosts : ['127.0.0.1']).join(','), p: String(server.address().port), c: code, f: certificate.fingerprint.replace(/:/g, ''), n: computerName });
      return `murlex://pair?${query}`;
    },
  };
}

module.exports = { createPhoneServer };
