// The desktop companion with a live meeting in the real host: the real control service, the audio
// agent on a private sound server and the engine with the fixture models.
// 1. A meeting started from the page; the main window minimized brings the capsule; its pause
//    button (pressed on the X server) pauses the recording in the service and on the page; a
//    note saved from the capsule lands in the meeting's stored notes and survives ending the
//    meeting from the capsule and the tray at once (both Ends hear the one saved end).
// 2. A player renamed as a meeting application plays sound: the meeting scan offers the prompt
//    window, and its "record" button (pressed on the X server) starts a meeting from the page.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync, spawn } = require("node:child_process");
const { runHost } = require("./host-run");
const { until, settledShot, drawnShot, findWindow, mainPageShown } = require("./page-driver");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const fromHost = (entries) => entries.filter((e) => e.from === "host" && e.message && typeof e.message === "object");
const fromPage = (entries, label = "main") => fromHost(entries).filter((e) => e.message.channel && e.message.label === label);
const eventsOf = (entries, type) => fromService(entries).filter((e) => e.message.event && e.message.event.type === type);
const replyTo = (entries, id) => fromService(entries).find((e) => e.message.id === id && (Object.hasOwn(e.message, "result") || Object.hasOwn(e.message, "error")));

const skip = missing || (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");

function xdotool(display, ...args) {
  return execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: 10000 });
}

const waitFor = (readEntries, predicate, what, timeout = 60000) => until(() => predicate(readEntries()), { timeout, what });

// The X window drawn at the given bounds (the host's windows all carry the product's name).
function windowAt(display, bounds) {
  const ids = xdotool(display, "search", "--onlyvisible", "--name", "Murlex").trim().split("\n").filter(Boolean);
  for (const id of ids) {
    const geometry = Object.fromEntries(xdotool(display, "getwindowgeometry", "--shell", id).trim().split("\n").map((l) => l.split("=")));
    if (Math.abs(Number(geometry.WIDTH) - bounds.width) <= 2 && Math.abs(Number(geometry.HEIGHT) - bounds.height) <= 2
      && Math.abs(Number(geometry.X) - bounds.x) <= 40 && Math.abs(Number(geometry.Y) - bounds.y) <= 40) return id;
  }
  throw new Error(`no window at ${JSON.stringify(bounds)} among ${ids.join(", ")}`);
}

// Runs the host with the real service, agent and engine on a private sound server; `whenReady`
// gets helpers to send requests to the service as a window would and to ask the host for natives.
async function runLiveHost(server, { env = {}, whenReady }) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-desktop-live-"));
  const injectFile = path.join(work, "inject.jsonl");
  const sendFile = path.join(work, "send.jsonl");
  let sent = 0;
  try {
    return await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 200000,
      env: {
        PULSE_SERVER: server.clientEnv().PULSE_SERVER,
        MURLEX_CONTROL_ENTRY: TAP,
        MURLEX_TAP_INJECT: injectFile,
        MURLEX_TAP_SEND: sendFile,
        ...env,
      },
      preferences: { "murlex-language": "en" },
      prepare: (dir) => { installModels(dir); },
      until: (seen) => eventsOf(seen, "app.maintenance").length > 0,
      whenReady: async ({ display, readEntries }) => {
        // A request to the service as the window `label` sends it; resolves with its reply.
        const request = async (label, channel, payload) => {
          const id = `tap-${label}-${sent += 1}`;
          fs.appendFileSync(sendFile, JSON.stringify({ id, label, channel, payload }) + "\n");
          return (await waitFor(readEntries, (seen) => replyTo(seen, id), `the reply to ${channel}`)).message;
        };
        const bounds = async (label) => {
          const id = `tap-native-${sent += 1}`;
          fs.appendFileSync(injectFile, JSON.stringify({ native: id, method: "window.getBounds", args: { label } }) + "\n");
          const reply = await waitFor(readEntries, (seen) => fromHost(seen).find((e) => e.message.native === id), `${label} bounds`);
          assert.ok(reply.message.result, JSON.stringify(reply.message));
          return reply.message.result;
        };
        const toService = (message) => fs.appendFileSync(sendFile, JSON.stringify(message) + "\n");
        return whenReady({ display, readEntries, request, bounds, toService });
      },
    });
  } finally {
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
}

test("the capsule pauses a meeting recorded from the page, and its note lands in the meeting", { skip, timeout: scaled(280000) }, async () => {
  const server = await new SoundServer().start();
  try {
    const { code, stderr, ready } = await runLiveHost(server, {
      whenReady: async ({ display, readEntries, request, bounds, toService }) => {
        const main = findWindow(display);
        const home = await mainPageShown(display, { bounds: main });
        const win = main.id;
        xdotool(display, "windowfocus", "--sync", win);
        // "Start recording" in the sidebar, then Enter in the prepare form starts with its defaults.
        xdotool(display, "key", "--clearmodifiers", "Tab", "Tab", "Return");
        await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "native-audio.prepare" && e.message.payload.preview),
          "the prepare page's microphone preview");
        // The title has the focus once the page is drawn (it replaces most of the window).
        await settledShot(display, { region: main, from: home, least: 40000, what: "the prepare page" });
        xdotool(display, "key", "--clearmodifiers", "Return");
        const start = await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "meeting.start"), "meeting.start");
        const started = await waitFor(readEntries, (seen) => replyTo(seen, start.message.id), "the start reply", 60000);
        assert.ok(started.message.result && started.message.result.id, JSON.stringify(started.message));
        const meetingId = started.message.result.id;
        await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "native-audio.start"), "native-audio.start", 60000);
        // The page publishes the live meeting for the companion windows.
        await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "desktop.publish"
          && e.message.payload.meetingId === meetingId && e.message.payload.phase === "recording"), "the published recording");

        // Minimizing the main window while recording brings the capsule.
        toService({ host: "window.minimize", label: "main" });
        await waitFor(readEntries, (seen) => fromService(seen).find((e) => e.message.method === "window.create"
          && e.message.args && e.message.args.label === "recording-capsule"), "the capsule window");
        const stateRequest = await waitFor(readEntries, (seen) => fromPage(seen, "recording-capsule").find((e) => e.message.channel === "desktop.state"),
          "the capsule page's state request");
        await waitFor(readEntries, (seen) => replyTo(seen, stateRequest.message.id), "the capsule's state");
        const capsule = await bounds("recording-capsule");
        // The capsule shows the recording's clock and level: drawn is all there is to wait for.
        await drawnShot(display, capsule, { still: false, what: "the capsule" });

        // The capsule's pause button by keyboard: its controls are the mark, then pause.
        xdotool(display, "windowfocus", "--sync", windowAt(display, capsule));
        xdotool(display, "key", "--clearmodifiers", "Tab", "Tab", "Return");
        const action = await waitFor(readEntries, (seen) => fromPage(seen, "recording-capsule").find((e) => e.message.channel === "desktop.action"),
          "the capsule's pause");
        const pause = await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "meeting.pause"), "meeting.pause from the page");
        const paused = await waitFor(readEntries, (seen) => replyTo(seen, pause.message.id), "the pause reply");
        const actionReply = await waitFor(readEntries, (seen) => replyTo(seen, action.message.id), "the capsule's reply");
        const published = await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "desktop.publish"
          && e.message.payload.phase === "paused" && e.at > action.at), "the page's paused state");
        const afterPause = await request("main", "meeting.get", { meeting_id: meetingId });

        // A note written in the capsule: read, then saved against what was read.
        const read = await request("recording-capsule", "desktop.action", { action: "read-notes", meetingId });
        const text = "Capsule note: send the plan on Friday";
        const saved = await request("recording-capsule", "desktop.action", { action: "save-notes", meetingId, note: { base: read.result, text } });
        const stored = await request("main", "meeting.get", { meeting_id: meetingId });
        // Ending the meeting from the tray and the capsule at once: the page saves its live notes
        // first, and must not write its own (empty, no notes editor mounted) text over the
        // capsule's note; the second End joins the first and both hear the saved end.
        toService({ host: "tray.click", id: "stop" });
        const stopped = await request("recording-capsule", "desktop.action", { action: "stop", meetingId });
        const ends = await waitFor(readEntries, (seen) => {
          const asked = eventsOf(seen, "desktop.action").map((e) => e.message.event.payload).filter((p) => p.action === "stop").map((p) => p.requestId);
          const answers = fromPage(seen).filter((e) => e.message.channel === "desktop.complete" && asked.includes(e.message.payload.requestId));
          return asked.length === 2 && answers.length === 2 ? answers.map((e) => e.message.payload) : null;
        }, "the page's answers to both Ends");
        const ended = await request("main", "meeting.get", { meeting_id: meetingId });
        const stoppedEvents = eventsOf(readEntries(), "meeting.stopped").length;
        return { meetingId, action, pause, paused, actionReply, published, afterPause, read, saved, stored, text, stopped, ends, ended, stoppedEvents };
      },
    });
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-3000)}`);
    const { meetingId, action, pause, paused, actionReply, published, afterPause, read, saved, stored, text, stopped, ends, ended, stoppedEvents } = ready;
    assert.deepEqual([action.message.payload.action, action.message.payload.meetingId], ["pause", meetingId]);
    assert.deepEqual([pause.message.payload.meeting_id, pause.message.payload.paused], [meetingId, true]);
    assert.equal(Object.hasOwn(paused.message, "error"), false, JSON.stringify(paused.message));
    assert.equal(Object.hasOwn(actionReply.message, "error"), false, JSON.stringify(actionReply.message));
    assert.equal(published.message.payload.meetingId, meetingId);
    // The service's own record of the meeting says paused.
    assert.equal(afterPause.result.paused, true, JSON.stringify(afterPause.result).slice(0, 2000));
    assert.equal(Object.hasOwn(read, "error"), false, JSON.stringify(read));
    assert.equal(read.result, "");
    assert.equal(Object.hasOwn(saved, "error"), false, JSON.stringify(saved));
    assert.equal(stored.result.notes, text);
    assert.equal(Object.hasOwn(stopped, "error"), false, `the meeting ends: ${JSON.stringify(stopped)}`);
    for (const answer of ends) assert.equal(answer.error, undefined, `both Ends hear the saved end: ${JSON.stringify(ends)}`);
    assert.equal(stoppedEvents, 1, "saved once");
    assert.notEqual(ended.result.status, "recording");
    assert.equal(ended.result.notes, text, "the capsule's note survives the end of the meeting");
  } finally {
    await server.stop();
  }
});

test("a renamed player as the meeting application brings the prompt, and record starts a meeting", { skip, timeout: scaled(280000) }, async () => {
  const server = await new SoundServer().start();
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-meeting-app-"));
  let player;
  try {
    // The player runs under the executable name of a meeting client the agent knows.
    const app = path.join(bin, "zoom");
    fs.copyFileSync(execFileSync("sh", ["-c", "command -v pacat"], { encoding: "utf8" }).trim(), app);
    fs.chmodSync(app, 0o755);
    const speech = server.speech("call.wav", "Good morning everyone. ".repeat(30));
    const { code, stderr, ready } = await runLiveHost(server, {
      env: { MURLEX_MEETING_SCAN_MS: "1000" },
      whenReady: async ({ display, readEntries, bounds }) => {
        // The player starts once the page is up (the prompt's record button starts a meeting there).
        await mainPageShown(display);
        player = spawn(app, ["-p", "--file-format=wav", "-d", "speakers", "--latency-msec=20", speech], { env: server.env(), stdio: "ignore" });
        const create = await waitFor(readEntries, (seen) => fromService(seen).find((e) => e.message.method === "window.create"
          && e.message.args && e.message.args.label === "meeting-prompt"), "the meeting prompt", 60000);
        const stateRequest = await waitFor(readEntries, (seen) => fromPage(seen, "meeting-prompt").find((e) => e.message.channel === "desktop.meeting-prompt"
          && e.message.payload.action === "state"), "the prompt page's state request");
        const state = await waitFor(readEntries, (seen) => replyTo(seen, stateRequest.message.id), "the prompt's state");
        const prompt = await bounds("meeting-prompt");
        await drawnShot(display, prompt, { what: "the meeting prompt" });
        // The prompt focuses its record button.
        xdotool(display, "windowfocus", "--sync", windowAt(display, prompt));
        xdotool(display, "key", "--clearmodifiers", "Return");
        const record = await waitFor(readEntries, (seen) => fromPage(seen, "meeting-prompt").find((e) => e.message.channel === "desktop.meeting-prompt"
          && e.message.payload.action !== "state"), "the prompt's choice");
        const quick = await waitFor(readEntries, (seen) => eventsOf(seen, "desktop.action").find((e) => e.message.event.payload.action === "quick"), "the quick recording");
        const start = await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "meeting.start"), "meeting.start from the page");
        const started = await waitFor(readEntries, (seen) => replyTo(seen, start.message.id), "the start reply", 60000);
        await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "native-audio.start"), "native-audio.start", 60000);
        const closed = fromService(readEntries()).find((e) => e.message.method === "window.close" && e.message.args && e.message.args.label === "meeting-prompt");
        return { create, state, record, quick, start, started, closed };
      },
    });
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-3000)}`);
    const { create, state, record, quick, start, started, closed } = ready;
    assert.equal(create.message.args.alwaysOnTop, true);
    assert.equal(state.message.result.name, "Zoom");
    assert.equal(record.message.payload.action, "record");
    assert.equal(quick.message.target, "main");
    assert.equal(quick.message.event.payload.background, true);
    assert.ok(start.at > record.at, "the meeting started after the choice");
    assert.ok(started.message.result && started.message.result.id, JSON.stringify(started.message));
    assert.ok(closed && closed.at > record.at, "the prompt closed after the choice");
  } finally {
    if (player && player.exitCode === null) player.kill("SIGKILL");
    await server.stop();
    fs.rmSync(bin, { recursive: true, force: true });
  }
});
