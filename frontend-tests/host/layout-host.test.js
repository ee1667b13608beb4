// Layouts the web engine decides, in the real host (WebKitGTK under Xvfb) with the real control
// service, at 1200×800: the first run's footer on its two longest steps is in view and whole; the
// search pop-up keeps a title without a break point inside it, ended by an ellipsis; an Arabic
// transcript row reads right to left beside an English one; in German, the model download started
// from the first run shows its card beside the step rail, not over the steps, and the live bar of a
// recording keeps every control on one line, whole and reachable. Controls are pressed with
// xdotool and the search is typed, as a user would.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { fromPage, fromService, replyTo, findWindow, xdotool } = require("./page-driver");
const { HostPage, writePageScript } = require("./host-page");
const { footerFit, searchTitleFit, transcriptRowSides, railStepsClear, liveBarFit } = require("../harness/layout-measures");
const MEASURES = require.resolve("../harness/layout-measures");
const { seedMeetings } = require("../../control/tests/meeting-fixtures");
const { startModelServer } = require("../../control/tests/model-server");
const { RECOGNITION_ID, installModels } = require("../../control/tests/model-fixtures");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const skip = (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");
const SIZE = { width: 1200, height: 800 };

const LONG_TITLE = `Roadmap${"Q".repeat(160)}`;
const ARABIC = "layout-arabic";
const MEETINGS = [
  { id: "layout-long", title: LONG_TITLE, created_at: Date.UTC(2026, 5, 3), segments: [{ id: "lg1", text: "Nothing else here." }] },
  { id: ARABIC, title: "Arabic review", created_at: Date.UTC(2026, 5, 1),
    segments: [{ id: "ar1", text: "مرحبا بالجميع، نبدأ الاجتماع الآن" }, { id: "ar2", text: "Thanks, let us start." }] },
];

// The main window at the size asked, as a user drags it, and the page laid out at it.
async function sized(display, page, win) {
  xdotool(display, "windowsize", "--sync", win.id, String(SIZE.width), String(SIZE.height));
  await page.waitForFunction((wanted) => Math.abs(innerWidth - wanted[0]) <= 2 && Math.abs(innerHeight - wanted[1]) <= 2, [SIZE.width, SIZE.height]);
}

test("in the real host the first run's footer is in view and whole on the models and AI steps", { skip, timeout: scaled(200000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-layout-first-"));
  const injectFile = path.join(work, "inject.jsonl");
  try {
    const script = writePageScript(work, [__filename, MEASURES]);
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      firstRun: true,
      timeoutMs: 160000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TEST_PAGE_SCRIPT: script, LC_ALL: "", LC_MESSAGES: "", LANG: "en_US.UTF-8" },
      until: (seen) => fromPage(seen).some((e) => e.message.channel === "desktop.publish" && replyTo(seen, e)),
      whenReady: async ({ display, logFile }) => {
        const win = findWindow(display);
        xdotool(display, "windowfocus", "--sync", win.id);
        const step = (name) => (at) => at.waitForFunction((wanted) => typeof onboardingPage !== "undefined" && onboardingPage
          && onboardingPage.dataset.onboardingStep === wanted && !onboardingPage.inert, name, { timeout: 60000 });
        const page = await new HostPage({ display, logFile, injectFile, window: win, ready: step("language") }).open(false);
        await sized(display, page, win);
        await page.click('[data-onboarding-action="language-next"]');
        await step("permissions")(page);
        await page.click('[data-onboarding-action="permissions-later"]');
        await step("setup")(page);
        const models = await footerFit(page);
        await page.click('[data-onboarding-action="setup-later"]');
        await step("ai")(page);
        const ai = await footerFit(page);
        return { models, ai };
      },
    });
    if (code !== "condition") throw new Error(`the page never got through start-up (${code})\n${stderr.slice(-3000)}`);
    assert.deepEqual(ready.models, [], "models step");
    assert.deepEqual(ready.ai, [], "AI step");
  } finally {
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});

test("in German at 1200×800 the first run's model download card leaves the rail's steps in view", { skip, timeout: scaled(200000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-layout-cards-"));
  const injectFile = path.join(work, "inject.jsonl");
  // The recommended model's archive answers with its headers and then nothing: the download stays
  // under way, its card shown, for as long as the test looks.
  const models = await startModelServer({ [`/${RECOGNITION_ID}/sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8.tar.bz2`]: { body: Buffer.alloc(1 << 20), stall: true } });
  try {
    const script = writePageScript(work, [__filename, MEASURES]);
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      firstRun: true,
      timeoutMs: 160000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TEST_PAGE_SCRIPT: script, MURLEX_MODEL_BASE_URL: models.url,
        LC_ALL: "", LC_MESSAGES: "", LANG: "de_DE.UTF-8" },
      until: (seen) => fromPage(seen).some((e) => e.message.channel === "desktop.publish" && replyTo(seen, e)),
      whenReady: async ({ display, logFile }) => {
        const win = findWindow(display);
        xdotool(display, "windowfocus", "--sync", win.id);
        const step = (name) => (at) => at.waitForFunction((wanted) => typeof onboardingPage !== "undefined" && onboardingPage
          && onboardingPage.dataset.onboardingStep === wanted && !onboardingPage.inert, name, { timeout: 60000 });
        const page = await new HostPage({ display, logFile, injectFile, window: win, ready: step("language") }).open(false);
        await sized(display, page, win);
        const language = await page.evaluate(() => locale);
        await page.click('[data-onboarding-action="language-next"]');
        await step("permissions")(page);
        await page.click('[data-onboarding-action="permissions-later"]');
        await step("setup")(page);
        await page.click('[data-onboarding-action="setup-download"]');
        await step("ai")(page);
        await page.waitForFunction(() => Boolean(document.querySelector("#task-cards #model-download-queue")));
        const steps = await railStepsClear(page);
        const footer = await footerFit(page);
        return { language, steps, footer };
      },
    });
    if (code !== "condition") throw new Error(`the page never got through start-up (${code})\n${stderr.slice(-3000)}`);
    assert.equal(ready.language, "de");
    assert.deepEqual(ready.steps, []);
    assert.deepEqual(ready.footer, []);
  } finally {
    await models.close();
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});

test("in the real host the search pop-up keeps a long title inside it and an Arabic row reads right to left", { skip, timeout: scaled(200000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-layout-library-"));
  const injectFile = path.join(work, "inject.jsonl");
  try {
    const script = writePageScript(work, [__filename, MEASURES]);
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 160000,
      preferences: { "murlex-language": "en" },
      prepare: (dataDir) => seedMeetings(dataDir, MEETINGS),
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TEST_PAGE_SCRIPT: script },
      until: (seen) => fromService(seen).some((e) => e.message.event && e.message.event.type === "app.maintenance"),
      whenReady: async ({ display, logFile }) => {
        const win = findWindow(display);
        xdotool(display, "windowfocus", "--sync", win.id);
        const started = (at) => at.waitForFunction(() => !document.getElementById("startup-splash") && typeof activeView === "string"
          && !pageTransition && Boolean(document.querySelector(".library-panel .meeting-row")), null, { timeout: 60000 });
        const page = await new HostPage({ display, logFile, injectFile, window: win, ready: started }).open(false);
        await sized(display, page, win);
        // The search typed into the library's field.
        await page.click("#meeting-search");
        await page.xdo("type", "--delay", "40", "roadmap");
        await page.waitForFunction(() => !document.getElementById("search-results").hidden
          && document.querySelector("#search-results .search-query")?.textContent === "roadmap"
          && Boolean(document.querySelector("#search-results .search-option-title")));
        const long = await searchTitleFit(page);
        await page.keyboard.press("Escape");
        // The Arabic meeting opened from its row, its transcript tab pressed.
        await page.click(`.library-panel .meeting-row[data-meeting-id="${ARABIC}"] .meeting-row-heading`);
        await page.waitForFunction((id) => activeView === "detail" && !pageTransition && currentMeetingDetail && currentMeetingDetail.id === id, ARABIC);
        // Every tab's panel is drawn with the detail, the others hidden: the rows are measured once
        // the press has shown theirs (a starved machine can handle the click well after it is sent).
        await page.click("#detail-tab-transcript");
        await page.waitForFunction(() => document.getElementById("detail-tab-transcript").getAttribute("aria-selected") === "true"
          && !document.getElementById("detail-panel-transcript").hidden
          && document.querySelectorAll("#detail-view .detail-transcript-body .transcript-segment").length === 2);
        const rows = await transcriptRowSides(page);
        return { long, rows };
      },
    });
    if (code !== "condition") throw new Error(`the page never got through start-up (${code})\n${stderr.slice(-3000)}`);
    assert.deepEqual(ready.long, { clipped: true, overflow: "ellipsis", inside: true, scrolls: false, tooltip: LONG_TITLE });
    assert.deepEqual(ready.rows, [{ direction: "rtl", timeRight: true, textAtRight: true }, { direction: "ltr", timeRight: false, textAtRight: false }]);
  } finally {
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});

test("in German at 1200×800 the live bar of a recording keeps every control on one line, whole and reachable", { skip: skip || missing, timeout: scaled(240000) }, async () => {
  const server = await new SoundServer().start();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-layout-live-"));
  const injectFile = path.join(work, "inject.jsonl");
  try {
    const script = writePageScript(work, [__filename, MEASURES]);
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 200000,
      preferences: { "murlex-language": "de" },
      prepare: (dataDir) => installModels(dataDir),
      env: { PULSE_SERVER: server.clientEnv().PULSE_SERVER, MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TEST_PAGE_SCRIPT: script },
      until: (seen) => fromService(seen).some((e) => e.message.event && e.message.event.type === "app.maintenance"),
      whenReady: async ({ display, logFile }) => {
        const win = findWindow(display);
        xdotool(display, "windowfocus", "--sync", win.id);
        const started = (at) => at.waitForFunction(() => !document.getElementById("startup-splash") && typeof activeView === "string"
          && !pageTransition && typeof meetingActive !== "undefined", null, { timeout: 60000 });
        const page = await new HostPage({ display, logFile, injectFile, window: win, ready: started }).open(false);
        await sized(display, page, win);
        // Started as a user starts one: "New meeting", then the form's start button.
        await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
        await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])", { timeout: 60000 });
        await page.click("#prepare-view .prepare-submit");
        await page.waitForFunction(() => activeView === "live" && meetingActive && !pageTransition, null, { timeout: 60000 });
        const language = await page.evaluate(() => locale);
        const end = await page.evaluate(() => document.querySelector("#live-view .live-controls .end-button").textContent.trim());
        return { language, end, bar: await liveBarFit(page) };
      },
    });
    if (code !== "condition") throw new Error(`the page never got through start-up (${code})\n${stderr.slice(-3000)}`);
    assert.equal(ready.language, "de");
    assert.equal(ready.end, "Meeting beenden");
    assert.deepEqual(ready.bar, []);
  } finally {
    await server.stop();
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
