// The updater end to end, through update_driver (a stand-in host) against a local HTTPS server with
// a throw-away CA, keys made by minisign and an installer that records that it ran.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

const { startFixtures, status, body, manifest, installer } = require('./update_fixtures');
const { poll } = require('../../../control/tests/test-time');

const DRIVER = process.env.UPDATE_DRIVER;
const LIMIT_MESSAGE = 'Update exceeds download limit';

let fx;                     // certificates, keys, server (update_fixtures.js)
let dir;                    // fx.dir
let port;                   // fx.port
const drivers = [];         // every stand-in host started, ended by after() if still running

// One stand-in host with its own temporary folder; prefix names this test's routes.
class Host {
  constructor(prefix, { override = {}, env = {} } = {}) {
    this.tmp = fs.mkdtempSync(path.join(dir, 'tmp-'));
    const settings = fx.override(prefix, override);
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

before(async () => {
  fx = await startFixtures();
  dir = fx.dir;
  port = fx.port;
});

after(async () => {
  for (const child of drivers) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  await fx.stop();
});

test('release host 404, mirror serves: check, download with progress, install starts the verified installer and exits 0', async () => {
  const p = 'flow';
  const marker = path.join(dir, 'flow-installed');
  const bytes = installer(marker, 400000);
  fx.routes.set(`/${p}/release/latest-linux.json`, status(404));
  fx.routes.set(`/${p}/mirror/latest-linux.json`, body(manifest(
    'https://origin.invalid/download/v2.2.0/Murlex-2.2.0_x86_64.run', fx.sign(bytes, 'release', 'version:2.2.0'))));
  fx.routes.set(`/${p}/mirror/Murlex-2.2.0_x86_64.run`, body(bytes, { pieces: 8, gapMs: 60 }));
  const host = new Host(p);

  assert.deepEqual(await host.call('update.check'), {
    native: 1, result: { status: 'available', version: '2.2.0', releaseDate: '2026-12-01T10:00:00Z' },
  });
  assert.deepEqual(fx.hitsUnder(p), [`/${p}/release/latest-linux.json`, `/${p}/mirror/latest-linux.json`]);
  assert.ok(fx.hits.filter((h) => h.path.startsWith(`/${p}/`)).every((h) => h.agent === 'Murlex-updater'));

  const started = Date.now();
  assert.deepEqual(await host.call('update.download'), { native: 2, result: true });
  const elapsed = Date.now() - started;
  // The installer came from the mirror's folder, not from the URL the manifest named.
  assert.equal(fx.hitsUnder(p).at(-1), `/${p}/mirror/Murlex-2.2.0_x86_64.run`);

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
  const before = fx.hits.length;
  assert.equal((await host.call('update.check')).result.version, '2.2.0');
  assert.deepEqual(await host.call('update.check'), {
    native: 4, result: { status: 'available', version: '2.2.0', releaseDate: '2026-12-01T10:00:00Z' },
  });
  assert.deepEqual(await host.call('update.download'), { native: 5, result: true });
  assert.equal(fx.hits.length, before);

  host.child.stdin.write(JSON.stringify({ native: 'install', method: 'update.install', args: {} }) + '\n');
  assert.equal(await host.exited, 0);
  assert.equal(host.lines.find((l) => l.native === 'install'), undefined, 'install writes no reply');
  // The installer runs on after the host: its marker is made, then written.
  const marked = await poll(() => fs.existsSync(marker) && fs.readFileSync(marker, 'utf8'), { what: 'the installer\'s marker', every: 50 });
  assert.match(marked, /^started \d+/);
});

test('manifest size limit: 65,536 bytes pass, one more fails and the mirror is tried', async () => {
  const bytes = installer('/nonexistent');
  const signature = fx.sign(bytes, 'release', 'version:2.2.0');
  const sized = (n) => {
    const m = manifest('https://localhost/Murlex-2.2.0', signature);
    return m + ' '.repeat(n - m.length);
  };
  for (const chunked of [false, true]) {
    for (const [size, ok] of [[65536, true], [65537, false]]) {
      const p = `limit-${chunked}-${size}`;
      fx.routes.set(`/${p}/release/latest-linux.json`, body(sized(size), { chunked, pieces: 4 }));
      fx.routes.set(`/${p}/mirror/latest-linux.json`, status(503));
      const host = new Host(p);
      const reply = await host.call('update.check');
      if (ok) {
        assert.equal(reply.result.status, 'available', p);
        assert.deepEqual(fx.hitsUnder(p), [`/${p}/release/latest-linux.json`]);
      } else {
        // The mirror's error wins: the last endpoint's error is the one reported.
        assert.match(reply.error, /503/, p);
        assert.deepEqual(fx.hitsUnder(p), [`/${p}/release/latest-linux.json`, `/${p}/mirror/latest-linux.json`]);
      }
      await host.close();
    }
  }
  // Over the limit on the mirror too: its error is the limit.
  fx.routes.set('/limit-both/release/latest-linux.json', status(404));
  fx.routes.set('/limit-both/mirror/latest-linux.json', body(sized(65537)));
  const host = new Host('limit-both');
  assert.deepEqual(await host.call('update.check'), { native: 1, error: LIMIT_MESSAGE });
  await host.close();
});

test('check outcomes: current, mirror names refused, both endpoints down keeps the pending update, certificate checked', async () => {
  const bytes = installer('/nonexistent');
  const signature = fx.sign(bytes, 'release', 'version:2.2.0');

  fx.routes.set('/current/release/latest-linux.json', body(JSON.stringify({ version: '2.1.3', platforms: {} })));
  let host = new Host('current');
  assert.deepEqual(await host.call('update.check'), { native: 1, result: { status: 'current' } });
  await host.close();

  for (const name of ['Setup-2.2.0.run', 'Murlex%202.2.0.run', 'Murlex-(2.2.0).run']) {
    const p = `names-${name.replace(/[^a-z0-9]/gi, '')}`;
    fx.routes.set(`/${p}/mirror/latest-linux.json`, body(manifest(`https://origin.invalid/d/${name}`, signature)));
    host = new Host(p);
    assert.deepEqual(await host.call('update.check'), { native: 1, error: 'Invalid mirrored update filename' }, name);
    await host.close();
  }

  // A first check finds 2.2.0; then both endpoints fail: the mirror's error, the update stays.
  const p = 'down';
  fx.routes.set(`/${p}/release/latest-linux.json`, body(manifest(`https://localhost:${port}/${p}/files/Murlex-2.2.0`, signature)));
  fx.routes.set(`/${p}/files/Murlex-2.2.0`, body(bytes));
  host = new Host(p);
  assert.equal((await host.call('update.check')).result.status, 'available');
  fx.routes.set(`/${p}/release/latest-linux.json`, status(500));
  fx.routes.set(`/${p}/mirror/latest-linux.json`, status(404));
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
    fx.routes.set(`/${p}/release/latest-linux.json`, body(manifest(url, fx.sign(good, c.key || 'release', c.sig))));
    fx.routes.set(`/${p}/files/Murlex-2.2.0`, c.serve || body(served, { chunked: !!c.chunked }));
    const host = new Host(p, { env: c.limit ? { UPDATE_DRIVER_INSTALLER_LIMIT: String(c.limit) } : {} });
    assert.equal((await host.call('update.check')).result.status, 'available', c.name);
    assert.deepEqual(await host.call('update.download'), { native: 2, error: c.error }, c.name);
    assert.equal(fx.hitsUnder(p).length, c.fetched === false ? 1 : 2, c.name);
    assert.deepEqual(host.downloadFolders(), [], c.name);
    assert.deepEqual(await host.call('update.install'), { native: 3, error: 'Update has not finished downloading' }, c.name);
    await host.close();
  }

  // Exactly at the (lowered) limit, with no size announced: accepted; no event claims a total.
  const p = 'exact';
  fx.routes.set(`/${p}/release/latest-linux.json`, body(manifest(`https://localhost:${port}/${p}/files/Murlex-2.2.0`, fx.sign(good, 'release', 'version:2.2.0'))));
  fx.routes.set(`/${p}/files/Murlex-2.2.0`, body(good, { chunked: true, pieces: 3, gapMs: 150 }));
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
  fx.routes.set(`/${p}/release/latest-linux.json`, body(manifest(`https://localhost:${port}/${p}/files/Murlex-2.2.0`, fx.sign(bytes, 'release', 'version:2.2.0'))));
  fx.routes.set(`/${p}/files/Murlex-2.2.0`, body(bytes));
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
  const before = fx.hitsUnder(p).length;
  assert.equal((await host.call('update.check')).result.status, 'available');
  assert.equal(fx.hitsUnder(p).length, before + 1, 'after a discard the check fetches again');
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
  assert.deepEqual(fx.hitsUnder('nokey'), []);
  await host.close();
});
