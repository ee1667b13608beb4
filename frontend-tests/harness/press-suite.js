// What a press-everything suite in Chromium shares: a browser and one real control service on the
// seeded meetings, started before its tests and closed after them, and the views of a meeting's
// detail.
const test = require("node:test");
const { launch } = require("./browser");
const { startService } = require("./real-service");
const { seedPressData, seedPhoneProposals, afterStart, crawlViews } = require("./press-views");
const { scaled } = require("../../control/tests/test-time");

// Starts the suite's browser and service (with notes proposed by phones when `phones`); returns
// `crawl(t, views)`, which crawls the views against them.
function pressSuite({ phones = false } = {}) {
  let browser;
  let service;
  test.before(async () => {
    browser = await launch();
    // Downloads a press starts go to a closed local port: they fail at once instead of fetching from
    // the internet and redrawing the model library with progress under later presses.
    service = await startService({ env: { MURLEX_MODEL_BASE_URL: "http://127.0.0.1:9/" },
      prepare: (dataDir) => { seedPressData(dataDir); if (phones) seedPhoneProposals(dataDir); } });
    await afterStart(service);
  });
  test.after(async () => { await service.close(); await browser.close(); });
  return (t, views) => crawlViews(t, { service, browser, views });
}

// The meeting opened from its row, on the tab asked for.
async function openTab(page, id, tab, timeout = scaled(30000)) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${id}"] .meeting-row-heading`, { timeout });
  await page.waitForFunction((meeting) => activeView === "detail" && currentMeetingDetail && currentMeetingDetail.id === meeting, id, { timeout });
  if (tab !== "summary") await page.click(`#detail-tab-${tab}`, { timeout });
  await page.waitForFunction((name) => detailActiveTab === name, tab, { timeout });
}

// A meeting's detail on one tab, with at least `least` controls to press.
const detailView = (id, tab, least) => ({
  name: `detail ${id} ${tab}`,
  scope: "#detail-view",
  least,
  enter: (page) => openTab(page, id, tab),
  // Back to the tab through the library, as a user would after a press that led elsewhere.
  reset: async (page) => {
    await page.evaluate(async () => {
      if (typeof closeOpenModal === "function") closeOpenModal();
      await showLibraryNav("all-meetings");
    });
    await openTab(page, id, tab, 3000);
  },
  state: (page) => page.evaluate(() => `${activeView}|${detailActiveTab}|${currentMeetingDetail && currentMeetingDetail.id}|${uiData.detail.notesEditing}`),
});

module.exports = { pressSuite, detailView };
