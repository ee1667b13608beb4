// The updater end to end, through update_driver (a stand-in host) against a local HTTPS server with
// a throw-away CA, keys made by minisign and an installer that records that it ran.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const DRIVER = process.env.UPDATE_DRIVER;
const MINISIGN = process.env.MINISIGN || 'minisign';
const LIMIT_MESSAGE = 'Update exceeds download limit';

let dir;           // everything this file makes
let server;
let port;
let pubkey;        // base64 of key "release"'s public-key file, as the settings hold it
const routes = new Map();   // path -> (req, res) => void
const hits = [];            // every request the server saw: {path, agent}
const drivers = [];         // every stand-in host started, ended by after() if still running

function sh(cmd, args) {
  return execFileSync(cmd, args, { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
}

function makeCertificates() {
  sh('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Murlex Update Test CA']);
  sh('openssl', ['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=localhost']);
  fs.writeFileSync(path.join(dir, 'san.cnf'), 'subjectAltName=DNS:localhost,IP:127.0.0.1\n');
  sh('openssl', ['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key',
    '-CAcreateserial', '-out', 'server.pem', '-days', '2', '-extfile', 'san.cnf']);
}

function makeKey(name) {
  sh(MINISIGN, ['-G', '-W', '-p', `${name}.pub`, '-s', `${name}.key`]);
}

// Signs `bytes` with key `key` and the trusted comment; returns the manifest's form (base64 of the
// signature file).
let signCount = 0;
function sign(bytes, key, trusted) {
  const file = path.join(dir, `signed-${++signCount}`);
  fs.writeFileSync(file, bytes);
  const args = ['-S', '-s', `${key}.key`, '-m', file, '-x', `${file}.minisig`];
  if (trusted) args.push('-t', trusted);
  sh(MINISIGN, args);
  return fs.readFileSync(`${file}.minisig`).toString('base64');
}

// A shell-script installer that writes `marker` when started, padded to `size` bytes.
function installer(marker, size = 0) {
  let text = `#!/bin/sh\necho "started $$" > '${marker}'\nexit 0\n`;
  if (size > text.length) text += '#'.repeat(size - text.length - 1) + '\n';
  return Buffer.from(text);
}

function manifest(url, signature, extra = {}) {
  return JSON.stringify({
    version: '2.2.0', notes: 'Fixes', pub_date: '2026-12-01T10:00:00Z',
    platforms: { 'linux-x86_64': { url, signature } }, ...extra,
  });
}

// Route helpers.
const status = (code) => (req, res) => { res.writeHead(code); res.end('nope'); };
const body = (data, { chunked = false, pieces = 1, gapMs = 0 } = {}) => (req, res) => {
  const buf = Buffer.from(data);
  res.writeHead(200, chunked ? {} : { 'Content-Length': buf.length });
  const step = Math.ceil(buf.length / pieces);
  let at = 0;
  const next = () => {
    if (at >= buf.length) return res.end();
    res.write(buf.subarray(at, at + step));
    at += step;
    setTimeout(next, gapMs);
  };
  next();
};

// One stand-in host with its own temporary folder; prefix names this test's routes.
class Host {
  constructor(prefix, { override = {}, env = {} } = {}) {
    this.tmp = fs.mkdtempSync(path.join(dir, 'tmp-'));
    this.base = `https://localhost:${port}/${prefix}/`;
    const settings = {
      caBundle: path.join(dir, 'ca.pem'),
      releaseBase: `${this.base}release/`,
      mirrorBase: `${this.base}mirror/`,
      pubkey,
      version: '2.1.3',
      ...override,
    };
    this.child = spawn(DRIVER, [], {
      env: { ...process.env, TMPDIR: this.tmp, MURLEX_UPDATER_OVERRIDE: JSON.stringify(settings), ...env },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    drivers.push(this.child);
    this.lines = [];
    this.waiters = [];
    this.next = 1;
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)));
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      this.lines.push(JSON.parse(line));
      this.waiters.forEach((w) => w());
    });
  }

  get events() { return this.lines.filter((l) => 'event' in l).map((l) => l.event); }

  // Sends one native request and resolves with its reply.
  async call(method, native = this.next++) {
    this.child.stdin.write(JSON.stringify({ native, method, args: {} }) + '\n');
    return this.replyTo(native);
  }

  replyTo(native) {
    return this.until(() => this.lines.find((l) => !('event' in l) && JSON.stringify(l.native) === JSON.stringify(native)));
  }

  // Resolves with the first truthy value of `probe`, checked after every line.
  until(probe) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`timed out waiting for ${probe}`)), 60000);
      timer.unref();
      const check = () => {
        const r = probe();
        if (r) { clearTimeout(timer); resolve(r); }
      };
      this.waiters.push(check);
      check();
    });
  }

  downloadFolders() { return fs.readdirSync(this.tmp).filter((n) => n.startsWith('murlex-update-')); }

  async close() {
    this.child.stdin.end();
    return this.exited;
  }
}

const hitsUnder = (prefix) => hits.filter((h) => h.path.startsWith(`/${prefix}/`)).map((h) => h.path);

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'murlex-update-test-'));
  makeCertificates();
  makeKey('release');
  makeKey('other');
  pubkey = fs.readFileSync(path.join(dir, 'release.pub')).toString('base64');
  server = https.createServer({
    key: fs.readFileSync(path.join(dir, 'server.key')),
    cert: fs.readFileSync(path.join(dir, 'server.pem')),
  }, (req, res) => {
    hits.push({ path: req.url, agent: req.headers['user-agent'] });
    const route = routes.get(req.url);
    if (route) route(req, res); else status(404)(req, res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
});

after(async () => {
  for (const child of drivers) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
  fs.rmSync(dir, { recursive: true, force: true });
});

test('release host 404, mirror serves: check, download with progress, install starts the verified installer and exits 0', async () => {
  const p = 'flow';
  const marker = path.join(dir, 'flow-installed');
  const bytes = installer(marker, 400000);
  routes.set(`/${p}/release/latest-linux.json`, status(404));
  routes.set(`/${p}/mirror/latest-linux.json`, body(manifest(
    'https://origin.invalid/download/v2.2.0/Murlex-2.2.0_x86_64.run', sign(bytes, 'release', 'version:2.2.0'))));
  routes.set(`/${p}/mirror/Murlex-2.2.0_x86_64.run`, body(bytes, { pieces: 8, gapMs: 60 }));
  const host = new Host(p);

  assert.deepEqual(await host.call('update.check'), {
    native: 1, result: { status: 'available', version: '2.2.0', releaseDate: '2026-12-01T10:00:00Z' },
  });
  assert.deepEqual(hitsUnder(p), [`/${p}/release/latest-linux.json`, `/${p}/mirror/latest-linux.json`]);
  assert.ok(hits.filter((h) => h.path.startsWith(`/${p}/`)).every((h) => h.agent === 'Murlex-updater'));

  const started = Date.now();
  assert.deepEqual(await host.call('update.download'), { native: 2, result: true });
  const elapsed = Date.now() - started;
  // The installer came from the mirror's folder, not from the URL the manifest named.
  assert.equal(hitsUnder(p).at(-1), `/${p}/mirror/Murlex-2.2.0_x86_64.run`);

  const events = host.events;
  assert.ok(events.length >= 2, `progress events: ${events.length}`);
  assert.ok(events.length <= Math.floor(elapsed / 120) + 2, `${events.length} events in ${elapsed} ms`);
  for (const e of events) {
    assert.equal(e.type, 'update.download-progress');
    assert.deepEqual(Object.keys(e.payload).sort(), ['bytesPerSecond', 'percent', 'total', 'transferred']);
    assert.equal(e.payload.total, bytes.length);
    assert.equal(e.payload.percent, e.payload.transferred * 100 / bytes.length);
    assert.ok(e.payload.bytesPerSecond > 0);
  }
  const transferred = events.map((e) => e.payload.transferred);
  assert.deepEqual(transferred, [...transferred].sort((a, b) => a - b));
  assert.equal(transferred.at(-1), bytes.length);
  assert.equal(events.at(-1).payload.percent, 100);

  // The download sits in a private folder until install.
  const folders = host.downloadFolders();
  assert.equal(folders.length, 1);
  assert.equal(fs.statSync(path.join(host.tmp, folders[0])).mode & 0o777, 0o700);

  // Downloaded: check and download answer without the network.
  const before = hits.length;
  assert.equal((await host.call('update.check')).result.version, '2.2.0');
  assert.deepEqual(await host.call('update.check'), {
    native: 4, result: { status: 'available', version: '2.2.0', releaseDate: '2026-12-01T10:00:00Z' },
  });
  assert.deepEqual(await host.call('update.download'), { native: 5, result: true });
  assert.equal(hits.length, before);

  host.child.stdin.write(JSON.stringify({ native: 'install', method: 'update.install', args: {} }) + '\n');
  assert.equal(await host.exited, 0);
  assert.equal(host.lines.find((l) => l.native === 'install'), undefined, 'install writes no reply');
  for (let i = 0; i < 100 && !fs.existsSync(marker); i++) await new Promise((r) => setTimeout(r, 50));
  assert.match(fs.readFileSync(marker, 'utf8'), /^started \d+/);
});

test('manifest size limit: 65,536 bytes pass, one more fails and the mirror is tried', async () => {
  const bytes = installer('/nonexistent');
  const signature = sign(bytes, 'release', 'version:2.2.0');
  const sized = (n) => {
    const m = manifest('https://localhost/Murlex-2.2.0', signature);
    return m + ' '.repeat(n - m.length);
  };
  for (const chunked of [false, true]) {
    for (const [size, ok] of [[65536, true], [65537, false]]) {
      const p = `limit-${chunked}-${size}`;
      routes.set(`/${p}/release/latest-linux.json`, body(sized(size), { chunked, pieces: 4 }));
      routes.set(`/${p}/mirror/latest-linux.json`, status(503));
      const host = new Host(p);
      const reply = await host.call('update.check');
      if (ok) {
        assert.equal(reply.result.status, 'available', p);
        assert.deepEqual(hitsUnder(p), [`/${p}/release/latest-linux.json`]);
      } else {
        // The mirror's error wins: the last endpoint's error is the one reported.
        assert.match(reply.error, /503/, p);
        assert.deepEqual(hitsUnder(p), [`/${p}/release/latest-linux.json`, `/${p}/mirror/latest-linux.json`]);
      }
      await host.close();
    }
  }
  // Over the limit on the mirror too: its error is the limit.
  routes.set('/limit-both/release/latest-linux.json', status(404));
  routes.set('/limit-both/mirror/latest-linux.json', body(sized(65537)));
  const host = new Host('limit-both');
  assert.deepEqual(await host.call('update.check'), { native: 1, error: LIMIT_MESSAGE });
  await host.close();
});

test('check outcomes: current, mirror names refused, both endpoints down keeps the pending update, certificate checked', async () => {
  const bytes = installer('/nonexistent');
  const signature = sign(bytes, 'release', 'version:2.2.0');

  routes.set('/current/release/latest-linux.json', body(JSON.stringify({ version: '2.1.3', platforms: {} })));
  let host = new Host('current');
  assert.deepEqual(await host.call('update.check'), { native: 1, result: { status: 'current' } });
  await host.close();

  for (const name of ['Setup-2.2.0.run', 'Murlex%202.2.0.run', 'Murlex-(2.2.0).run']) {
    const p = `names-${name.replace(/[^a-z0-9]/gi, '')}`;
    routes.set(`/${p}/mirror/latest-linux.json`, body(manifest(`https://origin.invalid/d/${name}`, signature)));
    host = new Host(p);
    assert.deepEqual(await host.call('update.check'), { native: 1, error: 'Invalid mirrored update filename' }, name);
    await host.close();
  }

  // A first check finds 2.2.0; then both endpoints fail: the mirror's error, the update stays.
  const p = 'down';
  routes.set(`/${p}/release/latest-linux.json`, body(manifest(`https://localhost:${port}/${p}/files/Murlex-2.2.0`, signature)));
  routes.set(`/${p}/files/Murlex-2.2.0`, body(bytes));
  host = new Host(p);
  assert.equal((await host.call('update.check')).result.status, 'available');
  routes.set(`/${p}/release/latest-linux.json`, status(500));
  routes.set(`/${p}/mirror/latest-linux.json`, status(404));
  const failed = await host.call('update.check');
  assert.match(failed.error, /404/);
  assert.deepEqual(await host.call('update.download'), { native: 3, result: true });
  await host.close();

  // Without our CA the server's certificate is not trusted: nothing is fetched.
  host = new Host('untrusted', { override: { caBundle: '' } });
  const untrusted = await host.call('update.check');
  assert.ok(untrusted.error && /certificate|SSL/i.test(untrusted.error), untrusted.error);
  await host.close();
});

test('download refusals: plain http, size limits, bad signatures; nothing is left on disk', async () => {
  const good = installer('/nonexistent', 1000);
  const cases = [
    { name: 'plain http', url: 'http://localhost/Murlex-2.2.0', sig: 'version:2.2.0', error: 'Invalid update URL', fetched: false },
    { name: 'announced over 512 MiB', serve: (req, res) => { res.writeHead(200, { 'Content-Length': 536870913 }); res.end(); }, sig: 'version:2.2.0', error: LIMIT_MESSAGE },
    { name: 'unsigned version', sig: null, error: 'Signature does not state the signed version' },
    { name: 'another version signed', sig: 'version:2.1.9', error: 'Signed version 2.1.9 does not match update version 2.2.0' },
    { name: 'other key', sig: 'version:2.2.0', key: 'other', error: 'Signature was made with a different key' },
    { name: 'one byte changed', sig: 'version:2.2.0', tamper: true, error: 'Signature verification failed' },
    { name: 'over a lowered limit', sig: 'version:2.2.0', limit: good.length - 1, chunked: true, error: LIMIT_MESSAGE },
  ];
  for (const c of cases) {
    const p = `refuse-${cases.indexOf(c)}`;
    const served = Buffer.from(good);
    if (c.tamper) served[served.length - 2] ^= 1;
    const url = c.url || `https://localhost:${port}/${p}/files/Murlex-2.2.0`;
    routes.set(`/${p}/release/latest-linux.json`, body(manifest(url, sign(good, c.key || 'release', c.sig))));
    routes.set(`/${p}/files/Murlex-2.2.0`, c.serve || body(served, { chunked: !!c.chunked }));
    const host = new Host(p, { env: c.limit ? { UPDATE_DRIVER_INSTALLER_LIMIT: String(c.limit) } : {} });
    assert.equal((await host.call('update.check')).result.status, 'available', c.name);
    assert.deepEqual(await host.call('update.download'), { native: 2, error: c.error }, c.name);
    assert.equal(hitsUnder(p).length, c.fetched === false ? 1 : 2, c.name);
    assert.deepEqual(host.downloadFolders(), [], c.name);
    assert.deepEqual(await host.call('update.install'), { native: 3, error: 'Update has not finished downloading' }, c.name);
    await host.close();
  }

  // Exactly at the (lowered) limit, with no size announced: accepted; no event claims a total.
  const p = 'exact';
  routes.set(`/${p}/release/latest-linux.json`, body(manifest(`https://localhost:${port}/${p}/files/Murlex-2.2.0`, sign(good, 'release', 'version:2.2.0'))));
  routes.set(`/${p}/files/Murlex-2.2.0`, body(good, { chunked: true, pieces: 3, gapMs: 150 }));
  const host = new Host(p, { env: { UPDATE_DRIVER_INSTALLER_LIMIT: String(good.length) } });
  await host.call('update.check');
  assert.deepEqual(await host.call('update.download'), { native: 2, result: true });
  assert.ok(host.events.length >= 1);
  for (const e of host.events) {
    assert.equal(e.payload.total, null);
    assert.equal(e.payload.percent, 0);
  }
  await host.close();
  assert.deepEqual(host.downloadFolders(), [], 'the download folder goes with the host');
});

test('state rules and errors without a key, unknown methods and correlation values', async () => {
  const bytes = installer('/nonexistent');
  const p = 'state';
  routes.set(`/${p}/release/latest-linux.json`, body(manifest(`https://localhost:${port}/${p}/files/Murlex-2.2.0`, sign(bytes, 'release', 'version:2.2.0'))));
  routes.set(`/${p}/files/Murlex-2.2.0`, body(bytes));
  let host = new Host(p);
  assert.deepEqual(await host.call('update.install'), { native: 1, error: 'No pending update' });
  assert.deepEqual(await host.call('update.download'), { native: 2, error: 'Check for a native update first' });
  assert.deepEqual(await host.call('update.discard'), { native: 3, result: true });
  assert.deepEqual(await host.call('update.frobnicate', { id: 'x' }), { native: { id: 'x' }, error: 'Unknown native update operation' });
  assert.deepEqual(await host.call('update.discard', null), { native: null, result: true });
  await host.call('update.check');
  await host.call('update.download');
  assert.equal(host.downloadFolders().length, 1);
  assert.deepEqual(await host.call('update.discard'), { native: 6, result: true });
  assert.deepEqual(host.downloadFolders(), []);
  assert.deepEqual(await host.call('update.install'), { native: 7, error: 'Update has not finished downloading' });
  const before = hitsUnder(p).length;
  assert.equal((await host.call('update.check')).result.status, 'available');
  assert.equal(hitsUnder(p).length, before + 1, 'after a discard the check fetches again');
  // A request without "native" is answered with null.
  const nulls = () => host.lines.filter((l) => l.native === null);
  assert.equal(nulls().length, 1);
  host.child.stdin.write('{"method":"update.discard"}\n');
  await host.until(() => nulls().length === 2);
  assert.deepEqual(nulls()[1], { native: null, result: true });
  await host.close();

  host = new Host('nokey', { override: { pubkey: '  ' } });
  assert.deepEqual(await host.call('update.check'), { native: 1, result: { status: 'unsupported' } });
  for (const m of ['update.download', 'update.install', 'update.discard', 'update.other'])
    assert.equal((await host.call(m)).error, 'Native update signing is not configured', m);
  assert.deepEqual(hitsUnder('nokey'), []);
  await host.close();
});
