// The export and share pages in headless Chromium over the fake host: what the export modal ticks
// and enables, the bundle request and its toasts, the Markdown note through a conflict, text
// channels within their limits, the group bot's replies, the share link, and batch export with one
// failure, a retry and an unconfirmed reply. Titles from meetings are escaped throughout.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const TITLE = "Review <img src=x onerror=window.__pwned=1>";
const MEETING = {
  id: "m1",
  title: TITLE,
  notes: "my own notes",
  summary: { data: { markdown: "## Decisions\n\n- Ship on Friday\n\n" + "Long line of the summary. ".repeat(30), claims: [
    { id: "c1", kind: "cause", text: "cause: vendor late", section: "Slip", sources: [{ text: "two weeks late", start_ms: 61000, speaker: "Bo", seekable: true }] },
  ] } },
  current_segments: [{ id: "s1", start_ms: 1000, end_ms: 2000, speaker_name: "Ann", text: "hello" }],
  audio: { playback: { mic: "/rec/m1/mic.wav" } },
};
const record = (id, title, day) => ({
  id, title, created_at: `2026-03-0${day}T09:00:00.000Z`, duration_ms: 60000, status: "complete", workspace_id: "", tags: [],
  speaker_count: 0, has_summary: true, is_example: false, deleted_at: null,
});

async function openPage(fixtures = {}, options = {}) {
  const page = await browser.open({
    fixtures: { "meeting.markdown-target": { result: null }, ...fixtures },
    storage: { "murlex-language": "en", "murlex-onboarding-complete": "true" },
    ...options,
  });
  await page.waitForFunction(() => typeof appActions === "object" && typeof openMeetingExport === "function");
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
  return page;
}
const requests = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);
const ticked = (page) => page.$$eval("#settings-modal [data-export-tick]", (boxes) => boxes.filter((box) => box.checked).map((box) => box.dataset.exportTick));
const disabled = (page) => page.evaluate(() => Object.fromEntries(Array.from(document.querySelectorAll("#settings-modal [data-export-action]"))
  .map((button) => [button.dataset.exportService || button.dataset.exportAction, button.disabled])));
const toast = (page) => page.textContent("#toast .toast-message");

test("the export modal ticks by where it was opened, enables by what is ticked, and exports the bundle", async () => {
  const page = await openPage({ "meeting.export-bundle": { result: { paths: ["/out/[Meeting notes] Review.md", "/out/[Cause analysis] Review.md"] } } });
  await page.evaluate((meeting) => openMeetingExport(meeting, { fromSummary: true }), MEETING);
  await page.waitForSelector("#settings-modal .export-hub");
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await page.$$eval("#settings-modal [data-export-row]", (rows) => rows.map((row) => row.dataset.exportRow)),
    ["mynotes", "notes", "analysis", "transcript", "audio"]);
  assert.deepEqual(await ticked(page), ["notes", "analysis"]);
  assert.equal(await page.textContent("#settings-modal [data-export-summary]"), "Save as two separate files");
  assert.equal(await page.textContent("#settings-modal .export-row-note"), "File includes the cause diagram");

  // Only the recording: files yes, text channels no.
  await page.click("#settings-modal [data-export-tick='notes']");
  await page.click("#settings-modal [data-export-tick='analysis']");
  assert.equal(await page.textContent("#settings-modal [data-export-summary]"), "Nothing selected yet");
  assert.equal((await disabled(page)).save, true);
  await page.click("#settings-modal [data-export-tick='audio']");
  const onlyAudio = await disabled(page);
  assert.equal(onlyAudio.save, false);
  for (const name of ["copy", "mail", "x", "weibo", "telegram", "whatsapp"]) assert.equal(onlyAudio[name], true, name);
  await page.click("#settings-modal [data-export-tick='transcript']");
  await page.selectOption("#settings-modal [data-export-format='transcript']", "json");
  await page.click("#settings-modal [data-export-tick='mynotes']");
  assert.equal(await page.textContent("#settings-modal [data-export-summary]"), "Selected items will be packaged into a ZIP archive.");
  await page.click("#settings-modal [data-export-tick='audio']");
  await page.click("#settings-modal [data-export-tick='mynotes']");
  await page.click("#settings-modal [data-export-tick='transcript']");

  // Notes and analysis again, exported: two files written → the title toast.
  await page.click("#settings-modal [data-export-tick='notes']");
  await page.click("#settings-modal [data-export-tick='analysis']");
  await page.click("#settings-modal [data-export-action='save']");
  await page.waitForSelector("#settings-modal", { state: "hidden" });
  assert.deepEqual(await requests(page, "meeting.export-bundle"), [{ meeting_id: "m1", mode: "save", items: [
    { content: "notes", format: "md", label: "Meeting notes", filename_prefix: "[Meeting notes]" },
    { content: "analysis", format: "md", label: "Cause analysis", filename_prefix: "[Cause analysis]" },
  ] }]);
  assert.equal(await toast(page), `Exported “${TITLE}”`);

  // A cancelled dialog keeps the modal; a ZIP of three shows the bundle toast; a failure its detail.
  await page.evaluate(() => window.__fakeShell.setFixture("meeting.export-bundle", { result: null }));
  await page.evaluate((meeting) => openMeetingExport(meeting), MEETING);
  await page.waitForSelector("#settings-modal .export-hub");
  assert.deepEqual(await ticked(page), ["mynotes", "notes", "analysis", "transcript", "audio"]);
  await page.click("#settings-modal [data-export-action='save']");
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "meeting.export-bundle").length === 2);
  await page.waitForFunction(() => !document.querySelector("#settings-modal [data-export-action='save']").disabled);
  assert.equal(await page.isVisible("#settings-modal .export-hub"), true);
  await page.evaluate(() => window.__fakeShell.setFixture("meeting.export-bundle", { result: { __murlex_error: { code: "error.export.write_failed", detail: "The folder is read-only: /out" } } }));
  await page.click("#settings-modal [data-export-action='save']");
  // The code's own text, the same wherever the failure shows.
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent
    === "The export file could not be written. Check the target folder and try again.");
  assert.equal(await page.isVisible("#settings-modal .export-hub"), true);
  await page.evaluate(() => window.__fakeShell.setFixture("meeting.export-bundle", { result: { paths: ["/out/Review.zip"] } }));
  await page.click("#settings-modal [data-export-action='save']");
  await page.waitForSelector("#settings-modal", { state: "hidden" });
  assert.equal(await toast(page), "Bundle exported");
  assert.deepEqual((await requests(page, "meeting.export-bundle")).at(-1).items.at(-1), { content: "audio", format: "wav", label: "Meeting recording", filename_prefix: "[Meeting recording]", track: "mix" });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the Markdown note: update, a conflict with a recovered copy, then a saved copy", async () => {
  const page = await openPage({
    "meeting.markdown-target": { result: { path: "/notes/Review.md", directory: "/notes" } },
    "meeting.sync-markdown": [
      { result: { status: "conflict", recoveryPath: "/notes/Review (recovered).md" } },
      { result: { path: "/notes/Review (2).md", directory: "/notes" } },
    ],
  });
  await page.evaluate((meeting) => openMeetingExport(meeting), MEETING);
  await page.waitForSelector("#settings-modal .export-markdown");
  assert.equal(await page.textContent("#settings-modal .export-markdown-target"), "Review.md");
  assert.equal(await page.getAttribute("#settings-modal .export-markdown-target", "title"), "/notes/Review.md");
  assert.equal(await page.textContent("#settings-modal [data-export-action='markdown-primary']"), "Update note");
  await page.click("#settings-modal [data-export-action='markdown-primary']");
  await page.waitForFunction(() => /recovered/.test(document.querySelector("#settings-modal [data-export-markdown-status]").textContent));
  assert.equal(await page.textContent("#settings-modal [data-export-markdown-status]"), "Edits to an earlier version were recovered in /notes/Review (recovered).md");
  assert.equal(await page.textContent("#settings-modal [data-export-action='markdown-primary']"), "Save a copy");
  await page.click("#settings-modal [data-export-action='markdown-primary']");
  await page.waitForFunction(() => document.querySelector("#settings-modal [data-export-markdown-status]").textContent === "Saved");
  assert.equal(await page.textContent("#settings-modal .export-markdown-target"), "Review (2).md");
  assert.equal(await page.textContent("#settings-modal [data-export-action='markdown-primary']"), "Update note");
  assert.deepEqual((await requests(page, "meeting.sync-markdown")).map((payload) => payload.mode), ["sync", "copy"]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("text channels: clipboard, mail and a social page within the service's limit", async () => {
  const page = await openPage({ "share.open-external": { result: true }, "share.copy-text": { result: true } });
  const open = async () => {
    await page.evaluate((meeting) => openMeetingExport(meeting), MEETING);
    await page.waitForSelector("#settings-modal .export-hub");
  };
  await open();
  await page.click("#settings-modal .export-share-to summary");
  await page.click("#settings-modal [data-export-service='x']");
  await page.waitForSelector("#settings-modal", { state: "hidden" });
  const url = new URL((await requests(page, "share.open-external"))[0].url);
  assert.equal(`${url.origin}${url.pathname}`, "https://x.com/intent/tweet");
  const text = url.searchParams.get("text");
  assert.ok(text.length <= 260 && text.endsWith("…"), text.length);
  assert.ok(text.startsWith(`${TITLE}\n\nDecisions\n\n• Ship on Friday`));

  await open();
  await page.click("#settings-modal .export-share-to summary");
  await page.click("#settings-modal [data-export-action='mail']");
  await page.waitForSelector("#settings-modal", { state: "hidden" });
  const mail = (await requests(page, "share.open-external"))[1].url;
  assert.ok(mail.startsWith("mailto:?subject=Review%20%3Cimg"));

  await open();
  await page.click("#settings-modal [data-export-action='copy']");
  await page.waitForSelector("#settings-modal", { state: "hidden" });
  assert.match((await requests(page, "share.copy-text"))[0].text, /^Decisions\n\n• Ship on Friday/);
  assert.equal(await toast(page), "Copied to clipboard");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the group bot's replies and the share link", async () => {
  const page = await openPage({ "share.group-summary": [{ result: "address" }, { result: "size" }, { result: "later" }, { reject: "boom" }, { result: "sent" }],
    "share.cloud": { hold: true }, "share.copy-text": { result: true },
    "share.service.get": { result: { url: "https://share.example/api", source: "setting", valid: true } } });
  await page.evaluate((meeting) => openMeetingExport(meeting), MEETING);
  await page.waitForSelector("#settings-modal .export-hub");
  await page.click("#settings-modal .export-share-to summary");
  const expected = ["Enter a Feishu or Lark bot webhook URL.", "Summary exceeds the bot limit. Share it as a file.",
    "Delivery unconfirmed. Check the chat and bot settings.", "Delivery unconfirmed. Check the chat and bot settings.", "Sent to group"];
  for (const [index, status] of expected.entries()) {
    await page.fill("#settings-modal [data-export-group-address]", "  https://open.feishu.cn/open-apis/bot/v2/hook/abc  ");
    await page.click("#settings-modal [data-export-action='group']");
    await page.waitForFunction((count) => window.__fakeShell.requests.filter((r) => r.channel === "share.group-summary").length === count, index + 1);
    await page.waitForFunction((text) => document.querySelector("#settings-modal [data-export-group-status]").textContent === text, status);
  }
  assert.equal(await page.inputValue("#settings-modal [data-export-group-address]"), "");
  assert.deepEqual((await requests(page, "share.group-summary"))[0], { meeting_id: "m1", address: "https://open.feishu.cn/open-apis/bot/v2/hook/abc" });
  await page.evaluate(() => MurlexSettings.close());

  await page.evaluate((meeting) => openMeetingShare(meeting), MEETING);
  await page.waitForSelector("#settings-modal .share-link");
  assert.equal(await page.textContent("#settings-modal .share-link-title"), TITLE);
  assert.equal(await page.textContent("#settings-modal .share-link-parts"), "Transcript · Meeting notes · Cause diagram");
  assert.equal(await page.inputValue("#settings-modal [data-share-days]"), "7");
  await page.selectOption("#settings-modal [data-share-days]", "15");
  await page.check("#settings-modal [data-share-protect]");
  await page.click("#settings-modal [data-share-action='create']");
  assert.equal(await page.evaluate(() => document.activeElement.matches("[data-share-password]")), true);
  assert.deepEqual(await requests(page, "share.cloud"), []);
  await page.fill("#settings-modal [data-share-password]", "s3cret");
  await page.click("#settings-modal [data-share-action='create']");
  await page.waitForFunction(() => document.querySelector("#settings-modal [data-share-status]").textContent === "Uploading…");
  assert.equal(await page.isDisabled("#settings-modal [data-share-days]"), true);
  assert.deepEqual(await requests(page, "share.cloud"), [{ meeting_id: "m1", days: 15, language: "en", password: "s3cret" }]);
  await page.evaluate(() => window.__fakeShell.release("share.cloud", { result: { url: "https://share.example/s/1", expiresAt: 1790000000 } }));
  await page.waitForSelector("#settings-modal [data-share-url]");
  assert.equal(await page.inputValue("#settings-modal [data-share-url]"), "https://share.example/s/1");
  assert.match(await page.textContent("#settings-modal [data-share-status]"), /^Expires .*2026/);
  assert.equal(await page.isVisible("#settings-modal [data-share-action='create']"), false);
  await page.click("#settings-modal [data-share-action='copy']");
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "Copied to clipboard");
  // Changing an input clears the result.
  await page.selectOption("#settings-modal [data-share-days]", "3");
  await page.waitForSelector("#settings-modal [data-share-action='create']");
  // Without a share service the status says so in the interface language.
  await page.evaluate(() => window.__fakeShell.setFixture("share.cloud", { result: { __murlex_error: { code: "error.share.not_configured", detail: "No share service is configured" } } }));
  await page.click("#settings-modal [data-share-action='create']");
  await page.waitForFunction(() => document.querySelector("#settings-modal [data-share-status]").textContent
    === "No share service is set up, so share links cannot be created yet.");
  assert.equal(await page.isDisabled("#settings-modal [data-share-action='create']"), false);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("batch export with one failure retries only that meeting; fewer paths than meetings stay unconfirmed", async () => {
  const meetings = [record("a", "Alpha <b>", 3), record("b", "Beta", 2), record("c", "Gamma", 1)];
  const page = await openPage({
    "app.initialize": { result: { models: [], meetings, workspaces: [], speaker_profiles: [], device: { weak: false } } },
    "meeting.export-many": [
      { result: { results: [{ meeting_id: "a", path: "/out/a.pdf" }, { meeting_id: "b", error: "The meeting has no notes to export" }, { meeting_id: "c", path: "/out/c.pdf" }] } },
      { result: { results: [{ meeting_id: "b", path: "/out/b.pdf" }] } },
    ],
  });
  await page.waitForFunction(() => document.querySelectorAll(".meeting-list .meeting-row").length === 3);
  await page.click("#meeting-selection-toggle");
  for (const title of ["Alpha", "Beta", "Gamma"]) await page.click(`.meeting-row:has-text("${title}")`);
  await page.click("[data-batch='export']");
  await page.waitForSelector("#settings-modal .batch-export");
  assert.equal(await page.textContent("#settings-modal #settings-modal-title"), "Choose export format");
  assert.deepEqual(await page.$$eval("#settings-modal [data-batch-format]", (buttons) => buttons.map((b) => b.textContent)),
    ["Markdown.md", "TXT.txt", "JSON.json", "SRT.srt", "DOCX.docx", "PDF.pdf"]);
  await page.selectOption("#settings-modal [data-batch-content]", "notes");
  assert.deepEqual(await page.$$eval("#settings-modal [data-batch-format]", (buttons) => buttons.map((b) => b.dataset.batchFormat)), ["md", "pdf", "docx", "txt"]);
  await page.click("#settings-modal [data-batch-format='pdf']");
  await page.waitForSelector("#settings-modal .batch-results");
  assert.deepEqual(await requests(page, "meeting.export-many"), [{ meeting_ids: ["a", "b", "c"], format: "pdf", content: "notes", filename_prefix: "[Meeting notes]" }]);
  const lines = () => page.$$eval("#settings-modal .batch-result", (rows) => rows.map((row) => row.textContent.replace(/\s+/g, " ").trim()));
  assert.equal(await page.textContent("#settings-modal #settings-modal-title"), "Export results");
  assert.deepEqual(await lines(), ["Alpha <b>Exported", "BetaAction failed · The meeting has no notes to export", "GammaExported"]);
  assert.equal(await page.textContent("#settings-modal [data-results-count]"), "Completed 2 / 3");
  await page.click("#settings-modal [data-results-action='retry']");
  await page.waitForFunction(() => document.querySelector("#settings-modal [data-results-count]")?.textContent === "Completed 3 / 3");
  assert.deepEqual((await requests(page, "meeting.export-many"))[1].meeting_ids, ["b"]);
  assert.equal(await page.isVisible("#settings-modal [data-results-action='retry']"), false);
  await page.click("#settings-modal [data-results-action='close']");

  // A reply that lists fewer paths than meetings confirms none of them; a failure says so.
  await page.evaluate(() => window.__fakeShell.setFixture("meeting.export-many", { result: { paths: ["/out/one.srt"] } }));
  await page.evaluate((list) => exportSelectedMeetings("srt", "transcript", list), meetings);
  await page.waitForSelector("#settings-modal .batch-results");
  assert.deepEqual(await lines(), ["Alpha <b>Result unconfirmed", "BetaResult unconfirmed", "GammaResult unconfirmed"]);
  assert.equal((await requests(page, "meeting.export-many")).at(-1).filename_prefix, "[Captions]");
  await page.evaluate(() => window.__fakeShell.setFixture("meeting.export-many", { result: { __murlex_error: { code: "error.meeting_not_found", detail: "x" } } }));
  await page.evaluate((list) => exportSelectedMeetings("md", "notes", list), meetings);
  await page.waitForFunction(() => /Result unconfirmed · /.test(document.querySelector("#settings-modal [data-results-subtitle]")?.textContent || ""));
  assert.equal(await page.isVisible("#settings-modal [data-results-action='retry']"), false);
  assert.deepEqual(page.errors, []);
  await page.close();
});
