'use strict';
// A recognition model that loads but fails on every clip: the recording goes on, its audio is
// kept, and after a few failed segments live captions stop with the "asr_unavailable" warning
// instead of restarting the engine for ever.
const test = require('node:test');
const assert = require('node:assert/strict');
const { SoundServer, sleep } = require('./sound-server');
const { readWavInfo } = require('../src/recording/wav');
const { missing, startService, events, startRecording, speakInto } = require('./recording-helpers');
const { scaled } = require('./test-time');

test('a model failing on every clip: no captions, a warning after three segments, the recording kept', { skip: missing, timeout: scaled(120000) }, async () => {
  const server = await new SoundServer().start();
  const host = startService(server, { recognition: 'fails-at-run' });
  try {
    const speech = server.speech('speech.wav', 'Hello world.');
    const { meeting } = await startRecording(host, ['mic']);
    for (let i = 0; i < 4; i += 1) {
      await speakInto(server, speech, ['mic']);
      await sleep(1200); // past the detector's minimum silence: one segment each
    }
    const warning = await host.waitFor((line) => line.event && line.event.type === 'worker.warning' && line.event.payload.code === 'asr_unavailable', 20000);
    assert.equal(warning.event.payload.meeting_id, meeting.id);
    assert.equal(events(host, 'transcript.final', meeting.id).length, 0);
    await host.request('native-audio.stop', {});
    const stopped = await host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: 0 });
    assert.equal(stopped.status, 'recorded');
    assert.deepEqual(stopped.segments, []);
    assert.ok(readWavInfo(stopped.audio.playback.mic).durationMs > 5000);
    assert.equal(host.events.filter((line) => line.event.type === 'worker.warning').length, 1, 'warned once');
  } finally {
    await host.close();
    await server.stop();
  }
});
