// The live clock of a recording (the header's timer and the recording capsule's), against the real
// control service and its audio agent on a private sound server, with the pages on Playwright's
// fake clock. A minimized window or a loaded machine delays or drops timer ticks: the clock counts
// from the recorded time the service reports (pauses excluded), never from the ticks it received.
//
// The service runs on real time while the pages' time moves as the test says, so after a pause or
// a resume the page shows the service's own count, which is behind the time the test skipped.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { pageTasks, until } = require("../harness/settle");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// "HH:MM:SS" or "MM:SS" as seconds.
const secondsOf = (text) => String(text).trim().split(":").map(Number).reduce((total, part) => total * 60 + part, 0);
const header = async (page) => secondsOf(await page.textContent("#live-view .live-timer"));

// Time stands still for the page until the test moves it. Stopping it moves the page a second
// ahead of the service's time; a state the service sends meanwhile sets the clock back to the
// service's count, so a count may come out up to that second short.
const BEHIND = 1;
async function freeze(page) {
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await pageTasks(page);
}

// Presses the pause button (time flowing, as a user's click needs) and waits until the page has
// the service's answer.
async function pressPause(service, page, id, paused) {
  await page.clock.resume();
  await page.click("#live-view .pause-button");
  await until(async () => (await service.request("meeting.get", { meeting_id: id })).paused === paused
    && page.evaluate((want) => document.querySelector("#live-view .pause-button").dataset.paused === String(want)
      && !document.querySelector("#live-view .pause-button").disabled, paused), `the meeting ${paused ? "paused" : "resumed"}`);
  await freeze(page);
}

test("skipped ticks lose no time; a pause is not counted; the capsule counts on while the main window publishes nothing", { skip: missing, timeout: scaled(240000) }, async () => {
  const server = await new SoundServer().start();
  const service = await startService({ env: server.clientEnv(), prepare: (dataDir) => installModels(dataDir) });
  try {
    const page = await openMainPage(service, browser, { clock: { time: new Date("2026-03-02T10:00:00Z") } });
    await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
    await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
    await page.click("#prepare-view .prepare-submit");
    await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
    const id = await page.evaluate(() => String(window.murlexClient.liveMeetingId()));

    // Two minutes and five seconds pass with one late tick (a minimized window, a suspended page).
    await freeze(page);
    const before = await header(page);
    await page.clock.fastForward(125000);
    await pageTasks(page);
    const after = await header(page);
    assert.ok(after - before >= 125 - BEHIND && after - before <= 126, `${before} s, then ${after} s after 125 s with one tick`);
    assert.equal(await page.textContent("#live-view .live-timer"), new Date(after * 1000).toISOString().slice(11, 19));

    // Paused: the page shows the recorded time the service reports, and ten minutes later the same.
    await pressPause(service, page, id, true);
    const pausedAt = (await service.request("meeting.get", { meeting_id: id })).elapsed_ms;
    assert.equal(await header(page), Math.floor(pausedAt / 1000));
    await page.clock.fastForward(600000);
    await pageTasks(page);
    assert.equal(await header(page), Math.floor(pausedAt / 1000), "paused time is not counted");

    // Resumed: on from the service's count (the ten paused minutes left out), and on with time.
    await pressPause(service, page, id, false);
    const resumed = await header(page);
    assert.ok(resumed >= Math.floor(pausedAt / 1000) && resumed < Math.floor(pausedAt / 1000) + 30, `${resumed} s after a pause at ${pausedAt} ms`);
    await page.clock.fastForward(30000);
    await pageTasks(page);
    const later = await header(page);
    assert.ok(later - resumed >= 30 - BEHIND && later - resumed <= 31, `${resumed} s, then ${later} s`);

    // The main window minimized: the capsule opens with the published time and counts on by
    // itself, even when the main window publishes nothing more (here it is gone altogether).
    service.host.notify("window.minimize", { label: "main" });
    await page.clock.resume();
    await until(() => service.nativeCalls("window.create").some((call) => call.args && call.args.label === "recording-capsule"), "the capsule window");
    const capsule = await service.open(browser, { label: "recording-capsule", page: "/recording-capsule.html" });
    await capsule.waitForFunction(() => document.getElementById("capsule-status").textContent === "Recording");
    assert.deepEqual(page.errors, []);
    await page.close();
    // A state the main window published just before it closed may still be on its way, and would
    // set the capsule to the count it carried in the middle of the skipped time. A request of the
    // capsule's own is answered after every event the service wrote before it has reached the
    // capsule, so once it is answered nothing more is on its way.
    await capsule.evaluate(() => window.murlex.desktop.state({}));
    await freeze(capsule);
    const shownBefore = secondsOf(await capsule.textContent("#capsule-time"));
    await capsule.clock.fastForward(90000);
    await pageTasks(capsule);
    const shownAfter = secondsOf(await capsule.textContent("#capsule-time"));
    assert.ok(shownAfter - shownBefore >= 90 - BEHIND && shownAfter - shownBefore <= 91, `the capsule showed ${shownBefore} s, then ${shownAfter} s`);
    await capsule.clock.resume();
    assert.deepEqual(capsule.errors, []);
  } finally {
    await service.close();
    await server.stop();
  }
});

// A small work area makes the capsule's panel short, as on a small screen: its captions must still
// show whole rows. Saved, the capsule shows the meeting's length and keeps its captions.
test("the capsule's captions show whole rows, and a saved meeting shows its length and its captions", { skip: missing, timeout: scaled(240000) }, async () => {
  const server = await new SoundServer().start();
  const area = { x: 0, y: 0, width: 1280, height: 300 };
  const service = await startService({ env: server.clientEnv(), natives: { "screen.workArea": () => area }, prepare: (dataDir) => installModels(dataDir) });
  try {
    const page = await openMainPage(service, browser);
    await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
    await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
    await page.click("#prepare-view .prepare-submit");
    await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
    const id = await page.evaluate(() => String(window.murlexClient.liveMeetingId()));
    const speech = server.speech("speech.wav", "Hello world. This is the weekly meeting of the team, and today we talk about the plans for the next quarter.");
    const rows = page.locator("#live-view .live-rows .transcript-segment[data-segment-id]");
    for (let round = 0; round < 6 && (await rows.count()) < 4; round += 1) {
      await server.play(speech, "micfeed");
      await rows.first().waitFor({ timeout: scaled(30000) }).catch(() => {});
    }
    assert.ok((await rows.count()) >= 2, "rows to show");

    service.host.notify("window.minimize", { label: "main" });
    await until(() => service.nativeCalls("window.create").some((call) => call.args && call.args.label === "recording-capsule"), "the capsule window");
    const capsule = await service.open(browser, { label: "recording-capsule", page: "/recording-capsule.html", viewport: { width: 420, height: area.height } });
    await capsule.waitForFunction(() => document.getElementById("capsule-status").textContent === "Recording");
    await capsule.click("#capsule-captions");
    await capsule.waitForFunction(() => !document.getElementById("capsule-panel").hidden);
    await capsule.waitForFunction(() => document.querySelectorAll("#capsule-caption-list > *").length >= 1);
    // Every row is whole in the captions' area or out of it, never cut at its edge.
    const cut = () => capsule.evaluate(() => {
      const body = document.getElementById("capsule-captions-body");
      const style = getComputedStyle(body);
      const box = body.getBoundingClientRect();
      const top = box.top + parseFloat(style.paddingTop) - 0.5;
      const bottom = box.bottom - parseFloat(style.paddingBottom) + 0.5;
      const shown = Array.from(body.querySelectorAll("#capsule-caption-list > *")).map((row) => row.getBoundingClientRect())
        .filter((r) => r.bottom > top + 1 && r.top < bottom - 1);
      return { shown: shown.length, cut: shown.filter((r) => r.top < top || r.bottom > bottom).map((r) => `${Math.round(r.top)}–${Math.round(r.bottom)} in ${Math.round(top)}–${Math.round(bottom)}`) };
    });
    const recording = await cut();
    assert.ok(recording.shown >= 1, "a row is shown");
    assert.deepEqual(recording.cut, []);

    await page.click("#live-view .end-button");
    await capsule.waitForFunction(() => document.getElementById("capsule-status").textContent === "Saved", null, { timeout: scaled(60000) });
    const stored = await service.request("meeting.get", { meeting_id: id });
    assert.ok(stored.duration_ms >= 1000, `${stored.duration_ms} ms stored`);
    assert.equal(secondsOf(await capsule.textContent("#capsule-time")), Math.floor(stored.duration_ms / 1000));
    assert.equal(await capsule.locator("#capsule-caption-empty").isHidden(), true, "the captions stay, no \"Waiting for speech\"");
    assert.ok(await capsule.locator("#capsule-caption-list > *").count() >= 1);
    assert.deepEqual((await cut()).cut, []);
    assert.deepEqual(capsule.errors, []);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
  }
});
