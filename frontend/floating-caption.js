// The floating caption window: renders the caption messages the control service sends, and lets
// the user move the window, change the text size, keep it on top and close it. It never decides
// what to show; that is the main window's.
(function () {
  "use strict";

  const MIN_SIZE = 14;
  const MAX_SIZE = 32;
  const FOLLOW_SLACK = 24;

  const $ = (id) => document.getElementById(id);
  const elements = {
    title: $("fc-title"), pin: $("fc-pin"), smaller: $("fc-smaller"), larger: $("fc-larger"), size: $("fc-size"),
    close: $("fc-close"), header: $("fc-header"), body: $("fc-body"), last: $("fc-last"), current: $("fc-current"),
    translation: $("fc-translation"), waiting: $("fc-waiting"),
  };

  const state = {
    lastFinalized: { segmentId: null, text: "", translation: null },
    current: { segmentId: null, text: "", isRefined: false, translation: null },
    translationPending: { segmentId: null },
    follow: true,
    textSize: 20,
    drawn: { last: null, current: null, currentStreaming: false, translation: null, dots: false },
    locale: null,
  };

  function t(key) {
    if (!state.locale || typeof MurlexLocaleData === "undefined") return key;
    return MurlexLocaleData.translate(key, state.locale);
  }

  function applyLocale(locale) {
    state.locale = locale;
    const tags = typeof MurlexLocaleData !== "undefined" ? MurlexLocaleData.localeHelpers.localeTags : {};
    document.documentElement.lang = tags[locale] || locale;
    document.title = t("悬浮字幕");
    elements.title.textContent = t("实时转写");
    elements.waiting.textContent = t("等待发言");
    for (const [button, key] of [[elements.close, "关闭"], [elements.pin, "保持置顶"], [elements.smaller, "缩小字号"], [elements.larger, "放大字号"]]) {
      button.title = t(key);
      button.setAttribute("aria-label", t(key));
    }
  }

  function fade(element) {
    element.classList.remove("fc-fade");
    // Restart the animation on the same node.
    void element.offsetWidth;
    element.classList.add("fc-fade");
  }

  function lineObject(value, refined) {
    const line = value && typeof value === "object" ? value : {};
    const out = {
      segmentId: line.segmentId === undefined ? null : line.segmentId,
      text: typeof line.text === "string" ? line.text : "",
      translation: typeof line.translation === "string" ? line.translation : null,
    };
    if (refined) out.isRefined = line.isRefined === true;
    return out;
  }

  function handleMessage(message) {
    if (!message || typeof message !== "object") return;
    if (message.theme === "light" || message.theme === "dark") {
      document.documentElement.dataset.theme = message.theme;
      document.documentElement.style.colorScheme = message.theme;
    }
    if (typeof message.locale === "string" && message.locale) applyLocale(message.locale);

    if (Object.prototype.hasOwnProperty.call(message, "lastFinalized") && Object.prototype.hasOwnProperty.call(message, "current")) {
      state.lastFinalized = lineObject(message.lastFinalized, false);
      state.current = lineObject(message.current, true);
      if (message.translationPending && typeof message.translationPending === "object") {
        state.translationPending = { segmentId: message.translationPending.segmentId ?? null };
      }
      if (!state.lastFinalized.text && !state.current.text) state.follow = true;
      draw();
      return;
    }
    if (message.finalize === true) {
      state.lastFinalized = { segmentId: state.current.segmentId, text: state.current.text, translation: state.current.translation ?? null };
      state.current = { segmentId: null, text: "", isRefined: false, translation: null };
      draw();
      return;
    }
    const hasId = message.segmentId !== undefined && message.segmentId !== null;
    let changed = false;
    if (hasId && typeof message.text === "string") {
      if (message.segmentId !== state.current.segmentId) {
        state.current = { segmentId: message.segmentId, text: message.text, isRefined: message.isRefined === true, translation: null };
      } else {
        state.current.text = message.text;
        if (typeof message.isRefined === "boolean") state.current.isRefined = message.isRefined;
      }
      changed = true;
    }
    if (hasId && Object.prototype.hasOwnProperty.call(message, "translation")) {
      const translation = typeof message.translation === "string" ? message.translation : null;
      if (message.segmentId === state.current.segmentId) state.current.translation = translation;
      else if (message.segmentId === state.lastFinalized.segmentId) state.lastFinalized.translation = translation;
      changed = true;
    }
    if (changed) draw();
  }

  function setTranslationPlace(afterElement) {
    const place = elements.translation;
    if (place.previousElementSibling !== afterElement) afterElement.after(place);
  }

  function draw() {
    const following = state.follow;
    const { lastFinalized: last, current } = state;
    const drawn = state.drawn;

    if (last.text) {
      if (drawn.last !== last.text) {
        elements.last.textContent = last.text;
        drawn.last = last.text;
        fade(elements.last);
      }
      elements.last.hidden = false;
    } else {
      elements.last.hidden = true;
      elements.last.textContent = "";
      drawn.last = null;
    }

    const streaming = !current.isRefined;
    const before = drawn.current || "";
    if (drawn.current !== current.text || drawn.currentStreaming !== streaming) {
      if (streaming && drawn.currentStreaming && current.text.startsWith(before) && before !== "") {
        // A growing line: only its new characters are added, without a fade.
        elements.current.appendChild(document.createTextNode(current.text.slice(before.length)));
      } else {
        elements.current.textContent = current.text;
        if (!streaming && current.text) fade(elements.current);
      }
      drawn.current = current.text;
      drawn.currentStreaming = streaming;
    }
    elements.current.classList.toggle("is-streaming", streaming);
    elements.current.hidden = !current.text;
    elements.waiting.hidden = Boolean(last.text || current.text);

    let translation = null;
    let dots = false;
    if (last.text) {
      setTranslationPlace(elements.last);
      translation = last.translation;
      dots = !translation && state.translationPending.segmentId !== null && state.translationPending.segmentId === last.segmentId;
    } else if (current.isRefined) {
      setTranslationPlace(elements.current);
      translation = current.translation;
    }
    const place = elements.translation;
    if (dots) {
      if (!drawn.dots) {
        place.textContent = "";
        const group = document.createElement("span");
        group.className = "fc-dots";
        group.setAttribute("aria-hidden", "true");
        for (let i = 0; i < 3; i += 1) group.appendChild(document.createElement("span"));
        place.appendChild(group);
        drawn.dots = true;
        drawn.translation = null;
      }
      place.hidden = false;
    } else {
      drawn.dots = false;
      if (drawn.translation !== (translation || "")) {
        place.textContent = translation || "";
        if (translation) fade(place);
        drawn.translation = translation || "";
      }
      place.hidden = !translation;
    }

    requestAnimationFrame(() => {
      if (!following) return;
      const body = elements.body;
      const bottom = Math.max(0, body.scrollHeight - body.clientHeight);
      // A view already at the bottom does not move and fires no scroll event: nothing to skip.
      if (Math.abs(body.scrollTop - bottom) < 1) return;
      body.scrollTop = bottom;
      drawnScrollTop = body.scrollTop;
    });
  }

  // Scrolls made by drawing do not change the follow flag; only the event of that very position
  // is skipped, so the user's next scroll always counts.
  let drawnScrollTop = null;
  elements.body.addEventListener("scroll", () => {
    const body = elements.body;
    const drawn = drawnScrollTop;
    drawnScrollTop = null;
    if (drawn !== null && Math.abs(body.scrollTop - drawn) < 1) return;
    state.follow = body.scrollHeight - body.scrollTop - body.clientHeight <= FOLLOW_SLACK;
  });

  function applySize() {
    elements.body.style.fontSize = state.textSize + "px";
    document.documentElement.style.setProperty("--fc-size", state.textSize + "px");
    elements.size.textContent = String(state.textSize);
  }
  elements.smaller.addEventListener("click", () => {
    state.textSize = Math.max(MIN_SIZE, state.textSize - 2);
    applySize();
  });
  elements.larger.addEventListener("click", () => {
    state.textSize = Math.min(MAX_SIZE, state.textSize + 2);
    applySize();
  });

  const bridge = () => window.murlex;
  const failed = (result) => Boolean(result && typeof result === "object" && result.__murlex_error);

  elements.pin.addEventListener("click", async () => {
    const pressed = elements.pin.getAttribute("aria-pressed") === "true";
    try {
      const result = await bridge().setFloatingCaptionAlwaysOnTop({ alwaysOnTop: !pressed });
      if (failed(result)) return;
      elements.pin.setAttribute("aria-pressed", String(!pressed));
    } catch (_) {
      // The pin keeps its state.
    }
  });
  elements.close.addEventListener("click", () => {
    Promise.resolve().then(() => bridge().closeFloatingCaption({})).catch(() => {});
  });

  // Dragging the window by its header or text: every move sends its difference at once.
  let drag = null;
  function startDrag(event) {
    if (event.button !== 0 || (event.target.closest && event.target.closest("button"))) return;
    drag = { pointerId: event.pointerId, x: event.screenX, y: event.screenY };
    try { elements.body.setPointerCapture(event.pointerId); } catch (_) { /* the pointer is gone */ }
  }
  elements.header.addEventListener("pointerdown", startDrag);
  elements.body.addEventListener("pointerdown", startDrag);
  elements.body.addEventListener("pointermove", (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    const deltaX = event.screenX - drag.x;
    const deltaY = event.screenY - drag.y;
    drag.x = event.screenX;
    drag.y = event.screenY;
    Promise.resolve().then(() => bridge().floatingCaption.move({ deltaX, deltaY })).catch(() => {});
  });
  function endDrag(event) {
    if (!drag || event.pointerId !== drag.pointerId) return;
    drag = null;
    try { elements.body.releasePointerCapture(event.pointerId); } catch (_) { /* already released */ }
  }
  elements.body.addEventListener("pointerup", endDrag);
  elements.body.addEventListener("pointercancel", endDrag);

  applySize();
  draw();

  (function waitForBridge() {
    const murlex = window.murlex;
    if (!murlex || typeof murlex.onFloatingCaptionUpdate !== "function") {
      setTimeout(waitForBridge, 50);
      return;
    }
    murlex.onFloatingCaptionUpdate(handleMessage);
  })();

})();
