// Every control of the settings kinds drawn as dialogs over the library (the way the detail, the
// capsule, the glossary and the phone menu open them), pressed against the real control service.
const test = require("node:test");
const { launch } = require("../harness/browser");
const { startService } = require("../harness/real-service");
const { seedPressData, afterStart, crawlViews, settingsDialogView } = require("../harness/press-views");

let browser;
let service;
test.before(async () => {
  browser = await launch();
  service = await startService({ prepare: seedPressData });
  await afterStart(service);
});
test.after(async () => { await service.close(); await browser.close(); });

// The phone connection's "Get started" moves it past its introduction for good (the rest of the
// introduction is pressed in the settings page's crawl before it): one press is its least here.
test("every control of the settings dialogs does something and opens only whole, visible surfaces", { timeout: 600000 }, async (t) => {
  await crawlViews(t, {
    service, browser, views: ["models", "storage", "summary-model", "ai-assist", "speaker-profiles", "device-connection"]
      .map((kind) => settingsDialogView(kind, kind === "device-connection" ? 1 : 3)),
  });
});
