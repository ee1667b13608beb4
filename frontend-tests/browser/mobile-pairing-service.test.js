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
    await page.waitForFunction(() => document.getElementById("mobile-pair-dialog").hidden, null, { timeout: scaled(10000) });
    assert.equal(await pin.isVisible().catch(() => false), false);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});

// ---- the pairing dialog takes the keyboard ----

const { PhoneClient, parsePairingAddress } = require("../../control/tests/phone-client");
const { scaled } = require("../../control/tests/test-time");

const PHONE_ENV = { MURLEX_MOBILE_PORT: "0", MURLEX_MOBILE_HOST: "127.0.0.1", MURLEX_MOBILE_DISCOVERY: "off" };

// Whether the whole of an element is inside the window and a press at its centre lands on it.
const reachable = (page, selector) => page.evaluate((wanted) => {
  const element = document.querySelector(wanted);
  if (!element) return { inside: false, topmost: false };
  const box = element.getBoundingClientRect();
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return {
    inside: box.width > 0 && box.height > 0 && box.left >= 0 && box.top >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight,
    topmost: Boolean(hit && element.contains(hit)),
  };
}, selector);

const focusIn = (page, selector) => page.evaluate((wanted) => Boolean(document.activeElement && document.activeElement.closest(wanted)), selector);
const dialogShown = (page) => page.waitForFunction(() => {
  const dialog = document.getElementById("mobile-pair-dialog");
  return dialog && !dialog.hidden && /\d{6}/.test(dialog.querySelector("[data-mobile-pin]")?.textContent || "");
});
const dialogGone = (page) => page.waitForFunction(() => document.getElementById("mobile-pair-dialog").hidden);

// Where the focus is when Escape is pressed: where the dialog put it, or on the page behind after a
// click on the dialog's backdrop (which does nothing else).
const ESCAPE_FROM = [
  { name: "with the focus the dialog took", before: async () => {} },
  { name: "after a click on the backdrop", before: async (page) => { await page.mouse.click(4, 4); } },
];

for (const { name, before } of ESCAPE_FROM) {
  test(`Escape ${name} refuses the waiting phone and closes only the pairing dialog; the device page stays`, async () => {
    const service = await startService({ env: PHONE_ENV });
    try {
      // The phone service's address and certificate, as the QR code carries them.
      const address = parsePairingAddress((await service.request("mobile.pair", {})).address);
      await service.request("mobile.close-pairing", {});
      const page = await openMainPage(service, browser);
      await page.click("#mobile-nav");
      // Choosing to pair starts pairing at once.
      await page.getByRole("button", { name: "Already installed? Pair now" }).click();
      await dialogShown(page);
      assert.equal(await focusIn(page, "#mobile-pair-dialog .mobile-pair-panel"), true, "the dialog takes the focus");
      assert.deepEqual(await reachable(page, "#mobile-pair-dialog .mobile-pair-panel"), { inside: true, topmost: true });

      // A phone sends the code on screen; the request waits in the dialog.
      const pin = (await page.textContent("#mobile-pair-dialog [data-mobile-pin]")).trim();
      const phone = new PhoneClient({ ...address, code: pin }, { name: "Pixel" });
      const asked = await phone.requestPairing();
      assert.equal(asked.status, 200);
      await page.waitForFunction(() => document.querySelector("#mobile-pair-dialog .mobile-approval-name")?.textContent === "Pixel");

      await before(page);
      await page.keyboard.press("Escape");
      await dialogGone(page);
      // Only the dialog closed: the device page is still shown, and the phone was refused.
      assert.equal(await page.isVisible("#settings-modal .mobile-connection-page, #settings-modal [data-mobile-pair]"), true);
      assert.ok(service.sent.some((entry) => entry.channel === "mobile.close-pairing"));
      assert.equal((await service.request("mobile.status", {})).approval, undefined);
      assert.equal((await phone.pairingResult(asked.body.request)).body.state, "refused");
      assert.deepEqual((await service.request("mobile.status", {})).devices, []);
      if (name.startsWith("with the focus")) {
        // The button pressed has made way for the pairing step: its pairing button takes the focus.
        assert.equal(await focusIn(page, "#settings-modal [data-mobile-pair]"), true, "the focus is back on the page's pairing button");
      }
      // A second Escape now belongs to the page: it leaves the device page.
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => document.getElementById("settings-modal").hidden);
      assert.deepEqual(page.errors, []);
    } finally {
      await service.close();
    }
  });
}

test("on the first-run phone step, Escape cancels pairing, the focus returns and Get started finishes", async () => {
  const service = await startService({ env: PHONE_ENV });
  try {
    const page = await service.open(browser, { page: "/index.html?resetOnboarding=1", storage: { "murlex-language": "en" } });
    await page.click('[data-onboarding-action="language-next"]');
    await page.click('[data-onboarding-action="permissions-later"]');
    await page.click('[data-onboarding-action="setup-later"]');
    await page.click('[data-onboarding-action="ai-skip"]');
    const pairButton = '.onboarding-page [data-onboarding-action="phone-pair"]';
    const getStarted = '.onboarding-page [data-onboarding-action="phone-done"]';
    await page.click(pairButton);
    await dialogShown(page);
    assert.equal(await focusIn(page, "#mobile-pair-dialog .mobile-pair-panel"), true, "the dialog takes the focus");
    assert.deepEqual(await reachable(page, "#mobile-pair-dialog .mobile-pair-panel"), { inside: true, topmost: true });
    assert.equal((await reachable(page, getStarted)).topmost, false, "the dialog is above the step");
    // Tab goes round the dialog's controls and never reaches the step behind it.
    for (let i = 0; i < 6; i += 1) {
      await page.keyboard.press("Tab");
      assert.equal(await focusIn(page, "#mobile-pair-dialog .mobile-pair-panel"), true, `the focus left the dialog after ${i + 1} Tab: ${await page.evaluate(() => document.activeElement.outerHTML.slice(0, 200))}`);
    }

    await page.keyboard.press("Escape");
    await dialogGone(page);
    assert.ok(service.sent.some((entry) => entry.channel === "mobile.close-pairing"));
    assert.equal(await focusIn(page, pairButton), true, "the focus is back on Connect new device");
    assert.deepEqual(await reachable(page, getStarted), { inside: true, topmost: true });
    await page.click(getStarted);
    await page.waitForSelector(".onboarding-page", { state: "detached" });
    assert.equal(await page.evaluate(() => localStorage.getItem("murlex-onboarding-complete")), "true");
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});
