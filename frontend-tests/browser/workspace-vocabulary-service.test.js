// "Workspace vocabulary" from the library's workspace picker against the real control service: the
// editor opens inside the window under the workspace selector, every control of it is the topmost
// thing at its own centre, also in a low window with a long list, and pressing those spots saves a
// term the service keeps and closes the editor with the focus back on the selector.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// Where a control is on screen, whether all of it is inside the window, and whether a press at
// its centre lands on it (and not on something above it).
const spot = (page, selector) => page.evaluate((wanted) => {
  const element = document.querySelector(wanted);
  if (!element) return null;
  const box = element.getBoundingClientRect();
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  const hit = document.elementFromPoint(x, y);
  return {
    x, y,
    inside: box.width > 0 && box.height > 0 && box.left >= 0 && box.top >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight,
    topmost: Boolean(hit && element.contains(hit)),
  };
}, selector);

const CONTROLS = {
  editor: ".workspace-terms-popover",
  close: ".workspace-terms-popover [data-terms-close]",
  wrong: ".workspace-terms-popover input[name=wrong]",
  correct: ".workspace-terms-popover input[name=correct]",
  save: ".workspace-terms-popover button[type=submit]",
};

const CASES = [
  // Room below the selector: the editor hangs from it.
  { name: "a window of ordinary size", viewport: { width: 1280, height: 800 }, seeded: 2, belowSelector: true },
  // No room above or below: the editor takes the window's height and its list scrolls.
  { name: "a low window with a long list", viewport: { width: 900, height: 460 }, seeded: 30, belowSelector: false },
];

for (const { name, viewport, seeded, belowSelector } of CASES) {
  test(`in ${name}, the vocabulary editor opens inside the window and its Save and Close work`, async () => {
    const service = await startService();
    try {
      const workspace = await service.request("workspace.create", { name: "Research" });
      for (let i = 0; i < seeded; i += 1) {
        await service.request("workspace.term.save", { workspace_id: workspace.id, wrong: `misheard ${i}`, correct: `heard ${i}` });
      }
      const page = await openMainPage(service, browser, { viewport, storage: { "murlex-active-workspace": workspace.id } });
      await page.click(".workspace-selector");
      await page.click(".workspace-picker [data-workspace-vocabulary]");
      await page.waitForSelector(".workspace-terms-popover [data-terms-close]");
      assert.equal(await page.locator(".workspace-terms-popover .workspace-terms-list li").count(), seeded);

      for (const [part, selector] of Object.entries(CONTROLS)) {
        const where = await spot(page, selector);
        assert.ok(where, `${part} is drawn`);
        assert.equal(where.inside, true, `${part} is inside the window`);
        assert.equal(where.topmost, true, `${part} is not covered at its centre`);
      }
      if (belowSelector) {
        const selector = await page.locator(".workspace-selector").boundingBox();
        const editor = await page.locator(CONTROLS.editor).boundingBox();
        assert.ok(editor.y >= selector.y + selector.height, "the editor opens below the selector it came from");
      }

      // Pressing where the controls are: type a term, save it.
      const press = async (part) => { const where = await spot(page, CONTROLS[part]); await page.mouse.click(where.x, where.y); };
      await press("wrong");
      await page.keyboard.type("Murlecks");
      await press("correct");
      await page.keyboard.type("Murlex");
      await press("save");
      await page.waitForFunction((count) => document.querySelectorAll(".workspace-terms-popover .workspace-terms-list li").length === count, seeded + 1);
      const stored = await service.request("workspace.terms", { workspace_id: workspace.id });
      assert.deepEqual(stored.filter((term) => term.wrong === "Murlecks").map((term) => term.correct), ["Murlex"]);
      assert.match(await page.textContent(".workspace-terms-popover .workspace-terms-list"), /Murlecks → Murlex/);
      // After the redraw the editor is still inside the window with its Save reachable.
      assert.deepEqual(await spot(page, CONTROLS.save).then(({ inside, topmost }) => ({ inside, topmost })), { inside: true, topmost: true });

      await press("close");
      await page.waitForSelector(".workspace-terms-popover", { state: "detached" });
      assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.matches(".workspace-selector")), true);
      assert.deepEqual(page.errors, []);
    } finally {
      await service.close();
    }
  });
}
