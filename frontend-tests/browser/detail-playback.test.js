// The detail's player against the real control service: a recording served like the host serves
// it. Opening a meeting starts its output muted for a moment (so the first Play sounds at once in
// the web view); what the user sees and hears of that is nothing: the player stays paused at
// 00:00, unmuted, and Play, a row's time and the mute button act as always.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { signal, seedMeeting } = require("../../control/tests/processing-helpers");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const SEGMENTS = [
  { id: "s1", start_ms: 0, end_ms: 3000, text: "first row" },
  { id: "s2", start_ms: 4000, end_ms: 7000, text: "second row" },
];

async function withRecording(run) {
  const service = await startService({
    prepare: (dataDir) => seedMeeting(dataDir, { id: "m1", title: "Player", segments: SEGMENTS, audio: { mic: signal([[8, 0.3, 440]]) } }),
  });
  try {
    return await run(service);
  } finally {
    await service.close();
  }
}

async function openMeeting(page) {
  await page.click('.library-panel .meeting-row[data-meeting-id="m1"] .meeting-row-heading');
  await page.waitForSelector("#detail-view.active .detail-reading");
  await page.waitForFunction(() => currentMeetingDetail && currentMeetingDetail.id === "m1");
}

// The player as the user sees it.
const playerView = (page) => page.evaluate(() => ({
  time: document.querySelector("#detail-view .player-current").textContent,
  play: document.querySelector("#detail-view [data-player='play']").getAttribute("aria-label"),
  mute: document.querySelector("#detail-view [data-player='mute']").getAttribute("aria-label"),
  paused: playerAudio.paused,
  muted: playerAudio.muted,
  at: playerAudio.currentTime,
}));

test("an opened recording waits paused at 00:00 and unmuted; Play then plays it, and pausing stops it", async () => {
  await withRecording(async (service) => {
    const page = await openMainPage(service, browser);
    await openMeeting(page);
    // The recording is loaded and its muted start is over.
    await page.waitForFunction(() => playerAudio.readyState >= 1 && !detailPlayback.priming && detailPlayback.primedSrc === playerAudio.getAttribute("src"));
    assert.deepEqual(await playerView(page), { time: "00:00", play: "Play recording", mute: "Mute", paused: true, muted: false, at: 0 });
    assert.equal(await page.evaluate(() => playbackStarted), false);
    assert.equal(await page.isVisible("#toast"), false);
    const asked = service.sent.filter((entry) => entry.channel === "audio.url").map((entry) => entry.payload);
    assert.equal(asked.length, 1);
    assert.match(asked[0], /recordings\/m1\/mic\.wav$/);

    await page.click("#detail-view [data-player='play']");
    await page.waitForFunction(() => !playerAudio.paused && playerAudio.currentTime > 0.2);
    const playing = await playerView(page);
    assert.equal(playing.play, "Pause recording");
    assert.equal(playing.muted, false);
    assert.equal(await page.textContent("#toast .toast-message"), "Playing mixed track");
    await page.click("#detail-view [data-player='play']");
    await page.waitForFunction(() => playerAudio.paused);
    assert.equal((await playerView(page)).play, "Play recording");
    assert.deepEqual(page.errors, []);
  });
});

test("a row's time pressed while the recording is still loading seeks there, and the mute button keeps the user's choice", async () => {
  await withRecording(async (service) => {
    const page = await openMainPage(service, browser);
    await openMeeting(page);
    await page.click("#detail-view [role='tab'][data-detail-document='transcript']");
    // Pressed as soon as the recording has an address, whether or not its muted start is over.
    await page.waitForFunction(() => Boolean(playerAudio.getAttribute("src")));
    await page.click("#detail-view [data-player='mute']");
    await page.click('#detail-view .transcript-segment[data-segment-id="s2"] .segment-time');
    await page.waitForFunction(() => !detailPlayback.priming && playerAudio.readyState >= 1 && Math.abs(playerAudio.currentTime - 4) < 0.01);
    const view = await playerView(page);
    assert.equal(view.muted, true);
    assert.equal(view.mute, "Unmute");
    assert.equal(view.paused, true);
    assert.deepEqual(page.errors, []);
  });
});

// Presses the player's slider at `fraction` of its track, as the user picks a position.
async function pressSlider(page, fraction) {
  const box = await page.locator("#detail-view .player-slider").boundingBox();
  await page.mouse.click(box.x + box.width * fraction, box.y + box.height / 2);
  return page.evaluate(() => Number(document.querySelector("#detail-view .player-slider").value));
}

// A position picked on the slider before the first Play is where Play starts: picked while the
// recording's address is still on its way, while its muted start runs, or once it has loaded.
for (const when of ["before the recording's address arrives", "while the recording loads", "once the recording has loaded"]) {
  test(`a position picked on the slider ${when} is where the first Play starts`, async () => {
    await withRecording(async (service) => {
      let release = () => {};
      const gate = when.startsWith("before") ? new Promise((resolve) => { release = resolve; }) : Promise.resolve();
      const serve = service.host.natives["file.url"];
      service.host.natives["file.url"] = async (args) => { await gate; return serve(args); };
      const page = await openMainPage(service, browser);
      await openMeeting(page);
      if (when.startsWith("before")) {
        await page.waitForFunction(() => !playerAudio.getAttribute("src"));
      } else if (when.startsWith("while")) {
        await page.waitForFunction(() => Boolean(playerAudio.getAttribute("src")));
      } else {
        await page.waitForFunction(() => playerAudio.readyState >= 1 && !detailPlayback.priming && detailPlayback.primedSrc === playerAudio.getAttribute("src"));
      }
      const picked = await pressSlider(page, 0.625);
      assert.ok(picked >= 3 && picked <= 7, `picked ${picked}`);
      // What the user sees at once: the time beside the slider is the picked one.
      assert.equal(await page.textContent("#detail-view .player-current"), `00:0${Math.floor(picked)}`);
      release();
      await page.waitForFunction(() => playerAudio.readyState >= 1 && !detailPlayback.priming && detailPlayback.primedSrc === playerAudio.getAttribute("src"));
      assert.equal(Number(await page.evaluate(() => document.querySelector("#detail-view .player-slider").value)), picked);
      // Exactly there: the muted start that follows loading must not leave it a little further on.
      assert.ok(Math.abs((await playerView(page)).at - picked) <= 0.001, "the recording waits at the picked position");

      await page.click("#detail-view [data-player='play']");
      await page.waitForFunction((at) => !playerAudio.paused && playerAudio.currentTime > at + 0.2, picked);
      const playing = await playerView(page);
      assert.ok(playing.at < picked + 2, `played from ${picked}, now at ${playing.at}`);
      assert.equal(playing.play, "Pause recording");
      assert.deepEqual(page.errors, []);
    });
  });
}
