// The press-everything check in the real host (WebKitGTK under Xvfb) with the real control service
// and seeded meetings, for the views whose layout the engine decides: the settings pages General
// and Storage, a meeting's header with its export, the workspace picker and the phone note review
// dialog. Every visible,
// enabled control is clicked at its centre with xdotool, one at a time from the same state; a
// press must do something, raise no page error, and whatever it opens must lie inside the
// window, be as large as its content, be drawn on top at its centre and be placed by its styles.
// The page is measured by the crawl's probe, which the host adds to its page for this test only
// (see host-page.js).
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { fromService, findWindow, xdotool } = require("./page-driver");
const { HostPage, writePageScript } = require("./host-page");
const { seedPressData, seedPhoneProposals, phoneReviewView, crawlViews, settingsPageView, BACKGROUND, FULL } = require("../harness/press-views");
const { full, dealt } = require("../harness/matrix");

const TAP = path.join(__dirname, "control-tap.js");
const HARNESS = path.join(__dirname, "..", "harness");
const skip = (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");

// The meeting's header (back, title, participants, export and its menu), reached from its row.
const openMeeting = async (page, timeout = 30000) => {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${FULL}"] .meeting-row-heading`, { timeout });
  await page.waitForFunction((meeting) => activeView === "detail" && !pageTransition && currentMeetingDetail && currentMeetingDetail.id === meeting, FULL, { timeout });
};
const VIEWS = [
  settingsPageView("general"),
  settingsPageView("storage"),
  { name: `detail header ${FULL}`, scope: "#detail-view .detail-header", least: 3, enter: openMeeting,
    state: (page) => page.evaluate(() => `${activeView}|${currentMeetingDetail && currentMeetingDetail.id}`) },
  { name: "workspace picker", scope: ".workspace-nav", least: 1, depth: 2,
    state: (page) => page.evaluate(() => `${activeView}|${activeWorkspaceId}`) },
  phoneReviewView(4),
];

// A page that has finished starting: the splash gone, its view shown, the library listed.
const started = (page) => page.waitForFunction(() => !document.getElementById("startup-splash") && typeof activeView === "string"
  && !pageTransition && Boolean(document.querySelector(".library-panel .meeting-row")), null, { timeout: 60000 });

test("in the real host every control of the layout views does something and opens only whole, visible surfaces", { skip, timeout: 1500000 }, async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-press-host-"));
  const injectFile = path.join(work, "inject.jsonl");
  try {
    const script = writePageScript(work, [path.join(HARNESS, "press-everything.js"), path.join(HARNESS, "settle.js"),
      path.join(HARNESS, "press-views.js"), __filename]);
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 1400000,
      preferences: { "murlex-language": "en" },
      prepare: (dataDir) => { seedPressData(dataDir); seedPhoneProposals(dataDir); },
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TEST_PAGE_SCRIPT: script },
      until: (seen) => fromService(seen).some((e) => e.message.event && e.message.event.type === "app.maintenance"),
      whenReady: async ({ display, logFile }) => {
        const win = findWindow(display);
        xdotool(display, "windowfocus", "--sync", win.id);
        const page = new HostPage({ display, logFile, injectFile, window: win, ready: started });
        let loaded = false;
        const skipped = new Set([...BACKGROUND]);
        // Each view on its own: a view that fails does not hide what the others show.
        const failed = [];
        // MURLEX_PRESS_ONLY (a pattern of view names) crawls some of them, while working on one.
        const only = process.env.MURLEX_PRESS_ONLY ? new RegExp(process.env.MURLEX_PRESS_ONLY) : null;
        // Every view under `make test-full`; `make test` crawls every other one (a host crawl of all
        // five takes most of half an hour on two cores), each still crawled in Chromium.
        const views = only ? VIEWS.filter((each) => only.test(each.name)) : dealt(VIEWS, 2, 0);
        t.diagnostic(`crawling ${views.map((each) => each.name).join(", ")}${full || only ? "" : " (a share; make test-full crawls all)"}`);
        for (const view of views) {
          try {
            await crawlViews(t, {
              views: [{ ...view, name: `${view.name} in the host` }],
              sent: () => page.sent(skipped),
              open: async () => { const fresh = await page.open(loaded); loaded = true; return fresh; },
            });
          } catch (error) {
            failed.push(`${view.name}: ${error.message}`);
          }
        }
        return { failed };
      },
    });
    if (code !== "condition") throw new Error(`the page never got through start-up (${code})\n${stderr.slice(-3000)}`);
    assert.deepEqual(ready.failed, []);
  } finally {
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
