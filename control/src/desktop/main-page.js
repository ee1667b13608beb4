'use strict';
// The main window and its page as the companion follows them: whether the window is open and
// whether it is hidden (minimized, or closed to the tray), where it stands, whether its page has
// loaded its desktop side, and what the page last published (phase, captions, locale, theme...).
// This is the one owner of that state; the capsule, the tray, the relay and the quit flow read it.
const payloads = require('../util/payload');
const { realBounds } = require('./screen');

function createMainPage({ native, quiet, hidden }) {
  const page = {
    open: true,
    // The main page answers desktop actions once it has loaded its desktop side (its first
    // preferences read or publish); until then the quit flow does not wait for it.
    pageReady: false,
    hidden,
    bounds: null,
    published: {},

    async show() {
      page.hidden = false;
      await native('window.show', { label: 'main' }).catch(quiet('showing the main window'));
      await native('window.restore', { label: 'main' }).catch(() => {});
      await native('window.focus', { label: 'main' }).catch(() => {});
    },

    // How many hides the host has not answered yet: what it told of the window before it hid it
    // (a window manager's focus as the close was refused) comes in that time and is not the user
    // bringing it back.
    hiding: 0,

    async hide() {
      page.hidden = true;
      page.hiding += 1;
      try {
        await native('window.hide', { label: 'main' }).catch(quiet('hiding the main window'));
      } finally {
        page.hiding -= 1;
      }
    },

    // The page has loaded its desktop side.
    ready() { page.pageReady = true; },

    // What the page publishes ("desktop.publish"); captions are kept while the meeting stays the
    // same. Answers whether the capsule is to be sent the captions again.
    publish(payload) {
      page.pageReady = true;
      const body = payloads.object(payload);
      const hasCaptions = Array.isArray(body.captions);
      const previous = page.published;
      page.published = { ...body, captions: hasCaptions ? body.captions.slice(-200) : (previous.meetingId === body.meetingId ? previous.captions : []) };
      return hasCaptions || previous.meetingId !== body.meetingId;
    },

    theme: () => (page.published.theme === 'dark' ? 'dark' : 'light'),

    loaded() { page.open = true; },
    closed() { page.open = false; page.pageReady = false; },
    // A place reported while the window is minimized (or on its way there or back: the window
    // manager reports it at places such as below the screen) is not where it stands.
    moved(bounds) {
      if (!page.hidden && realBounds(bounds)) page.bounds = { x: bounds.x, y: bounds.y, width: bounds.width, height: bounds.height };
    },

    // Where the window stands now, asked of the host (what was reported while it moved or was
    // restored may be stale); a place whose centre lies off the work area `area` (a window on its
    // way to or from the task bar) is not taken. The last place kept otherwise.
    async place(area) {
      try {
        const bounds = await native('window.getBounds', { label: 'main' });
        const cx = bounds && bounds.x + bounds.width / 2;
        const cy = bounds && bounds.y + bounds.height / 2;
        const onArea = !area || (cx >= area.x && cx < area.x + area.width && cy >= area.y && cy < area.y + area.height);
        if (realBounds(bounds) && onArea) page.bounds = { x: bounds.x, y: bounds.y, width: bounds.width, height: bounds.height };
      } catch (error) { /* the last place kept */ }
      return page.bounds;
    },
  };
  return page;
}

module.exports = { createMainPage };
