// The first-run step rail and its three-scene carousel (recording → transcript → summary). The rail
// is plain markup; the carousel is driven by the page's animation library and never talks to the
// control service. Without the library the carousel markup stays on its first frame.

const ONBOARDING_STEP_KINDS = ["language", "permissions", "setup", "ai", "phone"];
const ONBOARDING_STEP_LABELS = { language: "语言", permissions: "权限", setup: "模型与存储", ai: "AI 功能", phone: "手机连接" };

function onboardingDisplayLocale(displayLocale) {
  if (displayLocale && MurlexLocaleData.catalog[displayLocale]) return displayLocale;
  return typeof locale === "string" && MurlexLocaleData.catalog[locale] ? locale : "en";
}

function onboardingText(key, displayLocale) {
  return MurlexLocaleData.translate(key, onboardingDisplayLocale(displayLocale));
}

// The carousel copy of a locale; the catalogue falls back to English for any missing entry.
function onboardingMotionCopy(displayLocale) {
  const keys = {
    tagline: "每一次对话，都被记住。", meeting: "产品周会", recordHeading: "录制会议",
    recordCaption: "专注于对话，保留原始音频。", transcriptHeading: "转写语音", transcriptCaption: "将对话变成可搜索的文字。",
    summaryHeading: "生成纪要", summaryCaption: "回顾要点和待办事项。", pointsHeading: "要点", actionsHeading: "待办",
    pointItem: "确认试点范围", actionItem: "准备试点材料", transcriptFirst: "我们先确认一下试点范围。", transcriptSecond: "周五前准备好试点材料。",
  };
  return Object.fromEntries(Object.entries(keys).map(([name, key]) => [name, onboardingText(key, displayLocale)]));
}

function renderOnboardingRail(kind, displayLocale) {
  const code = onboardingDisplayLocale(displayLocale);
  const carousel = ONBOARDING_STEP_KINDS.includes(kind);
  const copy = onboardingMotionCopy(code);
  const current = ONBOARDING_STEP_KINDS.indexOf(kind);
  const steps = ONBOARDING_STEP_KINDS.map((step, index) => {
    const state = index === current ? "current" : index < current ? "done" : "todo";
    const marker = carousel && index < current ? "✓" : String(index + 1);
    return `<li class="onboarding-rail-step" data-step="${step}" data-state="${state}"${index === current ? ' aria-current="step"' : ""}>`
      + `<span class="onboarding-rail-marker" aria-hidden="true">${marker}</span>`
      + `<span class="onboarding-rail-label">${escapeHtml(onboardingText(ONBOARDING_STEP_LABELS[step], code))}</span></li>`;
  }).join("");
  const tagline = carousel ? copy.tagline : onboardingText("让每一次对话，都有记录。", code);
  return `<aside class="onboarding-rail"${carousel ? ' data-carousel-rail="true"' : ""} lang="${escapeHtml(MurlexLocaleData.localeHelpers.localeTags[code] || code)}">`
    + `<div class="onboarding-rail-logo" translate="no">Murlex</div>`
    + `<h2 class="onboarding-rail-tagline">${escapeHtml(tagline)}</h2>`
    + (carousel ? MurlexOnboardingMotion.render(kind, code) : "")
    + `<ol class="onboarding-rail-steps">${steps}</ol></aside>`;
}

const MurlexOnboardingMotion = (() => {
  const DURATION = 9;
  const VIEW_HEIGHT = 278;
  const mounts = new WeakMap();

  function checkKind(kind) {
    if (!ONBOARDING_STEP_KINDS.includes(kind)) throw new RangeError("Unknown onboarding motion kind");
  }

  function render(kind, displayLocale) {
    checkKind(kind);
    const copy = onboardingMotionCopy(displayLocale);
    const e = (value) => escapeHtml(value);
    return `<div class="kiv-carousel" data-kiv-kind="${e(kind)}">
  <div class="kiv-card" data-phase="recording" data-motion="card">
    <div class="kiv-card-head"><span class="kiv-meeting">${e(copy.meeting)}</span>
      <span class="kiv-record" data-motion="record"><span class="kiv-record-dot"></span><span class="kiv-record-time">00:18</span></span></div>
    <svg class="kiv-wave" viewBox="0 0 452 278" preserveAspectRatio="none" aria-hidden="true">
      <path data-motion="curve-one" d="${curve(38, 152)}" fill="none" stroke-width="1.8" stroke-linecap="round"></path>
      <path data-motion="curve-two" d="${curve(0, 152)}" fill="none" stroke-width="1.8" stroke-linecap="round" opacity="0"></path>
    </svg>
    <p class="kiv-line" data-motion="line-one">${e(copy.transcriptFirst)}</p>
    <p class="kiv-line" data-motion="line-two">${e(copy.transcriptSecond)}</p>
    <div class="kiv-summary" data-motion="points"><h4>${e(copy.pointsHeading)}</h4><p class="kiv-bullet">${e(copy.pointItem)}</p></div>
    <div class="kiv-summary" data-motion="actions"><h4>${e(copy.actionsHeading)}</h4><p class="kiv-check">${e(copy.actionItem)}</p></div>
  </div>
  <div class="kiv-captions">
    <div class="kiv-caption" data-motion="caption-record"><strong>${e(copy.recordHeading)}</strong><span>${e(copy.recordCaption)}</span></div>
    <div class="kiv-caption" data-motion="caption-transcript"><strong>${e(copy.transcriptHeading)}</strong><span>${e(copy.transcriptCaption)}</span></div>
    <div class="kiv-caption" data-motion="caption-summary"><strong>${e(copy.summaryHeading)}</strong><span>${e(copy.summaryCaption)}</span></div>
  </div>
  <div class="kiv-dots" aria-hidden="true"><span data-motion="dot-record"></span><span data-motion="dot-transcript"></span><span data-motion="dot-summary"></span></div>
</div>`;
  }

  // 65 points of a damped double sine, joined by cubic segments whose control points follow the
  // neighbours, so the wave stays smooth at any amplitude (amplitude 0 is a flat line).
  function curve(amplitude, baseline, phase = 0) {
    const points = [];
    for (let i = 0; i <= 64; i += 1) {
      const y = baseline + (0.65 * Math.sin(0.79 * i + phase) + 0.35 * Math.sin(1.21 * i + phase)) * amplitude * Math.sin(Math.PI * i / 64);
      points.push([24 + 404 * i / 64, y]);
    }
    const round = (value) => Math.round(value * 100) / 100;
    let d = `M${round(points[0][0])},${round(points[0][1])}`;
    for (let i = 0; i < 64; i += 1) {
      const before = points[i - 1] || points[i];
      const from = points[i];
      const to = points[i + 1];
      const after = points[i + 2] || to;
      const c1 = [from[0] + (to[0] - before[0]) / 6, from[1] + (to[1] - before[1]) / 6];
      const c2 = [to[0] - (after[0] - from[0]) / 6, to[1] - (after[1] - from[1]) / 6];
      d += ` C${round(c1[0])},${round(c1[1])} ${round(c2[0])},${round(c2[1])} ${round(to[0])},${round(to[1])}`;
    }
    return d;
  }

  // Where a rendered transcript line's text sits, in drawing units, so the wave lands under it in
  // any language and wrapping.
  function textBaseline(card, line) {
    const cardBox = card.getBoundingClientRect();
    const lineBox = line.getBoundingClientRect();
    const fontSize = parseFloat(getComputedStyle(line).fontSize) || 14;
    const lineHeight = parseFloat(getComputedStyle(line).lineHeight) || fontSize * 1.4;
    const top = lineBox.top - cardBox.top;
    const pixels = top + (lineHeight - fontSize) / 2 + 0.8 * fontSize;
    return cardBox.height > 0 ? pixels * VIEW_HEIGHT / cardBox.height : 152;
  }

  function token(name, fallback) {
    const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    return value || fallback;
  }

  function reducedMotion() {
    return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  }

  function hidden() {
    return document.hidden || window.innerWidth <= 700;
  }

  // The phase a moment of the timeline shows (milliseconds), so that seeking lands on the right one.
  function phaseAt(ms) {
    if (ms >= 2350 && ms < 5350) return "transcript";
    if (ms >= 5350 && ms < 8100) return "minutes";
    return "recording";
  }

  // Builds the 9 s timeline (times in milliseconds) on the animation library; `smooth` is the
  // named custom curve every tween uses unless it says otherwise.
  function buildTimeline(root, engine, smooth, onComplete) {
    const q = (name) => root.querySelector(`[data-motion="${name}"]`);
    const card = q("card");
    const one = q("curve-one");
    const two = q("curve-two");
    const lines = [q("line-one"), q("line-two")];
    const sections = [q("points"), q("actions")];
    const captions = { record: q("caption-record"), transcript: q("caption-transcript"), summary: q("caption-summary") };
    const dots = { record: q("dot-record"), transcript: q("dot-transcript"), summary: q("dot-summary") };
    const record = q("record");
    const wave = token("--text-subtle", "#969aa2");
    const line = token("--line", "#d8dade");
    const rest = curve(38, 152);
    const flat = curve(0, 152);
    const baselines = lines.map((node) => textBaseline(card, node));
    const stagger = (ms) => engine.stagger(ms);
    const showPhase = (timeline) => {
      const name = phaseAt(timeline.iterationCurrentTime);
      if (card.getAttribute("data-phase") !== name) card.setAttribute("data-phase", name);
    };

    // Without composition the library does not re-render the whole timeline on every add (which
    // made building it cost several frames); the one overlap (curve two's fade-in running into
    // the fade-out of both curves) renders the same either way.
    const timeline = engine.createTimeline({
      autoplay: false,
      composition: false,
      playbackRate: 1.35,
      defaults: { duration: 600, ease: smooth },
      onUpdate: showPhase,
      onComplete,
    });
    timeline.set(one, { d: rest, stroke: wave, opacity: 1 }, 0)
      .set(two, { d: flat, stroke: wave, opacity: 0 }, 0)
      .set(lines, { opacity: 0, translateY: 6, clipPath: "inset(0% 100% 0% 0%)", filter: "blur(1.5px)" }, 0)
      .set(sections, { opacity: 0, translateY: 6, filter: "blur(1.5px)" }, 0)
      .set([captions.transcript, captions.summary], { opacity: 0, translateY: 6 }, 0)
      .set([record, captions.record], { opacity: 1, translateY: 0 }, 0)
      .set(dots.record, { scaleX: 3, opacity: 1 }, 0)
      .set([dots.transcript, dots.summary], { scaleX: 1, opacity: 0.2 }, 0)
      .add(one, { d: curve(32, 152, 0.55) }, 550)
      .add(one, { d: rest }, 1350)
      .label("transcript", 2350)
      .add(one, { d: curve(0, baselines[0]), stroke: line, duration: 700, ease: "inOutSine" }, 2350)
      .add(two, { d: curve(0, baselines[1]), opacity: 0.65, duration: 650 }, 2480)
      .add([record, captions.record], { opacity: 0, translateY: -3, duration: 340 }, 2350)
      .add(dots.record, { scaleX: 1, opacity: 0.2 }, 2350)
      .add(dots.transcript, { scaleX: 3, opacity: 1 }, 2350)
      .add(captions.transcript, { opacity: 1, translateY: 0, duration: 500 }, 2550)
      .add(lines, { opacity: 1, translateY: 0, clipPath: "inset(0% 0% 0% 0%)", filter: "blur(0px)", duration: 500, delay: stagger(100) }, 2950)
      .add([one, two], { opacity: 0, duration: 480 }, 3060)
      .label("minutes", 5350)
      .add(lines, { opacity: 0, translateY: -3, filter: "blur(1.5px)", duration: 360, delay: stagger(60) }, 5350)
      .add(captions.transcript, { opacity: 0, duration: 340 }, 5350)
      .add(dots.transcript, { scaleX: 1, opacity: 0.2 }, 5350)
      .add(dots.summary, { scaleX: 3, opacity: 1 }, 5350)
      .add(captions.summary, { opacity: 1, translateY: 0, duration: 500 }, 5550)
      .add(sections, { opacity: 1, translateY: 0, filter: "blur(0px)", duration: 580, delay: stagger(100) }, 5580)
      .label("again", 8100)
      .add(sections, { opacity: 0, translateY: 6, filter: "blur(1.5px)", delay: stagger(45) }, 8100)
      .add(captions.summary, { opacity: 0 }, 8100)
      .add([record, captions.record], { opacity: 1, translateY: 0 }, 8100)
      .add(one, { d: rest, stroke: wave, opacity: 1 }, 8100)
      .add(dots.summary, { scaleX: 1, opacity: 0.2 }, 8100)
      .add(dots.record, { scaleX: 3, opacity: 1 }, 8100)
      .set(lines, { translateY: 6, clipPath: "inset(0% 100% 0% 0%)" }, 8800)
      .set(captions.transcript, { translateY: 6 }, 8800)
      .set(two, { d: flat, stroke: wave, opacity: 0 }, 8800)
      .add({ duration: 200 }, 8800);
    return timeline;
  }

  // The page's animation library (a timeline engine) and its custom-easing plug-in (cubic curves).
  function library() {
    const engine = window.anime;
    // The plug-in is a bundled module: its namespace object holds the easing factory as `default`.
    const ease = typeof BezierEasing === "object" && BezierEasing ? BezierEasing.default : null;
    if (!engine || typeof engine.createTimeline !== "function" || typeof engine.stagger !== "function" || typeof ease !== "function") {
      throw new Error("The animation library is not available");
    }
    return { engine, ease };
  }

  function mount(rail, kind, displayLocale) {
    checkKind(kind);
    const { engine, ease } = library();
    const previous = mounts.get(rail);
    if (previous) previous.destroy();
    let root = rail.querySelector(".kiv-carousel");
    if (!root || root.dataset.kivKind !== kind) {
      if (root) root.remove();
      const holder = document.createElement("div");
      holder.innerHTML = render(kind, displayLocale);
      root = holder.firstElementChild;
      const steps = rail.querySelector(".onboarding-rail-steps");
      rail.insertBefore(root, steps || null);
    }
    // "murlex-onboarding-smooth": cubic-bezier(0.22, 1, 0.36, 1).
    const smooth = ease(0.22, 1, 0.36, 1);
    let destroyed = false;
    let resumeWhenVisible = false;
    // Each pass restarts from the beginning unless something stopped it meanwhile.
    const timeline = buildTimeline(root, engine, smooth, () => {
      if (destroyed || reducedMotion() || hidden()) return;
      setTimeout(() => { if (!destroyed && !reducedMotion() && !hidden()) timeline.restart(); }, 0);
    });
    timeline.seek(0);
    const motionQuery = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;

    const onVisibility = () => {
      if (destroyed) return;
      if (hidden()) {
        if (!timeline.paused) { timeline.pause(); resumeWhenVisible = true; }
      } else if (resumeWhenVisible && !reducedMotion()) {
        resumeWhenVisible = false;
        timeline.play();
      }
    };
    const onMotion = () => {
      if (destroyed) return;
      if (reducedMotion()) { timeline.pause(); timeline.seek(0); resumeWhenVisible = false; }
      else if (hidden()) resumeWhenVisible = true;
      else timeline.play();
    };
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("resize", onVisibility);
    if (motionQuery && typeof motionQuery.addEventListener === "function") motionQuery.addEventListener("change", onMotion);

    if (!reducedMotion()) {
      if (hidden()) resumeWhenVisible = true;
      else timeline.play();
    }

    const handle = {
      timeline,
      // Seconds on the 9 s scale, clamped; the timeline stays paused there.
      seek(seconds) {
        const value = typeof seconds === "number" && Number.isFinite(seconds) ? seconds : 0;
        timeline.pause();
        timeline.seek(Math.min(DURATION, Math.max(0, value)) * 1000);
        resumeWhenVisible = false;
      },
      destroy() {
        if (destroyed) return;
        destroyed = true;
        timeline.pause();
        timeline.revert();
        document.removeEventListener("visibilitychange", onVisibility);
        window.removeEventListener("resize", onVisibility);
        if (motionQuery && typeof motionQuery.removeEventListener === "function") motionQuery.removeEventListener("change", onMotion);
        if (mounts.get(rail) === handle) mounts.delete(rail);
      },
    };
    mounts.set(rail, handle);
    return handle;
  }

  return Object.freeze({ render, mount, curve, duration: DURATION });
})();
