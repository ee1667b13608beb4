// Updates and release notes in headless Chromium over the fake host: the installed version, release
// notes once after an upgrade, the reminder notice and its delay, dismissing, installing with
// progress and the refusal while tasks run, and the retry schedule of failed checks.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { pageTasks } = require("../harness/settle");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const DAY = 86400000;
const ready = (page) => page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");

async function start(options = {}, from = browser) {
  const page = await from.open({ ...options, fixtures: { "app.version": { result: "0.1.0" }, ...(options.fixtures || {}) } });
  await ready(page);
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
  await page.waitForFunction(() => installedAppVersion === "0.1.0");
  return page;
}

test("release notes: a first installation only records the version; an upgrade shows them once", async (t) => {
  // A fresh installation: seconds of the page's fake clock pass (its own browser, since the clock
  // belongs to the browser context) and no notes come.
  const clocked = await launch();
  t.after(() => clocked.close());
  const fresh = await start({ clock: { time: new Date("2026-03-01T09:00:00Z") } }, clocked);
  assert.equal(await fresh.evaluate(() => localStorage.getItem("murlex-whatsnew-seen")), "0.1.0");
  await fresh.clock.runFor(5000);
  await pageTasks(fresh);
  assert.equal(await fresh.isVisible("#settings-modal .upgrade-log-page"), false);
  assert.equal(await fresh.textContent("#app-version"), "v0.1.0");
  await fresh.close();

  const upgraded = await start({ storage: { "murlex-whatsnew-seen": "0.0.9", "murlex-onboarding-complete": "true" } });
  await upgraded.waitForSelector("#settings-modal:not([hidden]) .upgrade-log-page");
  const shown = await upgraded.evaluate(() => ({
    title: document.querySelector("#settings-modal-title").textContent,
    open: Array.from(document.querySelectorAll(".whats-new-release[open] .whats-new-version")).map((node) => node.textContent),
    badge: document.querySelector(".whats-new-badge")?.textContent,
  }));
  assert.deepEqual(shown, { title: "新功能", open: ["v0.1.0"], badge: "当前版本" });
  // The backdrop does not close it; "Get started" does, and marks the notes seen.
  await upgraded.mouse.click(5, 5);
  assert.equal(await upgraded.isVisible("#settings-modal .upgrade-log-page"), true);
  await upgraded.click(".upgrade-log-page [data-settings-close]");
  await upgraded.waitForSelector("#settings-modal", { state: "hidden" });
  assert.equal(await upgraded.evaluate(() => localStorage.getItem("murlex-whatsnew-seen")), "0.1.0");
  await upgraded.close();
});

test("version comparison and the release list", async () => {
  const page = await start();
  const results = await page.evaluate(() => [
    compareVersions("2.1.10", "2.1.9"), compareVersions("2.1", "2.1.0"), compareVersions("1.x.2", "1.0.2"),
    compareVersions("0.1.0", "0.2"), compareVersions("", "0"),
  ]);
  assert.deepEqual(results, [1, 0, 0, -1, 0]);
  const unknown = await page.evaluate(() => { const holder = document.createElement("div"); holder.innerHTML = renderWhatsNewList("9.9.9"); return holder.textContent; });
  assert.match(unknown, /暂无更新日志/);
  await page.close();
});

test("the reminder: shown at once with no delay, hidden while the delay runs, dismissed until another version", async () => {
  const now = Date.now();
  const page = await start({ fixtures: { "update.check": { result: { status: "available", version: "0.2.0", releaseDate: new Date(now - 2 * DAY).toISOString() } } } });
  await page.evaluate(() => checkForUpdates({ silent: true }));
  await page.waitForSelector("#update-notice:not([hidden])");
  assert.equal(await page.textContent("#update-notice [data-update-install]"), "更新到 0.2.0");
  const policy = await page.evaluate(() => JSON.parse(localStorage.getItem("murlex-update-policy")));
  assert.equal(policy.offeredVersion, "0.2.0");
  assert.ok(Math.abs(policy.releasedAt - (now - 2 * DAY)) < 5000);

  // A three-day delay on a release two days old: hidden, and looked at again within a day.
  await page.evaluate(() => { updatePolicy.delayDays = 3; renderUpdateNotice(); });
  assert.equal(await page.isHidden("#update-notice"), true);

  await page.evaluate(() => { updatePolicy.delayDays = 0; renderUpdateNotice(); });
  await page.click("#update-notice [data-update-close]");
  assert.equal(await page.isHidden("#update-notice"), true);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("murlex-update-policy")).dismissedVersion), "0.2.0");
  await page.evaluate(() => checkForUpdates({ silent: true }));
  assert.equal(await page.isHidden("#update-notice"), true);

  // A release date in the future counts from now; a new version brings the notice back.
  await page.evaluate(() => window.__fakeShell.setFixture("update.check", { result: { status: "available", version: "0.2.1", releaseDate: "2099-01-01T00:00:00Z" } }));
  await page.evaluate(() => checkForUpdates({ silent: true }));
  await page.waitForSelector("#update-notice:not([hidden])");
  const released = await page.evaluate(() => updatePolicy.releasedAt);
  assert.ok(released <= Date.now() && released > Date.now() - 60000);
  await page.close();
});

test("installing: progress on the button, then the refusal while tasks run", async () => {
  const page = await start({ fixtures: {
    "update.check": { result: { status: "available", version: "0.2.0", releaseDate: null } },
    "update.install": { hold: true },
  } });
  await page.evaluate(() => checkForUpdates({ silent: false }));
  await page.waitForSelector("#update-notice:not([hidden])");
  await page.click("#update-notice [data-update-install]");
  await page.evaluate(() => window.__fakeShell.push("update.download-progress", { percent: 41.6, transferred: 4160, total: 10000 }));
  await page.waitForFunction(() => document.querySelector("#update-notice [data-update-install]").textContent === "正在下载 42%");
  assert.equal(await page.isVisible("#update-notice .update-progress"), true);
  await page.evaluate(() => window.__fakeShell.release("update.install", { result: { __murlex_error: { code: "error.tasks.running", detail: "Wait for background tasks to finish before continuing." } } }));
  await page.waitForFunction(() => (document.querySelector("#toast .toast-message")?.textContent || "").includes("请等待后台任务完成后再继续"));
  assert.equal(await page.textContent("#update-notice [data-update-install]"), "更新到 0.2.0");
  await page.close();
});

test("failed silent checks retry after 1, 2, 4 and 6 hours; a user's check also shows the error", async () => {
  // Checked a moment ago: the automatic check is a day away and does not disturb the count.
  const policy = JSON.stringify({ delayDays: 0, releasedAt: 0, offeredVersion: "", lastCheck: Date.now(), dismissedVersion: "" });
  const page = await start({ storage: { "murlex-update-policy": policy }, fixtures: { "update.check": { reject: "offline" } } });
  assert.ok(await page.evaluate(() => nextUpdateCheckAt - Date.now() > 23 * 3600000));
  const delays = await page.evaluate(async () => {
    const seen = [];
    for (let i = 0; i < 4; i += 1) {
      await checkForUpdates({ silent: true });
      seen.push(Math.round((nextUpdateCheckAt - Date.now()) / 3600000));
    }
    return seen;
  });
  assert.deepEqual(delays, [1, 2, 4, 6]);
  assert.equal(await page.evaluate(() => document.querySelector("#toast .toast-message")?.textContent || ""), "");
  await page.evaluate(() => checkForUpdates({ silent: false }));
  await page.waitForFunction(() => (document.querySelector("#toast .toast-message")?.textContent || "") !== "");
  await page.close();
});
