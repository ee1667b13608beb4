// A meeting recorded from the main page against the real control service and its real workers
// (the audio agent on a private sound server, the engine with the synthetic models), and what
// happens beside it: Settings › Storage asked to move or clear the recordings folder says why it
// cannot while the meeting records, and leaves everything in place; two Ends at once, from the
// tray and from an agent, both join the one end and answer with its outcome.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { spawn } = require("node:child_process");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { until } = require("../harness/settle");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { tempDir } = require("../../control/tests/fake-host");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const CLI = path.join(__dirname, "..", "..", "control", "murlex-cli");
const LIVE_REFUSAL = "A meeting is being recorded. End it before moving or clearing the recordings folder.";

// The agent's command line, as an agent runs it: {code, json}.
function cli(dataDir, args) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [CLI, ...args], { env: { ...process.env, MURLEX_DATA_DIR: dataDir } });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (d) => { stdout += d; });
    child.stderr.on("data", (d) => { stderr += d; });
    child.on("exit", (code) => resolve({ code, stderr, json: (() => { try { return JSON.parse(stdout); } catch (_) { return undefined; } })() }));
  });
}

async function startRecording(page) {
  await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
  await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
  await page.click("#prepare-view .prepare-submit");
  await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: scaled(60000) });
  return page.evaluate(() => String(window.murlexClient.liveMeetingId()));
}

// Runs `press` (a press of the page's controls) and answers the toast it leads to.
async function toastAfter(page, press) {
  await page.evaluate(() => { document.getElementById("toast").hidden = true; });
  await press();
  await page.waitForFunction(() => !document.getElementById("toast").hidden && document.querySelector("#toast .toast-message").textContent);
  return page.textContent("#toast .toast-message");
}

test("while a meeting records, Settings › Storage cannot move or clear its folder and says why; two Ends at once, from the tray and an agent, both get the saved end",
  { skip: missing, timeout: scaled(280000) }, async () => {
    const server = await new SoundServer().start();
    const other = tempDir("murlex-other-folder-");
    const service = await startService({
      env: server.clientEnv(),
      prepare: (dir) => { installModels(dir); fs.writeFileSync(path.join(dir, "interface-locale"), "en\n"); },
      natives: { "dialog.open": () => ({ canceled: false, filePaths: [path.join(other, "recordings")] }) },
    });
    try {
      await service.request("agent.settings.save", { enabled: true, permissions: { read: true, infer: true, record: true } });
      const page = await openMainPage(service, browser);
      const id = await startRecording(page);
      const before = await service.request("storage.locations", {});

      // Settings › Storage while recording: the move and the clear are refused in words.
      await page.click('[data-view-target="settings"]');
      await page.click("[data-settings-nav='storage']");
      await page.waitForSelector("#settings-modal [data-storage-choose='recordings']:not([disabled])");
      assert.equal(await toastAfter(page, () => page.click("#settings-modal [data-storage-choose='recordings']")), LIVE_REFUSAL);
      await page.waitForFunction(() => !document.querySelector("#settings-modal [data-storage-choose='recordings']").disabled);
      assert.equal(await toastAfter(page, async () => {
        await page.click("#settings-modal [data-storage-clear='meetings']");
        await page.click("[data-confirm-accept]");
      }), LIVE_REFUSAL);
      // Nothing moved or went: the folders, the live meeting and its recording.
      const after = await service.request("storage.locations", {});
      assert.deepEqual([after.recordings, after.models], [before.recordings, before.models]);
      assert.equal(fs.existsSync(path.join(other, "recordings")), false);
      assert.ok(fs.existsSync(path.join(before.recordings, id, "mic.wav")));
      assert.equal((await service.request("meeting.get", { meeting_id: id })).status, "recording");
      assert.equal(await page.evaluate(() => meetingActive), true);

      // Two Ends at once: the tray's, held where the page asks the service to save the meeting, and
      // an agent's meanwhile. Both join the one end and hear it saved.
      const errorsBefore = service.host.stderr.length;
      await page.evaluate(() => {
        window.__endActions = 0;
        window.addEventListener("murlex:event", (event) => { if (event.detail.type === "desktop.action") window.__endActions += 1; });
      });
      const raw = service.host.raw.bind(service.host);
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      let saving;
      const savingAsked = new Promise((resolve) => { saving = resolve; });
      service.host.raw = async (channel, payload, label) => {
        if (channel === "meeting.stop") { saving(); await held; }
        return raw(channel, payload, label);
      };
      service.host.notify("tray.click", { id: "stop" });
      await savingAsked;
      const agentRun = cli(service.dataDir, ["record", "stop"]);
      await page.waitForFunction(() => window.__endActions >= 2, null, { timeout: scaled(60000) });
      release();
      const agent = await agentRun;
      assert.equal(agent.code, 0, agent.stderr);
      assert.equal(agent.json.state, "stopped");
      assert.equal(agent.json.meeting_id, id);
      const completions = () => service.sent.filter((e) => e.channel === "desktop.complete").map((e) => e.payload);
      await until(() => completions().length >= 2, "the page's answers to both Ends");
      for (const answer of completions()) assert.equal(answer.error, undefined, JSON.stringify(answer));
      assert.doesNotMatch(service.host.stderr.slice(errorsBefore), /stopping failed/);
      // Saved once; the page shows the saved meeting.
      const stopped = service.host.events.filter((m) => m.event.type === "meeting.stopped").map((m) => m.event.payload.meeting.id);
      assert.deepEqual(stopped, [id]);
      const saved = await service.request("meeting.get", { meeting_id: id });
      assert.equal(saved.status, "recorded");
      await page.waitForFunction(() => !meetingActive && activeView === "detail");
      assert.notEqual(await page.textContent("#toast .toast-message"), "Recording is still saving. Try quitting again shortly.");
    } finally {
      await service.close();
      await server.stop();
      fs.rmSync(other, { recursive: true, force: true });
    }
  });
