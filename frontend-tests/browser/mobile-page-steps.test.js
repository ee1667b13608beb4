// The phone page's steps and demonstration in headless Chromium over the fake host: intro →
// install → pair with the slide direction of each change (data refreshes do not slide), a pairing
// answer that arrives after the user stepped back is dropped, the countdown on a fake clock (and
// a waiting request refused when it reaches 00:00), the paired view, and the demonstration's rules
// (one instance per page, pause, reduced motion, hidden outside the introduction, destroy).
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { pageTasks, pageFrames } = require("../harness/settle");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const QR = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const OFF = { enabled: false, name: "Desk", devices: [], sessions: [] };
const ON = { ...OFF, enabled: true };
const requests = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);
const state = (page) => page.getAttribute(".mobile-connection-page", "data-mobile-state");
// The slides started on the page's main surface since the last look, by direction.
const slides = (page) => page.evaluate(() => {
  if (!window.__slides) {
    window.__slides = [];
    const animate = Element.prototype.animate;
    Element.prototype.animate = function (frames, options) {
      if (this.matches("[data-mobile-surface]")) {
        const from = frames[0].transform;
        window.__slides.push(from === "translateX(40px)" ? "forward" : from === "translateX(-40px)" ? "back" : from);
      }
      return animate.call(this, frames, options);
    };
  }
  return window.__slides.splice(0);
});

async function openPage(fixtures = {}, options = {}, from = browser) {
  const page = await from.open({ fixtures: { "mobile.status": { result: OFF }, ...fixtures }, viewport: { width: 1280, height: 900 }, ...options });
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForFunction(() => mobileConnection.status !== null);
  await slides(page);
  await page.evaluate(() => openMobilePage());
  await page.waitForSelector(".mobile-connection-page");
  return page;
}

test("intro → install → pair → back: panels, step markers and the slide of each change", async () => {
  const page = await openPage({ "mobile.pair": { hold: true } });
  assert.equal(await state(page), "intro");
  assert.deepEqual(await slides(page), [], "opening the page does not slide");
  assert.equal(await page.isVisible(".mobile-intro [data-mobile-preview]"), true);

  await page.click('.mobile-intro [data-mobile-step="install"]');
  assert.equal(await state(page), "install");
  assert.deepEqual(await slides(page), ["forward"]);
  assert.equal(await page.getAttribute('[data-mobile-step-marker="install"]', "aria-current"), "step");
  assert.equal(await page.getAttribute('[data-mobile-step-marker="pair"]', "aria-current"), null);
  assert.equal(await page.evaluate(() => document.querySelector("[data-mobile-install]").open), true);
  assert.equal(await page.isHidden(".mobile-intro"), true, "the introduction and its demonstration are hidden");

  await page.click('.mobile-setup-actions [data-mobile-step="pair"]');
  assert.equal(await state(page), "pair");
  assert.deepEqual(await slides(page), ["forward"]);
  assert.equal(await page.evaluate(() => document.querySelector("[data-mobile-install]").open), false);
  assert.equal(await page.textContent('[data-mobile-text="summary"]'), "尚未连接设备");
  assert.equal((await requests(page, "mobile.pair")).length, 1, "choosing the pair step starts pairing");

  await page.evaluate(() => refreshMobileStatus());
  await pageTasks(page);
  assert.deepEqual(await slides(page), [], "a data refresh does not slide");

  await page.click('.mobile-setup [data-mobile-step="back"]');
  assert.equal(await state(page), "install");
  assert.deepEqual(await slides(page), ["back"], "pair → install slides back");
  await page.click('.mobile-setup [data-mobile-step="back"]');
  assert.equal(await state(page), "intro");
  assert.deepEqual(await slides(page), ["back"]);
  await page.close();
});

test("a pairing answer that arrives after the user went back to the install step is ignored", async () => {
  const page = await openPage({ "mobile.pair": { hold: true } });
  await page.click('.mobile-intro [data-mobile-step="pair"]');
  await page.waitForFunction(() => window.__fakeShell.heldCount("mobile.pair") === 1);
  await page.click('.mobile-setup [data-mobile-step="back"]');
  assert.equal(await state(page), "install");
  await page.evaluate((qr) => window.__fakeShell.release("mobile.pair", { result: { ...{ enabled: true, name: "Desk", devices: [], sessions: [] }, qr, pin: "654321", expires: Date.now() + 120000 } }), QR);
  await pageTasks(page);
  assert.equal(await page.isHidden("#mobile-pair-dialog"), true, "the stale answer opens no dialog");
  assert.equal(await page.evaluate(() => mobileConnection.expires), 0);
  assert.equal(await page.isHidden("[data-mobile-inline]"), true);
  // Pairing again works: the step change left nothing busy.
  await page.evaluate((qr) => window.__fakeShell.setFixture("mobile.pair", { result: { enabled: true, name: "Desk", devices: [], sessions: [], qr, pin: "111222", expires: Date.now() + 120000 } }), QR);
  await page.click('.mobile-setup-actions [data-mobile-step="pair"]');
  await page.waitForSelector("#mobile-pair-dialog:not([hidden]) [data-mobile-pin]");
  assert.equal(await page.textContent("[data-mobile-pin]"), "111222");
  assert.equal(await page.textContent("[data-mobile-inline-pin]"), "111222", "the page's own copy of the code");
  await page.close();
});

test("countdown on a fake clock: 02:00 down to 00:00, then the waiting request is refused and a new code shown", async (t) => {
  // Its own browser: the fake clock belongs to the browser context, and the other tests poll.
  const clocked = await launch();
  t.after(() => clocked.close());
  const page = await openPage({}, { clock: { time: Date.UTC(2026, 0, 5, 9, 0, 0) } }, clocked);
  // Time stands still from here on, moved only by the test.
  const start = Date.UTC(2026, 0, 5, 10, 0, 0);
  await page.clock.pauseAt(start);
  await page.evaluate(([qr, at]) => window.__fakeShell.setFixture("mobile.pair", [
    { result: { enabled: true, name: "Desk", devices: [], sessions: [], qr, pin: "111111", expires: at + 120000 } },
    { result: { enabled: true, name: "Desk", devices: [], sessions: [], qr, pin: "222222", expires: at + 240000 } }]), [QR, start]);
  await page.evaluate(() => pairMobile());
  await page.waitForSelector("#mobile-pair-dialog:not([hidden]) [data-mobile-pin]");
  const countdown = () => page.evaluate(() => [document.querySelector("[data-mobile-countdown]").textContent,
    document.querySelector("[data-mobile-inline-countdown]")?.textContent ?? null]);
  assert.deepEqual(await countdown(), ["02:00", "02:00"], "the dialog and the page's own copy");

  await page.clock.runFor(1000);
  assert.deepEqual(await countdown(), ["01:59", "01:59"]);
  await page.clock.runFor(60500);
  assert.deepEqual(await countdown(), ["00:59", "00:59"]);
  const approval = { id: "r9", name: "Pixel", verification: "ACD-EFG" };
  await page.evaluate((item) => window.__fakeShell.setFixture("mobile.status", { result: { enabled: true, name: "Desk", devices: [], sessions: [], approval: item } }), approval);
  await page.clock.runFor(2000);
  await page.waitForSelector(".mobile-approval-word");
  assert.deepEqual(await requests(page, "mobile.approve"), []);
  await page.clock.runFor(57000);
  assert.equal(await page.textContent("[data-mobile-pin]"), "222222", "a new code at 00:00");
  assert.deepEqual(await requests(page, "mobile.approve"), [{ id: "r9", allowed: false, libraryAccess: false }]);
  assert.equal((await requests(page, "mobile.pair")).length, 2);
  assert.equal((await countdown())[0], "02:00");
  await page.close();
});

test("paired: the featured phone is the session's owner, and the service row follows the status", async () => {
  const devices = [
    { id: "a", name: "Old tablet", connected: false, recordingCount: 1, captureReady: false },
    { id: "b", name: "Pixel", connected: true, recordingCount: 4, captureReady: true, firstConnectedAt: "2026-01-05T09:00:00Z" },
  ];
  const page = await openPage({ "mobile.status": { result: { enabled: true, name: "Desk <i>PC</i>", devices, sessions: [{ id: "m1", owner: "a", state: "recording", finished: false }] } } });
  assert.equal(await state(page), "paired");
  const seen = await page.evaluate(() => ({
    computer: document.querySelector('[data-mobile-text="computer"]').textContent,
    italic: document.querySelectorAll(".mobile-connection-page i").length,
    featured: document.querySelector('[data-mobile-text="featured-name"]').textContent,
    link: document.querySelector("[data-mobile-featured]").dataset.link,
    count: document.querySelector('[data-mobile-text="featured-count"]').textContent,
    service: document.querySelector('[data-mobile-text="service-state"]').textContent,
    enabled: document.querySelector('[data-mobile-text="service-enabled"]').textContent,
    switched: document.querySelector("[data-mobile-switch]").checked,
    rows: document.querySelectorAll(".mobile-device").length,
  }));
  assert.deepEqual(seen, { computer: "Desk <i>PC</i>", italic: 0, featured: "Old tablet", link: "offline", count: "会议录音 1",
    service: "已连接", enabled: "已开启", switched: true, rows: 2 });
  // Without a session the first connected device is featured.
  await page.evaluate((list) => window.__fakeShell.setFixture("mobile.status", { result: { enabled: true, name: "Desk", devices: list, sessions: [] } }), devices);
  await page.waitForFunction(() => document.querySelector('[data-mobile-text="featured-name"]').textContent === "Pixel");
  assert.equal(await page.getAttribute("[data-mobile-featured]", "data-link"), "connected");
  await page.close();
});

test("the demonstration: one instance per page, pause, scenes, stillness outside the introduction, destroy", async () => {
  const page = await openPage();
  const result = await page.evaluate(() => {
    const body = document.querySelector("#settings-modal .settings-modal-body");
    const first = MurlexDesktopMobilePreview.init(body);
    const again = MurlexDesktopMobilePreview.init(body);
    const none = MurlexDesktopMobilePreview.init(document.createElement("div"));
    return { same: first === again, none, hasFigure: Boolean(first && first.figure.querySelector(".mobile-preview-device")) };
  });
  assert.deepEqual(result, { same: true, none: null, hasFigure: true });
  await page.waitForFunction(() => MurlexDesktopMobilePreview.init(document.querySelector("#settings-modal .settings-modal-body")).running);

  // The phone's own pause button stills it and says how to resume.
  await page.click(".mobile-preview-pause");
  assert.equal(await page.textContent(".mobile-preview-pause"), "继续演示");
  assert.equal(await page.evaluate(() => MurlexDesktopMobilePreview.init(document.querySelector("#settings-modal .settings-modal-body")).running), false);
  // A scene chosen while paused is shown complete: every utterance typed out.
  await page.click('.mobile-preview-pick[data-preview-scene="1"]');
  const lines = await page.$$eval(".mobile-preview-line", (rows) => rows.map((row) => [row.hidden, row.querySelector(".mobile-preview-words").textContent]));
  assert.deepEqual(lines, [[false, "我们先确认一下试点范围。"], [false, "周五前准备好试点材料。"], [false, "下周一开始邀请第一批用户。"]]);
  await page.click('.mobile-preview-pick[data-preview-scene="2"]');
  assert.equal(await page.textContent(".mobile-preview-state"), "已完成");
  await page.click(".mobile-preview-pause");
  assert.equal(await page.textContent(".mobile-preview-pause"), "暂停演示");

  // Outside the introduction the figure is hidden and the demonstration stops.
  await page.click('.mobile-intro [data-mobile-step="install"]');
  await page.waitForFunction(() => !MurlexDesktopMobilePreview.init(document.querySelector("#settings-modal .settings-modal-body")).running);
  // A language change redraws the page; the same demonstration moves into it, retranslated.
  await page.click('.mobile-setup [data-mobile-step="back"]');
  await page.evaluate(() => { locale = "en"; window.dispatchEvent(new Event("murlex:language-changed")); });
  const moved = await page.evaluate(() => {
    const body = document.querySelector("#settings-modal .settings-modal-body");
    const instance = MurlexDesktopMobilePreview.init(body);
    return { connected: instance.figure.isConnected, inPage: body.contains(instance.figure), pause: document.querySelector(".mobile-preview-pause").textContent };
  });
  assert.deepEqual(moved, { connected: true, inPage: true, pause: "Pause demo" });
  // destroy puts the figure's previous content back.
  const restored = await page.evaluate(() => {
    const body = document.querySelector("#settings-modal .settings-modal-body");
    MurlexDesktopMobilePreview.init(body).destroy();
    const figure = body.querySelector("[data-mobile-preview]");
    return [figure.querySelector(".mobile-preview-device") === null, figure.querySelector(".mobile-preview-still") !== null];
  });
  assert.deepEqual(restored, [true, true]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("with reduced motion the demonstration never runs and shows its scene complete", async () => {
  const page = await openPage({}, { reducedMotion: "reduce" });
  await page.waitForSelector(".mobile-preview-device");
  // Frames pass: its visibility has been observed, when a demonstration would start.
  await pageFrames(page, 3);
  const still = await page.evaluate(() => {
    const instance = MurlexDesktopMobilePreview.init(document.querySelector("#settings-modal .settings-modal-body"));
    return { running: instance.running, scene: instance.scene, stepped: instance.step(5000).elapsed };
  });
  assert.deepEqual(still, { running: false, scene: 0, stepped: 0 });
  await page.click('.mobile-preview-pick[data-preview-scene="1"]');
  assert.equal(await page.textContent(".mobile-preview-line:last-child .mobile-preview-words"), "下周一开始邀请第一批用户。");
  await page.close();
});
