// The press-everything check itself: planted into the real main page (real control service), a
// button that does nothing, a menu drawn 2 pixels high and a dialog without its styles are each
// reported, and the same corner of the page without them is not.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { pressEverything, PROBE_SCRIPT } = require("../harness/press-everything");
const { BACKGROUND } = require("../harness/press-views");

let browser;
let service;
test.before(async () => { browser = await launch(); service = await startService(); });
test.after(async () => { await service.close(); await browser.close(); });

// A small toolbar at the top of the home view: a working button (it toggles a mark), and the
// plants asked for.
function plant(page, { dead = false, thinMenu = false, bareDialog = false, ticker = false, startsClock = false }) {
  return page.evaluate(({ dead, thinMenu, bareDialog, ticker, startsClock }) => {
    const bar = document.createElement("div");
    bar.id = "press-plant";
    bar.style.cssText = "position:fixed;left:300px;top:8px;z-index:50;display:flex;gap:8px;background:#fff";
    const button = (text, onClick) => {
      const element = document.createElement("button");
      element.type = "button";
      element.textContent = text;
      if (onClick) element.addEventListener("click", onClick);
      bar.append(element);
      return element;
    };
    button("Works", () => bar.classList.toggle("is-marked"));
    // A button that starts a clock and a poll of its own: they tick on through the presses after it.
    if (startsClock) {
      const clock = button("Clock", () => {
        if (clock.dataset.started) return;
        clock.dataset.started = "yes";
        window.startTicker(bar);
      });
    }
    if (dead) button("Dead", null);
    if (thinMenu) {
      const menu = document.createElement("div");
      menu.className = "ui-menu";
      menu.setAttribute("role", "menu");
      menu.hidden = true;
      menu.style.cssText = "position:fixed;left:300px;top:40px;width:160px;height:2px;overflow:hidden;background:#fff";
      menu.innerHTML = "<button type='button' role='menuitem'>First</button><button type='button' role='menuitem'>Second</button>";
      document.body.append(menu);
      button("Menu", () => { menu.hidden = !menu.hidden; });
      document.addEventListener("keydown", (event) => { if (event.key === "Escape") menu.hidden = true; });
    }
    if (bareDialog) {
      button("Dialog", () => {
        const dialog = document.createElement("div");
        dialog.setAttribute("role", "dialog");
        dialog.innerHTML = "<p>Unstyled</p><button type='button'>Close</button>";
        dialog.querySelector("button").addEventListener("click", () => dialog.remove());
        document.body.append(dialog);
      });
    }
    // Beside the controls, what a page does on its own all the time: a clock rewritten on a timer
    // and a harmless request on an interval, neither the doing of any press.
    if (ticker) window.startTicker(bar);
    document.body.append(bar);
  }, { dead, thinMenu, bareDialog, ticker, startsClock });
}

// A clock (a text rewritten every frame or so) and a poll (a harmless request a few times a second),
// in a page function so that it also runs before any test script, as the page's own timers do.
const TICKER = `window.startTicker = (into) => {
  const clock = document.createElement("span");
  clock.id = "press-plant-clock";
  clock.textContent = "0";
  into.append(clock);
  let ticks = 0;
  setInterval(() => { ticks += 1; clock.textContent = String(ticks); }, 10);
  setInterval(() => window.webkit.messageHandlers.desktop_invoke.postMessage({ channel: "app.version", payload: {} }), 60);
};`;
// The same started with the page itself, before the crawl's probe is there (as the real host's
// page starts its timers before the probe is installed). Beside it a status polled on a channel
// the page asks on its own, whose reply shows a change only when one lands in the middle of a
// press (as the phone status poll's reply can land in any press): a press makes the next answer
// differ, so the reply changes the page during that press and never while the crawl waits.
const EARLY_TICKER = `${TICKER}
document.addEventListener("DOMContentLoaded", () => {
  const holder = document.createElement("div");
  holder.style.cssText = "position:fixed;left:300px;top:60px";
  document.body.append(holder);
  window.startTicker(holder);
  const status = document.createElement("span");
  status.id = "press-plant-status";
  holder.append(status);
  let changes = 0;
  let pending = false;
  document.addEventListener("pointerdown", () => { changes += 1; }, true);
  setInterval(() => {
    if (pending) return;
    pending = true;
    const seen = changes;
    window.webkit.messageHandlers.desktop_invoke.postMessage({ channel: "mobile.status", payload: {} }).then(() => {
      pending = false;
      if (status.textContent !== String(seen)) status.textContent = String(seen);
    }, () => { pending = false; });
  }, 10);
});`;

// `probe`: "early" (installed before the page's scripts, as the browser suites do), or "late"
// (installed by the crawl once the page is up, with a ticker started by the page before it).
async function crawlPlant(plants, { probe = "early" } = {}) {
  const view = { name: "plant", scope: "#press-plant", depth: 1, enter: (page) => plant(page, plants) };
  const initScript = probe === "early" ? `${TICKER}\n${PROBE_SCRIPT}` : EARLY_TICKER;
  return pressEverything(view, { open: () => openMainPage(service, browser, { initScript }), sent: () => service.sent.length, background: [...BACKGROUND],
    log: process.env.MURLEX_PRESS_DEBUG ? console.log : undefined });
}

test("a dead button, a 2-pixel menu and an unstyled dialog are each reported; the clean toolbar passes", { timeout: 480000 }, async () => {
  const clean = await crawlPlant({});
  assert.deepEqual(clean.faults, []);
  assert.deepEqual(clean.pressed.map((control) => control.label), ["Works"]);

  const dead = await crawlPlant({ dead: true });
  assert.equal(dead.faults.length, 1, dead.faults.join("\n"));
  assert.match(dead.faults[0], /Dead .*pressed with no effect/);

  // A clock and a poll running beside the buttons are nobody's press, nor are those an earlier
  // press started: the dead button is still reported, the working ones still pass, whether the
  // probe came before the page's timers or after.
  const polls = () => service.sent.filter((entry) => entry.channel === "app.version").length;
  for (const probe of ["early", "late"]) {
    const asked = polls();
    const ticking = await crawlPlant({ dead: true, ticker: probe === "early", startsClock: true }, { probe });
    assert.ok(polls() > asked + 2, `${probe}: the planted poll asked ${polls() - asked} times`);
    assert.deepEqual(ticking.pressed.map((control) => control.label), ["Works", "Clock", "Dead"], probe);
    assert.equal(ticking.faults.length, 1, `${probe}: ${ticking.faults.join("\n")}`);
    assert.match(ticking.faults[0], /Dead .*pressed with no effect/, probe);
  }

  const thin = await crawlPlant({ thinMenu: true });
  assert.ok(thin.faults.some((fault) => /Menu .*opened .*smaller than its content/.test(fault)), thin.faults.join("\n"));
  assert.ok(thin.faults.every((fault) => /Menu/.test(fault)), thin.faults.join("\n"));

  const bare = await crawlPlant({ bareDialog: true });
  assert.ok(bare.faults.some((fault) => /Dialog .*opened .*without its styles: position static/.test(fault)), bare.faults.join("\n"));
});

// A panel open from the start whose Clear asks inside the same panel (as the settings dialog does):
// the crawl presses the confirmation's Cancel and reports one that leaves it standing.
function plantAsking(page, { stuckCancel }) {
  return page.evaluate((stuck) => {
    const panel = document.createElement("div");
    panel.id = "press-plant";
    panel.setAttribute("role", "dialog");
    panel.style.cssText = "position:fixed;left:300px;top:8px;z-index:50;width:260px;padding:8px;background:#fff";
    const plain = () => {
      panel.innerHTML = "<p>Cache 2 MB</p><button type='button' data-plant-clear>Clear</button>";
    };
    panel.addEventListener("click", (event) => {
      if (event.target.closest("[data-plant-clear]")) {
        panel.innerHTML = "<p>Clear the cache?</p><button type='button' data-confirm-cancel>Cancel</button><button type='button' data-confirm-accept>Clear</button>";
      } else if (event.target.closest("[data-confirm-cancel]") && !stuck) plain();
    });
    plain();
    document.body.append(panel);
  }, stuckCancel);
}

test("a confirmation asked inside an open panel gets its Cancel pressed; a Cancel that leaves it standing is reported", { timeout: 180000 }, async () => {
  const crawl = (stuckCancel) => pressEverything({ name: "plant", scope: "#press-plant", depth: 1, enter: (page) => plantAsking(page, { stuckCancel }) },
    { open: () => openMainPage(service, browser, { initScript: PROBE_SCRIPT }), sent: () => service.sent.length });
  const clean = await crawl(false);
  assert.deepEqual(clean.faults, []);
  assert.deepEqual(clean.pressed.map((control) => control.label), ["Clear", "Cancel"]);

  const stuck = await crawl(true);
  assert.equal(stuck.faults.length, 1, stuck.faults.join("\n"));
  assert.match(stuck.faults[0], /Clear › Cancel .*pressed and the confirmation stays/);
});
