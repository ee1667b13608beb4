// The recordings folder on a drive of its own, from the pages against the real control service:
// choosing the drive itself in Settings › Storage moves the recordings onto it; with the drive
// unplugged the page says which folder is missing and why, at start, on the storage page and when
// Start recording is pressed, and in the detail of a meeting recorded there; nothing is written
// under the empty mount point; plugged back in, the next recording goes onto the drive.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { launch } = require("../harness/browser");
const { startService, openMainPage, sentOn } = require("../harness/real-service");
const { FakeHost } = require("../../control/tests/fake-host");
const { installModels, seedMeeting, signal } = require("../../control/tests/processing-helpers");
const { removableDrive, noDrive } = require("../../control/tests/removable-drive");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing: noRecording } = require("../../control/tests/recording-helpers");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const missingText = (folder) => `The recordings folder ${folder} is not available. Its drive may be unplugged: connect the drive, or choose another folder in Storage and privacy.`;

// Every toast from the page's first script on (the start-up one comes before a test could look).
const TOAST_RECORDER = `window.__toasts = [];
document.addEventListener("DOMContentLoaded", () => {
  const toast = document.getElementById("toast");
  new MutationObserver(() => {
    const text = toast.querySelector(".toast-message")?.textContent || "";
    if (text && !toast.hidden && window.__toasts.at(-1) !== text) window.__toasts.push(text);
  }).observe(toast, { childList: true, subtree: true, characterData: true, attributes: true });
});`;

const toasts = (page) => page.evaluate(() => window.__toasts.slice());

async function openStoragePage(page) {
  await page.click('[data-view-target="settings"]');
  await page.click("[data-settings-nav='storage']");
  await page.waitForSelector("#settings-modal .storage-page [data-folder-row='recordings'] .storage-folder-path");
  await page.waitForFunction(() => document.querySelector("#settings-modal [data-folder-row='recordings'] .storage-folder-path").textContent !== "—");
}

const warningOf = (page) => page.evaluate(() => document.querySelector("#settings-modal [data-folder-row='recordings'] .storage-folder-warning")?.textContent ?? null);

test("choosing the drive itself moves the recordings onto it; unplugged, the storage page says which folder is missing", { timeout: scaled(120000) }, async (t) => {
  const drive = removableDrive();
  if (!drive) { t.skip(noDrive); return; }
  const dialog = { next: null };
  const service = await startService({
    natives: { "dialog.open": () => (dialog.next ? { canceled: false, filePaths: [dialog.next] } : { canceled: true, filePaths: [] }) },
    prepare: (dataDir) => { seedMeeting(dataDir, { id: "rec", title: "Recorded", audio: { mic: signal([[1, 0.5]]) } }); },
  });
  try {
    const before = await service.request("storage.locations");
    const page = await openMainPage(service, browser, { initScript: TOAST_RECORDER });
    await openStoragePage(page);
    assert.equal(await warningOf(page), null);

    dialog.next = drive.dir;
    await page.click("#settings-modal [data-storage-choose='recordings']");
    await page.waitForFunction(() => window.__toasts.length > 0);
    await page.waitForFunction(() => !document.querySelector("#settings-modal [data-storage-choose='recordings']").disabled);
    assert.deepEqual(await toasts(page), ["Folder changed. File migration is complete."]);
    assert.equal(await page.textContent("#settings-modal [data-folder-row='recordings'] .storage-folder-path"), drive.dir);
    assert.equal((await service.request("storage.locations")).recordings, drive.dir);
    assert.deepEqual(fs.readdirSync(path.join(drive.contents, "rec")), ["mic.wav"]);
    assert.equal(fs.existsSync(before.recordings), false);
    assert.equal(sentOn(service, "storage.setup-locations").length, 1);

    // Unplugged: the page reads the folder rows again when the settings view opens.
    drive.unplug();
    await page.click("[data-settings-nav-back]");
    await openStoragePage(page);
    await page.waitForFunction(() => document.querySelector("#settings-modal .storage-folder-warning"));
    assert.equal(await warningOf(page), missingText(drive.dir));

    // The meeting recorded there says which folder went with the drive, not only that its file
    // is not found.
    await page.click("[data-settings-nav-back]");
    await page.click('.library-panel .meeting-row[data-meeting-id="rec"] .meeting-row-heading');
    await page.waitForFunction(() => currentMeetingDetail && currentMeetingDetail.id === "rec");
    await page.waitForFunction(() => document.querySelector("#detail-view .player-notice")?.hidden === false);
    assert.equal(await page.textContent("#detail-view .player-notice"),
      `The recordings folder ${drive.dir} is not available. Its drive may be unplugged: connect the drive to play this recording.`);
    assert.deepEqual((await service.request("meeting.get", { meeting_id: "rec" })).audio.unavailable, { folder: drive.dir, reason: "unmounted" });

    drive.plugIn();
    await openStoragePage(page);
    await page.waitForFunction(() => !document.querySelector("#settings-modal .storage-folder-warning"));
    const back = await service.request("meeting.get", { meeting_id: "rec" });
    assert.equal(back.audio.unavailable, undefined);
    assert.equal(back.audio.tracks.mic.playable, true);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    drive.remove();
  }
});

test("with the recordings drive unplugged before Murlex starts, the page says so at once and Start recording is refused with the same words", { skip: noRecording, timeout: scaled(240000) }, async (t) => {
  const drive = removableDrive();
  if (!drive) { t.skip(noDrive); return; }
  const server = await new SoundServer().start();
  let service = null;
  try {
    service = await startService({
      env: server.clientEnv(),
      // Murlex moved its recordings onto the drive on an earlier day; then the drive was unplugged
      // while Murlex was closed.
      prepare: async (dataDir) => {
        installModels(dataDir);
        seedMeeting(dataDir, { id: "rec", title: "Recorded", audio: { mic: signal([[1, 0.5]]) } });
        const earlier = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
        try {
          const { models } = await earlier.request("storage.locations");
          await earlier.request("storage.setup-locations", { recordings: drive.dir, models });
        } finally {
          await earlier.close();
        }
        drive.unplug();
      },
    });
    const page = await openMainPage(service, browser, { initScript: TOAST_RECORDER });
    await page.waitForFunction(() => window.__toasts.length > 0);
    assert.deepEqual(await toasts(page), [missingText(drive.dir)]);

    await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
    await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
    await page.click("#prepare-view .prepare-submit");
    await page.waitForSelector("#meeting-form .prepare-error:not([hidden])");
    assert.equal(await page.textContent("#meeting-form .prepare-error"), missingText(drive.dir));
    assert.equal((await toasts(page)).at(-1), missingText(drive.dir));
    assert.equal(await page.evaluate(() => meetingActive), false);
    assert.deepEqual((await service.request("meeting.list", {})).map((meeting) => meeting.id), ["rec"]);
    assert.deepEqual(fs.readdirSync(drive.dir), [], "nothing was written under the mount point");
    assert.deepEqual(sentOn(service, "native-audio.start"), []);

    // Plugged back in, the same press records onto the drive.
    drive.plugIn();
    await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
    await page.click("#prepare-view .prepare-submit");
    await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
    const id = await page.evaluate(() => String(window.murlexClient.liveMeetingId()));
    assert.ok(fs.statSync(path.join(drive.contents, id)).isDirectory(), "the new meeting's folder is on the drive");
    assert.deepEqual(page.errors, []);
  } finally {
    if (service) await service.close();
    await server.stop();
    drive.remove();
  }
});

test("a meeting already opened once, its drive pulled while Murlex runs: opened again it says so at once, and Play does not pretend to play", { timeout: scaled(120000) }, async (t) => {
  const drive = removableDrive();
  if (!drive) { t.skip(noDrive); return; }
  const service = await startService({
    prepare: (dataDir) => { seedMeeting(dataDir, { id: "rec", title: "Recorded", audio: { mic: signal([[1, 0.5], [1, 0.4]]) } }); },
  });
  try {
    const { models } = await service.request("storage.locations");
    await service.request("storage.setup-locations", { recordings: drive.dir, models });
    const page = await openMainPage(service, browser, { initScript: TOAST_RECORDER });
    const playLabel = () => page.getAttribute("#detail-view [data-player='play']", "aria-label");
    const notice = () => page.evaluate(() => {
      const node = document.querySelector("#detail-view .player-notice");
      return node && !node.hidden ? node.textContent : null;
    });
    // Waits for the record read by this opening, not the one already shown.
    const openRecorded = async () => {
      await page.evaluate(() => { window.__shown = currentMeetingDetail; });
      await page.click('.library-panel .meeting-row[data-meeting-id="rec"] .meeting-row-heading');
      await page.waitForFunction(() => activeView === "detail" && currentMeetingDetail && currentMeetingDetail !== window.__shown && currentMeetingDetail.id === "rec");
    };

    const unplugged = `The recordings folder ${drive.dir} is not available. Its drive may be unplugged: connect the drive to play this recording.`;
    const reopen = async () => {
      await page.click('[data-view-target="settings"]');
      await page.click("[data-settings-nav-back]");
      await openRecorded();
    };
    const loaded = async () => {
      await page.waitForFunction(() => Boolean(playerAudio.getAttribute("src")) && playerAudio.readyState >= 1);
      assert.equal(await notice(), null);
    };

    // Opened while the drive is there, the recording loads; pulled, then the meeting opened
    // again: the notice is there at once and stays, and Play plays nothing and says so.
    await openRecorded();
    await loaded();
    drive.unplug();
    await reopen();
    assert.equal(await notice(), unplugged);
    const pressed = (await toasts(page)).length;
    await page.click("#detail-view [data-player='play']");
    await page.waitForFunction((count) => window.__toasts.length > count, pressed);
    assert.deepEqual((await toasts(page)).slice(pressed), ["This meeting has no playable recording"]);
    assert.equal(await page.evaluate(() => playerAudio.paused), true);
    assert.equal(await playLabel(), "Play recording");
    assert.equal(await notice(), unplugged);
    assert.equal(await page.textContent("#detail-view .player-current"), "00:00");

    // Plugged back in and opened again it loads; pulled while the meeting stays open, Play finds
    // the file gone before it claims anything, and says which folder went.
    drive.plugIn();
    await reopen();
    await loaded();
    drive.unplug();
    const before = (await toasts(page)).length;
    await page.click("#detail-view [data-player='play']");
    await page.waitForFunction((text) => document.querySelector("#detail-view .player-notice")?.textContent === text, unplugged);
    assert.equal(await page.evaluate(() => playerAudio.paused && !playerAudio.getAttribute("src")), true);
    assert.equal(await playLabel(), "Play recording");
    assert.ok(!(await toasts(page)).slice(before).includes("Playing mixed track"));

    // Plugged back in, opened again, it plays.
    drive.plugIn();
    await reopen();
    await loaded();
    await page.click("#detail-view [data-player='play']");
    await page.waitForFunction(() => window.__toasts.at(-1) === "Playing mixed track");
    await page.waitForFunction(() => playerAudio.currentTime > 0);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    drive.remove();
  }
});
