'use strict';
// `murlex-cli status` as an agent runs it from this tree: with no Murlex running it starts what
// `make run` runs (scripts/run-murlex: the built host with this tree's control service, on a
// private X server when there is no display) and answers once Murlex serves agents; a start that
// fails is answered as soon as the launched program ends, with what it said.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { FakeHost, tempDir, until } = require('./fake-host');
const texts = require('../src/agent/texts');
// What an agent reads when local access is off, in the English a data folder with no kept language gets.
const ACCESS_OFF = texts.accessOff('en');
const { accessPath } = require('../src/agent/socket-path');
const { scaled } = require('./test-time');

const CLI = path.join(__dirname, '..', 'murlex-cli');
const BUILD = process.env.MURLEX_BUILD_DIR || path.join(__dirname, '..', '..', 'build');
const HOST = path.join(BUILD, 'host', 'Murlex');
const missing = fs.existsSync(HOST) ? false : `no built host at ${HOST}`;

function cli(dataDir, args, env) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [CLI, ...args], { env: { ...env, MURLEX_DATA_DIR: dataDir, MURLEX_BUILD_DIR: BUILD } });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('exit', (code) => resolve({ code, stdout, stderr, json: (() => { try { return JSON.parse(stdout); } catch (_) { return undefined; } })() }));
  });
}

// The agent's environment: no display, nothing of the host's own settings.
function agentEnv(extra = {}) {
  const env = { ...process.env, ...extra };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'MURLEX_HOST_BIN', 'MURLEX_CONTROL_NODE', 'MURLEX_CONTROL_ENTRY']) {
    if (!(name in extra)) delete env[name];
  }
  return env;
}

// The parent of a process (0 once it is gone).
function parentOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch (_) { return 0; }
}

// The processes started for this data folder (the host, its service and workers, xvfb-run and
// its X server): found by the folder in their environment, each ended by its id.
function launchedFor(dataDir) {
  const mark = Buffer.from(`MURLEX_DATA_DIR=${dataDir}\0`);
  const pids = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      if (fs.readFileSync(`/proc/${name}/environ`).includes(mark)) pids.push(Number(name));
    } catch (_) { /* gone or not ours */ }
  }
  return pids;
}

// The processes whose environment carries `entry` ("NAME=value"): what a test started, and
// whatever that started in turn.
function carrying(entry) {
  const mark = Buffer.from(`${entry}\0`);
  const pids = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      if (fs.readFileSync(`/proc/${name}/environ`).includes(mark)) pids.push(Number(name));
    } catch (_) { /* gone or not ours */ }
  }
  return pids;
}

function endLaunched(dataDir) {
  for (const pid of launchedFor(dataDir)) {
    try { process.kill(pid, 'SIGKILL'); } catch (_) { /* already gone */ }
  }
}

test('status with no Murlex running starts the built host with its control service and answers from it', { skip: missing, timeout: scaled(180000) }, async (t) => {
  const dir = tempDir('murlex-agent-launch-');
  t.after(() => {
    endLaunched(dir);
    fs.rmSync(dir, { recursive: true, force: true });
  });
  // The user turned local access on earlier (the setting is kept in the data folder).
  const service = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  const saved = await service.request('agent.settings.save', { enabled: true, permissions: { read: true } });
  assert.equal(saved.status.ready, true);
  await service.close();

  const off = await cli(dir, ['status', '--no-start'], agentEnv());
  assert.equal(off.code, 2, 'nothing runs before');
  const status = await cli(dir, ['status'], agentEnv());
  assert.equal(status.code, 0, `${status.stdout}${status.stderr}\n${fs.readFileSync(path.join(dir, 'launch.log'), 'utf8')}`);
  assert.equal(status.json.running, true);
  assert.deepEqual(status.json.permissions, { read: true, infer: false, record: false });
  // It is the real host that runs, holding the data folder's instance lock, with this tree's service.
  const commandOf = (pid) => {
    try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean); } catch (_) { return []; }
  };
  const commands = launchedFor(dir).map(commandOf);
  assert.ok(commands.some((argv) => argv[0] === HOST && argv.includes('--background')), JSON.stringify(commands));
  assert.ok(commands.some((argv) => argv.includes(path.join(__dirname, '..', 'control.cjs'))), JSON.stringify(commands));
  assert.equal(fs.statSync(path.join(dir, 'launch.log')).mode & 0o777, 0o600);
  // A second status finds it running and starts no second host or service. (The running app's
  // short-lived helpers come and go meanwhile, so only these two are compared. A helper between
  // its fork and its exec still carries its parent's command line: a process whose parent runs
  // the same program is such a child, not a second host or service.)
  const SERVICE = path.join(__dirname, '..', 'control.cjs');
  const kindOf = (pid) => {
    const argv = commandOf(pid);
    if (argv[0] === HOST) return 'host';
    return argv.includes(SERVICE) ? 'service' : null;
  };
  const mains = () => launchedFor(dir).filter((pid) => {
    const kind = kindOf(pid);
    return kind !== null && kindOf(parentOf(pid)) !== kind;
  }).sort((a, b) => a - b);
  const before = mains();
  assert.ok(before.length >= 2, JSON.stringify(before));
  const again = await cli(dir, ['status'], agentEnv());
  assert.equal(again.code, 0, again.stderr);
  assert.deepEqual(mains(), before);
});

// A private X server for "the user's desktop", ended when the test ends.
async function desktopDisplay(t) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  t.after(() => xvfb.kill());
  return new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => { text += chunk; if (text.includes('\n')) resolve(`:${text.trim()}`); });
    xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
  });
}

// A Murlex that an agent's call started without a display runs where nobody sees it: the user's
// next launch on the desktop must not hand off to it and vanish. That one quits, and the user's
// launch starts in its place, with its main window on the desktop; agents are served by it then.
test("the user's launch on the desktop takes over from a Murlex started for an agent without a display", { skip: missing, timeout: scaled(240000) }, async (t) => {
  const dir = tempDir('murlex-agent-launch-');
  t.after(() => {
    endLaunched(dir);
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const service = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  await service.request('agent.settings.save', { enabled: true, permissions: { read: true } });
  await service.close();
  const status = await cli(dir, ['status'], agentEnv());
  assert.equal(status.code, 0, `${status.stdout}${status.stderr}`);
  // The hosts, not a host's helper between its fork and its exec (it still carries the host's
  // command line, under a parent that is a host).
  const isHost = (pid) => {
    try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0] === HOST; } catch (_) { return false; }
  };
  const hostsOf = () => launchedFor(dir).filter((pid) => isHost(pid) && !isHost(parentOf(pid)));
  const hidden = hostsOf();
  assert.equal(hidden.length, 1, JSON.stringify(hidden));

  const display = await desktopDisplay(t);
  const launcher = path.join(__dirname, '..', '..', 'scripts', 'run-murlex');
  const env = { ...agentEnv(), DISPLAY: display, MURLEX_DATA_DIR: dir, MURLEX_BUILD_DIR: BUILD };
  const user = spawn(launcher, [], { env, stdio: 'ignore' });
  let userExit = null;
  user.on('exit', (code) => { userExit = code; });
  await until(() => hostsOf().every((pid) => !hidden.includes(pid)) || null, 'the hidden Murlex to quit', 120000);
  const windowOnDesktop = () => {
    try {
      return require('node:child_process').execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Murlex$'],
        { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 10000 }).trim() || null;
    } catch (_) { return null; }
  };
  await until(windowOnDesktop, "the main window on the user's desktop", 120000);
  assert.equal(userExit, null, "the user's launch runs on");
  const served = await cli(dir, ['status', '--no-start'], agentEnv());
  assert.equal(served.code, 0, served.stderr);
  assert.equal(served.json.running, true);
});

test('a start that fails is answered when the launched host ends, with what it said', { skip: missing, timeout: scaled(120000) }, async (t) => {
  const dir = tempDir('murlex-agent-launch-');
  t.after(() => {
    endLaunched(dir);
    fs.rmSync(dir, { recursive: true, force: true });
  });
  // Local access was turned on when the service last ran here.
  fs.mkdirSync(path.dirname(accessPath(dir)), { recursive: true, mode: 0o700 });
  fs.writeFileSync(accessPath(dir), '{"enabled":true}\n', { mode: 0o600 });
  // A display that does not exist: the host cannot start. Without the exit seen, the answer
  // would be the generic "not running" after the whole wait, and would not name the display.
  const failed = await cli(dir, ['status'], agentEnv({ DISPLAY: ':32100' }));
  assert.equal(failed.code, 2, failed.stderr);
  assert.equal(failed.json.running, false);
  assert.match(failed.json.message, /^Murlex could not start: it exited with code \d+: .*cannot open the display/);
  assert.ok(failed.json.message.includes(path.join(dir, 'launch.log')), failed.json.message);
  await until(() => launchedFor(dir).length === 0, 'the failed launch to leave nothing running');

  // A build folder without the host: the launcher says so, and the CLI passes it on.
  const empty = tempDir('murlex-agent-nobuild-');
  t.after(() => fs.rmSync(empty, { recursive: true, force: true }));
  const unbuilt = await new Promise((resolve) => {
    const child = spawn(process.execPath, [CLI, 'status'], { env: { ...agentEnv(), MURLEX_DATA_DIR: dir, MURLEX_BUILD_DIR: empty } });
    let stdout = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.on('exit', (code) => resolve({ code, json: JSON.parse(stdout) }));
  });
  assert.equal(unbuilt.code, 2);
  assert.match(unbuilt.json.message, /Murlex could not start: it exited with code 127: Murlex is not built/);
});

// An agent's first call on a new install: nothing was ever set up, so local access is off (its
// default). The program says so and how to turn it on, and starts nothing: no Murlex that nobody
// sees and that would serve no agent anyway. Run as an agent runs it: a clean environment with
// only PATH and HOME (the data folder is the default one under HOME) and a display.
test('a new install: status answers that local access is off and how to turn it on, and starts nothing', { timeout: scaled(60000) }, async (t) => {
  const home = tempDir('murlex-agent-home-');
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const clean = { PATH: process.env.PATH, HOME: home, DISPLAY: process.env.DISPLAY || ':0', MURLEX_BUILD_DIR: BUILD };
  const run = (args) => new Promise((resolve) => {
    const child = spawn(process.execPath, [CLI, ...args], { env: clean });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('exit', (code) => resolve({ code, stdout, stderr }));
  });
  for (const args of [['status'], ['status', '--no-start']]) {
    const answer = await run(args);
    assert.equal(answer.code, 2, answer.stderr);
    assert.deepEqual(JSON.parse(answer.stdout), { local_access: 'off', message: ACCESS_OFF }, args.join(' '));
  }
  const meetings = await run(['meetings']);
  assert.equal(meetings.code, 2);
  assert.equal(meetings.stderr, `${ACCESS_OFF}\n`);
  assert.match(ACCESS_OFF, /Settings › Agent & MCP and press "Enable local access"/);
  // Nothing was started or made: no process of this HOME, not even the data folder.
  assert.deepEqual(carrying(`HOME=${home}`), []);
  assert.deepEqual(fs.readdirSync(home), []);
});

// Murlex runs (its service holds the data folder) with local access off: the same answer at once,
// and no second host is launched to find out.
test('Murlex running with local access off: status says access is off, and launches nothing', { timeout: scaled(60000) }, async (t) => {
  const dir = tempDir('murlex-agent-launch-');
  const service = new FakeHost({ env: { MURLEX_DATA_DIR: dir } });
  t.after(async () => {
    await service.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  assert.equal((await service.request('agent.settings.get')).enabled, false);
  const status = await cli(dir, ['status'], agentEnv());
  assert.equal(status.code, 2, status.stderr);
  assert.deepEqual(status.json, { local_access: 'off', message: ACCESS_OFF });
  assert.equal(fs.existsSync(path.join(dir, 'launch.log')), false, 'nothing launched');
});

// The data folder says access is on (as it was when the service last ran), but the Murlex that the
// program starts finds it off (the setting was turned off meanwhile): the program ends the Murlex
// it started, and everything that one started with it, before it answers.
test('a Murlex started for an agent that finds local access off is ended again, with all it started', { skip: missing, timeout: scaled(180000) }, async (t) => {
  const dir = tempDir('murlex-agent-launch-');
  t.after(() => {
    endLaunched(dir);
    fs.rmSync(dir, { recursive: true, force: true });
  });
  fs.mkdirSync(path.dirname(accessPath(dir)), { recursive: true, mode: 0o700 });
  fs.writeFileSync(accessPath(dir), '{"enabled":true}\n', { mode: 0o600 });
  const status = await cli(dir, ['status'], agentEnv());
  assert.equal(status.code, 2, `${status.stdout}${status.stderr}`);
  assert.deepEqual(status.json, { local_access: 'off', message: ACCESS_OFF });
  // It did start the real host (its output is in the launch log), and what it started ends.
  assert.ok(fs.existsSync(path.join(dir, 'launch.log')));
  assert.equal(JSON.parse(fs.readFileSync(accessPath(dir), 'utf8')).enabled, false, 'the service wrote what it found');
  await until(() => launchedFor(dir).length === 0, 'the launched Murlex and all it started to end');
  // The next call answers from the data folder at once and starts nothing.
  fs.rmSync(path.join(dir, 'launch.log'));
  const again = await cli(dir, ['status'], agentEnv());
  assert.equal(again.code, 2);
  assert.equal(again.json.local_access, 'off');
  assert.equal(fs.existsSync(path.join(dir, 'launch.log')), false);
});
