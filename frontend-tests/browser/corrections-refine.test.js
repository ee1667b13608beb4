// A user's corrections and a later refinement, in headless Chromium against the real control
// service, the real engine and the fixture models: words replaced through the find-and-replace
// panel and a row edited in the detail stay in the refined transcript, the "replaced" line counts
// what the refined rows hold, and replacements that cannot be carried over are named in a
// confirmation the user answers before anything is refined.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage, sentOn } = require("../harness/real-service");
const { until } = require("../harness/settle");
const { missing: noEngine } = require("../../control/tests/recording-helpers");
const { TWO_BURSTS: AUDIO, FIRST_BURST: FIRST, SECOND_BURST: SECOND, burstRows: manyRows, installModels, seedMeeting, signal } = require("../../control/tests/processing-helpers");
const { openStore } = require("../../control/src/store/db");
const { scaled } = require("../../control/tests/test-time");

function prepare(dataDir) {
  installModels(dataDir);
  const pcm = signal(AUDIO);
  seedMeeting(dataDir, { id: "replaced", title: "Replaced words", segments: manyRows(), audio: { mic: pcm } });
  seedMeeting(dataDir, { id: "edited", title: "Edited row", segments: [
    { start_ms: FIRST[0], end_ms: FIRST[1], text: "helo wold" }, { start_ms: SECOND[0], end_ms: SECOND[1], text: "hullo" },
  ], audio: { mic: pcm } });
  seedMeeting(dataDir, { id: "older", title: "Older replacements", segments: manyRows(), audio: { mic: pcm } });
  // Replacements made by an earlier version: the step does not say what it replaced.
  const store = openStore(dataDir);
  try {
    const row = store.db.prepare("SELECT data FROM meetings WHERE id = ?").get("older");
    const correction = { undo_count: 1, last_replaced: { transcript: 16 }, highlights: {} };
    store.db.prepare("UPDATE meetings SET data = ? WHERE id = ?").run(JSON.stringify({ ...JSON.parse(row.data), correction }), "older");
    store.corrections.pushStep("older", "transcript", { segments: [], replaced: 16, status: {} }, 50);
  } finally { store.close(); }
}

let browser;
let service;
let page;
test.before(async () => {
  if (noEngine) return;
  browser = await launch();
  service = await startService({ prepare });
  page = await openMainPage(service, browser);
});
test.after(async () => {
  if (service) await service.close();
  if (browser) await browser.close();
});

const rowsShown = () => page.$$eval("#detail-panel-transcript [data-segment-id] .segment-text", (rows) => rows.map((row) => row.textContent));
const banner = () => page.textContent("#detail-view [data-correction-feedback='transcript']");
const readyCount = (id) => service.host.events.filter((m) => m.event.type === "refinement.ready" && m.event.payload.meeting_id === id).length;

async function openMeeting(id) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${id}"] .meeting-row-heading`);
  await page.waitForFunction((meetingId) => currentMeetingDetail && currentMeetingDetail.id === meetingId, id);
  await page.click("#detail-view [role='tab'][data-detail-document='transcript']");
  await page.waitForSelector("#detail-panel-transcript [data-segment-id]");
}

async function pressRefine() {
  await page.click("#detail-view [data-detail-refine-toggle]");
  await page.waitForSelector("#detail-view .detail-refine-menu:not([hidden])");
  await page.fill("#detail-view .detail-refine-menu input[name='refine-speakers']", "1");
  await page.click("#detail-view [data-detail-refine-start]");
}

// The refinement ends and the page shows the refined rows.
async function refined(id, before) {
  await until(() => readyCount(id) > before, `refinement of ${id}`, 180000);
  await page.waitForFunction((meetingId) => currentMeetingDetail && currentMeetingDetail.id === meetingId
    && currentMeetingDetail.transcript_revision >= 1 && uiData.detail.refineState !== "refining"
    && document.querySelector("#detail-panel-transcript [data-segment-id]")?.dataset.segmentId.includes(":r"), id);
  return service.request("meeting.get", { meeting_id: id });
}

const inRange = ([from, to]) => (segment) => segment.start_ms < to && segment.end_ms > from;

const CASES = [
  {
    name: "words replaced in every row stay replaced after Refine; the line counts the refined rows",
    id: "replaced",
    async correct() {
      await page.click("#detail-view [data-correction-open='transcript']");
      await page.waitForSelector("#correction-panel:not([hidden]) input[name='find']");
      await page.fill("#correction-panel input[name='find']", "hello");
      await page.fill("#correction-panel input[name='replacement']", "Hallo");
      await page.click("#correction-panel [data-correction-submit]");
      await page.waitForSelector("#correction-panel", { state: "hidden" });
      assert.match(await banner(), /Replaced 16 occurrences/);
    },
    async check(record) {
      const stored = record.current_segments.map((s) => s.text);
      assert.ok(stored.length >= 2 && stored.every((text) => text.startsWith("Hallo world")), JSON.stringify(stored));
      assert.deepEqual(await rowsShown(), stored);
      const line = await banner();
      assert.match(line, new RegExp(`Replaced ${stored.length} occurrences`));
      assert.doesNotMatch(line, /Replaced 16 /);
      // Undo on the page takes back what the refined rows got.
      await page.click("#detail-view [data-correction-undo='transcript']");
      await page.waitForFunction(() => !document.querySelector("#detail-view [data-correction-undo='transcript']"));
      const undone = await service.request("meeting.get", { meeting_id: "replaced" });
      assert.ok(undone.current_segments.every((s) => s.text.startsWith("hello world")), JSON.stringify(undone.current_segments));
      assert.deepEqual(await rowsShown(), undone.current_segments.map((s) => s.text));
    },
  },
  {
    name: "a row edited in the detail keeps its words after the Re-refine confirmation",
    id: "edited",
    async correct() {
      await page.click("#detail-view [data-detail-edit=transcript]");
      const field = await page.waitForSelector("#detail-panel-transcript .segment-text-field");
      await field.fill("Good morning team");
      await page.click("#detail-view [data-detail-save=transcript]");
      await page.waitForFunction(() => !uiData.detail.transcriptEditing);
    },
    confirmation: /per-sentence edits/,
    async check(record) {
      const first = record.current_segments.filter(inRange(FIRST));
      assert.deepEqual(first.map((s) => [s.text, s.user_edited]), [["Good morning team", true]]);
      assert.ok(record.current_segments.filter(inRange(SECOND)).every((s) => s.text.includes("hello")));
      assert.deepEqual(await rowsShown(), record.current_segments.map((s) => s.text));
    },
  },
  {
    name: "replacements that cannot be carried over are named before Refine; the line is gone after",
    id: "older",
    async correct() {
      assert.match(await banner(), /Replaced 16 occurrences/);
      // Cancelling refines nothing.
      const asked = sentOn(service, "meeting.refine").length;
      await pressRefine();
      await page.waitForSelector("[data-confirm-accept]");
      assert.match(await page.textContent(".confirmation-detail"), /^16 replaced occurrences in this meeting were made by an earlier version/);
      await page.click("[data-confirm-cancel]");
      await page.waitForSelector("[data-confirm-accept]", { state: "hidden" });
      assert.equal(sentOn(service, "meeting.refine").length, asked + 1);
      assert.equal(readyCount("older"), 0);
      assert.equal((await service.request("meeting.get", { meeting_id: "older" })).transcript_revision, null);
    },
    confirmation: /^16 replaced occurrences in this meeting were made by an earlier version/,
    async check(record) {
      assert.equal(record.correction.undo_count, 0);
      assert.deepEqual(await rowsShown(), record.current_segments.map((s) => s.text));
      assert.doesNotMatch(await banner(), /Replaced/);
      const sent = sentOn(service, "meeting.refine").filter((p) => p.meeting_id === "older");
      assert.equal(sent[sent.length - 1].confirm_corrections, true);
    },
  },
];

for (const c of CASES) {
  test(c.name, { skip: noEngine, timeout: scaled(300000) }, async () => {
    await openMeeting(c.id);
    await c.correct();
    const before = readyCount(c.id);
    await pressRefine();
    if (c.confirmation) {
      await page.waitForSelector("[data-confirm-accept]");
      assert.match(await page.textContent(".confirmation-detail"), c.confirmation);
      await page.click("[data-confirm-accept]");
    }
    await c.check(await refined(c.id, before));
    assert.deepEqual(page.errors.map(String), []);
  });
}
