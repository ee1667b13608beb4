// The "AI features" page in the real host with the real control service: a user opens the page
// (mouse and keyboard through xdotool), types an API key for a custom service, saves, and tests the
// connection against the local fake provider. The key reaches the provider and the private key
// file, and nothing else: not the database, a reply, an event or the log.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { runHost } = require("./host-run");
const { startFakeProvider } = require("../../control/tests/fake-provider");

const TAP = path.join(__dirname, "control-tap.js");
const KEY = "sk-host-test-5e5e5e5e";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const fromPage = (entries) => entries.filter((e) => e.from === "host" && e.message && e.message.channel);
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");

// Where the page's controls are, measured in Chromium on the same page at the window's size (the
// two engines lay the page out alike to within a few pixels; the targets are larger than that).
async function measure(viewport, stored) {
  const { launch } = require("../harness/browser");
  const browser = await launch();
  try {
    const page = await browser.open({ viewport, fixtures: { "summary.config.get": { result: stored } } });
    await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
    await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
    await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
    const centre = async (selector) => {
      const box = await page.locator(selector).first().boundingBox();
      return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
    };
    const settings = await centre(".window-actions [data-view-target='settings']");
    await page.click(".window-actions [data-view-target='settings']");
    const nav = await centre("[data-settings-nav='ai-features']");
    await page.click("[data-settings-nav='ai-features']");
    await page.waitForSelector("[data-ai-api-key]");
    return { settings, nav, key: await centre("[data-ai-api-key]") };
  } finally {
    await browser.close();
  }
}

async function waitFor(check, what, timeoutMs = 20000) {
  const started = Date.now();
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() - started > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

test("the AI features page saves a typed key and the connection test reaches the provider with it", { timeout: 200000 }, async () => {
  const provider = await startFakeProvider({ key: KEY });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-ai-host-"));
  const injectFile = path.join(work, "inject.jsonl");
  const endpoint = `${provider.url}/v1`;
  const stored = { version: 2, enabled: true, provider: "custom-openai", providers: { "custom-openai": { model: "fake-model", endpoint } } };
  let dataDir;
  try {
    const { code, entries, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 150000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile },
      // A custom service saved earlier, without its key.
      prepare: (dir) => {
        dataDir = dir;
        const { openStore } = require("../../control/src/store/db");
        const store = openStore(dir);
        store.settings.set("ai.summary-config", stored);
        store.close();
      },
      until: (seen) => fromService(seen).some((e) => e.message.event && e.message.event.type === "app.maintenance"),
      whenReady: async ({ display, readEntries }) => {
        fs.appendFileSync(injectFile, JSON.stringify({ native: "tap-bounds", method: "window.getBounds", args: { label: "main" } }) + "\n");
        const bounds = (await waitFor(() => readEntries().find((e) => e.from === "host" && e.message && e.message.native === "tap-bounds"), "the window bounds")).message.result;
        const at = await measure({ width: Math.round(bounds.width), height: Math.round(bounds.height) }, stored);
        const env = { ...process.env, DISPLAY: display };
        const xdo = (...args) => execFileSync("xdotool", args, { env });
        const click = ([x, y]) => xdo("mousemove", String(Math.round(bounds.x) + x), String(Math.round(bounds.y) + y), "click", "1");
        const replyTo = (channel) => {
          const request = fromPage(readEntries()).filter((e) => e.message.channel === channel).at(-1);
          return request && fromService(readEntries()).find((e) => e.message.id === request.message.id);
        };
        await sleep(1500); // the splash leaves
        click(at.settings);
        await sleep(800);
        click(at.nav);
        await sleep(1200);
        click(at.key);
        xdo("type", "--delay", "15", KEY);
        xdo("key", "Return"); // submits the form
        const saved = await waitFor(() => replyTo("summary.config.save"), "the save");
        // The key field is empty again; from it, Tab passes the show/hide button, the model and the
        // language to "Test connection". The form is locked until the page has taken the save's
        // reply: on a loaded machine the first press may come before that, so it is pressed again
        // until the test request goes out (pressing a locked form does nothing).
        const testRequest = () => fromPage(readEntries()).find((e) => e.message.channel === "summary.test");
        for (let attempt = 0; attempt < 5 && !testRequest(); attempt += 1) {
          await sleep(500);
          click(at.key);
          for (let i = 0; i < 4; i += 1) xdo("key", "Tab");
          xdo("key", "space");
          await waitFor(testRequest, "the connection test request", 8000).catch(() => null);
        }
        const tested = await waitFor(() => replyTo("summary.test"), "the connection test");
        const files = fs.readdirSync(dataDir);
        const database = files.filter((name) => name.startsWith("murlex.db")).map((name) => fs.readFileSync(path.join(dataDir, name)).toString("latin1")).join("");
        const keyFile = path.join(dataDir, "secrets.json");
        return {
          saved, tested, database,
          keyFile: fs.existsSync(keyFile) ? { mode: fs.statSync(keyFile).mode & 0o777, map: JSON.parse(fs.readFileSync(keyFile, "utf8")) } : null,
        };
      },
    });
    assert.equal(code, "condition", stderr.slice(-3000));
    const saveRequest = fromPage(entries).find((e) => e.message.channel === "summary.config.save").message.payload;
    assert.equal(saveRequest.apiKey, KEY);
    const reference = saveRequest.providers["custom-openai"].keyReference;
    assert.match(reference, /^summary-[0-9a-f-]{36}$/);
    assert.deepEqual(ready.saved.message.result.providers["custom-openai"], { model: "fake-model", endpoint, keyReference: reference, keyLength: KEY.length });

    const testRequest = fromPage(entries).find((e) => e.message.channel === "summary.test").message.payload;
    assert.deepEqual(testRequest, { provider: "custom-openai", endpoint, model: "fake-model", format: "openai", key_reference: reference });
    assert.ok(Number.isInteger(ready.tested.message.result.elapsed_ms), JSON.stringify(ready.tested.message));
    assert.equal(provider.requests.at(-1).headers.authorization, `Bearer ${KEY}`);

    if (ready.keyFile) {
      assert.equal(ready.keyFile.mode, 0o600);
      assert.deepEqual(ready.keyFile.map, { [reference]: KEY });
    }
    assert.ok(!ready.database.includes(KEY), "the key is in the database");
    const fromTheService = JSON.stringify(fromService(entries).map((e) => e.message));
    assert.ok(!fromTheService.includes(KEY), "the key left the service in a reply or an event");
    assert.ok(!stderr.includes(KEY), "the key is in the log");
  } finally {
    await provider.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
