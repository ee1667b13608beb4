'use strict';
// A little room set aside on the data folder's disk: a file of zeros, given back when a recording
// fills the disk so that the store can still save the meeting's end (its status, duration, last
// segments and notes). Made again, when there is room, as the next recording starts.
const fs = require('node:fs');
const path = require('node:path');

const RESERVE_BYTES = 4 * 1024 * 1024;
const NAME = '.space-reserve';

class SpaceReserve {
  constructor(directory, { bytes = RESERVE_BYTES, log = () => {} } = {}) {
    this.file = path.join(directory, NAME);
    this.bytes = bytes;
    this.log = log;
  }

  held() {
    try { return fs.statSync(this.file).size === this.bytes; } catch (_) { return false; }
  }

  // Makes the reserve when it is missing. Written out in full (a sparse file would hold no room);
  // on a disk without room nothing is left behind. Never throws.
  ensure() {
    if (this.held()) return true;
    const partial = `${this.file}.partial`;
    let fd = null;
    try {
      fd = fs.openSync(partial, 'w');
      const zeros = Buffer.alloc(64 * 1024);
      for (let done = 0; done < this.bytes;) {
        const written = fs.writeSync(fd, zeros, 0, Math.min(zeros.length, this.bytes - done), done);
        if (written <= 0) throw Object.assign(new Error('no space left on device'), { code: 'ENOSPC' });
        done += written;
      }
      fs.fsyncSync(fd);
      fs.closeSync(fd);
      fd = null;
      fs.renameSync(partial, this.file);
      return true;
    } catch (error) {
      if (fd !== null) try { fs.closeSync(fd); } catch (_) { /* removed below */ }
      try { fs.rmSync(partial, { force: true }); } catch (_) { /* nothing more to do */ }
      this.log(`no disk space set aside: ${error.message}`);
      return false;
    }
  }

  // Gives the room back; true when there was some to give.
  release() {
    if (!this.held()) return false;
    try {
      fs.rmSync(this.file, { force: true });
      return true;
    } catch (error) {
      this.log(`the disk space set aside could not be given back: ${error.message}`);
      return false;
    }
  }
}

module.exports = { SpaceReserve, RESERVE_BYTES };
