// The real host with the real control service under a Chinese locale, where GTK picks the X input
// method for the web view, and no input-method server runs (XMODIFIERS unset). The New-meeting page
// focuses its title field as it opens: the window keeps painting after that, and text typed into
// the field goes through the input method to the page.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { runHost } = require("./host-run");
const { fromPage, eventsOf, xdotool, pageText, grab, changedPixels, until, waitFor, settledShot, mainPageShown } = require("./page-driver");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const LOCALE = "zh_CN.UTF-8";
const localeDir = process.env.MURLEX_LOCALE_DIR;
const skip = (!process.env.MURLEX_HOST_BIN && "no host in this build")
  || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");

// Grabs the screen until it differs from `base` by at least `least` pixels; the last grab and how
// many pixels differ (the timeout only bounds a failure, which the caller reports).
async function screenChange(display, base, least) {
  let shot = grab(display);
  await until(() => changedPixels(base, shot = grab(display)) >= least, { timeout: 60000, every: 200 }).catch(() => null);
  return { shot, pixels: changedPixels(base, shot) };
}

test("under zh_CN with the X input method the New-meeting page paints and takes typed text", { skip, timeout: scaled(200000) }, async () => {
  // The locale must really load, or the host would run under C and never pick the X input method.
  assert.ok(localeDir && fs.existsSync(path.join(localeDir, LOCALE, "LC_CTYPE")),
    `no ${LOCALE} locale in ${localeDir} (MURLEX_LOCALE_DIR): run scripts/bootstrap`);
  const env = { ...process.env, LOCPATH: localeDir, LC_ALL: LOCALE };
  const check = execFileSync("locale", ["charmap"], { env, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  assert.equal(check.trim(), "UTF-8");
  // GTK chooses by the locale, and no input-method server is named.
  delete process.env.GTK_IM_MODULE;
  delete process.env.XMODIFIERS;
  const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 150000,
      env: { MURLEX_CONTROL_ENTRY: TAP, LOCPATH: localeDir, LANG: LOCALE, LC_ALL: LOCALE },
      until: (seen) => eventsOf(seen, "app.maintenance").length > 0,
      whenReady: async ({ display, readEntries }) => {
        const win = xdotool(display, "search", "--onlyvisible", "--name", "^Murlex$").trim().split("\n")[0];
        xdotool(display, "windowfocus", "--sync", win);
        await mainPageShown(display);
        const list = grab(display);
        // The sidebar's first controls: the brand button, then "Start recording".
        xdotool(display, "key", "--clearmodifiers", "Tab", "Tab", "Return");
        await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "native-audio.prepare"),
          30000, "the New-meeting page's microphone preview");
        // The page replaces most of the window (about 75,000 pixels on this screen when painted);
        // it is typed into once it stands still.
        const drawn = await screenChange(display, list, 40000);
        const settled = drawn.pixels >= 40000 ? await settledShot(display, { what: "the New-meeting page" }) : drawn.shot;
        const opened = { shot: settled, pixels: changedPixels(list, settled) };
        // The title field has the focus: what is typed shows on the screen and reaches the page.
        xdotool(display, "key", "--clearmodifiers", "ctrl+a");
        xdotool(display, "type", "--delay", "60", "imtest");
        const typed = await screenChange(display, opened.shot, 50);
        // Select all in the field puts its text on the X primary selection.
        const field = await pageText(display);
        return { opened: opened.pixels, typed: typed.pixels, field };
      },
    });
  assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-3000)}`);
  assert.ok(ready.opened >= 40000, `the New-meeting page was not painted (${ready.opened} pixels changed)`);
  assert.ok(ready.typed >= 50, `the window stopped painting once the title field had the focus (${ready.typed} pixels changed)`);
  assert.equal(ready.field.trim(), "imtest");
});
