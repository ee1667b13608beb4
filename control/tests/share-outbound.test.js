'use strict';
// Sharing off the machine against local https servers with a self-signed certificate that only the
// service under test trusts (NODE_EXTRA_CA_CERTS of its process): the chat-group bot's replies,
// refusals and time-outs, the share-link service, and addresses opened in the user's programs.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const https = require('node:https');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const h = require('./export-helpers');

function certificate(dir) {
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
    '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1'], { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert), certFile: cert };
}

// An https server whose answer the test sets per path; it keeps what it received.
async function startServer(tls) {
  const received = [];
  const answers = {};
  const server = https.createServer({ key: tls.key, cert: tls.cert }, (request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      received.push({ path: request.url, method: request.method, body: body ? JSON.parse(body) : null });
      const answer = answers[request.url.split('?')[0]] || { status: 404, body: {} };
      if (answer.hang) return;
      response.writeHead(answer.status, { 'content-type': 'application/json', ...(answer.headers || {}) });
      response.end(JSON.stringify(answer.body));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `https://127.0.0.1:${server.address().port}`,
    received,
    answers,
    close() { server.closeAllConnections(); return new Promise((resolve) => server.close(resolve)); },
  };
}

test('the summary goes to a chat-group bot over https only, within the size limit, and only a confirmed reply counts as sent', async () => {
  const dir = h.tempDir('murlex-share-tls-');
  const tls = certificate(dir);
  const server = await startServer(tls);
  const dataDir = h.tempDir('murlex-share-data-');
  const long = Array.from({ length: 2000 }, (_, i) => `- 第${i}项决定`).join('\n');
  h.seedMeetings(dataDir, [
    h.fullMeeting('m1'),
    h.fullMeeting('big', { summary: { markdown: long, claims: [] } }),
    h.fullMeeting('bare', { summary: null }),
  ]);
  const host = h.exportHost({ dataDir, out: dir, env: { NODE_EXTRA_CA_CERTS: tls.certFile, MURLEX_WEBHOOK_TIMEOUT_MS: '1500' } });
  const send = (address, meeting = 'm1') => host.request('share.group-summary', { meeting_id: meeting, address });
  try {
    server.answers['/hook/ok'] = { status: 200, body: { code: 0, msg: 'success' } };
    server.answers['/hook/refused'] = { status: 200, body: { code: 19024, msg: 'Key Words Not Found' } };
    server.answers['/hook/broken'] = { status: 500, body: { code: 0 } };
    server.answers['/hook/moved'] = { status: 302, body: {}, headers: { location: 'http://127.0.0.1:1/hook' } };
    server.answers['/hook/slow'] = { hang: true };

    assert.equal(await send(`  ${server.origin}/hook/ok?token=secret-token  `), 'sent', host.stderr);
    const delivered = server.received.at(-1);
    assert.equal(delivered.path, '/hook/ok?token=secret-token');
    assert.equal(delivered.body.msg_type, 'text');
    assert.match(delivered.body.content.text, /^Q3 plan \/ review: <draft>\n\nDecisions\n\n• Ship on Friday/);

    const table = [
      [`${server.origin.replace('https:', 'http:')}/hook/ok`, 'address'],
      ['https://user:pw@127.0.0.1/hook/ok', 'address'],
      ['open.feishu.cn/hook', 'address'],
      ['', 'address'],
      [`${server.origin}/hook/${'x'.repeat(500)}`, 'address'],
      [`${server.origin}/hook/refused`, 'unconfirmed'],
      [`${server.origin}/hook/broken`, 'unconfirmed'],
      [`${server.origin}/hook/moved`, 'unconfirmed'],
      [`${server.origin}/hook/slow`, 'unconfirmed'],
      ['https://127.0.0.1:1/hook', 'unconfirmed'],
    ];
    for (const [address, expected] of table) assert.equal(await send(address), expected, address);
    const sentBefore = server.received.length;
    assert.equal(await send(`${server.origin}/hook/ok`, 'big'), 'size');
    assert.equal(server.received.length, sentBefore, 'a message over the limit is not sent');
    await assert.rejects(send(`${server.origin}/hook/ok`, 'bare'), { code: 'error.export.nothing' });
    assert.doesNotMatch(host.stderr, /secret-token|\/hook\//, 'the webhook address is never logged');
  } finally {
    await host.close();
    await server.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a bot whose certificate the system does not trust is never sent the summary', async () => {
  const dir = h.tempDir('murlex-share-tls-');
  const tls = certificate(dir);
  const server = await startServer(tls);
  const dataDir = h.tempDir('murlex-share-data-');
  h.seedMeetings(dataDir, [h.fullMeeting('m1')]);
  const host = h.exportHost({ dataDir, out: dir });
  try {
    server.answers['/hook'] = { status: 200, body: { code: 0 } };
    assert.equal(await host.request('share.group-summary', { meeting_id: 'm1', address: `${server.origin}/hook` }), 'unconfirmed');
    assert.equal(server.received.length, 0);
  } finally {
    await host.close();
    await server.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('share links come from the configured share service; without one the answer says so', async () => {
  const dir = h.tempDir('murlex-share-tls-');
  const tls = certificate(dir);
  const server = await startServer(tls);
  const dataDir = h.tempDir('murlex-share-data-');
  h.seedMeetings(dataDir, [h.fullMeeting('m1')]);
  const payload = { meeting_id: 'm1', days: 7, language: 'de', password: 'hunter2' };
  const unconfigured = h.exportHost({ dataDir, out: dir, env: { MURLEX_SHARE_SERVICE_URL: '' } });
  try {
    await assert.rejects(unconfigured.request('share.cloud', payload),
      (error) => error.code === 'error.share.not_configured' && /No share service is configured/.test(error.detail));
  } finally {
    await unconfigured.close();
  }
  const plain = h.exportHost({ dataDir, out: dir, env: { MURLEX_SHARE_SERVICE_URL: 'http://127.0.0.1:9/api' } });
  try {
    await assert.rejects(plain.request('share.cloud', payload), { code: 'error.share.not_configured' });
  } finally {
    await plain.close();
  }
  const host = h.exportHost({ dataDir, out: dir, env: { NODE_EXTRA_CA_CERTS: tls.certFile, MURLEX_SHARE_SERVICE_URL: `${server.origin}/api` } });
  try {
    server.answers['/api/shares'] = { status: 201, body: { url: 'https://share.example/s/abc', expiresAt: 1790000000 } };
    assert.deepEqual(await host.request('share.cloud', payload), { url: 'https://share.example/s/abc', expiresAt: 1790000000 });
    const sent = server.received.at(-1).body;
    assert.equal(sent.days, 7);
    assert.equal(sent.language, 'de');
    assert.equal(sent.password, 'hunter2');
    assert.equal(sent.content.transcript.length, 3);
    assert.match(sent.content.notes, /Ship on Friday/);
    assert.match(sent.content.analysis, /the vendor shipped late/);
    await host.request('share.cloud', { meeting_id: 'm1', days: 30 });
    assert.equal(Object.hasOwn(server.received.at(-1).body, 'password'), false);
    assert.doesNotMatch(host.stderr, /hunter2/);

    for (const [answer, pattern] of [
      [{ status: 500, body: { error: 'disk full' } }, /HTTP 500\): disk full/],
      [{ status: 200, body: { url: 'javascript:alert(1)', expiresAt: 1 } }, /no usable link/],
      [{ status: 200, body: { url: 'https://share.example/s/x' } }, /no usable link/],
    ]) {
      server.answers['/api/shares'] = answer;
      await assert.rejects(host.request('share.cloud', payload), (error) => error.code === 'error.share.failed' && pattern.test(error.detail));
    }
    for (const bad of [{ ...payload, days: 5 }, { ...payload, language: 'xx' }, { ...payload, password: 'p'.repeat(129) }]) {
      await assert.rejects(host.request('share.cloud', bad), { code: 'error.invalid_payload' }, JSON.stringify(bad));
    }
  } finally {
    await host.close();
    await server.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('only web and mail addresses are handed to the system to open', async () => {
  const opened = [];
  const dataDir = h.tempDir('murlex-share-data-');
  const host = h.exportHost({ dataDir, out: dataDir, natives: { 'shell.openExternal': (args) => { opened.push(args.url); return true; } } });
  try {
    assert.equal(await host.request('share.open-external', { url: 'https://x.com/intent/tweet?text=%E4%BC%9A' }), true);
    assert.equal(await host.request('share.open-external', { url: 'mailto:?subject=a&body=b' }), true);
    for (const url of ['javascript:alert(1)', 'file:///etc/passwd', 'not a url', '', 'x'.repeat(9000)]) {
      await assert.rejects(host.request('share.open-external', { url }), { code: 'error.invalid_payload' }, url.slice(0, 40));
    }
    assert.deepEqual(opened, ['https://x.com/intent/tweet?text=%E4%BC%9A', 'mailto:?subject=a&body=b']);
  } finally {
    await host.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});
