// A service killed (SIGKILL) while it recognises an imported file, after its conversion: the next
// start recovers the meeting with its whole audio, and the page says that an import was cut short,
// in the interface language, and not that a recording stopped.
const test = require("node:test");
const fs = require("node:fs");
const path = require("node:path");
const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { until } = require("../harness/settle");
const recordingHelpers = require("../../control/tests/recording-helpers");
const { tempDir } = require("../../control/tests/fake-host");
const { scaled } = require("../../control/tests/test-time");

const { missing, childPids, gone } = recordingHelpers;

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

test("an import killed while it is recognised: the next start names the recovered meeting as an interrupted import", { skip: missing, timeout: scaled(300000) }, async () => {
  const dir = tempDir("murlex-import-recovery-");
  // Ten minutes of a quiet tone at a low rate: cheap to make, long enough to be recognised when the kill comes.
  const source = path.join(dir, "long.mp3");
  const made = spawnSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=8000:duration=600", "-af", "volume=0.03",
    "-c:a", "libmp3lame", "-b:a", "16k", source], { encoding: "utf8" });
  assert.equal(made.status, 0, made.stderr);
  let killed = null;
  const service = await startService({
    // The first service imports the file and is killed once recognition has begun; the page's
    // service starts on the same data folder.
    prepare: async (dataDir) => {
      const first = recordingHelpers.startService(null, { dataDir, natives: { "dialog.open": () => ({ canceled: false, filePaths: [source] }) } });
      await first.request("meeting.select-audio", {});
      first.request("meeting.import", { title: "Quarterly review", language: "en", path: "selected-by-desktop" }).catch(() => {});
      const progress = await first.waitFor((line) => line.event && line.event.type === "import.progress"
        && line.event.payload.stage === "正在转写", scaled(120000));
      const engines = childPids(first.child.pid, "murlex-engine");
      first.child.kill("SIGKILL");
      assert.equal((await first.exited).signal, "SIGKILL");
      await until(() => engines.every(gone), "the killed service's engines to end", scaled(60000));
      killed = { id: progress.event.payload.meeting_id, file: path.join(dataDir, "recordings", progress.event.payload.meeting_id, "mic.wav") };
      killed.size = fs.statSync(killed.file).size;
    },
  });
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "de" } });
    const card = page.locator("#task-cards .recovered-meeting");
    await card.waitFor({ timeout: scaled(120000) });
    assert.deepEqual(await card.evaluate((node) => ({
      heading: node.querySelector("strong").textContent, body: node.querySelector("p").textContent, role: node.getAttribute("role"),
    })), {
      heading: "Murlex wurde beim Importieren einer Audiodatei unerwartet beendet",
      body: "Das importierte Meeting „Quarterly review“ wurde mit seinem gesamten Audio wiederhergestellt.",
      role: "status",
    });

    // What the service announced and stored: the imported meeting, finished, with the audio the conversion wrote.
    const announced = service.host.lines.find((line) => line.event && line.event.type === "app.maintenance"
      && line.event.payload.recoverable.length).event.payload.recoverable;
    assert.deepEqual(announced.map((meeting) => [meeting.id, meeting.source]), [[killed.id, "import"]]);
    const record = await service.request("meeting.get", { meeting_id: killed.id });
    assert.equal(record.status, "recorded");
    assert.equal(record.recovered, true);
    assert.equal(fs.statSync(killed.file).size, killed.size);
    assert.ok(record.duration_ms > 590000, `the whole ten minutes: ${record.duration_ms} ms`);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
