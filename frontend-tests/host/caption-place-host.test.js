// The floating caption window opens where it covers none of the main window's primary controls,
// in the real host under a window manager at the default 1200×800 window: during a recording,
// after the main window was minimized and restored through the window manager, X's topmost window
// at the centre of each live-bar control is the main window, and stays so once the main window is
// dragged up to where its bar meets the open caption; and from the saved meeting's player
// ("Floating captions"), at the title, the player's buttons and the document tabs.
// Shrunk or set aside off the main window's controls, it goes back to its own size and place as
// soon as they no longer need the room: a view with fewer controls, the main window minimized
// through the window manager, or closed to the tray with the window manager's close key; at each
// step with the main window shown, X's topmost window at the centre of each of its view's primary
// controls is the main window.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { fromService, findWindow, clientArea, windowAt, topLevelOf, xdotool, until, minimize, restore, minimizeAndRestore, heardOfMain, reportedMainBounds, captionAsked } = require("./page-driver");
const { HostPage, writePageScript } = require("./host-page");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");
const { openStore } = require("../../control/src/store/db");
const { seedPressData, FULL } = require("../harness/press-views");

const TAP = path.join(__dirname, "control-tap.js");
const skipSeeded = (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");
const skip = missing || skipSeeded;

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

// The caption as the service last set it: where (its "window.create", then each "window.setBounds"
// over it) and whether it is shown (not set aside).
function captionState(readEntries) {
  const calls = fromService(readEntries()).filter((e) => e.message.native !== undefined && e.message.args
    && e.message.args.label === "floating-caption").map((e) => e.message);
  const state = { bounds: null, shown: false };
  for (const { method, args } of calls) {
    const { x, y, width, height } = args;
    if (method === "window.create") Object.assign(state, { bounds: { x, y, width, height }, shown: true });
    if (method === "window.setBounds") state.bounds = { ...state.bounds, x, y, ...(width === undefined ? {} : { width, height }) };
    if (method === "window.show") state.shown = true;
    if (method === "window.hide" || method === "window.close") state.shown = false;
  }
  return state;
}
const same = (a, b) => Boolean(a && b) && ["x", "y", "width", "height"].every((key) => Math.abs(a[key] - b[key]) <= 1);

test("the floating caption shrunk or set aside off the main window's controls comes back at its own size and place: "
  + "a view with fewer controls, the main window minimized, the main window closed to the tray",
{ skip: skipSeeded, timeout: scaled(600000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-caption-return-"));
  const injectFile = path.join(work, "inject.jsonl");
  try {
    const script = writePageScript(work, [__filename]);
    const { code, stderr } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 500000,
      windowManager: true,
      preferences: { "murlex-language": "en" },
      prepare: (dataDir) => {
        seedPressData(dataDir);
        // The user has chosen earlier that closing the main window hides it to the tray.
        const store = openStore(dataDir);
        try { store.settings.set("desktop.preferences", { closeBehavior: "hide" }); } finally { store.close(); }
      },
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TEST_PAGE_SCRIPT: script },
      until: (seen) => fromService(seen).some((e) => e.message.event && e.message.event.type === "app.maintenance"),
      whenReady: async ({ display, readEntries, logFile }) => {
        // The main window across the top of the screen, a little lower than the screen: below it,
        // room for the caption only at a smaller size. (Its place as the host reports it: the frame.)
        let win = findWindow(display);
        const mainBounds = () => reportedMainBounds(readEntries);
        xdotool(display, "windowsize", "--sync", win.id, "1280", "820");
        xdotool(display, "windowmove", win.id, "0", "0");
        await until(() => { const at = mainBounds(); return at && Math.abs(at.x) <= 2 && Math.abs(at.y) <= 2 && at.height >= 820 ? at : null; },
          { timeout: 60000, what: "the main window at the top of the screen" });
        xdotool(display, "windowactivate", "--sync", win.id);
        win = clientArea(display, win);
        const shown = (at) => at.waitForFunction(() => !document.getElementById("startup-splash") && typeof activeView === "string"
          && !pageTransition && Boolean(document.querySelector(".library-panel .meeting-row")), null, { timeout: 120000 });
        const page = await new HostPage({ display, logFile, injectFile, window: win, ready: shown }).open(false);
        const again = () => { win = clientArea(display, win); page.window = win; page.topLevel = undefined; };
        const heard = (name) => heardOfMain(readEntries, name);
        // The caption window on the screen at `bounds`: what X has on top at its centre is a window of
        // that size which is not the main window.
        const onScreen = (bounds) => {
          const under = windowAt(display, Math.round(bounds.x + bounds.width / 2), Math.round(bounds.y + bounds.height / 2));
          return Boolean(under) && under.id !== topLevelOf(display, win.id) && Math.abs(under.width - bounds.width) <= 2 && Math.abs(under.height - bounds.height) <= 2;
        };
        // What the host told of its windows and the service asked of them, last 40, for a fault's message.
        const lastWindowMessages = () => JSON.stringify(readEntries().filter((e) => e.message && /^window\./.test(e.message.host || e.message.method || ""))
          .slice(-40).map((e) => [e.from, e.message.host || e.message.method, e.message.label || (e.message.args || {}).label, e.message.bounds || e.message.args]));
        // Waits for the caption to be as `wanted` says (given the service's last word on it);
        // a wait that runs out is a fault, told with what there was.
        const faults = [];
        const expect = async (what, wanted) => {
          const got = await until(() => { const state = captionState(readEntries); return wanted(state) ? state : null; },
            { timeout: 30000, what }).catch(() => null);
          if (!got) faults.push(`${what}: the caption ${JSON.stringify(captionState(readEntries))}; the windows' last messages: ${lastWindowMessages()}`);
          return got;
        };
        // With the main window shown: what X has on top at the centre of each primary control of its
        // view is the main window (a press there reaches the control). On settings every control
        // in sight is one.
        const SETTINGS = ["#settings-view [data-settings-nav-back]", "#settings-view button", "#settings-view input", "#settings-view a[href]"];
        const reachable = async (what) => {
          const { checked, over } = await page.primaryUnderWindows(SETTINGS);
          if (!checked) faults.push(`${what}: no primary control of the view found`);
          faults.push(...over.map((each) => `${what}: ${each}`));
        };
        // The saved meeting, from its row in the library (left settings by "Back to library").
        const openDetail = async () => {
          if (await page.evaluate(() => activeView === "settings")) {
            await page.click("#settings-view [data-settings-nav-back]");
            await page.waitForFunction(() => activeView !== "settings" && !pageTransition, null, { timeout: 30000 });
          }
          if (await page.evaluate(() => activeView !== "home" || !document.querySelector(".library-panel .meeting-row"))) await page.click("#all-meetings");
          await page.click(`.library-panel .meeting-row[data-meeting-id="${FULL}"] .meeting-row-heading`);
          await page.waitForFunction((meeting) => activeView === "detail" && !pageTransition && currentMeetingDetail && currentMeetingDetail.id === meeting
            && Boolean(document.querySelector("#detail-view .playback-caption-toggle")), FULL, { timeout: 60000 });
        };
        const openSettings = async () => {
          await page.click('[data-view-target="settings"]');
          await page.waitForFunction(() => activeView === "settings" && !pageTransition, null, { timeout: 30000 });
        };

        // Opened from the saved meeting's player: below its header, player and tabs, at its own size.
        await openDetail();
        await page.click("#detail-view .playback-caption-toggle");
        const opened = await until(() => captionAsked(readEntries, "window.create")[0], { timeout: 60000, what: "the caption window's creation" });
        const own = { x: opened.x, y: opened.y, width: opened.width, height: opened.height };
        await expect("opened", (state) => state.shown && same(state.bounds, own) && onScreen(own));
        await reachable("opened");

        // Settings: the whole main window is its controls; room for the caption below it only smaller.
        await openSettings();
        const shrunk = (state) => state.shown && state.bounds.width < own.width && state.bounds.height < own.height && onScreen(state.bounds);
        await expect("settings: shrunk below the main window", shrunk);
        await reachable("settings: shrunk below the main window");

        // Minimized through the window manager: nothing of the main window to cover.
        await minimize(display, win.id, readEntries);
        await expect("the main window minimized: back at its own size and place", (state) => state.shown && same(state.bounds, own) && onScreen(own));
        await restore(display, win.id, readEntries);
        again();
        await expect("restored on settings: shrunk again", shrunk);
        await reachable("restored on settings: shrunk again");

        // Back to the saved meeting, whose controls are at its top: room for its own size again.
        await openDetail();
        await expect("the saved meeting again: grown back to its own size and place", (state) => state.shown && same(state.bounds, own) && onScreen(own));
        await reachable("the saved meeting again: grown back to its own size and place");

        // The main window made as high as the screen, then settings: no place even at the smallest size.
        xdotool(display, "windowsize", "--sync", win.id, "1280", "1000");
        again();
        await page.waitForFunction(() => innerHeight > 900 && !pageTransition, null, { timeout: 30000 });
        await openSettings();
        await expect("settings over a main window as high as the screen: set aside", (state) => !state.shown && !onScreen(own));
        await reachable("settings over a main window as high as the screen: set aside");

        // Closed to the tray with the window manager's close key: the caption is back.
        const closes = heard("window.close");
        xdotool(display, "windowactivate", "--sync", win.id);
        xdotool(display, "key", "--clearmodifiers", "alt+F4");
        await until(() => heard("window.close") > closes, { timeout: 60000, what: "the service to hear the close" });
        await until(() => fromService(readEntries()).some((e) => e.message.method === "window.hide" && e.message.args && e.message.args.label === "main"),
          { timeout: 60000, what: "the main window hidden to the tray" });
        await expect("the main window closed to the tray: back at its own size and place", (state) => state.shown && same(state.bounds, own) && onScreen(own));
        assert.deepEqual(faults, []);
        return true;
      },
    });
    if (code !== "condition") throw new Error(`the page never got through start-up (${code})\n${stderr.slice(-3000)}`);
  } finally {
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
