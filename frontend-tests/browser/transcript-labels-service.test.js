// The transcript's label says what was done, against the real control service: an import whose
// transcript stopped part-way (its asked-for model failed to download and another one ran) reads
// "Transcript incomplete" with the model that made it, never "Refined" with the one that was asked
// for; a finished transcript reads "Refined" with its model.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const segments = (meeting) => [{ id: `${meeting}-s1`, start_ms: 0, end_ms: 2000, text: "first words" }];
const MEETINGS = [
  { id: "partial", title: "Imported call", created_at: Date.UTC(2026, 5, 2), segments: segments("partial"),
    data: { source: "import", transcript_revision: 1, refined_model_id: "funasr-nano-int8", transcript_model_id: "whisper-tiny-int8", transcript_incomplete: true } },
  { id: "whole", title: "Weekly sync", created_at: Date.UTC(2026, 5, 1), segments: segments("whole"),
    data: { transcript_revision: 1, refined_model_id: "whisper-tiny-int8", transcript_model_id: "whisper-tiny-int8" } },
  // Waited for its models, which never came: the asked-for model made nothing and is not named.
  { id: "waiting", title: "Queued import", created_at: Date.UTC(2026, 4, 30), segments: segments("waiting"),
    data: { transcript_revision: 1, refined_model_id: "funasr-nano-int8", transcript_model_id: null, transcript_incomplete: true } },
];

async function openMeeting(page, meetingId) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${meetingId}"] .meeting-row-heading`);
  await page.waitForSelector("#detail-view.active .detail-reading");
  await page.waitForFunction((id) => currentMeetingDetail && currentMeetingDetail.id === id, meetingId);
  await page.click("#detail-view [role='tab'][data-detail-document='transcript']");
  return page.locator("#detail-view .refine-state").innerText();
}

test("an incomplete transcript is labelled so, with the model that made it", async () => {
  const service = await startService({ meetings: MEETINGS });
  try {
    for (const [language, partial, whole, waiting] of [
      ["en", "Transcript incomplete · Whisper Tiny", "Refined · Whisper Tiny", "Transcript incomplete"],
      ["zh", "转写不完整 · Whisper Tiny", "已精修 · Whisper Tiny", "转写不完整"],
    ]) {
      const page = await openMainPage(service, browser, { storage: { "murlex-language": language } });
      assert.equal(await openMeeting(page, "partial"), partial, language);
      assert.equal(await openMeeting(page, "whole"), whole, language);
      assert.equal(await openMeeting(page, "waiting"), waiting, language);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
    const stored = await service.request("meeting.get", { meeting_id: "partial" });
    assert.deepEqual([stored.transcript_model_id, stored.transcript_incomplete], ["whisper-tiny-int8", true]);
  } finally {
    await service.close();
  }
});
