'use strict';
// A phone streaming while the recordings folder's disk fills, against the real engine and a
// scripted phone over loopback: once nothing more is recorded the phone is told so (its chunks
// and its heartbeat), not that it records; and its end, whether the page's End came first or not,
// answers with the saved meeting.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir } = require('./fake-host');
const { HEADER_BYTES } = require('../src/recording/wav');
const { FORMAT, missing, phoneSpeech, withPhoneService, pairPhones, eventsOf, until, session } = require('./phone-capture-helpers');
const { smallDisk, noMount } = require('./full-disk');
const { scaled } = require('./test-time');

const CHUNK_BYTES = 3200; // 100 ms
const written = (file) => fs.statSync(file).size - HEADER_BYTES;

// Who ends the meeting first once the disk is full: the page (then the phone), or the phone.
for (const first of ['page', 'phone']) {
  test(`a full disk under a phone's capture: the phone hears that nothing is recorded; ended by the ${first} first, the phone's end gets the saved meeting`, { skip: missing, timeout: scaled(180000) }, async (t) => {
    const dir = tempDir('murlex-speech-');
    const { pcm } = phoneSpeech(dir);
    try {
      await withPhoneService(async (host, dataDir) => {
        // The recordings folder on a small disk of its own; the store stays on the data folder's.
        const recordings = path.join(dataDir, 'recordings');
        fs.mkdirSync(recordings, { recursive: true });
        const disk = smallDisk('8m', recordings);
        if (!disk) { t.skip(noMount); return; }
        try {
          const [phone] = await pairPhones(host, ['Pixel']);
          const begun = await phone.call('POST', '/v1/capture/begin', { ...FORMAT, title: 'Full', language: 'en' });
          assert.equal(begun.status, 200, JSON.stringify(begun.body));
          const id = begun.body.meeting_id;
          const { seq: afterSpeech, answer } = await phone.stream(id, pcm);
          assert.equal(answer.body.state, 'recording');
          const mic = path.join(disk.dir, id, 'mic.wav');
          await until(() => written(mic) >= pcm.length, 'the speech written');

          disk.fill();
          // Chunks go on until the disk refuses one; from then on every chunk is refused in words.
          let seq = afterSpeech;
          const answers = [];
          for (let i = 0; i < 200 && !answers.some((a) => a.status === 507); i += 1) {
            const sent = await phone.sendAudio(id, seq, pcm.subarray(0, CHUNK_BYTES));
            answers.push(sent);
            if (sent.status === 200) seq += 1;
          }
          const refused = answers.at(-1);
          assert.deepEqual([refused.status, refused.body], [507, { error: 'disk_full' }], JSON.stringify(answers.map((a) => [a.status, a.body.state])));
          assert.ok(answers.slice(0, -1).every((a) => a.status === 200 && a.body.state === 'recording'));
          const kept = written(mic);
          // The refused chunk sent again, and the next.
          for (const next of [seq, seq + 1]) {
            const again = await phone.sendAudio(id, next, pcm.subarray(0, CHUNK_BYTES));
            assert.deepEqual([again.status, again.body], [507, { error: 'disk_full' }]);
          }
          const beat = await phone.call('POST', '/v1/heartbeat', { captureReady: true });
          assert.equal(beat.body.capture.state, 'disk_full');
          assert.equal((await session(host, id)).state, 'disk_full');
          // The meeting waits to be ended, with what was written.
          assert.equal((await host.request('meeting.get', { meeting_id: id })).status, 'recording');
          assert.equal(written(mic), kept, 'nothing more was written');

          let pageEnd = null;
          if (first === 'page') {
            pageEnd = await host.request('meeting.stop', { meeting_id: id });
            assert.equal(pageEnd.status, 'recorded');
          }
          const ended = await phone.call('POST', '/v1/capture/end', { meeting_id: id });
          assert.equal(ended.status, 200, JSON.stringify(ended.body));
          const saved = await host.request('meeting.get', { meeting_id: id });
          assert.equal(saved.status, 'recorded');
          assert.deepEqual(ended.body, {
            meeting_id: id, samples: kept / 2,
            meeting: { id, title: 'Full', status: 'recorded', duration_ms: saved.duration_ms },
          });
          if (pageEnd) assert.equal(pageEnd.duration_ms, saved.duration_ms);
          assert.equal(saved.duration_ms, Math.round(kept / 32));
          // A second end from the phone (its answer lost) gets the same.
          assert.deepEqual((await phone.call('POST', '/v1/capture/end', { meeting_id: id })).body, ended.body);
          // The stream is over: chunks are refused as before.
          assert.deepEqual((await phone.sendAudio(id, seq, Buffer.alloc(320))).body, { error: 'unknown_capture' });
          assert.equal((await host.request('mobile.status')).sessions.find((s) => s.id === id).state, 'stopped');
          // Only one meeting, saved once.
          assert.equal(eventsOf(host, 'meeting.stopped', id).length, 1);
        } finally {
          disk.unmount();
        }
      });
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}
