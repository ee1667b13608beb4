'use strict';
// Where exported files go: names made from meeting titles, free names beside existing files, and
// writes that leave either the whole file or nothing (a temporary file renamed into place).
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const sanitize = require('sanitize-filename');
const { ControlError, isDiskFull, diskFullError } = require('../errors');

// A file name holds at most 255 bytes of UTF-8 on the file systems we write to (ext4, btrfs, xfs,
// tmpfs...). Names made here leave room for what the writers add to them: the temporary name of an
// atomic write (".<name>.<12 hex digits>.partial") and the counter of a free name (" (9999)").
const NAME_MAX_BYTES = 255;
const TEMPORARY_EXTRA = Buffer.byteLength('..123456789abc.partial');
const COUNTER_EXTRA = Buffer.byteLength(' (9999)');
const NAME_RESERVE = TEMPORARY_EXTRA + COUNTER_EXTRA;
// A prefix ("[Meeting notes]") never takes more than this, so the title always keeps most of the name.
const PREFIX_MAX_BYTES = 80;

// Made on first use: the segmenter's break rules cost the service some 1.5 MiB and 30 ms of start
// for names that are rarely long enough to be cut.
let segmenter = null;
const graphemes = () => segmenter || (segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' }));
const byteLength = (text) => Buffer.byteLength(text);

// The longest start of text within max bytes of UTF-8, cut between user-perceived characters (a
// letter with its accents, an emoji with its modifiers and joiners, a flag): never inside a UTF-8
// sequence or a surrogate pair.
function cutToBytes(text, max) {
  const value = String(text ?? '');
  if (byteLength(value) <= max) return value;
  let out = '';
  let used = 0;
  for (const { segment } of graphemes().segment(value)) {
    const size = byteLength(segment);
    if (used + size > max) break;
    out += segment;
    used += size;
  }
  return out;
}

// Bidirectional formatting characters (embeddings, overrides, isolates, marks): in a file name
// they make it display as something else ("invoice\u202Egpj.exe" shows as a picture).
const BIDI_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

// A file-name stem from a title or prefix: no path separators, control, bidirectional formatting
// or reserved characters, no leading dots, no unpaired surrogates; a blank result falls back. Its
// length is bounded where the whole name is put together (fitName).
function safeStem(text, fallback = 'Meeting') {
  const plain = String(text ?? '').toWellFormed().replace(BIDI_CONTROLS, '')
    .replace(/[\u0000-\u001f\u007f-\u009f]+/g, ' ').replace(/\s+/g, ' ');
  const stem = sanitize(plain, { replacement: ' ' })
    .replace(/\s+/g, ' ')
    .replace(/^[\s.]+/, '')
    .replace(/[\s.]+$/, '');
  return stem || fallback;
}

// "<stem><suffix>.<extension>" within the name limit, less `reserve` bytes left for the writer:
// the stem is cut (on a character boundary, then trailing blanks and dots dropped); the suffix and
// the extension are kept whole.
function fitName(stem, { suffix = '', extension = '', reserve = NAME_RESERVE, fallback = 'Meeting' } = {}) {
  const tail = `${suffix}${extension ? `.${extension}` : ''}`;
  const budget = Math.max(0, NAME_MAX_BYTES - reserve - byteLength(tail));
  let cut = cutToBytes(stem, budget).replace(/[\s.]+$/, '');
  if (!cut) cut = cutToBytes(fallback, budget);
  return `${cut}${tail}`;
}

// The one name of an exported file made from a meeting title: "[Meeting notes] Weekly sync.md".
// Whatever the title, the name and every name a writer derives from it fit the name limit.
function exportFileName({ prefix = '', title = '', extension }) {
  const head = prefix ? cutToBytes(safeStem(prefix, ''), PREFIX_MAX_BYTES).trim() : '';
  const stem = safeStem(title);
  return fitName(head ? `${head} ${stem}` : stem, { extension });
}

// "name (n).ext", its stem cut so the counter and the writer's temporary name still fit.
function numberedName(name, n) {
  const extension = path.extname(name);
  const stem = name.slice(0, name.length - extension.length);
  return fitName(stem, { suffix: ` (${n})`, extension: extension.slice(1), reserve: TEMPORARY_EXTRA });
}

function exists(file) {
  try { fs.lstatSync(file); return true; } catch (_) { return false; }
}

// The name itself when free, else "name (2).ext", "name (3).ext"...
function freeName(directory, name, taken = new Set()) {
  for (let n = 1; n < 10000; n += 1) {
    const candidate = n === 1 ? name : numberedName(name, n);
    const full = path.join(directory, candidate);
    if (!taken.has(full) && !exists(full)) return full;
  }
  throw new ControlError('error.export.write_failed', `No free file name for ${name} in ${directory}`);
}

function writeError(error, target) {
  const where = path.dirname(target);
  if (isDiskFull(error)) return diskFullError(new Error(`Not enough free space in ${where}`), { path: target });
  const reasons = {
    EACCES: `The folder cannot be written to: ${where}`,
    EPERM: `The folder cannot be written to: ${where}`,
    EROFS: `The folder is read-only: ${where}`,
    ENOENT: `The folder does not exist: ${where}`,
    ENOTDIR: `The folder does not exist: ${where}`,
    EISDIR: `A folder has that name: ${target}`,
    ENAMETOOLONG: `The file name is too long for ${where}: ${path.basename(target)}`,
  };
  const detail = reasons[error && error.code] || `The file could not be written: ${target} (${error && error.message})`;
  return new ControlError('error.export.write_failed', detail, { path: target });
}

// The temporary file beside target: any target name that fits the limit gives one that fits too.
function temporaryBeside(target) {
  const name = cutToBytes(path.basename(target), NAME_MAX_BYTES - TEMPORARY_EXTRA);
  return path.join(path.dirname(target), `.${name}.${crypto.randomBytes(6).toString('hex')}.partial`);
}

// Where the temporary files under way are noted ({add(file), remove(file)}), so that those a kill
// left are removed at the next start (partials.js).
let partials = { add() {}, remove() {} };
function notePartials(journal) { partials = journal; }

// Runs write(temporaryPath) and renames the result onto target; on any failure the temporary file
// is removed and the target is left as it was.
async function writeAtomically(target, write) {
  const temporary = temporaryBeside(target);
  partials.add(temporary);
  try {
    await write(temporary);
    const handle = await fs.promises.open(temporary, 'r');
    try { await handle.sync(); } finally { await handle.close(); }
    await fs.promises.rename(temporary, target);
  } catch (error) {
    await fs.promises.rm(temporary, { force: true }).catch(() => {});
    if (error instanceof ControlError) throw error;
    throw writeError(error, target);
  } finally {
    partials.remove(temporary);
  }
  return target;
}

function writeFileAtomically(target, data) {
  return writeAtomically(target, (temporary) => fs.promises.writeFile(temporary, data, { flag: 'wx' }));
}

// A path the user chose in a save dialog, with the extension the format needs (a name that would
// then be too long loses the end of its stem, not the extension).
function withExtension(file, extension) {
  if (path.extname(file).toLowerCase() === `.${extension}`) return file;
  const name = path.basename(file);
  const fitted = byteLength(name) + 1 + byteLength(extension) <= NAME_MAX_BYTES
    ? `${name}.${extension}` : fitName(name, { extension, reserve: 0 });
  return path.join(path.dirname(file), fitted);
}

module.exports = {
  NAME_MAX_BYTES, TEMPORARY_EXTRA, NAME_RESERVE, cutToBytes, safeStem, fitName, exportFileName, numberedName, freeName, writeAtomically, writeFileAtomically, withExtension, writeError, exists, temporaryBeside, notePartials,
};
