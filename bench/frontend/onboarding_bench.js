// The first-run flow in headless Chromium with the fake host: how soon the language page is
// painted after the navigation starts, and how smoothly the rail carousel plays over two passes of
// its 9 s timeline at 1.35x and when a language preview mounts a new one (median, p95, max and
// frames over 16 ms, with the machine's load average beside them, since the machine may be
// shared). Prints figures only.
const os = require("node:os");
const path = require("node:path");
const { launch } = require(path.resolve(__dirname, "../../frontend-tests/harness/browser"));

const RUNS = Number(process.env.MURLEX_BENCH_RUNS || 5);
const WATCH_MS = Number(process.env.MURLEX_BENCH_WATCH_MS || 13400);

const stats = (values, unit = "ms") => {
  const sorted = values.slice().sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${pick(0.5).toFixed(1)} ${unit}  (min ${sorted[0].toFixed(1)}, max ${sorted[sorted.length - 1].toFixed(1)})`;
};

const frameStats = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const over = values.filter((ms) => ms > 16).length;
  return `median ${pick(0.5).toFixed(1)} ms, p95 ${pick(0.95).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms, over 16 ms: ${over} of ${values.length}`;
};

// The carousel on the language page once start-up is done (the splash gone), watched twice over
// the same span: first from the page (each frame's time from its start until its style, layout,
// paint and commit are done, and the intervals between frames), then in the renderer's trace (the
// main thread's CPU time per frame, which a busy machine cannot stretch the way it stretches wall
// time, and the style and layout passes per frame).
async function carousel(browser) {
  const page = await browser.open({ firstRun: true, storage: { "murlex-language": "en" }, viewport: { width: 1280, height: 800 } });
  await page.waitForSelector(".onboarding-language-overlay .kiv-card");
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
  await page.evaluate(() => onboardingState.railHandle.timeline.restart());
  const load = os.loadavg().map((value) => value.toFixed(2)).join(" ");
  const frames = await page.evaluate((watch) => new Promise((resolve) => {
    const intervals = [];
    const work = [];
    const pending = [];
    // A message posted from a frame's callback runs once that frame's rendering steps are done.
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { work.push(performance.now() - pending.shift()); };
    let last = null;
    const start = performance.now();
    const tick = (time) => {
      if (last !== null) intervals.push(time - last);
      last = time;
      pending.push(time);
      channel.port2.postMessage(null);
      if (time - start < watch) requestAnimationFrame(tick);
      else setTimeout(() => resolve({ intervals, work, playing: !onboardingState.railHandle.timeline.paused }), 50);
    };
    requestAnimationFrame(tick);
  }), WATCH_MS);

  // Previewing a language on the first step re-renders the rail and mounts a new carousel: the
  // time from the choice until the frame that shows it is done, over every locale three times.
  const previews = await page.evaluate(async () => {
    const times = [];
    const codes = ["de", "ru", "ja", "fr", "ko", "es", "zh", "en"];
    for (let round = 0; round < 3; round += 1) {
      for (const code of codes) {
        await new Promise((resolve) => setTimeout(resolve, 250));
        const input = document.querySelector(`input[name="onboarding-language"][value="${code}"]`);
        const start = performance.now();
        input.checked = true;
        input.dispatchEvent(new Event("change", { bubbles: true }));
        await new Promise((resolve) => requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = resolve;
          channel.port2.postMessage(null);
        }));
        times.push(performance.now() - start);
      }
    }
    return times;
  });

  await page.evaluate(() => onboardingState.railHandle.timeline.restart());
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (message) => { for (const event of message.value) events.push(event); });
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { categories: "cc,devtools.timeline", transferMode: "ReportEvents" });
  await page.waitForTimeout(WATCH_MS);
  await cdp.send("Tracing.end");
  await complete;
  await page.close();
  const mainFrames = events.filter((event) => event.name === "ProxyMain::BeginMainFrame" && event.ph === "X");
  const thread = mainFrames.length ? mainFrames[0].tid : null;
  const cpu = mainFrames.filter((event) => event.tid === thread && typeof event.tdur === "number").map((event) => event.tdur / 1000);
  const passes = (name) => events.filter((event) => event.tid === thread && event.name === name && event.ph === "X").length;

  console.log(`carousel: load average ${load}; ${frames.work.length} frames over ${(WATCH_MS / 1000).toFixed(1)} s (still playing: ${frames.playing})`);
  console.log(`  language preview (rail re-rendered and carousel re-mounted), to the end of its frame: ${frameStats(previews)}`);
  console.log(`  frame time, wall (frame start to done):  ${frameStats(frames.work)}`);
  // Intervals follow the display (16.7 ms); one over 25 ms means a frame was missed.
  const intervals = frames.intervals.slice().sort((a, b) => a - b);
  console.log(`  frame interval:                          median ${intervals[Math.floor(intervals.length / 2)].toFixed(1)} ms, max ${intervals[intervals.length - 1].toFixed(1)} ms, missed frames (> 25 ms): ${frames.intervals.filter((ms) => ms > 25).length}`);
  if (cpu.length) {
    console.log(`  frame time, main-thread CPU (trace):     ${frameStats(cpu)}`);
    console.log(`  per frame: style passes ${(passes("UpdateLayoutTree") / cpu.length).toFixed(2)}, layouts ${(passes("Layout") / cpu.length).toFixed(2)}, paints ${(passes("Paint") / cpu.length).toFixed(2)}`);
  }
}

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

    await carousel(browser);
  } finally {
    await browser.close();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
