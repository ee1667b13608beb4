// The first-run rail's carousel on the vendored animation library in headless Chromium: it plays,
// a second mount replaces the first, seeking clamps and stays paused, and reduced motion keeps the
// first frame.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { pageFrames } = require("../harness/settle");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

test("carousel on the animation library: plays, seeks to the end and stays paused, one timeline per rail, still with reduced motion", async () => {
  const page = await browser.open({ firstRun: true, storage: { "murlex-language": "en" }, viewport: { width: 1280, height: 800 } });
  await page.waitForSelector(".onboarding-language-overlay .kiv-card");
  const moving = await page.evaluate(async () => {
    const rail = document.querySelector(".onboarding-rail");
    const first = onboardingState.railHandle;
    const card = rail.querySelector(".kiv-card");
    const before = first.timeline.currentTime;
    // Frames until the playing timeline has moved on (a still one never does: bounded).
    for (let frame = 0; frame < 600 && first.timeline.currentTime <= before; frame += 1) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    const playing = { paused: first.timeline.paused, advanced: first.timeline.currentTime > before };
    const second = MurlexOnboardingMotion.mount(rail, "language");
    const firstStopped = first.timeline.paused;
    second.seek(4);
    const transcript = { phase: card.dataset.phase, line: getComputedStyle(rail.querySelector('[data-motion="line-one"]')).opacity };
    second.seek(20);
    const end = { phase: card.dataset.phase, paused: second.timeline.paused, summary: getComputedStyle(rail.querySelector('[data-motion="points"]')).opacity };
    second.destroy();
    return { playing, firstStopped, transcript, end, carousels: rail.querySelectorAll(".kiv-carousel").length };
  });
  assert.deepEqual(moving, {
    playing: { paused: false, advanced: true }, firstStopped: true,
    transcript: { phase: "transcript", line: "1" }, end: { phase: "recording", paused: true, summary: "0" }, carousels: 1,
  });
  assert.deepEqual(page.errors, []);
  await page.close();

  const still = await browser.open({ firstRun: true, reducedMotion: "reduce", storage: { "murlex-language": "en" }, viewport: { width: 1280, height: 800 } });
  await still.waitForSelector(".onboarding-language-overlay .kiv-card");
  // Frames pass, on which a playing timeline would move; this one stays on its first frame.
  const at = await still.evaluate(() => onboardingState.railHandle.timeline.currentTime);
  await pageFrames(still, 30);
  assert.deepEqual(await still.evaluate(() => ({ paused: onboardingState.railHandle.timeline.paused, phase: document.querySelector(".kiv-card").dataset.phase, time: onboardingState.railHandle.timeline.currentTime })), { paused: true, phase: "recording", time: at });
  await still.close();
});

// The states the timeline shows at its still moments, reached forwards and backwards (tweens on the
// same property take over from one another, so the way there must not matter), and the flattened
// wave under the first row of each transcript line, also when a translation wraps.
test("carousel states at each phase, forwards and backwards; the flattened wave sits under each rendered line", async () => {
  const page = await browser.open({ firstRun: true, reducedMotion: "reduce", storage: { "murlex-language": "en" }, viewport: { width: 1280, height: 800 } });
  await page.waitForSelector(".onboarding-language-overlay .kiv-card");
  const seen = await page.evaluate(() => {
    const rail = document.querySelector(".onboarding-rail");
    const q = (name) => rail.querySelector(`[data-motion="${name}"]`);
    const ys = (path) => path.getAttribute("d").split(/[ ,MC]+/).filter(Boolean).filter((_, index) => index % 2 === 1).map(Number);
    const flatAt = (path) => { const values = ys(path); return values.every((y) => y === values[0]) ? values[0] : "wavy"; };
    const opacity = (name) => Number(getComputedStyle(q(name)).opacity);
    const state = () => ({
      phase: q("card").dataset.phase,
      curveOne: { wave: flatAt(q("curve-one")) === "wavy", opacity: opacity("curve-one") },
      curveTwo: opacity("curve-two"),
      lines: [opacity("line-one"), opacity("line-two"), getComputedStyle(q("line-one")).clipPath],
      sections: [opacity("points"), opacity("actions"), getComputedStyle(q("points")).filter],
      captions: [opacity("caption-record"), opacity("caption-transcript"), opacity("caption-summary")],
      dots: ["dot-record", "dot-transcript", "dot-summary"].map((name) => new DOMMatrix(getComputedStyle(q(name)).transform).a),
      // The stretched dot never runs into the next one.
      dotsApart: ["dot-record", "dot-transcript", "dot-summary"].map((name) => q(name).getBoundingClientRect())
        .every((box, index, boxes) => index === 0 || boxes[index - 1].right < box.left),
    });
    const handle = MurlexOnboardingMotion.mount(rail, "language", "en");
    const moments = [0.2, 4.5, 7, 8.95];
    const forwards = moments.map((seconds) => { handle.seek(seconds); return state(); });
    const backwards = moments.slice().reverse().map((seconds) => { handle.seek(seconds); return state(); }).reverse();
    handle.destroy();

    // Large type wraps the longer translations; curve one must lie under line one's first row and
    // curve two under line two's, wherever the wrapping put them.
    const large = document.createElement("style");
    large.textContent = ".kiv-line { font-size: 26px; }";
    document.head.append(large);
    const under = {};
    for (const code of ["de", "ru", "ja"]) {
      rail.querySelector(".kiv-carousel").remove();
      const mounted = MurlexOnboardingMotion.mount(rail, "language", code);
      mounted.seek(4);
      const card = rail.querySelector(".kiv-card").getBoundingClientRect();
      under[code] = [["curve-one", "line-one"], ["curve-two", "line-two"]].map(([curve, line]) => {
        const node = q(line);
        const box = node.getBoundingClientRect();
        const row = parseFloat(getComputedStyle(node).lineHeight);
        const y = card.top + flatAt(q(curve)) * card.height / 278;
        return { rows: Math.round(box.height / row), belowMiddle: y > box.top + row / 2, aboveRowEnd: y < box.top + row };
      });
      mounted.destroy();
    }
    return { forwards, backwards, under };
  });
  const [start, transcript, minutes, end] = seen.forwards;
  assert.deepEqual(start, { phase: "recording", curveOne: { wave: true, opacity: 1 }, curveTwo: 0, lines: [0, 0, "inset(0% 100% 0% 0%)"], sections: [0, 0, "blur(1.5px)"], captions: [1, 0, 0], dots: [3, 1, 1], dotsApart: true });
  assert.deepEqual(transcript, { phase: "transcript", curveOne: { wave: false, opacity: 0 }, curveTwo: 0, lines: [1, 1, "inset(0%)"], sections: [0, 0, "blur(1.5px)"], captions: [0, 1, 0], dots: [1, 3, 1], dotsApart: true });
  assert.deepEqual(minutes, { phase: "minutes", curveOne: { wave: false, opacity: 0 }, curveTwo: 0, lines: [0, 0, "inset(0%)"], sections: [1, 1, "blur(0px)"], captions: [0, 0, 1], dots: [1, 1, 3], dotsApart: true });
  assert.deepEqual(end, { ...start, phase: "recording" });
  assert.deepEqual(seen.backwards, seen.forwards);
  for (const [code, lines] of Object.entries(seen.under)) {
    for (const line of lines) assert.deepEqual({ belowMiddle: line.belowMiddle, aboveRowEnd: line.aboveRowEnd }, { belowMiddle: true, aboveRowEnd: true }, code);
  }
  assert.ok(Object.values(seen.under).some((lines) => lines[0].rows > 1), "some translation wraps its first line");
  assert.deepEqual(page.errors, []);
  await page.close();
});
