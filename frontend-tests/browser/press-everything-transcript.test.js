// Every control of a meeting's transcript pressed against the real control service: the refined
// transcript with its speakers and recording, with the menus, popovers and dialogs it opens
// (translate, refine, find and replace, speakers). A transcript with translations: see
// press-everything-translations.test.js.
const test = require("node:test");
const { pressSuite, detailView } = require("../harness/press-suite");
const { FULL } = require("../harness/press-views");
const { scaled } = require("../../control/tests/test-time");

const crawl = pressSuite();

test("every control of the transcript tab does something and opens only whole, visible surfaces", { timeout: scaled(600000) }, async (t) => {
  await crawl(t, [
    detailView(FULL, "transcript", 10),
  ]);
});
