// The live notes of a recording meeting against the real control service and its real workers:
// the audio agent on a private sound server with speech played into the microphone, the engine
// with Silero and the synthetic recognition model ("hello world" on speech). The test starts the
// meeting from the page, types into the live notes editor, uses the transcript rows' tools and the
// highlight button, and reads what the page shows and what the service stored.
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

async function recordingService(server, env = {}) {
  // The synthetic models, installed where the model library keeps them.
  return startService({ env: { ...server.clientEnv(), ...env }, prepare: (dataDir) => installModels(dataDir) });
}

// The prepare page's "Start recording" with the microphone only.
async function startFromPage(page) {
  await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
  await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
  await page.click("#prepare-view .prepare-submit");
  await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
  return page.evaluate(() => String(window.murlexClient.liveMeetingId()));
}

const KEY = "sk-live-notes-1234";
const SUGGESTION = "Ship the release on Friday";

// One fake language-model service for both features: the note assistant's analysis gets one
// suggestion, the summary's extraction one decision per chunk and its overview a sentence.
function languageModel(provider) {
  provider.respond = (request) => {
    const first = String(request.body.messages[0].content || "");
    if (first.startsWith("You help a user take notes")) {
      return { text: JSON.stringify({ suggestions: [{ type: "decision", text: SUGGESTION, evidence: [], importance: "high" }] }) };
    }
    if (first.startsWith("You take meeting minutes")) return { text: "decision | The team said hello | S1" };
    return { text: "A short overview of the meeting." };
  };
}

async function configureAi(service, provider, { proactivity = "quiet" } = {}) {
  const endpoint = `${provider.url}/v1`;
  const entry = (ref) => ({ "custom-openai": { model: "fake-model", endpoint, keyReference: ref } });
  await service.request("ai-assist.config.save", { version: 2, enabled: true, proactivity, provider: "custom-openai", providers: entry("ai-assist-11111111-2222-4333-8444-555555555555"), apiKey: KEY });
  await service.request("summary.config.save", { version: 2, enabled: true, language: "en", provider: "custom-openai", providers: entry("summary-11111111-2222-4333-8444-555555555555"), apiKey: KEY });
}

const stored = async (service, id) => (await service.request("meeting.get", { meeting_id: id })).notes;
const sentOf = (service, channel) => service.sent.filter((entry) => entry.channel === channel).map((entry) => entry.payload);

test("notes typed, added from a row, highlighted and accepted from the assistant are stored; the ended meeting gets its summary", { skip: missing, timeout: scaled(240000) }, async () => {
  const { startFakeProvider } = require("../../control/tests/fake-provider");
  const provider = await startFakeProvider({ key: KEY });
  languageModel(provider);
  const server = await new SoundServer().start();
  const service = await recordingService(server);
  try {
    await configureAi(service, provider);
    const page = await openMainPage(service, browser);
    const id = await startFromPage(page);
    assert.equal(sentOf(service, "ai-note.start").length, 1, "the assistant starts once");

    // Typing: saved with the meeting, the header badge says so.
    await page.click("#live-view .notes-rich");
    await page.keyboard.type("Budget is 40k");
    await until(async () => (await stored(service, id)) === "Budget is 40k", "the typed notes stored");
    await page.waitForSelector('#live-view .live-save-badge [data-save-state="saved"]');
    // The list tools: "Numbered list" on the second of two paragraphs and typed on, then "List"
    // on an empty line and typed after.
    const listTool = (command) => page.click(`#live-view .notes-toolbar [data-note-command='${command}']`);
    await page.keyboard.press("Enter");
    await page.keyboard.type("Ship Friday");
    await listTool("ol");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Test plan");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await listTool("ul");
    await page.keyboard.type("item a");
    await page.keyboard.press("Enter");
    await page.keyboard.type("item b");
    const listed = "Budget is 40k\n\n1. Ship Friday\n2. Test plan\n\n- item a\n- item b";
    await until(async () => (await stored(service, id)) === listed, "the lists stored");

    // Speech gives rows; a row's "Add to notes" and highlight tools write its text.
    const speech = server.speech("speech.wav", "Hello world. This is the weekly meeting of the team, and today we talk about the plans.");
    await server.play(speech, "micfeed");
    const row = page.locator("#live-view .live-rows .transcript-segment[data-segment-id]").first();
    await row.waitFor({ timeout: scaled(60000) });
    const rowText = (await row.locator(".segment-text").textContent()).trim();
    const rowId = await row.getAttribute("data-segment-id");
    const segment = (await service.request("meeting.get", { meeting_id: id })).segments.find((s) => s.id === rowId);
    await row.hover();
    await row.locator('[data-segment-action="note"]').click();
    await row.hover();
    await row.locator('[data-segment-action="highlight"]').click();
    const clock = (ms) => `${String(Math.floor(ms / 60000)).padStart(2, "0")}:${String(Math.floor(ms / 1000) % 60).padStart(2, "0")}`;
    const highlight = `> [${clock(segment.start_ms)}](#murlex-highlight-${segment.start_ms}) ${rowText}`;
    await until(async () => {
      const notes = await stored(service, id);
      return notes.startsWith(listed) && notes.includes(`\n\n${rowText}\n`) && notes.includes(highlight);
    }, "the row's text and highlight stored");

    // The highlight button: the latest line at the timer's position.
    // Speech may still be settling into further lines, so the latest one is read from the page.
    await page.click("#live-view .mark-button");
    const marks = await until(async () => {
      const lines = (await stored(service, id)).split("\n").filter((line) => line.startsWith("> ["));
      return lines.length === 2 ? lines : null;
    }, "the highlight button's line stored");
    const shownTexts = (await page.locator("#live-view .live-rows .transcript-segment[data-segment-id] .segment-text").allTextContents()).map((text) => text.trim());
    assert.ok(shownTexts.some((text) => text && marks[1].endsWith(text)), `${marks[1]} marks a line of the meeting: ${shownTexts.join(" | ")}`);

    // The assistant on request; accepting writes the suggestion into the notes and saves them.
    await page.click("#live-view [data-ai-note-request]");
    await page.waitForSelector("#ai-note-card", { timeout: scaled(30000) });
    assert.equal(await page.textContent("#ai-note-card .ai-note-text"), SUGGESTION);
    await page.click("#ai-note-card [data-ai-note-accept]");
    await until(async () => (await stored(service, id)).endsWith(`- ${SUGGESTION}`), "the accepted suggestion stored");
    await page.waitForSelector("#ai-note-card", { state: "detached" });
    assert.equal((await page.locator("#live-view .notes-rich").textContent()).includes(SUGGESTION), true);

    // Ending keeps the stored notes as they are, and the meeting's summary is generated once with
    // the stored connection ("Generate summaries automatically after meetings" is on by default).
    const before = await stored(service, id);
    await page.click("#live-view .end-button");
    await page.waitForFunction(() => !meetingActive, null, { timeout: scaled(60000) });
    assert.equal(await stored(service, id), before);
    await until(async () => Boolean((await service.request("meeting.get", { meeting_id: id })).summary), "the summary stored", 60000);
    const generated = sentOf(service, "summary.generate");
    assert.equal(generated.length, 1);
    assert.deepEqual({ ...generated[0], key_reference: undefined }, { meeting_id: id, provider: "custom-openai", endpoint: `${provider.url}/v1`, model: "fake-model", format: "openai", key_reference: undefined, language: "en", consent: true });
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
    await provider.close();
  }
});

test("a meeting recorded with a translation asks for each settled line once and shows it under the line", { skip: missing, timeout: scaled(240000) }, async () => {
  const { startFakeProvider } = require("../../control/tests/fake-provider");
  const provider = await startFakeProvider({ key: KEY });
  provider.respond = (request) => {
    const system = String(request.body.messages[0].content || "");
    const text = String((request.body.messages[1] || {}).content || "");
    // Markup from a model is shown as text.
    return { text: system.startsWith("Translate") ? `<b>FR</b>: ${text}` : "A short overview of the meeting." };
  };
  const server = await new SoundServer().start();
  const service = await recordingService(server);
  try {
    await configureAi(service, provider);
    const page = await openMainPage(service, browser);
    await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
    await page.click('#prepare-view [data-flow-select-toggle="translation-target"]');
    await page.click('#prepare-view [data-flow-select-choice="translation-target"][data-value="fr"]');
    await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
    await page.click("#prepare-view .prepare-submit");
    await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
    const id = await page.evaluate(() => String(window.murlexClient.liveMeetingId()));
    assert.equal((await service.request("meeting.get", { meeting_id: id })).target_language, "fr");

    // The live view's input meter moves with the speech: its fullest reading while it plays.
    await page.evaluate(() => {
      window.__fullest = 0;
      new MutationObserver(() => {
        window.__fullest = Math.max(window.__fullest, parseFloat(document.querySelector("#live-view .live-level-fill").style.width) || 0);
      }).observe(document.querySelector("#live-view .live-level-fill"), { attributes: true });
    });
    await server.play(server.speech("speech.wav", "Hello world. This is the weekly meeting of the team, and today we talk about the plans."), "micfeed");
    const translated = page.locator("#live-view .live-rows .transcript-segment[data-segment-id] .segment-translation").first();
    await translated.waitFor({ timeout: scaled(60000) });
    assert.match(await translated.textContent(), /^<b>FR<\/b>: /);
    assert.equal(await translated.locator("b").count(), 0);
    await page.click("#live-view .end-button");
    await page.waitForFunction(() => !meetingActive, null, { timeout: scaled(60000) });
    const fullest = await page.evaluate(() => window.__fullest);
    assert.ok(fullest > 33 && fullest <= 100, `the meter reached ${fullest}%`);
    const asked = sentOf(service, "translation.generate").map((payload) => payload.segment_id);
    assert.ok(asked.length >= 1);
    assert.deepEqual(asked, [...new Set(asked)], "each segment is asked for once");
    const calls = provider.requests.filter((request) => String(request.body.messages[0].content || "").startsWith("Translate"));
    assert.equal(calls.length, asked.length, "one provider call per settled line");
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
    await provider.close();
  }
});
