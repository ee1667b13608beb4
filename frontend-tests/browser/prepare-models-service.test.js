// The new-meeting and import forms against the real control service with no recognition model
// installed: which model each language gets, a recording that starts at once and keeps its audio
// while the model downloads (offline here, so the download fails), an import that keeps the file,
// the file dialog in the interface language, and a fresh title for the next meeting.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { launch } = require("../harness/browser");
const { startService, openMainPage, writeToneWav, sentOn } = require("../harness/real-service");
const { choose, fieldValue } = require("../harness/meeting-form");
const { recordToasts } = require("../harness/toasts");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing: noRecording } = require("../../control/tests/recording-helpers");
const { scaled } = require("../../control/tests/test-time");

// Nothing answers here: every model download fails as it does offline.
const OFFLINE = { MURLEX_MODEL_BASE_URL: "http://127.0.0.1:9/" };

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const toastsShown = (page) => page.evaluate(() => window.__toasts.slice());

const badgeOf = (page, value) => page.evaluate((id) => {
  const option = document.querySelector(`#meeting-form [data-flow-select-choice="refined-model"][data-value="${id}"] .flow-select-badge`);
  return option ? option.textContent : "";
}, value);

test("the model follows the interface language: Fun-ASR Nano for Chinese, a model that knows Chinese for mixed languages", async () => {
  const service = await startService({ env: OFFLINE });
  try {
    const cases = [
      // [interface, meeting language first shown, its model, the model recommended for mixed languages]
      ["zh", "zh", "funasr-nano-int8", "qwen3-asr-0.6b-int8"],
      ["en", "auto", "parakeet-tdt-0.6b-v3-int8", "parakeet-tdt-0.6b-v3-int8"],
    ];
    for (const [language, meetingLanguage, model, mixed] of cases) {
      const page = await openMainPage(service, browser, { storage: { "murlex-language": language } });
      await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
      await page.waitForSelector('#meeting-form input[name="refined-model"]', { state: "attached" });
      assert.equal(await fieldValue(page, "meeting-language"), meetingLanguage);
      assert.equal(await fieldValue(page, "refined-model"), model);
      await choose(page, "meeting-language", "auto");
      assert.equal(await fieldValue(page, "refined-model"), mixed);
      assert.notEqual(await badgeOf(page, mixed), "");
      assert.equal(await badgeOf(page, "parakeet-tdt-0.6b-v3-int8") !== "", mixed === "parakeet-tdt-0.6b-v3-int8");
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  } finally {
    await service.close();
  }
});

test("without a model, Quick recording in Chinese records at once in Chinese with Fun-ASR Nano, keeps the audio and says what will happen", { skip: noRecording, timeout: scaled(240000) }, async () => {
  const server = await new SoundServer().start();
  const service = await startService({ env: { ...server.clientEnv(), ...OFFLINE } });
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "zh" } });
    // Quick recording in a Chinese interface with no saved meeting: Chinese, Fun-ASR Nano.
    await recordToasts(page);
    await page.click("#quick-recording");
    await page.waitForFunction(() => window.__toasts.length > 0);
    const [quick] = sentOn(service, "meeting.start");
    assert.equal(quick.language, "zh");
    assert.equal(quick.refined_model_id, "funasr-nano-int8");
    assert.ok((await toastsShown(page)).some((text) => text.startsWith("正在录音。模型下载完成前没有实时字幕")), String(await toastsShown(page)));
    const [live] = await service.request("meeting.list", {});
    assert.equal(live.status, "recording");
    // The download was asked for at once, and offline it fails without taking the meeting along.
    assert.deepEqual(sentOn(service, "models.download").map((body) => body.model_id), ["funasr-nano-int8"]);
    await page.waitForSelector(".model-download-queue", { state: "attached" });
    await page.waitForFunction(() => { const t = MurlexModelLibrary.transfer("funasr-nano-int8"); return t && t.error; });
    assert.ok((await service.request("meeting.list", {})).some((item) => item.id === live.id));
    assert.deepEqual(sentOn(service, "native-audio.start"), [{ meeting_id: live.id }]);
  } finally {
    await service.close();
    await server.stop();
  }
});

test("an import without its model keeps the file as a meeting; the dialog speaks the interface language; the next form has a fresh title", { timeout: scaled(240000) }, async () => {
  const folder = fs.mkdtempSync(path.join(require("node:os").tmpdir(), "murlex-import-page-"));
  const file = writeToneWav(path.join(folder, "interview.wav"), 2);
  const service = await startService({ env: OFFLINE, natives: { "dialog.open": () => ({ canceled: false, filePaths: [file] }) } });
  try {
    for (const [language, title, filter] of [["zh", "导入音频", "音频"], ["en", "Import audio", "Audio"]]) {
      const page = await openMainPage(service, browser, { storage: { "murlex-language": language } });
      await page.click("#import-recording");
      await page.waitForFunction(() => document.querySelector("#meeting-form")?.dataset.mode === "import");
      await page.click("#meeting-form .import-choose");
      await page.waitForSelector("#meeting-form .import-file:not([hidden])");
      const dialog = service.nativeCalls("dialog.open").at(-1).args;
      assert.equal(dialog.title, title);
      assert.equal(dialog.filters[0].name, filter);
      if (language === "zh") { await page.close(); continue; }

      await recordToasts(page);
      await page.fill('#meeting-form input[name="title"]', "Board review");
      await page.click("#meeting-form .prepare-submit");
      await page.waitForSelector("#detail-view.active");
      assert.ok((await toastsShown(page)).some((text) => /^Audio imported\. It will be transcribed automatically/.test(text)), String(await toastsShown(page)));
      const [sent] = sentOn(service, "meeting.import");
      assert.equal(sent.transcribe_later, true);
      const meeting = (await service.request("meeting.list", {})).find((item) => item.title === "Board review");
      assert.ok(meeting, "the imported meeting is stored");
      const record = await service.request("meeting.get", { meeting_id: meeting.id });
      assert.ok(fs.statSync(record.audio.playback.mic).size > 44 + 60000);
      // The transcription waits for the model: a refinement queued for it, and its download asked for.
      await page.waitForFunction((id) => MurlexModelLibrary.pendingTasks().some((task) => task.task === "meeting.refine" && task.payload.meeting_id === id), meeting.id);
      assert.ok(sentOn(service, "models.download").some((body) => body.model_id === "parakeet-tdt-0.6b-v3-int8"));

      // The next import (and new meeting) starts from the default title, not the last one.
      await page.click("#import-recording");
      const fresh = await page.inputValue('#meeting-form input[name="title"]');
      assert.notEqual(fresh, "Board review");
      assert.match(fresh, /^Meeting \d{8}$|\d{8}$/);
      await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
      assert.notEqual(await page.inputValue('#meeting-form input[name="title"]'), "Board review");
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  } finally {
    await service.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
