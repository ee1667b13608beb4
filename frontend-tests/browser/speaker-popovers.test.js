// The meeting pop-overs of speakers in headless Chromium over the fake host: the participants
// pop-over (keyboard and pointer, its names' menu filtering and renaming) and the speaker picker
// on the meeting being recorded. Names from the meeting are shown as text.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const { HOSTILE, meeting, seg, requests, openMeetingPage } = require("../harness/meeting-fixtures");

async function openApp(record, fixtures) {
  return openMeetingPage(browser, { meetings: [record], fixtures: { "meeting.get": { result: record }, "speaker-profile.list": { result: [] }, ...fixtures } });
}

test("participants pop-over: opens from the keyboard on the first name, Escape returns to the toggle, its names filter and rename", async () => {
  const rows = [seg("s1", "one", 0, "spk-1"), seg("s2", "two", 2000, "spk-2"), seg("s3", "three", 4000, "spk-3")];
  const record = meeting(rows, { speakers: [{ id: "spk-1", name: "Ann" }, { id: "spk-2", name: "Bob" }, { id: "spk-3", name: HOSTILE }] });
  const merged = meeting(rows.map((r) => (r.speaker === "spk-1" ? { ...r, speaker: "spk-2" } : r)), { speakers: [{ id: "spk-2", name: "Bob" }, { id: "spk-3", name: HOSTILE }] });
  const page = await openApp(record, { "speaker.rename": { result: merged } });
  await page.click(".meeting-list .meeting-row");
  await page.waitForFunction(() => activeView === "detail" && currentMeetingDetail && currentMeetingDetail.id === "m1");
  const toggle = "#detail-view [data-participants-toggle]";
  const popover = "#detail-view .participants-popover";
  await page.waitForSelector(toggle);
  const state = () => page.evaluate(([t, p]) => ({
    open: !document.querySelector(p).hidden,
    expanded: document.querySelector(t).getAttribute("aria-expanded"),
    focus: document.activeElement.dataset.speakerMenu || (document.activeElement.matches(t) ? "toggle" : document.activeElement.tagName),
  }), [toggle, popover]);

  // Keyboard: Enter opens it on the first participant; Escape closes it and focuses the toggle.
  await page.focus(toggle);
  await page.keyboard.press("Enter");
  assert.deepEqual(await state(), { open: true, expanded: "true", focus: "spk-1" });
  assert.deepEqual(await page.$$eval(`${popover} .speaker-name`, (names) => names.map((n) => n.textContent)), ["Ann", "Bob", HOSTILE]);
  await page.keyboard.press("Escape");
  assert.deepEqual(await state(), { open: false, expanded: "false", focus: "toggle" });

  // Pointer: opens below the toggle, right-aligned, focus stays; a second click closes it.
  await page.click(toggle);
  assert.deepEqual(await state(), { open: true, expanded: "true", focus: "toggle" });
  const [t, p] = await page.evaluate(([a, b]) => [a, b].map((s) => { const r = document.querySelector(s).getBoundingClientRect(); return { right: r.right, top: r.top, bottom: r.bottom }; }), [toggle, popover]);
  assert.ok(p.top >= t.bottom && Math.abs(p.right - t.right) < 1, JSON.stringify({ t, p }));
  await page.click(toggle);
  assert.equal((await state()).open, false);
  // A click elsewhere and a window resize close it too.
  await page.click(toggle);
  await page.mouse.click(5, 300);
  assert.equal((await state()).open, false);
  await page.click(toggle);
  await page.setViewportSize({ width: 1180, height: 760 });
  await page.waitForFunction((s) => document.querySelector(s).hidden, popover);

  // A participant's menu opens inside the pop-over; "Show only this speaker" closes the pop-over
  // and filters the transcript.
  await page.click(toggle);
  await page.click(`${popover} [data-speaker-menu="spk-2"]`);
  await page.waitForSelector(`${popover} .speaker-menu`);
  await page.click(".speaker-menu [data-speaker-menu-action='filter']");
  assert.equal((await state()).open, false);
  assert.equal(await page.evaluate(() => uiData.detail.transcriptSpeaker), "spk-2");
  assert.equal(await page.evaluate(() => document.activeElement.matches("[data-clear-speaker-filter]")), true);
  assert.deepEqual(await page.$$eval("#detail-panel-transcript [data-segment-id]", (r) => r.filter((x) => x.offsetParent).map((x) => x.dataset.segmentId)), ["s2"]);
  await page.click("[data-clear-speaker-filter]");

  // Rename from the pop-over: the picker is anchored at the toggle and merges into Bob.
  await page.click(toggle);
  await page.click(`${popover} [data-speaker-menu="spk-1"]`);
  await page.click(".speaker-menu [data-speaker-menu-action='rename']");
  await page.waitForSelector("#speaker-picker input[name=name]");
  assert.equal((await state()).open, false);
  await page.fill("#speaker-picker input[name=name]", "Bob");
  await page.click("#speaker-picker button[type=submit]");
  await page.waitForFunction(() => !document.getElementById("speaker-picker"));
  assert.deepEqual(await requests(page, "speaker.rename"), [{ meeting_id: "m1", speaker_id: "spk-1", name: "Bob", merge_target_id: "spk-2", locked: true, meeting_only: true }]);
  // The redraw replaced the toggle's pop-over; focus goes to the merged speaker's name in the row.
  assert.equal(await page.evaluate(() => document.activeElement.matches('article[data-segment-id="s1"] [data-speaker-menu="spk-2"]')), true);
  assert.equal(await page.textContent("#toast .toast-message"), "Saved");
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("speaker picker on the meeting being recorded: the live row takes the new speaker, name as text, focus back on it", async () => {
  const MARKUP = "<b>Dee</b>";
  const rows = [{ ...seg("s1", "hello", 0, "spk-1"), speaker_name: "Ann" }];
  const record = meeting(rows, { speakers: [{ id: "spk-1", name: "Ann" }, { id: "spk-2", name: MARKUP }] });
  const saved = meeting([{ ...rows[0], speaker: "spk-2", speaker_name: MARKUP, revision: 2 }], { speakers: record.speakers });
  const page = await openApp(record, { "segment.speaker": { result: saved } });
  await page.evaluate((segment) => {
    window.murlexClient.liveMeetingId = () => "m1";
    const box = document.body.appendChild(document.createElement("div"));
    box.className = "live-transcript";
    box.style.cssText = "position: fixed; top: 10px; left: 10px; width: 420px; background: white";
    box.innerHTML = renderTranscriptSegment({ live: true, segmentId: segment.id, time: "00:00", speaker: { id: segment.speaker, name: segment.speaker_name }, showSpeaker: true, text: segment.text });
  }, rows[0]);
  await page.evaluate(() => openSegmentSpeakerPicker("m1", "s1", document.querySelector(".live-transcript .segment-speaker[data-segment-speaker]")));
  await page.waitForSelector("#speaker-picker [data-speaker-choice]");
  await page.click("#speaker-picker [data-speaker-choice='1']");
  await page.waitForFunction(() => !document.getElementById("speaker-picker"));
  assert.deepEqual(await requests(page, "segment.speaker"), [{ meeting_id: "m1", segment_id: "s1", name: MARKUP, target_speaker_id: "spk-2" }]);
  const live = await page.evaluate(() => {
    const row = document.querySelector('.live-transcript [data-segment-id="s1"]');
    const button = row.querySelector(".segment-speaker[data-segment-speaker]");
    return { name: button.textContent, id: button.dataset.speakerId, revision: row.dataset.revision, avatars: row.querySelectorAll(".speaker-avatar").length, focused: document.activeElement === button };
  });
  assert.deepEqual(live, { name: MARKUP, id: "spk-2", revision: "2", avatars: 1, focused: true });
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});
