// The real host with real webviews (test pages that carry the real page policies and the real
// preload bridge): windows, the page bridge and its allow-list, events both ways, the navigation
// policy and the window methods.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { execFileSync } = require('child_process');
const { isDeepStrictEqual } = require('util');
const h = require('./host_harness');
const { scaled } = require('../../control/tests/test-time');

let X, host, dataDir;
const overlays = ['floating-caption', 'recording-capsule', 'meeting-prompt'];

async function open(label, args = {}) {
  const before = host.host('window.loaded').filter((l) => l.label === label).length;
  const r = await host.native('window.create', { label, ...args });
  assert.equal(r.result, true, JSON.stringify(r));
  await h.waitUntil(() => host.host('window.loaded').filter((l) => l.label === label).length > before, 15000,
    label + ' to load');
}

function xprop(win, prop) {
  return execFileSync('xprop', ['-id', win, prop], { env: { ...process.env, DISPLAY: X.display }, encoding: 'utf8' });
}

test.before(async () => {
  X = await h.startDisplay({ windowManager: true });
  dataDir = h.tempDir();
  host = await h.startHost({ display: X.display, dataDir, bin: h.FIXTURE_HOST });
  await host.waitLine((l) => l.host === 'ready');
});
test.after(async () => { await host.stop(); X.stop(); });

test('"window.create" defaults, refusals and the duplicate label', async () => {
  assert.equal((await host.native('window.create', { label: 'settings' })).error, 'Unknown window');
  assert.equal((await host.native('window.create', { page: 'floating-caption.html' })).error, 'Unknown page');
  const none = await host.native('window.create');  // no "args": the main window
  assert.equal(none.result, true);
  await host.waitLine((l) => l.host === 'window.loaded' && l.label === 'main', 15000);
  const state = await host.run('main', 'state');
  assert.equal(state.href, 'murlex-app://localhost/index.html');
  assert.equal(state.platform, 'linux');
  assert.equal(state.bridge, 'object');
  const dup = await host.native('window.create', { label: 'main' });
  assert.match(dup.error, /already exists/);
  const bounds = (await host.native('window.getBounds')).result;
  assert.ok(bounds.width >= 1200 && bounds.height >= 800, JSON.stringify(bounds));
});

test('each window reaches the service on its own channels only, under its own label', async () => {
  for (const label of overlays) await open(label);
  host.onRequest = (r) => {
    if (r.payload && 'testReport' in r.payload) return { id: r.id, result: true };
    if (r.channel === 'meeting.start') return { id: r.id, result: { started: r.label } };
    if (r.channel === 'meeting.list') return { id: r.id, result: { __murlex_error: { code: 'error.meeting.busy', detail: 'Busy now' } } };
    if (r.channel === 'meeting.get') return { id: r.id, error: { any: [1] } };
    if (r.channel === 'host') return { id: r.id, result: 'bare host word' };
    return { id: r.id, result: { echo: r.channel, label: r.label } };
  };
  const cases = [
    ['main', 'meeting.start', { a: 1 }, { ok: true, value: { started: 'main' } }],
    ['main', 'meeting.audio', {}, { ok: false, error: 'Invalid window command' }],
    ['main', 'meeting.list', undefined, { ok: false, error: { message: 'error.meeting.busy', code: 'error.meeting.busy', detail: 'Busy now' } }],
    ['main', 'meeting.get', {}, { ok: false, error: { any: [1] } }],
    ['floating-caption', 'floatingCaption.move', { x: 1 }, { ok: true, value: { echo: 'floating-caption.move', label: 'floating-caption' } }],
    ['floating-caption', 'floatingCaption.update', {}, { ok: false, error: 'Invalid window command' }],
    ['recording-capsule', 'desktop.action', {}, { ok: true, value: { echo: 'desktop.action', label: 'recording-capsule' } }],
    ['recording-capsule', 'desktop.publish', {}, { ok: false, error: 'Invalid window command' }],
    ['meeting-prompt', 'desktop.meetingPrompt', {}, { ok: true, value: { echo: 'desktop.meeting-prompt', label: 'meeting-prompt' } }],
    ['meeting-prompt', 'desktop.state', {}, { ok: false, error: 'Invalid window command' }],
  ];
  for (const [label, path, payload, want] of cases) {
    const r = await host.run(label, 'call', payload === undefined ? { path } : { path, payload });
    assert.deepEqual({ ok: r.ok, ...(r.ok ? { value: r.value } : { error: r.error }) }, want, label + ' ' + path);
  }
  // Reserved channels straight through the shell interface, and the bare word "host".
  assert.deepEqual((await host.run('main', 'invoke', { channel: 'host.note-image', payload: {} })).error, 'Invalid window command');
  assert.equal((await host.run('main', 'invoke', { channel: 'host', payload: {} })).value, 'bare host word');
  const refused = ['meeting.audio', 'floating-caption.update', 'desktop.publish', 'host.note-image'];
  assert.deepEqual(host.lines.filter((l) => refused.includes(l.channel)), []);
  // The meeting-prompt's allowed channel arrived with its own label; the payload was passed as is.
  assert.ok(host.lines.some((l) => l.channel === 'meeting.start' && l.label === 'main' && l.payload.a === 1));
});

test('the audio-path guard refuses a path that was never dropped; confirm_preferences writes the marker for main only', async () => {
  const r = await host.run('main', 'call', { path: 'meeting.selectAudio', payload: '/tmp/x.wav' });
  assert.deepEqual(r.error, 'Select or drop an audio file first');
  const empty = await host.run('main', 'call', { path: 'meeting.selectAudio' });
  assert.equal(empty.ok, true);
  assert.ok(host.lines.some((l) => l.channel === 'meeting.select-audio' && JSON.stringify(l.payload) === '{}'));
  const marker = dataDir + '/webkit-preferences-imported';
  assert.equal((await host.run('recording-capsule', 'command', { command: 'confirm_preferences' })).value, null);
  assert.equal(fs.existsSync(marker), false);
  assert.equal((await host.run('main', 'command', { command: 'confirm_preferences' })).value, null);
  assert.equal(fs.statSync(marker).size, 0);
  assert.equal((await host.run('main', 'command', { command: 'no_such_command' })).ok, false);
});

test('an event reaches only its target window, or every window without a string target', async () => {
  const pings = () => host.lines.filter((l) => l.payload && l.payload.ping !== undefined);
  host.toHost({ event: { type: 'test.ping', payload: 'one' }, target: 'floating-caption' });
  await h.waitUntil(() => pings().length === 1, 5000, 'ping');
  await h.sleep(300);
  assert.deepEqual(pings().map((l) => [l.label, l.payload.ping]), [['floating-caption', 'one']]);
  host.toHost({ event: { type: 'test.ping', payload: 'all' }, target: 5 });
  await h.waitUntil(() => pings().length === 5, 5000, 'ping to all');
  assert.deepEqual(pings().slice(1).map((l) => l.label).sort(), ['floating-caption', 'main', 'meeting-prompt', 'recording-capsule']);
});

test('overlays are undecorated, kept above and off the taskbar; the main window is not', async () => {
  const ids = h.xdotool(X.display, 'search', '--onlyvisible', '--name', '^Murlex$').trim().split('\n');
  const states = ids.map((id) => xprop(id, '_NET_WM_STATE'));
  const above = states.filter((s) => s.includes('_NET_WM_STATE_ABOVE') && s.includes('_NET_WM_STATE_SKIP_TASKBAR'));
  assert.equal(ids.length, 4);
  assert.equal(above.length, 3, states.join('\n'));
});

test('overlays take no focus when created; the window methods act on the right window', async () => {
  assert.deepEqual(host.host('window.focus').filter((l) => l.label !== 'main'), []);
  const cap = { label: 'recording-capsule' };
  for (const [method, args] of [['window.setTitle', { ...cap, title: 'Capsule title' }], ['window.setZoom', { ...cap, factor: 1.25 }],
    ['window.setEnabled', { ...cap, value: false }], ['window.setEnabled', { ...cap, value: true }],
    ['window.setAlwaysOnTop', { ...cap, alwaysOnTop: false }]]) {
    assert.deepEqual((await host.native(method, args)).result, true, method);
  }
  const id = h.xdotool(X.display, 'search', '--onlyvisible', '--name', '^Capsule title$').trim();
  await h.waitUntil(() => !/_NET_WM_STATE_ABOVE/.test(xprop(id, '_NET_WM_STATE')), 3000, 'always-on-top off');
  for (const method of ['window.hide', 'window.show', 'window.focus', 'window.startDragging']) {
    assert.deepEqual((await host.native(method, cap)).result, true, method);
  }
  await host.waitLine((l) => l.host === 'window.focus' && l.label === 'recording-capsule', 5000);
  h.xdotool(X.display, 'key', 'Escape');  // ends the window manager's move started by startDragging
  assert.equal((await host.run('recording-capsule', 'command', { command: 'start_dragging' })).ok, true);
  h.xdotool(X.display, 'key', 'Escape');
  assert.equal((await host.native('window.setTitle', { ...cap, title: 'Murlex' })).result, true);
  assert.equal((await host.native('window.setAlwaysOnTop', { ...cap, value: true })).result, true);
  await h.sleep(200);
});

test('moving an overlay reports only its bounds; the close button is cancelled and reported once', async () => {
  const mark = host.lines.length;
  assert.equal((await host.native('window.setBounds', { label: 'floating-caption', x: 40, y: 60 })).result, true);
  await host.waitLine((l, i) => l.host === 'window.bounds' && l.label === 'floating-caption' && host.lines.indexOf(l) >= mark, 5000);
  const after = host.lines.slice(mark);
  assert.ok(!after.some((l) => l.host === 'window.restore' || l.host === 'window.minimize'));
  const b = (await host.native('window.getBounds', { label: 'floating-caption' })).result;
  assert.deepEqual([b.x, b.y], [40, 60]);

  const win = h.xdotool(X.display, 'search', '--onlyvisible', '--name', '^Murlex$').trim().split('\n')
    .find((id) => !xprop(id, '_NET_WM_STATE').includes('SKIP_TASKBAR'));
  h.xdotool(X.display, 'windowactivate', '--sync', win);  // the key goes to the active window
  h.xdotool(X.display, 'key', '--clearmodifiers', 'alt+F4');
  await host.waitLine((l) => l.host === 'window.close' && l.label === 'main', 5000);
  await h.sleep(400);
  assert.equal(host.host('window.close').length, 1);
  assert.equal((await host.native('window.show')).result, true, 'main is still open');
});

test('a minimized main window reports no place; restored, it reports its place again', async () => {
  const mark = host.lines.length;
  const before = (await host.native('window.getBounds', { label: 'main' })).result;
  const win = h.xdotool(X.display, 'search', '--onlyvisible', '--name', '^Murlex$').trim().split('\n')
    .find((id) => !xprop(id, '_NET_WM_STATE').includes('SKIP_TASKBAR'));
  h.xdotool(X.display, 'windowminimize', win);
  await host.waitLine((l) => l.host === 'window.minimize' && host.lines.indexOf(l) >= mark, 5000);
  const i = host.lines.findIndex((l, k) => k >= mark && l.host === 'window.minimize');
  assert.equal((await host.native('window.restore')).result, true);
  await host.waitLine((l) => l.host === 'window.restore' && host.lines.indexOf(l) > i, 5000);
  const j = host.lines.findIndex((l, k) => k > i && l.host === 'window.restore');
  const mainBounds = (l) => l.host === 'window.bounds' && l.label === 'main';
  assert.deepEqual(host.lines.slice(i, j).filter(mainBounds), [], 'no place while minimized');
  await h.waitUntil(() => host.lines.slice(j).some(mainBounds), 5000, 'bounds after the restore');
  const { x, y, width, height } = host.lines.slice(j).find(mainBounds).bounds;
  assert.deepEqual({ x, y, width, height }, { x: before.x, y: before.y, width: before.width, height: before.height });
});

test('navigation away and new windows are blocked', async () => {
  for (const url of ['murlex-app://localhost/floating-caption.html', 'about:blank', 'https://example.invalid/']) {
    host.fire('main', 'navigate', { url });
    await h.sleep(300);
  }
  assert.equal((await host.run('main', 'state')).href, 'murlex-app://localhost/index.html');
  assert.equal((await host.run('recording-capsule', 'open', { url: 'https://example.invalid/' })).opened, false);
  assert.equal((await host.run('recording-capsule', 'state')).href, 'murlex-app://localhost/recording-capsule.html');
});

test('the page policy blocks an inline script and foreign origins', async () => {
  const s = await host.run('main', 'state');
  assert.equal(s.inlineRan, false);
  const blocked = s.violations.map((v) => v.blocked).join(' ');
  assert.match(blocked, /inline/);
  assert.match(blocked, /example\.invalid/);
  assert.match(blocked, /127\.0\.0\.1/);
});

test('a killed renderer is reported and its page reloaded', async () => {
  assert.equal((await host.native('window.close', { label: 'meeting-prompt' })).result, true);
  await host.waitLine((l) => l.host === 'window.closed' && l.label === 'meeting-prompt', 5000);
  const kids = execFileSync('pgrep', ['-P', String(host.proc.pid), '-f', 'WebKitWebProcess'], { encoding: 'utf8' }).trim().split('\n');
  const loadedBefore = host.host('window.loaded').filter((l) => l.label === 'main').length;
  for (const pid of kids) process.kill(Number(pid), 'SIGKILL');
  await host.waitLine((l) => l.host === 'window.crashed' && l.label === 'main', 10000);
  await h.waitUntil(() => host.host('window.loaded').filter((l) => l.label === 'main').length > loadedBefore, 15000, 'reload');
  const crashed = host.lines.findIndex((l) => l.host === 'window.crashed' && l.label === 'main');
  const reloaded = host.lines.findIndex((l, i) => i > crashed && l.host === 'window.loaded' && l.label === 'main');
  assert.ok(reloaded > crashed);
  assert.equal((await host.run('main', 'state')).bridge, 'object');
});

test('a file dropped on the main window reaches its page and may be selected once', async () => {
  const dir = h.tempDir();
  const a = dir + '/first.wav', b = dir + '/second.wav';
  fs.writeFileSync(a, 'RIFF');
  fs.writeFileSync(b, 'RIFF');
  for (const label of overlays) await host.native('window.hide', { label });
  const src = require('child_process').spawn(process.env.MURLEX_DRAG_SOURCE_BIN, [a, b],
    { env: { ...process.env, DISPLAY: X.display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' }, stdio: 'ignore' });
  try {
    const id = await h.waitUntil(() => { try { return h.xdotool(X.display, 'search', '--onlyvisible', '--name', '^drag-source$').trim(); } catch (_) { return null; } }, 10000, 'drag source');
    await h.sleep(300);
    const geo = /Position: (\d+),(\d+)/.exec(h.xdotool(X.display, 'getwindowgeometry', id));
    const sx = Number(geo[1]) + 40, sy = Number(geo[2]) + 40;
    const m = (await host.native('window.getBounds')).result;
    const tx = Math.round(m.x + m.width / 2), ty = Math.round(m.y + m.height / 2);
    h.xdotool(X.display, 'mousemove', '--sync', String(sx), String(sy));
    h.xdotool(X.display, 'mousedown', '1');
    for (let i = 1; i <= 10; i++) {
      h.xdotool(X.display, 'mousemove', String(Math.round(sx + (tx - sx) * i / 10)), String(Math.round(sy + (ty - sy) * i / 10)));
      await h.sleep(60);
    }
    await h.sleep(300);
    h.xdotool(X.display, 'mouseup', '1');
    const drop = await host.waitLine((l) => l.payload && l.payload.drop, 10000, 'native.drop at the main page');
    assert.deepEqual(drop.payload.drop, { path: a });
    assert.equal(drop.label, 'main');
  } finally { src.kill('SIGKILL'); }
  assert.equal((await host.run('main', 'call', { path: 'meeting.selectAudio', payload: b })).error, 'Select or drop an audio file first');
  const ok = await host.run('main', 'call', { path: 'meeting.selectAudio', payload: a.replace('/first', '//first') });
  assert.equal(ok.ok, true);
  assert.ok(host.lines.some((l) => l.channel === 'meeting.select-audio' && l.payload.path === a.replace('/first', '//first')));
  assert.equal((await host.run('main', 'call', { path: 'meeting.selectAudio', payload: a })).error, 'Select or drop an audio file first');
  for (const label of overlays) await host.native('window.show', { label });
});

// The windows on the screen that are mapped: a right-click menu is one more of them.
function visibleWindows() {
  try { return h.xdotool(X.display, 'search', '--onlyvisible', '--name', '.*').trim().split('\n').filter(Boolean); } catch (_) { return []; }
}

test('right-click shows no menu on the page, and an editing menu in a text field; nothing reloads', async () => {
  for (const label of overlays) await host.native('window.hide', { label });
  try {
    assert.equal((await host.run('main', 'field')).ok, true);
    const main = h.xdotool(X.display, 'search', '--onlyvisible', '--name', '^Murlex$').trim().split('\n')[0];
    h.xdotool(X.display, 'windowactivate', '--sync', main);
    const loads = host.host('window.loaded').filter((l) => l.label === 'main').length;
    const base = visibleWindows();
    const menuOpen = () => visibleWindows().filter((id) => !base.includes(id));

    // The page background, with the pointer and with the keyboard's menu key.
    h.xdotool(X.display, 'mousemove', '--window', main, '600', '150', 'click', '3');
    h.xdotool(X.display, 'key', 'shift+F10');
    // A menu would map within a frame or two; the field's menu below shows how soon one appears.
    await h.sleep(1000);
    assert.deepEqual(menuOpen(), [], 'a menu opened outside the text field');

    // The text field: a menu opens (its items are the editing ones: context_menu_test), and goes.
    h.xdotool(X.display, 'mousemove', '--window', main, '150', '320', 'click', '3');
    await h.waitUntil(() => menuOpen().length > 0, 10000, 'the text field menu');
    h.xdotool(X.display, 'key', 'Escape');
    await h.waitUntil(() => menuOpen().length === 0, 10000, 'the menu to close');
    assert.equal(host.host('window.loaded').filter((l) => l.label === 'main').length, loads);
    assert.equal((await host.run('main', 'state')).href, 'murlex-app://localhost/index.html');
  } finally {
    for (const label of overlays) await host.native('window.show', { label });
  }
});

test('resetOnboarding reaches only the main page, only as the string "1"', async () => {
  for (const label of ['main', 'floating-caption', 'recording-capsule']) {
    await host.native('window.close', { label });
    await host.waitLine((l) => l.host === 'window.closed' && l.label === label, 5000);
  }
  await open('main', { query: { resetOnboarding: '1' } });
  assert.equal((await host.run('main', 'state')).href, 'murlex-app://localhost/index.html?resetOnboarding=1');
  await host.native('window.close');
  await host.waitLine((l) => l.host === 'window.closed' && l.label === 'main' && host.host('window.closed').filter((x) => x.label === 'main').length === 2, 5000);
  await open('main', { query: { resetOnboarding: true } });
  assert.equal((await host.run('main', 'state')).href, 'murlex-app://localhost/index.html');
  await open('floating-caption', { query: { resetOnboarding: '1' } });
  assert.equal((await host.run('floating-caption', 'state')).href, 'murlex-app://localhost/floating-caption.html');
});

test('sizes beyond the screens are limited, negative ones raised, and a hidden window is not dragged', async () => {
  const errMark = host.stderr.length;
  const cap = { label: 'recording-capsule' };
  if ((await host.native('window.getBounds', cap)).error === undefined) {
    await host.native('window.close', cap);
    await host.waitLine((l) => l.host === 'window.closed' && l.label === 'recording-capsule', 5000);
  }
  // The X server would spend minutes on a 32767-pixel surface; the host would stop answering.
  await open('recording-capsule', { width: 32767, height: 32767, minWidth: 40000, minHeight: -3, x: 1e12, y: -1e12 });
  const inScreens = (b) => b.width >= 1 && b.width <= 1280 + 64 && b.height >= 1 && b.height <= 1024 + 64;
  let b = (await host.native('window.getBounds', cap)).result;
  assert.ok(inScreens(b), JSON.stringify(b));
  const caption = { label: 'floating-caption' };
  for (const size of [{ width: 32767, height: 32767 }, { width: -20, height: -1e9 }, { width: 1e300, height: 0.2 }]) {
    assert.equal((await host.native('window.setBounds', { ...caption, ...size, x: 1e15, y: -5 })).result, true);
    assert.equal((await host.native('window.setBounds', { ...cap, bounds: { x: 0, y: 0, ...size } })).result, true);
    for (const target of [caption, cap]) {
      b = (await host.native('window.getBounds', target)).result;
      assert.ok(inScreens(b), JSON.stringify([size, target, b]));
    }
  }
  assert.equal((await host.native('window.hide', cap)).result, true);
  assert.equal((await host.native('window.startDragging', cap)).result, true);
  await h.sleep(200);
  assert.doesNotMatch(host.stderr.slice(errMark), /CRITICAL/);
  assert.equal((await host.native('window.show', cap)).result, true);
});

test('"window.setBounds" answers once the window has its new bounds', async () => {
  // Under the window manager, for the overlays (undecorated: inner and outer size agree) and the
  // capsule's physical path: "window.getBounds" right after each answer reads what was asked.
  const capsule = { label: 'recording-capsule' };
  // A fresh capsule: the one before was made with a minimum size as wide as the screen.
  if ((await host.native('window.getBounds', capsule)).error === undefined) {
    const closed = () => host.host('window.closed').filter((c) => c.label === 'recording-capsule').length;
    const before = closed();
    await host.native('window.close', capsule);
    await h.waitUntil(() => closed() > before, 5000, 'the capsule closed');
  }
  for (const label of ['floating-caption', 'meeting-prompt', 'recording-capsule']) {
    if ((await host.native('window.getBounds', { label })).error !== undefined) await open(label);
    assert.equal((await host.native('window.show', { label })).result, true);
  }
  const seen = [];
  for (let i = 0; i < 12; i += 1) {
    const want = { x: 30 + 17 * i, y: 40 + 11 * i, width: 320 + 40 * (i % 3), height: 120 + 30 * (i % 2) };
    for (const label of ['floating-caption', 'meeting-prompt']) {
      assert.equal((await host.native('window.setBounds', { label, ...want })).result, true);
      seen.push([label, i, (await host.native('window.getBounds', { label })).result]);
    }
    assert.equal((await host.native('window.setBounds', { ...capsule, bounds: want })).result, true);
    seen.push(['recording-capsule', i, (await host.native('window.getBounds', capsule)).result]);
  }
  const wrong = seen.filter(([, i, b]) => {
    const want = { x: 30 + 17 * i, y: 40 + 11 * i, width: 320 + 40 * (i % 3), height: 120 + 30 * (i % 2) };
    return !isDeepStrictEqual(b, want);
  });
  assert.deepEqual(wrong, []);
  // The window manager held still while the request comes in: the answer waits for it, so the
  // bounds read right after it (queued behind it) are the new ones.
  const held = { x: 70, y: 90, width: 333, height: 177 };
  X.wm.kill('SIGSTOP');
  const answer = host.native('window.setBounds', { label: 'floating-caption', ...held });
  const after = host.native('window.getBounds', { label: 'floating-caption' });
  await h.sleep(200);  // how long the window manager is held, not a wait for an outcome
  X.wm.kill('SIGCONT');
  assert.equal((await answer).result, true);
  assert.deepEqual((await after).result, held);
  // Only a size: the place stays; a closed window still answers "Window closed".
  assert.equal((await host.native('window.setBounds', { label: 'meeting-prompt', width: 401, height: 151 })).result, true);
  const b = (await host.native('window.getBounds', { label: 'meeting-prompt' })).result;
  assert.deepEqual(b, { x: 30 + 17 * 11, y: 40 + 11 * 11, width: 401, height: 151 });
  await host.native('window.close', { label: 'meeting-prompt' });
  await host.waitLine((l) => l.host === 'window.closed' && l.label === 'meeting-prompt', 5000);
  assert.equal((await host.native('window.setBounds', { label: 'meeting-prompt', width: 5, height: 5 })).error, 'Window closed');
});

// The main window opens as the user left it. Its size is set as a user sets it (through the window
// manager), the host quits and starts again on the same data folder, and the size is read back
// from the X server; maximised likewise (the window manager asked to); a remembered size
// larger than the screen opens fitted to it.
test('the main window reopens at the size and maximised state it was left in, fitted to the screen', { timeout: scaled(240000) }, async () => {
  const dir = h.tempDir();
  const file = `${dir}/main-window.json`;
  const remembered = () => { try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch (_) { return null; } };
  const X11 = { ...process.env, DISPLAY: X.display };
  const info = (id) => execFileSync('xwininfo', ['-id', id], { env: X11, encoding: 'utf8' });
  const size = (id) => {
    const text = info(id);
    return { width: Number(/Width: (\d+)/.exec(text)[1]), height: Number(/Height: (\d+)/.exec(text)[1]) };
  };
  const maximized = (id) => /_NET_WM_STATE_MAXIMIZED_VERT/.test(xprop(id, '_NET_WM_STATE')) && /_NET_WM_STATE_MAXIMIZED_HORZ/.test(xprop(id, '_NET_WM_STATE'));
  async function start() {
    const started = await h.startHost({ display: X.display, dataDir: dir, bin: h.FIXTURE_HOST });
    await started.waitLine((l) => l.host === 'ready');
    assert.equal((await started.native('window.create', { label: 'main' })).result, true);
    await started.waitLine((l) => l.host === 'window.loaded' && l.label === 'main', 15000);
    const id = await h.waitUntil(() => {
      try { return h.xdotool(X.display, 'search', '--onlyvisible', '--pid', String(started.proc.pid)).trim().split('\n')[0]; } catch (_) { return null; }
    }, 15000, 'the main window on screen');
    return { started, id };
  }
  async function quit(started) {
    started.toHost({ native: 'quit', method: 'app.quit' });
    assert.deepEqual(await started.exited, { code: 0, signal: null });
    await started.stop();
  }

  // First start: the default size, remembered as soon as the window has it.
  let { started, id } = await start();
  await h.waitUntil(() => isDeepStrictEqual(size(id), { width: 1200, height: 800 }), 15000, 'the default size');
  h.xdotool(X.display, 'windowsize', id, '900', '640');
  await h.waitUntil(() => isDeepStrictEqual(remembered(), { width: 900, height: 640, maximized: false }), 15000, 'the new size remembered');
  await quit(started);

  ({ started, id } = await start());
  await h.waitUntil(() => isDeepStrictEqual(size(id), { width: 900, height: 640 }), 15000, 'the remembered size on the next start');
  assert.equal(maximized(id), false);
  // Maximised by the window manager (asked as a title-bar button asks it); the size it had is kept
  // for when it is restored.
  execFileSync('/usr/bin/python3', [`${__dirname}/wm_state.py`, id], { env: X11 });
  await h.waitUntil(() => maximized(id), 15000, 'the window manager to maximise the window');
  await h.waitUntil(() => isDeepStrictEqual(remembered(), { width: 900, height: 640, maximized: true }), 15000, 'maximised remembered');
  await quit(started);

  ({ started, id } = await start());
  await h.waitUntil(() => maximized(id), 15000, 'maximised again on the next start');
  await quit(started);

  // A size larger than this screen (1280x1024, no panels) opens fitted to it: as large as the
  // screen lets it be (the window manager keeps its frame on the screen too), not the default.
  fs.writeFileSync(file, JSON.stringify({ width: 5000, height: 4000, maximized: false }));
  ({ started, id } = await start());
  const fits = ({ width, height }) => width > 1200 && width <= 1280 && height > 800 && height <= 1024;
  await h.waitUntil(() => fits(size(id)), 15000, 'the size fitted to the screen');
  assert.equal(maximized(id), false);
  assert.equal(started.stderr.includes('remembered size'), false, started.stderr);
  await quit(started);
});
