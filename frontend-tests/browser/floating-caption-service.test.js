// The floating caption against the real control service: the main window's caption updates reach
// the caption page through the service; a user who scrolled up stays where they are while text
// arrives, even after a redraw that did not move the view; and the window opens clear of the main
// window's control bar.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService } = require("../harness/real-service");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const AREA = { x: 0, y: 0, width: 1280, height: 800 };

test("a user who scrolled up keeps the place; scrolling back to the bottom follows again", async () => {
  const service = await startService({ natives: { "screen.workArea": () => AREA } });
  try {
    // The main window sits where the caption would open by default: the caption avoids its bar.
    service.host.notify("window.bounds", { label: "main", bounds: { x: 140, y: 40, width: 1000, height: 760 } });
    await service.request("floating-caption.show", {});
    const created = service.nativeCalls("window.create").find((call) => call.args.label === "floating-caption").args;
    const bar = { top: 40 + 760 - 120, bottom: 800 };
    assert.ok(created.y + created.height <= bar.top || created.y >= bar.bottom, `caption ${created.y}..${created.y + created.height} covers the bar`);

    const page = await service.open(browser, { label: "floating-caption", page: "/floating-caption.html", viewport: { width: 640, height: 200 } });
    await page.waitForFunction(() => window.murlex && window.murlex.onFloatingCaptionUpdate);
    service.host.notify("window.loaded", { label: "floating-caption" });
    const say = async (segmentId, text) => {
      await service.request("floating-caption.update", { segmentId, text, updateFinalized: true });
      await page.waitForFunction((expected) => document.body.textContent.includes(expected), text);
    };
    const long = (n) => `Line ${n}: ` + "the budget review moves to Friday and the owner agrees. ".repeat(14);
    for (let i = 1; i <= 3; i += 1) await say(`s${i}`, long(i));
    const scroller = await page.evaluateHandle(() => document.getElementById("fc-body"));
    const frames = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.ok(await scroller.evaluate((el) => el.scrollHeight > el.clientHeight + 24), "the caption text scrolls");
    // A redraw that leaves the view where it is (the same line again), then the user scrolls up.
    await service.request("floating-caption.update", { segmentId: "s3", text: long(3), updateFinalized: true });
    await frames();
    await scroller.evaluate((el) => new Promise((resolve) => { el.addEventListener("scroll", resolve, { once: true }); el.scrollTop = 0; }));
    await say("s4", long(4));
    await frames();
    assert.equal(await scroller.evaluate((el) => el.scrollTop), 0, "new text did not pull the view back down");

    // Back at the bottom, new text is followed again.
    await scroller.evaluate((el) => new Promise((resolve) => { el.addEventListener("scroll", resolve, { once: true }); el.scrollTop = el.scrollHeight; }));
    await say("s5", long(5));
    await page.waitForFunction((el) => el.scrollHeight - el.scrollTop - el.clientHeight <= 24, scroller);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});
