// First run against the real control service: "Configure service" on the AI step opens its dialog
// above the first-run page, and in the model library the spot of a pressed Download becomes
// Pause, never Cancel, so a second click does not throw the download away.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { startModelServer } = require("../../control/tests/model-server");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const topmostIn = (page, selector) => page.evaluate((inside) => {
  const target = document.querySelector(inside);
  const box = target.getBoundingClientRect();
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return Boolean(hit && target.contains(hit));
}, selector);

test("Configure service on the first-run AI step opens the service dialog on top, and it can be used", async () => {
  const service = await startService({});
  try {
    {
      const page = await service.open(browser, { page: "/index.html?resetOnboarding=1" });
      await page.click('[data-onboarding-action="language-next"]');
      await page.click('[data-onboarding-action="permissions-later"]');
      await page.click('[data-onboarding-action="setup-later"]');
      await page.click('.onboarding-page [data-onboarding-action="ai-configure"]');
      await page.waitForSelector("#settings-modal:not([hidden]) .ai-features-page");
      assert.equal((await page.textContent("#settings-modal #settings-modal-title")).trim(), "Manage meeting summary");
      assert.equal(await topmostIn(page, "#settings-modal .settings-modal-panel"), true, "the dialog is not beneath the first-run page");
      assert.equal(await page.evaluate(() => document.querySelector(".onboarding-page.onboarding-active").inert), true);
      // Its own controls answer: closing it returns to the AI step.
      await page.click("#settings-modal [data-ai-cancel]");
      await page.waitForSelector("#settings-modal", { state: "hidden" });
      assert.equal(await page.evaluate(() => document.querySelector(".onboarding-page.onboarding-active").dataset.onboardingStep), "ai");
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  } finally {
    await service.close();
  }
});

test("a second click where Download was pauses the download (resumable) instead of cancelling it", async () => {
  // A server that never finishes sending keeps the download running.
  const server = await startModelServer(new Proxy({}, { get: (pages, path) => (pages[path] ??= { stall: true, body: Buffer.alloc(1024 * 1024) }) }));
  const service = await startService({ env: { MURLEX_MODEL_BASE_URL: `${server.url}/` } });
  try {
    const page = await openMainPage(service, browser);
    await page.click('[data-view-target="settings"]');
    await page.click('[data-settings-nav="models"]');
    const row = page.locator('.model-library-row[data-model-id="whisper-tiny-int8"]');
    const download = row.locator('[data-model-action="download"]');
    const box = await download.boundingBox();
    const spot = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.mouse.click(spot.x, spot.y);
    await row.locator('[data-model-action="cancel"]').waitFor();
    const under = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest("[data-model-action]")?.dataset.modelAction, spot);
    assert.equal(under, "pause");
    await page.mouse.click(spot.x, spot.y);
    await row.locator('[data-model-action="resume"]').waitFor();
    assert.deepEqual(service.sent.filter((r) => r.channel === "models.cancel"), []);
    assert.deepEqual(service.sent.filter((r) => r.channel === "models.pause").map((r) => r.payload), [{ model_id: "whisper-tiny-int8" }]);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.close();
  }
});
