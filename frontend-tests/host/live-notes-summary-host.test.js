// Live notes in the real host under Xvfb: the real control service with the audio agent on a
// private sound server, the engine with the synthetic recognition model, and a fake
// language-model service configured for summaries. A meeting is started from the page, notes are
// typed into the live notes editor with real key presses, the meeting is ended from the page, and
// its detail shows the typed notes (with lists made by the editor's list tools, pressed from the
// keyboard) and the summary generated after the meeting.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { runHost } = require("./host-run");
const { fromPage, fromService, eventsOf, xdotool, pageText, grab, findColour, keepScreen, until: poll } = require("./page-driver");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { startFakeProvider } = require("../../control/tests/fake-provider");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const DANGER = [0xcd, 0x30, 0x38]; // the end button's colour
const KEY = "sk-host-summary-1234";
const NOTES = "Budget approved at 40k";
const LISTED = `${NOTES}\n\n1. Ship Friday\n2. Test plan\n\n- item a\n- item b`;
// Shift+Tab presses from the notes surface to its toolbar's list buttons: the last button is the
// mode switch, "List" the 6th and "Numbered list" the 7th of its 15.
const TOOLS_BACK = { ul: 10, ol: 9 };
const OVERVIEW = "The team agreed on the quarterly plan.";

const skip = missing || (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");

const replyOf = (entries, id) => fromService(entries).find((e) => e.message.id === id && (Object.hasOwn(e.message, "result") || Object.hasOwn(e.message, "error")));
// page-driver's poll, called as this file does: what it waits for, then how long at most.
const until = (check, what, timeout = 60000) => poll(check, { what, timeout });

// Presses `keys` and waits for `seen`; presses again (up to `tries` times) while the page has not
// yet reacted, since the page may still be moving the focus when the first press arrives.
async function pressUntil(display, keys, seen, what, tries = 20) {
  for (let i = 0; i < tries; i += 1) {
    xdotool(display, "key", "--clearmodifiers", ...keys);
    const found = await until(seen, what, 3000).catch(() => null);
    if (found) return found;
  }
  throw new Error(`no reaction to ${keys.join(" ")}: ${what}`);
}

// Clicks the detail's "Notes" tab (at its place in the window: the sidebar and the detail header
// have fixed sizes) until the page's text holds `expected`; answers that text.
async function pressUntilShown(display, win, readText, expected, tries = 10) {
  const geometry = Object.fromEntries(xdotool(display, "getwindowgeometry", "--shell", win).trim().split("\n").map((l) => l.split("=")));
  const tab = { x: Number(geometry.X) + 423, y: Number(geometry.Y) + 200 };
  let text = "";
  for (let i = 0; i < tries; i += 1) {
    xdotool(display, "mousemove", String(tab.x), String(tab.y), "click", "1");
    // A click on the empty reading area below takes the focus from any control that keeps its
    // keys (the speed selector would swallow the select-all that reads the page).
    xdotool(display, "mousemove", String(tab.x + 300), String(tab.y + 450), "click", "1");
    let last = "";
    const found = await until(async () => {
      last = await readText();
      return last.includes(expected) ? last : null;
    }, "the notes tab", 3000).catch(() => null);
    if (found) return found;
    text = last;
  }
  throw new Error(`the detail never showed ${JSON.stringify(expected)} (screen: ${keepScreen(display, "notes-tab")}; text: ${text.slice(0, 300)})`);
}

// The summary connection (the fake service, "Generate summaries automatically after meetings" on)
// saved by the control service into the data folder before the host starts, so that the page
// reads it at start-up as it would after an earlier session.
function configureSummary(dataDir, url) {
  const config = {
    version: 2, enabled: true, language: "en", provider: "custom-openai", apiKey: KEY,
    providers: { "custom-openai": { model: "fake-model", endpoint: `${url}/v1`, keyReference: "summary-11111111-2222-4333-8444-555555555555" } },
  };
  const script = `
    const { FakeHost } = require(${JSON.stringify(require.resolve("../../control/tests/fake-host"))});
    (async () => {
      const host = new FakeHost({ dataDir: process.argv[1], env: { MURLEX_DATA_DIR: process.argv[1] } });
      try { await host.request("summary.config.save", JSON.parse(process.argv[2])); } finally { await host.close(); }
    })().catch((error) => { console.error(error); process.exit(1); });`;
  execFileSync(process.execPath, ["-e", script, dataDir, JSON.stringify(config)], { stdio: ["ignore", "ignore", "inherit"], timeout: 60000 });
}

test("notes typed live in a meeting recorded from the page are in its detail with the automatic summary", { skip, timeout: scaled(290000) }, async () => {
  const provider = await startFakeProvider({ key: KEY });
  provider.respond = (request) => {
    const first = String(request.body.messages[0].content || "");
    if (first.startsWith("You take meeting minutes")) return { text: "decision | The team said hello | S1" };
    return { text: OVERVIEW };
  };
  const server = await new SoundServer().start();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-live-notes-host-"));
  const sendFile = path.join(work, "send.jsonl");
  let sent = 0;
  try {
    const speech = server.speech("speech.wav", "Hello world. This is the weekly meeting of the team, and today we talk about the plans for the next quarter.");
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 260000,
      env: { PULSE_SERVER: server.clientEnv().PULSE_SERVER, MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_SEND: sendFile },
      preferences: { "murlex-language": "en" },
      prepare: (dir) => { installModels(dir); configureSummary(dir, provider.url); },
      until: (seen) => eventsOf(seen, "app.maintenance").length > 0,
      whenReady: async ({ display, readEntries }) => {
        // A request to the service as the main window sends it.
        const request = async (channel, payload) => {
          const id = `tap-main-${sent += 1}`;
          fs.appendFileSync(sendFile, JSON.stringify({ id, label: "main", channel, payload }) + "\n");
          const reply = (await until(() => replyOf(readEntries(), id), `the reply to ${channel}`)).message;
          if (Object.hasOwn(reply, "error")) throw new Error(`${channel}: ${JSON.stringify(reply.error)}`);
          return reply.result;
        };
        const fromMain = (channel, test = () => true) => fromPage(readEntries()).find((e) => e.message.channel === channel && e.message.label === "main" && test(e.message.payload));

        const win = xdotool(display, "search", "--onlyvisible", "--name", "^Murlex$").trim().split("\n")[0];
        xdotool(display, "windowfocus", "--sync", win);
        // The sidebar's first controls: the brand button, then "Start recording"; in the prepare
        // form the title has the focus and Enter starts the meeting with the form's defaults.
        await pressUntil(display, ["Tab", "Tab", "Return"], () => fromMain("native-audio.prepare", (p) => p.preview), "the prepare page");
        const start = await pressUntil(display, ["Return"], () => fromMain("meeting.start"), "meeting.start");
        const started = await until(() => replyOf(readEntries(), start.message.id), "the start reply");
        const meetingId = started.message.result.id;
        await until(() => fromMain("native-audio.start"), "native-audio.start");
        // The notes editor fills the left of the live view's body: a click there, then the keys.
        const geometry = Object.fromEntries(xdotool(display, "getwindowgeometry", "--shell", win).trim().split("\n").map((l) => l.split("=")));
        const at = { x: Number(geometry.X) + Math.round(Number(geometry.WIDTH) * 0.4), y: Number(geometry.Y) + Math.round(Number(geometry.HEIGHT) * 0.5) };
        // The live view may still be on its way in when capture starts: while no notes were saved
        // (the keys went nowhere), the editor is clicked and the notes typed again.
        const notesSaved = () => fromMain("meeting.update", (p) => p.meeting_id === meetingId && p.updates && typeof p.updates.notes === "string");
        let saved = null;
        for (let attempt = 0; attempt < 4 && !saved; attempt += 1) {
          xdotool(display, "mousemove", String(at.x), String(at.y), "click", "1");
          xdotool(display, "type", "--delay", "40", NOTES);
          // The page saves the typed notes with the meeting after its quiet time.
          saved = await until(notesSaved, "the typed notes saved", 30000).catch(() => null);
        }
        if (!saved) throw new Error(`the typed notes were never saved (screen: ${keepScreen(display, "live-notes")})`);
        saved = await until(() => fromMain("meeting.update", (p) => p.meeting_id === meetingId && p.updates && p.updates.notes === NOTES), "the typed notes saved as typed");
        await until(() => replyOf(readEntries(), saved.message.id), "the notes save reply");

        // The list tools, reached from the surface with Shift+Tab and pressed with the space bar:
        // "Numbered list" on the second of two paragraphs, then typed on; "List" pressed on an
        // empty line, then typed after.
        const key = (...keys) => xdotool(display, "key", "--clearmodifiers", ...keys);
        const type = (text) => xdotool(display, "type", "--delay", "40", text);
        const pressTool = (back) => key(...Array(back).fill("shift+Tab"), "space");
        key("Return");
        type("Ship Friday");
        pressTool(TOOLS_BACK.ol);
        key("Return");
        type("Test plan");
        key("Return", "Return");
        pressTool(TOOLS_BACK.ul);
        type("item a");
        key("Return");
        type("item b");
        saved = await until(() => fromMain("meeting.update", (p) => p.meeting_id === meetingId && p.updates && p.updates.notes === LISTED), "the lists saved", 30000)
          .catch(() => { throw new Error(`the lists were not saved as typed (screen: ${keepScreen(display, "live-lists")}; last: ${JSON.stringify(fromPage(readEntries()).filter((e) => e.message.channel === "meeting.update").map((e) => e.message.payload.updates.notes).pop())})`); });
        await until(() => replyOf(readEntries(), saved.message.id), "the lists' save reply");

        // Speech gives the meeting a transcript to summarise.
        const finals = eventsOf(readEntries(), "transcript.final").length;
        await server.play(speech, "micfeed");
        await until(() => eventsOf(readEntries(), "transcript.final").length > finals, "a final line", 60000);

        // The end button is the red one in the control bar.
        const spot = await until(() => findColour(grab(display), DANGER), "the end button on the screen");
        xdotool(display, "mousemove", String(spot.x), String(spot.y), "click", "1");
        const stop = await until(() => fromMain("meeting.stop"), "meeting.stop");
        await until(() => replyOf(readEntries(), stop.message.id), "the stop reply", 60000);
        const generate = await until(() => fromMain("summary.generate", (p) => p.meeting_id === meetingId), "the automatic summary", 60000);
        await until(async () => (await request("meeting.get", { meeting_id: meetingId })).summary, "the summary stored", 90000);
        const stored = await request("meeting.get", { meeting_id: meetingId });

        // The detail opens on the summary; its "Notes" tab (right of "Meeting notes" at the top of
        // the reading column) shows the typed notes.
        const summaryShown = await until(async () => {
          const text = await pageText(display);
          return text.includes(OVERVIEW) && text.includes("Meeting notes") ? text : null;
        }, "the summary in the detail", 60000);
        const notesShown = await pressUntilShown(display, win, () => pageText(display), NOTES);
        const generated = fromPage(readEntries()).filter((e) => e.message.channel === "summary.generate").map((e) => e.message.payload);
        return { meetingId, generated, stored, summaryShown, notesShown };
      },
    });
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-3000)}`);
    const { meetingId, generated, stored, summaryShown, notesShown } = ready;

    // The stored meeting: the typed notes as they were typed, and the summary made with the
    // configured connection once, without anybody pressing for it.
    assert.equal(stored.notes, LISTED);
    assert.deepEqual(generated.map((p) => [p.meeting_id, p.provider, p.endpoint, p.model]), [[meetingId, "custom-openai", `${provider.url}/v1`, "fake-model"]]);
    assert.ok(stored.summary.data.markdown.includes(`## Overview\n\n${OVERVIEW}`), stored.summary.data.markdown);
    // What the detail showed: the summary on its first tab (the typed notes are not on it), the
    // notes on theirs.
    assert.ok(!summaryShown.includes(NOTES), summaryShown.slice(0, 2000));
    assert.ok(summaryShown.includes("The team said hello"), summaryShown.slice(0, 2000));
    assert.ok(notesShown.includes(NOTES) && !notesShown.includes(OVERVIEW), notesShown.slice(0, 2000));
    for (const item of ["Ship Friday", "Test plan", "item a", "item b"]) assert.ok(notesShown.includes(item), `${item}: ${notesShown.slice(0, 2000)}`);
  } finally {
    await server.stop();
    await provider.close();
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
