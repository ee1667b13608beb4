// The floating caption window opens where it covers none of the main window's primary controls,
// in the real host under a window manager at the default 1200×800 window: during a recording,
// after the main window was minimized and restored through the window manager, X's topmost window
// at the centre of each live-bar control is the main window, and stays so once the main window is
// dragged up to where its bar meets the open caption; and from the saved meeting's player
// ("Floating captions"), at the title, the player's buttons and the document tabs.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { fromService, findWindow, clientArea, xdotool, until, minimizeAndRestore, captionAsked } = require("./page-driver");
const { HostPage, writePageScript } = require("./host-page");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const skip = missing || (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");

const BAR = ["#live-view .floating-caption-toggle", "#live-view .translation-toggle", "#live-view .live-model-toggle",
  "#live-view .pause-button", "#live-view .mark-button", "#live-view .end-button"];
const DETAIL = ["#detail-view .detail-title", "#detail-view .detail-player .player-play", "#detail-view .playback-caption-toggle",
  "#detail-view #detail-tab-summary", "#detail-view #detail-tab-notes", "#detail-view #detail-tab-transcript"];

// The centres (in the page) of the shown controls among `selectors`.
const centres = (page, selectors) => page.evaluate((list) => list.map((selector) => {
  const node = document.querySelector(selector);
  if (!node || !node.getClientRects().length) return { selector, shown: false };
  const box = node.getBoundingClientRect();
  return { selector, shown: true, x: box.left + box.width / 2, y: box.top + box.height / 2 };
}), selectors);

// The caption window where the service last put it (its "window.create", then the "window.setBounds"
// after `moves` earlier ones), once X shows a window other than the main one at its middle: then
// what X has on top at each control's centre.
async function coveredWith(page, readEntries, created, selectors, moves = -1) {
  const at = await until(() => {
    const made = captionAsked(readEntries, "window.create")[created];
    const moved = moves < 0 ? null : captionAsked(readEntries, "window.setBounds")[moves];
    if (!made || (moves >= 0 && !moved)) return null;
    return { x: made.x, y: made.y, width: made.width, height: made.height, ...(moved ? { x: moved.x, y: moved.y } : {}) };
  }, { timeout: 60000, what: moves < 0 ? "the caption window's creation" : "the caption window placed again" });
  await until(() => page.windowAtPoint(Math.round(at.x + at.width / 2), Math.round(at.y + at.height / 2)),
    { timeout: 60000, what: "the caption window on the screen" });
  const controls = await centres(page, selectors);
  return { caption: at, controls: controls.map((control) => ({
    ...control, covered: control.shown ? page.windowAtPoint(...page.at(control.x, control.y).map(Number)) : "not shown" })) };
}

test("the floating caption opens clear of the live bar after a minimize and restore, and of the player's controls",
  { skip, timeout: scaled(900000) }, async () => {
    const server = await new SoundServer().start();
    const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-caption-place-"));
    const injectFile = path.join(work, "inject.jsonl");
    try {
      const script = writePageScript(work, [__filename]);
      const { code, stderr, ready } = await runHost({
        hostBinary: process.env.MURLEX_HOST_BIN,
        timeoutMs: 800000,
        windowManager: true,
        preferences: { "murlex-language": "en" },
        prepare: (dataDir) => installModels(dataDir),
        env: { PULSE_SERVER: server.clientEnv().PULSE_SERVER, MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TEST_PAGE_SCRIPT: script },
        until: (seen) => fromService(seen).some((e) => e.message.event && e.message.event.type === "app.maintenance"),
        whenReady: async ({ display, logFile, readEntries }) => {
          let win = findWindow(display);
          xdotool(display, "windowsize", "--sync", win.id, "1200", "800");
          xdotool(display, "windowactivate", "--sync", win.id);
          const shown = (at) => at.waitForFunction(() => !document.getElementById("startup-splash") && typeof activeView === "string"
            && activeView === "home" && !pageTransition && Math.abs(innerWidth - 1200) <= 2 && Math.abs(innerHeight - 800) <= 2, null, { timeout: 120000 });
          const page = await new HostPage({ display, logFile, injectFile, window: clientArea(display, win), ready: shown }).open(false);
          await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
          await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])", { timeout: 60000 });
          await page.click("#prepare-view .prepare-submit");
          await page.waitForFunction(() => activeView === "live" && meetingActive && !pageTransition, null, { timeout: 60000 });

          // Minimized and restored through the window manager, as a user does from the task bar.
          win = await minimizeAndRestore(display, win.id, readEntries);
          page.window = win;
          page.topLevel = undefined;
          await page.waitForFunction(() => !pageTransition && Math.abs(innerHeight - 800) <= 2, null, { timeout: 60000 });

          await page.click("#live-view .floating-caption-toggle");
          const live = await coveredWith(page, readEntries, 0, BAR);

          // The main window dragged up to the top of the screen: its bar comes up to where the
          // caption stands, and the caption gives way.
          const moves = captionAsked(readEntries, "window.setBounds").length;
          xdotool(display, "windowmove", "--sync", win.id, "40", "0");
          win = clientArea(display, win);
          page.window = win;
          page.topLevel = undefined;
          const moved = await coveredWith(page, readEntries, 0, BAR, moves);
          moved.main = win;

          // The recording ended; its saved meeting's player opens the caption again.
          await page.click("#live-view .floating-caption-toggle");
          await page.click("#live-view .end-button");
          await page.waitForFunction(() => activeView === "detail" && !pageTransition
            && Boolean(document.querySelector("#detail-view .playback-caption-toggle")), null, { timeout: 240000 });
          await page.click("#detail-view .playback-caption-toggle");
          const playback = await coveredWith(page, readEntries, 1, DETAIL);
          return { live, moved, playback, main: win };
        },
      });
      if (code !== "condition") throw new Error(`the page never got through start-up (${code})\n${stderr.slice(-3000)}`);
      for (const [what, { caption, controls }] of Object.entries({ live: ready.live, "main window moved": ready.moved, playback: ready.playback })) {
        assert.ok(controls.filter((c) => c.shown).length >= 4, `${what}: the controls are shown: ${JSON.stringify(controls)}`);
        assert.deepEqual(controls.filter((c) => c.covered).map((c) => `${c.selector}: ${c.covered}`), [],
          `${what}: the caption at ${JSON.stringify(caption)} (main window ${JSON.stringify(ready.main)}) covers none of the controls`);
      }
    } finally {
      await server.stop();
      fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    }
  });
