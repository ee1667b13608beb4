'use strict';
// The mix of a meeting's microphone and system tracks: the system audio's echo in the microphone
// track is found and lined up within "audio.mix_max_delay_ms" (exports of meetings without a
// mixed track), and a live two-track recording gets a mixed track at stop that playback and
// export use while refinement keeps to the recorded tracks.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./export-helpers');
const mix = require('./mix-fixtures');
const { SoundServer } = require('./sound-server');
const { missing, startService, startRecording } = require('./recording-helpers');
const { scaled } = require('./test-time');

const SECONDS = 16000;
const ECHO = 1925; // about 120 ms, not a multiple of the coarse search step

// The expected mix: each track placed `delay` samples late, summed, clipped, as long as the longer
// track (a moved track loses its last samples, the recording never grows).
function expectedMix(mic, system, { micDelay = 0, systemDelay = 0 } = {}) {
  const length = Math.max(mic.length, system.length);
  const out = new Int16Array(length);
  for (let i = 0; i < length; i += 1) {
    const a = i - micDelay >= 0 && i - micDelay < mic.length ? mic[i - micDelay] : 0;
    const b = i - systemDelay >= 0 && i - systemDelay < system.length ? system[i - systemDelay] : 0;
    out[i] = Math.max(-32768, Math.min(32767, a + b));
  }
  return out;
}

function firstDifference(actual, expected) {
  if (actual.length !== expected.length) return `length ${actual.length}, expected ${expected.length}`;
  for (let i = 0; i < actual.length; i += 1) if (actual[i] !== expected[i]) return `sample ${i}: ${actual[i]}, expected ${expected[i]}`;
  return null;
}

test('exported recordings line up the system audio\'s echo within the setting and otherwise sum the tracks as recorded', { timeout: scaled(120000) }, async () => {
  const system = mix.toInt16(mix.speechLike(12 * SECONDS, { seed: 3 }));
  const near = mix.speechLike(12 * SECONDS, { seed: 9, level: 4000 });
  const echoed = mix.toInt16(mix.withEcho(system, near, { delay: ECHO }));
  const early = mix.toInt16(mix.withEcho(system, near, { delay: -600 }));
  const shortMic = echoed.slice(0, 9 * SECONDS);
  const cut = Math.round(10.5 * SECONDS);
  // Repeating sound correlates at every period from its echo: hold music's 250 ms loop, a ringing
  // buzz at 200 Hz and the two tones of a ringback, each heard by the microphone 120 ms late over
  // room noise. No lag is to be trusted there: the tracks are summed as recorded.
  const periodic = {
    loop: mix.toInt16(mix.repeating(10 * SECONDS, { period: SECONDS / 4, seed: 4 })),
    buzz: mix.toInt16(mix.repeating(10 * SECONDS, { period: 80, shape: 'buzz' })),
    ringback: mix.toInt16(mix.tones(10 * SECONDS, [440, 480])),
  };
  const heard = (system) => mix.toInt16(mix.withEcho(system, mix.roomNoise(system.length), { delay: ECHO }));
  const periodicMeetings = Object.entries(periodic).map(([id, system]) => h.fullMeeting(id, { title: id, tracks: { mic: heard(system), system } }));
  // The same room with speech from the loudspeakers: the echo is found.
  const spokenMic = heard(system);
  const meetings = [
    ...periodicMeetings,
    h.fullMeeting('spoken', { title: 'Spoken', tracks: { mic: spokenMic, system } }),
    h.fullMeeting('mic-gone', { title: 'Mic gone', tracks: { mic: 'missing', system } }),
    h.fullMeeting('mic-empty', { title: 'Mic empty', tracks: { mic: [], system } }),
    h.fullMeeting('system-empty', { title: 'System empty', tracks: { mic: echoed, system: [] } }),
    h.fullMeeting('mix-empty', { title: 'Mix empty', tracks: { mic: echoed, system, mix: [] } }),
    h.fullMeeting('echo', { title: 'Echo', tracks: { mic: echoed, system } }),
    h.fullMeeting('early', { title: 'Early', tracks: { mic: early, system } }),
    h.fullMeeting('headphones', { title: 'Headphones', tracks: { mic: mix.toInt16(near), system } }),
    h.fullMeeting('lengths', { title: 'Lengths', tracks: { mic: shortMic, system } }),
    h.fullMeeting('truncated', { title: 'Truncated', tracks: { mic: echoed, system } }),
    h.fullMeeting('mixed', { title: 'Mixed', tracks: { mic: echoed, system, mix: [11, -12, 13] } }),
    h.fullMeeting('mix-gone', { title: 'Mix gone', tracks: { mic: echoed, system, mix: 'missing' } }),
  ];
  const dataDir = h.tempDir('murlex-mix-data-');
  const out = h.tempDir('murlex-mix-out-');
  h.seedMeetings(dataDir, meetings);
  // A crash left the microphone track's header longer than its data, with half a sample at the end.
  fs.truncateSync(path.join(dataDir, 'recordings', 'truncated', 'mic.wav'), 44 + cut * 2 + 1);
  const host = h.exportHost({ dataDir, out, save: (args) => path.join(out, `${Date.now()}-${Math.random()}-${path.basename(args.defaultPath)}`) });
  try {
    const cases = [
      // [meeting, mix_max_delay_ms, expected mix]
      ['echo', 200, expectedMix(echoed, system, { systemDelay: ECHO })],
      ['echo', 50, expectedMix(echoed, system)],
      ['echo', 0, expectedMix(echoed, system)],
      ['early', 200, expectedMix(early, system, { micDelay: 600 })],
      ['headphones', 2000, expectedMix(mix.toInt16(near), system)],
      ['lengths', 200, expectedMix(shortMic, system, { systemDelay: ECHO })],
      ['truncated', 200, expectedMix(echoed.slice(0, cut), system, { systemDelay: ECHO })],
      ['mixed', 200, Int16Array.from([11, -12, 13])],
      ['mix-gone', 200, expectedMix(echoed, system, { systemDelay: ECHO })],
      ...Object.entries(periodic).map(([id, tracked]) => [id, 500, expectedMix(heard(tracked), tracked)]),
      ['spoken', 500, expectedMix(spokenMic, system, { systemDelay: ECHO })],
      // A capture that failed leaves the other track as the recording.
      ['mic-gone', 200, system],
      ['mic-empty', 200, system],
      ['system-empty', 200, echoed],
      ['mix-empty', 200, expectedMix(echoed, system, { systemDelay: ECHO })],
    ];
    for (const [id, setting, expected] of cases) {
      await host.request('settings.advanced.save', { settings: { audio: { mix_max_delay_ms: setting } } });
      const reply = await host.request('meeting.export', { meeting_id: id, content: 'audio', format: 'wav' });
      const written = mix.readTrack(reply.path);
      assert.equal(written.header.readUInt32LE(40), expected.length * 2, `${id} at ${setting} ms: header size`);
      assert.equal(firstDifference(written.samples, expected), null, `${id} at ${setting} ms`);
    }
  } finally {
    await host.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(out, { recursive: true, force: true });
  }
});

test('a meeting whose microphone or system capture failed gets the other track as its mixed track', async () => {
  const { saveMeetingMix } = require('../src/recording/mix');
  const folder = h.tempDir('murlex-mix-one-');
  try {
    const system = mix.toInt16(mix.speechLike(3 * SECONDS, { seed: 2 }));
    const files = { mic: path.join(folder, 'mic.wav'), system: path.join(folder, 'system.wav') };
    mix.writeTrack(files.system, system);
    const cases = [
      // [what became of the microphone track, whether a mixed track is written]
      ['missing', () => {}, true],
      ['damaged', () => fs.writeFileSync(files.mic, 'RIFF'), true],
      ['header only', () => mix.writeTrack(files.mic, new Int16Array(0)), true],
      ['both gone', () => fs.rmSync(files.system), false],
    ];
    for (const [label, damage, written] of cases) {
      fs.rmSync(files.mic, { force: true });
      fs.rmSync(path.join(folder, 'mix.wav'), { force: true });
      damage();
      if (!written) {
        await assert.rejects(saveMeetingMix(files), /is missing/, label);
        assert.equal(fs.existsSync(path.join(folder, 'mix.wav')), false, label);
        continue;
      }
      const { file, lag } = await saveMeetingMix(files, { maxDelayMs: 200 });
      assert.equal(lag, 0, label);
      assert.equal(firstDifference(mix.readTrack(file).samples, system), null, label);
    }
    assert.deepEqual(fs.readdirSync(folder).filter((name) => name.endsWith('.partial')), []);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// espeak-ng speaks at 22050 Hz: the microphone hears the loudspeakers' speech 120 ms later over
// faint noise (played by a second player, so the lag recorded is 120 ms give or take its start).
function echoFeed(speechFile, target, delayMs) {
  const bytes = fs.readFileSync(speechFile);
  const rate = bytes.readUInt32LE(24);
  const dataAt = bytes.indexOf('data', 12) + 8;
  const speech = new Int16Array(Buffer.from(bytes.subarray(dataAt, dataAt + ((bytes.length - dataAt) & ~1))).buffer);
  const delay = Math.round((delayMs * rate) / 1000);
  const next = mix.random(5);
  const samples = new Int16Array(speech.length + delay);
  for (let i = 0; i < samples.length; i += 1) {
    const echo = i >= delay ? 0.6 * speech[i - delay] : 0;
    samples[i] = Math.round(echo + (next() - 0.5) * 200);
  }
  const out = Buffer.from(bytes.subarray(0, dataAt));
  out.writeUInt32LE(samples.length * 2, dataAt - 4);
  out.writeUInt32LE(dataAt - 8 + samples.length * 2, 4);
  fs.writeFileSync(target, Buffer.concat([out, Buffer.from(samples.buffer)]));
  return target;
}

test('a two-track recording gets an aligned mixed track at stop; refinement keeps to the microphone and system tracks', { skip: missing, timeout: scaled(240000) }, async (t) => {
  const server = await new SoundServer().start();
  const host = startService(server);
  try {
    const speech = server.speech('speech.wav', 'Hello world. This is the weekly meeting of the team, and today we are going to talk about the plans for the next quarter, the budget and the hiring.');
    const feed = echoFeed(speech, path.join(server.dir, 'echo.wav'), 120);
    await host.request('settings.advanced.save', { settings: { audio: { mix_max_delay_ms: 2000 } } });
    const { meeting } = await startRecording(host);
    await Promise.all([server.play(speech, 'speakers'), server.play(feed, 'micfeed')]);
    await host.request('native-audio.stop', {});
    const stopped = await host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: 0 });
    assert.deepEqual(Object.keys(stopped.audio.playback).sort(), ['mic', 'mix', 'system']);
    assert.equal(stopped.audio.playback.mix, path.join(host.dataDir, 'recordings', meeting.id, 'mix.wav'));
    assert.equal(stopped.audio.tracks.mix.playable, true);

    // A track's samples as its header counts them (the bytes after that are not part of it).
    const pcm = (file) => {
      const { header, samples } = mix.readTrack(file);
      return samples.subarray(0, Math.floor(header.readUInt32LE(40) / 2));
    };
    const micPcm = pcm(stopped.audio.playback.mic);
    const systemPcm = pcm(stopped.audio.playback.system);
    const mixed = pcm(stopped.audio.playback.mix);
    // How far the echo lies behind depends on when the two players and the two captures started,
    // which a loaded machine moves about (and with no clear echo the tracks are summed as recorded):
    // the delay search itself is checked on fixed audio above. Here the mix must be exactly the two
    // tracks with the system audio moved by the lag the service reports, within the setting.
    const said = new RegExp(`mixed the tracks of ${meeting.id}(?: \\(system audio moved by (-?[0-9.]+) ms\\))?`).exec(host.stderr);
    assert.ok(said, 'the service says how it mixed the tracks');
    const lag = Math.round(Number(said[1] || 0) * 16);
    t.diagnostic(`system audio moved by ${lag / 16} ms`);
    assert.ok(Math.abs(lag) <= 2000 * 16);
    assert.equal(mixed.length, Math.max(micPcm.length, systemPcm.length), 'the mix is as long as its tracks');
    let differing = 0;
    for (let t = 0; t < mixed.length; t += 1) {
      const sum = (micPcm[t - Math.max(0, -lag)] ?? 0) + (systemPcm[t - Math.max(0, lag)] ?? 0);
      if (mixed[t] !== Math.max(-32768, Math.min(32767, sum))) differing += 1;
    }
    assert.equal(differing, 0, 'every sample of the mix is the sum of the two tracks as moved');

    const refined = await host.request('meeting.refine', { meeting_id: meeting.id, language: 'en' });
    assert.equal(refined.status, 'ready');
    const record = await host.request('meeting.get', { meeting_id: meeting.id });
    assert.ok(record.current_segments.length > 0);
    for (const segment of record.current_segments) {
      assert.ok(['mic', 'system'].includes(segment.track), `refined segment on ${segment.track}`);
      assert.match(segment.speaker, /^(mic|system)-spk-\d+$/);
    }
    assert.deepEqual([...new Set(record.current_segments.map((s) => s.track))].sort(), ['mic', 'system']);
    assert.equal(record.audio.playback.mix, stopped.audio.playback.mix);

    // When the mixed track cannot be written the meeting keeps its two tracks and says why in the log.
    const second = await startRecording(host);
    fs.mkdirSync(path.join(host.dataDir, 'recordings', second.meeting.id, 'mix.wav', 'taken'), { recursive: true });
    await server.play(speech, 'speakers');
    await host.request('native-audio.stop', {});
    const kept = await host.request('meeting.stop', { meeting_id: second.meeting.id, duration_ms: 0 });
    assert.equal(kept.status, 'recorded');
    assert.deepEqual(Object.keys(kept.audio.playback).sort(), ['mic', 'system']);
    assert.ok(kept.audio.tracks.system.playable);
    assert.match(host.stderr, new RegExp(`writing the mixed track of ${second.meeting.id} failed`));
    assert.deepEqual(fs.readdirSync(path.join(host.dataDir, 'recordings', second.meeting.id)).sort(), ['mic.wav', 'mix.wav', 'system.wav']);
  } finally {
    await host.close();
    await server.stop();
  }
});
