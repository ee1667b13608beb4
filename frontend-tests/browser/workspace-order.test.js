// The order of the workspaces against the real control service: a workspace group of the library
// sidebar is dragged with the mouse, or moved one place with Alt+arrow keys or the edit dialog's
// buttons. The sidebar and the workspace picker follow at once, the service stores the order and a
// reopened page reads it back; an order the service refuses comes back as it was, with the
// service's error in the page's language.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const VIEWPORT = { width: 1280, height: 800 };
const BETA = "Beta <b>team</b>";

// Three workspaces made through the service, in the order Alpha, Beta, Gamma; Alpha and Beta hold
// meetings so their groups are taller than a header.
async function withWorkspaces(run, { language = "en" } = {}) {
  const service = await startService({ meetings: [
    { id: "m1", title: "Kickoff", created_at: Date.UTC(2026, 2, 3) },
    { id: "m2", title: "Review", created_at: Date.UTC(2026, 2, 2) },
    { id: "m3", title: "Retro", created_at: Date.UTC(2026, 2, 1) },
  ] });
  try {
    const ids = {};
    for (const name of ["Alpha", BETA, "Gamma"]) ids[name] = (await service.request("workspace.create", { name })).id;
    await service.request("workspace.assign", { meeting_id: "m1", workspace_id: ids.Alpha });
    await service.request("workspace.assign", { meeting_id: "m2", workspace_id: ids[BETA] });
    await service.request("workspace.assign", { meeting_id: "m3", workspace_id: ids[BETA] });
    const open = async () => {
      const page = await openMainPage(service, browser, { viewport: VIEWPORT, storage: { "murlex-language": language } });
      await page.waitForSelector(`.library-panel [data-workspace-group="${ids[BETA]}"] .meeting-row[data-meeting-id="m3"]`);
      return page;
    };
    const page = await open();
    await run({ service, page, ids, open });
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
}

// What the user sees: the sidebar groups' names in order (the public one first).
const sidebarOrder = (page) => page.$$eval(".library-panel .library-group[data-workspace-group] .library-group-name",
  (names) => names.map((name) => name.textContent));

async function waitForSidebar(page, names) {
  await page.waitForFunction((expected) => JSON.stringify(Array.from(document.querySelectorAll(
    ".library-panel .library-group[data-workspace-group] .library-group-name"), (name) => name.textContent)) === expected,
  JSON.stringify(names), { timeout: scaled(10000) });
}

async function pickerOrder(page) {
  await page.click(".workspace-selector");
  await page.waitForSelector(".workspace-picker:not([hidden]) .workspace-picker-item");
  const names = await page.$$eval(".workspace-picker-item .workspace-picker-name", (items) => items.map((item) => item.textContent));
  await page.keyboard.press("Escape");
  await page.waitForSelector(".workspace-picker", { state: "hidden" });
  return names;
}

// What the service stored, asked for until it holds `names` (the page sends after it redraws).
async function storedOrder(service, names) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const list = await service.request("workspace.list");
    const stored = list.map((workspace) => workspace.name);
    if (JSON.stringify(stored) === JSON.stringify(names) || Date.now() > deadline) return list;
    await new Promise((resolve) => setImmediate(resolve));
  }
}

const orderRequests = (service) => service.sent.filter((entry) => entry.channel === "workspace.update" && entry.payload && entry.payload.order)
  .map((entry) => entry.payload.order);

async function center(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, top: box.y, bottom: box.y + box.height };
}

// A real mouse drag: press on `from`, move in steps, release at (x, y).
async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x, from.y + 3, { steps: 2 });
  await page.mouse.move(to.x, to.y, { steps: 12 });
  await page.mouse.up();
}

test("dragging a workspace group moves it in the sidebar and the picker, and the service keeps the order", async () => {
  await withWorkspaces(async ({ service, page, ids, open }) => {
    assert.deepEqual(await sidebarOrder(page), ["Public workspace", "Alpha", BETA, "Gamma"]);
    const toggle = (id) => `.library-panel [data-workspace-toggle="${id}"]`;

    // Gamma dragged onto the upper half of Alpha's header lands before Alpha.
    const alpha = await center(page, toggle(ids.Alpha));
    await drag(page, await center(page, toggle(ids.Gamma)), { x: alpha.x, y: alpha.top + 2 });
    await waitForSidebar(page, ["Public workspace", "Gamma", "Alpha", BETA]);
    assert.deepEqual(await pickerOrder(page), ["Public workspace", "Gamma", "Alpha", BETA]);
    // The release did not fold the dragged group, and the names stay text.
    assert.equal(await page.getAttribute(toggle(ids.Gamma), "aria-expanded"), "true");
    assert.equal(await page.$$eval(".library-panel .library-group-name b", (nodes) => nodes.length), 0);
    assert.deepEqual(orderRequests(service), [[ids.Gamma, ids.Alpha, ids[BETA]]]);
    const stored = await storedOrder(service, ["Gamma", "Alpha", BETA]);
    assert.deepEqual(stored.map((workspace) => [workspace.name, workspace.position]), [["Gamma", 0], ["Alpha", 1], [BETA, 2]]);
    // Each meeting stays in its group.
    assert.deepEqual(await page.$$eval(`[data-workspace-group="${ids[BETA]}"] .meeting-row`, (rows) => rows.map((row) => row.dataset.meetingId)), ["m2", "m3"]);

    // Alpha dragged below the last group goes to the end.
    const beta = await page.locator(`.library-panel .library-group[data-workspace-group="${ids[BETA]}"]`).boundingBox();
    await drag(page, await center(page, toggle(ids.Alpha)), { x: beta.x + 40, y: beta.y + beta.height - 2 });
    await waitForSidebar(page, ["Public workspace", "Gamma", BETA, "Alpha"]);
    await storedOrder(service, ["Gamma", BETA, "Alpha"]);

    // The public group does not move, and a drag that ends where it started sends nothing.
    const last = await center(page, toggle(ids.Alpha));
    await drag(page, await center(page, toggle("")), { x: last.x, y: last.bottom + 20 });
    await drag(page, await center(page, toggle(ids.Gamma)), { x: last.x, y: (await center(page, toggle(ids.Gamma))).y + 8 });
    assert.deepEqual(await sidebarOrder(page), ["Public workspace", "Gamma", BETA, "Alpha"]);
    assert.equal(orderRequests(service).length, 2);
    // That drag was released on the toggle it started from: the release is no click that folds.
    assert.equal(await page.getAttribute(toggle(ids.Gamma), "aria-expanded"), "true");
    // A plain click on a group still folds it.
    await page.click(toggle(ids.Gamma));
    await page.waitForSelector(`${toggle(ids.Gamma)}[aria-expanded="false"]`);

    // A page opened afresh reads the order back from the service.
    await page.close();
    const again = await open();
    assert.deepEqual(await sidebarOrder(again), ["Public workspace", "Gamma", BETA, "Alpha"]);
    assert.deepEqual(await pickerOrder(again), ["Public workspace", "Gamma", BETA, "Alpha"]);
    assert.deepEqual(again.errors, []);
  });
});

test("Alt+arrow keys on a group and the edit dialog's buttons move a workspace one place", async () => {
  await withWorkspaces(async ({ service, page, ids }) => {
    const toggle = (id) => `.library-panel [data-workspace-toggle="${id}"]`;
    await page.focus(toggle(ids.Alpha));
    await page.keyboard.press("Alt+ArrowDown");
    await waitForSidebar(page, ["Public workspace", BETA, "Alpha", "Gamma"]);
    // The moved group keeps the focus, so the keys go on moving it.
    assert.equal(await page.evaluate(() => document.activeElement.dataset.workspaceToggle), ids.Alpha);
    await storedOrder(service, [BETA, "Alpha", "Gamma"]);
    await page.keyboard.press("Alt+ArrowDown");
    await waitForSidebar(page, ["Public workspace", BETA, "Gamma", "Alpha"]);
    await storedOrder(service, [BETA, "Gamma", "Alpha"]);
    // At the end (and on the public group) there is nowhere to go: nothing is sent.
    await page.keyboard.press("Alt+ArrowDown");
    await page.focus(toggle(""));
    await page.keyboard.press("Alt+ArrowUp");
    assert.equal(orderRequests(service).length, 2);

    // The edit dialog of Gamma: "Move up" takes it above Beta; at the top "Move up" is off.
    await page.click(`[data-workspace-edit="${ids.Gamma}"]`);
    const dialog = page.locator(".workspace-dialog");
    const up = dialog.getByRole("button", { name: "Move up" });
    const down = dialog.getByRole("button", { name: "Move down" });
    assert.equal(await up.isEnabled(), true);
    await up.click();
    await waitForSidebar(page, ["Public workspace", "Gamma", BETA, "Alpha"]);
    await page.waitForFunction(() => document.querySelector(".workspace-dialog [data-workspace-move='-1']").disabled);
    assert.equal(await down.isEnabled(), true);
    // The focus left the button that turned off for its neighbour, still inside the dialog.
    assert.equal(await page.evaluate(() => document.activeElement.dataset.workspaceMove), "1");
    const stored = await storedOrder(service, ["Gamma", BETA, "Alpha"]);
    assert.deepEqual(stored.map((workspace) => workspace.position), [0, 1, 2]);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(await pickerOrder(page), ["Public workspace", "Gamma", BETA, "Alpha"]);
  });
});

test("an order the service refuses comes back as it was, with the service's error", async () => {
  await withWorkspaces(async ({ service, page, ids }) => {
    // Another request deletes Beta while the page still shows it.
    await service.request("workspace.delete", { workspace_id: ids[BETA] });
    await page.click(`[data-workspace-edit="${ids.Gamma}"]`);
    await page.locator(".workspace-dialog").getByRole("button", { name: "Nach oben" }).click();
    const toast = page.locator("#toast .toast-message");
    await toast.waitFor();
    assert.equal(await toast.textContent(), "Dieser Arbeitsbereich wurde nicht gefunden. Er wurde möglicherweise gelöscht.");
    await waitForSidebar(page, ["Öffentlicher Arbeitsbereich", "Alpha", BETA, "Gamma"]);
    assert.deepEqual(orderRequests(service), [[ids.Alpha, ids.Gamma, ids[BETA]]]);
    // The service kept its own order, and the dialog can try again.
    assert.deepEqual((await service.request("workspace.list")).map((workspace) => workspace.name), ["Alpha", "Gamma"]);
    await page.waitForFunction(() => !document.querySelector(".workspace-dialog [data-workspace-move='-1']").disabled);
  }, { language: "de" });
});
