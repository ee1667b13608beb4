'use strict';
// What the live meeting writes (its folder in the recordings folder, its WAVs, its row) against
// everything else the service is asked meanwhile, with the real workers: the audio agent on a
// private sound server and the engine. Each request that would move, empty or remove it is refused
// in words in every state the meeting passes through, from recording to the end being saved; once
// the end is saved the same requests go through, and the meeting keeps every second it recorded.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir } = require('./fake-host');
const { SoundServer, sleep } = require('./sound-server');
const { removableDrive } = require('./removable-drive');
const { readWavInfo } = require('../src/recording/wav');
const { captureGapMs, missing, startService, events, startRecording } = require('./recording-helpers');
const { scaled } = require('./test-time');

// The control error a raw reply carries, or null for a plain result.
const errorOf = (reply) => (reply.result && reply.result.__murlex_error) || null;

test('a live meeting is neither moved, emptied nor removed while it records, is paused or saves its end; after the end it is, whole', { skip: missing, timeout: scaled(240000) }, async (t) => {
  const server = await new SoundServer().start();
  const host = startService(server);
  // Another drive for the move (a tmpfs where mounting is allowed, so the move copies and deletes).
  const drive = removableDrive();
  if (drive) drive.plugIn();
  const otherDrive = drive ? drive.dir : tempDir('murlex-other-drive-');
  try {
    const { meeting, startedAt } = await startRecording(host, ['mic']);
    const id = meeting.id;
    const start = await host.request('storage.locations', {});
    const target = path.join(otherDrive, 'recordings');
    const folder = path.join(start.recordings, id);
    // request → the refusal while the meeting is live.
    const REQUESTS = [
      ['move the recordings folder to another drive', 'storage.setup-locations', { recordings: target, models: start.models }, 'error.storage.live_meeting'],
      ['clear the meetings', 'storage.clear', { partition: 'meetings' }, 'error.storage.live_meeting'],
      ['move the meeting to the trash', 'meeting.delete', { meeting_id: id }, 'error.meeting.active'],
      ['purge the meeting', 'meeting.purge', { meeting_id: id }, 'error.meeting.active'],
    ];
    const ask = () => REQUESTS.map(([, channel, payload]) => host.raw(channel, payload));

    async function expectRefused(state, replies) {
      const answers = await Promise.all(replies);
      REQUESTS.forEach(([what, , , code], index) => {
        const error = errorOf(answers[index]);
        assert.ok(error, `${state}: "${what}" was answered ${JSON.stringify(answers[index])}`);
        assert.equal(error.code, code, `${state}: ${what}`);
        assert.equal(error.state, state, `${state}: ${what}`);
        assert.match(error.detail, /end it first/, `${state}: ${what}`);
      });
      // Nothing moved or went: the folders, the meeting's row and its recording are where they were.
      const now = await host.request('storage.locations', {});
      assert.deepEqual([now.recordings, now.models], [start.recordings, start.models], state);
      assert.ok(fs.existsSync(path.join(folder, 'mic.wav')), `${state}: the recording is in place`);
      assert.equal(fs.existsSync(target), false, `${state}: nothing was copied to the other drive`);
      return answers;
    }

    await sleep(1500);
    await expectRefused('recording', ask());
    const record = await host.request('meeting.get', { meeting_id: id });
    assert.equal(record.deleted_at == null, true, 'the live meeting is not in the trash');

    const pauseAt = Date.now();
    await host.request('native-audio.pause', { paused: true });
    await host.request('meeting.pause', { meeting_id: id, paused: true });
    await expectRefused('paused', ask());
    const resumeAt = Date.now();
    await host.request('native-audio.pause', { paused: false });
    await host.request('meeting.pause', { meeting_id: id, paused: false });
    // Recorded after the refused move: these seconds must be in the saved files.
    await sleep(2000);

    // The end and the requests in one write: they reach the service while the end is saved.
    const stoppedAt = Date.now();
    await host.request('native-audio.stop', {});
    host.child.stdin.cork();
    const stopping = host.request('meeting.stop', { meeting_id: id, duration_ms: stoppedAt - startedAt - (resumeAt - pauseAt) });
    const during = ask();
    host.child.stdin.uncork();
    await expectRefused('finishing', during);
    const saved = await stopping;
    assert.equal(saved.status, 'recorded');
    assert.deepEqual(events(host, 'meeting.stopped').map((event) => event.payload.meeting.id), [id]);

    // Saved: the files hold the whole meeting, the seconds after the refused move included.
    const recordedMs = (stoppedAt - startedAt) - (resumeAt - pauseAt);
    const allowed = recordedMs * 0.02 + captureGapMs(host.stderr) + 300;
    const before = readWavInfo(saved.audio.playback.mic);
    t.diagnostic(`mic: ${before.durationMs} ms of audio, meeting ${saved.duration_ms} ms, ${recordedMs} ms recorded`);
    assert.ok(Math.abs(before.durationMs - recordedMs) <= allowed, `${before.durationMs} ms of audio for ${recordedMs} ms recorded`);
    assert.ok(Math.abs(saved.duration_ms - before.durationMs) <= allowed);

    // The rule ends with the saved end: the move goes through and the meeting follows, whole.
    const moved = await host.raw('storage.setup-locations', { recordings: target, models: start.models });
    assert.equal(errorOf(moved), null, JSON.stringify(moved));
    assert.equal(moved.result.changed, true);
    const after = await host.request('meeting.get', { meeting_id: id });
    assert.equal(path.dirname(after.audio.playback.mic), path.join(target, id));
    assert.equal(readWavInfo(after.audio.playback.mic).dataBytes, before.dataBytes);
    assert.equal(after.duration_ms, saved.duration_ms);
    // And clearing the meetings now empties them.
    await host.request('storage.clear', { partition: 'meetings' });
    assert.equal(fs.existsSync(path.join(target, id)), false);
    const gone = await host.raw('meeting.get', { meeting_id: id });
    assert.ok(errorOf(gone), 'the cleared meeting is gone');
  } finally {
    await host.close();
    await server.stop();
    if (drive) drive.remove();
    else fs.rmSync(otherDrive, { recursive: true, force: true });
  }
});
