'use strict';
// The secrets a phone sends (pairing codes, nonces, device tokens) are compared in constant time;
// a device token is kept only as its hash.
const crypto = require('node:crypto');

const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');

function sameText(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

module.exports = { sha256, sameText };
