// The host's language in the real host with the real control service: the tray menu speaks the
// interface language from its first moment (the host keeps the language it was last told and
// says it in "ready", long before the main page has loaded and published its own), and the page
// tells the host its language, which the host keeps for the next start.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { spawn } = require("node:child_process");
const readline = require("node:readline");
const { runHost } = require("./host-run");
const { fromPage, fromService } = require("./page-driver");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");

// A stand-in tray host on the session bus: it prints the menu of the first item that registers.
// The cases share one bus, and the watcher's name is free again only once the bus has seen the last
// one go: a start turned away with "name taken" (exit 2) is tried again, a few times.
async function startTrayWatcher(attempt = 1) {
  const watcher = spawn(process.env.MURLEX_TRAY_WATCHER_BIN, [], { stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise((resolve) => watcher.on("exit", (code, signal) => resolve({ code, signal })));
  const lines = [];
  const waiters = [];
  readline.createInterface({ input: watcher.stdout }).on("line", (line) => {
    lines.push(JSON.parse(line));
    for (const w of waiters.splice(0)) w();
  });
  const next = (test) => new Promise((resolve) => {
    const look = () => { const found = lines.find(test); if (found) resolve(found); else waiters.push(look); };
    look();
  });
  const started = await Promise.race([next((l) => l.watching === true).then(() => null), exited]);
  if (started) {
    if (started.code === 2 && attempt < 5) {
      await new Promise((resolve) => setTimeout(resolve, scaled(500)));
      return startTrayWatcher(attempt + 1);
    }
    throw new Error(`the tray watcher ended before it watched (${JSON.stringify(started)}, attempt ${attempt})`);
  }
  return {
    registered: () => lines.find((l) => l.registered),
    firstMenu: () => next((l) => l.registered),
    // Ended, and gone from the bus's sight, before the next case starts its own.
    stop: async () => { watcher.kill("SIGKILL"); await exited; },
  };
}

const CASES = [
  { locale: "en", menu: ["Open Murlex", "separator", "Start recording", "separator", "Quit Murlex"] },
  { locale: "zh", menu: ["打开 Murlex", "separator", "开始录音", "separator", "退出 Murlex"] },
];

for (const { locale, menu } of CASES) {
  test(`a host last told "${locale}" shows its tray menu in that language from the start`, { timeout: scaled(150000) }, async () => {
    const watcher = await startTrayWatcher();
    try {
      const { code, entries, stderr } = await runHost({
        hostBinary: process.env.MURLEX_HOST_BIN,
        timeoutMs: 110000,
        // The system speaks the other language: what the host kept must win.
        env: { MURLEX_CONTROL_ENTRY: TAP, LC_ALL: "", LC_MESSAGES: "", LANG: locale === "zh" ? "en_US.UTF-8" : "zh_CN.UTF-8" },
        preferences: { "murlex-language": locale },
        prepare: (dataDir) => fs.writeFileSync(path.join(dataDir, "interface-locale"), `${locale}\n`),
        // Until the page has published its language and the service has passed it on.
        until: (seen) => Boolean(watcher.registered() && fromPage(seen).some((e) => e.message.channel === "desktop.publish")),
      });
      assert.equal(code, "condition", `the tray or the page's publish never came\n${stderr.slice(-4000)}`);
      const first = await watcher.firstMenu();
      assert.deepEqual(first.layout.children.map((c) => c.label || c.type), menu);
      const ready = entries.find((e) => e.from === "host" && e.message && e.message.host === "ready");
      assert.equal(ready.message.locale, locale);
      // The first tray menu was sent before the page had published anything.
      const firstTray = fromService(entries).findIndex((e) => e.message.method === "tray.set");
      const firstPublish = entries.findIndex((e) => e.from === "host" && e.message && e.message.channel === "desktop.publish");
      assert.ok(firstTray >= 0 && firstTray < firstPublish, "the tray came before the page's language");
    } finally {
      await watcher.stop();
    }
  });
}

test("the page tells the host its language, and the host keeps it for the next start", { timeout: scaled(150000) }, async () => {
  let stored = null;
  const { code, entries, stderr, ready: kept } = await runHost({
    hostBinary: process.env.MURLEX_HOST_BIN,
    timeoutMs: 110000,
    env: { MURLEX_CONTROL_ENTRY: TAP, LC_ALL: "", LC_MESSAGES: "", LANG: "en_US.UTF-8" },
    preferences: { "murlex-language": "ja" },
    until: (seen) => seen.some((e) => e.from === "host" && e.message && e.message.native !== undefined && e.message.result === "ja"),
    prepare: (dataDir) => { stored = path.join(dataDir, "interface-locale"); },
    // Read while the host runs (its folder goes with it).
    whenReady: () => fs.readFileSync(stored, "utf8"),
  });
  assert.equal(code, "condition", `the host was never told the page's language\n${stderr.slice(-4000)}`);
  const asked = fromService(entries).filter((e) => e.message.method === "app.setLocale").map((e) => e.message.args);
  assert.deepEqual(asked, [{ locale: "ja" }]);
  // An English system, never told before: English until the page spoke; then Japanese, kept.
  assert.equal(entries.find((e) => e.from === "host" && e.message && e.message.host === "ready").message.locale, "en");
  assert.equal(kept, "ja\n");
});
