// Summary evidence in the detail view against the real control service: a summary generated
// through the service (a local fake model answering its prompts) links its claims to the rows it
// quotes, on the current transcript and on the original of a refined meeting, and its time
// references play the recording.
const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { startFakeProvider } = require("../../control/tests/fake-provider");
const { installModels, signal, seedMeeting } = require("../../control/tests/processing-helpers");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// A sentence of 300 characters: its quote is cut to 240 and ends with "…".
const LONG = `${"We keep the quarterly plan because the supplier moved every shipment by two weeks and ".repeat(4)}so the budget stays.`.slice(0, 300);
const SEGMENTS = [
  { id: "s1", start_ms: 1000, end_ms: 4000, text: LONG },
  { id: "s2", start_ms: 5000, end_ms: 7000, text: "we ship the release on Monday" },
];

// What the model answers the service's two prompts: one decision quoting the long row, one
// conclusion quoting the short one, and an overview with a time reference.
function minutesModel(request) {
  const system = String(request.body && request.body.messages && request.body.messages[0].content);
  if (system.startsWith("You take meeting minutes")) return { text: "decision | Keep the quarterly plan | S1\nconclusion | Ship on Monday | S2\n" };
  return { text: "We agreed at [00:05] to ship the release." };
}

async function withSummaryService(run) {
  const provider = await startFakeProvider({ key: "sk-test" });
  provider.respond = minutesModel;
  const service = await startService({
    prepare: (dataDir) => {
      installModels(dataDir);
      seedMeeting(dataDir, { id: "m1", title: "Plan review", segments: SEGMENTS, audio: { mic: signal([[1, 0], [3, 0.5], [1, 0], [2, 0.5], [1, 0]]) } });
    },
  });
  try {
    await service.request("summary.config.save", {
      version: 2, enabled: true, language: "en", provider: "custom-openai",
      providers: { "custom-openai": { model: "fake-model", endpoint: `${provider.url}/v1`, keyReference: `summary-${crypto.randomUUID()}` } }, apiKey: "sk-test",
    });
    return await run(service);
  } finally {
    await service.close();
    await provider.close();
  }
}

async function openMeeting(page, meetingId) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${meetingId}"] .meeting-row-heading`);
  await page.waitForSelector("#detail-view.active .detail-reading");
  await page.waitForFunction((id) => currentMeetingDetail && currentMeetingDetail.id === id, meetingId);
}

const backlinksOf = (page, segmentId) => page.$$eval(
  `#detail-view .detail-transcript-body .transcript-segment[data-segment-id="${segmentId}"] [data-evidence-backlink]`,
  (nodes) => nodes.map((node) => node.textContent.trim()));

test("a generated summary links its claims to the quoted rows (a quote cut at 240 characters too), its time reference plays, and after refinement the original rows keep their links", async () => {
  await withSummaryService(async (service) => {
    const page = await openMainPage(service, browser);
    await openMeeting(page, "m1");
    await page.click("#detail-view [data-summary-generate]");
    await page.waitForFunction(() => uiData.detail.summary && Array.isArray(uiData.detail.summary.claims) && uiData.detail.summary.claims.length === 2 && !uiData.detail.summary.generating);

    // The service cut the long quote and still found the row that says it.
    const stored = await service.request("meeting.get", { meeting_id: "m1" });
    const sources = stored.summary.data.claims.map((claim) => claim.sources[0]);
    assert.equal(sources[0].text, `${LONG.slice(0, 240)}…`);
    assert.deepEqual(sources.map((source) => source.current_segment_id), ["s1", "s2"]);

    // The summary's time reference seeks to 00:05 and plays.
    await page.waitForFunction(() => Boolean(playerAudio.getAttribute("src")));
    const time = "#detail-view .detail-summary-body .summary-time[data-seek-seconds='5']";
    assert.equal((await page.textContent(time)).trim(), "00:05");
    await page.click(time);
    await page.waitForFunction(() => !playerAudio.paused && playerAudio.currentTime >= 5);
    await page.click("#detail-view [data-player='play']");
    await page.waitForFunction(() => playerAudio.paused);

    // Both rows carry a back-link to their claim; following one opens the claim's card.
    await page.click("#detail-view [role='tab'][data-detail-document='transcript']");
    assert.deepEqual(await backlinksOf(page, "s1"), ["Keep the quarterly plan"]);
    assert.deepEqual(await backlinksOf(page, "s2"), ["Ship on Monday"]);
    await page.click('#detail-view .transcript-segment[data-segment-id="s1"] [data-evidence-backlink]');
    await page.waitForFunction(() => detailActiveTab === "summary" && document.activeElement
      && document.activeElement.closest(".evidence-claim[open]")?.getAttribute("data-claim-id") === "c1");
    assert.match(await page.textContent("#detail-view .evidence-claim[data-claim-id='c1'] .evidence-quotes"), /We keep the quarterly plan/);

    // A refinement replaces the transcript (the fixture recognizer hears other words): the
    // current rows no longer say the quotes, the original rows still do and keep their links.
    await page.click("#detail-view [role='tab'][data-detail-document='transcript']");
    await page.click("#detail-view [data-detail-refine-toggle]");
    await page.click("#detail-view [data-detail-refine-start]");
    await page.waitForFunction(() => uiData.detail.hasRefined && uiData.detail.refineState === "idle", null, { timeout: scaled(120000) });
    const refined = await service.request("meeting.get", { meeting_id: "m1" });
    assert.equal(refined.transcript_revision, 1);
    assert.deepEqual(refined.original_segments.map((segment) => segment.id), ["s1", "s2"]);
    assert.ok(refined.summary.data.claims.every((claim) => !claim.sources[0].current_segment_id), JSON.stringify(refined.summary.data.claims));
    assert.equal(await page.$$eval("#detail-view .detail-transcript-body [data-evidence-backlink]", (nodes) => nodes.length), 0);
    await page.click("#detail-view [data-transcript-version='original']");
    await page.waitForFunction(() => uiData.detail.transcriptVersion === "original");
    assert.deepEqual(await backlinksOf(page, "s1"), ["Keep the quarterly plan"]);
    assert.deepEqual(await backlinksOf(page, "s2"), ["Ship on Monday"]);
    assert.deepEqual(page.errors, []);
  });
});
