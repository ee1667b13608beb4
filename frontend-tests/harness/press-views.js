// The data and the rules the press-everything suites share: meetings seeded into the real
// service's store (a full meeting with transcript, speakers, summary with evidence, notes and
// audio, refined since; a meeting with translations in a workspace; one in the trash; notes
// proposed by phones for the phone note review, where a suite asks for them), the one
// list of controls that are not pressed or have no visible effect (each with its reason), and a
// runner that crawls views and reports what it pressed.
const assert = require("node:assert/strict");
const { openStore } = require("../../control/src/store/db");
const exportFixtures = require("../../control/tests/export-helpers");
const { seedMeetings } = require("../../control/tests/meeting-fixtures");
const { openMainPage } = require("./real-service");
const { pressEverything, PROBE_SCRIPT, settle } = require("./press-everything");
const { startService } = require("./real-service");
const { scaled } = require("../../control/tests/test-time");

const FULL = "m-full";
const TRANSLATED = "m-team";
const TRASHED = "m-old";

function seedPressData(dataDir) {
  exportFixtures.seedMeetings(dataDir, [exportFixtures.fullMeeting(FULL, {
    title: "Launch review",
    speakers: [{ id: "spk0", name: "Ann" }, { id: "spk1", name: "" }],
  })]);
  seedMeetings(dataDir, [
    { id: TRANSLATED, title: "Team sync", workspace_id: "Team", notes: "Agenda", created_at: Date.UTC(2026, 4, 20),
      segments: [
        { id: "t1", text: "Bonjour à tous", translation: "Hello everyone", speaker: "spk0", speaker_name: "Léa" },
        { id: "t2", text: "On commence", translation: "Let us start", speaker: "spk1" },
      ] },
    { id: TRASHED, title: "Old notes", created_at: Date.UTC(2026, 0, 2), segments: [{ id: "o1", text: "old words" }] },
  ]);
  // The full meeting refined since: its live rows kept as the originals.
  const store = openStore(dataDir);
  try {
    store.processing.replaceTranscript(FULL, exportFixtures.SEGMENTS.map((row, index) => ({
      ...row, id: `${FULL}:r1:${index + 1}`, track: "mic", version: "refined",
    })), { transcript_revision: 1, speakers: [{ id: "spk0", name: "Ann" }, { id: "spk1", name: "" }] });
  } finally {
    store.close();
  }
}

// Notes a phone proposed for the seeded meetings, each waiting for review (keeping or taking a
// version settles one for good: `count` leaves enough for every press and restore of a crawl).
function seedPhoneProposals(dataDir, count = 6) {
  const store = openStore(dataDir);
  try {
    for (let index = 0; index < count; index += 1) {
      store.mobile.putProposal(`press-proposal-${index + 1}`, index % 2 ? TRANSLATED : FULL, `press-phone-${index + 1}`,
        `Phone ${index + 1}`, `# From the phone\n\nPoint ${index + 1} written on the phone.`, Date.UTC(2026, 5, 1, 9, index));
    }
  } finally {
    store.close();
  }
}

// The phone note review dialog, opened by its button in the status bar.
const phoneReviewView = (least = 3) => ({
  name: "phone note review", scope: "#mobile-dialog", depth: 1, least,
  enter: async (page, timeout = 30000) => {
    await page.click("#mobile-notes-pending:not([hidden])", { timeout });
    await page.waitForFunction(() => mobileNoteReview.preview && document.querySelector('#mobile-dialog:not([hidden]) [data-mobile-note="accept"]'), null, { timeout });
  },
  state: (page) => page.evaluate(() => `${activeView}|${mobileNoteReview.open}|${mobileNoteReview.preview ? mobileNoteReview.preview.proposal.id : ""}`),
});

// After the service started: the old meeting moved to the trash as the page would.
async function afterStart(service) {
  await service.request("meeting.delete", { meeting_id: TRASHED });
}

// The one list: controls the crawl leaves unpressed (press: false) or presses without expecting
// a visible effect (press: "quiet"), each with the reason.
const ALLOW = [
  { view: /^home$/, selector: "#all-meetings", press: "quiet",
    reason: "the brand button brings the library back; pressed while the library is shown it has nothing to change" },
  { selector: ".library-panel [aria-current]", press: "quiet",
    reason: "the navigation item of the place shown (the trash while in the trash): pressing it keeps the place" },
  { selector: ".library-panel.is-trash .meeting-row", press: "quiet",
    reason: "a row of the trash: a deleted meeting is not opened; its Restore and Delete buttons and its selection box are pressed on their own" },
  { selector: "#detail-view [data-player='back']", press: "quiet",
    reason: "back 15 seconds at the start of the recording stays at the start" },
  { view: /m-team/, selector: "#detail-view [data-player='forward']", press: "quiet",
    reason: "the seeded meeting with translations has no recording: forward has nothing to move" },
  { selector: ".settings-nav-item[aria-current]", press: "quiet",
    reason: "the settings page shown: pressing its own navigation item keeps it" },
  { selector: "[role=tab][aria-selected=true]", press: "quiet",
    reason: "the tab shown: pressing it keeps it" },
  { selector: "input[type=radio]:checked", press: "quiet",
    reason: "the choice already chosen: choosing it again changes nothing" },
  { view: /^live view$/, selector: ["bold", "italic", "h1", "h2", "h3", "ul", "ol", "quote"].map((command) => `#live-view .notes-toolbar [data-note-command='${command}']`).join(", "), press: "quiet",
    reason: "the live notes' text and block commands act on the selection or the paragraph of the caret; pressed with no caret in the notes (each press starts from a blurred page) they have nothing to act on" },
  { view: / in the host$/, selector: "[data-storage-choose]", press: false,
    reason: "in the real host it opens the system's folder chooser, a window outside the page the crawl measures; the Chromium crawl presses it against the service's chooser" },
  { view: / in the host$/, selector: "[data-desktop-app-add]", press: false,
    reason: "in the real host it opens the system's file chooser for the meeting app, a window outside the page that then covers the window for every later press; the Chromium crawl presses it against the service's chooser" },
  { selector: "[data-confirm-accept]", press: false,
    reason: "accepts a destructive confirmation (delete, empty the trash, forget a device); the crawl opens each confirmation and presses Cancel, the accepting path is pressed by the library and settings suites" },
  { selector: "[data-quit-recording='end'], #live-view .end-button, #capsule-stop", press: false,
    reason: "ends the recording the live view is crawled in; ending is pressed by the live recording suites" },
  { selector: "#live-view .pause-button, #capsule-pause", press: false,
    reason: "pauses the recording the live view is crawled in, and nothing of the crawl's restoring resumes it; pause and resume are pressed by the recording and companion-window suites" },
];

// Requests the page makes on its own (publishing its state to the companion windows, metrics,
// the periodic checks): not counted as a press's effect.
const BACKGROUND = new Set(["desktop.publish", "metrics.record", "mobile.status", "update.check", "app.maintain"]);
const countSent = (service) => service.sent.filter((entry) => !BACKGROUND.has(entry.channel)).length
  + service.host.nativeCalls.filter((call) => call.method !== "tray.set").length;

// Crawls `views` one after another against `service`, and fails with every fault found;
// `t.diagnostic` lists what was pressed. The views are walked on one page as a person walks them:
// each is entered from where the previous one left the page (after closing with Escape what that
// one left open), so what one view leaves behind meets the next; a fresh page is opened only to
// restore a view's state. A view that cannot be entered from there is a fault, and is then
// crawled from a fresh page.
// `open` hands out the page instead (the real host's one window, which its caller walks itself).
// `sent` counts the page's requests instead of `service` (the real host's page, through its tap).
// `check`: asked after every press (see pressEverything).
async function crawlViews(t, { service, browser, views, storage = {}, open, sent, check = null }) {
  const faults = [];
  const log = process.env.MURLEX_PRESS_DEBUG ? (line) => console.log(line) : () => {};
  const newPage = () => openMainPage(service, browser, { storage, initScript: PROBE_SCRIPT });
  let carried = null;
  let previous = "the start";
  const crawl = (view, openPage) => pressEverything(view, {
    open: openPage, sent: sent || (() => countSent(service)), allow: ALLOW, check, background: [...BACKGROUND], log,
  });
  try {
    for (const view of views) await walk(view);
  } finally {
    if (carried) await carried.close().catch(() => {});
  }
  assert.deepEqual(faults, []);

  async function walk(view) {
    let result;
    let way = "";
    if (open) result = await crawl(view, open);
    else {
      // The carried page for the view's first entry, fresh pages after it.
      let first = Boolean(carried);
      const from = carried;
      const walked = {
        ...view,
        keepPage: true,
        enter: async (page) => {
          if (!(first && page === from)) return view.enter ? view.enter(page) : undefined;
          first = false;
          way = `, entered from where ${previous} left the page`;
          try {
            if (view.enter) await view.enter(page);
          } catch (error) {
            throw Object.assign(new Error(String(error.message).split("\n")[0]), { notEntered: true });
          }
          return undefined;
        },
      };
      try {
        result = await crawl(walked, async () => (first && carried && !carried.isClosed() ? carried : newPage()));
      } catch (error) {
        if (!error.notEntered) throw error;
        faults.push(`${view.name}: not entered from where ${previous} left the page: ${error.message}`);
        if (from) await from.close().catch(() => {});
        way = "";
        result = await crawl({ ...view, keepPage: true }, newPage);
      }
      carried = result.page;
      await closeSurfaces(carried);
    }
    previous = view.name;
    t.diagnostic(`${view.name}: ${result.pressed.length} pressed, ${result.skipped.length} left (${[...new Set(result.skipped.map((s) => s.reason.split(";")[0]))].join("; ") || "none"}), ${result.reloads} reloads${way}`);
    if (view.least) assert.ok(result.pressed.length >= view.least, `${view.name}: only ${result.pressed.length} controls pressed`);
    faults.push(...result.faults);
  }
}

// Done with a view, a person closes what it left open (a dialog the crawl restored) before going
// on: Escape, as often as something is still open.
async function closeSurfaces(page) {
  if (!page) return;
  for (let round = 0; round < 3; round += 1) {
    // The probe's list: shown surfaces, not the settings panel drawn as a page.
    const open = await page.evaluate(() => Boolean(window.__press && window.__press.surfaces().length)).catch(() => false);
    if (!open) break;
    await page.keyboard.press("Escape");
    await settle(page);
  }
}

module.exports = { seedPressData, seedPhoneProposals, phoneReviewView, afterStart, ALLOW, BACKGROUND, crawlViews, closeSurfaces, FULL, TRANSLATED, TRASHED, PROBE_SCRIPT };

// A page of the settings view, reached through its navigation.
function settingsPageView(key, least = 3) {
  const enter = async (page, timeout = 30000) => {
    if (await page.evaluate(() => activeView !== "settings")) await page.click('[data-view-target="settings"]', { timeout });
    await page.waitForFunction(() => activeView === "settings" && !pageTransition, null, { timeout });
    await page.click(`#settings-view [data-settings-nav="${key}"]`, { timeout });
    await page.waitForFunction((name) => (name === "general" ? !settingsSurface.kind : settingsSurface.kind === name || (name === "ai-features" && settingsSurface.kind === "summary-model")),
      key, { timeout });
  };
  return {
    name: `settings page ${key}`, scope: "#settings-view", least, enter,
    reset: (page) => enter(page, 3000),
    state: (page) => page.evaluate(() => `${activeView}|${settingsSurface.kind}|${settingsSurface.mode}`),
  };
}

// A settings kind drawn as a dialog over the library, as the detail, the capsule or the glossary
// open them.
function settingsDialogView(kind, least = 3) {
  const enter = async (page, timeout = 30000) => {
    await page.evaluate((name) => openModal(name), kind);
    await page.waitForFunction(() => !settingsSurface.leaving && settingsSurface.mode !== "page"
      && document.querySelector("#settings-modal:not([hidden])"), null, { timeout });
  };
  return {
    // Restored by a fresh page, not in place: reopened by the page's own functions right after a
    // confirmation, the storage dialog kept the confirmation's placement (partly outside the window).
    name: `settings dialog ${kind}`, scope: "#settings-modal", least, enter,
    state: (page) => page.evaluate(() => `${activeView}|${settingsSurface.kind}|${settingsSurface.mode}`),
  };
}

module.exports.settingsPageView = settingsPageView;
module.exports.settingsDialogView = settingsDialogView;

// The first-run steps, each on a fresh page of the service (the completion flag taken away by the
// page's own reset parameter), reached by pressing the buttons a new user presses: Next on the
// language, "Set up later" on the permissions and on the models, "Not now" on the AI features.
const FIRST_RUN_STEPS = ["language", "permissions", "setup", "ai", "phone"];
const FIRST_RUN_WAY = {
  language: '[data-onboarding-action="language-next"]', permissions: '[data-onboarding-action="permissions-later"]',
  setup: '[data-onboarding-action="setup-later"]', ai: '[data-onboarding-action="ai-skip"]',
};

function firstRunStepView(step, least = 3) {
  const shown = (name) => (page) => page.waitForFunction((wanted) => typeof onboardingPage !== "undefined" && onboardingPage
    && onboardingPage.dataset.onboardingStep === wanted && !onboardingPage.inert && document.querySelectorAll(".onboarding-page").length === 1,
  name, { timeout: scaled(30000) });
  const enter = async (page) => {
    await page.waitForSelector("#startup-splash", { state: "detached", timeout: scaled(30000) });
    await shown("language")(page);
    for (const name of FIRST_RUN_STEPS.slice(0, FIRST_RUN_STEPS.indexOf(step))) {
      await page.click(`.onboarding-page ${FIRST_RUN_WAY[name]}`);
      await shown(FIRST_RUN_STEPS[FIRST_RUN_STEPS.indexOf(name) + 1])(page);
    }
  };
  return {
    // Each step's own controls: the steps they lead to are crawled as views of their own.
    name: `first run ${step}`, scope: ".onboarding-page", depth: 1, least, enter,
    // The microphone's level moves the meter by itself.
    ignore: ["[data-onboarding-meter]"],
    // The step, its previewed language and every choice on it: a press that changed any of them
    // is followed by a fresh page walked to the step again.
    state: (page) => page.evaluate(() => (typeof onboardingPage === "undefined" || !onboardingPage ? "none"
      : [onboardingPage.dataset.onboardingStep, onboardingPage.lang, locale,
        ...Array.from(onboardingPage.querySelectorAll("input, details")).map((node) => (node.tagName === "DETAILS" ? node.open : node.checked))].join("|"))),
  };
}

// The first run's permissions step asks for the permissions' state every second on its own.
const FIRST_RUN_BACKGROUND = new Set([...BACKGROUND, "permissions.status"]);

// Crawls each first-run step against a service of its own on a fresh data folder (model downloads
// from `env`'s server), and fails with every fault found.
async function crawlFirstRun(t, { browser, steps, env = {} }) {
  const faults = [];
  for (const view of steps) {
    const service = await startService({ env });
    try {
      const result = await pressEverything(view, {
        open: () => service.open(browser, { page: "/index.html?resetOnboarding=1", storage: { "murlex-language": "en" }, initScript: PROBE_SCRIPT }),
        sent: () => service.sent.filter((entry) => !FIRST_RUN_BACKGROUND.has(entry.channel)).length
          + service.host.nativeCalls.filter((call) => call.method !== "tray.set").length,
        allow: ALLOW, background: [...FIRST_RUN_BACKGROUND],
        log: process.env.MURLEX_PRESS_DEBUG ? (line) => console.log(line) : () => {},
      });
      t.diagnostic(`${view.name}: ${result.pressed.length} pressed (${result.pressed.map((control) => control.label).join(", ")}), ${result.skipped.length} left, ${result.reloads} reloads`);
      if (view.least) assert.ok(result.pressed.length >= view.least, `${view.name}: only ${result.pressed.length} controls pressed`);
      faults.push(...result.faults);
    } finally {
      await service.close();
    }
  }
  assert.deepEqual(faults, []);
}

module.exports.FIRST_RUN_STEPS = FIRST_RUN_STEPS;
module.exports.firstRunStepView = firstRunStepView;
module.exports.crawlFirstRun = crawlFirstRun;

// A dialog a first-run step opens over itself (the AI service's settings, the pairing dialog),
// opened by its button on the step and crawled with everything it opens in turn.
function firstRunDialogView(step, opener, scope, least = 2) {
  const stepView = firstRunStepView(step);
  return {
    // What the dialog opens is checked where it opens; closing it gives back the step (crawled
    // as a view of its own), which is not crawled again from here.
    name: `first run ${step} › ${scope}`, scope, depth: 1, least,
    enter: async (page) => {
      await stepView.enter(page);
      await page.click(`.onboarding-page ${opener}`);
      await page.waitForFunction((selector) => {
        const dialog = document.querySelector(selector);
        return dialog && !dialog.hidden && dialog.getBoundingClientRect().height > 0;
      }, scope, { timeout: scaled(30000) });
    },
    state: async (page) => `${await stepView.state(page)}|${await page.evaluate((selector) => { const dialog = document.querySelector(selector); return dialog ? dialog.hidden : "none"; }, scope)}`
      + `|${await page.evaluate(() => (typeof settingsSurface === "object" ? settingsSurface.kind : ""))}`,
  };
}

module.exports.firstRunDialogView = firstRunDialogView;

// A download that failed, as a user meets it: Download (Retry, once an earlier download of it
// failed) pressed in the settings' model library, fetched from a model server that fails it (the
// suite's), until the download card's line says it failed; then out of the settings by their
// "Back to library". The card stays in the task stack until it is closed or the page loads again.
const FAILED_MODEL = "whisper-tiny-int8";
const FAILED_LINE = `#model-download-queue:not([hidden]) .model-queue-line.is-failed[data-model-id="${FAILED_MODEL}"]`;
const failedCardShown = (page) => page.evaluate((selector) => Boolean(document.querySelector(selector)), FAILED_LINE);
async function failDownload(page, timeout = 30000) {
  if (await page.evaluate(() => activeView !== "settings")) await page.click('.window-actions [data-view-target="settings"]', { timeout });
  await page.waitForFunction(() => activeView === "settings" && !pageTransition, null, { timeout });
  await page.click('#settings-view [data-settings-nav="models"]', { timeout });
  await page.click(`.model-library-row[data-model-id="${FAILED_MODEL}"] :is([data-model-action="download"], [data-model-action="retry"])`, { timeout });
  await page.waitForSelector(FAILED_LINE, { timeout: 60000 });
  await page.click("#settings-view [data-settings-nav-back]", { timeout });
  await page.waitForFunction(() => activeView !== "settings" && !pageTransition, null, { timeout });
}

// A toast shown as a view is entered (it goes after 4 s), and what it leaves of the view's primary
// controls (and `extra` ones) covered, read at once.
const toastFaults = (page, extra = []) => page.evaluate((list) => { presentToast(t("已保存"), null, "success"); return window.__press.primaryFaults(list); }, extra);

module.exports.failDownload = failDownload;
module.exports.failedCardShown = failedCardShown;
module.exports.toastFaults = toastFaults;
