'use strict';
// A full disk, made real: the service's data folder is a small tmpfs that the test fills. A live
// recording stops writing at the first refused chunk (the WAVs stay whole, their headers match
// them), the page hears how much was kept, and the end still saves the meeting; saves, a summary,
// exports, an import and the mixed track fail with the one worded error and leave nothing torn;
// once space returns, everything stored before is there.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, until, tempDir } = require('./fake-host');
const { SoundServer } = require('./sound-server');
const { missing, startService, startRecording, events } = require('./recording-helpers');
const { seedMeeting, signal } = require('./processing-helpers');
const { smallDisk, noMount } = require('./full-disk');
const { readWavInfo } = require('../src/recording/wav');
const { saveMeetingMix } = require('../src/recording/mix');
const { scaled } = require('./test-time');

const STUB = path.join(__dirname, 'processing-provider-stub.js');
const SUMMARY = { provider: 'custom', endpoint: 'http://127.0.0.1:9/v1', model: 'test', format: 'openai', key_reference: 'ref-1', language: 'en', consent: true };

// The header of every WAV in `folder` against the file: {track: {dataBytes, fileBytes}}.
function tracksIn(folder) {
  const out = {};
  for (const name of fs.readdirSync(folder).filter((entry) => entry.endsWith('.wav'))) {
    out[name.replace(/\.wav$/, '')] = { dataBytes: readWavInfo(path.join(folder, name)).dataBytes, fileBytes: fs.statSync(path.join(folder, name)).size };
  }
  return out;
}

function assertWhole(tracks) {
  for (const [track, { dataBytes, fileBytes }] of Object.entries(tracks)) {
    assert.equal(fileBytes, 44 + dataBytes, `${track}: the header describes the file exactly`);
  }
}

test('a recording that fills the disk stops writing, tells how much was kept, and ends with all of it saved', { skip: missing, timeout: scaled(180000) }, async (t) => {
  const disk = smallDisk('48m');
  if (!disk) { t.skip(noMount); return; }
  const server = await new SoundServer().start();
  const host = startService(server, { dataDir: disk.dir, natives: { 'tray.set': () => true, 'shortcut.register': () => true, 'app.setLocale': () => true } });
  try {
    host.notify('ready', { locale: 'en' });
    const { meeting } = await startRecording(host);
    const folder = path.join(disk.dir, 'recordings', meeting.id);
    const mic = path.join(folder, 'mic.wav');
    await until(() => fs.existsSync(mic) && fs.statSync(mic).size > 44 + 32000, 'a second of recorded audio');
    assert.ok(fs.existsSync(path.join(disk.dir, '.space-reserve')), 'room is set aside when a recording starts');

    disk.fill();
    const warning = (await host.waitFor((line) => line.event && line.event.type === 'worker.warning' && line.event.payload.code === 'error.disk_full', 30000)).event.payload;
    assert.equal(warning.meeting_id, meeting.id);
    const atWarning = tracksIn(folder);
    assertWhole(atWarning);
    const longest = Math.max(...Object.values(atWarning).map((track) => track.dataBytes / 2));
    assert.equal(warning.kept_ms, Math.round(longest / 16), 'the page hears what the files hold');
    // The meeting stays open for the user to end it.
    assert.equal((await host.request('meeting.get', { meeting_id: meeting.id })).status, 'recording');
    // The tray says the disk stopped it (not "Paused"), and offers no resume, only the end.
    const tray = (await host.waitFor((line) => line.native !== undefined && line.method === 'tray.set'
      && line.args.tooltip === 'Murlex · The disk is full. Recording stopped', 30000)).args;
    assert.deepEqual(tray.items.filter((item) => item.id).map((item) => item.id), ['show', 'stop', 'quit']);

    // The page's clock ran on; the stored duration is what was written.
    const stopped = await host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: warning.kept_ms + 60000 });
    assert.equal(stopped.status, 'recorded');
    const atEnd = tracksIn(folder);
    assertWhole(atEnd);
    for (const [track, { dataBytes }] of Object.entries(atWarning)) assert.ok(atEnd[track].dataBytes >= dataBytes, `${track} lost nothing`);
    assert.equal(stopped.duration_ms, Math.round(Math.max(...Object.values(atEnd).map((track) => track.dataBytes / 2)) / 16));
    assert.ok(stopped.duration_ms >= 1000);
    assert.ok(!fs.readdirSync(folder).some((name) => name.endsWith('.partial')), 'no torn mixed track');

    // Space returns: the meeting is there as saved and plays.
    disk.free();
    const again = await host.request('meeting.get', { meeting_id: meeting.id });
    assert.deepEqual([again.status, again.duration_ms], ['recorded', stopped.duration_ms]);
    for (const file of Object.values(again.audio.playback)) assert.ok(readWavInfo(file).dataBytes > 0, file);
    await host.request('meeting.update', { meeting_id: meeting.id, updates: { title: 'Kept' } });
    assert.equal((await host.request('meeting.get', { meeting_id: meeting.id })).title, 'Kept');
  } finally {
    await host.close();
    await server.stop();
    disk.unmount();
  }
});

test('on a full disk saves, a summary, exports, an import and the mixed track fail with the worded error and lose nothing', { timeout: scaled(120000) }, async (t) => {
  const disk = smallDisk('16m');
  if (!disk) { t.skip(noMount); return; }
  const outside = tempDir();
  const segments = [0, 1, 2].map((i) => ({ id: `s${i}`, track: i % 2 ? 'system' : 'mic', start_ms: i * 3000, end_ms: i * 3000 + 2000, text: `line ${i} about the budget` }));
  seedMeeting(disk.dir, { id: 'm1', title: 'Design review', segments, audio: { mic: signal([[2, 0.3]]), system: signal([[2, 0.2, 440]]) } });
  const source = path.join(outside, 'call.wav');
  fs.writeFileSync(source, fs.readFileSync(path.join(disk.dir, 'recordings', 'm1', 'mic.wav')));
  const exports = path.join(disk.dir, 'exports');
  fs.mkdirSync(exports);
  const host = new FakeHost({
    dataDir: disk.dir,
    env: { MURLEX_DATA_DIR: disk.dir, NODE_OPTIONS: `--require ${STUB}`, MURLEX_TEST_PROVIDER_LOG: path.join(outside, 'provider.log') },
    natives: { 'dialog.save': (args) => ({ canceled: false, filePath: path.join(exports, path.basename(args.defaultPath)) }) },
  });
  try {
    await host.request('meeting.update', { meeting_id: 'm1', updates: { notes: 'first notes' } });
    const before = await host.request('meeting.get', { meeting_id: 'm1' });
    const recordings = fs.readdirSync(path.join(disk.dir, 'recordings'));
    disk.fill();

    const attempts = [
      ['a rename', () => host.request('meeting.update', { meeting_id: 'm1', updates: { title: 'Renamed' } })],
      ['a notes save', () => host.request('meeting.update', { meeting_id: 'm1', updates: { notes: 'first notes and more' }, expected_notes: 'first notes' })],
      ['a summary', () => host.request('summary.generate', { meeting_id: 'm1', ...SUMMARY })],
      ['a transcript export', () => host.request('meeting.export', { meeting_id: 'm1', content: 'transcript', format: 'txt' })],
      ['an audio export', () => host.request('meeting.export', { meeting_id: 'm1', content: 'audio', format: 'wav' })],
    ];
    if (process.env.MURLEX_ENGINE_BIN) {
      attempts.push(['an import', async () => {
        await host.request('meeting.select-audio', { path: source });
        // Without models installed it is kept to be transcribed later: the audio is converted now.
        return host.request('meeting.import', { path: source, title: 'Imported', language: 'en', transcribe_later: true });
      }]);
    }
    for (const [what, attempt] of attempts) {
      await assert.rejects(attempt(), (error) => {
        assert.equal(error.code, 'error.disk_full', `${what}: ${error.code} ${error.detail}`);
        return true;
      }, what);
    }
    // The mixed track is written whole or not at all.
    const files = { mic: path.join(disk.dir, 'recordings', 'm1', 'mic.wav'), system: path.join(disk.dir, 'recordings', 'm1', 'system.wav') };
    await assert.rejects(saveMeetingMix(files), (error) => error.code === 'error.disk_full');

    assert.deepEqual(fs.readdirSync(exports), [], 'no export left half written');
    assert.deepEqual(fs.readdirSync(path.join(disk.dir, 'recordings')).sort(), recordings.sort(), 'the import left nothing behind');
    assert.deepEqual(fs.readdirSync(path.join(disk.dir, 'recordings', 'm1')).sort(), ['mic.wav', 'system.wav']);
    const after = await host.request('meeting.get', { meeting_id: 'm1' });
    assert.deepEqual([after.title, after.notes, after.summary, after.segments.map((s) => s.text)], [before.title, before.notes, before.summary, before.segments.map((s) => s.text)]);

    // Space returns: the same requests go through.
    disk.free();
    await host.request('meeting.update', { meeting_id: 'm1', updates: { title: 'Renamed' } });
    assert.ok((await host.request('meeting.export', { meeting_id: 'm1', content: 'audio', format: 'wav' })).path);
    assert.equal((await saveMeetingMix(files)).file, path.join(disk.dir, 'recordings', 'm1', 'mix.wav'));
    assert.equal((await host.request('meeting.get', { meeting_id: 'm1' })).title, 'Renamed');
  } finally {
    await host.close();
    disk.unmount();
    fs.rmSync(outside, { recursive: true, force: true });
  }
});

test('an end refused for a full disk can be tried again: the meeting stays live meanwhile, and the retry saves every sample and every line', { skip: missing, timeout: scaled(240000) }, async (t) => {
  const disk = smallDisk('48m');
  if (!disk) { t.skip(noMount); return; }
  const server = await new SoundServer().start();
  const host = startService(server, {
    dataDir: disk.dir,
    natives: { 'tray.set': () => null, 'shortcut.register': () => null, 'shortcut.unregister': () => null, 'app.setLocale': () => null },
    env: { MURLEX_MEETING_SCAN_MS: '3600000' },
  });
  // The tray follows the live meeting by itself (no page publishes here): what it was set to last.
  const tray = () => host.nativeCalls.filter((call) => call.method === 'tray.set').at(-1)?.args;
  const trayReads = (tooltip) => until(() => tray() && tray().tooltip === tooltip && tray(), `the tray to read "${tooltip}"`);
  try {
    host.notify('ready', { locale: 'en' });
    const { meeting } = await startRecording(host);
    const folder = path.join(disk.dir, 'recordings', meeting.id);
    const mic = path.join(folder, 'mic.wav');
    await trayReads('Murlex · Recording');
    // The disk fills while a stretch of speech is under way: with its end never written, its line
    // is committed only when the end flushes the recognition.
    const speech = server.speech('long.wav', 'This is the part of the meeting that was still being said when the disk filled up, and it goes on for a while longer.');
    server.play(speech, 'micfeed');
    await host.waitFor((line) => line.event && line.event.type === 'native-audio.level' && line.event.payload.track === 'mic' && line.event.payload.level > 0.05, 60000);
    const speaking = fs.statSync(mic).size;
    await until(() => fs.statSync(mic).size >= speaking + 2 * 32000, 'two seconds of the speech recorded', 60000);
    disk.fill();
    await host.waitFor((line) => line.event && line.event.type === 'worker.warning' && line.event.payload.code === 'error.disk_full', 30000);
    // The room the service set aside went to it: taken as well, the store has none left.
    disk.fill();
    const atFailure = tracksIn(folder);
    const finalsBefore = events(host, 'transcript.final', meeting.id).length;

    await assert.rejects(host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: 5000 }), (error) => {
      assert.equal(error.code, 'error.disk_full', error.detail);
      return true;
    });
    // The lines recognised while that end ran were shown, but the store had no room for them.
    const kept = events(host, 'transcript.final', meeting.id).slice(finalsBefore).map((event) => event.payload);
    assert.ok(kept.length >= 1, `a line was recognised by the end: ${host.stderr.split('\n').filter((l) => /segment|full|end/.test(l)).join('\n')}`);
    const stored = await host.request('meeting.get', { meeting_id: meeting.id });
    assert.equal(stored.status, 'recording');
    assert.deepEqual(stored.segments.filter((s) => kept.some((line) => line.segment_id === s.id)), []);

    // Still the live meeting, everywhere alike: the tray offers the end again, a new start is
    // refused as busy, and nothing is recorded any more: only another end is taken.
    const failed = await trayReads('Murlex · End failed, retry');
    assert.deepEqual(failed.items.filter((item) => item.id).map((item) => item.id), ['show', 'stop', 'quit']);
    await host.request('native-audio.prepare', { mic: true, system: false, deviceId: '', preview: false });
    await assert.rejects(host.request('meeting.start', { title: 'Next', language: 'en', audio_tracks: ['mic'] }), (error) => error.code === 'error.recording.start_busy');
    await host.request('native-audio.stop', {});
    await assert.rejects(host.request('meeting.pause', { meeting_id: meeting.id, paused: false }), (error) => error.code === 'error.recording.not_live');
    await assert.rejects(host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: 6000 }), (error) => error.code === 'error.disk_full');
    assert.equal(tray().tooltip, 'Murlex · End failed, retry');

    disk.free();
    const stopped = await host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: 7000 });
    assert.equal(stopped.status, 'recorded');
    const atEnd = tracksIn(folder);
    assertWhole(atEnd);
    for (const [track, { dataBytes }] of Object.entries(atFailure)) assert.ok(atEnd[track].dataBytes >= dataBytes, `${track} lost nothing`);
    assert.equal(stopped.duration_ms, Math.round(Math.max(...Object.values(atEnd).map((track) => track.dataBytes / 2)) / 16));
    // The mixed track that found no room the first time is written by the end that saved.
    assert.equal(stopped.audio.playback.mix, path.join(folder, 'mix.wav'));
    assert.ok(readWavInfo(stopped.audio.playback.mix).dataBytes > 0);
    const announced = host.events.filter((line) => line.event.type === 'meeting.stopped' && line.event.payload.meeting.id === meeting.id);
    assert.deepEqual(announced.map((line) => line.event.payload.meeting.status), ['recorded'], 'the page hears of the end once, when it is saved');

    // Stored as ended, with the lines the failed end recognised: the record reads so after the
    // retry, and a new meeting may start.
    const again = await host.request('meeting.get', { meeting_id: meeting.id });
    assert.deepEqual([again.status, again.duration_ms], ['recorded', stopped.duration_ms]);
    for (const line of kept) {
      const segment = again.segments.find((s) => s.id === line.segment_id);
      assert.ok(segment, `the line ${line.segment_id} "${line.text}" was saved with the retry`);
      assert.deepEqual([segment.text, segment.track, segment.start_ms, segment.end_ms], [line.text, line.track, line.start_ms, line.end_ms]);
    }
    assert.equal((await host.request('meeting.stop', { meeting_id: meeting.id })).status, 'recorded');
    await trayReads('Murlex');
    const next = await startRecording(host, ['mic']);
    await host.request('meeting.stop', { meeting_id: next.meeting.id, duration_ms: 1000 });
  } finally {
    await host.close();
    await server.stop();
    disk.unmount();
  }
});
