'use strict';
// The screen as the host reports it: the work area (the desktop less its panels) the small windows
// are placed in, the last one known kept when an answer fails.
const FALLBACK_AREA = { x: 0, y: 0, width: 1280, height: 800 };
// The room kept between a small window and the edge of the work area.
const EDGE = 24;

// Bounds a window reports while it is not yet mapped (a 1x1 placeholder) are not its place.
const realBounds = (bounds, least = { width: 2, height: 2 }) => Boolean(bounds)
  && ['x', 'y', 'width', 'height'].every((key) => Number.isFinite(bounds[key]))
  && bounds.width >= least.width && bounds.height >= least.height;

function createScreen(native) {
  let known = null;
  return {
    // Asks the host (for the screen of the window `label` when one is named).
    async workArea(label) {
      try {
        const area = await native('screen.workArea', label ? { label } : {});
        if (area && [area.x, area.y, area.width, area.height].every(Number.isFinite) && area.width > 0 && area.height > 0) {
          known = area;
        }
      } catch (error) { /* keep the last one known */ }
      return known || FALLBACK_AREA;
    },
    // The last one known, without asking.
    current: () => known || FALLBACK_AREA,
    // The host's notification of a changed work area.
    noted(area) {
      if (area && [area.x, area.y, area.width, area.height].every(Number.isFinite)) known = area;
    },
  };
}

module.exports = { createScreen, realBounds, FALLBACK_AREA, EDGE };
