// Two dialogs in the real host with the real control service, pressed where a user sees them
// (mouse and keys through xdotool): the workspace vocabulary editor opens inside the window and
// its fields and Save take a term the service stores, and Close takes it away; the pairing dialog
// opens over the device page when a phone looks for the computer, takes the keyboard, and Escape
// ends pairing and closes only it: the next Escape is the device page's.
//
// Where the controls are is measured in Chromium at the window's size against the same service
// (the two engines lay the page out alike to within a few pixels; the targets are larger), and
// checked there to be inside the window and topmost at their centres; the host then shows that
// those spots are its controls: pressing them does what only they do.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { runHost } = require("./host-run");
const { HostPage, writePageScript } = require("./host-page");
const { fromPage, fromService, until, grab, changedPixels, settledShot, mainPageShown, keepScreen } = require("./page-driver");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const PHONE_ENV = { MURLEX_MOBILE_PORT: "0", MURLEX_MOBILE_HOST: "127.0.0.1", MURLEX_MOBILE_DISCOVERY: "off" };

// The box of an element, whether it is all inside the window and whether the element at its
// centre is (inside) it.
const boxOf = (page, selector) => page.evaluate((wanted) => {
  const element = document.querySelector(wanted);
  if (!element) return null;
  const box = element.getBoundingClientRect();
  const centre = [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
  const hit = document.elementFromPoint(centre[0], centre[1]);
  return { x: box.left, y: box.top, width: box.width, height: box.height, centre,
    inside: box.width > 0 && box.height > 0 && box.left >= 0 && box.top >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight,
    topmost: Boolean(hit && element.contains(hit)) };
}, selector);

async function measure(viewport, steps) {
  const { launch } = require("../harness/browser");
  const { startService, openMainPage } = require("../harness/real-service");
  const browser = await launch();
  const service = await startService({ env: PHONE_ENV });
  try {
    const page = await openMainPage(service, browser, { viewport });
    return await steps(page);
  } finally {
    await service.close();
    await browser.close();
  }
}

// Runs the host with the real service behind the tap; `drive({display, win, click, xdo, readEntries})`
// is given the window's place on the screen once the main page stands still.
async function withHost(work, viewportSteps, drive) {
  const injectFile = path.join(work, "inject.jsonl");
  const config = path.join(work, "config");
  fs.mkdirSync(path.join(config, "gtk-3.0"), { recursive: true });
  // Animations off, as for a user who asked for less motion: nothing moves between a measure and a press.
  fs.writeFileSync(path.join(config, "gtk-3.0", "settings.ini"), "[Settings]\ngtk-enable-animations=false\n");
  const script = writePageScript(work, [__filename]);
  return runHost({
    hostBinary: process.env.MURLEX_HOST_BIN,
    timeoutMs: 150000,
    preferences: { "murlex-language": "en" },
    env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TEST_PAGE_SCRIPT: script, XDG_CONFIG_HOME: config, ...PHONE_ENV },
    until: (seen) => fromService(seen).some((e) => e.message.event && e.message.event.type === "app.maintenance"),
    whenReady: async ({ display, readEntries, logFile }) => {
      fs.appendFileSync(injectFile, JSON.stringify({ native: "tap-bounds", method: "window.getBounds", args: { label: "main" } }) + "\n");
      const bounds = (await until(() => readEntries().find((e) => e.from === "host" && e.message && e.message.native === "tap-bounds"),
        { what: "the window bounds" })).message.result;
      const win = { x: Math.round(bounds.x), y: Math.round(bounds.y), width: Math.round(bounds.width), height: Math.round(bounds.height) };
      const at = await measure({ width: win.width, height: win.height }, viewportSteps);
      const env = { ...process.env, DISPLAY: display };
      const xdo = (...args) => execFileSync("xdotool", args, { env });
      const click = ([x, y]) => xdo("mousemove", String(win.x + x), String(win.y + y), "click", "1");
      const home = await mainPageShown(display, { bounds: win });
      // Only to read back what the keys typed: the presses stay xdotool's, where things are drawn.
      const page = await new HostPage({ display, logFile, injectFile, window: win, ready: () => {} }).open(false);
      return drive({ display, win, at, home, click, xdo, readEntries, injectFile, page });
    },
  });
}

const requests = (entries, channel) => fromPage(entries).filter((e) => e.message.channel === channel);
const replyOf = (entries, request) => fromService(entries).find((e) => e.message.id === request.message.id && Object.hasOwn(e.message, "result"));

test("the workspace vocabulary editor opens inside the host's window; its fields, Save and Close answer where they are drawn", { timeout: scaled(240000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-vocabulary-host-"));
  try {
    const { code, stderr, entries, ready } = await withHost(work, async (page) => {
      const selector = await boxOf(page, ".workspace-selector");
      await page.click(".workspace-selector");
      const vocabulary = await boxOf(page, ".workspace-picker [data-workspace-vocabulary]");
      await page.click(".workspace-picker [data-workspace-vocabulary]");
      await page.waitForSelector(".workspace-terms-popover [data-terms-close]");
      const parts = {};
      for (const [name, wanted] of Object.entries({ editor: ".workspace-terms-popover", wrong: ".workspace-terms-popover input[name=wrong]",
        correct: ".workspace-terms-popover input[name=correct]", save: ".workspace-terms-popover button[type=submit]",
        close: ".workspace-terms-popover [data-terms-close]" })) parts[name] = await boxOf(page, wanted);
      return { selector, vocabulary, ...parts };
    }, async ({ display, win, at, home, click, xdo, readEntries, page }) => {
      for (const name of ["editor", "wrong", "correct", "save", "close"]) {
        assert.ok(at[name] && at[name].inside && at[name].topmost, `${name}: ${JSON.stringify(at[name])}`);
      }
      click(at.selector.centre);
      const picker = await settledShot(display, { region: win, from: home, least: 500, what: "the workspace picker" });
      click(at.vocabulary.centre);
      await settledShot(display, { region: win, from: picker, least: 500, what: "the vocabulary editor" });
      await until(() => requests(readEntries(), "workspace.terms").length, { what: "the terms to be read" });
      // The editor is drawn where it was measured: that part of the window has changed from the home page.
      const area = Math.round(at.editor.width) * Math.round(at.editor.height);
      const drawn = changedPixels(crop(grab(display, win), win, at.editor), crop(home, win, at.editor));
      // Each text is in its field before the next click, as a person sees it typed before moving on:
      // the web engine queues clicks apart from keys, and on a busy machine a click sent after keys
      // can be handled before them.
      const typed = (name) => page.evaluate((field) => {
        const input = document.querySelector(`.workspace-terms-popover input[name=${field}]`);
        return input ? input.value : null;
      }, name);
      click(at.wrong.centre);
      xdo("type", "--delay", "20", "Murlecks");
      await until(async () => (await typed("wrong")) === "Murlecks" || null, { what: "Murlecks in the first field" })
        .catch(async (error) => { throw new Error(`${error.message}: it holds ${JSON.stringify(await typed("wrong"))}`); });
      click(at.correct.centre);
      xdo("type", "--delay", "20", "Murlex");
      await until(async () => (await typed("correct")) === "Murlex" || null, { what: "Murlex in the second field" })
        .catch(async (error) => { throw new Error(`${error.message}: it holds ${JSON.stringify(await typed("correct"))}`); });
      click(at.save.centre);
      const saved = await until(() => {
        const request = requests(readEntries(), "workspace.term.save").at(-1);
        return request && replyOf(readEntries(), request);
      }, { what: "the save" }).catch((error) => { throw new Error(`${error.message} (screen: ${keepScreen(display, "vocabulary-save")})`); });
      const shown = await settledShot(display, { region: win, what: "the saved term" });
      click(at.close.centre);
      const closed = await settledShot(display, { region: win, from: shown, least: 500, what: "the editor to close" });
      return { area, drawn, saved: saved.message.result, afterClose: changedPixels(crop(closed, win, at.editor), crop(home, win, at.editor)) };
    });
    assert.equal(code, "condition", stderr.slice(-3000));
    assert.ok(ready.drawn > ready.area / 4, `the editor is drawn where it was measured (${ready.drawn} of ${ready.area} pixels changed)`);
    const request = requests(entries, "workspace.term.save").at(-1).message.payload;
    assert.equal(request.wrong, "Murlecks");
    assert.equal(request.correct, "Murlex");
    assert.deepEqual(ready.saved.map((term) => [term.wrong, term.correct]), [["Murlecks", "Murlex"]]);
    assert.ok(ready.afterClose < ready.area / 10, `the editor has gone after Close (${ready.afterClose} of ${ready.area} pixels differ from before)`);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});

test("the pairing dialog opens inside the host's window and takes the keyboard: Escape ends pairing and closes only it", { timeout: scaled(240000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-pairing-host-"));
  try {
    const { code, stderr, entries, ready } = await withHost(work, async (page) => {
      const card = await boxOf(page, "#mobile-nav");
      await page.click("#mobile-nav");
      await page.getByRole("button", { name: "Already installed? Pair now" }).click();
      await page.waitForFunction(() => /\d{6}/.test(document.querySelector("#mobile-pair-dialog:not([hidden]) [data-mobile-pin]")?.textContent || ""));
      return { card, panel: await boxOf(page, "#mobile-pair-dialog .mobile-pair-panel") };
    }, async ({ display, win, at, home, click, xdo, readEntries, injectFile }) => {
      assert.ok(at.panel && at.panel.inside && at.panel.topmost, `the dialog: ${JSON.stringify(at.panel)}`);
      click(at.card.centre);
      // The pointer moves off the card to an empty corner of the window (keys go to the window under
      // the pointer on this display), so that no tooltip comes and goes in the shots.
      xdo("mousemove", String(win.x + win.width - 30), String(win.y + win.height - 80));
      const devicePage = await settledShot(display, { region: win, from: home, least: 2000, what: "the device page" });
      // A phone looks for this computer: the page pairs at once and the dialog opens over the device page.
      fs.appendFileSync(injectFile, JSON.stringify({ event: { type: "mobile.discovered", payload: { name: "Phone" } } }) + "\n");
      await until(() => {
        const request = requests(readEntries(), "mobile.pair")[0];
        return request && replyOf(readEntries(), request);
      }, { what: "the pairing" }).catch((error) => { throw new Error(`${error.message} (screen: ${keepScreen(display, "pairing")})`); });
      // Its countdown changes a few digits every second: that much change still counts as standing still.
      const dialog = await settledShot(display, { region: win, from: devicePage, least: 2000, noise: 800, what: "the pairing dialog" });
      // The backdrop greys the whole window but the dialog's own white panel: where the panel was
      // measured, the host shows white.
      const inPanel = whiteShare(crop(dialog, win, at.panel));
      const inWindow = whiteShare(dialog);
      // No click anywhere: the key goes where the dialog put the focus.
      xdo("key", "Escape");
      await until(() => requests(readEntries(), "mobile.close-pairing").length, { what: "Escape to end pairing" })
        .catch((error) => { throw new Error(`${error.message} (screen: ${keepScreen(display, "pairing-escape")})`); });
      const afterEscape = await settledShot(display, { region: win, from: dialog, least: 2000, what: "the dialog to close" });
      // The next Escape belongs to the device page, which leaves.
      xdo("key", "Escape");
      const afterSecond = await settledShot(display, { region: win, from: afterEscape, least: 2000, what: "the device page to close" });
      return { inPanel, inWindow, window: win.width * win.height, backToPage: changedPixels(afterEscape, devicePage),
        pageLeft: changedPixels(afterSecond, devicePage) };
    });
    assert.equal(code, "condition", stderr.slice(-3000));
    assert.ok(ready.inPanel > 0.5, `the dialog's panel is drawn where it was measured (${ready.inPanel} of it white)`);
    assert.ok(ready.inWindow < ready.inPanel / 2, `the backdrop covers the rest of the window (${ready.inWindow} of it white)`);
    assert.ok(ready.backToPage < ready.window / 100, `after Escape the device page is shown as before (${ready.backToPage} pixels differ)`);
    assert.ok(ready.pageLeft > ready.window / 20, `a second Escape leaves the device page (${ready.pageLeft} pixels changed)`);
    assert.equal(requests(entries, "mobile.pair").length, 1);
    assert.equal(requests(entries, "mobile.close-pairing").length, 1);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});

// Share of the pixels of a shot that are white.
function whiteShare(shot) {
  let white = 0;
  for (let i = 0; i < shot.length; i += 3) if (shot[i] >= 250 && shot[i + 1] >= 250 && shot[i + 2] >= 250) white += 1;
  return white / (shot.length / 3);
}

// The part `box` (window coordinates) of a shot of the window `win`.
function crop(shot, win, box) {
  const x = Math.max(0, Math.round(box.x));
  const y = Math.max(0, Math.round(box.y));
  const width = Math.max(1, Math.min(win.width, Math.round(box.x + box.width)) - x);
  const height = Math.max(1, Math.min(win.height, Math.round(box.y + box.height)) - y);
  const out = Buffer.alloc(width * height * 3);
  for (let row = 0; row < height; row += 1) shot.copy(out, row * width * 3, ((y + row) * win.width + x) * 3, ((y + row) * win.width + x + width) * 3);
  return out;
}
