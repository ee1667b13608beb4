// What floats never covers what the user presses next, in the real host at the default 1200×800
// window with an update offered by the host's updater (a local signed release server): the
// new-meeting form shows "Start recording" without a scroll and a real click at its centre starts
// the recording; during the recording the live bar's controls (caption, translation, pause, mark,
// end) are the topmost thing at their centres with the update notice up, and with a toast up (the
// notice's install pressed during the recording, which the service refuses), each on one line. In
// Chinese, English and German (the longest texts), switched on the open page. And at the small
// 900×600 window in German, the settings' "Check for updates" under the notice's resting place:
// pressed where it is drawn, it reaches the updater.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { fromService, findWindow, xdotool, until, offerUpdate } = require("./page-driver");
const { HostPage, writePageScript } = require("./host-page");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const skip = missing || (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");

const BAR = ["#live-view .floating-caption-toggle", "#live-view .translation-toggle", "#live-view .pause-button",
  "#live-view .mark-button", "#live-view .end-button"];

// For each selector: what is drawn on top at the centre of its box (null when it is the control
// itself), with the box; and whether the floating things (notice, toast) are up and where.
// (One literal at its one call: the host's page runs only the functions written where they are asked.)
const topmostAtCentres = (page, list) => page.evaluate((selectors) => {
  const describe = (node) => (node ? `${node.tagName.toLowerCase()}${node.id ? `#${node.id}` : ""}.${String(node.className).trim().replace(/\s+/g, ".")}` : "nothing");
  const floating = ["update-notice", "toast"].map((id) => {
    const node = document.getElementById(id);
    const shown = Boolean(node && !node.hidden && node.getClientRects().length && getComputedStyle(node).visibility !== "hidden");
    return { id, shown };
  });
  const controls = selectors.map((selector) => {
    const control = document.querySelector(selector);
    if (!control || !control.getClientRects().length) return { selector, covered: "not shown" };
    const box = control.getBoundingClientRect();
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    const inside = x >= 0 && y >= 0 && x < innerWidth && y < innerHeight;
    const top = inside ? document.elementFromPoint(x, y) : null;
    // A text of the control that runs onto a second line (its pieces at more than one height).
    const wrapped = Array.from(control.querySelectorAll("*")).concat(control).flatMap((node) => Array.from(node.childNodes))
      .filter((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim())
      .some((node) => {
        const range = document.createRange();
        range.selectNodeContents(node);
        const tops = Array.from(range.getClientRects()).filter((rect) => rect.width > 0).map((rect) => rect.top);
        return tops.length > 1 && Math.max(...tops) - Math.min(...tops) > 2;
      });
    return { selector, x, y, wrapped, covered: inside && top && (top === control || control.contains(top)) ? null : `${describe(top)} at ${Math.round(x)},${Math.round(y)}` };
  });
  return { floating, controls };
}, list);

test("at 1200×800 with an update offered nothing floats over Start recording or the live bar's controls",
  { skip, timeout: scaled(600000) }, async () => {
    const server = await new SoundServer().start();
    const update = await offerUpdate("f");
    const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-floating-host-"));
    const injectFile = path.join(work, "inject.jsonl");
    try {
      const script = writePageScript(work, [__filename]);
      const { code, stderr, ready } = await runHost({
        hostBinary: process.env.MURLEX_HOST_BIN,
        timeoutMs: 500000,
        preferences: { "murlex-language": "zh" },
        prepare: (dataDir) => installModels(dataDir),
        env: { PULSE_SERVER: server.clientEnv().PULSE_SERVER, MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile,
          MURLEX_TEST_PAGE_SCRIPT: script, ...update.env },
        until: (seen) => fromService(seen).some((e) => e.message.event && e.message.event.type === "app.maintenance"),
        whenReady: async ({ display, logFile }) => {
          const win = findWindow(display);
          xdotool(display, "windowfocus", "--sync", win.id);
          xdotool(display, "windowsize", "--sync", win.id, "1200", "800");
          const shown = (at) => at.waitForFunction(() => !document.getElementById("startup-splash") && typeof activeView === "string"
            && activeView === "home" && !pageTransition && Math.abs(innerWidth - 1200) <= 2 && Math.abs(innerHeight - 800) <= 2
            && Boolean(document.getElementById("update-notice")?.getClientRects().length), null, { timeout: 120000 });
          const page = await new HostPage({ display, logFile, injectFile, window: findWindow(display), ready: shown }).open(false);

          // The form as it opens: its button is pressed where it is drawn, without a scroll.
          await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
          await page.waitForFunction(() => activeView === "prepare" && !pageTransition
            && Boolean(document.querySelector("#prepare-view .prepare-submit:not([disabled])")), null, { timeout: 60000 });
          const form = await topmostAtCentres(page, ["#prepare-view .prepare-submit"]);
          const submit = form.controls[0];
          if (!submit.covered) await page.mouse.click(submit.x, submit.y);
          const started = !submit.covered && await page.waitForFunction(() => activeView === "live" && meetingActive && !pageTransition
            && Boolean(document.querySelector("#live-view .live-controls .end-button")), null, { timeout: 60000 }).catch(() => false);
          if (!started) return { form, started: false };

          const languages = {};
          for (const language of ["zh", "en", "de"]) {
            await page.evaluate((wanted) => { applyLanguage(wanted); return locale; }, language);
            await page.waitForFunction((wanted) => locale === wanted && Boolean(document.getElementById("update-notice")?.textContent.includes("9.9.0")), language);
            const withNotice = await topmostAtCentres(page, BAR);
            // The notice's install, pressed during a recording: the service refuses it with a toast.
            // (The toast of the language before gone first; the new one measured as it shows, in the
            // same turn: it leaves by itself after a few seconds.)
            await page.waitForFunction(() => document.getElementById("toast").hidden, null, { timeout: 30000 });
            await page.click("#update-notice [data-update-install]");
            const withToast = await page.waitForFunction((selectors) => {
              const toast = document.querySelector("#toast:not([hidden]):not(.is-hiding)");
              if (!toast || getComputedStyle(toast).visibility === "hidden") return null;
              const box = toast.getBoundingClientRect();
              const controls = selectors.map((selector) => {
                const control = document.querySelector(selector);
                const at = control.getBoundingClientRect();
                const x = at.left + at.width / 2;
                const y = at.top + at.height / 2;
                const top = document.elementFromPoint(x, y);
                const meets = box.left < at.right && at.left < box.right && box.top < at.bottom && at.top < box.bottom;
                return { selector, covered: top === control || control.contains(top) ? (meets ? "the toast's box" : null) : `${top ? top.id || top.className : "nothing"}` };
              });
              return { floating: [{ id: "update-notice" }, { id: "toast", shown: true, text: toast.textContent }], controls };
            }, BAR, { timeout: 30000 });
            languages[language] = { withNotice, withToast };
          }
          return { form, started: true, languages, landed: page.landed };
        },
      });
      if (code !== "condition") throw new Error(`the page never got through start-up (${code})\n${stderr.slice(-3000)}`);
      assert.equal(ready.form.controls[0].covered, null, "Start recording is the topmost thing at its centre, inside the window");
      assert.equal(ready.started, true, "a click at Start recording's centre started the recording");
      for (const [language, { withNotice, withToast }] of Object.entries(ready.languages)) {
        assert.equal(withNotice.floating[0].shown, true, `${language}: the notice is up`);
        assert.deepEqual(withNotice.controls.filter((c) => c.covered), [], `${language}: the notice covers none of the bar`);
        assert.equal(withToast.floating[1].shown, true, `${language}: the toast is up`);
        assert.deepEqual(withToast.controls.filter((c) => c.covered), [], `${language}: the toast covers none of the bar`);
        assert.deepEqual(withNotice.controls.filter((c) => c.wrapped).map((c) => c.selector), [], `${language}: every control of the bar keeps its text on one line`);
      }
      assert.deepEqual(ready.landed, [], "every press landed in the main window");
    } finally {
      await update.stop();
      await server.stop();
      fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    }
  });

test("at 900×600 in German with an update offered a press on Check for updates in Settings reaches the updater",
  { skip, timeout: scaled(600000) }, async () => {
    const update = await offerUpdate("f");
    const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-floating-host-"));
    const injectFile = path.join(work, "inject.jsonl");
    try {
      const script = writePageScript(work, [__filename]);
      const { code, stderr, ready } = await runHost({
        hostBinary: process.env.MURLEX_HOST_BIN,
        timeoutMs: 500000,
        preferences: { "murlex-language": "de" },
        env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_TEST_PAGE_SCRIPT: script, ...update.env },
        until: (seen) => fromService(seen).some((e) => e.message.event && e.message.event.type === "app.maintenance"),
        whenReady: async ({ display, logFile, readEntries }) => {
          const win = findWindow(display);
          xdotool(display, "windowfocus", "--sync", win.id);
          xdotool(display, "windowsize", "--sync", win.id, "900", "600");
          const shown = (at) => at.waitForFunction(() => !document.getElementById("startup-splash") && typeof activeView === "string"
            && !pageTransition && Math.abs(innerWidth - 900) <= 2 && Math.abs(innerHeight - 600) <= 2
            && Boolean(document.getElementById("update-notice")?.getClientRects().length), null, { timeout: 120000 });
          const page = await new HostPage({ display, logFile, injectFile, window: findWindow(display), ready: shown }).open(false);
          const checks = () => fromService(readEntries()).filter((e) => e.message.method === "update.check").length;
          await page.click('.window-actions [data-view-target="settings"]');
          await page.waitForFunction(() => activeView === "settings" && !pageTransition, null, { timeout: 60000 });
          const button = "#settings-view .update-entry [data-update-check]";
          const presses = [];
          // Scrolled to the window's foot, where the notice rests, and to the top of the page.
          for (const block of ["end", "start"]) {
            await page.evaluate(([selector, where]) => document.querySelector(selector).scrollIntoView({ block: where }), [button, block]);
            await page.waitForFunction(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))));
            const before = checks();
            const at = await topmostAtCentres(page, [button]);
            const text = await page.evaluate((selector) => document.querySelector(selector).textContent.trim(), button);
            const control = at.controls[0];
            if (!control.covered) await page.mouse.click(control.x, control.y);
            const reached = !control.covered && await until(() => (checks() > before ? true : null), { timeout: 60000, what: "the updater asked" }).catch(() => false);
            presses.push({ block, text, covered: control.covered, notice: at.floating[0].shown, reached });
            await page.waitForFunction((selector) => !document.querySelector(selector)?.disabled, button, { timeout: 60000 });
          }
          return { presses, landed: page.landed };
        },
      });
      if (code !== "condition") throw new Error(`the page never got through start-up (${code})\n${stderr.slice(-3000)}`);
      for (const { block, text, covered, reached } of ready.presses) {
        assert.equal(text, "Nach Updates suchen", `${block}: the button reads in German`);
        assert.equal(covered, null, `${block}: the button is the topmost thing at its centre`);
        assert.equal(reached, true, `${block}: the press asked the host's updater for a check`);
      }
      assert.deepEqual(ready.landed, [], "every press landed in the main window");
    } finally {
      await update.stop();
      fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    }
  });
