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

// screen: the work area; main: the main page (its bounds).
function createCaptionWindow({ host, native, quiet, screen, main }) {
  const caption = new CaptionMirror();
  const captionWindow = { open: false, loaded: false, position: null, closingByMain: false };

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
    // "floating-caption.show"
    async show() {
      if (captionWindow.open) {
        await native('window.show', { label: CAPTION }).catch(quiet('showing the caption'));
        send();
        return true;
      }
      caption.reset();
      const area = await screen.workArea();
      const bounds = captionBounds(area, main.bounds);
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
      await native('window.setBounds', { label: CAPTION, ...captionWindow.position });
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
    moved(bounds) {
      const least = { width: CAPTION_MIN.width / 2, height: CAPTION_MIN.height / 2 };
      if (captionWindow.open && realBounds(bounds, least)) captionWindow.position = { x: bounds.x, y: bounds.y };
    },
  };
}

module.exports = { createCaptionWindow, captionBounds, CAPTION, MAIN_LIVE_BAND };
