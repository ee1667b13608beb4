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
const os = require('node:os');
const { FakeHost, tempDir, until } = require('./fake-host');
const { MAX_CONNECTIONS } = require('../src/agent/server');
const texts = require('../src/agent/texts');
// What an agent reads when local access is off, in the English a data folder with no kept language gets.
const ACCESS_OFF = texts.accessOff('en');
const { writeAccess } = require('../src/agent/socket-path');
const { SoundServer } = require('./sound-server');
const { missing: recordingMissing, startService, waitForFinals } = require('./recording-helpers');
const { scaled, within } = require('./test-time');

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
  // An English interface, as the host keeps it for the service (the socket words its refusals in it).
  fs.writeFileSync(path.join(dir, 'interface-locale'), 'en\n');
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
    assert.deepEqual(off.json, { local_access: 'off', message: ACCESS_OFF });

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
      assert.match(refused.stderr, /does not allow agents to (control recording|run inference)/, args.join(' '));
    }

    // Turning read off takes effect on the next request, without a restart.
    await host.request('agent.settings.save', { permissions: { read: false } });
    const now = await cli(dir, ['meetings']);
    assert.equal(now.code, 1);
    assert.match(now.stderr, /does not allow agents to read meetings/);

    await host.request('agent.settings.save', { enabled: false });
    assert.equal(fs.existsSync(socketPath(dir)), false);
    assert.equal(fs.existsSync(tokenPath(dir)), false);
    const after = await cli(dir, ['meetings']);
    assert.equal(after.code, 2);
    assert.equal(after.stderr, `${ACCESS_OFF}\n`);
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
      // A bad call is told apart from a failure: missing and mistyped arguments are the caller's.
      ['argument missing', JSON.stringify({ id: 7, token, method: 'meetings.get' }), 'bad_request'],
      ['argument of the wrong type', JSON.stringify({ id: 8, token, method: 'meetings.list', params: { limit: 'ten' } }), 'bad_request'],
      ['argument out of range', JSON.stringify({ id: 9, token, method: 'meetings.list', params: { limit: 0 } }), 'bad_request'],
      ['empty argument', JSON.stringify({ id: 10, token, method: 'meetings.get', params: { meeting_id: '' } }), 'bad_request'],
      ['no such meeting', JSON.stringify({ id: 11, token, method: 'meetings.get', params: { meeting_id: 'nope' } }), 'not_found'],
    ];
    for (const [name, line, code] of cases) {
      const reply = await rawRequest(where, `${line}\n`);
      assert.equal(reply.ok, false, name);
      assert.equal(reply.error.code, code, name);
      assert.ok(reply.error.message, name);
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
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  try {
    await host.request('agent.settings.save', { enabled: true, permissions: { read: true } });
    // The data folder is closed to others anyway: opened here, the socket's own folder refuses.
    fs.chmodSync(dir, 0o755);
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

test('a second service on the same data folder leaves the first one\'s socket and token alone, and takes over once it ends', async () => {
  const dir = seeded();
  const first = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  let second;
  let third;
  try {
    await first.request('agent.settings.save', { enabled: true, permissions: { read: true } });
    const token = fs.readFileSync(tokenPath(dir), 'utf8');

    second = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
    const seen = await second.request('agent.settings.get');
    assert.equal(seen.enabled, true);
    assert.equal(seen.status.ready, false);
    assert.match(seen.status.error, /Another Murlex service is using this data folder/);
    assert.match(second.stderr, /another Murlex service is using the data folder/);
    // Saving in the second one, on or off, changes nothing the first one serves.
    await second.request('agent.settings.save', { enabled: true, permissions: { read: true } });
    await second.request('agent.settings.save', { enabled: false });
    await second.request('agent.settings.save', { enabled: true });
    assert.equal(fs.readFileSync(tokenPath(dir), 'utf8'), token);
    assert.equal((await second.close()).code, 0);
    second = null;
    assert.equal(fs.readFileSync(tokenPath(dir), 'utf8'), token, 'the second one ending takes nothing away');
    const status = await cli(dir, ['status', '--no-start']);
    assert.equal(status.code, 0, status.stderr);

    // A relaunch: the new service starts while the old one still runs, and serves once it ended.
    third = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
    assert.equal((await third.request('agent.settings.get')).status.ready, false);
    await first.close();
    await until(async () => (await third.request('agent.settings.get')).status.ready, 'the new service serving agents');
    assert.notEqual(fs.readFileSync(tokenPath(dir), 'utf8'), token);
    const after = await cli(dir, ['status', '--no-start']);
    assert.equal(after.code, 0, after.stderr);
  } finally {
    for (const host of [second, third, first]) if (host) await host.close();
  }
});

test('clients that connect and say nothing are closed when idle, so they cannot keep agents out', async () => {
  const dir = seeded();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir, MURLEX_AGENT_IDLE_MS: '300' } });
  const sockets = [];
  try {
    await host.request('agent.settings.save', { enabled: true, permissions: { read: true } });
    const where = socketPath(dir);
    const token = fs.readFileSync(tokenPath(dir), 'utf8').trim();
    // Every place taken: silent clients, one trickling a line that never ends, and one that asks
    // once and then keeps the connection open.
    const closed = [];
    for (let i = 0; i < MAX_CONNECTIONS; i += 1) {
      const socket = net.createConnection(where);
      socket.setEncoding('utf8');
      let replies = '';
      socket.on('data', (d) => { replies += d; });
      socket.on('error', () => {});
      closed.push(new Promise((resolve) => socket.on('close', () => resolve(replies))));
      await new Promise((resolve) => socket.on('connect', resolve));
      if (i === 0) socket.write('{"id": 1, "tok');
      if (i === 1) socket.write(JSON.stringify({ id: 7, token, method: 'status' }) + '\n');
      sockets.push(socket);
    }
    // The bound only ends a failing run: idle connections are closed within a fraction of it.
    const replies = await within(Promise.all(closed), 'the idle connections to be closed', 20000);
    assert.equal(JSON.parse(replies[1]).id, 7, 'a request is answered before its connection goes idle');
    assert.equal(JSON.parse(replies[1]).ok, true);
    assert.deepEqual(replies.filter((text, i) => i !== 1), Array(MAX_CONNECTIONS - 1).fill(''));
    const status = await cli(dir, ['status', '--no-start']);
    assert.equal(status.code, 0, status.stderr);
    assert.equal(status.json.running, true);
  } finally {
    for (const socket of sockets) socket.destroy();
    await host.close();
  }
});

test('many clients that connect and say nothing never keep an agent out: the one idle longest makes room', async (t) => {
  const dir = seeded();
  // The idle limit stays the real one: room is made as a new client comes, not when it runs out.
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  const sockets = [];
  t.after(async () => {
    for (const socket of sockets) socket.destroy();
    await host.close();
  });
  await host.request('agent.settings.save', { enabled: true, permissions: { read: true, record: true } });
  const where = socketPath(dir);
  const token = fs.readFileSync(tokenPath(dir), 'utf8').trim();
  const closed = [];
  const open = async () => {
    const socket = net.createConnection(where);
    socket.on('error', () => {});
    const ended = new Promise((resolve) => socket.on('close', resolve));
    await new Promise((resolve) => socket.on('connect', resolve));
    sockets.push(socket);
    return { socket, ended };
  };
  const silent = [];
  for (let i = 0; i < MAX_CONNECTIONS + 4; i += 1) silent.push(await open());
  // Each newcomer past the limit took the place of the oldest silent one.
  await Promise.all(silent.slice(0, 4).map((client) => client.ended));
  for (const client of silent.slice(4)) assert.equal(client.socket.destroyed, false);
  for (let i = 0; i < 3; i += 1) {
    const status = await cli(dir, ['status', '--no-start']);
    assert.equal(status.code, 0, status.stderr);
    assert.equal(status.json.running, true);
  }

  // Clients with a request running keep their places: with every place waiting on the main
  // window (which does not answer here), a newcomer is told that Murlex is busy.
  for (const client of silent) client.socket.destroy();
  await Promise.all(silent.map((client) => client.ended));
  const waiting = [];
  for (let i = 0; i < MAX_CONNECTIONS; i += 1) {
    const client = await open();
    const asked = host.watch((m) => m.event && m.event.type === 'desktop.action');
    client.socket.write(JSON.stringify({ id: i, token, method: 'devices' }) + '\n');
    await asked.seen;
    waiting.push(client);
  }
  const refused = await rawRequest(where, JSON.stringify({ id: 'late', token, method: 'status' }) + '\n');
  assert.equal(refused.ok, false);
  assert.equal(refused.error.code, 'busy');
  assert.equal(refused.error.message, 'Murlex is answering too many agent requests at once. Try again shortly.');
  for (const client of waiting) assert.equal(client.socket.destroyed, false);
});

// Arguments are checked before a call reaches the main window: a wrong one is refused at once,
// with its code and a reason in the interface language, whether a main page answers or its window
// is gone. What the call would meet in the recording's state (nothing recording, another meeting)
// is answered without the window too.
test('wrong agent arguments never reach the main window: refused at once with their code, with and without a main page', async (t) => {
  const dir = seeded();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  // A main page that answers every action: only calls that reach it are answered by it.
  let answering = true;
  let stopPage;
  const page = (async () => {
    while (answering) {
      const asked = host.watch((m) => m.event && m.event.type === 'desktop.action');
      const line = await Promise.race([asked.seen, new Promise((resolve) => { stopPage = resolve; })]);
      asked.stop();
      if (!line) break;
      const { requestId, recording } = line.event.payload;
      await host.request('desktop.complete', { requestId, result: { meeting_id: 'm-new', state: 'recording', confirmed: true, seen: recording } });
    }
  })();
  t.after(async () => {
    answering = false;
    if (stopPage) stopPage(null);
    await page;
    await host.close();
  });
  await host.request('agent.settings.save', { enabled: true, permissions: { read: true, record: true } });
  const where = socketPath(dir);
  const token = fs.readFileSync(tokenPath(dir), 'utf8').trim();
  const publish = (locale) => host.request('desktop.publish', { ready: true, phase: 'idle', locale, captions: [] });

  // The reply to one call; the call fails the test at once if it reaches the main window.
  async function refusedBefore(method, params) {
    const reached = host.watch((m) => m.event && m.event.type === 'desktop.action');
    try {
      const reply = await Promise.race([
        rawRequest(where, `${JSON.stringify({ id: 1, token, method, params })}\n`),
        reached.seen.then(() => { throw new Error(`${method} ${JSON.stringify(params).slice(0, 80)} reached the main window`); }),
      ]);
      assert.equal(reply.ok, false, `${method}: ${JSON.stringify(reply)}`);
      return reply.error;
    } finally {
      reached.stop();
    }
  }

  const cases = [
    ['recording.start', { title: 42 }, 'bad_request', 'title must be text.'],
    ['recording.start', { title: 'x'.repeat(600) }, 'bad_request', 'title must be at most 500 characters long.'],
    ['recording.start', { audio_tracks: [] }, 'bad_request', 'audio_tracks must be a list of one or more of "mic", "system", each at most once.'],
    ['recording.start', { audio_tracks: ['mic', 'mic'] }, 'bad_request', 'audio_tracks must be a list of one or more of "mic", "system", each at most once.'],
    ['recording.start', { audio_tracks: 'mic' }, 'bad_request', 'audio_tracks must be a list of one or more of "mic", "system", each at most once.'],
    ['recording.start', { device_id: 7 }, 'bad_request', 'device_id must be text.'],
    ['recording.stop', { meeting_id: '' }, 'bad_request', 'meeting_id must not be empty.'],
    ['recording.pause', { meeting_id: 5 }, 'bad_request', 'meeting_id must be text.'],
    ['recording.stop', {}, 'not_recording', 'No recording is in progress.'],
    ['recording.resume', { meeting_id: 'm1' }, 'not_recording', 'No recording is in progress.'],
    ['meetings.get', {}, 'bad_request', 'The argument meeting_id is missing.'],
    ['meetings.get', { meeting_id: 'nope' }, 'not_found', 'This meeting was not found. It may have been deleted.'],
    ['meetings.list', { limit: 2.5 }, 'bad_request', 'limit must be a whole number.'],
    ['meetings.list', { limit: 501 }, 'bad_request', 'limit must be between 1 and 500.'],
    ['meetings.list', { query: ['release'] }, 'bad_request', 'query must be text.'],
  ];
  const run = async (when) => {
    for (const [method, params, code, message] of cases) {
      const error = await refusedBefore(method, params);
      assert.deepEqual(error, { code, message }, `${when}: ${method} ${JSON.stringify(params).slice(0, 80)}`);
    }
  };
  await run('with a main page');
  // A right call does reach the page (the checks refuse only what is wrong).
  const good = await rawRequest(where, `${JSON.stringify({ id: 2, token, method: 'recording.start', params: { title: 'Standup', audio_tracks: ['system', 'mic'] } })}\n`);
  assert.equal(good.ok, true, JSON.stringify(good));
  assert.deepEqual(good.result.seen, { action: 'start', title: 'Standup', audio_tracks: ['system', 'mic'] });

  // In the interface language, as every other agent text.
  await publish('de');
  assert.deepEqual(await refusedBefore('recording.start', { title: 42 }), { code: 'bad_request', message: 'title muss ein Text sein.' });
  assert.deepEqual(await refusedBefore('meetings.get', { meeting_id: 'nope' }),
    { code: 'not_found', message: 'Dieses Meeting wurde nicht gefunden. Es wurde möglicherweise gelöscht.' });
  await publish('en');

  // The main window is gone: the same calls get the same answers, at once.
  host.notify('window.closed', { label: 'main' });
  await host.request('desktop.preferences.get');
  await run('without a main window');
  const none = await rawRequest(where, `${JSON.stringify({ id: 3, token, method: 'recording.start', params: { title: 'Standup' } })}\n`);
  assert.equal(none.error.code, 'unavailable');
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
    assert.match(refused.content[0].text, /does not allow agents to control recording/);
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

    // This page only says it started: nothing records, so a stop is refused without asking it.
    const actions = () => host.events.filter((line) => line.event.type === 'desktop.action').length;
    const asked = actions();
    const stopped = await cli(dir, ['record', 'stop', '--meeting', 'm1']);
    assert.equal(stopped.code, 1);
    assert.equal(stopped.stderr.trim(), 'No recording is in progress.');
    assert.equal(actions(), asked);
    const bad = await cli(dir, ['record', 'start', '--no-mic']);
    assert.equal(bad.code, 1);
  } finally {
    finished = true;
    await answering;
    await host.close();
  }
});

// The main page's side of agent recording, as desktop-controls.js does it: the capture is prepared
// with the page's own microphone choice (the system default here), then the meeting starts.
function mainPage(host) {
  let finished = false;
  const handled = new Set();
  const done = (async () => {
    while (!finished) {
      const line = await host.waitFor((m) => m.event && m.event.type === 'desktop.action' && !handled.has(m.event.payload.requestId), 500).catch(() => null);
      if (!line) continue;
      const { requestId, action, recording } = line.event.payload;
      handled.add(requestId);
      const answer = { requestId };
      try {
        if (action === 'agent-devices') answer.result = await host.request('native-audio.devices', {});
        else if (action === 'agent-recording' && recording.action === 'start') {
          const tracks = recording.audio_tracks || ['mic'];
          await host.request('native-audio.prepare', { mic: tracks.includes('mic'), system: tracks.includes('system'), deviceId: '', preview: false });
          const meeting = await host.request('meeting.start', { ...recording, agent_control: true, audio_tracks: tracks });
          await host.request('native-audio.start', { meeting_id: meeting.id });
          answer.result = { meeting_id: meeting.id, state: 'recording', confirmed: true };
        } else if (action === 'agent-recording' && recording.action === 'stop') {
          await host.request('native-audio.stop', {});
          const meeting = await host.request('meeting.stop', { meeting_id: recording.meeting_id });
          answer.result = { meeting_id: meeting.id, state: 'stopped', confirmed: true };
        }
      } catch (error) {
        answer.error = error.detail || error.message;
      }
      await host.request('desktop.complete', answer);
    }
  })();
  return { stop: async () => { finished = true; await done; } };
}

test('MCP as the user sets it up: the copied configuration runs, lists tools, and records from the microphone the agent chose', { skip: recordingMissing, timeout: scaled(120000) }, async (t) => {
  const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
  const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
  const server = await new SoundServer().start();
  // A second microphone that hears what plays on the speakers: speech played there reaches the
  // recording only when the capture uses this microphone and not the default one.
  server.pactl('load-module', 'module-remap-source', 'master=speakers.monitor', 'source_name=deskmic', 'source_properties=device.description=Desk-Microphone');
  // Started as the host starts it from the build: MURLEX_RESOURCES is the host's own folder, which
  // holds neither the command-line program nor the skill file.
  const hostFolder = tempDir('murlex-host-');
  const host = startService(server, { env: { MURLEX_RESOURCES: hostFolder } });
  const page = mainPage(host);
  const client = new Client({ name: 'murlex-test', version: '1.0.0' });
  t.after(async () => {
    await client.close();
    await page.stop();
    await host.close();
    await server.stop();
    fs.rmSync(hostFolder, { recursive: true, force: true });
  });

  const settings = await host.request('agent.settings.save', { enabled: true, permissions: { read: true, infer: true, record: true } });
  assert.equal(settings.status.ready, true);
  // What "Copy MCP configuration" puts on the clipboard, read back as an MCP client reads it.
  const copied = JSON.parse(JSON.stringify({ mcpServers: { murlex: settings.mcp } }, null, 2)).mcpServers.murlex;
  assert.ok(fs.statSync(copied.command).mode & 0o100, `${copied.command} is a program`);
  for (const arg of copied.args.filter((a) => a.includes(path.sep))) assert.ok(fs.existsSync(arg), `${arg} exists`);
  assert.ok(copied.args.includes(settings.cli_path));
  assert.ok(fs.existsSync(settings.cli_path) && fs.existsSync(settings.skill_path));
  assert.equal(copied.env.MURLEX_DATA_DIR, host.dataDir);
  // The client's own environment, as a desktop MCP client starts servers (no NODE_PATH, no cwd).
  await client.connect(new StdioClientTransport({ command: copied.command, args: copied.args, env: copied.env, cwd: os.tmpdir() }));

  const names = (await client.listTools()).tools.map((tool) => tool.name).sort();
  assert.deepEqual(names, ['get_meeting', 'infer', 'list_devices', 'list_meetings', 'pause_recording', 'resume_recording', 'start_recording', 'status', 'stop_recording']);
  const listed = await client.callTool({ name: 'list_devices', arguments: {} });
  assert.ok(!listed.isError, JSON.stringify(listed));
  const desk = JSON.parse(listed.content[0].text).find((device) => device.label === 'Desk-Microphone');
  assert.ok(desk, listed.content[0].text);

  const started = await client.callTool({ name: 'start_recording', arguments: { audio_tracks: ['mic'], device_id: desk.deviceId, title: 'Desk check' } });
  assert.ok(!started.isError, JSON.stringify(started));
  const { meeting_id: meetingId, state } = JSON.parse(started.content[0].text);
  assert.equal(state, 'recording');
  await server.play(server.speech('speech.wav', 'Hello world, this is the desk microphone speaking.'), 'speakers');
  await waitForFinals(host, meetingId, ['mic']);
  // The status names the meeting being recorded.
  const during = await client.callTool({ name: 'status', arguments: {} });
  assert.deepEqual(JSON.parse(during.content[0].text).recording, { meeting_id: meetingId, title: 'Desk check', paused: false });
  const stopped = await client.callTool({ name: 'stop_recording', arguments: { meeting_id: meetingId } });
  assert.equal(JSON.parse(stopped.content[0].text).state, 'stopped');

  const record = await host.request('meeting.get', { meeting_id: meetingId });
  assert.equal(record.title, 'Desk check');
  assert.ok(record.segments.length > 0 && record.segments.every((s) => s.track === 'mic' && /^hello( world)?( hello( world)?)*$/.test(s.text)));
});

// Failures reach the agent worded in the interface language, never as catalogue keys: the audio
// worker here is a program that fails at once, so the devices list and a start really fail.
test('agent failures are worded in the interface language; arguments a tool lacks are refused', async (t) => {
  const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
  const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
  const dir = seeded();
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir, MURLEX_AUDIO_BIN: '/bin/false' } });
  const page = mainPage(host);
  const client = new Client({ name: 'murlex-test', version: '1.0.0' });
  t.after(async () => {
    await client.close();
    await page.stop();
    await host.close();
  });
  await host.request('agent.settings.save', { enabled: true, permissions: { read: true, record: true } });
  await client.connect(new StdioClientTransport({ command: process.execPath, args: [CLI, 'mcp'], env: { ...process.env, MURLEX_DATA_DIR: dir } }));
  const CJK = /[\u3040-\u30ff\u3400-\u9fff\uac00-\ud7af]/;
  const publish = (locale) => host.request('desktop.publish', { ready: true, phase: 'idle', locale, captions: [] });

  const cases = [
    ['en', 'list_devices', {}, /^No microphone/],
    ['en', 'start_recording', { audio_tracks: ['mic'] }, /microphone/i],
    ['de', 'list_devices', {}, /Mikrofon/],
    ['zh', 'list_devices', {}, /^未检测到麦克风设备/],
  ];
  for (const [locale, name, args, expected] of cases) {
    await publish(locale);
    const reply = await client.callTool({ name, arguments: args });
    assert.equal(reply.isError, true, `${locale} ${name}: ${JSON.stringify(reply)}`);
    const text = reply.content[0].text;
    assert.match(text, expected, `${locale} ${name}`);
    if (locale !== 'zh') assert.doesNotMatch(text, CJK, `${locale} ${name}: ${text}`);
  }
  // Stopping, pausing or resuming with nothing recording says so (there is no window to check).
  const idle = [
    ['en', 'stop_recording', 'No recording is in progress.'],
    ['zh', 'stop_recording', '当前没有正在进行的录音。'],
    ['de', 'stop_recording', 'Es läuft keine Aufnahme.'],
  ];
  for (const [locale, name, expected] of idle) {
    await publish(locale);
    const reply = await client.callTool({ name, arguments: {} });
    assert.equal(reply.isError, true, `${locale} ${name}`);
    assert.equal(reply.content[0].text, expected, `${locale} ${name}`);
  }
  // The command-line program reads the same words.
  await publish('en');
  const devices = await cli(dir, ['devices']);
  assert.equal(devices.code, 1);
  assert.match(devices.stderr, /^No microphone/);

  // The list gives each meeting's length.
  const listed = await client.callTool({ name: 'list_meetings', arguments: {} });
  assert.equal(JSON.parse(listed.content[0].text)[0].duration_seconds, 60);

  // An argument the tool does not have is refused before anything runs: no recording starts.
  const refused = [
    ['start_recording', { system: true }, /system/],
    ['list_meetings', { search: 'release' }, /search/],
    ['status', { verbose: true }, /verbose/],
  ];
  for (const [name, args, expected] of refused) {
    const reply = await client.callTool({ name, arguments: args });
    assert.equal(reply.isError, true, `${name}: ${JSON.stringify(reply)}`);
    assert.match(reply.content[0].text, expected);
  }
  assert.equal(await host.request('meeting.list', {}).then((list) => list.length), 1, 'no meeting was started');
  // The socket refuses them too, and the command line refuses options a command lacks.
  const where = socketPath(dir);
  const token = fs.readFileSync(tokenPath(dir), 'utf8').trim();
  const raw = await rawRequest(where, `${JSON.stringify({ id: 1, token, method: 'recording.start', params: { audio_tracks: ['mic'], system: true } })}\n`);
  assert.equal(raw.ok, false);
  assert.equal(raw.error.code, 'bad_request');
  assert.match(raw.error.message, /recording\.start does not take "system"; it takes audio_tracks, device_id, title/);
  const option = await cli(dir, ['meetings', '--system']);
  assert.equal(option.code, 1);
  assert.match(option.stderr, /meetings has no option --system/);
});

// The command-line program answers in the interface language: the status of a running Murlex in
// the language the main page published, a meeting's stored interruption (kept as a code, or in
// words by an older version) worded for the reader, and, with no Murlex to ask, the language kept
// in the data folder.
test('the command line speaks the interface language: status, a stored interruption, and no Murlex at all', async (t) => {
  const dir = seeded();
  const store = openStore(dir);
  const insert = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, summary, deleted_at, data, updated_at)
    VALUES (?, ?, ?, ?, '', NULL, ?, 1)`);
  insert.run('m-new', 'Cut short', Date.UTC(2026, 5, 2), 30000, JSON.stringify({ interrupted: true, interruption: 'error.recording.microphone_lost' }));
  insert.run('m-old', 'Cut short long ago', Date.UTC(2026, 5, 3), 30000, JSON.stringify({ interrupted: true, interruption: '麦克风已断开，录音已停止。' }));
  store.close();
  // The language the host kept from the last run: the service speaks it before any page has said one.
  fs.writeFileSync(path.join(dir, 'interface-locale'), 'zh\n');
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  t.after(() => host.close());
  await host.request('agent.settings.save', { enabled: true, permissions: { read: true } });
  const publish = (locale) => host.request('desktop.publish', { ready: true, phase: 'idle', locale, captions: [] });

  const cases = [
    [null, 'Murlex 正在运行，当前没有录音。', '麦克风已断开，录音已停止。'],
    ['en', 'Murlex is running; nothing is being recorded.', 'The microphone was disconnected, so the recording stopped.'],
    ['zh', 'Murlex 正在运行，当前没有录音。', '麦克风已断开，录音已停止。'],
  ];
  for (const [locale, status, reason] of cases) {
    if (locale) await publish(locale);
    const answer = await cli(dir, ['status', '--no-start']);
    assert.equal(answer.code, 0, answer.stderr);
    assert.equal(answer.json.running, true);
    assert.equal(answer.json.message, status, locale);
    for (const id of ['m-new', 'm-old']) {
      const meeting = await cli(dir, ['meeting', id]);
      assert.equal(meeting.code, 0, meeting.stderr);
      assert.equal(meeting.json.interruption, reason, `${locale} ${id}`);
    }
  }
  // What the service keeps is the code, whatever language it was read in.
  assert.equal((await host.request('meeting.get', { meeting_id: 'm-new' })).interruption, 'error.recording.microphone_lost');
  // The socket's own refusals (a permission not given, a token from an earlier session) too.
  await publish('de');
  const refused = await cli(dir, ['devices']);
  assert.equal(refused.code, 1);
  assert.equal(refused.stderr.trim(), 'Murlex erlaubt Agents nicht, die Aufnahme zu steuern (Einstellungen › Agent & MCP).');
  const stale = await rawRequest(socketPath(dir), `${JSON.stringify({ id: 1, token: 'x'.repeat(64), method: 'status' })}\n`);
  assert.deepEqual(stale.error, { code: 'unauthorized',
    message: 'Murlex hat das Zugriffstoken abgelehnt: Der lokale Zugriff wurde seit dem Lesen deaktiviert (oder deaktiviert und wieder aktiviert). Führe den Befehl erneut aus.' });

  // No Murlex answers: the program words it in the language the host keeps in the data folder.
  // A new install (nothing there yet) has local access off, as it is by default.
  const empty = tempDir();
  fs.writeFileSync(path.join(empty, 'interface-locale'), 'zh\n');
  const fresh = await cli(empty, ['status', '--no-start']);
  assert.equal(fresh.code, 2);
  assert.deepEqual(fresh.json, { local_access: 'off', message: 'Murlex 中的本地访问已关闭，智能体无法使用它。要开启它，请打开 Murlex，进入 设置 › Agent 与 MCP，按下“开启本地访问”。' });
  // Local access was on when Murlex last ran here.
  writeAccess(empty, true);
  const absent = await cli(empty, ['status', '--no-start']);
  assert.equal(absent.code, 2);
  assert.equal(absent.json.running, false);
  assert.equal(absent.json.message, 'Murlex 没有运行，或本地访问已关闭（设置 › Agent 与 MCP）。');
  fs.writeFileSync(path.join(empty, 'interface-locale'), 'fr\n');
  writeAccess(empty, false);
  const devices = await cli(empty, ['devices']);
  assert.equal(devices.code, 2);
  assert.equal(devices.stderr.trim(), 'L’accès local est désactivé dans Murlex : les agents ne peuvent pas l’utiliser. Pour l’activer, ouvrez Murlex, allez dans Paramètres › Agents et MCP et appuyez sur « Activer l’accès local ».');
});
