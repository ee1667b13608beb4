'use strict';
// The capsule's "End meeting" on a machine that saves slowly: the relay's wait for the main page
// runs out while the meeting is still being saved. The capsule is then told when the meeting's own
// end is saved, never that the operation is pending. The save is slowed for real: the engines that
// the end waits on are held with SIGSTOP while a live recording with the audio agent on a private
// sound server ends.
const test = require('node:test');
const assert = require('node:assert/strict');
const { SoundServer } = require('./sound-server');
const { missing, startService, startRecording, childPids, events } = require('./recording-helpers');
const { scaled } = require('./test-time');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(read, what, timeoutMs = 60000) {
  for (const deadline = Date.now() + scaled(timeoutMs); Date.now() < deadline; await sleep(20)) {
    const value = read();
    if (value) return value;
  }
  throw new Error(`never happened: ${what}`);
}

test('an end that saves slowly is followed to the meeting\'s save, not called pending after a fixed wait', { skip: missing, timeout: scaled(180000) }, async () => {
  const server = await new SoundServer().start();
  // The wait for the main page's answer is cut short, so that the held save outlasts it.
  const host = startService(server, { env: { MURLEX_DESKTOP_ACTION_TIMEOUT_MS: '100' } });
  let held = [];
  // The main page ends the meeting as its end button does, and is too busy to answer: only the
  // meeting's own save can settle the capsule's request.
  const answered = new Set();
  const page = setInterval(() => {
    for (const { payload } of events(host, 'desktop.action')) {
      if (answered.has(payload.requestId)) continue;
      answered.add(payload.requestId);
      if (payload.action === 'stop') host.request('meeting.stop', { meeting_id: payload.meetingId }).catch(() => {});
    }
  }, 5);
  try {
    const { meeting } = await startRecording(host, ['mic']);
    // The voice detection is fed once the capture's audio arrives: its engine is there beside the
    // speech worker. The end waits on both.
    held = await until(() => { const pids = childPids(host.child.pid, 'murlex-engine'); return pids.length >= 2 && pids; }, 'the engines of the meeting');
    for (const pid of held) process.kill(pid, 'SIGSTOP');

    let outcome = null;
    const asked = host.request('desktop.action', { action: 'stop', meetingId: meeting.id }, 'recording-capsule')
      .then((value) => { outcome = { value }; }, (error) => { outcome = { error: error.code || error.message }; });
    await until(() => host.stderr.includes(`the end of ${meeting.id} outlasted`), 'the wait running out');
    assert.equal(outcome, null, 'still waiting for the save, not told it is pending');
    assert.equal(events(host, 'meeting.stopped').length, 0, 'the save is held');

    for (const pid of held) process.kill(pid, 'SIGCONT');
    held = [];
    await asked;
    assert.deepEqual(outcome, { value: null }, 'the capsule hears the end once the meeting is saved');
    // The end is announced by whoever made it, as the save settles.
    await until(() => events(host, 'meeting.stopped').length, 'the meeting announced stopped');
    const stopped = events(host, 'meeting.stopped').map((event) => event.payload.meeting);
    assert.deepEqual(stopped.map((m) => [m.id, m.status]), [[meeting.id, 'recorded']]);

    // A stop for a meeting the recording does not know is still told pending once the wait ends.
    await assert.rejects(host.request('desktop.action', { action: 'stop', meetingId: 'no-such-meeting' }, 'recording-capsule'),
      (error) => error.code === 'error.desktop.action_pending');
  } finally {
    for (const pid of held) { try { process.kill(pid, 'SIGCONT'); } catch (_) { /* gone */ } }
    clearInterval(page);
    await host.close();
    await server.stop();
  }
});
