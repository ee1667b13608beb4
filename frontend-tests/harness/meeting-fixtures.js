// Stored-meeting records and an opened main page for the browser tests of the meeting detail
// (corrections, speakers, glossary): one shape of record, so a field the pages start to read is
// added in one place.
const HOSTILE = "<img src=x onerror=window.__pwned=1>";

const meeting = (segments, extra = {}) => ({
  id: "m1", title: "Weekly", created_at: "2026-03-01T09:00:00.000Z", duration_ms: 60000, status: "recorded", workspace_id: "",
  tags: [], speaker_count: 1, has_summary: false, is_example: false, deleted_at: null, notes: "", summary: null, speakers: [],
  segments, current_segments: segments, audio: { playback: {} },
  correction: { rules: [], undo_count: 0, document_undo_counts: { notes: 0, summary: 0 }, summary_stale: false, stale_translations: [], highlights: {} },
  ...extra,
});
const seg = (id, text, start, speaker = "spk-1") => ({ id, text, start_ms: start, end_ms: start + 1000, speaker, speaker_name: "", version: "live", revision: 1 });
const controlError = (code) => ({ result: { __murlex_error: { code, detail: "test" } } });
const requests = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);

// The main page in English past start-up, with `meetings` in the library.
async function openMeetingPage(browser, { meetings = [meeting([])], fixtures = {} } = {}) {
  const page = await browser.open({
    storage: { "murlex-language": "en", "murlex-onboarding-complete": "true" },
    fixtures: {
      "app.initialize": { result: { models: [], meetings, workspaces: [], speaker_profiles: [], device: { weak: false } } },
      ...fixtures,
    },
  });
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
  return page;
}

module.exports = { HOSTILE, meeting, seg, controlError, requests, openMeetingPage };
