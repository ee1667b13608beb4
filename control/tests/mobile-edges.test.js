'use strict';
// The phone service against hostile or unlucky clients on the network: wrong pairing codes from a
// stranger, knocks that would keep opening the pairing dialog, a revoked phone in the middle of an
// upload, an upload that trickles for ever, a phone reading notes of meetings it has no part in,
// pairing requests racing a switch-off, and names that are not valid UTF-16.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { FakeHost, tempDir } = require('./fake-host');
const { seedMeetings } = require('./meeting-fixtures');
const { PhoneClient, parsePairingAddress } = require('./phone-client');
const { scaled } = require('./test-time');

const PHONE_ENV = { MURLEX_MOBILE_PORT: '0', MURLEX_MOBILE_HOST: '127.0.0.1', MURLEX_MOBILE_NAME: 'Desk PC', MURLEX_MOBILE_DISCOVERY: 'off' };
const STRANGER = '127.0.0.2';

async function withService(fn, { env = {}, meetings = [] } = {}) {
  const dir = tempDir();
  if (meetings.length) seedMeetings(dir, meetings);
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir, ...PHONE_ENV, ...env } });
  try {
    await fn(host, dir);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function pairPhone(host, name = 'Pixel') {
  const pairing = await host.request('mobile.pair');
  const phone = new PhoneClient(parsePairingAddress(pairing.address), { name });
  const asked = await phone.requestPairing();
  assert.equal(asked.status, 200);
  await host.request('mobile.approve', { id: asked.body.request, allowed: true, libraryAccess: true });
  const result = await phone.pairingResult(asked.body.request);
  phone.device = { device_id: result.body.device_id, token: result.body.token };
  return phone;
}

// Events of a type seen so far. Every event written before a reply is read before that reply, so
// after a round trip through the pipe the list is complete.
async function eventsAfterRoundTrip(host, type) {
  await host.request('mobile.status');
  return host.events.filter((line) => line.event.type === type).map((line) => line.event.payload);
}

// An upload whose head and first bytes go out, the rest when `more` is called; resolves with the
// status (0 when the connection closed without an answer).
async function openUpload(phone, declared) {
  const socket = await phone.connect();
  const answer = new Promise((resolve) => {
    let text = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => { text += chunk; });
    socket.on('close', () => resolve(Number((/^HTTP\/1\.1 (\d+)/.exec(text) || [0, 0])[1])));
    socket.on('error', () => {});
  });
  socket.write(`POST /v1/recordings?title=Upload HTTP/1.1\r\nHost: phone\r\nContent-Type: application/octet-stream\r\n`
    + `Content-Length: ${declared}\r\nAuthorization: Bearer ${phone.device.device_id}:${phone.device.token}\r\n\r\n`);
  socket.write(Buffer.alloc(1000, 1));
  return { socket, answer, more: (bytes) => socket.write(Buffer.alloc(bytes, 1)) };
}

test('pairing: a stranger guessing codes cannot end the code on screen; /v1/info does not tell when a code is open', async () => {
  await withService(async (host) => {
    const pairing = await host.request('mobile.pair');
    const address = parsePairingAddress(pairing.address);
    const stranger = new PhoneClient(address, { name: 'Guess', localAddress: STRANGER });
    const wrong = pairing.pin === '999999' ? '999998' : '999999';
    const statuses = [];
    for (let i = 0; i < 6; i += 1) statuses.push((await stranger.requestPairing(wrong)).status);
    assert.deepEqual(statuses, [403, 403, 403, 403, 403, 429], 'five guesses per source, then refused');
    assert.deepEqual((await stranger.requestPairing(pairing.pin)).body, { error: 'too_many_attempts' }, 'even the right code, once locked out');

    const info = await stranger.call('GET', '/v1/info');
    assert.deepEqual(info.body, { name: 'Desk PC', protocol: 1 });

    // The user's phone still pairs with the code on the screen.
    const phone = new PhoneClient(address, { name: 'Pixel' });
    const asked = await phone.requestPairing();
    assert.equal(asked.status, 200);
    await host.request('mobile.approve', { id: asked.body.request, allowed: true, libraryAccess: true });
    assert.equal((await phone.pairingResult(asked.body.request)).body.state, 'allowed');
    assert.deepEqual(await eventsAfterRoundTrip(host, 'mobile.pairing-ended'), [{ reason: 'approved', expires: pairing.expires }]);
  });
});

test('pairing: the page hears at once when a code ends, and a knock opens the dialog only as often as the user allows', async () => {
  await withService(async (host) => {
    const pairing = await host.request('mobile.pair');
    const ended = await host.waitForEvent('mobile.pairing-ended');
    assert.deepEqual(ended.event.payload, { reason: 'expired', expires: pairing.expires });

    const knocker = new PhoneClient(parsePairingAddress(pairing.address), { localAddress: STRANGER });
    const knock = async () => assert.equal((await knocker.call('POST', '/v1/discover', { name: 'Stranger' })).status, 200);
    await knock();
    assert.equal((await eventsAfterRoundTrip(host, 'mobile.discovered')).length, 1, 'a knock opens pairing');

    await host.request('mobile.pair');
    await host.request('mobile.close-pairing');
    await knock();
    await knock();
    assert.equal((await eventsAfterRoundTrip(host, 'mobile.discovered')).length, 1, 'the user said no: knocks stay quiet');
    const reasons = (await eventsAfterRoundTrip(host, 'mobile.pairing-ended')).map((payload) => payload.reason);
    assert.deepEqual(reasons, ['expired', 'closed']);
  }, { env: { MURLEX_MOBILE_PAIRING_MS: '1500', MURLEX_MOBILE_DISCOVERY_GAP_MS: '0' } });
});

test('revoking a phone ends its upload at once and frees the upload slot; nothing reaches the library', { timeout: scaled(60000) }, async () => {
  await withService(async (host) => {
    const phone = await pairPhone(host, 'Pixel');
    const upload = await openUpload(phone, 4 * 1024 * 1024);
    // The upload is in progress: a second one is refused as busy.
    const other = await pairPhone(host, 'Other');
    const busy = await other.call('POST', '/v1/recordings?title=x', undefined, { raw: Buffer.alloc(64), contentType: 'application/octet-stream' });
    assert.deepEqual([busy.status, busy.body], [409, { error: 'busy' }]);

    let open = true;
    upload.answer.then(() => { open = false; });
    await host.request('mobile.revoke', { id: phone.device.device_id });
    // The phone keeps sending, well inside the idle limit: only revoking can end the upload.
    for (let i = 0; i < 300 && open; i += 1) {
      upload.more(100);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(await upload.answer, 0, 'the connection was closed without an answer');
    const list = await host.request('meeting.list', {});
    assert.deepEqual((Array.isArray(list) ? list : list.meetings || []).filter((m) => m.title === 'Upload'), []);
    // The slot is free again: the next upload gets its own answer, not "busy".
    const next = await other.call('POST', '/v1/recordings?title=x', undefined, { raw: Buffer.alloc(64), contentType: 'application/octet-stream' });
    assert.notDeepEqual(next.body, { error: 'busy' });
  });
});

test('an upload that trickles is ended by its overall deadline, not kept alive by its pace', { timeout: scaled(60000) }, async () => {
  await withService(async (host) => {
    const phone = await pairPhone(host);
    const upload = await openUpload(phone, 1024 * 1024);
    let sending = true;
    upload.answer.then(() => { sending = false; });
    // A few bytes at a time, well inside the idle limit, for far longer than the deadline.
    for (let i = 0; i < 200 && sending; i += 1) {
      upload.more(100);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(await upload.answer, 408);
  }, { env: { MURLEX_MOBILE_UPLOAD_DEADLINE_MS: '1500' } });
});

test('a phone reads and proposes notes only for meetings it recorded', async () => {
  const OWN = '6a1f2c3d-0000-4000-8000-000000000001';
  const OTHER = '6a1f2c3d-0000-4000-8000-000000000002';
  await withService(async (host, dir) => {
    const phone = await pairPhone(host);
    seedMeetings(dir, [{ id: OWN, title: 'Phone meeting', notes: 'mine', data: { phone_device_id: phone.device.device_id } }]);
    const own = await phone.call('POST', '/v1/notes/get', { meeting_id: OWN });
    assert.deepEqual([own.status, own.body], [200, { meeting_id: OWN, title: 'Phone meeting', notes: 'mine' }]);
    for (const route of ['/v1/notes/get', '/v1/notes']) {
      const answer = await phone.call('POST', route, { meeting_id: OTHER, notes: 'x' });
      assert.deepEqual([answer.status, answer.body], [404, { error: 'unknown_meeting' }], route);
    }
    assert.deepEqual(await host.request('mobile.proposals'), []);
  }, { meetings: [{ id: OTHER, title: 'Board meeting', notes: 'secret' }] });
});

test('mobile.pair twice in one read, then mobile.disable: no server is left listening; races answer no internal error', async () => {
  await withService(async (host) => {
    const ids = [host.nextId++, host.nextId++];
    const replies = ids.map((id) => new Promise((resolve) => host.pending.set(id, resolve)));
    host.child.stdin.write(ids.map((id) => JSON.stringify({ channel: 'mobile.pair', id, label: 'main', payload: {} })).join('\n') + '\n');
    const answers = (await Promise.all(replies)).map((reply) => reply.result);
    assert.equal(answers[0].port, answers[1].port, 'one server');
    const off = await host.request('mobile.disable');
    assert.equal(off.enabled, false);
    for (const port of new Set(answers.map((a) => a.port))) {
      const refused = await new Promise((resolve) => {
        const socket = net.connect(port, '127.0.0.1');
        socket.on('connect', () => { socket.destroy(); resolve(false); });
        socket.on('error', () => resolve(true));
      });
      assert.ok(refused, `port ${port} is closed`);
    }

    const channels = ['mobile.pair', 'mobile.disable', 'mobile.pair', 'mobile.close-pairing', 'mobile.pair', 'mobile.disable'];
    const raced = channels.map((channel) => {
      const id = host.nextId++;
      return { channel, id, reply: new Promise((resolve) => host.pending.set(id, resolve)) };
    });
    host.child.stdin.write(raced.map(({ channel, id }) => JSON.stringify({ channel, id, label: 'main', payload: {} })).join('\n') + '\n');
    for (const { channel, reply } of raced) {
      const { result } = await reply;
      assert.ok(!(result && result.__murlex_error), `${channel}: ${JSON.stringify(result && result.__murlex_error)}`);
    }
    assert.equal((await host.request('mobile.status')).enabled, false);
  });
});

test('a phone name with a lone surrogate reaches the page as valid text', async () => {
  await withService(async (host) => {
    const pairing = await host.request('mobile.pair');
    const phone = new PhoneClient(parsePairingAddress(pairing.address));
    const asked = await phone.call('POST', '/v1/pair', undefined, { raw: `{"code":"${pairing.pin}","name":"Pix\\ud800el","nonce":"${phone.nonce}"}` });
    assert.equal(asked.status, 200);
    const status = await host.request('mobile.status');
    assert.equal(status.approval.name, 'Pix\ufffdel');
    await host.request('mobile.approve', { id: asked.body.request, allowed: true, libraryAccess: true });
    const { devices } = await host.request('mobile.status');
    assert.deepEqual(devices.map((d) => d.name), ['Pix\ufffdel']);
  });
});

test('an upload a killed service left half received is removed at the next start, the phone service off', async () => {
  const dir = tempDir();
  const uploads = path.join(dir, 'mobile', 'uploads');
  fs.mkdirSync(uploads, { recursive: true });
  fs.writeFileSync(path.join(uploads, 'upload-1.part'), Buffer.alloc(4096));
  try {
    await withService(async (host) => {
      host.notify('ready');
      await host.request('app.initialize');
      assert.equal(fs.existsSync(uploads), false);
      assert.deepEqual((await host.request('mobile.status')).sessions, []);
    }, { env: { MURLEX_DATA_DIR: dir } });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
