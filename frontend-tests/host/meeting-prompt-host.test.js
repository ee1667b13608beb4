// The meeting prompt in the real host with the real control service, on an X server without a
// compositing manager (as on a bare X session): its window cannot be see-through there, so the
// page's clear ground must be painted, never left to show what the unblended pixels hold (black),
// and the window must be the size asked for (a taller one is a block of that ground over the desktop).
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { until, drawnShot, mainPageShown, windowAt } = require("./page-driver");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const fromHost = (entries) => entries.filter((e) => e.from === "host" && e.message && typeof e.message === "object");
const eventsOf = (entries, type) => fromService(entries).filter((e) => e.message.event && e.message.event.type === type);
const waitFor = (readEntries, test, what, timeout = 60000) => until(() => test(readEntries()), { timeout, what });

test("the meeting prompt is drawn at its size, on its theme's ground where no compositor runs", { timeout: scaled(200000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-prompt-host-"));
  const injectFile = path.join(work, "inject.jsonl");
  try {
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 110000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TAP_SEND: path.join(work, "send.jsonl") },
      until: (seen) => eventsOf(seen, "app.maintenance").length > 0,
      whenReady: async ({ display, readEntries }) => {
        await mainPageShown(display);
        // The window the service opens when it hears a meeting application (see offerMeeting).
        const bounds = { x: 860, y: 40, width: 380, height: 170 };
        fs.appendFileSync(injectFile, JSON.stringify({ native: "tap-prompt", method: "window.create",
          args: { label: "meeting-prompt", ...bounds, visible: true, resizable: false, alwaysOnTop: true, transparent: true } }) + "\n");
        const created = await waitFor(readEntries, (seen) => fromHost(seen).find((e) => e.message.native === "tap-prompt"), "the prompt window");
        const asked = await waitFor(readEntries, (seen) => fromHost(seen).find((e) => e.message.label === "meeting-prompt"
          && e.message.channel === "desktop.meeting-prompt"), "the prompt page's state request");
        const answered = await waitFor(readEntries, (seen) => fromService(seen).find((e) => e.message.id === asked.message.id), "the state reply");
        // Drawn and still: the card is on the screen.
        const shot = await drawnShot(display, bounds, { what: "the meeting prompt" });
        const pixel = (x, y) => Array.from(shot.subarray((y * bounds.width + x) * 3, (y * bounds.width + x) * 3 + 3));
        // Inside the card's 8 px margin: the four corners and the middle of the top edge.
        const margin = [pixel(3, 3), pixel(bounds.width - 4, 3), pixel(3, bounds.height - 4), pixel(bounds.width - 4, bounds.height - 4),
          pixel(bounds.width / 2, 2)];
        // The window the X server has at the card's middle: the prompt's, at its size.
        const window = windowAt(display, bounds.x + bounds.width / 2, bounds.y + bounds.height / 2);
        return { created, answered, margin, window };
      },
    });
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-4000)}`);
    const { created, answered, margin, window } = ready;
    assert.equal(created.message.result, true, JSON.stringify(created.message));
    assert.deepEqual([window.x, window.y, window.width, window.height], [860, 40, 380, 170], "the prompt window at its place and size");
    // Around the card: the overlay colour of the page's theme (styles.css), not black; the card's
    // shadow may tint it by a few levels.
    const overlay = answered.message.result.theme === "dark" ? [23, 23, 23] : [255, 255, 255];
    const near = margin.every((rgb) => rgb.every((v, i) => Math.abs(v - overlay[i]) <= 12));
    assert.ok(near, `the ground around the card is ${JSON.stringify(margin)}, not the overlay colour ${overlay}`);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
