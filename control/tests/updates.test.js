'use strict';
// "update.check" and "update.install" over the host's updater natives: the check's answer as the
// page reads it, and no install while a meeting records.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startService } = require('./recording-helpers');

const skip = (!process.env.MURLEX_ENGINE_BIN || !process.env.MURLEX_SILERO_VAD_DIR) && 'needs the engine and the VAD model of the build';

test('update channels: check answers, install downloads then installs, and waits for a recording to end', { skip }, async () => {
  const host = startService(null);
  const answers = [{ status: 'available', version: '0.2.0', releaseDate: '2026-12-01T00:00:00Z' }, { status: 'unsupported' }, null];
  Object.assign(host.natives, {
    'update.check': () => answers.shift(),
    'update.download': () => true,
    'update.install': () => null,
  });
  const updateCalls = () => host.nativeCalls.filter((call) => call.method.startsWith('update.')).map((call) => call.method);
  try {
    assert.deepEqual(await host.request('update.check'), { status: 'available', version: '0.2.0', releaseDate: '2026-12-01T00:00:00Z' });
    assert.deepEqual(await host.request('update.check'), { status: 'unsupported', version: '', releaseDate: null });
    assert.deepEqual(await host.request('update.check'), { status: 'unknown', version: '', releaseDate: null });

    const meeting = await host.request('meeting.start', { title: 'Stand-up', language: 'en', num_speakers: -1, target_language: null, audio_tracks: ['mic'] });
    await assert.rejects(host.request('update.install'), { code: 'error.tasks.running', task: 'recording' });
    assert.equal(updateCalls().includes('update.download'), false);

    await host.request('meeting.stop', { meeting_id: meeting.id });
    assert.equal(await host.request('update.install'), null);
    assert.deepEqual(updateCalls().slice(-2), ['update.download', 'update.install']);
  } finally {
    await host.close();
  }
});
