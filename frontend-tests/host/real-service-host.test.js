// The real host with the real control service (and its real workers) under Xvfb: the service
// opens the main window, the page's start-up requests reach it, the splash leaves on
// "startup.ready", and the maintenance result comes back as an event.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { runHost } = require("./host-run");
const { until, waitFor } = require("./page-driver");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const SCREEN = { width: 1280, height: 1024 };
const fromPage = (entries) => entries.filter((e) => e.from === "host" && e.message && e.message.channel);
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const eventsOf = (entries, type) => fromService(entries).filter((e) => e.message.event && e.message.event.type === type);

function grab(display) {
  return execFileSync("ffmpeg", ["-loglevel", "error", "-f", "x11grab", "-video_size", `${SCREEN.width}x${SCREEN.height}`,
    "-i", display, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"], { maxBuffer: 64 << 20 });
}

// Share of pixels that are not white in a rectangle of a screen shot.
function inkShare(shot, { x, y, width, height }) {
  let ink = 0;
  for (let row = y; row < y + height; row += 1) {
    for (let col = x; col < x + width; col += 1) {
      const i = (row * SCREEN.width + col) * 3;
      if (shot[i] < 235 || shot[i + 1] < 235 || shot[i + 2] < 235) ink += 1;
    }
  }
  return ink / (width * height);
}

// Asks the host for the main window's bounds through the tap (the service ignores the reply).
async function windowBounds(injectFile, readEntries) {
  fs.appendFileSync(injectFile, JSON.stringify({ native: "tap-bounds", method: "window.getBounds", args: { label: "main" } }) + "\n");
  const reply = await waitFor(readEntries, (seen) => seen.find((e) => e.from === "host" && e.message && e.message.native === "tap-bounds"),
    60000, "the window bounds from the host");
  return reply.message.result;
}

// The page's requests that have no reply yet.
function unanswered(entries) {
  const replied = new Set(fromService(entries).filter((e) => Object.hasOwn(e.message, "id")).map((e) => e.message.id));
  return fromPage(entries).map((e) => e.message).filter((message) => !replied.has(message.id));
}

// Start-up is through: maintenance came back, and nothing the page asked is still unanswered.
const throughStartUp = (entries) => eventsOf(entries, "app.maintenance").length > 0 && unanswered(entries).length === 0;

test("the real service starts the app: main window, start-up record, splash leaves, maintenance", { timeout: scaled(150000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-real-service-"));
  const injectFile = path.join(work, "inject.jsonl");
  try {
    const { code, entries, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 110000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile },
      // Through maintenance, with nothing the page asked still unanswered (a publish sent just
      // before would otherwise be cut off by the host's end and read as never answered).
      until: throughStartUp,
      whenReady: async ({ display, readEntries }) => {
        const bounds = await windowBounds(injectFile, readEntries);
        // The splash is a white cover with the mark in the middle; the shell draws its navigation
        // down the left side. Wait for that strip to show ink (the splash fades in 0.36 s after
        // its reveal animation).
        const strip = { x: Math.round(bounds.x) + 8, y: Math.round(bounds.y) + 60, width: 200, height: Math.round(bounds.height) - 120 };
        const share = await until(() => {
          const now = inkShare(grab(display), strip);
          return now >= 0.005 && now;
        }, { timeout: 60000, every: 250, what: "the navigation" }).catch(() => inkShare(grab(display), strip));
        return { bounds, share };
      },
    });
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-4000)}`);
    const create = fromService(entries).find((e) => e.message.method === "window.create");
    assert.deepEqual(create.message.args, { label: "main" });
    const requests = fromPage(entries).map((e) => e.message);
    const init = requests.find((m) => m.channel === "app.initialize");
    assert.ok(init && init.label === "main");
    const reply = fromService(entries).find((e) => e.message.id === init.id);
    assert.ok(Array.isArray(reply.message.result.models) && typeof reply.message.result.device.weak === "boolean",
      JSON.stringify(reply.message).slice(0, 400));
    const startupReady = eventsOf(entries, "startup.ready")[0];
    assert.ok(startupReady.at >= reply.at, "startup.ready follows the start-up record");
    const maintain = fromPage(entries).find((e) => e.message.channel === "app.maintain");
    assert.ok(maintain.at > reply.at, "app.maintain is sent once the record was applied");
    assert.ok(ready.share >= 0.005, `the navigation never showed (ink ${ready.share}); the splash did not leave`);
    // Every request is answered once. The host is ended once the run's condition held: a request
    // the page sent after that moment (a publish on its timer) may be cut off, never answered twice.
    const settled = entries.findIndex((_, i) => throughStartUp(entries.slice(0, i + 1)));
    assert.ok(settled >= 0, "the run's condition held at some entry");
    const replies = fromService(entries).filter((e) => Object.hasOwn(e.message, "id")).map((e) => e.message.id);
    for (const entry of fromPage(entries)) {
      const count = replies.filter((id) => id === entry.message.id).length;
      if (entries.indexOf(entry) <= settled) assert.equal(count, 1, entry.message.channel);
      else assert.ok(count <= 1, `${entry.message.channel} answered ${count} times`);
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});

test("a model the page needs downloads from a local server through the real service, with progress, and ends installed", { timeout: scaled(150000) }, async () => {
  const { startModelServer } = require("../../control/tests/model-server");
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-real-service-"));
  const injectFile = path.join(work, "inject.jsonl");
  const id = "3dspeaker-campplus-zh-en";
  const file = "3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx";
  const body = Buffer.alloc(3 * 1024 * 1024, 5);
  const server = await startModelServer({ [`/${id}/${file}`]: { body, chunkSize: 32 * 1024, chunkDelayMs: 10 } });
  let dataDir;
  try {
    let injected = false;
    const { code, entries, stderr, ready: installed } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 110000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_MODEL_BASE_URL: server.url },
      // The data folder goes with the host run: read the installed file while it is there.
      whenReady: () => {
        const folder = path.join(dataDir, "models", id);
        return { folder, bytes: fs.existsSync(path.join(folder, file)) ? fs.readFileSync(path.join(folder, file)) : null };
      },
      prepare: (dir) => { dataDir = dir; },
      until: (seen) => {
        // Once the page is up, the service (through the tap) says a summary needs the model; the
        // page queues the task and downloads what it needs.
        if (!injected && eventsOf(seen, "app.maintenance").length) {
          injected = true;
          fs.appendFileSync(injectFile, JSON.stringify({ event: { type: "model.required",
            payload: { models: [id], task: "summary.generate", payload: { meeting_id: "m-fixture" } } }, target: "main" }) + "\n");
        }
        const listAfterReady = fromPage(seen).filter((e) => e.message.channel === "models.list");
        const ready = eventsOf(seen, "model.status").find((e) => e.message.event.payload.status === "ready");
        return Boolean(ready && listAfterReady.some((e) => e.at > ready.at
          && fromService(seen).some((r) => r.message.id === e.message.id)));
      },
    });
    assert.equal(code, "condition", `the download never finished\n${stderr.slice(-4000)}`);
    const download = fromPage(entries).find((e) => e.message.channel === "models.download");
    assert.deepEqual(download.message.payload, { model_id: id });
    const progress = eventsOf(entries, "model.progress").map((e) => e.message.event.payload).filter((p) => p.model_id === id);
    assert.ok(progress.length >= 2, `progress events: ${progress.length}`);
    assert.deepEqual(progress.at(-1), { model_id: id, received: body.length, total: body.length });
    const ready = eventsOf(entries, "model.status").find((e) => e.message.event.payload.status === "ready");
    const list = fromPage(entries).filter((e) => e.message.channel === "models.list" && e.at > ready.at).at(-1);
    const catalogue = fromService(entries).find((e) => e.message.id === list.message.id).message.result;
    assert.ok(catalogue.length >= 5, "the catalogue is listed");
    const entry = catalogue.find((m) => m.id === id);
    assert.equal(entry.status, "ready");
    assert.equal(entry.path, installed.folder);
    assert.ok(installed.bytes && installed.bytes.equals(body), "the installed file holds what the server sent");
  } finally {
    await server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
