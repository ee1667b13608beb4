// The interface language switched on the open app, against the real control service: nothing
// drawn before the switch keeps the old language (the settings navigation's label, a meeting's
// participants, live transcript rows of a recording under way, the line still being heard), and a
// speaker id of another spelling than "spk-N" is named as a speaker, never shown raw.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { switchLanguage } = require("../harness/interface-language");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");
const { translate } = require("../../frontend/i18n-data.js");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// Ids as diarization and imported transcripts spell them.
const MEETING = {
  id: "m1", title: "Roadmap", notes: "",
  segments: [
    { id: "s1", start_ms: 0, end_ms: 2000, speaker: "spk-1", text: "we ship in May" },
    { id: "s2", start_ms: 2000, end_ms: 4000, speaker: "SPEAKER_02", text: "agreed" },
    { id: "s3", start_ms: 4000, end_ms: 6000, speaker: "speaker-3", text: "fine" },
  ],
  data: { duration_ms: 6000, language: "en" },
};

test("after a language switch the settings navigation and a meeting's participants speak the new language, and no speaker id is shown raw", async () => {
  const service = await startService({ meetings: [MEETING] });
  try {
    const page = await openMainPage(service, browser);
    const openMeeting = async () => {
      await page.click('.library-panel .meeting-row[data-meeting-id="m1"] .meeting-row-heading');
      await page.waitForFunction(() => activeView === "detail" && !pageTransition && currentMeetingDetail && currentMeetingDetail.id === "m1");
    };
    const participants = async () => {
      await page.click("#detail-view [data-participants-toggle]");
      await page.waitForSelector("#detail-view .participants-popover:not([hidden])");
      const shown = await page.evaluate(() => ({
        label: document.querySelector("#detail-view .participants-label").textContent,
        people: Array.from(document.querySelectorAll("#detail-view .participants-popover .participant-trigger")).map((node) => node.textContent.trim()),
      }));
      await page.keyboard.press("Escape");
      return shown;
    };
    await openMeeting();
    const before = await participants();
    assert.equal(before.label, `${translate("参会人", "en")} (3)`);
    assert.deepEqual(before.people, ["Speaker 1", "Speaker 2", "Speaker 3"]);

    await switchLanguage(page, "de");
    await page.click(".window-actions [data-view-target='settings']");
    await page.waitForFunction(() => activeView === "settings" && !pageTransition);
    assert.equal(await page.getAttribute("#settings-view .settings-nav", "aria-label"), translate("设置", "de"));
    await page.click("[data-settings-nav-back]");
    await page.waitForFunction(() => activeView !== "settings" && !pageTransition);
    await openMeeting();
    const after = await participants();
    assert.equal(after.label, `${translate("参会人", "de")} (3)`);
    assert.deepEqual(after.people, [1, 2, 3].map((n) => translate("说话人 {n}", "de").replace("{n}", String(n))));
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});

test("live transcript rows drawn before a language switch take the new language's labels", { skip: missing, timeout: scaled(300000) }, async () => {
  const server = await new SoundServer().start();
  const service = await startService({ env: server.clientEnv(), prepare: (dataDir) => installModels(dataDir) });
  try {
    const page = await openMainPage(service, browser);
    await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
    await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
    await page.click("#prepare-view .prepare-submit");
    await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
    const speech = server.speech("speech.wav", "Hello world. This is the weekly meeting of the team.");
    const row = page.locator("#live-view .live-rows .transcript-segment[data-segment-id]").first();
    for (let round = 0; round < 3 && !(await row.count()); round += 1) {
      await server.play(speech, "micfeed");
      await row.waitFor({ timeout: scaled(30000) }).catch(() => {});
    }
    await row.waitFor({ timeout: scaled(1000) });
    const both = await page.evaluate(() => Boolean(window.murlexClient.state.inputs?.mic && window.murlexClient.state.inputs?.system));
    const key = both ? "本地说话人" : "说话人";
    assert.equal((await row.locator(".segment-speaker").textContent()).trim(), translate(key, "en"));

    await switchLanguage(page, "de");
    await page.click('[data-view-target="live"]');
    await page.waitForFunction(() => activeView === "live" && !pageTransition);
    const labels = await page.evaluate(() => Array.from(document.querySelectorAll("#live-view .live-rows .transcript-segment[data-segment-id] .segment-speaker"))
      .map((node) => node.textContent.trim()));
    assert.ok(labels.length >= 1);
    assert.deepEqual([...new Set(labels)], [translate(key, "de")]);
    // A line still being heard (a draft) names its speaker as the row it becomes will.
    const draftLabel = async () => {
      for (let round = 0; round < 3; round += 1) {
        const played = server.play(speech, "micfeed");
        const seen = await page.waitForFunction(() => {
          const label = document.querySelector("#live-view .live-rows .transcript-segment.is-draft .segment-speaker");
          return label ? label.textContent.trim() : null;
        }, null, { timeout: scaled(30000) }).then((handle) => handle.jsonValue()).catch(() => null);
        await played;
        if (seen) return seen;
      }
      return null;
    };
    assert.equal(await draftLabel(), translate(key, "de"));
    assert.equal(await page.evaluate(() => meetingActive), true);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
  }
});
