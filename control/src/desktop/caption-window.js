'use strict';
// The floating caption window: opened, moved and closed at the main page's request (or its own),
// placed clear of the main window's controls, and sent the caption state (caption.js) whenever
// the main page's messages change it.
const payloads = require('../util/payload');
const { CaptionMirror } = require('./caption');
const { refused } = require('./common');
const { realBounds, EDGE } = require('./screen');

const CAPTION = 'floating-caption';
const CAPTION_SIZE = { width: 640, height: 200 };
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

// The main window's primary controls by what the caption is opened for: during a recording
// ("live") the control bar at its bottom edge and the room its menus unfold into; for a saved
// meeting's playback ("playback") the detail view's header, player, tabs and transcript tools at
// its top.
const DETAIL_TOP_BAND = 320;
function primaryBand(main, mode) {
  const mainBottom = main.y + main.height;
  if (mode === 'playback') return { x: main.x, y: main.y, width: main.width, height: Math.min(main.height, DETAIL_TOP_BAND) };
  const bandTop = Math.max(main.y, mainBottom - MAIN_LIVE_BAND);
  return { x: main.x, y: bandTop, width: main.width, height: mainBottom - bandTop };
}

// Where the caption opens: clear of the whole main window when the work area has room for that
// (centred at the bottom of the work area, below the main window, right or left of it, above it);
// else over the main window but clear of its primary controls (primaryBand; an always-on-top
// window of its own, it would take the clicks meant for them): at the bottom of the work area,
// above or below the band, at the top of the work area. When none of these is clear (a main
// window filling the screen but for less than the caption's height), the work area's edge away
// from the controls: its top for a recording (over the menus' room, not the bar), its bottom for playback.
function captionBounds(area, main, size = CAPTION_SIZE, mode = 'live') {
  const x = Math.round(area.x + (area.width - size.width) / 2);
  const bottom = Math.round(area.y + area.height - size.height - EDGE * 2);
  const top = Math.round(area.y + EDGE);
  if (!main) return { x, y: bottom, ...size };
  const mainBottom = main.y + main.height;
  const band = primaryBand(main, mode);
  const at = (list) => list.map((place) => ({ x: Math.round(place.x), y: Math.round(place.y), ...size }))
    .filter((place) => inside(place, area));
  const clearOfMain = at([
    { x, y: bottom },
    { x, y: mainBottom + EDGE },
    { x: main.x + main.width + EDGE, y: bottom },
    { x: main.x - EDGE - size.width, y: bottom },
    { x, y: main.y - EDGE - size.height },
  ]).find((place) => !overlaps(place, main));
  if (clearOfMain) return clearOfMain;
  const clearOfBand = at([
    { x, y: bottom },
    { x, y: band.y - EDGE - size.height },
    { x, y: band.y + band.height + EDGE },
    { x, y: top },
  ]).find((place) => !overlaps(place, band));
  if (clearOfBand) return clearOfBand;
  return { x, y: mode === 'playback' ? bottom : top, ...size };
}

// The primary controls by the main page's view (what it publishes as `view`): the live bar at the
// bottom, or a saved meeting's header, player and tabs at the top; in every other view (the
// library, settings, the new-meeting form, ...) its whole content. Before the page has said which
// view it shows: those of what the caption was opened for.
const VIEW_MODES = { live: 'live', detail: 'playback' };
function controlsOf(main, view, mode) {
  if (!view) return primaryBand(main, mode);
  if (VIEW_MODES[view]) return primaryBand(main, VIEW_MODES[view]);
  return { x: main.x, y: main.y, width: main.width, height: main.height };
}

// The sizes tried for a place, largest first: the caption's own, then shrunk in steps to its
// smallest.
const SHRINK_STEPS = 3;
function sizesToward(size) {
  const sizes = [size];
  for (let step = 1; step <= SHRINK_STEPS; step += 1) {
    const width = Math.round(size.width - ((size.width - CAPTION_MIN.width) * step) / SHRINK_STEPS);
    const height = Math.round(size.height - ((size.height - CAPTION_MIN.height) * step) / SHRINK_STEPS);
    const last = sizes[sizes.length - 1];
    if (width < last.width || height < last.height) sizes.push({ width: Math.max(width, CAPTION_MIN.width), height: Math.max(height, CAPTION_MIN.height) });
  }
  return sizes;
}

// A place in the work area clear of `controls` (of the main window `main`) at the caption's size
// or shrunk toward its smallest; null when there is none.
function clearPlace(area, main, size, controls) {
  for (const each of sizesToward(size)) {
    const x = Math.round(area.x + (area.width - each.width) / 2);
    const places = [
      { x, y: area.y + area.height - each.height - EDGE * 2 },
      { x, y: main.y + main.height + EDGE },
      { x: main.x + main.width + EDGE, y: area.y + area.height - each.height - EDGE * 2 },
      { x: main.x - EDGE - each.width, y: area.y + area.height - each.height - EDGE * 2 },
      { x, y: main.y - EDGE - each.height },
      { x, y: controls.y - EDGE - each.height },
      { x, y: controls.y + controls.height + EDGE },
      { x, y: area.y + EDGE },
    ].map((place) => ({ x: Math.round(place.x), y: Math.round(place.y), ...each }));
    const found = places.find((place) => inside(place, area) && !overlaps(place, controls));
    if (found) return found;
  }
  return null;
}

// Where the open caption goes while the main window shows `controls` (of the main window `main`):
// its own place and size (the user's: where it opened, or where the user dragged or resized it)
// when that covers none of them; else where it stands when that covers none of them and is where
// the user left it or as large as any clear place; else the largest clear place; null when there is
// none. `own` and `now` are {x, y, width, height}.
const samePlace = (a, b) => a.x === b.x && a.y === b.y;
function placeFor(area, main, controls, own, now) {
  if (!overlaps(own, controls)) return own;
  const best = clearPlace(area, main, { width: own.width, height: own.height }, controls);
  const nowClear = !overlaps(now, controls);
  if (nowClear && (!best || samePlace(now, own) || (now.width >= best.width && now.height >= best.height))) return now;
  return best;
}

// Whether two bounds differ by no more than rounding (the host reports logical pixels).
const near = (a, b) => ['x', 'y', 'width', 'height'].every((key) => Math.abs(a[key] - b[key]) <= 1);
const box = ({ x, y, width, height }) => ({ x, y, width, height });

// screen: the work area; main: the main page (its bounds, its view).
function createCaptionWindow({ host, native, quiet, screen, main }) {
  const caption = new CaptionMirror();
  // aside: the window is hidden because no place kept it off the main window's controls; it is
  // still open (its captions kept) and comes back as soon as a place exists.
  // position, size: where it stands; own: {x, y, width, height}, the user's place and size, the
  // one it goes back to whenever that covers none of the main window's controls.
  const captionWindow = { open: false, loaded: false, position: null, size: CAPTION_SIZE, own: null, mode: 'live', aside: false, closingByMain: false };
  // The placing in progress, and whether the main window changed again meanwhile.
  const following = { running: null, again: false };
  // The caption's bounds asked of the host and not yet answered: what the host reports meanwhile
  // are the steps of that move (a new size at the old place first), none of them the user's.
  const asked = { count: 0 };

  const here = () => ({ ...captionWindow.position, ...captionWindow.size });

  async function setBounds(args) {
    asked.count += 1;
    try {
      return await native('window.setBounds', args);
    } finally {
      asked.count -= 1;
    }
  }

  async function put(next) {
    const now = here();
    const resized = next.width !== now.width || next.height !== now.height;
    if (!resized && samePlace(next, now)) return;
    captionWindow.position = { x: next.x, y: next.y };
    captionWindow.size = { width: next.width, height: next.height };
    const args = resized ? { label: CAPTION, ...box(next) } : { label: CAPTION, x: next.x, y: next.y };
    await setBounds(args).catch(quiet('placing the caption'));
  }

  async function setAside(aside) {
    if (captionWindow.aside === aside) return;
    captionWindow.aside = aside;
    if (aside) await native('window.hide', { label: CAPTION }).catch(quiet('hiding the caption'));
    else await native('window.show', { label: CAPTION }).catch(quiet('showing the caption'));
  }

  // The open caption placed again whenever the main window was restored, moved, resized,
  // minimized or hidden, or its view changed: at its own place and size when that covers none of
  // the primary controls of the view shown (so a caption moved or shrunk off them goes back when
  // room returns), else moved or shrunk off them (placeFor), else stepping aside until a place
  // exists. With the main window minimized or hidden to the tray nothing of it is on the screen to
  // cover: the caption is at its own place and size, and shown. The main window's place is the one
  // last reported while it was shown (a restored window stands where it stood before it was
  // minimized until the host reports otherwise), asked of the host only when none was reported.
  async function placeOnce() {
    if (!captionWindow.open || !captionWindow.position) return;
    if (main.hidden) {
      await put(captionWindow.own);
      await setAside(false);
      return;
    }
    const area = await screen.workArea();
    const bounds = main.bounds || await main.place(area);
    if (!bounds || !captionWindow.open || main.hidden) return;
    const controls = controlsOf(bounds, main.published.view, captionWindow.mode);
    const next = placeFor(area, bounds, controls, captionWindow.own, here());
    if (!next) { await setAside(true); return; }
    await put(next);
    await setAside(false);
  }
  // One placing at a time; a call while one runs makes it place once more when it is done. The run
  // lets go of `running` in the same step as its last look at `again` (a .finally() after it would
  // leave a moment in which a call was taken as heard and then dropped).
  function follow() {
    following.again = true;
    if (following.running) return following.running;
    following.running = (async () => {
      try {
        while (following.again) {
          following.again = false;
          await placeOnce();
        }
      } finally {
        following.running = null;
      }
    })();
    return following.running;
  }

  function send() {
    if (captionWindow.open && captionWindow.loaded) host.emit('floating-caption:update', caption.message(), CAPTION);
  }

  async function close(byMain) {
    if (!captionWindow.open) return;
    captionWindow.open = false;
    captionWindow.loaded = false;
    captionWindow.closingByMain = byMain;
    await native('window.close', { label: CAPTION }).catch(quiet('closing the caption'));
    if (!byMain) host.emit('floating-caption.closed', {}, 'main');
  }

  return {
    // "floating-caption.show" {mode: "playback" from a saved meeting's player, else live}
    async show(payload) {
      if (captionWindow.open) {
        if (captionWindow.aside) await follow();
        else await native('window.show', { label: CAPTION }).catch(quiet('showing the caption'));
        send();
        return true;
      }
      caption.reset();
      const area = await screen.workArea();
      const mode = payloads.object(payload).mode === 'playback' ? 'playback' : 'live';
      const bounds = captionBounds(area, await main.place(area), CAPTION_SIZE, mode);
      captionWindow.open = true;
      captionWindow.loaded = false;
      captionWindow.position = { x: bounds.x, y: bounds.y };
      captionWindow.size = CAPTION_SIZE;
      captionWindow.own = box(bounds);
      captionWindow.mode = mode;
      captionWindow.aside = false;
      try {
        await native('window.create', { label: CAPTION, ...bounds, visible: true, resizable: true, alwaysOnTop: true, transparent: true, minWidth: CAPTION_MIN.width, minHeight: CAPTION_MIN.height });
      } catch (error) {
        captionWindow.open = false;
        throw refused(error.message);
      }
      // Opened from a view whose controls it would cover at its first place (one chosen for what
      // it was opened for): placed again, or set aside.
      await follow();
      return true;
    },

    // "floating-caption.update": one message of the main page's.
    async update(payload) {
      if (caption.apply(payloads.object(payload))) send();
      return true;
    },

    // "floating-caption.close", from the main page or the caption's own button.
    async close(payload, request) {
      await close(request ? request.label === 'main' : true);
      return true;
    },

    // "floating-caption.move": dragged by (deltaX, deltaY).
    async move(payload) {
      const body = payloads.object(payload);
      const dx = payloads.number(body, 'deltaX', { min: -100000, max: 100000 });
      const dy = payloads.number(body, 'deltaY', { min: -100000, max: 100000 });
      if (!captionWindow.open || !captionWindow.position) return true;
      captionWindow.position = { x: Math.round(captionWindow.position.x + dx), y: Math.round(captionWindow.position.y + dy) };
      // Where the user drags it is its own place (at its own size: a caption shrunk where it
      // stood and dragged grows back there once that covers nothing).
      captionWindow.own = { ...captionWindow.own, ...captionWindow.position };
      await setBounds({ label: CAPTION, ...captionWindow.position });
      return true;
    },

    // "floating-caption.set-always-on-top"
    async setAlwaysOnTop(payload) {
      const alwaysOnTop = payloads.boolean(payloads.object(payload), 'alwaysOnTop');
      await native('window.setAlwaysOnTop', { label: CAPTION, alwaysOnTop });
      return true;
    },

    // The host's notifications of the caption window: loaded, closed by the user, moved or resized.
    loaded() {
      if (captionWindow.open) { captionWindow.loaded = true; send(); }
    },
    closed() {
      if (!captionWindow.open) return;
      captionWindow.open = false;
      captionWindow.loaded = false;
      host.emit('floating-caption.closed', {}, 'main');
    },
    // Bounds reported while the service's own placing is answered are its steps, and those
    // reported before the caption's page has loaded are the window manager mapping and placing the
    // new window (at the screen's corner, say, for a window that then appears where it was asked
    // for, with no report after). Any other change is the user's (a drag or a resize through the
    // window manager): the caption's own place, and its own size when resized.
    moved(bounds) {
      const least = { width: CAPTION_MIN.width / 2, height: CAPTION_MIN.height / 2 };
      if (!captionWindow.open || !captionWindow.loaded || !realBounds(bounds, least)) return;
      const now = here();
      if (asked.count || near(bounds, now)) return;
      const resized = Math.abs(bounds.width - now.width) > 1 || Math.abs(bounds.height - now.height) > 1;
      captionWindow.position = { x: bounds.x, y: bounds.y };
      captionWindow.size = { width: bounds.width, height: bounds.height };
      captionWindow.own = resized ? box(bounds) : { ...captionWindow.own, x: bounds.x, y: bounds.y };
    },

    // The main window was restored, moved, resized, minimized or hidden, or its page changed its view.
    follow,
  };
}

module.exports = { createCaptionWindow, captionBounds, CAPTION, MAIN_LIVE_BAND };
