// Every control of the transcript of a meeting with translations, in a workspace, without a
// recording, pressed against the real control service, with what it opens.
const test = require("node:test");
const { pressSuite, detailView } = require("../harness/press-suite");
const { TRANSLATED } = require("../harness/press-views");
const { scaled } = require("../../control/tests/test-time");

const crawl = pressSuite();

test("every control of a translated transcript does something and opens only whole, visible surfaces", { timeout: scaled(600000) }, async (t) => {
  await crawl(t, [
    detailView(TRANSLATED, "transcript", 6),
  ]);
});
