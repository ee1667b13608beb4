// The shell's dialogs against the real control service: the quit dialog of a recording keeps the
// keyboard inside it; an update found while the release notes are open is announced once they
// close; the prepare page's choices show their whole labels in every interface language.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { until } = require("../harness/settle");
const { switchLanguage } = require("../harness/interface-language");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const LOCALES = ["zh", "en", "es", "ja", "ko", "fr", "de", "ru"];

test("the quit dialog of a recording keeps Tab inside it, and continuing keeps the recording", { skip: missing, timeout: scaled(240000) }, async () => {
  const server = await new SoundServer().start();
  const service = await startService({ env: server.clientEnv(), prepare: (dataDir) => installModels(dataDir) });
  try {
    const page = await openMainPage(service, browser);
    await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
    await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
    await page.click("#prepare-view .prepare-submit");
    await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
    const id = await page.evaluate(() => String(window.murlexClient.liveMeetingId()));

    // The user quits the application (the tray, the dock): the service asks the page first.
    service.host.notify("app.quit");
    await page.waitForSelector("#quit-recording-dialog:not([hidden]) [data-quit-recording='end']");
    const focused = () => page.evaluate(() => {
      const active = document.activeElement;
      return active && active.closest("#quit-recording-dialog") ? active.dataset.quitRecording : `outside: ${active && (active.id || active.className || active.tagName)}`;
    });
    // Wherever the focus starts, Tab brings it into the dialog and keeps it there both ways.
    const seen = [];
    for (const key of ["Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      seen.push(await focused());
    }
    const first = seen[0];
    assert.ok(first === "continue" || first === "end", seen.join());
    const other = first === "continue" ? "end" : "continue";
    assert.deepEqual(seen, [first, other, first, other, first, other, first]);

    // Escape answers "continue": the application stays and so does the recording.
    await page.keyboard.press("Escape");
    await page.waitForSelector("#quit-recording-dialog", { state: "hidden" });
    assert.deepEqual(service.nativeCalls("app.quit"), []);
    assert.equal((await service.request("meeting.get", { meeting_id: id })).status, "recording");
    assert.equal(await page.evaluate(() => meetingActive), true);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
  }
});

test("an update found while the release notes are open is announced when they close", async () => {
  let answer;
  const checked = new Promise((resolve) => { answer = resolve; });
  let asked = false;
  const service = await startService({
    natives: { "update.check": () => { asked = true; return checked; } },
  });
  try {
    // Installed after an older version: the release notes open after start-up.
    const page = await openMainPage(service, browser, { storage: { "murlex-whatsnew-seen": "0.0.1" } });
    await page.waitForSelector("#settings-modal:not([hidden]) .upgrade-log-page");
    await until(() => asked, "the automatic update check");
    answer({ status: "available", version: "9.9.0", releaseDate: new Date(Date.now() - 3 * 86400000).toISOString() });
    await until(async () => (await page.evaluate(() => typeof updateAvailable !== "undefined" && updateAvailable)), "the check's answer on the page");
    // Not over the release notes.
    assert.equal(await page.isVisible("#update-notice"), false);

    await page.click(".upgrade-log-page [data-settings-close]");
    const notice = page.locator("#update-notice");
    await notice.waitFor({ state: "visible" });
    assert.match(await notice.textContent(), /9\.9\.0/);
    await notice.locator("[data-update-install]").waitFor({ state: "visible" });
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});

test("the prepare page's choices show their whole labels in every language", async () => {
  const service = await startService({ prepare: (dataDir) => installModels(dataDir) });
  try {
    // One page, loaded in the first language and switched to the others.
    const page = await openMainPage(service, browser, { storage: { "murlex-language": LOCALES[0] }, viewport: { width: 1100, height: 760 } });
    for (const code of LOCALES) {
      if (code !== LOCALES[0]) await switchLanguage(page, code);
      await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
      await page.waitForSelector("#prepare-view .ui-select-trigger");
      const cut = await page.evaluate(() => Array.from(document.querySelectorAll("#prepare-view .ui-select-trigger"))
        .filter((trigger) => trigger.getClientRects().length)
        .map((trigger) => {
          const label = trigger.textContent.trim();
          const clipped = trigger.scrollWidth > trigger.clientWidth + 1 || trigger.scrollHeight > trigger.clientHeight + 1;
          const ellipsis = getComputedStyle(trigger).textOverflow === "ellipsis" && getComputedStyle(trigger).whiteSpace === "nowrap";
          return clipped || ellipsis ? label : null;
        })
        .filter(Boolean));
      assert.deepEqual(cut, [], code);
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});
