// Speakers are offered by the names their rows show, against the real control service: a meeting
// whose diarized rows carry the ids "spk-2", "mic-spk-3" and "system-spk-1" reads "Speaker 2",
// "Local Speaker 3" and "Remote Speaker 1" in its rows and in the "Assign speaker" picker, in the
// interface language; a choice assigns that speaker (by id), and no label becomes a stored name.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MEETING = {
  id: "m-speakers", title: "Two-track review",
  segments: [
    { id: "s1", track: "mic", speaker: "spk-2", text: "We start with the budget." },
    { id: "s2", track: "mic", speaker: "mic-spk-3", text: "The numbers are in." },
    { id: "s3", track: "system", speaker: "system-spk-1", text: "Remote side agrees." },
  ],
};

async function openDetail(page) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${MEETING.id}"]`);
  await page.waitForFunction((id) => activeView === "detail" && currentMeetingDetail && currentMeetingDetail.id === id, MEETING.id);
  await page.click("#detail-tab-transcript");
  await page.waitForSelector('#detail-view article[data-segment-id="s1"]');
}

// Presses the row's "Assign speaker" tool and reads the picker's items.
async function pickerItems(page, segmentId) {
  const row = page.locator(`#detail-view article[data-segment-id="${segmentId}"]`);
  await row.hover();
  await row.locator('[data-segment-action="speaker"]').click();
  await page.waitForSelector("#speaker-picker [data-speaker-choice]");
  return page.$$eval("#speaker-picker [data-speaker-choice]", (buttons) => buttons.map((button) => button.textContent.trim()));
}

test("the assign-speaker picker offers the names the rows show, and a choice assigns that speaker", async () => {
  const service = await startService({ meetings: [MEETING] });
  try {
    const expected = {
      en: ["Speaker 2", "Local Speaker 3", "Remote Speaker 1"],
      zh: ["说话人 2", "本地说话人 3", "远程说话人 1"],
      de: ["Sprecher 2", "Lokaler Sprecher 3", "Entfernter Sprecher 1"],
    };
    for (const [language, names] of Object.entries(expected)) {
      const page = await openMainPage(service, browser, { storage: { "murlex-language": language } });
      await openDetail(page);
      const shown = await page.$$eval("#detail-view article[data-segment-id] .segment-speaker-trigger", (nodes) => nodes.map((node) => node.textContent.trim()));
      assert.deepEqual(shown.map((text) => names.find((name) => text.includes(name))), names, `${language} rows: ${JSON.stringify(shown)}`);
      assert.deepEqual(await pickerItems(page, "s1"), names, language);
      assert.deepEqual(page.errors, []);
      await page.close();
    }

    // Choosing "Remote Speaker 1" for the first row moves it to that speaker; the label is not
    // stored as anyone's name.
    const page = await openMainPage(service, browser);
    await openDetail(page);
    await pickerItems(page, "s1");
    await page.click('#speaker-picker [data-speaker-choice] >> text="Remote Speaker 1"');
    await page.waitForSelector("#speaker-picker", { state: "detached" }).catch(() => page.waitForSelector("#speaker-picker", { state: "hidden" }));
    const stored = await service.request("meeting.get", { meeting_id: MEETING.id });
    const rows = stored.current_segments && stored.current_segments.length ? stored.current_segments : stored.segments;
    assert.equal(rows.find((row) => row.id === "s1").speaker, "system-spk-1");
    const names = [...(stored.speakers || []).map((speaker) => speaker.name), ...rows.map((row) => row.speaker_name)];
    assert.ok(!names.some((name) => /Speaker \d/.test(String(name || ""))), `no label stored as a name: ${JSON.stringify(names)}`);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    await service.close();
  }
});
