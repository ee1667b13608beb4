// Every control of the settings pages (models, ai-features, agent-settings, glossary, speaker-profiles) pressed in the settings
// view against the real control service with seeded meetings, with what they open.
const test = require("node:test");
const { pressSuite } = require("../harness/press-suite");
const { settingsPageView } = require("../harness/press-views");
const { scaled } = require("../../control/tests/test-time");

const crawl = pressSuite();

test("every control of these settings pages does something and opens only whole, visible surfaces", { timeout: scaled(600000) }, async (t) => {
  await crawl(t, [
    settingsPageView("models"),
    settingsPageView("ai-features"),
    settingsPageView("agent-settings"),
    settingsPageView("glossary"),
    settingsPageView("speaker-profiles"),
  ]);
});
