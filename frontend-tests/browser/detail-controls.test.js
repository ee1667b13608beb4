// After a meeting: every control of the detail view and the library pressed in headless Chromium
// against the real control service (a fresh data folder with seeded meetings). Each test presses
// the control the user presses and reads what the page shows and what the service stored. The
// tests share one service and one page, each on meetings of its own (the summary's, which sets up
// a language model, has a service of its own).
const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const { launch } = require("../harness/browser");
const { startService, openMainPage, sentOn } = require("../harness/real-service");
const { startFakeProvider } = require("../../control/tests/fake-provider");

// The meeting of the tests, under its own id (its rows' ids begin with it): "<id>-s1" to "<id>-s3".
const meeting = (id, data = {}) => ({
  id, title: "Budget <b>sync</b>", notes: "first notes", data: { duration_ms: 6000, language: "en", ...data },
  segments: [
    { id: `${id}-s1`, start_ms: 0, end_ms: 2000, speaker: "spk-1", text: "we moved the budget review" },
    { id: `${id}-s2`, start_ms: 2000, end_ms: 4000, speaker: "spk-2", text: "the budget is due on Friday, the budget owner agrees" },
    { id: `${id}-s3`, start_ms: 4000, end_ms: 6000, speaker: "spk-1", text: "send the budget to finance" },
  ],
});
const RECORDING = "/recordings/m-folder/mic.wav";
const MEETINGS = [
  meeting("m-modals"), meeting("m-tabs", { num_speakers: 2 }), meeting("m-folder", { audio_files: { mic: RECORDING } }),
  { id: "m-no-audio", title: "No audio", segments: [] }, meeting("m-date", { meeting_date: "2026-03-01" }),
  meeting("m-replace"), meeting("m-conflict"), meeting("m-row-translate"),
];

let browser;
let service;
let page;
test.before(async () => {
  browser = await launch();
  service = await startService({ meetings: MEETINGS });
  page = await openMainPage(service, browser);
});
test.after(async () => {
  if (service) await service.close();
  await browser.close();
});
// Requests the page sent on `channel` about meeting `id`.
const sentAbout = (channel, id) => sentOn(service, channel).filter((p) => p && p.meeting_id === id);

// The summary test's own service.
async function withService(options, run) {
  const service = await startService(options);
  try {
    return await run(service);
  } finally {
    await service.close();
  }
}

// Opens a meeting by pressing its library row, and waits for the detail to show it.
async function openMeeting(page, meetingId) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${meetingId}"] .meeting-row-heading`);
  await page.waitForSelector("#detail-view.active .detail-reading");
  await page.waitForFunction((id) => currentMeetingDetail && currentMeetingDetail.id === id, meetingId);
}

// Waits on a condition of the test process (the service's records), checked at each turn of the
// event loop rather than on a timer.
async function waitUntil(condition, limit = 100000) {
  for (let turn = 0; turn < limit; turn += 1) {
    if (condition()) return;
    await new Promise((resolve) => setImmediate(resolve));
  }
  throw new Error("condition never held");
}

const toastText = (page) => page.textContent("#toast .toast-message");

test("the meeting header's Export and Share open their modals for the open meeting, and a second press closes them", async () => {
  await openMeeting(page, "m-modals");

  await page.click("#detail-view [data-detail-export]");
  await page.waitForSelector("#settings-modal:not([hidden]) .export-hub");
  assert.equal(await page.evaluate(() => settingsSurface.kind), "export");
  assert.equal(await page.evaluate(() => exportState.meeting.id), "m-modals");
  await page.click("#detail-view [data-detail-export]");
  await page.waitForFunction(() => document.getElementById("settings-modal").hidden);

  await page.click("#detail-view [data-detail-share]");
  await page.waitForSelector("#settings-modal:not([hidden])");
  assert.equal(await page.evaluate(() => settingsSurface.kind), "share");
  assert.equal(await page.evaluate(() => shareState.meeting.id), "m-modals");
  // The title the share page shows is the service's, set as text.
  assert.equal(await page.evaluate(() => document.querySelector("#settings-modal b")), null);
  await page.click("#detail-view [data-detail-share]");
  await page.waitForFunction(() => document.getElementById("settings-modal").hidden);
  assert.deepEqual(page.errors, []);
});

test("the tab bar's Translate list and refinement menu open, and their choices reach the service", async () => {
  await openMeeting(page, "m-tabs");
  await page.click("#detail-view [role='tab'][data-detail-document='transcript']");

  // Translate: the list opens below its toggle with language names, and a language is sent.
  const translate = "#detail-view [data-detail-translate-toggle]";
  await page.click(translate);
  await page.waitForSelector("#detail-view .detail-translate-list:not([hidden])");
  assert.equal(await page.getAttribute(translate, "aria-expanded"), "true");
  const names = await page.$$eval("#detail-view .detail-translate-list [data-detail-translate]", (nodes) => nodes.map((n) => n.textContent));
  assert.ok(names.includes("Spanish") && names.includes("Chinese"), names.join(","));
  await page.click("#detail-view .detail-translate-list [data-detail-translate='es']");
  assert.equal(await page.isHidden("#detail-view .detail-translate-list"), true);
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent.startsWith("Translation failed"));
  const asked = sentAbout("translation.generate", "m-tabs");
  assert.deepEqual(asked.map((p) => [p.segment_id, p.target_language]).sort(), [["m-tabs-s1", "es"], ["m-tabs-s2", "es"], ["m-tabs-s3", "es"]]);
  assert.equal((await service.request("meeting.get", { meeting_id: "m-tabs" })).target_language, "es");

  // Refinement: the menu opens with the meeting's participants, the chosen model is sent as the
  // user's own choice with the typed participants.
  await page.click("#detail-view [data-detail-refine-toggle]");
  await page.waitForSelector("#detail-view .detail-refine-menu:not([hidden])");
  assert.equal(await page.inputValue("#detail-view input[name='refine-speakers']"), "2");
  await page.click("#detail-view .detail-refine-menu [data-flow-select-toggle='refine-language']");
  await page.click("#detail-view .detail-refine-menu [data-flow-select-choice='refine-language'][data-value='en']");
  assert.equal(await page.inputValue("#detail-view .detail-refine-menu input[name='refine-language']"), "en");
  assert.equal((await page.textContent("#detail-view .detail-refine-menu [data-flow-select-toggle='refine-language']")).trim(), "English");
  await page.click("#detail-view .detail-refine-menu [data-flow-select-toggle='refine-model']");
  const options = await page.$$eval("#detail-view .detail-refine-menu [data-flow-select-choice='refine-model']",
    (nodes) => nodes.map((n) => ({ value: n.dataset.value, current: n.getAttribute("aria-selected") === "true" })));
  const other = options.find((option) => !option.current);
  assert.ok(other, JSON.stringify(options));
  await page.click(`#detail-view .detail-refine-menu [data-flow-select-choice='refine-model'][data-value='${other.value}']`);
  assert.equal(await page.inputValue("#detail-view .detail-refine-menu input[name='refine-model']"), other.value);
  await page.fill("#detail-view input[name='refine-speakers']", " 3 ");
  await page.click("#detail-view [data-detail-refine-start]");
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent.includes("no recording"));
  assert.equal(await page.isHidden("#detail-view .detail-refine-menu"), true);
  assert.deepEqual(sentOn(service, "meeting.refine"), [{ meeting_id: "m-tabs", language: "en", num_speakers: 3, refined_model_id: other.value }]);
  assert.deepEqual(page.errors, []);
});

test("Open in folder from a library row sends the recording's path, and the host shows it", async () => {
  const file = RECORDING;
  await page.click('.library-panel .meeting-row[data-meeting-id="m-folder"] [data-meeting-menu]');
  await page.click('body > .meeting-menu [data-meeting-action="open-folder"]');
  await waitUntil(() => service.nativeCalls("shell.showItem").length === 1);
  assert.deepEqual(service.nativeCalls("shell.showItem").map((call) => call.args), [{ path: file }]);
  assert.deepEqual(sentOn(service, "shell.showItem"), [file]);

  // A meeting without a recording says so and asks nothing of the host.
  await page.click('.library-panel .meeting-row[data-meeting-id="m-no-audio"] [data-meeting-menu]');
  await page.click('body > .meeting-menu [data-meeting-action="open-folder"]');
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "Recording file not found");
  assert.equal(service.nativeCalls("shell.showItem").length, 1);
  assert.deepEqual(page.errors, []);
});

test("the meeting date field of the header saves the chosen day, and the header shows the stored one", async () => {
  await openMeeting(page, "m-date");
  const field = "#detail-view .detail-date-edit:not([hidden]) input[type='date']";
  assert.equal(await page.inputValue(field), "2026-03-01");
  await page.fill(field, "2026-04-02");
  await waitUntil(() => sentAbout("meeting.update", "m-date").length === 1);
  await page.waitForFunction(() => currentMeetingDetail.meeting_date === "2026-04-02");
  assert.deepEqual(sentAbout("meeting.update", "m-date"), [{ meeting_id: "m-date", updates: { meeting_date: "2026-04-02" } }]);
  assert.equal((await service.request("meeting.get", { meeting_id: "m-date" })).meeting_date, "2026-04-02");
  assert.equal(await page.inputValue(field), "2026-04-02");
  assert.deepEqual(page.errors, []);
});

test("a transcript row's menu offers Replace this term…, seeded with the word selected in the row, and the replacement is stored", async () => {
  await openMeeting(page, "m-replace");
  await page.click("#detail-view [role='tab'][data-detail-document='transcript']");
  const row = "#detail-view .detail-transcript-body .transcript-segment[data-segment-id='m-replace-s2']";
  // Double-click selects the word "budget" in the second row, then the row's menu is opened on it.
  const point = await page.evaluate((selector) => {
    const text = document.querySelector(`${selector} .segment-text`);
    const walker = document.createTreeWalker(text, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.nodeValue.indexOf("budget");
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + 6);
      const box = range.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }
    return null;
  }, row);
  await page.mouse.dblclick(point.x, point.y);
  assert.equal(await page.evaluate(() => String(window.getSelection()).trim()), "budget");
  await page.mouse.click(point.x, point.y, { button: "right" });
  await page.waitForSelector(".segment-context-menu");
  const items = await page.$$eval(".segment-context-menu [data-segment-menu]", (nodes) => nodes.map((n) => n.textContent));
  assert.ok(items.includes("Replace this term…"), items.join(" | "));
  await page.click(".segment-context-menu [data-segment-menu='replace']");
  await page.waitForSelector("#correction-panel:not([hidden]) input[name='find']");
  assert.equal(await page.inputValue("#correction-panel input[name='find']"), "budget");
  await page.fill("#correction-panel input[name='replacement']", "forecast");
  await page.click("#correction-panel [data-correction-submit]");
  await page.waitForSelector("#correction-panel", { state: "hidden" });
  const stored = await service.request("meeting.get", { meeting_id: "m-replace" });
  assert.deepEqual(stored.segments.map((s) => s.text), [
    "we moved the forecast review", "the forecast is due on Friday, the forecast owner agrees", "send the forecast to finance"]);
  // What the user is told counts the occurrences replaced, not the undo steps.
  await page.waitForSelector("#detail-view [data-correction-feedback='transcript'] [data-correction-undo]");
  assert.match(await page.textContent("#detail-view [data-correction-feedback='transcript']"), /Replaced 4 occurrences/);
  assert.deepEqual(page.errors, []);
});

test("saving detail notes that changed elsewhere opens the conflict dialog in the page's language; keeping the desktop notes stores them", async () => {
  await openMeeting(page, "m-conflict");
  await page.click("#detail-view [role='tab'][data-detail-document='notes']");
  await page.click("#detail-view [data-detail-edit='notes']");
  const surface = "#detail-view [contenteditable='true']";
  await page.waitForSelector(surface);
  await page.click(surface);
  await page.keyboard.press("End");
  await page.keyboard.type(" and my desktop addition");
  // Meanwhile the phone changed the stored notes.
  await service.request("meeting.update", { meeting_id: "m-conflict", updates: { notes: "phone notes" } });
  await page.click("#detail-view [data-detail-save='notes']");
  await page.waitForSelector(".confirmation-dialog-body [data-confirm-accept]");
  assert.equal(await toastText(page), "Desktop notes changed. Review both versions again.");
  assert.equal(await page.textContent(".confirmation-title"), "Keep desktop notes");
  assert.match(await page.textContent(".confirmation-detail"), /phone notes/);
  assert.equal((await service.request("meeting.get", { meeting_id: "m-conflict" })).notes, "phone notes");
  await page.click(".confirmation-dialog-body [data-confirm-accept]");
  await waitUntil(() => sentAbout("meeting.update", "m-conflict").length === 2);
  await page.waitForFunction(() => uiData.detail.notesSaveState === "saved" && !uiData.detail.notesEditing);
  const stored = (await service.request("meeting.get", { meeting_id: "m-conflict" })).notes;
  assert.match(stored, /first notes and my desktop addition/);
  assert.deepEqual(sentAbout("meeting.update", "m-conflict").map((p) => p.expected_notes), ["first notes", "phone notes"]);
  assert.deepEqual(page.errors, []);
});

test("a summary the model answers nothing for ends the run: the failure is shown and Generate summary is pressable again", async () => {
  const provider = await startFakeProvider({ key: "sk-test" });
  provider.respond = () => ({ text: "" });
  try {
    await withService({ meetings: [meeting("m1")] }, async (service) => {
      await service.request("summary.config.save", {
        version: 2, enabled: true, language: "en", provider: "custom-openai",
        providers: { "custom-openai": { model: "fake-model", endpoint: `${provider.url}/v1`, keyReference: `summary-${crypto.randomUUID()}` } }, apiKey: "sk-test",
      });
      const page = await openMainPage(service, browser);
      await openMeeting(page, "m1");
      await page.click("#detail-view [data-summary-generate]");
      await page.waitForFunction(() => {
        const box = document.querySelector("#detail-view [data-summary-feedback]:not([hidden])");
        return box && box.textContent.includes("Summary generation failed");
      });
      assert.equal(sentOn(service, "summary.generate").length, 1);
      assert.ok(provider.requests.length >= 1);
      // Nothing is left generating: the button is back and enabled, no stage text remains.
      await page.waitForSelector("#detail-view [data-summary-generate]:not([disabled])");
      assert.equal(await page.evaluate(() => Boolean(uiData.detail.summary.generating)), false);
      assert.doesNotMatch(await page.textContent("#detail-view"), /Extracting key points/);
      await page.waitForSelector("#summary-progress", { state: "detached" });
      assert.equal((await service.request("meeting.get", { meeting_id: "m1" })).summary, null);
      assert.deepEqual(page.errors, []);
    });
  } finally {
    await provider.close();
  }
});

test("a row's translate tool lists language names and a click on one translates that row; Recently deleted has its own heading", async () => {
  await openMeeting(page, "m-row-translate");
  await page.click("#detail-view [role='tab'][data-detail-document='transcript']");
  await page.hover("#detail-view .transcript-segment[data-segment-id='m-row-translate-s3']");
  await page.click("#detail-view .transcript-segment[data-segment-id='m-row-translate-s3'] .segment-tool[data-segment-action='translate']");
  await page.waitForSelector(".segment-translation-menu [data-translation-language]");
  const names = await page.$$eval(".segment-translation-menu [data-translation-language]", (nodes) => nodes.map((n) => n.textContent));
  assert.ok(names.includes("French") && !names.includes("fr"), names.join(","));
  await page.click(".segment-translation-menu [data-translation-language='fr']");
  await waitUntil(() => sentAbout("translation.generate", "m-row-translate").length === 1);
  assert.deepEqual(sentAbout("translation.generate", "m-row-translate").map((p) => [p.segment_id, p.target_language]), [["m-row-translate-s3", "fr"]]);
  await page.waitForSelector(".segment-translation-menu", { state: "detached" });

  await page.click("#recently-deleted");
  await page.waitForFunction(() => document.getElementById("home-title").textContent === "Recently deleted");
  await page.click("#trash-back");
  await page.waitForFunction(() => document.getElementById("home-title").textContent === "Start a meeting");
  assert.deepEqual(page.errors, []);
});
