// Setting a global shortcut in the settings against the real control service, whose shortcut
// natives are answered by the host's own services on a private X server: a combination that the
// keyboard map gives to the server itself (Control+Alt+F1 switches to a text console) is refused
// when it is pressed into the recorder, the page says why (as it says that another program holds a
// combination), and the stored shortcut stays; a usable
// one is stored and registered.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { execFileSync } = require("node:child_process");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { HostPrinter } = require("../../control/tests/export-helpers");
const { recordToasts } = require("../harness/toasts");
const { scaled } = require("../../control/tests/test-time");

const harness = process.env.MURLEX_SERVICES_HARNESS;
const missing = !(harness && fs.existsSync(harness)) && "the host's services harness is not built here";

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

test("a shortcut the keyboard map reserves is refused when pressed into the recorder; a usable one is kept", { skip: missing, timeout: scaled(180000) }, async () => {
  const services = new HostPrinter(harness);
  const native = (method) => (args) => services.call(method, args);
  const service = await startService({ natives: { "shortcut.register": native("shortcut.register"), "shortcut.unregister": native("shortcut.unregister") } });
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "en" } });
    await page.evaluate(() => showView("settings"));
    const recorder = '[data-desktop-shortcut="recordingShortcut"]';
    await page.waitForSelector(recorder);
    const press = async (keys) => {
      const editing = () => service.sent.filter((sent) => sent.channel === "desktop.shortcuts.edit" && sent.payload.editing === true).length;
      const before = editing();
      await page.click(recorder);
      await page.waitForFunction((selector) => document.querySelector(selector)?.getAttribute("aria-pressed") === "true", recorder);
      // Pressed once the capture has told the service, which releases the shortcuts meanwhile.
      for (let i = 0; i < 1000 && editing() === before; i += 1) await new Promise((resolve) => setTimeout(resolve, 10));
      await page.keyboard.press(keys);
      await page.waitForFunction(() => desktopShortcutCapture === null && !desktopSettingsBusy);
    };
    await recordToasts(page, { tone: true });
    const toasts = () => page.evaluate(() => window.__toasts.splice(0));
    // While it listens, the recorder says which presses the X server keeps for itself (they never
    // reach the page in the real host); the note goes with the capture.
    const hint = '[data-desktop-shortcut-row="recordingShortcut"] .desktop-shortcut-hint';
    await page.click(recorder);
    assert.equal(await page.textContent(hint), "Ctrl+Alt+F1 to F12 belong to the system and never reach Murlex; add Shift to use them.");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => desktopShortcutCapture === null);
    assert.equal(await page.locator(hint).count(), 0);

    for (const keys of ["Control+Alt+F1", "Control+Alt+F12"]) {
      await press(keys);
      assert.deepEqual(await toasts(), [`error: ${keys}: Shortcut key is reserved by the system: ${keys}`]);
      assert.equal((await service.request("desktop.preferences.get", {})).recordingShortcut, "Alt+CommandOrControl+R", "the stored shortcut stays");
      assert.equal(await page.getAttribute(recorder, "aria-label"), "Start / stop recording · Ctrl+Alt+R");
      // The settings say why under them too, after the recorder was drawn again.
      assert.equal(await page.textContent(".desktop-settings-status:not([hidden])"), `Could not save · ${keys}: Shortcut key is reserved by the system: ${keys}`);
    }

    // With Shift the same key types F1 again: usable, stored and held by the host.
    await press("Control+Alt+Shift+F1");
    assert.deepEqual(await toasts(), []);
    assert.equal((await service.request("desktop.preferences.get", {})).recordingShortcut, "Control+Alt+Shift+F1");
    assert.equal(await page.locator(".desktop-settings-status:not([hidden])").count(), 0, "a saved change takes the old reason away");
    await assert.rejects(services.call("shortcut.register", { accelerator: "Control+Alt+Shift+F1" }), /already registered/);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await services.close();
  }
});

// The host's services on a private X server, whose keyboard layout changes under the settings: a
// layout without the shortcut's key makes its row say so, and the note goes once a layout has the
// key again (the shortcut is held again then).
test("a shortcut whose key the keyboard layout lacks says so in its row, until a layout has it again", { skip: missing, timeout: scaled(180000) }, async () => {
  const services = new HostPrinter(harness);
  const native = (method) => (args) => services.call(method, args);
  const service = await startService({ natives: { "shortcut.register": native("shortcut.register"), "shortcut.unregister": native("shortcut.unregister") } });
  services.onHostEvent = (message) => { if (message.host === "shortcut.state") service.host.send(message); };
  const layout = (name) => execFileSync("setxkbmap", [name], { env: { ...process.env, DISPLAY: services.display }, timeout: 20000 });
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "en" } });
    await page.evaluate(() => showView("settings"));
    const row = '[data-desktop-shortcut-row="recordingShortcut"]';
    const problem = `${row} .desktop-shortcut-problem`;
    await page.waitForSelector(row);
    await services.ready;
    // Held by the host before the layout changes.
    for (let i = 0; i < 1000 && service.host.nativeCalls.filter((call) => call.method === "shortcut.register").length === 0; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    await assert.rejects(services.call("shortcut.register", { accelerator: "Alt+CommandOrControl+R" }), /already registered/);
    assert.equal(await page.locator(problem).count(), 0);

    layout("ru");
    await page.waitForSelector(problem);
    assert.equal(await page.textContent(problem),
      "The current keyboard layout has no such key: the shortcut works again once you switch to a layout that has it.");
    assert.equal(await page.getAttribute(`${row} [data-desktop-shortcut]`, "aria-label"), "Start / stop recording · Ctrl+Alt+R", "the shortcut stays stored");

    layout("us");
    await page.waitForSelector(problem, { state: "detached" });
    assert.equal((await service.request("desktop.preferences.get", {})).recordingShortcut, "Alt+CommandOrControl+R");
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await services.close();
  }
});
