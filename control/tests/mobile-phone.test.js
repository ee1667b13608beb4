'use strict';
// The phone service through the control pipe and a scripted phone over loopback: pairing with the
// one-time code (wrong, expired, declined, approved with the check word on both sides), trusted
// and revoked devices, what a phone may send, and note versions kept as proposals.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { FakeHost, tempDir } = require('./fake-host');
const { seedMeetings } = require('./meeting-fixtures');
const { openStore } = require('../src/store/db');
const { PhoneClient, parsePairingAddress } = require('./phone-client');

const MEETING = '3d9a1c52-7b1e-4f0a-9c3e-2a5b6c7d8e90';
const PHONE_ENV = { MURLEX_MOBILE_PORT: '0', MURLEX_MOBILE_HOST: '127.0.0.1', MURLEX_MOBILE_NAME: 'Desk\u0007 PC' };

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

// Pairs a phone to the end: the device's credentials are in phone.device.
async function pairPhone(host, name = 'Pixel') {
  const pairing = await host.request('mobile.pair');
  const phone = new PhoneClient(parsePairingAddress(pairing.address), { name });
  const asked = await phone.requestPairing();
  assert.equal(asked.status, 200);
  await host.request('mobile.approve', { id: asked.body.request, allowed: true, libraryAccess: true });
  const result = await phone.pairingResult(asked.body.request);
  assert.equal(result.body.state, 'allowed');
  phone.device = { device_id: result.body.device_id, token: result.body.token };
  return phone;
}

test('pairing: code, check word, approval, a trusted device and its revocation', async () => {
  await withService(async (host, dir) => {
    const before = await host.request('mobile.status');
    assert.deepEqual(before, { enabled: false, name: 'Desk PC', devices: [], sessions: [] });

    const pairing = await host.request('mobile.pair');
    assert.equal(pairing.enabled, true);
    assert.match(pairing.pin, /^\d{6}$/);
    assert.ok(pairing.expires > Date.now() + 110000 && pairing.expires <= Date.now() + 120000);
    assert.match(pairing.qr, /^data:image\/png;base64,[A-Za-z0-9+/=]{200,}$/);
    const address = parsePairingAddress(pairing.address);
    assert.equal(address.code, pairing.pin);
    assert.equal(fs.statSync(`${dir}/mobile/key.pem`).mode & 0o077, 0, 'the private key is ours only');

    // A server whose certificate is not the pinned one gets nothing.
    const impostor = new PhoneClient({ ...address, fingerprint: 'AB'.repeat(32) });
    await assert.rejects(impostor.call('GET', '/v1/info'), /does not match/);

    const phone = new PhoneClient(address, { name: '  My\u202e phone\n<b>x</b>  ' });
    const wrong = await phone.requestPairing(pairing.pin === '000000' ? '000001' : '000000');
    assert.deepEqual([wrong.status, wrong.body], [403, { error: 'wrong_code' }]);
    assert.equal((await host.request('mobile.status')).approval, undefined);

    const asked = await phone.requestPairing();
    assert.equal(asked.status, 200);
    assert.equal(asked.body.verification, phone.expectedCheckWord(), 'both sides show the same check word');
    const pending = await host.request('mobile.status');
    assert.deepEqual(pending.approval, { id: asked.body.request, name: 'My phone <b>x</b>', verification: phone.expectedCheckWord() });
    // A second phone waits its turn, and nobody learns the answer without the asking phone's nonce.
    assert.equal((await new PhoneClient(address).requestPairing()).status, 409);
    assert.equal((await new PhoneClient(address).pairingResult(asked.body.request)).status, 404);
    assert.deepEqual((await phone.pairingResult(asked.body.request)).body, { state: 'pending' });

    const approved = await host.request('mobile.approve', { id: asked.body.request, allowed: true, libraryAccess: true });
    assert.equal(approved.approval, undefined);
    assert.equal(approved.devices.length, 1);
    const result = await phone.pairingResult(asked.body.request);
    assert.equal(result.body.state, 'allowed');
    assert.equal(result.body.device_id, approved.devices[0].id);
    assert.equal((await phone.pairingResult(asked.body.request)).status, 404, 'the token is handed out once');
    phone.device = { device_id: result.body.device_id, token: result.body.token };

    // The code is used up by the approval.
    assert.deepEqual((await new PhoneClient(address).requestPairing()).body, { error: 'expired' });

    assert.equal((await phone.call('POST', '/v1/heartbeat', { captureReady: true })).status, 200);
    const trusted = (await host.request('mobile.status')).devices[0];
    assert.equal(trusted.connected, true);
    assert.equal(trusted.captureReady, true);
    assert.equal(trusted.recordingCount, 0);
    assert.ok(Math.abs(Date.parse(trusted.firstConnectedAt) - Date.now()) < 60000);

    // Only the stored hash of the token is kept.
    const db = fs.readFileSync(`${dir}/murlex.db`);
    assert.equal(db.includes(Buffer.from(phone.device.token)), false);

    const forged = await phone.call('POST', '/v1/heartbeat', {}, { auth: { device_id: phone.device.device_id, token: 'x'.repeat(43) } });
    assert.deepEqual([forged.status, forged.body], [401, { error: 'unknown_device' }]);

    const revoked = await host.request('mobile.revoke', { id: phone.device.device_id });
    assert.deepEqual(revoked.devices, []);
    const refused = await phone.call('POST', '/v1/heartbeat', {});
    assert.deepEqual([refused.status, refused.body], [401, { error: 'unknown_device' }]);

    const off = await host.request('mobile.disable');
    assert.equal(off.enabled, false);
    await assert.rejects(phone.call('GET', '/v1/info'), { code: 'ECONNREFUSED' });
  });
});

test('pairing refusals: declined, cancelled, expired, and too many wrong codes', async () => {
  await withService(async (host) => {
    // Declined: the phone hears so and the code is spent.
    let pairing = await host.request('mobile.pair');
    let phone = new PhoneClient(parsePairingAddress(pairing.address));
    let asked = await phone.requestPairing();
    await host.request('mobile.approve', { id: asked.body.request, allowed: false, libraryAccess: false });
    assert.deepEqual((await phone.pairingResult(asked.body.request)).body, { state: 'refused' });
    assert.equal((await phone.requestPairing()).status, 410);
    assert.deepEqual((await host.request('mobile.status')).devices, []);
    await assert.rejects(host.request('mobile.approve', { id: asked.body.request, allowed: true, libraryAccess: true }), { code: 'error.operation_failed' });

    // Cancelling pairing refuses the waiting request.
    pairing = await host.request('mobile.pair');
    phone = new PhoneClient(parsePairingAddress(pairing.address));
    asked = await phone.requestPairing();
    await host.request('mobile.close-pairing');
    assert.deepEqual((await phone.pairingResult(asked.body.request)).body, { state: 'refused' });
    assert.equal((await host.request('mobile.status')).approval, undefined);

    // Five wrong guesses lock that source out of this code, the right code included afterwards
    // (other sources: mobile-edges.test.js).
    pairing = await host.request('mobile.pair');
    phone = new PhoneClient(parsePairingAddress(pairing.address));
    const wrongCode = pairing.pin === '999999' ? '999998' : '999999';
    for (let i = 0; i < 5; i += 1) assert.equal((await phone.requestPairing(wrongCode)).status, 403);
    assert.equal((await phone.requestPairing()).status, 429);

    // A new code replaces the old one.
    const first = await host.request('mobile.pair');
    const second = await host.request('mobile.pair');
    const stale = new PhoneClient(parsePairingAddress(first.address));
    if (first.pin !== second.pin) assert.equal((await stale.requestPairing()).status, 403);
  });

  await withService(async (host) => {
    const pairing = await host.request('mobile.pair');
    const phone = new PhoneClient(parsePairingAddress(pairing.address));
    const asked = await phone.requestPairing();
    assert.equal(asked.status, 200);
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, pairing.expires - Date.now() + 50)));
    // Past the expiry a waiting request can no longer be allowed, and the code is refused.
    await assert.rejects(host.request('mobile.approve', { id: asked.body.request, allowed: true, libraryAccess: true }), { code: 'error.operation_failed' });
    assert.deepEqual((await phone.pairingResult(asked.body.request)).body, { state: 'refused' });
    assert.deepEqual((await phone.requestPairing()).body, { error: 'expired' });
    assert.deepEqual((await host.request('mobile.status')).devices, []);
  }, { env: { MURLEX_MOBILE_PAIRING_MS: '2000' } });
});

test('what a phone sends is checked: sizes, bodies, unknown routes', async () => {
  await withService(async (host) => {
    const phone = await pairPhone(host);
    const cases = [
      ['POST', '/v1/heartbeat', { raw: 'not json' }, 400, 'bad_request'],
      ['POST', '/v1/heartbeat', { raw: '[1,2]' }, 400, 'bad_request'],
      ['POST', '/v1/pair', { raw: JSON.stringify({ code: '1', name: 'x'.repeat(9000), nonce: 'n'.repeat(20) }) }, 413, 'too_large'],
      ['POST', '/v1/notes', { body: { meeting_id: MEETING, notes: 'x'.repeat(300 * 1024) } }, 413, 'too_large'],
      ['POST', '/v1/notes', { body: { meeting_id: MEETING, notes: 42 } }, 400, 'bad_request'],
      ['POST', '/v1/notes', { body: { meeting_id: 'no-such-meeting', notes: 'hi' } }, 404, 'unknown_meeting'],
      ['POST', '/v1/notes', { body: { meeting_id: MEETING, notes: 'hi' }, auth: null }, 401, 'unknown_device'],
      ['GET', '/v1/../etc/passwd', {}, 404, 'not_found'],
    ];
    for (const [method, route, options, status, error] of cases) {
      const answer = await phone.call(method, route, options.body, { raw: options.raw, ...(Object.hasOwn(options, 'auth') ? { auth: options.auth } : {}) });
      assert.deepEqual([answer.status, answer.body], [status, { error }], `${method} ${route}`);
    }
    assert.deepEqual(await host.request('mobile.proposals'), []);
    // The service still answers after all of it.
    assert.equal((await phone.call('POST', '/v1/heartbeat', {})).status, 200);
  }, { meetings: [{ id: MEETING, title: 'Weekly', notes: 'desk' }] });
});

test('note proposals: kept apart, accepted only over the notes the user compared, or kept', async () => {
  await withService(async (host, dir) => {
    const phone = await pairPhone(host, 'Lab\u0000 phone');
    // A phone reads and proposes notes only for meetings it recorded.
    const store = openStore(dir);
    store.db.prepare("UPDATE meetings SET data = json_set(data, '$.phone_device_id', ?) WHERE id = ?").run(phone.device.device_id, MEETING);
    store.close();
    const read = await phone.call('POST', '/v1/notes/get', { meeting_id: MEETING });
    assert.deepEqual(read.body, { meeting_id: MEETING, title: 'Weekly', notes: '# Desk\n' });

    const sent = await phone.call('POST', '/v1/notes', { meeting_id: MEETING, notes: '# Phone\r\nline\u0000 two\n' });
    assert.equal(sent.status, 200);
    const event = await host.waitForEvent('mobile.collaboration');
    assert.deepEqual(event.event.payload, { meeting_id: MEETING, notes: '# Desk\n' }, 'the computer notes are untouched');
    const [proposal] = await host.request('mobile.proposals');
    assert.deepEqual(proposal, { id: sent.body.proposal, meeting_id: MEETING, meeting_title: 'Weekly', device_name: 'Lab phone', notes: '# Phone\nline two\n' });

    // The computer's notes changed after the user compared them: refused, nothing lost.
    await host.request('meeting.update', { meeting_id: MEETING, updates: { notes: '# Desk\nedited\n' } });
    await assert.rejects(host.request('mobile.resolve-proposal', { id: proposal.id, meeting_id: MEETING, accept: true, expected_notes: '# Desk\n' }),
      (error) => error.code === '电脑笔记已更新，请重新核对。' && /重新核对/.test(error.detail));
    assert.equal((await host.request('meeting.get', { meeting_id: MEETING })).notes, '# Desk\nedited\n');
    assert.equal((await host.request('mobile.proposals')).length, 1, 'the proposal still waits');
    await assert.rejects(host.request('mobile.resolve-proposal', { id: proposal.id, meeting_id: MEETING, accept: true }), { code: 'error.invalid_payload' });

    const accepted = await host.request('mobile.resolve-proposal', { id: proposal.id, meeting_id: MEETING, accept: true, expected_notes: '# Desk\nedited\n' });
    assert.deepEqual(accepted, { state: 'accepted', notes: '# Phone\nline two\n' });
    assert.equal((await host.request('meeting.get', { meeting_id: MEETING })).notes, '# Phone\nline two\n');
    assert.deepEqual(await host.request('mobile.proposals'), []);
    await assert.rejects(host.request('mobile.resolve-proposal', { id: proposal.id, meeting_id: MEETING, accept: true, expected_notes: '' }), { code: 'error.operation_failed' });

    // A newer version from the same phone replaces the waiting one; keeping leaves the notes.
    await phone.call('POST', '/v1/notes', { meeting_id: MEETING, notes: 'v1' });
    const latest = await phone.call('POST', '/v1/notes', { meeting_id: MEETING, notes: 'v2' });
    const waiting = await host.request('mobile.proposals');
    assert.deepEqual(waiting.map((p) => [p.id, p.notes]), [[latest.body.proposal, 'v2']]);
    const kept = await host.request('mobile.resolve-proposal', { id: latest.body.proposal, meeting_id: MEETING, accept: false, expected_notes: 'whatever' });
    assert.deepEqual(kept, { state: 'kept', notes: '# Phone\nline two\n' });
    assert.deepEqual(await host.request('mobile.proposals'), []);

    // A revoked phone's waiting proposals go with it.
    await phone.call('POST', '/v1/notes', { meeting_id: MEETING, notes: 'late' });
    await host.request('mobile.revoke', { id: phone.device.device_id });
    assert.deepEqual(await host.request('mobile.proposals'), []);
  }, { meetings: [{ id: MEETING, title: 'Weekly', notes: '# Desk\n' }] });
});
