// Motion explains changes; it never carries layout or state. Named durations, curves, entry and
// exit helpers, and the document-wide input rules (keyboard-navigation flag, press feedback).
const MurlexMotion = (() => {
  const timing = Object.freeze({
    press: 80, feedback: 120, state: 180, surface: 220, spatial: 280,
    exit: 140, menu: 160, menuExit: 100, task: 160, taskExit: 120,
  });
  const easing = Object.freeze({
    out: "cubic-bezier(0.16, 1, 0.3, 1)",
    in: "cubic-bezier(0.4, 0, 1, 1)",
    inOut: "cubic-bezier(0.4, 0, 0.2, 1)",
    step: "cubic-bezier(0.32, 0.72, 0.24, 1)",
  });
  const running = new Map();
  let welcomeAnimations = [];
  const reducedQuery = typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;

  function reduced() {
    return Boolean(reducedQuery && reducedQuery.matches);
  }
  function hidden() {
    return document.visibilityState === "hidden";
  }
  function duration(name) {
    return reduced() ? 0 : (timing[name] ?? 0);
  }
  function canAnimate(element) {
    return Boolean(element) && typeof element.animate === "function" && !reduced() && !hidden();
  }

  const kinds = {
    settings: () => [[{ opacity: 0, transform: "translateY(8px)" }, { opacity: 1, transform: "none" }], timing.state, "ease-out"],
    "step-forward": () => [[{ opacity: 0, transform: "translateX(40px)" }, { opacity: 1, transform: "none" }], timing.spatial, easing.step],
    "step-back": () => [[{ opacity: 0, transform: "translateX(-40px)" }, { opacity: 1, transform: "none" }], timing.spatial, easing.step],
    attention: () => [[
      { backgroundColor: "var(--color-selected)", offset: 0 },
      { backgroundColor: "var(--color-selected)", offset: 0.22 },
      { backgroundColor: "transparent", offset: 1 },
    ], 1120, easing.out],
    tab: () => [[{ transform: "translateY(6px)", opacity: 1 }, { transform: "none", opacity: 1 }], timing.state, easing.out],
    press: () => [[{ transform: "scale(0.98)" }, { transform: "scale(1.004)", offset: 0.65 }, { transform: "scale(1)" }], timing.state, easing.out],
    forward: () => [[{ transform: "translateX(24px)", opacity: 1 }, { transform: "none", opacity: 1 }], timing.spatial, easing.out],
    back: () => [[{ transform: "translateX(-24px)", opacity: 1 }, { transform: "none", opacity: 1 }], timing.state, easing.out],
    content: () => [[{ opacity: 0.72 }, { opacity: 1 }], timing.feedback, easing.out],
  };

  function remember(element, animation) {
    running.set(element, animation);
    const forget = () => { if (running.get(element) === animation) running.delete(element); };
    animation.addEventListener("finish", forget);
    animation.addEventListener("cancel", forget);
    return animation;
  }

  function cancel(element) {
    const animation = element ? running.get(element) : null;
    if (!animation) return;
    running.delete(element);
    animation.cancel();
  }

  function enter(element, kind = "content") {
    if (!element) return null;
    cancel(element);
    if (kind === "sibling" || !canAnimate(element)) return null;
    const [frames, ms, curve] = (kinds[kind] || kinds.content)();
    return remember(element, element.animate(frames, { duration: ms, easing: curve }));
  }

  function leave(element, complete) {
    const done = typeof complete === "function" ? complete : () => {};
    if (!element || !canAnimate(element)) {
      if (element) cancel(element);
      done();
      return null;
    }
    cancel(element);
    const animation = remember(element, element.animate(
      [{ opacity: 1 }, { opacity: 0 }],
      { duration: timing.menuExit, easing: easing.in, fill: "forwards" },
    ));
    animation.addEventListener("finish", () => {
      if (running.get(element) !== animation && running.has(element)) return;
      done();
      animation.cancel();
    });
    return animation;
  }

  // Lands every finite animation of the page (ours and the style sheets') in its end state, so
  // nothing is left half transparent; endless ones keep running.
  function finishAll() {
    for (const animation of Array.from(running.values())) {
      try { animation.finish(); } catch (_) { animation.cancel(); }
    }
    running.clear();
    finishWelcome();
    if (typeof document.getAnimations !== "function") return;
    for (const animation of document.getAnimations()) {
      try {
        const timing = animation.effect ? animation.effect.getComputedTiming() : null;
        if (timing && Number.isFinite(timing.endTime)) animation.finish();
      } catch (_) { /* already gone */ }
    }
  }

  function finishWelcome() {
    const list = welcomeAnimations;
    welcomeAnimations = [];
    for (const animation of list) {
      try { animation.finish(); } catch (_) { animation.cancel(); }
    }
  }

  function welcome(page, shell) {
    finishWelcome();
    if (!page || reduced() || hidden() || typeof page.animate !== "function") return Promise.resolve();
    const pageAnimation = page.animate(
      [{ opacity: 1, transform: "none" }, { opacity: 0, transform: "translateY(-12px) scale(0.99)" }],
      { duration: 260, easing: easing.out, fill: "forwards" },
    );
    welcomeAnimations.push(pageAnimation);
    const library = shell && shell.querySelector ? shell.querySelector("#home-view") : null;
    const sidebar = shell && shell.querySelector ? shell.querySelector(".library-panel") : null;
    if (library && typeof library.animate === "function") {
      welcomeAnimations.push(library.animate(
        [{ transform: "translateY(16px)" }, { transform: "none" }], { duration: 520, easing: easing.out }));
    }
    if (sidebar && typeof sidebar.animate === "function") {
      welcomeAnimations.push(sidebar.animate(
        [{ transform: "translateX(-12px)", opacity: 0.65 }, { transform: "none", opacity: 1 }],
        { duration: 420, easing: easing.out }));
    }
    return pageAnimation.finished.then(() => undefined, () => undefined);
  }

  function cancelChain(target) {
    for (let node = target; node && node.nodeType === 1; node = node.parentElement) cancel(node);
  }

  const PRESS_CLASSES = ["ui-button", "primary-action", "modal-action", "secondary", "icon-button",
    "pause-button", "mark-button", "end-button"];

  function install() {
    const root = document.documentElement;
    document.addEventListener("keydown", (event) => {
      const navigationKey = event.key === "Tab" || event.key.startsWith("Arrow") || event.key === "Home" || event.key === "End";
      if (navigationKey && !event.metaKey && !event.ctrlKey && !event.altKey) {
        root.setAttribute("data-keyboard-navigation", "");
      }
      cancelChain(event.target);
      if (welcomeAnimations.length) finishWelcome();
    }, true);
    document.addEventListener("pointerdown", (event) => {
      root.removeAttribute("data-keyboard-navigation");
      cancelChain(event.target);
      if (welcomeAnimations.length) finishWelcome();
    }, true);
    document.addEventListener("pointerup", (event) => {
      if (event.button !== 0 || !event.target || !event.target.closest) return;
      const control = event.target.closest(PRESS_CLASSES.map((name) => "." + name).join(","));
      if (control && !control.disabled && control.getAttribute("aria-disabled") !== "true") enter(control, "press");
    }, true);
    document.addEventListener("visibilitychange", () => {
      if (hidden()) {
        root.setAttribute("data-motion-paused", "");
        finishAll();
      } else {
        root.removeAttribute("data-motion-paused");
      }
    });
    window.addEventListener("pagehide", finishAll);
    if (reducedQuery) {
      const onChange = () => finishAll();
      if (typeof reducedQuery.addEventListener === "function") reducedQuery.addEventListener("change", onChange);
      else if (typeof reducedQuery.addListener === "function") reducedQuery.addListener(onChange);
    }
  }

  install();
  return Object.freeze({ timing, easing, duration, enter, leave, cancel, welcome, reduced });
})();
