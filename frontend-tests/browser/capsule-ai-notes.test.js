// The AI note assistant's suggestions in the recording capsule, against the real control service,
// its real workers (the audio agent on a private sound server with speech played into the
// microphone, the engine with the synthetic recognition model) and a fake language-model service
// that answers the assistant. The capsule page is opened as the capsule window once the main
// window is minimized during the recording; its Accept and Ignore buttons are pressed, and what
// the service stored and what both windows show are read back.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { until } = require("../harness/settle");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const KEY = "sk-capsule-notes-1234";
const SPEECH = "Hello world. This is the weekly meeting of the team, and today we talk about the plans for the next quarter.";

// The assistant's analyses (their instructions, in the interface language, ask for a
// {"suggestions": [...]} answer) get the given texts in turn, the last one again once they run
// out; every other request gets a sentence. Answers the list of the analyses' instructions.
function scriptedModel(provider, texts) {
  const asked = [];
  provider.respond = (request) => {
    const first = String(request.body.messages[0].content || "");
    if (first.includes('{"suggestions": [')) {
      const text = texts[Math.min(asked.length, texts.length - 1)];
      asked.push(first);
      return { text: JSON.stringify({ suggestions: [{ type: "decision", text, evidence: [], importance: "high" }] }) };
    }
    return { text: "A short overview of the meeting." };
  };
  return asked;
}

async function configureAi(service, provider, proactivity) {
  await service.request("ai-assist.config.save", {
    version: 2, enabled: true, proactivity, provider: "custom-openai",
    providers: { "custom-openai": { model: "fake-model", endpoint: `${provider.url}/v1`, keyReference: "ai-assist-11111111-2222-4333-8444-555555555555" } },
    apiKey: KEY,
  });
}

const storedNotes = async (service, id) => (await service.request("meeting.get", { meeting_id: id })).notes || "";
const sentOf = (service, channel, label = "main") => service.sent.filter((e) => e.channel === channel && e.label === label).map((e) => e.payload);
const eventsOf = (service, type) => service.host.events.filter((m) => m.event.type === type).map((m) => m.event.payload);
const liveNotesText = (page) => page.locator("#live-view .notes-rich").textContent();

// A recording started from the main page (microphone only); `language`: the meeting language
// chosen in the form (the fixture recognition model is the one offered for automatic detection).
async function startRecording(page, { language } = {}) {
  await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
  if (language) {
    await page.click('#meeting-form [data-flow-select-toggle="meeting-language"]');
    await page.click(`#meeting-form [data-flow-select-choice="meeting-language"][data-value="${language}"]`);
  }
  await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
  await page.click("#prepare-view .prepare-submit");
  await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
  return page.evaluate(() => String(window.murlexClient.liveMeetingId()));
}

// Speech played into the microphone until the service has stored at least `chars` characters of
// the meeting's transcript.
async function speak(service, server, id, chars) {
  const speech = server.speech("speech.wav", SPEECH);
  const transcriptChars = async () => (await service.request("meeting.get", { meeting_id: id })).segments.reduce((sum, s) => sum + s.text.length, 0);
  for (let round = 0; round < 6 && (await transcriptChars()) < chars; round += 1) {
    const before = eventsOf(service, "transcript.final").length;
    await server.play(speech, "micfeed");
    await until(() => eventsOf(service, "transcript.final").length > before, "a final line for the speech");
  }
  assert.ok((await transcriptChars()) >= chars, "enough speech stored");
}

// The main window minimized: the service opens the capsule window; its page is opened for it.
async function openCapsule(service, options = {}) {
  service.host.notify("window.minimize", { label: "main" });
  await until(() => service.nativeCalls("window.create").some((c) => c.args && c.args.label === "recording-capsule"), "the capsule window");
  const capsule = await service.open(browser, { label: "recording-capsule", page: "/recording-capsule.html", ...options });
  await capsule.waitForFunction(() => document.getElementById("capsule-status").textContent !== "");
  // Opened on its notes tab.
  await capsule.click("#capsule-captions");
  await capsule.waitForSelector("#capsule-panel:not([hidden])");
  await capsule.click("#capsule-tab-notes");
  await capsule.waitForSelector("#capsule-notes-body:not([hidden])");
  return capsule;
}

test("quiet: a requested suggestion accepted from the capsule is stored and shown; an ignored one goes from both windows and is not proposed again",
  { skip: missing, timeout: scaled(280000) }, async () => {
    const { startFakeProvider } = require("../../control/tests/fake-provider");
    const provider = await startFakeProvider({ key: KEY });
    const ACCEPTED = "Ship the release on Friday";
    const IGNORED = "Anna books the room";
    const asked = scriptedModel(provider, [ACCEPTED, IGNORED]);
    const server = await new SoundServer().start();
    // The assistant looks at the transcript often, so that an analysis nobody asked for would be seen.
    const service = await startService({ env: { ...server.clientEnv(), MURLEX_AI_NOTE_POLL_MS: "50", MURLEX_AI_NOTE_INTERVAL_MS: "0" }, prepare: (dir) => installModels(dir) });
    try {
      await configureAi(service, provider, "quiet");
      const page = await openMainPage(service, browser);
      const id = await startRecording(page);
      await speak(service, server, id, 60);
      await page.click("#live-view .notes-rich");
      await page.keyboard.type("Budget is 40k");
      await until(async () => (await storedNotes(service, id)) === "Budget is 40k", "the typed notes stored");
      assert.equal(asked.length, 0, "no analysis before one is requested");
      assert.equal(eventsOf(service, "ai-note.analyzing").length, 0);

      const capsule = await openCapsule(service);
      assert.equal(await capsule.isHidden("#capsule-suggestion"), true);

      // Requested on the main page: the card there and the capsule's suggestion.
      await page.click("#live-view [data-ai-note-request]");
      await page.waitForSelector("#ai-note-card", { timeout: scaled(30000) });
      assert.equal(await page.textContent("#ai-note-card .ai-note-text"), ACCEPTED);
      await capsule.waitForSelector("#capsule-suggestion:not([hidden])");
      assert.deepEqual(await capsule.evaluate(() => [
        document.getElementById("capsule-suggestion-label").textContent, document.getElementById("capsule-suggestion-text").textContent,
        document.getElementById("capsule-accept").textContent, document.getElementById("capsule-ignore").textContent,
      ]), ["Suggested note", ACCEPTED, "Accept", "Ignore"]);

      // Accept in the capsule: written after the typed notes, saved, gone from both windows.
      await capsule.click("#capsule-accept");
      await until(async () => (await storedNotes(service, id)) === `Budget is 40k\n\n- ${ACCEPTED}`, "the accepted suggestion stored");
      const [acceptAction] = sentOf(service, "desktop.action", "recording-capsule");
      assert.equal(acceptAction.action, "accept");
      assert.equal(acceptAction.meetingId, id);
      assert.equal(acceptAction.suggestionId, eventsOf(service, "ai-note.suggestion")[0].id);
      await page.waitForSelector("#ai-note-card", { state: "detached" });
      assert.ok((await liveNotesText(page)).includes(ACCEPTED));
      await capsule.waitForSelector("#capsule-suggestion", { state: "hidden" });
      await capsule.waitForFunction((text) => document.getElementById("capsule-notes-preview").textContent.includes(text), ACCEPTED);
      assert.equal(await capsule.isVisible("#capsule-error"), false);
      // The save carried the suggestion's id: the service keeps it as an accepted claim, and the
      // main page's "Accepted AI notes" button opens it.
      const accepted = await service.request("meeting.get", { meeting_id: id });
      assert.deepEqual((accepted.accepted_claims || []).map((c) => [c.id, c.kind, c.text]), [[acceptAction.suggestionId, "decision", ACCEPTED]]);
      await page.click('#live-view [data-ai-note-claims][aria-label="Accepted AI notes"]');
      await page.waitForSelector("dialog.evidence-live-dialog[open]");
      assert.equal((await page.textContent("dialog.evidence-live-dialog .evidence-live-claim p")).trim(), ACCEPTED);
      await page.click("dialog.evidence-live-dialog [data-live-close]");

      // A second suggestion, ignored in the capsule.
      await page.click("#live-view [data-ai-note-request]");
      await capsule.waitForFunction((text) => !document.getElementById("capsule-suggestion").hidden
        && document.getElementById("capsule-suggestion-text").textContent === text, IGNORED);
      assert.equal(await page.textContent("#ai-note-card .ai-note-text"), IGNORED);
      await capsule.click("#capsule-ignore");
      await page.waitForSelector("#ai-note-card", { state: "detached" });
      await capsule.waitForSelector("#capsule-suggestion", { state: "hidden" });
      assert.deepEqual(sentOf(service, "ai-note.dismiss").map((p) => p.text), [IGNORED]);
      assert.equal(await storedNotes(service, id), `Budget is 40k\n\n- ${ACCEPTED}`, "nothing stored for an ignored suggestion");
      assert.equal((await liveNotesText(page)).includes(IGNORED), false);

      // Asked again, the model repeats the ignored note: the service does not propose it.
      const analysesBefore = eventsOf(service, "ai-note.analyzing").filter((p) => p.active === false).length;
      await page.click("#live-view [data-ai-note-request]");
      await until(() => eventsOf(service, "ai-note.analyzing").filter((p) => p.active === false).length > analysesBefore, "the third analysis");
      assert.equal(eventsOf(service, "ai-note.suggestion").length, 2);
      // One analysis per request, none of its own.
      assert.equal(asked.length, 3);
      assert.equal(sentOf(service, "ai-note.request").length, 3);
      assert.deepEqual(page.errors, []);
      assert.deepEqual(capsule.errors, []);

      // Ending from the main page keeps the stored notes as they were.
      await page.bringToFront();
      await page.click("#live-view .end-button");
      await page.waitForFunction(() => !meetingActive, null, { timeout: scaled(60000) });
      assert.equal(await storedNotes(service, id), `Budget is 40k\n\n- ${ACCEPTED}`);
      assert.equal(asked.length, 3, "no analysis after the requests");
    } finally {
      await service.close();
      await server.stop();
      await provider.close();
    }
  });

test('"auto" in Chinese: a suggestion arrives without a request, is written into the notes and stored, and the capsule shows it in the notes',
  { skip: missing, timeout: scaled(280000) }, async () => {
    const { startFakeProvider } = require("../../control/tests/fake-provider");
    const provider = await startFakeProvider({ key: KEY });
    const NOTE = "周五发布新版本";
    const asked = scriptedModel(provider, [NOTE]);
    const server = await new SoundServer().start();
    const service = await startService({ env: { ...server.clientEnv(), MURLEX_AI_NOTE_POLL_MS: "50" }, prepare: (dir) => installModels(dir) });
    try {
      await configureAi(service, provider, "auto");
      const page = await openMainPage(service, browser, { storage: { "murlex-language": "zh" } });
      const id = await startRecording(page, { language: "auto" });
      assert.deepEqual(sentOf(service, "ai-note.start").map((p) => [p.meeting_id, p.proactivity, p.language]), [[id, "auto", "zh"]]);
      assert.equal(await page.textContent("#live-view .ai-note-toggle"), "AI 笔记已开启");
      assert.equal(await page.locator("#live-view [data-ai-note-request]").count(), 0, "no request button above the quiet level");

      // The capsule is there before the speech, in the interface language the main page publishes.
      const capsule = await openCapsule(service);
      assert.equal(sentOf(service, "desktop.publish").at(-1).locale, "zh");
      const { title } = await service.request("meeting.get", { meeting_id: id });
      assert.match(title, /^会议/);
      assert.deepEqual(await capsule.evaluate(() => [document.getElementById("capsule-title").textContent, document.getElementById("capsule-status").textContent,
        document.getElementById("capsule-tab-notes").textContent]), [title, "录音中", "笔记"]);

      // Speech alone brings the analysis: the note is written and saved by the page itself.
      await speak(service, server, id, 60);
      await until(async () => (await storedNotes(service, id)) === `- ${NOTE}`, "the suggestion written into the stored notes");
      assert.deepEqual(sentOf(service, "ai-note.request"), [], "nothing was requested");
      assert.ok(asked.length >= 1);
      assert.ok(asked[0].startsWith("你在帮助用户为正在进行的会议记笔记。"), "the Chinese instructions reach the model");
      const [suggestion] = eventsOf(service, "ai-note.suggestion");
      assert.equal(suggestion.text, NOTE);
      assert.deepEqual(sentOf(service, "ai-note.dismiss").map((p) => p.text), [NOTE], "the service is told not to offer it again");
      assert.deepEqual(((await service.request("meeting.get", { meeting_id: id })).accepted_claims || []).map((c) => [c.id, c.text]), [[suggestion.id, NOTE]]);
      assert.ok((await liveNotesText(page)).includes(NOTE));
      await page.waitForSelector('#live-view [data-ai-note-claims][aria-label="已采纳的 AI 笔记"]');
      assert.equal(await page.locator("#ai-note-card").count(), 0, "no card to accept");

      await capsule.waitForFunction((text) => document.getElementById("capsule-notes-preview").textContent.includes(text), NOTE);
      assert.deepEqual(await capsule.evaluate(() => [document.getElementById("capsule-notes-label").textContent,
        document.getElementById("capsule-suggestion").hidden]), ["会议笔记", true]);
      assert.deepEqual(page.errors, []);
      assert.deepEqual(capsule.errors, []);
    } finally {
      await service.close();
      await server.stop();
      await provider.close();
    }
  });
