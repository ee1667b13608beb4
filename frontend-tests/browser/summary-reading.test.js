// How a stored summary reads in the detail view, against the real control service: a very long
// unbroken word (a long link) wraps inside the reading column instead of widening it, and each
// block of a right-to-left summary takes its direction from its own text.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { seedMeeting } = require("../../control/tests/processing-helpers");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const LONG_LINK = `https://example.com/${"a".repeat(400)}`;
const LONG_WORD = "b".repeat(400);
const SUMMARIES = {
  long: { language: "en", markdown: `## Links\n\nSee [${LONG_LINK}](${LONG_LINK}) for details.\n\n- item ${LONG_WORD}\n\n> quoted ${LONG_WORD}\n\n| col |\n| --- |\n| ${LONG_WORD} |` },
  ar: { language: "ar", markdown: "## ملخص الاجتماع\n\nتمت الموافقة على الميزانية.\n\n- نقطة أولى للمتابعة.\n\nBudget approved by finance." },
};

async function openSummary(service, page, id) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${id}"] .meeting-row-heading`);
  await page.waitForFunction((meeting) => currentMeetingDetail && currentMeetingDetail.id === meeting, id);
  await page.waitForSelector("#detail-view .detail-summary-panel:not([hidden]) .summary-document p");
}

test("a 400-character word in a summary wraps inside the reading column; every block of an Arabic summary reads in its own direction", async () => {
  const service = await startService({
    prepare: (dataDir) => {
      for (const [id, summary] of Object.entries(SUMMARIES)) seedMeeting(dataDir, { id, title: `Summary ${id}`, language: summary.language, segments: [], summary });
    },
  });
  try {
    const page = await openMainPage(service, browser, { viewport: { width: 1280, height: 800 } });
    await openSummary(service, page, "long");
    const widths = await page.evaluate(() => {
      const reading = document.querySelector("#detail-view .detail-reading").getBoundingClientRect();
      const blocks = Array.from(document.querySelectorAll("#detail-view .summary-document :is(p, li, blockquote, td)"));
      return {
        page: document.documentElement.scrollWidth,
        reading: reading.width,
        viewport: window.innerWidth,
        // Every block fits its column and the long ones take several lines.
        blocks: blocks.map((block) => ({ fits: block.scrollWidth <= block.clientWidth + 1 && block.getBoundingClientRect().right <= reading.right + 1, lines: Math.floor(block.getBoundingClientRect().height / (1.1 * parseFloat(getComputedStyle(block).fontSize))) })),
      };
    });
    assert.ok(widths.page <= widths.viewport, `the page is ${widths.page} px wide in a ${widths.viewport} px window`);
    assert.ok(widths.reading < widths.viewport, `the reading column is ${widths.reading} px`);
    assert.equal(widths.blocks.length, 4);
    for (const block of widths.blocks) {
      assert.equal(block.fits, true);
      assert.ok(block.lines >= 2, `a long block takes ${block.lines} line(s)`);
    }
    // The link is still one link to the whole address.
    assert.equal(await page.getAttribute("#detail-view .summary-document p a", "href"), LONG_LINK);

    await openSummary(service, page, "ar");
    const directions = await page.evaluate(() => Array.from(document.querySelectorAll("#detail-view .summary-document :is(h1, h2, h3, p, li)")).map((block) => {
      // Where the closing full stop sits relative to the first letter, as the reader sees it.
      const text = block.firstChild && block.firstChild.nodeType === 3 ? block.firstChild : null;
      let stop = null;
      if (text && text.nodeValue.endsWith(".")) {
        const first = document.createRange();
        first.setStart(text, 0); first.setEnd(text, 1);
        const last = document.createRange();
        last.setStart(text, text.nodeValue.length - 1); last.setEnd(text, text.nodeValue.length);
        stop = last.getBoundingClientRect().left < first.getBoundingClientRect().left ? "left" : "right";
      }
      return { text: block.textContent.trim(), direction: getComputedStyle(block).direction, stop };
    }));
    assert.deepEqual(directions, [
      { text: "ملخص الاجتماع", direction: "rtl", stop: null },
      { text: "تمت الموافقة على الميزانية.", direction: "rtl", stop: "left" },
      { text: "نقطة أولى للمتابعة.", direction: "rtl", stop: "left" },
      { text: "Budget approved by finance.", direction: "ltr", stop: "right" },
    ]);
    // The Arabic list sets its bullets on the right, inside the column.
    const list = await page.evaluate(() => {
      const item = document.querySelector("#detail-view .summary-document li");
      const column = document.querySelector("#detail-view .summary-document").getBoundingClientRect();
      return { direction: getComputedStyle(item.parentElement).direction, inside: item.getBoundingClientRect().right < column.right };
    });
    assert.deepEqual(list, { direction: "rtl", inside: true });
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});
