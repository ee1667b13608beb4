// The library search against the real control service: what a person types finds the meeting —
// words from different lines, a renamed speaker by name, a quoted phrase, a word's beginning —
// and never every meeting through an internal speaker id.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MEETINGS = [
  { id: "m-launch", title: "Weekly sync", created_at: Date.UTC(2026, 2, 2), data: { speakers: [{ id: "spk-1", name: "Alice" }] },
    segments: [{ id: "l1", text: "We plan the launch for next week.", speaker: "spk-1" },
      { id: "l2", text: "Hiring stays on hold until then.", speaker: "spk-2" }] },
  { id: "m-budget", title: "Budget review", created_at: Date.UTC(2026, 2, 1),
    segments: [{ id: "b1", text: "The launch budget is fixed.", speaker: "spk-1" }] },
];

// The query is pasted (one input event, one search); the field is emptied first, which closes the
// previous results, so what is waited for is this query's answer.
async function search(page, query) {
  await page.fill("#meeting-search", "");
  await page.waitForFunction(() => document.getElementById("search-results").hidden);
  await page.fill("#meeting-search", query);
  await page.waitForFunction((typed) => {
    const header = document.querySelector("#search-results .search-query");
    const empty = document.querySelector("#search-results .search-empty");
    return !document.getElementById("search-results").hidden && ((header && header.textContent === typed) || empty);
  }, query);
  return page.locator("#search-results .search-option-title").allTextContents();
}

test("the search finds a meeting by words of different lines, a speaker's name, a phrase and a beginning", async () => {
  const service = await startService({ meetings: MEETINGS });
  try {
    const page = await openMainPage(service, browser);
    const cases = [
      ["launch hiring", ["Weekly sync"]],
      ["Alice", ["Weekly sync"]],
      ["spk", []],
      ['"launch for next"', ["Weekly sync"]],
      ['"next launch"', []],
      ["budg*", ["Budget review"]],
      ["launch", ["Weekly sync", "Budget review"]],
    ];
    for (const [query, titles] of cases) assert.deepEqual(await search(page, query), titles, query);
    // The snippet names the speaker as the page does, never by the internal id.
    await search(page, "Alice");
    assert.equal((await page.locator("#search-results .search-speaker").first().textContent()).trim(), "Alice");
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});
