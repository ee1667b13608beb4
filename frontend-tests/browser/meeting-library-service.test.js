// A big meeting library against the real control service: the sidebar draws the rows in view and
// more as the list scrolls, selection and the batch toolbar reach rows that are not drawn, the keys
// move through every row, and the one row menu acts on a row far down the list. Meetings are written
// into the service's store before it starts; what the tests check is what the page shows and what
// the service stored.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage, sentOn } = require("../harness/real-service");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const COUNT = 1500;
const START = Date.UTC(2026, 2, 1);
const id = (index) => `m${String(index).padStart(5, "0")}`;
// Newest first: meeting 0 is the newest. The last five belong to the workspace "Research".
const library = () => Array.from({ length: COUNT }, (_, index) => ({
  id: id(index), title: `Meeting ${index} <i>x</i>`, created_at: START - index * 60000,
  workspace_id: index >= COUNT - 5 ? "research" : "",
}));

// Every row element the page puts into the document, by meeting id, from the first draw on.
const ROWS_MADE = `window.__rowsMade = [];
new MutationObserver((records) => {
  for (const record of records) for (const node of record.addedNodes) {
    if (node.nodeType === 1 && node.classList.contains("meeting-row")) window.__rowsMade.push(node.dataset.meetingId);
  }
}).observe(document, { childList: true, subtree: true });`;

async function withLibrary(run) {
  const service = await startService({ meetings: library() });
  try {
    const page = await openMainPage(service, browser, { viewport: { width: 1280, height: 720 } });
    await page.waitForSelector(`.library-panel .meeting-row[data-meeting-id="${id(0)}"]`);
    await run(service, page);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
}

const drawnIds = (page) => page.$$eval(".library-panel .meeting-row", (rows) => rows.map((row) => row.dataset.meetingId));
const focusedId = (page) => page.evaluate(() => document.activeElement.dataset.meetingId || document.activeElement.className);

// Scrolls the list with the mouse wheel over it until `selector` is drawn; each turn moves less than
// the rows drawn, so no row is passed over.
async function wheelUntil(page, selector, direction) {
  const deltaY = Math.sign(direction) * 800;
  const box = await page.$eval(".library-panel .meeting-list", (list) => { const rect = list.getBoundingClientRect(); return { x: rect.left + 40, y: rect.top + 60 }; });
  await page.mouse.move(box.x, box.y);
  for (let turn = 0; turn < 200 && !(await page.$(selector)); turn += 1) {
    await page.mouse.wheel(0, deltaY);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  }
  return page.$(selector);
}

test("a big library draws the rows in view and more as it scrolls, grouped by workspace", async () => {
  await withLibrary(async (service, page) => {
    const first = await drawnIds(page);
    assert.ok(first.length > 10 && first.length < 120, `a screenful of rows is drawn, not ${first.length}`);
    assert.equal(first[0], id(0));
    // The newest page comes with start-up and the rest page by page after it.
    await page.waitForFunction((count) => document.querySelector('[data-workspace-group=""] .library-group-count')?.textContent === count,
      String(COUNT - 5), { timeout: scaled(60000) });
    assert.equal(await page.textContent('[data-workspace-group="research"] .library-group-count'), "5");
    // The rows carry no menu of their own.
    assert.equal(await page.$$eval(".library-panel .meeting-row .meeting-row-menu", (menus) => menus.length), 0);

    // Wheel down to the end: the oldest public meeting and the Research group's rows appear, the top goes.
    const last = await wheelUntil(page, `.library-panel .meeting-row[data-meeting-id="${id(COUNT - 1)}"]`, 4000);
    assert.ok(last, "the last row is drawn once scrolled to");
    const drawn = await drawnIds(page);
    assert.ok(drawn.length < 120, `still only the rows in view, not ${drawn.length}`);
    assert.ok(!drawn.includes(id(0)), "the top rows are gone");
    assert.equal(await page.textContent(`.meeting-row[data-meeting-id="${id(COUNT - 1)}"] .meeting-row-title`), `Meeting ${COUNT - 1} <i>x</i>`);
    assert.equal(await page.$$eval(".library-panel .meeting-row i", (nodes) => nodes.length), 0, "titles are text");
    const inResearch = await page.$$eval('[data-workspace-group="research"] .meeting-row', (rows) => rows.map((row) => row.dataset.meetingId));
    assert.deepEqual(inResearch, [COUNT - 5, COUNT - 4, COUNT - 3, COUNT - 2, COUNT - 1].map(id));
    // Rows sit where their place says: the last public row ends where the Research group begins.
    const gap = await page.evaluate((lastPublic) => {
      const row = document.querySelector(`.meeting-row[data-meeting-id="${lastPublic}"]`).getBoundingClientRect();
      const rows = document.querySelector('[data-workspace-group=""] .library-group-rows').getBoundingClientRect();
      return Math.abs(rows.bottom - row.bottom);
    }, id(COUNT - 6));
    assert.ok(gap < 2, `the padding stands in for the rows above exactly (off by ${gap} px)`);

    // Collapsing the public group by its toggle leaves its rows undrawn and Research in view.
    await wheelUntil(page, `.meeting-row[data-meeting-id="${id(0)}"]`, -1);
    await page.click('[data-workspace-toggle=""]');
    await page.waitForFunction(() => !document.querySelector('[data-workspace-group=""] .meeting-row'));
    assert.deepEqual(await drawnIds(page), [COUNT - 5, COUNT - 4, COUNT - 3, COUNT - 2, COUNT - 1].map(id));
    await page.click('[data-workspace-toggle=""]');
    await page.waitForSelector(`.meeting-row[data-meeting-id="${id(0)}"]`);
  });
});

test("the first drawing makes only the rows in view, though a second group starts in the same page", async () => {
  // Both groups have rows among the newest meetings: the Research group begins 300 rows down.
  const meetings = Array.from({ length: 600 }, (_, index) => ({
    id: id(index), title: `Meeting ${index}`, created_at: START - index * 60000, workspace_id: index % 2 ? "research" : "",
  }));
  const service = await startService({ meetings });
  try {
    const page = await openMainPage(service, browser, { viewport: { width: 1280, height: 720 }, initScript: ROWS_MADE });
    await page.waitForSelector(`.library-panel .meeting-row[data-meeting-id="${id(0)}"]`);
    await page.waitForFunction(() => document.querySelector('[data-workspace-group="research"] .library-group-count')?.textContent === "300");
    const shown = await drawnIds(page);
    assert.ok(shown.length > 10 && shown.every((shownId) => Number(shownId.slice(1)) % 2 === 0), `public rows in view: ${shown}`);
    const made = await page.evaluate(() => window.__rowsMade);
    assert.deepEqual(made.filter((madeId) => !shown.includes(madeId)), [], "rows made that were never in view");
    assert.equal(new Set(made).size, made.length, "a row made twice");
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});

test("selection reaches rows that are not drawn: Ctrl-click, Shift-click, select all and a batch delete", async () => {
  await withLibrary(async (service, page) => {
    await page.click(`.meeting-row[data-meeting-id="${id(2)}"] .meeting-row-title`, { modifiers: ["Control"] });
    assert.equal(await page.textContent(".batch-count"), `1 / ${COUNT}`);
    // Far down the list, Shift-click takes every row between, drawn or not.
    await wheelUntil(page, `.meeting-row[data-meeting-id="${id(1000)}"]`, 3000);
    await page.click(`.meeting-row[data-meeting-id="${id(1000)}"] .meeting-row-title`, { modifiers: ["Shift"] });
    assert.equal(await page.textContent(".batch-count"), `999 / ${COUNT}`);
    assert.equal(await page.getAttribute(`.meeting-row[data-meeting-id="${id(1000)}"]`, "aria-selected"), "true");
    // Select all, then none, by the check box.
    await page.click("[data-batch='select-all']");
    assert.equal(await page.textContent(".batch-count"), `${COUNT} / ${COUNT}`);
    await page.click("[data-batch='select-all']");
    assert.equal(await page.textContent(".batch-count"), `0 / ${COUNT}`);

    // One row here, one at the top (scrolled back to, its element drawn anew): both deleted.
    await page.click(`.meeting-row[data-meeting-id="${id(1001)}"] .meeting-row-title`);
    await wheelUntil(page, `.meeting-row[data-meeting-id="${id(1)}"]`, -3000);
    assert.equal(await page.getAttribute(`.meeting-row[data-meeting-id="${id(1)}"]`, "aria-selected"), "false");
    await page.click(`.meeting-row[data-meeting-id="${id(1)}"] .meeting-row-title`);
    assert.equal(await page.textContent(".batch-count"), `2 / ${COUNT}`);
    await page.click("[data-batch='delete']");
    const detail = await page.textContent("#settings-modal .confirmation-detail");
    assert.match(detail, /「Meeting 1001 <i>x<\/i>」/);
    assert.match(detail, /「Meeting 1 <i>x<\/i>」/);
    await page.click("#settings-modal [data-confirm-accept]");
    await page.waitForSelector(`.meeting-row[data-meeting-id="${id(1)}"]`, { state: "detached" });
    const stored = await service.request("meeting.list", { include_deleted: true });
    const deleted = stored.filter((meeting) => meeting.deleted_at).map((meeting) => meeting.id).sort();
    assert.deepEqual(deleted, [id(1), id(1001)]);
    // One request per meeting, in the list's order.
    assert.deepEqual(sentOn(service, "meeting.delete"), [{ meeting_id: id(1) }, { meeting_id: id(1001) }]);
    assert.equal(await page.textContent('[data-workspace-group=""] .library-group-count'), String(COUNT - 7));
  });
});

test("the keys move through every row, drawn or not, and a row scrolled away hands its focus to the list", async () => {
  await withLibrary(async (service, page) => {
    // Ctrl+K, then Tab onwards to the first row.
    await page.keyboard.press("Control+K");
    assert.equal(await page.evaluate(() => document.activeElement.id), "meeting-search");
    for (let turn = 0; turn < 12 && !(await page.evaluate(() => document.activeElement.classList.contains("meeting-row"))); turn += 1) {
      await page.keyboard.press("Tab");
    }
    assert.equal(await focusedId(page), id(0));
    await page.keyboard.press("End");
    assert.equal(await focusedId(page), id(COUNT - 1));
    assert.ok(!(await drawnIds(page)).includes(id(0)), "the list moved to the end");
    await page.keyboard.press("ArrowUp");
    assert.equal(await focusedId(page), id(COUNT - 2));
    await page.keyboard.press("Home");
    assert.equal(await focusedId(page), id(0));
    for (let step = 0; step < 30; step += 1) await page.keyboard.press("ArrowDown");
    assert.equal(await focusedId(page), id(30));
    // Space selects the focused row.
    await page.keyboard.press(" ");
    assert.equal(await page.textContent(".batch-count"), `1 / ${COUNT}`);
    await page.click("[data-batch='cancel']");

    // The focused row scrolls out of the window: the list holds the focus, and the keys go on from it.
    await page.focus(`.meeting-row[data-meeting-id="${id(30)}"]`);
    await wheelUntil(page, `.meeting-row[data-meeting-id="${id(900)}"]`, 4000);
    assert.equal(await page.$(`.meeting-row[data-meeting-id="${id(30)}"]`), null);
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains("meeting-list")), true);
    await page.keyboard.press("ArrowDown");
    assert.equal(await focusedId(page), id(31));
    // Enter opens the focused meeting.
    await page.keyboard.press("Enter");
    await page.waitForFunction((meetingId) => activeView === "detail" && currentMeetingDetail && currentMeetingDetail.id === meetingId, id(31));
    assert.equal(await page.getAttribute(`.meeting-row[data-meeting-id="${id(31)}"]`, "aria-current"), "page");
    assert.deepEqual(sentOn(service, "meeting.get").at(-1), { meeting_id: id(31) });
  });
});

test("the one row menu renames a meeting far down the list, and the rename survives scrolling", async () => {
  await withLibrary(async (service, page) => {
    const row = `.meeting-row[data-meeting-id="${id(1200)}"]`;
    await wheelUntil(page, row, 4000);
    await page.hover(row);
    await page.click(`${row} [data-meeting-menu]`);
    assert.equal(await page.$$eval("body > .meeting-menu", (menus) => menus.length), 1);
    assert.equal(await page.textContent("body > .meeting-menu .ui-menu-caption"), "Meeting 1200 <i>x</i>");
    await page.click("body > .meeting-menu [data-meeting-action='rename']");
    await page.fill(`${row} .meeting-rename-form input`, "Quarterly <plan>");
    // Scrolled away and back, the form keeps what was typed.
    await wheelUntil(page, `.meeting-row[data-meeting-id="${id(100)}"]`, -4000);
    assert.equal(await page.$(row), null);
    await wheelUntil(page, row, 2000);
    assert.equal(await page.inputValue(`${row} .meeting-rename-form input`), "Quarterly <plan>");
    await page.press(`${row} .meeting-rename-form input`, "Enter");
    await page.waitForSelector(`${row} .meeting-rename-form`, { state: "detached" });
    assert.equal(await page.textContent(`${row} .meeting-row-title`), "Quarterly <plan>");
    const stored = await service.request("meeting.list", {});
    assert.equal(stored.find((meeting) => meeting.id === id(1200)).title, "Quarterly <plan>");
  });
});

test("Recently deleted reads the deleted meetings alone, a page at a time, and lists them", async () => {
  await withLibrary(async (service, page) => {
    // Two meetings deleted by the service: one near the top and one beyond the first page.
    for (const index of [3, 1200]) await service.request("meeting.delete", { meeting_id: id(index) });
    await page.click("#recently-deleted");
    await page.waitForSelector(`.library-panel .meeting-row[data-meeting-id="${id(1200)}"]`);
    assert.deepEqual(await drawnIds(page), [id(3), id(1200)]);
    assert.deepEqual(sentOn(service, "meeting.list").at(-1), { deleted_only: true, limit: 1000 });
    assert.deepEqual((await service.request("meeting.list", { deleted_only: true })).map((m) => m.id), [id(3), id(1200)]);
  });
});
