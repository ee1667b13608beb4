// The first run in the real host with the real control service, on desktops of four languages:
// the language step preselects the desktop's language (the web view's own navigator.language
// says "en-US" whatever the desktop speaks, so the host reports it), and the page publishes only
// that language: the tray never switches to another, and the host keeps no other.
// One host start per language.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { runHost } = require("./host-run");
const { fromPage, fromService, replyTo, pageText, findWindow, xdotool, until } = require("./page-driver");
const MurlexLocaleData = require("../../frontend/i18n-data.js");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const skip = !process.env.MURLEX_HOST_BIN && "no host in this build";

const CASES = [
  { lang: "de_DE.UTF-8", code: "de" },
  { lang: "ko_KR.UTF-8", code: "ko" },
  { lang: "zh_CN.UTF-8", code: "zh" },
  { lang: "en_US.UTF-8", code: "en" },
];

for (const { lang, code } of CASES) {
  test(`a first run on a desktop in ${lang} preselects "${code}" and publishes only "${code}"`, { skip, timeout: scaled(150000) }, async () => {
    const title = MurlexLocaleData.translate("选择语言", code);
    const prompt = MurlexLocaleData.translate("你可以随时在设置中更改语言。系统语言已自动选中。", code);
    let storedFile = null;
    const { code: how, entries, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      firstRun: true,
      timeoutMs: 110000,
      env: { MURLEX_CONTROL_ENTRY: TAP, LC_ALL: "", LC_MESSAGES: "", LANG: lang },
      prepare: (dataDir) => { storedFile = path.join(dataDir, "interface-locale"); },
      // The page's first publish has been answered: the service has set the tray and told the
      // host the page's language by then.
      until: (seen) => fromPage(seen).some((e) => e.message.channel === "desktop.publish" && replyTo(seen, e)),
      whenReady: async ({ display }) => {
        const main = findWindow(display);
        xdotool(display, "windowfocus", "--sync", main.id);
        let shown = "";
        await until(async () => {
          shown = await pageText(display).catch(() => "");
          return shown.includes(title);
        }, { timeout: 60000, every: 250, what: "the language step's title" })
          .catch((error) => { throw new Error(`${error.message}; the page showed:\n${shown.slice(0, 2000)}`); });
        return { shown, stored: fs.existsSync(storedFile) ? fs.readFileSync(storedFile, "utf8") : null };
      },
    });
    assert.equal(how, "condition", `the page never published\n${stderr.slice(-4000)}`);

    // What the language step shows: its title and prompt in the desktop's language.
    assert.ok(ready.shown.includes(prompt), `the prompt in "${code}" is missing:\n${ready.shown.slice(0, 2000)}`);

    // What the page published, and what the host heard and kept: that language and no other.
    const published = fromPage(entries).filter((e) => e.message.channel === "desktop.publish").map((e) => e.message.payload.locale);
    assert.ok(published.length > 0);
    assert.deepEqual([...new Set(published)], [code]);
    const hostReady = entries.find((e) => e.from === "host" && e.message && e.message.host === "ready");
    assert.equal(hostReady.message.locale, code);
    const told = fromService(entries).filter((e) => e.message.method === "app.setLocale").map((e) => e.message.args.locale);
    assert.deepEqual(told.filter((c) => c !== code), [], `the host was told ${told.join(", ")}`);
    // The host keeps a language only when told another than it speaks: none, or this one.
    assert.ok(ready.stored === null || ready.stored === `${code}\n`, `interface-locale holds ${JSON.stringify(ready.stored)}`);

    // The tray spoke that language in every menu it was given (its words are the catalogue's).
    const trays = fromService(entries).filter((e) => e.message.method === "tray.set" && Array.isArray(e.message.args.items));
    assert.ok(trays.length > 0, "no tray menu was set");
    for (const tray of trays) {
      const item = tray.message.args.items.find((i) => i.id === "start");
      assert.equal(item && item.label, MurlexLocaleData.translate("开始录音", code));
    }
  });
}
