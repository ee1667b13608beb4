// A correction made from the page in the real host, with the real control service: the library
// opens a saved meeting (typed into the search, chosen by keyboard), Ctrl+Shift+H opens find and
// replace, the user types the text and its replacement and presses Enter; the service writes the
// change and the page receives the corrected record.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { runHost } = require("./host-run");
const { fromPage, fromService, eventsOf, grab, waitFor, settledShot, mainPageShown } = require("./page-driver");
const { seedMeetings } = require("../../control/tests/meeting-fixtures");
const { openStore } = require("../../control/src/store/db");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");

test("find and replace from the page writes through the real service", { timeout: scaled(200000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-corrections-host-"));
  const injectFile = path.join(work, "inject.jsonl");
  let dataDir;
  try {
    const { code, entries, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 150000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile },
      prepare: (dir) => {
        dataDir = dir;
        seedMeetings(dir, [{
          id: "m1", title: "Quarterly Zephyr", summary: "# Minutes\nWe met Acme about the plan.",
          segments: [{ id: "s1", text: "Acme asked about the roadmap." }, { id: "s2", text: "We will answer Acme soon." }],
        }]);
      },
      until: (seen) => eventsOf(seen, "app.maintenance").length > 0,
      whenReady: async ({ display, readEntries }) => {
        const env = { ...process.env, DISPLAY: display };
        const xdo = (...args) => execFileSync("xdotool", args, { env });
        fs.appendFileSync(injectFile, JSON.stringify({ native: "tap-bounds", method: "window.getBounds", args: { label: "main" } }) + "\n");
        const bounds = (await waitFor(readEntries, (seen) => seen.find((e) => e.from === "host" && e.message && e.message.native === "tap-bounds"),
          30000, "the window bounds")).message.result;
        const win = { x: Math.round(bounds.x), y: Math.round(bounds.y), width: Math.round(bounds.width), height: Math.round(bounds.height) };
        await mainPageShown(display, { bounds: win });
        // Focus the window without touching a control: its bottom-right corner of the work area.
        xdo("mousemove", String(win.x + win.width - 30), String(win.y + win.height - 30), "click", "1");
        const replied = (channel, after = -1) => {
          const request = fromPage(readEntries()).filter((e) => e.message.channel === channel && e.at > after).at(-1);
          return request && fromService(readEntries()).find((e) => e.message.id === request.message.id);
        };
        // The search result follows the field, its clear button and the key cap in the Tab order.
        const beforeSearch = grab(display, win);
        xdo("key", "ctrl+k");
        xdo("key", "ctrl+a");
        xdo("type", "--delay", "30", "Zephyr");
        const searched = await waitFor(readEntries, () => {
          const request = fromPage(readEntries()).find((e) => e.message.channel === "meeting.search" && e.message.payload.query === "Zephyr");
          return request && replied("meeting.search", request.at - 1);
        }, 60000, "the library search");
        // The result list opens under the field: far more than the typed word changes.
        const listed = await settledShot(display, { region: win, from: beforeSearch, least: 5000, what: "the search results" });
        for (let i = 0; i < 3; i += 1) xdo("key", "Tab");
        xdo("key", "Return");
        const opened = await waitFor(readEntries, () => fromPage(readEntries()).find((e) => e.message.channel === "meeting.get" && e.at > searched.at),
          60000, "the meeting to open from the search result").catch(() => null);
        if (!opened) return { opened: false };
        await waitFor(readEntries, () => replied("meeting.get"), 60000, "the meeting's record");
        // The detail view replaces the library before the shortcut can open find and replace in it.
        const detail = await settledShot(display, { region: win, from: listed, least: 20000, what: "the meeting's detail" });
        xdo("key", "ctrl+shift+h");
        await waitFor(readEntries, () => fromPage(readEntries()).filter((e) => e.message.channel === "meeting.get").length >= 2
          && replied("meeting.get", opened.at), 60000, "the record for find and replace");
        const panel = await settledShot(display, { region: win, from: detail, least: 2000, what: "the find and replace panel" });
        xdo("type", "--delay", "30", "Acme");
        xdo("key", "Tab");
        xdo("type", "--delay", "30", "ACME Corp");
        // The panel has taken both words (they are drawn) before Enter replaces.
        await settledShot(display, { region: win, from: panel, least: 50, what: "the typed words" });
        xdo("key", "Return");
        await waitFor(readEntries, () => replied("segment.correction"), 60000, "the correction's reply");
        await waitFor(readEntries, () => eventsOf(readEntries(), "transcript.corrected").length > 0, 60000, "transcript.corrected");
        // Read the store while the host's data folder still exists.
        const store = openStore(dataDir);
        try {
          return {
            opened: true,
            summary: store.db.prepare("SELECT summary FROM meetings WHERE id = 'm1'").get().summary,
            segments: store.db.prepare("SELECT id, text FROM segments WHERE meeting_id = 'm1' ORDER BY seq").all(),
          };
        } finally {
          store.close();
        }
      },
    });
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-3000)}`);
    assert.ok(ready.opened, "the meeting never opened from the library");
    const sent = fromPage(entries).filter((e) => e.message.channel === "segment.correction").map((e) => e.message);
    assert.equal(sent.length, 1, `one correction from the page\n${stderr.slice(-3000)}`);
    const payload = sent[0].payload;
    assert.equal(payload.action, "replace");
    assert.equal(payload.find, "Acme");
    assert.equal(payload.replacement, "ACME Corp");
    const reply = fromService(entries).find((e) => e.message.id === sent[0].id);
    assert.ok(reply && reply.message.result && !reply.message.result.__murlex_error, JSON.stringify(reply && reply.message).slice(0, 500));
    assert.equal(reply.message.result.id, "m1");
    // Whichever document the shortcut opened, the service wrote exactly that one.
    if (payload.scope === "summary") {
      assert.equal(ready.summary, "# Minutes\nWe met ACME Corp about the plan.");
    } else {
      assert.equal(payload.scope, "transcript");
      assert.deepEqual(ready.segments.map((s) => s.text), ["ACME Corp asked about the roadmap.", "We will answer ACME Corp soon."]);
    }
    const status = reply.message.result.correction;
    assert.equal(payload.scope === "transcript" ? status.undo_count : status.document_undo_counts[payload.scope], 1, "one undo step");
    assert.ok(eventsOf(entries, "transcript.corrected").length >= 1);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
