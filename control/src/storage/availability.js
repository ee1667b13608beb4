'use strict';
// Whether the recordings folder is there to take meetings. A folder the user put on another drive
// disappears with that drive: either the folder itself is gone, or (when the drive's own top folder
// was chosen) an empty mount point is left in its place. Writing a meeting there would hide it
// under the drive once it comes back, so a folder that is not there is reported and never
// created; only the default folder inside the data folder is ours to create.
//
// A folder is known to live on a mounted file system once it was seen there: the store keeps the
// top folder of that file system (the mount root), and a mount root that is no longer one means
// the drive is not mounted now. Device numbers are not compared: a drive plugged into another
// port comes back under another one.
const fs = require('node:fs');
const path = require('node:path');

const MOUNT_KEY = 'storage.recordings_mount';
const UNAVAILABLE = 'error.storage.recordings_unavailable';

const statOrNull = (target) => {
  try { return fs.statSync(target); } catch (_) { return null; }
};

// The top folder of the file system that holds `dir` when that is not the root file system's:
// walking up while the device stays the same. null for folders on "/" itself.
function mountRootOf(dir) {
  let current = path.resolve(dir);
  let stat = statOrNull(current);
  if (!stat) return null;
  for (;;) {
    const parent = path.dirname(current);
    if (parent === current) return null;
    const above = statOrNull(parent);
    if (!above) return null;
    if (above.dev !== stat.dev) return current;
    current = parent;
    stat = above;
  }
}

// A folder that is the top of a file system mounted on it (its device is not its parent's).
function isMountRoot(dir) {
  const stat = statOrNull(dir);
  const above = statOrNull(path.dirname(path.resolve(dir)));
  return Boolean(stat && above && stat.dev !== above.dev);
}

// {folder, reason: 'missing' | 'unmounted', mountRoot?} when the recordings folder cannot take a
// meeting now, else null. `isDefault`: the folder inside the data folder, which is made with the
// first meeting written into it.
function checkRecordingsFolder(store, folder, { isDefault = false } = {}) {
  folder = path.resolve(folder);
  const stat = statOrNull(folder);
  if (!stat) return isDefault ? null : { folder, reason: 'missing' };
  if (!stat.isDirectory()) return { folder, reason: 'missing' };
  const known = store.settings.get(MOUNT_KEY, null);
  if (known && known.folder === folder && typeof known.mount_root === 'string' && !isMountRoot(known.mount_root)) {
    return { folder, reason: 'unmounted', mountRoot: known.mount_root };
  }
  return null;
}

// Remembers the mounted file system the folder is on (or that it is on the root one), once the
// folder was found in place.
function rememberRecordingsFolder(store, folder) {
  folder = path.resolve(folder);
  if (!statOrNull(folder)) return;
  const mountRoot = mountRootOf(folder);
  const known = store.settings.get(MOUNT_KEY, null);
  if (known && known.folder === folder && known.mount_root === mountRoot) return;
  store.settings.set(MOUNT_KEY, { folder, mount_root: mountRoot });
}

function describe(problem) {
  return problem.reason === 'unmounted'
    ? `The recordings folder ${problem.folder} is not available: the drive mounted at ${problem.mountRoot} is not connected`
    : `The recordings folder ${problem.folder} is not available: it does not exist (its drive may be unplugged)`;
}

module.exports = { checkRecordingsFolder, rememberRecordingsFolder, mountRootOf, isMountRoot, describe, MOUNT_KEY, UNAVAILABLE };
