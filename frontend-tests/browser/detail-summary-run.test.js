// A summary that is not finished yet, in the detail view against the real control service: one
// waiting for its local model (the waiting state and its Model library button), and one being
// written (the draft the service streams, shown again when the meeting is reopened, and the
// shell's task progress moving with the run).
const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const { launch } = require("../harness/browser");
const { startService, openMainPage, sentOn } = require("../harness/real-service");
const { startFakeProvider } = require("../../control/tests/fake-provider");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const SEGMENTS = [
  { id: "s1", start_ms: 0, end_ms: 3000, speaker: "spk-1", text: "we ship the beta on Friday" },
  { id: "s2", start_ms: 3000, end_ms: 6000, speaker: "spk-2", text: "marketing prepares the launch notes" },
];
const MEETINGS = [
  { id: "m1", title: "Beta launch", segments: SEGMENTS, data: { duration_ms: 6000, language: "en" } },
  { id: "m2", title: "Hiring", segments: [{ id: "h1", start_ms: 0, end_ms: 2000, text: "two interviews this week" }], data: { duration_ms: 2000, language: "en" } },
];

async function withService(run) {
  const service = await startService({ meetings: MEETINGS });
  try {
    return await run(service);
  } finally {
    await service.close();
  }
}

async function openMeeting(page, meetingId) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${meetingId}"] .meeting-row-heading`);
  await page.waitForSelector("#detail-view.active .detail-reading");
  await page.waitForFunction((id) => currentMeetingDetail && currentMeetingDetail.id === id, meetingId);
}


for (const [language, words] of [
  ["en", { heading: "Recording saved", library: "Model library", badge: "Waiting for model" }],
  ["zh", { heading: "录音已保存", library: "模型库", badge: "等待模型" }],
]) {
  test(`a summary waiting for its local model says so, and its Model library button opens the model library (${language})`, async () => {
    await withService(async (service) => {
      await service.request("summary.config.save", {
        // Stored under the chat model's former id, which still names it.
        version: 2, enabled: true, language: "en", provider: "built-in", providers: { "built-in": { model: "qwen3.5-2b-q4_k_m" } },
      });
      const page = await openMainPage(service, browser, { storage: { "murlex-language": language } });
      await openMeeting(page, "m1");
      await page.click("#detail-view [data-summary-generate]");
      await page.waitForSelector("#detail-view .summary-waiting [data-summary-open-models]");
      assert.equal((await page.textContent("#detail-view .summary-waiting h3")).trim(), words.heading);
      assert.equal((await page.textContent("#detail-view [data-summary-open-models]")).trim(), words.library);
      assert.equal((await page.textContent("#detail-view .summary-waiting-badge")).trim(), words.badge);
      // Nothing went to the service: the summary waits for the download.
      assert.deepEqual(sentOn(service, "summary.generate"), []);
      assert.equal((await service.request("meeting.get", { meeting_id: "m1" })).summary, null);

      await page.click("#detail-view [data-summary-open-models]");
      await page.waitForFunction(() => !document.getElementById("settings-modal").hidden && settingsSurface.kind === "models");
      await page.waitForSelector("#settings-modal [data-model-id='qwen3.5-2b-q4km']");
      assert.deepEqual(page.errors, []);
    });
  });
}

test("a summary being written shows the service's draft, again after the meeting is reopened, and the shell's task progress moves with it", async () => {
  const provider = await startFakeProvider({ key: "sk-test" });
  let providerOpen = true;
  let overviewAsked = null;
  const overviewSeen = new Promise((resolve) => { overviewAsked = resolve; });
  provider.respond = (request) => {
    const system = String(request.body.messages[0].content);
    if (system.startsWith("You take meeting minutes")) return { text: "decision | Ship the beta on Friday | S1\naction | Marketing prepares the launch notes | S2\n" };
    if (system.startsWith("Write a short overview")) {
      overviewAsked();
      // The overview starts streaming and then stays open: the run is still being written.
      return { chunks: ["The team agreed ", "on the beta date."], text: "The team agreed on the beta date.", pauseMs: 50, hangAfterText: true };
    }
    return { text: "[]" };
  };
  try {
    await withService(async (service) => {
      await service.request("summary.config.save", {
        version: 2, enabled: true, language: "en", provider: "custom-openai",
        providers: { "custom-openai": { model: "fake-model", endpoint: `${provider.url}/v1`, keyReference: `summary-${crypto.randomUUID()}` } }, apiKey: "sk-test",
      });
      const page = await openMainPage(service, browser);
      await openMeeting(page, "m1");
      const shellProgress = () => page.$eval("#desktop-statusbar .task-summary", (node) => Number(node.dataset.taskProgress));
      assert.equal(await page.$eval("#desktop-statusbar .task-summary", (node) => node.dataset.taskProgress ?? "0"), "0");
      await page.click("#detail-view [data-summary-generate]");
      await overviewSeen;
      // The draft the service streams is shown in the open detail, marked as still generating.
      const draftShown = () => page.waitForFunction(() => /Ship the beta on Friday/.test(document.querySelector("#detail-view .detail-summary-body")?.textContent || "")
        && uiData.detail.summary.generating === true);
      await draftShown();
      // The shell's task progress moved off zero with the run (extraction is done: 70 %).
      await page.waitForFunction(() => Number(document.querySelector("#desktop-statusbar .task-summary")?.dataset.taskProgress) >= 70);
      assert.ok(await shellProgress() < 100);
      assert.equal((await service.request("meeting.get", { meeting_id: "m1" })).summary, null);

      // Another meeting, then back: the draft is there again, not an empty summary.
      await page.click("#detail-view [data-detail-back]");
      await openMeeting(page, "m2");
      assert.doesNotMatch(await page.textContent("#detail-view .detail-summary-body"), /Ship the beta/);
      await page.click("#detail-view [data-detail-back]");
      await openMeeting(page, "m1");
      await draftShown();
      assert.equal(await page.$$eval("#detail-view [data-summary-generate]", (nodes) => nodes.every((node) => node.disabled)), true);
      assert.deepEqual(page.errors, []);
      // The model goes away before the service stops, so the run ends instead of waiting on it.
      providerOpen = false;
      await provider.close();
    });
  } finally {
    if (providerOpen) await provider.close();
  }
});
