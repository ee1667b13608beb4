// The detail header's export popup against the real control service: what it ticks depends on the
// document it was opened from (the summary: the meeting notes and the cause analysis; elsewhere:
// everything), what "Export selected" writes, and that the popup fits the window whole in every
// interface language.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { launch } = require("../harness/browser");
const { openMainPage, withExportFolder } = require("../harness/real-service");
const { seedMeetings, fullMeeting } = require("../../control/tests/export-helpers");
const { switchLanguage } = require("../harness/interface-language");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MEETING = "m-popup";
const LOCALES = ["zh", "en", "es", "ja", "ko", "fr", "de", "ru"];

const withService = (run) => withExportFolder({
  prepare: (dataDir) => seedMeetings(dataDir, [fullMeeting(MEETING, { title: "Launch review 发布复盘" })]),
}, run);

async function openMeeting(page) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${MEETING}"] .meeting-row-heading`);
  await page.waitForFunction((id) => currentMeetingDetail && currentMeetingDetail.id === id, MEETING);
}

async function openExport(page) {
  await page.click("#detail-view [data-detail-export]");
  await page.waitForSelector("#settings-modal:not([hidden]) .export-hub [data-export-action='save']");
}

const ticked = (page) => page.$$eval("#settings-modal [data-export-tick]", (boxes) => boxes.filter((box) => box.checked).map((box) => box.dataset.exportTick));

test("opened from the summary the popup ticks the notes and the cause analysis, from the transcript everything", async () => {
  await withService(async ({ service, out }) => {
    const page = await openMainPage(service, browser);
    await openMeeting(page);
    assert.equal(await page.getAttribute("#detail-tab-summary", "aria-selected"), "true");
    await openExport(page);
    assert.deepEqual(await ticked(page), ["notes", "analysis"]);
    await page.click("#settings-modal [data-export-action='save']");
    await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "Exported “Launch review 发布复盘”");
    assert.deepEqual(fs.readdirSync(out).sort(), ["[Cause analysis] Launch review 发布复盘.md", "[Meeting notes] Launch review 发布复盘.md"]);

    await page.click("#detail-tab-transcript");
    await openExport(page);
    assert.deepEqual(await ticked(page), ["mynotes", "notes", "analysis", "transcript", "audio"]);
    assert.deepEqual(page.errors, []);
  });
});

test("the export popup fits the window whole in every language", async () => {
  await withService(async ({ service }) => {
    // One page, loaded in the first language and switched to the others.
    const page = await openMainPage(service, browser, { storage: { "murlex-language": LOCALES[0] } });
    for (const code of LOCALES) {
      if (code !== LOCALES[0]) {
        // The popup closed by a second press on its button, the language switched from the settings.
        await page.click("#detail-view [data-detail-export]");
        await page.waitForFunction(() => document.getElementById("settings-modal").hidden);
        await switchLanguage(page, code);
      }
      await openMeeting(page);
      await openExport(page);
      // Open the share channels too: they must wrap inside the popup, not widen it out of the window.
      await page.click("#settings-modal .export-share-to summary");
      const fit = await page.evaluate(() => {
        const panel = document.querySelector("#settings-modal .settings-modal-panel");
        const box = panel.getBoundingClientRect();
        const within = (element) => {
          const r = element.getBoundingClientRect();
          return r.width === 0 || (r.left >= box.left - 0.5 && r.right <= box.right + 0.5);
        };
        const controls = Array.from(panel.querySelectorAll("button, select, label, summary, h2, h3, p")).filter((element) => element.getClientRects().length);
        const save = panel.querySelector("[data-export-action='save']").getBoundingClientRect();
        const hit = document.elementFromPoint(save.left + save.width / 2, save.top + save.height / 2);
        const select = panel.querySelector("[data-export-format='notes']");
        return {
          inWindow: box.left >= 0 && box.right <= window.innerWidth && box.top >= 0 && box.bottom <= window.innerHeight || [box.left, box.right, box.top, box.bottom, window.innerWidth, window.innerHeight].map(Math.round).join(),
          notCut: panel.scrollWidth <= panel.clientWidth + 1,
          outside: controls.filter((element) => !within(element)).map((element) => element.textContent.trim().slice(0, 40)),
          saveReached: Boolean(hit && hit.closest("[data-export-action='save']")),
          selectWhole: select.scrollWidth <= select.clientWidth + 1 || select.getBoundingClientRect().width >= 60,
        };
      });
      assert.deepEqual(fit, { inWindow: true, notCut: true, outside: [], saveReached: true, selectWhole: true }, code);
      assert.deepEqual(page.errors, [], code);
    }
  });
});
