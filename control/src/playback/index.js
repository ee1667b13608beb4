'use strict';
// "audio.url": a playable address for one of a meeting's recorded tracks. The host's "file.url"
// serves any file it is given to the webview, so only recordings are handed to it: a file inside
// the recordings folder, or one a stored meeting names as its audio (a folder moved since).
const fs = require('node:fs');
const path = require('node:path');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { realOrNull } = require('./named-files');

const PATH_MAX = 4096;

function inside(base, candidate) {
  const relative = path.relative(base, candidate);
  return relative !== '' && !relative.startsWith('..') && !path.isAbsolute(relative);
}

function register(ctx) {
  const { registry } = ctx;
  // A file outside the recordings folder plays only when a meeting's record names it: every
  // record is read to know, on the store's reader thread.
  async function namedByMeeting(real) {
    return (await ctx.reader.read('namedAudio', { real })).parse() === true;
  }

  function requestedPath(payload) {
    const text = typeof payload === 'string' ? payload : payloads.string(payloads.object(payload), 'path');
    if (typeof text !== 'string' || !text.trim()) payloads.fail('path', 'must not be empty');
    if (text.length > PATH_MAX) payloads.fail('path', 'too long');
    if (text.includes('\0')) payloads.fail('path', 'invalid characters');
    if (!path.isAbsolute(text)) payloads.fail('path', 'expected an absolute path');
    return path.resolve(text);
  }

  registry.handle('audio.url', async (payload) => {
    const file = requestedPath(payload);
    const real = realOrNull(file);
    if (!real) throw new ControlError('error.audio_not_found', `no file at ${file}`);
    const root = realOrNull(ctx.locations().recordings);
    if (!(root && inside(root, real)) && !(await namedByMeeting(real))) {
      payloads.fail('path', 'not a meeting recording');
    }
    let stat;
    try { stat = fs.statSync(real); } catch (_) { stat = null; }
    if (!stat || !stat.isFile()) throw new ControlError('error.audio_not_found', `not a file: ${file}`);
    if (stat.size === 0) throw new ControlError('error.audio_not_found', `empty file: ${file}`);
    try {
      return await ctx.host.native('file.url', { path: real });
    } catch (error) {
      throw new ControlError('error.audio_not_found', String(error && error.message ? error.message : error));
    }
  });
}

module.exports = { register };
