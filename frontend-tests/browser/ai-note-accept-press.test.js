// "Add to notes" on the assistant's card pressed while something redraws the card, against the
// real control service and its real workers (the audio agent on a private sound server with speech
// played into the microphone, the engine with the synthetic recognition model) and a fake
// language-model service: the suggestion's sources arriving during the press, and an input method
// still composing in the live notes (leaving the editor ends the composition; some web views report
// that as a notes change, which turns the card into the typing badge). The press must still add
// the suggestion.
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

const KEY = "sk-live-compose-1234";
const SUGGESTION = "周五发布新版本";

test("Add to notes pressed while an input method composes in the notes adds the suggestion and keeps the composed text", { skip: missing, timeout: scaled(240000) }, async () => {
  const { startFakeProvider } = require("../../control/tests/fake-provider");
  const provider = await startFakeProvider({ key: KEY });
  provider.respond = (request) => {
    const first = String(request.body.messages[0].content || "");
    if (first.includes('{"suggestions": [')) return { text: JSON.stringify({ suggestions: [{ type: "decision", text: SUGGESTION, evidence: [], importance: "high" }] }) };
    return { text: "概要。" };
  };
  const server = await new SoundServer().start();
  const service = await startService({ env: server.clientEnv(), prepare: (dataDir) => installModels(dataDir) });
  try {
    await service.request("ai-assist.config.save", {
      version: 2, enabled: true, proactivity: "quiet", provider: "custom-openai",
      providers: { "custom-openai": { model: "fake-model", endpoint: `${provider.url}/v1`, keyReference: "ai-assist-11111111-2222-4333-8444-555555555555" } },
      apiKey: KEY,
    });
    const page = await openMainPage(service, browser);
    await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
    await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
    await page.click("#prepare-view .prepare-submit");
    await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
    const id = await page.evaluate(() => String(window.murlexClient.liveMeetingId()));
    const speech = server.speech("speech.wav", "Hello world. This is the weekly meeting of the team, and today we talk about the plans.");
    await server.play(speech, "micfeed");
    await page.locator("#live-view .live-rows .transcript-segment[data-segment-id]").first().waitFor({ timeout: scaled(60000) });

    // Typed notes, then an unfinished composition: the input method shows 会议 but has not
    // committed it when the user turns to the card.
    await page.click("#live-view .notes-rich");
    await page.keyboard.type("Plan");
    await until(async () => (await service.request("meeting.get", { meeting_id: id })).notes === "Plan", "the typed notes stored");
    await page.click("#live-view [data-ai-note-request]");
    await page.waitForSelector("#ai-note-card [data-ai-note-accept]", { timeout: scaled(30000) });
    await page.click("#live-view .notes-rich");
    await page.keyboard.press("End");
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "会议", selectionStart: 2, selectionEnd: 2 });
    // While the notes change the card gives way to a badge; it comes back once they have been
    // still for a moment (the assistant's typing pause), the composition still open.
    await page.waitForSelector("#live-view [data-ai-note-badge]");
    await page.waitForSelector("#ai-note-card [data-ai-note-accept]", { timeout: scaled(30000) });
    assert.equal(await page.textContent("#ai-note-card .ai-note-text"), SUGGESTION);
    assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.closest(".notes-rich") !== null), true, "still composing in the notes");

    const savesBefore = service.sent.filter((entry) => entry.channel === "meeting.notes.save" || entry.channel === "meeting.update").length;
    await page.click("#ai-note-card [data-ai-note-accept]");
    await until(async () => (await service.request("meeting.get", { meeting_id: id })).notes.endsWith(`- ${SUGGESTION}`), "the accepted suggestion stored");
    const notes = (await service.request("meeting.get", { meeting_id: id })).notes;
    assert.ok(notes.startsWith("Plan会议"), notes);
    assert.ok(service.sent.length > savesBefore);
    await page.waitForSelector("#ai-note-card", { state: "detached" });
    assert.ok((await page.locator("#live-view .notes-rich").textContent()).includes(SUGGESTION));
    assert.equal(await page.textContent("#toast .toast-message"), "Added to notes");
    await cdp.detach();
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
    await provider.close();
  }
});

// The card is redrawn when the suggestion's sources arrive later (its evidence points at speech
// not yet transcribed when it was proposed). A press on "Add to notes" across that redraw still adds it.
test("Add to notes pressed while the card's sources arrive adds the suggestion", { skip: missing, timeout: scaled(240000) }, async () => {
  const { startFakeProvider } = require("../../control/tests/fake-provider");
  const provider = await startFakeProvider({ key: KEY });
  const server = await new SoundServer().start();
  const service = await startService({ env: { ...server.clientEnv(), MURLEX_AI_NOTE_POLL_MS: "50" }, prepare: (dataDir) => installModels(dataDir) });
  const speech = server.speech("speech.wav", "Hello world. This is the weekly meeting of the team, and today we talk about the plans.");
  const finals = () => service.host.events.filter((m) => m.event.type === "transcript.final");
  const clock = (ms) => `${String(Math.floor(ms / 60000)).padStart(2, "0")}:${String(Math.floor(ms / 1000) % 60).padStart(2, "0")}`;
  // Whether the service would take `line` as the source of the moment `at`.
  const grounds = (line, at) => (line.start_ms <= at && at < Math.max(line.end_ms, line.start_ms + 1000)) || Math.abs(line.start_ms - at) <= 2000;
  // The suggestion's evidence is a line transcribed after the service asked (so not among the lines
  // it sent), at a moment none of the earlier lines stands for: speech is played until there is
  // one, and the answer points inside it (the stamp is in whole seconds: the second after the
  // line's start). The service finds the source once it next reads the transcript, whatever the
  // time on the wall.
  provider.respond = async (request) => {
    const first = String(request.body.messages[0].content || "");
    if (!first.includes('{"suggestions": [')) return { text: "概要。" };
    const before = finals().map((m) => m.event.payload);
    const at = await until(async () => {
      const later = finals().slice(before.length).map((m) => Math.ceil(m.event.payload.start_ms / 1000) * 1000);
      const apart = later.find((moment) => !before.some((line) => grounds(line, moment)));
      if (apart !== undefined) return { moment: apart };
      const count = finals().length;
      await server.play(speech, "micfeed");
      await until(() => finals().length > count, "speech transcribed after the request");
      return null;
    }, "a line transcribed after the request");
    return { text: JSON.stringify({ suggestions: [{ type: "decision", text: SUGGESTION, evidence: [clock(at.moment)], importance: "high" }] }) };
  };
  try {
    await service.request("ai-assist.config.save", {
      version: 2, enabled: true, proactivity: "quiet", provider: "custom-openai",
      providers: { "custom-openai": { model: "fake-model", endpoint: `${provider.url}/v1`, keyReference: "ai-assist-11111111-2222-4333-8444-555555555555" } },
      apiKey: KEY,
    });
    const page = await openMainPage(service, browser);
    await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
    await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
    await page.click("#prepare-view .prepare-submit");
    await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
    const id = await page.evaluate(() => String(window.murlexClient.liveMeetingId()));
    await server.play(speech, "micfeed");
    await page.locator("#live-view .live-rows .transcript-segment[data-segment-id]").first().waitFor({ timeout: scaled(60000) });

    // The sources reach the page once the press has begun: the service may find them as soon as
    // the card is shown, and a host may hand its events on late.
    const releaseSources = service.holdEvents(page, "ai-note.evidence");
    await page.click("#live-view [data-ai-note-request]");
    await page.waitForSelector("#ai-note-card [data-ai-note-accept]", { timeout: scaled(30000) });
    assert.equal(await page.textContent("#ai-note-card .ai-note-sources"), "No source cited");
    // The press starts; speech comes in and the service grounds the suggestion meanwhile.
    const box = await page.locator("#ai-note-card [data-ai-note-accept]").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    const evidence = () => service.host.events.filter((m) => m.event.type === "ai-note.evidence");
    // The service looks again when a new line is stored: speech goes on until it has.
    await until(async () => {
      if (evidence().length) return true;
      const known = finals().length;
      await server.play(speech, "micfeed");
      await until(() => finals().length > known || evidence().length, "speech transcribed");
      return evidence().length > 0;
    }, "the suggestion's sources");
    assert.equal(releaseSources(), evidence().length);
    await page.waitForFunction(() => aiNoteState.shown && aiNoteState.shown.sources.length > 0);
    await page.mouse.up();

    await until(async () => (await service.request("meeting.get", { meeting_id: id })).notes.endsWith(`- ${SUGGESTION}`), "the accepted suggestion stored");
    await page.waitForSelector("#ai-note-card", { state: "detached" });
    assert.equal(await page.textContent("#toast .toast-message"), "Added to notes");
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
    await provider.close();
  }
});

test("the assistant's card appears below the notes' text: a press where the text was lands in the notes", { skip: missing, timeout: scaled(240000) }, async () => {
  const { startFakeProvider } = require("../../control/tests/fake-provider");
  const provider = await startFakeProvider({ key: KEY });
  provider.respond = (request) => {
    const first = String(request.body.messages[0].content || "");
    if (first.includes('{"suggestions": [')) return { text: JSON.stringify({ suggestions: [{ type: "decision", text: SUGGESTION, evidence: [], importance: "high" }] }) };
    return { text: "概要。" };
  };
  const server = await new SoundServer().start();
  const service = await startService({ env: { ...server.clientEnv(), MURLEX_AI_NOTE_POLL_MS: "50" }, prepare: (dataDir) => installModels(dataDir) });
  try {
    await service.request("ai-assist.config.save", {
      version: 2, enabled: true, proactivity: "quiet", provider: "custom-openai",
      providers: { "custom-openai": { model: "fake-model", endpoint: `${provider.url}/v1`, keyReference: "ai-assist-11111111-2222-4333-8444-555555555555" } },
      apiKey: KEY,
    });
    const page = await openMainPage(service, browser, { viewport: { width: 1200, height: 800 } });
    await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
    await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
    await page.click("#prepare-view .prepare-submit");
    await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
    const id = await page.evaluate(() => String(window.murlexClient.liveMeetingId()));
    await server.play(server.speech("speech.wav", "Hello world. This is the weekly meeting of the team."), "micfeed");
    await page.locator("#live-view .live-rows .transcript-segment[data-segment-id]").first().waitFor({ timeout: scaled(60000) });

    const text = page.locator("#live-view .live-notes-editor .notes-rich");
    const before = await text.boundingBox();
    await page.click("#live-view [data-ai-note-request]");
    await page.waitForSelector("#ai-note-card [data-ai-note-accept]", { timeout: scaled(30000) });
    const after = await text.boundingBox();
    const card = await page.locator("#ai-note-card").boundingBox();
    assert.deepEqual([after.x, after.y], [before.x, before.y], "the text stays where it was");
    assert.ok(card.y >= after.y + after.height - 0.5, `the card (top ${card.y}) stands below the text (bottom ${after.y + after.height})`);

    // Where the user was about to press: the first line of the notes.
    await page.mouse.click(before.x + 24, before.y + 12);
    await page.keyboard.type("Budget agreed");
    await until(async () => (await service.request("meeting.get", { meeting_id: id })).notes.includes("Budget agreed"), "the typed note stored");
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
    await provider.close();
  }
});
