'use strict';
// The desktop companion over the pipe: preferences, the capsule relay and placement, the floating
// caption, tray and shortcuts, the close and quit flow, and meeting detection with a stand-in
// audio agent whose scan answers come from a file the test writes.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { locateWorker } = require('../src/workers/locate');
const { FakeHost, tempDir } = require('./fake-host');
const { openStore } = require('../src/store/db');
const { MeetingWatch } = require('../src/desktop/detection');
const { CaptionMirror } = require('../src/desktop/caption');
const { captionBounds, MAIN_LIVE_BAND } = require('../src/desktop/index');

const AREA = { x: 0, y: 0, width: 1920, height: 1040 };

function startHost({ natives = {}, env = {}, dataDir } = {}) {
  return new FakeHost({
    dataDir,
    env,
    natives: {
      'screen.workArea': () => AREA,
      'window.hide': () => null,
      'window.restore': () => null,
      'window.close': () => null,
      'window.setBounds': () => null,
      'window.setAlwaysOnTop': () => null,
      'tray.set': () => null,
      'shortcut.register': () => null,
      'shortcut.unregister': () => null,
      ...natives,
    },
  });
}

// Parallel suites on a shared machine start processes slowly: waits allow for it.
const WAIT_MS = 45000;
const calls = (host, method) => host.nativeCalls.filter((call) => call.method === method).map((call) => call.args);
const events = (host, type) => host.events.filter((line) => line.event.type === type);
const code = async (promise) => { try { await promise; } catch (error) { return error.code || error.message; } return 'no error'; };

// The main page's side of the relay: answers each "desktop.action" with the reply the test gives.
function answerActions(host, reply) {
  const seen = new Set();
  const timer = setInterval(() => {
    for (const line of events(host, 'desktop.action')) {
      const { requestId } = line.event.payload;
      if (seen.has(requestId)) continue;
      seen.add(requestId);
      const answer = reply(line.event.payload);
      if (answer !== undefined) host.request('desktop.complete', { requestId, ...answer }).catch(() => {});
    }
  }, 5);
  return () => clearInterval(timer);
}

test('preferences: defaults, one checked member per save, capture mode, meeting applications', async () => {
  const program = path.join(tempDir('murlex-app-'), 'zoom');
  fs.writeFileSync(program, '#!/bin/sh\n', { mode: 0o755 });
  const browser = path.join(path.dirname(program), 'firefox');
  fs.writeFileSync(browser, '#!/bin/sh\n', { mode: 0o755 });
  const plain = path.join(path.dirname(program), 'notes.txt');
  fs.writeFileSync(plain, 'x');
  let picked = { canceled: true, filePaths: [] };
  const host = startHost({ natives: { 'dialog.open': () => picked } });
  try {
    assert.deepEqual(await host.request('desktop.preferences.get'), {
      closeBehavior: 'quit', trayVisibility: 'always', autoCapsule: true, meetingPrompts: true, meetingApps: [],
      recordingShortcut: 'Alt+CommandOrControl+R', pauseShortcut: '', lastCaptureMode: 'both',
      // Whether meeting detection can run here (the audio agent is present), so its switch is offered.
      meetingDetection: locateWorker('audio', process.env) !== null,
      shortcutProblems: {},
    });
    assert.equal((await host.request('desktop.preferences.save', { closeBehavior: 'hide' })).closeBehavior, 'hide');
    assert.equal((await host.request('desktop.preferences.save', { pauseShortcut: 'Control+Shift+K' })).pauseShortcut, 'Control+Shift+K');
    for (const bad of [
      {}, { closeBehavior: 'minimize' }, { autoCapsule: 'yes' }, { closeBehavior: 'hide', autoCapsule: true },
      { pauseShortcut: 'K' }, { pauseShortcut: 'Control+Control+K' }, { recordingShortcut: 'Control+F25' },
      { recordingShortcut: 'Control+k' }, { meetingApps: [] }, { unknown: 1 },
    ]) {
      assert.equal(await code(host.request('desktop.preferences.save', bad)), 'error.invalid_payload', JSON.stringify(bad));
    }
    assert.equal((await host.request('desktop.preferences.get')).closeBehavior, 'hide', 'a refused save changes nothing');
    assert.equal((await host.request('desktop.capture.remember', { mode: 'mic' })).lastCaptureMode, 'mic');
    assert.equal(await code(host.request('desktop.capture.remember', { mode: 'radio' })), 'error.invalid_payload');

    assert.deepEqual((await host.request('desktop.meeting-app', {})).meetingApps, [], 'a cancelled choice adds nothing');
    picked = { canceled: false, filePaths: [program] };
    assert.deepEqual((await host.request('desktop.meeting-app', {})).meetingApps, [{ id: fs.realpathSync(program), name: 'Zoom' }]);
    assert.equal((await host.request('desktop.meeting-app', {})).meetingApps.length, 1, 'the same program once');
    for (const file of [browser, plain, path.dirname(program), '/no/such/program', process.execPath]) {
      picked = { canceled: false, filePaths: [file] };
      assert.equal(await code(host.request('desktop.meeting-app', {})), 'error.meeting_app.invalid', file);
    }
    assert.deepEqual((await host.request('desktop.meeting-app', { remove: fs.realpathSync(program) })).meetingApps, []);
    // Only the main page may change them.
    assert.equal(await code(host.request('desktop.preferences.save', { autoCapsule: false }, 'recording-capsule')), 'error.operation_failed');
  } finally {
    await host.close();
  }
});

test('capsule: shown when the main window is minimized during a recording, placed in the work area, relayed to the main page', async () => {
  const host = startHost();
  const stop = answerActions(host, (action) => {
    if (action.action === 'read-notes') return { result: `notes of ${action.meetingId}` };
    if (action.action === 'pause') return { error: 'Operation incomplete. Check the main window.' };
    if (action.action === 'save-notes') return { result: action.note.text === 'new' };
    if (action.action === 'ignore') return undefined; // never answered
    return {};
  });
  try {
    const captions = [{ id: 's1', time: '00:01', text: 'hello world', translation: '', draft: false }];
    await host.request('desktop.publish', { phase: 'recording', meetingId: 'm1', title: 'Weekly', elapsed: 3, captions, locale: 'en', theme: 'dark' });
    assert.equal(calls(host, 'window.create').filter((args) => args.label === 'recording-capsule').length, 0, 'not while the main window shows');

    host.notify('window.minimize', { label: 'main' });
    const created = await host.waitFor((m) => m.native && m.method === 'window.create' && m.args.label === 'recording-capsule', WAIT_MS);
    assert.deepEqual(
      { x: created.args.x, y: created.args.y, width: created.args.width, height: created.args.height, alwaysOnTop: created.args.alwaysOnTop },
      { x: 1920 - 344 - 24, y: 24, width: 344, height: 80, alwaysOnTop: true });

    // The capsule's own request has the captions and the placement members.
    const state = await host.request('desktop.state', {}, 'recording-capsule');
    assert.deepEqual({ phase: state.phase, captions: state.captions, expanded: state.expanded, above: state.above, pillOffset: state.pillOffset },
      { phase: 'recording', captions, expanded: false, above: false, pillOffset: 0 });
    // A publish without captions keeps them; the event carries only what was published.
    await host.request('desktop.publish', { phase: 'paused', meetingId: 'm1', title: 'Weekly', elapsed: 4, locale: 'en' });
    const last = events(host, 'desktop.state').at(-1);
    assert.equal(last.target, 'recording-capsule');
    assert.equal(Object.hasOwn(last.event.payload, 'captions'), false);
    assert.deepEqual((await host.request('desktop.state', {}, 'recording-capsule')).captions, captions);
    // Another meeting without captions starts with none.
    await host.request('desktop.publish', { phase: 'recording', meetingId: 'm2', title: 'Other', elapsed: 0, locale: 'en' });
    assert.deepEqual((await host.request('desktop.state', {}, 'recording-capsule')).captions, []);

    // Expanding at the right edge grows to the left up to the work area's edge; the pill keeps
    // its place on screen through pillOffset.
    await host.request('desktop.expand', { expanded: true }, 'recording-capsule');
    let bounds = calls(host, 'window.setBounds').at(-1);
    assert.deepEqual(bounds, { label: 'recording-capsule', x: 1920 - 420, y: 24, width: 420, height: 480 });
    let placed = events(host, 'desktop.state').at(-1).event.payload;
    assert.deepEqual([placed.expanded, placed.above, placed.pillOffset], [true, false, (1920 - 344 - 24) - (1920 - 420)]);
    // Moved to the bottom: the panel opens above the pill, and the pill never leaves the work area.
    await host.request('desktop.move', { dx: -5000, dy: 5000 }, 'recording-capsule');
    bounds = calls(host, 'window.setBounds').at(-1);
    assert.deepEqual(bounds, { label: 'recording-capsule', x: 0, y: 1040 - 480, width: 420, height: 480 });
    await host.request('desktop.expand', { expanded: true }, 'recording-capsule');
    placed = events(host, 'desktop.state').at(-1).event.payload;
    assert.deepEqual([placed.above, placed.pillOffset], [true, 0]);
    await host.request('desktop.expand', { expanded: false }, 'recording-capsule');
    assert.deepEqual(calls(host, 'window.setBounds').at(-1), { label: 'recording-capsule', x: 0, y: 1040 - 80, width: 344, height: 80 });

    // Actions: the page's result, the page's error text, a refused action, a level.
    assert.equal(await host.request('desktop.action', { action: 'read-notes', meetingId: 'm2' }, 'recording-capsule'), 'notes of m2');
    assert.equal(await host.request('desktop.action', { action: 'save-notes', meetingId: 'm2', note: { base: 'old', text: 'new' } }, 'recording-capsule'), true);
    const failed = await host.request('desktop.action', { action: 'pause', meetingId: 'm1' }, 'recording-capsule').catch((error) => error);
    assert.deepEqual([failed.code, failed.detail], ['error.operation_failed', 'Operation incomplete. Check the main window.']);
    const relayed = events(host, 'desktop.action').map((line) => line.event.payload);
    assert.deepEqual(relayed.find((a) => a.action === 'pause'), { action: 'pause', meetingId: 'm1', requestId: relayed.find((a) => a.action === 'pause').requestId });
    for (const bad of [{ action: 'confirm-quit' }, { action: 'agent-recording' }, { action: 'save-notes', meetingId: 'm2' }, { action: 'pause', tab: 'other' }]) {
      assert.equal(await code(host.request('desktop.action', bad, 'recording-capsule')), 'error.invalid_payload', JSON.stringify(bad));
    }
    assert.equal(await code(host.request('desktop.publish', { phase: 'idle' }, 'recording-capsule')), 'error.operation_failed', 'the capsule cannot publish');
    await host.request('desktop.level', { meetingId: 'm2', level: 3 });
    assert.deepEqual(events(host, 'desktop.level').at(-1).event.payload, { meetingId: 'm2', level: 1 });

    // Back to the main window: the capsule goes.
    host.notify('window.restore', { label: 'main' });
    await host.waitFor((m) => m.native && m.method === 'window.hide' && m.args.label === 'recording-capsule', WAIT_MS);
  } finally {
    stop();
    await host.close();
  }
});

test('capsule: an action waiting for the main page fails when the main window closes; later ones fail at once', async () => {
  // An action's own time limit far beyond the test's: the answer can only come from the close.
  const host = startHost({ env: { MURLEX_DESKTOP_ACTION_TIMEOUT_MS: '3600000' } });
  try {
    const pending = host.request('desktop.action', { action: 'ignore', meetingId: 'm1', suggestionId: '7' }, 'recording-capsule');
    const relayed = await host.waitForEvent('desktop.action', WAIT_MS);
    assert.deepEqual(relayed.event.payload.suggestionId, '7');
    host.notify('window.closed', { label: 'main' });
    assert.equal(await code(pending), 'error.desktop.window_unavailable');
    assert.equal(await code(host.request('desktop.action', { action: 'return' }, 'recording-capsule')), 'error.desktop.window_unavailable');
  } finally {
    await host.close();
  }
});

test('floating caption: created, a full state once loaded, main-window messages turned into caption messages, closed by the user', async () => {
  const host = startHost();
  try {
    await host.request('floating-caption.update', { theme: 'dark' });
    await host.request('floating-caption.show', {});
    const created = calls(host, 'window.create').find((args) => args.label === 'floating-caption');
    assert.ok(created && created.alwaysOnTop, 'an always-on-top window');
    assert.equal(events(host, 'floating-caption:update').length, 0, 'nothing before the page has loaded');
    host.notify('window.loaded', { label: 'floating-caption' });
    const first = await host.waitForEvent('floating-caption:update', WAIT_MS);
    assert.equal(first.target, 'floating-caption');
    assert.deepEqual(first.event.payload.current, { segmentId: null, text: '', isRefined: false, translation: null });
    assert.equal(first.event.payload.theme, 'dark');

    const latest = () => events(host, 'floating-caption:update').at(-1).event.payload;
    await host.request('floating-caption.update', { segmentId: 's1', text: 'hello world', isRefined: true, updateFinalized: true, clearCurrentIfMatch: true, locale: 'en' });
    assert.deepEqual([latest().lastFinalized, latest().locale], [{ segmentId: 's1', text: 'hello world', translation: null }, 'en']);
    await host.request('floating-caption.update', { segmentId: 's1', translationPending: true });
    assert.deepEqual(latest().translationPending, { segmentId: 's1' });
    await host.request('floating-caption.update', { segmentId: 's1', translation: 'bonjour' });
    assert.deepEqual([latest().lastFinalized.translation, latest().translationPending.segmentId], ['bonjour', null]);
    assert.equal(await code(host.request('floating-caption.update', {}, 'floating-caption')), 'error.operation_failed', 'only the main window feeds it');

    // The 1x1 placeholder a window reports before it is mapped is not its place: the first drag
    // moves the window from where it was created, not from the screen's corner.
    // (A request answered after a notification is one the service read after it had handled it.)
    const reported = async (bounds) => {
      host.notify('window.bounds', { label: 'floating-caption', bounds });
      await host.request('floating-caption.update', { theme: 'dark' });
    };
    await reported({ x: 0, y: 0, width: 1, height: 1 });
    await host.request('floating-caption.move', { deltaX: 10, deltaY: -5 }, 'floating-caption');
    assert.deepEqual(calls(host, 'window.setBounds').at(-1), { label: 'floating-caption', x: created.x + 10, y: created.y - 5 });
    await reported({ x: 300, y: 200, width: 640, height: 200 });
    await host.request('floating-caption.move', { deltaX: 1, deltaY: 1 }, 'floating-caption');
    assert.deepEqual(calls(host, 'window.setBounds').at(-1), { label: 'floating-caption', x: 301, y: 201 }, 'a real place reported is kept');
    await host.request('floating-caption.set-always-on-top', { alwaysOnTop: false }, 'floating-caption');
    assert.deepEqual(calls(host, 'window.setAlwaysOnTop').at(-1), { label: 'floating-caption', alwaysOnTop: false });

    await host.request('floating-caption.close', {}, 'floating-caption');
    await host.waitForEvent('floating-caption.closed', WAIT_MS);
    assert.ok(calls(host, 'window.close').some((args) => args.label === 'floating-caption'));
  } finally {
    await host.close();
  }
});

// The caption's first place never covers the main window's live band: the control bar at its
// bottom edge and the room above it where the translation and model menus unfold.
test('floating caption: placed clear of the main window\'s live bar and its menus, inside the work area', () => {
  const tall = { x: 0, y: 0, width: 1280, height: 1024 };
  const wide = { x: 0, y: 0, width: 1366, height: 768 };
  const size = { width: 640, height: 200 };
  const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  const cases = [
    // [what, work area, main window, expected place]
    ['no main window known: the bottom of the work area', tall, null, { y: 1024 - 200 - 48 }],
    ['a short main window at the top: the bottom of the work area', tall, { x: 100, y: 0, width: 900, height: 500 }, { y: 776 }],
    ['a main window filling the height: above its band, over its upper part', tall, { x: 0, y: 0, width: 1280, height: 1024 }, { y: 1024 - MAIN_LIVE_BAND - 24 - 200 }],
    ['a main window that leaves room below it', tall, { x: 0, y: 0, width: 1280, height: 800 }, { y: 824 }],
    ['a narrow main window on a low screen, room at its right', wide, { x: 0, y: 0, width: 700, height: 600 }, { x: 724, y: 520 }],
    ['a narrow main window on a low screen, room at its left', wide, { x: 666, y: 0, width: 700, height: 600 }, { x: 2, y: 520 }],
    ['a wide main window on a low screen: the top of the work area', wide, { x: 0, y: 0, width: 1366, height: 600 }, { y: 24 }],
    // A saved meeting's playback: its controls are at the top of the main window (header, player,
    // tabs), and the caption goes over the transcript's lower part.
    ['the default window on a 1280×1024 screen, recording: above the live band', tall, { x: 40, y: 112, width: 1200, height: 800 }, { y: 188 }],
    ['the default window on a 1280×1024 screen, playback: over its lower part', tall, { x: 40, y: 112, width: 1200, height: 800 }, { y: 776 }, 'playback'],
    ['playback with room below the main window: below it', tall, { x: 0, y: 0, width: 1280, height: 700 }, { y: 776 }, 'playback'],
  ];
  for (const [what, area, main, expected, mode] of cases) {
    const bounds = captionBounds(area, main, size, mode);
    for (const [key, value] of Object.entries(expected)) assert.equal(bounds[key], value, `${what}: ${JSON.stringify(bounds)}`);
    assert.ok(bounds.x >= 0 && bounds.y >= 0 && bounds.x + bounds.width <= area.width && bounds.y + bounds.height <= area.height, what);
    if (main && !what.includes('the top of the work area')) {
      const band = mode === 'playback' ? { x: main.x, y: main.y, width: main.width, height: 320 }
        : { x: main.x, y: main.y + main.height - MAIN_LIVE_BAND, width: main.width, height: MAIN_LIVE_BAND };
      assert.ok(!overlaps(bounds, band), `${what}: ${JSON.stringify(bounds)} covers the controls' band`);
    }
  }
  // The old place, just above the bar, is where the menus open: not chosen any more.
  const filling = { x: 0, y: 0, width: 1280, height: 1024 };
  assert.ok(captionBounds(tall, filling, size).y + 200 <= 1024 - MAIN_LIVE_BAND);
});

// The open caption follows the main window: placed again when, where it stands, it covers the
// primary controls of the view shown after the main window was restored, moved or resized or its
// view changed; never from a place reported while the main window was minimized; back at its own
// place once that covers none of them (the main window minimized, or moved off it); left where it
// is (where the user put it) when it covers none of them.
test('floating caption: placed again off the main window\'s controls after a restore, a move, a resize or a change of view', async () => {
  const tall = { x: 0, y: 0, width: 1280, height: 1024 };
  let mainAt = { x: 40, y: 112, width: 1200, height: 800 };
  const host = startHost({ natives: { 'screen.workArea': () => tall, 'window.getBounds': () => mainAt } });
  const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  const liveBand = (main) => ({ x: main.x, y: main.y + main.height - MAIN_LIVE_BAND, width: main.width, height: MAIN_LIVE_BAND });
  const topBand = (main) => ({ x: main.x, y: main.y, width: main.width, height: 320 });
  const placed = () => calls(host, 'window.setBounds').filter((args) => args.label === 'floating-caption');
  // What the host tells, then the main window's place reported again: once the service asks for
  // the work area for that one, it is done with what it was told (it places the caption for one
  // change after another).
  const told = async (...notes) => {
    for (const [what, body] of [...notes, ['window.bounds', { label: 'main', bounds: mainAt }]]) {
      const asked = calls(host, 'screen.workArea').length;
      host.notify(what, body);
      await host.waitFor(() => calls(host, 'screen.workArea').length > asked, WAIT_MS);
    }
  };
  try {
    await host.request('desktop.publish', { phase: 'recording', meetingId: 'm1', view: 'live' });
    await host.request('floating-caption.show', {});
    const created = calls(host, 'window.create').find((args) => args.label === 'floating-caption');
    let caption = { x: created.x, y: created.y, width: 640, height: 200 };
    assert.ok(!overlaps(caption, liveBand(mainAt)), 'opened clear of the bar');
    // While the window manager maps the new window, the host may report it at the screen's
    // corner and never again (it appears where it was asked for): not where it stands, nor the
    // user's place (taken, the caption would stay over the bar moved up to it below).
    host.notify('window.bounds', { label: 'floating-caption', bounds: { x: 0, y: 0, width: 640, height: 200 } });
    host.notify('window.loaded', { label: 'floating-caption' });
    // Told without a round trip: nothing is asked of the host while the main window is minimized.
    const heard = async (...notes) => {
      for (const [name, fields] of notes) host.notify(name, fields);
      await host.request('floating-caption.update', { theme: 'dark' });
    };
    const low = { x: 570, y: 976, width: 1200, height: 800 };
    const opened = { ...caption };
    const steps = [
      // [what, the main window's place, what the host tells, whether the caption moves, its place then (else: clear of the bar)]
      ['moved down: its bar now where the caption is', { x: 40, y: 0, width: 1200, height: 620 },
        () => told(['window.bounds', { label: 'main', bounds: mainAt }]), true],
      ['minimized, a place reported meanwhile (below the screen) not taken: back where it opened', low,
        () => heard(['window.minimize', { label: 'main' }], ['window.bounds', { label: 'main', bounds: low }]), true, opened],
      ['restored where it stood: off its bar again, where it was before', { x: 40, y: 0, width: 1200, height: 620 },
        () => told(['window.restore', { label: 'main' }]), true, { x: 320, y: 776, width: 640, height: 200 }],
      ['then a new size that leaves its own place clear: back there', { x: 0, y: 0, width: 1280, height: 1000 },
        () => told(['window.bounds', { label: 'main', bounds: mainAt }]), true, opened],
      ['resized a little: the caption still clear of the bar, it stays where it is', { x: 0, y: 0, width: 1280, height: 1010 },
        () => told(['window.bounds', { label: 'main', bounds: mainAt }]), false],
    ];
    for (const [what, where, tell, moves, at] of steps) {
      mainAt = where;
      const before = placed().length;
      await tell();
      if (moves) await host.waitFor(() => placed().length > before, WAIT_MS);
      assert.equal(placed().length - before, moves ? 1 : 0, `${what}: ${JSON.stringify(placed().slice(before))}`);
      if (moves) {
        caption = { ...caption, x: placed().at(-1).x, y: placed().at(-1).y };
        if (at) assert.deepEqual(caption, at, what);
        assert.ok(!overlaps(caption, liveBand(where)), `${what}: the caption at ${JSON.stringify(caption)} covers the bar of ${JSON.stringify(where)}`);
      }
      // The host reports where the caption now stands.
      host.notify('window.bounds', { label: 'floating-caption', bounds: caption });
    }
    // The user drags the caption over the top of the main window; a saved meeting's page is then
    // shown: its header, player and tabs are there, and the caption leaves them.
    mainAt = { x: 40, y: 112, width: 1200, height: 800 };
    caption = { ...caption, x: 300, y: 150 };
    host.notify('window.bounds', { label: 'floating-caption', bounds: caption });
    await told(['window.bounds', { label: 'main', bounds: mainAt }]);
    const before = placed().length;
    await host.request('desktop.publish', { phase: 'idle', meetingId: 'm1', view: 'detail' });
    await host.waitFor(() => placed().length > before, WAIT_MS);
    caption = { ...caption, x: placed().at(-1).x, y: placed().at(-1).y };
    assert.ok(!overlaps(caption, topBand(mainAt)), `the detail view: ${JSON.stringify(caption)}`);
  } finally {
    await host.close();
  }
});

// Where no place keeps the open caption off the controls of the view shown, not even shrunk to
// its smallest, it steps aside (hidden, still open, its captions kept) and comes back, placed,
// as soon as one exists: back in the view it serves, the main window made smaller, minimized or
// closed to the tray. Moved or shrunk off the controls, it goes back to its own place and size
// (where it opened, or where the user put it) once that covers nothing: the main window made
// smaller, minimized or closed to the tray, or a view with fewer controls shown. A caption the user
// put where it covers nothing stays.
test('floating caption: steps aside or shrinks where it cannot move off the view\'s controls, and comes back to its own place and size when it can', async () => {
  const tall = { x: 0, y: 0, width: 1280, height: 1024 };
  let mainAt = { x: 0, y: 25, width: 1200, height: 800 };
  const host = startHost({ natives: { 'screen.workArea': () => tall, 'window.getBounds': () => mainAt } });
  const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  const own = (method) => calls(host, method).filter((args) => args.label === 'floating-caption');
  const shown = () => host.nativeCalls.filter((c) => ['window.show', 'window.hide'].includes(c.method) && c.args.label === 'floating-caption').at(-1)?.method !== 'window.hide';
  // What must stay clear in each view: the live bar and its menus, a saved meeting's top, else all of it.
  const controls = (main, view) => (view === 'live' ? { ...main, y: main.y + main.height - MAIN_LIVE_BAND, height: MAIN_LIVE_BAND }
    : view === 'detail' ? { ...main, height: 320 } : main);
  let caption;
  // The main window's place reported; the service asks for the work area once it is placing for it.
  const reported = async () => {
    const asked = calls(host, 'screen.workArea').length;
    host.notify('window.bounds', { label: 'main', bounds: mainAt });
    await host.waitFor(() => calls(host, 'screen.workArea').length > asked, WAIT_MS);
  };
  try {
    // Closing the main window hides it to the tray.
    await host.request('desktop.preferences.save', { closeBehavior: 'hide' });
    await host.request('desktop.publish', { phase: 'idle', meetingId: 'm1', view: 'detail' });
    await host.request('floating-caption.show', { mode: 'playback' });
    host.notify('window.loaded', { label: 'floating-caption' });
    await host.request('floating-caption.update', { segmentId: 's1', text: 'kept while aside', isRefined: true });
    const box = ({ x, y, width, height }) => ({ x, y, width, height });
    caption = box(own('window.create')[0]);
    // Where it opened (below the saved meeting's header, player and tabs): its own place and size.
    const opened = { x: 320, y: 776, width: 640, height: 200 };
    assert.deepEqual(caption, opened);
    const big = { x: 0, y: 25, width: 1200, height: 1000 };
    const lower = { x: 0, y: 0, width: 1280, height: 840 };
    const shrunk = { x: 414, y: 864, width: 453, height: 147 };
    const minimized = ['window.minimize', { label: 'main' }];
    const restored = ['window.restore', { label: 'main' }];
    const toTray = ['window.close', { label: 'main' }];
    const fromTray = ['tray.click', { id: 'show' }];
    const steps = [
      // [what, the main window's place, the view published (or the host's note), shown after, caption's place after (null: unchanged)]
      ['a settings page over a main window that leaves no room even at the smallest size: set aside', big, 'settings', false, null],
      ['the library, the same window: still aside', big, 'home', false, null],
      ['the main window minimized: back where it stood (it covers nothing of the main window)', big, minimized, true, null],
      ['restored: aside again', big, restored, false, null],
      ['the main window closed to the tray: back where it stood', big, toTray, true, null],
      ['shown again from the tray: aside again', big, fromTray, false, null],
      ['back to the saved meeting it serves: shown again where it stood, off its header, player and tabs', big, 'detail', true, null],
      ['settings with room below the window only for a smaller caption: shrunk there', lower, 'settings', true, shrunk],
      ['the main window minimized: its own size and place again', lower, minimized, true, opened],
      ['restored: shrunk off the settings again', lower, restored, true, shrunk],
      ['the saved meeting again, whose controls leave its own place clear: grown back there', lower, 'detail', true, opened],
      ['settings: shrunk again', lower, 'settings', true, shrunk],
      ['the main window closed to the tray: its own size and place again', lower, toTray, true, opened],
      ['shown again from the tray: shrunk off the settings again', lower, fromTray, true, shrunk],
      ['the main window made smaller, its own place clear of it: grown back there', { x: 0, y: 0, width: 900, height: 700 }, ['window.bounds'], true, opened],
      ['put by the user beside the main window, then the library: it stays', { x: 0, y: 0, width: 900, height: 700 }, 'home', true, null,
        { x: 910, y: 100, width: 360, height: 120 }],
      ['the main window minimized: it stays where the user put it', { x: 0, y: 0, width: 900, height: 700 }, minimized, true, null],
      ['restored: it stays', { x: 0, y: 0, width: 900, height: 700 }, restored, true, null],
    ];
    let view = 'detail';
    for (const [what, where, told, visible, place, dragged] of steps) {
      mainAt = where;
      if (dragged) {
        host.notify('window.bounds', { label: 'floating-caption', bounds: dragged });
        caption = { ...dragged };
      }
      const before = own('window.setBounds').length;
      const toggles = host.nativeCalls.length;
      const hidden = told === minimized || told === toTray;
      if (hidden) {
        // The main window off the screen: no work area or main-window place is asked for, the
        // caption is put at its own place and shown.
        host.notify(...told);
        await host.waitFor(() => shown() && own('window.setBounds').length >= before + (place ? 1 : 0), WAIT_MS);
        await host.request('floating-caption.update', { theme: 'dark' });
      } else if (typeof told === 'string') {
        // The window's place first, then the view; once more after, to wait for that one's placing.
        view = told;
        await reported();
        const asked = calls(host, 'screen.workArea').length;
        await host.request('desktop.publish', { phase: 'idle', meetingId: 'm1', view });
        await host.waitFor(() => calls(host, 'screen.workArea').length > asked, WAIT_MS);
        await reported();
      } else {
        if (told[0] !== 'window.bounds') host.notify(...told);
        await reported();
        await reported();
      }
      assert.equal(shown(), visible, `${what}: ${JSON.stringify(host.nativeCalls.slice(toggles))}`);
      const moves = own('window.setBounds').slice(before);
      if (place) {
        assert.equal(moves.length, 1, `${what}: ${JSON.stringify(moves)}`);
        caption = box({ ...caption, ...moves[0] });
        assert.deepEqual(caption, place, what);
        if (!hidden) assert.ok(!overlaps(caption, controls(where, view)), `${what}: ${JSON.stringify(caption)}`);
        host.notify('window.bounds', { label: 'floating-caption', bounds: caption });
      } else assert.equal(moves.length, 0, `${what}: ${JSON.stringify(moves)}`);
    }
    // Set aside is not closed: the main page was not told so, and the caption's state is the one
    // it had (a full state when it shows again is the one kept).
    assert.equal(events(host, 'floating-caption.closed').length, 0);
    assert.equal(own('window.close').length, 0);
    assert.equal(events(host, 'floating-caption:update').at(-1).event.payload.current.text, 'kept while aside');
  } finally {
    await host.close();
  }
});

test('caption messages: playback lines, corrections of the final line, translations for other segments', () => {
  const mirror = new CaptionMirror();
  mirror.apply({ segmentId: 'a', text: 'one', updateFinalized: true, clearCurrentIfMatch: true });
  mirror.apply({ segmentId: 'a', translation: 'uno' });
  mirror.apply({ segmentId: 'a', text: 'one, corrected', updateFinalized: true, isRefined: true });
  assert.deepEqual(mirror.message().lastFinalized, { segmentId: 'a', text: 'one, corrected', translation: 'uno' }, 'a correction keeps the translation');
  mirror.apply({ segmentId: 'zzz', translation: 'lost' });
  assert.equal(mirror.message().lastFinalized.translation, 'uno');
  mirror.apply({ segmentId: '12.48', text: 'played', translation: 'jugado', isRefined: true });
  assert.deepEqual(mirror.message().lastFinalized.segmentId, null);
  assert.deepEqual(mirror.message().current, { segmentId: '12.48', text: 'played', isRefined: true, translation: 'jugado' });
  assert.equal(mirror.apply({ whatever: true }), false);
  assert.equal(mirror.apply(null), false);
});

// Why a stored shortcut does not fire, for the settings: a combination stored by an older build
// that this one no longer takes, one the host refuses, and one whose key the keyboard layout lacks
// for a while (the host says so, and says when it holds it again; the main page is told each time).
test('a stored shortcut that does not fire says why', async () => {
  const dataDir = tempDir();
  const store = openStore(dataDir);
  store.settings.set('desktop.preferences', { recordingShortcut: 'Control+Alt+F1', pauseShortcut: 'Control+Alt+Space' });
  store.close();
  const host = startHost({
    dataDir,
    natives: {
      'shortcut.register': (args) => {
        if (args.accelerator === 'Control+Alt+F1') throw new Error('Shortcut key is reserved by the system: Control+Alt+F1');
        return true;
      },
    },
  });
  try {
    // The main page has read the preferences once: it is told of every change from then on.
    let prefs = await host.request('desktop.preferences.get');
    host.notify('ready');
    await host.waitFor((m) => m.event && m.event.type === 'desktop.preferences' && m.event.payload.shortcutProblems.recordingShortcut, WAIT_MS);
    prefs = await host.request('desktop.preferences.get');
    assert.equal(prefs.pauseShortcut, '', 'a stored shortcut this build refuses is not used');
    assert.deepEqual(prefs.shortcutProblems, {
      recordingShortcut: { code: 'reserved', accelerator: 'Control+Alt+F1' },
      pauseShortcut: { code: 'unsupported', accelerator: 'Control+Alt+Space' },
    });
    // A new shortcut takes the old reason away.
    prefs = await host.request('desktop.preferences.save', { recordingShortcut: 'Control+Alt+R' });
    prefs = await host.request('desktop.preferences.save', { pauseShortcut: 'Control+Alt+P' });
    assert.deepEqual(prefs.shortcutProblems, {});

    const told = () => events(host, 'desktop.preferences').map((line) => [line.target, line.event.payload.shortcutProblems]);
    for (const [state, problems] of [
      [{ held: false, error: 'Shortcut key is not on this keyboard: Control+Alt+R' }, { recordingShortcut: { code: 'missing_key', accelerator: 'Control+Alt+R' } }],
      [{ held: true }, {}],
    ]) {
      const before = told().length;
      host.notify('shortcut.state', { accelerator: 'Control+Alt+R', ...state });
      await host.waitFor(() => told().length > before || null, WAIT_MS);
      assert.deepEqual(told().at(-1), ['main', problems]);
      assert.deepEqual((await host.request('desktop.preferences.get')).shortcutProblems, problems);
    }
  } finally {
    await host.close();
  }
});

// Closed to the tray, the main window may still be focused by its window manager before the host
// has hidden it (the close it refused): the focus told then is not the user bringing it back, and
// the caption set aside off it comes back all the same.
test('floating caption: a focus of the main window told before its hide to the tray is answered leaves it hidden', async () => {
  const big = { x: 0, y: 25, width: 1200, height: 1000 };
  let host = null;
  host = startHost({
    natives: {
      'screen.workArea': () => ({ x: 0, y: 0, width: 1280, height: 1024 }),
      'window.getBounds': () => big,
      'window.hide': (args) => {
        if (args.label === 'main') host.notify('window.focus', { label: 'main' });
        return null;
      },
    },
  });
  const step = (what, pred) => host.waitFor(pred, WAIT_MS).catch((error) => {
    throw new Error(`${what}: ${error.message}; ${JSON.stringify(host.nativeCalls.map((c) => [c.method, c.args && c.args.label]))}`);
  });
  const toggles = () => host.nativeCalls.filter((c) => ['window.show', 'window.hide'].includes(c.method) && c.args.label === 'floating-caption').map((c) => c.method);
  try {
    await host.request('desktop.preferences.save', { closeBehavior: 'hide' });
    await host.request('desktop.publish', { phase: 'idle', meetingId: 'm1', view: 'settings' });
    await host.request('floating-caption.show', { mode: 'playback' });
    host.notify('window.loaded', { label: 'floating-caption' });
    host.notify('window.bounds', { label: 'main', bounds: big });
    await step('set aside over the settings', () => toggles().at(-1) === 'window.hide');
    host.notify('window.close', { label: 'main' });
    await step('the main window hidden', () => calls(host, 'window.hide').some((args) => args.label === 'main'));
    await step('the caption back', () => toggles().at(-1) === 'window.show');
    // Any placing that followed is over: the caption is still shown.
    await host.request('floating-caption.update', { theme: 'dark' });
    host.notify('window.bounds', { label: 'main', bounds: big });
    await host.request('floating-caption.update', { theme: 'light' });
    assert.equal(toggles().at(-1), 'window.show', JSON.stringify(toggles()));
  } finally {
    await host.close();
  }
});

test('tray, shortcuts, close behaviour and quitting', async () => {
  const taken = new Set(['Control+Alt+P']);
  const host = startHost({
    natives: {
      'shortcut.register': (args) => { if (taken.has(args.accelerator)) throw new Error('the combination is in use'); return true; },
      'app.quit': () => null,
    },
  });
  const replies = { flush: {} };
  const stop = answerActions(host, (action) => replies[action.action] || {});
  try {
    host.notify('ready');
    await host.waitFor((m) => m.native && m.method === 'tray.set', WAIT_MS);
    await host.waitFor((m) => m.native && m.method === 'shortcut.register', WAIT_MS);
    assert.deepEqual(calls(host, 'shortcut.register'), [{ accelerator: 'Alt+CommandOrControl+R' }]);
    const tray = calls(host, 'tray.set')[0];
    assert.deepEqual(tray.items.filter((item) => item.id).map((item) => item.id), ['show', 'start', 'quit']);

    // The recording shortcut with nothing recording asks the page for a quick recording. It is
    // pressed once the service has read the host's answer to its registration (the answer goes
    // out within this turn; a request's round trip after it).
    await new Promise((resolve) => setImmediate(resolve));
    await host.request('desktop.preferences.get');
    host.notify('shortcut', { accelerator: 'Alt+CommandOrControl+R' });
    const quick = await host.waitFor((m) => m.event && m.event.type === 'desktop.action' && m.event.payload.action === 'quick', WAIT_MS);
    assert.equal(quick.event.payload.background, true);
    // While the page records a new combination, no shortcut is held.
    await host.request('desktop.shortcuts.edit', { editing: true });
    assert.deepEqual(calls(host, 'shortcut.unregister'), [{ accelerator: 'Alt+CommandOrControl+R' }]);
    host.notify('shortcut', { accelerator: 'Alt+CommandOrControl+R' });
    await host.request('desktop.shortcuts.edit', { editing: false });
    assert.equal(events(host, 'desktop.action').filter((line) => line.event.payload.action === 'quick').length, 1);
    assert.deepEqual(calls(host, 'shortcut.register').at(-1), { accelerator: 'Alt+CommandOrControl+R' });
    // A taken combination is refused and the previous one kept.
    const refusal = await host.request('desktop.preferences.save', { recordingShortcut: 'Control+Alt+P' }).catch((error) => error);
    assert.match(refusal.detail, /in use/);
    assert.equal((await host.request('desktop.preferences.get')).recordingShortcut, 'Alt+CommandOrControl+R');

    // Tray items: "show" brings the main window back.
    host.notify('tray.click', { id: 'show' });
    await host.waitFor((m) => m.native && m.method === 'window.show' && m.args.label === 'main', WAIT_MS);

    // Closing the main window hides it when the user chose the tray, and the tray then offers the
    // way back.
    await host.request('desktop.preferences.save', { closeBehavior: 'hide' });
    await host.request('desktop.preferences.save', { trayVisibility: 'background' });
    assert.deepEqual(calls(host, 'tray.set').at(-1), { visible: false });
    host.notify('window.close', { label: 'main' });
    await host.waitFor((m) => m.native && m.method === 'window.hide' && m.args.label === 'main', WAIT_MS);
    await host.waitFor((m) => m.native && m.method === 'tray.set' && m.args.visible === true, WAIT_MS);
    assert.equal(calls(host, 'app.quit').length, 0);

    // Quitting: an open edit in the main page keeps the application running; then it quits.
    replies.flush = { error: 'Save or cancel your edits before quitting' };
    host.notify('tray.click', { id: 'quit' });
    await host.waitFor((m) => m.native && m.method === 'window.show' && m.args.label === 'main' && host.events.some((e) => e.event.payload.action === 'flush'), WAIT_MS);
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(calls(host, 'app.quit').length, 0);
    replies.flush = {};
    await host.request('desktop.preferences.save', { closeBehavior: 'quit' });
    host.notify('window.close', { label: 'main' });
    await host.waitFor((m) => m.native && m.method === 'app.quit', WAIT_MS);
  } finally {
    stop();
    await host.close();
  }
});

test('meeting detection: offered once per application session, never while recording, the user\'s applications passed on', async () => {
  const offered = [];
  const requests = [];
  let answer = { active: [] };
  let recording = false;
  let allowed = true;
  const watch = new MeetingWatch({
    scan: async (request) => { requests.push(request); if (answer instanceof Error) throw answer; return answer; },
    allowed: () => allowed,
    recording: () => recording,
    offer: (name) => offered.push(name),
  });
  const steps = [
    // [scan answer, recording, allowed, offered after the step]
    [{ active: ['Zoom'] }, false, true, []],                               // silent: nothing
    [{ active: ['Zoom'], audible: 'Zoom' }, false, true, ['Zoom']],        // sound: offered
    [{ active: ['Zoom'], audible: 'Zoom' }, false, true, ['Zoom']],        // same session: once
    [{ active: ['Zoom', 'Slack'], audible: 'Slack' }, false, true, ['Zoom', 'Slack']],
    [{ active: [] }, false, true, ['Zoom', 'Slack']],                      // both sessions ended
    [{ active: ['Zoom'], audible: 'Zoom' }, false, false, ['Zoom', 'Slack']], // prompts off: no scan
    [{ active: ['Zoom'], audible: 'Zoom' }, false, true, ['Zoom', 'Slack', 'Zoom']], // a new session
    [new Error('no sound server'), false, true, ['Zoom', 'Slack', 'Zoom']],
    [{ active: ['Teams'], audible: 'Teams' }, true, true, ['Zoom', 'Slack', 'Zoom']], // recording: no scan
    [{ active: ['Teams'], audible: 'Teams' }, false, true, ['Zoom', 'Slack', 'Zoom']], // its session was recorded
    [{ active: [] }, false, true, ['Zoom', 'Slack', 'Zoom']],
    [{ active: ['Teams'], audible: 'Teams' }, false, true, ['Zoom', 'Slack', 'Zoom', 'Teams']],
  ];
  let scans = 0;
  for (const [index, [next, rec, allow, expected]] of steps.entries()) {
    answer = next;
    recording = rec;
    allowed = allow;
    await watch.tick({ '/opt/meet/bin/meet': 'Meet' });
    if (!rec && allow) scans += 1;
    assert.deepEqual(offered, expected, `step ${index}`);
    assert.equal(requests.length, scans, `scans after step ${index}`);
  }
  assert.deepEqual(requests[2], { excluded: ['Zoom'], apps: { '/opt/meet/bin/meet': 'Meet' } }, 'offered applications are excluded');
});

test('meeting detection through the service: the prompt window, its state, "record" asks for a quick recording', async () => {
  const dir = tempDir('murlex-scan-');
  const answerFile = path.join(dir, 'answer.json');
  const requestFile = path.join(dir, 'request.json');
  fs.writeFileSync(answerFile, JSON.stringify({ active: ['Zoom'], audible: 'Zoom' }));
  const agent = path.join(dir, 'murlex-audio');
  // Stands in for the audio agent's meeting scan: records the request, answers from the file.
  fs.writeFileSync(agent, `#!${process.execPath}\n` +
    `const fs = require('fs');\nif (process.argv[2] !== 'meeting-audio') { console.log(JSON.stringify({type:'error',message:'unsupported'})); process.exit(1); }\n` +
    `let input = ''; process.stdin.on('data', (c) => { input += c; }); process.stdin.on('end', () => {\n` +
    `  fs.writeFileSync(${JSON.stringify(requestFile)}, input);\n  process.stdout.write(fs.readFileSync(${JSON.stringify(answerFile)}, 'utf8') + '\\n');\n});\n`, { mode: 0o755 });
  const program = path.join(dir, 'meet-client');
  fs.writeFileSync(program, '#!/bin/sh\n', { mode: 0o755 });
  const host = startHost({ env: { MURLEX_AUDIO_BIN: agent, MURLEX_MEETING_SCAN_MS: '100' }, natives: { 'dialog.open': () => ({ canceled: false, filePaths: [program] }) } });
  const stop = answerActions(host, () => ({}));
  try {
    await host.request('desktop.meeting-app', {});
    await host.request('desktop.publish', { phase: 'idle', locale: 'fr', theme: 'dark' });
    host.notify('ready');
    const created = await host.waitFor((m) => m.native && m.method === 'window.create' && m.args.label === 'meeting-prompt', WAIT_MS);
    assert.equal(created.args.alwaysOnTop, true);
    assert.deepEqual(JSON.parse(fs.readFileSync(requestFile, 'utf8')).apps, { [fs.realpathSync(program)]: 'Meet-client' });
    assert.deepEqual(await host.request('desktop.meeting-prompt', { action: 'state' }, 'meeting-prompt'), { name: 'Zoom', locale: 'fr', theme: 'dark' });
    assert.equal(await code(host.request('desktop.meeting-prompt', { action: 'state' }, 'recording-capsule')), 'error.operation_failed');
    await host.request('desktop.meeting-prompt', { action: 'record' }, 'meeting-prompt');
    const quick = events(host, 'desktop.action').find((line) => line.event.payload.action === 'quick');
    assert.equal(quick.event.payload.background, true);
    assert.ok(calls(host, 'window.close').some((args) => args.label === 'meeting-prompt'));
    // Zoom keeps playing: no second prompt in the same session.
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(calls(host, 'window.create').filter((args) => args.label === 'meeting-prompt').length, 1);
  } finally {
    stop();
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the tray speaks the language the host kept from the start, and the host is told each change of it', async () => {
  const host = startHost({ natives: { 'app.setLocale': (args) => args.locale } });
  const labels = (args) => args.items.filter((item) => item.id).map((item) => item.label);
  try {
    // Before the page has published anything: the host's language, not the default Chinese.
    host.notify('ready', { locale: 'en' });
    await host.waitFor((m) => m.native && m.method === 'tray.set', WAIT_MS);
    assert.deepEqual(labels(calls(host, 'tray.set')[0]), ['Open Murlex', 'Start recording', 'Quit Murlex']);
    assert.deepEqual(calls(host, 'app.setLocale'), []);

    // The page publishes Chinese: the host is told once, and the tray follows.
    await host.request('desktop.publish', { phase: 'idle', locale: 'zh' });
    await host.request('desktop.publish', { phase: 'idle', locale: 'zh' });
    assert.deepEqual(calls(host, 'app.setLocale'), [{ locale: 'zh' }]);
    assert.deepEqual(labels(calls(host, 'tray.set').at(-1)), ['打开 Murlex', '开始录音', '退出 Murlex']);
    // A language the pages do not have is never passed on.
    await host.request('desktop.publish', { phase: 'idle', locale: 'xx' });
    await host.request('desktop.publish', { phase: 'idle', locale: 'de' });
    assert.deepEqual(calls(host, 'app.setLocale'), [{ locale: 'zh' }, { locale: 'de' }]);
    assert.deepEqual(labels(calls(host, 'tray.set').at(-1)), ['Murlex öffnen', 'Aufnahme starten', 'Murlex beenden']);
  } finally {
    await host.close();
  }
});
