// The real host with the fake control service: start-up, single instance, control pipe, native
// worker, control-service end and the job that holds it.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const { spawn, spawnSync } = require('child_process');
const h = require('./host_harness');
const { keptInterfaceLocale } = require('../../control/src/util/interface-locale');

// The system's language: English (the host speaks it until it is told another).
const ENGLISH_SYSTEM = { LC_ALL: undefined, LC_MESSAGES: undefined, LANG: 'C.UTF-8' };

let X;
test.before(async () => { X = await h.startDisplay({ windowManager: true }); });
test.after(() => X.stop());

test('announces "ready", then the work area, and passes only the two known arguments on', async () => {
  const dir = h.tempDir();
  const host = await h.startHost({ display: X.display, dataDir: dir, env: ENGLISH_SYSTEM,
    args: ['--reset-onboarding', '--background', '--verbose'] });
  try {
    await host.waitLine((l) => l.host === 'screen.workArea');
    assert.deepEqual(host.raw.slice(0, 2), [
      '{"host":"ready","locale":"en"}',
      '{"bounds":{"height":1024.0,"width":1280.0,"x":0.0,"y":0.0},"host":"screen.workArea"}',
    ]);
    const hello = host.fakes[0];
    assert.deepEqual(hello.argv, ['--reset-onboarding', '--background']);
    assert.equal(hello.env.MURLEX_WAIT_FOR_HOST, '1');
    assert.ok(hello.env.MURLEX_RESOURCES && fs.statSync(hello.env.MURLEX_RESOURCES).isDirectory());
    assert.equal(hello.ppid, host.proc.pid);
  } finally { await host.stop(); }
});

test('the HTTP client and the TLS libraries it brings stay unloaded while no update is fetched', async () => {
  const host = await h.startHost({ display: X.display, dataDir: h.tempDir() });
  try {
    await host.waitLine((l) => l.host === 'ready');
    host.toHost({ native: 'open-main', method: 'window.create', args: { label: 'main' } });
    await host.waitLine((l) => l.host === 'window.loaded' && l.label === 'main', 120000);
    const maps = fs.readFileSync(`/proc/${host.proc.pid}/maps`, 'utf8');
    assert.match(maps, /\/libwebkit2gtk-4\.1\.so/);  // the maps are the host's own
    assert.doesNotMatch(maps, /\/libcurl(-gnutls)?\.so/);
    assert.doesNotMatch(maps, /\/lib(crypto|ssl|gnutls)\.so/);
  } finally { await host.stop(); }
});

test('hosts with different data directories run side by side; a stale lock file does not block', async () => {
  const a = h.tempDir(), b = h.tempDir();
  fs.writeFileSync(path.join(b, 'webkit.lock'), '');
  const ha = await h.startHost({ display: X.display, dataDir: a });
  const hb = await h.startHost({ display: X.display, dataDir: path.join(b, '.') });
  try {
    await ha.waitLine((l) => l.host === 'ready');
    await hb.waitLine((l) => l.host === 'ready');
    assert.equal(fs.readFileSync(path.join(a, 'webkit.lock'), 'utf8'), '');
  } finally { await ha.stop(); await hb.stop(); }
});

// A second host with the same data directory (and environment): it must hand off and exit 0.
function handOff(dir, env = {}, args = []) {
  return spawnSync(h.HOST, args, { env: { ...process.env, DISPLAY: X.display, MURLEX_DATA_DIR: dir,
    MURLEX_CONTROL_NODE: '/nonexistent', MURLEX_CONTROL_ENTRY: '/nonexistent', ...env }, encoding: 'utf8', timeout: 60000 });
}

// Everything the host wrote before this answer has reached the service.
async function settled(host) {
  await host.native('screen.workArea');
}

function privateFolder(prefix) {
  const d = h.tempDir(prefix);
  fs.chmodSync(d, 0o700);
  return d;
}

test('a second host hands off through the data directory whatever its runtime folder; the first reports one "app.activate" each', async () => {
  // A data directory path too long for a socket address is reached all the same.
  const long = path.join(h.tempDir(), 'd'.repeat(60), 'e'.repeat(60));
  for (const dir of [h.tempDir(), long]) {
    const first = await h.startHost({ display: X.display, dataDir: dir, env: { XDG_RUNTIME_DIR: privateFolder('murlex-run-') } });
    try {
      await first.waitLine((l) => l.host === 'ready');
      const socket = fs.lstatSync(path.join(dir, 'handoff.sock'));
      assert.ok(socket.isSocket());
      assert.equal(socket.mode & 0o077, 0);
      const launches = [
        ['another private runtime folder', { XDG_RUNTIME_DIR: privateFolder('murlex-run-') }],
        ['no runtime folder', { XDG_RUNTIME_DIR: undefined }],
        ['a runtime folder open to all', { XDG_RUNTIME_DIR: '/tmp' }],
      ];
      for (const [i, [what, env]] of launches.entries()) {
        const second = handOff(dir, env);
        // A hand-off that found nobody says so; this one must have reached the first host.
        assert.deepEqual([second.status, second.stderr], [0, ''], `${what} (${dir.length} bytes)`);
        await h.waitUntil(() => first.host('app.activate').length > i, 60000, `"app.activate" after ${what}`);
        await settled(first);
        assert.equal(first.host('app.activate').length, i + 1, what);
      }
      // "--background": exits with 0 and hands nothing off.
      const bg = handOff(dir, {}, ['--background']);
      assert.deepEqual([bg.status, bg.stderr], [0, '']);
      await settled(first);
      assert.equal(first.host('app.activate').length, launches.length);
    } finally { await first.stop(); }
  }
});

test('a host on a private display gives way to a launch from the desktop, which starts in its place', async () => {
  // As the launcher starts one for a program without a desktop (an agent's command line).
  const dir = h.tempDir();
  const hidden = await h.startHost({ display: X.display, dataDir: dir, env: { MURLEX_PRIVATE_DISPLAY: '1' } });
  let shown = null;
  try {
    await hidden.waitLine((l) => l.host === 'ready');
    // Another launch without a desktop hands off as ever: the hidden host stays.
    const again = handOff(dir, { MURLEX_PRIVATE_DISPLAY: '1' });
    assert.deepEqual([again.status, again.stderr], [0, '']);
    await h.waitUntil(() => hidden.host('app.activate').length === 1, 60000, '"app.activate" from a private launch');
    // The user's launch on the desktop: the hidden host is asked to quit (its service ends and
    // saves first), and the launch waits for it instead of handing off and exiting.
    const starting = h.startHost({ display: X.display, dataDir: dir });
    await hidden.waitLine((l) => l.host === 'app.quit', 60000, 'the hidden host asked to quit');
    assert.equal(hidden.host('app.activate').length, 1, 'the desktop launch is no activation');
    hidden.toHost({ native: 1, method: 'app.quit' });
    assert.equal((await hidden.exited).code, 0);
    shown = await starting;
    assert.equal((await shown.waitLine((l) => l.host === 'ready')).host, 'ready');
    assert.equal(shown.exit, null, 'the desktop launch runs on');
    // It is the one that answers hand-offs now, and it gives way to nobody.
    assert.equal(handOff(dir).status, 0);
    await h.waitUntil(() => shown.host('app.activate').length === 1, 60000, '"app.activate" in the new host');
    assert.equal(shown.host('app.quit').length, 0);
  } finally {
    await hidden.stop();
    if (shown) await shown.stop();
  }
});

const canSwitchUser = process.getuid() === 0 && spawnSync('setpriv', ['--version']).status === 0;
// The system's Python, which another user can run (a per-user one may live in root's home).
const SYSTEM_PYTHON = '/usr/bin/python3';

test('another user listening at every name it can take neither blocks start-up nor is handed anything',
  { skip: !(canSwitchUser && fs.existsSync(SYSTEM_PYTHON)) && 'needs root, setpriv and the system\'s python3' }, async (t) => {
  const dir = h.tempDir();
  const digest = crypto.createHash('sha256').update(dir).digest('hex');
  const uid = process.getuid();
  // The abstract names and /tmp files earlier builds used, and what the other user may try in the
  // data directory itself (which it cannot enter).
  const names = [`\0MurlexNative-${digest}`, `\0MurlexNative-${digest}-u${uid}`];
  for (let i = 1; i < 8; i += 1) names.push(`\0MurlexNative-${digest}-u${uid}.${i}`);
  const classDigest = crypto.createHash('sha256').update(`MurlexNative-${digest}`).digest('hex').slice(0, 32);
  names.push(`/tmp/murlex-${classDigest}.sock`, '/tmp/handoff.sock', path.join(dir, 'handoff.sock'));
  // Python binds an abstract name at its exact length, as earlier builds did (node pads it with NULs).
  const script = `import json, os, select, socket, sys
servers, bound = [], []
for name in json.loads(sys.argv[1]):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        if not name.startswith('\\0') and os.path.exists(name):
            os.unlink(name)
        s.bind(name)
    except OSError:
        s.close()
        continue
    s.listen(8)
    servers.append(s)
    bound.append(name)
print(json.dumps({'bound': bound}), flush=True)
while True:
    for s in select.select(servers, [], [])[0]:
        c, _ = s.accept()
        c.settimeout(1)
        try:
            data = c.recv(64)
        except OSError:
            data = b''
        print(json.dumps({'data': data.decode('latin-1')}), flush=True)
        c.close()
`;
  const squatter = spawn('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', SYSTEM_PYTHON, '-c', script, JSON.stringify(names)],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => {
    squatter.kill('SIGKILL');
    for (const name of names) if (name.startsWith('/tmp/')) fs.rmSync(name, { force: true });
  });
  let heard = '';
  squatter.stdout.on('data', (d) => { heard += d; });
  const bound = JSON.parse(await h.waitUntil(() => heard.split('\n').find((l) => l.startsWith('{"bound"')), 10000, 'the other user\'s listeners')).bound;
  // Every abstract name is the other user's; the data directory is not.
  assert.deepEqual(bound.filter((n) => n.startsWith('\0')), names.filter((n) => n.startsWith('\0')));
  assert.ok(!bound.includes(path.join(dir, 'handoff.sock')));

  for (const env of [{ XDG_RUNTIME_DIR: undefined }, { XDG_RUNTIME_DIR: '/tmp' }]) {
    const host = await h.startHost({ display: X.display, dataDir: dir, env });
    try {
      await host.waitLine((l) => l.host === 'ready');
      const second = handOff(dir, env);
      assert.deepEqual([second.status, second.stderr], [0, '']);
      await host.waitLine((l) => l.host === 'app.activate');
      assert.equal(fs.lstatSync(path.join(dir, 'handoff.sock')).uid, uid);
    } finally { await host.stop(); }
  }
  assert.doesNotMatch(heard, /"data"/);
});

test('a socket file left by a killed host does not block the next start; a non-socket at its name is left alone', async () => {
  const dir = h.tempDir();
  const socket = path.join(dir, 'handoff.sock');
  const killed = await h.startHost({ display: X.display, dataDir: dir });
  await killed.waitLine((l) => l.host === 'ready');
  killed.proc.kill('SIGKILL');
  await killed.stop();
  assert.ok(fs.lstatSync(socket).isSocket());
  const next = await h.startHost({ display: X.display, dataDir: dir });
  try {
    await next.waitLine((l) => l.host === 'ready');
    assert.deepEqual(handOff(dir).status, 0);
    await next.waitLine((l) => l.host === 'app.activate');
  } finally { await next.stop(); }

  // A folder of the user's at the socket's name: the host runs without hand-offs, says why, and
  // the folder and what it holds stay as they were.
  fs.rmSync(socket);
  fs.mkdirSync(socket);
  fs.writeFileSync(path.join(socket, 'keep.txt'), 'mine');
  const host = await h.startHost({ display: X.display, dataDir: dir });
  try {
    await host.waitLine((l) => l.host === 'ready');
    await h.waitUntil(() => /Murlex cannot listen for hand-offs: .*handoff\.sock is in the way/.test(host.stderr), 10000, 'the reason');
    const second = handOff(dir);
    assert.equal(second.status, 0);
    assert.match(second.stderr, /did not answer/);
    await settled(host);
    assert.equal(host.host('app.activate').length, 0);
    assert.equal(fs.readFileSync(path.join(socket, 'keep.txt'), 'utf8'), 'mine');
  } finally { await host.stop(); }
});

test('the data directory is the user\'s alone: made 0700 (an open one is closed), the lock 0600, the service under umask 077', async () => {
  const base = h.tempDir();
  fs.chmodSync(base, 0o755);
  for (const dir of [path.join(base, 'new', 'Murlex'), base]) {
    const host = await h.startHost({ display: X.display, dataDir: dir });
    try {
      await host.waitLine((l) => l.host === 'ready');
      assert.equal(fs.statSync(dir).mode & 0o777, 0o700, dir);
      assert.equal(fs.statSync(path.join(dir, 'webkit.lock')).mode & 0o777, 0o600);
      assert.equal(host.fakes[0].umask, '0077');
    } finally { await host.stop(); }
  }
});

test('without any data directory the host exits 1 with the exact message', () => {
  const env = { PATH: process.env.PATH, DISPLAY: X.display };
  const r = spawnSync(h.HOST, [], { env, encoding: 'utf8', timeout: 10000 });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'Murlex cannot acquire its instance lock: No application support directory\n');
  const bad = spawnSync(h.HOST, [], { env: { ...env, MURLEX_DATA_DIR: '/proc/self/murlex' }, encoding: 'utf8', timeout: 10000 });
  assert.equal(bad.status, 1);
  assert.match(bad.stderr, /^Murlex cannot acquire its instance lock: .+\n$/);
});

test('a missing control program setting stops the set-up with its text', () => {
  const dir = h.tempDir();
  const r = spawnSync(h.HOST, [], { env: { PATH: process.env.PATH, DISPLAY: X.display, MURLEX_DATA_DIR: dir,
    MURLEX_CONTROL_ENTRY: '/x.cjs', NO_AT_BRIDGE: '1' }, encoding: 'utf8', timeout: 10000 });
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /Failed to setup app: Missing MURLEX_CONTROL_NODE\n/);
});

// The service is started without copying the host: a program that cannot run is still told
// apart by the reason exec gave, and the host stops its set-up with it.
test('a control program that cannot run stops the set-up with the reason', () => {
  const dir = h.tempDir();
  const plain = path.join(dir, 'not-a-program');
  fs.writeFileSync(plain, '#!/bin/sh\n', { mode: 0o644 });
  for (const [program, reason] of [[path.join(dir, 'missing'), 'No such file or directory'], [plain, 'Permission denied']]) {
    const r = spawnSync(h.HOST, [], { env: { PATH: process.env.PATH, DISPLAY: X.display, MURLEX_DATA_DIR: path.join(dir, 'data'),
      MURLEX_CONTROL_NODE: program, MURLEX_CONTROL_ENTRY: '/x.cjs', NO_AT_BRIDGE: '1' }, encoding: 'utf8', timeout: 10000 });
    assert.equal(r.status, 1, program);
    assert.match(r.stderr, new RegExp(`Failed to setup app: ${reason}\n`), program);
  }
});

test('native requests run in order and each gets one reply with its own "native" value', async () => {
  const host = await h.startHost({ display: X.display, dataDir: h.tempDir() });
  try {
    await host.waitLine((l) => l.host === 'screen.workArea');
    const ids = [];
    for (let i = 0; i < 30; i++) {
      const id = i % 3 === 0 ? null : i;
      ids.push(id);
      host.toHost(i % 2 ? { native: id, method: 'screen.workArea' } : { native: id, method: 'no.such' + i });
    }
    host.toHost({ native: 'x', method: 7 });
    await host.waitLine((l) => l.native === 'x');
    const replies = host.lines.filter((l) => 'native' in l);
    assert.equal(replies.length, 31);
    replies.slice(0, 30).forEach((r, i) => {
      assert.equal(r.native, ids[i]);
      if (i % 2) assert.deepEqual(r.result, { height: 1024, width: 1280, x: 0, y: 0 });
      else assert.equal(r.error, 'Unsupported native operation: no.such' + i);
    });
    assert.deepEqual(replies[30], { error: 'Missing native method', native: 'x' });
  } finally { await host.stop(); }
});

test('bad lines are reported and skipped; the bridge keeps working', async () => {
  const host = await h.startHost({ display: X.display, dataDir: h.tempDir() });
  try {
    await host.waitLine((l) => l.host === 'ready');
    host.send({ raw: Buffer.from('not json\n\n{"id":1}\r\n\xff\xfe\n').toString('base64') });
    host.send({ raw: Buffer.from([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xc3, 0x28, 0x22, 0x7d, 0x0a]).toString('base64') });
    // Native requests the host cannot read are answered with an error, never left waiting: a page
    // title cut inside a surrogate pair (as the service's JSON writer escapes it), bytes that are
    // not UTF-8, a line cut short.
    host.toHost('{"native":"s1","method":"window.setTitle","args":{"title":"Weekly \\ud83c"}}');
    host.send({ raw: Buffer.from('{"native":"s2","method":"window.setTitle","args":{"title":"\xff"}}\n', 'latin1').toString('base64') });
    host.toHost('{"native":903,"method":"screen.workArea","args":');
    host.toHost({ native: 1, method: 'screen.workArea' });
    await host.waitLine((l) => l.native === 1);
    const answers = host.lines.filter((l) => 'native' in l && l.native !== 1);
    assert.deepEqual(answers, ['s1', 's2', 903].map((native) => ({ error: 'Invalid Murlex control request', native })));
    const count = host.stderr.split('Invalid Murlex control response\n').length - 1;
    assert.equal(count, 7);
    assert.equal(host.exit, null);
  } finally { await host.stop(); }
});

// Native requests cut short, as a table: each whose "native" value the line still carries whole,
// wherever it stands, is answered with an error under that value; one cut inside or right after
// its value names no call, is reported and dropped, and the bridge keeps working.
test('cut-short native requests with a whole "native" value are answered wherever it stands; the others are dropped', async () => {
  const host = await h.startHost({ display: X.display, dataDir: h.tempDir() });
  try {
    await host.waitLine((l) => l.host === 'ready');
    const cases = [
      ['{"native":"c1","method":"screen.workArea","args":{"label":"ma', 'c1'],
      ['{"method":"screen.workArea","native":"c2","args":', 'c2'],
      ['{"args":{"label":"main","title":"a } b"},"native":3,"method":"window.setTi', 3],
      ['{"native" : {"call":4} , "method":"screen.work', { call: 4 }],
      ['{"method":"screen.workArea","native":5', undefined],
      ['{"method":"screen.workArea","native":"c6', undefined],
      ['{"method":"screen.workArea","args":{"label":"main"', undefined],
    ];
    for (const [line] of cases) host.toHost(line);
    host.toHost({ native: 'after', method: 'screen.workArea' });
    await host.waitLine((l) => l.native === 'after');
    const answers = host.lines.filter((l) => 'native' in l && l.native !== 'after');
    const expected = cases.filter(([, native]) => native !== undefined)
      .map(([, native]) => ({ error: 'Invalid Murlex control request', native }));
    assert.deepEqual(answers, expected);
    assert.equal(host.stderr.split('Invalid Murlex control response\n').length - 1, cases.length);
    assert.equal(host.exit, null);
  } finally { await host.stop(); }
});

test('the service ending by itself shows the dialog; dismissing it ends the host with 1', async () => {
  const host = await h.startHost({ display: X.display, dataDir: h.tempDir() });
  try {
    await host.waitLine((l) => l.host === 'ready');
    host.send({ exit: 3 });
    await h.dismissDialog(X.display);
    const e = await host.exited;
    assert.equal(e.code, 1);
    assert.match(host.stderr, /Murlex control exited: exit status: 3\n/);
  } finally { await host.stop(); }
});

test('the service ending by itself takes what it started with it, while the host still shows the dialog', async () => {
  const host = await h.startHost({ display: X.display, dataDir: h.tempDir() });
  try {
    await host.waitLine((l) => l.host === 'ready');
    host.send({ grandchild: true });
    await h.waitUntil(() => host.grandchildren.length, 5000, 'grandchild');
    const grandchild = host.grandchildren[0];
    host.send({ exit: 3 });
    await h.waitUntil(() => /Murlex control exited: exit status: 3\n/.test(host.stderr), 10000, 'the host to see the service end');
    await h.waitUntil(() => !h.processAlive(grandchild), 5000, 'the service\'s child to end');
    assert.equal(host.exit, null, 'the host waits for the dialog');
    await h.dismissDialog(X.display);
    assert.equal((await host.exited).code, 1);
  } finally { await host.stop(); }
});

test('the host speaks the interface language it was last told, from the first moment of the next start', async () => {
  const dir = h.tempDir();
  const stopped = {
    zh: 'Murlex 的后台服务已停止。请重新打开 Murlex 以恢复你的会议。',
    en: 'Murlex\u2019s background service stopped. Reopen Murlex to recover your meeting.',
  };
  // An English system, told Chinese: the stopped service's dialog is Chinese.
  let host = await h.startHost({ display: X.display, dataDir: dir, env: ENGLISH_SYSTEM });
  try {
    assert.equal((await host.waitLine((l) => l.host === 'ready')).locale, 'en');
    assert.deepEqual(await host.native('app.setLocale', { locale: 'pt' }), { native: 'n1000', error: 'Unsupported locale: pt' });
    assert.deepEqual(await host.native('app.setLocale', { locale: 'zh' }), { native: 'n1001', result: 'zh' });
    host.send({ exit: 3 });
    assert.ok((await h.readDialogText(X.display, stopped.zh)).includes(stopped.zh), 'the dialog speaks Chinese');
    await h.dismissDialog(X.display);
    assert.equal((await host.exited).code, 1);
  } finally { await host.stop(); }
  assert.equal(fs.readFileSync(path.join(dir, 'interface-locale'), 'utf8'), 'zh\n');

  // The next start speaks Chinese before anyone tells it; told English, the dialog is English.
  host = await h.startHost({ display: X.display, dataDir: dir, env: ENGLISH_SYSTEM });
  try {
    assert.equal((await host.waitLine((l) => l.host === 'ready')).locale, 'zh');
    assert.equal((await host.native('app.setLocale', { locale: 'en' })).result, 'en');
    host.send({ exit: 3 });
    assert.ok((await h.readDialogText(X.display, stopped.en)).includes(stopped.en), 'the dialog speaks English');
    await h.dismissDialog(X.display);
    assert.equal((await host.exited).code, 1);
  } finally { await host.stop(); }

  // A Japanese system that was never told anything: Japanese, and kept where the command-line
  // program and agents read it (the service tells the host nothing when the page speaks Japanese too).
  const first = h.tempDir();
  host = await h.startHost({ display: X.display, dataDir: first, env: { ...ENGLISH_SYSTEM, LANG: 'ja_JP.UTF-8' } });
  try {
    assert.equal((await host.waitLine((l) => l.host === 'ready')).locale, 'ja');
    assert.equal(keptInterfaceLocale(first), 'ja');
  } finally { await host.stop(); }
});

test('after "app.quit" the service ends quietly and the host exits 0', async () => {
  const host = await h.startHost({ display: X.display, dataDir: h.tempDir() });
  try {
    await host.waitLine((l) => l.host === 'ready');
    host.toHost({ native: 1, method: 'app.quit' });
    const e = await host.exited;
    assert.equal(e.code, 0);
    // Ending the host ends the service with its job.
    await h.waitUntil(() => !h.processAlive(host.fakes[0].pid), 5000, 'service to end');
  } finally { await host.stop(); }
});

test('SIGTERM becomes one "app.quit" question; the host keeps running until the service quits it', async () => {
  const host = await h.startHost({ display: X.display, dataDir: h.tempDir() });
  try {
    await host.waitLine((l) => l.host === 'ready');
    host.proc.kill('SIGTERM');
    await host.waitLine((l) => l.host === 'app.quit');
    await h.sleep(200);
    assert.equal(host.exit, null);
    assert.equal(host.host('app.quit').length, 1);
    host.toHost({ native: 1, method: 'app.quit' });
    assert.equal((await host.exited).code, 0);
  } finally { await host.stop(); }
});

test('SIGKILL of the host leaves neither the service nor its children behind', async () => {
  // The host beside its guardian program, and a copy of it alone in a folder (without the
  // guardian program, a copy of the host keeps the watch itself).
  const alone = path.join(h.tempDir('murlex-host-alone-'), 'Murlex');
  fs.copyFileSync(h.HOST, alone);
  fs.chmodSync(alone, 0o755);
  for (const bin of [h.HOST, alone]) {
    const host = await h.startHost({ display: X.display, dataDir: h.tempDir(), bin });
    try {
      await host.waitLine((l) => l.host === 'ready');
      host.send({ grandchild: true });
      await h.waitUntil(() => host.grandchildren.length, 5000, 'grandchild');
      const service = host.fakes[0].pid, grandchild = host.grandchildren[0];
      assert.ok(h.processAlive(service) && h.processAlive(grandchild));
      host.proc.kill('SIGKILL');
      await host.exited;
      await h.waitUntil(() => !h.processAlive(service) && !h.processAlive(grandchild), 5000, `job to end (${bin})`);
    } finally { await host.stop(); }
  }
});

test('a service that closes its output but keeps running is ended with its job', async () => {
  const host = await h.startHost({ display: X.display, dataDir: h.tempDir() });
  try {
    await host.waitLine((l) => l.host === 'ready');
    host.send({ stayOnEof: true, closeStdout: true });
    await h.waitUntil(() => /Murlex control exited: signal: 9\n/.test(host.stderr), 10000, 'the job to be ended');
    assert.ok(!h.processAlive(host.fakes[0].pid));
    assert.equal(host.exit, null, 'the host waits for the dialog');
    await h.dismissDialog(X.display);
    assert.equal((await host.exited).code, 1);
  } finally { await host.stop(); }
});

test('"app.relaunch" releases the lock, starts a new host with the same arguments and ends this one with 0', async () => {
  const dir = h.tempDir();
  const host = await h.startHost({ display: X.display, dataDir: dir, args: ['--background'] });
  let second;
  try {
    await host.waitLine((l) => l.host === 'ready');
    host.toHost({ native: 1, method: 'app.relaunch' });
    assert.equal((await host.exited).code, 0);
    // The new host starts its own service, which reports to the same test socket.
    await h.waitUntil(() => host.fakes.length === 2, 15000, 'the new host\'s service');
    second = host.fakes[1];
    assert.notEqual(second.ppid, host.proc.pid);
    assert.deepEqual(second.argv, ['--background']);
    await h.waitUntil(() => host.host('ready').length === 2, 10000, 'second "ready"');
    assert.equal(host.lines.filter((l) => l.native === 1).length, 0, 'never answered');
    // The new host took over the hand-off socket from the old one.
    const again = handOff(dir);
    assert.deepEqual([again.status, again.stderr], [0, '']);
    await host.waitLine((l) => l.host === 'app.activate');
  } finally {
    if (second) try { process.kill(second.ppid, 'SIGKILL'); } catch (_) { /* gone */ }
    await host.stop();
  }
});

test('a system suspend sends one "app.suspend"; the resume after it sends nothing', async () => {
  const bus = require('child_process').spawn('dbus-daemon', ['--session', '--nofork', '--print-address'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve) => {
    let out = '';
    bus.stdout.on('data', (d) => { out += d; if (out.includes('\n')) resolve(out.split('\n')[0].trim()); });
  });
  const host = await h.startHost({ display: X.display, dataDir: h.tempDir(), env: { DBUS_SYSTEM_BUS_ADDRESS: address } });
  try {
    await host.waitLine((l) => l.host === 'screen.workArea');
    const r = spawnSync(process.env.MURLEX_FAKE_LOGIND_BIN, [address], { encoding: 'utf8', timeout: 10000 });
    assert.equal(r.stdout, 'done\n', r.stderr);
    await host.waitLine((l) => l.host === 'app.suspend', 5000);
    await h.sleep(500);
    assert.equal(host.host('app.suspend').length, 1);
  } finally { await host.stop(); bus.kill(); }
});

test('an older build\'s window is brought forward instead of starting; another program\'s is not', async () => {
  const dir = h.tempDir();
  const run = async (programName) => {
    const copy = dir + '/' + programName;
    fs.copyFileSync(process.env.MURLEX_DRAG_SOURCE_BIN, copy);
    fs.chmodSync(copy, 0o755);
    const older = require('child_process').spawn(copy, [], { stdio: 'ignore',
      env: { ...process.env, DISPLAY: X.display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1', MURLEX_TEST_WM_CLASS: 'Chrome_WidgetWin_1' } });
    try {
      await h.waitUntil(() => { try { return h.xdotool(X.display, 'search', '--onlyvisible', '--name', '^drag-source$').trim(); } catch (_) { return null; } }, 10000, 'the other window');
      const home = h.tempDir();
      // No MURLEX_DATA_DIR: the probe runs, and the data directory comes from HOME.
      const host = await h.startHost({ display: X.display, env: { MURLEX_DATA_DIR: undefined, XDG_DATA_HOME: undefined, HOME: home }, noFake: true });
      const outcome = await h.race(host.exited, (signal) => h.waitUntil(() => host.fakes.length, 15000, 'service', { signal }).then(() => 'started'));
      await host.stop();
      return outcome;
    } finally { older.kill('SIGKILL'); }
  };
  assert.deepEqual(await run('mURLEX'), { code: 0, signal: null });
  assert.equal(await run('chromium'), 'started');
});
