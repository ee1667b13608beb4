// A long export against the real control service moves its bar: "Export selected" in the export
// popup of a meeting with ten minutes of recording, and a batch export of two such meetings from
// the library's toolbar, each read as the user sees it (the button's words and its bar) while the
// service writes the files.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { launch } = require("../harness/browser");
const { openMainPage, withExportFolder } = require("../harness/real-service");
const { seedMeetings, fullMeeting } = require("../../control/tests/export-helpers");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// Ten minutes of a tone per track: the recording is mixed in many chunks.
const TEN_MINUTES = Int16Array.from({ length: 16000 * 600 }, (_, i) => Math.round(5000 * Math.sin(i / 7)));

const withService = (run) => withExportFolder({
  prepare: (dataDir) => seedMeetings(dataDir, [
    fullMeeting("long-a", { title: "Long review A", tracks: { mic: TEN_MINUTES, system: TEN_MINUTES } }),
    fullMeeting("long-b", { title: "Long review B", tracks: { mic: TEN_MINUTES } }),
  ]),
}, run);

// Records every state of the button `selector` finds (label and bar), as the page shows them.
async function watchButton(page, selector) {
  await page.evaluate((selector) => {
    window.__seen = [];
    const note = () => {
      const button = document.querySelector(selector);
      const label = button?.querySelector(".export-progress-label");
      const bar = button?.querySelector(".export-progress");
      if (!label || !bar) return;
      const state = { label: label.textContent, bar: Number(bar.getAttribute("aria-valuenow")), width: bar.firstElementChild.style.width };
      const last = window.__seen[window.__seen.length - 1];
      if (!last || last.label !== state.label || last.bar !== state.bar) window.__seen.push(state);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  }, selector);
}

function assertRisingBar(seen, what) {
  assert.ok(seen.length >= 10, `${what}: the bar moved in ${seen.length} steps: ${JSON.stringify(seen)}`);
  for (const state of seen) {
    assert.equal(state.label, `Exporting ${state.bar}%`, what);
    assert.equal(state.width, `${state.bar}%`, what);
  }
  const values = seen.map((state) => state.bar);
  assert.ok(values.every((value, i) => i === 0 || value > values[i - 1]), `${what}: the bar only rises: ${values}`);
  assert.ok(values[0] <= 5, `${what}: starts near nothing: ${values}`);
  assert.ok(values.at(-1) >= 90, `${what}: reaches the end: ${values}`);
}

test("Export selected on a long meeting fills its bar as the service writes the bundle", async () => {
  await withService(async ({ service, out }) => {
    const page = await openMainPage(service, browser);
    await page.click('.library-panel .meeting-row[data-meeting-id="long-a"] .meeting-row-heading');
    await page.waitForFunction(() => currentMeetingDetail && currentMeetingDetail.id === "long-a");
    await page.click("#detail-tab-transcript");
    await page.click("#detail-view [data-detail-export]");
    await page.waitForSelector("#settings-modal:not([hidden]) .export-hub [data-export-action='save']");
    await watchButton(page, "#settings-modal .export-hub [data-export-action='save']");
    await page.click("#settings-modal [data-export-action='save']");
    await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "Bundle exported", null, { timeout: scaled(120000) });

    assertRisingBar(await page.evaluate(() => window.__seen), "bundle");
    const [zip] = fs.readdirSync(out);
    assert.match(zip, /\.zip$/);
    assert.ok(fs.statSync(path.join(out, zip)).size > 16000 * 600 * 2, "the recording is in the archive");
    assert.deepEqual(page.errors, []);
  });
});

test("a batch export of long meetings shows its progress on the toolbar's export button, then the results", async () => {
  await withService(async ({ service, out }) => {
    const page = await openMainPage(service, browser);
    await page.click('.meeting-row[data-meeting-id="long-a"] .meeting-row-title', { modifiers: ["Control"] });
    await page.click('.meeting-row[data-meeting-id="long-b"] .meeting-row-title', { modifiers: ["Control"] });
    assert.equal(await page.textContent(".batch-count"), "2 / 2");
    await page.click("[data-batch='export']");
    await page.waitForSelector("#settings-modal:not([hidden]) .batch-export [data-batch-content]");
    await page.selectOption("#settings-modal [data-batch-content]", "audio");
    await page.waitForSelector("#settings-modal [data-batch-format='wav']");
    await watchButton(page, ".library-panel .batch-toolbar [data-batch='export']");
    await page.click("#settings-modal [data-batch-format='wav']");
    await page.waitForSelector("#settings-modal:not([hidden]) .batch-results [data-results-count]", { timeout: scaled(120000) });

    assertRisingBar(await page.evaluate(() => window.__seen), "batch");
    assert.equal(await page.textContent("#settings-modal [data-results-count]"), "Completed 2 / 2");
    assert.equal(fs.readdirSync(out).filter((name) => name.endsWith(".wav")).length, 2);
    // Done: the toolbar's button reads Export again.
    assert.equal((await page.textContent(".library-panel .batch-toolbar [data-batch='export']")).trim(), "Export");
    assert.deepEqual(page.errors, []);
  });
});
