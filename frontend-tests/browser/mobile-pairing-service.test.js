// Pairing a phone against the real control service: the code on screen lives exactly as long as the
// service keeps it; when the service ends it, the dialog stops showing it at once.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

test("a code the service ends is no longer shown: switching the phone service off closes the pairing dialog", async () => {
  const service = await startService();
  try {
    const page = await openMainPage(service, browser);
    await page.click("#mobile-nav");
    await page.getByRole("button", { name: "Already installed? Pair now" }).click();
    await page.locator("[data-mobile-pair]").click();
    const pin = page.locator("#mobile-pair-dialog [data-mobile-part='pin'], #mobile-pair-dialog .mobile-pin").first();
    await page.waitForFunction(() => {
      const dialog = document.getElementById("mobile-pair-dialog");
      return dialog && !dialog.hidden && /\d{4,}/.test(dialog.textContent);
    });
    assert.equal((await service.request("mobile.status", {})).enabled, true);

    // Elsewhere (the capsule, an agent, the settings of another window) the service is switched off.
    await service.request("mobile.disable", {});
    await page.waitForFunction(() => document.getElementById("mobile-pair-dialog").hidden, null, { timeout: 10000 });
    assert.equal(await pin.isVisible().catch(() => false), false);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});
