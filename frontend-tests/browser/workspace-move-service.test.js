// A meeting moved to another workspace from the library while it is open, against the real control
// service: the open meeting's header and the live meeting's information name the workspace it is
// in now, not the one it was in when it was opened.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// Seeded workspaces are named by their ids.
const OPEN = { id: "m1", title: "Roadmap", workspace_id: "Sales",
  segments: [{ id: "s1", start_ms: 0, end_ms: 2000, speaker: "spk-1", text: "we ship in May" }], data: { duration_ms: 2000 } };
const ELSEWHERE = { id: "m2", title: "Brand review", workspace_id: "Design", segments: [], data: { duration_ms: 1000 } };

// The row's menu, "Move to workspace", then the workspace, as a user moves a meeting.
async function moveTo(page, meetingId, workspaceId) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${meetingId}"] [data-meeting-menu]`);
  await page.click(".meeting-menu [data-meeting-action='move']");
  await page.click(`.workspace-assign-menu [data-assign-workspace="${workspaceId}"]`);
  await page.waitForFunction((id) => document.querySelector("#toast .toast-message")?.textContent.endsWith(id), workspaceId);
}

test("the open meeting's header names the workspace it was moved to", async () => {
  const service = await startService({ meetings: [OPEN, ELSEWHERE] });
  try {
    const page = await openMainPage(service, browser);
    await page.click('.library-panel .meeting-row[data-meeting-id="m1"] .meeting-row-heading');
    await page.waitForFunction(() => activeView === "detail" && !pageTransition && currentMeetingDetail && currentMeetingDetail.id === "m1");
    const header = () => page.textContent("#detail-view .detail-header .detail-workspace");
    assert.equal(await header(), "Sales");

    // What the service stored, read back as the page reads a meeting (the public workspace is no id).
    const stored = async () => (await service.request("meeting.get", { meeting_id: "m1" })).workspace_id || "";
    await moveTo(page, "m1", "Design");
    assert.equal(await header(), "Design");
    assert.equal(await stored(), "Design");
    await moveTo(page, "m1", "");
    assert.equal(await header(), "Public workspace");
    assert.equal(await stored(), "");
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});

test("the live meeting's information names the workspace it was moved to during the recording", { skip: missing, timeout: scaled(300000) }, async () => {
  const server = await new SoundServer().start();
  const service = await startService({ meetings: [ELSEWHERE], env: server.clientEnv(), prepare: (dataDir) => installModels(dataDir) });
  try {
    const page = await openMainPage(service, browser);
    await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
    await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
    await page.click("#prepare-view .prepare-submit");
    await page.waitForFunction(() => activeView === "live" && meetingActive && Boolean(liveMeetingId()), null, { timeout: scaled(60000) });
    const liveId = await page.evaluate(() => liveMeetingId());
    const information = async () => {
      await page.click("#live-view .live-info-toggle");
      await page.waitForSelector("#live-view .live-info-panel:not([hidden])");
      const lines = await page.$$eval("#live-view .live-info-panel p", (nodes) => nodes.map((node) => node.textContent));
      await page.click("#live-view .live-info-toggle");
      return lines[1];
    };
    assert.equal(await information(), "Public workspace");
    await page.waitForSelector(`.library-panel .meeting-row[data-meeting-id="${liveId}"]`);
    await moveTo(page, liveId, "Design");
    assert.equal(await information(), "Design");
    assert.equal(await page.evaluate(() => meetingActive), true);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
  }
});
