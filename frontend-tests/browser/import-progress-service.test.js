// Importing a long audio file through the import form against the real control service and
// engine: while the file converts, the submit button names the step and its bar fills with the
// share the engine reports, rising step by step to the end, and the meeting then opens.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");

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

test("a long import shows its conversion rising on the submit button's bar, then opens the meeting", { skip: missing, timeout: 240000 }, async () => {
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
    await page.waitForSelector("#detail-view.active", { timeout: 180000 });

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
