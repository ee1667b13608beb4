// A short meeting recorded from the main page against the real control service and its real
// workers (the audio agent on a private sound server, the engine with the synthetic models), and
// how the library leads to it: while it records, its row leads back to the live view; once saved,
// to its detail.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage, startRecordingFromPage } = require("../harness/real-service");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

async function withRecording(run) {
  const server = await new SoundServer().start();
  const service = await startService({ env: server.clientEnv(), prepare: (dataDir) => installModels(dataDir) });
  try {
    const page = await openMainPage(service, browser);
    const { id } = await startRecordingFromPage(service, page, scaled(60000));
    await run({ service, page, id });
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
  }
}

// What the user sees once the live meeting is left for the library.
function shownLive(page) {
  return page.evaluate(() => ({
    view: activeView,
    recording: meetingActive,
    liveActive: document.getElementById("live-view").classList.contains("active"),
    detailActive: document.getElementById("detail-view").classList.contains("active"),
    miniShown: !document.getElementById("mini-meeting").hidden,
  }));
}

const BACK_IN_LIVE = { view: "live", recording: true, liveActive: true, detailActive: false, miniShown: false };

test("during a recording the live meeting's sidebar row, clicked or opened with Enter, returns to the live view; once saved it opens the detail",
  { skip: missing, timeout: scaled(240000) }, async () => {
    await withRecording(async ({ service, page, id }) => {
      const row = `.library-panel .meeting-row[data-meeting-id="${id}"]`;
      const presses = [
        ["click", () => page.click(`${row} .meeting-row-heading`)],
        ["Enter", async () => { await page.focus(row); await page.keyboard.press("Enter"); }],
      ];
      for (const [how, press] of presses) {
        // Home: the live meeting is minimised to the task card.
        await page.click("#all-meetings");
        await page.waitForFunction(() => activeView === "home" && !document.getElementById("mini-meeting").hidden);
        await page.waitForSelector(row);
        await press();
        await page.waitForFunction(() => activeView !== "home");
        assert.deepEqual(await shownLive(page), BACK_IN_LIVE, how);
        assert.equal((await service.request("meeting.get", { meeting_id: id })).status, "recording", how);
      }

      // Ended: the same row now opens the saved meeting.
      await page.click("#live-view .end-button");
      await page.waitForSelector("#detail-view.active", { timeout: scaled(60000) });
      await page.click("#all-meetings");
      await page.waitForFunction(() => activeView === "home");
      await page.click(`${row} .meeting-row-heading`);
      await page.waitForSelector("#detail-view.active");
      assert.equal(await page.evaluate(() => String(currentMeetingDetail.id)), id);
      assert.equal(await page.evaluate(() => meetingActive), false);
    });
  });
