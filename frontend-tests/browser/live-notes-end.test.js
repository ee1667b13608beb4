// Ending a live meeting saves the live view's notes: it must never write the live view's empty
// notes over a note saved meanwhile from the recording capsule (the live view then has no notes
// editor of its own, and the capsule's text is the only copy of the user's words).
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MEETING = "11111111-1111-1111-1111-111111111111";
const record = (extra = {}) => ({
  id: MEETING, title: "Standup", created_at: "2026-03-01T09:00:00.000Z", duration_ms: 0, status: "recording", workspace_id: "",
  tags: [], speakers: [], segments: [], current_segments: [], notes: "", summary: null, audio: { playback: {} }, ...extra,
});
const requests = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);

test("a note saved from the capsule survives ending the meeting from the page", async () => {
  const note = "Capsule note: send the plan on Friday";
  const conflict = { result: { __murlex_error: { code: "error.operation_failed", detail: "电脑笔记已更新" } } };
  const page = await browser.open({
    storage: { "murlex-language": "en", "murlex-onboarding-complete": "true" },
    fixtures: {
      "app.initialize": { result: { models: [], meetings: [], workspaces: [], speaker_profiles: [], device: { weak: false } } },
      // The service keeps the capsule's note; a later write expecting the old (empty) notes is
      // refused as the service refuses it.
      "meeting.update": [{ result: record({ notes: note }) }, conflict, conflict],
      "meeting.get": { result: record({ notes: note }) },
      "meeting.stop": { result: record({ notes: note, status: "recorded" }) },
    },
  });
  await page.waitForFunction(() => typeof activateMeeting === "function" && typeof handleDesktopAction === "function");
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
  await page.evaluate((meeting) => {
    window.murlexClient.state.meeting = meeting;
    activateMeeting(meeting, {});
  }, record());
  await page.waitForFunction(() => activeView === "live");

  // The capsule reads the notes, then saves its text against what it read (relayed to the page).
  await page.evaluate(() => window.__fakeShell.push("desktop.action", { action: "read-notes", meetingId: "11111111-1111-1111-1111-111111111111", requestId: "r1" }));
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "desktop.complete").length === 1);
  await page.evaluate((text) => window.__fakeShell.push("desktop.action", {
    action: "save-notes", meetingId: "11111111-1111-1111-1111-111111111111", note: { base: "", text }, requestId: "r2",
  }), note);
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "desktop.complete").length === 2);
  // Reading again (the capsule's next edit) starts from the saved note, not from an empty text.
  await page.evaluate(() => window.__fakeShell.push("desktop.action", { action: "read-notes", meetingId: "11111111-1111-1111-1111-111111111111", requestId: "r3" }));
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "desktop.complete").length === 3);
  assert.deepEqual(await requests(page, "desktop.complete"), [{ requestId: "r1", result: "" }, { requestId: "r2", result: true }, { requestId: "r3", result: note }]);

  // Ending from the page: the meeting stops and the stored note stays as the capsule saved it.
  const ended = await page.evaluate(() => stopCurrentRecording());
  assert.equal(ended, true, "the meeting ends");
  const updates = await requests(page, "meeting.update");
  assert.deepEqual(updates[0], { meeting_id: MEETING, updates: { notes: note }, expected_notes: "" });
  assert.deepEqual(updates.slice(1).filter((u) => u.updates && u.updates.notes !== note), [],
    "no later save replaces the capsule's note");
  assert.equal((await requests(page, "meeting.stop")).length, 1);
  assert.equal(await page.evaluate(() => Boolean(document.querySelector(".confirm-dialog, [role=alertdialog]"))), false,
    "no conflict dialog offering to overwrite the note");
  assert.deepEqual(page.errors, []);
  await page.close();
});
