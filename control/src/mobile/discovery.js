'use strict';
// Local-network discovery: while the phone service is on, this computer announces itself over
// multicast DNS service discovery as "_murlex._tcp", so a phone on the same network finds it
// without the QR code. The announcement says only what any phone may know before pairing: the
// port (SRV), the protocol version and the certificate fingerprint the phone pins (TXT). Never a
// pairing code or a token. The protocol itself is the library's.
const net = require('node:net');

const SERVICE_TYPE = 'murlex';
const MDNS_PORT = 5353;
const INSTANCE_MAX = 63; // a DNS label

// The instance name phones show: the computer's name and a short tag of its certificate, so two
// computers with the same name stay apart (we announce without probing for name conflicts,
// because the library reports a conflict on standard output, which is our pipe to the host).
function instanceName(computerName, fingerprintHex) {
  const tag = ` (${fingerprintHex.slice(0, 4)})`;
  const base = Array.from(String(computerName).replace(/\./g, '-')).slice(0, INSTANCE_MAX - tag.length).join('');
  return `${base}${tag}`;
}

// Where the announcement goes: the interface the phone server listens on when it is bound to one
// address (a loopback-only server is announced on loopback only), else every interface.
function announcementOptions(env) {
  const port = env.MURLEX_MOBILE_DISCOVERY_PORT !== undefined ? Number(env.MURLEX_MOBILE_DISCOVERY_PORT) : MDNS_PORT;
  const listen = env.MURLEX_MOBILE_HOST;
  let iface = env.MURLEX_MOBILE_DISCOVERY_INTERFACE || null;
  if (!iface && listen && listen !== '0.0.0.0' && net.isIPv4(listen)) iface = listen.startsWith('127.') ? '127.0.0.1' : listen;
  const options = { port, bind: '0.0.0.0' };
  if (iface) options.interface = iface;
  return options;
}

function createDiscovery({ env = process.env, log = () => {} } = {}) {
  const off = env.MURLEX_MOBILE_DISCOVERY === 'off';
  let bonjour = null;
  let service = null;
  let announced = null; // {port, fingerprint}

  function teardown() {
    const closing = bonjour;
    const published = service;
    bonjour = null;
    service = null;
    announced = null;
    if (!closing) return Promise.resolve();
    return new Promise((resolve) => {
      const finish = () => closing.destroy(() => resolve());
      // The goodbye (TTL 0) tells browsing phones at once that the service is gone.
      if (published && published.published) published.stop(finish);
      else finish();
    });
  }

  // Announces the running phone server; a second call with the same values keeps the announcement.
  async function announce({ port, fingerprint, name }) {
    if (off) return;
    const hex = String(fingerprint).replace(/:/g, '').toUpperCase();
    if (announced && announced.port === port && announced.fingerprint === hex && announced.name === name) return;
    await teardown();
    try {
      // Loaded when the phone service first announces itself, not at the service's start.
      const { Bonjour } = require('bonjour-service');
      bonjour = new Bonjour(announcementOptions(env), (error) => log(`phone discovery: ${error.message}`));
      // A busy or forbidden multicast port must not stop the phone service: pairing by QR code
      // still works without the announcement.
      bonjour.server.mdns.on('error', (error) => {
        log(`phone discovery stopped: ${error.message}`);
        teardown();
      });
      bonjour.server.mdns.on('warning', (error) => log(`phone discovery: ${error.message}`));
      service = bonjour.publish({
        name: instanceName(name, hex),
        type: SERVICE_TYPE,
        protocol: 'tcp',
        port,
        txt: { v: '1', f: hex },
        probe: false,
        disableIPv6: true,
      });
      announced = { port, fingerprint: hex, name };
    } catch (error) {
      log(`phone discovery did not start: ${error.message}`);
      await teardown();
    }
  }

  return { announce, withdraw: teardown, get active() { return Boolean(service); } };
}

module.exports = { createDiscovery, instanceName, announcementOptions, SERVICE_TYPE };
