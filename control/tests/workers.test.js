'use strict';
// The worker supervisors against the real programs of this build.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { EngineWorker } = require('../src/workers/engine');
const { AudioAgent } = require('../src/workers/audio');
const { runProbe } = require('../src/workers/probe');
const { locateWorker } = require('../src/workers/locate');
const { tempDir } = require('./fake-host');

const engineProgram = process.env.MURLEX_ENGINE_BIN;
const sileroDir = process.env.MURLEX_SILERO_VAD_DIR;
const silero = sileroDir && path.join(sileroDir, 'silero_vad_v5.onnx');
const noEngine = !(engineProgram && silero) && 'no engine or VAD model in this build';

test('engine: replies in order, failures carry the engine text, the process stays', { skip: noEngine }, async () => {
  const worker = new EngineWorker({ name: 'speech', program: engineProgram });
  try {
    const answers = await Promise.allSettled([
      worker.request('vad.load', { path: silero }),
      worker.request('no.such-method'),
      worker.request('vad.load', { path: '/nonexistent/silero.onnx' }),
      worker.request('vad.reset'),
    ]);
    assert.deepEqual(answers.map((a) => a.status), ['fulfilled', 'rejected', 'rejected', 'fulfilled']);
    assert.equal(answers[1].reason.message, 'Unknown inference command');
    assert.ok(answers[2].reason.message.length > 0);
    assert.equal(worker.generation, 1, 'one process for all four');
  } finally {
    await worker.close();
  }
});

test('engine: a crash fails what was pending with a clear error and the next request restarts it', { skip: noEngine }, async () => {
  const crashes = [];
  const worker = new EngineWorker({ name: 'speech', program: engineProgram, onCrash: (info) => crashes.push(info) });
  try {
    await worker.request('vad.load', { path: silero });
    const first = worker.child;
    // Killed before the requests reach it: the one in flight and the queued one both fail.
    first.kill('SIGKILL');
    const pending = [worker.request('vad.reset'), worker.request('vad.reset')];
    for (const result of await Promise.allSettled(pending)) {
      assert.equal(result.status, 'rejected');
      assert.match(result.reason.message, /^The inference engine stopped unexpectedly \(signal SIGKILL\)$/);
    }
    assert.equal(crashes.length, 1);
    // The new process starts empty: the detector has to be loaded again.
    await assert.rejects(worker.request('vad.reset'), /Load VAD first/);
    assert.notEqual(worker.child, first);
    assert.equal(worker.generation, 2);
  } finally {
    await worker.close();
  }
});

test('engine: Silero VAD loads and segments through the supervisor', { skip: noEngine }, async () => {
  const worker = new EngineWorker({ name: 'speech', program: engineProgram });
  try {
    await worker.request('vad.load', { path: silero });
    const silence = Buffer.alloc(16000 * 2).toString('base64');
    const result = await worker.request('vad.feed', { sample_rate: 16000, pcm: silence, with_state: true });
    assert.equal(result.speech_detected, false);
    assert.deepEqual(result.segments, []);
  } finally {
    await worker.close();
  }
});

test('engine: a missing program fails each request at once', async () => {
  const worker = new EngineWorker({ name: 'speech', program: null });
  await assert.rejects(worker.request('vad.reset'), /The inference engine is not installed/);
});

test('audio agent: one-shot answers and error lines', { skip: !process.env.MURLEX_AUDIO_BIN && 'no audio agent in this build' }, async () => {
  const agent = new AudioAgent({ program: process.env.MURLEX_AUDIO_BIN });
  const permissions = await agent.permissions();
  assert.ok(['granted', 'denied'].includes(permissions.microphone));
  assert.equal(permissions.systemAudioSupported, true);
  await assert.rejects(agent.run([]), /^Error: Missing audio command$/);
  await assert.rejects(agent.run(['meeting-audio', '--stdin'], { input: '{"apps": {}, "excluded": 5}' }), (error) => error.message.length > 0);
});

test('probe: exit 0 is yes, 1 is no, anything else is no with its reason', async () => {
  const dir = tempDir();
  try {
    const script = (name, body) => {
      const file = path.join(dir, name);
      fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, { mode: 0o755 });
      return file;
    };
    const cases = [
      [script('yes', 'exit 0'), true, /^$/],
      [script('no', 'exit 1'), false, /cannot run AVX2/],
      [script('odd', 'exit 3'), false, /exit code 3/],
      [script('killed', 'kill -9 $$'), false, /signal SIGKILL/],
      [path.join(dir, 'missing'), false, /could not start/],
      [null, false, /not installed/],
    ];
    for (const [program, avx2, reason] of cases) {
      const answer = await runProbe(program);
      assert.equal(answer.avx2, avx2, String(program));
      assert.match(answer.reason, reason, String(program));
    }
    if (process.env.MURLEX_PROBE_BIN) assert.equal(typeof (await runProbe(process.env.MURLEX_PROBE_BIN)).avx2, 'boolean');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('workers are found beside the host: installed layout and build tree', () => {
  const dir = tempDir();
  try {
    const install = path.join(dir, 'install');
    const build = path.join(dir, 'build');
    for (const file of [path.join(install, 'murlex-engine'), path.join(build, 'engine', 'murlex-engine')]) {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, '', { mode: 0o755 });
    }
    fs.mkdirSync(path.join(build, 'host'));
    assert.equal(locateWorker('engine', { MURLEX_RESOURCES: install }), path.join(install, 'murlex-engine'));
    assert.equal(locateWorker('engine', { MURLEX_RESOURCES: path.join(build, 'host') }), path.join(build, 'host', '..', 'engine', 'murlex-engine'));
    assert.equal(locateWorker('engine', { MURLEX_ENGINE_BIN: '/x/engine', MURLEX_RESOURCES: install }), '/x/engine');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
