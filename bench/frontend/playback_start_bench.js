// Play in the real host with the real control service (WebKitGTK under Xvfb, a private sound
// server): a stored meeting with a 30 s recording is opened from the keyboard, and the time from
// the Play press to the first audible sample on the speakers is measured, for the first Play after
// opening (a few seconds after the recording loaded, as a user reads the page first) and for a
// replay after a pause. The speakers are the sound server's null sink, recorded continuously at
// 8 kHz; the press time is mapped onto that stream. Prints figures only.
//
//   dbus-run-session -- node bench/frontend/playback_start_bench.js <Murlex binary>
//   MURLEX_BENCH_RUNS (default 3), MURLEX_LEGACY_WRITER (legacy_db_writer) as for the host tests.
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const ROOT = path.resolve(__dirname, "../..");
const { runHost } = require(path.join(ROOT, "frontend-tests/host/host-run"));
const { openStore } = require(path.join(ROOT, "control/src/store/db"));
const { bindRecords } = require(path.join(ROOT, "control/src/recording/records"));
const { SoundServer, available } = require(path.join(ROOT, "control/tests/sound-server"));

const RUNS = Number(process.env.MURLEX_BENCH_RUNS || 3);
const hostBinary = process.argv[2];
const TAP = path.join(ROOT, "frontend-tests/host/control-tap.js");
const MEETING = "m-play-bench";
const SECONDS = 30;
const MONITOR_RATE = 8000; // bytes per second / 2 of the speakers' recording (s16le mono)
const LIMIT_MS = 20000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const fromPage = (entries) => entries.filter((e) => e.from === "host" && e.message && e.message.channel);
const replyTo = (entries, request) => entries.find((e) => e.from === "service" && e.message && e.message.id === request.id && Object.hasOwn(e.message, "result"));

function toneWav(seconds) {
  const rate = 16000;
  const samples = rate * seconds;
  const out = Buffer.alloc(44 + samples * 2);
  out.write("RIFF", 0, "ascii"); out.writeUInt32LE(36 + samples * 2, 4); out.write("WAVEfmt ", 8, "ascii");
  out.writeUInt32LE(16, 16); out.writeUInt16LE(1, 20); out.writeUInt16LE(1, 22); out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * 2, 28); out.writeUInt16LE(2, 32); out.writeUInt16LE(16, 34); out.write("data", 36, "ascii");
  out.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i += 1) out.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return out;
}

function seedMeeting(dataDir) {
  const folder = path.join(dataDir, "recordings", MEETING);
  fs.mkdirSync(folder, { recursive: true });
  const mic = path.join(folder, "mic.wav");
  fs.writeFileSync(mic, toneWav(SECONDS));
  const store = openStore(dataDir);
  try {
    const records = bindRecords(store.db);
    const now = Date.now();
    records.create({ id: MEETING, title: "Playback bench", created_at: now, started_at: now, status: "recorded", source: "record",
      language: "en", workspace_id: null, folder, updated_at: now, data: { audio_files: { mic }, audio_tracks: ["mic"] } });
    records.update(MEETING, { status: "recorded", ended_at: now + SECONDS * 1000, duration_ms: SECONDS * 1000 });
    for (let i = 0; i < 6; i += 1) {
      records.addSegment(MEETING, { id: `seg-${i}`, track: "mic", start_ms: i * 5000, end_ms: i * 5000 + 4500, text: `Row ${i}`, speaker: "" });
    }
    return { record: records.full(MEETING), list: records.record(MEETING) };
  } finally {
    store.close();
  }
}

// Tab presses from the library search (Ctrl+K) to the meeting row and from there (after Enter) to
// the play button, counted on the same page in Chromium with the same records.
async function keyPlan(record, list) {
  const { launch } = require(path.join(ROOT, "frontend-tests/harness/browser"));
  const browser = await launch();
  try {
    const page = await browser.open({
      storage: { "murlex-language": "en", "murlex-onboarding-complete": "true" },
      viewport: { width: 1200, height: 900 },
      fixtures: {
        "app.initialize": { result: { models: [], meetings: [list], workspaces: [], speaker_profiles: [], device: { weak: false } } },
        "meeting.get": { result: record },
        "audio.url": { hold: true },
      },
    });
    await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
    await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
    await page.waitForSelector(`.meeting-list .meeting-row[data-meeting-id="${MEETING}"]`);
    await page.keyboard.press("Control+k");
    const count = async (selector) => {
      for (let n = 1; n <= 80; n += 1) {
        await page.keyboard.press("Tab");
        if (await page.evaluate((s) => Boolean(document.activeElement && document.activeElement.matches(s)), selector)) return n;
      }
      throw new Error(`no Tab path to ${selector}`);
    };
    const toRow = await count(`.meeting-row[data-meeting-id="${MEETING}"]`);
    await page.keyboard.press("Enter");
    await page.waitForSelector("#detail-view.active .detail-reading");
    const toPlay = await count("[data-player='play']");
    return { toRow, toPlay };
  } finally {
    await browser.close();
  }
}

function xdotool(display, ...args) {
  return execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: 10000 });
}

function keys(display, ...names) {
  for (const name of names) {
    xdotool(display, "key", "--clearmodifiers", name);
    execFileSync("sleep", ["0.08"]);
  }
}

// The first 10 ms window from byte `from` on whose loudness is clearly above silence, as a byte
// offset, or -1.
function firstSound(file, from) {
  const data = fs.readFileSync(file).subarray(from);
  const window = (MONITOR_RATE / 100) * 2;
  for (let at = 0; at + window <= data.length; at += window) {
    let sum = 0;
    for (let i = 0; i < window; i += 2) { const v = data.readInt16LE(at + i); sum += v * v; }
    if (Math.sqrt(sum / (window / 2)) > 300) return from + at;
  }
  return -1;
}

// Presses Return (focus on Play) and returns the milliseconds until the speakers sound, read on
// the speakers' own stream: the press is at the stream's length when it was made.
async function pressToSound(display, monitor) {
  const pressedAt = fs.statSync(monitor).size;
  const started = Date.now();
  keys(display, "Return");
  while (Date.now() - started < LIMIT_MS) {
    await sleep(20);
    const found = firstSound(monitor, pressedAt - (pressedAt % 2));
    if (found >= 0) return ((found - pressedAt) / (MONITOR_RATE * 2)) * 1000;
  }
  return null;
}

(async () => {
  const missing = available();
  if (missing) { console.log(`Play start in the real host: skipped (${missing})`); return; }
  const seedDir = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-play-bench-"));
  const sample = seedMeeting(seedDir);
  const plan = await keyPlan(sample.record, sample.list);
  fs.rmSync(seedDir, { recursive: true, force: true });
  const first = [];
  const replay = [];
  for (let run = 0; run < RUNS; run += 1) {
    const sound = await new SoundServer().start();
    try {
      const monitor = path.join(sound.dir, "speakers.monitor.keep");
      const { ready } = await runHost({
        hostBinary, timeoutMs: 120000,
        env: { PULSE_SERVER: sound.clientEnv().PULSE_SERVER, MURLEX_CONTROL_ENTRY: TAP },
        prepare: (dataDir) => { seedMeeting(dataDir); },
        until: (seen) => seen.some((e) => e.from === "service" && e.message && e.message.event && e.message.event.type === "app.maintenance"),
        whenReady: async ({ display, readEntries }) => {
          await sleep(1500);
          const window = xdotool(display, "search", "--onlyvisible", "--name", "^Murlex$").trim().split("\n")[0];
          try { xdotool(display, "windowactivate", "--sync", window); } catch (_) { xdotool(display, "windowfocus", "--sync", window); }
          await sleep(300);
          keys(display, "ctrl+k", ...Array(plan.toRow).fill("Tab"), "Return");
          let answered = false;
          for (let i = 0; i < 100 && !answered; i += 1) {
            await sleep(100);
            const request = fromPage(readEntries()).find((e) => e.message.channel === "audio.url");
            answered = Boolean(request && replyTo(readEntries(), request.message));
          }
          if (!answered) return null;
          // A user reads the page for a moment before pressing Play.
          await sleep(1500);
          keys(display, ...Array(plan.toPlay).fill("Tab"));
          const firstMs = await pressToSound(display, monitor);
          await sleep(1500);
          keys(display, "Return"); // pause
          await sleep(1500);
          const replayMs = await pressToSound(display, monitor);
          return { firstMs, replayMs };
        },
      });
      if (!ready) { console.log(`  run ${run + 1}: the meeting did not open`); continue; }
      console.log(`  run ${run + 1}: first Play ${ready.firstMs === null ? `silent after ${LIMIT_MS} ms` : `${ready.firstMs.toFixed(0)} ms`}, `
        + `replay ${ready.replayMs === null ? `silent after ${LIMIT_MS} ms` : `${ready.replayMs.toFixed(0)} ms`}`);
      if (ready.firstMs !== null) first.push(ready.firstMs);
      if (ready.replayMs !== null) replay.push(ready.replayMs);
    } finally {
      await sound.stop();
    }
  }
  const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const show = (values) => (values.length
    ? `median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, max ${Math.max(...values).toFixed(0)}, ${values.length}/${RUNS} sounded)` : "never sounded");
  console.log(`Play press -> first audible sample, real host + real control service (WebKitGTK, Xvfb, private sound server), ${RUNS} runs`);
  console.log(`  first Play after opening the meeting: ${show(first)}`);
  console.log(`  replay after a pause: ${show(replay)}`);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
