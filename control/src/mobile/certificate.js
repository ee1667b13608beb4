'use strict';
// The phone server's own certificate: made once, on the first enable, and kept in the data
// directory (key readable by us only). Phones pin its SHA-256 fingerprint from the pairing code's
// QR data, so no certificate authority is involved.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const forge = require('node-forge');

function makeCertificate(commonName) {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
  const keyPem = privateKey.export({ type: 'pkcs8', format: 'pem' });
  const cert = forge.pki.createCertificate();
  cert.publicKey = forge.pki.publicKeyFromPem(publicKey.export({ type: 'spki', format: 'pem' }));
  // A positive random serial (leading byte below 0x80).
  cert.serialNumber = '01' + crypto.randomBytes(15).toString('hex');
  const now = new Date();
  cert.validity.notBefore = new Date(now.getTime() - 24 * 3600 * 1000);
  cert.validity.notAfter = new Date(now.getTime() + 10 * 365 * 24 * 3600 * 1000);
  const attrs = [{ name: 'commonName', value: commonName }, { name: 'organizationName', value: 'Murlex' }];
  cert.setSubject(attrs);
  cert.setIssuer(attrs);
  cert.setExtensions([{ name: 'basicConstraints', cA: false }, { name: 'keyUsage', digitalSignature: true, keyEncipherment: true }, { name: 'extKeyUsage', serverAuth: true }]);
  cert.sign(forge.pki.privateKeyFromPem(keyPem), forge.md.sha256.create());
  return { key: keyPem, cert: forge.pki.certificateToPem(cert) };
}

function fingerprintOf(certPem) {
  return new crypto.X509Certificate(certPem).fingerprint256;
}

// Reads the kept certificate, or makes and keeps a new one.
function loadOrCreate(dir, commonName = 'Murlex') {
  const keyFile = path.join(dir, 'key.pem');
  const certFile = path.join(dir, 'cert.pem');
  try {
    const key = fs.readFileSync(keyFile, 'utf8');
    const cert = fs.readFileSync(certFile, 'utf8');
    crypto.createPrivateKey(key);
    return { key, cert, fingerprint: fingerprintOf(cert) };
  } catch (_) { /* missing or unreadable: make a new one */ }
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const made = makeCertificate(commonName);
  fs.writeFileSync(keyFile, made.key, { mode: 0o600 });
  fs.writeFileSync(certFile, made.cert, { mode: 0o644 });
  return { ...made, fingerprint: fingerprintOf(made.cert) };
}

module.exports = { loadOrCreate, fingerprintOf };
