// Importing a damaged audio file through the import form against the real control service and
// engine: a file of which almost nothing decodes is refused in the interface language and leaves
// no meeting; a file of which a usable part decodes becomes a meeting of that part, and the user is
// told how much of the file was read.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { recordToasts } = require("../harness/toasts");
const { scaled } = require("../../control/tests/test-time");

// Nothing answers here: the recognition model's download fails, the import keeps its audio.
const OFFLINE = { MURLEX_MODEL_BASE_URL: "http://127.0.0.1:9/" };
const missing = !process.env.MURLEX_ENGINE_BIN && "no engine in this build";

function run(program, args) {
  const result = spawnSync(program, args, { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`${program} ${args.join(" ")} failed: ${result.stderr}`);
}

// As the page writes durations: minutes and seconds.
const clock = (ms) => {
  const total = Math.floor(ms / 1000);
  return `${String(Math.floor(total / 60)).padStart(2, "0")}:${String(total % 60).padStart(2, "0")}`;
};

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

test("a damaged MP3 is refused in the interface language, a half-readable one is kept and said to be damaged", { skip: missing, timeout: scaled(240000) }, async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-import-damaged-page-"));
  // A minute of speech as an MP3 that records its frame count, then two damaged copies of it.
  const speech = path.join(folder, "speech.wav");
  run("espeak-ng", ["-w", speech, "Welcome to the weekly review. Today we talk about the budget."]);
  const minute = path.join(folder, "minute.wav");
  run("sox", [speech, minute, "pad", "1", "1", "repeat", "20", "trim", "0", "60"]);
  const whole = path.join(folder, "whole.mp3");
  run("ffmpeg", ["-v", "error", "-i", minute, "-c:a", "libmp3lame", "-b:a", "64k", whole]);
  const sliver = path.join(folder, "sliver.mp3");
  fs.writeFileSync(sliver, fs.readFileSync(whole).subarray(0, 3000));
  const half = path.join(folder, "half.mp3");
  fs.writeFileSync(half, fs.readFileSync(whole).subarray(0, Math.round(fs.statSync(whole).size / 2)));

  const dialog = { next: null };
  const service = await startService({ env: OFFLINE, natives: { "dialog.open": () => ({ canceled: false, filePaths: [dialog.next] }) } });
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "de" } });
    await recordToasts(page);
    const choose = async (file) => {
      dialog.next = file;
      await page.click("#meeting-form .import-choose");
      await page.waitForFunction((name) => document.querySelector("#meeting-form .import-file-name")?.textContent === name, path.basename(file));
    };
    await page.click("#import-recording");
    await page.waitForFunction(() => document.querySelector("#meeting-form")?.dataset.mode === "import");

    // Almost nothing of the file decodes: refused, said in German with the length the file claims.
    await choose(sliver);
    await page.fill('#meeting-form input[name="title"]', "Splitter");
    await page.click("#meeting-form .prepare-submit");
    await page.waitForSelector("#meeting-form .prepare-error:not([hidden])");
    const refusal = "Diese Audiodatei ist beschädigt: Von ihren 01:00 Audio lässt sich fast nichts lesen. Wähle eine andere Datei.";
    assert.equal(await page.textContent("#meeting-form .prepare-error"), refusal);
    assert.ok((await page.evaluate(() => window.__toasts)).includes(refusal));
    assert.equal(await page.textContent("#meeting-form .import-file-name"), "sliver.mp3", "the form keeps the file");
    assert.deepEqual(await service.request("meeting.list", {}), [], "no meeting is made of a sliver");
    const recordings = path.join(service.dataDir, "recordings");
    assert.deepEqual(fs.existsSync(recordings) ? fs.readdirSync(recordings) : [], [], "nothing of it is kept");

    // Half of it decodes: the meeting holds that half, and the page says how much was read.
    await choose(half);
    await page.fill('#meeting-form input[name="title"]', "Halbe Datei");
    await page.click("#meeting-form .prepare-submit");
    await page.waitForSelector("#detail-view.active");
    const [listed] = await service.request("meeting.list", {});
    const stored = await service.request("meeting.get", { meeting_id: listed.id });
    assert.equal(stored.title, "Halbe Datei");
    const { decoded_ms: read, source_duration_ms: length } = stored.import_damaged;
    assert.ok(read > 25000 && read < 35000, `${read} ms read`);
    assert.ok(Math.abs(length - 60000) < 200, `the file claims ${length} ms`);
    assert.ok(Math.abs(stored.duration_ms - read) < 50, "the meeting lasts what was read");
    const kept = `Diese Audiodatei ist beschädigt: Nur ${clock(read)} von ${clock(length)} konnten gelesen werden. Das Meeting enthält den lesbaren Teil.`;
    await page.waitForFunction((text) => window.__toasts.includes(text), kept);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// FFmpeg writes the byte rate of an ADPCM WAV loosely (the sample rate's 16,000 whatever the
// audio): the length such a file claims comes from its frame count, so a whole file is neither
// refused nor said to be damaged.
test("ADPCM WAVs written by FFmpeg import whole: neither refused nor said to be damaged", { skip: missing, timeout: scaled(240000) }, async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-import-adpcm-page-"));
  const files = [
    // By its byte rate this one would last 02:15, so only its first 48 s would seem readable...
    { name: "review.wav", codec: "adpcm_ms", seconds: 48.6 },
    // ...and this one 12.5 s, of which a sliver reads: it was refused.
    { name: "memo.wav", codec: "adpcm_ima_wav", seconds: 4.5 },
  ];
  for (const file of files) {
    run("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", `sine=frequency=440:sample_rate=44100:duration=${file.seconds}`, "-ac", "2",
      "-af", "volume=0.2", "-c:a", file.codec, path.join(folder, file.name)]);
  }
  const dialog = { next: null };
  const service = await startService({ env: OFFLINE, natives: { "dialog.open": () => ({ canceled: false, filePaths: [dialog.next] }) } });
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "en" } });
    await recordToasts(page, { tone: true });
    for (const file of files) {
      await page.click("#import-recording");
      await page.waitForFunction(() => document.querySelector("#meeting-form")?.dataset.mode === "import");
      dialog.next = path.join(folder, file.name);
      await page.click("#meeting-form .import-choose");
      await page.waitForFunction((name) => document.querySelector("#meeting-form .import-file-name")?.textContent === name, file.name);
      await page.fill('#meeting-form input[name="title"]', file.name);
      await page.click("#meeting-form .prepare-submit");
      await page.waitForFunction((title) => document.querySelector("#detail-view.active") && document.querySelector("#detail-view")?.textContent.includes(title), file.name);
      const listed = (await service.request("meeting.list", {})).find((meeting) => meeting.title === file.name);
      assert.ok(listed, `${file.name} became a meeting`);
      const stored = await service.request("meeting.get", { meeting_id: listed.id });
      assert.equal(stored.import_damaged, undefined, `${file.name}: ${JSON.stringify(stored.import_damaged)}`);
      // A block holds about 1,000 frames at 44.1 kHz (23 ms): the whole file is there.
      assert.ok(Math.abs(stored.duration_ms - file.seconds * 1000) < 60, `${file.name} lasts ${stored.duration_ms} ms`);
    }
    const toasts = await page.evaluate(() => window.__toasts);
    assert.ok(!toasts.some((toast) => /damaged/i.test(toast)), JSON.stringify(toasts));
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
