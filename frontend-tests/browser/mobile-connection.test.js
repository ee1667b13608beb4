// The phone page in headless Chromium over the fake host: the status bar card, pairing started by
// a phone looking for this computer (once), the approval with the device's name as text, the code
// running out with a request waiting, and forgetting the last trusted device (back to the introduction).
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { pageTasks } = require("../harness/settle");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const QR = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const OFF = { enabled: false, name: "Desk", devices: [], sessions: [] };
const APPROVAL = { id: "r1", name: "<img src=x onerror=window.__pwned=1>Pixel", verification: "ACD-EFG" };
const requests = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);

async function start(fixtures) {
  const page = await browser.open({ fixtures: { "mobile.status": { result: OFF }, ...fixtures } });
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForFunction(() => mobileConnection.status !== null);
  return page;
}

test("a phone looking for the computer opens pairing once; the request is approved with the check word", async () => {
  const page = await start({ "mobile.pair": { result: { ...OFF, enabled: true, qr: QR, pin: "123456", expires: Date.now() + 120000 } } });
  assert.equal(await page.textContent("#mobile-nav .mobile-nav-status"), "服务已关闭");
  await page.evaluate(() => window.__fakeShell.push("mobile.discovered", {}));
  await page.waitForSelector("#mobile-pair-dialog:not([hidden]) [data-mobile-pin]");
  await page.evaluate(() => window.__fakeShell.push("mobile.discovered", {}));
  await pageTasks(page);
  assert.equal((await requests(page, "mobile.pair")).length, 1, "an open dialog is not paired again");
  assert.equal(await page.textContent("[data-mobile-pin]"), "123456");
  assert.match(await page.textContent("[data-mobile-countdown]"), /^0[12]:[0-5]\d$/);
  assert.equal(await page.getAttribute("[data-mobile-qr]", "src"), QR);

  await page.evaluate((approval) => window.__fakeShell.setFixture("mobile.status", { result: { enabled: true, name: "Desk", devices: [], sessions: [], approval } }), APPROVAL);
  await page.waitForSelector("[data-mobile-approval]:not([hidden]) .mobile-approval-word");
  assert.equal(await page.textContent(".mobile-approval-name"), APPROVAL.name);
  assert.equal(await page.textContent(".mobile-approval-word"), "ACD-EFG");
  assert.equal(await page.isHidden("[data-mobile-waiting]"), true);
  assert.equal(await page.evaluate(() => window.__pwned === undefined && !document.querySelector(".mobile-approval img")), true);

  // The request stays in the status until the service has taken the answer, as the real service
  // does: the page's status polls (every 2 s) go on drawing the same approval under the press.
  await page.evaluate(() => window.__fakeShell.setFixture("mobile.approve", { hold: true }));
  await page.click('[data-mobile-answer="allow"]');
  await page.waitForFunction(() => window.__fakeShell.heldCount("mobile.approve") === 1);
  await page.evaluate(() => {
    window.__fakeShell.setFixture("mobile.status", { result: { enabled: true, name: "Desk", devices: [], sessions: [] } });
    window.__fakeShell.release("mobile.approve", { result: {} });
  });
  await page.waitForSelector("#mobile-pair-dialog", { state: "hidden" });
  assert.deepEqual(await requests(page, "mobile.approve"), [{ id: "r1", allowed: true, libraryAccess: true }]);
  assert.equal(await page.evaluate(() => mobileConnection.message), "已允许连接，可以在手机开始会议。");
  await page.close();
});

test("a request shown while this page gave out no code closes with the pairing it belonged to", async () => {
  const page = await start({});
  await page.evaluate((approval) => window.__fakeShell.setFixture("mobile.status", { result: { enabled: true, name: "Desk", devices: [], sessions: [], approval } }), APPROVAL);
  await page.waitForSelector("#mobile-pair-dialog:not([hidden]) [data-mobile-approval]:not([hidden]) .mobile-approval-word");
  // Answered elsewhere: the service ends the pairing and the request leaves the status.
  await page.evaluate(() => {
    window.__fakeShell.setFixture("mobile.status", { result: { enabled: true, name: "Desk", devices: [{ id: "d1", name: "Pixel", connected: true }], sessions: [] } });
    window.__fakeShell.push("mobile.pairing-ended", { reason: "approved", expires: Date.now() });
  });
  await page.waitForSelector("#mobile-pair-dialog", { state: "hidden" });
  assert.deepEqual(await requests(page, "mobile.approve"), []);
  assert.deepEqual(await requests(page, "mobile.pair"), []);
  await page.close();
});

test("when the code runs out with a request waiting, the request is refused and a new code is shown", async () => {
  const page = await start({});
  await page.evaluate((qr) => window.__fakeShell.setFixture("mobile.pair", [
    { result: { enabled: true, name: "Desk", devices: [], sessions: [], qr, pin: "111111", expires: Date.now() + 3000 } },
    { result: { enabled: true, name: "Desk", devices: [], sessions: [], qr, pin: "222222", expires: Date.now() + 120000 } }]), QR);
  await page.evaluate(() => pairMobile());
  await page.waitForSelector("#mobile-pair-dialog:not([hidden]) [data-mobile-pin]");
  await page.evaluate((approval) => window.__fakeShell.setFixture("mobile.status", { result: { enabled: true, name: "Desk", devices: [], sessions: [], approval } }), APPROVAL);
  await page.waitForSelector(".mobile-approval-word");
  await page.waitForFunction(() => document.querySelector("[data-mobile-pin]")?.textContent === "222222", null, { timeout: scaled(8000) });
  assert.deepEqual(await requests(page, "mobile.approve"), [{ id: "r1", allowed: false, libraryAccess: false }]);
  await page.close();
});

test("the trusted devices: names as text, and forgetting one after confirmation", async () => {
  const device = { id: "d1", name: "<b>Lab</b> phone", connected: false, recordingCount: 3, captureReady: false };
  const page = await start({
    "mobile.status": { result: { enabled: true, name: "Desk", devices: [device], sessions: [] } },
    "mobile.revoke": { result: { enabled: true, name: "Desk", devices: [], sessions: [] } },
  });
  await page.click("#mobile-nav");
  await page.waitForSelector(".mobile-device");
  const row = await page.evaluate(() => ({
    name: document.querySelector(".mobile-device-name").textContent,
    bold: document.querySelectorAll(".mobile-device b").length,
    state: document.querySelector(".mobile-device-state").textContent,
    text: document.querySelector(".mobile-device").textContent,
    label: document.querySelector("[data-mobile-revoke]").getAttribute("aria-label"),
  }));
  assert.equal(row.name, "<b>Lab</b> phone");
  assert.equal(row.bold, 0);
  assert.equal(row.state, "离线 · 保留信任");
  assert.match(row.text, /未记录（旧版设备）/);
  assert.equal(row.label, "取消信任 · <b>Lab</b> phone");
  await page.click("[data-mobile-revoke]");
  await page.evaluate(() => window.__fakeShell.setFixture("mobile.status", { result: { enabled: true, name: "Desk", devices: [], sessions: [] } }));
  await page.click("[data-confirm-accept]");
  // The last trusted device gone, the page is back at its introduction.
  await page.waitForSelector('.mobile-connection-page[data-mobile-state="intro"] [data-mobile-step="install"]');
  assert.equal(await page.isHidden(".mobile-device-empty"), true);
  assert.deepEqual(await requests(page, "mobile.revoke"), [{ id: "d1" }]);
  await page.close();
});
