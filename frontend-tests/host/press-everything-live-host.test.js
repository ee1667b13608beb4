// The press-everything check of the live view's control bar in the real host (WebKitGTK under
// Xvfb): a meeting is started from the page with real clicks (real control service, audio agent
// on a private sound server, engine with the fixture models), then every visible, enabled control
// of the bar and of the menus it opens (translation, recognition model) is clicked at its centre
// with xdotool, one at a time from the same state. A press must do something, raise no page
// error, and whatever it opens must lie inside the window, be as large as its content, be drawn
// on top at its centre and be placed by its styles. After every press the service must still be
// recording the meeting, and every click must reach the main window (the floating caption is on,
// over the screen, opened after the main window was minimized and restored through the window
// manager; no X window may lie over a control of the bar). The bar is entered with the other
// floating things up too, none of which may lie over its controls: an update offered by the host's
// updater (a local signed release server), a download that failed during the recording (its card
// in the task stack) and a toast. Ending and pausing are left unpressed (see the allow-list).
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { fromService, findWindow, clientArea, xdotool, until, minimizeAndRestore, offerUpdate } = require("./page-driver");
const { HostPage, writePageScript } = require("./host-page");
const { crawlViews, failDownload, toastFaults, BACKGROUND } = require("../harness/press-views");
const { dealt } = require("../harness/matrix");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const HARNESS = path.join(__dirname, "..", "harness");
// Models the bar offers for download are fetched from a port nobody listens on: choosing one
// queues the switch and its download fails at once, on this machine only.
const OFFLINE = "http://127.0.0.1:9/";
const skip = missing || (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");

// A page that has finished starting: the splash gone, its view shown.
const started = (page) => page.waitForFunction(() => !document.getElementById("startup-splash") && typeof activeView === "string"
  && !pageTransition && typeof meetingActive !== "undefined", null, { timeout: 60000 });

// The live view shown with its meeting going (back to it from another view a press led to).
const showLive = async (page) => {
  await page.waitForFunction(() => typeof meetingActive !== "undefined" && meetingActive, null, { timeout: 30000 });
  if (await page.evaluate(() => activeView !== "live")) await page.click('[data-view-target="live"]');
  await page.waitForFunction(() => activeView === "live" && !pageTransition && Boolean(document.querySelector("#live-view .live-controls")), null, { timeout: 30000 });
};

// The floating caption shown, as a user who follows the meeting in it has it: its window (always
// on top, placed by the service) is up while every menu of the bar is opened and pressed, so a
// click that the X server gives to the caption instead of the menu is caught. A press on the switch
// that does not turn it on is explained by what covers the bar's controls, in the page and among
// the X windows, where something does.
const captionOn = async (page) => {
  if (await page.evaluate(() => document.querySelector("#live-view .floating-caption-toggle").getAttribute("aria-pressed") !== "true")) {
    await page.click("#live-view .floating-caption-toggle");
    await page.waitForFunction(() => document.querySelector("#live-view .floating-caption-toggle").getAttribute("aria-pressed") === "true", null, { timeout: 30000 })
      .catch(async (error) => {
        const covered = [...await page.evaluate(() => window.__press.primaryFaults([])), ...(await page.primaryUnderWindows()).over];
        throw covered.length ? new Error(`the floating caption's switch was pressed and stayed off; the bar's controls are covered: ${covered.join("; ")}`) : error;
      });
  }
};

// The languages the bar is walked in: Chinese, and German, whose texts run longest.
const LANGUAGES = ["zh", "de"];

// The bar, its menus crawled one level down, with the floating caption on. The caption is part of
// the state: a press that hid it is undone by pressing the switch again.
const BAR = {
  name: "live view's bar in the host", scope: "#live-view .live-controls", depth: 2, least: 12, keepPage: true,
  enter: async (page) => { await showLive(page); await captionOn(page); },
  ignore: ["#live-view .live-timer", "#live-view .live-level", "#live-view .live-save-badge"],
  reset: async (page) => {
    await page.evaluate(async () => {
      if (typeof closeOpenModal === "function") closeOpenModal();
      await showView("live");
    });
    await showLive(page);
    await captionOn(page);
  },
  state: (page) => page.evaluate(() => `${activeView}|${meetingActive}|${document.querySelector("#live-view .floating-caption-toggle").getAttribute("aria-pressed")}`),
};

test("in the real host every control of the live view's bar does something during a recording and opens only whole, visible menus",
  { skip, timeout: scaled(1500000) }, async (t) => {
    const server = await new SoundServer().start();
    const update = await offerUpdate("l");
    const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-press-live-host-"));
    const injectFile = path.join(work, "inject.jsonl");
    const sendFile = path.join(work, "send.jsonl");
    const clock = Date.now();
    try {
      const script = writePageScript(work, [path.join(HARNESS, "press-everything.js"), path.join(HARNESS, "settle.js"),
        path.join(HARNESS, "press-views.js"), __filename]);
      const { code, stderr, ready } = await runHost({
        hostBinary: process.env.MURLEX_HOST_BIN,
        timeoutMs: 1400000,
        // A window manager: the main window is minimized and restored through it.
        windowManager: true,
        preferences: { "murlex-language": "en" },
        prepare: (dataDir) => installModels(dataDir),
        env: { PULSE_SERVER: server.clientEnv().PULSE_SERVER, MURLEX_MODEL_BASE_URL: OFFLINE,
          MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TAP_SEND: sendFile, MURLEX_TEST_PAGE_SCRIPT: script, ...update.env },
        until: (seen) => fromService(seen).some((e) => e.message.event && e.message.event.type === "app.maintenance"),
        whenReady: async ({ display, logFile, readEntries }) => {
          // The main window fills the screen (as a maximized one does): the caption cannot open below it.
          xdotool(display, "windowsize", "--sync", findWindow(display).id, "1280", "1024");
          const win = clientArea(display, findWindow(display));
          xdotool(display, "windowactivate", "--sync", win.id);
          const page = new HostPage({ display, logFile, injectFile, window: win, ready: started });
          await page.open(false);
          // Started as a user starts one: "New meeting", then the prepare page's start button.
          await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
          await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])", { timeout: 60000 });
          await page.click("#prepare-view .prepare-submit");
          await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: 60000 });
          const meetingId = await page.evaluate(() => String(window.murlexClient.liveMeetingId()));
          // The service's own word on the meeting, asked through the tap after every press.
          let asks = 0;
          const status = async () => {
            const id = `tap-press-live-${asks += 1}`;
            fs.appendFileSync(sendFile, JSON.stringify({ id, label: "main", channel: "meeting.get", payload: { meeting_id: meetingId } }) + "\n");
            const reply = await until(() => fromService(readEntries()).find((e) => e.message.id === id), { timeout: 60000, what: "the meeting from the service" });
            return reply.message.result ? reply.message.result.status : `error ${JSON.stringify(reply.message.error)}`;
          };
          const check = async () => { const now = await status(); return now === "recording" ? null : `the recording is no longer going: ${now}`; };
          assert.equal(await status(), "recording");
          // The update offered is up; a download started from the settings' model library during
          // the recording fails (its models come from a closed port) and leaves its card; back to
          // the recording.
          await page.waitForFunction((version) => Boolean(document.getElementById("update-notice")?.textContent.includes(version)), update.version, { timeout: 120000 });
          await failDownload(page);
          await showLive(page);
          // Minimized and restored through the window manager, as a user does from the task bar,
          // then the floating caption switched on: no window floats over the bar's controls (the
          // service may still be placing the caption, so the answer is waited for).
          const failures = [];
          page.window = await minimizeAndRestore(display, win.id, readEntries);
          page.topLevel = undefined;
          await showLive(page);
          await captionOn(page);
          let seen = { checked: 0, over: [] };
          await until(async () => { seen = await page.primaryUnderWindows(); return seen.over.length ? null : true; },
            { timeout: 20000, what: "the floating windows to leave the bar" }).catch(() => {});
          if (seen.checked < 4) failures.push(`after a minimize and restore: only ${seen.checked} controls of the bar found`);
          failures.push(...seen.over.map((what) => `after a minimize and restore: ${what}`));
          const startedAt = Date.now();
          // The page that started the recording is the one that shows it: crawled in place, in
          // Chinese (and under `make test-full` in German too, whose texts run longest), the
          // language switched on the open page as a user switches it. Each language is crawled
          // whatever the one before it found.
          for (const language of dealt(LANGUAGES, LANGUAGES.length, 0)) {
            try {
              await page.evaluate((code) => { applyLanguage(code); return locale; }, language);
              await page.waitForFunction((code) => locale === code && document.documentElement.lang.startsWith(code), language);
              // A toast shown as the bar is entered, read at once (the crawl then reads the bar
              // with the notice and the card).
              let toast = true;
              const enter = async (at) => {
                await BAR.enter(at);
                if (toast) failures.push(...(await toastFaults(at)).map((what) => `${language}: with a toast: ${what}`));
                toast = false;
              };
              await crawlViews(t, { views: [{ ...BAR, enter, name: `live view's bar (${language}) in the host` }], sent: () => page.sent(new Set([...BACKGROUND])), check, open: async () => page });
            } catch (error) {
              failures.push(`${language}: ${error.message}`);
            }
          }
          return { failure: failures.length ? failures.join("\n") : null, after: await status(), crawlMs: Date.now() - startedAt };
        },
      });
      if (code !== "condition") throw new Error(`the page never got through start-up (${code})\n${stderr.slice(-3000)}`);
      t.diagnostic(`the bar crawled in ${Math.round(ready.crawlMs / 1000)} s (${Math.round((Date.now() - clock) / 1000)} s with the host's start)`);
      assert.equal(ready.failure, null);
      // Still recording at the end: nothing pressed ended or paused it.
      assert.equal(ready.after, "recording");
    } finally {
      await update.stop();
      await server.stop();
      fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    }
  });
