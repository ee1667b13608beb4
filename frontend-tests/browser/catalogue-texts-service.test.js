// Texts that used to bypass the catalogue, against the real control service in several languages:
// the empty Recently deleted source, the search key cap's accessible name and the settings
// navigation's label read in the interface language (Chinese only in Chinese).
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const CJK = /[\u3040-\u30ff\u3400-\u9fff\uac00-\ud7af]/;

test("the empty trash, the key cap and the settings navigation speak the interface language", async () => {
  const service = await startService();
  try {
    const expected = {
      en: ["No deleted meetings", "Deleted meetings appear here.", "Search", "Settings"],
      de: ["Keine gelöschten Meetings", "Gelöschte Meetings werden hier angezeigt.", null, null],
      zh: ["没有已删除的会议", "删除的会议会显示在这里。", "搜索", "设置"],
    };
    for (const [language, [heading, line, keyCap, nav]] of Object.entries(expected)) {
      const page = await openMainPage(service, browser, { storage: { "murlex-language": language } });
      await page.click("#recently-deleted");
      const empty = page.locator(".library-panel .library-empty");
      await empty.waitFor();
      assert.equal(await empty.locator(".library-empty-heading").innerText(), heading, language);
      assert.equal(await empty.locator(".library-empty-text").innerText(), line, language);
      const capName = await page.getAttribute("#library-search-shortcut", "aria-label");
      assert.equal(await page.textContent("#library-search-shortcut"), "Ctrl K", "the key cap's own text stays");
      if (keyCap) assert.equal(capName, keyCap, language);
      if (language !== "zh") assert.doesNotMatch(capName, CJK, language);
      await page.click('[data-view-target="settings"]');
      const navName = await page.getAttribute(".settings-nav", "aria-label");
      if (nav) assert.equal(navName, nav, language);
      if (language !== "zh") assert.doesNotMatch(navName, CJK, language);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  } finally {
    await service.close();
  }
});
