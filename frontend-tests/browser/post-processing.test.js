// Post-meeting processing and summary evidence in headless Chromium over the fake host: the
// refinement card's progress and close rules, task pause status, summary refusals and runs,
// translation with at most four requests open and no stale results, and the evidence notebook,
// cause rail and back-links with hostile texts.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { pageTasks } = require("../harness/settle");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const segments = (count) => Array.from({ length: count }, (_, i) => ({
  id: `s${i}`, start_ms: i * 1000, end_ms: i * 1000 + 900, track: "mic", speaker: "spk-1", text: `line ${i}`, version: "live", revision: 1,
}));

async function openPage(options = {}) {
  const page = await browser.open({ ...options, reducedMotion: "reduce", storage: { "murlex-language": "en", "murlex-onboarding-complete": "true" } });
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function" && typeof window.mapWithConcurrency === "function");
  await page.evaluate(() => {
    window.__fakeShell.push("startup.ready", {});
    window.__toasts = [];
    showToast = (message, action, tone) => { window.__toasts.push({ message: String(message), tone }); };
  });
  return page;
}

const requests = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);
const card = (page, id) => page.evaluate((cardId) => {
  const node = document.getElementById(cardId);
  if (!node) return null;
  return {
    hidden: node.hidden || node.dataset.leaving === "true",
    completed: node.dataset.completed,
    heading: node.querySelector(".task-card-heading")?.textContent,
    label: node.querySelector(".task-card-label")?.textContent,
    status: node.querySelector(".task-card-status:not([hidden])")?.textContent || "",
    task: node.dataset.task || null,
  };
}, id);

test("refinement card: 99 % until ready; closing it cancels the task and a later ready does not reopen it", async () => {
  const page = await openPage({ fixtures: { "task.cancel": { result: { status: "cancelled" } }, "meeting.get": { result: { id: "m1", title: "Sync", current_segments: [] } } } });
  await page.evaluate(() => {
    window.__fakeShell.push("refinement.started", { meeting_id: "m1", completed: 0, total: 100, stage: "正在区分说话人" });
    window.__fakeShell.push("refinement.progress", { meeting_id: "m1", completed: 40, total: 100, stage: "正在精修转写" });
    window.__fakeShell.push("refinement.progress", { meeting_id: "m1", completed: 20, total: 100, stage: "正在精修转写" });
    window.__fakeShell.push("refinement.progress", { meeting_id: "m1", completed: 100, total: 100, stage: "正在保存精修结果" });
    // Another meeting's progress is not this card's.
    window.__fakeShell.push("refinement.progress", { meeting_id: "other", completed: 5, total: 100 });
  });
  const shown = await card(page, "refinement-progress");
  assert.equal(shown.hidden, false);
  assert.equal(shown.heading, "Refining");
  assert.equal(shown.completed, "99", "never back, never 100 before ready");
  assert.match(shown.label, /99%/);
  assert.equal(shown.task, "meeting.refine");
  const pill = await page.$eval("#desktop-statusbar .task-summary", (node) => ({ hidden: node.hidden, text: node.textContent }));
  assert.deepEqual(pill, { hidden: false, text: "Tasks · 1 · 99%" });

  await page.click('#refinement-progress [data-task-action="close"]');
  await page.waitForFunction(() => document.getElementById("refinement-progress").hidden);
  assert.deepEqual(await requests(page, "task.cancel"), [{ task: "meeting.refine", meeting_id: "m1" }]);
  await page.evaluate(() => window.__fakeShell.push("refinement.ready", { meeting_id: "m1" }));
  await page.waitForFunction(() => window.__fakeShell.channels().includes("meeting.get"));
  await pageTasks(page);
  assert.equal((await card(page, "refinement-progress")).hidden, true, "the closed card stays closed");

  // The next run shows again, from 0.
  await page.evaluate(() => window.__fakeShell.push("refinement.started", { meeting_id: "m1", completed: 0, total: 100 }));
  const again = await card(page, "refinement-progress");
  assert.deepEqual([again.hidden, again.completed], [false, "0"]);
  await page.evaluate(() => window.__fakeShell.push("refinement.ready", { meeting_id: "m1" }));
  await page.waitForFunction(() => document.querySelector("#refinement-progress .task-card-heading").textContent.startsWith("Refinement complete"));
  assert.equal((await card(page, "refinement-progress")).completed, "100");
  // A finished task has nothing to pause: the control is gone, not greyed out.
  assert.equal(await page.$eval('#refinement-progress [data-task-action="pause"]', (node) => node.hidden), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("pause sends task.pause and the card shows the status the service reports", async () => {
  const page = await openPage({ fixtures: { "task.pause": { result: { status: "paused" } } } });
  await page.evaluate(() => window.__fakeShell.push("summary.started", { meeting_id: "m1", completed: 0, total: 100, stage: "summary.prepare" }));
  await page.click('#summary-progress [data-task-action="pause"]');
  await page.waitForFunction(() => window.__fakeShell.channels().includes("task.pause"));
  assert.deepEqual(await requests(page, "task.pause"), [{ task: "summary.generate", meeting_id: "m1" }]);
  assert.equal((await card(page, "summary-progress")).status, "", "paused only once the service says so");
  await page.evaluate(() => window.__fakeShell.push("task.status", { task: "summary.generate", meeting_id: "m1", status: "paused" }));
  assert.equal((await card(page, "summary-progress")).status, "Paused");
  assert.equal(await page.$eval('#summary-progress [data-task-action="pause"]', (node) => node.textContent), "Resume");
  assert.match(await page.$eval("#desktop-statusbar .task-summary", (node) => node.textContent), /Paused$/);
  // Two cards: the older one is a back card that acts as a button.
  await page.evaluate(() => window.__fakeShell.push("refinement.started", { meeting_id: "m2", completed: 0, total: 100 }));
  const backs = await page.$$eval("#task-cards .task-card.is-back", (nodes) => nodes.map((node) => [node.id, node.getAttribute("role"), node.tabIndex]));
  assert.deepEqual(backs, [["summary-progress", "button", 0]]);
  await page.focus("#summary-progress");
  await page.keyboard.press("Enter");
  assert.deepEqual(await page.$$eval("#task-cards .task-card.is-back", (nodes) => nodes.map((node) => node.id)), ["refinement-progress"]);
  await page.close();
});

test("summary: refused while recording, progress of another meeting ignored, a run ends with its toast", async () => {
  const page = await openPage({ fixtures: { "summary.generate": { hold: true } } });
  const settings = { provider: "openai", endpoint: "https://api.example/v1", model: "m", format: "openai", keyReference: "summary-1" };
  await page.evaluate(async (connection) => {
    meetingActive = true;
    await generateMeetingSummary("m1", connection, "en");
    meetingActive = false;
  }, settings);
  assert.deepEqual(await requests(page, "summary.generate"), []);
  assert.deepEqual(await page.evaluate(() => window.__toasts.map((entry) => entry.message)), ["Live meeting in progress. Finish it before generating the meeting notes."]);

  await page.evaluate((connection) => { window.__run = generateMeetingSummary("m1", connection, "en"); }, settings);
  await page.waitForFunction(() => window.__fakeShell.heldCount("summary.generate") === 1);
  assert.deepEqual(await requests(page, "summary.generate"), [{ meeting_id: "m1", provider: "openai", endpoint: "https://api.example/v1", model: "m", format: "openai", key_reference: "summary-1", language: "en", consent: true }]);
  await page.evaluate(() => {
    window.__fakeShell.push("summary.progress", { meeting_id: "m1", completed: 30, total: 100, stage: "summary.extracting", parts_done: 1, parts_total: 3, preview: ["a"] });
    window.__fakeShell.push("summary.progress", { meeting_id: "m2", completed: 90, total: 100, stage: "summary.verifying" });
  });
  assert.equal(await page.evaluate(() => summaryDraftProgress.completed), 30);
  assert.match((await card(page, "summary-progress")).label, /Extracting key points · 30%/);
  // A second run while one is active is refused.
  await page.evaluate((connection) => generateMeetingSummary("m2", connection, "en"), settings);
  assert.equal((await requests(page, "summary.generate")).length, 1);
  await page.evaluate(() => window.__fakeShell.release("summary.generate", { result: { meeting_id: "m1" } }));
  await page.evaluate(() => window.__run);
  assert.deepEqual(await page.evaluate(() => window.__toasts.map((entry) => entry.message).slice(1)), ["A meeting summary is already being generated. Please wait.", "Meeting notes generated"]);
  await page.evaluate(() => window.__fakeShell.push("summary.ready", { meeting_id: "m1", summary: { markdown: "# x" }, summary_stale: false }));
  const done = await card(page, "summary-progress");
  assert.deepEqual([done.heading, done.completed], ["Meeting notes generated", "100"]);
  assert.equal(await page.$eval('#summary-progress [data-task-action="pause"]', (node) => node.hidden), true, "no pause on a finished card");
  assert.equal(await page.evaluate(() => summaryGeneratingMeetingId), undefined);
  await page.close();
});

test("translating ten segments keeps at most four requests open; one failure gives one toast", async () => {
  const page = await openPage({ fixtures: { "translation.generate": { hold: true }, "meeting.get": { result: null } } });
  await page.evaluate((list) => {
    currentMeetingDetail = { id: "m1", title: "Ten", current_segments: list, segments: list };
    window.__whole = translateLatestTranscript("de");
  }, segments(10));
  let released = 0;
  let most = 0;
  while (released < 10) {
    await page.waitForFunction((n) => window.__fakeShell.heldCount("translation.generate") > 0 && window.__fakeShell.requests.filter((r) => r.channel === "translation.generate").length > n, released);
    // Whatever the answers so far set going has asked by now.
    await pageTasks(page);
    most = Math.max(most, await page.evaluate(() => window.__fakeShell.heldCount("translation.generate")));
    const payload = (await requests(page, "translation.generate"))[released];
    const fixture = released === 3 ? { result: { __murlex_error: { code: "error.operation_failed", detail: "LLM request failed (500)" } } }
      : { result: { meeting_id: "m1", segment_id: payload.segment_id, translation: `DE ${payload.segment.text}` } };
    await page.evaluate((answer) => window.__fakeShell.release("translation.generate", answer), fixture);
    released += 1;
  }
  await page.evaluate(() => window.__whole);
  assert.equal(most, 4, "four in flight, never more");
  const sent = await requests(page, "translation.generate");
  assert.deepEqual(sent[0], { meeting_id: "m1", segment_id: "s0", segment: { text: "line 0", start_ms: 0, end_ms: 900, speaker: "spk-1", track: "mic", revision: 1 }, target_language: "de", consent: true });
  const translated = await page.evaluate(() => currentMeetingDetail.current_segments.map((segment) => segment.translation ?? null));
  assert.deepEqual(translated, ["DE line 0", "DE line 1", "DE line 2", null, "DE line 4", "DE line 5", "DE line 6", "DE line 7", "DE line 8", "DE line 9"]);
  const toasts = await page.evaluate(() => window.__toasts);
  assert.equal(toasts.length, 1);
  // The service's status names the cause (its own fault), the diagnosis after.
  assert.equal(toasts[0].message, "Translation failed: The service is having a problem of its own. Try again later. · LLM request failed (500)");
  assert.equal(await page.evaluate(() => isMeetingTranslationPending("m1")), false, "the gate is released");
  await page.close();
});

test("a segment edited while its translation was in flight keeps no stale translation; the gate serialises", async () => {
  const page = await openPage({ fixtures: { "translation.generate": { hold: true } } });
  await page.evaluate((list) => {
    currentMeetingDetail = { id: "m1", current_segments: list, segments: list };
    window.__one = translateTranscriptSegment("m1", "s0", "fr");
  }, segments(2));
  await page.waitForFunction(() => window.__fakeShell.heldCount("translation.generate") === 1);
  assert.equal(await page.evaluate(() => isSegmentTranslationPending("m1", "s0")), true);
  // A second request for the same segment, and a whole-transcript run, are refused while it runs.
  assert.equal(await page.evaluate(() => translateTranscriptSegment("m1", "s0", "fr")), false);
  assert.equal(await page.evaluate(() => translateLatestTranscript("fr")), false);
  await page.evaluate(() => { currentMeetingDetail.current_segments[0].text = "line 0, edited"; });
  await page.evaluate(() => window.__fakeShell.release("translation.generate", { result: { meeting_id: "m1", segment_id: "s0", translation: "ligne 0" } }));
  assert.equal(await page.evaluate(() => window.__one), false);
  assert.equal(await page.evaluate(() => currentMeetingDetail.current_segments[0].translation), undefined);

  // A gate holder makes a waiting acquirer wait until it is released.
  const order = await page.evaluate(async () => {
    const seen = [];
    await acquireTranscriptTranslation("m9");
    const waiting = acquireTranscriptTranslation("m9").then(() => seen.push("second"));
    // A later task: the waiting acquirer had every chance to go on.
    await new Promise((resolve) => { const channel = new MessageChannel(); channel.port1.onmessage = resolve; channel.port2.postMessage(0); });
    seen.push("first done");
    releaseTranscriptTranslation("m9");
    await waiting;
    releaseTranscriptTranslation("m9");
    return seen;
  });
  assert.deepEqual(order, ["first done", "second"]);
  await page.close();
});

test("a live segment settling during a whole-transcript run waits, then translates the record's current text", async () => {
  const page = await openPage({ fixtures: { "translation.generate": { hold: true } } });
  const list = segments(2);
  await page.evaluate((rows) => {
    currentMeetingDetail = { id: "m1", current_segments: rows, segments: rows };
    window.__whole = translateLatestTranscript("de");
    window.__live = translateSettledTranscriptSegment({ meeting_id: "m1", segment_id: "s1", text: "line 1 (as it settled)", start_ms: 1000, end_ms: 1900, track: "mic", speaker: "spk-1" }, "de");
  }, list);
  await page.waitForFunction(() => window.__fakeShell.heldCount("translation.generate") === 2);
  // The whole-transcript run finishes; the record then holds the edited text of s1.
  const edited = list.map((row) => (row.id === "s1" ? { ...row, text: "line 1, corrected" } : row));
  await page.evaluate((record) => window.__fakeShell.setFixture("meeting.get", { result: record }), { id: "m1", target_language: "de", current_segments: edited });
  for (const id of ["s0", "s1"]) await page.evaluate((segmentId) => window.__fakeShell.release("translation.generate", { result: { meeting_id: "m1", segment_id: segmentId, translation: "x" } }), id);
  await page.evaluate(() => window.__whole);
  await page.waitForFunction(() => window.__fakeShell.heldCount("translation.generate") === 1);
  const sent = await requests(page, "translation.generate");
  assert.equal(sent.length, 3, "the live request waited for the whole run");
  assert.deepEqual([sent[2].segment_id, sent[2].segment.text, sent[2].target_language], ["s1", "line 1, corrected", "de"]);
  await page.evaluate(() => window.__fakeShell.release("translation.generate", { result: { meeting_id: "m1", segment_id: "s1", translation: "y" } }));
  await page.evaluate(() => window.__live);
  assert.equal(await page.evaluate(() => isMeetingTranslationPending("m1")), false);
  await page.close();
});

test("evidence: inline cards, history for repeated lines, the cause rail, back-links and escaping", async () => {
  const page = await openPage();
  const hostile = '<img src=x onerror="window.__pwned=1">';
  const result = await page.evaluate(async (bad) => {
    const source = (id, extra = {}) => ({ segment_id: id, current_segment_id: id, track: "mic", text: `quote ${id} ${bad}`, start_ms: 61000, end_ms: 64000, speaker: "mic-spk-2", seekable: true, ...extra });
    const markdown = ["# Notes", "", "## Decisions", "", "- Ship it", "- Twice", "- Twice", "", "## Cause analysis", "", "- cause: slow build", "- reason two", "- reason three", "- reason four"].join("\n");
    const claims = [
      { id: "c1", kind: "decision", text: "Ship it", line: "- Ship it", status: "supported", source_chars: 12, sources: [source("a"), source("b", { current_segment_id: undefined })] },
      { id: "c2", kind: "decision", text: "Twice", line: "- Twice", status: "thin", sources: [] },
      { id: "c3", kind: "cause", text: "cause: slow build", line: "- cause: slow build", prefix: "- ", suffix: "", section: "the delay", status: "supported", sources: [source("c")] },
      { id: "c4", kind: "cause", text: "reason two", line: "- reason two", prefix: "- ", suffix: "", section: "the delay", sources: [source("d")] },
      { id: "c5", kind: "cause", text: "reason three", line: "- reason three", prefix: "- ", suffix: "", section: "the delay", sources: [source("e")] },
      { id: "c6", kind: "cause", text: `reason four ${bad}`, line: "- reason four", prefix: "- ", suffix: "", section: "the delay", sources: [source("f")] },
    ];
    const holder = document.createElement("div");
    holder.innerHTML = renderEvidenceNotebook(claims, markdown);
    document.body.append(holder);
    const inlineAfter = Array.from(holder.querySelectorAll(".summary-document li")).map((li) => [li.firstChild.textContent.trim(), li.querySelector(".evidence-claim")?.dataset.claimId || null]);
    const history = Array.from(holder.querySelectorAll(".evidence-history .evidence-claim")).map((node) => node.dataset.claimId);
    const historyOpen = holder.querySelector(".evidence-history").open;
    const inlineCard = holder.querySelector('.evidence-claim[data-claim-id="c1"]');
    const quotesBefore = inlineCard.querySelectorAll(".evidence-quote").length;
    inlineCard.open = true;
    const rail = document.createElement("div");
    rail.innerHTML = renderDetailCauseRail(claims, markdown, "m1");
    document.body.append(rail);
    const topic = rail.querySelector(".cause-topic");
    const shownCards = Array.from(topic.querySelectorAll(":scope > .evidence-claim")).map((node) => node.dataset.claimId);
    const more = topic.querySelector(".cause-topic-more > summary").textContent;
    const first = topic.querySelector('.evidence-claim[data-claim-id="c3"]');
    const second = topic.querySelector('.evidence-claim[data-claim-id="c4"]');
    // Toggle events are queued: the page has answered both once ours have come.
    const toggled = [first, second].map((node) => new Promise((resolve) => node.addEventListener("toggle", resolve, { once: true })));
    first.open = true;
    second.open = true;
    await Promise.all(toggled);
    const quotesAfter = inlineCard.querySelectorAll(".evidence-quote").length;
    const firstClosed = [first.open, second.open];
    const links = transcriptEvidenceLinks(claims, [], null);
    const original = transcriptEvidenceLinks(claims, [], [
      // The original transcript's rows as the detail keeps them.
      { segmentId: "a", track: "mic", text: `quote a ${bad}`, startSeconds: 61, endSeconds: 64 },
      { segmentId: "c", track: "mic", text: "different words", startSeconds: 61, endSeconds: 64 },
    ]);
    return {
      inlineAfter, history, historyOpen, quotesBefore,
      documentText: holder.querySelector(".summary-document").textContent,
      tally: inlineCard.querySelector(".evidence-tally").textContent,
      locateButtons: Array.from(inlineCard.querySelectorAll("[data-evidence-locate]")).map((node) => node.dataset.evidenceLocate),
      quotesAfter,
      shownCards, more, railTitle: rail.querySelector(".cause-tree-title").textContent,
      firstClosed,
      linkRows: [...links.keys()].sort(), originalRows: [...original.keys()],
      pwned: Boolean(window.__pwned), images: document.querySelectorAll("img[src=x]").length,
    };
  }, hostile);
  assert.deepEqual(result.inlineAfter.filter(([, id]) => id), [["Ship it", "c1"]]);
  assert.deepEqual(result.history, ["c2"], "a line that occurs twice moves its claim to the history");
  assert.equal(result.historyOpen, false);
  assert.doesNotMatch(result.documentText, /cause:/, "the cause label is not displayed");
  assert.match(result.documentText, /slow build/);
  assert.equal(result.tally, "2 excerpts · 12 characters");
  assert.equal(result.quotesBefore, 0, "quotes are mounted when the card opens");
  assert.equal(result.quotesAfter, 2);
  assert.deepEqual(result.locateButtons, ["a"], "a quote without a confirmed row has no Transcript button");
  assert.deepEqual(result.shownCards, ["c3", "c4", "c5"]);
  assert.equal(result.more, "More · 1");
  assert.equal(result.railTitle, "Cause analysis");
  assert.deepEqual(result.firstClosed, [false, true], "opening one card closes its siblings");
  assert.deepEqual(result.linkRows, ["a", "c", "d", "e", "f"]);
  assert.deepEqual(result.originalRows, ["a"], "on the original transcript only rows with the same track, text and timing");
  assert.equal(result.pwned, false);
  assert.equal(result.images, 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("claim editor: the same text sends nothing; a refused save keeps the message in the dialog", async () => {
  const page = await openPage({ fixtures: { "summary.save": { result: { __murlex_error: { code: "error.transcript_conflict", detail: "This conclusion was changed elsewhere." } } } } });
  await page.evaluate(() => {
    window.__claim = { id: "c1", kind: "decision", text: "Ship it", sources: [] };
    editEvidenceClaim(window.__claim, "m1");
  });
  await page.click(".evidence-editor [type=submit]");
  assert.equal(await page.$(".evidence-editor"), null, "unchanged text closes the dialog");
  assert.deepEqual(await requests(page, "summary.save"), []);
  await page.evaluate(() => editEvidenceClaim(window.__claim, "m1"));
  await page.fill(".evidence-editor textarea", "Ship it\nin May ");
  await page.click(".evidence-editor [type=submit]");
  await page.waitForSelector(".evidence-editor-error:not([hidden])");
  assert.deepEqual(await requests(page, "summary.save"), [{ meeting_id: "m1", claim_id: "c1", expected_text: "Ship it", text: "Ship it in May" }]);
  // The shell words a known code in the interface language.
  assert.equal(await page.$eval(".evidence-editor-error", (node) => node.textContent), "Some content changed; refresh the preview");
  assert.equal(await page.$eval(".evidence-editor textarea", (node) => node.disabled), false);
  await page.close();
});
