// The desktop companion in the real host with the real control service: a recording state
// published for the main window and the main window minimized make the service create the
// capsule window; the capsule page loads and reads the state; a click on its product mark goes
// capsule -> service -> main page -> service -> capsule. The floating caption window opens and
// a caption update from the main window's channel is drawn in it. The recording shortcut pressed
// on the X server reaches the main page as a quick recording.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { runHost } = require("./host-run");
const { grab, until, settledShot, drawnShot, mainPageShown, windowAt, findWindow } = require("./page-driver");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const fromHost = (entries) => entries.filter((e) => e.from === "host" && e.message && typeof e.message === "object");
const eventsOf = (entries, type) => fromService(entries).filter((e) => e.message.event && e.message.event.type === type);

function changedShare(a, b) {
  let changed = 0;
  for (let i = 0; i < a.length; i += 3) {
    if (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]) > 60) changed += 1;
  }
  return changed / (a.length / 3);
}

const waitFor = (readEntries, test, what, timeout = 60000) => until(() => test(readEntries()), { timeout, what });

test("capsule created and linked to the main page; a caption update reaches the caption window", { timeout: scaled(200000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-desktop-host-"));
  const injectFile = path.join(work, "inject.jsonl");
  const sendFile = path.join(work, "send.jsonl");
  const toService = (message) => fs.appendFileSync(sendFile, JSON.stringify(message) + "\n");
  let nativeId = 0;
  async function bounds(label, readEntries) {
    const id = `tap-bounds-${nativeId += 1}`;
    fs.appendFileSync(injectFile, JSON.stringify({ native: id, method: "window.getBounds", args: { label } }) + "\n");
    const reply = await waitFor(readEntries, (seen) => fromHost(seen).find((e) => e.message.native === id), `${label} bounds`);
    assert.ok(reply.message.result, JSON.stringify(reply.message));
    return reply.message.result;
  }
  try {
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 110000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TAP_SEND: sendFile },
      until: (seen) => eventsOf(seen, "app.maintenance").length > 0,
      whenReady: async ({ display, readEntries }) => {
        // The main page publishes "idle" while it starts: once it is up and still, publish a recording.
        await mainPageShown(display);
        toService({ id: "tap-publish", label: "main", channel: "desktop.publish", payload: {
          ready: true, phase: "recording", meetingId: "m-host", title: "Host capsule", elapsed: 65, level: 0.4, canPause: true,
          locale: "en", theme: "light", captions: [{ id: "s1", time: "00:01", text: "hello world", translation: "", draft: false }],
          notes: "", suggestion: null, aiEnabled: false, aiBusy: false, error: "", captionNotice: "" } });
        await waitFor(readEntries, (seen) => fromService(seen).find((e) => e.message.id === "tap-publish"), "the publish reply");
        toService({ host: "window.minimize", label: "main" });

        const create = await waitFor(readEntries, (seen) => fromService(seen).find((e) => e.message.method === "window.create"
          && e.message.args && e.message.args.label === "recording-capsule"), "the capsule window");
        const stateRequest = await waitFor(readEntries, (seen) => fromHost(seen).find((e) => e.message.label === "recording-capsule"
          && e.message.channel === "desktop.state"), "the capsule page's state request");
        const stateReply = await waitFor(readEntries, (seen) => fromService(seen).find((e) => e.message.id === stateRequest.message.id), "the state reply");

        // A click on the product mark: capsule -> service -> main page -> service -> capsule.
        const capsule = await bounds("recording-capsule", readEntries);
        // Drawn, not still: while recording, the capsule's clock counts on by itself every second.
        await drawnShot(display, { x: capsule.x, y: capsule.y, width: capsule.width, height: capsule.height }, { still: false, what: "the capsule" });
        // The capsule's window as the X server has it, on top before its click brings the main
        // window back: the pill's size (344 x 80), no taller.
        const capsuleWindow = windowAt(display, capsule.x + capsule.width / 2, capsule.y + capsule.height / 2);
        execFileSync("xdotool", ["mousemove", String(Math.round(capsule.x + 41)), String(Math.round(capsule.y + 40)), "click", "1"],
          { env: { ...process.env, DISPLAY: display } });
        const action = await waitFor(readEntries, (seen) => fromHost(seen).find((e) => e.message.label === "recording-capsule"
          && e.message.channel === "desktop.action"), "the capsule's action");
        const relayed = await waitFor(readEntries, (seen) => eventsOf(seen, "desktop.action")[0], "the relayed action");
        const complete = await waitFor(readEntries, (seen) => fromHost(seen).find((e) => e.message.label === "main"
          && e.message.channel === "desktop.complete"), "the main page's answer");
        const answered = await waitFor(readEntries, (seen) => fromService(seen).find((e) => e.message.id === action.message.id), "the capsule's reply");

        const main = findWindow(display);

        // The floating caption: opened for the main window, then one committed line.
        toService({ id: "tap-caption-show", label: "main", channel: "floating-caption.show", payload: {} });
        await waitFor(readEntries, (seen) => fromHost(seen).find((e) => e.message.host === "window.loaded" && e.message.label === "floating-caption"), "the caption page");
        const first = await waitFor(readEntries, (seen) => eventsOf(seen, "floating-caption:update")[0], "the first caption state");
        const area = await bounds("floating-caption", readEntries);
        const region = { x: Math.round(area.x), y: Math.round(area.y), width: Math.round(area.width), height: Math.round(area.height) };
        const before = await settledShot(display, { region, what: "the caption window" });
        const line = "MMMM WWWW ".repeat(24);
        toService({ id: "tap-caption-update", label: "main", channel: "floating-caption.update",
          payload: { segmentId: "s1", text: line, isRefined: true, updateFinalized: true, clearCurrentIfMatch: true, locale: "en" } });
        const update = await waitFor(readEntries, (seen) => eventsOf(seen, "floating-caption:update").find((e) => e.message.event.payload.lastFinalized.text === line), "the caption update");
        const share = await until(() => {
          const now = changedShare(before, grab(display, region));
          return now >= 0.02 && now;
        }, { timeout: 60000, every: 250, what: "the caption window to draw the update" }).catch(() => changedShare(before, grab(display, region)));

        // The default recording shortcut, pressed on the X server: the service asks the main page
        // for a quick recording.
        // Pressed only once the host has answered the registration: the key is grabbed by then.
        const register = await waitFor(readEntries, (seen) => fromService(seen).find((e) => e.message.method === "shortcut.register"
          && e.message.args && e.message.args.accelerator === "Alt+CommandOrControl+R"), "the shortcut registration");
        const registered = await waitFor(readEntries, (seen) => fromHost(seen).find((e) => e.message.native === register.message.native
          && ("result" in e.message || "error" in e.message)), "the host's answer to the shortcut registration");
        assert.equal(registered.message.result, true, JSON.stringify(registered.message));
        execFileSync("xdotool", ["key", "alt+ctrl+r"], { env: { ...process.env, DISPLAY: display } });
        const shortcut = await waitFor(readEntries, (seen) => fromHost(seen).find((e) => e.message.host === "shortcut"), "the shortcut notification");
        const quick = await waitFor(readEntries, (seen) => eventsOf(seen, "desktop.action").find((e) => e.message.event.payload.action === "quick"), "the quick recording action");
        const quickAnswer = await waitFor(readEntries, (seen) => fromHost(seen).find((e) => e.message.channel === "desktop.complete"
          && e.message.payload.requestId === quick.message.event.payload.requestId), "the main page's answer to the quick recording");
        return { create, stateReply, action, relayed, complete, answered, first, update, share, shortcut, quick, quickAnswer, capsule, capsuleWindow, main, caption: area };
      },
    });
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-4000)}`);
    const { create, stateReply, action, relayed, complete, answered, first, update, share, shortcut, quick, quickAnswer, capsule, capsuleWindow, main, caption } = ready;
    assert.equal(create.message.args.alwaysOnTop, true);
    assert.deepEqual([capsule.width, capsule.height], [344, 80], `the capsule's bounds ${JSON.stringify(capsule)}`);
    assert.deepEqual([capsuleWindow.width, capsuleWindow.height], [344, 80], `the capsule's X window ${JSON.stringify(capsuleWindow)}`);
    // The caption opens clear of the main window's live bar and the menus that unfold above it
    // (the band of 500 px at the window's bottom), inside the screen.
    const band = { top: main.y + main.height - 500, bottom: main.y + main.height, left: main.x, right: main.x + main.width };
    const clear = caption.y >= band.bottom || caption.y + caption.height <= band.top || caption.x >= band.right || caption.x + caption.width <= band.left;
    assert.ok(clear, `the caption ${JSON.stringify(caption)} covers the main window's live band ${JSON.stringify(band)}`);
    assert.ok(caption.x >= 0 && caption.y >= 0 && caption.x + caption.width <= 1280 && caption.y + caption.height <= 1024, JSON.stringify(caption));
    assert.equal(stateReply.message.result.title, "Host capsule", "the capsule page read the published state");
    assert.deepEqual(stateReply.message.result.captions.map((c) => c.text), ["hello world"]);
    assert.equal(action.message.payload.action, "return");
    assert.equal(relayed.message.target, "main");
    assert.equal(complete.message.payload.requestId, relayed.message.event.payload.requestId, "the main page answered the relayed request");
    assert.equal(Object.hasOwn(answered.message, "error"), false, JSON.stringify(answered.message));
    assert.equal(first.message.target, "floating-caption");
    assert.equal(update.message.target, "floating-caption");
    assert.ok(share >= 0.02, `the caption window did not draw the update (changed ${share})`);
    assert.equal(shortcut.message.accelerator, "Alt+CommandOrControl+R");
    assert.equal(quick.message.event.payload.background, true);
    assert.ok(quickAnswer, "the main page answered the quick recording");
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
