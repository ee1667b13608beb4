// A phone recording in the real host under Xvfb: the real control service (engine with Silero and
// the synthetic recognition model, "hello world" on speech) and a scripted phone over loopback. The
// phone pairs (approved through the service), records by itself and streams speech; the page takes
// the meeting over into the live view and shows the transcript, the phone's time (from the samples
// received, not the page's clock) and the session's state; the phone ends it and it is stored.
// A phone that loses the network is shown disconnected, then recording again once it is back and
// has synced what it missed.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync, spawn } = require("node:child_process");
const { runHost } = require("./host-run");
const { fromPage, fromService, eventsOf, xdotool, pageText, waitFor, until, pageCaughtUp } = require("./page-driver");
const { installModels } = require("../../control/tests/model-fixtures");
const { PhoneClient, parsePairingAddress } = require("../../control/tests/phone-client");
const { FORMAT, missing, phoneSpeech } = require("../../control/tests/phone-capture-helpers");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");

const skip = missing || (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");

// The host with the real service and a paired scripted phone; `scenario({display, readEntries,
// phone, work, caughtUp})` runs once the page is up and its answer is returned (`caughtUp()`
// resolves once the page has handled all that the service sent it).
async function withPairedPhone(env, scenario) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-phone-host-"));
  const sendFile = path.join(work, "send.jsonl");
  const injectFile = path.join(work, "inject.jsonl");
  try {
    let asked = 0;
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 240000,
      env: {
        MURLEX_CONTROL_ENTRY: TAP,
        MURLEX_TAP_SEND: sendFile,
        MURLEX_TAP_INJECT: injectFile,
        MURLEX_MOBILE_PORT: "0",
        MURLEX_MOBILE_HOST: "127.0.0.1",
        ...env,
      },
      prepare: (dir) => {
        installModels(dir);
        const db = path.join(dir, "Local Storage", "leveldb");
        fs.mkdirSync(db, { recursive: true });
        execFileSync(process.env.MURLEX_LEGACY_WRITER, [db, "murlex-language=en", "murlex-onboarding-complete=true"]);
      },
      until: (seen) => eventsOf(seen, "app.maintenance").length > 0,
      whenReady: async ({ display, readEntries }) => {
        // What the user does on the computer (pairing, approving) goes to the service as the page would send it.
        const ask = async (channel, payload) => {
          const id = `tap-${asked += 1}`;
          fs.appendFileSync(sendFile, JSON.stringify({ id, channel, payload }) + "\n");
          const reply = await waitFor(readEntries, (seen) => fromService(seen).find((e) => e.message.id === id), 30000, channel);
          assert.ok(Object.hasOwn(reply.message, "result") && !(reply.message.result && reply.message.result.__murlex_error), JSON.stringify(reply.message));
          return reply.message.result;
        };
        const pairing = await ask("mobile.pair", {});
        const phone = new PhoneClient(parsePairingAddress(pairing.address), { name: "Pixel" });
        const request = await phone.requestPairing();
        await ask("mobile.approve", { id: request.body.request, allowed: true, libraryAccess: true });
        const result = await phone.pairingResult(request.body.request);
        phone.device = { device_id: result.body.device_id, token: result.body.token };
        await phone.call("POST", "/v1/heartbeat", { captureReady: true });
        const caughtUp = () => pageCaughtUp(injectFile, readEntries);
        return scenario({ display, readEntries, phone, work, caughtUp });
      },
    });
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-3000)}`);
    return ready;
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

// The service's answers to the page's status polls, oldest first.
function statusAnswers(seen) {
  const polls = new Set(fromPage(seen).filter((e) => e.message.channel === "mobile.status").map((e) => e.message.id));
  return fromService(seen).filter((e) => polls.has(e.message.id) && e.message.result && Array.isArray(e.message.result.devices));
}
const phoneConnected = (answer) => answer.message.result.devices.length > 0 && answer.message.result.devices.every((device) => device.connected);

// The page's text once it has drawn a status asked for after now (it polls every 2 s) that counts
// the phone as `connected` says, and drew no other while it was read: the text shows what the
// service last told the page. A status that counts the phone otherwise (its heartbeats, from
// another process, late on a busy machine) is read past. A click on the empty part of the
// sidebar first drops the last selection: selecting all again over an unchanged selection would
// hand back the text it held then.
function textAfterNextStatus(display, readEntries, caughtUp, connected) {
  return until(async () => {
    await nextStatus(readEntries, caughtUp);
    const drawn = statusAnswers(readEntries()).at(-1);
    if (phoneConnected(drawn) !== connected) return null;
    const win = xdotool(display, "search", "--onlyvisible", "--name", "^Murlex$").trim().split("\n")[0];
    xdotool(display, "windowfocus", "--sync", win);
    xdotool(display, "mousemove", "--window", win, "125", "520", "click", "1");
    const text = await pageText(display);
    return statusAnswers(readEntries()).at(-1).message.id === drawn.message.id && text;
  }, { timeout: 120000, every: 0, what: `the page drawing a status with the phone ${connected ? "connected" : "away"}` });
}

// A phone's heartbeats, every 500 ms from another process, until the answer is called; resolves
// once the first one has been answered.
async function beatElsewhere(phone) {
  const script = `const { PhoneClient } = require(${JSON.stringify(require.resolve("../../control/tests/phone-client"))});
const [pairing, device] = JSON.parse(process.argv[1]);
const phone = new PhoneClient(pairing);
phone.device = device;
const beat = () => phone.call("POST", "/v1/heartbeat", { captureReady: true }).then(() => process.stdout.write("beat\\n"), () => {});
beat();
setInterval(beat, 500);`;
  const child = spawn(process.execPath, ["-e", script, JSON.stringify([phone.pairing, phone.device])], { stdio: ["ignore", "pipe", "inherit"] });
  const stop = () => child.kill();
  try {
    await new Promise((resolve, reject) => {
      child.stdout.once("data", resolve);
      child.once("exit", (code) => reject(new Error(`the heartbeat process ended (${code})`)));
    });
  } catch (error) {
    stop();
    throw error;
  }
  child.stdout.resume();
  return stop;
}

// Two status polls of the page from now on, the second one answered and handled by the page.
async function nextStatus(readEntries, caughtUp) {
  const after = readEntries().length;
  const polls = () => fromPage(readEntries().slice(after)).filter((e) => e.message.channel === "mobile.status");
  const second = await waitFor(readEntries, () => polls()[1], 60000, "the page's status polls");
  await waitFor(readEntries, (seen) => fromService(seen).find((e) => e.message.id === second.message.id), 60000, "the status poll's answer");
  return caughtUp();
}

test("a phone recording is taken over by the page, shown live with the phone's time, and stored", { skip, timeout: scaled(280000) }, async () => {
  const { shown, meetingId, samples, stopped } = await withPairedPhone({}, async ({ display, readEntries, phone, work, caughtUp }) => {
    const { pcm } = phoneSpeech(work);
    const begun = await phone.call("POST", "/v1/capture/begin", { ...FORMAT, title: "Walk and talk", language: "en" });
    assert.equal(begun.status, 200, JSON.stringify(begun.body));
    const meetingId = begun.body.meeting_id;
    await phone.stream(meetingId, pcm, { paceMs: 50 });
    await waitFor(readEntries, (seen) => eventsOf(seen, "transcript.final").some((e) => e.message.event.payload.meeting_id === meetingId), 60000, "transcript.final");
    // Two status polls of the page after the last audio: the second one drew the final count.
    await nextStatus(readEntries, caughtUp);
    await phone.call("POST", "/v1/heartbeat", { captureReady: true });
    const win = xdotool(display, "search", "--onlyvisible", "--name", "^Murlex$").trim().split("\n")[0];
    xdotool(display, "windowfocus", "--sync", win);
    const shown = await pageText(display);

    await phone.call("POST", "/v1/capture/end", { meeting_id: meetingId });
    const stopped = await waitFor(readEntries, (seen) => eventsOf(seen, "meeting.stopped")[0], 60000, "meeting.stopped");
    return { shown, meetingId, samples: pcm.length / 2, stopped: stopped.message.event.payload.meeting };
  });
  assert.match(shown, /Walk and talk/, "the live view holds the phone's meeting");
  assert.match(shown, /hello( world)?/, "the transcript of the phone's audio is shown");
  assert.match(shown, /Recording on phone/, "the session's state");
  const seconds = Math.floor(samples / 16000);
  assert.ok(shown.includes(`00:00:${String(seconds).padStart(2, "0")}`), `the phone's time (${seconds} s) in:\n${shown}`);
  assert.equal(stopped.id, meetingId);
  assert.equal(stopped.status, "recorded");
  assert.deepEqual(stopped.tags, ["手机录音"]);
  assert.ok(stopped.segments.length >= 1);
});

test("a phone that loses the network is shown disconnected, then recording again once it syncs", { skip, timeout: scaled(280000) }, async () => {
  const ready = await withPairedPhone({ MURLEX_MOBILE_STALL_MS: String(scaled(1000)), MURLEX_MOBILE_CONNECTED_MS: String(scaled(2000)) }, async ({ display, readEntries, phone, work, caughtUp }) => {
    const { pcm } = phoneSpeech(work);
    const begun = await phone.call("POST", "/v1/capture/begin", { ...FORMAT, title: "Out of range", language: "en" });
    assert.equal(begun.status, 200, JSON.stringify(begun.body));
    const meetingId = begun.body.meeting_id;
    const { seq } = await phone.stream(meetingId, pcm, { paceMs: 50 });
    const begunAt = readEntries().at(-1).at;
    await waitFor(readEntries, (seen) => eventsOf(seen, "transcript.final").some((e) => e.message.event.payload.meeting_id === meetingId), 60000, "transcript.final");
    // Away for longer than the service counts a phone connected (it goes on recording meanwhile):
    // the service says so in its answer to one of the page's status polls.
    await waitFor(readEntries, (seen) => fromPage(seen).some((request) => request.message.channel === "mobile.status" && request.at > begunAt
      && fromService(seen).some((e) => e.message.id === request.message.id && e.message.result && e.message.result.devices.length
        && e.message.result.devices.every((device) => !device.connected))), 60000, "the service to count the phone away");
    const away = await textAfterNextStatus(display, readEntries, caughtUp, false);
    const back = await phone.call("POST", "/v1/heartbeat", { captureReady: true });
    assert.equal(back.body.capture.seq, seq);
    await phone.stream(meetingId, pcm, { seq: back.body.capture.seq });
    // Connected again: it keeps sending heartbeats while the page is read, from a process of its
    // own (this one stops for the screen reads), beating before the wait begins. The page is read
    // once the service has counted the phone connected in an answer to the page.
    const stopBeating = await beatElsewhere(phone);
    let returned;
    try {
      const backAt = readEntries().at(-1).at;
      await waitFor(readEntries, (seen) => fromPage(seen).some((request) => request.message.channel === "mobile.status" && request.at > backAt
        && fromService(seen).some((e) => e.message.id === request.message.id && e.message.result && e.message.result.devices.length
          && e.message.result.devices.every((device) => device.connected))), 60000, "the service to count the phone back");
      returned = await textAfterNextStatus(display, readEntries, caughtUp, true);
    } finally {
      stopBeating();
    }
    await phone.call("POST", "/v1/capture/end", { meeting_id: meetingId });
    const stopped = await waitFor(readEntries, (seen) => eventsOf(seen, "meeting.stopped")[0], 60000, "meeting.stopped");
    return { away, returned, samples: pcm.length, cutMs: pcm.length / 32, stopped: stopped.message.event.payload.meeting };
  });
  const { away, returned, samples, cutMs, stopped } = ready;
  assert.match(away, /Disconnected · Waiting to sync/, `the phone shown away in:\n${away}`);
  assert.doesNotMatch(away, /Recording on phone/);
  assert.match(returned, /Recording on phone/, `the phone shown back in:\n${returned}`);
  assert.doesNotMatch(returned, /Waiting to sync/);
  const seconds = Math.floor(samples / 16000);
  assert.ok(returned.includes(`00:00:${String(seconds).padStart(2, "0")}`), `the time with the synced audio (${seconds} s) in:\n${returned}`);
  assert.equal(stopped.status, "recorded");
  assert.ok(stopped.segments.some((segment) => segment.start_ms >= cutMs), "the synced audio is transcribed");
});
