'use strict';
// Track files: chunks placed on the recording timeline, headers kept valid, repair after a crash.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { WavTrack, repairWav, readWavInfo, wavHeader } = require('../src/recording/wav');
const { tempDir } = require('./fake-host');

const samples = (...values) => Buffer.from(Int16Array.from(values).buffer);
function body(file) {
  const data = fs.readFileSync(file).subarray(44);
  return Array.from({ length: data.length / 2 }, (_, i) => data.readInt16LE(i * 2));
}

test('chunks land at their timeline position: gaps become silence, overlaps are dropped, tracks pad to one length', () => {
  const dir = tempDir();
  try {
    const file = path.join(dir, 'mic.wav');
    const track = new WavTrack(file);
    assert.equal(track.append(samples(1, 2), 0).length, 4);
    const gap = track.append(samples(5, 6), 4);          // two samples of silence first
    assert.equal(gap.length, 8);
    const overlap = track.append(samples(9, 7, 8), 5);    // sample 5 exists already: only 7, 8 are new
    assert.equal(overlap.length, 4);
    assert.equal(track.append(samples(3), 1).length, 0);  // wholly in the past
    const odd = track.append(Buffer.from([1, 0, 2]), 8);  // a trailing odd byte is cut
    assert.equal(odd.length, 2);
    track.padTo(12);
    track.close();
    assert.deepEqual(body(file), [1, 2, 0, 0, 5, 6, 7, 8, 1, 0, 0, 0]);
    const info = readWavInfo(file);
    assert.deepEqual([info.dataBytes, info.riffBytes, info.sampleRate, info.channels, info.bits], [24, 60, 16000, 1, 16]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('repair rewrites the sizes from the file, cuts a half sample and leaves bad files alone', () => {
  const dir = tempDir();
  try {
    const file = path.join(dir, 'system.wav');
    // What a killed writer leaves: a header for 2 samples followed by 16001 samples and a stray byte.
    fs.writeFileSync(file, Buffer.concat([wavHeader(4), Buffer.alloc(32002, 1), Buffer.from([7])]));
    assert.equal(repairWav(file), 1000);
    const info = readWavInfo(file);
    assert.equal(info.dataBytes, 32002);
    assert.equal(fs.statSync(file).size, 44 + 32002);
    assert.equal(repairWav(file), 1000, 'repairing twice changes nothing');

    fs.writeFileSync(path.join(dir, 'short.wav'), Buffer.alloc(10));
    assert.equal(repairWav(path.join(dir, 'short.wav')), null);
    assert.equal(repairWav(path.join(dir, 'missing.wav')), null);
    assert.equal(fs.statSync(path.join(dir, 'short.wav')).size, 10);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// A disk that fills mid-chunk: the real one (a small tmpfs) and, for the odd byte a short write can
// end on, a write that stops after three bytes and then refuses as the system does (ENOSPC).
test('a full disk: the track keeps the whole samples that reached it, its header says exactly that, and it takes no more', async (t) => {
  const { smallDisk, noMount } = require('./full-disk');
  const cases = [
    { name: 'a filled tmpfs', disk: () => smallDisk('256k') },
    {
      name: 'a write that stops on an odd byte',
      disk: () => {
        const dir = tempDir();
        let budget = 44 + 8 + 3; // the header, the first chunk, then three bytes of the second
        const write = (fd, buffer, offset, length, position) => {
          if (budget <= 0) throw Object.assign(new Error('ENOSPC: no space left on device, write'), { code: 'ENOSPC' });
          const n = Math.min(length, budget);
          budget -= n;
          return fs.writeSync(fd, buffer, offset, n, position);
        };
        return { dir, write, unmount: () => fs.rmSync(dir, { recursive: true, force: true }) };
      },
    },
  ];
  for (const { name, disk } of cases) {
    await t.test(name, (st) => {
      const place = disk();
      if (!place) { st.skip(noMount); return; }
      try {
        const file = path.join(place.dir, 'mic.wav');
        const track = new WavTrack(file, place.write ? { write: place.write } : {});
        const chunk = Buffer.alloc(8, 1);
        let failure = null;
        let before = 0;
        for (let at = 0; !failure; at += 4) {
          before = track.dataBytes;
          try { track.append(chunk, at); } catch (error) { failure = error; }
          assert.ok(at < 1e6, 'the disk never filled');
        }
        assert.equal(failure.code, 'ENOSPC');
        assert.equal(failure.appended.length % 2, 0, 'whole samples only');
        assert.equal(track.dataBytes, before + failure.appended.length);
        // Nothing further is written; the header matches the file byte for byte.
        assert.equal(track.append(chunk, track.samples), null);
        const size = fs.statSync(file).size;
        assert.equal(size, 44 + track.dataBytes);
        assert.equal(readWavInfo(file).dataBytes, track.dataBytes);
        track.close();
        assert.deepEqual([readWavInfo(file).dataBytes, readWavInfo(file).riffBytes, fs.statSync(file).size], [track.dataBytes, 36 + track.dataBytes, size]);
        assert.ok(body(file).every((value) => value === 257), 'the samples kept are the ones sent');
      } finally {
        place.unmount();
      }
    });
  }
});
