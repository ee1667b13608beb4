// Updates against the real control service (the host's updater answered by the test's natives):
// a failed download is worded from the catalogue in the interface language, never the updater's
// own text; the release notes shown after an upgrade take the focus and close on Escape.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { switchLanguage } = require("../harness/interface-language");
const { pageFrames } = require("../harness/settle");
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

// At the small 900×600 window in German (the longest texts) with an update offered, the settings'
// "Check for updates" is pressed where it is drawn: scrolled to the window's foot, where the notice
// rests, and at the top of the page; each press reaches the button (the service is asked again and
// the button says it is checking), never the notice above it.
test("at 900×600 in German a press on Check for updates reaches it, never the update notice", async () => {
  let checks = 0;
  let answer = null;
  let asked = null;
  const service = await startService({
    natives: {
      // The user's checks are held until the test has read the button's state, then answered.
      "update.check": () => {
        checks += 1;
        const offered = { status: "available", version: "9.9.0", releaseDate: "2026-12-01T10:00:00Z" };
        if (checks === 1) return offered;
        return new Promise((resolve) => {
          answer = () => resolve(offered);
          if (asked) asked();
        });
      },
    },
  });
  try {
    const page = await openMainPage(service, browser, { viewport: { width: 900, height: 600 }, storage: { "murlex-language": "de" } });
    await page.waitForSelector("#update-notice:not([hidden])");
    await page.click(".window-actions [data-view-target='settings']");
    await page.waitForFunction(() => activeView === "settings" && !pageTransition);
    const button = "#settings-view .update-entry [data-update-check]";
    for (const block of ["end", "start"]) {
      await page.evaluate(([selector, where]) => document.querySelector(selector).scrollIntoView({ block: where }), [button, block]);
      await pageFrames(page, 3);
      const at = await page.evaluate((selector) => {
        const control = document.querySelector(selector);
        const box = control.getBoundingClientRect();
        const x = box.left + box.width / 2;
        const y = box.top + box.height / 2;
        const top = document.elementFromPoint(x, y);
        return { x, y, text: control.textContent, top: top === control || control.contains(top) ? null : `${top.tagName} ${top.className || top.id}` };
      }, button);
      assert.equal(at.text.trim(), "Nach Updates suchen");
      assert.equal(at.top, null, `${block}: the button is the topmost thing at its centre`);
      // The press asks the host's updater (through the service) for a check.
      const reached = new Promise((resolve) => { asked = resolve; });
      await page.mouse.click(at.x, at.y);
      await reached;
      await page.waitForFunction((selector) => document.querySelector(selector)?.disabled, button);
      assert.notEqual(await page.textContent(button), at.text, `${block}: the button shows that it is checking`);
      answer();
      await page.waitForFunction((selector) => !document.querySelector(selector)?.disabled, button);
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});

// A toast that has no clear place waits without spending its life: the check's failure in the
// German settings at 900×600 is drawn clear of every settings control; with the window made too low
// for any clear place it waits, hidden, for as long as that lasts (on the page's clock), and once
// the window is tall again it shows and is read for its full four seconds.
test("a toast that waited for a clear place is shown for its full time once placed", async () => {
  const service = await startService({ natives: { "update.check": () => { throw new Error("network down"); } } });
  try {
    const page = await openMainPage(service, browser, {
      viewport: { width: 900, height: 600 }, storage: { "murlex-language": "de" }, clock: { time: new Date("2026-12-01T09:00:00Z") },
    });
    await page.click(".window-actions [data-view-target='settings']");
    await page.waitForFunction(() => activeView === "settings" && !pageTransition);
    await page.click("#settings-view .update-entry [data-update-check]");
    await page.waitForSelector("#toast:not([hidden])");
    // From here the page's time moves only when the test moves it.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 50));
    const state = () => page.evaluate(() => {
      const toast = document.getElementById("toast");
      const box = toast.getBoundingClientRect();
      const covered = Array.from(document.querySelectorAll("#settings-view .settings-main :is(button, a[href], input, select, textarea, summary)"))
        .filter((node) => node.getClientRects().length)
        .map((node) => [node, node.getBoundingClientRect()])
        .filter(([, r]) => r.width && r.height && r.left < box.right && box.left < r.right && r.top < box.bottom && box.top < r.bottom)
        .map(([node]) => node.textContent.trim() || node.getAttribute("aria-label") || node.tagName);
      const seen = !toast.hidden && getComputedStyle(toast).visibility !== "hidden";
      return { gone: toast.hidden, seen, covered: seen ? covered : [], inside: box.top >= 0 && box.bottom <= innerHeight };
    });
    const shown = await state();
    assert.ok(shown.seen && shown.inside, "the failure's toast is shown inside the window at 900×600");
    assert.deepEqual(shown.covered, [], "the toast lies over no settings control");

    // Lower than the toast itself: no place inside the window exists.
    await page.setViewportSize({ width: 900, height: 30 });
    await page.clock.runFor(100);
    const low = await state();
    assert.deepEqual({ gone: low.gone, seen: low.seen }, { gone: false, seen: false }, "in a window too low for a clear place the toast waits, hidden");
    await page.clock.runFor(10000);
    assert.equal((await state()).gone, false, "ten seconds of waiting do not spend the toast's life");

    await page.setViewportSize({ width: 900, height: 600 });
    await page.clock.runFor(100);
    const back = await state();
    assert.ok(back.seen, "the toast shows again once a clear place exists");
    assert.deepEqual(back.covered, []);
    await page.clock.runFor(3500);
    assert.ok((await state()).seen, "it is still shown 3.6 s after it was placed");
    await page.clock.runFor(1000);
    assert.equal((await state()).gone, true, "and leaves once its four seconds on screen are over");
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});
