'use strict';
// Where exported files go: names made from meeting titles, free names beside existing files, and
// writes that leave either the whole file or nothing (a temporary file renamed into place).
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const sanitize = require('sanitize-filename');
const { ControlError, isDiskFull, diskFullError } = require('../errors');

const NAME_MAX = 120;

// A file-name stem from a title or prefix: no path separators, control or reserved characters,
// no leading dots, bounded in length; a blank result falls back.
function safeStem(text, fallback = 'Meeting') {
  let stem = sanitize(String(text ?? '').replace(/[\u0000-\u001f\u007f]+/g, ' '), { replacement: ' ' })
    .replace(/\s+/g, ' ')
    .replace(/^[\s.]+/, '')
    .trim();
  if ([...stem].length > NAME_MAX) stem = [...stem].slice(0, NAME_MAX).join('').trim();
  stem = stem.replace(/[\s.]+$/, '');
  return stem || fallback;
}

// "[Meeting notes] Weekly sync.md"
function exportFileName({ prefix = '', title = '', extension }) {
  const head = prefix ? safeStem(prefix, '') : '';
  const stem = safeStem(title);
  return `${head ? `${head} ` : ''}${stem}.${extension}`;
}

function exists(file) {
  try { fs.lstatSync(file); return true; } catch (_) { return false; }
}

// The name itself when free, else "name (2).ext", "name (3).ext"...
function freeName(directory, name, taken = new Set()) {
  const extension = path.extname(name);
  const stem = name.slice(0, name.length - extension.length);
  for (let n = 1; n < 10000; n += 1) {
    const candidate = n === 1 ? name : `${stem} (${n})${extension}`;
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
  };
  const detail = reasons[error && error.code] || `The file could not be written: ${target} (${error && error.message})`;
  return new ControlError('error.export.write_failed', detail, { path: target });
}

function temporaryBeside(target) {
  return path.join(path.dirname(target), `.${path.basename(target)}.${crypto.randomBytes(6).toString('hex')}.partial`);
}

// Runs write(temporaryPath) and renames the result onto target; on any failure the temporary file
// is removed and the target is left as it was.
async function writeAtomically(target, write) {
  const temporary = temporaryBeside(target);
  try {
    await write(temporary);
    const handle = await fs.promises.open(temporary, 'r');
    try { await handle.sync(); } finally { await handle.close(); }
    await fs.promises.rename(temporary, target);
  } catch (error) {
    await fs.promises.rm(temporary, { force: true }).catch(() => {});
    if (error instanceof ControlError) throw error;
    throw writeError(error, target);
  }
  return target;
}

function writeFileAtomically(target, data) {
  return writeAtomically(target, (temporary) => fs.promises.writeFile(temporary, data, { flag: 'wx' }));
}

// A path the user chose in a save dialog, with the extension the format needs.
function withExtension(file, extension) {
  return path.extname(file).toLowerCase() === `.${extension}` ? file : `${file}.${extension}`;
}

module.exports = { safeStem, exportFileName, freeName, writeAtomically, writeFileAtomically, withExtension, writeError, exists };
