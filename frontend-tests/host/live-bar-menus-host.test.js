// The live view's translation menu in the real host under Xvfb, with the real control service, the
// audio agent on a private sound server and the engine with the fixture models. The main window
// fills the screen (as a maximized one does) and a meeting is started from the page; the floating
// caption is switched on (a window of its own, always on top, placed by the service); the
// "Translation: Off" button in the control bar is clicked; the menu must open at its button, inside
// the window, at its full size and on top of the notes beside it, and a click in its middle must
// reach the page (not the caption window) and pick a language that the service stores for the meeting.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { SCREEN, fromPage, eventsOf, replyTo, xdotool, pageText, grab, findColour, until, waitFor, settledShot, findWindow, windowAt, topLevelOf, mainPageShown, keepScreen } = require("./page-driver");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const DANGER = [0xcd, 0x30, 0x38]; // the end button's colour
const LINE = [0xe5, 0xe5, 0xe5]; // the border of the bar's secondary buttons
const LANGUAGES = ["zh", "en", "es", "ja", "ko", "fr", "de", "ru"];
const OPTION_HEIGHT = 30; // one row of the list; nine rows ("No translation" and eight languages)

const skip = missing || (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");

const near = (shot, i, [r, g, b], tolerance = 6) => Math.abs(shot[i] - r) <= tolerance && Math.abs(shot[i + 1] - g) <= tolerance && Math.abs(shot[i + 2] - b) <= tolerance;

// The bordered buttons of the control bar left of the end button, left to right: runs of border
// colour along the row where the buttons' top borders lie (a few pixels above the end button's
// centre line, which the bar's buttons share).
function barButtons(shot, end, win) {
  for (let y = end.y - 10; y >= end.y - 24; y -= 1) {
    const runs = [];
    let from = null;
    for (let x = win.x; x < end.x; x += 1) {
      const on = near(shot, (y * SCREEN.width + x) * 3, LINE);
      if (on && from === null) from = x;
      if (!on && from !== null) { if (x - from >= 24) runs.push({ left: from, right: x - 1, top: y }); from = null; }
    }
    if (runs.length >= 2) return runs;
  }
  return [];
}

// The bounding box of the pixels that differ between two shots of the same region.
function changedBox(a, b, region) {
  let box = null;
  for (let y = 0; y < region.height; y += 1) {
    for (let x = 0; x < region.width; x += 1) {
      const i = (y * region.width + x) * 3;
      if (a[i] === b[i] && a[i + 1] === b[i + 1] && a[i + 2] === b[i + 2]) continue;
      const X = region.x + x;
      const Y = region.y + y;
      box = box ? { left: Math.min(box.left, X), right: Math.max(box.right, X), top: Math.min(box.top, Y), bottom: Math.max(box.bottom, Y) }
        : { left: X, right: X, top: Y, bottom: Y };
    }
  }
  return box;
}

test("with the floating caption on, the live translation menu opens at its button, whole and on top, and its option reaches the service", { skip, timeout: scaled(280000) }, async () => {
  const server = await new SoundServer().start();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-live-menus-host-"));
  const sendFile = path.join(work, "send.jsonl");
  try {
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 240000,
      env: { PULSE_SERVER: server.clientEnv().PULSE_SERVER, MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_SEND: sendFile },
      preferences: { "murlex-language": "en" },
      prepare: (dir) => installModels(dir),
      until: (seen) => eventsOf(seen, "app.maintenance").length > 0,
      whenReady: async ({ display, readEntries }) => {
        xdotool(display, "windowsize", "--sync", findWindow(display).id, String(SCREEN.width), String(SCREEN.height));
        const win = findWindow(display);
        const home = await mainPageShown(display, { bounds: win });
        xdotool(display, "windowfocus", "--sync", win.id);
        // The sidebar's first controls: the brand button, then "Start recording"; Enter in the
        // prepare form starts the meeting with its defaults.
        xdotool(display, "key", "--clearmodifiers", "Tab", "Tab", "Return");
        await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "native-audio.prepare" && e.message.payload.preview),
          60000, "the prepare page");
        await settledShot(display, { region: win, from: home, least: 40000, what: "the prepare page" });
        xdotool(display, "key", "--clearmodifiers", "Return");
        const start = await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "meeting.start"), 60000, "meeting.start");
        const started = await waitFor(readEntries, (seen) => replyTo(seen, start), 60000, "the start reply");
        const meetingId = started.message.result.id;
        const capture = await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "native-audio.start"), 60000, "native-audio.start");
        await waitFor(readEntries, (seen) => replyTo(seen, capture), 60000, "the capture to start");

        // The bar: the end button (red), and left of it the floating-caption switch, then the
        // translation switch.
        const end = await until(() => findColour(grab(display), DANGER), { timeout: 60000, every: 250, what: "the end button" });
        const buttons = await until(() => { const found = barButtons(grab(display), end, win); return found.length >= 2 && found; },
          { timeout: 30000, what: "the bar's bordered buttons" });
        // The floating caption switched on by its switch; its window is up before the menu opens.
        const captionSwitch = buttons[0];
        xdotool(display, "mousemove", String(Math.round((captionSwitch.left + captionSwitch.right) / 2)), String(captionSwitch.top + 16), "click", "1");
        await waitFor(readEntries, (seen) => seen.find((e) => e.from === "host" && e.message && e.message.host === "window.loaded" && e.message.label === "floating-caption"),
          60000, "the caption window");
        const toggle = buttons[1];
        const at = { x: Math.round((toggle.left + toggle.right) / 2), y: toggle.top + 16 };
        xdotool(display, "mousemove", String(at.x), String(at.y));
        // Everything above the bar and below the header (its clock runs), as it was before the click.
        const region = { x: win.x, y: win.y + 120, width: win.width, height: toggle.top - 2 - (win.y + 120) };
        const before = await settledShot(display, { region, what: "the live view before the click" });
        xdotool(display, "click", "1");
        const after = await settledShot(display, { region, from: before, least: 400, what: "the translation menu" });
        const box = changedBox(before, after, region);
        const kept = keepScreen(display, "translation-menu");
        // Then a click in the middle of what opened picks the option drawn there.
        const middle = { x: Math.round((box.left + box.right) / 2), y: Math.round((box.top + box.bottom) / 2) };
        // The window the X server delivers that click to: the main window, not the caption's.
        const under = windowAt(display, middle.x, middle.y);
        xdotool(display, "mousemove", String(middle.x), String(middle.y), "click", "1");
        assert.equal(under && under.id, topLevelOf(display, win.id), `the click in the menu goes to window ${JSON.stringify(under)}, not the main window ${JSON.stringify(win)} (screen: ${kept})`);
        const request = await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "meeting.reconfigure"), 30000,
          `meeting.reconfigure (menu drawn at ${JSON.stringify(box)}, screen: ${kept})`);
        const answered = await waitFor(readEntries, (seen) => replyTo(seen, request), 60000, "the reconfigure reply");
        fs.appendFileSync(sendFile, JSON.stringify({ id: "tap-get-1", label: "main", channel: "meeting.get", payload: { meeting_id: meetingId } }) + "\n");
        const stored = await waitFor(readEntries, (seen) => seen.find((e) => e.from === "service" && e.message && e.message.id === "tap-get-1"), 30000, "meeting.get");
        const shown = await until(async () => { const text = await pageText(display).catch(() => ""); return text.includes("Translation: On") && text; },
          { timeout: 30000, what: "the switch to read on" }).catch(() => "");
        return { win, toggle, box, request: request.message.payload, answered: answered.message, stored: stored.message.result, meetingId, shown, kept };
      },
    });
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-3000)}`);
    const { win, toggle, box, request, answered, stored, meetingId, shown, kept } = ready;
    const where = `menu at ${JSON.stringify(box)}, button at ${JSON.stringify(toggle)}, screen ${kept}`;
    // Inside the window, at its button (just above it, from its left edge), and at its full size:
    // nine rows of options, or as many as the room above the bar holds at the most.
    assert.ok(box.left >= win.x && box.right < win.x + win.width && box.top >= win.y, where);
    assert.ok(box.bottom >= toggle.top - 40, `the menu ends just above its button: ${where}`);
    assert.ok(Math.abs(box.left - toggle.left) <= 40, `the menu starts at its button's left edge: ${where}`);
    assert.ok(box.bottom - box.top >= 8 * OPTION_HEIGHT - 20, `the menu shows its rows: ${where}`);
    assert.ok(box.right - box.left >= 150, where);
    // The click in its middle landed on one of its languages, which the service stored.
    assert.equal(request.meeting_id, meetingId);
    assert.ok(LANGUAGES.includes(request.target_language), JSON.stringify(request));
    assert.ok(!Object.hasOwn(answered, "error"), JSON.stringify(answered));
    assert.equal(stored.target_language, request.target_language);
    assert.match(shown, /Translation: On/);
  } finally {
    await server.stop();
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
