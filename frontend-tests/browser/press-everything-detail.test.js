// Every control of a meeting's detail pressed against the real control service: the summary with
// its evidence and the notes, with the menus, popovers and dialogs they open (export, share,
// models). The transcripts are crawled by press-everything-transcript.test.js.
const test = require("node:test");
const { pressSuite, detailView } = require("../harness/press-suite");
const { FULL } = require("../harness/press-views");
const { scaled } = require("../../control/tests/test-time");

const crawl = pressSuite();

test("every control of the summary and notes tabs does something and opens only whole, visible surfaces", { timeout: scaled(600000) }, async (t) => {
  await crawl(t, [
    detailView(FULL, "summary", 8),
    detailView(FULL, "notes", 5),
  ]);
});
