// Updates in the real host with the real control service: after start-up the page reads the
// installed version and makes its automatic check, which goes through the service to the host's
// updater and back (a build without a verification key answers "unsupported").
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const fromPage = (entries) => entries.filter((e) => e.from === "host" && e.message && e.message.channel);
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const fromHost = (entries) => entries.filter((e) => e.from === "host" && e.message && typeof e.message === "object");

function replyTo(entries, channel) {
  const request = fromPage(entries).find((e) => e.message.channel === channel);
  return request && fromService(entries).find((e) => e.message.id === request.message.id);
}

test("the page's version read and automatic update check go through the service to the host's updater", { timeout: scaled(150000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-updates-host-"));
  try {
    const { code, entries, stderr } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 110000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: path.join(work, "inject.jsonl") },
      until: (seen) => Boolean(replyTo(seen, "update.check") && replyTo(seen, "app.version")),
    });
    assert.equal(code, "condition", `no update check reached the service\n${stderr.slice(-4000)}`);
    const version = replyTo(entries, "app.version").message.result;
    assert.match(version, /^\d+\.\d+\.\d+$/);
    const native = fromService(entries).find((e) => e.message.method === "update.check" && Object.hasOwn(e.message, "native"));
    assert.ok(native, "the service asked the host's updater");
    const answer = fromHost(entries).find((e) => e.message.native === native.message.native && !e.message.channel);
    assert.deepEqual(answer.message.result, { status: "unsupported" });
    assert.deepEqual(replyTo(entries, "update.check").message.result, { status: "unsupported", version: "", releaseDate: null });
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});

// One version everywhere: the page shows what "app.version" answers, and the host's updater holds
// the same one (a release of exactly that version is not newer; the next patch is), all of it the
// control service's package version.
test("the page, the service and the host's updater agree on the installed version", { timeout: scaled(150000) }, async () => {
  const { startFixtures, body } = require("../../host/update/tests/update_fixtures");
  const { pageText, mainPageShown, waitFor } = require("./page-driver");
  const expected = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "..", "control", "package.json"), "utf8")).version;
  const next = expected.replace(/\d+$/, (patch) => String(Number(patch) + 1));
  const fx = await startFixtures();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-version-host-"));
  const inject = path.join(work, "inject.jsonl");
  const offer = (version) => fx.routes.set("/v/release/latest-linux.json", body(JSON.stringify({
    version, pub_date: "2026-12-01T10:00:00Z", platforms: { "linux-x86_64": { url: "https://localhost/x.run", signature: "c2ln" } },
  })));
  offer(expected);
  const override = fx.override("v");
  delete override.version; // the updater's own version is what is checked
  try {
    const { code, entries, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 110000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: inject, MURLEX_UPDATER_OVERRIDE: JSON.stringify(override) },
      until: (seen) => Boolean(replyTo(seen, "update.check") && replyTo(seen, "app.version")),
      whenReady: async ({ display, readEntries }) => {
        await mainPageShown(display);
        const text = await pageText(display);
        // The next patch, asked of the host's updater directly.
        offer(next);
        fs.appendFileSync(inject, JSON.stringify({ native: "tap-next", method: "update.check" }) + "\n");
        const answer = await waitFor(readEntries, (seen) => fromHost(seen).find((e) => e.message.native === "tap-next"),
          60000, "the updater's answer for the next patch");
        return { text, next: answer.message };
      },
    });
    assert.equal(code, "condition", `no update check reached the service\n${stderr.slice(-4000)}`);
    assert.equal(replyTo(entries, "app.version").message.result, expected);
    assert.ok(ready.text.includes(`v${expected}`), `the page shows v${expected}: ${ready.text.slice(0, 400)}`);
    assert.ok(!ready.text.includes("v—"), "the version was filled in");
    assert.deepEqual(replyTo(entries, "update.check").message.result, { status: "current", version: "", releaseDate: null });
    assert.deepEqual(ready.next && ready.next.result, { status: "available", version: next, releaseDate: "2026-12-01T10:00:00Z" });
  } finally {
    await fx.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
});

// The update notice in the real host, offered by the host's updater (the fixture server's release
// is newer than the installed version): shown in the library, it stays off the new-meeting form,
// whose "Summary template" select a press reaches across its whole width, and is there again back
// in the library. In Russian, whose notice is the longest, at 1200×800; pressed with the mouse.
test("in the real host the update notice never lies over the new-meeting form", { timeout: scaled(200000) }, async () => {
  const { startFixtures, body } = require("../../host/update/tests/update_fixtures");
  const { findWindow, xdotool } = require("./page-driver");
  const { HostPage, writePageScript } = require("./host-page");
  const { reachedAcross } = require("../harness/layout-measures");
  const fx = await startFixtures();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-update-notice-host-"));
  const injectFile = path.join(work, "inject.jsonl");
  fx.routes.set("/n/release/latest-linux.json", body(JSON.stringify({
    version: "9.9.0", pub_date: "2026-12-01T10:00:00Z", platforms: { "linux-x86_64": { url: "https://localhost/x.run", signature: "c2ln" } },
  })));
  const field = "#prepare-view [data-field='summary-template'] .ui-select-trigger";
  try {
    const script = writePageScript(work, [__filename, require.resolve("../harness/layout-measures")]);
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 160000,
      preferences: { "murlex-language": "ru" },
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TEST_PAGE_SCRIPT: script,
        MURLEX_UPDATER_OVERRIDE: JSON.stringify(fx.override("n")) },
      until: (seen) => Boolean(replyTo(seen, "update.check") && replyTo(seen, "app.version")),
      whenReady: async ({ display, logFile }) => {
        const win = findWindow(display);
        xdotool(display, "windowfocus", "--sync", win.id);
        xdotool(display, "windowsize", "--sync", win.id, "1200", "800");
        const shown = (at) => at.waitForFunction(() => !document.getElementById("startup-splash") && typeof activeView === "string"
          && activeView === "home" && !pageTransition && Math.abs(innerWidth - 1200) <= 2 && Math.abs(innerHeight - 800) <= 2
          && Boolean(document.getElementById("update-notice")?.getClientRects().length), null, { timeout: 60000 });
        const page = await new HostPage({ display, logFile, injectFile, window: findWindow(display), ready: shown }).open(false);
        const notice = await page.evaluate(() => document.getElementById("update-notice").textContent);
        await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
        await page.waitForFunction((wanted) => activeView === "prepare" && !pageTransition && Boolean(document.querySelector(wanted)), field);
        const reached = await reachedAcross(page, field);
        const hiddenInForm = await page.evaluate(() => !document.getElementById("update-notice")?.getClientRects().length);
        await page.click("#all-meetings");
        const back = await page.waitForFunction(() => activeView === "home" && !pageTransition
          && Boolean(document.getElementById("update-notice")?.getClientRects().length), null, { timeout: 30000 }).catch(() => false);
        return { notice, reached, hiddenInForm, back, landed: page.landed };
      },
    });
    assert.equal(code, "condition", `no update check reached the service\n${stderr.slice(-4000)}`);
    assert.match(ready.notice, /9\.9\.0/, "the notice names the version offered");
    assert.deepEqual(ready.reached, [true, true, true], "the summary template select takes a press across its width");
    assert.equal(ready.hiddenInForm, true, "the notice is off the new-meeting form");
    assert.equal(ready.back, true, "the notice is shown again in the library");
    assert.deepEqual(ready.landed, [], "every press landed in the main window");
  } finally {
    await fx.stop();
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
