'use strict';
// A small file system of the test's own that it can fill to the last byte: a tmpfs mounted on a
// fresh folder (the tests run as root). Writes on it then fail with ENOSPC exactly as on a full
// disk. `smallDisk()` answers null where mounting is not permitted; the callers say what they skip.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./fake-host');

// `at`: an empty folder to mount on (a harness's data folder), else a new one.
function smallDisk(size = '64m', at = null) {
  const dir = at || tempDir('murlex-small-disk-');
  const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', `size=${size}`, 'tmpfs', dir], { encoding: 'utf8' });
  if (mounted.status !== 0) {
    if (!at) fs.rmSync(dir, { recursive: true, force: true });
    return null;
  }
  const filler = path.join(dir, 'filler.bin');
  return {
    dir,
    // Writes until the disk refuses: in large blocks, then byte by byte to the very end. At most
    // what was free when it began: room a program under test gives back meanwhile (its reserve, a
    // file removed on the failure) stays with it, as it would beside any other writer.
    fill() {
      const stats = fs.statfsSync(dir);
      let left = stats.bavail * stats.bsize;
      const fd = fs.openSync(filler, 'a');
      try {
        for (const size of [1 << 20, 4096, 1]) {
          const block = Buffer.alloc(size, 0x5a);
          try {
            while (left >= size) left -= fs.writeSync(fd, block);
          } catch (error) {
            if (error.code !== 'ENOSPC') throw error;
          }
        }
      } finally {
        fs.closeSync(fd);
      }
    },
    // Space returns.
    free() { fs.rmSync(filler, { force: true }); },
    available() { const stats = fs.statfsSync(dir); return stats.bavail * stats.bsize; },
    // Lazily: a service that still has files open there keeps them until it ends.
    unmount() {
      spawnSync('umount', ['-l', dir]);
      if (!at) fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

const noMount = 'mounting a tmpfs needs root; the full-disk run is skipped';

module.exports = { smallDisk, noMount };
