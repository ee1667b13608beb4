// Every control of the first-run language, permissions and phone steps pressed against the real
// control service, each step on a fresh data folder and reached by pressing the steps before it
// (the models and AI steps: press-everything-onboarding-setup), and the pairing dialog the phone
// step opens.
const test = require("node:test");
const { launch } = require("../harness/browser");
const { crawlFirstRun, firstRunStepView, firstRunDialogView } = require("../harness/press-views");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

test("every control of the first-run language, permissions and phone steps and the pairing dialog do something and open only whole, visible surfaces", { timeout: scaled(600000) }, async (t) => {
  await crawlFirstRun(t, { browser, steps: [firstRunStepView("language", 8), firstRunStepView("permissions", 3), firstRunStepView("phone", 4),
    firstRunDialogView("phone", '[data-onboarding-action="phone-pair"]', "#mobile-pair-dialog")] });
});
