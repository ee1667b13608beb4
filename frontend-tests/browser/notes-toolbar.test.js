// The detail notes editor against the real control service: the toolbar's link and image tools
// are drawn with the page's own icons, and an image pasted from the clipboard is stored by the
// service and lands in the notes.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { seedMeeting } = require("../../control/tests/processing-helpers");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MEETING_ID = "0f2d3c4b-5a69-4788-9a0b-1c2d3e4f5a6b";
// A 1×1 PNG.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

async function openNotesEditor(service, language) {
  const page = await openMainPage(service, browser, { storage: { "murlex-language": language } });
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: browser.server.origin });
  await page.click(`.library-panel .meeting-row[data-meeting-id="${MEETING_ID}"] .meeting-row-heading`);
  await page.waitForFunction((id) => currentMeetingDetail && currentMeetingDetail.id === id, MEETING_ID);
  await page.click("#detail-view [role='tab'][data-detail-document='notes']");
  await page.click("#detail-view [data-detail-edit='notes']");
  await page.waitForSelector("#detail-view .notes-toolbar");
  return page;
}

for (const [language, labels] of [["en", ["Insert link", "Insert image"]], ["zh", ["插入链接", "插入图片"]]]) {
  test(`the link and image tools show the page's line icons with their names (${language})`, async () => {
    const service = await startService({ prepare: (dataDir) => seedMeeting(dataDir, { id: MEETING_ID, title: "Design", segments: [] }) });
    try {
      const page = await openNotesEditor(service, language);
      const tools = await page.$$eval("#detail-view .notes-toolbar [data-note-command='link'], #detail-view .notes-toolbar [data-note-command='image']", (nodes) => nodes.map((node) => {
        const icon = node.querySelector("svg.interface-icon");
        const box = icon ? icon.getBoundingClientRect() : { width: 0, height: 0 };
        return { label: node.getAttribute("aria-label"), icon: icon && icon.dataset.icon, text: node.textContent.trim(), drawn: box.width > 0 && box.height > 0 && icon.querySelectorAll("path, circle, rect, polyline, line").length > 0 };
      }));
      assert.deepEqual(tools, [
        { label: labels[0], icon: "link", text: "", drawn: true },
        { label: labels[1], icon: "upload", text: "", drawn: true },
      ]);
      // Pressing the image tool opens the image chooser.
      const chooser = page.waitForEvent("filechooser");
      await page.click("#detail-view .notes-toolbar [data-note-command='image']");
      assert.equal((await chooser).isMultiple(), false);
      assert.deepEqual(page.errors, []);
    } finally {
      await service.close();
    }
  });
}

test("an image pasted from the clipboard is stored for the meeting and saved in its notes", async () => {
  const service = await startService({ prepare: (dataDir) => seedMeeting(dataDir, { id: MEETING_ID, title: "Design", segments: [] }) });
  try {
    const page = await openNotesEditor(service, "en");
    // The user copied a picture elsewhere.
    await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      await navigator.clipboard.write([new ClipboardItem({ "image/png": new Blob([bytes], { type: "image/png" }) })]);
    }, PNG);
    await page.click("#detail-view .notes-editor [contenteditable='true']");
    await page.keyboard.press("Control+V");
    // (The note-image address is the host's own scheme: the browser cannot draw it, only hold it.)
    await page.waitForSelector("#detail-view .notes-editor [contenteditable='true'] img", { state: "attached" });
    const saved = service.sent.filter((entry) => entry.channel === "meeting.note-image.save");
    assert.equal(saved.length, 1);
    assert.equal(saved[0].payload.meeting_id, MEETING_ID);
    const src = await page.getAttribute("#detail-view .notes-editor [contenteditable='true'] img", "src");
    const match = new RegExp(`^murlex-note://${MEETING_ID}/([0-9a-f-]{36}\\.png)$`).exec(src);
    assert.ok(match, src);
    // The service keeps the picture's bytes in the meeting's folder.
    const stored = fs.readdirSync(path.join(service.dataDir, "recordings", MEETING_ID), { recursive: true }).map(String);
    assert.ok(stored.some((name) => name.endsWith(match[1])), stored.join(", "));

    await page.click("#detail-view [data-detail-save='notes']");
    await page.waitForFunction(() => uiData.detail.notesSaveState === "saved" && !uiData.detail.notesEditing);
    const notes = (await service.request("meeting.get", { meeting_id: MEETING_ID })).notes;
    assert.equal(notes.trim(), `![](murlex-note://${MEETING_ID}/${match[1]})`);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});

// Text typed after an inline code span leaves the span: the caret is taken to the span's end by
// End, by the right arrow, or is there when an input method composes.
for (const [how, leave, type] of [
  ["End", "End", (page) => page.keyboard.type(" then see [docs](https://example.com/docs)")],
  ["the right arrow", "ArrowRight", (page) => page.keyboard.type(" then see [docs](https://example.com/docs)")],
  ["an input method", "End", async (page) => {
    // The first characters after the span come from a composition.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "，", selectionStart: 1, selectionEnd: 1 });
    await cdp.send("Input.insertText", { text: "，" });
    await cdp.detach();
    await page.keyboard.type(" then see [docs](https://example.com/docs)");
  }],
]) {
  test(`text typed after inline code (caret moved there by ${how}) is stored outside the code`, async () => {
    const service = await startService({ prepare: (dataDir) => seedMeeting(dataDir, { id: MEETING_ID, title: "Design", segments: [] }) });
    try {
      const page = await openNotesEditor(service, "en");
      const surface = "#detail-view .notes-editor [contenteditable='true']";
      await page.click(surface);
      await page.keyboard.type("Run npm test");
      for (let i = 0; i < "npm test".length; i += 1) await page.keyboard.press("Shift+ArrowLeft");
      await page.click("#detail-view .notes-toolbar [data-note-command='code']");
      assert.equal(await page.textContent(`${surface} code`), "npm test");
      await page.keyboard.press(leave);
      await type(page);
      // Still one code span holding only the command.
      assert.deepEqual(await page.$$eval(`${surface} code`, (nodes) => nodes.map((n) => n.textContent)), ["npm test"]);

      await page.click("#detail-view [data-detail-save='notes']");
      await page.waitForFunction(() => uiData.detail.notesSaveState === "saved" && !uiData.detail.notesEditing);
      const notes = (await service.request("meeting.get", { meeting_id: MEETING_ID })).notes.trim();
      const comma = how === "an input method" ? "，" : "";
      assert.equal(notes, `Run \`npm test\`${comma} then see [docs](https://example.com/docs)`);
      // The saved notes show a working link after the code.
      assert.equal(await page.textContent("#detail-view .detail-notes-body code"), "npm test");
      assert.equal(await page.getAttribute("#detail-view .detail-notes-body a[href='https://example.com/docs']", "href"), "https://example.com/docs");
      assert.deepEqual(page.errors, []);
    } finally {
      await service.close();
    }
  });
}
