// A short meeting recorded from the main page against the real control service and its real
// workers (the audio agent on a private sound server, the engine with the synthetic models), and
// how the library leads to it: while it records, its row leads back to the live view; once saved,
// to its detail. The mini meeting card stays the way back while another card (a failed download)
// comes to the front of the task stack.
const test = require("node:test");
const assert = require("node:assert/strict");
const http = require("node:http");
const { launch } = require("../harness/browser");
const { startService, openMainPage, startRecordingFromPage } = require("../harness/real-service");
const { unreadable } = require("../harness/readable");
const { until } = require("../harness/settle");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

async function withRecording(run, { env = {}, viewport } = {}) {
  const server = await new SoundServer().start();
  const service = await startService({ env: { ...server.clientEnv(), ...env }, prepare: (dataDir) => installModels(dataDir) });
  try {
    const page = await openMainPage(service, browser, { viewport });
    const { id } = await startRecordingFromPage(service, page, scaled(60000));
    await run({ service, page, id });
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
  }
}

// What the user sees once the live meeting is left for the library.
function shownLive(page) {
  return page.evaluate(() => ({
    view: activeView,
    recording: meetingActive,
    liveActive: document.getElementById("live-view").classList.contains("active"),
    detailActive: document.getElementById("detail-view").classList.contains("active"),
    miniShown: !document.getElementById("mini-meeting").hidden,
  }));
}

const BACK_IN_LIVE = { view: "live", recording: true, liveActive: true, detailActive: false, miniShown: false };

test("during a recording the live meeting's sidebar row, clicked or opened with Enter, returns to the live view; once saved it opens the detail",
  { skip: missing, timeout: scaled(240000) }, async () => {
    await withRecording(async ({ service, page, id }) => {
      const row = `.library-panel .meeting-row[data-meeting-id="${id}"]`;
      const presses = [
        ["click", () => page.click(`${row} .meeting-row-heading`)],
        ["Enter", async () => { await page.focus(row); await page.keyboard.press("Enter"); }],
      ];
      for (const [how, press] of presses) {
        // Home: the live meeting is minimised to the task card.
        await page.click("#all-meetings");
        await page.waitForFunction(() => activeView === "home" && !document.getElementById("mini-meeting").hidden);
        await page.waitForSelector(row);
        await press();
        await page.waitForFunction(() => activeView !== "home");
        assert.deepEqual(await shownLive(page), BACK_IN_LIVE, how);
        assert.equal((await service.request("meeting.get", { meeting_id: id })).status, "recording", how);
      }

      // Ended: the same row now opens the saved meeting.
      await page.click("#live-view .end-button");
      await page.waitForSelector("#detail-view.active", { timeout: scaled(60000) });
      await page.click("#all-meetings");
      await page.waitForFunction(() => activeView === "home");
      await page.click(`${row} .meeting-row-heading`);
      await page.waitForSelector("#detail-view.active");
      assert.equal(await page.evaluate(() => String(currentMeetingDetail.id)), id);
      assert.equal(await page.evaluate(() => meetingActive), false);
    });
  });

// A model host that keeps every request waiting until `refuse()`, which answers those and all later
// ones with 404: the download fails when the test says, in the view the user is in by then.
function startRefusingModelHost() {
  const held = [];
  let refusing = false;
  const answer = (response) => {
    if (response.destroyed) return;
    response.writeHead(404, { "Content-Type": "text/plain" });
    response.end("not found");
  };
  const server = http.createServer((_request, response) => { if (refusing) answer(response); else held.push(response); });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    held,
    refuse() {
      refusing = true;
      held.splice(0).forEach(answer);
    },
    close: () => new Promise((done) => {
      refusing = true;
      held.splice(0).forEach(answer);
      server.close(done);
      server.closeAllConnections();
    }),
  })));
}

// The mini meeting's "Resume meeting": its centre, and what is drawn topmost there.
function resumeControl(page) {
  return page.evaluate(() => {
    const control = document.querySelector('#mini-meeting [data-view-target="live"]');
    if (!control || !control.getClientRects().length) return { shown: false };
    const box = control.getBoundingClientRect();
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    const hit = document.elementFromPoint(x, y);
    return {
      shown: true, x, y, label: control.textContent.trim(),
      topmost: Boolean(hit && control.contains(hit)),
      hit: hit ? `${hit.tagName.toLowerCase()}#${hit.id}.${hit.className}` : "nothing",
    };
  });
}

test("a download that fails while the meeting records in the background: its card is read at once, and Resume meeting beside it returns to the recording in one click",
  { skip: missing, timeout: scaled(300000) }, async () => {
    const host = await startRefusingModelHost();
    try {
      await withRecording(async ({ service, page, id }) => {
        // The user starts a model download from Settings › Models and goes to the meeting library.
        await page.click('[data-view-target="settings"]');
        await page.click('[data-settings-nav="models"]');
        const row = page.locator('.model-library-row[data-model-id="whisper-tiny-int8"]');
        await row.locator('[data-model-action="download"]').click();
        await until(() => host.held.length > 0, "the download asked the model host");
        await page.click("[data-settings-nav-back]");
        await page.waitForFunction(() => activeView === "home" && !document.getElementById("mini-meeting").hidden);

        // The host refuses: the failure arrives in the library.
        host.refuse();
        const card = "#task-cards #model-download-queue";
        await page.waitForSelector(`${card} .model-queue-line.is-failed`, { timeout: scaled(60000) });
        assert.match(await page.textContent(`${card} .model-queue-error`), /download server refused the request/);

        // Twice: with the mini meeting above the failed card (it was there first), then below it
        // (shown again after the live view, with the alert still standing).
        for (const round of ["mini card first", "mini card after the alert"]) {
          assert.deepEqual(await unreadable(page, card), [], `${round}: the failed download reads whole`);
          assert.match(await page.textContent("#desktop-statusbar .task-summary"), / · Task failed$/, round);
          assert.deepEqual(await unreadable(page, "#mini-meeting"), [], `${round}: the mini meeting reads whole`);
          const resume = await resumeControl(page);
          assert.deepEqual([resume.shown, resume.label], [true, "Resume meeting"], round);
          assert.ok(resume.topmost, `${round}: ${resume.hit} is drawn over Resume meeting`);
          await page.mouse.click(resume.x, resume.y);
          await page.waitForFunction(() => activeView === "live");
          assert.deepEqual(await shownLive(page), BACK_IN_LIVE, round);
          assert.equal((await service.request("meeting.get", { meeting_id: id })).status, "recording", round);
          if (round === "mini card first") {
            await page.click("#all-meetings");
            await page.waitForFunction(() => activeView === "home" && !document.getElementById("mini-meeting").hidden);
          }
        }
        await page.click("#live-view .end-button");
        await page.waitForSelector("#detail-view.active", { timeout: scaled(60000) });
      }, { env: { MURLEX_MODEL_BASE_URL: host.url }, viewport: { width: 1200, height: 800 } });
    } finally {
      await host.close();
    }
  });
