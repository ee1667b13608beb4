// The live AI note assistant in headless Chromium over the fake host, with suggestions pushed as
// the service sends them: the queue and its limit, de-duplication against the notes, the typing
// pause, the "auto" level, accepting with a failing save, and the notes save rules.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MEETING = "m-live-1";
const REF = "ai-assist-11111111-2222-4333-8444-555555555555";

async function openLive({ proactivity = "assist", fixtures = {} } = {}) {
  const page = await browser.open({ fixtures: {
    "ai-assist.config.get": { result: { version: 2, enabled: true, proactivity, provider: "custom-openai", providers: { "custom-openai": { model: "m", endpoint: "https://llm.example.com/v1", keyReference: REF, keyLength: 9 } } } },
    "meeting.update": { result: { id: MEETING, notes: "" } },
    ...fixtures,
  } });
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForFunction(() => aiConfigState.aiAssist.enabled === true);
  // A live meeting as the recording client reports it, activated in the live view.
  await page.evaluate((id) => {
    window.murlexClient.state.meeting = { id, notes: "" };
    activateMeeting({ id, notes: "" }, {});
  }, MEETING);
  return page;
}

const push = (page, type, payload) => page.evaluate(([name, value]) => window.__fakeShell.push(name, value), [type, payload]);
const suggest = (page, id, text, extra = {}) => push(page, "ai-note.suggestion", { meeting_id: MEETING, id, type: "decision", text, sources: [], source_tracked: true, ...extra });
const requestsOf = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);
const card = (page) => page.evaluate(() => {
  const node = document.querySelector("#ai-note-card");
  if (!node) return null;
  return { type: node.querySelector(".ai-note-type").textContent, text: node.querySelector(".ai-note-text").textContent, sources: node.querySelector(".ai-note-sources").textContent, html: node.querySelector(".ai-note-text").innerHTML };
});
const notes = (page) => page.evaluate(() => liveNotesEditor.getMarkdown());
// Typing into the live notes editor as the user does.
async function type(page, text) {
  await page.click("#live-view .notes-rich");
  await page.keyboard.type(text);
}
const click = (page, selector) => page.evaluate((s) => document.querySelector(s).click(), selector);

test("the assistant starts with the stored connection; the queue keeps five, skips what the notes hold, and ignoring moves on", async () => {
  const page = await openLive();
  const [started] = await requestsOf(page, "ai-note.start");
  assert.deepEqual({ ...started, prompt: typeof started.prompt.instructions },
    { meeting_id: MEETING, provider: "custom-openai", endpoint: "https://llm.example.com/v1", model: "m", format: "openai", key_reference: REF, proactivity: "assist", language: "zh", prompt: "string" });
  assert.equal(await page.textContent(".ai-note-toggle"), "AI 笔记已开启");

  await page.evaluate(() => liveNotesEditor.setMarkdown("# Weekly\n\n- Budget is 40k"));
  await suggest(page, "s1", "<b>Ship</b> on Friday", { sources: [{ segment_id: "a", text: "x", start_ms: 0 }, { segment_id: "b", text: "y", start_ms: 5 }] });
  assert.deepEqual(await card(page), { type: "可能的决定", text: "<b>Ship</b> on Friday", sources: "基于 2 条字幕", html: "&lt;b&gt;Ship&lt;/b&gt; on Friday" });
  await suggest(page, "s1", "a repeat of a seen id");
  for (const n of [2, 3, 4, 5, 6, 7]) await suggest(page, `s${n}`, `Item ${n}`, { type: n === 3 ? "risk" : "decision" });
  await suggest(page, "s8", "Budget is 40k。");
  assert.deepEqual(await page.evaluate(() => aiNoteState.queue.map((s) => s.id)), ["s4", "s5", "s6", "s7", "s8"], "six waiting: the oldest two dropped");

  await click(page, "[data-ai-note-ignore]");
  assert.deepEqual((await requestsOf(page, "ai-note.dismiss")).at(-1), { meeting_id: MEETING, text: "<b>Ship</b> on Friday" });
  assert.equal((await card(page)).text, "Item 4");
  for (let i = 0; i < 4; i += 1) await click(page, "[data-ai-note-ignore]");
  assert.equal(await card(page), null, "the last one is already in the notes and is never shown");
  assert.equal(await page.isHidden(".ai-note-suggestion-area"), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("typing shows only a badge and tells the service; four quiet seconds end it with the notes' tail", async () => {
  const page = await openLive();
  await suggest(page, "s1", "Anna sends the notes");
  await type(page, "draft");
  assert.equal(await page.textContent(".ai-note-badge"), "1 条建议");
  assert.deepEqual((await requestsOf(page, "ai-note.typing")).at(-1), { meeting_id: MEETING, typing: true });
  await page.waitForFunction(() => aiNoteState.typing === false, null, { timeout: scaled(6000) });
  assert.deepEqual((await requestsOf(page, "ai-note.typing")).at(-1), { meeting_id: MEETING, typing: false, notes: "draft" });
  assert.equal((await card(page)).text, "Anna sends the notes");
  // The typed text was saved after its quiet time.
  await page.waitForFunction(() => window.__fakeShell.requests.some((r) => r.channel === "meeting.update"));
  assert.deepEqual((await requestsOf(page, "meeting.update"))[0], { meeting_id: MEETING, expected_notes: "", updates: { notes: "draft" } });
  await page.close();
});

test('"auto": suggestions arriving while the user types are added in order once typing stops, and their sources go with the save', async () => {
  const page = await openLive({ proactivity: "auto" });
  await type(page, "x");
  await page.keyboard.press("Backspace");
  await suggest(page, "s1", "Ship on Friday");
  await suggest(page, "s2", "Hiring", { type: "topic", source_tracked: false });
  assert.equal(await notes(page), "", "nothing written while typing");
  await page.evaluate(() => setAiNoteTyping(false));
  assert.equal(await notes(page), "- Ship on Friday\n\n## Hiring");
  assert.deepEqual((await requestsOf(page, "ai-note.dismiss")).map((p) => p.text), ["Ship on Friday", "Hiring"]);
  await page.waitForFunction(() => window.__fakeShell.requests.some((r) => r.channel === "meeting.update"));
  const [saved] = await requestsOf(page, "meeting.update");
  assert.deepEqual(saved.updates, { notes: "- Ship on Friday\n\n## Hiring", accepted_suggestion_ids: ["s1"] });
  await suggest(page, "s3", "Ship  on Friday!");
  assert.equal(await notes(page), "- Ship on Friday\n\n## Hiring", "already in the notes");
  await page.close();
});

test("an accept whose save fails keeps the card, and the retry saves without writing the note twice", async () => {
  const page = await openLive({ fixtures: { "meeting.update": [{ reject: "disk full" }, { result: { id: MEETING, notes: "- Ship on Friday", accepted_claims: [{ id: "s1", text: "Ship on Friday" }] } }] } });
  await suggest(page, "s1", "Ship on Friday");
  await click(page, "[data-ai-note-accept]");
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "meeting.update").length === 1 && !aiNoteState.accepting);
  assert.equal((await card(page)).text, "Ship on Friday", "still shown");
  await click(page, "[data-ai-note-accept]");
  await page.waitForFunction(() => !aiNoteState.shown);
  assert.equal(await notes(page), "- Ship on Friday");
  const updates = await requestsOf(page, "meeting.update");
  assert.deepEqual(updates.map((u) => u.updates), [
    { notes: "- Ship on Friday", accepted_suggestion_ids: ["s1"] },
    { notes: "- Ship on Friday", accepted_suggestion_ids: ["s1"] },
  ]);
  assert.equal(await page.getAttribute(".ai-note-claims", "aria-label"), "已采纳的 AI 笔记");
  await page.close();
});

test("notes saves: cut to the size limit with one message, an unchanged live save sends nothing, saves run one after another", async () => {
  const page = await openLive();
  const result = await page.evaluate(async (id) => {
    const long = "x".repeat(5 * 1024 * 1024 + 1);
    await persistNotes(id, long);
    await persistNotes(id, long);
    const toast = document.querySelector("#toast")?.textContent || "";
    await persistNotes(id, "short");
    const order = [];
    await Promise.all([persistNotes("other-1", "a").then(() => order.push(1)), persistNotes("other-2", "b").then(() => order.push(2))]);
    return { toast, order };
  }, MEETING);
  const updates = await requestsOf(page, "meeting.update");
  assert.deepEqual(updates.map((u) => [u.meeting_id, u.updates.notes.length]), [[MEETING, 5 * 1024 * 1024], [MEETING, 5], ["other-1", 1], ["other-2", 1]]);
  assert.match(result.toast, /笔记已达到长度上限，超出部分未保存。/);
  assert.deepEqual(result.order, [1, 2]);
  await page.close();
});
