// Surfaces drawn by the design tokens, in the light and the dark theme, against the real control
// service: the share popup's fields and its password switch (beside its label), the glossary's
// buttons, radios and fields, and the pairing dialog's close button on its title's row. A control
// counts as unstyled when its background, border and corners are the browser's own: those of the
// same element in a shadow root that no page style reaches.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MEETING = {
  id: "m1", title: "Roadmap", notes: "ship it",
  segments: [{ id: "s1", start_ms: 0, end_ms: 2000, speaker: "spk-1", text: "we ship in May" }],
  data: { duration_ms: 2000, language: "en" },
};

// The controls inside `scope` drawn as the browser draws them unstyled, described.
const unstyled = (page, scope) => page.evaluate((selector) => {
  const root = document.querySelector(selector);
  if (!root) return [`${selector} is not there`];
  const host = document.createElement("div");
  document.body.append(host);
  const bare = host.attachShadow({ mode: "open" });
  const looks = (style) => [style.backgroundColor, style.borderTopColor, style.borderTopWidth, style.borderTopStyle, style.borderTopLeftRadius, style.appearance].join("|");
  const found = [];
  for (const control of root.querySelectorAll("button, input, select, textarea")) {
    if (!control.getClientRects().length || getComputedStyle(control).visibility === "hidden") continue;
    const twin = document.createElement(control.tagName);
    if (control.type) twin.setAttribute("type", control.getAttribute("type") || "");
    bare.append(twin);
    if (looks(getComputedStyle(control)) === looks(getComputedStyle(twin))) {
      found.push(`${control.tagName.toLowerCase()}${control.type ? `[${control.type}]` : ""} "${(control.textContent || control.name || control.placeholder || "").trim().slice(0, 30)}"`);
    }
    twin.remove();
  }
  host.remove();
  return found;
}, scope);

for (const scheme of ["light", "dark"]) {
  test(`the share popup, the glossary and the pairing dialog are styled by the tokens (${scheme})`, async () => {
    const service = await startService({ meetings: [MEETING] });
    try {
      const page = await openMainPage(service, browser, { colorScheme: scheme });
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), scheme);

      // The share popup with its password field shown.
      await page.click('.library-panel .meeting-row[data-meeting-id="m1"] .meeting-row-heading');
      await page.waitForFunction(() => currentMeetingDetail && currentMeetingDetail.id === "m1");
      await page.click("#detail-view [data-detail-share]");
      await page.waitForSelector("#settings-modal:not([hidden]) .share-link [data-share-service]");
      await page.click("#settings-modal [data-share-protect]");
      await page.waitForSelector("#settings-modal [data-share-password]");
      assert.deepEqual(await unstyled(page, "#settings-modal .share-link"), []);
      const gap = await page.evaluate(() => {
        const toggle = document.querySelector("#settings-modal [data-share-protect]").getBoundingClientRect();
        const label = document.querySelector("#settings-modal .share-link-switch span").getBoundingClientRect();
        return Math.max(label.left - toggle.right, toggle.left - label.right);
      });
      assert.ok(gap >= 0 && gap <= 24, `the switch sits beside its label (${gap}px apart)`);
      await page.keyboard.press("Escape");
      await page.waitForSelector("#settings-modal", { state: "hidden" });

      // The glossary with its form for a new term.
      await page.click("#open-glossary");
      await page.waitForSelector(".glossary-library [data-glossary-add]");
      await page.click(".glossary-library [data-glossary-add]");
      await page.waitForSelector(".glossary-library textarea");
      assert.deepEqual(await unstyled(page, ".glossary-library"), []);
      await page.keyboard.press("Escape");
      await page.waitForSelector(".glossary-library", { state: "detached" }).catch(() => {});

      // The pairing dialog: its close button on the title's row.
      await page.click("#mobile-nav");
      await page.getByRole("button", { name: "Already installed? Pair now" }).click();
      await page.locator("[data-mobile-pair]").click();
      await page.waitForSelector("#mobile-pair-dialog:not([hidden]) [data-mobile-cancel]");
      const row = await page.evaluate(() => {
        const title = document.querySelector("#mobile-pair-dialog h2").getBoundingClientRect();
        const close = document.querySelector("#mobile-pair-dialog [data-mobile-cancel]").getBoundingClientRect();
        return { sameRow: close.top < title.bottom && title.top < close.bottom, rightOf: close.left >= title.right };
      });
      assert.deepEqual(row, { sameRow: true, rightOf: true });
      assert.deepEqual(await unstyled(page, "#mobile-pair-dialog header"), []);
      assert.deepEqual(page.errors, []);
    } finally {
      await service.close();
    }
  });
}
