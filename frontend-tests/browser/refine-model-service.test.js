// The refinements that follow a meeting use the model the user sees: an import refines with the
// model chosen in its form (not the service's default), and a refinement started from the detail
// without picking a model asks the service for the model its menu shows, for mixed languages the
// one that knows the interface language.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { launch } = require("../harness/browser");
const { startService, openMainPage, writeToneWav, sentOn } = require("../harness/real-service");
const { choose, fieldValue } = require("../harness/meeting-form");
const { installModels, RECOGNITION_ID, placeModel } = require("../../control/tests/model-fixtures");
const { missing: noEngine } = require("../../control/tests/recording-helpers");
const { until } = require("../harness/settle");
const { seedMeeting, signal } = require("../../control/tests/processing-helpers");
const { scaled } = require("../../control/tests/test-time");

const OFFLINE = { MURLEX_MODEL_BASE_URL: "http://127.0.0.1:9/" };
const QWEN3 = "qwen3-asr-0.6b-int8";
const PARAKEET = "parakeet-tdt-0.6b-v3-int8";

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const eventsOf = (service, type, id) => service.host.events.filter((m) => m.event.type === type && m.event.payload && m.event.payload.meeting_id === id);

test("an import refines with the model chosen in its form, not the service's default", { skip: noEngine, timeout: scaled(300000) }, async () => {
  const folder = fs.mkdtempSync(path.join(require("node:os").tmpdir(), "murlex-import-model-"));
  const file = writeToneWav(path.join(folder, "standup.wav"), 2);
  // The synthetic Parakeet (it runs) and a Qwen3 that would not load: the default for mixed
  // languages in a Chinese interface is Qwen3, the user picks Parakeet.
  const service = await startService({
    env: OFFLINE,
    natives: { "dialog.open": () => ({ canceled: false, filePaths: [file] }) },
    prepare: (dataDir) => { installModels(dataDir); placeModel(dataDir, QWEN3); },
  });
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "zh" } });
    await page.click("#import-recording");
    await page.waitForFunction(() => document.querySelector("#meeting-form")?.dataset.mode === "import");
    await page.click("#meeting-form .import-choose");
    await page.waitForSelector("#meeting-form .import-file:not([hidden])");
    await choose(page, "meeting-language", "auto");
    assert.equal(await fieldValue(page, "refined-model"), QWEN3);
    await choose(page, "refined-model", RECOGNITION_ID);
    await page.fill('#meeting-form input[name="title"]', "Standup");
    await page.click("#meeting-form .prepare-submit");
    await page.waitForSelector("#detail-view.active");
    const [imported] = sentOn(service, "meeting.import");
    assert.equal(imported.refined_model_id, RECOGNITION_ID);
    const meeting = (await service.request("meeting.list", {})).find((item) => item.title === "Standup");
    assert.ok(meeting, "the imported meeting is stored");
    // The refinement that follows names the chosen model and the service transcribes with it.
    await until(() => eventsOf(service, "refinement.ready", meeting.id).length || eventsOf(service, "refinement.cancelled", meeting.id).length
      || sentOn(service, "meeting.refine").length && service.host.events.some((m) => m.event.type === "model.required"), "the refinement ended");
    const [refine] = sentOn(service, "meeting.refine");
    assert.equal(refine.meeting_id, meeting.id);
    assert.equal(refine.refined_model_id, RECOGNITION_ID);
    assert.equal(eventsOf(service, "refinement.ready", meeting.id).length, 1);
    const record = await service.request("meeting.get", { meeting_id: meeting.id });
    assert.equal(record.transcript_model_id, RECOGNITION_ID);
    assert.equal(record.refined_model_id, RECOGNITION_ID);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test("a refinement started without picking a model asks for the model its menu shows", { timeout: scaled(240000) }, async () => {
  const service = await startService({
    env: OFFLINE,
    prepare: (dataDir) => seedMeeting(dataDir, { id: "m1", title: "Mixed", language: "auto", segments: [{ start_ms: 0, end_ms: 1000, text: "你好 hello" }], audio: { mic: signal([[1, 0.5]]) } }),
  });
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "ko" } });
    await page.click('.library-panel .meeting-row[data-meeting-id="m1"] .meeting-row-heading');
    await page.waitForSelector("#detail-view.active .detail-reading");
    await page.waitForFunction(() => currentMeetingDetail && currentMeetingDetail.id === "m1");
    await page.click("#detail-view [role='tab'][data-detail-document='transcript']");
    await page.click("#detail-view [data-detail-refine-toggle]");
    await page.waitForSelector("#detail-view .detail-refine-menu:not([hidden])");
    assert.equal(await page.inputValue("#detail-view .detail-refine-menu input[name='refine-language']"), "auto");
    const shown = await page.inputValue("#detail-view .detail-refine-menu input[name='refine-model']");
    assert.equal(shown, QWEN3);
    await page.click("#detail-view [data-detail-refine-start]");
    // Nothing is installed: the service asks for the models of the refinement, the one shown first.
    await until(() => service.host.events.some((m) => m.event.type === "model.required" && m.event.payload.task === "meeting.refine"), "the models asked for");
    const [refine] = sentOn(service, "meeting.refine");
    assert.equal(refine.refined_model_id, undefined);
    assert.equal(refine.interface_language, "ko");
    const required = service.host.events.find((m) => m.event.type === "model.required" && m.event.payload.task === "meeting.refine").event.payload;
    assert.equal(required.models[0], shown);
    assert.ok(!required.models.includes(PARAKEET), required.models.join(","));
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});
