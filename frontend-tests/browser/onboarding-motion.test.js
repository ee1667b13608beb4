// The first-run rail's carousel on the vendored animation library in headless Chromium: it plays,
// a second mount replaces the first, seeking clamps and stays paused, and reduced motion keeps the
// first frame.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");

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
    await new Promise((resolve) => setTimeout(resolve, 1000));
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
  await still.waitForTimeout(1200);
  assert.deepEqual(await still.evaluate(() => ({ paused: onboardingState.railHandle.timeline.paused, phase: document.querySelector(".kiv-card").dataset.phase })), { paused: true, phase: "recording" });
  await still.close();
});
