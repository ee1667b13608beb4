// A recording whose audio capture is lost, against the real control service and its real workers:
// the audio agent on a private sound server (speech played into its microphone), the engine with
// Silero and the synthetic recognition model. The meeting is started from the page; then the
// microphone is removed from the sound server, or the audio agent is killed. The service saves the
// meeting by itself; the page says once, in the interface language, what happened and that the
// meeting was saved, opens it, and never presses "End meeting" for it.
const test = require("node:test");
const fs = require("node:fs");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { recordToasts } = require("../harness/toasts");
const { until } = require("../harness/settle");
const { unreadable } = require("../harness/readable");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing, childPids } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { readWavInfo } = require("../../control/src/recording/wav");
const { startFakeProvider } = require("../../control/tests/fake-provider");
const recordingHelpers = require("../../control/tests/recording-helpers");
const { scaled } = require("../../control/tests/test-time");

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
  await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
  const id = await page.evaluate(() => String(window.murlexClient.liveMeetingId()));
  await recordToasts(page, { tone: true });
  const speech = server.speech("speech.wav", "Hello world. This is the weekly meeting of the team.");
  const row = page.locator("#live-view .live-rows .transcript-segment[data-segment-id]").first();
  for (let round = 0; round < 3 && !(await row.count()); round += 1) {
    await server.play(speech, "micfeed");
    await row.waitFor({ timeout: scaled(30000) }).catch(() => {});
  }
  await row.waitFor({ timeout: scaled(1000) }).catch(async (error) => {
    throw new Error(`no transcript row in ${await page.evaluate(() => locale)}: ${error.message}`);
  });
  // Before refinement the row names its speaker by its track: the speech is the microphone's.
  const both = await page.evaluate(() => Boolean(window.murlexClient.state.inputs?.mic && window.murlexClient.state.inputs?.system));
  return { id, title: await page.textContent("#live-view .live-title"), speaker: (await row.locator(".segment-speaker").textContent()).trim(), both };
}

// What the user is left with: the one card, the view, the toasts; and what the service stored.
async function outcome(service, page, id) {
  await page.waitForSelector("#task-cards .live-interrupted", { timeout: scaled(60000) });
  await page.waitForFunction((meetingId) => activeView === "detail" && currentMeetingDetail && String(currentMeetingDetail.id) === meetingId, id, { timeout: scaled(30000) });
  const shown = await page.evaluate(() => ({
    cards: Array.from(document.querySelectorAll("#task-cards .live-interrupted")).map((card) => ({
      heading: card.querySelector("strong").textContent, body: card.querySelector("p").textContent, role: card.getAttribute("role"),
    })),
    // A card behind another one in the task stack is a button that brings it to the front.
    behind: Array.from(document.querySelectorAll("#task-cards .live-interrupted")).map((card) => card.classList.contains("is-back")),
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

// "Generate summaries automatically after meetings" with an online connection: a fake service
// whose minutes name one decision and whose overview is one sentence.
const SUMMARY_KEY = "sk-capture-loss-1234";
async function summariseWith(service, provider) {
  provider.respond = (request) => {
    const first = String(request.body.messages[0].content || "");
    if (first.startsWith("You take meeting minutes")) return { text: "decision | The team said hello | S1" };
    return { text: "A short overview of the meeting." };
  };
  const providers = { "custom-openai": { model: "fake-model", endpoint: `${provider.url}/v1`, keyReference: "summary-11111111-2222-4333-8444-555555555555" } };
  await service.request("summary.config.save", { version: 2, enabled: true, language: "en", provider: "custom-openai", providers, apiKey: SUMMARY_KEY });
}

test("a microphone unplugged mid-meeting: one message says so and names the saved meeting, which opens and is summarised", { skip: missing, timeout: scaled(240000) }, async () => {
  const server = await new SoundServer().start();
  const provider = await startFakeProvider({ key: SUMMARY_KEY });
  const service = await startService({ env: server.clientEnv(), prepare: (dataDir) => installModels(dataDir) });
  try {
    await summariseWith(service, provider);
    const page = await openMainPage(service, browser);
    const { id, title, speaker, both } = await recordWithSpeech(service, server, page);
    assert.ok(title, "the meeting has a title");
    assert.equal(speaker, both ? "Local Speaker" : "Speaker");

    server.unplugMicrophone();
    const { shown, record } = await outcome(service, page, id);
    // The summary's card may already stand in front of it.
    assert.deepEqual(shown.cards, [{
      heading: "The microphone was disconnected, so the recording stopped.",
      body: `The meeting “${title}” was saved.`,
      role: shown.behind[0] ? "button" : "alert",
    }]);
    assert.equal(shown.active, false);
    // Whole, in front or behind the summary's card: an alert is never folded away.
    assert.deepEqual(await unreadable(page, "#task-cards .live-interrupted"), []);
    assert.equal(shown.detailTitle, title, "the saved meeting is open");
    // The summary may be done already: its own notice is the only other one.
    assert.deepEqual(shown.toasts.filter((toast) => toast !== "info: Meeting notes generated"), [], "no second message (no capture error, no \"There is no meeting in progress.\")");
    assert.deepEqual(sentOf(service, "meeting.stop"), [], "the page never pressed End for the meeting the service had ended");
    assertSaved(record, id);
    assert.equal(record.interruption, "error.recording.microphone_lost", "the reason is kept as a code, worded where it is shown");
    assert.equal(await page.locator("#live-view .end-button").isDisabled(), false, "the end button is back to rest for the next meeting");

    // Summarised like a meeting the user ended: once, with the stored connection, and stored.
    const summarised = await until(async () => {
      const current = await service.request("meeting.get", { meeting_id: id });
      return current.summary && current;
    }, "the interrupted meeting's summary stored", 60000);
    assert.match(JSON.stringify(summarised.summary), /A short overview of the meeting\./);
    const generated = sentOf(service, "summary.generate");
    assert.deepEqual(generated.map((payload) => [payload.meeting_id, payload.provider, payload.model]), [[id, "custom-openai", "fake-model"]]);
    assert.ok(provider.requests.length >= 1, "the language model was asked");
    assert.deepEqual(await unreadable(page, "#task-cards .live-interrupted"), []);

    // The card stays until it is closed (brought to the front first when the summary's card stands
    // before it), and goes with the next meeting at the latest.
    if (await page.locator("#task-cards .live-interrupted.is-back").count()) await page.click("#task-cards .live-interrupted");
    await page.waitForSelector("#task-cards .live-interrupted:not(.is-back)");
    await page.click("#task-cards .live-interrupted .task-card-close");
    assert.equal(await page.locator("#task-cards .live-interrupted").count(), 0);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
    await provider.close();
  }
});

test("the audio agent killed mid-meeting: the message says the capture stopped, in the interface language", { skip: missing, timeout: scaled(300000) }, async () => {
  const server = await new SoundServer().start();
  const service = await startService({ env: server.clientEnv(), prepare: (dataDir) => installModels(dataDir) });
  try {
    // One service for both languages: the stored reason is a code, worded by each page in its own.
    const expected = {
      de: ["Die Audioaufnahme wurde unerwartet beendet, daher wurde die Aufnahme gestoppt.", (title) => `Das Meeting „${title}“ wurde gespeichert.`, ["Lokaler Sprecher", "Sprecher"]],
      zh: ["音频采集意外停止，录音已停止。", (title) => `会议“${title}”已保存。`, ["本地说话人", "说话人"]],
    };
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "de" } });
    for (const [language, [heading, body, [local, anyone]]] of Object.entries(expected)) {
      if (language !== "de") {
        // The user switches the interface language in the settings, then records again.
        await page.click(".window-actions [data-view-target='settings']");
        await page.waitForFunction(() => activeView === "settings");
        await page.locator(".settings-general [data-flow-select-toggle='interface-language']").scrollIntoViewIfNeeded();
        await page.click(".settings-general [data-flow-select-toggle='interface-language']");
        await page.click(`.settings-general [data-flow-select-choice='interface-language'][data-value='${language}']`);
        await page.waitForFunction((code) => locale === code, language);
        await page.click("[data-settings-nav-back]");
        await page.waitForFunction(() => activeView === "home");
      }
      const { id, title, speaker, both } = await recordWithSpeech(service, server, page);
      assert.equal(speaker, both ? local : anyone, language);

      const agents = childPids(service.host.child.pid, "murlex-audio");
      assert.equal(agents.length, 1, "one capture session runs");
      process.kill(agents[0], "SIGKILL");
      const { shown, record } = await outcome(service, page, id);
      assert.deepEqual(shown.cards, [{ heading, body: body(title), role: "alert" }], language);
      assert.equal(shown.detailTitle, title);
      assert.deepEqual(shown.toasts, []);
      assert.deepEqual(sentOf(service, "meeting.stop"), []);
      assertSaved(record, id);
      assert.equal(record.interruption, "error.recording.capture_stopped");
      // The library lists the meeting as saved, not as recording.
      const listed = (await service.request("meeting.list", {})).find((meeting) => meeting.id === id);
      assert.equal(listed.status, "recorded");
      assert.deepEqual(page.errors, []);
      // The card is closed before the next meeting.
      await page.click("#task-cards .live-interrupted .task-card-close");
    }
    await page.close();
  } finally {
    await service.close();
    await server.stop();
  }
});

const SAVED_TOAST = "success: Recording saved safely. Preparing transcript.";

test("End pressed as the microphone is unplugged: whichever comes first, the meeting is saved and opened, and no error is shown", { skip: missing, timeout: scaled(240000) }, async () => {
  const server = await new SoundServer().start();
  const service = await startService({ env: server.clientEnv(), prepare: (dataDir) => installModels(dataDir) });
  try {
    const page = await openMainPage(service, browser);
    const { id, title } = await recordWithSpeech(service, server, page);

    // The service may see the lost device before the page's stop, during its own end, or after it.
    server.unplugMicrophone();
    await page.click("#live-view .end-button");
    await page.waitForFunction((meetingId) => !meetingActive && activeView === "detail" && currentMeetingDetail
      && String(currentMeetingDetail.id) === meetingId, id, { timeout: scaled(60000) });
    assert.equal(await page.textContent("#detail-view .detail-title"), title);
    // The end's toast follows the opened meeting (the detail view may show first).
    await page.waitForFunction((saved) => window.__toasts.includes(saved) || document.querySelector("#task-cards .live-interrupted"),
      SAVED_TOAST, { timeout: scaled(60000) });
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

test("a service killed mid-meeting: the next start keeps every sample written and the page names the recovered meeting once, in the interface language", { skip: missing, timeout: scaled(240000) }, async () => {
  const server = await new SoundServer().start();
  let crash = null;
  const service = await startService({
    env: server.clientEnv(),
    // The first service records from the microphone until its track holds two seconds, and is
    // killed; the page's service starts on the same data folder.
    prepare: async (dataDir) => {
      const first = recordingHelpers.startService(server, { dataDir });
      const { meeting } = await recordingHelpers.startRecording(first, ["mic"]);
      const file = meeting.audio.playback.mic;
      await until(() => fs.statSync(file).size >= 44 + 2 * 32000, "two seconds recorded", 60000);
      first.child.kill("SIGKILL");
      await first.exited;
      crash = { id: meeting.id, title: meeting.title, file, size: fs.statSync(file).size };
    },
  });
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "fr" } });
    const card = page.locator("#task-cards .recovered-meeting");
    await card.waitFor({ timeout: scaled(60000) });
    assert.deepEqual(await card.evaluate((node) => ({
      heading: node.querySelector("strong").textContent, body: node.querySelector("p").textContent, role: node.getAttribute("role"),
    })), {
      heading: "Murlex s’est arrêté de façon inattendue pendant l’enregistrement",
      body: `La réunion « ${crash.title} » a été récupérée avec tout l’audio enregistré avant l’arrêt.`,
      role: "status",
    });
    // What was stored: the whole track as it was on disk at the kill, and its length.
    const record = await service.request("meeting.get", { meeting_id: crash.id });
    assert.equal(record.status, "recorded");
    assert.equal(record.recovered, true);
    const info = readWavInfo(crash.file);
    assert.equal(info.dataBytes, crash.size - 44 - ((crash.size - 44) % 2));
    assert.equal(fs.statSync(crash.file).size, 44 + info.dataBytes);
    assert.equal(record.duration_ms, Math.round(info.durationMs));

    // Said once: closed, and not again when the page loads anew.
    await page.click("#task-cards .recovered-meeting .task-card-close");
    assert.equal(await card.count(), 0);
    const before = service.host.lines.length;
    await page.reload();
    await page.waitForSelector("#startup-splash", { state: "detached", timeout: 30000 });
    const again = await service.host.waitFor((line) => line.event && line.event.type === "app.maintenance" && service.host.lines.indexOf(line) >= before, 30000);
    assert.deepEqual(again.event.payload.recoverable, []);
    // A reply the page asks for after that result reaches it only once the result was delivered.
    await page.evaluate(() => reloadMeetingList());
    assert.equal(await page.locator(`.library-panel .meeting-row[data-meeting-id="${crash.id}"]`).count(), 1);
    assert.equal(await card.count(), 0);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
  }
});
