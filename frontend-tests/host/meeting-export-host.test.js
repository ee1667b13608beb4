// One export end to end in the real host with the real control service: a stored meeting's
// transcript is exported as PDF. The request reaches the service as the host forwards a page's
// request; the host shows its native save dialog (confirmed with Return, as a user does), the
// host's hidden print window renders the document, and the file read back holds the transcript.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { runHost } = require("./host-run");
const { until, drawnShot } = require("./page-driver");
const { seedMeetings, fullMeeting } = require("../../control/tests/export-helpers");
const { openStore } = require("../../control/src/store/db");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const REQUEST_ID = 990001;
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");

test("a transcript exported as PDF through the host's save dialog and print window", { timeout: scaled(200000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-export-host-"));
  const toService = path.join(work, "to-service.jsonl");
  const out = path.join(work, "exports");
  fs.mkdirSync(out);
  const target = path.join(out, "[Captions] Launch review 发布复盘.pdf");
  let asked = false;
  let finished = false;
  try {
    const { code, entries, stderr } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 170000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_SEND: toService },
      prepare: (dataDir) => {
        seedMeetings(dataDir, [fullMeeting("m-export", { title: "Launch review 发布复盘" })]);
        // The save dialog starts in the folder the user exported to last time.
        const store = openStore(dataDir);
        store.settings.set("export.directory", out);
        store.close();
      },
      until: (seen) => {
        const service = fromService(seen);
        if (!asked && service.some((e) => e.message.event && e.message.event.type === "app.maintenance")) {
          asked = true;
          fs.appendFileSync(toService, JSON.stringify({ id: REQUEST_ID, label: "main", channel: "meeting.export",
            payload: { meeting_id: "m-export", content: "transcript", format: "pdf", filename_prefix: "[Captions]" } }) + "\n");
        }
        return service.some((e) => e.message.id === REQUEST_ID);
      },
      whenReady: () => null,
      // The save dialog is the host's own window, titled in the interface language (the page's
      // Chinese, or the system's English before the page has told the host); it proposes the file
      // in that folder, and the user confirms it with Return.
      whileRunning: async ({ display, readEntries }) => {
        const xdo = (...args) => execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8" });
        const dialog = await until(() => {
          if (finished) return "gone";
          if (!fromService(readEntries()).some((e) => e.message.method === "dialog.save")) return null;
          try { return xdo("search", "--onlyvisible", "--name", "^(保存|Save)$").trim().split("\n")[0] || null; } catch (_) { return null; }
        }, { timeout: 160000, every: 250, what: "the save dialog" });
        if (dialog === "gone") return;
        // Return goes to the dialog once it is drawn (and so takes keys).
        const geometry = Object.fromEntries(xdo("getwindowgeometry", "--shell", dialog).trim().split("\n").map((l) => l.split("=")));
        await drawnShot(display, { x: Number(geometry.X), y: Number(geometry.Y), width: Number(geometry.WIDTH), height: Number(geometry.HEIGHT) },
          { what: "the save dialog" });
        xdo("windowfocus", "--sync", dialog);
        xdo("key", "--window", "0", "Return");
      },
    });
    assert.equal(code, "condition", `the export never answered\n${stderr.slice(-4000)}`);
    const save = fromService(entries).find((e) => e.message.method === "dialog.save").message.args;
    assert.equal(path.basename(save.defaultPath), "[Captions] Launch review 发布复盘.pdf");
    const print = fromService(entries).find((e) => e.message.method === "window.printPDF");
    assert.ok(print, "the service asked the host to print");
    const reply = fromService(entries).find((e) => e.message.id === REQUEST_ID).message;
    assert.deepEqual(reply.result, { path: target, paths: [target] }, JSON.stringify(reply).slice(0, 400));
    const bytes = fs.readFileSync(target);
    assert.equal(bytes.subarray(0, 5).toString(), "%PDF-");
    const text = execFileSync("pdftotext", ["-layout", target, "-"], { encoding: "utf8" });
    assert.match(text, /Launch review 发布复盘/);
    assert.match(text, /\[00:01\]\s+Ann:\s+Welcome, let us begin\. 我们开始吧/);
    assert.match(text, /\[01:02:03\]\s+Ann:\s+Wrap up <b>now<\/b> & go/);
    // Nothing else was left beside it, and the print window's temporary files are gone.
    assert.deepEqual(fs.readdirSync(out), [path.basename(target)]);
  } finally {
    finished = true;
    fs.rmSync(work, { recursive: true, force: true });
  }
});
