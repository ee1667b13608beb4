// A stored meeting opened and played back in the real host with the real control service: the
// page asks "meeting.get" and "audio.url", the host serves the recording from its loopback
// address, the audio reaches a private sound server, the player moves while it plays and stands
// still once paused. The page is driven from the keyboard (xdotool); how many Tab presses reach
// the meeting row and the play button is measured on the same pages in Chromium first.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const http = require("node:http");
const { execFileSync } = require("node:child_process");
const { runHost } = require("./host-run");
const { grab, changedPixels, changedBox, waitFor, settledShot, findWindow, mainPageShown } = require("./page-driver");
const { openStore } = require("../../control/src/store/db");
const { bindRecords } = require("../../control/src/recording/records");
const { SoundServer, available } = require("../../control/tests/sound-server");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const SCREEN = { width: 1280, height: 1024 };
const MEETING = "m-playback";
// Long enough that the recording is still playing at the second press however long the steps
// between the presses take on a busy machine (it plays to its end otherwise, pausing by itself).
const SECONDS = Math.round(scaled(30000) / 1000);
const fromPage = (entries) => entries.filter((e) => e.from === "host" && e.message && e.message.channel);
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const replyTo = (entries, request) => fromService(entries).find((e) => e.message.id === request.id && Object.hasOwn(e.message, "result"));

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

// The meeting as the recording leaves it: a finished row, its segments and mic.wav in its folder.
function seedMeeting(dataDir) {
  const folder = path.join(dataDir, "recordings", MEETING);
  fs.mkdirSync(folder, { recursive: true });
  const mic = path.join(folder, "mic.wav");
  fs.writeFileSync(mic, toneWav(SECONDS));
  const store = openStore(dataDir);
  try {
    const records = bindRecords(store.db);
    const now = Date.now();
    records.create({ id: MEETING, title: "Playback fixture", created_at: now, started_at: now, status: "recorded", source: "record",
      language: "en", workspace_id: null, folder, updated_at: now, data: { audio_files: { mic }, audio_tracks: ["mic"] } });
    records.update(MEETING, { status: "recorded", ended_at: now + SECONDS * 1000, duration_ms: SECONDS * 1000 });
    for (let i = 0; i < 6; i += 1) {
      records.addSegment(MEETING, { id: `seg-${i}`, track: "mic", start_ms: i * 5000, end_ms: i * 5000 + 4500, text: `Row ${i} of the fixture`, speaker: "" });
    }
    return { mic, record: records.full(MEETING), list: records.record(MEETING) };
  } finally {
    store.close();
  }
}

// Tab presses from the library search field (Ctrl+K) to the meeting row, and from the row (after
// Enter opened the meeting) to the play button, on the same page in Chromium with the same data.
async function measureKeyPlan(record, list) {
  const { launch } = require("../harness/browser");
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
    await page.close();
    return { toRow, toPlay };
  } finally {
    await browser.close();
  }
}

function xdotool(display, ...args) {
  return execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: 10000 });
}

// Key presses at a typing pace (80 ms apart).
function keys(display, ...names) {
  xdotool(display, "key", "--clearmodifiers", "--delay", "80", ...names);
}

// Loudness of what the sound server's speakers played from a byte offset on (8 kHz mono s16le).
function speakersRms(file, from) {
  const data = fs.readFileSync(file).subarray(from);
  let sum = 0;
  const count = Math.floor(data.length / 2);
  for (let i = 0; i < count; i += 1) { const v = data.readInt16LE(i * 2); sum += v * v; }
  return count ? Math.sqrt(sum / count) : 0;
}

function fetchRange(url, range) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers: { Range: range } }, (response) => {
      const chunks = [];
      response.on("data", (chunk) => chunks.push(chunk));
      response.on("end", () => resolve({ status: response.statusCode, body: Buffer.concat(chunks) }));
    }).on("error", reject);
  });
}

// The shot with `area` (screen coordinates) painted black.
function blank(shot, area) {
  const left = Math.max(0, area.x);
  const right = Math.min(SCREEN.width, area.x + area.width);
  for (let y = Math.max(0, area.y); y < Math.min(SCREEN.height, area.y + area.height); y += 1) {
    shot.fill(0, (y * SCREEN.width + left) * 3, (y * SCREEN.width + right) * 3);
  }
  return shot;
}

const missing = available() || (fs.existsSync(process.env.MURLEX_CHROMIUM || "/usr/bin/chromium") ? null : "chromium is not installed");

test("a stored meeting opens and plays its recording in the real host", { timeout: scaled(540000), ...(missing ? { skip: missing } : {}) }, async () => {
  const seedDir = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-playback-seed-"));
  const sound = await new SoundServer().start();
  const injectFile = path.join(seedDir, "inject.jsonl");
  try {
    // Same record shape for the measuring page as the service will send.
    const sample = seedMeeting(seedDir);
    const plan = await measureKeyPlan(sample.record, sample.list);
    const monitor = path.join(sound.dir, "speakers.monitor.keep");
    let mic;
    let micHead;
    const { code, entries, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 240000,
      // Only the server's address: the sound server's own XDG folders hold no GSettings schemas,
      // without which the web engine's network process aborts.
      env: { PULSE_SERVER: sound.clientEnv().PULSE_SERVER, MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile,
        ...(process.env.MURLEX_DEBUG_SHOT ? { GST_DEBUG: "2" } : {}) },
      prepare: (dataDir) => { mic = seedMeeting(dataDir).mic; micHead = fs.readFileSync(mic).subarray(0, 44); },
      until: (seen) => fromService(seen).some((e) => e.message.event && e.message.event.type === "app.maintenance"),
      whenReady: async ({ display, readEntries }) => {
        const main = findWindow(display);
        const home = await mainPageShown(display, { bounds: main });
        try { xdotool(display, "windowactivate", "--sync", main.id); } catch (_) { xdotool(display, "windowfocus", "--sync", main.id); }
        keys(display, "ctrl+k", ...Array(plan.toRow).fill("Tab"), "Return");
        const asked = await waitFor(readEntries, (seen) => {
          const request = fromPage(seen).find((e) => e.message.channel === "audio.url");
          return request && replyTo(seen, request.message) && request.message;
        }, 60000, "the recording's address").catch(() => null);
        if (!asked) return { opened: false };
        const url = replyTo(readEntries(), asked).message.result;
        const served = await fetchRange(url, "bytes=0-43");
        // The meeting's detail replaces the library before its play button is reached by Tab.
        await settledShot(display, { region: main, from: home, least: 20000, what: "the meeting's detail" });
        keys(display, ...Array(plan.toPlay).fill("Tab"));
        // MURLEX_DEBUG_SHOT=<file.png>: the screen before the play press, and the host's log beside it.
        if (process.env.MURLEX_DEBUG_SHOT) execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "x11grab", "-video_size", `${SCREEN.width}x${SCREEN.height}`, "-i", display, "-frames:v", "1", process.env.MURLEX_DEBUG_SHOT]);
        // Each press shows a toast at the bottom of the window (centred, 40 px above its edge, at
        // most 520 px wide, its shadow 24 px around and 8 px lower) for 4 s of the page's own clock,
        // which a busy machine can outrun between two screen grabs: its place, down to the window's
        // edge, is left out of the shots instead of being watched. Only the player and the rows are
        // to move.
        const toastArea = { x: main.x + Math.round(main.width / 2) - 320, y: main.y + main.height - 110, width: 640, height: 110 };
        // On a starved machine the two still shots were seen to differ by a shade with nothing on the
        // page moving (edges and corners across the window by 1 to about 30 of 255: the web engine
        // drawing its layers again); the player's time and the rows' marks move by far more, so the
        // shots are compared by what moved by more than that shade.
        const SHADE = 48;
        const shot = () => blank(grab(display), toastArea);
        const pressAndWait = async (phase) => {
          const pressed = readEntries().at(-1).at;
          keys(display, "Return");
          return waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.at > pressed && e.message.channel === "desktop.publish"
            && e.message.payload.meetingId === MEETING && e.message.payload.phase === phase), 60000, `the page to publish "${phase}"`).catch((error) => {
            const since = fromPage(readEntries()).filter((e) => e.message.channel === "desktop.publish" && e.message.payload.meetingId === MEETING)
              .map((e) => `${e.message.payload.phase}@${e.message.payload.elapsed}${e.at > pressed ? "" : " (before the press)"}`);
            throw new Error(`${error.message}; the page published: ${since.slice(-12).join(", ") || "nothing"}`);
          });
        };
        const playing = (seen) => fromPage(seen).filter((e) => e.message.channel === "desktop.publish" && e.message.payload.phase === "playing").at(-1);
        await pressAndWait("playing");
        // Two seconds of the recording played (the page publishes where it is) between the shots.
        const playingFrom = fs.statSync(monitor).size;
        const a = shot();
        const from = playing(readEntries()).message.payload.elapsed;
        await waitFor(readEntries, (seen) => playing(seen).message.payload.elapsed >= from + 2, 60000, "two seconds of playback").catch((error) => {
          // What the page published since the press tells a player that stopped from one never started.
          const since = fromPage(readEntries()).filter((e) => e.message.channel === "desktop.publish" && e.message.payload.meetingId === MEETING)
            .map((e) => `${e.message.payload.phase}@${e.message.payload.elapsed}`);
          throw new Error(`${error.message}; the page published: ${since.slice(-12).join(", ") || "nothing"}`);
        });
        const b = shot();
        const playedRms = speakersRms(monitor, playingFrom);
        await pressAndWait("playback-paused");
        // Paused: the window has come to rest (the button's change drawn), then two of the page's
        // status polls (2 s apart) after the first shot have given it the time to move anything it
        // still would.
        const pausedFrom = fs.statSync(monitor).size;
        await settledShot(display, { region: main, what: "the window after pausing" });
        const c = shot();
        const pausedAt = readEntries().at(-1).at;
        await waitFor(readEntries, (seen) => fromPage(seen).filter((e) => e.at > pausedAt && e.message.channel === "mobile.status").length >= 2,
          60000, "two status polls while paused");
        const d = shot();
        const pausedRms = speakersRms(monitor, pausedFrom);
        // Both still shots kept as pictures when they differ, named in the failure.
        const still = changedPixels(c, d, SHADE);
        const kept = still ? [c, d].map((shotData, index) => {
          const file = path.join(os.tmpdir(), `murlex-playback-${process.pid}-paused-${index + 1}.png`);
          execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", `${SCREEN.width}x${SCREEN.height}`,
            "-i", "pipe:0", "-frames:v", "1", file], { input: shotData });
          return file;
        }) : [];
        return { opened: true, asked, url, served, playedRms, pausedRms, moving: changedPixels(a, b, SHADE), still,
          stillBox: still ? changedBox(c, d, SHADE) : null, kept, window: { x: main.x, y: main.y, width: main.width, height: main.height } };
      },
    });
    if (process.env.MURLEX_DEBUG_SHOT) fs.writeFileSync(`${process.env.MURLEX_DEBUG_SHOT}.log`, stderr);
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-3000)}`);
    assert.ok(ready.opened, `the meeting was not opened from the keyboard (plan ${JSON.stringify(plan)})\n${JSON.stringify(fromPage(entries).map((e) => e.message.channel))}`);
    const get = fromPage(entries).find((e) => e.message.channel === "meeting.get");
    assert.deepEqual(get.message.payload, { meeting_id: MEETING });
    const record = replyTo(entries, get.message).message.result;
    assert.deepEqual(record.audio.tracks.mic, { exists: true, bytes: 44 + SECONDS * 32000, duration_ms: SECONDS * 1000, truncated: false, playable: true });
    assert.equal(ready.asked.payload, mic);
    assert.match(ready.url, /^http:\/\/127\.0\.0\.1:\d+\//);
    assert.equal(ready.served.status, 206);
    assert.deepEqual(ready.served.body, micHead);
    console.log(`played rms ${ready.playedRms.toFixed(0)}, paused rms ${ready.pausedRms.toFixed(0)}, pixels changed while playing ${ready.moving}, after pausing ${ready.still}`);
    assert.ok(ready.playedRms > 500, `the speakers heard nothing while playing (rms ${ready.playedRms})`);
    assert.ok(ready.pausedRms < 50, `the speakers still played after pausing (rms ${ready.pausedRms})`);
    assert.ok(ready.moving > 0, "the player did not move while playing");
    assert.equal(ready.still, 0, `the page kept changing after pausing: ${JSON.stringify(ready.stillBox)} of the window ${JSON.stringify(ready.window)} (${ready.kept.join(", ")})`);
  } finally {
    await sound.stop();
    fs.rmSync(seedDir, { recursive: true, force: true });
  }
});
