// Every control of the live view, the recording capsule and the floating captions pressed during
// a recording with the fixture models (private sound server, real service, audio agent and
// engine). Ending or pausing the recording is left to the live recording and companion-window
// suites (see the allow-list); after every press the recording must still be going.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { seedPressData, crawlViews, PROBE_SCRIPT } = require("../harness/press-views");
const { until } = require("../harness/settle");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");

test("during a recording every control of the live view, the capsule and the captions does something and opens only whole, visible surfaces",
  { skip: missing, timeout: scaled(600000) }, async (t) => {
    const browser = await launch();
    const server = await new SoundServer().start();
    // Models the bar offers for download are fetched from a port nobody listens on, never from the internet.
    const service = await startService({ env: { ...server.clientEnv(), MURLEX_MODEL_BASE_URL: "http://127.0.0.1:9/" }, prepare: async (dataDir) => { seedPressData(dataDir); await installModels(dataDir); } });
    try {
      const main = await openMainPage(service, browser, { initScript: PROBE_SCRIPT });
      await main.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
      await main.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
      await main.click("#prepare-view .prepare-submit");
      await main.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
      const id = await main.evaluate(() => String(window.murlexClient.liveMeetingId()));
      // After every press the recording must still be going (not ended, not paused): the press
      // that stopped it is named.
      const status = async () => (await service.request("meeting.get", { meeting_id: id })).status;
      const check = async () => { const now = await status(); return now === "recording" ? null : `the recording is no longer going: ${now}`; };
      // The capsule window, as the service asks for it when the main window is minimized.
      service.host.notify("window.minimize", { label: "main" });
      await until(() => service.nativeCalls("window.create").some((call) => call.args && call.args.label === "recording-capsule"), "the capsule window");

      const live = async (page) => {
        await page.waitForFunction(() => typeof meetingActive !== "undefined" && meetingActive, null, { timeout: scaled(30000) });
        if (await page.evaluate(() => activeView !== "live")) await page.click('[data-view-target="live"]');
        await page.waitForFunction(() => activeView === "live" && !pageTransition);
      };
      // The page that started the recording is the one that shows it: crawled in place.
      await crawlViews(t, {
        service, browser, check, open: async () => main, views: [
          { name: "live view", scope: "#live-view", least: 6, enter: live, keepPage: true, ignore: ["#live-view .live-clock, #live-view [data-live-clock], #live-view .live-meter"],
            reset: (page) => page.evaluate(async () => { if (typeof closeOpenModal === "function") closeOpenModal(); await showView("live"); }),
            state: (page) => page.evaluate(() => `${activeView}|${meetingActive}`) },
        ],
      });
      await crawlViews(t, {
        service, browser, check,
        open: async () => {
          const capsule = await service.open(browser, { label: "recording-capsule", page: "/recording-capsule.html", viewport: { width: 420, height: 480 }, initScript: PROBE_SCRIPT });
          await capsule.waitForFunction(() => document.getElementById("capsule-status").textContent !== "");
          return capsule;
        },
        views: [{ name: "capsule", scope: "body", least: 2, ignore: ["#capsule-time", "#capsule-meter", "#capsule-dot"] }],
      });
      await crawlViews(t, {
        service, browser, check,
        open: () => service.open(browser, { label: "floating-caption", page: "/floating-caption.html", viewport: { width: 640, height: 200 }, initScript: PROBE_SCRIPT }),
        views: [{ name: "captions", scope: "body", least: 1 }],
      });
      // Still recording at the end: nothing pressed ended or paused it.
      assert.equal(await status(), "recording");
    } finally {
      await service.close();
      await server.stop();
      await browser.close();
    }
  });
