'use strict';
// The control pipe as the host relies on it, driven through a fake host.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('./fake-host');

test('start-up: the main window on "ready", the start-up record, then "startup.ready"', async () => {
  const host = new FakeHost();
  try {
    host.notify('ready');
    const create = await host.waitFor((m) => m.method === 'window.create');
    assert.deepEqual(create.args, { label: 'main' });
    const record = await host.request('app.initialize');
    for (const key of ['models', 'meetings', 'workspaces', 'speaker_profiles']) assert.ok(Array.isArray(record[key]), key);
    assert.equal(typeof record.device.weak, 'boolean');
    assert.equal(typeof record.device.avx2, 'boolean');
    const ready = await host.waitForEvent('startup.ready');
    assert.equal(ready.target, 'main');
    assert.match(await host.request('app.version'), /^\d+\.\d+\.\d+/);
    assert.equal(host.nativeCalls.filter((m) => m.method === 'window.create').length, 1, 'the main window is asked for once');
  } finally {
    assert.deepEqual(await host.close(), { code: 0, signal: null });
  }
});

test('the main window is asked for before the host says "ready", while the service still loads', async () => {
  const host = new FakeHost();
  try {
    const create = await host.waitFor((m) => m.method === 'window.create');
    assert.deepEqual(create.args, { label: 'main' });
    host.notify('ready');
    assert.equal(typeof await host.request('app.version'), 'string');
    assert.equal(host.nativeCalls.filter((m) => m.method === 'window.create').length, 1);
  } finally {
    await host.close();
  }
});

test('--reset-onboarding opens the main page with its query; --background hides it', async () => {
  const host = new FakeHost({ args: ['--reset-onboarding', '--background'], natives: { 'window.hide': () => null } });
  try {
    host.notify('ready');
    const create = await host.waitFor((m) => m.method === 'window.create');
    assert.deepEqual(create.args, { label: 'main', query: { resetOnboarding: '1' } });
    await host.waitFor((m) => m.method === 'window.hide');
  } finally {
    await host.close();
  }
});

test('bad input gets one clear answer per request and the service keeps running', async () => {
  const host = new FakeHost();
  try {
    host.send('this is not json');
    host.send('[1,2,3]');
    host.send({ unknown: 'shape' });
    const cases = [
      ['no.such-channel', {}, 'error.unknown_channel'],
      ['metrics.record', { app_duration_ms: 'soon' }, 'error.invalid_payload'],
      ['metrics.record', { app_duration_ms: -5 }, 'error.invalid_payload'],
      ['metrics.record', 'a string payload', 'error.invalid_payload'],
    ];
    for (const [channel, payload, code] of cases) {
      await assert.rejects(host.request(channel, payload), (error) => error.code === code && typeof error.detail === 'string', channel);
    }
    let deep = {};
    for (let i = 0; i < 1000; i += 1) deep = { deep };
    // Refused as any other bad payload is: a worded error object the page can read.
    const reply = await host.raw('metrics.record', deep);
    assert.equal(reply.result && reply.result.__murlex_error && reply.result.__murlex_error.code, 'error.invalid_payload');
    assert.deepEqual(await host.request('metrics.record', { app_duration_ms: 1200 }), {
      meeting_count: 0, meeting_duration_ms: 0, summary_characters: 0, subtitle_characters: 0, sessions: 1, app_duration_ms: 1200,
    });
    const ids = host.lines.filter((m) => Object.hasOwn(m, 'id')).map((m) => m.id);
    assert.equal(new Set(ids).size, ids.length, 'one reply per request');
  } finally {
    assert.deepEqual(await host.close(), { code: 0, signal: null });
  }
});

test('quitting: closing the main window or the session asks the host to quit; other windows do not', async () => {
  const host = new FakeHost();
  try {
    host.notify('window.close', { label: 'floating-caption' });
    host.notify('window.close', { label: 'main' });
    await host.waitFor((m) => m.method === 'app.quit');
    host.notify('app.quit');
    await host.waitFor((m) => m.method === 'app.quit' && m.native !== host.nativeCalls.find((c) => c.method === 'app.quit').native);
    assert.equal(host.nativeCalls.filter((m) => m.method === 'app.quit').length, 2);
    // Host notifications are never answered.
    assert.equal(host.lines.filter((m) => Object.hasOwn(m, 'id')).length, 0);
  } finally {
    await host.close();
  }
});

test('a failed native call does not stop the service', async () => {
  const host = new FakeHost({ natives: { 'window.create': () => { throw new Error('Window already exists'); } } });
  try {
    host.notify('ready');
    await host.waitFor((m) => m.method === 'window.create');
    assert.equal(await host.request('app.version').then((v) => typeof v), 'string');
    host.notify('app.activate');
    await host.waitFor((m) => m.method === 'window.focus');
  } finally {
    assert.deepEqual(await host.close(), { code: 0, signal: null });
  }
});

test('a service that cannot open its store still opens the window and says why', async () => {
  const dir = tempDir();
  const notAFolder = path.join(dir, 'file');
  fs.writeFileSync(notAFolder, 'x');
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: path.join(notAFolder, 'Murlex') } });
  try {
    host.notify('ready');
    await host.waitFor((m) => m.method === 'window.create');
    await assert.rejects(host.request('app.initialize'), (error) => error.code === 'error.service.start_failed' && /could not start/.test(error.detail));
  } finally {
    assert.equal((await host.close()).code, 0);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
