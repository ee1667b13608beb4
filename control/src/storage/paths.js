'use strict';
// The absolute paths a meeting's record keeps: its folder (meetings.folder) and its recorded
// tracks (data.audio_files). Moving the recordings folder rewrites them in the transaction that
// switches the folder (rebaseMeetingPaths); stores whose earlier moves rewrote only the folder are
// mended at start (mendMeetingPaths): a track that is missing where the record says, but whose
// file is found under the current recordings folder at the same place inside its meeting folder,
// is pointed there.
const fs = require('node:fs');
const path = require('node:path');

// Set once the store's tracks were checked against the recordings folder.
const MENDED_KEY = 'storage.paths_mended';
// The folder move under way ({plan: [{key, from, to}]}), written before any file moves. The
// transaction that switches the folders marks it `switched` (the new places are in use and the old
// copies are being removed); it goes once they are, or once a failed move was undone.
const PENDING_MOVE_KEY = 'storage.move_pending';
const LOCATIONS_KEY = 'storage.locations';

function under(file, root) {
  const relative = path.relative(root, file);
  return relative === '' || (!relative.startsWith('..') && !path.isAbsolute(relative));
}

function parseData(text) {
  try {
    const data = JSON.parse(text);
    return data && typeof data === 'object' && !Array.isArray(data) ? data : null;
  } catch (_) {
    return null;
  }
}

function audioFilesOf(data) {
  const files = data && data.audio_files;
  return files && typeof files === 'object' && !Array.isArray(files) ? files : null;
}

// Rewrites every stored path at or under `from` to the same place under `to`. Runs inside the
// caller's transaction; returns how many meetings changed.
function rebaseMeetingPaths(db, from, to) {
  const rebase = (value) => (typeof value === 'string' && path.isAbsolute(value) && under(path.resolve(value), from)
    ? path.join(to, path.relative(from, path.resolve(value))) : value);
  const rows = db.prepare('SELECT id, folder, data FROM meetings').all();
  const update = db.prepare('UPDATE meetings SET folder = ?, data = ? WHERE id = ?');
  let changed = 0;
  for (const row of rows) {
    const folder = rebase(row.folder);
    const data = parseData(row.data);
    const files = audioFilesOf(data);
    let filesChanged = false;
    if (files) {
      for (const [track, file] of Object.entries(files)) {
        const moved = rebase(file);
        if (moved !== file) { files[track] = moved; filesChanged = true; }
      }
    }
    if (folder === row.folder && !filesChanged) continue;
    update.run(folder, filesChanged ? JSON.stringify(data) : row.data, row.id);
    changed += 1;
  }
  return changed;
}

// The models' stored folders under `from` follow to `to` (inside the caller's transaction).
function rebaseModelPaths(db, from, to) {
  return db.prepare(`UPDATE model_state SET path = ? || substr(path, ?)
      WHERE path = ? OR substr(path, 1, ?) = ?`)
    .run(to, from.length + 1, from, from.length + 1, from + path.sep).changes;
}

// Every stored path under a moved folder: the recordings' meetings or the models.
function rebaseStoredPaths(db, key, from, to) {
  return key === 'recordings' ? rebaseMeetingPaths(db, from, to) : rebaseModelPaths(db, from, to);
}

const isFile = (file) => {
  try { return fs.statSync(file).isFile(); } catch (_) { return false; }
};
const isFolder = (dir) => {
  try { return fs.statSync(dir).isDirectory(); } catch (_) { return false; }
};

// The meeting's folder under the recordings folder: its stored folder's last name (the way
// recordings and imports lay it out; a relative folder is resolved there), else its id.
function folderUnder(row, root) {
  if (row.folder && path.isAbsolute(row.folder)) return path.join(root, path.basename(row.folder));
  if (row.folder) return path.resolve(root, row.folder);
  return path.join(root, String(row.id));
}

// Where a missing track of a meeting lives now, or null: at its place inside the meeting's folder
// (relative to the stored folder when the track lay in it, else by its file name), looked for in
// the meeting's folder under the recordings folder and then in the folder named by its id.
function relocate(file, row, root) {
  const stored = row.folder && path.isAbsolute(row.folder) ? path.resolve(row.folder) : null;
  const inner = stored && under(path.resolve(file), stored) && path.resolve(file) !== stored
    ? path.relative(stored, path.resolve(file)) : path.basename(file);
  const candidates = [path.join(folderUnder(row, root), inner), path.join(root, String(row.id), inner)];
  for (const candidate of candidates) {
    if (candidate !== path.resolve(file) && under(candidate, root) && isFile(candidate)) return candidate;
  }
  return null;
}

// Points the tracks and folders of stored meetings that are missing where their record says at
// the files found under `root` (the current recordings folder). Returns the ids it mended. Files
// that exist where recorded, and files found nowhere, are left as they are.
function mendMeetingPaths(db, root) {
  root = path.resolve(root);
  const rows = db.prepare(`SELECT id, folder, data FROM meetings WHERE data LIKE '%audio_files%'`).all();
  const update = db.prepare('UPDATE meetings SET folder = ?, data = ? WHERE id = ?');
  const mended = [];
  db.transaction(() => {
    for (const row of rows) {
      const data = parseData(row.data);
      const files = audioFilesOf(data);
      if (!files) continue;
      let changed = false;
      let folder = row.folder;
      for (const [track, file] of Object.entries(files)) {
        if (typeof file !== 'string' || !path.isAbsolute(file) || isFile(file)) continue;
        const found = relocate(file, row, root);
        if (!found) continue;
        files[track] = found;
        changed = true;
        const home = folderUnder(row, root);
        if (folder && path.isAbsolute(folder) && !isFolder(folder) && isFolder(home)) folder = home;
      }
      if (!changed) continue;
      update.run(folder, JSON.stringify(data), row.id);
      mended.push(row.id);
    }
  })();
  return mended;
}

// Once per store, at start, while the recordings folder is there to look in (a drive that is not
// connected is looked at again on the next start).
function mendOnce(store, root, log = () => {}) {
  if (store.settings.get(MENDED_KEY, false)) return [];
  if (!isFolder(root)) return [];
  const mended = mendMeetingPaths(store.db, root);
  store.settings.set(MENDED_KEY, true);
  if (mended.length) log(`pointed the recordings of ${mended.length} meeting(s) at ${root}`);
  return mended;
}

// The names in `dir` that a move handles: all but a drive's own entries at its top folder; null
// when it cannot be read.
function ownNames(dir) {
  const { isMountRoot } = require('./availability');
  let entries;
  try { entries = fs.readdirSync(dir); } catch (_) { return null; }
  return isMountRoot(dir) ? entries.filter((name) => name !== 'lost+found') : entries;
}

// What a killed copy left in a target the move had found empty and taken: everything but a drive's
// own entries goes, and a folder the move made goes with it, so the move can be asked for again.
function sweepTarget(step, prepared, log) {
  const { isMountRoot } = require('./availability');
  const left = ownNames(step.to);
  if (!left) return;
  const removeFolder = prepared.created && !isMountRoot(step.to);
  if (!left.length && !removeFolder) return;
  try {
    for (const name of left) fs.rmSync(path.join(step.to, name), { recursive: true, force: true });
    if (removeFolder) fs.rmdirSync(step.to);
    log(`an interrupted move of ${step.from} left ${removeFolder ? 'the folder' : `${left.length} item(s) in`} ${step.to}: removed, and ${step.from} is used as before`);
  } catch (error) {
    log(`what an interrupted move left in ${step.to} could not be removed: ${error.message}`);
  }
}

// A move killed after its switch, while it removed the old copies: the new places are in use, and
// what is left at an old place that the new one holds too goes, as the move would have removed it
// (a drive's top folder stays as the drive's place, and its own entries with it). Anything there
// that the new place lacks stays. Named in the log.
function removeOldCopy(step, log) {
  const { isMountRoot } = require('./availability');
  if (step.absent || !isFolder(step.from) || !isFolder(step.to)) return;
  const left = ownNames(step.from) || [];
  const copied = left.filter((name) => fs.existsSync(path.join(step.to, name)));
  const stays = left.length - copied.length;
  try {
    for (const name of copied) fs.rmSync(path.join(step.from, name), { recursive: true, force: true });
    const removeFolder = !stays && !isMountRoot(step.from);
    if (removeFolder) fs.rmSync(step.from, { recursive: true, force: true });
    if (!copied.length && !removeFolder) return;
    log(`a move to ${step.to} stopped while it removed the old copy: ${copied.length} item(s) left in ${step.from} removed`
      + (stays ? `; ${stays} item(s) there that ${step.to} does not hold stay` : ''));
  } catch (error) {
    log(`what a move to ${step.to} left of the old copy in ${step.from} could not be removed: ${error.message}`);
  }
}

// A move the service did not live to finish (killed, power lost) left its journal: a folder that
// was renamed to its target goes back where the settings still point, so every meeting and model
// is found again. Where it cannot go back, the settings and stored paths follow it instead. A
// folder that was being copied is still whole at its old place; what the copy had put into its
// target is removed (only from a target the move had found empty), so that the move can be retried.
function recoverInterruptedMove(store, log = () => {}) {
  const pending = store.settings.get(PENDING_MOVE_KEY, null);
  if (!pending) return false;
  const steps = (Array.isArray(pending.plan) ? pending.plan : [])
    .filter((step) => step && typeof step.from === 'string' && typeof step.to === 'string' && ['recordings', 'models'].includes(step.key));
  if (pending.switched) {
    const current = store.settings.get(LOCATIONS_KEY, {}) || {};
    for (const step of steps) if (current[step.key] === step.to && step.from !== step.to) removeOldCopy(step, log);
    store.settings.delete(PENDING_MOVE_KEY);
    return true;
  }
  const prepared = Array.isArray(pending.prepared) ? pending.prepared : [];
  for (const step of steps) {
    const taken = prepared.find((item) => item && item.key === step.key);
    // Nothing of a folder whose drive was not connected was moved: there is nothing to put back.
    if (step.absent) {
      if (taken) sweepTarget(step, taken, log);
      continue;
    }
    if (fs.existsSync(step.from)) {
      if (taken) sweepTarget(step, taken, log);
      continue;
    }
    if (!fs.existsSync(step.to)) continue;
    try {
      fs.renameSync(step.to, step.from);
      log(`an interrupted move of ${step.from} was undone`);
    } catch (error) {
      log(`an interrupted move could not be undone (${error.message}); ${step.to} is used instead of ${step.from}`);
      store.db.transaction(() => {
        rebaseStoredPaths(store.db, step.key, step.from, step.to);
        store.settings.set(LOCATIONS_KEY, { ...(store.settings.get(LOCATIONS_KEY, {}) || {}), [step.key]: step.to });
      })();
    }
  }
  store.settings.delete(PENDING_MOVE_KEY);
  return true;
}

module.exports = {
  rebaseMeetingPaths, rebaseStoredPaths, mendMeetingPaths, mendOnce, recoverInterruptedMove, under, MENDED_KEY, PENDING_MOVE_KEY, LOCATIONS_KEY,
};
