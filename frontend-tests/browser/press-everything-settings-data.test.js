// Every control of the settings pages (device-connection, storage) pressed in the settings
// view against the real control service with seeded meetings, with what they open.
const test = require("node:test");
const { launch } = require("../harness/browser");
const { startService } = require("../harness/real-service");
const { seedPressData, afterStart, crawlViews, settingsPageView } = require("../harness/press-views");

let browser;
let service;
test.before(async () => {
  browser = await launch();
  service = await startService({ prepare: seedPressData });
  await afterStart(service);
});
test.after(async () => { await service.close(); await browser.close(); });

test("every control of these settings pages does something and opens only whole, visible surfaces", { timeout: 600000 }, async (t) => {
  await crawlViews(t, {
    service, browser, views: [
      settingsPageView("device-connection"),
      settingsPageView("storage"),
    ],
  });
});
