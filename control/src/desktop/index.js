'use strict';
// The desktop companion: the recording capsule, the meeting prompt and the floating caption
// windows, the tray menu, the global shortcuts, the close and quit flow, and meeting detection.
//
// The recording itself lives in the main page. The small windows and the tray never touch it:
// their requests become "desktop.action" events for the main page, numbered here and answered by
// the page's "desktop.complete"; what the page publishes ("desktop.publish", "desktop.level") is
// relayed to the capsule with the capsule window's own placement members.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { Preferences, meetingAppFromPath } = require('./preferences');
const { CaptionMirror } = require('./caption');
const { MeetingWatch } = require('./detection');
const { trayItems, trayTexts } = require('./tray');
const { LOCALES } = require('../util/speaker-names');
const { keptInterfaceLocale } = require('../util/interface-locale');
const { shortcutProblemCode } = require('./shortcut-problems');

const CAPSULE = 'recording-capsule';
const PROMPT = 'meeting-prompt';
const CAPTION = 'floating-caption';

// The capsule window: the pill (56 px) with 12 px around it; expanded, the panel below or above.
const COLLAPSED = { width: 344, height: 80 };
const EXPANDED = { width: 420, height: 480 };
const EDGE = 24;
const PROMPT_SIZE = { width: 380, height: 170 };
const CAPTION_SIZE = { width: 640, height: 200 };
const FALLBACK_AREA = { x: 0, y: 0, width: 1280, height: 800 };
// The main window's control bar (live view) sits in this strip at its bottom edge, and its menus
// (translation, recognition model: at most 360 px with their padding) unfold upwards from it.
const MAIN_CONTROL_STRIP = 120;
const LIVE_MENU_HEIGHT = 380;
const MAIN_LIVE_BAND = MAIN_CONTROL_STRIP + LIVE_MENU_HEIGHT;
// The caption window's smallest size; a size reported below half of it is a window not yet
// mapped (a 1x1 placeholder at 0,0), never a place to keep.
const CAPTION_MIN = { width: 360, height: 120 };

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
const inside = (box, area) => box.x >= area.x && box.y >= area.y && box.x + box.width <= area.x + area.width && box.y + box.height <= area.y + area.height;

// Where the caption opens: centred at the bottom of the work area, unless that covers the main
// window's live band (the control bar and the room its menus unfold into: a click meant for a
// menu's option would land on the caption, an always-on-top window of its own). Then below the
// main window, above its band, right or left of it, at the top of the work area: the first of
// these inside the work area and clear of the band. When none is (a main window filling the
// screen but for less than the caption's height), the top of the work area, over the window's header.
function captionBounds(area, main, size = CAPTION_SIZE) {
  const x = Math.round(area.x + (area.width - size.width) / 2);
  const bottom = Math.round(area.y + area.height - size.height - EDGE * 2);
  const top = Math.round(area.y + EDGE);
  if (!main) return { x, y: bottom, ...size };
  const mainBottom = main.y + main.height;
  const bandTop = Math.max(main.y, mainBottom - MAIN_LIVE_BAND);
  const band = { x: main.x, y: bandTop, width: main.width, height: mainBottom - bandTop };
  const places = [
    { x, y: bottom },
    { x, y: mainBottom + EDGE },
    { x, y: bandTop - EDGE - size.height },
    { x: main.x + main.width + EDGE, y: bottom },
    { x: main.x - EDGE - size.width, y: bottom },
    { x, y: top },
  ].map((place) => ({ x: Math.round(place.x), y: Math.round(place.y), ...size }));
  return places.find((place) => inside(place, area) && !overlaps(place, band)) || { x, y: top, ...size };
}

// Bounds a window reports while it is not yet mapped (a 1x1 placeholder) are not its place.
const realBounds = (bounds, least = { width: 2, height: 2 }) => Boolean(bounds)
  && ['x', 'y', 'width', 'height'].every((key) => Number.isFinite(bounds[key]))
  && bounds.width >= least.width && bounds.height >= least.height;

const ACTION_TIMEOUT_MS = 15000;
// The quit question waits for the user.
const CONFIRM_TIMEOUT_MS = 10 * 60 * 1000;
const FLUSH_TIMEOUT_MS = 20000;
const MAX_NOTE = 5242880;
const ACTIVE_PHASES = ['recording', 'paused', 'saving', 'failed', 'playing', 'playback-paused'];
const CAPSULE_ACTIONS = ['return', 'pause', 'stop', 'playback-pause', 'playback-stop', 'accept', 'ignore', 'models', 'read-notes', 'save-notes', 'mark'];

function refused(detail) { return new ControlError('error.operation_failed', detail); }

function register(ctx) {
  const { registry, host, store, log } = ctx;
  const prefs = new Preferences(store.settings);
  const caption = new CaptionMirror();
  ctx.hostActions = ctx.hostActions || {};
  ctx.quitGuards = ctx.quitGuards || [];

  const state = {
    published: {},
    mainOpen: true,
    // The main page answers desktop actions once it has loaded its desktop side (its first
    // preferences read or publish); until then the quit flow does not wait for it.
    pageReady: false,
    mainHidden: Boolean(ctx.args && ctx.args.background),
    hostReady: false,
    closed: false,
    workArea: null,
    editingShortcuts: false,
    shortcuts: new Map(), // accelerator -> role
    shortcutProblems: new Map(), // accelerator -> {code, from}: why it does not fire now
    savingShortcuts: false,
    trayKey: null,
    quitting: false,
    hostLocale: null, // the language the host speaks (one of the page locales), once known
    hostLocaleAsked: null,
  };
  const capsule = {
    open: false, visible: false, expanded: false, above: false, pillOffset: 0,
    pill: store.settings.get('desktop.capsule-position', null), savedTimer: null,
  };
  const prompt = { open: false, name: null };
  const captionWindow = { open: false, loaded: false, position: null, closingByMain: false };

  const live = () => {
    const recording = ctx.services.recording;
    return recording && typeof recording.live === 'function' ? recording.live() : null;
  };
  // The interface language: what the main page published; before it has, the one the host kept
  // from the last run (it says so in "ready", and keeps it in the data folder, read here when no
  // host has said it yet), so the tray, the dialogs and agents are told it from the start.
  const kept = keptInterfaceLocale(ctx.dataDir);
  const locale = () => (typeof state.published.locale === 'string' ? state.published.locale : state.hostLocale || kept || 'zh');
  // The host words its own dialogs and menus: it is told each change of the interface language.
  async function tellHostLocale() {
    const code = state.published.locale;
    if (!state.hostReady || state.closed || !LOCALES.includes(code) || code === state.hostLocale) return;
    if (code === state.hostLocaleAsked) return; // asked already (publishes are frequent): once per change
    state.hostLocaleAsked = code;
    try {
      await native('app.setLocale', { locale: code });
      state.hostLocale = code;
    } catch (error) {
      log(`the host was not told the interface language: ${error.message}`);
    }
  }
  const theme = () => (state.published.theme === 'dark' ? 'dark' : 'light');
  const native = (method, args) => host.native(method, args);
  const quiet = (what) => (error) => log(`${what} failed: ${error.message}`);

  function sender(request, ...labels) {
    // The host's allow-list already limits each window; this keeps a page of another window from
    // impersonating the main page should that list ever be widened.
    if (request && request.label && !labels.includes(request.label)) throw refused(`not available to the ${request.label} window`);
  }

  // ---- the relay to the main page ----

  let nextRequest = 1;
  const pendingActions = new Map();
  const actionTimeoutMs = Number(ctx.env && ctx.env.MURLEX_DESKTOP_ACTION_TIMEOUT_MS) > 0 ? Number(ctx.env.MURLEX_DESKTOP_ACTION_TIMEOUT_MS) : ACTION_TIMEOUT_MS;
  // The live (or just saved) meeting's end, from the recording: a promise, or null when it knows
  // no such meeting.
  const savedMeeting = (meetingId) => {
    const recording = ctx.services.recording;
    return recording && typeof recording.whenSaved === 'function' ? recording.whenSaved(meetingId) : null;
  };

  function relay(action, members = {}, { timeoutMs = actionTimeoutMs } = {}) {
    if (state.closed) return Promise.reject(new ControlError('error.desktop.closed', ''));
    if (!state.mainOpen) return Promise.reject(new ControlError('error.desktop.window_unavailable', ''));
    const requestId = `desktop-${nextRequest++}`;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        // Ending a meeting takes as long as saving it does (a loaded machine, a slow disk): past
        // the wait, the end is followed to the meeting's own saved state rather than called
        // pending. The page's answer still settles it first when it comes first.
        const saved = action === 'stop' && typeof members.meetingId === 'string' ? savedMeeting(members.meetingId) : null;
        if (saved) {
          log(`the end of ${members.meetingId} outlasted the wait for the main page; following its save`);
          saved.then(() => {
            if (pendingActions.get(requestId) !== entry) return;
            pendingActions.delete(requestId);
            resolve(null);
          });
          return;
        }
        pendingActions.delete(requestId);
        reject(new ControlError('error.desktop.action_pending', ''));
      }, timeoutMs);
      const entry = { resolve, reject, timer, action };
      pendingActions.set(requestId, entry);
      host.emit('desktop.action', { ...members, action, requestId }, 'main');
    });
  }

  function failPending(code) {
    for (const [id, pending] of pendingActions) {
      clearTimeout(pending.timer);
      pendingActions.delete(id);
      pending.reject(new ControlError(code, ''));
    }
  }

  registry.handle('desktop.complete', async (payload, request) => {
    sender(request, 'main');
    const body = payloads.object(payload);
    const requestId = payloads.string(body, 'requestId', { max: 200 });
    const pending = pendingActions.get(requestId);
    if (!pending) return true; // answered after its time ran out: the asker has been told
    pendingActions.delete(requestId);
    clearTimeout(pending.timer);
    if (Object.hasOwn(body, 'error') && body.error !== undefined && body.error !== null) {
      pending.reject(refused(String(body.error).slice(0, 2000)));
    } else {
      pending.resolve(Object.hasOwn(body, 'result') ? body.result : null);
    }
    return true;
  });

  // ---- main window visibility ----

  async function showMain() {
    state.mainHidden = false;
    await native('window.show', { label: 'main' }).catch(quiet('showing the main window'));
    await native('window.restore', { label: 'main' }).catch(() => {});
    await native('window.focus', { label: 'main' }).catch(() => {});
    await syncCapsule();
    await syncTray();
  }

  async function hideMain() {
    state.mainHidden = true;
    await native('window.hide', { label: 'main' }).catch(quiet('hiding the main window'));
    await syncCapsule();
    await syncTray();
  }

  // ---- the capsule window ----

  async function workArea(label) {
    try {
      const area = await native('screen.workArea', label ? { label } : {});
      if (area && [area.x, area.y, area.width, area.height].every(Number.isFinite) && area.width > 0 && area.height > 0) {
        state.workArea = area;
      }
    } catch (error) { /* keep the last one known */ }
    return state.workArea || FALLBACK_AREA;
  }

  function clampPill(pill, area) {
    const x = Math.min(Math.max(pill.x, area.x), area.x + area.width - COLLAPSED.width);
    const y = Math.min(Math.max(pill.y, area.y), area.y + area.height - COLLAPSED.height);
    return { x: Math.round(x), y: Math.round(y) };
  }

  // Window bounds for the pill position and the expanded state. Expanded near the right or bottom
  // edge, the window grows to the left (the pill keeps its place through pillOffset) or upwards
  // (the panel opens above the pill).
  function capsuleBounds(area) {
    const pill = capsule.pill;
    if (!capsule.expanded) {
      capsule.above = false;
      capsule.pillOffset = 0;
      return { x: pill.x, y: pill.y, ...COLLAPSED };
    }
    const width = Math.min(EXPANDED.width, area.width);
    const height = Math.min(EXPANDED.height, area.height);
    capsule.above = pill.y + height > area.y + area.height;
    const overflow = pill.x + width - (area.x + area.width);
    capsule.pillOffset = Math.max(0, Math.min(width - COLLAPSED.width, overflow));
    return {
      x: pill.x - capsule.pillOffset,
      y: capsule.above ? pill.y + COLLAPSED.height - height : pill.y,
      width,
      height,
    };
  }

  function capsuleState(withCaptions = true) {
    const { captions, ...rest } = state.published;
    const out = { ...rest, expanded: capsule.expanded, above: capsule.above, pillOffset: capsule.pillOffset };
    if (withCaptions) out.captions = Array.isArray(captions) ? captions : [];
    return out;
  }

  function emitCapsule(withCaptions) {
    if (capsule.open) host.emit('desktop.state', capsuleState(withCaptions), CAPSULE);
  }

  async function placeCapsule() {
    const area = await workArea(capsule.open ? CAPSULE : undefined);
    if (!capsule.pill) capsule.pill = { x: area.x + area.width - COLLAPSED.width - EDGE, y: area.y + EDGE };
    capsule.pill = clampPill(capsule.pill, area);
    return capsuleBounds(area);
  }

  async function showCapsule() {
    if (capsule.visible) return;
    capsule.visible = true;
    capsule.expanded = false;
    const bounds = await placeCapsule();
    if (!capsule.open) {
      capsule.open = true;
      try {
        await native('window.create', { label: CAPSULE, ...bounds, visible: true, resizable: false, alwaysOnTop: true, transparent: true });
      } catch (error) {
        capsule.open = false;
        capsule.visible = false;
        log(`the capsule window could not be created: ${error.message}`);
      }
      return;
    }
    await native('window.setBounds', { label: CAPSULE, ...bounds }).catch(quiet('placing the capsule'));
    await native('window.show', { label: CAPSULE }).catch(quiet('showing the capsule'));
    emitCapsule(true);
  }

  async function hideCapsule() {
    if (!capsule.visible) return;
    capsule.visible = false;
    if (capsule.expanded) {
      capsule.expanded = false;
      await native('window.setBounds', { label: CAPSULE, ...capsuleBounds(state.workArea || FALLBACK_AREA) }).catch(() => {});
    }
    await native('window.hide', { label: CAPSULE }).catch(quiet('hiding the capsule'));
  }

  // The capsule shows while the main window is minimized or hidden during a recording or a
  // playback (when the preference allows it), and goes when the main window comes back or
  // nothing is left to show. A finished recording ("saved") keeps an open capsule.
  async function syncCapsule() {
    const phase = state.published.phase;
    const active = ACTIVE_PHASES.includes(phase);
    const { autoCapsule } = prefs.get();
    if (autoCapsule && state.mainHidden && active) return showCapsule();
    if (!state.mainHidden || !autoCapsule || !phase || phase === 'idle') return hideCapsule();
    return undefined;
  }

  function savePillSoon() {
    clearTimeout(capsule.savedTimer);
    capsule.savedTimer = setTimeout(() => store.settings.set('desktop.capsule-position', capsule.pill), 500);
  }

  registry.handle('desktop.state', async (payload, request) => {
    sender(request, CAPSULE, 'main');
    return capsuleState(true);
  });

  registry.handle('desktop.publish', async (payload, request) => {
    sender(request, 'main');
    state.pageReady = true;
    const body = payloads.object(payload);
    const hasCaptions = Array.isArray(body.captions);
    const previous = state.published;
    state.published = { ...body, captions: hasCaptions ? body.captions.slice(-200) : (previous.meetingId === body.meetingId ? previous.captions : []) };
    emitCapsule(hasCaptions || previous.meetingId !== body.meetingId);
    await syncCapsule();
    await syncTray();
    await tellHostLocale();
    return true;
  });

  registry.handle('desktop.level', async (payload, request) => {
    sender(request, 'main');
    const body = payloads.object(payload);
    const level = payloads.number(body, 'level', { min: -Infinity, max: Infinity });
    const meetingId = body.meetingId === null ? null : payloads.string(body, 'meetingId', { optional: true, fallback: null, max: 200 });
    if (capsule.open && capsule.visible) host.emit('desktop.level', { meetingId, level: Math.max(0, Math.min(1, level)) }, CAPSULE);
    return true;
  });

  registry.handle('desktop.expand', async (payload, request) => {
    sender(request, CAPSULE);
    const expanded = payloads.boolean(payloads.object(payload), 'expanded');
    if (!capsule.open) throw new ControlError('error.desktop.window_unavailable', '');
    capsule.expanded = expanded;
    const bounds = capsuleBounds(await workArea(CAPSULE));
    await native('window.setBounds', { label: CAPSULE, ...bounds });
    emitCapsule(false);
    return true;
  });

  registry.handle('desktop.move', async (payload, request) => {
    sender(request, CAPSULE);
    const body = payloads.object(payload);
    const dx = payloads.number(body, 'dx', { min: -100000, max: 100000 });
    const dy = payloads.number(body, 'dy', { min: -100000, max: 100000 });
    if (!capsule.open || !capsule.pill) throw new ControlError('error.desktop.window_unavailable', '');
    const area = state.workArea || FALLBACK_AREA;
    capsule.pill = clampPill({ x: capsule.pill.x + dx, y: capsule.pill.y + dy }, area);
    const bounds = capsuleBounds(area);
    await native('window.setBounds', { label: CAPSULE, ...bounds });
    savePillSoon();
    return true;
  });

  registry.handle('desktop.show', async (payload, request) => {
    sender(request, CAPSULE, 'main');
    await showMain();
    return true;
  });

  function capsuleAction(body) {
    const action = payloads.oneOf(body, 'action', CAPSULE_ACTIONS);
    const members = {};
    if (Object.hasOwn(body, 'meetingId')) members.meetingId = body.meetingId === null ? null : payloads.string(body, 'meetingId', { max: 200 });
    if (Object.hasOwn(body, 'tab')) members.tab = payloads.oneOf(body, 'tab', ['captions', 'notes']);
    if (Object.hasOwn(body, 'suggestionId') && body.suggestionId !== null && body.suggestionId !== undefined) {
      members.suggestionId = String(payloads.string(body, 'suggestionId', { max: 200 }));
    }
    if (action === 'save-notes') {
      const note = payloads.object(body.note, 'note');
      const base = note.base === null ? null : payloads.string(note, 'base', { max: MAX_NOTE });
      members.note = { base, text: payloads.string(note, 'text', { max: MAX_NOTE }) };
    }
    return { action, members };
  }

  registry.handle('desktop.action', async (payload, request) => {
    sender(request, CAPSULE);
    const { action, members } = capsuleAction(payloads.object(payload));
    if (action === 'return' || action === 'models') await showMain();
    return relay(action, members);
  });

  // ---- preferences ----

  // The preferences as the settings page reads them, with whether meeting detection can run on
  // this machine (its switch is offered exactly where it does).
  const detectionAvailable = () => Boolean(ctx.workers.audio && ctx.workers.audio.available);
  const preferencesReply = (value) => ({ ...value, meetingDetection: detectionAvailable(), shortcutProblems: shortcutProblems(value) });

  registry.handle('desktop.preferences.get', async (payload, request) => {
    if (!request || request.label === 'main') state.pageReady = true;
    return preferencesReply(prefs.get());
  });

  registry.handle('desktop.preferences.save', async (payload, request) => {
    sender(request, 'main');
    const before = prefs.get();
    const after = prefs.save(payloads.object(payload));
    if (before.recordingShortcut !== after.recordingShortcut || before.pauseShortcut !== after.pauseShortcut) {
      state.savingShortcuts = true;
      try {
        const problem = await syncShortcuts();
        if (problem) {
          // The combination is taken: keep what worked before and say why.
          prefs.write(before);
          await syncShortcuts();
          throw refused(problem);
        }
      } finally {
        state.savingShortcuts = false;
      }
    }
    await syncTray();
    await syncCapsule();
    return preferencesReply(prefs.get());
  });

  registry.handle('desktop.capture.remember', async (payload, request) => {
    sender(request, 'main');
    const mode = payloads.oneOf(payloads.object(payload), 'mode', ['phone', 'both', 'mic', 'system']);
    return preferencesReply(prefs.save({ lastCaptureMode: mode }));
  });

  registry.handle('desktop.meeting-app', async (payload, request) => {
    sender(request, 'main');
    const body = payloads.object(payload);
    if (Object.hasOwn(body, 'remove')) return preferencesReply(prefs.removeMeetingApp(payloads.string(body, 'remove', { max: 4096 })));
    const picked = await native('dialog.open', { label: 'main', title: 'Murlex', properties: [], defaultPath: '/usr/bin' });
    const file = picked && !picked.canceled && Array.isArray(picked.filePaths) ? picked.filePaths[0] : null;
    if (!file) return preferencesReply(prefs.get());
    const own = [process.execPath, ctx.workers.audio && ctx.workers.audio.program, ctx.workers.speech && ctx.workers.speech.program,
      ctx.env && ctx.env.MURLEX_HOST_BIN].filter(Boolean);
    return preferencesReply(prefs.addMeetingApp(meetingAppFromPath(file, { ownPrograms: own })));
  });

  // ---- global shortcuts ----

  // Why each stored shortcut does not fire now, for the settings: {recordingShortcut: {code,
  // accelerator}}. A stored one this build no longer takes is "unsupported".
  function shortcutProblems(value) {
    const out = {};
    for (const key of ['recordingShortcut', 'pauseShortcut']) {
      const problem = value[key] && state.shortcutProblems.get(value[key]);
      if (problem) out[key] = { code: problem.code, accelerator: value[key] };
      else if (prefs.unsupported[key]) out[key] = { code: 'unsupported', accelerator: prefs.unsupported[key] };
    }
    return out;
  }

  function noteShortcutProblem(accelerator, problem) {
    const before = JSON.stringify(state.shortcutProblems.get(accelerator) || null);
    if (problem) state.shortcutProblems.set(accelerator, problem); else state.shortcutProblems.delete(accelerator);
    // A save's own reply carries what its registrations found (and the value kept after a refusal).
    if (before !== JSON.stringify(problem || null) && state.pageReady && !state.savingShortcuts) host.emit('desktop.preferences', preferencesReply(prefs.get()), 'main');
  }

  // The host says when a registered shortcut stops or starts firing (a keyboard layout without its key).
  registry.onHost('shortcut.state', (message) => {
    if (!message || typeof message.accelerator !== 'string') return;
    noteShortcutProblem(message.accelerator, message.held === true ? null : { code: shortcutProblemCode(message.error), from: 'host' });
  });

  // Registers the shortcuts the preferences name (none while the page records a new one, so the
  // keys reach the page). Returns the first registration failure's text, or null.
  async function syncShortcuts() {
    if (!state.hostReady) return null;
    const { recordingShortcut, pauseShortcut } = prefs.get();
    const wanted = new Map();
    if (!state.editingShortcuts) {
      if (recordingShortcut) wanted.set(recordingShortcut, 'record');
      if (pauseShortcut && pauseShortcut !== recordingShortcut) wanted.set(pauseShortcut, 'pause');
    }
    for (const accelerator of Array.from(state.shortcuts.keys())) {
      if (wanted.has(accelerator)) continue;
      state.shortcuts.delete(accelerator);
      noteShortcutProblem(accelerator, null);
      await native('shortcut.unregister', { accelerator }).catch(quiet(`releasing ${accelerator}`));
    }
    let problem = null;
    for (const [accelerator, role] of wanted) {
      if (state.shortcuts.has(accelerator)) { state.shortcuts.set(accelerator, role); continue; }
      try {
        await native('shortcut.register', { accelerator });
        state.shortcuts.set(accelerator, role);
        if (state.shortcutProblems.get(accelerator)?.from === 'register') noteShortcutProblem(accelerator, null);
      } catch (error) {
        log(`shortcut ${accelerator} could not be registered: ${error.message}`);
        noteShortcutProblem(accelerator, { code: shortcutProblemCode(error.message), from: 'register' });
        problem = problem || `${accelerator}: ${error.message}`;
      }
    }
    return problem;
  }

  registry.handle('desktop.shortcuts.edit', async (payload, request) => {
    sender(request, 'main');
    state.editingShortcuts = payloads.boolean(payloads.object(payload), 'editing');
    await syncShortcuts();
    return true;
  });

  function runAction(what, promise) {
    promise.catch((error) => log(`${what} failed: ${error.detail || error.message || error.code}`));
  }

  async function toggleRecording() {
    const current = live();
    if (current) return relay('stop', { meetingId: current.meetingId });
    return relay('quick', { background: true });
  }

  async function togglePause() {
    const current = live();
    // Nothing to pause while the meeting records nothing (a full disk, an end running or failed).
    if (!current || (current.state && current.state !== 'recording' && current.state !== 'paused')) return null;
    return relay('pause', { meetingId: current.meetingId });
  }

  (ctx.hostActions.shortcut = ctx.hostActions.shortcut || []).push((message) => {
    const role = state.shortcuts.get(message && message.accelerator);
    if (state.editingShortcuts || !role) return;
    if (role === 'record') runAction('the recording shortcut', toggleRecording());
    else runAction('the pause shortcut', togglePause());
  });

  // ---- tray ----

  async function syncTray() {
    if (!state.hostReady || state.closed) return;
    const { trayVisibility } = prefs.get();
    const visible = trayVisibility === 'always' || state.mainHidden;
    const current = live();
    const description = visible
      ? { visible: true, items: trayItems(locale(), current), ...trayTexts(locale(), current) }
      : { visible: false };
    const key = JSON.stringify(description);
    if (key === state.trayKey) return;
    state.trayKey = key;
    try {
      await native('tray.set', description);
    } catch (error) {
      state.trayKey = null;
      log(`the tray icon could not be set: ${error.message}`);
    }
  }

  (ctx.hostActions['tray.click'] = ctx.hostActions['tray.click'] || []).push((message) => {
    const id = message && message.id;
    const current = live();
    if (id === 'show') runAction('showing Murlex', showMain());
    else if (id === 'start') runAction('starting a recording', current ? showMain() : relay('quick', { background: true }));
    else if (id === 'pause' && current) runAction('pausing', relay('pause', { meetingId: current.meetingId }));
    else if (id === 'stop' && current) runAction('stopping', relay('stop', { meetingId: current.meetingId }));
    else if (id === 'quit') runAction('quitting', quitApplication());
  });

  // ---- closing and quitting ----

  async function quitApplication() {
    const app = ctx.services.app;
    if (app && typeof app.quit === 'function') return app.quit();
    return native('app.quit', {});
  }

  (ctx.hostActions['window.close.main'] = ctx.hostActions['window.close.main'] || []).push(async () => {
    if (prefs.get().closeBehavior === 'hide') return hideMain();
    return quitApplication();
  });

  // Quitting while a meeting records asks the main page first; it then saves the notes that wait.
  // Without an answer from the page (closed, crashed) the recording domain still ends and saves
  // the recording before the host goes.
  ctx.quitGuards.push(async () => {
    if (state.quitting) return false;
    state.quitting = true;
    try {
      if (live() && state.mainOpen && state.pageReady) {
        await showMain();
        let confirmed;
        try {
          confirmed = await relay('confirm-quit', {}, { timeoutMs: CONFIRM_TIMEOUT_MS });
        } catch (error) {
          if (error.code !== 'error.desktop.action_pending' && error.code !== 'error.desktop.window_unavailable') throw error;
          confirmed = true;
        }
        if (confirmed !== true) return false;
      }
      if (state.mainOpen && state.pageReady) {
        try {
          await relay('flush', {}, { timeoutMs: FLUSH_TIMEOUT_MS });
        } catch (error) {
          if (error.code === 'error.operation_failed') {
            // An edit is open in the main window: it stays, and so does the application.
            log(`quitting stopped: ${error.detail}`);
            await showMain();
            return false;
          }
        }
      }
      return true;
    } finally {
      state.quitting = false;
    }
  });

  // ---- meeting prompt ----

  async function offerMeeting(name) {
    prompt.name = name;
    const area = await workArea();
    const bounds = { x: area.x + area.width - PROMPT_SIZE.width - EDGE, y: area.y + EDGE, ...PROMPT_SIZE };
    try {
      if (prompt.open) await native('window.close', { label: PROMPT }).catch(() => {});
      prompt.open = true;
      await native('window.create', { label: PROMPT, ...bounds, visible: true, resizable: false, alwaysOnTop: true, transparent: true });
    } catch (error) {
      prompt.open = false;
      log(`the meeting prompt could not be shown: ${error.message}`);
    }
  }

  async function closePrompt() {
    if (!prompt.open) return;
    prompt.open = false;
    await native('window.close', { label: PROMPT }).catch(quiet('closing the meeting prompt'));
  }

  registry.handle('desktop.meeting-prompt', async (payload, request) => {
    sender(request, PROMPT);
    const action = payloads.oneOf(payloads.object(payload), 'action', ['state', 'record', 'dismiss']);
    if (action === 'state') return { name: prompt.name || '', locale: locale(), theme: theme() };
    await closePrompt();
    if (action === 'record') {
      if (live()) throw new ControlError('error.meeting.active', '');
      await relay('quick', { background: true });
    }
    return true;
  });

  const scanIntervalMs = Number(ctx.env && ctx.env.MURLEX_MEETING_SCAN_MS) > 0 ? Number(ctx.env.MURLEX_MEETING_SCAN_MS) : 4000;
  const watch = new MeetingWatch({
    // A slow scan only delays the next one; the agent itself listens for at most half a second.
    scan: (request) => ctx.workers.audio.run(['meeting-audio', '--stdin'], { input: request, timeoutMs: 20000 }),
    allowed: () => state.hostReady && !state.closed && prefs.get().meetingPrompts && !prompt.open && Boolean(ctx.workers.audio && ctx.workers.audio.available),
    recording: () => Boolean(live()),
    offer: (name) => { offerMeeting(name).catch(quiet('the meeting prompt')); },
    intervalMs: scanIntervalMs,
    log,
  });
  watch.apps = () => Object.fromEntries(prefs.get().meetingApps.map((app) => [app.id, app.name]));

  // ---- floating caption ----

  function sendCaption() {
    if (captionWindow.open && captionWindow.loaded) host.emit('floating-caption:update', caption.message(), CAPTION);
  }

  registry.handle('floating-caption.show', async (payload, request) => {
    sender(request, 'main');
    if (captionWindow.open) {
      await native('window.show', { label: CAPTION }).catch(quiet('showing the caption'));
      sendCaption();
      return true;
    }
    caption.reset();
    const area = await workArea();
    const bounds = captionBounds(area, state.mainBounds);
    captionWindow.open = true;
    captionWindow.loaded = false;
    captionWindow.position = { x: bounds.x, y: bounds.y };
    try {
      await native('window.create', { label: CAPTION, ...bounds, visible: true, resizable: true, alwaysOnTop: true, transparent: true, minWidth: CAPTION_MIN.width, minHeight: CAPTION_MIN.height });
    } catch (error) {
      captionWindow.open = false;
      throw refused(error.message);
    }
    return true;
  });

  registry.handle('floating-caption.update', async (payload, request) => {
    sender(request, 'main');
    if (caption.apply(payloads.object(payload))) sendCaption();
    return true;
  });

  async function closeCaption(byMain) {
    if (!captionWindow.open) return;
    captionWindow.open = false;
    captionWindow.loaded = false;
    captionWindow.closingByMain = byMain;
    await native('window.close', { label: CAPTION }).catch(quiet('closing the caption'));
    if (!byMain) host.emit('floating-caption.closed', {}, 'main');
  }

  registry.handle('floating-caption.close', async (payload, request) => {
    sender(request, 'main', CAPTION);
    await closeCaption(request ? request.label === 'main' : true);
    return true;
  });

  registry.handle('floating-caption.move', async (payload, request) => {
    sender(request, CAPTION);
    const body = payloads.object(payload);
    const dx = payloads.number(body, 'deltaX', { min: -100000, max: 100000 });
    const dy = payloads.number(body, 'deltaY', { min: -100000, max: 100000 });
    if (!captionWindow.open || !captionWindow.position) return true;
    captionWindow.position = { x: Math.round(captionWindow.position.x + dx), y: Math.round(captionWindow.position.y + dy) };
    await native('window.setBounds', { label: CAPTION, ...captionWindow.position });
    return true;
  });

  registry.handle('floating-caption.set-always-on-top', async (payload, request) => {
    sender(request, CAPTION);
    const alwaysOnTop = payloads.boolean(payloads.object(payload), 'alwaysOnTop');
    await native('window.setAlwaysOnTop', { label: CAPTION, alwaysOnTop });
    return true;
  });

  // ---- host notifications ----

  registry.onHost('ready', async (message) => {
    state.hostReady = true;
    if (message && LOCALES.includes(message.locale)) state.hostLocale = message.locale;
    await syncShortcuts();
    await syncTray();
    await tellHostLocale();
    watch.start();
  });
  registry.onHost('window.loaded', (message) => {
    const label = message && message.label;
    if (label === 'main') state.mainOpen = true;
    if (label === CAPTION && captionWindow.open) { captionWindow.loaded = true; sendCaption(); }
    if (label === CAPSULE) emitCapsule(true);
  });
  registry.onHost('window.closed', (message) => {
    const label = message && message.label;
    if (label === 'main') { state.mainOpen = false; state.pageReady = false; failPending('error.desktop.window_unavailable'); }
    if (label === CAPSULE) { capsule.open = false; capsule.visible = false; capsule.expanded = false; }
    if (label === PROMPT) prompt.open = false;
    if (label === CAPTION && captionWindow.open) {
      captionWindow.open = false;
      captionWindow.loaded = false;
      host.emit('floating-caption.closed', {}, 'main');
    }
  });
  registry.onHost('window.minimize', () => { state.mainHidden = true; syncCapsule().catch(quiet('the capsule')); });
  registry.onHost('window.restore', (message) => {
    if (message && message.label && message.label !== 'main') return;
    state.mainHidden = false;
    syncCapsule().catch(quiet('the capsule'));
  });
  registry.onHost('window.focus', (message) => {
    if (!message || message.label !== 'main' || !state.mainHidden) return;
    state.mainHidden = false;
    syncCapsule().then(syncTray).catch(quiet('the capsule'));
  });
  registry.onHost('app.activate', () => {
    state.mainHidden = false;
    syncCapsule().then(syncTray).catch(quiet('the capsule'));
  });
  registry.onHost('screen.workArea', (message) => {
    const area = message && message.bounds;
    if (area && [area.x, area.y, area.width, area.height].every(Number.isFinite)) state.workArea = area;
  });
  registry.onHost('window.bounds', (message) => {
    if (message && message.label === 'main' && realBounds(message.bounds)) {
      state.mainBounds = { x: message.bounds.x, y: message.bounds.y, width: message.bounds.width, height: message.bounds.height };
    }
    const least = { width: CAPTION_MIN.width / 2, height: CAPTION_MIN.height / 2 };
    if (message && message.label === CAPTION && captionWindow.open && realBounds(message.bounds, least)) {
      captionWindow.position = { x: message.bounds.x, y: message.bounds.y };
    }
  });

  ctx.services.desktop = {
    preferences: () => prefs.get(), relay, watch, capsule: () => ({ ...capsule }), locale,
    // The live meeting's state changed (recording/index.js): the tray shows it at once.
    liveChanged: () => { syncTray().catch(quiet('setting the tray')); },
  };

  return {
    async close() {
      state.closed = true;
      watch.stop();
      clearTimeout(capsule.savedTimer);
      if (capsule.pill) store.settings.set('desktop.capsule-position', capsule.pill);
      failPending('error.desktop.closed');
    },
  };
}

module.exports = { register, COLLAPSED, EXPANDED, MAIN_LIVE_BAND, captionBounds };
