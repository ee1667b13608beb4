// The crawl's real-host page tells a click the X server gives to another window: two plain X
// windows on a private display stand for the main window and a window over it (as the floating
// caption stands over the main window); clicks where the main window is on top are its own, a
// click where the other one covers it is reported with that window, and so is one on the bare root.
const test = require("node:test");
const assert = require("node:assert/strict");
const { spawn, execFileSync } = require("node:child_process");
const { startDisplay } = require("./host-run");
const { until, windowAt } = require("./page-driver");
const { HostPage } = require("./host-page");
const { scaled } = require("../../control/tests/test-time");

const tool = (name) => { try { execFileSync("which", [name], { stdio: "ignore" }); return true; } catch (_) { return false; } };
const skip = (!tool("Xvfb") && "no Xvfb") || (!tool("xmessage") && "no xmessage to draw plain windows") || (!tool("xwininfo") && "no xwininfo");

test("a click that lands in a window over the page's is reported with that window; clicks on the page are not", { skip, timeout: scaled(60000) }, async () => {
  const screen = await startDisplay();
  const windows = [];
  try {
    const env = { ...process.env, DISPLAY: screen.display };
    const open = (geometry, text) => { const child = spawn("xmessage", ["-geometry", geometry, text], { env, stdio: "ignore" }); windows.push(child); };
    open("400x300+10+10", "main");
    const main = await until(() => windowAt(screen.display, 50, 50), { timeout: 20000, what: "the first window" });
    open("200x150+300+200", "over");
    const over = await until(() => { const found = windowAt(screen.display, 350, 250); return found && found.id !== main.id && found; },
      { timeout: 20000, what: "the window over it" });
    const page = new HostPage({ display: screen.display, logFile: "/dev/null", injectFile: "/dev/null",
      window: { id: String(main.id), x: main.x, y: main.y, width: main.width, height: main.height }, ready: async () => {} });
    // Page coordinates: the window's own.
    await page.mouse.click(40, 40);
    await page.mouse.click(250, 150);
    assert.deepEqual(page.landed, [], "clicks where the page's window is on top");
    await page.mouse.click(340, 240);
    assert.equal(page.landed.length, 1, page.landed.join("\n"));
    assert.match(page.landed[0], new RegExp(`window 0x${over.id.toString(16)} .*200x150 at 300,200`));
    // Beyond the page's window: the bare root.
    await page.mouse.click(600, 500);
    assert.match(page.landed[1], /no window at 610,510/);
  } finally {
    for (const child of windows) child.kill();
    screen.stop();
  }
});
