'use strict';
// A drive the test can unplug and plug back in: a tmpfs of its own (the drive's contents, kept
// while it is unplugged) bind-mounted on an empty folder, the drive's mount point. Unplugged, the
// mount point is an empty folder of the surrounding file system, as under a desktop's automounter
// or an fstab entry. The tests run as root; `removableDrive()` answers null where mounting is not
// permitted, and `remove()` takes every mount down again (call it in a `finally`).
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./fake-host');

const run = (args) => spawnSync(args[0], args.slice(1), { encoding: 'utf8' });

function removableDrive({ size = '64m', fileSystemEntries = false } = {}) {
  const media = tempDir('murlex-drive-media-');
  const mountPoint = path.join(media, 'drive');
  const contents = path.join(media, 'contents');
  fs.mkdirSync(mountPoint);
  fs.mkdirSync(contents);
  if (run(['mount', '-t', 'tmpfs', '-o', `size=${size}`, 'tmpfs', contents]).status !== 0) {
    fs.rmSync(media, { recursive: true, force: true });
    return null;
  }
  // A drive's own folder, root's alone, holding what a check of the file system found.
  if (fileSystemEntries) {
    fs.mkdirSync(path.join(contents, 'lost+found'), { mode: 0o700 });
    fs.writeFileSync(path.join(contents, 'lost+found', '#4711'), 'found by fsck');
  }
  let plugged = false;
  const drive = {
    dir: mountPoint,
    plugIn() {
      if (plugged) return;
      const result = run(['mount', '--bind', contents, mountPoint]);
      if (result.status !== 0) throw new Error(`the drive could not be mounted: ${result.stderr}`);
      plugged = true;
    },
    // Lazily: a service that still has a file open there keeps it until it closes it.
    unplug() {
      if (!plugged) return;
      const result = run(['umount', '-l', mountPoint]);
      if (result.status !== 0) throw new Error(`the drive could not be unmounted: ${result.stderr}`);
      plugged = false;
    },
    // What the drive holds, whether it is plugged in or not.
    contents,
    remove() {
      if (plugged) run(['umount', '-l', mountPoint]);
      plugged = false;
      run(['umount', '-l', contents]);
      fs.rmSync(media, { recursive: true, force: true });
    },
  };
  try {
    drive.plugIn();
  } catch (error) {
    drive.remove();
    throw error;
  }
  return drive;
}

// Every file below `root` (none when it is not there): {relative path: content as base64}.
function readTree(root) {
  const out = {};
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full); else out[path.relative(root, full)] = fs.readFileSync(full).toString('base64');
    }
  };
  if (fs.existsSync(root)) walk(root);
  return out;
}

const noDrive = 'mounting a tmpfs needs root; the removable-drive run is skipped';

module.exports = { removableDrive, noDrive, readTree };
