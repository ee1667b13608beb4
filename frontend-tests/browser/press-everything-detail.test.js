// Every control of a meeting's detail pressed against the real control service: the summary with
// its evidence and the notes, with the menus, popovers and dialogs they open (export, share,
// models). The transcripts are crawled by press-everything-transcript.test.js.
const test = require("node:test");
const { launch } = require("../harness/browser");
const { startService } = require("../harness/real-service");
const { seedPressData, afterStart, crawlViews, FULL } = require("../harness/press-views");

let browser;
let service;
test.before(async () => {
  browser = await launch();
  service = await startService({ prepare: seedPressData });
  await afterStart(service);
});
test.after(async () => { await service.close(); await browser.close(); });

// The meeting opened from its row, on the tab asked for.
async function openTab(page, id, tab, timeout = 30000) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${id}"] .meeting-row-heading`, { timeout });
  await page.waitForFunction((meeting) => activeView === "detail" && currentMeetingDetail && currentMeetingDetail.id === meeting, id, { timeout });
  if (tab !== "summary") await page.click(`#detail-tab-${tab}`, { timeout });
  await page.waitForFunction((name) => detailActiveTab === name, tab, { timeout });
}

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

test("every control of the summary and notes tabs does something and opens only whole, visible surfaces", { timeout: 600000 }, async (t) => {
  await crawlViews(t, {
    service, browser, views: [
      detailView(FULL, "summary", 8),
      detailView(FULL, "notes", 5),
    ],
  });
});
