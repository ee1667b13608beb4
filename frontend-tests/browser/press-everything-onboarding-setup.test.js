// Every control of the first-run models-and-storage and AI features steps pressed against the real
// control service, each step on a fresh data folder and reached by pressing the steps before it,
// and the AI service's settings dialog the AI step opens.
// Model downloads come from a local server that has none of the files: a download pressed fails
// the way a missing file does.
const test = require("node:test");
const { launch } = require("../harness/browser");
const { crawlFirstRun, firstRunStepView, firstRunDialogView } = require("../harness/press-views");
const { startModelServer } = require("../../control/tests/model-server");
const { scaled } = require("../../control/tests/test-time");

let browser;
let models;
test.before(async () => { browser = await launch(); models = await startModelServer({}); });
test.after(async () => { await models.close(); await browser.close(); });

test("every control of the first-run models and AI steps and the AI service dialog do something and open only whole, visible surfaces", { timeout: scaled(600000) }, async (t) => {
  await crawlFirstRun(t, { browser, env: { MURLEX_MODEL_BASE_URL: `${models.url}/` }, steps: [firstRunStepView("setup", 6), firstRunStepView("ai", 10),
    firstRunDialogView("ai", '[data-onboarding-action="ai-configure"]', "#settings-modal", 4)] });
});
