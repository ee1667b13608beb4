// Find and replace, the voice profile manager and the glossary prompt in headless Chromium over
// the fake host: what reaches the service, how conflicts and failures are shown, and that texts
// from meetings, models and the service are never read as markup.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const { HOSTILE, meeting, seg, controlError, requests, openMeetingPage } = require("../harness/meeting-fixtures");

async function openApp(fixtures) {
  return openMeetingPage(browser, { fixtures });
}

test("find and replace from the keyboard: preview, conflict kept with the input, success with undo", async () => {
  const before = meeting([seg("s1", `api and ${HOSTILE} api`, 0), seg("s2", "API is fine", 2000), seg("s3", "no match", 4000)]);
  const after = meeting([seg("s1", `REST and ${HOSTILE} api`, 0), seg("s2", "API is fine", 2000), seg("s3", "no match", 4000)]);
  after.current_segments[0].revision = 2;
  after.correction.undo_count = 1;
  const page = await openApp({
    "meeting.get": { result: before },
    "segment.correction": [controlError("error.transcript_conflict"), { result: after }],
  });
  await page.click(".meeting-list .meeting-row");
  await page.waitForFunction(() => typeof currentMeetingDetail === "object" && currentMeetingDetail && currentMeetingDetail.id === "m1");
  // The transcript document is chosen on the detail view's tab bar; formatted text stands in for
  // its rows so a match across formatting is highlighted too.
  await page.click("#detail-view [data-detail-document='transcript']");
  await page.evaluate(() => {
    document.getElementById("detail-panel-transcript").innerHTML = "<p>api and <b>a</b>pi, API</p>";
  });
  await page.keyboard.press("Control+Shift+H");
  await page.waitForSelector("#correction-panel:not([hidden]) input[name=find]");
  await page.fill("#correction-panel input[name=find]", "api");
  await page.fill("#correction-panel input[name=replacement]", "REST");
  const preview = await page.evaluate(() => ({
    count: document.querySelector(".correction-count").textContent,
    contexts: Array.from(document.querySelectorAll(".correction-context")).map((n) => n.textContent),
    submit: document.querySelector("[data-correction-submit]").textContent,
    images: document.querySelectorAll("#correction-panel img").length,
  }));
  assert.equal(preview.count, "2 matches · 1 segment", "case-sensitive: API in s2 is not a match");
  assert.equal(preview.contexts[0], `api and ${HOSTILE} api`);
  assert.equal(preview.images, 0, "segment text is not markup");
  assert.equal(preview.submit, "Replace 2 selected");
  // The query is highlighted in the visible document, also across formatting, never for API.
  await page.waitForFunction(() => CSS.highlights.get("correction-search")?.size === 2);
  assert.deepEqual(await page.evaluate(() => Array.from(CSS.highlights.get("correction-search")).map((r) => r.toString())), ["api", "api"]);
  // Keep only the first occurrence.
  await page.click('[data-correction-select="1"]');
  await page.click("[data-correction-submit]");
  await page.waitForFunction(() => /Replacement failed/.test(document.querySelector(".correction-error")?.textContent || ""));
  assert.equal(await page.textContent(".correction-error"), "Replacement failed; your input is retained · The matches changed. Review them and try again.");
  assert.equal(await page.inputValue("#correction-panel input[name=replacement]"), "REST", "the input is kept");
  const [sent] = await requests(page, "segment.correction");
  assert.deepEqual(sent, {
    action: "replace", meeting_id: "m1", find: "api", scope: "transcript", replacement: "REST", future: false,
    matches: [{ segment_id: "s1", text: `api and ${HOSTILE} api`, version: "live", revision: 1, occurrences: [0] }],
  });
  // The record was read again after the conflict; the unselected occurrence stays unselected.
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "meeting.get").length >= 3);
  assert.deepEqual(await page.$$eval("[data-correction-select]", (boxes) => boxes.map((b) => b.checked)), [true, false]);
  await page.click("[data-correction-submit]");
  await page.waitForSelector("#correction-panel", { state: "hidden" });
  assert.equal(await page.evaluate(() => CSS.highlights.has("correction-search")), false, "closing removes the highlight");
  assert.equal(await page.evaluate(() => currentMeetingDetail.current_segments[0].text), `REST and ${HOSTILE} api`);
  // The detail's transcript shows the undo (the renderers place the feedback markup).
  await page.waitForSelector("#detail-panel-transcript [data-correction-feedback=transcript] [data-correction-undo]");
  assert.equal(await page.textContent("#detail-panel-transcript [data-correction-feedback=transcript]"), "Replaced 1 occurrenceUndo");
  await page.click("#detail-panel-transcript [data-correction-undo]");
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "segment.correction").length === 3);
  assert.deepEqual((await requests(page, "segment.correction"))[2], { action: "undo", meeting_id: "m1", find: "", scope: "transcript" });
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("voice profiles: names escaped, verify score as a toast, adding a sample from a recording", async () => {
  const profiles = [{ id: "p1", name: HOSTILE, sample_count: 2, duration_ms: 4000 }];
  const page = await openApp({
    "speaker-profile.list": { result: profiles },
    "speaker-profile.samples": { result: [{ id: "x1", audio_path: "/tmp/a.wav", duration_ms: 2000 }, { id: "x2", audio_path: "/tmp/b.wav", duration_ms: 2000 }] },
    "speaker-profile.verify": { result: { name: HOSTILE, score: 0.8734, verified: true } },
    "speaker-profile.enroll": { result: { id: "p1", name: HOSTILE, sample_count: 3, duration_ms: 6000 } },
    "settings.advanced.get": { result: { settings: { voice_profiles: { max_samples: 10, max_total_seconds: 300 } }, defaults: {} } },
  });
  await page.evaluate(() => openModal("speaker-profiles"));
  await page.waitForSelector(".speaker-profile-card");
  const shown = await page.evaluate(() => ({
    title: document.querySelector(".speaker-profile-card h3").textContent,
    counts: document.querySelector(".speaker-profile-card p").textContent,
    samples: document.querySelectorAll(".voice-sample-list li").length,
    images: document.querySelectorAll(".speaker-profiles img").length,
  }));
  assert.deepEqual(shown, { title: HOSTILE, counts: "2 / 10 samples · 00:04 / 05:00", samples: 2, images: 0 });
  await page.click("[data-profile-verify]");
  await page.waitForFunction(() => /87\.3%/.test(document.querySelector("#toast")?.textContent || ""));
  assert.equal(await page.textContent("#toast .toast-message"), `${HOSTILE}: 87.3% ✓`);
  await page.click("[data-profile-add]");
  await page.waitForFunction(() => window.__fakeShell.requests.some((r) => r.channel === "speaker-profile.enroll"));
  assert.deepEqual(await requests(page, "speaker-profile.enroll"), [{ profile_id: "p1", name: HOSTILE }]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("glossary: a manual prompt shows the escaped excerpt, confirms with the chosen scope, and the library lists pending terms", async () => {
  const mention = { meeting_id: "m1", original: "A S R", name: null, meaning: "", scope: "", suggestion: "ASR", suggestion_meaning: "Speech to text", reason: HOSTILE, title: "Weekly", workspace_id: "" };
  const state = { entries: [], mentions: [mention], regeneration: [], scanning: [], settings: { enabled: true, sensitivity: "balanced" } };
  const page = await openApp({
    "glossary.list": { result: state },
    "glossary.source": { result: { text: `Before ${HOSTILE} we use A S R daily`, start_ms: 12000 } },
    "glossary.update": { result: true },
  });
  await page.waitForFunction(() => document.querySelector("#open-glossary .glossary-badge")?.textContent === "1");
  await page.click("#open-glossary");
  await page.waitForSelector(".glossary-library [data-glossary-ask]");
  await page.click("[data-glossary-ask]");
  await page.waitForSelector("#glossary-prompt .glossary-excerpt");
  const prompt = await page.evaluate(() => ({
    question: document.querySelector(".glossary-question").textContent,
    reason: document.querySelector(".glossary-reason").textContent,
    excerpt: document.querySelector(".glossary-excerpt").textContent,
    marked: document.querySelector(".glossary-excerpt mark").textContent,
    head: document.querySelector(".glossary-source-head").textContent.trim(),
    name: document.querySelector("#glossary-prompt input[name=name]").value,
    images: document.querySelectorAll("#glossary-prompt img").length,
  }));
  assert.equal(prompt.question, "Does “A S R” mean “ASR” here?");
  assert.equal(prompt.reason, HOSTILE);
  assert.equal(prompt.excerpt, `Before ${HOSTILE} we use A S R daily`);
  assert.equal(prompt.marked, "A S R");
  assert.equal(prompt.head, "Transcript excerpt · 00:12");
  assert.equal(prompt.name, "ASR");
  assert.equal(prompt.images, 0);
  await page.selectOption("#glossary-prompt select[name=scope]", "");
  await page.click("#glossary-prompt button[type=submit]");
  await page.waitForFunction(() => window.__fakeShell.requests.some((r) => r.channel === "glossary.update"));
  assert.deepEqual(await requests(page, "glossary.update"), [{ action: "resolve", meeting_id: "m1", original: "A S R", workspace_id: "", name: "ASR", meaning: "Speech to text" }]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("voice profile panel: full profiles cannot be chosen, an existing name is refused locally, a sample is added", async () => {
  const segment = { ...seg("s1", `Quote ${HOSTILE}`, 4000), end_ms: 10000, track: "mic" };
  const record = meeting([segment], { audio: { playback: { mic: "/tmp/mic.wav" } } });
  const profiles = [
    { id: "full", name: "Full", sample_count: 10, duration_ms: 20000 },
    { id: "long", name: "Long", sample_count: 1, duration_ms: 297000 },
    { id: "ok", name: "Ann", sample_count: 1, duration_ms: 3000 },
  ];
  const page = await openApp({
    "meeting.get": { result: record },
    "settings.advanced.get": { result: { settings: { voice_profiles: { max_samples: 10, max_total_seconds: 300 } }, defaults: {} } },
    "speaker-profile.list": [{ result: profiles }, { result: profiles }, { result: profiles.map((p) => (p.id === "ok" ? { ...p, sample_count: 2 } : p)) }],
    "audio.url": { result: "data:audio/wav;base64,UklGRiQAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQAAAAA=" },
    "segment.speaker-profile-sample": { result: record },
  });
  await page.evaluate(() => { window.__anchor = document.body.appendChild(document.createElement("button")); openSegmentProfilePanel("m1", "s1", window.__anchor); });
  await page.waitForSelector("#segment-profile-panel .segment-profile-choice");
  const choices = await page.$$eval(".segment-profile-choice", (labels) => labels.map((l) => [l.textContent.replace(/\s+/g, " ").trim(), l.querySelector("input").disabled]));
  assert.deepEqual(choices, [["Full · 10 samples · Limit reached", true], ["Long · 1 samples · Limit reached", true], ["Ann · 1 samples", false]],
    "a 6 s clip would push Long past 300 s");
  assert.equal(await page.textContent("#segment-profile-panel blockquote"), `Quote ${HOSTILE}`);
  await page.click("[data-profile-create]");
  await page.fill("#segment-profile-panel input[name=name]", "ann");
  await page.click("#segment-profile-panel button[type=submit]");
  assert.equal(await page.textContent("#segment-profile-panel .speaker-alert"), "A voiceprint with this name exists. Choose it from the list.");
  await page.click("[data-profile-list]");
  await page.check('#segment-profile-panel input[value="ok"]');
  assert.equal(await page.textContent("#segment-profile-panel button[type=submit]"), "Add to Ann");
  await page.click("#segment-profile-panel button[type=submit]");
  await page.waitForSelector(".segment-profile-success");
  assert.equal(await page.textContent(".segment-profile-success"), "Added to Ann");
  assert.deepEqual(await requests(page, "segment.speaker-profile-sample"), [{ meeting_id: "m1", segment_id: "s1", profile_id: "ok" }]);
  // "Back to transcript": the panel slides out and goes, focus returns to where it was opened.
  await page.evaluate(() => {
    const panel = document.getElementById("segment-profile-panel");
    window.__leaving = false;
    new MutationObserver(() => { if (panel.classList.contains("is-leaving")) window.__leaving = true; }).observe(panel, { attributes: true });
  });
  await page.click("[data-profile-back]");
  assert.equal(await page.evaluate(() => Boolean(document.getElementById("segment-profile-panel"))), false, "a new panel could open at once");
  await page.waitForFunction(() => !document.querySelector(".segment-profile-panel"));
  assert.equal(await page.evaluate(() => window.__leaving), true, "it played the leave motion first");
  assert.equal(await page.evaluate(() => document.activeElement === window.__anchor), true);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("speaker picker: default-like names refused, a taken name merges, the speaker menu opens the rename", async () => {
  const rows = [{ ...seg("s1", "one", 0), speaker: "spk-1" }, { ...seg("s2", "two", 2000), speaker: "spk-2" }];
  const record = meeting(rows, { speakers: [{ id: "spk-1", name: "Ann" }, { id: "spk-2", name: "Bob" }] });
  const page = await openApp({
    "meeting.get": { result: record },
    // A profile name over 32 characters is not offered; a short one with markup is shown as text.
    "speaker-profile.list": { result: [{ id: "p", name: HOSTILE, sample_count: 1, duration_ms: 2000 }, { id: "q", name: "<b>Dee</b>", sample_count: 1, duration_ms: 2000 }] },
    "segment.speaker": { result: record },
    "speaker.rename": { result: record },
  });
  await page.evaluate(() => {
    currentMeetingDetail = { id: "m1" };
    window.__anchor = document.body.appendChild(document.createElement("button"));
    openSegmentSpeakerPicker("m1", "s1", window.__anchor);
  });
  await page.waitForSelector("#speaker-picker [data-speaker-choice]");
  assert.deepEqual(await page.$$eval("#speaker-picker [data-speaker-choice]", (b) => b.map((x) => x.textContent)), ["Ann", "Bob", "<b>Dee</b>"]);
  await page.fill("#speaker-picker input[name=name]", "Speaker 3");
  await page.click("#speaker-picker button[type=submit]");
  assert.equal(await page.textContent("#speaker-picker .speaker-alert"), "Enter a real speaker name.");
  assert.deepEqual(await requests(page, "segment.speaker"), []);
  await page.fill("#speaker-picker input[name=name]", "Cleo");
  await page.click("#speaker-picker button[type=submit]");
  await page.waitForFunction(() => window.__fakeShell.requests.some((r) => r.channel === "segment.speaker"));
  await page.waitForFunction(() => !document.getElementById("speaker-picker"));
  assert.deepEqual(await requests(page, "segment.speaker"), [{ meeting_id: "m1", segment_id: "s1", name: "Cleo" }]);

  // Rename mode through the speaker menu of a row of the detail view's transcript: typing Bob's
  // name turns it into a merge.
  await page.click(".meeting-list .meeting-row");
  await page.waitForFunction(() => activeView === "detail" && currentMeetingDetail && currentMeetingDetail.id === "m1");
  await page.click("#detail-view [data-detail-document='transcript']");
  await page.click('#detail-panel-transcript [data-segment-id="s1"] [data-speaker-menu="spk-1"]');
  await page.waitForSelector(".speaker-menu");
  assert.deepEqual(await page.$$eval(".speaker-menu button", (b) => b.map((x) => [x.textContent, x.disabled])),
    [["Show only this speaker", false], ["Change speaker for this sentence", false], ["Rename speaker in this meeting", false]]);
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#speaker-picker input[name=name]");
  assert.equal(await page.inputValue("#speaker-picker input[name=name]"), "Ann");
  await page.fill("#speaker-picker input[name=name]", "Bob");
  assert.equal(await page.textContent("#speaker-picker button[type=submit]"), "Merge speakers");
  assert.equal(await page.isVisible("#speaker-picker .speaker-merge-hint"), true);
  await page.click("#speaker-picker button[type=submit]");
  await page.waitForFunction(() => window.__fakeShell.requests.some((r) => r.channel === "speaker.rename"));
  assert.deepEqual(await requests(page, "speaker.rename"), [{ meeting_id: "m1", speaker_id: "spk-1", name: "Bob", merge_target_id: "spk-2", locked: true, meeting_only: true }]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("live segment edit: checked text, a conflict keeps the typed text, a save sends the previewed version", async () => {
  const rows = [{ ...seg("s1", "helo wrld", 0), revision: 3 }];
  const saved = meeting([{ ...seg("s1", "hello world", 0), revision: 4, user_edited: true }], { status: "recording" });
  const page = await openApp({
    "meeting.get": { result: meeting(rows, { status: "recording" }) },
    "segment.text": [controlError("error.transcript_conflict"), { result: saved }],
  });
  await page.evaluate(() => {
    activeView = "live";
    window.murlexClient.liveMeetingId = () => "m1";
    const live = document.body.appendChild(Object.assign(document.createElement("section"), { className: "live-transcript" }));
    live.innerHTML = '<article class="transcript-segment" data-segment-id="s1"><div class="segment-body"><p class="segment-text">helo wrld</p></div>'
      + '<div class="segment-tools"><button type="button" class="segment-tool" data-segment-action="edit" data-segment-id="s1">Edit</button></div></article>';
  });
  // The row's tools show on hover; the tool is pressed directly.
  await page.$eval('.live-transcript [data-segment-action="edit"]', (button) => button.click());
  await page.waitForSelector(".live-transcript textarea.segment-text-field");
  await page.fill(".live-transcript textarea", "   ");
  await page.click('[data-live-edit="save"]');
  assert.equal(await page.textContent(".live-transcript .segment-field-error"), "Text is required; each segment allows up to 4000 characters.");
  await page.fill(".live-transcript textarea", "hello world");
  assert.equal(await page.evaluate(() => document.querySelector(".live-transcript article").classList.contains("is-modified")), true);
  await page.press(".live-transcript textarea", "Control+Enter");
  await page.waitForFunction(() => /Save failed/.test(document.querySelector(".live-transcript .segment-field-error")?.textContent || ""));
  assert.equal(await page.textContent(".live-transcript .segment-field-error"), "Save failed; changes retained · The matches changed. Review them and try again.");
  assert.equal(await page.inputValue(".live-transcript textarea"), "hello world");
  await page.click('[data-live-edit="save"]');
  await page.waitForFunction(() => !document.querySelector(".live-transcript textarea"));
  assert.equal(await page.textContent(".live-transcript .segment-text"), "hello world");
  const sent = await requests(page, "segment.text");
  assert.equal(sent.length, 2);
  assert.deepEqual(sent[1], { meeting_id: "m1", segments: [{ segment_id: "s1", text: "hello world", expected: { text: "helo wrld", version: "live", revision: 3 } }] });
  assert.deepEqual(page.errors, []);
  await page.close();
});
