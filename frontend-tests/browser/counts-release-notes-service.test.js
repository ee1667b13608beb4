// Words that say something, against the real control service: counts read in the form their
// language uses for them (the library search's results, a summary point's excerpts), and the
// release notes after an upgrade to the service's version hold that version's notes in the
// interface language, which "Get started" marks as seen.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { version } = require("../../control/package.json");
const { releases } = require("../../frontend/changelog.js");

let browser;
let service;
test.before(async () => {
  browser = await launch();
  service = await startService({ meetings: MEETINGS });
});
test.after(async () => {
  await service.close();
  await browser.close();
});

const quote = (id, text) => ({ segment_id: id, current_segment_id: id, track: "mic", text, start_ms: 1000, end_ms: 3000, speaker: "spk-1", seekable: true });
const SUMMARY = {
  markdown: ["# Launch", "", "## Decisions", "", "- Ship on Monday", "- Hire after the launch"].join("\n"),
  language: "en",
  claims: [
    { id: "c1", kind: "decision", text: "Ship on Monday", original_text: "Ship on Monday", line: "- Ship on Monday", status: "supported",
      source_chars: 1, sources: [quote("l1", "Y")] },
    { id: "c2", kind: "decision", text: "Hire after the launch", original_text: "Hire after the launch", line: "- Hire after the launch", status: "supported",
      source_chars: 60, sources: [quote("l1", "We plan the launch for next week."), quote("l2", "Hiring waits until then.")] },
  ],
};
const MEETINGS = [
  { id: "m-launch", title: "Weekly sync", created_at: Date.UTC(2026, 2, 2), data: { summary_record: SUMMARY },
    segments: [{ id: "l1", text: "We plan the launch for next week.", speaker: "spk-1" }, { id: "l2", text: "Hiring waits until then.", speaker: "spk-1" }] },
  { id: "m-budget", title: "Budget review", created_at: Date.UTC(2026, 2, 1),
    segments: [{ id: "b1", text: "The launch budget is fixed.", speaker: "spk-1" }] },
];

// Types the query into the library's search field; answers the count the results show.
async function searchCount(page, query) {
  await page.fill("#meeting-search", "");
  await page.waitForFunction(() => document.getElementById("search-results").hidden);
  await page.locator("#meeting-search").pressSequentially(query);
  await page.waitForFunction((typed) => {
    const header = document.querySelector("#search-results .search-query");
    return !document.getElementById("search-results").hidden && header && header.textContent === typed;
  }, query);
  return page.locator("#search-results .search-count").textContent();
}

test("the search's count and a summary point's excerpts read in their language's singular and plural", async () => {
  const cases = [
    { language: "en", one: "1 result", two: "2 results", tallies: ["1 excerpt · 1 character", "2 excerpts · 60 characters"] },
    { language: "de", one: "1 Ergebnis", two: "2 Ergebnisse", tallies: ["1 Auszug · 1 Zeichen", "2 Auszüge · 60 Zeichen"] },
    { language: "ru", one: "1 результат", two: "2 результата", tallies: ["1 фрагмент · 1 символ", "2 фрагмента · 60 символов"] },
  ];
  for (const { language, one, two, tallies } of cases) {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": language } });
    assert.equal(await searchCount(page, "hiring"), one, language);
    assert.equal(await searchCount(page, "launch"), two, language);
    await page.fill("#meeting-search", "");
    await page.click('.library-panel .meeting-row[data-meeting-id="m-launch"] .meeting-row-heading');
    await page.waitForFunction(() => currentMeetingDetail && currentMeetingDetail.id === "m-launch");
    await page.click("#detail-view [role='tab'][data-detail-document='summary']");
    await page.waitForSelector('#detail-view .evidence-claim[data-claim-id="c2"] .evidence-tally');
    const shown = await page.locator("#detail-view .evidence-claim .evidence-tally").allTextContents();
    assert.deepEqual(shown, tallies, language);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("after an upgrade the release notes show this version's notes in the interface language; Get started marks them seen", async () => {
  const notes = releases.find((release) => release.version === version);
  assert.ok(notes, `the release notes hold no entry for ${version}`);
  for (const language of ["ja", "fr"]) {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": language, "murlex-whatsnew-seen": "0.1.0" } });
    await page.waitForSelector("#settings-modal:not([hidden]) .upgrade-log-page");
    const shown = await page.evaluate(() => ({
      open: Array.from(document.querySelectorAll(".upgrade-log-page .whats-new-release[open] .whats-new-version")).map((node) => node.textContent),
      text: document.querySelector(".upgrade-log-page .whats-new-release[open] .whats-new-body").textContent,
      empty: Boolean(document.querySelector(".upgrade-log-page .whats-new-empty")),
    }));
    assert.deepEqual(shown.open, [`v${version}`]);
    assert.equal(shown.empty, false);
    const content = notes[language];
    for (const text of [content.summary, ...content.what.map((item) => (typeof item === "string" ? item : item.text))]) {
      assert.ok(shown.text.includes(text), `${language}: ${text}`);
    }
    await page.click(".upgrade-log-page [data-settings-close]");
    await page.waitForSelector("#settings-modal", { state: "hidden" });
    assert.equal(await page.evaluate(() => localStorage.getItem("murlex-whatsnew-seen")), version);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("this version's release notes come first, marked current, with the same points in all eight languages", () => {
  const codes = ["zh", "en", "es", "ja", "ko", "fr", "de", "ru"];
  assert.equal(releases[0].version, version);
  assert.equal(releases[0].current, true);
  assert.equal(releases.filter((release) => release.current).length, 1);
  const shape = (content) => ["what", "improved", "fixed", "security", "changes"].map((field) => (content[field] || []).length).join(",");
  const newest = releases[0];
  for (const code of codes) {
    assert.ok(newest[code] && newest[code].summary, `${code}: no summary`);
    assert.equal(shape(newest[code]), shape(newest.en), code);
    const texts = ["what", "improved", "fixed", "security"].flatMap((field) => newest[code][field] || []).map((item) => (typeof item === "string" ? item : item.text));
    assert.ok(texts.every((text) => typeof text === "string" && text.trim()), code);
  }
});
