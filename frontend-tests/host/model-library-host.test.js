// The model library in the real host (WebKitGTK under Xvfb) with the real control service: while
// the user holds the mouse down on one download's Pause, another download changes state and the
// library would redraw. The press still pauses its download once the button is released, and the
// library then shows both downloads as they stand.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { fromPage, fromService, findWindow, xdotool, until, keepScreen } = require("./page-driver");
const { HostPage, writePageScript } = require("./host-page");
const { startModelServer } = require("../../control/tests/model-server");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const TINY = "whisper-tiny-int8";
const BASE = "whisper-base-int8";
const control = (id, action) => `.model-library-row[data-model-id="${id}"] [data-model-action="${action}"]`;
const skip = (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");
const started = (page) => page.waitForFunction(() => !document.getElementById("startup-splash") && typeof activeView === "string" && !pageTransition,
  null, { timeout: 60000 });

test("in the real host a press held while another download changes state still pauses its own download", { skip, timeout: scaled(300000) }, async () => {
  // Every file stalls after its headers: both downloads run until they are paused.
  const server = await startModelServer(new Proxy({}, { get: (files, name) => (files[name] ??= { body: Buffer.alloc(4096, 7), stall: true }) }));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-model-library-host-"));
  const injectFile = path.join(work, "inject.jsonl");
  const sendFile = path.join(work, "send.jsonl");
  try {
    const script = writePageScript(work, [__filename]);
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 250000,
      preferences: { "murlex-language": "en" },
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TAP_SEND: sendFile, MURLEX_TEST_PAGE_SCRIPT: script,
        MURLEX_MODEL_BASE_URL: `${server.url}/` },
      until: (seen) => fromService(seen).some((e) => e.message.event && e.message.event.type === "app.maintenance"),
      whenReady: async ({ display, logFile, readEntries }) => {
        const win = findWindow(display);
        xdotool(display, "windowfocus", "--sync", win.id);
        const page = await new HostPage({ display, logFile, injectFile, window: win, ready: started }).open(false);
        await page.click(".window-actions [data-view-target='settings']");
        await page.click("[data-settings-nav='models']");
        for (const id of [TINY, BASE]) {
          await page.click(control(id, "download"));
          await page.waitForSelector(control(id, "pause"));
        }
        const centre = await page.centre(control(TINY, "pause"));
        // The press is real (xdotool); the page notes when it has taken it, so that the other
        // download changes state only once the button is held down in the page.
        await page.evaluate(() => {
          window.__libraryHeld = false;
          document.addEventListener("pointerdown", () => { window.__libraryHeld = true; }, { capture: true, once: true });
          return true;
        });
        xdotool(display, "mousemove", ...page.at(centre.x, centre.y), "mousedown", "1");
        await page.waitForFunction(() => window.__libraryHeld === true);
        // The other download is paused from elsewhere; the page has taken it once the download
        // card's line for it offers Resume.
        fs.appendFileSync(sendFile, JSON.stringify({ id: "tap-pause", label: "main", channel: "models.pause", payload: { model_id: BASE } }) + "\n");
        await page.waitForFunction((id) => Boolean(document.querySelector(`#model-download-queue .model-queue-line[data-model-id="${id}"] [data-queue-action="resume"]`)), BASE)
          .catch((error) => { throw new Error(`${error.message} (screen: ${keepScreen(display, "model-library-held")})`); });
        xdotool(display, "mouseup", "1");
        await page.waitForSelector(control(TINY, "resume"))
          .catch((error) => { throw new Error(`${error.message} (screen: ${keepScreen(display, "model-library-released")})`); });
        await page.waitForSelector(control(BASE, "resume"));
        // The service paused the pressed model (a wait that fails the test when it never does).
        await until(() => fromService(readEntries()).some((e) => e.message.event && e.message.event.type === "model.status"
          && e.message.event.payload && e.message.event.payload.model_id === TINY && e.message.event.payload.status === "paused"), { what: "the tiny model's pause" });
        return { pauses: fromPage(readEntries()).filter((e) => e.message.channel === "models.pause").map((e) => e.message.payload) };
      },
    });
    if (code !== "condition") throw new Error(`the page never got through start-up (${code})\n${stderr.slice(-3000)}`);
    assert.deepEqual(ready.pauses, [{ model_id: TINY }]);
  } finally {
    await server.close();
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
