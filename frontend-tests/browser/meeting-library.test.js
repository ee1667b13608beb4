// The meeting library and workspaces in headless Chromium over the fake host: the list cache, the
// search (debounce, stale replies, highlighting, escaping), batch operations with one failure,
// rename, opening meetings, and workspace navigation, dialog, assignment and deletion.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { pageTasks } = require("../harness/settle");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const record = (id, title, extra = {}) => ({
  id, title, created_at: "2026-03-0" + (extra.day || 1) + "T09:00:00.000Z", duration_ms: 1800000, status: "complete",
  workspace_id: "", tags: [], speaker_count: 0, has_summary: false, is_example: false, deleted_at: null, ...extra,
});
const initialize = (meetings, workspaces = []) => ({
  result: { models: [], meetings, workspaces, speaker_profiles: [], device: { weak: false } },
});
const controlError = (code) => ({ result: { __murlex_error: { code, detail: "test" } } });

async function openLibrary(options = {}, from = browser) {
  const page = await from.open({ ...options, storage: { "murlex-language": "en", "murlex-onboarding-complete": "true", ...(options.storage || {}) } });
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  if (!options.keepSplash) {
    await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
    await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
  }
  return page;
}
const rowTitles = (page) => page.$$eval(".meeting-list .meeting-row:not([hidden])", (rows) => rows
  .filter((row) => !row.closest("[hidden]")).map((row) => row.querySelector(".meeting-row-title")?.textContent));
const requests = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);

test("the list cache is shown before the service answers only while it is fresh", async (t) => {
  const item = { id: "c1", title: "Cached meeting", createdAt: "2026-03-01T09:00:00.000Z", durationMs: 60000, statusCode: "complete",
    workspaceId: "", workspace: null, tags: [], deleted: false, isExample: false, exampleLocale: "", hasSummary: false, speakerCount: 0 };
  for (const [label, age, shown] of [["fresh", 60 * 1000, true], ["older than five minutes", 6 * 60 * 1000, false]]) {
    await t.test(label, async () => {
      const storage = { "murlex-meetings-v1": JSON.stringify({ savedAt: Date.now() - age, meetings: [item] }) };
      const page = await openLibrary({ storage, keepSplash: true, fixtures: { "app.initialize": { hold: true } } });
      assert.deepEqual(await rowTitles(page), shown ? ["Cached meeting"] : []);
      // Every render writes the cache again: a stale one is gone before that.
      const kept = await page.evaluate(() => JSON.parse(localStorage.getItem("murlex-meetings-v1") || "{}").meetings || []);
      assert.deepEqual(kept.map((m) => m.id), shown ? ["c1"] : []);
      await page.evaluate((meetings) => window.__fakeShell.release("app.initialize", meetings),
        initialize([record("a", "From the service"), record("gone", "Deleted", { deleted_at: "2026-03-02T00:00:00.000Z" })]));
      await page.waitForFunction(() => document.querySelector(".meeting-list .meeting-row-title")?.textContent === "From the service");
      // The list written back (once the start-up lists have settled) holds the non-deleted items only.
      await page.waitForFunction(() => JSON.parse(localStorage.getItem("murlex-meetings-v1") || "{}").meetings?.some((m) => m.id === "a"));
      const cached = await page.evaluate(() => JSON.parse(localStorage.getItem("murlex-meetings-v1")));
      assert.deepEqual(cached.meetings.map((m) => m.id), ["a"]);
      assert.ok(Math.abs(cached.savedAt - Date.now()) < 60000);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

test("search: one request 160 ms after the last keystroke, stale replies dropped, matches escaped and highlighted", async (t) => {
  const matches = [
    { id: "m1", title: "xABxab <img src=x onerror=window.__pwned=1>", created_at: "2026-03-01T09:00:00.000Z", duration_ms: 120000,
      snippets: [{ speaker_name: "Ab <b>", text: "the <i>budget</i> is ab-normal", matched_term: "budget" }] },
    { id: "m2", title: "Only in title ab", created_at: "2026-03-02T09:00:00.000Z", duration_ms: 0, snippets: [] },
  ];
  // The pause is counted on the page's fake clock (a browser of its own: the clock belongs to the
  // browser context).
  const clocked = await launch();
  t.after(() => clocked.close());
  const page = await openLibrary({ fixtures: { "meeting.search": { result: matches } }, clock: { time: new Date("2026-03-01T09:00:00Z") } }, clocked);
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  // Three keystrokes 50 ms apart: one request, for the final text, 160 ms after the last.
  for (const [index, value] of ["a", "ab", "abx"].entries()) {
    if (index) await page.clock.runFor(50);
    await page.fill("#meeting-search", value);
  }
  await page.clock.runFor(159);
  await pageTasks(page);
  assert.deepEqual(await requests(page, "meeting.search"), [], "nothing before the pause");
  await page.clock.runFor(1);
  await page.waitForSelector("#search-results:not([hidden]) .search-option");
  assert.deepEqual(await requests(page, "meeting.search"), [{ query: "abx" }]);
  await page.clock.resume();
  await page.fill("#meeting-search", "ab");
  await page.waitForFunction(() => window.__fakeShell.channels().filter((c) => c === "meeting.search").length === 2);
  const shown = await page.evaluate(() => ({
    marks: Array.from(document.querySelectorAll(".search-option:first-child .search-option-title mark")).map((mark) => mark.textContent),
    title: document.querySelector(".search-option-title").textContent,
    images: document.querySelectorAll("#search-results img, #search-results b, #search-results i").length,
    snippet: Array.from(document.querySelectorAll(".search-snippet-text mark")).map((mark) => mark.textContent),
    speaker: document.querySelector(".search-speaker").textContent,
    titleOnly: document.querySelectorAll(".search-title-match").length,
    count: document.querySelector(".search-count").textContent,
    pwned: window.__pwned,
  }));
  assert.deepEqual(shown, {
    marks: ["AB", "ab"], title: "xABxab <img src=x onerror=window.__pwned=1>", images: 0, snippet: ["budget"],
    speaker: "Ab <b>", titleOnly: 1, count: "2 results", pwned: undefined,
  });
  assert.equal(await page.evaluate(() => highlightSearchMatch("<x>", "")), "&lt;x&gt;");

  // A reply that arrives after the field was cleared is not shown.
  await page.evaluate(() => window.__fakeShell.setFixture("meeting.search", { hold: true }));
  await page.fill("#meeting-search", "budget");
  await page.waitForFunction(() => window.__fakeShell.heldCount("meeting.search") === 1);
  await page.fill("#meeting-search", "");
  await page.clock.runFor(250);
  await page.waitForFunction(() => document.getElementById("search-results").hidden);
  await page.evaluate((result) => window.__fakeShell.release("meeting.search", { result }), matches);
  await pageTasks(page);
  assert.equal(await page.isVisible("#search-results"), false);

  // A failure closes the pop-up and says why.
  await page.evaluate(() => window.__fakeShell.setFixture("meeting.search", { reject: "search broke" }));
  await page.fill("#meeting-search", "x");
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent.includes("search broke"));
  assert.equal(await page.isVisible("#search-results"), false);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("batch delete with one failure keeps only the failed meeting selected and retries it", async () => {
  const meetings = [record("a", "Alpha", { day: 3 }), record("b", "Beta", { day: 2 }), record("c", "Gamma", { day: 1 })];
  const page = await openLibrary({
    fixtures: {
      "app.initialize": initialize(meetings),
      "meeting.delete": [{ result: { deleted: true } }, controlError("error.meeting_not_found"), { result: { deleted: true } }],
    },
  });
  await page.waitForFunction(() => document.querySelectorAll(".meeting-list .meeting-row").length === 3);
  await page.click("#meeting-selection-toggle");
  for (const title of ["Alpha", "Beta", "Gamma"]) await page.click(`.meeting-row:has-text("${title}")`);
  assert.equal(await page.textContent(".batch-count"), "3 / 3");
  await page.click("[data-batch='delete']");
  const confirmation = await page.textContent("#settings-modal .confirmation-detail");
  assert.match(confirmation, /3 meetings selected/);
  assert.match(confirmation, /「Beta」/);
  assert.match(confirmation, /Meetings will move to Recently Deleted/);
  await page.click("#settings-modal [data-confirm-accept]");
  await page.waitForSelector("#settings-modal .batch-results");
  assert.deepEqual(await requests(page, "meeting.delete"), [{ meeting_id: "a" }, { meeting_id: "b" }, { meeting_id: "c" }]);
  assert.deepEqual(await rowTitles(page), ["Beta"]);
  const state = await page.evaluate(() => ({
    selected: selectedMeetings().map((m) => m.id),
    mode: document.querySelector(".library-panel").classList.contains("is-selecting"),
    failed: Array.from(document.querySelectorAll("#settings-modal .batch-result.is-failed .batch-result-state")).map((node) => node.textContent),
    lines: document.querySelectorAll("#settings-modal .batch-result").length,
  }));
  assert.deepEqual(state, { selected: ["b"], mode: true, failed: ["Action failed · This meeting was not found. It may have been deleted."], lines: 3 });
  // The thrown error names only the failure.
  const message = await page.evaluate(async () => {
    window.__fakeShell.setFixture("meeting.delete", { result: { __murlex_error: { code: "error.purge_failed" } } });
    try { await mutateMeetings("delete", [uiData.meetings[0]]); return "no error"; } catch (error) { return error.message; }
  });
  assert.equal(message, "The meeting's recording files could not be removed. The meeting stays in Recently Deleted.");
  await page.evaluate(() => window.__fakeShell.setFixture("meeting.delete", { result: { deleted: true } }));
  await page.click("#settings-modal [data-results-action='retry']");
  await page.waitForFunction(() => document.querySelectorAll(".meeting-list .meeting-row").length === 0);
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll("#settings-modal .batch-result-state")).map((node) => node.textContent)),
    ["Completed", "Completed", "Completed"]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("rename: same title sends nothing, blanks are refused, a failure keeps the typed title", async () => {
  const page = await openLibrary({ fixtures: { "app.initialize": initialize([record("a", "Weekly sync")]), "meeting.update": controlError("error.meeting_not_found") } });
  await page.waitForSelector(".meeting-list .meeting-row");
  const rename = async () => {
    await page.click(".meeting-row [data-meeting-menu]");
    await page.click(".meeting-menu [data-meeting-action='rename']");
    await page.waitForSelector(".meeting-rename-form input");
  };
  await rename();
  await page.press(".meeting-rename-form input", "Enter");
  await page.waitForSelector(".meeting-rename-form", { state: "detached" });
  assert.deepEqual(await requests(page, "meeting.update"), []);
  await rename();
  await page.fill(".meeting-rename-form input", "   ");
  await page.press(".meeting-rename-form input", "Enter");
  assert.equal(await page.textContent(".meeting-rename-status"), "Meeting title cannot be empty");
  await page.fill(".meeting-rename-form input", "Planning <2027>");
  await page.press(".meeting-rename-form input", "Enter");
  await page.waitForFunction(() => document.querySelector(".meeting-rename-status")?.textContent.startsWith("Rename failed"));
  assert.equal(await page.inputValue(".meeting-rename-form input"), "Planning <2027>");
  await page.evaluate(() => window.__fakeShell.setFixture("meeting.update", { result: {} }));
  await page.press(".meeting-rename-form input", "Enter");
  await page.waitForSelector(".meeting-rename-form", { state: "detached" });
  assert.equal(await page.textContent(".meeting-row-title"), "Planning <2027>");
  assert.deepEqual((await requests(page, "meeting.update")).at(-1), { meeting_id: "a", updates: { title: "Planning <2027>" } });
  await page.keyboard.press("Escape");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("opening meeting A and then B before A's details arrive shows only B", async () => {
  const page = await openLibrary({ fixtures: { "app.initialize": initialize([record("a", "A", { day: 2 }), record("b", "B", { day: 1 })]), "meeting.get": { hold: true } } });
  await page.waitForFunction(() => document.querySelectorAll(".meeting-list .meeting-row").length === 2);
  await page.click(".meeting-row[data-meeting-id='a']");
  await page.click(".meeting-row[data-meeting-id='b']");
  await page.waitForFunction(() => window.__fakeShell.heldCount("meeting.get") === 2);
  await page.evaluate(() => window.__fakeShell.release("meeting.get", { result: { id: "a", title: "A" } }));
  await page.evaluate(() => window.__fakeShell.release("meeting.get", { result: { id: "b", title: "B" } }));
  await page.waitForFunction(() => activeView === "detail");
  assert.equal(await page.evaluate(() => currentMeetingDetail.id), "b");
  assert.equal(await page.getAttribute(".meeting-row[data-meeting-id='b']", "aria-current"), "page");
  assert.equal(await page.getAttribute(".meeting-row[data-meeting-id='a']", "aria-current"), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("workspaces: stored active id, picker, folding, create, assign and delete", async () => {
  const workspaces = [{ id: "w1", name: "Research", description: "Lab notes <x>", position: 0 }, { id: "w2", name: "Sales", description: "", position: 1 }];
  const meetings = [record("a", "In research", { workspace_id: "w1", day: 3 }), record("b", "In sales", { workspace_id: "w2", day: 2 }),
    record("c", "Public one", { day: 1 }), record("d", "Orphan", { workspace_id: "w9", day: 1 })];
  const page = await openLibrary({
    storage: { "murlex-active-workspace": "deleted-id" },
    fixtures: {
      "app.initialize": initialize(meetings, workspaces),
      "workspace.create": { result: { id: "w3", name: "Ops", description: "", position: 2 } },
      "workspace.assign": { result: {} },
      "workspace.delete": { result: { deleted: true } },
    },
  });
  await page.waitForFunction(() => document.querySelectorAll(".meeting-list .meeting-row").length === 4);
  const groups = () => page.$$eval(".library-group", (nodes) => nodes.map((node) => [node.querySelector(".library-group-name").textContent,
    Array.from(node.querySelectorAll(".meeting-row-title")).map((title) => title.textContent)]));
  assert.deepEqual(await groups(), [["Public workspace", ["Public one"]], ["Research", ["In research"]], ["Sales", ["In sales"]], ["Unknown workspace", ["Orphan"]]]);
  assert.equal(await page.evaluate(() => activeWorkspaceId), "");
  assert.equal(await page.textContent(".workspace-selector-name"), "Public workspace");

  // The picker lists public + workspaces with their meeting counts; choosing one switches to it.
  await page.click(".workspace-selector");
  assert.deepEqual(await page.$$eval(".workspace-picker-item", (items) => items.map((item) => item.title)),
    ["Public workspace (1)", "Research (1)", "Sales (1)"]);
  await page.fill(".workspace-picker-search", "sal");
  assert.deepEqual(await page.$$eval(".workspace-picker-item", (items) => items.map((item) => item.textContent)), ["Sales"]);
  await page.fill(".workspace-picker-search", "zzz");
  assert.equal(await page.textContent(".workspace-picker-empty"), "No results");
  await page.fill(".workspace-picker-search", "");
  await page.click(".workspace-picker-item[data-workspace-choice='w1']");
  assert.equal(await page.evaluate(() => [activeWorkspaceId, localStorage.getItem("murlex-active-workspace")].join()), "w1,w1");
  await page.waitForFunction(() => activeView === "home");
  assert.equal(await page.textContent("#home-slogan"), "Lab notes <x>");
  assert.equal(await page.isVisible("#workspace-edit"), true);

  // Folding a group hides its rows and makes it the active workspace.
  await page.click("[data-workspace-toggle='w2']");
  assert.equal(await page.evaluate(() => activeWorkspaceId), "w2");
  assert.equal(await page.isVisible(".meeting-row[data-meeting-id='b']"), false);
  await page.focus("[data-workspace-toggle='w2']");
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.isVisible(".meeting-row[data-meeting-id='b']"), true);

  // Create: blanks refused without a request, the name sent trimmed.
  await page.click(".workspace-new");
  await page.fill(".workspace-dialog input[name='name']", "   ");
  await page.click(".workspace-dialog [type='submit']");
  assert.equal(await page.textContent(".workspace-form-error"), "Enter a workspace name");
  assert.deepEqual(await requests(page, "workspace.create"), []);
  await page.fill(".workspace-dialog input[name='name']", "  Ops ");
  await page.click(".workspace-dialog [type='submit']");
  await page.waitForSelector(".workspace-dialog", { state: "detached" });
  assert.deepEqual(await requests(page, "workspace.create"), [{ name: "Ops", description: "" }]);
  assert.deepEqual((await groups()).map((group) => group[0]), ["Public workspace", "Research", "Sales", "Ops", "Unknown workspace"]);

  // Assign through the row's sub-menu: to its own workspace does nothing, to public sends null.
  await page.click(".meeting-row[data-meeting-id='a'] [data-meeting-menu]");
  await page.click(".meeting-menu [data-meeting-action='move']");
  await page.click(".workspace-assign-menu [data-assign-workspace='w1']");
  assert.deepEqual(await requests(page, "workspace.assign"), []);
  await page.click(".meeting-row[data-meeting-id='a'] [data-meeting-menu]");
  await page.click(".meeting-menu [data-meeting-action='move']");
  await page.click(".workspace-assign-menu [data-assign-workspace='']");
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "Moved to Public workspace");
  assert.deepEqual(await requests(page, "workspace.assign"), [{ meeting_id: "a", workspace_id: null }]);

  // A drop on a workspace group assigns; on its own group it does nothing.
  await page.evaluate(() => {
    const fire = (type, target) => target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));
    const row = document.querySelector(".meeting-row[data-meeting-id='c']");
    fire("dragstart", row);
    fire("dragover", document.querySelector("[data-workspace-group='']"));
    fire("drop", document.querySelector("[data-workspace-group='']"));
    fire("dragstart", document.querySelector(".meeting-row[data-meeting-id='c']"));
    fire("dragover", document.querySelector("[data-workspace-group='w3']"));
    fire("drop", document.querySelector("[data-workspace-group='w3']"));
  });
  await page.waitForFunction(() => uiData.meetings.find((m) => m.id === "c").workspaceId === "w3");
  assert.deepEqual((await requests(page, "workspace.assign")).at(-1), { meeting_id: "c", workspace_id: "w3" });
  assert.equal((await requests(page, "workspace.assign")).length, 2);

  // Deleting the active workspace: public becomes active and its meetings leave the sidebar.
  await page.evaluate(() => switchWorkspace("w2"));
  await page.click("[data-workspace-edit='w2']");
  await page.click(".workspace-dialog [data-workspace-delete]");
  assert.match(await page.textContent("#settings-modal .confirmation-dialog-body"), /Restoring a meeting also restores its original workspace/);
  await page.click("#settings-modal [data-confirm-accept]");
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "Workspace deleted");
  assert.deepEqual(await requests(page, "workspace.delete"), [{ workspace_id: "w2" }]);
  assert.equal(await page.evaluate(() => [activeWorkspaceId, localStorage.getItem("murlex-active-workspace")].join()), ",");
  assert.equal(await page.$(".meeting-row[data-meeting-id='b']"), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a failed workspace delete keeps the dialog open and unlocked", async () => {
  const page = await openLibrary({ fixtures: {
    "app.initialize": initialize([], [{ id: "w1", name: "Research", description: "", position: 0 }]),
    "workspace.delete": controlError("error.workspace_not_found"),
  } });
  await page.waitForSelector("[data-workspace-edit='w1']");
  await page.click("[data-workspace-edit='w1']");
  await page.click(".workspace-dialog [data-workspace-delete]");
  await page.click("#settings-modal [data-confirm-accept]");
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent.includes("This workspace was not found"));
  assert.equal(await page.isVisible(".workspace-dialog"), true);
  assert.equal(await page.isEnabled(".workspace-dialog [data-workspace-delete]"), true);
  assert.equal(await page.evaluate(() => workspaces.length), 1);
  await page.close();
});

test("marquee selection: a drag selects the rows it crosses, Shift keeps the earlier selection, a short drag is a click", async () => {
  const meetings = [record("a", "Alpha", { day: 3 }), record("b", "Beta", { day: 2 }), record("c", "Gamma", { day: 1 })];
  const page = await openLibrary({ fixtures: { "app.initialize": initialize(meetings) } });
  await page.waitForFunction(() => document.querySelectorAll(".meeting-list .meeting-row").length === 3);
  // The batch toolbar appears above the list once something is selected: measure each time.
  const where = () => page.$eval(".meeting-list", (node) => { const box = node.getBoundingClientRect(); return { x: box.left + 20, bottom: box.bottom - 8 }; });
  let list = await where();
  const rowY = (id) => page.$eval(`.meeting-row[data-meeting-id='${id}']`, (node) => { const box = node.getBoundingClientRect(); return box.top + box.height / 2; });
  const selected = () => page.evaluate(() => selectedMeetings().map((m) => m.id));
  // From the empty space under the rows up to the middle of Beta: Beta and Gamma.
  list = await where();
  await page.mouse.move(list.x, list.bottom);
  await page.mouse.down();
  await page.mouse.move(list.x, list.bottom - 2);
  assert.equal(await page.$(".library-marquee"), null, "not yet a marquee under 4 px");
  await page.mouse.move(list.x + 10, await rowY("b"), { steps: 4 });
  assert.ok(await page.$(".library-marquee"));
  await page.mouse.up();
  assert.deepEqual(await selected(), ["b", "c"]);
  assert.equal(await page.$(".library-marquee"), null);
  assert.equal(await page.textContent(".batch-count"), "2 / 3");
  // Without Shift a new marquee replaces the selection; with Shift it adds to it.
  list = await where();
  await page.mouse.move(list.x, list.bottom);
  await page.mouse.down();
  await page.mouse.move(list.x + 10, await rowY("c"), { steps: 4 });
  await page.mouse.up();
  assert.deepEqual(await selected(), ["c"]);
  await page.evaluate(() => { meetingSelection = new Set(["a"]); syncMeetingSelection(true); });
  await page.keyboard.down("Shift");
  list = await where();
  await page.mouse.move(list.x, list.bottom);
  await page.mouse.down();
  await page.mouse.move(list.x + 10, await rowY("c"), { steps: 4 });
  await page.mouse.up();
  await page.keyboard.up("Shift");
  assert.deepEqual(await selected(), ["a", "c"]);
  // A press and release that moves less than 4 px selects nothing new and opens nothing.
  await page.click("[data-batch='cancel']");
  list = await where();
  await page.mouse.move(list.x, list.bottom);
  await page.mouse.down();
  await page.mouse.move(list.x + 2, list.bottom - 2);
  await page.mouse.up();
  assert.deepEqual(await selected(), []);
  assert.deepEqual(await requests(page, "meeting.get"), []);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("recently deleted: the source reloads with deleted meetings, a restore leaves at once, events follow the source", async () => {
  const live = record("a", "Alive", { day: 3 });
  const gone = record("g", "Gone <s>", { day: 2, deleted_at: "2026-03-05T00:00:00.000Z" });
  const page = await openLibrary({ fixtures: {
    "app.initialize": initialize([live]),
    "meeting.list": { result: [live, gone] },
    "meeting.restore": { result: { restored: true, workspace: { id: "w5", name: "Back again", description: "", position: 0 } } },
    "metrics.record": { result: { meeting_count: 12345, meeting_duration_ms: 5400000, subtitle_characters: 987, summary_characters: 0 } },
  } });
  await page.waitForSelector(".meeting-row[data-meeting-id='a']");
  // The totals strip, drawn 500 ms after start-up.
  await page.waitForSelector(".library-total");
  assert.deepEqual(await page.$$eval(".library-total", (items) => items.map((item) => [item.textContent, item.getAttribute("aria-label")])), [
    ["12.3K", "Meetings · 12,345"], ["90m", "Recorded time · 90m"], ["987", "Transcript characters · 987"], ["0", "Summary characters · 0"],
  ]);
  // An event for a meeting that is now deleted removes it from all meetings.
  await page.evaluate((meeting) => window.__fakeShell.push("meeting.stopped", { ...meeting, deleted_at: "2026-03-06T00:00:00.000Z" }), live);
  await page.waitForSelector(".meeting-row[data-meeting-id='a']", { state: "detached" });
  await page.click("#recently-deleted");
  await page.waitForSelector(".meeting-row[data-meeting-id='g']");
  assert.deepEqual((await requests(page, "meeting.list")).at(-1), { deleted_only: true, limit: 1000 });
  assert.deepEqual(await rowTitles(page), ["Gone <s>"]);
  assert.equal(await page.textContent("#home-eyebrow"), "Recently deleted");
  await page.click(".meeting-row[data-meeting-id='g'] [data-meeting-menu]");
  assert.deepEqual(await page.$$eval(".meeting-menu [role='menuitem']", (items) => items.map((item) => item.textContent)), ["Restore", "Delete permanently"]);
  await page.click(".meeting-menu [data-meeting-action='restore']");
  await page.waitForSelector(".meeting-row[data-meeting-id='g']", { state: "detached" });
  assert.deepEqual(await requests(page, "meeting.restore"), [{ meeting_id: "g" }]);
  // The restored meeting's workspace came back with it.
  assert.equal(await page.evaluate(() => getWorkspaceName("w5")), "Back again");
  assert.equal(await page.isVisible(".library-empty"), true);
  assert.equal(await page.textContent(".library-empty-heading"), "No deleted meetings", "the empty trash speaks the interface language");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("keyboard: the picker wraps with the arrows, Escape closes it and the search pop-up back to their fields", async (t) => {
  // On a fake clock, to let the search pause pass at the end (a browser of its own: the clock
  // belongs to the browser context).
  const clocked = await launch();
  t.after(() => clocked.close());
  const page = await openLibrary({ clock: { time: new Date("2026-03-01T09:00:00Z") }, fixtures: {
    "app.initialize": initialize([record("a", "Alpha")], [{ id: "w1", name: "Research", description: "", position: 0 }, { id: "w2", name: "Sales", description: "", position: 1 }]),
    "meeting.search": { result: [] },
  } }, clocked);
  await page.waitForSelector(".workspace-selector");
  await page.click(".workspace-selector");
  const focused = () => page.evaluate(() => document.activeElement.dataset.workspaceChoice ?? document.activeElement.className);
  assert.equal(await focused(), "workspace-picker-search");
  await page.keyboard.press("ArrowDown");
  assert.equal(await focused(), "");
  await page.keyboard.press("ArrowUp");
  assert.equal(await focused(), "w2", "ArrowUp from the first wraps to the last");
  await page.keyboard.press("ArrowDown");
  assert.equal(await focused(), "", "ArrowDown from the last wraps to the first");
  await page.keyboard.press("End");
  assert.equal(await focused(), "w2");
  await page.keyboard.press("Home");
  assert.equal(await focused(), "");
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains("workspace-selector")), true);
  assert.equal(await page.getAttribute(".workspace-selector", "aria-expanded"), "false");
  // The search pop-up: Escape inside it returns to the field; Escape in the field leaves it.
  await page.fill("#meeting-search", "zzz");
  await page.waitForSelector("#search-results:not([hidden]) .search-empty");
  assert.equal(await page.textContent(".search-empty"), "No matching meetings");
  await page.evaluate(() => { const results = document.getElementById("search-results"); results.tabIndex = -1; results.focus(); });
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible("#search-results"), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), "meeting-search");
  // Past the search pause on the page's clock.
  await page.clock.runFor(1000);
  await pageTasks(page);
  assert.equal(await page.isVisible("#search-results"), false, "focus coming back does not reopen it");
  assert.equal((await requests(page, "meeting.search")).length, 1);
  await page.keyboard.press("Escape");
  assert.notEqual(await page.evaluate(() => document.activeElement.id), "meeting-search");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("on Windows a row is dragged onto a workspace with pointer events", async () => {
  // The webview host there takes HTML drops for itself; the page drives the drag by pointer.
  await browser.context.addInitScript(() => {
    if (!location.search.includes("win32")) return;
    Object.defineProperty(window, "__MURLEX_PLATFORM__", { get: () => "win32", set: () => {}, configurable: true });
  });
  const page = await openLibrary({
    page: "/index.html?win32",
    fixtures: {
      "app.initialize": initialize([record("a", "Alpha"), record("b", "Beta", { day: 2 })], [{ id: "w1", name: "Research", description: "", position: 0 }]),
      "workspace.assign": { result: {} },
    },
  });
  assert.equal(await page.evaluate(() => window.murlex.platform), "win32");
  await page.waitForSelector(".meeting-row[data-meeting-id='a']");
  const center = (selector) => page.$eval(selector, (node) => { const box = node.getBoundingClientRect(); return { x: box.left + box.width / 2, y: box.top + box.height / 2 }; });
  const from = await center(".meeting-row[data-meeting-id='a'] .meeting-row-title");
  const to = await center("[data-workspace-toggle='w1']");
  // A move under 6 px is no drag: releasing opens nothing and assigns nothing.
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 3, from.y);
  await page.mouse.up();
  assert.deepEqual(await requests(page, "workspace.assign"), []);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => activeView === "detail" || window.__fakeShell.channels().includes("meeting.get"));
  const opens = (await requests(page, "meeting.get")).length;
  // A real drag: onto the Research group, and the click after it is swallowed.
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 6 });
  assert.equal(await page.evaluate(() => document.querySelector("[data-workspace-group='w1']").classList.contains("is-drop-target")), true);
  await page.mouse.up();
  await page.waitForFunction(() => uiData.meetings.find((m) => m.id === "a").workspaceId === "w1");
  assert.deepEqual(await requests(page, "workspace.assign"), [{ meeting_id: "a", workspace_id: "w1" }]);
  assert.equal((await requests(page, "meeting.get")).length, opens, "the click that ends a drag opens nothing");
  assert.equal(await page.evaluate(() => document.querySelectorAll(".is-drop-target").length), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});
