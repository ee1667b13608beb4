'use strict';
// Permissions through the audio agent, the desktop's settings program, agent access settings, and
// the clipboard and file-manager hand-offs, through a fake host. A stand-in agent answers as the
// real one does, with the microphone switch taken from the environment.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('./fake-host');
const { scaled } = require('./test-time');

function fakePrograms(dir) {
  const agent = path.join(dir, 'murlex-audio');
  fs.writeFileSync(agent, `#!/bin/sh
case "$1" in
  permissions) echo "{\\"microphone\\":\\"$FAKE_MIC\\",\\"screen\\":\\"granted\\",\\"systemAudioSupported\\":true}" ;;
  request-screen) echo true ;;
  request-microphone) if [ "$FAKE_MIC" = granted ]; then echo true; else echo false; fi ;;
  *) echo '{"message":"Select an audio input","type":"error"}'; exit 1 ;;
esac
`, { mode: 0o755 });
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'gnome-control-center'), `#!/bin/sh\necho "$@" >> "${path.join(dir, 'opened.txt')}"\n`, { mode: 0o755 });
  return { agent, bin, opened: path.join(dir, 'opened.txt') };
}

async function eventually(check, timeoutMs = 3000) {
  const until = Date.now() + scaled(timeoutMs);
  for (;;) {
    try { return check(); } catch (error) { if (Date.now() > until) throw error; }
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

test('permissions: the microphone switch through the agent, system audio always granted, settings opened or a clear refusal', async () => {
  const dir = tempDir();
  const programs = fakePrograms(dir);
  for (const mic of ['granted', 'denied']) {
    const host = new FakeHost({ env: { MURLEX_AUDIO_BIN: programs.agent, FAKE_MIC: mic, PATH: `${programs.bin}:/usr/bin:/bin` } });
    try {
      assert.deepEqual(await host.request('permissions.status'),
        { microphone: mic, screen: 'granted', systemAudioSupported: true, systemAudioCapture: 'monitor-source' });
      assert.equal(await host.request('permissions.request-microphone'), mic === 'granted');
      assert.equal(await host.request('permissions.request-screen'), true);
    } finally {
      await host.close();
    }
  }

  const host = new FakeHost({ env: { MURLEX_AUDIO_BIN: programs.agent, FAKE_MIC: 'granted', PATH: `${programs.bin}:/usr/bin:/bin` } });
  try {
    assert.equal(await host.request('permissions.open-microphone-settings'), true);
    assert.equal(await host.request('permissions.open-screen-settings'), true);
    await eventually(() => assert.deepEqual(fs.readFileSync(programs.opened, 'utf8').trim().split('\n').sort(), ['privacy', 'sound']));
  } finally {
    await host.close();
  }

  // No settings program and no agent: clear errors, and the service keeps answering.
  const bare = tempDir();
  const lonely = new FakeHost({ env: { MURLEX_AUDIO_BIN: path.join(bare, 'missing-agent'), PATH: bare } });
  try {
    await assert.rejects(lonely.request('permissions.open-microphone-settings'),
      (error) => error.code === 'error.permissions.settings_unavailable' && /gnome-control-center/.test(error.detail));
    await assert.rejects(lonely.request('permissions.status'),
      (error) => error.code === 'error.permissions.unavailable' && /audio agent/.test(error.detail));
    assert.equal(typeof (await lonely.request('app.version')), 'string');
  } finally {
    await lonely.close();
    fs.rmSync(bare, { recursive: true, force: true });
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('agent settings are stored and checked; the MCP configuration names the data directory', async () => {
  const dataDir = tempDir();
  let host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
  try {
    const first = await host.request('agent.settings.get');
    assert.deepEqual({ enabled: first.enabled, permissions: first.permissions, status: first.status },
      { enabled: false, permissions: { read: false, infer: false, record: false }, status: { ready: false, error: null } });
    assert.equal(first.mcp.env.MURLEX_DATA_DIR, dataDir);
    assert.ok(path.isAbsolute(first.skill_path) && path.isAbsolute(first.cli_path));

    const saved = await host.request('agent.settings.save', { enabled: true, permissions: { read: true, infer: true, record: true } });
    assert.deepEqual([saved.enabled, saved.permissions], [true, { read: true, infer: true, record: true }]);
    for (const [payload, pattern] of [
      [{ enabled: 'yes' }, /enabled: expected true or false/],
      [{ permissions: { read: 1 } }, /read: expected true or false/],
      [{ permissions: { delete: true } }, /permissions\.delete: unknown permission/],
      [{ permissions: [true] }, /permissions: expected an object/],
    ]) {
      await assert.rejects(host.request('agent.settings.save', payload), (error) => error.code === 'error.invalid_payload' && pattern.test(error.detail));
    }
    await host.close();
    host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
    const again = await host.request('agent.settings.get');
    assert.deepEqual([again.enabled, again.permissions], [true, { read: true, infer: true, record: true }]);
  } finally {
    await host.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('copying text and showing an item go through the host; bad payloads and host failures are clear', async () => {
  const host = new FakeHost({
    natives: {
      'shell.copyText': (args) => { if (args.text === 'fail') throw new Error('clipboard busy'); return true; },
      'shell.showItem': () => true,
    },
  });
  try {
    assert.equal(await host.request('share.copy-text', { text: 'Ready · 准备好' }, 'main'), true);
    assert.deepEqual(host.nativeCalls.find((m) => m.method === 'shell.copyText').args, { text: 'Ready · 准备好', label: 'main' });
    assert.equal(await host.request('shell.showItem', { path: '/tmp/a.wav' }), true);
    assert.deepEqual(host.nativeCalls.find((m) => m.method === 'shell.showItem').args, { path: '/tmp/a.wav' });
    // The pages' bridge sends the bare path.
    assert.equal(await host.request('shell.showItem', '/tmp/b model/.murlex.json'), true);
    assert.deepEqual(host.nativeCalls.filter((m) => m.method === 'shell.showItem').at(-1).args, { path: '/tmp/b model/.murlex.json' });
    const refused = [
      ['share.copy-text', { text: 5 }, 'error.invalid_payload'],
      ['share.copy-text', {}, 'error.invalid_payload'],
      ['share.copy-text', { text: 'fail' }, 'error.share.copy_failed'],
      ['shell.showItem', { path: 'notes/a.wav' }, 'error.invalid_payload'],
      ['shell.showItem', { path: '' }, 'error.invalid_payload'],
      ['shell.showItem', 'notes/a.wav', 'error.invalid_payload'],
      ['shell.showItem', '', 'error.invalid_payload'],
      ['shell.showItem', 42, 'error.invalid_payload'],
    ];
    for (const [channel, payload, code] of refused) {
      await assert.rejects(host.request(channel, payload), (error) => error.code === code, `${channel} ${JSON.stringify(payload)}`);
    }
  } finally {
    await host.close();
  }
});
