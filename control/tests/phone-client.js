'use strict';
// A scripted phone: reads the pairing address, pins the computer's certificate by its SHA-256
// fingerprint before sending anything, and speaks the phone protocol (control/README.md).
const crypto = require('node:crypto');
const https = require('node:https');
const tls = require('node:tls');

function parsePairingAddress(address) {
  const url = new URL(address);
  if (url.protocol !== 'murlex:' || url.host !== 'pair') throw new Error(`not a pairing address: ${address}`);
  const q = url.searchParams;
  return { host: q.get('h').split(',')[0], port: Number(q.get('p')), code: q.get('c'), fingerprint: q.get('f'), name: q.get('n') };
}

function checkWord(fingerprintHex, code, nonce) {
  const colons = fingerprintHex.toUpperCase().match(/../g).join(':');
  const alphabet = 'ACDEFGHJKLMNPQRTUVWXY34679';
  const digest = crypto.createHash('sha256').update(`${colons}|${code}|${nonce}`).digest();
  let word = '';
  for (let i = 0; i < 6; i += 1) word += alphabet[digest[i] % alphabet.length];
  return `${word.slice(0, 3)}-${word.slice(3)}`;
}

class PhoneClient {
  constructor(pairing, { name = 'Test phone', localAddress } = {}) {
    this.pairing = pairing;
    this.name = name;
    this.localAddress = localAddress; // another loopback address is another source
    this.nonce = crypto.randomBytes(18).toString('base64url');
    this.device = null; // {device_id, token}
  }

  // A TLS connection whose certificate matches the pinned fingerprint, else an error.
  connect() {
    return new Promise((resolve, reject) => {
      const socket = tls.connect({ host: this.pairing.host, port: this.pairing.port, rejectUnauthorized: false, servername: undefined, ...(this.localAddress ? { localAddress: this.localAddress } : {}) });
      socket.once('error', reject);
      socket.once('secureConnect', () => {
        const seen = socket.getPeerCertificate().fingerprint256.replace(/:/g, '');
        if (seen !== this.pairing.fingerprint.toUpperCase()) { socket.destroy(); reject(new Error('certificate does not match the pairing code')); return; }
        socket.off('error', reject);
        resolve(socket);
      });
    });
  }

  // {status, body} of one request; `raw` sends the given text or bytes as they are; `trickleMs`
  // sends the first half of the body, then the rest that much later (a slow network).
  async call(method, route, body, { raw, auth = this.device, contentType = 'application/json', trickleMs = 0 } = {}) {
    const socket = await this.connect();
    const text = raw !== undefined ? raw : body === undefined ? '' : JSON.stringify(body);
    const headers = { 'content-type': contentType, 'content-length': Buffer.byteLength(text) };
    if (auth) headers.authorization = `Bearer ${auth.device_id}:${auth.token}`;
    return new Promise((resolve, reject) => {
      const req = https.request({ method, path: route, headers, createConnection: () => socket }, (res) => {
        let data = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => { data += chunk; });
        res.on('end', () => { socket.destroy(); resolve({ status: res.statusCode, body: data ? JSON.parse(data) : null }); });
      });
      req.on('error', (error) => { if (error.code === 'ECONNRESET' || error.code === 'EPIPE') resolve({ status: 0, body: null, error }); else reject(error); });
      if (!trickleMs) { req.end(text); return; }
      const bytes = Buffer.from(text);
      req.write(bytes.subarray(0, bytes.length >> 1));
      setTimeout(() => req.end(bytes.subarray(bytes.length >> 1)), trickleMs);
    });
  }

  // One chunk of 16 kHz mono PCM into a capture.
  sendAudio(meetingId, seq, pcm, options = {}) {
    const query = new URLSearchParams({ meeting_id: meetingId, seq: String(seq) });
    return this.call('POST', `/v1/capture/audio?${query}`, undefined, { raw: pcm, contentType: 'application/octet-stream', ...options });
  }

  // Streams `pcm` in chunks of `chunkMs` from chunk number `seq`, `paceMs` apart; answers the
  // last answer and the next seq. `onChunk(answer, index)` sees every answer.
  async stream(meetingId, pcm, { seq = 0, chunkMs = 100, paceMs = 0, onChunk } = {}) {
    const bytes = chunkMs * 32;
    let answer = null;
    for (let at = 0; at < pcm.length; at += bytes) {
      const started = Date.now();
      answer = await this.sendAudio(meetingId, seq, pcm.subarray(at, Math.min(pcm.length, at + bytes)));
      if (answer.status !== 200) throw new Error(`chunk ${seq}: ${answer.status} ${JSON.stringify(answer.body)}`);
      if (onChunk) onChunk(answer, seq);
      seq += 1;
      const wait = paceMs - (Date.now() - started);
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    }
    return { answer, seq };
  }

  requestPairing(code = this.pairing.code) { return this.call('POST', '/v1/pair', { code, name: this.name, nonce: this.nonce }); }

  pairingResult(request) { return this.call('POST', '/v1/pair/result', { request, nonce: this.nonce }); }

  expectedCheckWord(code = this.pairing.code) { return checkWord(this.pairing.fingerprint, code, this.nonce); }
}

module.exports = { PhoneClient, parsePairingAddress, checkWord };
