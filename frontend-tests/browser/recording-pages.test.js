// The prepare page and the live view in headless Chromium over the fake host: starting a
// recording from the form, the live transcript's rules (revisions, one draft per track, start
// order, the 500-row cap, following, escaping), pause and end, and the import form; and, against the
// real service on a disk that fills, what the live view says and how the meeting still ends.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { launch } = require("../harness/browser");
const { pageTasks, until } = require("../harness/settle");
const { startService, openMainPage } = require("../harness/real-service");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { unreadable } = require("../harness/readable");
const { smallDisk, noMount } = require("../../control/tests/full-disk");
const { readWavInfo } = require("../../control/src/recording/wav");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MEETING = { id: "m-1", title: "Weekly sync", language: "en", status: "recording", tags: [], speakers: [] };
const requests = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);
const push = (page, type, payload) => page.evaluate(([kind, body]) => window.__fakeShell.push(kind, body), [type, payload]);
const final = (id, track, startMs, endMs, text, revision = 1) => ({ meeting_id: "m-1", segment_id: id, revision, text, start_ms: startMs, end_ms: endMs, track, speaker: "", speaker_name: "" });
const draft = (track, startMs, endMs, text) => ({ meeting_id: "m-1", segment_id: `d-${track}`, revision: 0, text, start_ms: startMs, end_ms: endMs, track, speaker: "", speaker_name: "" });
const liveRows = (page) => page.$$eval("#live-view .live-rows > [data-live-segment]", (rows) => rows.map((row) => ({
  id: row.dataset.liveSegment, track: row.dataset.track, text: row.querySelector(".segment-text")?.textContent, current: row.classList.contains("is-current"),
})));

async function openPage(fixtures = {}) {
  const page = await browser.open({
    storage: { "murlex-language": "en", "murlex-onboarding-complete": "true" },
    fixtures: {
      "meeting.start": { result: MEETING },
      "meeting.stop": { result: { ...MEETING, status: "recorded" } },
      "meeting.get": { result: { ...MEETING, status: "recorded", segments: [] } },
      "native-audio.devices": { result: [{ deviceId: "usb-1", label: "USB mic" }] },
      "desktop.capture.remember": { result: { lastCaptureMode: "both" } },
      ...fixtures,
    },
  });
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
  return page;
}

async function startRecording(page) {
  await page.click('.library-panel [data-view-target="prepare"][data-prepare-mode="record"]');
  await page.waitForSelector("#prepare-view.active .prepare-submit:not([disabled])");
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.name), "title", "the title takes the focus");
  await page.click("#prepare-view .prepare-submit");
  await page.waitForSelector("#live-view.active .live-title");
}

test("a recording started from the form goes live; the transcript keeps its rules", async (t) => {
  const page = await openPage();
  await startRecording(page);
  const [start] = await requests(page, "meeting.start");
  assert.deepEqual(start.audio_tracks, ["mic", "system"]);
  assert.match(start.title, /^Meeting \d{8}$/);
  assert.equal(start.language, "auto");
  assert.equal(start.num_speakers, -1);
  assert.deepEqual(await requests(page, "native-audio.start"), [{ meeting_id: "m-1" }]);
  assert.deepEqual(await requests(page, "desktop.capture.remember"), [{ mode: "both" }]);
  assert.equal(await page.textContent("#live-view .live-title"), "Weekly sync");

  await t.test("drafts are one per track and a committed segment removes only its own track's draft", async () => {
    await push(page, "transcript.draft", draft("mic", 0, 1500, "hel"));
    await push(page, "transcript.draft", draft("system", 200, 3000, "the other side"));
    await push(page, "transcript.draft", draft("mic", 0, 2000, "hello wor"));
    let rows = await liveRows(page);
    assert.deepEqual(rows.map((r) => [r.id, r.track, r.text]), [["draft", "system", "the other side"], ["draft", "mic", "hello wor"]]);
    // A mic segment ending after its draft's end: the mic draft goes, the system draft stays.
    await push(page, "transcript.final", final("a", "mic", 0, 2100, "hello world"));
    rows = await liveRows(page);
    assert.deepEqual(rows.map((r) => [r.id, r.text]), [["a", "hello world"], ["draft", "the other side"]]);
    assert.deepEqual(rows.map((r) => r.current), [true, false]);
    // A system segment ending before its draft's end leaves the draft to be updated in place.
    await push(page, "transcript.final", final("b", "system", 200, 1800, "the other"));
    rows = await liveRows(page);
    assert.deepEqual(rows.map((r) => [r.id, r.text]), [["a", "hello world"], ["b", "the other"], ["draft", "the other side"]]);
    // An empty draft for a track without one does nothing; for the system track it clears it.
    await push(page, "transcript.draft", draft("mic", 3000, 3000, ""));
    assert.equal((await liveRows(page)).length, 3);
    await push(page, "transcript.draft", draft("system", 3000, 3000, ""));
    rows = await liveRows(page);
    assert.deepEqual(rows.map((r) => r.id), ["a", "b"]);
    assert.deepEqual(rows.map((r) => r.current), [false, true], "the last committed row is active again");
  });

  await t.test("revisions: an equal one changes nothing, a higher one replaces the row in place; start order holds", async () => {
    await push(page, "transcript.final", final("a", "mic", 0, 2100, "stale text", 1));
    assert.equal((await liveRows(page))[0].text, "hello world");
    await push(page, "transcript.final", final("a", "mic", 0, 2100, "hello, world", 2));
    let rows = await liveRows(page);
    assert.deepEqual(rows.map((r) => [r.id, r.text]), [["a", "hello, world"], ["b", "the other"]]);
    // Committed after a later mic segment, but earlier in time: shown before it.
    await push(page, "transcript.final", final("c", "mic", 5000, 6000, "later words"));
    await push(page, "transcript.final", final("d", "system", 4000, 4800, "<img src=x onerror=window.__pwned=1>"));
    rows = await liveRows(page);
    assert.deepEqual(rows.map((r) => r.id), ["a", "b", "d", "c"]);
    assert.equal(rows[2].text, "<img src=x onerror=window.__pwned=1>");
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.$("#live-view .live-rows img"), null);
  });

  await t.test("the 501st segment removes the oldest row and its data; a scrolled-up view stays put", async () => {
    await page.evaluate(() => {
      for (let i = 0; i < 500; i += 1) {
        window.__fakeShell.push("transcript.final", { meeting_id: "m-1", segment_id: `s${i}`, revision: 1, text: `line ${i}`, start_ms: 10000 + i * 1000, end_ms: 10500 + i * 1000, track: "mic" });
      }
    });
    const rows = await liveRows(page);
    assert.equal(rows.length, 500);
    assert.equal(rows[0].id, "s0");
    assert.equal(await page.evaluate(() => MurlexLiveView.segment("a")), null);
    assert.equal(await page.evaluate(() => MurlexLiveView.rowCount()), 500);
    // Following: the newest row is in view.
    const atEnd = await page.$eval("#live-view .live-transcript", (box) => box.scrollHeight - box.scrollTop - box.clientHeight);
    assert.ok(atEnd <= 32, `${atEnd} px from the end`);
    await page.$eval("#live-view .live-transcript", (box) => { box.scrollTop = 0; box.dispatchEvent(new Event("scroll")); });
    await page.waitForSelector("#live-view .live-back-latest:not([hidden])");
    await push(page, "transcript.final", final("new", "mic", 900000, 901000, "newest"));
    assert.equal(await page.$eval("#live-view .live-transcript", (box) => box.scrollTop), 0);
    await page.click("#live-view .live-back-latest");
    assert.equal(await page.$eval("#live-view .live-back-latest", (b) => b.hidden), true);
  });

  await t.test("pause flips at once and sends the pause; end stops the capture first and opens the meeting once", async () => {
    await page.click("#live-view .pause-button");
    await page.waitForFunction(() => document.querySelector("#live-view .live-badge").textContent === "Paused");
    assert.deepEqual(await requests(page, "meeting.pause"), [{ meeting_id: "m-1", paused: true }]);
    assert.deepEqual(await requests(page, "native-audio.pause"), [{ paused: true }]);
    assert.equal(await page.textContent("#live-view .pause-button"), "Resume");

    await page.evaluate(() => window.__fakeShell.setFixture("meeting.stop", { hold: true }));
    // The live view may read the record while live (corrections controls); only reads after the end count.
    const readsBefore = (await requests(page, "meeting.get")).length;
    await page.click("#live-view .end-button");
    await page.waitForFunction(() => window.__fakeShell.heldCount("meeting.stop") === 1);
    assert.equal(await page.textContent("#live-view .end-button"), "Ending meeting…");
    const channels = await page.evaluate(() => window.__fakeShell.channels());
    assert.ok(channels.lastIndexOf("native-audio.stop") < channels.lastIndexOf("meeting.stop"), "the devices are released first");
    const [stop] = await requests(page, "meeting.stop");
    assert.equal(stop.meeting_id, "m-1");
    // The stopped event and the reply together open the detail once.
    await push(page, "meeting.stopped", { meeting: { ...MEETING, status: "recorded" } });
    await page.evaluate((meeting) => window.__fakeShell.release("meeting.stop", { result: meeting }), { ...MEETING, status: "recorded" });
    await page.waitForSelector("#detail-view.active");
    await pageTasks(page);
    assert.equal((await requests(page, "meeting.get")).length, readsBefore + 1);
    assert.equal(await page.evaluate(() => meetingActive), false);
    // A late transcript event for the ended meeting is ignored.
    await push(page, "transcript.final", final("late", "mic", 0, 100, "late"));
    assert.equal(await page.evaluate(() => MurlexLiveView.segment("late")), null);
  });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a start that needs models leaves no live meeting and the form usable", async () => {
  const page = await openPage({ "meeting.start": { result: { model_required: ["fixture-model"] } } });
  await page.click('.library-panel [data-view-target="prepare"][data-prepare-mode="record"]');
  await page.waitForSelector("#prepare-view.active .prepare-submit:not([disabled])");
  await page.click("#prepare-view .prepare-submit");
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent.includes("Downloading the models"));
  assert.equal(await page.evaluate(() => meetingActive), false);
  assert.equal(await page.$eval("#prepare-view .prepare-submit", (b) => b.disabled), false);
  assert.equal(await page.evaluate(() => document.querySelector(".view.active").id), "prepare-view");
  assert.deepEqual(await requests(page, "native-audio.start"), [], "the prepared capture is not started");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("import: choosing, the date rule, the path sent, and a refused file shown in the page's words", async () => {
  const page = await openPage({
    "meeting.select-audio": [{ result: { path: "/audio/one.mp3", name: "one.mp3", size: 2048 } },
      { result: { path: "/audio/one.mp3", name: "one.mp3", size: 2048 } },
      { result: { path: "/audio/two.mp3", name: "two.mp3", size: 4096 } }],
    "meeting.import": [{ result: { __murlex_error: { code: "error.operation_failed", detail: "Unsupported audio file" } } },
      { result: { ...MEETING, id: "m-2", status: "recorded", segments: [] } }],
  });
  await page.click('.library-panel [data-view-target="prepare"][data-prepare-mode="import"]');
  await page.waitForSelector("#prepare-view.active .import-drop");
  assert.equal(await page.textContent("#prepare-view .prepare-heading"), "Import local audio");
  await page.click("#prepare-view .import-choose");
  await page.waitForFunction(() => document.querySelector(".import-file-name").textContent === "one.mp3");
  assert.equal(await page.textContent(".import-file-size"), "2 KiB");
  await page.fill('#prepare-view input[name="meeting-date"]', "2026-12-01");
  // The same file again keeps the date; another file clears it.
  await page.click("#prepare-view .import-choose");
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "meeting.select-audio").length === 2);
  await page.waitForFunction(() => !document.querySelector(".import-choose").disabled);
  assert.equal(await page.inputValue('#prepare-view input[name="meeting-date"]'), "2026-12-01");
  await page.click("#prepare-view .import-choose");
  await page.waitForFunction(() => document.querySelector(".import-file-name").textContent === "two.mp3");
  assert.equal(await page.inputValue('#prepare-view input[name="meeting-date"]'), "");
  assert.deepEqual(await requests(page, "meeting.select-audio"), [{}, {}, {}]);

  await page.click("#prepare-view .prepare-submit");
  await page.waitForSelector("#prepare-view .prepare-error:not([hidden])");
  assert.equal(await page.textContent("#prepare-view .prepare-error"), "Choose a WAV, MP3, M4A, FLAC, AAC, or OGG audio file.");
  assert.equal(await page.textContent(".import-file-name"), "two.mp3", "the form keeps its values");

  await page.click("#prepare-view .prepare-submit");
  await page.waitForSelector("#detail-view.active");
  const sent = await requests(page, "meeting.import");
  assert.equal(sent[1].path, "/audio/two.mp3");
  assert.equal(sent[1].summary_template, "general");
  assert.equal(Object.hasOwn(sent[1], "meeting_date"), false);
  assert.deepEqual(await requests(page, "meeting.get"), [{ meeting_id: "m-2" }]);

  // Without a page-side selection (the host holds a dropped file) the path is the marker.
  await page.click('.library-panel [data-view-target="prepare"][data-prepare-mode="import"]');
  await page.waitForSelector("#prepare-view.active .import-drop");
  await page.evaluate(() => window.__fakeShell.setFixture("meeting.import", { result: null }));
  await page.click("#prepare-view .prepare-submit");
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "meeting.import").length === 3);
  assert.equal((await requests(page, "meeting.import"))[2].path, "selected-by-desktop");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the form: locale defaults, a typed title kept, the capture mode sent, one start for two submits, a vanished microphone", async () => {
  const page = await openPage({
    "meeting.start": { result: MEETING, delayMs: 300 },
    "native-audio.devices": { result: [{ deviceId: "usb-1", label: "USB mic" }] },
  });
  await page.evaluate(() => localStorage.setItem("murlex-mic-device", "gone-device"));
  await page.click('.library-panel [data-view-target="prepare"][data-prepare-mode="record"]');
  await page.waitForSelector("#prepare-view.active .prepare-submit:not([disabled])");
  // English starts at "Mixed languages"; the stored microphone that is no longer listed falls
  // back to the system default.
  assert.equal(await page.inputValue('#meeting-form input[name="meeting-language"]'), "auto");
  await page.waitForFunction(() => localStorage.getItem("murlex-mic-device") === "");
  assert.equal(await page.textContent('#meeting-form [data-flow-select-toggle="mic-device"]'), "System default");

  // Without typing, the title follows the interface language; a typed one stays.
  await page.evaluate(() => applyLanguage("ja", false));
  assert.match(await page.inputValue('#meeting-form input[name="title"]'), /^会議 \d{8}$/);
  assert.equal(await page.inputValue('#meeting-form input[name="meeting-language"]'), "auto", "the field keeps the chosen language");
  await page.fill('#meeting-form input[name="title"]', "Design review");
  await page.evaluate(() => applyLanguage("en", false));
  assert.equal(await page.inputValue('#meeting-form input[name="title"]'), "Design review");

  // Microphone only; two quick submits start one meeting.
  await page.click('#meeting-form [data-capture-mode="mic"]');
  assert.equal(await page.$eval('#meeting-form [data-capture-mode="mic"]', (b) => b.getAttribute("aria-checked")), "true");
  assert.equal(await page.$eval('#meeting-form .source-row[data-source="system"] .source-badge', (b) => b.textContent), "Not enabled");
  await page.evaluate(() => {
    const form = document.getElementById("meeting-form");
    form.requestSubmit();
    form.requestSubmit();
  });
  await page.waitForSelector("#live-view.active .live-title");
  const starts = await requests(page, "meeting.start");
  assert.equal(starts.length, 1);
  assert.deepEqual(starts[0].audio_tracks, ["mic"]);
  assert.equal(starts[0].title, "Design review");
  assert.equal(await page.$eval("#meeting-form .prepare-error", (line) => line.hidden), true, "the second submit is ignored, not refused");
  assert.equal(await page.$("#toast[data-tone='error']:not([hidden])"), null);
  assert.deepEqual(await requests(page, "desktop.capture.remember"), [{ mode: "mic" }]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a Japanese interface starts the meeting language at Japanese", async () => {
  const page = await browser.open({ storage: { "murlex-language": "ja", "murlex-onboarding-complete": "true" } });
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.click('.library-panel [data-view-target="prepare"][data-prepare-mode="record"]');
  await page.waitForSelector("#prepare-view.active .prepare-submit");
  assert.equal(await page.inputValue('#meeting-form input[name="meeting-language"]'), "ja");
  assert.equal(await page.textContent("#prepare-view .prepare-heading"), "新しい会議");
  await page.close();
});

test("a live-caption warning before the start reply stays; an interruption returns to the library", async () => {
  const page = await openPage({ "meeting.start": { hold: true } });
  await page.click('.library-panel [data-view-target="prepare"][data-prepare-mode="record"]');
  await page.waitForSelector("#prepare-view.active .prepare-submit:not([disabled])");
  await page.click("#prepare-view .prepare-submit");
  await page.waitForFunction(() => window.__fakeShell.heldCount("meeting.start") === 1);
  await push(page, "worker.warning", { code: "asr_unavailable", message: "model <b>broken</b>", meeting_id: "m-1" });
  await page.evaluate((meeting) => window.__fakeShell.release("meeting.start", { result: meeting }), MEETING);
  await page.waitForSelector("#live-view.active .live-title");
  const card = await page.$eval(".live-caption-unavailable", (node) => ({ title: node.title, heading: node.querySelector("strong").textContent }));
  assert.deepEqual(card, { title: "model <b>broken</b>", heading: "Live captions are unavailable for this meeting" });

  await push(page, "meeting.interrupted", { meeting_id: "m-1", message: "error.worker_exited" });
  await page.waitForSelector("#home-view.active");
  assert.equal(await page.evaluate(() => meetingActive), false);
  assert.ok((await requests(page, "native-audio.stop")).length >= 1, "the capture is released");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a form filled for a quick recording survives the mode set that opens it", async () => {
  const page = await openPage();
  await page.evaluate(() => {
    fillNewMeetingForm({ title: "Quick call", language: "en", target_language: "fr", num_speakers: 2, summary_template: "weekly" }, "mic");
    setPrepareMode("record");
  });
  await page.evaluate(() => showView("prepare"));
  await page.waitForSelector("#prepare-view.active .prepare-submit:not([disabled])");
  const form = await page.evaluate(() => ({
    title: document.querySelector('#meeting-form input[name="title"]').value,
    language: document.querySelector('#meeting-form input[name="meeting-language"]').value,
    target: document.querySelector('#meeting-form input[name="translation-target"]').value,
    speakers: document.querySelector('#meeting-form input[name="meeting-speakers"]').value,
    template: document.querySelector('#meeting-form input[name="summary-template"]').value,
    mode: document.querySelector('#meeting-form [data-capture-mode][aria-checked="true"]').dataset.captureMode,
  }));
  assert.deepEqual(form, { title: "Quick call", language: "en", target: "fr", speakers: "2", template: "weekly", mode: "mic" });
  // Opening the page again from the sidebar starts from the defaults' capture mode.
  await page.click('.library-panel [data-view-target="prepare"][data-prepare-mode="record"]');
  await page.waitForFunction(() => document.querySelector('#meeting-form [data-capture-mode="both"]')?.getAttribute("aria-checked") === "true");
  assert.deepEqual(page.errors, []);
  await page.close();
});

// A meeting started from the page as a user starts one; its id and its microphone track's file.
async function startRecordingFromPage(service) {
    const page = await openMainPage(service, browser);
    await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
    await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
    await page.click("#prepare-view .prepare-submit");
    await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
    const id = await page.evaluate(() => String(window.murlexClient.liveMeetingId()));
    const mic = path.join(service.dataDir, "recordings", id, "mic.wav");
  return { page, id, mic };
}

// The real service with the real audio agent on a private sound server; its data folder is a small
// tmpfs that the test fills while the meeting records.
test("a disk that fills while recording: the live view says what was kept, End saves the meeting, the library shows it stopped", { skip: missing, timeout: scaled(240000) }, async (t) => {
  const server = await new SoundServer().start();
  let disk = null;
  const service = await startService({ env: server.clientEnv(), prepare: (dataDir) => { disk = smallDisk("64m", dataDir); installModels(dataDir); } });
  try {
    if (!disk) { t.skip(noMount); return; }
    const { page, id, mic } = await startRecordingFromPage(service);
    // Over half a minute, so that the library's whole minutes show the duration.
    await until(() => fs.existsSync(mic) && fs.statSync(mic).size > 44 + 31 * 32000, "31 s recorded", 120000);

    disk.fill();
    await page.waitForSelector("#task-cards .live-disk-full", { timeout: scaled(30000) });
    const shown = await page.evaluate(() => ({
      heading: document.querySelector(".live-disk-full strong").textContent,
      body: document.querySelector(".live-disk-full p").textContent,
      clock: document.querySelector("#live-view .live-timer").textContent,
      badge: document.querySelector("#live-view .live-badge").textContent,
      pause: document.querySelector("#live-view .pause-button").disabled,
    }));
    assert.equal(shown.heading, "The disk is full. Recording stopped");
    // In front, whole, and its tooltip words the cause (never the service's diagnosis).
    assert.deepEqual(await unreadable(page, "#task-cards .live-disk-full"), []);
    assert.equal(await page.getAttribute("#task-cards .live-disk-full", "title"),
      "The disk is full, so this could not be saved. Free up some space and try again; nothing saved before is lost.");
    assert.equal(shown.body, `The first ${shown.clock} of the recording are saved. End the meeting to keep them, and free up disk space before recording again.`);
    const kept = readWavInfo(mic).durationMs;
    assert.equal(shown.clock, `00:00:${String(Math.floor(kept / 1000)).padStart(2, "0")}`, "the clock shows what the file holds");
    assert.deepEqual([shown.badge, shown.pause], ["Paused", true]);
    assert.equal(await page.$("#toast[data-tone='error']:not([hidden])"), null, "the card says it; no error toast besides");

    // End, with the disk still full.
    await page.click("#live-view .end-button");
    await page.waitForSelector("#detail-view.active", { timeout: scaled(60000) });
    assert.equal(await page.$("#task-cards .live-disk-full"), null, "the card goes with the meeting");
    const stored = await service.request("meeting.get", { meeting_id: id });
    assert.equal(stored.status, "recorded");
    const info = readWavInfo(mic);
    assert.equal(fs.statSync(mic).size, 44 + info.dataBytes, "the header matches the file");
    assert.ok(Math.abs(stored.duration_ms - info.durationMs) < 1000 && stored.duration_ms >= Math.round(kept), `${stored.duration_ms} ms stored for ${info.durationMs} ms written`);
    const row = `.library-panel .meeting-row[data-meeting-id="${id}"]`;
    await page.waitForFunction((selector) => {
      const text = document.querySelector(selector)?.textContent || "";
      return text.includes("1 min") && !text.includes("Recording");
    }, row, { timeout: scaled(30000) });

    // Space returns: nothing is lost and the meeting plays.
    disk.free();
    const again = await service.request("meeting.get", { meeting_id: id });
    assert.deepEqual([again.status, again.duration_ms], ["recorded", stored.duration_ms]);
    for (const file of Object.values(again.audio.playback)) assert.ok(readWavInfo(file).dataBytes >= info.dataBytes - 32000, file);
    assert.deepEqual(page.errors, []);
  } finally {
    if (disk) disk.unmount();
    await service.close();
    await server.stop();
  }
});

test("End refused while the disk is full stays open for another End, which saves the meeting once space is back", { skip: missing, timeout: scaled(240000) }, async (t) => {
  const server = await new SoundServer().start();
  let disk = null;
  const service = await startService({ env: server.clientEnv(), prepare: (dataDir) => { disk = smallDisk("64m", dataDir); installModels(dataDir); } });
  try {
    if (!disk) { t.skip(noMount); return; }
    const { page, id, mic } = await startRecordingFromPage(service);
    await until(() => fs.existsSync(mic) && fs.statSync(mic).size > 44 + 2 * 32000, "2 s recorded", 120000);
    disk.fill();
    await page.waitForSelector("#task-cards .live-disk-full", { timeout: scaled(30000) });
    // The room the service set aside for the end is taken too: the end cannot be saved.
    disk.fill();
    const kept = readWavInfo(mic).dataBytes;

    await page.click("#live-view .end-button");
    await page.waitForSelector("#toast[data-tone='error']:not([hidden])", { timeout: scaled(60000) });
    assert.match(await page.textContent("#toast"), /The disk is full, so this could not be saved\. Free up some space and try again/);
    await page.waitForSelector("#live-view .end-button:not([disabled])");
    const open = await page.evaluate(() => ({
      live: activeView === "live" && meetingActive,
      badge: document.querySelector("#live-view .live-badge").textContent,
      pause: document.querySelector("#live-view .pause-button").disabled,
    }));
    assert.deepEqual(open, { live: true, badge: "Paused", pause: true });
    assert.equal((await service.request("meeting.get", { meeting_id: id })).status, "recording");

    disk.free();
    await page.click("#live-view .end-button");
    await page.waitForSelector("#detail-view.active", { timeout: scaled(60000) });
    const stored = await service.request("meeting.get", { meeting_id: id });
    assert.equal(stored.status, "recorded");
    const info = readWavInfo(mic);
    assert.equal(fs.statSync(mic).size, 44 + info.dataBytes, "the header matches the file");
    assert.ok(info.dataBytes >= kept, `${info.dataBytes} bytes kept of ${kept}`);
    const longest = Math.max(...Object.values(stored.audio.playback).map((file) => readWavInfo(file).durationMs));
    assert.equal(stored.duration_ms, Math.round(longest));
    assert.deepEqual(page.errors, []);
  } finally {
    if (disk) disk.unmount();
    await service.close();
    await server.stop();
  }
});
