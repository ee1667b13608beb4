'use strict';
// The live recording road with the real workers: the audio agent on a private sound server with
// espeak-ng speech played into the microphone and the system output, the engine with Silero and
// the synthetic recognition model (it answers "hello world" on speech).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir, until } = require('./fake-host');
const { SoundServer, sleep } = require('./sound-server');
const { readWavInfo } = require('../src/recording/wav');
const { captureGaps, captureGapMs, missing, startService, events, waitForFinals, startRecording, speakInto, speakUntilHeard, childPids } = require('./recording-helpers');
const { scaled } = require('./test-time');
// A live segment is decoded in pieces while it goes on (the drafts), and the fixture model says
// "hello world" for each clip it is given: a committed line is one or more of those.
const FIXTURE_LINE = /^hello( world)?( hello( world)?)*$/;

test('a two-track recording stores segments for both tracks and WAVs as long as the recording, across a pause', { skip: missing, timeout: scaled(120000) }, async (t) => {
  const server = await new SoundServer().start();
  const host = startService(server);
  try {
    const speech = server.speech('speech.wav', 'Hello world. This is the weekly meeting of the team, and today we are going to talk about the plans for the next quarter.');
    const { meeting, startedAt } = await startRecording(host);
    const started = host.events.find((line) => line.event.type === 'meeting.started');
    assert.equal(started.event.payload.meeting.id, meeting.id);

    await sleep(500);
    await speakInto(server, speech, ['mic', 'system']);
    // Paused right after speaking: that speech is committed during the pause, and the paused
    // time is not recorded.
    const pauseAt = Date.now();
    await host.request('native-audio.pause', { paused: true });
    const paused = await host.request('meeting.pause', { meeting_id: meeting.id, paused: true });
    assert.deepEqual([paused.status, paused.paused], ['recording', true]);
    await waitForFinals(host, meeting.id, ['mic', 'system'], 10000);
    await sleep(Math.max(0, 2000 - (Date.now() - pauseAt)));
    // The meeting's clock stands still while paused.
    assert.ok(paused.elapsed_ms > 0);
    assert.equal((await host.request('meeting.get', { meeting_id: meeting.id })).elapsed_ms, paused.elapsed_ms);
    const resumedAt = Date.now(); // timed from the request, as the start
    await host.request('native-audio.pause', { paused: false });
    const resumed = await host.request('meeting.pause', { meeting_id: meeting.id, paused: false });
    assert.ok(resumed.elapsed_ms >= paused.elapsed_ms && resumed.elapsed_ms < paused.elapsed_ms + 1000, `${resumed.elapsed_ms} ms after ${paused.elapsed_ms} ms and a pause`);
    const before = events(host, 'transcript.final', meeting.id).length;
    await speakInto(server, speech, ['mic']);
    const pausedMs = () => resumedAt - pauseAt;
    // About 30 s recorded in all: the capture's start-up latency (a chunk or so at each start)
    // stays well under 1 %.
    await sleep(Math.max(1500, 30000 - ((Date.now() - startedAt) - pausedMs())));

    const clockAtStop = (await host.request('meeting.get', { meeting_id: meeting.id })).elapsed_ms;
    const stoppedAt = Date.now();
    await host.request('native-audio.stop', {});
    const stopped = await host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: stoppedAt - startedAt });
    const recordedMs = (stoppedAt - startedAt) - pausedMs();

    assert.equal(stopped.status, 'recorded');
    assert.ok(events(host, 'transcript.final', meeting.id).length > before, 'speech after the pause is transcribed');
    assert.equal(host.events.filter((line) => line.event.type === 'meeting.stopped').length, 1);

    // The stored meeting: segments of both tracks with the fixture's text, in time order.
    const record = await host.request('meeting.get', { meeting_id: meeting.id });
    assert.deepEqual([...new Set(record.segments.map((s) => s.track))].sort(), ['mic', 'system']);
    for (const segment of record.segments) {
      assert.match(segment.text, FIXTURE_LINE);
      assert.ok(segment.end_ms > segment.start_ms && segment.start_ms >= 0);
      assert.equal(segment.version, 'live');
    }
    const finals = events(host, 'transcript.final', meeting.id);
    assert.deepEqual(finals.map((e) => e.payload.segment_id).sort(), record.segments.map((s) => s.id).sort());
    assert.ok(events(host, 'transcript.settled', meeting.id).length === finals.length);
    // Provisional lines came while speech went on, under the id their segment was committed with.
    const drafts = events(host, 'transcript.draft', meeting.id).filter((e) => e.payload.text);
    assert.ok(drafts.length > 0, 'drafts while speaking');
    const finalIds = new Set(finals.map((e) => e.payload.segment_id));
    assert.ok(drafts.some((e) => finalIds.has(e.payload.segment_id)));
    for (const e of drafts) assert.ok(['mic', 'system'].includes(e.payload.track) && e.payload.end_ms > e.payload.start_ms);
    // Speech started about half a second in: the first segment's time says so, unless a loaded
    // machine cut the capture of the first words (a gap logged on the microphone's track in its
    // first two seconds): then the first segment can begin later, never before the speech.
    const firstMic = record.segments.find((s) => s.track === 'mic');
    const earlyMicGap = captureGaps(host.stderr).some((gap) => gap.track === 'mic' && gap.at - gap.ms < 2000);
    assert.ok(firstMic.start_ms > 200 && (firstMic.start_ms < 2000 || earlyMicGap), `first mic segment at ${firstMic.start_ms} ms; ${host.stderr}`);

    // One WAV per track, 16 kHz mono 16-bit, valid header, as long as the recorded time (1 %).
    // On a starved machine the capture can open a gap when a device callback comes late and then
    // place the late audio after it; the service logs each gap, which lengthens the timeline.
    const gaps = host.stderr.split('\n').filter((line) => line.includes('capture gap'));
    const allowed = recordedMs * 0.01 + captureGapMs(host.stderr);
    for (const track of ['mic', 'system']) {
      const file = record.audio.playback[track];
      const info = readWavInfo(file);
      assert.deepEqual([info.sampleRate, info.channels, info.bits], [16000, 1, 16]);
      assert.equal(info.dataBytes + 44, fs.statSync(file).size);
      assert.equal(info.riffBytes, info.dataBytes + 36);
      t.diagnostic(`${track}: ${info.durationMs} ms of audio for ${recordedMs} ms recorded${gaps.length ? `; ${gaps.join('; ')}` : ''}`);
      assert.ok(Math.abs(info.durationMs - recordedMs) <= allowed,
        `${track}: ${info.durationMs} ms of audio for ${recordedMs} ms recorded; ${gaps.join('; ')}`);
    }
    assert.ok(Math.abs(record.duration_ms - recordedMs) <= allowed);
    // The clock the pages show told the recorded time, pauses excluded.
    assert.ok(Math.abs(clockAtStop - recordedMs) <= allowed, `the clock said ${clockAtStop} ms for ${recordedMs} ms recorded`);
    assert.equal(stopped.elapsed_ms, undefined, 'a stopped meeting has no running clock');
    assert.equal(path.dirname(record.audio.playback.mic), path.join(host.dataDir, 'recordings', meeting.id));
  } finally {
    await host.close();
    await server.stop();
  }
});

test('a service killed mid-recording: the next start repairs the WAVs and offers the meeting as recovered', { skip: missing, timeout: scaled(240000) }, async () => {
  const server = await new SoundServer().start();
  const dataDir = tempDir();
  try {
    const first = startService(server, { dataDir });
    const speech = server.speech('speech.wav', 'Hello world, testing the recovery.');
    const { meeting, startedAt } = await startRecording(first, ['mic']);
    await sleep(300);
    await speakUntilHeard(first, server, speech, ['mic'], meeting.id);
    await sleep(2500); // header updates run every second
    const clockAtKill = (await first.request('meeting.get', { meeting_id: meeting.id })).elapsed_ms;
    const killedAt = Date.now();
    first.child.kill('SIGKILL');
    await first.exited;
    const file = path.join(dataDir, 'recordings', meeting.id, 'mic.wav');
    const sizeAtKill = fs.statSync(file).size;
    assert.ok(readWavInfo(file).dataBytes < sizeAtKill, 'the header lags the audio that was written');

    const second = startService(server, { dataDir });
    try {
      await second.request('app.maintain', {});
      const maintenance = await second.waitForEvent('app.maintenance', 20000);
      assert.deepEqual(maintenance.event.payload.recoverable.map((m) => m.id), [meeting.id]);
      const recovered = second.events.find((line) => line.event.type === 'meeting.recovered');
      assert.equal(recovered.event.payload.meeting.id, meeting.id);

      const info = readWavInfo(file);
      assert.equal(info.dataBytes + 44, fs.statSync(file).size);
      assert.equal(info.riffBytes, info.dataBytes + 36);
      // Every sample written before the kill is kept (the file's whole samples), whatever the
      // header said; the recording's clock and the audio differ by what was still on its way from
      // the capture.
      assert.equal(info.dataBytes, (sizeAtKill - 44) - ((sizeAtKill - 44) % 2), `${sizeAtKill} bytes on disk at the kill`);
      const recordedMs = killedAt - startedAt;
      assert.ok(info.durationMs >= recordedMs - 1000 && info.durationMs <= recordedMs + 500 + captureGapMs(first.stderr),
        `${info.durationMs} ms kept of ${recordedMs} ms recorded`);
      assert.ok(Math.abs(info.durationMs - clockAtKill) <= 1000 + captureGapMs(first.stderr), `${info.durationMs} ms kept, the clock said ${clockAtKill} ms`);

      const record = await second.request('meeting.get', { meeting_id: meeting.id });
      assert.equal(record.status, 'recorded');
      assert.equal(record.recovered, true);
      assert.equal(record.duration_ms, Math.round(info.durationMs));
      // The notice names the meeting.
      assert.equal(recovered.event.payload.meeting.title, 'Weekly sync');
      assert.equal(maintenance.event.payload.recoverable[0].title, 'Weekly sync');
      assert.ok(record.segments.length >= 1 && record.segments.every((s) => FIXTURE_LINE.test(s.text)));

      // Announced once per start.
      await second.request('app.maintain', {});
      await sleep(500);
      const later = second.events.filter((line) => line.event.type === 'app.maintenance');
      assert.equal(later.length, 2);
      assert.deepEqual(later[1].event.payload.recoverable, []);
    } finally {
      await second.close();
    }
  } finally {
    await server.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('a service killed mid-speech: recovery transcribes the audio after the last stored segment', { skip: missing, timeout: scaled(240000) }, async () => {
  const server = await new SoundServer().start();
  const dataDir = tempDir();
  let playing = null;
  try {
    const first = startService(server, { dataDir });
    const short = server.speech('short.wav', 'Hello world.');
    const long = server.speech('long.wav', 'This is the part of the meeting that was still being said when everything stopped, and it goes on for a while longer.');
    const { meeting } = await startRecording(first, ['mic']);
    await sleep(300);
    await speakUntilHeard(first, server, short, ['mic'], meeting.id);
    const lastFinal = events(first, 'transcript.final', meeting.id).at(-1).payload;

    // Killed while the second speech goes on: its provisional line shows the service heard it,
    // and no segment of it was committed yet. The line must span a second or more: a blip after the
    // first speech can show a short line before the second speech reaches the track (a loaded
    // machine starts playing it late), and a kill then would leave no speech to recover.
    playing = server.play(long, 'micfeed');
    const draft = await first.waitFor((line) => line.event && line.event.type === 'transcript.draft'
      && line.event.payload.meeting_id === meeting.id && line.event.payload.text && line.event.payload.start_ms >= lastFinal.end_ms
      && line.event.payload.end_ms - line.event.payload.start_ms >= 1000, 60000);
    first.child.kill('SIGKILL');
    await first.exited;
    const committed = events(first, 'transcript.final', meeting.id);
    assert.ok(committed.every((e) => e.payload.end_ms <= lastFinal.end_ms), 'the speech under way had no committed segment');

    const second = startService(server, { dataDir });
    try {
      await second.request('app.maintain', {});
      const maintenance = await second.waitForEvent('app.maintenance', 60000);
      assert.deepEqual(maintenance.event.payload.recoverable.map((m) => m.id), [meeting.id]);

      // Maintenance answers after at most 20 s; a loaded machine may still be transcribing the tail.
      const record = await until(async () => {
        const current = await second.request('meeting.get', { meeting_id: meeting.id });
        return current.transcript_incomplete !== undefined && current;
      }, 'the recovered tail to be transcribed', 180000);
      assert.equal(record.recovered, true);
      assert.equal(record.transcript_incomplete, false);
      // The segments stored before the kill stay as they were; the tail got its own, after them,
      // covering the speech the draft showed and ending within the recovered audio.
      const before = record.segments.filter((s) => committed.some((e) => e.payload.segment_id === s.id));
      assert.equal(before.length, committed.length);
      const tail = record.segments.filter((s) => !before.includes(s));
      assert.ok(tail.length >= 1, `no segment after ${lastFinal.end_ms} ms (draft ${draft.event.payload.start_ms}-${draft.event.payload.end_ms} ms): ${JSON.stringify(record.segments)}\n${second.stderr.split('\n').filter((l) => /recover|tail|gap/.test(l)).join('\n')}`);
      for (const segment of tail) {
        assert.match(segment.text, /^hello( world)?$/);
        assert.equal(segment.track, 'mic');
        assert.ok(segment.start_ms >= lastFinal.end_ms && segment.end_ms <= record.duration_ms + 1, JSON.stringify(segment));
      }
      const { start_ms: from, end_ms: to } = draft.event.payload;
      assert.ok(tail.some((s) => s.start_ms <= to && s.end_ms >= from + (to - from) / 2),
        `the tail's segments ${JSON.stringify(tail)} cover the speech heard at ${from}-${to} ms`);
      // Searchable and announced like any segment.
      assert.ok(maintenance.event.payload.meetings.some((m) => m.id === meeting.id));
    } finally {
      await second.close();
    }
  } finally {
    if (playing) await playing;
    await server.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('capture failures: no sound server is a clear error; a microphone lost mid-recording interrupts and keeps the meeting', { skip: missing, timeout: scaled(240000) }, async () => {
  // No sound server at all.
  const dir = tempDir('murlex-nopa-');
  const host0 = new FakeHost({ env: { PULSE_SERVER: `unix:${path.join(dir, 'none')}` } });
  try {
    await assert.rejects(host0.request('native-audio.prepare', { mic: true, system: true, deviceId: '', preview: false }),
      (error) => error.message === 'error.audio.capture_failed' && error.detail === '无法获取麦克风' && typeof error.reason === 'string');
    await assert.rejects(host0.request('native-audio.devices', {}), (error) => error.message === 'error.audio.devices_failed');
    await assert.rejects(host0.request('native-audio.prepare', { mic: false, system: false }), (error) => error.detail === '至少选择一个音频输入');
    assert.equal(typeof await host0.request('app.version', {}), 'string', 'the service is still there');
    assert.deepEqual(host0.events.filter((line) => line.event.type === 'native-audio.error'), [], 'told once, by the reply');
  } finally {
    await host0.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }

  const server = await new SoundServer().start();
  const host = startService(server);
  try {
    const speech = server.speech('speech.wav', 'Hello world.');
    const { meeting } = await startRecording(host);
    await speakUntilHeard(host, server, speech, ['mic'], meeting.id);
    server.unplugMicrophone();
    const interrupted = await host.waitForEvent('meeting.interrupted', 20000);
    assert.equal(interrupted.event.payload.meeting_id, meeting.id);
    assert.equal(interrupted.event.payload.meeting.status, 'recorded');
    // Told once, with what happened; no capture error asks the page to end the meeting as well.
    assert.equal(interrupted.event.payload.message, 'error.recording.microphone_lost');
    assert.deepEqual(host.events.filter((line) => line.event.type === 'native-audio.error'), []);

    const record = await host.request('meeting.get', { meeting_id: meeting.id });
    assert.equal(record.interrupted, true);
    assert.ok(record.segments.length >= 1);
    for (const track of ['mic', 'system']) {
      const info = readWavInfo(record.audio.playback[track]);
      assert.ok(info.durationMs > 1000, `${track} kept ${info.durationMs} ms`);
    }
    // The page then ends the meeting as usual: both calls answer, the record stays.
    assert.equal(await host.request('native-audio.stop', {}), true);
    const stopped = await host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: 5000 });
    assert.equal(stopped.id, meeting.id);
    // A new recording can start after the interruption.
    await host.request('meeting.start', { title: 'Next', language: 'en', audio_tracks: ['system'] });
  } finally {
    await host.close();
    await server.stop();
  }
});

test('the microphone preview sends levels only, falls back to the default device, and its stop never ends a live capture', { skip: missing, timeout: scaled(240000) }, async () => {
  const server = await new SoundServer().start();
  const host = startService(server);
  try {
    const tone = server.speech('speech.wav', 'Hello world, checking the meter.');
    assert.deepEqual(await host.request('native-audio.prepare', { mic: true, system: false, deviceId: 'unplugged-device', preview: true }), { micFellBack: true });
    const devices = await host.request('native-audio.devices', {});
    assert.ok(devices.some((device) => device.label === 'Test-Microphone' && typeof device.deviceId === 'string'));
    await speakInto(server, tone, ['mic']);
    const levels = events(host, 'native-audio.level');
    assert.ok(levels.length > 3 && levels.every((e) => e.payload.track === 'mic' && e.payload.level >= 0 && e.payload.level <= 1));
    assert.ok(levels.some((e) => e.payload.level > 0.01), 'speech moves the meter');

    // Recording: the preview goes away with the recording's prepare.
    const { meeting } = await startRecording(host, ['mic', 'system']);
    // The prepare page opened during the recording: its preview and the stop of that preview.
    await host.request('native-audio.prepare', { mic: true, system: false, deviceId: '', preview: true });
    assert.equal(await host.request('native-audio.stop', {}), true);
    await speakUntilHeard(host, server, tone, ['mic', 'system'], meeting.id);
    const liveLevels = new Set(events(host, 'native-audio.level').map((e) => e.payload.track));
    assert.deepEqual([...liveLevels].sort(), ['mic', 'system']);
    await host.request('native-audio.stop', {});
    const stopped = await host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: 1000 });
    assert.ok(stopped.segments.length >= 2);
  } finally {
    await host.close();
    await server.stop();
  }
});

test('workers dying: a killed speech engine restarts and captions go on; a killed audio agent interrupts the meeting', { skip: missing, timeout: scaled(240000) }, async () => {
  const server = await new SoundServer().start();
  const host = startService(server);
  try {
    const speech = server.speech('speech.wav', 'Hello world, the engine will stop now.');
    const { meeting } = await startRecording(host, ['mic']);
    await speakUntilHeard(host, server, speech, ['mic'], meeting.id);

    // Kill every engine process (the track's voice detector and the shared recognizer): both
    // come back on their next request.
    for (const pid of childPids(host.child.pid, 'murlex-engine')) process.kill(pid, 'SIGKILL');
    const before = events(host, 'transcript.final', meeting.id).length;
    await sleep(500);
    await speakInto(server, speech, ['mic']);
    const deadline = Date.now() + 30000;
    while (events(host, 'transcript.final', meeting.id).length === before && Date.now() < deadline) await sleep(100);
    assert.ok(events(host, 'transcript.final', meeting.id).length > before, `captions after the engine restarted; stderr:\n${host.stderr}`);
    assert.equal(host.events.filter((line) => line.event.type === 'meeting.interrupted').length, 0);

    const [agent] = childPids(host.child.pid, 'murlex-audio');
    assert.ok(agent, 'the capture session runs');
    process.kill(agent, 'SIGKILL');
    const interrupted = await host.waitForEvent('meeting.interrupted', 20000);
    assert.equal(interrupted.event.payload.meeting_id, meeting.id);
    assert.equal(interrupted.event.payload.message, 'error.recording.capture_stopped');
    assert.deepEqual(host.events.filter((line) => line.event.type === 'native-audio.error'), []);
    const record = await host.request('meeting.get', { meeting_id: meeting.id });
    assert.equal(record.status, 'recorded');
    assert.ok(record.segments.length >= 2);
    assert.ok(readWavInfo(record.audio.playback.mic).durationMs > 3000);
  } finally {
    await host.close();
    await server.stop();
  }
});
