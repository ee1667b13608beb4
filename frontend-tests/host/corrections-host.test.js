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
const { seedMeetings } = require("../../control/tests/meeting-fixtures");
const { openStore } = require("../../control/src/store/db");

const TAP = path.join(__dirname, "control-tap.js");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const fromPage = (entries) => entries.filter((e) => e.from === "host" && e.message && e.message.channel);
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const eventsOf = (entries, type) => fromService(entries).filter((e) => e.message.event && e.message.event.type === type);

test("find and replace from the page writes through the real service", { timeout: 200000 }, async () => {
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
        await sleep(1500);
        // Focus the window without touching a control: its bottom-right corner of the work area.
        fs.appendFileSync(injectFile, JSON.stringify({ native: "tap-bounds", method: "window.getBounds", args: { label: "main" } }) + "\n");
        let bounds = null;
        for (let i = 0; i < 100 && !bounds; i += 1) {
          const reply = readEntries().find((e) => e.from === "host" && e.message && e.message.native === "tap-bounds");
          if (reply) bounds = reply.message.result;
          else await sleep(100);
        }
        xdo("mousemove", String(Math.round(bounds.x + bounds.width - 30)), String(Math.round(bounds.y + bounds.height - 30)), "click", "1");
        const opened = () => fromPage(readEntries()).some((e) => e.message.channel === "meeting.get");
        // The search result is a few Tab stops after the field (the clear button and the key cap
        // come first); Enter on either of those leaves the field usable for the next try.
        for (let tabs = 1; tabs <= 6 && !opened(); tabs += 1) {
          xdo("key", "ctrl+k");
          await sleep(200);
          xdo("key", "ctrl+a");
          xdo("type", "--delay", "30", "Zephyr");
          await sleep(1200);
          for (let i = 0; i < tabs; i += 1) xdo("key", "Tab");
          xdo("key", "Return");
          await sleep(1500);
        }
        if (!opened()) return { opened: false };
        await sleep(1000);
        xdo("key", "ctrl+shift+h");
        const panel = () => fromPage(readEntries()).filter((e) => e.message.channel === "meeting.get").length >= 2;
        for (let i = 0; i < 50 && !panel(); i += 1) await sleep(100);
        await sleep(500);
        xdo("type", "--delay", "30", "Acme");
        xdo("key", "Tab");
        xdo("type", "--delay", "30", "ACME Corp");
        await sleep(300);
        xdo("key", "Return");
        const replied = () => fromService(readEntries()).some((e) => e.message.event && e.message.event.type === "transcript.corrected");
        for (let i = 0; i < 100 && !replied(); i += 1) await sleep(100);
        // Read the store while the host's data folder still exists.
        await sleep(300);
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
