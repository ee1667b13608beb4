// The data and the rules the press-everything suites share: meetings seeded into the real
// service's store (a full meeting with transcript, speakers, summary with evidence, notes and
// audio, refined since; a meeting with translations in a workspace; one in the trash), the one
// list of controls that are not pressed or have no visible effect (each with its reason), and a
// runner that crawls views and reports what it pressed.
const assert = require("node:assert/strict");
const { openStore } = require("../../control/src/store/db");
const exportFixtures = require("../../control/tests/export-helpers");
const { seedMeetings } = require("../../control/tests/meeting-fixtures");
const { openMainPage } = require("./real-service");
const { pressEverything } = require("./press-everything");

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
  { view: /^live view$/, selector: ["h1", "h2", "ul", "ol", "quote"].map((command) => `#live-view .notes-toolbar [data-note-command='${command}']`).join(", "), press: "quiet",
    reason: "the live notes' block commands act on the paragraph of the caret; pressed with no caret in the notes (each press starts from a blurred page) they have nothing to act on" },
  { view: / in the host$/, selector: "[data-storage-choose]", press: false,
    reason: "in the real host it opens the system's folder chooser, a window outside the page the crawl measures; the Chromium crawl presses it against the service's chooser" },
  { selector: "[data-confirm-accept]", press: false,
    reason: "accepts a destructive confirmation (delete, empty the trash, forget a device); the crawl opens each confirmation and presses Cancel, the accepting path is pressed by the library and settings suites" },
  { selector: "[data-quit-recording='end'], #live-view .end-button, #capsule-stop", press: false,
    reason: "ends the recording the live view is crawled in; ending is pressed by the live recording suites" },
];

// Requests the page makes on its own (publishing its state to the companion windows, metrics,
// the periodic checks): not counted as a press's effect.
const BACKGROUND = new Set(["desktop.publish", "metrics.record", "mobile.status", "update.check", "app.maintain"]);
const countSent = (service) => service.sent.filter((entry) => !BACKGROUND.has(entry.channel)).length
  + service.host.nativeCalls.filter((call) => call.method !== "tray.set").length;

// Crawls `views` one after another against `service` (a fresh page per view), and fails with
// every fault found; `t.diagnostic` lists what was pressed.
// `sent` counts the page's requests instead of `service` (the real host's page, through its tap).
async function crawlViews(t, { service, browser, views, storage = {}, open, sent }) {
  const faults = [];
  for (const view of views) {
    const openPage = open || (() => openMainPage(service, browser, { storage }));
    const result = await pressEverything(view, {
      open: openPage, sent: sent || (() => countSent(service)), allow: ALLOW,
      log: process.env.MURLEX_PRESS_DEBUG ? (line) => console.log(line) : () => {},
    });
    t.diagnostic(`${view.name}: ${result.pressed.length} pressed, ${result.skipped.length} left (${[...new Set(result.skipped.map((s) => s.reason.split(";")[0]))].join("; ") || "none"}), ${result.reloads} reloads`);
    if (view.least) assert.ok(result.pressed.length >= view.least, `${view.name}: only ${result.pressed.length} controls pressed`);
    faults.push(...result.faults);
  }
  assert.deepEqual(faults, []);
}

module.exports = { seedPressData, afterStart, ALLOW, BACKGROUND, crawlViews, FULL, TRANSLATED, TRASHED };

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
