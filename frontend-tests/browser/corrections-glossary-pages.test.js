// Find and replace on live notes and rendered notes, "Translate again", editing the detail
// transcript, the glossary library and the workspace vocabulary in headless Chromium over the
// fake host: what reaches the service, what stays locked or local, and that texts from meetings
// and the service are never read as markup.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const { HOSTILE, meeting, seg, controlError, requests, openMeetingPage } = require("../harness/meeting-fixtures");

async function openApp(fixtures) {
  return openMeetingPage(browser, { fixtures });
}

// The live view's notes editor holding the notes the service confirmed.
async function openLiveNotes(page, notes) {
  await page.evaluate(async (text) => {
    window.murlexClient.liveMeetingId = () => "m1";
    await showView("live");
    setLiveNotesMarkdown(text);
    liveNotesState.base = text;
    liveNotesState.baseline = text;
  }, notes);
}
const liveNotesShown = (page) => page.evaluate(() => [liveNotesLocked(), document.querySelector("#live-view .notes-rich").getAttribute("contenteditable") === "false", liveNotesEditor.getMarkdown(), liveNotesState.base]);

test("live notes: replaced under a lock from the editor's text; a stored text that moved on is a conflict, nothing sent", async () => {
  const notes = "Ship the api today; the api docs follow";
  const stored = meeting([], { status: "recording", notes });
  const replaced = meeting([], { status: "recording", notes: "Ship the REST today; the api docs follow", correction: { ...stored.correction, document_undo_counts: { notes: 1, summary: 0 } } });
  const page = await openApp({
    "meeting.get": { result: stored },
    "segment.correction": { hold: true },
  });
  await openLiveNotes(page, notes);
  await page.focus("#live-view .notes-rich");
  await page.keyboard.press("Control+Shift+H");
  await page.waitForSelector("#correction-panel:not([hidden]) input[name=find]");
  await page.fill("#correction-panel input[name=find]", "api");
  await page.fill("#correction-panel input[name=replacement]", "REST");
  assert.equal(await page.textContent(".correction-count"), "2 matches");
  await page.click('[data-correction-select="1"]');
  await page.click("[data-correction-submit]");
  // While the service works the notes are locked (also for the capsule) and the button says so.
  await page.waitForFunction(() => window.__fakeShell.heldCount("segment.correction") === 1);
  assert.deepEqual(await page.evaluate(() => [liveNotesLocked(), document.querySelector("#live-view .notes-rich").getAttribute("contenteditable"),
    document.querySelector("[data-correction-submit]").textContent]), [true, "false", "Replacing…"]);
  const [sent] = await requests(page, "segment.correction");
  assert.deepEqual(sent, { action: "replace", meeting_id: "m1", find: "api", scope: "notes", replacement: "REST", future: false, document: { text: notes, occurrences: [0] } });
  await page.evaluate((result) => window.__fakeShell.release("segment.correction", { result }), replaced);
  await page.waitForSelector("#correction-panel", { state: "hidden" });
  assert.deepEqual(await liveNotesShown(page),
    [false, false, "Ship the REST today; the api docs follow", "Ship the REST today; the api docs follow"]);
  assert.deepEqual(await requests(page, "meeting.update"), [], "the editor already matched the stored notes");

  // The user typed more, then the stored notes changed elsewhere (the capsule): a conflict.
  await page.click("#live-view .notes-rich");
  await page.keyboard.press("Control+End");
  await page.keyboard.type("; api tests");
  await page.evaluate(() => window.__fakeShell.setFixture("meeting.get", { result: { id: "m1", status: "recording", notes: "Written in the capsule", segments: [], current_segments: [], correction: { rules: [], undo_count: 0, document_undo_counts: { notes: 1, summary: 0 }, summary_stale: false, stale_translations: [], highlights: {} } } }));
  await page.evaluate(() => openCorrection("api", false, "notes"));
  await page.waitForSelector("#correction-panel:not([hidden]) input[name=find]");
  await page.fill("#correction-panel input[name=replacement]", "REST");
  await page.click("[data-correction-submit]");
  await page.waitForFunction(() => /Replacement failed/.test(document.querySelector(".correction-error")?.textContent || ""));
  assert.equal(await page.textContent(".correction-error"), "Replacement failed; your input is retained · The matches changed. Review them and try again.");
  assert.equal((await requests(page, "segment.correction")).length, 1, "nothing sent over the changed notes");
  assert.deepEqual(await requests(page, "meeting.update"), [], "the editor's text is not written over them");
  assert.equal(await page.evaluate(() => liveNotesLocked()), false);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("notes and summary matches: a Markdown context reads as rendered; Translate again translates the stored transcript", async () => {
  const rows = [seg("s1", "REST one", 0), seg("s2", "REST two", 2000)];
  const record = meeting(rows, {
    notes: `# Plan for **api** rollout\nplain api line ${HOSTILE}`, target_language: "es",
    correction: { rules: [], undo_count: 1, document_undo_counts: { notes: 0, summary: 0 }, summary_stale: true, stale_translations: ["s1"], highlights: { s1: "REST" } },
  });
  const page = await openApp({
    "meeting.get": { result: record },
    "translation.generate": { result: { meeting_id: "m1", segment_id: "s1", translation: "uno" } },
  });
  await page.click(".meeting-list .meeting-row");
  await page.waitForFunction(() => typeof currentMeetingDetail === "object" && currentMeetingDetail && currentMeetingDetail.id === "m1");
  // The tab bar's "Find and replace" opens the panel on the shown document.
  await page.click("#detail-view [data-detail-document='notes']");
  await page.click("#detail-view .detail-tabbar [data-correction-open=notes]");
  await page.waitForSelector("#correction-panel:not([hidden]) input[name=find]");
  await page.fill("#correction-panel input[name=find]", "api");
  await page.waitForSelector("#correction-panel .correction-context");
  const contexts = await page.evaluate(() => Array.from(document.querySelectorAll(".correction-context")).map((node) => [node.textContent, node.querySelector("mark").textContent]));
  assert.deepEqual(contexts, [
    ["Plan for api rollout plain api line <img src=x onerror=…", "api"],
    ["…lan for api rollout plain api line <img src=x onerror=window.__pwned=1>", "api"],
  ], "read as rendered: no # or ** around the match, markup in the notes stays text");
  // Another document closes the panel.
  await page.click("#detail-view [data-detail-document='transcript']");
  await page.waitForSelector("#correction-panel", { state: "hidden" });

  // The stale notice offers Translate again: the record is read and every segment sent.
  const feedback = "#detail-panel-transcript [data-correction-feedback=transcript]";
  assert.equal(await page.textContent(`${feedback} .correction-stale`), "Text updated; existing translations and summary need updating.");
  assert.deepEqual(await page.$$eval(`${feedback} button`, (buttons) => buttons.map((b) => b.textContent)), ["Undo", "Translate again", "View summary"]);
  const before = (await requests(page, "meeting.get")).length;
  await page.click(`${feedback} [data-correction-translate]`);
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "translation.generate").length === 2);
  assert.ok((await requests(page, "meeting.get")).length > before, "the record is read first");
  const sent = await requests(page, "translation.generate");
  assert.deepEqual(sent.map((p) => [p.segment_id, p.target_language, p.segment.text]), [["s1", "es", "REST one"], ["s2", "es", "REST two"]]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("detail transcript editing: rows checked before sending, the previewed versions sent, unsaved edits settled before leaving", async () => {
  const rows = [{ ...seg("s1", "helo wrld", 0), revision: 2 }, seg("s2", "fine as is", 2000), seg("s3", "third", 4000)];
  const saved = meeting([{ ...rows[0], text: "hello world", revision: 3, user_edited: true }, rows[1], rows[2]]);
  const page = await openApp({
    "meeting.get": { result: meeting(rows) },
    "segment.text": [controlError("error.transcript_conflict"), { result: saved }],
  });
  await page.click(".meeting-list .meeting-row");
  await page.waitForFunction(() => typeof currentMeetingDetail === "object" && currentMeetingDetail && currentMeetingDetail.id === "m1");
  await page.click("#detail-view [data-detail-document='transcript']");
  await page.click("#detail-view [data-detail-edit=transcript]");
  await page.waitForSelector('#detail-panel-transcript .segment-text-field[data-segment-field="s1"]');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("data-segment-field")), "s1", "the first field has the focus");
  const status = () => page.textContent("#detail-view .transcript-edit-status");
  assert.equal(await status(), "Unchanged");
  // Typing marks the row; typing the stored text back clears the mark.
  await page.fill('[data-segment-field="s2"]', "fine as is!");
  assert.equal(await status(), "Modified · Not saved");
  assert.equal(await page.$eval('[data-segment-field="s2"]', (f) => Boolean(f.closest(".segment-body").querySelector(".segment-modified"))), true);
  await page.fill('[data-segment-field="s2"]', "fine as is ");
  assert.equal(await status(), "Unchanged", "trimmed text equal to the stored one");
  // An emptied row is refused locally with its own error, nothing sent.
  await page.fill('[data-segment-field="s1"]', "   ");
  await page.click("#detail-view [data-detail-save=transcript]");
  await page.waitForSelector("#detail-panel-transcript .segment-field-error");
  assert.equal(await page.textContent("#detail-panel-transcript .segment-field-error"), "Subtitle text cannot be empty");
  assert.deepEqual(await requests(page, "segment.text"), []);
  // A conflict keeps the typed text and says so; the retry sends the version the edit started from.
  await page.fill('[data-segment-field="s1"]', "hello world");
  await page.click("#detail-view [data-detail-save=transcript]");
  await page.waitForFunction(() => document.querySelector("#detail-view .transcript-edit-status")?.dataset.saveState === "failed");
  assert.equal(await page.inputValue('[data-segment-field="s1"]'), "hello world");
  assert.equal(await page.textContent("#toast .toast-message"), "Could not save: The matches changed. Review them and try again.");
  // Leaving the meeting now asks first; "Keep editing" stays.
  const leaving = page.evaluate(() => settleCorrectionDraft());
  await page.waitForSelector(".correction-keep-dialog");
  await page.click('.correction-keep-dialog [data-keep="keep"]');
  assert.equal(await leaving, false);
  assert.equal(await page.evaluate(() => uiData.detail.transcriptEditing), true);
  // "Save and continue" saves and lets the user move on.
  const again = page.evaluate(() => settleCorrectionDraft());
  await page.waitForSelector(".correction-keep-dialog");
  await page.click('.correction-keep-dialog [data-keep="save"]');
  assert.equal(await again, true);
  const sent = await requests(page, "segment.text");
  assert.equal(sent.length, 2);
  assert.deepEqual(sent[1], { meeting_id: "m1", segments: [{ segment_id: "s1", text: "hello world", expected: { text: "helo wrld", version: "live", revision: 2 } }] });
  assert.equal(await page.evaluate(() => uiData.detail.transcriptEditing), false);
  assert.equal(await page.textContent('#detail-panel-transcript [data-segment-id="s1"] .segment-text'), "hello world");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("glossary library: delete asked in place, sensitivity by keyboard, a prompt redrawn in a new language keeps the typed values", async () => {
  const mention = { meeting_id: "m1", original: "A S R", name: null, meaning: "", scope: "", suggestion: "ASR", suggestion_meaning: "", reason: "", title: "Weekly", workspace_id: "" };
  const state = {
    entries: [{ name: "RAG", meaning: "检索增强生成（RAG）先检索相关信息，再用它来支撑模型的回答。", scope: "" }, { name: HOSTILE, meaning: HOSTILE, scope: "" }],
    mentions: [mention], regeneration: [], scanning: [], settings: { enabled: true, sensitivity: "balanced" },
  };
  const page = await openApp({
    "glossary.list": { result: state },
    "glossary.source": { result: { text: "we use A S R daily", start_ms: 12000 } },
    "glossary.update": { result: true },
  });
  await page.waitForFunction(() => document.querySelector("#open-glossary .glossary-badge")?.textContent === "1");
  await page.click("#open-glossary");
  await page.waitForSelector(".glossary-library");
  await page.click('.glossary-library [data-glossary-scope=""]');
  await page.waitForSelector(".glossary-entries");
  assert.deepEqual(await page.$$eval(".glossary-entries li span", (spans) => spans.map((s) => s.textContent)),
    ["Retrieval-augmented generation (RAG) retrieves relevant information, then uses it to support the model’s response.", HOSTILE],
    "the stock definition is shown translated, others as stored");
  // Delete asks inside the list; Cancel sends nothing, Delete sends the term's scope and name.
  await page.click('[data-glossary-delete="1"]');
  assert.equal(await page.textContent(".glossary-delete-ask"), "Delete this term and its aliases? The original meeting text will be kept.");
  await page.click("[data-glossary-delete-cancel]");
  assert.equal(await page.$(".glossary-delete-ask"), null);
  await page.click('[data-glossary-delete="1"]');
  await page.click("[data-glossary-delete-confirm]");
  await page.waitForFunction(() => window.__fakeShell.requests.some((r) => r.channel === "glossary.update"));
  assert.deepEqual(await requests(page, "glossary.update"), [{ action: "delete", workspace_id: "", name: HOSTILE }]);

  // The sensitivity group: End, Home and a wrapping ArrowLeft each select and save.
  await page.waitForSelector('.glossary-sensitivity input[value="balanced"]:not([disabled])');
  await page.focus('.glossary-sensitivity input[value="balanced"]');
  for (const key of ["End", "Home", "ArrowLeft"]) {
    await page.keyboard.press(key);
    await page.waitForSelector(".glossary-sensitivity input:not([disabled])");
  }
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "glossary.update").length === 4);
  assert.deepEqual((await requests(page, "glossary.update")).slice(1).map((p) => [p.action, p.sensitivity, p.enabled]),
    [["settings", "high", true], ["settings", "low", true], ["settings", "high", true]]);

  // A manual prompt, typed into, then a new language: the texts change, the input stays.
  await page.click('.glossary-library [data-glossary-scope="pending"]');
  await page.click("[data-glossary-ask]");
  await page.waitForSelector("#glossary-prompt .glossary-excerpt");
  await page.fill("#glossary-prompt input[name=name]", "ASR engine");
  await page.selectOption("#glossary-prompt select[name=scope]", "");
  await page.fill("#glossary-prompt textarea[name=meaning]", "Speech to text");
  await page.evaluate(() => applyLanguage("de"));
  await page.waitForFunction(() => /^Bedeutet/.test(document.querySelector("#glossary-prompt .glossary-question")?.textContent || ""));
  const redrawn = await page.evaluate(() => ({
    question: document.querySelector("#glossary-prompt .glossary-question").textContent,
    name: document.querySelector("#glossary-prompt input[name=name]").value,
    meaning: document.querySelector("#glossary-prompt textarea[name=meaning]").value,
    scope: document.querySelector("#glossary-prompt select[name=scope]").value,
    focused: document.activeElement.name,
    excerpt: document.querySelector("#glossary-prompt .glossary-excerpt mark")?.textContent,
  }));
  assert.deepEqual([redrawn.name, redrawn.meaning, redrawn.scope, redrawn.focused, redrawn.excerpt], ["ASR engine", "Speech to text", "", "meaning", "A S R"]);
  // Enter in the definition submits the prompt.
  await page.press("#glossary-prompt textarea[name=meaning]", "Enter");
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "glossary.update").length === 5);
  assert.deepEqual((await requests(page, "glossary.update"))[4], { action: "resolve", meeting_id: "m1", original: "A S R", workspace_id: "", name: "ASR engine", meaning: "Speech to text" });
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("workspace vocabulary: escaped terms, hotword models named, edit keeps the misheard term, delete confirmed then sent", async () => {
  const terms = [{ wrong: HOSTILE, correct: "Acme", post_replace: true, hotword: false }];
  const page = await openApp({
    "workspace.terms": { result: terms },
    "workspace.term.save": [{ result: [...terms, { wrong: "Zefir", correct: "Zephyr", post_replace: false, hotword: true }] }, { result: [] }],
  });
  await page.evaluate(() => {
    modelCatalog = [
      { id: "nano", name: "Nano <b>", kind: "funasr-nano" }, { id: "old", name: "Old", kind: "qwen3", retired: true },
      { id: "w", name: "Whisper", kind: "whisper" },
    ];
    window.__anchor = document.body.appendChild(document.createElement("button"));
    openWorkspaceTerms("w1", window.__anchor);
  });
  await page.waitForSelector(".workspace-terms-popover [data-term-edit]");
  assert.equal(await page.textContent(".workspace-terms-popover [data-term-edit]"), `${HOSTILE} → Acme`);
  assert.equal(await page.$eval(".workspace-terms-popover input[name=hotword]", (box) => box.closest("label").title), "Nano <b>",
    "the tooltip names the current models that take hotwords");
  // A new term: trimmed texts and the options.
  await page.fill(".workspace-terms-popover input[name=wrong]", "  Zefir ");
  await page.fill(".workspace-terms-popover input[name=correct]", "Zephyr ");
  await page.check(".workspace-terms-popover input[name=hotword]");
  await page.click('.workspace-terms-popover button[type=submit]');
  await page.waitForSelector('.workspace-terms-popover [data-term-edit="1"]');
  assert.deepEqual((await requests(page, "workspace.term.save"))[0], { workspace_id: "w1", wrong: "Zefir", correct: "Zephyr", post_replace: false, hotword: true });
  // Editing an existing term: the misheard text is read-only; Delete asks first.
  await page.click('.workspace-terms-popover [data-term-edit="1"]');
  assert.equal(await page.$eval(".workspace-terms-popover input[name=wrong]", (field) => field.readOnly), true);
  await page.click(".workspace-terms-popover [data-term-delete]");
  await page.waitForSelector("[data-confirm-accept]");
  assert.match(await page.textContent(".settings-modal, #settings-modal, [role=dialog]:has([data-confirm-accept])"), /Zefir → Zephyr · Removing this entry disables its rules\./);
  assert.equal((await requests(page, "workspace.term.save")).length, 1, "nothing removed before the confirmation");
  await page.click("[data-confirm-accept]");
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "workspace.term.save").length === 2);
  assert.deepEqual((await requests(page, "workspace.term.save"))[1], { workspace_id: "w1", wrong: "Zefir", remove: true });
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});
