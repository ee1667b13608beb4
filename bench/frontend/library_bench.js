// The meeting library at size, in headless Chromium against the real control service: 0, 1,000 and
// 10,000 meetings written into the service's store before it starts, the main page opened through
// the real preload. For each size: time from navigation to a usable page (the splash gone and the
// next frame drawn), the main thread's long tasks until the maintenance list has been applied, the
// renderer's memory, and frame times while the library list is scrolled end to end. Each figure is
// printed beside its floor: the empty library for times and long tasks, a bare page in the same
// browser for memory, an idle page's frames for scrolling. Prints figures only; never fails on them.
//
//   MURLEX_BENCH_SIZES=0,1000,10000  MURLEX_BENCH_RUNS=3  node bench/frontend/library_bench.js
const fs = require("node:fs");
const path = require("node:path");
const { launch } = require(path.resolve(__dirname, "../../frontend-tests/harness/browser"));
const { startService } = require(path.resolve(__dirname, "../../frontend-tests/harness/real-service"));
const { libraryOf } = require("./library-fixture");

const SIZES = (process.env.MURLEX_BENCH_SIZES || "0,1000,10000").split(",").map(Number);
const RUNS = Number(process.env.MURLEX_BENCH_RUNS || 3);
const SCROLL_FRAMES = Number(process.env.MURLEX_BENCH_SCROLL_FRAMES || 240);
const VIEWPORT = { width: 1280, height: 800 };

// Marks kept by the page: long tasks, the splash leaving, the first free moment after it, and the
// maintenance list applied (the event's handlers have run).
const MARKS = `
  window.__bench = { longTasks: [], splashGone: null, usable: null, maintained: null };
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__bench.longTasks.push([entry.startTime, entry.duration]);
    }).observe({ type: "longtask", buffered: true });
  } catch (_) {}
  new MutationObserver(() => {
    if (window.__bench.splashGone !== null || !document.body || document.getElementById("startup-splash")) return;
    if (!document.getElementById("desktop-app")) return;
    window.__bench.splashGone = performance.now();
    requestAnimationFrame(() => setTimeout(() => { window.__bench.usable = performance.now(); }, 0));
  }).observe(document, { childList: true, subtree: true });
  window.addEventListener("murlex:event", (event) => {
    if (event.detail && event.detail.type === "app.maintenance" && window.__bench.maintained === null) {
      setTimeout(() => { window.__bench.maintained = performance.now(); }, 0);
    }
  });
`;

// The renderer processes of this browser profile: [{pid, started}], by their command line.
function renderers(profile) {
  const out = [];
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${name}/cmdline`, "utf8");
      if (!cmdline.includes("--type=renderer") || !cmdline.includes(profile)) continue;
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      out.push({ pid: Number(name), started: Number(fields[19]) });
    } catch (_) { /* gone */ }
  }
  return out;
}

function memoryMiB(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(text)[1]);
    return { pss: kb("Pss") / 1024, anon: kb("Anonymous") / 1024, uss: (kb("Private_Clean") + kb("Private_Dirty")) / 1024 };
  } catch (_) { return { pss: 0, anon: 0, uss: 0 }; }
}

// The page's own renderer: only one page is open while this is read, so it is the renderer of the
// profile holding the most memory (a spare renderer Chromium keeps ready holds little).
function pageRendererMemory(profile) {
  const measured = renderers(profile).map((entry) => memoryMiB(entry.pid)).sort((a, b) => b.anon - a.anon);
  return measured[0] || { pss: 0, anon: 0, uss: 0 };
}

async function heap(page) {
  const session = await page.context().newCDPSession(page);
  await session.send("Performance.enable");
  await session.send("HeapProfiler.collectGarbage").catch(() => {});
  const { metrics } = await session.send("Performance.getMetrics");
  const value = (name) => (metrics.find((metric) => metric.name === name) || {}).value || 0;
  await session.detach();
  return { jsHeap: value("JSHeapUsedSize") / 1024 / 1024, nodes: value("Nodes") };
}

// rAF intervals and the work done for each frame while the library list is scrolled, `step` pixels a
// frame (null: from the top to the end in `frames` frames, as a drag of the scroll bar does).
async function scroll(page, frames, step) {
  return page.evaluate(([count, fixedStep]) => new Promise((resolve) => {
    const list = document.querySelector(".library-panel .meeting-list");
    const panel = document.querySelector(".library-panel");
    const scroller = list && list.scrollHeight > list.clientHeight + 1 ? list : panel;
    scroller.scrollTop = 0;
    const range = scroller.scrollHeight - scroller.clientHeight;
    const stride = fixedStep || Math.max(1, range / count);
    const intervals = [];
    const work = [];
    let last = null;
    let frame = 0;
    const tick = (now) => {
      if (last !== null) intervals.push(now - last);
      last = now;
      if (frame >= count) {
        resolve({ intervals, work, range, moved: scroller.scrollTop, rows: document.querySelectorAll(".library-panel .meeting-row").length });
        return;
      }
      frame += 1;
      const started = performance.now();
      scroller.scrollTop = Math.min(range, frame * stride);
      // Forces the style and layout the scroll caused, so its cost lands in this frame's figure.
      void scroller.getBoundingClientRect();
      setTimeout(() => { work.push(performance.now() - started); }, 0);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }), [frames, step]);
}

async function idleFrames(page, frames) {
  return page.evaluate((count) => new Promise((resolve) => {
    const intervals = [];
    let last = null;
    const tick = (now) => {
      if (last !== null) intervals.push(now - last);
      last = now;
      if (intervals.length >= count) resolve(intervals); else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }), frames);
}

async function runOnce(browser, size) {
  const service = await startService({ meetings: libraryOf(size) });
  let opened = null;
  try {
    opened = await service.open(browser, { storage: { "murlex-language": "en" }, viewport: VIEWPORT, initScript: MARKS });
    await opened.waitForFunction(() => window.__bench.usable !== null && window.__bench.maintained !== null, null, { timeout: 240000, polling: 100 });
    await opened.waitForTimeout(1000);
    const marks = await opened.evaluate(() => window.__bench);
    const counts = await heap(opened);
    const memory = pageRendererMemory(browser.profile);
    const wheel = size > 0 ? await scroll(opened, SCROLL_FRAMES, 100) : null;
    const scrolled = size > 0 ? await scroll(opened, SCROLL_FRAMES, null) : null;
    const idle = await idleFrames(opened, 120);
    const tasks = marks.longTasks.filter(([start]) => start <= marks.maintained + 1000);
    // Usable: the splash is gone, a frame was drawn after it, and no task of 100 ms or more holds
    // the main thread after that (until the maintenance list is in and a second has passed).
    const blockedUntil = tasks.filter(([, duration]) => duration >= 100).reduce((end, [start, duration]) => Math.max(end, start + duration), 0);
    return {
      splash: marks.usable, usable: Math.max(marks.usable, blockedUntil), maintained: marks.maintained,
      longCount: tasks.length, longTotal: tasks.reduce((sum, [, duration]) => sum + duration, 0),
      longMax: tasks.reduce((max, [, duration]) => Math.max(max, duration), 0),
      pss: memory.pss, anon: memory.anon, uss: memory.uss, jsHeap: counts.jsHeap, nodes: counts.nodes,
      scroll: scrolled, wheel, idle, errors: opened.errors.map(String),
    };
  } finally {
    if (opened) await opened.close().catch(() => {});
    await service.close();
  }
}

async function barePage(browser) {
  const page = await browser.context.newPage();
  await page.setViewportSize(VIEWPORT);
  await page.setContent("<!doctype html><title>bare</title><p>bare page</p>");
  await page.waitForTimeout(1000);
  const counts = await heap(page);
  const memory = pageRendererMemory(browser.profile);
  await page.close();
  return { ...memory, ...counts };
}

const median = (values) => { const sorted = values.slice().sort((a, b) => a - b); return sorted[Math.floor(sorted.length / 2)]; };
const quantile = (values, q) => { const sorted = values.slice().sort((a, b) => a - b); return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]; };
const ratio = (ours, floor) => (floor > 0 ? `${(ours / floor).toFixed(2)}x` : "n/a");

(async () => {
  const browser = await launch();
  try {
    const version = browser.context.browser() ? browser.context.browser().version() : "Debian Chromium";
    console.log(`Meeting library benchmark: ${version}, headless, real control service, viewport ${VIEWPORT.width}x${VIEWPORT.height}, ${RUNS} runs per size (medians)`);
    const bare = [];
    for (let run = 0; run < RUNS; run += 1) bare.push(await barePage(browser));
    const bareFigures = { pss: median(bare.map((b) => b.pss)), anon: median(bare.map((b) => b.anon)), uss: median(bare.map((b) => b.uss)), jsHeap: median(bare.map((b) => b.jsHeap)) };
    const results = new Map();
    for (const size of SIZES) {
      const runs = [];
      for (let run = 0; run < RUNS; run += 1) runs.push(await runOnce(browser, size));
      const errors = runs.flatMap((run) => run.errors);
      if (errors.length) console.log(`  ${size} meetings: page errors: ${errors.slice(0, 3).join(" | ")}`);
      results.set(size, runs);
    }
    const floorRuns = results.get(0) || results.get(SIZES[0]);
    const floor = {
      splash: median(floorRuns.map((r) => r.splash)), usable: median(floorRuns.map((r) => r.usable)), maintained: median(floorRuns.map((r) => r.maintained)),
      longTotal: median(floorRuns.map((r) => r.longTotal)), longMax: median(floorRuns.map((r) => r.longMax)),
      pss: median(floorRuns.map((r) => r.pss)), anon: median(floorRuns.map((r) => r.anon)), uss: median(floorRuns.map((r) => r.uss)),
    };
    console.log(`  floor, bare page: renderer PSS ${bareFigures.pss.toFixed(1)} MiB, private ${bareFigures.uss.toFixed(1)} MiB, anonymous ${bareFigures.anon.toFixed(1)} MiB, JS heap ${bareFigures.jsHeap.toFixed(1)} MiB`);
    for (const size of SIZES) {
      const runs = results.get(size);
      const m = (pick) => median(runs.map(pick));
      console.log(`  ${size} meetings:`);
      console.log(`    navigation -> splash gone and a frame drawn: ${m((r) => r.splash).toFixed(0)} ms; floor (empty library) ${floor.splash.toFixed(0)} ms; ratio ${ratio(m((r) => r.splash), floor.splash)}`);
      console.log(`    navigation -> usable (that, and no main-thread task of 100 ms or more after it): ${m((r) => r.usable).toFixed(0)} ms; floor (empty library) ${floor.usable.toFixed(0)} ms; ratio ${ratio(m((r) => r.usable), floor.usable)}`);
      console.log(`    navigation -> maintenance list applied: ${m((r) => r.maintained).toFixed(0)} ms; floor ${floor.maintained.toFixed(0)} ms; ratio ${ratio(m((r) => r.maintained), floor.maintained)}`);
      console.log(`    main-thread long tasks until then: ${m((r) => r.longCount)} tasks, ${m((r) => r.longTotal).toFixed(0)} ms in all, longest ${m((r) => r.longMax).toFixed(0)} ms; floor ${floor.longTotal.toFixed(0)} ms in all, longest ${floor.longMax.toFixed(0)} ms`);
      console.log(`    renderer memory: PSS ${m((r) => r.pss).toFixed(1)} MiB (empty library ${floor.pss.toFixed(1)}, ratio ${ratio(m((r) => r.pss), floor.pss)}; bare page ${bareFigures.pss.toFixed(1)}), private ${m((r) => r.uss).toFixed(1)} MiB (empty library ${floor.uss.toFixed(1)}, ratio ${ratio(m((r) => r.uss), floor.uss)}; bare page ${bareFigures.uss.toFixed(1)}), anonymous ${m((r) => r.anon).toFixed(1)} MiB (empty library ${floor.anon.toFixed(1)}, ratio ${ratio(m((r) => r.anon), floor.anon)}); JS heap ${m((r) => r.jsHeap).toFixed(1)} MiB; DOM nodes ${m((r) => r.nodes)}`);
      if (size > 0) {
        const idle = runs.flatMap((r) => r.idle);
        for (const [label, pick] of [["wheel speed, 100 px a frame", (r) => r.wheel], ["the whole list end to end (a scroll-bar drag)", (r) => r.scroll]]) {
          const intervals = runs.flatMap((r) => pick(r).intervals);
          const work = runs.flatMap((r) => pick(r).work);
          const slow = intervals.filter((value) => value > 1.5 * median(idle)).length;
          const moved = pick(runs[0]).moved;
          console.log(`    scrolling, ${label} (${moved.toFixed(0)} px in ${SCROLL_FRAMES} frames): frame interval median ${median(intervals).toFixed(1)} ms, p95 ${quantile(intervals, 0.95).toFixed(1)} ms, max ${Math.max(...intervals).toFixed(1)} ms, ${slow} of ${intervals.length} frames over 1.5x idle; work per frame median ${median(work).toFixed(2)} ms, p95 ${quantile(work, 0.95).toFixed(2)} ms; floor (idle page frames) median ${median(idle).toFixed(1)} ms, p95 ${quantile(idle, 0.95).toFixed(1)} ms; rows drawn ${pick(runs[0]).rows}`);
        }
      }
    }
  } finally {
    await browser.close();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
