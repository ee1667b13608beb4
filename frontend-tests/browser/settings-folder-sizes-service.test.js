// The folder sizes of Settings › General, against the real control service with real meeting
// recordings on disk: the recordings row reads what the folder holds each time the page is shown,
// not only after a move; a meeting added meanwhile shows in the next reading.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { seedMeeting, signal } = require("../../control/tests/processing-helpers");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MIB = 1024 ** 2;
// Every file's bytes under a folder, walked here (not through the service).
const bytesUnder = (folder) => fs.readdirSync(folder, { withFileTypes: true }).reduce((sum, entry) => {
  const full = path.join(folder, entry.name);
  return sum + (entry.isDirectory() ? bytesUnder(full) : entry.isFile() ? fs.statSync(full).size : 0);
}, 0);
// Three minutes of a meeting's microphone: some 5.5 MiB of 16 kHz audio.
const meeting = (id) => ({ id, title: `Review ${id}`, segments: [{ id: `${id}-s1`, track: "mic", start_ms: 0, end_ms: 2000, text: "the budget" }],
  audio: { mic: signal([[180, 0.3, 220]]) } });

test("Settings › General shows the recordings folder's real size each time it is shown", async () => {
  const service = await startService({ prepare: (dir) => { for (const id of ["m1", "m2", "m3"]) seedMeeting(dir, meeting(id)); } });
  try {
    const page = await openMainPage(service, browser);
    const { recordings } = await service.request("storage.locations");
    // Settings opened as the user opens it; once the page has read the folders again (its
    // "storage.locations" answered), what the recordings row shows.
    const shownSize = async (expected) => {
      const asked = service.sent.filter((entry) => entry.channel === "storage.locations").length;
      await page.click('[data-view-target="settings"]');
      const selector = "#settings-view .settings-general [data-folder-row='recordings'] .storage-folder-size";
      for (let turn = 0; service.sent.filter((entry) => entry.channel === "storage.locations").length <= asked; turn += 1) {
        if (turn > 100000) throw new Error("the page never read the folders");
        await new Promise((resolve) => setImmediate(resolve));
      }
      await page.waitForFunction(([wanted, text]) => document.querySelector(wanted)?.textContent === text, [selector, expected], { timeout: 20000 }).catch(() => {});
      return page.locator(selector).textContent();
    };
    const inMib = (bytes) => `${(bytes / MIB).toFixed(2)} MiB`;

    const first = bytesUnder(recordings);
    assert.ok(first > 15 * MIB, `three meetings on disk (${first} bytes)`);
    assert.equal(await shownSize(inMib(first)), inMib(first));

    // A fourth meeting lands in the folder; the page, shown again, reads the folder as it is now.
    await page.click("#settings-view [data-settings-nav-back]");
    await page.waitForFunction(() => activeView !== "settings");
    seedMeeting(service.dataDir, meeting("m4"));
    const second = bytesUnder(recordings);
    assert.equal(await shownSize(inMib(second)), inMib(second));
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});
