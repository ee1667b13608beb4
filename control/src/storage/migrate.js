'use strict';
// Moving the recordings and models folders to new places without ever leaving data half moved:
// every folder is first renamed (same file system) or copied into its empty target (another file
// system, or a target that cannot be renamed onto, such as a drive's own mount point), the copy
// checked against its source, then the caller switches its settings in one step, and only then
// are the old copies removed. A failure before the switch undoes every move made so far and leaves
// the old folders in use.
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { pipeline } = require('node:stream/promises');
const { isMountRoot } = require('./availability');

// A rename that fails with these is done as a copy instead: another file system (EXDEV), a mount
// point as the target or the source (EBUSY), a folder the system will not rename (EPERM).
const COPY_INSTEAD = new Set(['EXDEV', 'EBUSY', 'EPERM']);
// What a freshly made file system may hold at its top; a drive chosen as a whole still counts as
// empty with it.
const FILE_SYSTEM_ENTRIES = new Set(['lost+found']);

class MoveError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

const defaultOps = {
  rename: (from, to) => fs.promises.rename(from, to),
  copyFile: (from, to) => fs.promises.copyFile(from, to, fs.constants.COPYFILE_EXCL),
};

async function exists(target) {
  try { await fs.promises.lstat(target); return true; } catch (_) { return false; }
}

async function emptyTarget(to) {
  let stat = null;
  try { stat = await fs.promises.stat(to); } catch (error) { if (error.code !== 'ENOENT') throw error; }
  if (stat) {
    if (!stat.isDirectory()) throw new MoveError('error.storage.not_empty', `Choose an empty folder: ${to} is a file (ENOTEMPTY)`);
    let entries = await fs.promises.readdir(to);
    if (isMountRoot(to)) entries = entries.filter((name) => !FILE_SYSTEM_ENTRIES.has(name));
    if (entries.length) throw new MoveError('error.storage.not_empty', `Choose an empty folder: ${to} is not empty (ENOTEMPTY)`);
    return false;
  }
  return true;
}

// The target must take a file: a read-only folder, mount or permission fails here, before anything
// is moved.
async function checkWritable(to) {
  const probe = path.join(to, `.murlex-write-test-${process.pid}`);
  try {
    await fs.promises.writeFile(probe, '');
    await fs.promises.unlink(probe);
  } catch (error) {
    throw new MoveError('error.storage.unwritable', `The target folder is not writable: ${to} (${error.code || error.message})`);
  }
}

// What a move takes from `from`: everything but the file system's own entries of a drive's top
// folder (`lost+found` belongs to the drive, and only root may read it).
async function ownEntries(from) {
  const entries = await fs.promises.readdir(from, { withFileTypes: true });
  return isMountRoot(from) ? entries.filter((entry) => !FILE_SYSTEM_ENTRIES.has(entry.name)) : entries;
}

// Copies the entries of `from` into `to`; `copied` (optional) collects the top-level names made in
// `to`, so that undoing removes those and nothing the target held before.
async function copyTree(from, to, ops, copied = null) {
  const entries = await ownEntries(from);
  for (const entry of entries) {
    const source = path.join(from, entry.name);
    const target = path.join(to, entry.name);
    if (copied && (entry.isDirectory() || entry.isSymbolicLink() || entry.isFile())) copied.push(entry.name);
    if (entry.isDirectory()) {
      await fs.promises.mkdir(target);
      await copyTree(source, target, ops);
    } else if (entry.isSymbolicLink()) {
      await fs.promises.symlink(await fs.promises.readlink(source), target);
    } else if (entry.isFile()) {
      await ops.copyFile(source, target);
      const [a, b] = await Promise.all([fs.promises.stat(source), fs.promises.stat(target)]);
      if (a.size !== b.size) throw new Error(`copy of ${source} is incomplete`);
      // On the disk before the old copy is removed: a power cut after the switch loses nothing.
      const handle = await fs.promises.open(target, 'r');
      try { await handle.sync(); } finally { await handle.close(); }
    }
  }
}

async function digest(file) {
  const hash = crypto.createHash('sha256');
  await pipeline(fs.createReadStream(file), hash);
  return hash.digest('hex');
}

// The copy is read back before the source may go: every folder, link and file of `from` is in
// `to` with the same content.
async function verifyCopy(from, to) {
  const entries = await ownEntries(from);
  for (const entry of entries) {
    const source = path.join(from, entry.name);
    const target = path.join(to, entry.name);
    let stat;
    try { stat = await fs.promises.lstat(target); } catch (_) { throw new Error(`the copy of ${source} is missing`); }
    if (entry.isDirectory()) {
      if (!stat.isDirectory()) throw new Error(`the copy of ${source} is not a folder`);
      await verifyCopy(source, target);
    } else if (entry.isSymbolicLink()) {
      if (!stat.isSymbolicLink() || await fs.promises.readlink(target) !== await fs.promises.readlink(source)) {
        throw new Error(`the copy of the link ${source} differs`);
      }
    } else if (entry.isFile()) {
      const size = (await fs.promises.stat(source)).size;
      if (!stat.isFile() || stat.size !== size || await digest(source) !== await digest(target)) {
        throw new Error(`the copy of ${source} differs from it`);
      }
    }
  }
}

// `keep`: names to leave in place (a file system's own entries at a mount point).
async function emptyFolder(dir, keep = new Set()) {
  let entries = [];
  try { entries = await fs.promises.readdir(dir); } catch (_) { return; }
  for (const name of entries) {
    if (!keep.has(name)) await fs.promises.rm(path.join(dir, name), { recursive: true, force: true });
  }
}

// plan: [{from, to}] with absolute, distinct, non-nested paths (the caller checks that).
// commit(): switches the caller's settings; it runs once every folder is in place.
// onPrepared(prepared): told each time a target was found empty and taken, before anything goes
// into it (the caller's journal notes it, so a start after a kill may empty it again).
async function moveFolders(plan, commit, { ops = defaultOps, log = () => {}, onPrepared = () => {} } = {}) {
  const done = [];
  const prepared = [];
  // Puts every folder back. A renamed folder that cannot go back holds the only copy of its files:
  // its place is answered (and never removed) so the caller can keep pointing at it.
  const undo = async () => {
    const stranded = [];
    for (const step of done.reverse()) {
      try {
        if (step.mode === 'rename') {
          await ops.rename(step.to, step.from);
          if (!step.created) await fs.promises.mkdir(step.to, { recursive: true });
        } else {
          for (const name of step.copied) await fs.promises.rm(path.join(step.to, name), { recursive: true, force: true });
        }
      } catch (error) {
        log(`could not undo the move of ${step.from}: ${error.message}`);
        if (step.mode === 'rename') stranded.push(step);
      }
    }
    for (const step of prepared) {
      if (!step.created || stranded.some((other) => other.to === step.to)) continue;
      await fs.promises.rm(step.to, { recursive: true, force: true }).catch(() => {});
    }
    return stranded;
  };

  try {
    for (const item of plan) {
      const created = await emptyTarget(item.to);
      await fs.promises.mkdir(item.to, { recursive: true });
      prepared.push({ ...item, created });
      onPrepared(prepared.map(({ key, created: made }) => ({ key, created: made })));
      await checkWritable(item.to);
    }
    for (const step of prepared) {
      // A source that is not there (or that the caller knows holds no files of ours, such as the
      // empty mount point of a drive that is not connected) has nothing to move.
      if (step.absent || !(await exists(step.from))) continue;
      try {
        await ops.rename(step.from, step.to);
        done.push({ ...step, mode: 'rename' });
        continue;
      } catch (error) {
        if (!COPY_INSTEAD.has(error.code)) throw error;
        log(`${step.from} cannot be renamed to ${step.to} (${error.code}); copying it instead`);
      }
      const copying = { ...step, mode: 'copy', copied: [] };
      done.push(copying);
      await copyTree(step.from, step.to, ops, copying.copied);
      await verifyCopy(step.from, step.to);
    }
    await commit();
  } catch (error) {
    const stranded = await undo();
    if (stranded.length) {
      const moved = new MoveError('error.storage.move_incomplete', `Moving the folders failed and ${stranded.map((step) => step.to).join(', ')} could not be put back: ${error.message}`);
      moved.stranded = stranded.map(({ key, from, to }) => ({ key, from, to }));
      throw moved;
    }
    if (error instanceof MoveError) throw error;
    throw new MoveError('error.storage.move_failed', `Moving the folders failed; nothing was changed: ${error.message}`);
  }
  for (const step of done) {
    if (step.mode !== 'copy') continue;
    // The old folder's files go; a mount point stays as the drive's place (removing it would
    // leave the drive nowhere to be mounted).
    const removal = isMountRoot(step.from)
      ? emptyFolder(step.from, FILE_SYSTEM_ENTRIES)
      : fs.promises.rm(step.from, { recursive: true, force: true });
    await removal.catch((error) => log(`the old folder ${step.from} could not be removed: ${error.message}`));
  }
  return { moved: done.length > 0 };
}

module.exports = { moveFolders, MoveError, emptyFolder, copyTree, verifyCopy, COPY_INSTEAD, FILE_SYSTEM_ENTRIES };
