// Every control of the home view and the library pressed against the real control service with
// seeded meetings (a full one, one with translations in a workspace, one in the trash): the
// navigation, the library's rows, menus and workspace groups, the trash and its confirmations.
const test = require("node:test");
const { launch } = require("../harness/browser");
const { startService } = require("../harness/real-service");
const { seedPressData, afterStart, crawlViews, TRASHED } = require("../harness/press-views");

let browser;
let service;
test.before(async () => {
  browser = await launch();
  service = await startService({ prepare: seedPressData });
  await afterStart(service);
});
test.after(async () => { await service.close(); await browser.close(); });

// Back to the library's list from wherever a press led (the settings, a meeting, the trash).
const backTo = (source) => (page) => page.evaluate(async (id) => {
  if (typeof closeOpenModal === "function") closeOpenModal();
  await showLibraryNav(id);
}, source);

test("every control of the home view and the trash does something and opens only whole, visible surfaces", { timeout: 600000 }, async (t) => {
  await crawlViews(t, {
    service, browser, views: [
      { name: "home", scope: "#desktop-app", least: 15, reset: backTo("all-meetings"),
        state: (page) => page.evaluate(() => `${activeLibraryNav}`) },
      { name: "trash", scope: ".library-panel, #home-view", least: 4, reset: backTo("recently-deleted"),
        enter: async (page) => {
          await page.click("#recently-deleted");
          await page.waitForSelector(`.meeting-row[data-meeting-id="${TRASHED}"]`);
        },
        state: (page) => page.evaluate(() => `${activeLibraryNav}`) },
    ],
  });
});
