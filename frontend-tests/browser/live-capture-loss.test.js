// A recording whose audio capture is lost, against the real control service and its real workers:
// the audio agent on a private sound server (speech played into its microphone), the engine with
// Silero and the synthetic recognition model. The meeting is started from the page; then the
// microphone is removed from the sound server, or the audio agent is killed. The service saves the
// meeting by itself; the page says once, in the interface language, what happened and that the
// meeting was saved, opens it, and never presses "End meeting" for it.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { recordToasts } = require("../harness/toasts");
const { until } = require("../harness/settle");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing, childPids } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { readWavInfo } = require("../../control/src/recording/wav");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const sentOf = (service, channel) => service.sent.filter((entry) => entry.channel === channel).map((entry) => entry.payload);

// Starts a meeting from the prepare page and speaks until the page shows a transcript row, so the
// meeting holds audio and a line when the capture is lost. Every toast the page shows from then
// on is collected in window.__toasts ("tone: text").
async function recordWithSpeech(service, server, page) {
  await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
  await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
  await page.click("#prepare-view .prepare-submit");
  await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: 60000 });
  const id = await page.evaluate(() => String(window.murlexClient.liveMeetingId()));
  await recordToasts(page, { tone: true });
  const speech = server.speech("speech.wav", "Hello world. This is the weekly meeting of the team.");
  const row = page.locator("#live-view .live-rows .transcript-segment[data-segment-id]").first();
  for (let round = 0; round < 3 && !(await row.count()); round += 1) {
    await server.play(speech, "micfeed");
    await row.waitFor({ timeout: 30000 }).catch(() => {});
  }
  await row.waitFor({ timeout: 1000 });
  return { id, title: await page.textContent("#live-view .live-title") };
}

// What the user is left with: the one card, the view, the toasts; and what the service stored.
async function outcome(service, page, id) {
  await page.waitForSelector("#task-cards .live-interrupted", { timeout: 60000 });
  await page.waitForFunction((meetingId) => activeView === "detail" && currentMeetingDetail && String(currentMeetingDetail.id) === meetingId, id, { timeout: 30000 });
  const shown = await page.evaluate(() => ({
    cards: Array.from(document.querySelectorAll("#task-cards .live-interrupted")).map((card) => ({
      heading: card.querySelector("strong").textContent, body: card.querySelector("p").textContent, role: card.getAttribute("role"),
    })),
    detailTitle: document.querySelector("#detail-view .detail-title")?.textContent.trim() || "",
    active: meetingActive,
    toasts: window.__toasts,
  }));
  const record = await service.request("meeting.get", { meeting_id: id });
  return { shown, record };
}

function assertSaved(record, id) {
  assert.equal(record.id, id);
  assert.equal(record.status, "recorded");
  assert.equal(record.interrupted, true);
  assert.ok(record.segments.length >= 1, "the transcript so far is kept");
  const info = readWavInfo(record.audio.playback.mic);
  assert.ok(info.durationMs > 1000, `the microphone track holds ${info.durationMs} ms`);
  assert.ok(record.duration_ms > 1000, `a duration of ${record.duration_ms} ms is stored`);
}

test("a microphone unplugged mid-meeting: one message says so and names the saved meeting, which opens", { skip: missing, timeout: 240000 }, async () => {
  const server = await new SoundServer().start();
  const service = await startService({ env: server.clientEnv(), prepare: (dataDir) => installModels(dataDir) });
  try {
    const page = await openMainPage(service, browser);
    const { id, title } = await recordWithSpeech(service, server, page);
    assert.ok(title, "the meeting has a title");

    server.unplugMicrophone();
    const { shown, record } = await outcome(service, page, id);
    assert.deepEqual(shown.cards, [{
      heading: "The microphone was disconnected, so the recording stopped.",
      body: `The meeting “${title}” was saved.`,
      role: "alert",
    }]);
    assert.equal(shown.active, false);
    assert.equal(shown.detailTitle, title, "the saved meeting is open");
    assert.deepEqual(shown.toasts, [], "no second message (no capture error, no \"There is no meeting in progress.\")");
    assert.deepEqual(sentOf(service, "meeting.stop"), [], "the page never pressed End for the meeting the service had ended");
    assertSaved(record, id);
    assert.equal(record.interruption, "麦克风已断开，录音已停止。");
    assert.equal(await page.locator("#live-view .end-button").isDisabled(), false, "the end button is back to rest for the next meeting");

    // The card stays until it is closed, and goes with the next meeting at the latest.
    await page.click("#task-cards .live-interrupted .task-card-close");
    assert.equal(await page.locator("#task-cards .live-interrupted").count(), 0);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
  }
});

test("the audio agent killed mid-meeting: the message says the capture stopped, in the interface language", { skip: missing, timeout: 240000 }, async () => {
  const server = await new SoundServer().start();
  const service = await startService({ env: server.clientEnv(), prepare: (dataDir) => installModels(dataDir) });
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "de" } });
    const { id, title } = await recordWithSpeech(service, server, page);

    const agents = childPids(service.host.child.pid, "murlex-audio");
    assert.equal(agents.length, 1, "one capture session runs");
    process.kill(agents[0], "SIGKILL");
    const { shown, record } = await outcome(service, page, id);
    assert.deepEqual(shown.cards, [{
      heading: "Die Audioaufnahme wurde unerwartet beendet, daher wurde die Aufnahme gestoppt.",
      body: `Das Meeting „${title}“ wurde gespeichert.`,
      role: "alert",
    }]);
    assert.equal(shown.detailTitle, title);
    assert.deepEqual(shown.toasts, []);
    assert.deepEqual(sentOf(service, "meeting.stop"), []);
    assertSaved(record, id);
    // The library lists the meeting as saved, not as recording.
    const listed = (await service.request("meeting.list", {})).find((meeting) => meeting.id === id);
    assert.equal(listed.status, "recorded");
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
  }
});

const SAVED_TOAST = "success: Recording saved safely. Preparing transcript.";

test("End pressed as the microphone is unplugged: whichever comes first, the meeting is saved and opened, and no error is shown", { skip: missing, timeout: 240000 }, async () => {
  const server = await new SoundServer().start();
  const service = await startService({ env: server.clientEnv(), prepare: (dataDir) => installModels(dataDir) });
  try {
    const page = await openMainPage(service, browser);
    const { id, title } = await recordWithSpeech(service, server, page);

    // The service may see the lost device before the page's stop, during its own end, or after it.
    server.unplugMicrophone();
    await page.click("#live-view .end-button");
    await page.waitForFunction((meetingId) => !meetingActive && activeView === "detail" && currentMeetingDetail
      && String(currentMeetingDetail.id) === meetingId, id, { timeout: 60000 });
    assert.equal(await page.textContent("#detail-view .detail-title"), title);
    // The end's toast follows the opened meeting (the detail view may show first).
    await page.waitForFunction((saved) => window.__toasts.includes(saved) || document.querySelector("#task-cards .live-interrupted"),
      SAVED_TOAST, { timeout: 60000 });
    const toasts = await page.evaluate(() => window.__toasts);
    assert.deepEqual(toasts.filter((toast) => toast.startsWith("error")), [], toasts.join(" | "));
    const record = await service.request("meeting.get", { meeting_id: id });
    assert.equal(record.status, "recorded");
    assert.ok(readWavInfo(record.audio.playback.mic).durationMs > 1000);
    // Either the end the user asked for or the interruption tells it, never both.
    const saidSaved = toasts.includes(SAVED_TOAST);
    const cards = await page.locator("#task-cards .live-interrupted").count();
    assert.equal(Number(saidSaved) + cards, 1, `toasts: ${toasts.join(" | ")}; interruption cards: ${cards}`);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
  }
});
