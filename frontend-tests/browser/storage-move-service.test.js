// Moving the recordings and models folders from Settings › Storage against the real control
// service, and then using every meeting: a recorded meeting (microphone, system audio and their
// mix) and an imported one play, seek, refine, export their recording and open in the folder from
// their new place; the model library shows its models in the new models folder. A move onto a
// disk that fills half-way says so and leaves everything where it was.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { launch } = require("../harness/browser");
const { startService, openMainPage, sentOn } = require("../harness/real-service");
const { installModels, signal, seedMeeting, RECOGNITION_ID } = require("../../control/tests/processing-helpers");
const { tempDir } = require("../../control/tests/fake-host");
const { wavHeader } = require("../../control/src/recording/wav");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// A tmpfs of `size` (another file system than the data folder, so the move copies), or null where
// mounting is not allowed.
function smallDisk(size) {
  const dir = tempDir("murlex-small-disk-");
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", `size=${size}`, "tmpfs", dir], { stdio: "ignore" });
  } catch (_) {
    fs.rmSync(dir, { recursive: true, force: true });
    return null;
  }
  return { dir, remove() { execFileSync("umount", [dir], { stdio: "ignore" }); fs.rmSync(dir, { recursive: true, force: true }); } };
}

// Two loud bursts: the synthetic recognizer hears "hello world" in each.
const speech = () => signal([[1, 0], [1.5, 0.5], [1.5, 0], [1, 0.5], [1, 0]]);
const SEGMENTS = [
  { id: "s1", start_ms: 1000, end_ms: 2500, text: "first words" },
  { id: "s2", start_ms: 4000, end_ms: 5000, text: "second words" },
];

// Waits on a condition of the test process (what the service asked of the host), checked at each
// turn of the event loop rather than on a timer.
async function waitUntil(condition, limit = 100000) {
  for (let turn = 0; turn < limit; turn += 1) {
    if (condition()) return;
    await new Promise((resolve) => setImmediate(resolve));
  }
  throw new Error("condition never held");
}

const toastText = (page) => page.textContent("#toast .toast-message");

async function openMeeting(page, meetingId) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${meetingId}"] .meeting-row-heading`);
  await page.waitForSelector("#detail-view.active .detail-reading");
  await page.waitForFunction((id) => currentMeetingDetail && currentMeetingDetail.id === id, meetingId);
  await page.waitForFunction(() => playerAudio.readyState >= 1 && !detailPlayback.priming);
}

async function openStoragePage(page) {
  await page.click('[data-view-target="settings"]');
  await page.click("[data-settings-nav='storage']");
  await page.waitForSelector("#settings-modal .storage-page [data-folder-row='recordings'] .storage-folder-path");
  await page.waitForFunction(() => document.querySelector("#settings-modal [data-folder-row='recordings'] .storage-folder-path").textContent !== "—");
}

// Presses "Choose folder" of a row (the folder dialog answers `folder`) and waits for the toast.
async function chooseFolder(page, dialog, key, folder) {
  dialog.next = folder;
  await page.evaluate(() => { document.getElementById("toast").hidden = true; });
  await page.click(`#settings-modal [data-storage-choose='${key}']`);
  await page.waitForFunction(() => !document.getElementById("toast").hidden && document.querySelector("#toast .toast-message").textContent);
  await page.waitForFunction((k) => !document.querySelector(`#settings-modal [data-storage-choose='${k}']`).disabled, key);
  return toastText(page);
}

// The Storage page as drawn: inside the window, its "Choose folder" buttons reached at their centre.
const storagePageFit = (page) => page.evaluate(() => {
  const panel = document.querySelector("#settings-modal:not([hidden]) .settings-modal-panel");
  const box = panel.getBoundingClientRect();
  const out = [];
  if (box.left < 0 || box.right > window.innerWidth + 0.5) out.push(`page ${Math.round(box.left)}–${Math.round(box.right)} of ${window.innerWidth}`);
  for (const button of panel.querySelectorAll("[data-storage-choose]")) {
    const r = button.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!hit || !button.contains(hit)) out.push(`${button.dataset.storageChoose} at ${Math.round(r.left + r.width / 2)},${Math.round(r.top + r.height / 2)}`);
  }
  return out;
});

const folderPaths = (page) => page.$$eval("#settings-modal .storage-folder-path", (nodes) => nodes.map((node) => node.textContent));

async function withLibrary(run) {
  const dialog = { next: null, saveTo: null };
  const service = await startService({
    natives: {
      "dialog.open": () => (dialog.next ? { canceled: false, filePaths: [dialog.next] } : { canceled: true, filePaths: [] }),
      "dialog.save": () => (dialog.saveTo ? { canceled: false, filePath: dialog.saveTo } : { canceled: true }),
    },
    prepare: (dataDir) => {
      installModels(dataDir);
      seedMeeting(dataDir, { id: "rec", title: "Recorded", segments: SEGMENTS,
        audio: { mic: speech(), system: signal([[6, 0.1, 660]]), mix: speech() } });
    },
  });
  const scratch = tempDir("murlex-move-");
  try {
    // An import through the service, as the import page sends it.
    const source = path.join(scratch, "interview.wav");
    const pcm = speech();
    fs.writeFileSync(source, Buffer.concat([wavHeader(pcm.length), pcm]));
    await service.request("meeting.select-audio", { path: source });
    const imported = await service.request("meeting.import", { path: source, title: "Imported", language: "en" });
    return await run({ service, dialog, scratch, importedId: imported.id });
  } finally {
    await service.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

test("after both folders moved, every meeting plays, seeks, refines, exports and opens in its folder from the new place", { timeout: scaled(240000) }, async (t) => {
  const disk = smallDisk("32m");
  if (!disk) { t.skip("no tmpfs here"); return; }
  try {
    await withLibrary(async ({ service, dialog, scratch, importedId }) => {
      const before = await service.request("storage.locations");
      const page = await openMainPage(service, browser, { viewport: { width: 1600, height: 900 } });
      // The recorded meeting is open (and loaded) while its folder moves.
      await openMeeting(page, "rec");

      const recordings = path.join(disk.dir, "recordings");
      const models = path.join(scratch, "models-moved");
      await openStoragePage(page);
      assert.equal(await chooseFolder(page, dialog, "recordings", recordings), "Folder changed. File migration is complete.");
      // Drawn where it was, twice in a row.
      assert.deepEqual(await storagePageFit(page), []);
      assert.equal(await chooseFolder(page, dialog, "models", models), "Folder changed. File migration is complete.");
      assert.deepEqual(await storagePageFit(page), []);
      assert.deepEqual(await folderPaths(page), [recordings, models]);
      assert.equal(fs.existsSync(before.recordings) || fs.existsSync(before.models), false, "the old folders are gone");

      // The model library shows an installed model in the new models folder.
      await page.click("[data-settings-nav='models']");
      await page.click('[data-model-library-tab="installed"]');
      const model = page.locator(`.model-library-row[data-model-id="${RECOGNITION_ID}"]`);
      await model.locator('[data-model-action="open-folder"]').click();
      const shown = () => service.nativeCalls("shell.showItem").map((call) => call.args.path);
      await waitUntil(() => shown().length === 1);
      assert.deepEqual(shown(), [path.join(models, RECOGNITION_ID, ".murlex.json")]);

      // Play and seek the recorded meeting: its mix is asked for at the new place.
      await page.click("[data-settings-nav-back]");
      await openMeeting(page, "rec");
      assert.equal(sentOn(service, "audio.url").at(-1), path.join(recordings, "rec", "mix.wav"));
      await page.click("#detail-view [data-player='play']");
      await page.waitForFunction(() => !playerAudio.paused && playerAudio.currentTime > 0.2);
      await page.click("#detail-view [data-player='play']");
      await page.waitForFunction(() => playerAudio.paused);
      await page.click("#detail-view [role='tab'][data-detail-document='transcript']");
      await page.click('#detail-view .transcript-segment[data-segment-id="s2"] .segment-time');
      await page.waitForFunction(() => Math.abs(playerAudio.currentTime - 4) < 0.01);

      // Refine: the tracks and the models are read from their new places.
      await page.click("#detail-view [data-detail-refine-toggle]");
      await page.waitForSelector("#detail-view .detail-refine-menu:not([hidden])");
      await page.click("#detail-view [data-detail-refine-start]");
      await page.waitForFunction(() => document.querySelector("#refinement-progress .task-card-heading")?.textContent.startsWith("Refinement complete"), null, { timeout: scaled(180000) });
      const refined = await service.request("meeting.get", { meeting_id: "rec" });
      assert.equal(refined.transcript_revision, 1);
      assert.ok(refined.current_segments.some((segment) => /hello/.test(segment.text)), JSON.stringify(refined.current_segments));

      // Export the meeting's recording: the mix, read from the new place.
      dialog.saveTo = path.join(scratch, "recorded.wav");
      await page.click("#detail-view [data-detail-export]");
      await page.waitForSelector("#settings-modal:not([hidden]) .export-hub");
      for (const content of await page.$$eval("#settings-modal [data-export-tick]", (boxes) => boxes.filter((box) => box.checked).map((box) => box.dataset.exportTick))) {
        if (content !== "audio") await page.click(`#settings-modal [data-export-tick='${content}']`);
      }
      if (!(await page.isChecked("#settings-modal [data-export-tick='audio']"))) await page.click("#settings-modal [data-export-tick='audio']");
      await page.click("#settings-modal [data-export-action='save']");
      await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "Exported “Recorded”");
      const mix = fs.readFileSync(path.join(recordings, "rec", "mix.wav"));
      assert.ok(fs.readFileSync(dialog.saveTo).subarray(44).equals(mix.subarray(44)), "the exported recording is the meeting's mix");

      // The imported meeting plays from the new place too.
      await openMeeting(page, importedId);
      assert.equal(sentOn(service, "audio.url").at(-1), path.join(recordings, importedId, "mic.wav"));
      await page.click("#detail-view [data-player='play']");
      await page.waitForFunction(() => !playerAudio.paused && playerAudio.currentTime > 0.2);
      await page.click("#detail-view [data-player='play']");

      // Open in folder from the library row shows the recording where it is now.
      await page.click('.library-panel .meeting-row[data-meeting-id="rec"] [data-meeting-menu]');
      await page.click('body > .meeting-menu [data-meeting-action="open-folder"]');
      await waitUntil(() => shown().length === 2);
      assert.equal(shown()[1], path.join(recordings, "rec", "mix.wav"));

      assert.notEqual(await toastText(page), "Recording file not found");
      for (const id of ["rec", importedId]) {
        const meeting = await service.request("meeting.get", { meeting_id: id });
        for (const [track, info] of Object.entries(meeting.audio.tracks)) assert.equal(info.playable, true, `${id} ${track}`);
      }
      assert.deepEqual(page.errors, []);
    });
  } finally {
    disk.remove();
  }
});

test("a move onto a disk that fills half-way says so, and the meetings still play from the old folder", { timeout: scaled(120000) }, async (t) => {
  const disk = smallDisk("300k");
  if (!disk) { t.skip("no tmpfs here"); return; }
  try {
    await withLibrary(async ({ service, dialog }) => {
      const before = await service.request("storage.locations");
      const page = await openMainPage(service, browser);
      await openStoragePage(page);
      assert.equal(await chooseFolder(page, dialog, "recordings", path.join(disk.dir, "recordings")), "Moving the folders failed; nothing was changed.");
      assert.deepEqual(await folderPaths(page), [before.recordings, before.models]);
      assert.deepEqual(fs.readdirSync(disk.dir), [], "nothing is left on the full disk");
      assert.equal((await service.request("storage.locations")).recordings, before.recordings);

      await page.click("[data-settings-nav-back]");
      await openMeeting(page, "rec");
      assert.equal(sentOn(service, "audio.url").at(-1), path.join(before.recordings, "rec", "mix.wav"));
      await page.click("#detail-view [data-player='play']");
      await page.waitForFunction(() => !playerAudio.paused && playerAudio.currentTime > 0.2);
      assert.deepEqual(page.errors, []);
    });
  } finally {
    disk.remove();
  }
});
