// The first-run flow in headless Chromium with the fake host: how soon the language page is
// painted after the navigation starts, and how smoothly the rail carousel plays (frame intervals
// measured with requestAnimationFrame over two passes of its 9 s timeline at 1.35x; frames longer
// than 16 ms counted). Prints figures only.
const path = require("node:path");
const { launch } = require(path.resolve(__dirname, "../../frontend-tests/harness/browser"));

const RUNS = Number(process.env.MURLEX_BENCH_RUNS || 5);
const WATCH_MS = Number(process.env.MURLEX_BENCH_WATCH_MS || 13400);

const stats = (values, unit = "ms") => {
  const sorted = values.slice().sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${pick(0.5).toFixed(1)} ${unit}  (min ${sorted[0].toFixed(1)}, max ${sorted[sorted.length - 1].toFixed(1)})`;
};

(async () => {
  const browser = await launch();
  try {
    const paints = [];
    const shown = [];
    const added = [];
    for (let run = 0; run < RUNS; run += 1) {
      const page = await browser.open({ firstRun: true, storage: { "murlex-language": "en" }, viewport: { width: 1280, height: 800 } });
      // Watch from the very start of a fresh load: when the first-run page is added, and the frame
      // after the one that drew it.
      await page.addInitScript(() => {
        window.__onboardingPaint = new Promise((resolve) => {
          const watch = new MutationObserver(() => {
            if (!document.querySelector(".onboarding-page")) return;
            watch.disconnect();
            const added = performance.now();
            requestAnimationFrame(() => requestAnimationFrame(() => resolve({ added, painted: performance.now() })));
          });
          watch.observe(document, { childList: true, subtree: true });
        });
      });
      await page.reload();
      const figures = await page.evaluate(async () => {
        const times = await window.__onboardingPaint;
        const paint = performance.getEntriesByType("paint").find((entry) => entry.name === "first-contentful-paint");
        return { ...times, paint: paint ? paint.startTime : NaN };
      });
      paints.push(figures.paint);
      added.push(figures.added);
      shown.push(figures.painted);
      await page.close();
    }
    console.log(`main page first contentful paint (the splash):          ${stats(paints)}`);
    console.log(`first-run language page added to the page:             ${stats(added)}`);
    console.log(`first-run language page painted (frame after adding):  ${stats(shown)}`);

    const page = await browser.open({ firstRun: true, storage: { "murlex-language": "en" }, viewport: { width: 1280, height: 800 } });
    await page.waitForSelector(".onboarding-language-overlay .kiv-card");
    const frames = await page.evaluate((watch) => new Promise((resolve) => {
      const intervals = [];
      let last = null;
      const start = performance.now();
      const tick = (time) => {
        if (last !== null) intervals.push(time - last);
        last = time;
        if (time - start < watch) requestAnimationFrame(tick);
        else resolve({ intervals, playing: !onboardingState.railHandle.timeline.paused });
      };
      requestAnimationFrame(tick);
    }), WATCH_MS);
    await page.close();
    const long = frames.intervals.filter((ms) => ms > 16.7).length;
    console.log(`carousel frames over ${(WATCH_MS / 1000).toFixed(1)} s:                           ${frames.intervals.length} (still playing: ${frames.playing})`);
    console.log(`carousel frame interval:                                ${stats(frames.intervals)}`);
    console.log(`carousel frames longer than 16.7 ms:                    ${long} (${(100 * long / frames.intervals.length).toFixed(1)} %)`);
  } finally {
    await browser.close();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
