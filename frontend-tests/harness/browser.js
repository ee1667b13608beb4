// Debian's Chromium, headless, with a fresh profile; never a downloaded browser.
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");
const { startServer } = require("./server");
const { bridgeScript, platformScript } = require("./preload");
const { loadFixtures } = require("./fixtures");
const { scaled } = require("../../control/tests/test-time");

const fakeShellSource = fs.readFileSync(path.join(__dirname, "fake-shell.js"), "utf8");
const CHROMIUM = process.env.MURLEX_CHROMIUM || "/usr/bin/chromium";
const NAVIGATION_TIMEOUT_MS = scaled(120000);
const WAIT_TIMEOUT_MS = scaled(90000);

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  // Loading a page runs every script of the pages, and a page waited on may be waiting for the
  // service and its workers: on a busy machine either can outlast Playwright's 30 s. The bounds only
  // decide how soon something that never happens fails (a page may set its own).
  context.setDefaultNavigationTimeout(NAVIGATION_TIMEOUT_MS);
  context.setDefaultTimeout(WAIT_TIMEOUT_MS);
  const server = await startServer();
  return {
    server,
    context,
    // The profile folder: its processes (renderers) carry it on their command line.
    profile,
    // A fresh page. With bridge: the fake host shell, the platform script and the real preload,
    // installed before any page script runs, as the host does.
    async open({ bridge = true, label = "main", fixtures = {}, fakeHostOnly = false, reducedMotion = "no-preference",
      colorScheme = "light", storage = {}, breakStorage = false, firstRun = false, page: pagePath = "/index.html", viewport,
      shellInterface = process.env.MURLEX_FAKE_TRANSPORT === "shell", clock, systemLocale } = {}) {
      const page = await context.newPage();
      // `clock: {time}` puts the page on Playwright's fake clock from its first script on.
      if (clock) await page.clock.install(clock);
      if (viewport) await page.setViewportSize(viewport);
      await page.emulateMedia({ reducedMotion, colorScheme });
      const errors = [];
      page.on("pageerror", (error) => errors.push(error));
      page.errors = errors;
      await page.addInitScript(([entries, broken]) => {
        if (broken) {
          const fail = () => { throw new DOMException("storage disabled", "SecurityError"); };
          Object.defineProperty(window, "localStorage", { get: fail, configurable: true });
          return;
        }
        window.localStorage.clear();
        for (const [key, value] of Object.entries(entries)) window.localStorage.setItem(key, value);
      // Pages start as on an installed system (onboarding finished) unless a test asks for a first run.
      }, [firstRun ? storage : { "murlex-onboarding-complete": "true", ...storage }, breakStorage]);
      if (bridge || fakeHostOnly) {
        await page.addInitScript(`window.__fakeShellConfig = ${JSON.stringify({ label, fixtures: loadFixtures(fixtures), shellInterface })};`);
        await page.addInitScript(fakeShellSource);
      }
      if (bridge) {
        // `systemLocale`: the desktop's language as the host's platform script reports it.
        if (systemLocale !== undefined) await page.addInitScript(`window.__MURLEX_SYSTEM_LOCALE__ = ${JSON.stringify(systemLocale)};`);
        await page.addInitScript(platformScript());
        await page.addInitScript(bridgeScript());
      }
      await page.goto(server.origin + pagePath);
      return page;
    },
    async close() {
      await context.close();
      await server.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

module.exports = { launch };
