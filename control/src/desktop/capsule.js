'use strict';
// The recording capsule: a small always-on-top window that stands in for the main window while it
// is minimized or hidden during a recording or a playback. It shows what the main page publishes
// (relayed with the capsule's own placement members) and sends its buttons to the main page
// through the relay. Its pill's place is kept in the settings.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { EDGE } = require('./screen');

const CAPSULE = 'recording-capsule';
// The capsule window: the pill (56 px) with 12 px around it; expanded, the panel below or above.
const COLLAPSED = { width: 344, height: 80 };
const EXPANDED = { width: 420, height: 480 };
const POSITION_KEY = 'desktop.capsule-position';
const MAX_NOTE = 5242880;
const ACTIVE_PHASES = ['recording', 'paused', 'saving', 'failed', 'playing', 'playback-paused'];
const CAPSULE_ACTIONS = ['return', 'pause', 'stop', 'playback-pause', 'playback-stop', 'accept', 'ignore', 'models', 'read-notes', 'save-notes', 'mark'];

function clampPill(pill, area) {
  const x = Math.min(Math.max(pill.x, area.x), area.x + area.width - COLLAPSED.width);
  const y = Math.min(Math.max(pill.y, area.y), area.y + area.height - COLLAPSED.height);
  return { x: Math.round(x), y: Math.round(y) };
}

// A capsule button's request: the action and the members the main page is sent with it.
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

// settings: the settings table (the pill's place); prefs: the desktop preferences; screen: the
// work area; main: the main page; showMain(): brings the main window back; relay(action, members).
function createCapsule({ host, native, log, quiet, settings, prefs, screen, main, showMain, relay }) {
  const capsule = {
    open: false, visible: false, expanded: false, above: false, pillOffset: 0,
    pill: settings.get(POSITION_KEY, null), savedTimer: null,
  };

  // Window bounds for the pill position and the expanded state. Expanded near the right or bottom
  // edge, the window grows to the left (the pill keeps its place through pillOffset) or upwards
  // (the panel opens above the pill).
  function bounds(area) {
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
    const { captions, ...rest } = main.published;
    const out = { ...rest, expanded: capsule.expanded, above: capsule.above, pillOffset: capsule.pillOffset };
    if (withCaptions) out.captions = Array.isArray(captions) ? captions : [];
    return out;
  }

  function emit(withCaptions) {
    if (capsule.open) host.emit('desktop.state', capsuleState(withCaptions), CAPSULE);
  }

  async function place() {
    const area = await screen.workArea(capsule.open ? CAPSULE : undefined);
    if (!capsule.pill) capsule.pill = { x: area.x + area.width - COLLAPSED.width - EDGE, y: area.y + EDGE };
    capsule.pill = clampPill(capsule.pill, area);
    return bounds(area);
  }

  async function show() {
    if (capsule.visible) return;
    capsule.visible = true;
    capsule.expanded = false;
    const placed = await place();
    if (!capsule.open) {
      capsule.open = true;
      try {
        await native('window.create', { label: CAPSULE, ...placed, visible: true, resizable: false, alwaysOnTop: true, transparent: true });
      } catch (error) {
        capsule.open = false;
        capsule.visible = false;
        log(`the capsule window could not be created: ${error.message}`);
      }
      return;
    }
    await native('window.setBounds', { label: CAPSULE, ...placed }).catch(quiet('placing the capsule'));
    await native('window.show', { label: CAPSULE }).catch(quiet('showing the capsule'));
    emit(true);
  }

  async function hide() {
    if (!capsule.visible) return;
    capsule.visible = false;
    if (capsule.expanded) {
      capsule.expanded = false;
      await native('window.setBounds', { label: CAPSULE, ...bounds(screen.current()) }).catch(() => {});
    }
    await native('window.hide', { label: CAPSULE }).catch(quiet('hiding the capsule'));
  }

  // The capsule shows while the main window is minimized or hidden during a recording or a
  // playback (when the preference allows it), and goes when the main window comes back or
  // nothing is left to show. A finished recording ("saved") keeps an open capsule.
  async function sync() {
    const phase = main.published.phase;
    const active = ACTIVE_PHASES.includes(phase);
    const { autoCapsule } = prefs.get();
    if (autoCapsule && main.hidden && active) return show();
    if (!main.hidden || !autoCapsule || !phase || phase === 'idle') return hide();
    return undefined;
  }

  function savePillSoon() {
    clearTimeout(capsule.savedTimer);
    capsule.savedTimer = setTimeout(() => settings.set(POSITION_KEY, capsule.pill), 500);
  }

  return {
    emit,
    sync,
    snapshot: () => ({ ...capsule }),

    // "desktop.state"
    async state() { return capsuleState(true); },

    // "desktop.level": the main page's input level, passed on while the capsule shows.
    async level(payload) {
      const body = payloads.object(payload);
      const level = payloads.number(body, 'level', { min: -Infinity, max: Infinity });
      const meetingId = body.meetingId === null ? null : payloads.string(body, 'meetingId', { optional: true, fallback: null, max: 200 });
      if (capsule.open && capsule.visible) host.emit('desktop.level', { meetingId, level: Math.max(0, Math.min(1, level)) }, CAPSULE);
      return true;
    },

    // "desktop.expand"
    async expand(payload) {
      const expanded = payloads.boolean(payloads.object(payload), 'expanded');
      if (!capsule.open) throw new ControlError('error.desktop.window_unavailable', '');
      capsule.expanded = expanded;
      const placed = bounds(await screen.workArea(CAPSULE));
      await native('window.setBounds', { label: CAPSULE, ...placed });
      emit(false);
      return true;
    },

    // "desktop.move": the pill dragged by (dx, dy), kept inside the work area.
    async move(payload) {
      const body = payloads.object(payload);
      const dx = payloads.number(body, 'dx', { min: -100000, max: 100000 });
      const dy = payloads.number(body, 'dy', { min: -100000, max: 100000 });
      if (!capsule.open || !capsule.pill) throw new ControlError('error.desktop.window_unavailable', '');
      const area = screen.current();
      capsule.pill = clampPill({ x: capsule.pill.x + dx, y: capsule.pill.y + dy }, area);
      await native('window.setBounds', { label: CAPSULE, ...bounds(area) });
      savePillSoon();
      return true;
    },

    // "desktop.action": a capsule button, for the main page.
    async action(payload) {
      const { action, members } = capsuleAction(payloads.object(payload));
      if (action === 'return' || action === 'models') await showMain();
      return relay(action, members);
    },

    // The host closed the capsule window.
    closed() { capsule.open = false; capsule.visible = false; capsule.expanded = false; },

    // The service ends: the pill's place is kept now.
    close() {
      clearTimeout(capsule.savedTimer);
      if (capsule.pill) settings.set(POSITION_KEY, capsule.pill);
    },
  };
}

module.exports = { createCapsule, CAPSULE, COLLAPSED, EXPANDED };
