// Every control of the phone note review dialog (close, the choice of proposal, keeping the
// computer's notes, taking the phone's) pressed against the real control service with notes
// proposed by phones waiting for the seeded meetings.
const test = require("node:test");
const { pressSuite } = require("../harness/press-suite");
const { phoneReviewView } = require("../harness/press-views");
const { scaled } = require("../../control/tests/test-time");

const crawl = pressSuite({ phones: true });

test("every control of the phone note review dialog does something and opens only whole, visible surfaces", { timeout: scaled(600000) }, async (t) => {
  await crawl(t, [phoneReviewView(4)]);
});
