// Main page start-up and language switching in headless Chromium, with the real preload over the
// fake host (and the demo page without a bridge as the baseline beside it). Prints figures only.
const path = require("node:path");
const { launch } = require(path.resolve(__dirname, "../../frontend-tests/harness/browser"));

const RUNS = Number(process.env.MURLEX_BENCH_RUNS || 12);
const SWITCHES = Number(process.env.MURLEX_BENCH_SWITCHES || 48);

const stats = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: pick(0.5), min: sorted[0], p90: pick(0.9), max: sorted[sorted.length - 1] };
};
const fmt = (s) => `median ${s.median.toFixed(1)} ms  (min ${s.min.toFixed(1)}, p90 ${s.p90.toFixed(1)}, max ${s.max.toFixed(1)})`;

// Marks the end of the DOMContentLoaded work (the shell's start-up runs there) and the moment the
// initialisation record has been applied (the shell then sends "app.maintain").
const MARKS = `
  document.addEventListener("DOMContentLoaded", () => setTimeout(() => { window.__benchShellReady = performance.now(); }, 0));
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.desktop_invoke) {
    const post = handlers.desktop_invoke.postMessage;
    handlers.desktop_invoke.postMessage = (message) => {
      if (message && message.channel === "app.maintain" && !window.__benchInitApplied) window.__benchInitApplied = performance.now();
      return post(message);
    };
  }
`;

async function startup(browser, bridge) {
  const ready = [];
  const applied = [];
  for (let run = 0; run < RUNS; run += 1) {
    const page = await browser.context.newPage();
    // Same install order as the host: fake shell, platform, preload; then the marks.
    const { bridgeScript, platformScript } = require(path.resolve(__dirname, "../../frontend-tests/harness/preload"));
    const { loadFixtures } = require(path.resolve(__dirname, "../../frontend-tests/harness/fixtures"));
    if (bridge) {
      await page.addInitScript(`window.__fakeShellConfig = ${JSON.stringify({ label: "main", fixtures: loadFixtures() })};`);
      await page.addInitScript({ path: path.resolve(__dirname, "../../frontend-tests/harness/fake-shell.js") });
      await page.addInitScript(platformScript());
      await page.addInitScript(bridgeScript());
    }
    await page.addInitScript(MARKS);
    await page.goto(`${browser.server.origin}/index.html`);
    await page.waitForFunction((withBridge) => window.__benchShellReady && (!withBridge || window.__benchInitApplied), bridge);
    const marks = await page.evaluate(() => [window.__benchShellReady, window.__benchInitApplied]);
    ready.push(marks[0]);
    if (bridge) applied.push(marks[1]);
    await page.close();
  }
  return { ready: stats(ready), applied: bridge ? stats(applied) : null };
}

async function languageSwitch(browser, reducedMotion) {
  const page = await browser.open({ reducedMotion });
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  const result = await page.evaluate((count) => {
    const codes = MurlexI18n.languageCodes;
    const times = [];
    for (let i = 0; i < count; i += 1) {
      const started = performance.now();
      applyLanguage(codes[(i + 1) % codes.length], false);
      times.push(performance.now() - started);
    }
    return { times, records: translationRecords.length };
  }, SWITCHES);
  await page.close();
  return { ...stats(result.times), records: result.records };
}

(async () => {
  const browser = await launch();
  try {
    const version = browser.context.browser() ? browser.context.browser().version() : "chromium";
    console.log(`Main page benchmark: Chromium ${version} headless, ${RUNS} loads each, served from a local http server`);
    const demo = await startup(browser, false);
    const bridged = await startup(browser, true);
    console.log(`  navigation start -> shell started, demo (no bridge, baseline): ${fmt(demo.ready)}`);
    console.log(`  navigation start -> shell started, fake bridge:                ${fmt(bridged.ready)}   ratio ${(bridged.ready.median / demo.ready.median).toFixed(2)}`);
    console.log(`  navigation start -> initialisation record applied (fake bridge): ${fmt(bridged.applied)}`);
    const language = await languageSwitch(browser, "reduce");
    console.log(`  applyLanguage, every shell text (${language.records} records), ${SWITCHES} switches: ${fmt(language)}`);
    console.log("  the real host: bench_frontend_host_page");
  } finally {
    await browser.close();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
