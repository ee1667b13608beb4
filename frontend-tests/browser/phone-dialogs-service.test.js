// The phone's dialogs against the real control service with a scripted phone over loopback: the
// note versions a phone sent are reviewed in a dialog over the page and taken from there, and a
// trusted phone is forgotten through a confirmation over the phone page. Each dialog must lie in
// the window, be drawn as a panel, and be what a click at its centre reaches.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { until } = require("../harness/settle");
const { PhoneClient, parsePairingAddress } = require("../../control/tests/phone-client");
const { openStore } = require("../../control/src/store/db");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MEETING = "3d9a1c52-7b1e-4f0a-9c3e-2a5b6c7d8e90";
const PHONE_ENV = { MURLEX_MOBILE_PORT: "0", MURLEX_MOBILE_HOST: "127.0.0.1" };

async function pairPhone(service, name) {
  const pairing = await service.request("mobile.pair", {});
  const phone = new PhoneClient(parsePairingAddress(pairing.address), { name });
  const asked = await phone.requestPairing();
  assert.equal(asked.status, 200);
  await service.request("mobile.approve", { id: asked.body.request, allowed: true, libraryAccess: true });
  const result = await phone.pairingResult(asked.body.request);
  assert.equal(result.body.state, "allowed");
  phone.device = { device_id: result.body.device_id, token: result.body.token };
  return phone;
}

// Where a dialog panel is drawn: inside the window, its own background, at least as big as its
// content, and the element at its centre is part of it.
function placement(page, selector) {
  return page.evaluate((s) => {
    const panel = document.querySelector(s);
    if (!panel) return null;
    const box = panel.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    const style = getComputedStyle(panel);
    return {
      inside: box.left >= 0 && box.top >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight,
      whole: panel.scrollWidth <= panel.clientWidth + 1 && (panel.scrollHeight <= panel.clientHeight + 1 || style.overflowY === "auto"),
      own: Boolean(hit && panel.contains(hit)),
      painted: style.backgroundColor !== "rgba(0, 0, 0, 0)" && style.backgroundColor !== "transparent",
      // Not stuck to the window's left edge (over the sidebar): the panel is centred.
      centred: Math.abs(box.left + box.width / 2 - window.innerWidth / 2) <= 2,
      size: [Math.round(box.width), Math.round(box.height)],
    };
  }, selector);
}

test("note versions from a phone are reviewed in a dialog over the page and the phone's version is taken", async () => {
  const service = await startService({ env: PHONE_ENV, meetings: [{ id: MEETING, title: "Weekly <b>sync</b>", created_at: Date.UTC(2026, 2, 10), notes: "# Desk\nfrom the computer\n",
    data: { duration_ms: 60000, language: "en" } }] });
  try {
    const phone = await pairPhone(service, "Lab phone");
    const store = openStore(service.dataDir);
    store.db.prepare("UPDATE meetings SET data = json_set(data, '$.phone_device_id', ?) WHERE id = ?").run(phone.device.device_id, MEETING);
    store.close();
    const sent = await phone.call("POST", "/v1/notes", { meeting_id: MEETING, notes: "# Phone\nwritten on the phone\n" });
    assert.equal(sent.status, 200);

    const page = await openMainPage(service, browser);
    const button = page.locator("#mobile-notes-pending");
    await button.waitFor({ state: "visible" });
    assert.equal(await button.textContent(), "Note updates from phone · 1");
    await button.click();
    const dialog = page.locator("#mobile-dialog .mobile-note-review");
    await page.waitForFunction(() => /written on the phone/.test(document.querySelector('#mobile-dialog [data-mobile-note="phone"]')?.textContent || ""));
    assert.match(await dialog.locator('[data-mobile-note="desk"]').textContent(), /from the computer/);
    const placed = await placement(page, "#mobile-dialog .mobile-note-review");
    assert.deepEqual({ ...placed, size: null }, { inside: true, whole: true, own: true, painted: true, centred: true, size: null });
    assert.ok(placed.size[0] >= 400 && placed.size[1] >= 200, `the dialog is drawn at ${placed.size}`);
    // The backdrop covers the page: the library behind it takes no click.
    assert.equal(await page.evaluate(() => {
      const hit = document.elementFromPoint(10, window.innerHeight / 2);
      return Boolean(hit && hit.closest("#mobile-dialog"));
    }), true);

    await dialog.getByRole("button", { name: "Use phone notes" }).click();
    await until(async () => (await service.request("meeting.get", { meeting_id: MEETING })).notes === "# Phone\nwritten on the phone\n", "the phone's notes stored");
    await page.waitForFunction(() => document.getElementById("mobile-dialog").hidden);
    await button.waitFor({ state: "hidden" });
    assert.deepEqual(await service.request("mobile.proposals", {}), []);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});

test("forgetting a phone asks in a dialog over the phone page, and the service forgets it", async () => {
  const service = await startService({ env: PHONE_ENV });
  try {
    await pairPhone(service, "Lab phone");
    const page = await openMainPage(service, browser);
    await page.click("#mobile-nav");
    const forget = page.getByRole("button", { name: "Forget device · Lab phone" });
    await forget.click();
    const panel = "#settings-modal .settings-modal-panel.confirmation-dialog";
    await page.waitForSelector(`${panel} [data-confirm-accept]`);
    assert.match(await page.textContent(panel), /This device will disconnect and must pair again to access this computer\./);
    const placed = await placement(page, panel);
    assert.deepEqual({ ...placed, size: null }, { inside: true, whole: true, own: true, painted: true, centred: true, size: null });
    assert.ok(placed.size[0] >= 280 && placed.size[1] >= 120, `the confirmation is drawn at ${placed.size}`);

    // Cancel keeps the phone and brings the page back; confirming forgets it.
    await page.click(`${panel} [data-confirm-cancel]`);
    await forget.waitFor({ state: "visible" });
    assert.equal((await service.request("mobile.status", {})).devices.length, 1);
    await forget.click();
    await page.click(`${panel} [data-confirm-accept]`);
    await until(async () => (await service.request("mobile.status", {})).devices.length === 0, "the phone forgotten");
    await forget.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.getElementById("settings-modal").querySelector(".confirmation-dialog") === null);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});
