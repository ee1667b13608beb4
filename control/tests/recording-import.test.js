'use strict';
// Importing an audio or video file as a meeting with the real engine: the file chosen in the
// (faked) native dialog or dropped on the window, converted by the engine, transcribed offline with
// Silero and the synthetic recognition model ("hello world" on speech). Bad files are refused with
// the texts the page shows, and nothing is created or changed for them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./fake-host');
const { missing, startService, events, childPids } = require('./recording-helpers');
const { readWavInfo } = require('../src/recording/wav');
const { scaled } = require('./test-time');

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${program} ${args.join(' ')} failed: ${result.stderr}`);
  return result.stdout;
}

// Speech repeated with silence around it: each period is `before` s of silence, the speech, and
// `after` s of silence, so the speech of repetition k starts at k × period + before.
function repeatedSpeech(dir, { repeats, before = 2, after = 4, format = 'mp3' }) {
  const speech = path.join(dir, 'speech.wav');
  run('espeak-ng', ['-w', speech, 'Hello world, this is the meeting.']);
  const speechSeconds = Number(run('soxi', ['-D', speech]).trim());
  const out = path.join(dir, `meeting.${format}`);
  // Stereo at 44.1 kHz, as a recorder would write it: the conversion has to mix and resample.
  run('sox', [speech, '-r', '44100', '-c', '2', out, 'pad', String(before), String(after), 'repeat', String(repeats - 1)]);
  return { file: out, period: before + speechSeconds + after, before, speechSeconds };
}

function dialogAnswering(state) {
  return { 'dialog.open': () => (state.next ? { canceled: false, filePaths: [state.next] } : { canceled: true, filePaths: [] }) };
}

test('a two-minute MP3 becomes a meeting with its segments at the times of the speech', { skip: missing, timeout: scaled(180000) }, async () => {
  const dir = tempDir('murlex-import-');
  const dialog = { next: null };
  const host = startService(null, { natives: dialogAnswering(dialog) });
  try {
    const source = repeatedSpeech(dir, { repeats: 16 });
    const original = fs.readFileSync(source.file);
    dialog.next = source.file;
    const selection = await host.request('meeting.select-audio', {});
    assert.deepEqual(selection, { path: source.file, name: 'meeting.mp3', size: original.length });
    const opened = host.nativeCalls.find((call) => call.method === 'dialog.open');
    assert.ok(opened.args.filters.some((filter) => filter.extensions.includes('mp3')));

    const meeting = await host.request('meeting.import', {
      title: 'Imported review', language: 'en', num_speakers: -1, target_language: null, workspace_id: null,
      summary_template: 'general', meeting_date: '2026-12-01', path: 'selected-by-desktop',
    });
    assert.equal(meeting.title, 'Imported review');
    assert.equal(meeting.status, 'recorded');
    const expectedMs = source.period * 16 * 1000;
    assert.ok(Math.abs(meeting.duration_ms - expectedMs) < 100, `duration ${meeting.duration_ms} ms, expected ${expectedMs}`);

    // One segment per spoken sentence, each starting where the sentence was placed.
    assert.equal(meeting.segments.length, 16, JSON.stringify(meeting.segments.map((s) => [s.start_ms, s.end_ms, s.text])));
    meeting.segments.forEach((segment, k) => {
      const startMs = (k * source.period + source.before) * 1000;
      assert.match(segment.text, /^hello( world)?$/);
      assert.ok(Math.abs(segment.start_ms - startMs) < 600, `segment ${k} starts at ${segment.start_ms}, speech at ${startMs}`);
      assert.ok(segment.end_ms > segment.start_ms && segment.end_ms < startMs + (source.speechSeconds + 1) * 1000);
    });

    // The meeting's audio is a 16 kHz mono WAV as long as the file; the source is unchanged.
    const wav = readWavInfo(meeting.audio.playback.mic);
    assert.deepEqual([wav.sampleRate, wav.channels, wav.bits], [16000, 1, 16]);
    assert.ok(Math.abs(wav.durationMs - expectedMs) < 100);
    assert.ok(fs.readFileSync(source.file).equals(original));

    assert.equal(meeting.import_warning, undefined, 'a whole file is no damaged one');
    assert.equal(meeting.import_damaged, undefined);

    // The conversion moves in many rising steps to its end, then the transcription takes over
    // (its own share from 0), and the end says the import is complete.
    const progress = events(host, 'import.progress', meeting.id).map((event) => event.payload);
    const stages = progress.map((p) => p.stage).filter((stage, i, all) => i === 0 || stage !== all[i - 1]);
    assert.deepEqual(stages, ['正在转换音频', '正在转写', '转写完成'], JSON.stringify(progress));
    const converting = progress.filter((p) => p.stage === '正在转换音频').map((p) => p.completed);
    assert.equal(converting[0], 0);
    assert.equal(converting.at(-1), 100);
    assert.ok(converting.length >= 20, `${converting.length} conversion steps: ${converting}`);
    assert.ok(converting.every((value, i) => i === 0 || value > converting[i - 1]), `conversion rises: ${converting}`);
    const transcribing = progress.filter((p) => p.stage === '正在转写').map((p) => p.completed);
    assert.ok(transcribing.every((value, i) => i === 0 || value >= transcribing[i - 1]), `transcription never goes back: ${transcribing}`);
    // The two loads (recognition model, voice detection) each move the bar before the audio does.
    assert.deepEqual(transcribing.slice(0, 3), [0, 4, 5], `${transcribing}`);
    assert.ok(transcribing.length > 3 && transcribing[3] > 5, `the audio moves it on: ${transcribing}`);
    // It moves with the audio processed: no step is more than a sentence and a feed of the file
    // (a percent is 1.4 s of it), never ten seconds at once, however loaded the machine.
    const moving = transcribing.slice(2);
    const widest = Math.max(...moving.slice(1).map((value, i) => value - moving[i]));
    assert.ok(moving.length >= 30 && widest <= 5, `${moving.length} steps, the widest ${widest}: ${moving}`);
    assert.equal(progress.at(-1).completed, 100);
    assert.ok(progress.every((p) => p.total === 100));
    assert.equal(events(host, 'meeting.imported').at(-1).payload.meeting.id, meeting.id);

    const listed = await host.request('meeting.list', {});
    assert.ok(listed.some((item) => item.id === meeting.id));
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(read, what, timeoutMs = 120000) {
  for (const deadline = Date.now() + scaled(timeoutMs); Date.now() < deadline; await sleep(20)) {
    const value = read();
    if (value) return value;
  }
  throw new Error(`never happened: ${what}`);
}

// The engine process of `parent` that holds `file` open.
function engineWithFile(parent, file) {
  return childPids(parent, 'murlex-engine').find((pid) => {
    try {
      return fs.readdirSync(`/proc/${pid}/fd`).some((fd) => { try { return fs.readlinkSync(`/proc/${pid}/fd/${fd}`) === file; } catch (_) { return false; } });
    } catch (_) { return false; }
  });
}
const running = (pid) => { try { process.kill(pid, 0); return true; } catch (_) { return false; } };

test('an import cancelled while it converts or transcribes keeps nothing, ends its engines, and the next one runs', { skip: missing, timeout: scaled(300000) }, async () => {
  const dir = tempDir('murlex-import-cancel-');
  const dialog = { next: null };
  const host = startService(null, { natives: dialogAnswering(dialog) });
  try {
    // Half an hour of a quiet tone, at a low rate so that it is cheap to make.
    const long = path.join(dir, 'half-hour.mp3');
    run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=300:sample_rate=8000:duration=1800', '-af', 'volume=0.03',
      '-c:a', 'libmp3lame', '-b:a', '16k', long]);
    const speech = repeatedSpeech(dir, { repeats: 12 });
    const recordings = path.join(host.dataDir, 'recordings');
    const kept = () => (fs.existsSync(recordings) ? fs.readdirSync(recordings) : []);
    const service = host.child.pid;

    const phases = [
      // Converting: the converter is stopped (SIGSTOP) as soon as it reads the file, so the cancel
      // meets it mid-file however fast the machine.
      { file: long, stage: '正在转换音频', past: -1, hold: true },
      // Transcribing: once the audio moves the bar past the two loads.
      { file: speech.file, stage: '正在转写', past: 5, hold: false },
    ];
    for (const phase of phases) {
      dialog.next = phase.file;
      await host.request('meeting.select-audio', {});
      const seen = host.events.length;
      const outcome = host.request('meeting.import', { title: 'Cancelled', language: 'en', path: 'selected-by-desktop' }).then(() => null, (error) => error);
      const under = await until(() => host.events.slice(seen).map((line) => line.event)
        .find((event) => event.type === 'import.progress' && event.payload.stage === phase.stage && event.payload.completed > phase.past), phase.stage);
      const id = under.payload.meeting_id;
      let held = null;
      if (phase.hold) {
        held = await until(() => engineWithFile(service, phase.file), 'the converter');
        process.kill(held, 'SIGSTOP');
      }
      const engines = childPids(service, 'murlex-engine');
      const answer = await host.request('meeting.import-cancel', { meeting_id: id });
      assert.deepEqual(answer, { meeting_id: id, cancelled: true });
      const error = await outcome;
      assert.equal(error && error.code, 'error.import.cancelled', `${phase.stage}: ${JSON.stringify(error)}`);
      assert.equal(error.detail, 'Import cancelled');
      // By the answer, the work is over: the converter (or the voice detection) is gone, only the
      // speech worker shared with live recording may stay; no meeting, no audio, no folder.
      if (held) assert.equal(running(held), false, 'the stopped converter was ended');
      // Only the speech worker, which live recording shares, may stay.
      const left = childPids(service, 'murlex-engine');
      assert.ok(left.length <= 1, `${phase.stage}: engines before ${engines}, after ${left}`);
      if (!held) assert.ok(engines.length > left.length, `the voice detection's engine is gone: before ${engines}, after ${left}`);
      assert.deepEqual(await host.request('meeting.list', {}), []);
      assert.deepEqual(kept(), [], `${phase.stage}: nothing kept`);
      await assert.rejects(host.request('meeting.get', { meeting_id: id }));
      // Said once more, nothing is under way: nothing happens.
      assert.deepEqual(await host.request('meeting.import-cancel', { meeting_id: id }), { meeting_id: id, cancelled: false });
    }

    // The importer is free again: the same file imports whole.
    dialog.next = speech.file;
    await host.request('meeting.select-audio', {});
    const meeting = await host.request('meeting.import', { title: 'After', language: 'en', path: 'selected-by-desktop' });
    assert.equal(meeting.status, 'recorded');
    assert.equal(meeting.segments.length, 12);
    assert.deepEqual(kept(), [path.basename(path.dirname(meeting.audio.playback.mic))]);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// The engine processes' traffic (engine-recorder.js): which process was asked what, in order.
function recordedEngine(dir) {
  const record = path.join(dir, 'engine-record.jsonl');
  fs.writeFileSync(record, '');
  const program = path.join(dir, 'engine');
  fs.writeFileSync(program, `#!/bin/sh\nexec "${process.execPath}" "${path.join(__dirname, 'engine-recorder.js')}" "$@"\n`, { mode: 0o755 });
  return {
    env: { MURLEX_ENGINE_BIN: program, MURLEX_RECORDED_ENGINE: process.env.MURLEX_ENGINE_BIN, MURLEX_ENGINE_RECORD: record },
    entries: () => fs.readFileSync(record, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)),
  };
}

test('voice detection and the recognition model load while the file converts, and the transcription uses those loads', { skip: missing, timeout: scaled(180000) }, async () => {
  const dir = tempDir('murlex-import-early-');
  const engine = recordedEngine(dir);
  const dialog = { next: null };
  // The conversion's answer waits until voice detection and recognition were asked to load: the
  // loads came while the conversion ran, or the order below shows that they did not.
  const host = startService(null, { natives: dialogAnswering(dialog), env: { ...engine.env, MURLEX_HOLD_DECODE_UNTIL: 'vad.load,asr.load' } });
  try {
    const source = repeatedSpeech(dir, { repeats: 4 });
    dialog.next = source.file;
    await host.request('meeting.select-audio', {});
    const meeting = await host.request('meeting.import', { title: 'Early', language: 'en', path: 'selected-by-desktop' });
    assert.equal(meeting.segments.length, 4, JSON.stringify(meeting.segments.map((s) => [s.start_ms, s.text])));

    const entries = engine.entries();
    const decoded = entries.findIndex((entry) => entry.reply === 'audio.decode');
    const loads = entries.filter((entry) => entry.type === 'vad.load');
    assert.ok(decoded >= 0 && entries[decoded].ok, JSON.stringify(entries));
    // One load, before the conversion was done, in a process of its own that then takes the audio.
    assert.equal(loads.length, 1, JSON.stringify(entries));
    const loadAt = entries.indexOf(loads[0]);
    assert.ok(loadAt < decoded, `load at ${loadAt}, conversion done at ${decoded}`);
    const vad = loads[0].pid;
    assert.notEqual(entries[decoded].pid, vad);
    const feeds = entries.filter((entry) => entry.type === 'vad.feed');
    assert.ok(feeds.length > 0 && feeds.every((entry) => entry.pid === vad), JSON.stringify(entries));
    // The recognizer loaded once, beside the conversion, on the process that then recognises.
    const asrLoads = entries.filter((entry) => entry.type === 'asr.load');
    assert.equal(asrLoads.length, 1, JSON.stringify(entries));
    assert.ok(entries.indexOf(asrLoads[0]) < decoded);
    const decodes = entries.filter((entry) => entry.type === 'asr.decode');
    assert.ok(decodes.length > 0 && decodes.every((entry) => entry.pid === asrLoads[0].pid));

    // The bar still steps through both loads before the audio moves it.
    const transcribing = events(host, 'import.progress', meeting.id).map((event) => event.payload).filter((p) => p.stage === '正在转写').map((p) => p.completed);
    assert.deepEqual(transcribing.slice(0, 3), [0, 4, 5], `${transcribing}`);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('bad files are refused with the page\'s texts, leave nothing behind, and the service goes on', { skip: missing, timeout: scaled(120000) }, async () => {
  const dir = tempDir('murlex-import-bad-');
  const dialog = { next: null };
  const host = startService(null, { natives: dialogAnswering(dialog) });
  try {
    const text = path.join(dir, 'notes.mp3');
    fs.writeFileSync(text, 'these are meeting notes, not audio\n'.repeat(50));
    const empty = path.join(dir, 'empty.wav');
    fs.writeFileSync(empty, '');
    const headerOnly = path.join(dir, 'silent.wav');
    run('sox', ['-n', '-r', '16000', '-c', '1', '-b', '16', headerOnly, 'trim', '0', '0']);
    const folder = path.join(dir, 'folder.wav');
    fs.mkdirSync(folder);

    // Cancelling the dialog chooses nothing.
    assert.equal(await host.request('meeting.select-audio', {}), null);

    const refusedAtSelection = [
      [empty, 'Invalid audio file'],
      [folder, 'Invalid audio file'],
      [path.join(dir, 'gone.mp3'), 'Audio file not found'],
    ];
    for (const [file, detail] of refusedAtSelection) {
      dialog.next = file;
      await assert.rejects(host.request('meeting.select-audio', {}), (error) => error.detail === detail, file);
      await assert.rejects(host.request('meeting.select-audio', { path: file }), (error) => error.detail === detail, file);
    }

    // A file that selects fine but does not convert.
    for (const [file, detail] of [[text, 'Unsupported audio file'], [headerOnly, 'Invalid audio file']]) {
      dialog.next = file;
      const before = fs.readFileSync(file);
      await host.request('meeting.select-audio', {});
      await assert.rejects(host.request('meeting.import', { title: 'Bad', language: 'en', path: file }), (error) => error.detail === detail, file);
      assert.ok(fs.readFileSync(file).equals(before), 'the source is untouched');
    }

    // Only files the user chose can be imported.
    const other = repeatedSpeech(dir, { repeats: 1, format: 'wav' });
    await assert.rejects(host.request('meeting.import', { title: 'Sneaky', language: 'en', path: other.file }), (error) => error.detail === 'Invalid audio file');
    await assert.rejects(host.request('meeting.import', { title: 'Bad', language: 'en', path: 42 }), (error) => error.code === 'error.invalid_payload');

    assert.deepEqual(await host.request('meeting.list', {}), []);
    const recordings = path.join(host.dataDir, 'recordings');
    assert.deepEqual(fs.existsSync(recordings) ? fs.readdirSync(recordings) : [], []);

    // The service still imports a good file afterwards: a short video with a sound track.
    const video = path.join(dir, 'clip.mp4');
    run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10', '-i', other.file,
      '-t', String(other.period), '-c:v', 'mpeg4', '-c:a', 'aac', '-shortest', video]);
    const chosen = await host.request('meeting.select-audio', { path: video });
    assert.equal(chosen.name, 'clip.mp4');
    const meeting = await host.request('meeting.import', { title: '', language: 'en', path: video });
    assert.equal(meeting.title, 'clip');
    assert.equal(meeting.segments.length, 1);
    assert.match(meeting.segments[0].text, /^hello( world)?$/);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Bytes [from, to) of a file replaced by seeded noise, as a bad sector or a broken copy leaves it.
function scramble(file, from, to = fs.statSync(file).size) {
  const bytes = fs.readFileSync(file);
  let state = 7;
  for (let i = from; i < to; i += 1) {
    state = (state * 1103515245 + 12345) >>> 0;
    bytes[i] = state >>> 24;
  }
  fs.writeFileSync(file, bytes);
}

test('a damaged file is named: a sliver is refused, a usable part is kept and said to be damaged', { skip: missing, timeout: scaled(240000) }, async () => {
  const dir = tempDir('murlex-import-damaged-');
  const host = startService(null, { natives: dialogAnswering({}) });
  try {
    // Ten sentences over 80 s as WAV, and the same as an MP3 that records its frame count.
    const source = repeatedSpeech(dir, { repeats: 10, format: 'wav' });
    const lengthMs = Math.round(source.period * 10 * 1000);
    const mp3 = path.join(dir, 'whole.mp3');
    run('ffmpeg', ['-v', 'error', '-i', source.file, '-c:a', 'libmp3lame', '-b:a', '64k', mp3]);
    // A variable-rate MP3 without that count: its length is only guessed from the first frames.
    const guessed = path.join(dir, 'guessed.mp3');
    run('ffmpeg', ['-v', 'error', '-i', source.file, '-c:a', 'libmp3lame', '-q:a', '9', '-write_xing', '0', guessed]);
    const variant = (name, make, from = name.endsWith('.wav') ? source.file : mp3) => { const file = path.join(dir, name); fs.copyFileSync(from, file); make(file); return file; };
    // One sentence in 8 s (from 2 s to about 4 s) whose last third is lost: most of a short file.
    const short = repeatedSpeech(fs.mkdtempSync(path.join(dir, 'short-')), { repeats: 1, format: 'wav' });
    const shortMs = Math.round(short.period * 1000);
    const size = (file) => fs.statSync(file).size;
    const cases = [
      // [file, refused, how much of it decodes (ms), how long it says it is (ms)]
      [variant('cut-early.mp3', (f) => fs.truncateSync(f, 3000)), true, [0, 1000], lengthMs],
      [variant('noise.mp3', (f) => scramble(f, 2000)), true, [0, 1000], lengthMs],
      [variant('cut-half.mp3', (f) => fs.truncateSync(f, Math.round(size(f) * 0.45))), false, [0.4 * lengthMs, 0.5 * lengthMs], lengthMs],
      [variant('cut-data.wav', (f) => fs.truncateSync(f, Math.round(size(f) * 0.3))), false, [0.25 * lengthMs, 0.35 * lengthMs], lengthMs],
      [variant('short.wav', (f) => fs.truncateSync(f, Math.round(size(f) * 0.65)), short.file), false, [0.6 * shortMs, 0.7 * shortMs], shortMs],
      [variant('short-sliver.wav', (f) => fs.truncateSync(f, Math.round(size(f) * 0.3)), short.file), true, [0.25 * shortMs, 0.35 * shortMs], shortMs],
      [guessed, false, null, null],
    ];
    for (const [file, refused, decoded, claimed] of cases) {
      const label = path.basename(file);
      const before = fs.readFileSync(file);
      await host.request('meeting.select-audio', { path: file });
      const request = host.request('meeting.import', { title: label, language: 'en', path: file });
      if (refused) {
        await assert.rejects(request, (error) => {
          assert.equal(error.detail, 'Damaged audio file', label);
          assert.ok(error.decoded_ms >= decoded[0] && error.decoded_ms < decoded[1], `${label}: ${error.decoded_ms} ms decoded`);
          assert.ok(Math.abs(error.source_duration_ms - claimed) < 200, `${label}: claims ${error.source_duration_ms} ms`);
          return true;
        });
        assert.ok(!(await host.request('meeting.list', {})).some((item) => item.title === label), `${label} made no meeting`);
      } else {
        const meeting = await request;
        const stored = await host.request('meeting.get', { meeting_id: meeting.id });
        if (decoded) {
          assert.equal(meeting.import_warning.detail, 'Damaged audio file kept', label);
          assert.deepEqual(stored.import_damaged, { decoded_ms: meeting.import_warning.decoded_ms, source_duration_ms: meeting.import_warning.source_duration_ms });
          const { decoded_ms: read, source_duration_ms: length } = stored.import_damaged;
          assert.ok(read >= decoded[0] && read < decoded[1], `${label}: ${read} ms decoded`);
          assert.ok(Math.abs(length - claimed) < 200, `${label}: claims ${length} ms`);
          assert.ok(Math.abs(stored.duration_ms - read) < 50, `${label}: the meeting lasts what was read`);
          assert.ok(stored.segments.length >= 1 && stored.segments.every((s) => s.end_ms <= read), `${label}: the part read is transcribed`);
        } else {
          assert.equal(meeting.import_warning, undefined, label);
          assert.equal(stored.import_damaged, undefined, label);
          assert.ok(Math.abs(stored.duration_ms - lengthMs) < 300, `${label}: ${stored.duration_ms} ms`);
        }
      }
      assert.ok(fs.readFileSync(file).equals(before), `${label}: the source is untouched`);
    }
    const recordings = path.join(host.dataDir, 'recordings');
    assert.equal(fs.readdirSync(recordings).length, (await host.request('meeting.list', {})).length, 'a refused file leaves no folder');
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
