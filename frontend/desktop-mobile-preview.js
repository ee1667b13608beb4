// The phone demonstration beside the phone page's introduction: a drawn phone that cycles through
// a meeting list, a live transcript and its summary over a dotted background. It runs only while it
// can be seen and the user has not asked for stillness (reduced motion, its pause button, focus
// inside it); otherwise the chosen scene is shown complete. Texts are catalogue keys.
const MurlexDesktopMobilePreview = (() => {
  const SCENE_MS = 4740;
  const STEP_CAP_MS = 80;
  const PAINT_MS = 1000 / 30;
  const HINT_MS = 4500;
  const BARS = 29;
  const DOT_GAP = 18;
  const SCENES = ["最近会议", "实时转写", "会议摘要"];
  const UTTERANCES = [
    ["发言人 1", "我们先确认一下试点范围。"],
    ["发言人 2", "周五前准备好试点材料。"],
    ["发言人 1", "下周一开始邀请第一批用户。"],
  ];
  const instances = new WeakMap();
  const tr = (key) => (typeof t === "function" ? t(key) : key);
  const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

  // ---- the model: pure, so it can be checked without a page ----

  function level(i, clock) {
    return 0.12 + Math.abs(Math.sin(clock / 135 + 0.8 * i) * Math.cos(i / 6 + clock / 420)) * 0.85;
  }
  function typed(i, elapsed) {
    return clamp((elapsed - 1000 * i + 650) / 1100, 0, 1);
  }
  function timerText(elapsed) {
    return `00:${String(42 + Math.floor(elapsed / 1000)).padStart(2, "0")}`;
  }
  function summaryDone(elapsed) {
    return elapsed >= 1400;
  }
  // One frame: the time since the last one, capped so that nothing catches up after a pause.
  function advance(state, delta) {
    const step = clamp(Number(delta) || 0, 0, STEP_CAP_MS);
    const next = { ...state, clock: state.clock + step, elapsed: state.elapsed + step, ran: state.ran + step };
    if (next.elapsed >= SCENE_MS) {
      next.scene = (next.scene + 1) % SCENES.length;
      next.elapsed = 0;
    }
    return next;
  }
  function dot(x, y, clock, pointer, size) {
    const d = Math.hypot(x - pointer.x, (y - pointer.y) * 0.8);
    const wave = (Math.sin(d / 58 - clock / 1800) + 1) / 2;
    const ridge = wave ** 5;
    const prominence = Math.max(0.12, 1 - d / Math.max(size.width, size.height, 1));
    return {
      alpha: 0.025 + ridge * prominence * 0.17,
      radius: 0.7 + 0.65 * ridge,
      shift: Math.sin(x / 100 + clock / 1800) * ridge * 2,
    };
  }

  // ---- the drawing ----

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function keyed(node, key) {
    node.dataset.previewKey = key;
    node.textContent = tr(key);
    return node;
  }

  function build(figure) {
    const canvas = element("canvas", "mobile-preview-dots");
    canvas.setAttribute("aria-hidden", "true");
    const device = element("div", "mobile-preview-device");
    const screen = element("div", "mobile-preview-screen");
    device.append(screen);

    const list = element("section", "mobile-preview-scene");
    list.append(keyed(element("h3"), "最近会议"));
    for (const key of ["产品讨论", "产品周会"]) {
      const row = element("p", "mobile-preview-meeting");
      row.append(keyed(element("span"), key));
      list.append(row);
    }

    const live = element("section", "mobile-preview-scene");
    const liveHead = element("header");
    liveHead.append(keyed(element("h3"), "产品讨论"), element("span", "mobile-preview-timer", timerText(0)));
    const bars = element("div", "mobile-preview-bars");
    for (let i = 0; i < BARS; i += 1) bars.append(element("span"));
    const lines = UTTERANCES.map(([speaker, text]) => {
      const row = element("p", "mobile-preview-line");
      row.append(keyed(element("strong"), speaker), element("span", "mobile-preview-words"));
      row.dataset.text = text;
      return row;
    });
    live.append(liveHead, bars, ...lines);

    const summary = element("section", "mobile-preview-scene");
    const summaryHead = element("header");
    summaryHead.append(keyed(element("h3"), "产品讨论"), element("span", "mobile-preview-state"));
    const task = element("p", "mobile-preview-task");
    task.append(keyed(element("span"), "准备试点材料"));
    summary.append(summaryHead, keyed(element("h4"), "会议摘要"), keyed(element("p"), "确认试点范围"),
      keyed(element("h4"), "行动项"), task);

    const scenes = [list, live, summary];
    screen.append(...scenes);
    const picker = element("div", "mobile-preview-picker");
    const pickers = SCENES.map((key, index) => {
      const button = element("button", "mobile-preview-pick");
      button.type = "button";
      button.dataset.previewScene = String(index);
      button.dataset.previewLabel = key;
      button.setAttribute("aria-label", tr(key));
      picker.append(button);
      return button;
    });
    device.append(picker);
    const pause = element("button", "mobile-preview-pause");
    pause.type = "button";
    const hint = keyed(element("p", "mobile-preview-hint"), "点按画面可切换场景");
    hint.hidden = true;
    figure.append(canvas, device, pause, hint);
    return { canvas, scenes, bars: Array.from(bars.children), lines, pickers, pause, hint, timer: live.querySelector(".mobile-preview-timer"), state: summary.querySelector(".mobile-preview-state") };
  }

  function create(dialog, figure, options) {
    const view = typeof options.view === "object" && options.view ? options.view : window;
    const previous = Array.from(figure.childNodes);
    const parts = (() => { figure.replaceChildren(); return build(figure); })();
    const reducedQuery = typeof view.matchMedia === "function" ? view.matchMedia("(prefers-reduced-motion: reduce)") : null;
    let model = { scene: 0, elapsed: 0, clock: 0, ran: 0 };
    let paused = false;
    let played = false; // the user pressed play: focus inside no longer stops it
    let focusInside = false;
    let intersecting = false;
    let chosen = false;
    let frame = null;
    let last = null;
    let lastPaint = -Infinity;
    let pointer = null;
    let destroyed = false;
    const cleanups = [];
    const listen = (target, type, handler, extra) => {
      target.addEventListener(type, handler, extra);
      cleanups.push(() => target.removeEventListener(type, handler, extra));
    };

    const reduced = () => Boolean(reducedQuery && reducedQuery.matches);
    function running() {
      return !destroyed && figure.isConnected && document.visibilityState !== "hidden" && intersecting
        && !reduced() && !paused && (!focusInside || played);
    }

    function paintScene(complete) {
      const elapsed = complete ? SCENE_MS : model.elapsed;
      parts.scenes.forEach((scene, index) => { scene.hidden = index !== model.scene; });
      parts.pickers.forEach((button, index) => button.setAttribute("aria-pressed", String(index === model.scene)));
      if (model.scene === 1) {
        parts.timer.textContent = timerText(complete ? 0 : elapsed);
        parts.bars.forEach((bar, i) => { bar.style.transform = `scaleY(${(complete ? 0.4 : level(i, model.clock)).toFixed(3)})`; });
        parts.lines.forEach((row, i) => {
          const text = Array.from(tr(row.dataset.text));
          const progress = typed(i, elapsed);
          row.hidden = progress <= 0;
          row.querySelector(".mobile-preview-words").textContent = text.slice(0, Math.round(progress * text.length)).join("");
        });
      }
      if (model.scene === 2) parts.state.textContent = tr(summaryDone(elapsed) ? "已完成" : "处理中");
    }

    function paintDots() {
      const canvas = parts.canvas;
      const width = canvas.clientWidth;
      const height = canvas.clientHeight;
      if (!width || !height) return;
      const ratio = Math.min(view.devicePixelRatio || 1, 1.5);
      if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
        canvas.width = Math.round(width * ratio);
        canvas.height = Math.round(height * ratio);
      }
      const context = canvas.getContext && canvas.getContext("2d");
      if (!context) return;
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
      context.clearRect(0, 0, width, height);
      context.fillStyle = getComputedStyle(figure).color;
      const point = pointer || { x: 0.76 * width, y: 0.42 * height };
      const size = { width, height };
      for (let y = 10; y < height; y += DOT_GAP) {
        for (let x = 10; x < width; x += DOT_GAP) {
          const shape = dot(x, y, model.clock, point, size);
          context.globalAlpha = shape.alpha;
          context.beginPath();
          context.arc(x, y + shape.shift, shape.radius, 0, Math.PI * 2);
          context.fill();
        }
      }
      context.globalAlpha = 1;
    }

    function paint() {
      paintScene(!running());
      paintDots();
      parts.hint.hidden = !(model.ran >= HINT_MS);
      const label = tr(paused ? "继续演示" : "暂停演示");
      parts.pause.textContent = label;
      parts.pause.setAttribute("aria-pressed", String(paused));
    }

    function onFrame(now) {
      frame = null;
      if (!running()) { last = null; paint(); return; }
      const delta = last === null ? 0 : now - last;
      last = now;
      model = advance(model, delta);
      if (now - lastPaint >= PAINT_MS - 1) {
        lastPaint = now;
        paint();
      }
      frame = view.requestAnimationFrame(onFrame);
    }

    // Starts or stops the frames as the conditions change; a still demonstration is painted once.
    function update() {
      if (running()) {
        if (frame === null) frame = view.requestAnimationFrame(onFrame);
      } else {
        if (frame !== null) view.cancelAnimationFrame(frame);
        frame = null;
        last = null;
        if (!destroyed) paint();
      }
    }

    listen(parts.pause, "click", () => {
      paused = !paused;
      played = !paused;
      update();
      paint();
    });
    parts.pickers.forEach((button, index) => listen(button, "click", () => {
      chosen = true;
      model = { ...model, scene: index, elapsed: 0 };
      update();
      paint();
    }));
    listen(figure, "focusin", () => { focusInside = true; update(); });
    listen(figure, "focusout", (event) => {
      if (!figure.contains(event.relatedTarget)) { focusInside = false; update(); }
    });
    listen(figure, "pointermove", (event) => {
      const box = parts.canvas.getBoundingClientRect();
      if (!box.width || !box.height) return;
      pointer = {
        x: clamp((event.clientX - box.left) / box.width, 0.55, 0.9) * box.width,
        y: clamp((event.clientY - box.top) / box.height, 0.25, 0.65) * box.height,
      };
    });
    listen(document, "visibilitychange", update);
    listen(view, "pagehide", () => destroy());
    listen(view, "murlex:language-changed", () => retranslate());
    if (reducedQuery && typeof reducedQuery.addEventListener === "function") listen(reducedQuery, "change", update);
    let observer = null;
    if (typeof view.IntersectionObserver === "function") {
      observer = new view.IntersectionObserver((entries) => {
        intersecting = entries.some((entry) => entry.isIntersecting);
        update();
      });
      observer.observe(figure);
    } else intersecting = true;
    let resizer = null;
    if (typeof view.ResizeObserver === "function") {
      resizer = new view.ResizeObserver(() => paintDots());
      resizer.observe(parts.canvas);
    }
    const theme = new MutationObserver(() => paintDots());
    theme.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "class"] });

    function retranslate() {
      figure.querySelectorAll("[data-preview-key]").forEach((node) => { node.textContent = tr(node.dataset.previewKey); });
      parts.pickers.forEach((button) => button.setAttribute("aria-label", tr(button.dataset.previewLabel)));
      paint();
    }

    // Puts the figure's previous content back.
    function destroy() {
      if (destroyed) return;
      destroyed = true;
      if (frame !== null) view.cancelAnimationFrame(frame);
      frame = null;
      cleanups.forEach((undo) => undo());
      observer?.disconnect();
      resizer?.disconnect();
      theme.disconnect();
      figure.replaceChildren(...previous);
      if (instances.get(dialog) === instance) instances.delete(dialog);
    }

    const instance = {
      figure,
      destroy,
      retranslate,
      update,
      get running() { return running(); },
      get scene() { return model.scene; },
      get chosen() { return chosen; },
      // One frame of `delta` ms, as the page's frames would give it (tests drive time with it).
      step(delta) {
        if (running()) model = advance(model, delta);
        paint();
        return { ...model };
      },
    };
    paint();
    return instance;
  }

  // Mounts the demonstration into the page's preview figure; the same page gets the same instance
  // (its drawing moves into a redrawn page's figure), a page without the figure gets none.
  function init(dialog, options = {}) {
    if (!dialog || typeof dialog.querySelector !== "function") return null;
    const figure = dialog.querySelector("[data-mobile-preview]");
    const existing = instances.get(dialog);
    if (existing) {
      if (existing.figure === figure) return existing;
      if (!figure) { existing.destroy(); return null; }
      if (!existing.figure.isConnected) {
        figure.replaceWith(existing.figure);
        existing.retranslate();
        existing.update();
        return existing;
      }
      existing.destroy();
    }
    if (!figure) return null;
    const instance = create(dialog, figure, options);
    instances.set(dialog, instance);
    return instance;
  }

  return Object.freeze({ init, model: Object.freeze({ advance, level, typed, timerText, summaryDone, dot, SCENE_MS, STEP_CAP_MS, HINT_MS }) });
})();
