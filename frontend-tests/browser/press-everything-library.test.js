// Every control of the home view and the library pressed against the real control service with
// seeded meetings (a full one, one with translations in a workspace, one in the trash): the
// navigation, the library's rows, menus and workspace groups, the trash and its confirmations.
const test = require("node:test");
const { pressSuite } = require("../harness/press-suite");
const { TRASHED } = require("../harness/press-views");
const { scaled } = require("../../control/tests/test-time");

const crawl = pressSuite();

// Back to the library's list from wherever a press led (the settings, a meeting, the trash).
const backTo = (source) => (page) => page.evaluate(async (id) => {
  if (typeof closeOpenModal === "function") closeOpenModal();
  await showLibraryNav(id);
}, source);

test("every control of the home view and the trash does something and opens only whole, visible surfaces", { timeout: scaled(600000) }, async (t) => {
  await crawl(t, [
    { name: "home", scope: "#desktop-app", least: 15, reset: backTo("all-meetings"),
      state: (page) => page.evaluate(() => `${activeLibraryNav}`) },
    { name: "trash", scope: ".library-panel, #home-view", least: 4, reset: backTo("recently-deleted"),
      enter: async (page) => {
        await page.click("#recently-deleted");
        await page.waitForSelector(`.meeting-row[data-meeting-id="${TRASHED}"]`);
      },
      state: (page) => page.evaluate(() => `${activeLibraryNav}`) },
  ]);
});
