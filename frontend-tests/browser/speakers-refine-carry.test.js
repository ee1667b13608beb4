// Speaker names and assignments and a later re-refinement, in headless Chromium against the real
// control service, the real engine and the fixture models: "Remote Speaker 1" renamed through the
// speaker menu and a row given to that speaker through the picker keep that name and that
// speaker after Refine, on the page, in the store, after the page is loaded again and in the
// Chinese interface.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { until } = require("../harness/settle");
const { missing: noEngine } = require("../../control/tests/recording-helpers");
const { installModels, seedMeeting, signal } = require("../../control/tests/processing-helpers");
const { scaled } = require("../../control/tests/test-time");

const ID = "two-tracks";
// A low voice on the microphone in two bursts, a high one on the system track.
const FIRST = [1000, 2500];
function prepare(dataDir) {
  installModels(dataDir);
  seedMeeting(dataDir, {
    id: ID, title: "Two tracks",
    segments: [{ start_ms: 1000, end_ms: 5500, text: "local" }, { track: "system", start_ms: 1000, end_ms: 5000, text: "remote" }],
    audio: { mic: signal([[1, 0], [1.5, 0.5, 220], [2, 0], [1, 0.5, 220], [1, 0]]), system: signal([[1, 0], [4, 0.5, 3100], [1.5, 0]]) },
  });
}

const onFirst = (s) => s.track === "mic" && s.start_ms < FIRST[1] && s.end_ms > FIRST[0];
const readyCount = (service) => service.host.events.filter((m) => m.event.type === "refinement.ready" && m.event.payload.meeting_id === ID).length;

async function openMeeting(page) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${ID}"] .meeting-row-heading`);
  await page.waitForFunction((id) => currentMeetingDetail && currentMeetingDetail.id === id, ID);
  await page.click("#detail-view [role='tab'][data-detail-document='transcript']");
  await page.waitForSelector("#detail-panel-transcript [data-segment-id]");
}

// segment id -> the speaker the row shows.
const shownSpeakers = (page) => page.$$eval("#detail-panel-transcript article[data-segment-id]", (rows) => Object.fromEntries(rows.map((row) => [
  row.dataset.segmentId, (row.querySelector("[data-speaker-menu]") || row.querySelector(".segment-speaker-trigger")).textContent.trim(),
])));

test("a renamed speaker and a row given to it keep their name and speaker after Re-refine and a reload", { skip: noEngine, timeout: scaled(300000) }, async () => {
  const browser = await launch();
  const service = await startService({ prepare });
  try {
    await service.request("settings.advanced.save", { settings: { voice_profiles: { voiceprint_similarity_threshold: 0.98 } } });
    assert.equal((await service.request("meeting.refine", { meeting_id: ID, language: "en" })).status, "ready");
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "en" } });
    await openMeeting(page);
    let record = await service.request("meeting.get", { meeting_id: ID });
    const system = record.current_segments.find((s) => s.track === "system");
    const first = record.current_segments.find(onFirst);
    assert.ok(system && first, JSON.stringify(record.current_segments));
    assert.equal((await shownSpeakers(page))[system.id], "Remote Speaker 1");

    // Rename "Remote Speaker 1" through its speaker menu.
    await page.click(`#detail-panel-transcript [data-segment-id="${system.id}"] [data-speaker-menu="system-spk-1"]`);
    await page.waitForSelector(".speaker-menu");
    await page.click('.speaker-menu button >> text="Rename speaker in this meeting"');
    await page.waitForSelector("#speaker-picker input[name=name]");
    await page.fill("#speaker-picker input[name=name]", "张伟");
    await page.click("#speaker-picker button[type=submit]");
    await page.waitForFunction(() => !document.getElementById("speaker-picker"));
    // Give the first burst's row to him through the picker.
    const row = page.locator(`#detail-view article[data-segment-id="${first.id}"]`);
    await row.hover();
    await row.locator('[data-segment-action="speaker"]').click();
    await page.waitForSelector("#speaker-picker [data-speaker-choice]");
    await page.click('#speaker-picker [data-speaker-choice] >> text="张伟"');
    await until(async () => (await service.request("meeting.get", { meeting_id: ID })).current_segments.find((s) => s.id === first.id).speaker === "system-spk-1", "the row given to 张伟", 30000);
    await page.waitForFunction((id) => document.querySelector(`#detail-panel-transcript [data-segment-id="${id}"] [data-speaker-menu]`)?.textContent.includes("张伟"), first.id);

    const before = readyCount(service);
    await page.click("#detail-view [data-detail-refine-toggle]");
    await page.waitForSelector("#detail-view .detail-refine-menu:not([hidden])");
    await page.click("#detail-view [data-detail-refine-start]");
    await until(() => readyCount(service) > before, "the re-refinement", 180000);
    await page.waitForFunction(() => uiData.detail.refineState !== "refining"
      && document.querySelector("#detail-panel-transcript [data-segment-id]")?.dataset.segmentId.includes(":r2:"));
    record = await service.request("meeting.get", { meeting_id: ID });
    assert.equal(record.transcript_revision, 2);

    const expectShown = async (label, local = "Local Speaker 1", shownOn = page) => {
      const zhang = record.speakers.find((s) => s.name === "张伟");
      assert.ok(zhang, `${label}: ${JSON.stringify(record.speakers)}`);
      const given = record.current_segments.filter((s) => s.track === "system" || onFirst(s));
      assert.ok(given.length >= 2, label);
      for (const s of given) assert.deepEqual([s.speaker, s.speaker_name], [zhang.id, "张伟"], `${label}: ${JSON.stringify(s)}`);
      const shown = await shownSpeakers(shownOn);
      for (const s of given) assert.equal(shown[s.id], "张伟", `${label}: ${JSON.stringify(shown)}`);
      assert.ok(Object.values(shown).some((name) => name === local), `${label}: the second burst stays on the local speaker: ${JSON.stringify(shown)}`);
    };
    await expectShown("after Re-refine");

    await page.reload();
    await page.waitForSelector(`.library-panel .meeting-row[data-meeting-id="${ID}"]`);
    await openMeeting(page);
    record = await service.request("meeting.get", { meeting_id: ID });
    await expectShown("after a reload");
    assert.deepEqual(page.errors.map(String), []);
    await page.close();

    // The same in the Chinese interface.
    const zh = await openMainPage(service, browser, { storage: { "murlex-language": "zh" } });
    await openMeeting(zh);
    await expectShown("in Chinese", "本地说话人 1", zh);
    assert.deepEqual(zh.errors.map(String), []);
    await zh.close();
  } finally {
    await service.close();
    await browser.close();
  }
});
