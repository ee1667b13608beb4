'use strict';
// One file over HTTP(S) into a partial file that survives pauses, dropped connections and
// restarts: each attempt resumes with a Range request (If-Range guards against a file that
// changed on the server), the SHA-256 is computed while the bytes arrive, and the answer is
// refused when it is a web page, has the wrong length or the wrong checksum, or when it trickles
// in slower than a minimum rate. Every failure carries its own "error.models." code (what the
// pages word) and a text for the log and the detail; texts keep the words the model library
// maps ("timed out", "ConnectionError", "IncompleteRead", "SSL", "checksum mismatch") only where
// that is what happened.
const fs = require('node:fs');
const fsp = fs.promises;
const crypto = require('node:crypto');
const { Transform, PassThrough } = require('node:stream');
const { pipeline } = require('node:stream/promises');

const MAX_REDIRECTS = 10;
const RETRYABLE_CODES = new Set(['ECONNRESET', 'EPIPE', 'ECONNREFUSED', 'ENOTFOUND', 'EAI_AGAIN', 'ENETUNREACH',
  'EHOSTUNREACH', 'ENETDOWN', 'ECONNABORTED', 'ERR_STREAM_PREMATURE_CLOSE', 'UND_ERR_SOCKET']);
// Answers far beyond a rounded published size are not the model.
const OVERSIZE_FACTOR = 4;
const OVERSIZE_SLACK = 1024 * 1024;
// A body that trickles in slower than this over a whole window ends the download: a server that
// sends a byte every few seconds never trips the idle timeout and would hold a queue slot forever.
const MIN_RATE_BYTES_PER_SECOND = 1024;
const RATE_WINDOW_MS = 60 * 1000;

// code: the "error.models." code the pages word; retry: another attempt may succeed; fatal: it
// will not; discard: the bytes on disk are not the file (or filled the disk) and must not be resumed.
class FetchError extends Error {
  constructor(message, { code = 'error.models.download_failed', retry = false, fatal = false, discard = false } = {}) {
    super(message);
    this.name = 'FetchError';
    this.code = code;
    this.retry = retry;
    this.fatal = fatal;
    this.discard = discard;
  }
}

const sleep = (ms, signal) => new Promise((resolve) => {
  const timer = setTimeout(resolve, ms);
  if (signal) signal.addEventListener('abort', () => { clearTimeout(timer); resolve(); }, { once: true });
});

async function fileSize(file) {
  try { return (await fsp.stat(file)).size; } catch (_) { return 0; }
}

async function readJson(file) {
  try { return JSON.parse(await fsp.readFile(file, 'utf8')); } catch (_) { return null; }
}

async function hashFile(file, hash) {
  try {
    await pipeline(fs.createReadStream(file, { highWaterMark: 1024 * 1024 }), async function* (source) {
      for await (const chunk of source) hash.update(chunk);
    });
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
  }
}

function looksLikeHtml(chunk) {
  const head = chunk.subarray(0, 512).toString('latin1').replace(/^\uFEFF/, '').trimStart().toLowerCase();
  return head.startsWith('<!doctype html') || head.startsWith('<html') || head.startsWith('<head') || head.startsWith('<body');
}

// Opens a GET, following redirects (never from https down to http), with an idle timeout on the
// socket that covers connecting, waiting for headers and every gap in the body.
function open(url, { headers, signal, idleTimeoutMs, name, redirects = 0, agentOptions }) {
  return new Promise((resolve, reject) => {
    let target;
    try { target = new URL(url); } catch (_) { reject(new FetchError(`Download of ${name} failed: invalid address ${url}`, { code: 'error.models.address', fatal: true })); return; }
    if (target.protocol !== 'http:' && target.protocol !== 'https:') {
      reject(new FetchError(`Download of ${name} failed: unsupported address ${target.protocol}`, { code: 'error.models.address', fatal: true }));
      return;
    }
    // Loaded on the first download, not at the service's start.
    const lib = require(target.protocol === 'https:' ? 'node:https' : 'node:http');
    let timedOut = false;
    const request = lib.get(target, { headers, signal, ...agentOptions }, (response) => {
      const status = response.statusCode;
      if ([301, 302, 303, 307, 308].includes(status) && response.headers.location) {
        response.resume();
        if (redirects >= MAX_REDIRECTS) { reject(new FetchError(`Download of ${name} failed: too many redirects`, { code: 'error.models.redirect', fatal: true })); return; }
        let next;
        try { next = new URL(response.headers.location, target); } catch (_) {
          reject(new FetchError(`Download of ${name} failed: bad redirect`, { code: 'error.models.redirect', fatal: true }));
          return;
        }
        if (target.protocol === 'https:' && next.protocol !== 'https:') {
          reject(new FetchError(`SSL: ${name} was redirected from https to an insecure address`, { code: 'error.models.insecure_redirect', fatal: true }));
          return;
        }
        open(next.toString(), { headers, signal, idleTimeoutMs, name, redirects: redirects + 1, agentOptions }).then(resolve, reject);
        return;
      }
      response.timedOut = () => timedOut;
      resolve(response);
    });
    request.setTimeout(idleTimeoutMs, () => {
      timedOut = true;
      request.destroy(idleError(name, idleTimeoutMs));
    });
    request.on('error', (error) => reject(timedOut ? idleError(name, idleTimeoutMs) : error));
  });
}

const idleError = (name, idleTimeoutMs) => new FetchError(
  `Download of ${name} timed out: no data for ${Math.round(idleTimeoutMs / 1000)} s`, { code: 'error.models.timeout', retry: true });

const webPageError = (name) => new FetchError(
  `Download of ${name} failed: the server answered with a web page instead of the file`, { code: 'error.models.web_page', fatal: true, discard: true });

// Turns a low-level failure into the worded one, marking what another attempt may fix.
function classify(error, name) {
  if (error instanceof FetchError) return error;
  const code = String(error.code || '');
  if (code === 'ENOSPC' || code === 'EDQUOT') {
    // What was written filled the disk: it is given back rather than kept for a resume.
    return new FetchError(`Insufficient disk space: writing ${name} failed (${code})`, { code: 'error.models.disk_space', fatal: true, discard: true });
  }
  if (/CERT|SSL|TLS|EPROTO|ERR_OSSL/i.test(code) || /certificate|ssl|tls/i.test(error.message || '')) {
    return new FetchError(`SSL error while downloading ${name}: ${code || error.message}`, { code: 'error.models.tls', fatal: true });
  }
  if (RETRYABLE_CODES.has(code) || /aborted|socket hang up|premature close/i.test(error.message || '')) {
    return new FetchError(`ConnectionError: ${code || error.message} while downloading ${name}`, { code: 'error.models.connection', retry: true });
  }
  if (/^E[A-Z]+$/.test(code) && ['EACCES', 'EPERM', 'EROFS', 'EISDIR'].includes(code)) {
    return new FetchError(`Download of ${name} failed: cannot write the file (${code})`, { code: 'error.models.write_failed', fatal: true });
  }
  return new FetchError(`ConnectionError: ${error.message || code} while downloading ${name}`, { code: 'error.models.connection', retry: true });
}

/**
 * Downloads `url` into `partPath` (resuming what is there) and returns {bytes, sha256}.
 * expected: {size, exact, sha256}; onBytes(received, total) on every chunk (the caller throttles);
 * checkSpace(bytesStillToCome) may throw before the body is read.
 */
async function fetchFile({
  url, partPath, name, expected = {}, signal, onBytes = () => {}, checkSpace = async () => {},
  idleTimeoutMs = 30000, retries = 4, retryDelayMs = 500, agentOptions = {},
  minRateBytesPerSecond = MIN_RATE_BYTES_PER_SECOND, rateWindowMs = RATE_WINDOW_MS, now = Date.now,
}) {
  const sidecar = `${partPath}.json`;
  let meta = await readJson(sidecar);
  if (!meta || meta.url !== url) {
    // Bytes of another address (or of unknown origin) are not resumed.
    await fsp.rm(partPath, { force: true });
    meta = { url, validator: null, total: 0 };
  }
  const exactSize = expected.exact && expected.size ? expected.size : 0;
  let failures = 0;
  let restarted = false;
  // The rate window spans attempts (a server that drops the connection after every few bytes is
  // as slow as one that trickles) and restarts whenever it is full: each window must bring its share.
  let windowStart = now();
  let windowBytes = 0;

  for (;;) {
    if (signal && signal.aborted) throw signal.reason || new Error('aborted');
    // The hash always covers exactly the bytes on disk, so every attempt starts from the file.
    let offset = await fileSize(partPath);
    const hash = crypto.createHash('sha256');
    await hashFile(partPath, hash);
    const total = exactSize || meta.total || 0;
    if (total && offset === total) return finish(partPath, hash, offset, expected, name);
    if (total && offset > total) { await fsp.rm(partPath, { force: true }); continue; }

    const progressBefore = offset;
    try {
      const headers = { 'User-Agent': 'Murlex model downloader', 'Accept-Encoding': 'identity' };
      if (offset > 0) {
        headers.Range = `bytes=${offset}-`;
        if (meta.validator) headers['If-Range'] = meta.validator;
      }
      const response = await open(url, { headers, signal, idleTimeoutMs, name, agentOptions });
      const status = response.statusCode;
      let start = 0;
      let length = Number(response.headers['content-length']);
      if (!Number.isFinite(length) || length < 0) length = -1;
      let fullSize = 0;
      if (status === 206) {
        const range = /^bytes (\d+)-(\d+)\/(\d+|\*)$/.exec(String(response.headers['content-range'] || ''));
        if (!range || Number(range[1]) !== offset) {
          // A range we did not ask for: start over rather than splice unrelated bytes.
          response.resume();
          await fsp.rm(partPath, { force: true });
          if (restarted) throw new FetchError(`ConnectionError: the server sent a wrong range for ${name}`, { code: 'error.models.connection', retry: true });
          restarted = true;
          continue;
        }
        start = offset;
        fullSize = range[3] === '*' ? (length >= 0 ? offset + length : 0) : Number(range[3]);
      } else if (status === 200) {
        fullSize = length >= 0 ? length : 0;
        if (offset > 0) {
          // The server ignored the range or the file changed (If-Range): begin again.
          await fsp.truncate(partPath, 0).catch(() => {});
          offset = 0;
        }
      } else if (status === 416) {
        response.resume();
        await fsp.rm(partPath, { force: true });
        meta.total = 0;
        if (restarted) throw new FetchError(`Download of ${name} failed: the server refused the range`, { code: 'error.models.http_status', fatal: true });
        restarted = true;
        continue;
      } else {
        response.resume();
        // The connection worked: the server answered, and its status is the cause (a busy or
        // failing server is tried again, and said so, never as a connection to check).
        const transient = status >= 500 || status === 429 || status === 408;
        throw new FetchError(`Download of ${name} failed: the server answered HTTP ${status}`,
        { code: transient ? 'error.models.server_unavailable' : 'error.models.http_status', retry: transient, fatal: !transient });
      }

      const type = String(response.headers['content-type'] || '').toLowerCase();
      if (type.startsWith('text/html') || type.startsWith('application/xhtml')) {
        response.resume();
        throw webPageError(name);
      }
      if (exactSize && fullSize && fullSize !== exactSize) {
        response.resume();
        throw new FetchError(`checksum mismatch: ${name} should be ${exactSize} bytes, the server offers ${fullSize}`, { code: 'error.models.size_mismatch', fatal: true, discard: true });
      }
      const ceiling = exactSize || (expected.size ? expected.size * OVERSIZE_FACTOR + OVERSIZE_SLACK : 0);
      if (ceiling && fullSize > ceiling) {
        response.resume();
        throw new FetchError(`checksum mismatch: ${name} is ${fullSize} bytes, far more than the ${Math.round(expected.size)} expected`, { code: 'error.models.size_mismatch', fatal: true, discard: true });
      }
      await checkSpace(fullSize ? fullSize - start : Math.max(0, (expected.size || 0) - start));

      const validator = response.headers.etag && !/^W\//.test(response.headers.etag) ? response.headers.etag : (response.headers['last-modified'] || null);
      meta = { url, validator, total: fullSize };
      await fsp.writeFile(sidecar, JSON.stringify(meta));

      const fresh = start === 0 ? crypto.createHash('sha256') : hash;
      let received = start;
      let first = start === 0;
      const limit = fullSize || ceiling || 0;
      const counter = new Transform({
        highWaterMark: 1024 * 1024,
        transform(chunk, _encoding, callback) {
          if (first) {
            first = false;
            if (looksLikeHtml(chunk)) { callback(webPageError(name)); return; }
          }
          received += chunk.length;
          if (limit && received > limit) {
            callback(new FetchError(`checksum mismatch: ${name} is larger than the ${limit} bytes announced`, { code: 'error.models.size_mismatch', fatal: true, discard: true }));
            return;
          }
          windowBytes += chunk.length;
          const elapsed = now() - windowStart;
          // A chunk that completes the file ends the transfer: there is nothing left to be slow
          // about. (A small file that arrives in one piece on a starved machine, or after a slow
          // first answer, would otherwise be stopped with all of it in hand.)
          const complete = fullSize > 0 && received >= fullSize;
          if (minRateBytesPerSecond > 0 && elapsed >= rateWindowMs && !complete) {
            if (windowBytes < (minRateBytesPerSecond * elapsed) / 1000) {
              // The bytes so far are kept: a retry by the user resumes after them.
              callback(new FetchError(`Download of ${name} timed out: only ${windowBytes} bytes arrived in ${Math.round(elapsed / 1000)} s`
                + ` (less than ${minRateBytesPerSecond} bytes a second)`, { code: 'error.models.too_slow', fatal: true }));
              return;
            }
            windowStart = now();
            windowBytes = 0;
          }
          fresh.update(chunk);
          onBytes(received, fullSize || 0);
          callback(null, chunk);
        },
      });
      const out = fs.createWriteStream(partPath, { flags: start === 0 ? 'w' : 'a', highWaterMark: 1024 * 1024 });
      // A connection that breaks ends the body instead of failing it, so that every byte already
      // received reaches the file before the next attempt resumes after it.
      const body = new PassThrough({ highWaterMark: 1024 * 1024 });
      let cut = null;
      const endBody = (error) => {
        if (!cut && error) cut = error;
        if (!body.writableEnded && !body.destroyed) body.end();
      };
      response.on('error', endBody);
      response.on('close', () => { if (!response.complete) endBody(Object.assign(new Error('aborted'), { code: 'ECONNRESET' })); });
      response.pipe(body);
      try {
        await pipeline(body, counter, out, { signal });
      } finally {
        // A refused body (web page, too large) must not keep the connection downloading.
        if (!response.complete) response.destroy();
        // A stopped pipeline answers before the file is closed, and a write under way still lands:
        // the bytes on disk are final (for a pause, a resume, a retry) only once the file is closed.
        if (!out.closed) {
          await new Promise((resolve) => {
            out.once('close', resolve);
            if (out.writable) out.destroy();
          });
        }
      }
      if (cut) {
        if (response.timedOut && response.timedOut()) throw idleError(name, idleTimeoutMs);
        throw cut;
      }
      if (fullSize && received < fullSize) {
        throw new FetchError(`IncompleteRead: received ${received} of ${fullSize} bytes of ${name}`, { code: 'error.models.connection', retry: true });
      }
      if (!fullSize) meta.total = received;
      await fsp.writeFile(sidecar, JSON.stringify(meta));
      return finish(partPath, fresh, received, expected, name);
    } catch (raw) {
      if (signal && signal.aborted) throw signal.reason || raw;
      const error = classify(raw, name);
      if (error.fatal || !error.retry) {
        if (error.discard) await discard(partPath);
        throw error;
      }
      // Attempts that moved forward do not count against the limit.
      const now = await fileSize(partPath);
      failures = now > progressBefore ? 1 : failures + 1;
      if (failures > retries) throw error;
      await sleep(Math.min(retryDelayMs * 2 ** (failures - 1), 4000), signal);
    }
  }
}

async function discard(partPath) {
  await fsp.rm(partPath, { force: true });
  await fsp.rm(`${partPath}.json`, { force: true });
}

async function finish(partPath, hash, bytes, expected, name) {
  const digest = hash.digest('hex');
  if (expected.exact && expected.size && bytes !== expected.size) {
    await discard(partPath);
    throw new FetchError(`checksum mismatch: ${name} is ${bytes} bytes instead of ${expected.size}`, { code: 'error.models.size_mismatch', fatal: true, discard: true });
  }
  if (expected.sha256 && digest !== expected.sha256) {
    await discard(partPath);
    throw new FetchError(`checksum mismatch: ${name} has SHA-256 ${digest}, expected ${expected.sha256}`, { code: 'error.models.checksum', fatal: true, discard: true });
  }
  return { bytes, sha256: digest };
}

module.exports = { fetchFile, FetchError, looksLikeHtml, classify, MIN_RATE_BYTES_PER_SECOND, RATE_WINDOW_MS };
