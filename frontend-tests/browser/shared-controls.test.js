// Motion helpers, select list geometry and the page tooltip.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const ready = (page) => page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");

test("MurlexMotion: named timings, sibling entries, and nothing under reduced motion", async () => {
  const normal = await browser.open({ bridge: false });
  await ready(normal);
  const moving = await normal.evaluate(() => {
    const box = document.createElement("div");
    document.body.append(box);
    const playing = MurlexMotion.enter(box, "forward");
    const before = box.getAnimations().length;
    MurlexMotion.enter(box, "sibling");
    return {
      timing: [MurlexMotion.duration("surface"), MurlexMotion.duration("menuExit")],
      frozen: Object.isFrozen(MurlexMotion.timing),
      before, afterSibling: box.getAnimations().length, cancelled: playing.playState,
      cssVariable: getComputedStyle(document.documentElement).getPropertyValue("--motion-spatial").trim(),
    };
  });
  assert.deepEqual(moving, { timing: [220, 100], frozen: true, before: 1, afterSibling: 0, cancelled: "idle", cssVariable: "280ms" });
  await normal.close();

  const reduced = await browser.open({ bridge: false, reducedMotion: "reduce" });
  await ready(reduced);
  const still = await reduced.evaluate(() => {
    const box = document.createElement("div");
    document.body.append(box);
    let completed = false;
    MurlexMotion.enter(box, "press");
    MurlexMotion.leave(box, () => { completed = true; });
    return {
      durations: Object.keys(MurlexMotion.timing).map((name) => MurlexMotion.duration(name)),
      animations: box.getAnimations().length, completed,
      cssVariable: getComputedStyle(document.documentElement).getPropertyValue("--motion-spatial").trim(),
    };
  });
  assert.deepEqual(still, { durations: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0], animations: 0, completed: true, cssVariable: "0ms" });
  await reduced.close();
});

test("select lists open above near the bottom and are clamped to narrow windows", async () => {
  const page = await browser.open({ bridge: false, viewport: { width: 300, height: 400 } });
  await ready(page);
  const place = (top, left, width) => page.evaluate(([y, x, w]) => {
    document.getElementById("place-host")?.remove();
    const host = document.createElement("div");
    host.id = "place-host";
    host.style.cssText = `position: fixed; top: ${y}px; left: ${x}px; width: ${w}px`;
    host.innerHTML = desktopSelect("pick", "a", Array.from({ length: 6 }, (_, i) => ({ value: String.fromCharCode(97 + i), label: `Row ${i}` })));
    document.body.append(host);
    host.querySelector(".ui-select").style.width = "100%";
    const list = host.querySelector(".ui-select-list");
    list.hidden = false;
    fitFlowSelectOptions(list, host.querySelector(".ui-select-trigger"));
    const box = list.getBoundingClientRect();
    const trigger = host.querySelector(".ui-select-trigger").getBoundingClientRect();
    return { above: box.bottom <= trigger.top, width: Math.round(box.width), left: Math.round(box.left) };
  }, [top, left, width]);
  assert.deepEqual(await place(20, 20, 120), { above: false, width: 160, left: 20 });
  assert.deepEqual(await place(340, 20, 120), { above: true, width: 160, left: 20 });
  assert.deepEqual(await place(20, 0, 600), { above: false, width: 276, left: 12 });
  await page.close();
});

test("the page tooltip stays inside the window; the quick-recording one opens below near the top", async () => {
  const page = await browser.open({ bridge: false, viewport: { width: 320, height: 480 } });
  await ready(page);
  const tip = (selector, text) => page.evaluate(([target, words]) => {
    showPageTooltip(document.querySelector(target), words);
    const node = document.querySelector(".page-tooltip");
    const box = node.getBoundingClientRect();
    const anchor = document.querySelector(target).getBoundingClientRect();
    return { left: Math.round(box.left), below: box.top >= anchor.bottom, text: node.textContent, hidden: node.hidden };
  }, [selector, text]);
  await page.evaluate(() => {
    const edge = document.createElement("button");
    edge.id = "edge";
    edge.style.cssText = "position: fixed; left: 0; top: 200px";
    edge.textContent = "x";
    document.body.append(edge);
    const quick = document.getElementById("quick-recording");
    quick.style.cssText = "position: fixed; top: 10px; left: 100px";
  });
  assert.deepEqual(await tip("#edge", "<i>ok</i>"), { left: 8, below: false, text: "<i>ok</i>", hidden: false });
  assert.equal((await tip("#quick-recording", "快速录音")).below, true);
  assert.equal((await tip("#edge", "")).hidden, true);
  await page.close();
});

test("keyboard clicks get the press feedback once; pointer clicks do not", async () => {
  const page = await browser.open({ bridge: false });
  await ready(page);
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
  // The page's animation clock stands still, so a 260 ms press that was played is still there
  // when it is counted, however long the machine takes between the key and the count.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Animation.enable");
  await cdp.send("Animation.setPlaybackRate", { playbackRate: 0 });
  const keyboardPresses = () => page.evaluate(() => document.getElementById("quick-recording").getAnimations()
    .filter((animation) => animation.effect.getTiming().duration === 260).length);
  await page.focus("#quick-recording");
  await page.keyboard.press("Enter");
  assert.equal(await keyboardPresses(), 1);
  await page.evaluate(() => document.getElementById("quick-recording").getAnimations().forEach((animation) => animation.cancel()));
  await page.click("#quick-recording");
  assert.equal(await keyboardPresses(), 0);
  assert.equal(await page.evaluate(() => document.documentElement.hasAttribute("data-keyboard-navigation")), false);
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.documentElement.hasAttribute("data-keyboard-navigation")), true);
  await cdp.detach();
  await page.close();
});

test("hiding the page during a dialog entry leaves the dialog fully visible", async () => {
  const page = await browser.open({ bridge: false });
  await ready(page);
  const state = await page.evaluate(() => {
    const dialog = document.getElementById("quit-recording-dialog");
    dialog.hidden = false;
    const panel = dialog.querySelector(".modal-panel");
    const runningBefore = panel.getAnimations().filter((animation) => animation.playState === "running").length;
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
    return {
      runningBefore,
      states: panel.getAnimations().map((animation) => animation.playState),
      opacity: getComputedStyle(panel).opacity,
      paused: document.documentElement.hasAttribute("data-motion-paused"),
    };
  });
  assert.equal(state.runningBefore, 1);
  assert.ok(state.states.every((playState) => playState === "finished"), state.states.join());
  assert.deepEqual([state.opacity, state.paused], ["1", true]);
  await page.close();
});

test("Tab stays inside the topmost modal; a confirmation over another dialog wins", async () => {
  const page = await browser.open({ bridge: false });
  await ready(page);
  const tabs = async (keys) => {
    const names = [];
    for (const key of keys) {
      await page.keyboard.press(key);
      names.push(await page.evaluate(() => document.activeElement.dataset.name || document.activeElement.dataset.quitRecording));
    }
    return names;
  };
  // Focus outside goes to the first control; the ends wrap both ways.
  await page.evaluate(() => { document.getElementById("quit-recording-dialog").hidden = false; });
  await page.focus("#meeting-search");
  assert.deepEqual(await tabs(["Tab", "Tab", "Tab", "Shift+Tab"]), ["continue", "end", "continue", "end"]);

  await page.evaluate(() => {
    const dialog = document.createElement("div");
    dialog.id = "confirm";
    dialog.className = "modal-backdrop confirmation-dialog";
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("aria-modal", "true");
    dialog.innerHTML = '<div class="modal-panel"><button type="button" data-name="keep">keep</button><button type="button" data-name="delete">delete</button></div>';
    // Placed before the other dialog, so the confirmation wins by its kind, not by document order.
    document.body.prepend(dialog);
  });
  await page.focus("#quit-recording-dialog [data-quit-recording='end']");
  assert.deepEqual(await tabs(["Tab", "Tab", "Tab", "Shift+Tab"]), ["keep", "delete", "keep", "delete"]);
  await page.close();
});

test("the welcome hand-off plays three animations and a key press finishes them", async () => {
  const page = await browser.open({ bridge: false });
  await ready(page);
  const states = await page.evaluate(() => {
    const onboarding = document.createElement("div");
    onboarding.id = "welcome-page";
    document.body.append(onboarding);
    MurlexMotion.welcome(onboarding, document.getElementById("desktop-app"));
    const targets = ["#welcome-page", "#home-view", ".library-panel"].map((selector) => document.querySelector(selector));
    const playing = () => targets.map((target) => target.getAnimations().map((animation) => animation.playState).join());
    const before = playing();
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Shift", bubbles: true }));
    return { before, after: playing(), opacity: getComputedStyle(onboarding).opacity };
  });
  assert.deepEqual(states, { before: ["running", "running", "running"], after: ["finished", "", ""], opacity: "0" });
  await page.close();
});
