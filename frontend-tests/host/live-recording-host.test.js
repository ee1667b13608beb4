// A meeting recorded end to end in the real host under Xvfb: the real control service with the
// audio agent on a private sound server and the engine with Silero and the synthetic recognition
// model ("hello world" on speech). The test works the page as a user does (keyboard and mouse
// through xdotool), reads what the page shows through the clipboard, and checks what was stored.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { fromPage, eventsOf, replyTo, xdotool, pageText, grab, findColour, until, waitFor, settledShot, findWindow, mainPageShown } = require("./page-driver");
const { SoundServer } = require("../../control/tests/sound-server");
const { captureGapMs, missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { readWavInfo } = require("../../control/src/recording/wav");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const DANGER = [0xcd, 0x30, 0x38]; // the end button's colour

const skip = missing || (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");

test("a meeting started from the page is transcribed live, ended from the page and stored", { skip, timeout: scaled(280000) }, async () => {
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
      },
      preferences: { "murlex-language": "en" },
      prepare: (dir) => { dataDir = dir; installModels(dir); },
      until: (seen) => eventsOf(seen, "app.maintenance").length > 0,
      whenReady: async ({ display, readEntries }) => {
        const main = findWindow(display);
        const home = await mainPageShown(display, { bounds: main });
        const win = main.id;
        xdotool(display, "windowfocus", "--sync", win);
        // The sidebar's first controls: the brand button, then "Start recording".
        xdotool(display, "key", "--clearmodifiers", "Tab", "Tab", "Return");
        await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "native-audio.prepare" && e.message.payload.preview),
          60000, "the prepare page's microphone preview");
        // The title has the focus once the page is drawn (it replaces most of the window): Enter
        // starts the meeting with the form's defaults.
        await settledShot(display, { region: main, from: home, least: 40000, what: "the prepare page" });
        xdotool(display, "key", "--clearmodifiers", "Return");
        const start = await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "meeting.start"), 60000, "meeting.start");
        const started = await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "native-audio.start"), 60000, "native-audio.start");
        // The service answers once the capture runs: what is played from then on is recorded.
        await waitFor(readEntries, (seen) => replyTo(seen, started), 60000, "the capture to start");
        await Promise.all([server.play(speech, "micfeed"), server.play(speech, "speakers")]);
        await waitFor(readEntries, (seen) => {
          const tracks = new Set(eventsOf(seen, "transcript.final").map((e) => e.message.event.payload.track));
          return tracks.has("mic") && tracks.has("system");
        }, 60000, "transcript.final on both tracks");
        // The live view shows the title and the recognised words once it has drawn those events.
        let shown = "";
        await until(async () => {
          shown = await pageText(display).catch(() => "");
          return shown.includes(start.message.payload.title) && /\bhello( world)?\b/.test(shown);
        }, { timeout: 60000, every: 250, what: "the transcript on the page" }).catch(() => null);

        // The end button is the red one in the control bar.
        const spot = await until(() => findColour(grab(display), DANGER), { timeout: 60000, every: 250, what: "the end button" }).catch(() => null);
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
    // A long segment is decoded in pieces while it goes on; the fixture model says its words once per piece.
    for (const segment of meeting.segments) assert.match(segment.text, /^hello( world)?( hello( world)?)*$/);
    const recordedMs = stopAudio.at - started.at;
    const slack = recordedMs * 0.01 + captureGapMs(stderr);
    const { mix, ...recorded } = wavs;
    for (const [track, info] of Object.entries(recorded)) {
      assert.deepEqual([info.sampleRate, info.channels, info.bits], [16000, 1, 16]);
      assert.ok(Math.abs(info.durationMs - recordedMs) <= slack, `${track}: ${info.durationMs} ms recorded for ${recordedMs} ms`);
    }
    // The mixed track is the two tracks with the system audio's echo lined up: as long as the
    // longer one, plus the shift applied (at most the default "audio.mix_max_delay_ms", 200 ms).
    assert.ok(mix, "a meeting recorded from both sides has a mixed track");
    assert.deepEqual([mix.sampleRate, mix.channels, mix.bits], [16000, 1, 16]);
    const longest = Math.max(...Object.values(recorded).map((info) => info.durationMs));
    assert.ok(mix.durationMs >= longest && mix.durationMs <= longest + 200, `mix: ${mix.durationMs} ms for tracks of at most ${longest} ms`);
    assert.ok(dataDir);
  } finally {
    await server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
