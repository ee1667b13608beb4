'use strict';
// A phone's request bodies and our answers to them: small JSON bodies within a size and a time,
// raw audio within a size, an uploaded recording written to a file as it arrives within an overall
// deadline, and a body refused on its declared length drained before the answer goes.
const fs = require('node:fs');
const { PhoneError } = require('./phone-error');

const SMALL_BODY = 8 * 1024;
// A small request must arrive within this time; audio and uploads are watched for idleness instead.
const SMALL_BODY_MS = 30 * 1000;
// An upload's overall deadline: a base allowance plus its declared size at a slow local-network
// rate, never more than an hour; a phone that trickles cannot hold the one upload slot for ever.
const UPLOAD_BASE_MS = 2 * 60 * 1000;
const UPLOAD_MIN_BYTES_PER_S = 512 * 1024;
const UPLOAD_MAX_MS = 60 * 60 * 1000;
// How much of a body refused on its declared length is read and dropped before the connection goes.
const REFUSED_DRAIN_BYTES = 16 * 1024 * 1024;
const REFUSED_DRAIN_MS = 10 * 1000;

function uploadDeadlineMs(req, env) {
  if (env.MURLEX_MOBILE_UPLOAD_DEADLINE_MS !== undefined) return Number(env.MURLEX_MOBILE_UPLOAD_DEADLINE_MS);
  const declared = Number(req.headers['content-length']);
  if (!Number.isFinite(declared) || declared <= 0) return UPLOAD_MAX_MS;
  return Math.min(UPLOAD_MAX_MS, UPLOAD_BASE_MS + Math.ceil(declared / UPLOAD_MIN_BYTES_PER_S) * 1000);
}

function reply(res, code, body, { close = false } = {}) {
  const text = JSON.stringify(body);
  const headers = { 'content-type': 'application/json; charset=utf-8', 'content-length': Buffer.byteLength(text), 'cache-control': 'no-store' };
  if (close) headers.connection = 'close';
  res.writeHead(code, headers);
  res.end(text);
}

// A body refused on its declared length is read and dropped before the answer goes: the answer
// ends the connection, and closing it on unread data resets it, so the phone would see a broken
// pipe instead of the reason. Past the cap the connection is dropped.
function refuseUnread(req, reject, error) {
  let drained = 0;
  let done = false;
  const finish = (drop) => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    reject(error);
    if (drop) req.destroy();
  };
  const timer = setTimeout(() => finish(true), REFUSED_DRAIN_MS);
  req.on('data', (chunk) => {
    drained += chunk.length;
    if (drained > REFUSED_DRAIN_BYTES) finish(true);
  });
  req.on('end', () => finish(false));
  req.on('error', () => finish(true));
}

// The body as bytes, refused past `limit` (the declared length is checked before reading).
function readRaw(req, limit) {
  return new Promise((resolve, reject) => {
    const declared = Number(req.headers['content-length']);
    if (declared > limit) { refuseUnread(req, reject, new PhoneError(413, 'too_large')); return; }
    const chunks = [];
    let size = 0;
    const timer = setTimeout(() => { reject(new PhoneError(408, 'timeout')); req.destroy(); }, SMALL_BODY_MS);
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > limit) { clearTimeout(timer); reject(new PhoneError(413, 'too_large')); req.destroy(); return; }
      chunks.push(chunk);
    });
    req.on('end', () => { clearTimeout(timer); resolve(Buffer.concat(chunks)); });
    req.on('error', (error) => { clearTimeout(timer); reject(error); });
  });
}

// A JSON object body ({} when empty), refused past `limit`.
async function readBody(req, limit) {
  const raw = await readRaw(req, limit);
  if (!raw.length) return {};
  try {
    const value = JSON.parse(raw.toString('utf8'));
    if (!value || typeof value !== 'object' || Array.isArray(value)) throw new Error('not an object');
    return value;
  } catch (_) { throw new PhoneError(400, 'bad_request'); }
}

// A large body (an uploaded recording) written to `file` as it arrives; its size in bytes.
function receiveFile(req, file, limit, deadlineMs = UPLOAD_MAX_MS) {
  return new Promise((resolve, reject) => {
    const declared = Number(req.headers['content-length']);
    if (declared > limit) { refuseUnread(req, reject, new PhoneError(413, 'too_large')); return; }
    const out = fs.createWriteStream(file, { mode: 0o600 });
    let size = 0;
    let failed = false;
    // The whole body must arrive by the deadline, however steadily it trickles.
    // The answer goes out and the connection closes after it; the rest of the body is dropped.
    const deadline = setTimeout(() => {
      const error = new PhoneError(408, 'timeout');
      error.closeConnection = true;
      fail(error, { keepConnection: true });
    }, deadlineMs);
    const fail = (error, { keepConnection = false } = {}) => {
      if (failed) return;
      failed = true;
      clearTimeout(deadline);
      req.unpipe(out);
      out.destroy();
      if (keepConnection) req.resume(); else req.destroy();
      reject(error);
    };
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > limit) fail(new PhoneError(413, 'too_large'));
    });
    req.on('aborted', () => fail(new PhoneError(400, 'incomplete')));
    req.on('close', () => { if (!req.complete) fail(new PhoneError(400, 'incomplete')); });
    req.on('error', fail);
    out.on('error', fail);
    out.on('finish', () => { clearTimeout(deadline); if (!failed) resolve(size); });
    req.pipe(out);
  });
}

module.exports = { reply, readRaw, readBody, receiveFile, uploadDeadlineMs, SMALL_BODY };
