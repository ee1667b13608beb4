// The press-everything check itself: planted into the real main page (real control service), a
// button that does nothing, a menu drawn 2 pixels high and a dialog without its styles are each
// reported, and the same corner of the page without them is not.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { pressEverything, PROBE_SCRIPT } = require("../harness/press-everything");
const { BACKGROUND } = require("../harness/press-views");
const { scaled } = require("../../control/tests/test-time");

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

test("a dead button, a 2-pixel menu and an unstyled dialog are each reported; the clean toolbar passes", { timeout: scaled(480000) }, async () => {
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

test("a confirmation asked inside an open panel gets its Cancel pressed; a Cancel that leaves it standing is reported", { timeout: scaled(180000) }, async () => {
  const crawl = (stuckCancel) => pressEverything({ name: "plant", scope: "#press-plant", depth: 1, enter: (page) => plantAsking(page, { stuckCancel }) },
    { open: () => openMainPage(service, browser, { initScript: PROBE_SCRIPT }), sent: () => service.sent.length });
  const clean = await crawl(false);
  assert.deepEqual(clean.faults, []);
  assert.deepEqual(clean.pressed.map((control) => control.label), ["Clear", "Cancel"]);

  const stuck = await crawl(true);
  assert.equal(stuck.faults.length, 1, stuck.faults.join("\n"));
  assert.match(stuck.faults[0], /Clear › Cancel .*pressed and the confirmation stays/);
});

// What a user sees, planted beside controls that are fine: faint text, a button cut off by its
// box, a card under another element, a tooltip left over the menu its button opened, a menu that
// Escape leaves open, and one that takes the focus and drops it on closing. Beside them a menu
// that takes the focus and gives it back, and plain buttons, which pass.
function plantLooks(page) {
  return page.evaluate(() => {
    const bar = document.createElement("div");
    bar.id = "press-plant";
    bar.style.cssText = "position:fixed;left:300px;top:8px;z-index:50;display:flex;gap:8px;align-items:flex-start;background:#fff;color:#111";
    const button = (text, onClick, into = bar) => {
      const element = document.createElement("button");
      element.type = "button";
      element.textContent = text;
      element.style.cssText = "background:#fff;color:#111;border:1px solid #888";
      if (onClick) element.addEventListener("click", onClick);
      into.append(element);
      return element;
    };
    const menu = (name, top, { escape = true, takeFocus = false, giveBack = true } = {}) => {
      const list = document.createElement("div");
      list.setAttribute("role", "menu");
      list.hidden = true;
      list.style.cssText = `position:fixed;left:300px;top:${top}px;width:180px;background:#fff;border:1px solid #888;z-index:60`;
      list.innerHTML = `<button type='button' role='menuitem' style='display:block;background:#fff;color:#111'>${name} one</button>`;
      list.querySelector("button").addEventListener("click", () => bar.classList.toggle(`picked-${name}`));
      document.body.append(list);
      let opener = null;
      const close = () => { list.hidden = true; if (giveBack) opener.focus(); };
      list.addEventListener("keydown", (event) => { if (event.key === "Escape" && escape && !list.hidden) close(); });
      document.addEventListener("keydown", (event) => { if (event.key === "Escape" && escape && !list.hidden && !list.contains(event.target)) close(); });
      opener = button(name, () => { list.hidden = !list.hidden; if (!list.hidden && takeFocus) list.querySelector("button").focus(); });
      return { list, opener };
    };
    button("Works", () => bar.classList.toggle("is-marked"));
    button("Faint", () => bar.classList.toggle("is-faint")).style.color = "#c4c4c4";
    const box = document.createElement("div");
    box.style.cssText = "width:60px;overflow:hidden;white-space:nowrap";
    button("Clipped wide button", () => bar.classList.toggle("is-clipped"), box).style.width = "110px";
    bar.append(box);
    menu("Focusing", 120, { takeFocus: true, giveBack: true });
    menu("Sticky", 160, { escape: false });
    menu("Dropping", 200, { takeFocus: true, giveBack: false });
    // A tooltip shown while the pointer rests on its button, where the button's menu opens.
    const tipped = menu("Tipped", 240);
    const tip = document.createElement("div");
    tip.setAttribute("role", "tooltip");
    tip.textContent = "Pick one";
    tip.hidden = true;
    tip.style.cssText = "position:fixed;left:320px;top:244px;padding:4px;background:#222;color:#fff;z-index:70";
    document.body.append(tip);
    tipped.opener.addEventListener("pointerenter", () => { tip.hidden = false; });
    tipped.opener.addEventListener("pointerleave", () => { tip.hidden = true; });
    // A card under a panel drawn over its middle.
    const card = document.createElement("div");
    card.className = "task-card";
    card.textContent = "Exporting 40%";
    card.style.cssText = "position:fixed;left:700px;top:400px;width:200px;height:60px;z-index:40";
    const cover = document.createElement("div");
    cover.id = "press-plant-cover";
    cover.style.cssText = "position:fixed;left:680px;top:390px;width:260px;height:90px;background:#eee;z-index:41";
    document.body.append(card, cover);
    // Its sound neighbour: a card under a menu the user opened over it.
    const under = document.createElement("div");
    under.className = "task-card";
    under.textContent = "Translating 10%";
    under.style.cssText = "position:fixed;left:700px;top:520px;width:200px;height:60px;z-index:40";
    const over = document.createElement("div");
    over.className = "ui-menu";
    over.id = "press-plant-menu";
    over.textContent = "A menu left open";
    over.style.cssText = "position:fixed;left:680px;top:510px;width:260px;height:90px;background:#eee;color:#111;z-index:41";
    document.body.append(under, over);
    document.body.append(bar);
  });
}

test("faint text, a clipped button, a hidden card, a tooltip over a menu and menus Escape mishandles are each reported; their sound neighbours pass", { timeout: scaled(480000) }, async () => {
  const result = await pressEverything({ name: "plant", scope: "#press-plant", depth: 2, enter: plantLooks },
    { open: () => openMainPage(service, browser, { initScript: PROBE_SCRIPT }), sent: () => service.sent.length, background: [...BACKGROUND],
      log: process.env.MURLEX_PRESS_DEBUG ? console.log : undefined });
  const about = (pattern) => result.faults.filter((fault) => pattern.test(fault));
  const all = result.faults.join("\n");
  assert.equal(about(/Faint .*does not stand out: contrast 1\.\d+:1/).length, 1, all);
  assert.equal(about(/Clipped wide button .*clipped by .*overflow hidden/).length, 1, all);
  assert.equal(about(/card .*hidden behind #press-plant-cover/).length, 1, all);
  assert.equal(about(/Tipped .*a tooltip \("Pick one"\) is drawn over it/).length, 1, all);
  assert.equal(about(/Sticky .*Escape does not close/).length, 1, all);
  assert.equal(about(/Dropping .*Escape closed it, but the focus went to the page, not back to its opener/).length, 1, all);
  // Nothing else: the working button, the menu that gives the focus back, every menu's item.
  assert.equal(result.faults.length, 6, all);
  for (const label of ["Works", "Focusing", "Focusing one", "Sticky one", "Tipped one"]) {
    assert.ok(result.pressed.some((control) => control.label === label), `${label} pressed: ${result.pressed.map((control) => control.label)}`);
  }
});
