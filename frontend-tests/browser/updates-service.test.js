// Updates against the real control service (the host's updater answered by the test's natives):
// a failed download is worded from the catalogue in the interface language, never the updater's
// own text; the release notes shown after an upgrade take the focus and close on Escape.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { switchLanguage } = require("../harness/interface-language");
const { translate } = require("../../frontend/i18n-data.js");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const UPDATER_TEXT = "The requested URL returned error: 404";

test("a failed update download shows the catalogue's words in the interface language, not the updater's text", async () => {
  const service = await startService({
    natives: {
      "update.check": () => ({ status: "available", version: "9.9.0", releaseDate: "2026-12-01T10:00:00Z" }),
      "update.download": () => { throw new Error(UPDATER_TEXT); },
    },
  });
  try {
    const page = await openMainPage(service, browser);
    let previous = null;
    for (const code of ["en", "de", "zh"]) {
      if (code !== "en") await switchLanguage(page, code);
      const install = page.locator("#update-notice:not([hidden]) [data-update-install]:not([disabled])");
      await install.waitFor({ state: "visible" });
      await install.click();
      // The failure's toast (the one before it, in the language before, may still be up).
      const shown = await page.waitForFunction((before) => {
        const text = document.querySelector("#toast:not([hidden]) .toast-message")?.textContent;
        return text && text !== before ? text : null;
      }, previous).then((handle) => handle.jsonValue());
      previous = shown;
      assert.equal(shown, translate("error.update_failed", code), code);
      assert.doesNotMatch(shown, /404|requested URL/, code);
    }
    assert.equal(service.nativeCalls("update.download").length, 3);
    assert.deepEqual(service.nativeCalls("update.install"), [], "nothing is installed after a failed download");
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});

test("the release notes after an upgrade take the focus, keep Tab inside and close on Escape", async () => {
  const service = await startService();
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-whatsnew-seen": "0.0.1" } });
    await page.waitForSelector("#settings-modal:not([hidden]) .upgrade-log-page");
    const where = () => page.evaluate(() => {
      const active = document.activeElement;
      if (!active || active === document.body) return "body";
      return active.closest("#settings-modal .settings-modal-panel") ? "dialog" : `outside: ${active.id || active.className || active.tagName}`;
    });
    assert.equal(await where(), "dialog", "the dialog has the focus as it opens");
    for (const key of ["Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      assert.equal(await where(), "dialog", `after ${key}`);
    }
    await page.keyboard.press("Escape");
    await page.waitForSelector("#settings-modal", { state: "hidden" });
    const installed = await page.evaluate(() => installedAppVersion);
    assert.match(installed, /^\d+\.\d+\.\d+$/);
    assert.equal(await page.evaluate(() => localStorage.getItem("murlex-whatsnew-seen")), installed, "closing by Escape counts the notes as seen");
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});
