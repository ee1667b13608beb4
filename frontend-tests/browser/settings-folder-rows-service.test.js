// The folder rows are drawn twice: on the general page the settings view opens on, and on the
// storage page inside the settings surface. Their "Choose folder" and "Open in folder" buttons
// work in both places against the real control service: the folder dialog is asked for, the
// service moves the folder and the row shows the new path; opening asks the desktop to show the
// folder the service keeps.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { tempDir } = require("../../control/tests/fake-host");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// Waits on what the service asked of the desktop, checked at each turn of the event loop.
async function waitUntil(condition, limit = 100000) {
  for (let turn = 0; turn < limit; turn += 1) {
    if (condition()) return;
    await new Promise((resolve) => setImmediate(resolve));
  }
  throw new Error("condition never held");
}

// Where each copy of the rows lives, and how the user gets there.
const PLACES = [
  { name: "the general page", rows: "#settings-view .settings-general [data-storage-folders]", open: async (page) => {
    await page.click('[data-view-target="settings"]');
  } },
  { name: "the storage page", rows: "#settings-modal .storage-page [data-storage-folders]", open: async (page) => {
    await page.click('[data-view-target="settings"]');
    await page.click("[data-settings-nav='storage']");
  } },
];

for (const place of PLACES) {
  test(`on ${place.name}, Choose folder moves the recordings folder and Open in folder shows the service's folders`, async () => {
    const dialog = { next: null };
    const service = await startService({
      natives: { "dialog.open": () => (dialog.next ? { canceled: false, filePaths: [dialog.next] } : { canceled: true, filePaths: [] }) },
    });
    const scratch = tempDir("murlex-folder-rows-");
    try {
      const page = await openMainPage(service, browser);
      await place.open(page);
      const rows = page.locator(place.rows);
      const pathOf = (key) => rows.locator(`[data-folder-row='${key}'] .storage-folder-path`);
      await page.waitForFunction((selector) => {
        const shown = document.querySelector(`${selector} [data-folder-row='recordings'] .storage-folder-path`);
        return shown && shown.textContent !== "—";
      }, place.rows);
      const before = await service.request("storage.locations");
      assert.equal(await pathOf("recordings").textContent(), before.recordings);

      // Open in folder, for both rows: the desktop is asked to open the folders the service keeps.
      await rows.locator("[data-storage-open='meetings']").click();
      await rows.locator("[data-storage-open='models']").click();
      const opened = () => service.nativeCalls("shell.openPath").map((call) => call.args.path);
      await waitUntil(() => opened().length === 2);
      assert.deepEqual(opened().sort(), [before.recordings, before.models].sort());

      // A cancelled folder dialog changes nothing and leaves the button usable.
      const choose = rows.locator("[data-storage-choose='recordings']");
      await choose.click();
      await page.waitForFunction((selector) => !document.querySelector(`${selector} [data-storage-choose='recordings']`).disabled, place.rows);
      assert.equal(service.sent.filter((entry) => entry.channel === "storage.choose-folder").length, 1);
      assert.equal((await service.request("storage.locations")).recordings, before.recordings);

      // A chosen folder: the service moves the recordings there and the row shows it.
      const target = path.join(scratch, "recordings-moved");
      dialog.next = target;
      await page.locator(place.rows).locator("[data-storage-choose='recordings']").click();
      await page.waitForFunction(() => /migration is complete/.test(document.querySelector("#toast .toast-message")?.textContent || ""));
      assert.equal((await service.request("storage.locations")).recordings, target);
      await page.waitForFunction(([selector, folder]) => document.querySelector(`${selector} [data-folder-row='recordings'] .storage-folder-path`)?.textContent === folder, [place.rows, target]);
      assert.equal(fs.existsSync(target), true);
      assert.deepEqual(page.errors, []);
    } finally {
      await service.close();
      fs.rmSync(scratch, { recursive: true, force: true });
    }
  });
}
