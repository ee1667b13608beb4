// A meeting recorded end to end in the real host under Xvfb: the real control service with the
// audio agent on a private sound server and the engine with Silero and the synthetic recognition
// model ("hello world" on speech). The test works the page as a user does (keyboard and mouse
// through xdotool), reads what the page shows through the clipboard, and checks what was stored.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFile, execFileSync } = require("node:child_process");
const { promisify } = require("node:util");
const { runHost } = require("./host-run");
const { SoundServer } = require("../../control/tests/sound-server");
const { captureGapMs, missing, recognitionModel } = require("../../control/tests/recording-helpers");
const { readWavInfo } = require("../../control/src/recording/wav");

const TAP = path.join(__dirname, "control-tap.js");
const STUB = path.join(__dirname, "..", "..", "control", "tests", "recording-models-stub.js");
const SCREEN = { width: 1280, height: 1024 };
const DANGER = [0xcd, 0x30, 0x38]; // the end button's colour
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const fromPage = (entries) => entries.filter((e) => e.from === "host" && e.message && e.message.channel);
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const eventsOf = (entries, type) => fromService(entries).filter((e) => e.message.event && e.message.event.type === type);
const replyTo = (entries, request) => fromService(entries).find((e) => e.message.id === request.message.id && Object.hasOwn(e.message, "result"));

const skip = missing || (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");

function xdotool(display, ...args) {
  return execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: 10000 });
}

// The text of the page as a user would select it: select all, read the X primary selection.
async function pageText(display) {
  xdotool(display, "key", "--clearmodifiers", "ctrl+a");
  const script = [
    "import tkinter",
    "r = tkinter.Tk()",
    "r.withdraw()",
    "for selection in ('PRIMARY',):",
    "    for kind in ('UTF8_STRING', 'STRING'):",
    "        try:",
    "            print(r.selection_get(selection=selection, type=kind))",
    "            raise SystemExit(0)",
    "        except tkinter.TclError:",
    "            pass",
    "raise SystemExit('nothing selected')",
  ].join("\n");
  // Asynchronously: the host answers the selection request from its main loop, which must not
  // block on a full standard-error pipe while this process waits.
  return promisify(execFile)("python3", ["-c", script], { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: 20000 })
    .then(({ stdout }) => stdout);
}

function grab(display) {
  return execFileSync("ffmpeg", ["-loglevel", "error", "-f", "x11grab", "-video_size", `${SCREEN.width}x${SCREEN.height}`,
    "-i", display, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"], { maxBuffer: 64 << 20 });
}

// Centre of the pixels of one colour in the lower half of the screen (the live view's control bar).
function findColour(shot, [r, g, b]) {
  let sx = 0;
  let sy = 0;
  let n = 0;
  for (let y = SCREEN.height / 2; y < SCREEN.height; y += 1) {
    for (let x = 0; x < SCREEN.width; x += 1) {
      const i = (y * SCREEN.width + x) * 3;
      if (Math.abs(shot[i] - r) < 12 && Math.abs(shot[i + 1] - g) < 12 && Math.abs(shot[i + 2] - b) < 12) { sx += x; sy += y; n += 1; }
    }
  }
  return n > 200 ? { x: Math.round(sx / n), y: Math.round(sy / n) } : null;
}

async function waitFor(readEntries, predicate, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const found = predicate(readEntries());
    if (found) return found;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

test("a meeting started from the page is transcribed live, ended from the page and stored", { skip, timeout: 280000 }, async () => {
  const server = await new SoundServer().start();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-live-host-"));
  let dataDir;
  try {
    const speech = server.speech("speech.wav", "Hello world. This is the weekly meeting of the team, and today we talk about the plans for the next quarter.");
    const { code, entries, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 240000,
      env: {
        // Only the server's address: the host's own desktop (icon themes, data folders) stays as it is.
        PULSE_SERVER: server.clientEnv().PULSE_SERVER,
        MURLEX_CONTROL_ENTRY: TAP,
        NODE_OPTIONS: `--require ${STUB}`,
        MURLEX_TEST_RECOGNITION_MODEL: JSON.stringify(recognitionModel()),
      },
      preferences: { "murlex-language": "en" },
      prepare: (dir) => { dataDir = dir; },
      until: (seen) => eventsOf(seen, "app.maintenance").length > 0,
      whenReady: async ({ display, readEntries }) => {
        await sleep(1500);
        const win = xdotool(display, "search", "--onlyvisible", "--name", "^Murlex$").trim().split("\n")[0];
        xdotool(display, "windowfocus", "--sync", win);
        // The sidebar's first controls: the brand button, then "Start recording".
        xdotool(display, "key", "--clearmodifiers", "Tab", "Tab", "Return");
        await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "native-audio.prepare" && e.message.payload.preview),
          30000, "the prepare page's microphone preview");
        // The title has the focus: Enter starts the meeting with the form's defaults.
        await sleep(500);
        xdotool(display, "key", "--clearmodifiers", "Return");
        const start = await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "meeting.start"), 30000, "meeting.start");
        const started = await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "native-audio.start"), 60000, "native-audio.start");
        await sleep(800);
        await Promise.all([server.play(speech, "micfeed"), server.play(speech, "speakers")]);
        await waitFor(readEntries, (seen) => {
          const tracks = new Set(eventsOf(seen, "transcript.final").map((e) => e.message.event.payload.track));
          return tracks.has("mic") && tracks.has("system");
        }, 60000, "transcript.final on both tracks");
        await sleep(1000);
        const shown = await pageText(display);

        // The end button is the red one in the control bar.
        let spot = null;
        for (let i = 0; i < 20 && !spot; i += 1) {
          spot = findColour(grab(display), DANGER);
          if (!spot) await sleep(250);
        }
        assert.ok(spot, "the end button is on the screen");
        xdotool(display, "mousemove", String(spot.x), String(spot.y), "click", "1");
        const stop = await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "meeting.stop"), 30000, "meeting.stop");
        const stopped = await waitFor(readEntries, (seen) => replyTo(seen, stop), 60000, "the stop reply");
        // The page hands over to the meeting's detail.
        await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "meeting.get" && e.at > stopped.at), 30000, "meeting.get after the stop");
        const meeting = stopped.message.result;
        const wavs = Object.fromEntries(Object.entries(meeting.audio.playback).map(([track, file]) => [track, readWavInfo(file)]));
        const stopAudio = fromPage(readEntries()).find((e) => e.message.channel === "native-audio.stop" && e.at > started.at);
        return { start, started, stopAudio, shown, meeting, wavs };
      },
    });
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-3000)}`);
    const { start, started, stopAudio, shown, meeting, wavs } = ready;

    assert.deepEqual(start.message.payload.audio_tracks, ["mic", "system"]);
    assert.match(start.message.payload.title, /^Meeting \d{8}$/);
    // The live view showed the title and the recognised speech.
    assert.ok(shown.includes(start.message.payload.title), shown.slice(0, 2000));
    // (The fixture model hears "hello" or "hello world" depending on where the VAD cuts, as the
    // stored segments below allow.)
    assert.match(shown, /\bhello( world)?\b/, shown.slice(0, 2000));

    // The stored meeting: segments of both tracks, WAVs as long as the recording.
    assert.equal(meeting.status, "recorded");
    assert.deepEqual([...new Set(meeting.segments.map((s) => s.track))].sort(), ["mic", "system"]);
    for (const segment of meeting.segments) assert.match(segment.text, /^hello( world)?$/);
    const recordedMs = stopAudio.at - started.at;
    const slack = recordedMs * 0.01 + captureGapMs(stderr);
    for (const [track, info] of Object.entries(wavs)) {
      assert.deepEqual([info.sampleRate, info.channels, info.bits], [16000, 1, 16]);
      assert.ok(Math.abs(info.durationMs - recordedMs) <= slack, `${track}: ${info.durationMs} ms recorded for ${recordedMs} ms`);
    }
    assert.ok(dataDir);
  } finally {
    await server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
