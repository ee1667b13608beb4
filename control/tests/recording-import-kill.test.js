'use strict';
// A service killed (SIGKILL) while it imports a file: while the file converts (its audio still a
// hidden part file of the engine's, or already whole without a meeting) nothing of the import
// may stay behind (no audio without a meeting, nothing counted in the storage figures); once the
// meeting is stored it stays, recovered, with its audio.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const Database = require('better-sqlite3');
const { tempDir, until } = require('./fake-host');
const { missing, startService, childPids, gone } = require('./recording-helpers');

const storedMeetings = (dataDir) => {
  const db = new Database(path.join(dataDir, 'murlex.db'), { readonly: true });
  try { return db.prepare('SELECT id, status, folder FROM meetings').all(); } finally { db.close(); }
};

test('an import killed while it converts leaves nothing; killed once its meeting is stored, the meeting is recovered whole', { skip: missing }, async () => {
  const dir = tempDir('murlex-import-kill-');
  try {
    // Ten minutes of a quiet tone, at a low rate so that it is cheap to make and slow enough to convert.
    const source = path.join(dir, 'long.mp3');
    const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=300:sample_rate=8000:duration=600', '-af', 'volume=0.03',
      '-c:a', 'libmp3lame', '-b:a', '16k', source], { encoding: 'utf8' });
    assert.equal(made.status, 0, made.stderr);
    // [step, the progress stage at which the service is killed (or the call at which it kills
    // itself), whether a meeting stays]
    const steps = [
      ['converting', '正在转换音频', false],
      ['converted, its meeting not yet stored', { call: 'openSync', match: `${path.sep}mic.wav` }, false],
      ['transcribing', '正在转写', true],
    ];
    for (const [step, stage, kept] of steps) {
      const selfKill = typeof stage === 'object';
      const dataDir = tempDir();
      const recordings = path.join(dataDir, 'recordings');
      const dialog = { 'dialog.open': () => ({ canceled: false, filePaths: [source] }) };
      const env = selfKill ? { NODE_OPTIONS: `--require ${path.join(__dirname, 'kill-at.js')}`, MURLEX_TEST_KILL_AT: JSON.stringify(stage) } : {};
      const first = startService(null, { dataDir, natives: dialog, env });
      await first.request('meeting.select-audio', {});
      first.request('meeting.import', { title: 'Long talk', language: 'en', path: 'selected-by-desktop' }).catch(() => {});
      const progress = await first.waitFor((line) => line.event && line.event.type === 'import.progress'
        && (selfKill || (line.event.payload.stage === stage && (stage !== '正在转换音频' || line.event.payload.completed > 0))), 120000);
      const id = progress.event.payload.meeting_id;
      const engines = childPids(first.child.pid, 'murlex-engine');
      if (!selfKill) first.child.kill('SIGKILL');
      assert.equal((await first.exited).signal, 'SIGKILL', step);
      if (selfKill) assert.ok(fs.statSync(path.join(recordings, id, 'mic.wav')).size > 1e6, `${step}: the whole audio was there`);
      // The first service's engines end on their own; the next start comes after them.
      await until(() => engines.every(gone), `${step}: the killed service's engines to end`, 60000);
      assert.ok(fs.existsSync(path.join(recordings, id)), `${step}: the kill left the meeting's folder`);

      const second = startService(null, { dataDir });
      try {
        const locations = await second.request('storage.locations');
        const list = await second.request('meeting.list', {});
        if (kept) {
          assert.deepEqual(list.map((m) => m.id), [id], step);
          assert.equal(storedMeetings(dataDir)[0].status, 'recorded', step);
          assert.ok(fs.statSync(path.join(recordings, id, 'mic.wav')).size > 44, `${step}: the audio stays`);
          assert.deepEqual(fs.readdirSync(path.join(recordings, id)).filter((name) => name.startsWith('.')), [], `${step}: no mark stays`);
        } else {
          assert.deepEqual(list, [], step);
          assert.deepEqual(storedMeetings(dataDir), [], step);
          assert.deepEqual(fs.existsSync(recordings) ? fs.readdirSync(recordings) : [], [], `${step}: no audio without a meeting`);
          assert.equal(locations.usage.recordings, 0, `${step}: nothing counted in the storage figure`);
          await until(() => second.stderr.includes(`import stopped before its meeting was stored left ${path.join(recordings, id)}`), `${step}: the log naming it: ${second.stderr}`);
        }
      } finally {
        await second.close();
        fs.rmSync(dataDir, { recursive: true, force: true });
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
