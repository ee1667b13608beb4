// The recording capsule while a saved meeting plays back, against the real control service: the
// main window plays the recording and is minimized, the service opens the capsule, and opening the
// capsule's panel (or coming back to its captions tab) shows the line being played.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { until } = require("../harness/settle");
const { signal, seedMeeting } = require("../../control/tests/processing-helpers");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// Forty one-second lines, end to end (a pause anywhere lands in one): far more than the capsule's caption list shows at once.
const SEGMENTS = Array.from({ length: 40 }, (_, i) => ({ id: `s${i + 1}`, start_ms: i * 1000, end_ms: (i + 1) * 1000, text: `line number ${i + 1}` }));

// The current caption row as the capsule shows it: its id and whether it lies inside the visible
// part of the caption list.
const currentCaption = (capsule) => capsule.evaluate(() => {
  const row = document.querySelector("#capsule-caption-list .capsule-caption.is-current");
  if (!row) return null;
  const body = document.getElementById("capsule-captions-body").getBoundingClientRect();
  const box = row.getBoundingClientRect();
  return { id: row.dataset.id, visible: box.top >= body.top - 1 && box.bottom <= body.bottom + 1, scrolled: document.getElementById("capsule-captions-body").scrollTop > 0 };
});

test("opening the capsule during playback shows the played line; so does coming back to the captions tab", async () => {
  const service = await startService({
    prepare: (dataDir) => seedMeeting(dataDir, { id: "m1", title: "Long review", segments: SEGMENTS, audio: { mic: signal([[40, 0.3, 440]]) } }),
  });
  try {
    const page = await openMainPage(service, browser);
    await page.click('.library-panel .meeting-row[data-meeting-id="m1"] .meeting-row-heading');
    await page.waitForFunction(() => currentMeetingDetail && currentMeetingDetail.id === "m1");
    await page.click("#detail-view [role='tab'][data-detail-document='transcript']");
    await page.waitForFunction(() => playerAudio.readyState >= 1 && !detailPlayback.priming && detailPlayback.primedSrc === playerAudio.getAttribute("src"));
    // The 31st line is picked by its time, played, and paused there (on a slow machine playback
    // may have run on a few lines before the pause lands: the line expected is the one paused in).
    await page.click('#detail-view .transcript-segment[data-segment-id="s31"] .segment-time');
    await page.click("#detail-view [data-player='play']");
    await page.waitForFunction(() => !playerAudio.paused && playerAudio.currentTime > 30.1);
    await page.click("#detail-view [data-player='play']");
    await page.waitForFunction(() => playerAudio.paused);
    const pausedAt = await page.evaluate(() => playerAudio.currentTime);
    assert.ok(pausedAt > 30.1 && pausedAt < 39, `paused at ${pausedAt} s`);
    const line = Math.floor(pausedAt) + 1;

    service.host.notify("window.minimize", { label: "main" });
    await until(() => service.nativeCalls("window.create").some((c) => c.args && c.args.label === "recording-capsule"), "the capsule window");
    const capsule = await service.open(browser, { label: "recording-capsule", page: "/recording-capsule.html" });
    await capsule.waitForFunction(() => document.getElementById("capsule-status").textContent === "Paused");
    assert.equal(await capsule.isVisible("#capsule-panel"), false);

    await capsule.click("#capsule-captions");
    await capsule.waitForSelector("#capsule-panel:not([hidden]) #capsule-caption-list .capsule-caption.is-current");
    assert.deepEqual(await currentCaption(capsule), { id: `s${line}`, visible: true, scrolled: true });
    assert.equal(await capsule.textContent("#capsule-caption-list .capsule-caption.is-current .capsule-caption-text"), `line number ${line}`);
    assert.equal(await capsule.isVisible("#capsule-follow"), false);

    // Away on the notes tab the list is scrolled back by hand; the captions tab returns to the line.
    await capsule.click("#capsule-tab-notes");
    await capsule.evaluate(() => { document.getElementById("capsule-captions-body").scrollTop = 0; });
    await capsule.click("#capsule-tab-captions");
    assert.deepEqual(await currentCaption(capsule), { id: `s${line}`, visible: true, scrolled: true });
    assert.deepEqual(page.errors, []);
    assert.deepEqual(capsule.errors, []);
  } finally {
    await service.close();
  }
});
