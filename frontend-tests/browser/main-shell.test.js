// The main page in headless Chromium: demo mode, start-up splash, language switching, navigation,
// theme, toasts, error wording and shortcuts, with the real preload over the fake host.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { pageTasks } = require("../harness/settle");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const ready = (page) => page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
async function dismissSplash(page) {
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
}

test("without the bridge the page runs as a demo and asks nothing", async () => {
  const page = await browser.open({ bridge: false, fakeHostOnly: true });
  await ready(page);
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
  const state = await page.evaluate(() => ({
    murlex: typeof window.murlex,
    client: window.murlexClient,
    requests: window.__fakeShell.requests.length,
    liveRows: document.querySelectorAll("#live-view .sample-row").length,
    cards: Array.from(document.querySelectorAll(".settings-card h3")).map((node) => node.textContent),
    summary: document.querySelector("#detail-view .detail-summary h2").textContent,
  }));
  assert.deepEqual(state, {
    murlex: "undefined", client: null, requests: 0, liveRows: 2,
    cards: ["AI 功能", "进阶设置", "存储与隐私"], summary: "先完成两个真实场景的本地试点，再评估推广范围。",
  });
  await page.click("#home-view [data-view-target='prepare']");
  await page.click(".window-actions [data-view-target='settings']");
  await page.waitForFunction(() => activeView === "settings");
  assert.equal(await page.evaluate(() => window.__fakeShell.requests.length), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the splash stays until startup.ready, then leaves", async (t) => {
  // Seconds of the page's fake clock pass without startup.ready (a browser of its own: the clock
  // belongs to the browser context).
  const clocked = await launch();
  t.after(() => clocked.close());
  for (const reducedMotion of ["no-preference", "reduce"]) {
    await t.test(reducedMotion, async () => {
      const page = await clocked.open({ reducedMotion, clock: { time: new Date("2026-03-01T09:00:00Z") } });
      await ready(page);
      await page.waitForFunction(() => window.__fakeShell.channels().includes("app.maintain"));
      await page.clock.runFor(10000);
      await pageTasks(page);
      assert.equal(await page.locator("#startup-splash").count(), 1);
      assert.equal(await page.locator("#desktop-statusbar").isVisible(), false);
      await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
      await page.waitForSelector("#startup-splash", { state: "detached", timeout: 3000 });
      assert.equal(await page.locator("#desktop-statusbar").isVisible(), true);
      // The installed version is read once, beside start-up (release notes and the update entry use it).
      assert.deepEqual(await page.evaluate(() => window.__fakeShell.channels().filter((name) => name.startsWith("app.")).sort()), ["app.initialize", "app.maintain", "app.version"]);
      await page.close();
    });
  }
});

test("applyLanguage patches the page, stores the locale and fires the event", async () => {
  const page = await browser.open();
  await ready(page);
  await page.evaluate(() => {
    window.__languageEvents = 0;
    window.addEventListener("murlex:language-changed", () => { window.__languageEvents += 1; });
  });
  const snapshot = () => page.evaluate(() => ({
    record: document.querySelector("[data-prepare-mode='record']").textContent,
    placeholder: document.getElementById("meeting-search").placeholder,
    navLabel: document.querySelector(".library-panel").getAttribute("aria-label"),
    brand: document.querySelector(".brand-name").textContent,
    crumb: document.getElementById("crumb").textContent,
    lang: document.documentElement.lang,
    title: document.title,
    stored: localStorage.getItem("murlex-language"),
    events: window.__languageEvents,
    theme: document.getElementById("theme-toggle").getAttribute("aria-label"),
  }));
  await page.evaluate(() => applyLanguage("en"));
  assert.deepEqual(await snapshot(), {
    record: "Start recording", placeholder: "Search meetings, captions, or speakers…", navLabel: "Main navigation",
    brand: "Murlex", crumb: "All meetings", lang: "en", title: "Murlex", stored: "en", events: 1, theme: "Switch to dark theme",
  });
  await page.evaluate(() => applyLanguage("en"));
  assert.equal((await snapshot()).events, 2);

  // Animated: texts change only after the fade-out.
  const during = await page.evaluate(() => {
    applyLanguage("de", true);
    return {
      text: document.querySelector("[data-prepare-mode='record']").textContent,
      fading: document.querySelectorAll(".locale-out").length > 0,
    };
  });
  assert.deepEqual(during, { text: "Start recording", fading: true });
  await page.waitForFunction(() => window.__languageEvents === 3);
  assert.equal((await snapshot()).record, "Aufnahme starten");
  await page.waitForFunction(() => document.querySelectorAll(".locale-in, .locale-out").length === 0);

  await page.evaluate(() => applyLanguage("zh"));
  const back = await snapshot();
  assert.equal(back.record, "开始录音");
  assert.equal(back.lang, "zh-CN");
  assert.equal(back.title, "岚笺");
  await page.close();
});

test("a language switch keeps the library source's own heading, placeholder and breadcrumb", async () => {
  const page = await browser.open({ bridge: false });
  await ready(page);
  const library = () => page.evaluate(() => ({
    heading: document.querySelector(".workspace-heading-title").textContent,
    placeholder: document.getElementById("meeting-search").placeholder,
    crumb: document.getElementById("crumb").textContent,
  }));
  // Navigating home re-renders the heading; a later switch must still reach it.
  await page.evaluate(async () => { await showView("settings"); await showView("home"); applyLanguage("en"); });
  assert.deepEqual(await library(), { heading: "Meeting library", placeholder: "Search meetings, captions, or speakers…", crumb: "All meetings" });
  await page.evaluate(async () => { await showLibraryNav("recently-deleted"); applyLanguage("de"); });
  assert.deepEqual(await library(), { heading: "Zuletzt gelöscht", placeholder: "Gelöschte Meetings durchsuchen", crumb: "Zuletzt gelöscht" });
  await page.close();
});

test("with reduced motion an animated language switch is immediate", async () => {
  const page = await browser.open({ reducedMotion: "reduce" });
  await ready(page);
  const result = await page.evaluate(() => {
    let fired = false;
    window.addEventListener("murlex:language-changed", () => { fired = true; }, { once: true });
    applyLanguage("ja", true);
    return { fired, text: document.querySelector("[data-prepare-mode='record']").textContent };
  });
  assert.deepEqual(result, { fired: true, text: "録音を開始" });
  await page.close();
});

test("an unknown stored locale starts in zh; broken storage starts with defaults", async () => {
  const unknown = await browser.open({ storage: { "murlex-language": "pt", "murlex-theme": "dark" } });
  await ready(unknown);
  assert.deepEqual(await unknown.evaluate(() => [locale, document.documentElement.dataset.theme, localStorage.getItem("murlex-language")]), ["zh", "dark", "zh"]);
  await unknown.close();

  const broken = await browser.open({ breakStorage: true, colorScheme: "dark" });
  await ready(broken);
  assert.deepEqual(await broken.evaluate(() => [locale, document.documentElement.dataset.theme, document.getElementById("crumb").textContent]), ["zh", "dark", "全部会议"]);
  assert.deepEqual(broken.errors, []);
  await broken.close();
});

test("two quick navigations: both apply, only the last one animates", async () => {
  const page = await browser.open();
  await ready(page);
  const outcome = await page.evaluate(async () => {
    const animated = [];
    const original = Element.prototype.animate;
    Element.prototype.animate = function record(...args) {
      animated.push(this.id || this.className);
      return original.apply(this, args);
    };
    const swaps = [];
    const first = transitionPage(activeView, "prepare", () => swaps.push("prepare"));
    const second = transitionPage(activeView, "settings", () => swaps.push("settings"));
    const results = await Promise.all([first, second]);
    Element.prototype.animate = original;
    return {
      results, swaps, animated, activeView,
      active: Array.from(document.querySelectorAll(".view.active")).map((view) => view.id),
      crumb: document.getElementById("crumb").textContent,
    };
  });
  assert.deepEqual(outcome, {
    results: [false, true], swaps: ["prepare", "settings"], animated: ["settings-main"], activeView: "settings",
    active: ["settings-view"], crumb: "设置",
  });
  await page.close();
});

test("userFacingError", async () => {
  const page = await browser.open({ bridge: false });
  await ready(page);
  const cases = [
    ["Save failed: error.meeting.active", "Save failed: 请先结束当前会议。"],
    ["error.timeout", "操作超时，请稍后重试"],
    ["engine worker request timed out after 30000 ms", "操作超时，请稍后重试"],
    ["The Operation Timed Out", "操作超时，请稍后重试"],
    ["LLM request failed: timeout after 30s", "LLM request failed: timeout after 30s"],
    ["Insufficient disk space for model", "磁盘空间不足，请先清理空间再下载。"],
    ["bundle is missing required files", "文件校验未通过，下载可能已损坏，请删除后重试。"],
    ["URLError: unreachable", "网络中断导致下载失败，请检查网络后重试。"],
    ["Unknown model: foo", "模型不可用，请刷新模型库后重试。"],
    ["Something else entirely", "Something else entirely"],
    ["error.not_a_known_code", "error.not_a_known_code"],
  ];
  const actual = await page.evaluate((inputs) => inputs.map((input) => userFacingError(input)), cases.map(([input]) => input));
  assert.deepEqual(actual, cases.map(([, expected]) => expected));
  // A thrown control error is worded by its message (the code), not by its diagnostic detail.
  const objects = await page.evaluate(() => [
    userFacingError({ message: "error.timeout", code: "error.timeout", detail: "The worker stalled" }),
    userFacingError({ message: "error.desktop.closed", code: "error.desktop.closed" }),
    userFacingError({ message: "", detail: "Unknown model: foo" }),
    userFacingError(new Error("error.audio_not_found")),
  ]);
  assert.deepEqual(objects, ["操作超时，请稍后重试", "Murlex 已关闭。", "模型不可用，请刷新模型库后重试。", "找不到音频文件，请确认文件仍然存在。"]);
  await page.close();
});

test("control-service texts reach toasts as text; maintenance, worker and global failures", async () => {
  const page = await browser.open();
  await ready(page);
  const toast = () => page.evaluate(() => {
    const node = document.getElementById("toast");
    return { text: node.querySelector(".toast-message").textContent, role: node.getAttribute("role"), images: node.querySelectorAll("img").length };
  });
  await page.evaluate(() => window.__fakeShell.push("worker.error", { message: "<img src=x onerror=\"window.__owned = 1\">bad" }));
  assert.deepEqual(await toast(), { text: "<img src=x onerror=\"window.__owned = 1\">bad", role: "alert", images: 0 });
  // Composed texts are worded once: their details must not be read again as a new failure.
  const composed = [
    [{ code: "error.worker_exited", message: "exit 3" }, "转写进程已退出。 (exit 3)"],
    [{ code: "error.worker_exited", message: "worker request timed out" }, "转写进程已退出。 (worker request timed out)"],
  ];
  for (const [payload, expected] of composed) {
    await page.evaluate((failure) => window.__fakeShell.push("worker.error", failure), payload);
    assert.equal((await toast()).text, expected);
  }
  await page.evaluate(() => window.__fakeShell.push("worker.warning", { code: "error.audio_backpressure", message: "x" }));
  assert.deepEqual(await toast(), { text: "音频处理跟不上，录音即将停止，已采集的音频会被保存。", role: "status", images: 0 });
  await page.evaluate(() => window.__fakeShell.push("app.maintenance", { meetings: [], recoverable: [{ id: 1, title: "<img src=x onerror=\"window.__owned = 1\">" }, { id: 2, title: "" }] }));
  assert.equal((await toast()).text, "发现 2 场可恢复录音");
  // Each recovered meeting is named on a card of its own, its title set as text.
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll("#task-cards .recovered-meeting"))
    .map((card) => [card.dataset.meetingId, card.querySelector("p").textContent, card.querySelectorAll("img").length])), [
    ["1", "已恢复会议“<img src=x onerror=\"window.__owned = 1\">”，停止前录下的音频都已保存。", 0],
    ["2", "已恢复会议“未命名会议”，停止前录下的音频都已保存。", 0],
  ]);
  for (const [message, expected] of [
    ["error.meeting.active", "操作失败: 请先结束当前会议。"],
    ["error.meeting.active (request timeout)", "操作失败: 请先结束当前会议。 (request timeout)"],
  ]) {
    await page.evaluate((text) => { document.querySelector("#toast .toast-message").textContent = ""; Promise.reject({ message: text }); }, message);
    await page.waitForFunction(() => document.querySelector("#toast .toast-message").textContent !== "");
    assert.equal((await toast()).text, expected);
  }
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  await page.close();
});

test("initialisation failure is toasted with the user-facing error", async () => {
  const page = await browser.open({ fixtures: { "app.initialize": { result: { __murlex_error: { code: "error.storage_unavailable", detail: "/media/usb/Murlex: no such device" } } } } });
  await ready(page);
  await page.waitForFunction(() => !document.getElementById("toast").hidden);
  assert.equal(await page.textContent("#toast .toast-message"), "配置或后端启动失败: 数据文件夹不可用，请连接存储驱动器后重新启动 Murlex。");
  await page.close();
});

test("theme: the toggle stores an explicit choice; system follows the scheme", async () => {
  const page = await browser.open({ colorScheme: "dark", storage: { "murlex-theme": "system" } });
  await ready(page);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
  await dismissSplash(page);
  await page.click("#theme-toggle");
  assert.deepEqual(await page.evaluate(() => [document.documentElement.dataset.theme, localStorage.getItem("murlex-theme")]), ["light", "light"]);
  const updates = await page.evaluate(() => window.__fakeShell.requests.filter((request) => request.channel === "floating-caption.update").map((request) => request.payload.theme));
  assert.equal(updates.at(-1), "light");
  await page.evaluate(() => applyTheme("system"));
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
  await page.close();
});

test("Ctrl+K: ignored in text fields, goes home from settings and focuses the search", async () => {
  const page = await browser.open();
  await ready(page);
  await page.evaluate(() => {
    const field = document.createElement("textarea");
    field.id = "scratch";
    document.getElementById("home-view").append(field);
  });
  await page.focus("#scratch");
  await page.keyboard.press("Control+k");
  assert.equal(await page.evaluate(() => document.activeElement.id), "scratch");
  await page.evaluate(() => showView("settings"));
  await page.waitForFunction(() => activeView === "settings" && !pageTransition);
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press("Control+k");
  await page.waitForFunction(() => activeView === "home" && document.activeElement.id === "meeting-search");
  await page.close();
});

test("custom select: keys move focus with wrap-around; Escape closes the list and refocuses the trigger", async () => {
  const page = await browser.open({ bridge: false });
  await ready(page);
  await page.evaluate(() => {
    const host = document.createElement("div");
    host.id = "select-host";
    host.innerHTML = desktopSelect("engine", "b", [{ value: "a", label: "<b>A</b>" }, { value: "b", label: "B", badge: "推荐" }, { value: "c", label: "C" }]);
    document.getElementById("home-view").prepend(host);
    host.querySelector(".ui-select-trigger").addEventListener("click", (event) => {
      const list = event.currentTarget.parentElement.querySelector(".ui-select-list");
      list.hidden = !list.hidden;
      if (!list.hidden) fitFlowSelectOptions(list, event.currentTarget);
    });
  });
  assert.equal(await page.evaluate(() => document.querySelectorAll("#select-host b").length), 0);
  assert.equal(await page.textContent("#select-host .ui-select-trigger"), "B");
  await page.focus("#select-host .ui-select-trigger");
  const focused = async (key) => {
    await page.keyboard.press(key);
    return page.evaluate(() => document.activeElement.dataset.value);
  };
  assert.equal(await focused("ArrowDown"), "b");
  assert.equal(await focused("Home"), "a");
  assert.equal(await focused("ArrowUp"), "c");
  assert.equal(await focused("ArrowDown"), "a");
  assert.equal(await page.evaluate(() => document.querySelector("#select-host input[type=hidden]").value), "b");
  await page.keyboard.press("Escape");
  assert.deepEqual(await page.evaluate(() => [
    document.querySelector("#select-host .ui-select-list").hidden,
    document.activeElement === document.querySelector("#select-host .ui-select-trigger"),
  ]), [true, true]);
  await page.close();
});

test("retranslation rewrites labels but never a value that a form submits", async () => {
  const page = await browser.open({ bridge: false });
  await ready(page);
  const values = await page.evaluate(() => {
    const form = document.createElement("form");
    form.innerHTML = '<input type="hidden" name="mode" value="设置"><input type="text" name="title" value="取消">'
      + '<select name="pick"><option value="关闭">关闭</option></select><input type="button" value="取消">';
    document.getElementById("home-view").append(form);
    collectTranslations();
    applyLanguage("fr");
    return {
      submitted: Array.from(new FormData(form).entries()),
      button: form.querySelector("input[type=button]").value,
      option: form.querySelector("option").textContent,
    };
  });
  assert.deepEqual(values, {
    submitted: [["mode", "设置"], ["title", "取消"], ["pick", "关闭"]], button: "Annuler", option: "Fermer",
  });
  await page.close();
});

test("a live meeting: other views show the mini card, the live view hides it", async () => {
  const page = await browser.open({ bridge: false });
  await ready(page);
  const states = await page.evaluate(async () => {
    meetingActive = true;
    const mini = () => !document.getElementById("mini-meeting").hidden;
    await showView("settings");
    const inSettings = mini();
    await showView("live");
    const inLive = [mini(), document.getElementById("desktop-app").classList.contains("is-live-meeting")];
    await showView("home");
    return { inSettings, inLive, home: mini() };
  });
  assert.deepEqual(states, { inSettings: true, inLive: [false, true], home: true });
  await page.close();
});

test("the detail header collapses after scrolling pauses and expands only at the top", async () => {
  // The pause is 120 ms of the page's clock: the fake clock decides it, not the machine's speed.
  const page = await browser.open({ bridge: false, clock: { time: new Date("2026-03-01T09:00:00Z") } });
  await page.clock.resume();
  await ready(page);
  await page.evaluate(async () => {
    const body = document.createElement("div");
    body.className = "detail-transcript-body";
    body.style.cssText = "height: 100px; overflow: auto";
    body.innerHTML = '<div style="height: 1000px"></div>';
    document.getElementById("detail-view").append(body);
    await showView("detail");
  });
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  const collapsed = () => page.evaluate(() => document.getElementById("detail-view").classList.contains("is-header-collapsed"));
  const scrollTo = (top) => page.evaluate((value) => new Promise((resolve) => {
    const body = document.querySelector(".detail-transcript-body");
    body.addEventListener("scroll", () => resolve(), { once: true });
    body.scrollTop = value;
  }), top);
  await scrollTo(1);
  await page.clock.runFor(119);
  assert.equal(await collapsed(), false, "still scrolling");
  await page.clock.runFor(2);
  assert.equal(await collapsed(), true, "the scrolling paused");
  await scrollTo(0);
  await page.clock.runFor(121);
  assert.equal(await collapsed(), false, "back at the top");
  await page.close();
});

test("the resetOnboarding address parameter forgets a finished onboarding", async () => {
  const page = await browser.open({ page: "/index.html?resetOnboarding=1", storage: { "murlex-onboarding-complete": "true" } });
  await ready(page);
  assert.equal(await page.evaluate(() => localStorage.getItem("murlex-onboarding-complete")), null);
  await page.close();
});
