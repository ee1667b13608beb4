// The first run in the real host under Xvfb, worked from the keyboard as a user would: a fresh data
// folder opens the first-run flow, its five steps are walked through (the recognition model is
// downloaded from a local server during the set-up step), the flow ends on the main page and a
// first meeting is recorded with the downloaded model on a private sound server.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { runHost } = require("./host-run");
const { SCREEN, fromPage, eventsOf, replyTo, xdotool, grab, changedPixels, inkShare, findColour, until, settledShot, findWindow } = require("./page-driver");
const { SoundServer } = require("../../control/tests/sound-server");
const { startModelServer } = require("../../control/tests/model-server");
const { missing } = require("../../control/tests/recording-helpers");
const { syntheticModels, RECOGNITION_ID } = require("../../control/tests/processing-helpers");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const DANGER = [0xcd, 0x30, 0x38]; // the end button's colour
const asked = (channel, after = -1) => (seen) => fromPage(seen).find((e) => e.message.channel === channel && e.at > after);

const skip = missing || (!process.env.MURLEX_HOST_BIN && "no host in this build");

// Keeps a shot as PNG for a failure message.
function keep(display, name) {
  const file = path.join(os.tmpdir(), `murlex-onboarding-${process.pid}-${name}.png`);
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
    "-video_size", `${SCREEN.width}x${SCREEN.height}`, "-i", "pipe:0", "-frames:v", "1", file], { input: grab(display) });
  return file;
}

// The step's primary button (the footer's last, drawn in the text colour): the lowest, then
// rightmost, solid 8 x 6 block of that colour right of the rail. The page is scrolled to its end
// first, as the longer steps run past the window. `after` (a shot of the step before) is what the
// step on show must differ from first, so that the button of the step being left is not pressed;
// the button is looked for once the page stands still, until it is drawn (enabled). Returns the
// screen as it was when the button was pressed.
const PRIMARY = [0x17, 0x17, 0x17];
function primaryButton(shot) {
  const solid = (x, y) => {
    for (let dy = 0; dy < 6; dy += 1) {
      for (let dx = 0; dx < 8; dx += 1) {
        const i = ((y + dy) * SCREEN.width + x + dx) * 3;
        if (Math.abs(shot[i] - PRIMARY[0]) > 6 || Math.abs(shot[i + 1] - PRIMARY[1]) > 6 || Math.abs(shot[i + 2] - PRIMARY[2]) > 6) return false;
      }
    }
    return true;
  };
  for (let y = SCREEN.height - 7; y >= 0; y -= 2) {
    for (let x = SCREEN.width - 9; x >= Math.round(SCREEN.width * 0.42); x -= 2) {
      if (solid(x, y)) return { x: x + 4, y: y + 3 };
    }
  }
  return null;
}

// The step's primary button once it is drawn: found at the same place in two grabs in a row (some
// steps animate: the level meter, the AI demo). Returns where it is and the last grab.
async function primaryInPlace(display, what) {
  let last = null;
  let shot = null;
  const spot = await until(() => {
    xdotool(display, "mousemove", String(Math.round(SCREEN.width * 0.7)), "300");
    for (let i = 0; i < 12; i += 1) xdotool(display, "click", "5");
    shot = grab(display);
    const found = primaryButton(shot);
    const same = found && last && found.x === last.x && found.y === last.y;
    last = found;
    return same && found;
  }, { timeout: 60000, every: 250, what: `the primary button of ${what}` })
    .catch(() => { throw new Error(`no primary button for ${what} (screen: ${keep(display, `no-primary-${what}`)})`); });
  return { spot, shot };
}

async function clickPrimary(display, what, after) {
  process.stderr.write(`onboarding host test: pressing the primary button of ${what}\n`);
  if (after) {
    await until(() => changedPixels(after, grab(display)) >= 20000, { timeout: 60000, every: 150, what: `the ${what} step` })
      .catch(() => { throw new Error(`no ${what} step (screen: ${keep(display, `no-step-${what}`)})`); });
  }
  const { spot, shot } = await primaryInPlace(display, what);
  xdotool(display, "mousemove", String(spot.x), String(spot.y), "click", "1");
  return shot;
}

function waitFor(readEntries, predicate, timeoutMs, what, display) {
  process.stderr.write(`onboarding host test: waiting for ${what}\n`);
  return until(() => predicate(readEntries()), { timeout: timeoutMs, what }).catch((error) => {
    throw new Error(`${error.message}${display ? ` (screen: ${keep(display, what.replace(/\W+/g, "-"))})` : ""}`);
  });
}

// The recognition model's release archive, made of the fixture transducer.
function recognitionArchive(work) {
  const root = "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8";
  const folder = path.join(work, root);
  fs.mkdirSync(folder, { recursive: true });
  const from = path.join(syntheticModels(), "synthetic-transducer");
  for (const [name, source] of [["encoder.int8.onnx", "encoder.onnx"], ["decoder.int8.onnx", "decoder.onnx"], ["joiner.int8.onnx", "joiner.onnx"], ["tokens.txt", "tokens.txt"]]) {
    fs.copyFileSync(path.join(from, source), path.join(folder, name));
  }
  const archive = path.join(work, `${root}.tar.bz2`);
  execFileSync("tar", ["-cjf", archive, "-C", work, root]);
  return { route: `/${RECOGNITION_ID}/${root}.tar.bz2`, body: fs.readFileSync(archive) };
}

test("a fresh data folder walks the first-run flow by keyboard, downloads its model and records a first meeting", { skip, timeout: scaled(560000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-onboarding-host-"));
  const sound = await new SoundServer().start();
  const archive = recognitionArchive(work);
  const models = await startModelServer({ [archive.route]: { body: archive.body } });
  try {
    const speech = sound.speech("speech.wav", "Hello world. This is the first meeting recorded after the set-up of the application.");
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      firstRun: true,
      timeoutMs: 520000,
      env: { PULSE_SERVER: sound.clientEnv().PULSE_SERVER, MURLEX_CONTROL_ENTRY: TAP, MURLEX_MODEL_BASE_URL: models.url },
      until: (seen) => eventsOf(seen, "app.maintenance").length > 0,
      whenReady: async ({ display, readEntries }) => {
        const key = (...keys) => xdotool(display, "key", "--clearmodifiers", ...keys);
        // The first-run page covers the splash (white, with the mark in the middle): its step rail
        // runs down the left side, and its Next button is drawn.
        const main = findWindow(display);
        const rail = { x: main.x + 8, y: main.y + 60, width: 200, height: main.height - 120 };
        await until(() => inkShare(grab(display, rail)) >= 0.005, { timeout: 60000, every: 150, what: "the first-run page" });
        await primaryInPlace(display, "language");
        xdotool(display, "windowfocus", "--sync", main.id);
        // 1. Language by keyboard (English is chosen from the system language): Shift+Tab from the
        // start of the page reaches its last control, Next; Return presses it.
        const language = grab(display);
        key("shift+Tab");
        key("Return");
        // 2. Permissions: Next is enabled once the microphone counts as granted.
        await waitFor(readEntries, asked("permissions.status"), 60000, "the permissions step", display);
        const permissions = await clickPrimary(display, "permissions", language);
        // 3. Models and storage: the recommended model is checked; the download button goes on.
        await waitFor(readEntries, asked("storage.locations"), 60000, "the models and storage step", display);
        const models = await clickPrimary(display, "setup", permissions);
        const setup = await waitFor(readEntries, asked("storage.setup-locations"), 60000, "the folder set-up", display);
        const download = await waitFor(readEntries, asked("models.download"), 60000, "the model download", display);
        // 4. AI features: Next keeps the defaults.
        const ai = await clickPrimary(display, "ai", models);
        const aiSaved = await waitFor(readEntries, asked("ai-assist.config.save"), 60000, "the AI settings save", display);
        // 5. Phone: Get started finishes the flow.
        const phone = await clickPrimary(display, "phone", ai);
        await waitFor(readEntries, (seen) => eventsOf(seen, "model.status").find((e) => e.message.event.payload.model_id === RECOGNITION_ID && e.message.event.payload.status === "ready"),
          60000, "the downloaded model", display);

        // The main page: "Start recording" is the sidebar's second control, Enter starts with the
        // form's defaults.
        const home = await settledShot(display, { from: phone, least: 20000, what: "the main page" });
        key("Tab", "Tab", "Return");
        await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "native-audio.prepare" && e.message.payload.preview && e.at > aiSaved.at),
          60000, "the prepare page's microphone preview", display);
        await settledShot(display, { from: home, least: 40000, what: "the prepare page" });
        key("Return");
        const start = await waitFor(readEntries, asked("meeting.start"), 60000, "meeting.start", display);
        const capture = await waitFor(readEntries, asked("native-audio.start"), 60000, "native-audio.start", display);
        // The service answers once the capture runs: what is played from then on is recorded.
        await waitFor(readEntries, (seen) => replyTo(seen, capture), 60000, "the capture to start", display);
        await Promise.all([sound.play(speech, "micfeed"), sound.play(speech, "speakers")]);
        await waitFor(readEntries, (seen) => eventsOf(seen, "transcript.final").length > 0, 60000, "a final transcript", display);
        const spot = await until(() => findColour(grab(display), DANGER), { timeout: 60000, every: 250, what: "the end button" }).catch(() => null);
        assert.ok(spot, `the end button is on the screen (${keep(display, "no-end-button")})`);
        xdotool(display, "mousemove", String(spot.x), String(spot.y), "click", "1");
        const stop = await waitFor(readEntries, asked("meeting.stop"), 30000, "meeting.stop", display);
        const stopped = await waitFor(readEntries, (seen) => replyTo(seen, stop), 60000, "the stop reply", display);
        return { setup, download, aiSaved, start, meeting: stopped.message.result, entries: readEntries() };
      },
    });
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-3000)}`);
    const { download, start, meeting, entries } = ready;
    // The flow asked for the folders and the recommended model, and stored its end.
    assert.deepEqual(download.message.payload, { model_id: RECOGNITION_ID });
    assert.equal(models.requests.filter((r) => r.path === archive.route).length >= 1, true);
    const pages = fromPage(entries).map((e) => e.message.channel);
    for (const channel of ["summary.config.save", "ai-assist.config.save", "glossary.update"]) assert.ok(pages.includes(channel), channel);
    // The first meeting was recorded with the downloaded model.
    assert.match(start.message.payload.title, /^Meeting \d{8}$/);
    assert.equal(meeting.status, "recorded");
    assert.ok(meeting.segments.length > 0);
    // A long segment is decoded in pieces while it goes on; the fixture model says its words once per piece.
    for (const segment of meeting.segments) assert.match(segment.text, /^hello( world)?( hello( world)?)*$/);
  } finally {
    await models.close();
    await sound.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
