// Fixtures for the updater's process tests: a throw-away CA and server certificate (openssl),
// minisign keys and signatures made by the minisign program, installers that record their start,
// manifests, and a local HTTPS server whose routes each test sets.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');

const MINISIGN = process.env.MINISIGN || 'minisign';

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

function manifest(url, signature, extra = {}) {
  return JSON.stringify({
    version: '2.2.0', notes: 'Fixes', pub_date: '2026-12-01T10:00:00Z',
    platforms: { 'linux-x86_64': { url, signature } }, ...extra,
  });
}

// A shell-script installer that writes `marker` when started, padded to `size` bytes.
function installer(marker, size = 0) {
  let text = `#!/bin/sh\necho "started $$" > '${marker}'\nexit 0\n`;
  if (size > text.length) text += '#'.repeat(size - text.length - 1) + '\n';
  return Buffer.from(text);
}

// Makes everything in a fresh temporary folder and starts the server on an ephemeral port.
async function startFixtures() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'murlex-update-test-'));
  const sh = (cmd, args) => execFileSync(cmd, args, { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });

  sh('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Murlex Update Test CA']);
  sh('openssl', ['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=localhost']);
  fs.writeFileSync(path.join(dir, 'san.cnf'), 'subjectAltName=DNS:localhost,IP:127.0.0.1\n');
  sh('openssl', ['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key',
    '-CAcreateserial', '-out', 'server.pem', '-days', '2', '-extfile', 'san.cnf']);
  for (const name of ['release', 'other']) sh(MINISIGN, ['-G', '-W', '-p', `${name}.pub`, '-s', `${name}.key`]);

  const routes = new Map();   // path -> (req, res) => void
  const hits = [];            // every request the server saw: {path, agent}
  const server = https.createServer({
    key: fs.readFileSync(path.join(dir, 'server.key')),
    cert: fs.readFileSync(path.join(dir, 'server.pem')),
  }, (req, res) => {
    hits.push({ path: req.url, agent: req.headers['user-agent'] });
    const route = routes.get(req.url);
    if (route) route(req, res); else status(404)(req, res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;

  let signCount = 0;
  return {
    dir,
    port,
    routes,
    hits,
    caBundle: path.join(dir, 'ca.pem'),
    // The key as the settings hold it: base64 of the public-key file.
    pubkey: fs.readFileSync(path.join(dir, 'release.pub')).toString('base64'),
    // Signs `bytes` with key `key` ("release" or "other") and the trusted comment; returns the
    // manifest's form of the signature (base64 of the signature file).
    sign(bytes, key, trusted) {
      const file = path.join(dir, `signed-${++signCount}`);
      fs.writeFileSync(file, bytes);
      const args = ['-S', '-s', `${key}.key`, '-m', file, '-x', `${file}.minisig`];
      if (trusted) args.push('-t', trusted);
      sh(MINISIGN, args);
      return fs.readFileSync(`${file}.minisig`).toString('base64');
    },
    hitsUnder: (prefix) => hits.filter((h) => h.path.startsWith(`/${prefix}/`)).map((h) => h.path),
    // The override for a host whose endpoints are /<prefix>/release/ and /<prefix>/mirror/.
    override(prefix, extra = {}) {
      const base = `https://localhost:${port}/${prefix}/`;
      return { caBundle: path.join(dir, 'ca.pem'), releaseBase: `${base}release/`, mirrorBase: `${base}mirror/`,
        pubkey: this.pubkey, version: '2.1.3', ...extra };
    },
    async stop() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { startFixtures, status, body, manifest, installer };
