// Every control of the phone note review dialog (close, the choice of proposal, keeping the
// computer's notes, taking the phone's) pressed against the real control service with notes
// proposed by phones waiting for the seeded meetings.
const test = require("node:test");
const { launch } = require("../harness/browser");
const { startService } = require("../harness/real-service");
const { seedPressData, seedPhoneProposals, phoneReviewView, crawlViews } = require("../harness/press-views");

let browser;
let service;
test.before(async () => {
  browser = await launch();
  service = await startService({ prepare: (dataDir) => { seedPressData(dataDir); seedPhoneProposals(dataDir); } });
});
test.after(async () => { await service.close(); await browser.close(); });

test("every control of the phone note review dialog does something and opens only whole, visible surfaces", { timeout: 600000 }, async (t) => {
  await crawlViews(t, { service, browser, views: [phoneReviewView(4)] });
});
