// The press-everything check: in one state of a page, every visible, enabled control is pressed
// with the mouse at its centre, one at a time, from the same state; each press must do something
// a user or the service can notice (a request, a change of the page, an opened menu or dialog, the
// focus moved), must not raise a page error, and every menu, popover or dialog it opens must lie
// inside the window, be as large as its content, be the element drawn at its own centre and be
// placed by its styles (not left in the page's flow), have no tooltip left over it, close with
// Escape and give the focus back to its opener. Every control pressed, and every control of an
// opened surface, must be readable (its text at least 3:1 against the colours it is drawn on) and
// every control pressed whole (not cut off by an ancestor's overflow or the window); every card
// shown must be drawn on top at its centre and whole. In the real host a click must land in the
// page's own window (see host-page.js). Opened surfaces are crawled in turn; a confirmation a press
// draws inside a dialog open already is checked and answered with its Cancel.
//
//   const faults = await pressEverything(view, { open, sent, allow });
//   view:  {name, enter(page), scope: "#css", depth, ignore: ["#clock"], state(page) → string}
//   open:  async () => page          a fresh page in its starting state (called on restore)
//   sent:  () => number              requests the page has sent so far (service + native calls)
//   allow: ALLOW-shaped entries      controls left unpressed or quiet, each with its reason
//
// Restoring between presses: Escape, then, when the page's state (view, open surfaces, address,
// the view's own state) is not the starting one, a fresh page entered again, and the surfaces of
// the path re-opened by pressing their openers.
const { pageFrames, until } = require("./settle");

// What a control is, what an opened surface is.
const CONTROLS = "button, a[href], input:not([type=hidden]), select, textarea, summary, [contenteditable=''], [contenteditable=true],"
  + " [role=button], [role=menuitem], [role=menuitemradio], [role=menuitemcheckbox], [role=tab], [role=option], [role=switch],"
  + " [role=checkbox], [role=radio], [role=link], [tabindex]:not([tabindex^='-'])";
const SURFACES = "dialog[open], [role=dialog], [role=alertdialog], [role=menu], [role=listbox], .ui-menu, .modal-panel, .live-menu,"
  + " .participants-popover, .workspace-terms-popover, .workspace-picker, .workspace-dialog, .workspace-assign-menu, .speaker-picker,"
  + " .speaker-menu, .segment-translation-menu, .evidence-live-dialog, .correction-keep-dialog, .ai-note-popover, .meeting-menu,"
  + " .ui-select-list, .correction-term-options, .mobile-dialog, .notes-table-popover";

// Cards the page shows over or beside its views (tasks, notices, suggestions): each must be drawn
// where it is, on top and whole.
const CARDS = ".task-card, .ai-note-card, .share-link-card";
const FIRST_RUN_STEP = "[data-onboarding-step]";
// Text must stand out from what it is drawn on at least this much (the ratio of the two colours'
// relative luminances, each plus 0.05).
const LEAST_CONTRAST = 3;

// Installed once per page: a mutation counter, a count of requests in flight, errors and
// unhandled rejections, and the measurements the crawl asks for.
function probe([CONTROLS, SURFACES, CARDS, LEAST_CONTRAST]) {
  if (window.__press) return;
  const state = { mutations: [], errors: [], inFlight: 0, ignore: [], links: 0, bg: 0, pressing: false, requests: 0,
    idle: [], rounds: [], noisy: new Map(), noisyChannels: new Set(), declared: new Set(), counted: false, serial: 0 };
  // A link followed (not taken over by the page): the last listener of a click's way up.
  window.addEventListener("click", (event) => {
    const link = event.target && event.target.closest && event.target.closest("a[href]");
    if (link && !event.defaultPrevented) state.links += 1;
  });
  // Where a press's pointer went down and where its click was delivered: a press that shows
  // nothing is told apart from one that never reached its control.
  window.addEventListener("pointerdown", (event) => { state.downOn = event.target; }, true);
  window.addEventListener("click", (event) => { state.clickOn = event.target; }, true);
  const ignored = (node) => {
    const element = node && (node.nodeType === 1 ? node : node.parentElement);
    return !element || state.ignore.some((selector) => element.closest(selector));
  };
  // Changes the page keeps making on its own, learnt while it was never quiet: a target and
  // what of it changed ("nodes", an attribute's name, "#text").
  const noisy = (target, name) => Boolean(state.noisy.get(target) && state.noisy.get(target).has(name));
  // Attribute and text changes count by their net result (a handler that sets `hidden` on what
  // is hidden already changes nothing the user sees); added or removed nodes always count.
  // Changes made while the background acts (a timer started outside a press, a push from the
  // service, what their replies lead to) are not the press's and are dropped.
  const first = new Map();
  const take = (records) => {
    if (state.bg > 0) return;
    for (const record of records) {
      if (ignored(record.target)) continue;
      if (record.type === "childList") {
        const nodes = [...record.addedNodes, ...record.removedNodes].filter((node) => node.nodeType === 1 || node.textContent.trim());
        if (nodes.length && !noisy(record.target, "nodes")) state.mutations.push({ what: "nodes", target: record.target });
        continue;
      }
      const name = record.type === "attributes" ? record.attributeName : "#text";
      if (noisy(record.target, name)) continue;
      let seenBefore = first.get(record.target);
      if (!seenBefore) { seenBefore = new Map(); first.set(record.target, seenBefore); }
      if (!seenBefore.has(name)) {
        seenBefore.set(name, record.oldValue);
        state.mutations.push({ what: name, target: record.target, old: record.oldValue });
      }
    }
  };
  const observer = new MutationObserver(take);
  observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true, attributeOldValue: true, characterDataOldValue: true });
  const flush = () => take(observer.takeRecords());
  // Runs `fn` as the background: what it changes or asks, and what its promises go on to do in
  // the same task (the microtask steps that follow), is not credited to a press.
  const BACKGROUND_STEPS = 64;
  const asBackground = (fn, self, args) => {
    flush();
    state.bg += 1;
    try {
      return fn.apply(self, args);
    } finally {
      let steps = BACKGROUND_STEPS;
      const release = () => { if ((steps -= 1) > 0) queueMicrotask(release); else { flush(); state.bg -= 1; } };
      queueMicrotask(release);
    }
  };
  // Timers: one started outside a press (a poll, a clock, a re-render on a timer), or by the
  // background, runs as the background; one a press started is that press's, and once a later
  // press began (an interval a press started ticks on) the background's.
  for (const name of ["setTimeout", "setInterval", "requestAnimationFrame"]) {
    const original = window[name];
    if (typeof original !== "function") continue;
    window[name] = function (callback, ...rest) {
      if (typeof callback !== "function") return original.call(window, callback, ...rest);
      const press = state.bg === 0 && state.pressing ? state.serial : 0;
      return original.call(window, function (...args) {
        return press && press === state.serial ? callback.apply(this, args) : asBackground(callback, this, args);
      }, ...rest);
    };
  }
  // The service's pushes reach the page as a "murlex:event" on the window.
  const dispatch = window.dispatchEvent;
  window.dispatchEvent = function (event) {
    return event && event.type === "murlex:event" ? asBackground(dispatch, this, [event]) : dispatch.call(this, event);
  };
  const current = (entry) => (entry.what === "#text" ? entry.target.data : entry.target.getAttribute(entry.what));
  state.changedSince = (index) => {
    const changed = [];
    for (const entry of state.mutations.slice(index)) {
      if (entry.what === "nodes" || current(entry) !== entry.old) changed.push(entry.what);
    }
    return changed;
  };
  state.resetBaseline = () => { first.clear(); return state.mutations.length; };
  // Between presses: what changed or was asked of no known cause since `index` (a round of
  // waiting for the page to be quiet), kept for `learn`. A channel learnt as the page's own (a
  // level the host's pushes make the page send) no longer keeps the page from being quiet.
  state.idleSince = (index, asked) => {
    flush();
    const changed = state.mutations.slice(index).filter((entry) => entry.what === "nodes" || current(entry) !== entry.old);
    const channels = state.idle.slice(asked).filter((channel) => !state.noisyChannels.has(channel));
    state.rounds.push({ changed, channels });
    return changed.length + channels.length;
  };
  // The page never got quiet: what changed, or the channels asked, in at least two of the rounds
  // is what the page keeps doing on its own (a clock, a poll); it is not credited to presses.
  state.learn = () => {
    const times = new Map();
    const channels = new Map();
    for (const round of state.rounds) {
      const inRound = new Map();
      for (const entry of round.changed) {
        if (!inRound.has(entry.target)) inRound.set(entry.target, new Set());
        inRound.get(entry.target).add(entry.what);
      }
      for (const [target, names] of inRound) {
        const counts = times.get(target) || new Map();
        for (const name of names) counts.set(name, (counts.get(name) || 0) + 1);
        times.set(target, counts);
      }
      for (const channel of new Set(round.channels)) channels.set(channel, (channels.get(channel) || 0) + 1);
    }
    const learnt = [];
    for (const [target, names] of times) {
      for (const [name, count] of names) {
        if (count < 2) continue;
        if (!state.noisy.has(target)) state.noisy.set(target, new Set());
        state.noisy.get(target).add(name);
        learnt.push(`${target.nodeName} ${name}`);
      }
    }
    for (const [channel, count] of channels) if (count >= 2) { state.noisyChannels.add(channel); learnt.push(`asks ${channel}`); }
    state.rounds = [];
    return learnt;
  };
  window.addEventListener("error", (event) => state.errors.push(String(event.message || event.error)));
  window.addEventListener("unhandledrejection", (event) => {
    const reason = event.reason;
    state.errors.push(`unhandled rejection: ${reason && reason.stack ? reason.stack : reason}`);
  });
  // The page's requests: through the browser harness's handler, or the real host's port. A
  // request the press's own handling sends counts for the press; one the background sends does
  // not, and the reply it gets is handled as the background too. So is a request on a channel the
  // crawl was told the page asks on its own (a status poll whose timer began before the probe
  // was there, whose reply can land in any press). Between presses a request of
  // no known cause is noted by its channel (the page is not quiet yet).
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && (handlers.desktop_invoke || handlers.murlex);
  if (handler && !handler.__pressCounted) {
    const post = handler.postMessage.bind(handler);
    state.pending = new Map();
    let next = 0;
    const wrapped = (message) => {
      state.inFlight += 1;
      const id = next += 1;
      let channel = message && message.channel;
      if (typeof message === "string") { try { channel = (JSON.parse(message).args || {}).channel || JSON.parse(message).cmd; } catch (_) { channel = null; } }
      state.pending.set(id, channel);
      const background = state.bg > 0 || !state.pressing || state.declared.has(channel);
      if (!background && !state.noisyChannels.has(channel)) state.requests += 1;
      if (!state.pressing && state.bg === 0) state.idle.push(channel);
      const settle = () => { state.inFlight -= 1; state.pending.delete(id); };
      const reply = post(message);
      Promise.resolve(reply).then(settle, settle);
      if (!background) return reply;
      return new Promise((resolve, reject) => Promise.resolve(reply).then((value) => asBackground(resolve, null, [value]),
        (error) => asBackground(reject, null, [error])));
    };
    try {
      handler.postMessage = wrapped;
      state.counted = handler.postMessage === wrapped;
    } catch (_) { state.counted = false; }
    handler.__pressCounted = true;
  }

  const shown = (element) => {
    if (!element.isConnected || element.closest("[hidden], [inert], [aria-hidden=true]")) return false;
    // Inside a closed <details> (outside its summary) nothing is drawn, whatever its box says.
    const closed = element.closest("details:not([open])");
    if (closed && !(element.closest("summary") && element.closest("summary").parentElement === closed)) return false;
    if (typeof element.checkVisibility === "function" && !element.checkVisibility({ opacityProperty: true, visibilityProperty: true })) return false;
    const style = getComputedStyle(element);
    if (style.visibility === "hidden" || style.display === "none") return false;
    for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
      if (Number(getComputedStyle(node).opacity) === 0) return false;
    }
    const box = element.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  };
  const enabled = (element) => !element.disabled && !element.closest("fieldset[disabled]")
    && element.getAttribute("aria-disabled") !== "true" && !element.closest("[aria-disabled=true]");
  // A key that finds the element again on a fresh page drawn from the same data.
  // Inside `root`, a path from the root (":scope > …") unless an id comes first.
  const keyOf = (element, root = null) => {
    const steps = [];
    for (let node = element; node && node.nodeType === 1 && node !== document.documentElement; node = node.parentElement) {
      if (root && node === root) { steps.unshift(":scope"); break; }
      if (node.id && document.querySelectorAll(`#${CSS.escape(node.id)}`).length === 1) { steps.unshift(`#${CSS.escape(node.id)}`); break; }
      // By what the node means where that tells it from its siblings (a data attribute, a class),
      // else by its place: a banner added above must not make a key point at another control.
      const tag = node.tagName.toLowerCase();
      const siblings = Array.from(node.parentElement ? node.parentElement.children : []);
      const candidates = [
        ...Array.from(node.attributes).filter((a) => a.name.startsWith("data-") && a.value.length < 80).map((a) => `${tag}[${a.name}="${CSS.escape(a.value)}"]`),
        ...Array.from(node.classList).filter((name) => !/^is-|^has-/.test(name)).map((name) => `${tag}.${CSS.escape(name)}`),
      ];
      const unique = candidates.find((selector) => siblings.filter((child) => child.matches(selector)).length === 1);
      const same = siblings.filter((child) => child.tagName === node.tagName);
      steps.unshift(unique || (same.length > 1 ? `${tag}:nth-of-type(${same.indexOf(node) + 1})` : tag));
    }
    return steps.join(" > ");
  };
  // "scope >>> :scope > path" finds inside the scope; other keys are plain selectors.
  const find = (key) => {
    const at = key.indexOf(" >>> ");
    if (at < 0) return document.querySelector(key);
    const root = document.querySelector(key.slice(0, at));
    return root ? root.querySelector(key.slice(at + 5)) : null;
  };
  const labelOf = (element) => (element.getAttribute("aria-label") || element.getAttribute("title") || element.textContent
    || element.getAttribute("placeholder") || element.getAttribute("name") || element.tagName).replace(/\s+/g, " ").trim().slice(0, 60);
  // The settings panel drawn as a page of the settings view is part of the page, not a surface.
  const surfaces = () => Array.from(document.querySelectorAll(SURFACES)).filter((element) => shown(element) && !element.closest(".is-page"));
  const formState = () => Array.from(document.querySelectorAll("input, select, textarea, details"))
    .map((element) => (element.tagName === "DETAILS" ? element.open : element.type === "checkbox" || element.type === "radio" ? element.checked : element.value))
    .join("\u0001");
  // A confirmation asked inside a dialog that is open already (the settings dialog's Clear draws it
  // in its own panel): found by its Cancel.
  const cancels = () => Array.from(document.querySelectorAll("[data-confirm-cancel], [data-confirm='cancel']"))
    .filter((element) => shown(element) && enabled(element));
  const within = (outer, x, y) => {
    const hit = document.elementFromPoint(x, y);
    return Boolean(hit && (outer === hit || outer.contains(hit)));
  };
  // The view's primary controls (the live bar, a form's submit, a primary action, and `extra`:
  // those a view names), shown, with their centres inside the window: below the fold of a view
  // that scrolls is no fault of what floats (the view scrolls it in).
  const PRIMARY = [".view.active .live-controls button", ".view.active .primary-action", ".view.active .prepare-submit", ".view.active .ui-button-primary"];
  const primaryShown = (extra) => Array.from(document.querySelectorAll([...PRIMARY, ...(Array.isArray(extra) ? extra : [])].join(", ")))
    .filter((element) => shown(element)).map((element) => {
      const box = element.getBoundingClientRect();
      return { element, x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }).filter(({ x, y }) => x >= 0 && y >= 0 && x < innerWidth && y < innerHeight);

  // ---- what a user sees of a control: its text against its ground, and whether it is whole ----
  // A computed colour as [r, g, b, alpha] (0-255, 0-1); null for a form this cannot read.
  const colour = (text) => {
    const match = /^rgba?\(([^)]*)\)$/.exec(String(text).trim());
    if (!match) return null;
    const parts = match[1].split(/[\s,/]+/).filter(Boolean).map((part) => (part.endsWith("%") ? Number(part.slice(0, -1)) / 100 : Number(part)));
    if (parts.length < 3 || parts.some((part) => !Number.isFinite(part))) return null;
    return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
  };
  // `top` drawn over `bottom` (an opaque colour).
  const over = (top, bottom) => [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3])).concat(1);
  const luminance = ([r, g, b]) => {
    const channel = (value) => { const c = value / 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const ratio = (a, b) => { const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x); return (hi + 0.05) / (lo + 0.05); };
  // The opaque colour an element's text is drawn on: its own background and its ancestors', down
  // to the first opaque one (the canvas white under all). Null where an image or gradient lies
  // under the text, or a colour of a form this cannot read: no verdict there.
  const groundOf = (element) => {
    const layers = [];
    for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
      const style = getComputedStyle(node);
      if (style.backgroundImage && style.backgroundImage !== "none") return null;
      const fill = colour(style.backgroundColor);
      if (!fill) return null;
      if (fill[3] > 0) layers.push(fill);
      if (fill[3] >= 1) break;
    }
    return layers.reverse().reduce((ground, layer) => over(layer, ground), [255, 255, 255, 1]);
  };
  // The lowest contrast of the text a control shows (its label, or a field's value), with what
  // was measured; null for a control without text (an icon) or where it cannot be told.
  const contrastOf = (control) => {
    const samples = [];
    if (control.matches("input:not([type=checkbox], [type=radio], [type=range], [type=color]), select, textarea")) {
      if (String(control.value || "").trim()) samples.push([control, String(control.value).trim()]);
    } else {
      const walker = document.createTreeWalker(control, NodeFilter.SHOW_TEXT);
      for (let text = walker.nextNode(); text; text = walker.nextNode()) {
        const holder = text.parentElement;
        if (text.data.trim() && holder && shown(holder)) samples.push([holder, text.data.trim()]);
      }
    }
    let worst = null;
    for (const [holder, text] of samples) {
      const style = getComputedStyle(holder);
      const ink = colour(style.webkitTextFillColor && style.webkitTextFillColor !== style.color && colour(style.webkitTextFillColor) ? style.webkitTextFillColor : style.color);
      const ground = groundOf(holder);
      if (!ink || !ground) continue;
      let alpha = ink[3];
      for (let node = holder; node && node.nodeType === 1; node = node.parentElement) {
        alpha *= Number(getComputedStyle(node).opacity);
        if (node === control) break;
      }
      const measured = ratio(over([ink[0], ink[1], ink[2], alpha], ground), ground);
      if (!worst || measured < worst.ratio) worst = { ratio: Math.round(measured * 100) / 100, text: text.slice(0, 40), ink: style.color, ground: `rgb(${ground.slice(0, 3).map(Math.round).join(", ")})` };
    }
    return worst;
  };
  // What cuts the element off: an ancestor whose overflow clips it (one that scrolls only when the
  // element would fit in it, since the crawl scrolls each control into view), or the window.
  const clippedBy = (element) => {
    const box = element.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) return null;
    const beyond = (outer, axis) => (axis === "x" ? box.left < outer.left - 1 || box.right > outer.right + 1 : box.top < outer.top - 1 || box.bottom > outer.bottom + 1);
    // An absolutely placed element escapes the clipping of ancestors up to its containing block; a
    // fixed one all of them but one that holds fixed descendants (a transform, a filter).
    let escapes = getComputedStyle(element).position;
    for (let node = element.parentElement; node && node.nodeType === 1 && node !== document.documentElement; node = node.parentElement) {
      const style = getComputedStyle(node);
      const holdsFixed = style.transform !== "none" || style.filter !== "none" || /paint|layout|strict|content/.test(style.contain || "");
      if (escapes === "fixed" && !holdsFixed) continue;
      if (escapes === "absolute" && style.position === "static" && !holdsFixed) continue;
      escapes = style.position === "absolute" || style.position === "fixed" ? style.position : null;
      if (node === document.body) continue;
      const outerBox = node.getBoundingClientRect();
      const clip = { left: outerBox.left + node.clientLeft, top: outerBox.top + node.clientTop };
      clip.right = clip.left + node.clientWidth;
      clip.bottom = clip.top + node.clientHeight;
      for (const axis of ["x", "y"]) {
        const overflow = axis === "x" ? style.overflowX : style.overflowY;
        if (overflow === "visible") continue;
        const fits = axis === "x" ? box.width <= node.clientWidth + 1 : box.height <= node.clientHeight + 1;
        if (/auto|scroll/.test(overflow) && !fits) continue;
        if (beyond(clip, axis)) return `${keyOf(node)} (overflow ${overflow}): ${Math.round(box.left)},${Math.round(box.top)} ${Math.round(box.width)}x${Math.round(box.height)} in ${Math.round(clip.left)},${Math.round(clip.top)} ${Math.round(clip.right - clip.left)}x${Math.round(clip.bottom - clip.top)}`;
      }
    }
    const window = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    for (const axis of ["x", "y"]) {
      const fits = axis === "x" ? box.width <= innerWidth : box.height <= innerHeight;
      if (fits && beyond(window, axis)) return `the window: ${Math.round(box.left)},${Math.round(box.top)} ${Math.round(box.width)}x${Math.round(box.height)} in ${innerWidth}x${innerHeight}`;
    }
    return null;
  };
  // What a user cannot read or reach of a shown control: faint text, a part cut off.
  const lookFaults = (element) => {
    const faults = [];
    const contrast = contrastOf(element);
    if (contrast && contrast.ratio < LEAST_CONTRAST) faults.push(`its text "${contrast.text}" does not stand out: contrast ${contrast.ratio}:1 (${contrast.ink} on ${contrast.ground})`);
    const clipped = clippedBy(element);
    if (clipped) faults.push(`clipped by ${clipped}`);
    return faults;
  };
  const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const tooltips = () => Array.from(document.querySelectorAll("[role=tooltip], .page-tooltip")).filter(shown);

  window.__press = {
    state,
    // Regions a view says change by themselves, and channels the page is known to ask on its own
    // (publishing its state, metrics, periodic checks): neither is credited to a press.
    ignore(selectors, channels = []) {
      state.ignore = selectors;
      for (const channel of channels) { state.noisyChannels.add(channel); state.declared.add(channel); }
    },
    // Visible, enabled controls inside the scope (a surface's key or a selector), each once: a
    // control inside another (a label's box in a button) is pressed through the outer one.
    controls(scope, allowSelectors = []) {
      const roots = Array.from(document.querySelectorAll(scope)).filter(shown);
      const found = [];
      for (const root of roots) {
        for (const element of root.querySelectorAll(CONTROLS)) {
          if (!shown(element) || !enabled(element)) continue;
          const outer = element.parentElement && element.parentElement.closest(CONTROLS);
          if (outer && root.contains(outer) && outer.tagName !== "LABEL" && !outer.matches("[tabindex]:not(button, a, [role])")) continue;
          if (element.tagName === "LABEL") continue;
          found.push({ key: keyOf(element, root), label: labelOf(element), allow: allowSelectors.findIndex((selector) => element.matches(selector)) });
        }
      }
      return found;
    },
    // The control made ready to press: scrolled into view, its centre, and whether that centre
    // is the control (or inside it) or something else drawn over it.
    why(key) {
      const element = find(key);
      if (!element) {
        const at = key.indexOf(" >>> ");
        const root = at >= 0 ? document.querySelector(key.slice(0, at)) : document.body;
        const outline = (node, depth) => (depth > 2 || !node ? "" : `${node.tagName}${[...node.attributes].map((a) => `[${a.name}=${a.value.slice(0, 20)}]`).join("")}{${[...node.children].map((child) => outline(child, depth + 1)).join(",")}}`);
        return `missing; ${outline(root, 0)}`;
      }
      return JSON.stringify({ hiddenAncestor: element.closest("[hidden], [inert], [aria-hidden=true]") ? keyOf(element.closest("[hidden], [inert], [aria-hidden=true]")) : null,
        shown: shown(element), enabled: enabled(element), box: element.getBoundingClientRect().toJSON(), check: element.checkVisibility({ opacityProperty: true, visibilityProperty: true }) });
    },
    // Where the control is, drawn or not (a control shown while the pointer is over its row).
    box(key) {
      const element = find(key);
      if (!element) return null;
      element.scrollIntoView({ block: "center", inline: "center" });
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0 ? { x: box.left + box.width / 2, y: box.top + box.height / 2 } : null;
    },
    aim(key) {
      const element = find(key);
      if (!element || !shown(element) || !enabled(element)) return null;
      element.scrollIntoView({ block: "center", inline: "center" });
      const box = element.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      const inWindow = x >= 0 && y >= 0 && x < innerWidth && y < innerHeight;
      const hit = inWindow ? document.elementFromPoint(x, y) : null;
      const free = Boolean(hit && (hit === element || element.contains(hit) || hit.closest("label") === element.closest("label") && hit.closest("label")));
      return { x, y, inWindow, covered: !free, coveredBy: hit ? keyOf(hit) : null, label: labelOf(element), looks: inWindow ? lookFaults(element) : [] };
    },
    surfaces() { return surfaces().map(keyOf); },
    // The view's primary controls (the live bar, a form's submit, a primary action, and `extra`:
    // those a view names, such as a saved meeting's title, player and tabs) that are not the
    // topmost thing at their centres while no surface the user opened is up: what floats (a
    // notice, a toast, a card) must leave them free.
    primaryFaults(extra) {
      if (surfaces().length) return [];
      const faults = [];
      for (const { element, x, y } of primaryShown(extra)) {
        if (!within(element, x, y)) {
          const hit = document.elementFromPoint(x, y);
          faults.push(`primary control ${keyOf(element)} (${labelOf(element)}): covered by ${hit ? keyOf(hit) : "nothing"}`);
        }
      }
      return faults;
    },
    // The same controls' centres in the page (what the X server is asked about: the windows that
    // float over the main one).
    primaryCentres(extra) {
      return primaryShown(extra).map(({ element, x, y }) => ({ key: keyOf(element), label: labelOf(element), x, y }));
    },
    // Every card shown: drawn on top at its centre, whole, inside the window.
    cardFaults() {
      const faults = [];
      for (const card of document.querySelectorAll(CARDS)) {
        if (!shown(card) || card.parentElement.closest(CARDS)) continue;
        const box = card.getBoundingClientRect();
        const x = box.left + box.width / 2;
        const y = box.top + box.height / 2;
        const key = keyOf(card);
        if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) { faults.push(`card ${key}: outside the window`); continue; }
        // A menu, popover or dialog the user opened lies over whatever is under it, cards too, until
        // it closes; anything else over a card hides it.
        if (!within(card, x, y)) {
          const hit = document.elementFromPoint(x, y);
          const over = hit && hit.closest(SURFACES);
          if (!(over && shown(over) && !over.contains(card) && !over.closest(".is-page"))) faults.push(`card ${key}: hidden behind ${hit ? keyOf(hit) : "nothing"}`);
        }
        const clipped = clippedBy(card);
        if (clipped) faults.push(`card ${key}: clipped by ${clipped}`);
      }
      return faults;
    },
    // Where the focus is, and whether it is inside one of `keys` (surfaces).
    focusIn(keys) {
      const active = document.activeElement;
      return { focus: active && active !== document.body ? keyOf(active) : "", inside: keys.some((key) => { const outer = document.querySelector(key); return Boolean(outer && active && outer.contains(active)); }) };
    },
    // After Escape: which of `keys` are still shown, and whether the focus is on (or in) the opener.
    // An opener that closed with what it was drawn in (an item of a menu) hands the focus on: then
    // any control still shown will do, but not the page itself.
    afterEscape([keys, opener]) {
      const still = keys.filter((key) => { const outer = document.querySelector(key); return outer && shown(outer); });
      const active = document.activeElement;
      const control = find(opener);
      const focus = active && active !== document.body ? keyOf(active) : "";
      // A chooser opened from an editor's toolbar gives the focus back to the text it edits.
      const toText = Boolean(control && control.closest(".notes-toolbar") && active && (active.isContentEditable || active.tagName === "TEXTAREA"));
      return { still, focus, openerGone: !control || !shown(control), onOpener: toText || Boolean(control && active && (control === active || control.contains(active))) };
    },
    cancels() { return cancels().map((element) => keyOf(element)); },
    // The dialog or popover panel a control is drawn in (a settings page's too), if any.
    surfaceOf(key) {
      const element = find(key);
      const outer = element && element.parentElement && element.parentElement.closest(SURFACES);
      return outer && shown(outer) ? keyOf(outer) : null;
    },
    focusLastSurface() {
      const open = surfaces();
      const last = open[open.length - 1];
      if (!last || last.contains(document.activeElement)) return;
      const inside = Array.from(last.querySelectorAll("button, input, select, textarea, [tabindex]")).find((element) => shown(element) && enabled(element));
      (inside || last).focus({ preventScroll: true });
    },
    // Between presses: where the page's changes and requests of no known cause stand now.
    idleMark() { flush(); state.rounds = state.rounds.slice(-8); return { mutations: state.resetBaseline(), asked: state.idle.length }; },
    idleSince(mark) { return state.idleSince(mark.mutations, mark.asked); },
    learn() { return state.learn(); },
    forget() { state.rounds = []; },
    // Right before a press: from here what the page does of its own handling is the press's.
    begin(key) { flush(); state.serial += 1; state.pressing = true; state.requests = 0; state.downOn = null; state.clickOn = null; state.target = key ? find(key) : null; return this.mark(); },
    end() { flush(); state.pressing = false; },
    mark() {
      return { links: state.links, mutations: state.resetBaseline(), form: formState(), focus: document.activeElement ? keyOf(document.activeElement) : "",
        surfaces: surfaces().map(keyOf), href: location.href, cancels: cancels().map((element) => keyOf(element)) };
    },
    // Requests answered and no page transition under way (the main page's views swap in steps).
    settled() {
      // eslint-disable-next-line no-undef
      const moving = typeof pageTransition !== "undefined" && pageTransition;
      // Finite animations (a dialog sliding in) run to their end; endless ones (a spinner) do not count.
      const animating = document.getAnimations().some((animation) => animation.playState === "running"
        && Number.isFinite(animation.effect && animation.effect.getComputedTiming().endTime));
      return state.inFlight === 0 && !moving && !animating;
    },
    // What changed since `before`, the press of `key`.
    effect(before, key) {
      flush();
      const requests = state.requests;
      state.pressing = false;
      const now = this.mark();
      const pressed = find(key);
      const focusMoved = now.focus !== before.focus && !(pressed && document.activeElement === pressed) && !(pressed && document.activeElement && pressed.contains(document.activeElement));
      // A text field's press is its caret: the field has the focus.
      const editable = pressed && pressed.matches("input:not([type=checkbox], [type=radio], [type=button], [type=submit]), textarea, select, [contenteditable]")
        && document.activeElement === pressed;
      const opened = now.surfaces.filter((surface) => !before.surfaces.includes(surface));
      // A press on the control's own label reaches it, as its aim allows.
      const ownLabel = (node) => Boolean(state.target && node.closest && node.closest("label") && node.closest("label") === state.target.closest("label"));
      const reached = (node) => (node ? { inside: Boolean(state.target && (state.target.contains(node) || ownLabel(node))),
        key: node.isConnected ? keyOf(node) : "a node since removed" } : null);
      const insideOpened = (key) => opened.some((surface) => { const outer = document.querySelector(surface); return outer && outer.contains(find(key)); });
      return {
        // Confirmations that appeared inside what was open before (a new surface is crawled itself).
        confirming: (now.cancels || []).filter((key) => !(before.cancels || []).includes(key) && !insideOpened(key)),
        mutated: state.changedSince(before.mutations).slice(0, 5),
        formChanged: now.form !== before.form,
        focusMoved,
        editable,
        navigated: now.href !== before.href || now.links > before.links,
        opened,
        gone: !pressed,
        // The requests the press's handling sent (null: the page's requests are not seen here).
        requests: state.counted ? requests : null,
        // Whether the pointer went down on the control, and whether its click reached it.
        downOn: reached(state.downOn),
        clickOn: reached(state.clickOn),
      };
    },
    // What is wrong with an opened surface: outside the window, smaller than its content, drawn
    // under something else, or not placed by styles.
    surfaceFaults(key) {
      const element = document.querySelector(key);
      if (!element) return [];
      const faults = [];
      const box = element.getBoundingClientRect();
      if (box.left < -1 || box.top < -1 || box.right > innerWidth + 1 || box.bottom > innerHeight + 1) {
        faults.push(`outside the window: ${Math.round(box.left)},${Math.round(box.top)} ${Math.round(box.width)}x${Math.round(box.height)} in ${innerWidth}x${innerHeight}`);
      }
      const style = getComputedStyle(element);
      const scrollsX = /auto|scroll/.test(style.overflowX);
      const scrollsY = /auto|scroll/.test(style.overflowY);
      const tooNarrow = element.scrollWidth > element.clientWidth + 1 && (!scrollsX || element.clientWidth < 40);
      const tooLow = element.scrollHeight > element.clientHeight + 1 && (!scrollsY || element.clientHeight < 40);
      if (tooNarrow || tooLow || box.width < 8 || box.height < 8) {
        faults.push(`smaller than its content: ${element.clientWidth}x${element.clientHeight} drawn, ${element.scrollWidth}x${element.scrollHeight} content`);
      }
      const x = Math.min(Math.max(box.left + box.width / 2, 0), innerWidth - 1);
      const y = Math.min(Math.max(box.top + box.height / 2, 0), innerHeight - 1);
      if (!within(element, x, y)) {
        const hit = document.elementFromPoint(x, y);
        faults.push(`covered: ${hit ? keyOf(hit) : "nothing"} is drawn at its centre`);
      }
      let placed = false;
      for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
        if (/fixed|absolute|sticky/.test(getComputedStyle(node).position) || node.matches("dialog[open]")) { placed = true; break; }
      }
      if (!placed) faults.push(`without its styles: position ${style.position}, ${Math.round(box.width)}x${Math.round(box.height)} at ${Math.round(box.left)},${Math.round(box.top)}`);
      // A tooltip left over it (its opener's, shown while the pointer rests there) hides part of it.
      for (const tip of tooltips()) {
        if (!element.contains(tip) && overlap(tip.getBoundingClientRect(), box)) faults.push(`a tooltip ("${labelOf(tip)}") is drawn over it`);
      }
      // Its controls readable and whole where they are drawn (without scrolling them: as opened).
      for (const control of element.querySelectorAll(CONTROLS)) {
        if (!shown(control) || !enabled(control) || control.tagName === "LABEL") continue;
        const outer = control.parentElement && control.parentElement.closest(CONTROLS);
        if (outer && element.contains(outer)) continue;
        const contrast = contrastOf(control);
        if (contrast && contrast.ratio < LEAST_CONTRAST) faults.push(`${labelOf(control)}: its text "${contrast.text}" does not stand out: contrast ${contrast.ratio}:1 (${contrast.ink} on ${contrast.ground})`);
      }
      return faults;
    },
  };
}

// The probe as a script run before the page's own (`initScript` of the harness's pages): the
// timers and pushes the page starts while loading are then told apart from a press's.
const PROBE_SCRIPT = `(${probe.toString()})(${JSON.stringify([CONTROLS, SURFACES, CARDS, LEAST_CONTRAST])});`;

async function installProbe(page, ignore = [], channels = []) {
  await page.evaluate(probe, [CONTROLS, SURFACES, CARDS, LEAST_CONTRAST]);
  await page.evaluate(([selectors, known]) => window.__press.ignore(selectors, known), [ignore, channels]);
}

// The page's state as far as restoring cares: the view, the surfaces shown, the address, and
// what the view itself adds.
async function stateOf(page, view) {
  const own = view.state ? await view.state(page) : "";
  const common = await page.evaluate(() => JSON.stringify([location.href,
    typeof activeView === "string" ? activeView : "", window.__press ? window.__press.surfaces() : []]));
  return `${common}|${own}`;
}

// The page done with a press: requests answered (bounded: a request the service holds, a
// download, does not hold the crawl), then a few frames for what they draw.
async function settle(page) {
  const t0 = Date.now();
  await pageFrames(page, 2);
  await until(() => page.evaluate(() => !window.__press || window.__press.settled()), "the page's requests to be answered", 15000).catch(() => {});
  await pageFrames(page, 3);
  if (process.env.MURLEX_PRESS_DEBUG && Date.now() - t0 > 1000) console.log(`settle took ${Date.now() - t0} ms`, await page.evaluate(() => [window.__press && window.__press.state.inFlight, ...(window.__press ? window.__press.state.pending.values() : [])]));
}

// Before a press: the page quiet, that is a round (frames, then the requests in flight answered)
// in which nothing changed and nothing was asked but what the background does (timers started
// outside a press, the service's pushes). Bounded: a page that keeps changing of no known cause
// has what it kept changing learnt as its own (a clock, a meter, a poll), not credited to presses.
const QUIET_ROUNDS = 8;
async function quiet(page, log = () => {}) {
  await page.evaluate(() => window.__press.forget());
  for (let round = 0; round < QUIET_ROUNDS; round += 1) {
    const mark = await page.evaluate(() => window.__press.idleMark());
    await settle(page);
    if (!await page.evaluate((before) => window.__press.idleSince(before), mark)) return true;
  }
  const learnt = await page.evaluate(() => window.__press.learn());
  if (learnt.length) log(`  never quiet; left to the background from now on: ${learnt.join(", ")}`);
  return false;
}

// `allow` entries: {view: regexp (all views when absent), selector: the controls it names,
// press: false (never pressed) | "quiet" (pressed; no visible effect expected), reason}.
const allowFor = (allow, viewName) => allow.filter((entry) => !entry.view || entry.view.test(viewName));

// `check`: async () → a text when a press broke what the crawl runs in (the recording ended), else
// null; asked after every press, and the crawl stops at the first such press, named in the fault.
// `background`: channels the page asks on its own, never credited to a press.
async function pressEverything(view, { open, sent = () => 0, allow = [], log = () => {}, check = null, background = [] }) {
  const faults = [];
  const pressed = [];
  const skipped = [];
  const used = new Set();
  let page = null;
  let start = null;
  let reloads = -1;
  // The windows and file choosers the page has opened so far.
  const popupsOf = (at) => (at && at.__pressPopupCount) || 0;
  let startChecked = false;
  // A card's fault is told once, with the press after which it was first seen.
  const cardsSeen = new Set();
  const fault = (path, control, what) => faults.push(`${view.name}: ${[...path.map((p) => p.label), control ? control.label : ""].filter(Boolean).join(" › ")}`
    + `${control ? ` [${control.key}]` : ""}: ${what}`);
  const collectErrors = async (path, control) => {
    const errors = [...(page.errors || []).splice(0).map((error) => String(error && error.stack ? error.stack : error)),
      ...await page.evaluate(() => window.__press.state.errors.splice(0))];
    for (const error of new Set(errors)) fault(path, control, `page error: ${error.split("\n").slice(0, 3).join(" ")}`);
  };

  async function fresh() {
    reloads += 1;
    // `open` may hand back the same page (the one window that holds a live recording): then it is
    // entered again rather than replaced.
    const next = await open();
    if (page && page !== next) await page.close().catch(() => {});
    page = next;
    // A window the page opens (a link to a web page) counts as the press's effect and is closed
    // at once: left open it would put this page in the background, where frames slow to a crawl.
    // Counted on the page, which a later view's crawl may carry on with.
    if (page.__pressPopupCount === undefined) {
      page.__pressPopupCount = 0;
      page.on("popup", (popup) => { page.__pressPopupCount += 1; popup.close().catch(() => {}); });
      // The system's file chooser (a file input pressed by the page) counts the same way.
      page.on("filechooser", () => { page.__pressPopupCount += 1; });
    }
    // Installed before entering: the requests the way in makes are waited for too.
    await installProbe(page, view.ignore || [], background);
    if (view.enter) await view.enter(page);
    // Quiet first: what start-up still draws or asks is not credited to the first press.
    for (let round = 0; round < 3 && !await quiet(page, log); round += 1);
    start = await stateOf(page, view);
    // The surfaces the view starts with (a settings dialog) are checked like opened ones, and the
    // cards it shows.
    if (!startChecked) {
      startChecked = true;
      for (const what of await page.evaluate(() => window.__press.cardFaults())) { cardsSeen.add(what); fault([], null, what); }
      for (const what of await page.evaluate((extra) => window.__press.primaryFaults(extra), view.primary || [])) fault([], null, what);
      const open = await page.evaluate(() => window.__press.surfaces());
      for (const surface of open) {
        for (const what of await page.evaluate((target) => window.__press.surfaceFaults(target), surface)) {
          // One open over another from the start (the pairing dialog over a first-run page) covers it.
          if (open.some((other) => other !== surface && what.startsWith(`covered: ${other}`))) continue;
          fault([], null, `${surface}: ${what}`);
        }
      }
    }
  }

  // Back to the starting state, then the path's surfaces opened again; when an opener is not
  // found there (a press changed what the state shows), once more from a fresh page.
  async function restore(path) {
    const scope = await restoreOnce(path);
    if (scope || !path.length) return scope;
    await fresh();
    return restoreOnce(path);
  }

  async function restoreOnce(path) {
    for (let tries = 0; tries < 2 && (await stateOf(page, view)) !== start; tries += 1) {
      // Escape pressed where a user would press it: inside the surface last opened.
      await page.evaluate(() => window.__press.focusLastSurface()).catch(() => {});
      await page.keyboard.press("Escape").catch(() => {});
      await settle(page);
    }
    if ((await stateOf(page, view)) !== start && view.reset) {
      // A reset that cannot be done from here (a surface left over the page) is done by a fresh page.
      const reset = await view.reset(page).then(() => true, () => false);
      if (reset) await settle(page);
    }
    if ((await stateOf(page, view)) !== start) await fresh();
    // The focus back on the page itself: a press that focuses what a previous one left focused
    // would show nothing.
    await page.evaluate(() => { if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur(); });
    // Each opener pressed again; the surface it opens now (its place among the page's nodes may
    // differ from the first time) is the scope of the next step.
    let scope = view.scope || "body";
    for (const step of path) {
      const key = within(scope, step.key);
      const aim = await aimAt(key);
      if (!aim || !aim.inWindow) { log(`  ${step.label}: not shown again (${key}) ${await page.evaluate((target) => window.__press.why(target), key)}`); return null; }
      await quiet(page, log);
      const before = await page.evaluate(() => window.__press.begin());
      await page.mouse.click(aim.x, aim.y);
      await settle(page);
      const { opened } = await page.evaluate(([mark, target]) => window.__press.effect(mark, target), [before, key]);
      if (!opened.length) { log(`  ${step.label}: opened nothing this time (${key})`); return null; }
      scope = opened[opened.length - 1];
    }
    return scope;
  }

  // The pointer brought over the control first, as a user's would be, then its centre measured.
  async function aimAt(key) {
    const box = await page.evaluate((target) => window.__press.box(target), key);
    if (!box) return null;
    await page.mouse.move(box.x, box.y);
    await pageFrames(page, 2);
    let aim = await page.evaluate((target) => window.__press.aim(target), key);
    // A notice of an earlier press (a toast) goes by itself: the press waits for it to go.
    if (aim && aim.covered && /^#toast\b/.test(aim.coveredBy || "")) {
      await until(() => page.evaluate((target) => { const a = window.__press.aim(target); return a && !/^#toast\b/.test(a.coveredBy || ""); }, key), "a toast to go", 30000).catch(() => {});
      aim = await page.evaluate((target) => window.__press.aim(target), key);
    }
    return aim;
  }

  // A confirmation the press drew into a dialog that was open already: checked where it is drawn,
  // then answered with its Cancel, which must take it away (the accepting button is never pressed).
  async function cancelConfirmation(path, control, cancelKey) {
    const at = [...path, control];
    const surface = await page.evaluate((key) => window.__press.surfaceOf(key), cancelKey);
    for (const what of surface ? await page.evaluate((target) => window.__press.surfaceFaults(target), surface) : []) fault(path, control, `its confirmation in ${surface}: ${what}`);
    const aim = await aimAt(cancelKey);
    const cancel = { key: cancelKey, label: aim ? aim.label : "Cancel" };
    if (!aim || !aim.inWindow || aim.covered) {
      fault(at, cancel, `its confirmation's Cancel cannot be pressed: ${!aim ? "not shown" : aim.covered ? `covered by ${aim.coveredBy}` : "outside the window"}`);
      return;
    }
    log(`${view.name}: ${[...at.map((p) => p.label), cancel.label].join(" › ")}`);
    await page.evaluate(() => window.__press.begin());
    await page.mouse.click(aim.x, aim.y);
    await settle(page);
    await page.evaluate(() => window.__press.end());
    pressed.push(cancel);
    await collectErrors(at, cancel);
    if ((await page.evaluate(() => window.__press.cancels())).includes(cancelKey)) fault(at, cancel, "pressed and the confirmation stays");
  }

  async function escapeCloses(path, control, key, opened) {
    // The first run's steps are pages of their own, not surfaces laid over one: Escape leaves them.
    const dismissible = await page.evaluate(([keys, step]) => keys.filter((key) => { const outer = document.querySelector(key); return !(outer && outer.closest(step)); }), [opened, FIRST_RUN_STEP]);
    if (!dismissible.length) return;
    const before = await page.evaluate((keys) => window.__press.focusIn(keys), dismissible);
    await page.keyboard.press("Escape");
    await settle(page);
    const after = await page.evaluate((args) => window.__press.afterEscape(args), [dismissible, key]);
    if (after.still.length) fault(path, control, `Escape does not close ${after.still.join(", ")}`);
    else if (before.inside && !after.onOpener && !(after.openerGone && after.focus)) fault(path, control, `Escape closed it, but the focus went to ${after.focus || "the page"}, not back to its opener`);
    // The focus was outside what opened (in the surface the press was made in): Escape may close
    // that surface too and hand the focus to its opener, but must not drop it on the page.
    else if (!before.inside && !after.onOpener && before.focus && !after.focus) fault(path, control, `Escape closed it, and the focus moved from ${before.focus} to the page`);
  }

  // A control listed inside a scope (":scope > …") is found inside the scope as it is now.
  const within = (scope, key) => (key.startsWith(":scope") ? `${scope} >>> ${key}` : key);

  const clock = Date.now();
  await fresh();
  await collectErrors([], null);
  const rules = allowFor(allow, view.name);
  const queue = [{ path: [], depth: 0 }];
  const seen = new Set();
  while (queue.length) {
    const { path, depth } = queue.shift();
    const scope = await restore(path);
    // An opener a press before it took away for good (a translation started disables Translate
    // until it ends): its surface was checked when it opened; its contents are listed as left.
    if (!scope) { skipped.push({ control: path[path.length - 1], reason: "its opener is no longer offered after earlier presses changed the meeting" }); continue; }
    const controls = await page.evaluate(([selector, selectors]) => window.__press.controls(selector, selectors), [scope, rules.map((rule) => rule.selector)]);
    for (const control of controls) {
      const id = `${path.map((step) => step.key).join(" | ")} | ${control.key}`;
      if (seen.has(id)) continue;
      seen.add(id);
      const rule = control.allow >= 0 ? rules[control.allow] : null;
      if (rule && rule.press === false) { skipped.push({ control, reason: rule.reason }); continue; }
      if (rule) used.add(rule);
      const scopeNow = await restore(path);
      if (!scopeNow) { skipped.push({ control, reason: "its opener is no longer offered after earlier presses changed the meeting" }); break; }
      const key = within(scopeNow, control.key);
      let aim = await aimAt(key);
      // The page quiet before the press (what is still under way from restoring is not the
      // press's), then the control measured again where it is now.
      if (aim) {
        await quiet(page, log);
        aim = await page.evaluate((target) => window.__press.aim(target), key);
      }
      // A control drawn from data the previous presses changed (a meeting moved to the trash) may
      // be gone from this state; it was pressed in the states it was shown in.
      if (!aim) { skipped.push({ control, reason: "not shown in this state after restoring" }); continue; }
      if (!aim.inWindow) { fault(path, control, `cannot be brought inside the window (${Math.round(aim.x)},${Math.round(aim.y)})`); continue; }
      if (aim.covered) { fault(path, control, `covered by ${aim.coveredBy}`); continue; }
      for (const what of aim.looks || []) fault(path, control, what);
      // Clicks that reached another window (the real host tells: see host-page.js) are the press's.
      if (page.landed) page.landed.splice(0);
      const pressAt = async (at) => {
        const before = await page.evaluate((target) => window.__press.begin(target), key);
        const requests = sent();
        const windows = popupsOf(page);
        log(`${view.name}: ${[...path.map((p) => p.label), control.label].join(" › ")} (${Date.now() - clock} ms, ${reloads} reloads)`);
        await page.mouse.click(at.x, at.y);
        await settle(page);
        const effect = await page.evaluate(([mark, key]) => window.__press.effect(mark, key), [before, key]).catch(() => ({ navigated: true, opened: [], mutated: [] }));
        if (process.env.MURLEX_PRESS_DEBUG) log(`  ${JSON.stringify({ ...effect, sent: sent() - requests })}`);
        // The requests counted in the page are the press's own; `sent` (all the page asked) only
        // where the page's requests cannot be told apart there.
        const asked = effect.requests === null || effect.requests === undefined ? sent() > requests : effect.requests > 0;
        const noticed = asked || effect.mutated.length || effect.formChanged || effect.focusMoved || effect.editable
          || effect.navigated || effect.opened.length || effect.gone || popupsOf(page) > windows;
        return { effect, noticed };
      };
      let { effect, noticed } = await pressAt(aim);
      pressed.push(control);
      // A pointer that went down beside the control (it moved between being measured and being
      // pressed, on a busy machine) did not press it: measured again and pressed once more. A
      // pointer that went down on it and whose click went elsewhere (the page redrew the control
      // under the press) is the page's fault, told as such.
      if (!noticed && effect.downOn && !effect.downOn.inside) {
        log(`  the pointer went down on ${effect.downOn.key}, beside the control; pressed again`);
        await quiet(page, log);
        const again = await page.evaluate((target) => window.__press.aim(target), key);
        if (again && again.inWindow && !again.covered) ({ effect, noticed } = await pressAt(again));
      }
      await collectErrors(path, control);
      if (!noticed && !(rule && rule.press === "quiet")) {
        const where = !effect.downOn ? "the pointer's press reached no part of the page"
          : !effect.downOn.inside ? `the pointer went down on ${effect.downOn.key}, beside it`
          : effect.clickOn && !effect.clickOn.inside ? `its click was delivered to ${effect.clickOn.key}: the control was drawn again under the press`
          : !effect.clickOn ? "no click was delivered: the control was drawn again under the press" : "";
        fault(path, control, `pressed with no effect (no request, no change of the page, nothing opened)${where ? `; ${where}` : ""}`);
      }
      for (const surface of effect.opened || []) {
        for (const what of await page.evaluate((target) => window.__press.surfaceFaults(target), surface)) fault(path, control, `opened ${surface}: ${what}`);
      }
      for (const miss of page.landed ? page.landed.splice(0) : []) fault(path, control, `the click landed in another window: ${miss}`);
      for (const what of await page.evaluate(() => window.__press.cardFaults())) if (!cardsSeen.has(what)) { cardsSeen.add(what); fault(path, control, `after it, ${what}`); }
      for (const cancel of effect.confirming || []) await cancelConfirmation(path, control, cancel);
      // What it opened closes with Escape, pressed where the focus is, and gives the focus back to
      // its opener (when the focus was taken into it; else the focus stays where it was).
      if ((effect.opened || []).length) await escapeCloses(path, control, key, effect.opened);
      const broken = check ? await check() : null;
      if (broken) { fault(path, control, broken); queue.length = 0; break; }
      if ((effect.opened || []).length && depth + 1 < (view.depth ?? 2)) queue.push({ path: [...path, { key: control.key, label: control.label }], depth: depth + 1 });
    }
  }
  if (!view.keepPage) await page.close().catch(() => {});
  return { faults: [...new Set(faults)], pressed, skipped, reloads, quiet: [...used].filter((rule) => rule.press === "quiet"), page: view.keepPage ? page : null };
}

module.exports = { pressEverything, installProbe, probe, settle, CONTROLS, SURFACES, CARDS, LEAST_CONTRAST, PROBE_SCRIPT };
