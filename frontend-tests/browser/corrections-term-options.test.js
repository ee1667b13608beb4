// The options of the find-and-replace panel, ticked with the mouse and the keyboard in headless
// Chromium against the real control service: each tick redraws the panel, keeps the focus on the
// ticked box, and what was chosen is what the service remembers.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MEETING = {
  id: "m1", title: "Vendor call", workspace_id: "ws-1",
  segments: [
    { id: "s1", start_ms: 0, end_ms: 2000, speaker: "spk-1", text: "the cooper account renews" },
    { id: "s2", start_ms: 2000, end_ms: 4000, speaker: "spk-2", text: "ask cooper about the invoice" },
  ],
  data: { duration_ms: 4000, language: "en" },
};

test("ticking Remember as a workspace search alias and its options redraws without an error, keeps the focus, and the term is stored", async () => {
  const service = await startService({ meetings: [MEETING] });
  try {
    const page = await openMainPage(service, browser);
    await page.click('.library-panel .meeting-row[data-meeting-id="m1"] .meeting-row-heading');
    await page.waitForFunction(() => currentMeetingDetail && currentMeetingDetail.id === "m1");
    await page.click("#detail-view [role='tab'][data-detail-document='transcript']");
    await page.click("#detail-view [data-correction-open='transcript']");
    await page.waitForSelector("#correction-panel:not([hidden]) input[name='find']");
    await page.fill("#correction-panel input[name='find']", "cooper");
    await page.fill("#correction-panel input[name='replacement']", "Cupertino");

    // A click on the box, then the space bar on the next one: each redraws the whole form.
    await page.click("#correction-panel input[name='remember']");
    await page.waitForSelector("#correction-panel input[name='postReplace']");
    assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.name), "remember");
    assert.equal(await page.isChecked("#correction-panel input[name='remember']"), true);
    await page.focus("#correction-panel input[name='postReplace']");
    await page.keyboard.press("Space");
    await page.waitForFunction(() => document.querySelector("#correction-panel input[name='postReplace']")?.checked);
    assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.name), "postReplace");
    // Unticking and ticking again keeps working: the option is not lost to a thrown redraw.
    await page.keyboard.press("Space");
    await page.waitForFunction(() => !document.querySelector("#correction-panel input[name='postReplace']").checked);
    await page.keyboard.press("Space");
    await page.waitForFunction(() => document.querySelector("#correction-panel input[name='postReplace']").checked);
    assert.deepEqual(page.errors.map(String), []);

    await page.click("#correction-panel [data-correction-submit]");
    await page.waitForSelector("#correction-panel", { state: "hidden" });
    const stored = await service.request("meeting.get", { meeting_id: "m1" });
    assert.deepEqual(stored.segments.map((s) => s.text), ["the Cupertino account renews", "ask Cupertino about the invoice"]);
    const terms = await service.request("workspace.terms", { workspace_id: "ws-1" });
    assert.deepEqual(terms.map((term) => [term.wrong, term.correct, term.post_replace]), [["cooper", "Cupertino", true]]);
    assert.deepEqual(page.errors.map(String), []);
  } finally {
    await service.close();
  }
});
