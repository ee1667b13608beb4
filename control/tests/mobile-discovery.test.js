'use strict';
// Local-network discovery, browsed over loopback the way a phone does (multicast DNS service
// discovery on a private port, so parallel runs do not see each other): nothing is announced while
// the phone service is off; once on, the announcement carries the server's port and certificate
// fingerprint and nothing secret, and a phone that found it reaches the server and makes the page
// pair; switched off, the service says goodbye and is found no more.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { Bonjour } = require('bonjour-service');
const { FakeHost, tempDir } = require('./fake-host');
const { PhoneClient } = require('./phone-client');
const { instanceName, announcementOptions } = require('../src/mobile/discovery');
const { scaled } = require('./test-time');

const MDNS_PORT = 20000 + Math.floor(Math.random() * 20000);
const LOOPBACK = { interface: '127.0.0.1', bind: '0.0.0.0', port: MDNS_PORT };

// Browses for the phone service for `ms`; the services seen up (and the names seen going down).
function browse(ms, { until } = {}) {
  return new Promise((resolve) => {
    const bonjour = new Bonjour(LOOPBACK, () => {});
    const found = [];
    const gone = [];
    let timer = null;
    const finish = () => { clearTimeout(timer); browser.stop(); bonjour.destroy(() => resolve({ found, gone })); };
    const browser = bonjour.find({ type: 'murlex' }, (service) => {
      found.push(service);
      if (until && until(found)) finish();
    });
    browser.on('down', (service) => gone.push(service.name));
    timer = setTimeout(finish, ms);
  });
}

test('the instance name and where the announcement goes', () => {
  assert.equal(instanceName('Desk.PC', 'ABCDEF'), 'Desk-PC (ABCD)', 'dots would split the DNS label');
  assert.equal(Array.from(instanceName('长'.repeat(80), 'ABCDEF')).length, 63);
  for (const [env, expected] of [
    [{}, { port: 5353, bind: '0.0.0.0' }],
    [{ MURLEX_MOBILE_HOST: '0.0.0.0' }, { port: 5353, bind: '0.0.0.0' }],
    [{ MURLEX_MOBILE_HOST: '127.0.0.5' }, { port: 5353, bind: '0.0.0.0', interface: '127.0.0.1' }],
    [{ MURLEX_MOBILE_HOST: '192.0.2.9' }, { port: 5353, bind: '0.0.0.0', interface: '192.0.2.9' }],
    [{ MURLEX_MOBILE_DISCOVERY_PORT: '6000', MURLEX_MOBILE_DISCOVERY_INTERFACE: '127.0.0.1' }, { port: 6000, bind: '0.0.0.0', interface: '127.0.0.1' }],
  ]) assert.deepEqual(announcementOptions(env), expected, JSON.stringify(env));
});

test('announced only while the phone service is on, with its port and fingerprint and no secret', { timeout: scaled(60000) }, async () => {
  const dir = tempDir();
  const host = new FakeHost({ env: {
    MURLEX_DATA_DIR: dir, MURLEX_MOBILE_PORT: '0', MURLEX_MOBILE_HOST: '127.0.0.1', MURLEX_MOBILE_NAME: 'Desk PC',
    MURLEX_MOBILE_DISCOVERY_PORT: String(MDNS_PORT),
  } });
  try {
    const off = await browse(1500);
    assert.deepEqual(off.found.map((s) => s.name), [], 'nothing is announced before the service is on');

    const pairing = await host.request('mobile.pair');
    const fingerprint = pairing.fingerprint.replace(/:/g, '');
    const on = await browse(8000, { until: (found) => found.length > 0 });
    assert.equal(on.found.length, 1);
    const [service] = on.found;
    assert.equal(service.name, `Desk PC (${fingerprint.slice(0, 4)})`);
    assert.equal(service.type, 'murlex');
    assert.equal(service.protocol, 'tcp');
    assert.equal(service.port, pairing.port);
    assert.deepEqual(service.txt, { v: '1', f: fingerprint }, 'only the version and the fingerprint: no code, no token');
    assert.ok(!JSON.stringify(service.rawTxt ? service.rawTxt.toString() : service.txt).includes(pairing.pin));

    // A phone that found the computer pins the announced fingerprint, and its knock opens pairing
    // on the page.
    const phone = new PhoneClient({ host: service.referer.address, port: service.port, fingerprint: service.txt.f });
    const info = await phone.call('GET', '/v1/info');
    assert.deepEqual(info.body, { name: 'Desk PC', protocol: 1 });
    const knock = await phone.call('POST', '/v1/discover', { name: 'Pixel' });
    assert.equal(knock.status, 200);
    const event = await host.waitForEvent('mobile.discovered');
    assert.deepEqual(event.event.payload, { name: 'Pixel' });

    // Switched off while a phone browses: the goodbye takes the service away.
    const watching = browse(4000, { until: () => false });
    await new Promise((resolve) => setTimeout(resolve, 1200));
    await host.request('mobile.disable');
    const watched = await watching;
    assert.ok(watched.found.length >= 1, 'the browsing phone saw the service first');
    assert.deepEqual(watched.gone, [service.name]);
    const after = await browse(1500);
    assert.deepEqual(after.found.map((s) => s.name), [], 'nothing is announced once the service is off');
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
