// The press-everything check in the real host (WebKitGTK under Xvfb) with the real control service
// and seeded meetings, for the views whose layout the engine decides: the settings pages General
// and Storage, a meeting's header with its export, the workspace picker and the phone note review
// dialog. Every visible, enabled control is clicked at its centre with xdotool, one at a time from
// the same state; a press must do something, raise no page error, land in the page's own window
// (the X server is asked which window is under the click), and whatever it opens must lie inside
// the window, be as large as its content, be drawn on top at its centre, be placed by its styles,
// close with Escape and give the focus back; controls must be readable and whole; and no primary
// control of a view may lie under something floating: inside the page (what the page has on top
// at its centre) under the update notice, offered all along, a toast or a task card; among the X
// windows (which window the X server has on top at its centre on the screen) under the floating
// caption, opened from a saved meeting's player after the main window was minimized and restored
// through the window manager, or the capsule. The task cards (a recording recovered at start, a
// model download that failed) must be seen whole and on top, in the page and among the X windows.
// Where the caption cannot move off a view's controls it steps aside, and it must be back on the
// screen in the saved meeting's view it serves.
// The views are walked as a person walks them: one page from view to view (what one leaves behind
// meets the next), in Chinese and in German (the longest texts), at the default window size and at
// a small one. The page is measured by the crawl's probe, which the host adds to its page for this
// test only (see host-page.js).
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { fromService, findWindow, clientArea, windowAt, xdotool, until, minimizeAndRestore, captionAsked, offerUpdate } = require("./page-driver");
const { HostPage, writePageScript } = require("./host-page");
const { seedPressData, seedPhoneProposals, phoneReviewView, crawlViews, closeSurfaces, settingsPageView, failDownload, failedCardShown, toastFaults,
  BACKGROUND, FULL } = require("../harness/press-views");
const { full, dealt, pairs } = require("../harness/matrix");
const { seedMeetings } = require("../../control/tests/meeting-fixtures");
const { startModelServer } = require("../../control/tests/model-server");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const HARNESS = path.join(__dirname, "..", "harness");
const skip = (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");

// Back to the library from wherever the walk left the page, as a person goes: the settings'
// "Back to library", then "All meetings" in the sidebar.
const toLibrary = async (page, timeout = 30000) => {
  if (await page.evaluate(() => activeView === "settings")) {
    await page.click("#settings-view [data-settings-nav-back]", { timeout });
    await page.waitForFunction(() => activeView !== "settings" && !pageTransition, null, { timeout });
  }
  if (await page.evaluate(() => activeView !== "home" || !document.querySelector(".library-panel .meeting-row"))) {
    await page.click("#all-meetings", { timeout });
  }
};

// The meeting's header (back, title, participants, export and its menu), reached from its row in
// the library.
const openMeeting = async (page, timeout = 30000) => {
  await toLibrary(page, timeout);
  await page.click(`.library-panel .meeting-row[data-meeting-id="${FULL}"] .meeting-row-heading`, { timeout });
  await page.waitForFunction((meeting) => activeView === "detail" && !pageTransition && currentMeetingDetail && currentMeetingDetail.id === meeting, FULL, { timeout });
};
// A saved meeting's primary controls beyond the probe's own: its title, the player, the tabs and
// Find and replace.
const DETAIL_PRIMARY = ["#detail-view .detail-title", "#detail-view .detail-player .player-play", "#detail-view .playback-caption-toggle",
  "#detail-view #detail-tab-summary", "#detail-view #detail-tab-notes", "#detail-view #detail-tab-transcript", "#detail-view [data-correction-open]"];
// `cards`: the view shows the library's task stack (the settings pages hide the library).
const VIEWS = [
  settingsPageView("general"),
  settingsPageView("storage"),
  { name: `detail header ${FULL}`, scope: "#detail-view .detail-header", least: 3, enter: openMeeting, primary: DETAIL_PRIMARY, primaryLeast: 5, captionServes: true,
    cards: true, state: (page) => page.evaluate(() => `${activeView}|${currentMeetingDetail && currentMeetingDetail.id}`) },
  { name: "workspace picker", scope: ".workspace-nav", least: 1, depth: 2, enter: toLibrary, cards: true,
    state: (page) => page.evaluate(() => `${activeView}|${activeWorkspaceId}`) },
  { ...phoneReviewView(4), cards: true },
];

// A recording the service was killed in: left "recording" in the store with the line it had
// stored. The service recovers it at start and the page shows its card until it is closed or the
// page loads again.
const seedInterrupted = (dataDir) => seedMeetings(dataDir, [{ id: "m-cut", title: "Cut-off stand-up", status: "recording",
  created_at: Date.UTC(2026, 5, 3), notes: "Started", segments: [{ id: "c1", text: "Where were we" }] }]);

// A failed download's card (the local model server answers every file with 404), then back to
// the library.
const failedCard = async (page, timeout = 30000) => {
  await failDownload(page, timeout);
  await toLibrary(page, timeout);
};

// The task cards shown in the stack, each with its centre in the page, and whether that centre is
// inside the window.
const cardsShown = (page) => page.evaluate(() => Array.from(document.querySelectorAll("#task-cards > .task-card"))
  .filter((card) => !card.hidden && card.getClientRects().length && getComputedStyle(card).visibility !== "hidden")
  .map((card) => {
    const box = card.getBoundingClientRect();
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    return { key: card.id ? `#${card.id}` : `.${String(card.className).trim().split(/\s+/).join(".")}`, x, y, inside: x >= 0 && y >= 0 && x < innerWidth && y < innerHeight };
  }));
// The cards shown, and those whose centres the X server gives to another window than the page's
// (the caption): a card under it is hidden from the user. (One outside the window the crawl's
// card check reports.)
const cardsUnderWindows = async (page) => {
  const cards = await cardsShown(page);
  return { cards: cards.map((card) => card.key), over: page.underWindows(cards.filter((card) => card.inside), "card") };
};

// The languages (Chinese, and German, whose texts run longest) and the window sizes (the default
// one and a small one) the views are walked in.
const LANGUAGES = ["zh", "de"];
const SIZES = [{ name: "default", width: 1200, height: 800 }, { name: "small", width: 900, height: 600 }];

// The floating things a view is entered with, and where each is made:
// - the update notice, offered by the host's updater (a local signed release server) from the
//   start, all along;
// - the floating caption, opened from a saved meeting's player after the main window was minimized
//   and restored through the window manager; it stays up from view to view;
// - a toast, shown as the view is entered, at every entry (`make test` enters each view once,
//   `make test-full` in every language and size);
// - task cards, in every view that shows the task stack, at every entry: the failed download's
//   (made again where a reload took it away), and the recovered recording's until the first reload
//   (it is met with the others in the library at start).

// A page that has finished starting: the splash gone, its view shown, the library listed.
const started = (page) => page.waitForFunction(() => !document.getElementById("startup-splash") && typeof activeView === "string"
  && !pageTransition && Boolean(document.querySelector(".library-panel .meeting-row")), null, { timeout: 60000 });

test("in the real host every control of the layout views does something and opens only whole, visible surfaces", { skip, timeout: scaled(2400000) }, async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-press-host-"));
  const injectFile = path.join(work, "inject.jsonl");
  // An update is offered by the host's updater (a local signed release server) all along: its
  // notice floats over every view walked, and a primary control it covers is a fault.
  const update = await offerUpdate("p");
  // Every model file is missing on the local model server: a download fails at once.
  const models = await startModelServer({});
  try {
    const script = writePageScript(work, [path.join(HARNESS, "press-everything.js"), path.join(HARNESS, "settle.js"),
      path.join(HARNESS, "press-views.js"), __filename]);
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 2300000,
      // A window manager: the main window is minimized and restored through it.
      windowManager: true,
      preferences: { "murlex-language": "en" },
      prepare: (dataDir) => { seedPressData(dataDir); seedPhoneProposals(dataDir); seedInterrupted(dataDir); },
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TEST_PAGE_SCRIPT: script,
        ...update.env, MURLEX_MODEL_BASE_URL: `${models.url}/` },
      until: (seen) => fromService(seen).some((e) => e.message.event && e.message.event.type === "app.maintenance"),
      whenReady: async ({ display, logFile, readEntries }) => {
        let win = clientArea(display, findWindow(display));
        xdotool(display, "windowactivate", "--sync", win.id);
        const page = new HostPage({ display, logFile, injectFile, window: win, ready: started });
        const skipped = new Set([...BACKGROUND]);
        // Each view on its own: a view that fails does not hide what the others show.
        const failed = [];
        // MURLEX_PRESS_ONLY (a pattern of view names) crawls some of them, while working on one.
        const only = process.env.MURLEX_PRESS_ONLY ? new RegExp(process.env.MURLEX_PRESS_ONLY) : null;
        // Every view in every language and size under `make test-full`; `make test` walks every
        // view once, dealt between a Chinese walk at the default size and a German one at the small
        // size, so the host starts once.
        const cells = pairs(LANGUAGES, SIZES);
        const share = only ? VIEWS.filter((each) => only.test(each.name)) : VIEWS;
        await page.open(false);
        await page.waitForFunction(() => Boolean(document.getElementById("update-notice")?.textContent.includes("9.9.0")), null, { timeout: 120000 });
        // The library as the page starts, in the small window, with every floating thing the page
        // holds: the update notice, the recovered recording's card (the service recovered it at
        // start), the failed download's card, and a toast if one is still up. The cards are drawn
        // whole and on top, and nothing covers the library's primary control.
        await page.waitForFunction(() => Boolean(document.querySelector("#task-cards .recovered-meeting")), null, { timeout: 120000 })
          .catch(() => failed.push("the library at start: the recovered recording's card never came"));
        xdotool(display, "windowsize", "--sync", win.id, String(SIZES[1].width), String(SIZES[1].height));
        await page.waitForFunction((wanted) => Math.abs(innerWidth - wanted[0]) <= 2 && Math.abs(innerHeight - wanted[1]) <= 2, [SIZES[1].width, SIZES[1].height]);
        win = clientArea(display, win);
        page.window = win;
        page.topLevel = undefined;
        try {
          await failedCard(page);
          const atStart = await page.evaluate(() => [...window.__press.cardFaults(), ...window.__press.primaryFaults([])]);
          const seen = await cardsUnderWindows(page);
          if (seen.cards.length < 2) failed.push(`the library at start: not both cards shown (${seen.cards.join(", ") || "no card"})`);
          for (const what of [...atStart, ...seen.over]) failed.push(`the library at start (${SIZES[1].name} window), with the update notice and the cards (${seen.cards.join(", ")}): ${what}`);
        } catch (error) {
          failed.push(`the library at start: no failed download's card: ${String(error.message).split("\n")[0]}`);
        }

        // Minimized and restored through the window manager, as a user does from the task bar;
        // then the floating caption opened from the saved meeting's player.
        win = await minimizeAndRestore(display, win.id, readEntries);
        page.window = win;
        page.topLevel = undefined;
        await openMeeting(page);
        await page.click("#detail-view .playback-caption-toggle");
        const made = await until(() => captionAsked(readEntries, "window.create")[0], { timeout: 60000, what: "the caption window's creation" });
        await until(() => page.windowAtPoint(Math.round(made.x + made.width / 2), Math.round(made.y + made.height / 2)),
          { timeout: 60000, what: "the caption window on the screen" });
        // What the service last asked of the host for the caption window, in order.
        const captionCalls = (methods) => fromService(readEntries()).filter((e) => e.message.native !== undefined && methods.includes(e.message.method)
          && e.message.args && e.message.args.label === "floating-caption").map((e) => e.message);
        // Whether the caption window is up (the service's last word on it: opened, or closed); a
        // caption set aside (hidden where no place keeps it off the view's controls) is still up.
        const captionUp = () => captionCalls(["window.create", "window.close"]).at(-1)?.method === "window.create";
        // Whether it is shown (not set aside), and where the service last put it.
        const captionShown = () => {
          const calls = captionCalls(["window.create", "window.setBounds", "window.show", "window.hide"]);
          const shown = calls.filter((c) => c.method !== "window.setBounds").at(-1)?.method !== "window.hide";
          const place = calls.filter((c) => c.method !== "window.show" && c.method !== "window.hide").reduce((at, c) => ({ ...at, ...c.args }), {});
          return shown ? place : null;
        };
        let previous = "the start";
        for (const [index, [language, size]] of cells.entries()) {
          const views = full || only ? share : dealt(share, cells.length, index);
          if (!views.length) continue;
          t.diagnostic(`${language}, ${size.name} window: crawling ${views.map((each) => each.name).join(", ")}${full || only ? "" : " (a share; make test-full crawls all)"}`);
          // The window resized as a user drags it, the language switched on the page that is open.
          xdotool(display, "windowsize", "--sync", win.id, String(size.width), String(size.height));
          await page.waitForFunction((wanted) => Math.abs(innerWidth - wanted[0]) <= 2 && Math.abs(innerHeight - wanted[1]) <= 2, [size.width, size.height]);
          await page.evaluate((code) => { applyLanguage(code); return locale; }, language);
          await page.waitForFunction((code) => locale === code && document.documentElement.lang.startsWith(code), language);
          // The window's place after the resize (the window manager may move it).
          win = clientArea(display, win);
          page.window = win;
          page.topLevel = undefined;
          for (const view of views) {
            const name = `${view.name} (${language}, ${size.name} window, with the update notice, the caption, a toast${view.cards ? ", the task cards" : ""}) in the host`;
            // Entered from where the previous view left the page; a fresh page only for restoring.
            let carried = true;
            const walked = {
              ...view, name,
              enter: async (at) => {
                if (!carried) return view.enter ? view.enter(at) : undefined;
                carried = false;
                // The failed download's card made again where a reload took it away: the view is
                // then entered from the library.
                let from = previous;
                if (view.cards && !await failedCardShown(at)) {
                  from = "the failed download (the settings' model library)";
                  await failedCard(at, 20000).catch((error) => failed.push(`${name}: no failed download's card: ${String(error.message).split("\n")[0]}`));
                }
                try {
                  if (view.enter) await view.enter(at, 20000);
                } catch (error) {
                  failed.push(`${name}: not entered from where ${from} left the page: ${String(error.message).split("\n")[0]}`);
                  await at.open(true);
                  if (view.enter) await view.enter(at);
                }
                // A toast shown as the view is entered (it goes after 4 s): read at once.
                for (const what of await toastFaults(at, view.primary || [])) failed.push(`${name}: with a toast: ${what}`);
                // No window floats over the view's primary controls: the service may still be
                // placing the caption for the view just entered, so the answer is waited for.
                if (!captionUp()) t.diagnostic(`${name}: the floating caption is no longer up (a press closed it)`);
                else {
                  let seen = { checked: 0, over: [] };
                  await until(async () => { seen = await at.primaryUnderWindows(view.primary || []); return seen.over.length ? null : true; },
                    { timeout: 20000, what: "the floating windows to leave the view's primary controls" }).catch(() => {});
                  if (view.primary && seen.checked < view.primaryLeast) failed.push(`${name}: only ${seen.checked} of its primary controls found`);
                  for (const what of seen.over) failed.push(`${name}: ${what}`);
                  // Back in the view the caption serves, a caption set aside elsewhere comes back,
                  // on the screen where the service put it.
                  if (view.captionServes) {
                    // (the X server's window at its centre is of its size, give or take a frame)
                    const back = await until(() => {
                      const place = captionShown();
                      const under = place && windowAt(display, Math.round(place.x + place.width / 2), Math.round(place.y + place.height / 2));
                      return under && Math.abs(under.width - place.width) <= 40 && Math.abs(under.height - place.height) <= 60 ? place : null;
                    }, { timeout: 20000, what: "the floating caption back on the screen" }).catch(() => null);
                    if (!back) failed.push(`${name}: the floating caption is not back on the screen (${JSON.stringify(captionShown())})`);
                  }
                }
                // The cards are there (the crawl checks them in the page as the view starts) and
                // no other window lies over them.
                if (view.cards) {
                  const seen = await cardsUnderWindows(at);
                  if (!seen.cards.includes("#model-download-queue")) failed.push(`${name}: the failed download's card is not shown (${seen.cards.join(", ") || "no card"})`);
                  for (const what of seen.over) failed.push(`${name}: ${what}`);
                }
              },
            };
            try {
              await crawlViews(t, {
                views: [walked],
                sent: () => page.sent(skipped),
                open: async () => (carried ? page : page.open(true)),
              });
            } catch (error) {
              failed.push(`${name}: ${error.message}`);
            }
            previous = name;
            // Done with a view, a person closes what it left open before going on.
            await closeSurfaces(page);
            // A press on the language list (settings, General) may have left another language on.
            await page.evaluate((code) => { if (locale !== code) applyLanguage(code); return locale; }, language).catch(() => {});
          }
        }
        return { failed };
      },
    });
    if (code !== "condition") throw new Error(`the page never got through start-up (${code})\n${stderr.slice(-3000)}`);
    assert.deepEqual(ready.failed, []);
  } finally {
    await update.stop();
    await models.close();
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
