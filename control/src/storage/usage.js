'use strict';
// Disk figures: the bytes a folder holds (symbolic links are not followed) and the file system's
// total, used and free bytes under a path.
const fs = require('node:fs');
const path = require('node:path');

async function folderBytes(root) {
  let total = 0;
  const pending = [root];
  while (pending.length) {
    const dir = pending.pop();
    let entries;
    try {
      entries = await fs.promises.readdir(dir, { withFileTypes: true });
    } catch (error) {
      if (error.code === 'ENOENT' || error.code === 'ENOTDIR') continue;
      throw error;
    }
    for (const entry of entries) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) pending.push(full);
      else if (entry.isFile()) {
        try { total += (await fs.promises.lstat(full)).size; } catch (_) { /* removed meanwhile */ }
      }
    }
  }
  return total;
}

// The nearest existing folder at or above the path, so a folder that is not created yet still
// reports the disk it will live on.
function existingAncestor(target) {
  let current = path.resolve(target);
  for (;;) {
    try {
      if (fs.statSync(current).isDirectory()) return current;
    } catch (_) { /* go up */ }
    const parent = path.dirname(current);
    if (parent === current) return null;
    current = parent;
  }
}

async function diskFigures(target) {
  const at = existingAncestor(target);
  if (!at) return null;
  try {
    const stats = await fs.promises.statfs(at);
    const total = stats.blocks * stats.bsize;
    const free = stats.bavail * stats.bsize;
    // Blocks reserved for the administrator count as used: they are not available to us.
    return { total, used: Math.max(0, total - free), free };
  } catch (_) {
    return null;
  }
}

module.exports = { folderBytes, diskFigures, existingAncestor };
