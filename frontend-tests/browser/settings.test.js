// The settings surface and its pages in headless Chromium over the fake host: page and dialog
// modes, navigation, the advanced settings form and its validation, permissions, storage and the
// folder move, and agent access.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { pageTasks, pageFrames } = require("../harness/settle");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const ready = (page) => page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
const controlError = (code, detail) => ({ result: { __murlex_error: { code, detail } } });

async function openSettingsView(options = {}, from = browser) {
  const page = await from.open(options);
  await ready(page);
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#startup-splash", { state: "detached" });
  await page.click(".window-actions [data-view-target='settings']");
  await page.waitForFunction(() => activeView === "settings");
  return page;
}

const requestsOf = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);

// What the page did around the language list (presses, scrolls, keys, the list shown or hidden and
// who closed it), told when its choices do not show after the toggle is pressed.
function recordListEvents(page) {
  return page.evaluate(() => {
    const log = [];
    window.__listEvents = log;
    const started = performance.now();
    const note = (text) => log.push(`${Math.round(performance.now() - started)} ms ${text}`);
    const name = (node) => (node === document ? "document" : node && node.nodeType === 1
      ? `${node.tagName.toLowerCase()}${node.id ? `#${node.id}` : ""}.${String(node.className && node.className.baseVal !== undefined ? node.className.baseVal : node.className).trim().replace(/\s+/g, ".")}` : String(node));
    for (const type of ["pointerdown", "pointerup", "click", "scroll", "keydown", "focusout"]) {
      document.addEventListener(type, (event) => note(`${type} ${name(event.target)}${event.key ? ` ${event.key}` : ""}`), true);
    }
    const caller = () => (new Error().stack || "").split("\n").slice(3, 6).map((line) => line.trim()).join(" < ");
    for (const fn of ["closeFloatingSelect", "renderGeneralSettings", "showView", "applyLanguage"]) {
      const original = window[fn];
      if (typeof original !== "function") throw new Error(`${fn} is not a function of the page`);
      window[fn] = function (...args) { note(`${fn} from ${caller()}`); return original.apply(this, args); };
    }
    const list = document.querySelector(".settings-general [data-flow-select-toggle='interface-language']").closest(".ui-select").querySelector(".ui-select-list");
    new MutationObserver(() => note(`list hidden=${list.hidden} connected=${list.isConnected}`)).observe(list, { attributes: true, attributeFilter: ["hidden"] });
  });
}

const listEvents = (page) => page.evaluate(() => [
  ...window.__listEvents,
  `now: view ${activeView}, settings view shown ${document.getElementById("settings-view").getClientRects().length > 0}, toggle expanded ${document.querySelector(".settings-general [data-flow-select-toggle='interface-language']")?.getAttribute("aria-expanded")}`,
].join("\n"));

const toastText = (page) => page.evaluate(() => document.querySelector("#toast .toast-message")?.textContent || "");

test("the settings view: navigation, search, a page beside it, back to general, and the language selector", async () => {
  const page = await openSettingsView();
  const groups = await page.$$eval("#settings-view .settings-nav-heading", (nodes) => nodes.map((node) => node.textContent));
  assert.deepEqual(groups, ["应用设置", "AI 功能", "设备与数据"]);
  assert.equal(await page.getAttribute("[data-settings-nav='general']", "aria-current"), "page");

  await page.fill(".settings-nav-search", "MCP");
  assert.deepEqual(await page.$$eval("[data-settings-nav]:not([hidden])", (nodes) => nodes.map((node) => node.dataset.settingsNav)), ["agent-settings"]);
  await page.fill(".settings-nav-search", "zzz");
  assert.equal(await page.isVisible(".settings-nav-empty"), true);
  assert.equal(await page.$$eval("[data-settings-nav-group]:not([hidden])", (nodes) => nodes.length), 0);
  await page.fill(".settings-nav-search", "");

  await page.click("[data-settings-nav='storage']");
  await page.waitForSelector("#settings-view #settings-modal:not([hidden]) .storage-page");
  const frame = await page.evaluate(() => ({
    mode: MurlexSettings.mode(),
    role: document.querySelector(".settings-modal-panel").getAttribute("role"),
    close: document.querySelector("[data-settings-close]").getAttribute("aria-label"),
    current: document.querySelector("[data-settings-nav][aria-current='page']").dataset.settingsNav,
    generalShown: document.querySelector(".settings-general").getClientRects().length > 0,
    shellInert: document.getElementById("desktop-app").inert,
  }));
  assert.deepEqual(frame, { mode: "page", role: "region", close: "返回", current: "storage", generalShown: false, shellInert: false });

  await page.click("[data-settings-nav='general']");
  await page.waitForSelector("#settings-modal", { state: "hidden" });
  assert.equal(await page.isVisible(".settings-general"), true);
  assert.equal(await page.getAttribute("[data-settings-nav='general']", "aria-current"), "page");

  // Leaving the settings view closes a page at once and stops what it was doing.
  await page.click("[data-settings-nav='advanced-settings']");
  await page.waitForSelector("#settings-modal .advanced-settings-form");
  await page.click("[data-settings-nav-back]");
  await page.waitForFunction(() => activeView === "home");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("settings-modal").hidden, MurlexSettings.activeKind(), advancedState.pollTimer]),
    [true, null, null]);
  await page.click(".window-actions [data-view-target='settings']");
  await page.waitForFunction(() => activeView === "settings");

  // A scroll closes an open list: the selector is brought into view (and its scroll handled)
  // before it is pressed, as a user scrolls first and clicks after.
  await page.locator(".settings-general [data-flow-select-toggle='interface-language']").scrollIntoViewIfNeeded();
  await pageFrames(page);
  await recordListEvents(page);
  await page.click(".settings-general [data-flow-select-toggle='interface-language']");
  const english = page.locator(".settings-general [data-flow-select-choice='interface-language'][data-value='en']");
  await english.waitFor({ state: "visible" }).catch(async (error) => {
    assert.fail(`the language list's choices did not show after its toggle was pressed (${error.message.split("\n")[0]}); what the page did:\n${await listEvents(page)}`);
  });
  await english.click();
  await page.waitForFunction(() => locale === "en" && document.querySelector(".settings-nav-heading")?.textContent === "App settings");
  assert.equal(await page.textContent(".settings-general-title"), "General");
  assert.equal(await page.evaluate(() => localStorage.getItem("murlex-language")), "en");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("outside the settings view a kind opens as a dialog; Escape closes it and the shell is usable again", async () => {
  const page = await browser.open();
  await ready(page);
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.evaluate(() => openModal("agent-settings"));
  await page.waitForSelector("body > #settings-modal:not([hidden]) .agent-settings-page");
  assert.deepEqual(await page.evaluate(() => ({
    mode: MurlexSettings.mode(), modal: document.querySelector(".settings-modal-panel").getAttribute("aria-modal"),
    inert: document.getElementById("desktop-app").inert, close: document.querySelector("[data-settings-close]").getAttribute("aria-label"),
  })), { mode: "dialog", modal: "true", inert: true, close: "关闭" });
  await page.keyboard.press("Escape");
  await page.waitForSelector("#settings-modal", { state: "hidden" });
  assert.equal(await page.evaluate(() => document.getElementById("desktop-app").inert), false);

  // In a dialog, a confirmation with an anchor opens as a popover at it and leaves the shell usable.
  await page.evaluate(() => openModal("storage"));
  await page.waitForSelector("body > #settings-modal .storage-page [data-storage-clear='models']");
  const button = await page.$eval("[data-storage-clear='models']", (node) => { const box = node.getBoundingClientRect(); return { right: box.right, bottom: box.bottom, top: box.top }; });
  await page.click("[data-storage-clear='models']");
  await page.waitForSelector("#settings-modal.is-popover .confirmation-dialog-body");
  const placed = await page.$eval(".settings-modal-panel", (panel) => { const box = panel.getBoundingClientRect(); return { right: box.right, top: box.top, bottom: box.bottom }; });
  assert.ok(Math.abs(placed.right - button.right) < 2 || placed.bottom <= button.top, JSON.stringify({ placed, button }));
  assert.equal(await page.evaluate(() => document.getElementById("desktop-app").inert), false);
  await page.keyboard.press("Escape");
  await page.waitForSelector("#settings-modal", { state: "hidden" });
  assert.deepEqual(await requestsOf(page, "storage.clear"), []);

  // A record that cannot be read opens nothing and says why.
  await page.evaluate(() => window.__fakeShell.setFixture("settings.advanced.get", { result: { __murlex_error: { code: "error.operation_failed", detail: "disk I/O error" } } }));
  assert.equal(await page.evaluate(() => openModal("advanced-settings")), false);
  assert.equal(await page.isVisible("#settings-modal"), false);
  assert.equal(await toastText(page), "操作失败，请重试。");
  await page.close();
});

test("a slow open is superseded: opening glossary and then storage shows only storage", async () => {
  const page = await openSettingsView();
  await page.evaluate(() => {
    window.__glossaryRendered = 0;
    MurlexSettings.registerKind("glossary", {
      load: () => new Promise((resolve) => { window.__glossaryLoaded = resolve; }),
      render: () => { window.__glossaryRendered += 1; return "<p class='fake-glossary'>glossary</p>"; },
    });
    openModal("glossary");
    openModal("storage");
  });
  await page.waitForSelector("#settings-modal .storage-page");
  // The slow load ends after storage is shown.
  await page.evaluate(() => window.__glossaryLoaded(true));
  await pageTasks(page);
  assert.equal(await page.evaluate(() => window.__glossaryRendered), 0);
  assert.equal(await page.evaluate(() => MurlexSettings.activeKind()), "storage");
  await page.close();
});

test("advanced settings: sections from the record, bounds in the hints, validation across fields, saving and restoring", async () => {
  const page = await openSettingsView({ fixtures: { "permissions.status": { reject: "agent missing" } } });
  await page.click("[data-settings-nav='advanced-settings']");
  await page.waitForSelector("#settings-modal .advanced-settings-form");
  // A failed permission read still opens the page, with an empty report.
  assert.equal(await page.textContent("[data-permission-row='microphone'] .permission-badge"), "未授权");
  // Every label, hint and navigation text of these tables is in the catalogue (they are looked up
  // by variable, which the catalogue lint cannot see).
  const untranslated = await page.evaluate(() => {
    const keys = [...Object.values(ADVANCED_FIELD_LABELS), ...Object.values(ADVANCED_FIELD_HINTS), ...Object.values(ADVANCED_SECTION_LABELS),
      ...Object.values(ADVANCED_GROUP_LABELS), ...Object.values(SAVE_BADGE_TEXTS), ...AGENT_EXAMPLES, "无法更改文件夹。请检查路径、驱动器连接和写入权限。",
      ...SETTINGS_NAVIGATION.flatMap(([group, entries]) => [group, ...entries.map(([, label]) => label)])];
    return MurlexI18n.languageCodes.filter((code) => code !== "zh")
      .flatMap((code) => keys.filter((key) => MurlexLocaleData.translate(key, code) === key).map((key) => `${code}: ${key}`));
  });
  assert.deepEqual(untranslated, []);
  const sections = await page.$$eval("[data-settings-section]", (nodes) => nodes.map((node) => node.dataset.settingsSection));
  assert.deepEqual(sections, ["audio", "asr", "live_asr", "diarization", "refinement", "vad", "voice_profiles", "meetings", "llm"]);
  assert.deepEqual(await page.$$eval("[data-settings-section='vad'] .settings-subheading", (nodes) => nodes.map((node) => node.textContent)), ["默认（其他语言）", "中文"]);
  const rate = await page.$eval("input[name='audio.sample_rate']", (input) => ({ readOnly: input.readOnly, hint: input.title }));
  assert.deepEqual(rate, { readOnly: true, hint: "采集、识别和录音固定使用 16000 Hz。" });
  assert.equal(await page.$eval("input[name='meetings.deleted_retention_days']", (input) => input.title),
    "已删除的会议在“最近删除”中保留的天数，之后清理时会被永久移除。 · ≥ 1 · ≤ 365 · 整数");
  assert.match(await page.$eval("input[name='live_asr.max_speech_seconds']", (input) => input.title), / · 0 \/ ≥ 2$/);

  // Window 0.5 s, overlap 0.5 s, minimum speech 0.25 s: the maximum speech duration needs 2 s.
  await page.evaluate(() => document.querySelectorAll("details").forEach((node) => { node.open = true; }));
  await page.fill("input[name='vad.default.max_speech_duration']", "1.5");
  const invalid = await page.$eval("input[name='vad.default.max_speech_duration']", (input) => ({ valid: input.validity.valid, message: input.validationMessage }));
  assert.equal(invalid.valid, false);
  assert.match(invalid.message, /≥ 2$/);
  assert.equal(await page.textContent(".settings-save-badge"), "已修改 · 未保存");
  await page.click(".advanced-settings-form [type='submit']");
  assert.deepEqual(await requestsOf(page, "settings.advanced.save"), [], "an invalid form is not saved");

  await page.fill("input[name='vad.default.max_speech_duration']", "18");
  await page.fill("input[name='diarization.num_speakers']", "0");
  assert.equal(await page.$eval("input[name='diarization.num_speakers']", (input) => input.validity.valid), false, "an excluded value");
  await page.fill("input[name='diarization.num_speakers']", "3");
  await page.fill("input[name='asr.quiet_speech_min_seconds']", "5");
  assert.equal(await page.$eval("input[name='asr.quiet_speech_min_seconds']", (input) => input.validity.valid), false, "above the quiet-speech maximum");
  await page.fill("input[name='asr.quiet_speech_min_seconds']", "0.3");
  await page.fill("input[name='diarization.segmentation_model_id']", "seg-<b>x</b>");

  await page.evaluate(() => window.__fakeShell.setFixture("settings.advanced.save", { result: null }));
  await page.click(".advanced-settings-form [type='submit']");
  await page.waitForFunction(() => document.querySelector(".settings-save-badge")?.dataset.state === "saved");
  const [saved] = await requestsOf(page, "settings.advanced.save");
  assert.equal(saved.settings.vad.default.max_speech_duration, 18);
  assert.equal(saved.settings.diarization.num_speakers, 3);
  assert.equal(saved.settings.diarization.segmentation_model_id, "seg-<b>x</b>");
  assert.equal(saved.settings.audio.sample_rate, 16000);
  assert.equal(typeof saved.settings.llm.timeout_seconds, "number");
  assert.equal(await page.isVisible("#settings-modal .advanced-settings-form"), true, "a page stays open after saving");

  await page.evaluate(() => window.__fakeShell.setFixture("settings.advanced.save", { result: { __murlex_error: { code: "error.settings.invalid", detail: "llm.timeout_seconds must be at most 1800" } } }));
  await page.fill("input[name='llm.timeout_seconds']", "600");
  await page.click(".advanced-settings-form [type='submit']");
  await page.waitForFunction(() => document.querySelector(".settings-save-badge")?.dataset.state === "failed");
  assert.equal(await page.textContent(".settings-save-badge"), "保存失败，已保留修改");
  assert.equal(await page.inputValue("input[name='llm.timeout_seconds']"), "600");
  assert.equal(await toastText(page), "部分设置值无效，请检查后再保存。");
  assert.equal(await page.$eval("input[name='llm.timeout_seconds']", (input) => input.disabled), false);

  // A language change redraws the page but keeps what was typed.
  await page.evaluate(() => applyLanguage("de"));
  await page.waitForFunction(() => document.querySelector(".settings-save-badge")?.textContent === "Speichern fehlgeschlagen; Änderungen bleiben erhalten");
  assert.equal(await page.inputValue("input[name='llm.timeout_seconds']"), "600");
  await page.evaluate(() => applyLanguage("zh"));

  // Restore defaults fills the inputs and saves nothing until confirmed.
  const before = (await requestsOf(page, "settings.advanced.save")).length;
  await page.click("[data-advanced-restore]");
  assert.equal(await page.inputValue("input[name='vad.default.max_speech_duration']"), "20");
  assert.equal(await page.inputValue("input[name='diarization.num_speakers']"), "-1");
  assert.equal(await page.textContent(".settings-save-badge"), "已修改 · 未保存");
  await page.click("[data-settings-close]");
  await page.waitForSelector("#settings-modal", { state: "hidden" });
  assert.equal((await requestsOf(page, "settings.advanced.save")).length, before);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("permissions: a pending system-audio request, a refusal, opening settings, and the poll redrawing the section", async (t) => {
  const uncertain = { result: { microphone: "not-determined", screen: "unknown", systemAudioSupported: true, systemAudioCapture: "core-audio-tap" } };
  // The poll runs on the page's fake clock (in a browser of its own: the clock belongs to the browser context).
  const clocked = await launch();
  t.after(() => clocked.close());
  const page = await openSettingsView({ fixtures: { "permissions.status": uncertain, "permissions.request-screen": [{ result: null }, { result: false }] },
    storage: { "murlex-system-audio-confirmed": "true" }, clock: { time: new Date("2026-03-01T09:00:00Z") } }, clocked);
  await page.click("[data-settings-nav='advanced-settings']");
  await page.waitForSelector("[data-permission-row='screen']");
  // A confirmation from an earlier run makes the uncertain row look granted.
  assert.equal(await page.textContent("[data-permission-row='screen'] .permission-badge"), "已允许");
  assert.equal(await page.evaluate(() => systemAudioAllowed({ screen: "unknown", systemAudioCapture: "core-audio-tap" })), true);

  await page.evaluate(() => { localStorage.removeItem("murlex-system-audio-confirmed"); delete window.__murlexSystemAudioProbe; renderPermissionSettings(); });
  assert.equal(await page.textContent("[data-permission-row='screen'] .permission-badge"), "录音时检查");
  assert.equal(await page.textContent("[data-permission-row='screen'] [data-permission-request]"), "请求权限");
  await page.click("[data-permission-row='screen'] [data-permission-request]");
  await page.waitForFunction(() => document.querySelector("[data-permission-row='screen'] .permission-badge")?.textContent === "已发起权限请求");
  assert.equal(await toastText(page), "已发起权限请求");
  assert.equal(await page.textContent("[data-permission-row='screen'] [data-permission-request]"), "再次检查");

  await page.evaluate(() => localStorage.setItem("murlex-system-audio-confirmed", "true"));
  await page.click("[data-permission-row='screen'] [data-permission-request]");
  await page.waitForFunction(() => document.querySelector("[data-permission-row='screen'] .permission-badge")?.textContent === "未授权"
    || document.querySelector("[data-permission-row='screen'] .permission-badge")?.textContent === "录音时检查");
  assert.equal(await page.evaluate(() => localStorage.getItem("murlex-system-audio-confirmed")), null, "a refusal removes the confirmation");
  assert.equal(await toastText(page), "请在系统设置中允许此权限。 · 已拒绝。请在系统设置中开启此权限。");

  // Only a not-determined microphone can be requested; settings open through the service.
  assert.equal(await page.isVisible("[data-permission-row='microphone'] [data-permission-request]"), true);
  await page.evaluate(() => window.__fakeShell.setFixture("permissions.open-microphone-settings",
    { result: { __murlex_error: { code: "error.permissions.settings_unavailable", detail: "No desktop settings program could be started" } } }));
  await page.click("[data-permission-row='microphone'] [data-permission-open]");
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "无法打开系统隐私设置，请手动打开系统设置。");

  // The poll notices a change made outside the app.
  await page.evaluate(() => window.__fakeShell.setFixture("permissions.status", { result: { microphone: "denied", screen: "granted", systemAudioSupported: true } }));
  await page.clock.runFor(1000);
  await page.waitForFunction(() => document.querySelector("[data-permission-row='microphone']")?.dataset.state === "missing"
    && document.querySelector("[data-permission-row='microphone'] .permission-hint")?.textContent === "已拒绝。请在系统设置中开启此权限。");
  assert.equal(await page.isVisible("[data-permission-row='microphone'] [data-permission-request]"), false);
  assert.equal(await page.textContent("[data-permission-row='screen'] .permission-badge"), "已允许");
  await page.click("[data-settings-nav='general']");
  const polls = (await requestsOf(page, "permissions.status")).length;
  await page.clock.runFor(5000);
  await pageTasks(page);
  assert.equal((await requestsOf(page, "permissions.status")).length, polls, "the poll stops with the page");
  await page.close();
});

test("storage: disk meter and folder rows, a quick folder move without the progress dialog, mapped folder errors", async () => {
  const locations = {
    recordings: "/data/<img src=x onerror=alert(1)>", models: "/data/models", recordingsManaged: true, modelsManaged: false,
    disk: { total: 1000 * 1024 ** 2, used: 333 * 1024 ** 2, free: 667 * 1024 ** 2 },
  };
  const page = await openSettingsView({ fixtures: {
    "storage.locations": { result: locations },
    "storage.choose-folder": [{ result: "/mnt/new-recordings" }, { result: "/mnt/full" }, { result: null }],
    "storage.setup-locations": [{ result: { changed: true } }, controlError("error.storage.not_empty", "Choose an empty folder: /mnt/full is not empty (ENOTEMPTY)")],
  } });
  await page.evaluate(() => window.__fakeShell.push("app.maintenance", { storage: { meetings: 3 * 1024 * 1024, models: 2 * 1024 ** 3 } }));
  await page.click("[data-settings-nav='storage']");
  await page.waitForFunction(() => document.querySelector("#settings-modal .storage-disk"));
  const usage = await page.evaluate(() => ({
    heading: Array.from(document.querySelectorAll(".storage-disk-heading span")).map((node) => node.textContent),
    figures: Array.from(document.querySelectorAll(".storage-disk-figures span")).map((node) => node.textContent),
    app: document.querySelector(".storage-app-usage").textContent,
    parts: Array.from(document.querySelectorAll(".storage-partitions li")).map((node) => node.textContent),
    path: document.querySelector("#settings-modal [data-folder-row='recordings'] .storage-folder-path").textContent,
    images: document.querySelectorAll("#settings-modal img").length,
    chooseModels: document.querySelector("#settings-modal [data-storage-choose='models']").disabled,
  }));
  assert.deepEqual(usage, {
    heading: ["系统磁盘", "已使用 33.3%"], figures: ["已使用 333.00 MiB / 1000.00 MiB", "可用空间 667.00 MiB"], app: "Murlex · 2.00 GiB",
    parts: ["会议与录音 · 3.00 MiB", "模型文件 · 2.00 GiB"], path: locations.recordings, images: 0, chooseModels: true,
  });

  await page.click("#settings-modal [data-storage-choose='recordings']");
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "文件夹已更改，文件迁移已完成。");
  assert.deepEqual(await requestsOf(page, "storage.setup-locations"), [{ recordings: "/mnt/new-recordings", models: "/data/models" }]);
  assert.equal(await page.evaluate(() => document.getElementById("storage-migration-dialog")), null, "a quick move shows no progress dialog");
  assert.equal(await page.evaluate(() => document.getElementById("desktop-app").inert), false);

  await page.click("#settings-modal [data-storage-choose='recordings']");
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "请选择一个空文件夹。");
  await page.click("#settings-modal [data-storage-choose='recordings']");
  await page.waitForFunction(() => window.__fakeShell.channels().filter((channel) => channel === "storage.choose-folder").length === 3);
  await pageTasks(page);
  assert.equal((await requestsOf(page, "storage.setup-locations")).length, 2, "no choice, no move");
  assert.equal(await page.$eval("#settings-modal [data-storage-choose='recordings']", (button) => button.disabled), false);

  // The storage service's refusals, by their codes; anything else is a folder the system refused.
  const mapped = await page.evaluate(() => ["error.storage.moving", "error.storage.busy", "error.storage.separate", "error.storage.not_empty",
    "error.operation_failed"].map((code) => folderErrorText({ code, message: code, detail: "EACCES: permission denied" })));
  assert.deepEqual(mapped, ["文件夹正在移动，请等待移动完成。", "请先完成会议、精修和模型下载，再更改文件夹。",
    "模型文件夹和录音文件夹必须分开，且不能包含现有的数据文件夹。", "请选择一个空文件夹。", "无法更改文件夹。请检查路径、驱动器连接和写入权限。"]);

  await page.click("#settings-modal [data-storage-open='models']");
  assert.deepEqual(await requestsOf(page, "storage.open"), [{ partition: "models" }]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a slow folder move shows the progress dialog and keeps everything inert until it ends", async () => {
  const page = await openSettingsView({ fixtures: {
    "storage.choose-folder": { result: "/mnt/slow" },
    "storage.setup-locations": { hold: true },
  } });
  await page.click("[data-settings-nav='storage']");
  await page.waitForSelector("#settings-modal [data-storage-choose='models']");
  await page.click("#settings-modal [data-storage-choose='models']");
  await page.waitForSelector("#storage-migration-dialog:not([hidden])");
  assert.equal(await page.textContent("#storage-migration-title"), "正在移动文件…");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("desktop-app").inert, document.getElementById("settings-modal").inert]), [true, true]);
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible("#storage-migration-dialog"), true, "the dialog cannot be dismissed");
  await page.evaluate(() => window.__fakeShell.release("storage.setup-locations", { result: { changed: true } }));
  await page.waitForSelector("#storage-migration-dialog", { state: "hidden" });
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "文件夹已更改，文件迁移已完成。");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("desktop-app").inert, document.getElementById("settings-modal").inert]), [false, false]);
  await page.close();
});

test("clearing meeting data: a confirmation over the page, then the list cache and the shown meeting go", async () => {
  const weekly = { id: "m1", title: "Weekly", created_at: "2026-03-01T09:00:00.000Z", duration_ms: 60000, status: "complete", workspace_id: "", tags: [] };
  const page = await openSettingsView({ fixtures: {
    "storage.clear": { result: { meetings: 0, models: 4096 } },
    "app.initialize": { result: { models: [], meetings: [weekly], workspaces: [], speaker_profiles: [], device: { weak: false } } },
  } });
  // The library lists and caches the meeting before the clear.
  await page.waitForFunction(() => (JSON.parse(localStorage.getItem("murlex-meetings-v1") || "{}").meetings || []).length === 1);
  await page.click("[data-settings-nav='storage']");
  await page.waitForSelector("#settings-modal [data-storage-clear='meetings']");
  await page.evaluate(() => { currentMeetingDetail = { id: "m1", title: "Weekly" }; document.querySelector(".settings-modal-body").scrollTop = 0; });
  await page.click("#settings-modal [data-storage-clear='meetings']");
  await page.waitForSelector("#settings-modal .confirmation-dialog-body");
  assert.equal(await page.textContent(".confirmation-title"), "清除会议数据");
  assert.equal(await page.textContent(".confirmation-detail"), "此操作无法撤销。");
  assert.equal(await page.textContent("[data-confirm-accept]"), "清除会议数据");

  // Cancel returns to the kept-aside page; nothing is cleared.
  await page.click("[data-confirm-cancel]");
  await page.waitForSelector("#settings-modal .storage-page");
  assert.equal(await page.evaluate(() => MurlexSettings.activeKind()), "storage");
  assert.deepEqual(await requestsOf(page, "storage.clear"), []);

  await page.click("#settings-modal [data-storage-clear='meetings']");
  await page.click("[data-confirm-accept]");
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "数据已清除");
  assert.deepEqual(await requestsOf(page, "storage.clear"), [{ partition: "meetings" }]);
  // The list reloads from the service after the cache is dropped, and the library caches what it draws:
  // the cleared meetings are gone from both, whether the key is absent or holds the empty list.
  assert.deepEqual(await page.evaluate(() => [JSON.parse(localStorage.getItem("murlex-meetings-v1") || "{}").meetings || [],
    document.querySelectorAll(".library-panel .meeting-row").length, currentMeetingDetail, storageFigures]),
  [[], 0, null, { meetings: 0, models: 4096 }]);
  assert.deepEqual(await requestsOf(page, "meeting.list"), [{ include_deleted: false, limit: 1000 }]);
  await page.close();
});

test("agent access: status, enabling with all permissions, copying the MCP configuration and a prompt", async () => {
  const enabled = { enabled: true, permissions: { read: true, infer: true, record: true }, status: { ready: false, error: null },
    skill_path: "/opt/murlex/agent/SKILL.md", cli_path: "/opt/murlex/murlex-cli",
    mcp: { command: "/opt/murlex/murlex-cli", args: ["mcp"], env: { MURLEX_DATA_DIR: "/home/ana/.local/share/Murlex" } } };
  const page = await openSettingsView({ fixtures: { "agent.settings.save": { result: enabled }, "share.copy-text": { result: true } } });
  await page.click("[data-settings-nav='agent-settings']");
  await page.waitForSelector("#settings-modal .agent-settings-page");
  assert.equal(await page.textContent(".agent-status"), "服务已停用");
  const prompt = await page.textContent("[data-copy-source='prompt']");
  assert.equal(prompt, "请先阅读下面的 Murlex Skill，然后通过 CLI 检查连接。按照 Skill 执行我的请求；只有在我明确要求时才开始录音。\n\n"
    + "Skill 文件: /opt/murlex/agent/SKILL.md\nCLI 路径: /opt/murlex/murlex-cli\nMURLEX_DATA_DIR: /home/ana/.local/share/Murlex\n\nstatus --no-start");

  await page.click("[data-agent-enable]");
  await page.waitForFunction(() => document.querySelector(".agent-status")?.textContent === "准备中");
  assert.deepEqual(await requestsOf(page, "agent.settings.save"), [{ enabled: true, permissions: { read: true, infer: true, record: true } }]);
  assert.equal(await page.isVisible("[data-agent-enable]"), false);

  await page.click("button[data-agent-copy='mcp']");
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "已复制到剪贴板");
  const copies = await requestsOf(page, "share.copy-text");
  assert.deepEqual(JSON.parse(copies[0].text), { mcpServers: { murlex: enabled.mcp } });
  assert.equal(copies[0].text, JSON.stringify({ mcpServers: { murlex: enabled.mcp } }, null, 2));

  await page.click(".agent-copy[data-agent-copy='example-0']");
  await page.waitForFunction(() => document.querySelector(".agent-copy[data-agent-copy='example-0']").getAttribute("aria-label") === "已复制到剪贴板");
  assert.equal((await requestsOf(page, "share.copy-text"))[1].text, "用 Murlex 查找关于发布计划的会议，列出其中的决定和待办事项。");
  await page.waitForFunction(() => document.querySelector(".agent-copy[data-agent-copy='example-0']").getAttribute("aria-label") === "复制", null, { timeout: scaled(3000) });

  // A failed enable reads the settings again and shows the error in the page.
  await page.evaluate(() => {
    window.__fakeShell.setFixture("agent.settings.get", { result: { enabled: false, permissions: {}, status: {}, mcp: {} } });
    window.__fakeShell.setFixture("agent.settings.save", { result: { __murlex_error: { code: "error.invalid_payload", detail: "enabled: expected true or false" } } });
    agentState.settings = { enabled: false, permissions: {}, status: {}, mcp: {} };
    renderOpenModal();
  });
  await page.click("[data-agent-enable]");
  await page.waitForSelector(".agent-error");
  assert.equal(await page.textContent(".agent-error"), "请求内容无效，请刷新后重试。");
  assert.equal(await page.evaluate(() => document.activeElement?.matches("#settings-modal button")), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("other views draw their kinds: the model library draws itself, and closing it returns to the AI settings it came from", async () => {
  const page = await openSettingsView();
  await page.evaluate(() => {
    MurlexSettings.registerKind("summary-model", { render: () => "<form data-settings-form='summary-model'><p class='fake-summary'>summary</p></form>" });
  });
  await page.click("[data-settings-nav='models']");
  await page.waitForSelector("#settings-modal .model-library");
  assert.equal(await page.getAttribute("[data-settings-nav][aria-current='page']", "data-settings-nav"), "models");

  await page.click("[data-settings-nav='ai-features']");
  await page.waitForSelector("#settings-modal .fake-summary");
  assert.equal(await page.getAttribute("[data-settings-nav][aria-current='page']", "data-settings-nav"), "ai-features");
  assert.equal(await page.textContent("#settings-modal .settings-save-badge"), "已保存", "AI forms get the saved badge");

  await page.evaluate(() => openModal("models").then(() => MurlexSettings.setLibraryReturn("summary-model")));
  await page.waitForSelector("#settings-modal .model-library");
  await page.click("[data-settings-close]");
  await page.waitForSelector("#settings-modal .fake-summary");
  assert.equal(await page.evaluate(() => MurlexSettings.activeKind()), "summary-model");
  assert.deepEqual(page.errors, []);
  await page.close();
});
