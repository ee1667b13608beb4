// Every control of the settings kinds drawn as dialogs over the library (the way the detail, the
// capsule, the glossary and the phone menu open them), pressed against the real control service.
const test = require("node:test");
const { pressSuite } = require("../harness/press-suite");
const { settingsDialogView } = require("../harness/press-views");
const { scaled } = require("../../control/tests/test-time");

const crawl = pressSuite();

// The phone connection's "Get started" moves it past its introduction for good (the rest of the
// introduction is pressed in the settings page's crawl before it): one press is its least here.
test("every control of the settings dialogs does something and opens only whole, visible surfaces", { timeout: scaled(600000) }, async (t) => {
  await crawl(t, ["models", "storage", "summary-model", "ai-assist", "speaker-profiles", "device-connection"]
    .map((kind) => settingsDialogView(kind, kind === "device-connection" ? 1 : 3)));
});
