'use strict';
// Agent access end to end: the service's socket (off until enabled, closed to other users, token
// and permissions checked per request), the command-line program and an MCP client.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { openStore } = require('../src/store/db');
const { socketPath, tokenPath } = require('../src/agent/socket-path');
const { FakeHost, tempDir } = require('./fake-host');

const CLI = path.join(__dirname, '..', 'murlex-cli');

function cli(dataDir, args, env = {}) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [CLI, ...args], { env: { ...process.env, MURLEX_DATA_DIR: dataDir, ...env } });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('exit', (code) => resolve({ code, stdout, stderr, json: (() => { try { return JSON.parse(stdout); } catch (_) { return undefined; } })() }));
  });
}

function seeded() {
  const dir = tempDir();
  const store = openStore(dir);
  store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, summary, deleted_at, data, updated_at)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?)`).run('m1', 'Release plan review', Date.UTC(2026, 5, 1), 60000, '# Decisions', null, '{}', 1);
  store.close();
  return dir;
}

// One raw request line on a fresh connection; the reply line.
function rawRequest(where, line) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(where);
    let text = '';
    socket.setEncoding('utf8');
    socket.on('connect', () => socket.write(line));
    socket.on('data', (d) => {
      text += d;
      if (text.includes('\n')) { socket.destroy(); resolve(JSON.parse(text.slice(0, text.indexOf('\n')))); }
    });
    socket.on('error', reject);
  });
}

test('agent access: off by default, then read allowed and the rest refused, then off again', async () => {
  const dir = seeded();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    const initial = await host.request('agent.settings.get');
    assert.equal(initial.enabled, false);
    assert.equal(initial.status.ready, false);
    assert.ok(fs.existsSync(initial.skill_path), 'the skill file the page shows exists');
    assert.ok(fs.statSync(initial.cli_path).mode & 0o100, 'the CLI is executable');
    assert.equal(fs.existsSync(socketPath(dir)), false);
    const off = await cli(dir, ['status', '--no-start']);
    assert.equal(off.code, 2);
    assert.equal(off.json.running, false);

    const saved = await host.request('agent.settings.save', { enabled: true, permissions: { read: true } });
    assert.deepEqual(saved.status, { ready: true, error: null });
    assert.equal(fs.statSync(socketPath(dir)).mode & 0o777, 0o600);
    assert.equal(fs.statSync(path.dirname(socketPath(dir))).mode & 0o777, 0o700);
    assert.equal(fs.statSync(tokenPath(dir)).mode & 0o777, 0o600);

    const status = await cli(dir, ['status', '--no-start']);
    assert.equal(status.code, 0, status.stderr);
    assert.deepEqual(status.json.permissions, { read: true, infer: false, record: false });
    assert.equal(status.json.recording, null);

    const listed = await cli(dir, ['meetings']);
    assert.equal(listed.code, 0, listed.stderr);
    assert.deepEqual(listed.json.map((m) => [m.meeting_id, m.title]), [['m1', 'Release plan review']]);
    const found = await cli(dir, ['meetings', '--query', 'release']);
    assert.equal(found.code, 0, found.stderr);
    assert.ok(JSON.stringify(found.json).includes('m1'));
    const one = await cli(dir, ['meeting', 'm1']);
    assert.equal(one.code, 0, one.stderr);
    assert.equal(one.json.title, 'Release plan review');
    const missing = await cli(dir, ['meeting', 'nope']);
    assert.equal(missing.code, 1);

    for (const args of [['devices'], ['record', 'start'], ['infer', 'hello']]) {
      const refused = await cli(dir, args);
      assert.equal(refused.code, 1, args.join(' '));
      assert.match(refused.stderr, /does not allow agents to (record|infer)/, args.join(' '));
    }

    // Turning read off takes effect on the next request, without a restart.
    await host.request('agent.settings.save', { permissions: { read: false } });
    const now = await cli(dir, ['meetings']);
    assert.equal(now.code, 1);
    assert.match(now.stderr, /does not allow agents to read/);

    await host.request('agent.settings.save', { enabled: false });
    assert.equal(fs.existsSync(socketPath(dir)), false);
    assert.equal(fs.existsSync(tokenPath(dir)), false);
    assert.equal((await cli(dir, ['meetings'])).code, 2);
  } finally {
    await host.close();
  }
});

test('agent socket: token, request shape and size are checked before anything runs', async () => {
  const dir = seeded();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    await host.request('agent.settings.save', { enabled: true, permissions: { read: true, infer: true, record: true } });
    const where = socketPath(dir);
    const token = fs.readFileSync(tokenPath(dir), 'utf8').trim();
    const cases = [
      ['no token', JSON.stringify({ id: 1, method: 'status' }), 'unauthorized'],
      ['wrong token', JSON.stringify({ id: 2, token: 'x'.repeat(64), method: 'meetings.list' }), 'unauthorized'],
      ['not JSON', '{"id":3,', 'bad_request'],
      ['array', '[1,2]', 'bad_request'],
      ['unknown method', JSON.stringify({ id: 4, token, method: 'constructor' }), 'unknown_method'],
      ['params not an object', JSON.stringify({ id: 5, token, method: 'meetings.list', params: [1] }), 'bad_request'],
      ['too large', JSON.stringify({ id: 6, token, method: 'infer', params: { prompt: 'x'.repeat(1024 * 1024 + 10) } }), 'too_large'],
    ];
    for (const [name, line, code] of cases) {
      const reply = await rawRequest(where, `${line}\n`);
      assert.equal(reply.ok, false, name);
      assert.equal(reply.error.code, code, name);
    }
    const good = await rawRequest(where, `${JSON.stringify({ id: 'x', token, method: 'meetings.get', params: { meeting_id: 'm1' } })}\n`);
    assert.equal(good.ok, true);
    assert.equal(good.id, 'x');
    assert.equal(good.result.title, 'Release plan review');
  } finally {
    await host.close();
  }
  // A killed service leaves its socket behind; the next one replaces it.
  const again = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    assert.equal((await again.request('agent.settings.get')).status.ready, true);
    assert.equal((await cli(dir, ['status', '--no-start'])).code, 0);
  } finally {
    await again.close();
  }
});

test('another user cannot connect to the agent socket', async (t) => {
  if (process.getuid() !== 0 || spawnSync('setpriv', ['--version']).status !== 0) {
    t.skip('needs root and setpriv to run a process as another user');
    return;
  }
  const dir = seeded();
  fs.chmodSync(dir, 0o755);
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    await host.request('agent.settings.save', { enabled: true, permissions: { read: true } });
    const probe = `const s=require('net').createConnection(${JSON.stringify(socketPath(dir))});
      s.on('connect',()=>{console.log('connected');process.exit(0)});s.on('error',e=>{console.log(e.code);process.exit(0)});`;
    const other = spawnSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', process.execPath, '-e', probe], { encoding: 'utf8', timeout: 10000 });
    assert.equal(other.status, 0, other.stderr);
    assert.match(other.stdout.trim(), /^(EACCES|EPERM)$/);
  } finally {
    await host.close();
  }
});

test('a data folder too deep for a socket path: the socket goes to the user\'s runtime directory, found whatever TMPDIR says', async (t) => {
  const runtime = tempDir('murlex-run-');
  fs.chmodSync(runtime, 0o700);
  const open = tempDir('murlex-open-');
  fs.chmodSync(open, 0o777);
  const base = seeded();
  const dir = path.join(base, 'a-folder-name-that-is-quite-long'.repeat(3));
  fs.mkdirSync(dir);
  fs.renameSync(path.join(base, 'murlex.db'), path.join(dir, 'murlex.db'));
  t.after(() => { for (const folder of [runtime, open, base]) fs.rmSync(folder, { recursive: true, force: true }); });
  const env = { XDG_RUNTIME_DIR: runtime };
  const where = socketPath(dir, env);
  assert.equal(path.dirname(path.dirname(where)), runtime);
  // A runtime directory others may enter is not used.
  assert.ok(!socketPath(dir, { XDG_RUNTIME_DIR: open }).startsWith(open));

  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir, TMPDIR: tempDir(), ...env } });
  try {
    await host.request('agent.settings.save', { enabled: true, permissions: { read: true } });
    assert.ok(fs.lstatSync(where).isSocket());
    assert.equal(fs.statSync(path.dirname(where)).mode & 0o777, 0o700);
    const status = await cli(dir, ['status', '--no-start'], { ...env, TMPDIR: open });
    assert.equal(status.code, 0, status.stderr);
  } finally {
    await host.close();
  }
});

test('MCP: a client lists meetings when read is allowed and gets an error when it is not', async () => {
  const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
  const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
  const dir = seeded();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  const client = new Client({ name: 'murlex-test', version: '1.0.0' });
  try {
    await host.request('agent.settings.save', { enabled: true, permissions: { read: true } });
    await client.connect(new StdioClientTransport({ command: process.execPath, args: [CLI, 'mcp'], env: { ...process.env, MURLEX_DATA_DIR: dir } }));
    const names = (await client.listTools()).tools.map((tool) => tool.name).sort();
    assert.ok(names.includes('list_meetings') && names.includes('start_recording'), names.join());
    const listed = await client.callTool({ name: 'list_meetings', arguments: {} });
    assert.ok(!listed.isError, JSON.stringify(listed));
    assert.equal(JSON.parse(listed.content[0].text)[0].title, 'Release plan review');
    const refused = await client.callTool({ name: 'start_recording', arguments: {} });
    assert.equal(refused.isError, true);
    assert.match(refused.content[0].text, /does not allow agents to record/);
    await host.request('agent.settings.save', { permissions: { read: false } });
    const now = await client.callTool({ name: 'get_meeting', arguments: { meeting_id: 'm1' } });
    assert.equal(now.isError, true);
  } finally {
    await client.close();
    await host.close();
  }
});

test('agent recording goes through the main page and is announced to it', async () => {
  const dir = seeded();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  const asked = [];
  let finished = false;
  // The main page's side: answer every "desktop.action" with "desktop.complete".
  const answering = (async () => {
    while (!finished) {
      const line = await host.waitFor((m) => m.event && m.event.type === 'desktop.action' && !asked.includes(m.event.payload.requestId), 1000).catch(() => null);
      if (!line) continue;
      const { requestId, action, recording } = line.event.payload;
      asked.push(requestId);
      const result = action === 'agent-devices' ? [{ deviceId: 'usb-1', label: 'Desk microphone' }]
        : { meeting_id: 'm1', state: recording.action === 'stop' ? 'stopped' : recording.action === 'pause' ? 'paused' : 'recording', confirmed: true, seen: recording };
      await host.request('desktop.complete', { requestId, result });
    }
  })();
  try {
    await host.request('agent.settings.save', { enabled: true, permissions: { read: true, record: true } });
    const devices = await cli(dir, ['devices']);
    assert.equal(devices.code, 0, devices.stderr);
    assert.deepEqual(devices.json, [{ deviceId: 'usb-1', label: 'Desk microphone' }]);

    const started = await cli(dir, ['record', 'start', '--system', '--device', 'usb-1', '--title', 'Design review']);
    assert.equal(started.code, 0, started.stderr);
    assert.equal(started.json.state, 'recording');
    assert.deepEqual(started.json.seen, { action: 'start', audio_tracks: ['mic', 'system'], device_id: 'usb-1', title: 'Design review' });
    const announced = await host.waitForEvent('agent.recording');
    assert.equal(announced.event.payload.target, 'computer');
    assert.equal(announced.event.payload.state, 'recording');
    assert.equal(announced.event.payload.meeting.id, 'm1');
    assert.deepEqual(announced.event.payload.inputs, ['mic', 'system']);

    const stopped = await cli(dir, ['record', 'stop', '--meeting', 'm1']);
    assert.equal(stopped.code, 0, stopped.stderr);
    assert.equal(stopped.json.state, 'stopped');
    const bad = await cli(dir, ['record', 'start', '--no-mic']);
    assert.equal(bad.code, 1);
  } finally {
    finished = true;
    await answering;
    await host.close();
  }
});
