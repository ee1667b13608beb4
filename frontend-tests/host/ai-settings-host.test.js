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
const { fromPage, fromService, until, settledShot, mainPageShown, keepScreen } = require("./page-driver");
const { startFakeProvider } = require("../../control/tests/fake-provider");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const KEY = "sk-host-test-5e5e5e5e";

// Where the page's controls are, measured in Chromium on the same page at the window's size (the
// two engines lay the page out alike to within a few pixels; the targets are larger than that).
async function measure(viewport, stored) {
  const { launch } = require("../harness/browser");
  const browser = await launch();
  try {
    const page = await browser.open({ viewport, fixtures: { "summary.config.get": { result: stored } } });
    await page.emulateMedia({ reducedMotion: "reduce" });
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
    return { settings, nav, key: await centre("[data-ai-api-key]"), test: await centre("[data-ai-test]") };
  } finally {
    await browser.close();
  }
}

const waitFor = (check, what, timeout = 60000) => until(check, { timeout, what });

test("the AI features page saves a typed key and the connection test reaches the provider with it", { timeout: scaled(200000) }, async () => {
  const provider = await startFakeProvider({ key: KEY });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-ai-host-"));
  const injectFile = path.join(work, "inject.jsonl");
  const config = path.join(work, "config");
  fs.mkdirSync(path.join(config, "gtk-3.0"), { recursive: true });
  fs.writeFileSync(path.join(config, "gtk-3.0", "settings.ini"), "[Settings]\ngtk-enable-animations=false\n");
  const endpoint = `${provider.url}/v1`;
  const stored = { version: 2, enabled: true, provider: "custom-openai", providers: { "custom-openai": { model: "fake-model", endpoint } } };
  let dataDir;
  try {
    const { code, entries, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 150000,
      // Animations off, as for a user who asked for less motion: the page's demo above the form
      // would otherwise play on and move the fields under it between the measure and the click.
      // A Chinese desktop, so the host's page starts in the language the places were measured in.
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, XDG_CONFIG_HOME: config, LC_ALL: "", LC_MESSAGES: "", LANG: "zh_CN.UTF-8" },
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
        const win = { x: Math.round(bounds.x), y: Math.round(bounds.y), width: Math.round(bounds.width), height: Math.round(bounds.height) };
        const home = await mainPageShown(display, { bounds: win });
        click(at.settings);
        // The settings cover most of the window; the AI page then replaces the first section.
        const settings = await settledShot(display, { region: win, from: home, least: 20000, what: "the settings" });
        click(at.nav);
        await settledShot(display, { region: win, from: settings, least: 2000, what: "the AI features page" });
        click(at.key);
        xdo("type", "--delay", "15", KEY);
        xdo("key", "Return"); // submits the form
        const saved = await waitFor(() => replyTo("summary.config.save"), "the save").catch((error) => { throw new Error(`${error.message} (screen: ${keepScreen(display, "ai-save")})`); });
        // The form is locked (its controls disabled) until the page has taken the save's reply, and a
        // press on a disabled button does nothing: "Test connection" is pressed until its request
        // goes out. (Keys would be no better: with the focused field disabled, Tab and Space would
        // work the settings' navigation instead.)
        const testRequest = () => fromPage(readEntries()).find((e) => e.message.channel === "summary.test");
        await until(() => testRequest() || void click(at.test), { timeout: 60000, every: 1000, what: "the connection test request" });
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
