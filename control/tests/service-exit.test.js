'use strict';
// The service ends with its host's pipe, and the workers it started end with it: when the host
// closes the service's input, when the host is killed while the service writes to it, and when the
// host stops reading while the service's input stays open. A worker in the middle of a request
// (which reads no input until the request is done and takes no notice of SIGTERM) is ended too.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { FakeHost, tempDir } = require('./fake-host');
const { wavHeader } = require('../src/recording/wav');
const { within: bounded, poll, scaled } = require('./test-time');
const { gone } = require('./recording-helpers');

const STUBBORN = path.join(__dirname, 'stubborn-worker.js');
const EXIT_HOST = path.join(__dirname, 'exit-host.js');
// Bounds a failure only; a service that ends as it should takes a second or two.
const BOUND_MS = 15000;

const within = (promise, what, ms = BOUND_MS) => bounded(promise, what, ms);
// A process whose descriptors have closed may still be finishing its exit (its other threads, its
// memory) before it shows as ended; `what` names it if it never does.
const exited = (pid, what) => poll(() => gone(pid), { what, timeoutMs: BOUND_MS, every: 20 });

function quoted(text) {
  return `'${text.replace(/'/g, `'\\''`)}'`;
}

// A worker program whose life the test watches: its launcher opens a FIFO for writing and then
// becomes the worker (exec), so the worker itself holds that end. The test's reader hears the pid
// first, and the end of the stream once the worker is gone.
function watchedWorker(dir, command) {
  const fifo = path.join(dir, 'worker-alive');
  execFileSync('mkfifo', [fifo]);
  const bin = path.join(dir, 'worker');
  fs.writeFileSync(bin, `#!/bin/sh\nexec 9>${quoted(fifo)}\necho $$ >&9\nexec ${command.map(quoted).join(' ')} "$@"\n`, { mode: 0o755 });
  const stream = fs.createReadStream(fifo, { encoding: 'utf8' });
  let text = '';
  let pid = null;
  const started = new Promise((resolve, reject) => {
    stream.on('data', (chunk) => {
      text += chunk;
      if (pid === null && text.includes('\n')) resolve(pid = Number(text.trim()));
    });
    stream.on('error', reject);
  });
  const ended = new Promise((resolve) => stream.on('close', resolve));
  return {
    bin,
    started,
    ended,
    // After a failed case: no worker left running, no reader left waiting for one.
    release() {
      if (pid !== null && !gone(pid)) process.kill(pid, 'SIGKILL');
      try { fs.closeSync(fs.openSync(fifo, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK)); } catch (_) { /* no reader waits */ }
      stream.destroy();
    },
  };
}

// A second of quiet speech-band tone as the voice sample the engine decodes.
function writeClip(file) {
  const data = Buffer.alloc(16000 * 2);
  for (let i = 0; i < 16000; i += 1) data.writeInt16LE(Math.round(3000 * Math.sin((2 * Math.PI * 220 * i) / 16000)), i * 2);
  fs.writeFileSync(file, Buffer.concat([wavHeader(data.length), data]));
}

function clipDialog(clip) {
  return { 'dialog.open': () => ({ canceled: false, filePaths: [clip] }) };
}

const WORKERS = [
  { name: 'an engine stuck in a request', command: [process.execPath, STUBBORN], busy: true },
  { name: 'the real engine, idle after a decode', command: process.env.MURLEX_ENGINE_BIN ? [process.env.MURLEX_ENGINE_BIN] : null, busy: false },
];

for (const worker of WORKERS) {
  test(`the host closing the service's input ends the service and ${worker.name}`, { skip: !worker.command && 'no engine in this build' }, async () => {
    const dir = tempDir('murlex-exit-');
    const clip = path.join(dir, 'voice.wav');
    writeClip(clip);
    const watched = watchedWorker(dir, worker.command);
    const host = new FakeHost({ env: { MURLEX_ENGINE_BIN: watched.bin }, natives: clipDialog(clip) });
    try {
      host.notify('ready');
      const enrolled = host.raw('speaker-profile.enroll', { name: 'Ada' });
      const pid = await within(watched.started, 'the engine to start');
      // The idle engine has answered its decode; the stuck one never will.
      if (!worker.busy) await within(enrolled, 'the voice sample to be decoded');
      host.child.stdin.end();
      assert.deepEqual(await within(host.exited, 'the service to exit'), { code: 0, signal: null }, host.stderr);
      await within(watched.ended, 'the engine to end');
      await exited(pid, `engine ${pid} to be gone`);
      assert.doesNotMatch(host.stderr, /still closing/);
      // The request the engine held still got its one answer before the service ended.
      const reply = await within(enrolled, 'the enrolment to be answered');
      assert.ok(reply.result && reply.result.__murlex_error, JSON.stringify(reply));
    } finally {
      watched.release();
      host.child.kill('SIGKILL');
      fs.rmSync(host.dataDir, { recursive: true, force: true });
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}

test('a host killed while the service writes to it ends the service and its engine', async () => {
  const dir = tempDir('murlex-exit-');
  const dataDir = path.join(dir, 'data');
  const clip = path.join(dir, 'voice.wav');
  const log = path.join(dir, 'service.log');
  writeClip(clip);
  const watched = watchedWorker(dir, [process.execPath, STUBBORN]);
  // The service's standard error is the host's own (here a file); descriptor 3 is shared by this
  // test, the host and the service, so its end tells that the service is gone.
  const logFd = fs.openSync(log, 'w');
  const hostProcess = spawn(process.execPath, [EXIT_HOST], {
    stdio: ['ignore', 'pipe', logFd, 'pipe'],
    env: { ...process.env, MURLEX_DATA_DIR: dataDir, MURLEX_ENGINE_BIN: watched.bin, MURLEX_TEST_CLIP: clip },
  });
  fs.closeSync(logFd);
  const serviceGone = new Promise((resolve) => {
    hostProcess.stdio[3].on('error', () => {});
    hostProcess.stdio[3].on('close', resolve);
    hostProcess.stdio[3].resume();
  });
  let servicePid = null;
  try {
    const report = await within(new Promise((resolve) => {
      let text = '';
      hostProcess.stdout.setEncoding('utf8');
      hostProcess.stdout.on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(JSON.parse(text.slice(0, text.indexOf('\n'))));
      });
    }), 'the host to start the service');
    servicePid = report.service;
    const enginePid = await within(watched.started, 'the engine to start');
    const hostEnded = new Promise((resolve) => hostProcess.on('exit', resolve));
    hostProcess.kill('SIGKILL');
    await hostEnded;
    await within(serviceGone, 'the service to exit');
    await exited(servicePid, `service ${servicePid} to be gone`);
    await within(watched.ended, 'the engine to end');
    await exited(enginePid, `engine ${enginePid} to be gone`);
    const said = fs.readFileSync(log, 'utf8');
    assert.doesNotMatch(said, /still closing|unexpected:|unhandled:/, said);
  } finally {
    watched.release();
    hostProcess.kill('SIGKILL');
    if (servicePid !== null && !gone(servicePid)) process.kill(servicePid, 'SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a host that stops reading, its input to the service still open, ends the service and its engine at the next write', async () => {
  const dir = tempDir('murlex-exit-');
  const clip = path.join(dir, 'voice.wav');
  writeClip(clip);
  const watched = watchedWorker(dir, [process.execPath, STUBBORN]);
  const host = new FakeHost({ env: { MURLEX_ENGINE_BIN: watched.bin }, natives: clipDialog(clip) });
  try {
    host.notify('ready');
    host.raw('speaker-profile.enroll', { name: 'Ada' });
    const pid = await within(watched.started, 'the engine to start');
    // Both pipes the service writes to lose their reader; its input stays open.
    host.child.stdout.destroy();
    host.child.stderr.destroy();
    host.send({ id: host.nextId++, label: 'main', channel: 'app.version', payload: {} });
    assert.deepEqual(await within(host.exited, 'the service to exit'), { code: 0, signal: null });
    await within(watched.ended, 'the engine to end');
    await exited(pid, `engine ${pid} to be gone`);
  } finally {
    watched.release();
    host.child.kill('SIGKILL');
    fs.rmSync(host.dataDir, { recursive: true, force: true });
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// A service killed outright hears nothing more: its workers end with it by the system's doing, even
// one that is stopped (SIGSTOP) and so could never notice that its input has ended.
const KILLED_WITH = [
  { name: 'engine', env: 'MURLEX_ENGINE_BIN', start: (host) => host.raw('speaker-profile.enroll', { name: 'Ada' }) },
];

test('a service killed outright takes its stopped engine with it', { skip: !process.env.MURLEX_ENGINE_BIN && 'no engine in this build' }, async () => {
  for (const worker of KILLED_WITH) {
    const dir = tempDir('murlex-exit-');
    const clip = path.join(dir, 'voice.wav');
    writeClip(clip);
    const watched = watchedWorker(dir, [process.env[worker.env]]);
    const host = new FakeHost({ env: { [worker.env]: watched.bin }, natives: clipDialog(clip) });
    try {
      host.notify('ready');
      const answered = worker.start(host);
      const pid = await within(watched.started, `the ${worker.name} to start`);
      // Once it has answered, the worker is past its start-up and waits for its next request.
      await within(answered, `the ${worker.name} to answer`);
      process.kill(pid, 'SIGSTOP');
      host.child.kill('SIGKILL');
      assert.equal((await within(host.exited, 'the service to end')).signal, 'SIGKILL');
      await within(watched.ended, `the ${worker.name} to end with the service`);
      await exited(pid, `${worker.name} ${pid} to be gone`);
    } finally {
      watched.release();
      host.child.kill('SIGKILL');
      fs.rmSync(host.dataDir, { recursive: true, force: true });
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
});
