// Importing a long audio file through the import form against the real control service and
// engine: while the file converts, the submit button names the step and its bar fills with the
// share the engine reports, rising step by step to the end, and the meeting then opens; or the
// import is cancelled from the form and nothing of it stays.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { recordToasts } = require("../harness/toasts");
const { childPids } = require("../../control/tests/recording-helpers");
const { scaled } = require("../../control/tests/test-time");

// Nothing answers here: the recognition model's download fails, the import keeps its audio.
const OFFLINE = { MURLEX_MODEL_BASE_URL: "http://127.0.0.1:9/" };
const missing = !process.env.MURLEX_ENGINE_BIN && "no engine in this build";

function run(program, args) {
  const result = spawnSync(program, args, { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`${program} ${args.join(" ")} failed: ${result.stderr}`);
}

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

test("a long import shows its conversion rising on the submit button's bar, then opens the meeting", { skip: missing, timeout: scaled(240000) }, async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-import-progress-page-"));
  // Twenty minutes of quiet noise as a small MP3.
  const wav = path.join(folder, "long.wav");
  run("sox", ["-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "1200", "pinknoise", "gain", "-30"]);
  const file = path.join(folder, "long.mp3");
  run("ffmpeg", ["-v", "error", "-i", wav, "-c:a", "libmp3lame", "-b:a", "16k", file]);

  const service = await startService({ env: OFFLINE, natives: { "dialog.open": () => ({ canceled: false, filePaths: [file] }) } });
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "en" } });
    await page.click("#import-recording");
    await page.waitForFunction(() => document.querySelector("#meeting-form")?.dataset.mode === "import");
    await page.click("#meeting-form .import-choose");
    await page.waitForFunction(() => document.querySelector("#meeting-form .import-file-name")?.textContent === "long.mp3");
    await page.fill('#meeting-form input[name="title"]', "Long import");
    // Every state of the button's label and bar, as the user sees them.
    await page.evaluate(() => {
      window.__seen = [];
      const button = document.querySelector("#meeting-form .prepare-submit");
      const note = () => {
        const bar = button.querySelector(".prepare-submit-progress");
        const label = button.querySelector(".prepare-submit-label");
        if (!label) return;
        const state = { label: label.textContent, bar: bar && !bar.hidden ? Number(bar.getAttribute("aria-valuenow")) : null,
          width: bar && !bar.hidden ? bar.firstElementChild.style.width : null };
        const last = window.__seen[window.__seen.length - 1];
        if (!last || last.label !== state.label || last.bar !== state.bar) window.__seen.push(state);
      };
      new MutationObserver(note).observe(button, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await page.click("#meeting-form .prepare-submit");
    await page.waitForSelector("#detail-view.active", { timeout: scaled(180000) });

    const seen = await page.evaluate(() => window.__seen);
    const converting = seen.filter((state) => state.label.startsWith("Converting audio"));
    assert.ok(converting.length >= 10, `the conversion moved in ${converting.length} steps: ${JSON.stringify(seen)}`);
    for (const state of converting) {
      assert.equal(state.label, `Converting audio ${state.bar}%`);
      assert.equal(state.width, `${state.bar}%`);
    }
    const values = converting.map((state) => state.bar);
    assert.ok(values.every((value, i) => i === 0 || value > values[i - 1]), `the bar only rises: ${values}`);
    assert.equal(values[0], 0);
    assert.equal(values.at(-1), 100);

    const [listed] = await service.request("meeting.list", {});
    assert.equal(listed.title, "Long import");
    assert.ok(Math.abs(listed.duration_ms - 1200000) < 1000, `${listed.duration_ms} ms stored`);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// The engine process of `parent` that holds `file` open.
function engineReading(parent, file) {
  return childPids(parent, "murlex-engine").find((pid) => {
    try {
      return fs.readdirSync(`/proc/${pid}/fd`).some((fd) => { try { return fs.readlinkSync(`/proc/${pid}/fd/${fd}`) === file; } catch (_) { return false; } });
    } catch (_) { return false; }
  });
}

test("a half-hour import is cancelled from its page: the converter ends, nothing is kept, the form is ready again", { skip: missing, timeout: scaled(240000) }, async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-import-cancel-page-"));
  const file = path.join(folder, "half-hour.mp3");
  run("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=8000:duration=1800", "-af", "volume=0.03",
    "-c:a", "libmp3lame", "-b:a", "16k", file]);

  const service = await startService({ env: OFFLINE, natives: { "dialog.open": () => ({ canceled: false, filePaths: [file] }) } });
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "en" } });
    await recordToasts(page, { tone: true });
    await page.click("#import-recording");
    await page.waitForFunction(() => document.querySelector("#meeting-form")?.dataset.mode === "import");
    assert.equal(await page.isVisible("#meeting-form .prepare-cancel-import"), false, "nothing to cancel before the import");
    await page.click("#meeting-form .import-choose");
    await page.waitForFunction(() => document.querySelector("#meeting-form .import-file-name")?.textContent === "half-hour.mp3");
    await page.click("#meeting-form .prepare-submit");
    await page.waitForFunction(() => /^Converting audio \d+%$/.test(document.querySelector("#meeting-form .prepare-submit-label")?.textContent || ""));
    // The converter is held (SIGSTOP) while it reads the file, so the cancel meets the conversion
    // however fast the machine.
    const servicePid = service.host.child.pid;
    let converter;
    for (let i = 0; i < 3000 && !converter; i += 1) {
      converter = engineReading(servicePid, file);
      if (!converter) await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.ok(converter, "the conversion runs in an engine that reads the file");
    process.kill(converter, "SIGSTOP");

    assert.equal(await page.textContent("#meeting-form .prepare-cancel-import"), "Cancel import");
    await page.click("#meeting-form .prepare-cancel-import");
    await page.waitForFunction(() => document.querySelector("#meeting-form .prepare-submit")?.textContent === "Import recording");
    assert.ok((await page.evaluate(() => window.__toasts)).includes("info: Import cancelled. Nothing was kept."), JSON.stringify(await page.evaluate(() => window.__toasts)));
    assert.equal(await page.isVisible("#meeting-form .prepare-cancel-import"), false);
    assert.equal(await page.isHidden("#meeting-form .prepare-error"), true, "a cancel is no failure");
    assert.equal(await page.textContent("#meeting-form .import-file-name"), "half-hour.mp3", "the file stays chosen for another try");
    assert.equal(await page.isEnabled("#meeting-form .prepare-submit"), true);

    let alive = true;
    try { process.kill(converter, 0); } catch (_) { alive = false; }
    assert.equal(alive, false, "the converter was ended");
    assert.deepEqual(await service.request("meeting.list", {}), []);
    const recordings = path.join(service.dataDir, "recordings");
    assert.deepEqual(fs.existsSync(recordings) ? fs.readdirSync(recordings) : [], []);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
