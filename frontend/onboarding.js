// The first-run flow: interface language, permissions, recognition models and storage folders, AI
// features and the phone. Each step is a full-window page with the step rail on the left. The
// completion flag is written only at the very end, so quitting midway restarts the flow next time.

const ONBOARDING_LOCALES = ["zh", "en", "es", "ja", "ko", "fr", "de", "ru"];
const ONBOARDING_FALLBACK_MODEL = "funasr-nano-int8";
const ONBOARDING_POLL_MS = 1000;

const MurlexOnboarding = (() => {
  const tracked = new Set();
  let tracking = false;

  function isFirstLaunch() {
    return storageGet(storageKeys.onboardingComplete, null) !== "true";
  }

  // The host reads the desktop's language (its web view's navigator.language stays "en-US");
  // the browser's language serves without a host.
  function systemLocale() {
    const reported = hostSystemLocale();
    const language = reported || (typeof navigator === "object" && navigator.language ? String(navigator.language) : "");
    const primary = language.split("-")[0].toLowerCase();
    return ONBOARDING_LOCALES.includes(primary) ? primary : "en";
  }

  function complete() {
    storageSet(storageKeys.onboardingComplete, "true");
  }

  function beginDownloads(ids) {
    tracked.clear();
    for (const id of Array.isArray(ids) ? ids : []) if (typeof id === "string" && id) tracked.add(id);
    tracking = tracked.size > 0;
  }

  // True once: when the last of the downloads started during set-up becomes ready.
  function modelReady(id) {
    if (!tracking || !tracked.has(id)) return false;
    tracked.delete(id);
    if (tracked.size > 0) return false;
    tracking = false;
    return true;
  }

  return Object.freeze({ isFirstLaunch, systemLocale, complete, beginDownloads, modelReady });
})();

const onboardingState = {
  previewLocale: null,
  selectedLocale: null,
  railHandle: null,
  dismissing: null,
  demoTimers: { notes: null, summary: null },
  pollTimer: null,
  permissions: { report: null, granted: new Set(), pending: new Set(), signature: "" },
  previewStarted: false,
  levelHook: null,
};
let onboardingPage = null;
let onboardingModelIds = [];
let onboardingModelReady = true;

const ONBOARDING_ORDER = ["language", "permissions", "setup", "ai", "phone"];

function onboardingLocale() {
  return typeof locale === "string" && MurlexLocaleData.catalog[locale] ? locale : "en";
}

function onboardingLanguageCopy(code) {
  const text = (key) => MurlexLocaleData.translate(key, code);
  return { title: text("选择语言"), prompt: text("你可以随时在设置中更改语言。系统语言已自动选中。"), next: text("下一步") };
}

function onboardingToast(content, tone = "error") {
  if (typeof showToast === "function") showToast(content, null, tone);
}

function onboardingErrorText(error) {
  return userFacingError(error);
}

function onboardingBridge(group) {
  return typeof window.murlex === "object" && window.murlex !== null ? window.murlex[group] || null : null;
}

// ---- page mechanics ----

function destroyOnboardingRail() {
  const handle = onboardingState.railHandle;
  onboardingState.railHandle = null;
  if (handle) {
    try { handle.destroy(); } catch (_) { /* already gone */ }
  }
}

// The carousel is decoration: when the animation library is missing the rail keeps its still frame.
function mountOnboardingRail(page, kind, displayLocale) {
  destroyOnboardingRail();
  const rail = page.querySelector(".onboarding-rail");
  if (!rail || !ONBOARDING_ORDER.includes(kind)) return;
  try {
    onboardingState.railHandle = MurlexOnboardingMotion.mount(rail, kind, displayLocale);
  } catch (_) {
    onboardingState.railHandle = null;
  }
}

function clearOnboardingDemoTimer(name) {
  clearTimeout(onboardingState.demoTimers[name]);
  onboardingState.demoTimers[name] = null;
}

function clearOnboardingDemoTimers() {
  clearOnboardingDemoTimer("notes");
  clearOnboardingDemoTimer("summary");
}

function clearOnboardingTimers() {
  clearOnboardingDemoTimers();
  if (onboardingState.pollTimer) clearInterval(onboardingState.pollTimer);
  onboardingState.pollTimer = null;
}

function stopOnboardingPreview() {
  if (!onboardingState.previewStarted) return;
  onboardingState.previewStarted = false;
  unhookOnboardingLevel();
  const client = window.murlexClient;
  if (client && typeof client.stopPreview === "function") {
    Promise.resolve().then(() => client.stopPreview()).catch(() => {});
  }
}

function showOnboardingPage(kind, content, displayLocale) {
  destroyOnboardingRail();
  const page = document.createElement("div");
  page.className = `onboarding-page onboarding-active onboarding-${kind}-overlay`;
  page.setAttribute("role", "dialog");
  page.setAttribute("aria-modal", "true");
  const code = displayLocale || onboardingLocale();
  page.innerHTML = `<div class="onboarding-window-bar" data-drag-region translate="no">Murlex</div>
    <div class="onboarding-layout">${renderOnboardingRail(kind, code)}<section class="onboarding-content">${content}</section></div>`;
  revealOnboardingPage(page, kind);
  if (ONBOARDING_ORDER.includes(kind)) mountOnboardingRail(page, kind, code);
  return page;
}

// The shell under a first-run page takes no focus or input: the keyboard stays on the page.
function setOnboardingShellInert(inert) {
  const shell = document.getElementById("desktop-app");
  if (shell) shell.inert = inert;
}

// Gives the shell back once no first-run page is shown and no settings dialog holds it.
function releaseOnboardingShell() {
  if (!onboardingPage && !document.querySelector(".modal-backdrop:not([hidden])")) setOnboardingShellInert(false);
}

// What runs while the first run is open (the models it downloads) shows in the rail's bottom corner
// (the style sheet's place for the task cards): the rail's steps move up above it, and where the
// rail has no room left for them the carousel, a decoration, gives way.
const ONBOARDING_CARDS_GAP = 12;
let onboardingCardsWatch = null;

function fitOnboardingTaskCards() {
  const rail = onboardingPage && onboardingPage.querySelector(".onboarding-rail");
  if (!rail) return;
  rail.style.removeProperty("--onboarding-cards-room");
  delete rail.dataset.cardsCrowded;
  const steps = rail.querySelector(".onboarding-rail-steps");
  const stack = document.getElementById("task-cards");
  if (!steps || !stack || !stack.childElementCount || !stack.getClientRects().length) return;
  const card = stack.getBoundingClientRect();
  const box = rail.getBoundingClientRect();
  if (card.height <= 0 || card.right <= box.left || card.left >= box.right) return;
  const room = steps.getBoundingClientRect().bottom - (card.top - ONBOARDING_CARDS_GAP);
  if (room <= 0) return;
  rail.style.setProperty("--onboarding-cards-room", `${Math.ceil(room)}px`);
  if (rail.scrollHeight > rail.clientHeight + 1) rail.dataset.cardsCrowded = "true";
}

function watchOnboardingTaskCards() {
  fitOnboardingTaskCards();
  const stack = document.getElementById("task-cards");
  if (onboardingCardsWatch || !stack) return;
  const refit = () => { if (onboardingPage) fitOnboardingTaskCards(); };
  onboardingCardsWatch = [];
  if (typeof ResizeObserver === "function") {
    const sizes = new ResizeObserver(refit);
    sizes.observe(stack);
    onboardingCardsWatch.push(sizes);
  }
  if (typeof MutationObserver === "function") {
    const cards = new MutationObserver(refit);
    cards.observe(stack, { childList: true, subtree: true, attributes: true, attributeFilter: ["hidden"] });
    onboardingCardsWatch.push(cards);
  }
  window.addEventListener("resize", refit);
}

function revealOnboardingPage(page, kind) {
  const previous = onboardingPage;
  const before = previous ? ONBOARDING_ORDER.indexOf(previous.dataset.onboardingStep) : -1;
  const back = before >= 0 && ONBOARDING_ORDER.indexOf(kind) < before;
  page.dataset.onboardingStep = kind;
  page.classList.add("onboarding-entering");
  onboardingPage = page;
  document.body.classList.add("is-onboarding");
  setOnboardingShellInert(true);
  document.body.append(page);
  const content = page.querySelector(".onboarding-content");
  if (typeof MurlexMotion === "object" && content) MurlexMotion.enter(content, back ? "back" : "forward");
  if (previous && previous !== page) previous.remove();
  watchOnboardingTaskCards();
  const first = content && content.querySelector("button:not([disabled]), input:not([disabled]), select:not([disabled])");
  // (focusForKeyboard moves the focus only while the user works by keyboard.)
  if (first && typeof focusForKeyboard === "function") focusForKeyboard(first);
}

function dismissOnboardingPage(next) {
  clearOnboardingDemoTimers();
  const page = onboardingPage;
  if (!page) return Promise.resolve(true);
  if (onboardingState.dismissing) return onboardingState.dismissing;
  const work = (async () => {
    if (typeof next === "function") {
      page.inert = true;
      stopOnboardingPreview();
      const handle = onboardingState.railHandle;
      let answer;
      try {
        answer = await next();
      } catch (error) {
        page.inert = false;
        throw error;
      }
      if (answer === false) {
        page.inert = false;
        return false;
      }
      if (onboardingState.railHandle === handle) destroyOnboardingRail();
      if (page.isConnected && onboardingPage !== page) page.remove();
      if (onboardingPage === page) {
        page.remove();
        onboardingPage = null;
        document.body.classList.remove("is-onboarding");
        releaseOnboardingShell();
      }
      return true;
    }
    destroyOnboardingRail();
    stopOnboardingPreview();
    clearOnboardingTimers();
    page.inert = true;
    page.classList.add("onboarding-leaving");
    const wait = typeof MurlexMotion === "object" ? MurlexMotion.duration("state") : 0;
    await new Promise((resolve) => setTimeout(resolve, wait));
    page.remove();
    if (onboardingPage === page) {
      onboardingPage = null;
      document.body.classList.remove("is-onboarding");
      releaseOnboardingShell();
    }
    return true;
  })();
  onboardingState.dismissing = work;
  const clear = () => { if (onboardingState.dismissing === work) onboardingState.dismissing = null; };
  work.then(clear, clear);
  return work;
}

// Moves to another step: the next page appears before the current one goes.
function goToOnboardingStep(open) {
  return dismissOnboardingPage(async () => {
    const result = await open();
    return result !== false;
  }).catch((error) => onboardingToast(onboardingErrorText(error)));
}

function onboardingFooter(buttons) {
  return `<footer class="onboarding-footer">${buttons.map(([action, label, primary, disabled]) =>
    `<button type="button" class="ui-button${primary ? " ui-button-primary" : ""}${action === "back" ? " onboarding-back" : ""}" data-onboarding-action="${action}"${disabled ? " disabled" : ""}>${escapeHtml(label)}</button>`).join("")}</footer>`;
}

// ---- step 1: language ----

function openOnboardingLanguageStep() {
  return openOnboardingLanguage(onboardingState.selectedLocale || MurlexOnboarding.systemLocale());
}

function openOnboardingLanguage(initialLocale) {
  const code = ONBOARDING_LOCALES.includes(initialLocale) ? initialLocale : MurlexOnboarding.systemLocale();
  onboardingState.previewLocale = code;
  const names = MurlexLocaleData.localeHelpers.languageNames;
  const copy = onboardingLanguageCopy(code);
  const choices = ONBOARDING_LOCALES.map((item) => `<label class="onboarding-language-choice"><input type="radio" name="onboarding-language" value="${item}"${item === code ? " checked" : ""}><span lang="${escapeHtml(MurlexLocaleData.localeHelpers.localeTags[item])}">${escapeHtml(names[item])}</span></label>`).join("");
  const content = `<form class="onboarding-form" data-onboarding-language>
      <h1 class="onboarding-title" data-language-title>${escapeHtml(copy.title)}</h1>
      <p class="onboarding-intro" data-language-prompt>${escapeHtml(copy.prompt)}</p>
      <div class="onboarding-language-group" role="radiogroup" aria-label="${escapeHtml(copy.title)}">${choices}</div>
      <footer class="onboarding-footer"><button type="submit" class="ui-button ui-button-primary" data-onboarding-action="language-next">${escapeHtml(copy.next)}</button></footer>
    </form>`;
  const page = showOnboardingPage("language", content, code);
  page.lang = MurlexLocaleData.localeHelpers.localeTags[code] || code;
  return page;
}

// Previews a language on the page only; the application switches when the step is submitted.
function updateOnboardingLanguageCopy(nextLocale) {
  const page = onboardingPage;
  if (!page || page.dataset.onboardingStep !== "language" || !ONBOARDING_LOCALES.includes(nextLocale)) return;
  onboardingState.previewLocale = nextLocale;
  const copy = onboardingLanguageCopy(nextLocale);
  page.querySelector("[data-language-title]").textContent = copy.title;
  page.querySelector("[data-language-prompt]").textContent = copy.prompt;
  page.querySelector(".onboarding-language-group").setAttribute("aria-label", copy.title);
  page.querySelector('[data-onboarding-action="language-next"]').textContent = copy.next;
  page.lang = MurlexLocaleData.localeHelpers.localeTags[nextLocale] || nextLocale;
  const rail = page.querySelector(".onboarding-rail");
  if (rail) {
    destroyOnboardingRail();
    const holder = document.createElement("div");
    holder.innerHTML = renderOnboardingRail("language", nextLocale);
    rail.replaceWith(holder.firstElementChild);
    mountOnboardingRail(page, "language", nextLocale);
    fitOnboardingTaskCards();
  }
}

// The new-meeting form was filled at start-up in the page's first language; the language chosen
// here decides the first meeting's language (and so its recognition model) instead.
function applyOnboardingMeetingLanguage(chosen) {
  if (typeof window.fillNewMeetingForm !== "function" || typeof defaultMeetingLanguage !== "function") return;
  window.fillNewMeetingForm({ language: defaultMeetingLanguage(chosen) }, "both");
}

function submitOnboardingLanguage() {
  const chosen = onboardingState.previewLocale || MurlexOnboarding.systemLocale();
  onboardingState.selectedLocale = chosen;
  return goToOnboardingStep(() => {
    if (typeof applyLanguage === "function") applyLanguage(chosen, true);
    applyOnboardingMeetingLanguage(chosen);
    openOnboardingPermissions();
  });
}

// ---- step 2: permissions ----

function onboardingPermissionGranted(kind, report) {
  if (onboardingState.permissions.granted.has(kind)) return true;
  if (kind === "microphone") return report.microphone === "granted";
  if (report.systemAudioSupported === false) return false;
  if (report.screen === "granted") return true;
  return typeof systemAudioAllowed === "function" ? systemAudioAllowed(report) : false;
}

function onboardingProbeLabel() {
  const probe = typeof systemAudioProbe === "function" ? systemAudioProbe() : undefined;
  if (probe === true) return t("已检测到系统音频");
  if (probe === null) return t("已发起权限申请");
  return t("录音时确认");
}

function onboardingPermissionRow(kind, report) {
  const label = kind === "microphone" ? t("麦克风") : t("系统音频");
  if (!report) {
    return `<div class="onboarding-permission" data-onboarding-permission="${kind}" aria-busy="true"><span>${escapeHtml(label)}</span><span class="onboarding-permission-status">${escapeHtml(t("加载中"))}</span></div>`;
  }
  if (kind === "screen" && report.systemAudioSupported === false) {
    return `<div class="onboarding-permission" data-onboarding-permission="${kind}" data-state="unavailable"><span>${escapeHtml(label)}</span><button type="button" class="ui-button" disabled>${escapeHtml(t("不可用"))}</button></div>`;
  }
  if (onboardingPermissionGranted(kind, report)) {
    const meter = kind === "microphone" ? '<span class="onboarding-meter" data-onboarding-meter aria-hidden="true"><span></span></span>' : "";
    return `<div class="onboarding-permission" data-onboarding-permission="${kind}" data-state="granted"><span>${escapeHtml(label)}</span>${meter}<span class="onboarding-permission-status">✓ ${escapeHtml(t("已允许"))}</span></div>`;
  }
  const status = kind === "microphone" ? report.microphone : report.screen;
  const undetermined = kind === "screen" && status === "unknown";
  const probe = typeof systemAudioProbe === "function" ? systemAudioProbe() : undefined;
  const statusText = undetermined ? onboardingProbeLabel() : t("未授权");
  const refused = status === "denied" || status === "restricted";
  const requestable = !refused && (kind !== "microphone" || status === "not-determined");
  const pending = onboardingState.permissions.pending.has(kind);
  const buttonText = pending ? t("正在请求权限…") : undetermined && probe !== undefined ? t("重新检测") : t("申请权限");
  let tooltip = "";
  if (!requestable) tooltip = window.murlex && window.murlex.platform === "win32" ? t("请在系统设置中开启此权限") : t("已拒绝。请在系统设置中开启此权限。");
  else if (undetermined && probe === null) tooltip = t("播放其他应用的声音后重新检测。");
  return `<div class="onboarding-permission" data-onboarding-permission="${kind}" data-state="missing"><span>${escapeHtml(label)}</span>
    <span class="onboarding-permission-status">${escapeHtml(statusText)}</span>
    <button type="button" class="ui-button" data-onboarding-request="${kind}" data-mode="${requestable ? "request" : "settings"}"${tooltip ? ` title="${escapeHtml(tooltip)}"` : ""}${pending ? ' disabled aria-busy="true"' : ""}>${escapeHtml(buttonText)}</button></div>`;
}

function renderOnboardingPermissions(force = false) {
  const page = onboardingPage;
  if (!page || page.dataset.onboardingStep !== "permissions") return;
  const state = onboardingState.permissions;
  const report = state.report;
  const probe = typeof systemAudioProbe === "function" ? String(systemAudioProbe()) : "";
  const signature = JSON.stringify([report, probe, [...state.granted], [...state.pending]]);
  if (!force && signature === state.signature) return;
  state.signature = signature;
  const rows = page.querySelector("[data-onboarding-permissions]");
  rows.innerHTML = onboardingPermissionRow("microphone", report) + onboardingPermissionRow("screen", report);
  const micGranted = Boolean(report) && onboardingPermissionGranted("microphone", report);
  page.querySelector('[data-onboarding-action="permissions-next"]').disabled = !micGranted;
  if (micGranted && !onboardingState.previewStarted) startOnboardingPreview();
  if (!micGranted) stopOnboardingPreview();
}

// The meter follows the recording client's microphone level while the preview runs; the page's
// own level handler keeps getting every level too.
function showOnboardingLevel(track, level) {
  if (track !== "mic" || !onboardingPage) return;
  const fill = onboardingPage.querySelector("[data-onboarding-meter] > span");
  if (fill) fill.style.width = `${Math.round(meterFill(level) * 100)}%`;
}

function hookOnboardingLevel(client) {
  if (onboardingState.levelHook) return;
  const previous = client.onLevel;
  const hook = (track, level) => {
    if (typeof previous === "function") previous(track, level);
    showOnboardingLevel(track, level);
  };
  onboardingState.levelHook = { client, previous, hook };
  client.onLevel = hook;
}

function unhookOnboardingLevel() {
  const entry = onboardingState.levelHook;
  onboardingState.levelHook = null;
  if (entry && entry.client.onLevel === entry.hook) entry.client.onLevel = entry.previous;
}

function startOnboardingPreview() {
  const client = window.murlexClient;
  if (!client || typeof client.previewMic !== "function") return;
  onboardingState.previewStarted = true;
  hookOnboardingLevel(client);
  Promise.resolve().then(() => client.previewMic()).catch((error) => {
    onboardingState.previewStarted = false;
    unhookOnboardingLevel();
    onboardingToast(onboardingErrorText(error));
  });
}

async function refreshOnboardingPermissions() {
  const bridge = onboardingBridge("permissions");
  if (!bridge) return;
  try {
    const report = await bridge.status({});
    onboardingState.permissions.report = report && typeof report === "object" ? report : {};
  } catch (_) { /* the last report stays until the next poll */ }
  renderOnboardingPermissions();
}

function openOnboardingPermissions() {
  clearOnboardingTimers();
  const state = onboardingState.permissions;
  state.signature = "";
  const content = `<div class="onboarding-form">
      <h1 class="onboarding-title">${escapeHtml(t("准备好记录对话"))}</h1>
      <p class="onboarding-intro">${escapeHtml(t("按需授权，可随时在系统设置中更改。"))}</p>
      <div class="onboarding-permissions" data-onboarding-permissions></div>
      <p class="onboarding-hint">${escapeHtml(t("仅使用麦克风时，可以稍后设置系统音频。"))}</p>
      ${onboardingFooter([["back", t("上一步")], ["permissions-later", t("稍后设置")], ["permissions-next", t("下一步"), true, true]])}
    </div>`;
  const page = showOnboardingPage("permissions", content);
  renderOnboardingPermissions(true);
  refreshOnboardingPermissions();
  onboardingState.pollTimer = setInterval(() => {
    if (onboardingPage !== page || page.dataset.onboardingStep !== "permissions") return;
    refreshOnboardingPermissions();
  }, ONBOARDING_POLL_MS);
  return page;
}

async function requestOnboardingPermission(kind, mode) {
  const state = onboardingState.permissions;
  if (state.pending.has(kind)) return;
  state.pending.add(kind);
  renderOnboardingPermissions();
  const bridge = onboardingBridge("permissions");
  try {
    if (mode === "settings") {
      if (bridge) await (kind === "microphone" ? bridge.openMicrophoneSettings({}) : bridge.openScreenSettings({}));
    } else if (typeof requestPermissionAccess === "function") {
      const answer = await requestPermissionAccess(kind);
      if (kind === "microphone" && answer === true) state.granted.add("microphone");
    }
  } catch (error) {
    onboardingToast(error && error.code ? onboardingErrorText(error) : String(error && error.message ? error.message : error));
  }
  state.pending.delete(kind);
  await refreshOnboardingPermissions();
  renderOnboardingPermissions();
}

// ---- step 3: models and storage ----

// A recognition model's description in the first run's language, else English.
function onboardingModelDescription(model) {
  const table = (MurlexLocaleData.asrCopy && MurlexLocaleData.asrCopy.model) || {};
  for (const code of [onboardingLocale(), "en"]) {
    const text = table[code] && table[code][model.id];
    if (typeof text === "string" && text) return text;
  }
  return typeof model.description === "string" ? model.description : "";
}

function onboardingAsrModels() {
  const catalogue = typeof pageModelCatalog === "function" ? pageModelCatalog() : [];
  return catalogue.filter((model) => model && typeof model.id === "string"
    && (model.kind === "asr" || (Array.isArray(model.stages) && (model.stages.includes("refined") || model.stages.includes("realtime"))))
    && !model.bundled && !model.retired);
}

function onboardingModelInstalled(model) {
  const installed = typeof pageInstalledModels === "function" ? pageInstalledModels() : new Map();
  return installed.has(model.id) || model.status === "ready";
}

function onboardingRecommendedModelId() {
  const catalogue = typeof pageModelCatalog === "function" ? pageModelCatalog() : [];
  const language = onboardingLocale();
  const declared = catalogue.find((model) => model && Array.isArray(model.default_for_languages) && model.default_for_languages.includes(language));
  return declared ? declared.id : ONBOARDING_FALLBACK_MODEL;
}

// The models that come with the application: their names (the generic list when the native
// audio channels are missing) and their total size.
function onboardingIncludedRow() {
  const catalogue = typeof pageModelCatalog === "function" ? pageModelCatalog() : [];
  const bundled = catalogue.filter((model) => model && model.bundled && !model.retired);
  const native = Boolean(window.murlex && window.murlex.nativeAudio);
  const names = native && bundled.length
    ? bundled.map((model) => (model.name ? t(model.name) : model.id))
    : [t("语音活动检测"), t("说话人分离"), t("声纹")];
  const total = bundled.reduce((sum, model) => sum + Number(model.size_bytes || model.size || 0), 0);
  return `<div class="onboarding-included" data-onboarding-included><div><strong>${escapeHtml(t("随应用附带"))}</strong>
      <small>${escapeHtml(names.join(" · "))}</small></div><span class="onboarding-model-size">${escapeHtml(onboardingSize(total))}</span></div>`;
}

function onboardingSize(bytes) {
  return typeof formatBytes === "function" ? formatBytes(bytes) : `${Math.round(bytes / 1048576)} MB`;
}

async function openOnboardingSetup() {
  const client = window.murlexClient;
  if (client && typeof client.initialize === "function") {
    try {
      await client.initialize();
    } catch (error) {
      onboardingToast(`${t("配置或后端启动失败")}: ${typeof userFacingError === "function" ? userFacingError(error) : onboardingErrorText(error)}`);
      openOnboardingPermissions();
      return true;
    }
  }
  let locations;
  try {
    const bridge = onboardingBridge("storage");
    locations = bridge ? await bridge.locations({}) : {};
  } catch (error) {
    onboardingToast(onboardingErrorText(error));
    return false;
  }
  locations = locations && typeof locations === "object" ? locations : {};
  const recommended = onboardingRecommendedModelId();
  const models = onboardingAsrModels();
  const folderRow = (key, title, hint, path, managed) => `<div class="onboarding-folder" data-onboarding-folder="${key}" data-path="${escapeHtml(path || "")}">
      <div><strong>${escapeHtml(title)}</strong><small>${escapeHtml(hint)}</small><code class="onboarding-folder-path" title="${escapeHtml(path || "")}">${escapeHtml(path || "")}</code></div>
      <button type="button" class="ui-button" data-onboarding-choose="${key}"${managed ? "" : " disabled"}>${escapeHtml(t("选择文件夹"))}</button></div>`;
  const cards = models.map((model) => {
    const installed = onboardingModelInstalled(model);
    const description = onboardingModelDescription(model);
    const size = installed ? t("已安装") : onboardingSize(Number(model.size_bytes || model.size || 0));
    return `<label class="onboarding-model-card" data-onboarding-model="${escapeHtml(model.id)}" data-installed="${installed}">
        <input type="checkbox" value="${escapeHtml(model.id)}"${model.id === recommended ? " checked" : ""}>
        <span class="onboarding-model-name">${escapeHtml(model.name || model.id)}</span>
        ${model.id === recommended ? `<span class="onboarding-badge">${escapeHtml(t("推荐"))}</span>` : ""}
        <small>${escapeHtml(description)}</small><span class="onboarding-model-size">${escapeHtml(size)}</span></label>`;
  }).join("");
  const mirror = storageGet(storageKeys.chinaModelSource, "false") === "true";
  const content = `<div class="onboarding-form onboarding-setup">
      <h1 class="onboarding-title">${escapeHtml(t("选择语音识别模型"))}</h1>
      <p class="onboarding-intro">${escapeHtml(t("选择你需要的模型"))}</p>
      <details class="onboarding-storage" open><summary>${escapeHtml(t("数据存储位置"))}</summary>
        ${folderRow("models", t("模型文件夹"), t("保存语音识别模型文件"), locations.models, locations.modelsManaged)}
        ${folderRow("recordings", t("会议与录音文件夹"), t("保存会议的原始录音文件"), locations.recordings, locations.recordingsManaged)}
      </details>
      <section class="onboarding-models"><h2>${escapeHtml(t("选择模型"))}</h2>
        <label class="onboarding-mirror"><input type="checkbox" data-onboarding-mirror${mirror ? " checked" : ""}> ${escapeHtml(t("国内下载源"))}</label>
        <div data-onboarding-model-list>${cards}</div>
        ${onboardingIncludedRow()}
      </section>
      <p class="onboarding-estimate" data-onboarding-estimate></p>
      <p class="onboarding-guard" data-onboarding-guard hidden>${escapeHtml(t("请至少选择一个语音识别模型，否则无法生成字幕。"))}</p>
      ${onboardingFooter([["back", t("上一步")], ["setup-later", t("稍后设置")], ["setup-download", `${t("下一步")} →`, true]])}
    </div>`;
  showOnboardingPage("setup", content);
  updateOnboardingSetup();
  return true;
}

function updateOnboardingSetup() {
  const page = onboardingPage;
  if (!page || page.dataset.onboardingStep !== "setup") return;
  const models = new Map(onboardingAsrModels().map((model) => [model.id, model]));
  const boxes = Array.from(page.querySelectorAll("[data-onboarding-model] input"));
  const checked = boxes.filter((box) => box.checked).map((box) => box.value);
  onboardingModelIds = checked.filter((id) => models.has(id) && !onboardingModelInstalled(models.get(id)));
  const total = onboardingModelIds.reduce((sum, id) => sum + Number(models.get(id).size_bytes || models.get(id).size || 0), 0);
  const anyInstalled = Array.from(models.values()).some(onboardingModelInstalled);
  // Unchecking installed models is fine: captions still work with them.
  onboardingModelReady = checked.length > 0 || anyInstalled;
  page.querySelector("[data-onboarding-estimate]").textContent = `${t("下载")} ${onboardingSize(total)}`;
  page.querySelector("[data-onboarding-guard]").hidden = onboardingModelReady;
  page.querySelector('[data-onboarding-action="setup-download"]').disabled = !onboardingModelReady;
}

async function chooseOnboardingFolder(key) {
  const bridge = onboardingBridge("storage");
  if (!bridge) return;
  try {
    const folder = await bridge.chooseFolder({});
    if (typeof folder !== "string" || !folder) return;
    const row = onboardingPage && onboardingPage.querySelector(`[data-onboarding-folder="${key}"]`);
    if (!row) return;
    row.dataset.path = folder;
    const path = row.querySelector(".onboarding-folder-path");
    path.textContent = folder;
    path.title = folder;
  } catch (error) {
    onboardingToast(typeof folderErrorText === "function" ? folderErrorText(error) : onboardingErrorText(error));
  }
}

async function finishOnboardingSetup(download) {
  const page = onboardingPage;
  if (!page || page.dataset.onboardingStep !== "setup") return;
  if (download && !onboardingModelReady) return;
  const buttons = [page.querySelector('[data-onboarding-action="setup-later"]'), page.querySelector('[data-onboarding-action="setup-download"]')];
  buttons.forEach((button) => { button.disabled = true; });
  const folder = (key) => page.querySelector(`[data-onboarding-folder="${key}"]`).dataset.path;
  page.inert = true;
  const timer = setTimeout(() => { if (typeof showMigrationDialog === "function") showMigrationDialog(); }, 180);
  try {
    const bridge = onboardingBridge("storage");
    const result = bridge ? await bridge.setupLocations({ models: folder("models"), recordings: folder("recordings") }) : null;
    if (result && result.data && typeof applyInitializationResult === "function") applyInitializationResult(result.data);
    if (download && onboardingModelIds.length) {
      const ids = onboardingModelIds.slice();
      MurlexOnboarding.beginDownloads(ids);
      const library = window.MurlexModelLibrary;
      for (const id of ids) {
        if (library && typeof library.download === "function") Promise.resolve(library.download(id)).catch((error) => onboardingToast(onboardingErrorText(error)));
      }
    }
  } catch (error) {
    onboardingToast(typeof folderErrorText === "function" ? folderErrorText(error) : onboardingErrorText(error));
    page.inert = false;
    buttons.forEach((button) => { button.disabled = false; });
    updateOnboardingSetup();
    return;
  } finally {
    clearTimeout(timer);
    const dialog = document.getElementById("storage-migration-dialog");
    if (dialog) dialog.hidden = true;
  }
  page.inert = false;
  goToOnboardingStep(() => openOnboardingAi());
}

// ---- step 4: AI features ----

const ONBOARDING_PROACTIVITY = [["quiet", "手动", "按需分析，由你确认。"], ["assist", "适度", "自动建议要点，由你确认。"], ["auto", "主动", "自动加入笔记，输入时暂停。"]];
const ONBOARDING_SENSITIVITY = [["low", "低", "仅提示证据明确、影响理解的术语问题。"], ["balanced", "适中", "同时提示较可能的误识别和含义歧义。"], ["high", "高", "也提示需要人工判断的不确定术语。"]];

function onboardingSegmented(name, options, value, disabled) {
  return `<div class="onboarding-segmented" role="radiogroup" data-onboarding-group="${name}">${options.map(([key, label]) =>
    `<label><input type="radio" name="onboarding-${name}" value="${key}"${key === value ? " checked" : ""}${disabled ? " disabled" : ""}><span>${escapeHtml(t(label))}</span></label>`).join("")}</div>`;
}

function onboardingReducedMotion() {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

function onboardingAiSection(name, { switchAttr, switchLabel, on, timing, description, extra }) {
  return `<section class="onboarding-ai-section" data-onboarding-section="${name}">
      <div class="onboarding-ai-head"><label class="onboarding-switch"><input type="checkbox" ${switchAttr}${on ? " checked" : ""}> ${escapeHtml(switchLabel)}</label>
        ${timing ? `<span class="onboarding-ai-timing">${escapeHtml(timing)}</span>` : ""}</div>
      <p class="onboarding-ai-description">${escapeHtml(description)}</p>
      ${extra}
    </section>`;
}

// The AI features step; in settings mode the same sections form the "AI features" settings page.
function openOnboardingAi(settingsMode = false) {
  const weak = typeof deviceIsWeak === "function" ? deviceIsWeak() : false;
  const stored = typeof currentAiAssistConfig === "function" ? currentAiAssistConfig() : {};
  const summary = typeof currentSummaryConfig === "function" ? currentSummaryConfig() : {};
  const notesOn = settingsMode ? Boolean(stored && stored.enabled) : !weak;
  const proactivity = settingsMode && stored && ["quiet", "assist", "auto"].includes(stored.proactivity) ? stored.proactivity : "assist";
  const summaryOn = summary && summary.enabled !== false;
  const glossarySettings = typeof glossaryUI === "object" && glossaryUI.state && glossaryUI.state.glossary && glossaryUI.state.glossary.settings;
  const glossaryOn = settingsMode && glossarySettings ? glossarySettings.enabled !== false : true;
  const sensitivity = settingsMode && glossarySettings && ["low", "balanced", "high"].includes(glossarySettings.sensitivity) ? glossarySettings.sensitivity : "balanced";
  const glossaryDemo = typeof glossaryUI === "object" && typeof glossaryUI.demo === "function" ? glossaryUI.demo() : "";
  const notes = onboardingAiSection("notes", {
    switchAttr: "data-onboarding-notes", switchLabel: t("启用 AI 笔记"), on: notesOn, timing: t("会中"),
    description: t("会议进行中，AI 根据字幕为你整理笔记。"),
    extra: `${onboardingSegmented("proactivity", ONBOARDING_PROACTIVITY, proactivity, !notesOn)}
        <ul class="onboarding-guide">${ONBOARDING_PROACTIVITY.map(([, label, text]) => `<li><strong>${escapeHtml(t(label))}</strong> ${escapeHtml(t(text))}</li>`).join("")}</ul>
        <div class="onboarding-demo" data-onboarding-demo="notes" aria-live="polite"></div>`,
  });
  const summarySection = onboardingAiSection("summary", {
    switchAttr: "data-onboarding-summary", switchLabel: t("会议纪要"), on: summaryOn, timing: t("会后"),
    description: t("会议结束后自动生成纪要：要点、决定和待办。"),
    extra: `${settingsMode ? onboardingSummaryWay(summary, weak) : ""}<div class="onboarding-demo" data-onboarding-demo="summary" aria-live="polite"></div>`,
  });
  const glossary = onboardingAiSection("glossary", {
    switchAttr: "data-onboarding-glossary", switchLabel: t("自动识别术语"), on: glossaryOn,
    description: t("积累已确认的术语，让后续会议纪要越来越准确。"),
    extra: `${onboardingSegmented("sensitivity", ONBOARDING_SENSITIVITY, sensitivity, !glossaryOn)}
        <ul class="onboarding-guide">${ONBOARDING_SENSITIVITY.map(([, label, text]) => `<li><strong>${escapeHtml(t(label))}</strong> ${escapeHtml(t(text))}</li>`).join("")}</ul>
        ${glossaryDemo ? `<div class="onboarding-demo" data-onboarding-demo="glossary">${glossaryDemo}</div>` : ""}`,
  });
  if (settingsMode) return openOnboardingAiSettings(`${notes}${summarySection}${glossary}`);
  const content = `<div class="onboarding-form onboarding-ai">
      <h1 class="onboarding-title">${escapeHtml(t("设置 AI 功能"))}</h1>
      <p class="onboarding-intro">${escapeHtml(t("选择需要的 AI 功能，之后可以在设置中更改。"))}</p>
      <div class="onboarding-ai-service"><div><strong>${escapeHtml(t("AI 服务"))}</strong><small>${escapeHtml(t("为 AI 功能选择模型或在线服务。"))}</small></div>
        <button type="button" class="ui-button" data-onboarding-action="ai-configure">${escapeHtml(t("配置服务"))}</button></div>
      ${notes}${summarySection}${glossary}
      ${onboardingFooter([["back", t("上一步")], ["ai-skip", t("暂不开启")], ["ai-next", t("下一步"), true]])}
    </div>`;
  const page = showOnboardingPage("ai", content);
  renderOnboardingAiDemo();
  renderOnboardingSummaryDemo();
  return page;
}

// The summary's way in settings mode: the built-in model or an online service.
function onboardingSummaryWay(summary, weak) {
  const online = summary && summary.provider && summary.provider !== "built-in";
  const option = (value, label, checked, tag) => `<label><input type="radio" name="onboarding-summary-way" value="${value}"${checked ? " checked" : ""}><span>${escapeHtml(label)}${tag ? ` <small class="onboarding-badge">${escapeHtml(tag)}</small>` : ""}</span></label>`;
  return `<div class="onboarding-segmented" role="radiogroup" data-onboarding-group="summary-way">
      ${option("built-in", t("内置 AI"), !online)}${option("online", t("在线 AI"), online, weak ? t("推荐") : "")}</div>
    <div class="onboarding-ai-configure">
      <button type="button" class="ui-button" data-onboarding-action="ai-configure">${escapeHtml(t("配置服务"))}</button>
      <button type="button" class="ui-button" data-onboarding-action="ai-configure-notes">${escapeHtml(t("配置 AI 笔记"))}</button></div>
    <p class="onboarding-hint">${escapeHtml(t("在线 AI 会将相关文字发送至所选服务商。"))}</p>`;
}

function openOnboardingAiSettings(sections) {
  const content = `<div class="onboarding-form onboarding-ai" data-ai-settings-panel>
      <header class="onboarding-settings-header"><h1 class="onboarding-title">${escapeHtml(t("AI 功能"))}</h1>
        <button type="button" class="ui-button onboarding-close" data-onboarding-action="ai-cancel" aria-label="${escapeHtml(t("关闭"))}" title="${escapeHtml(t("关闭"))}">×</button></header>
      ${sections}
      ${onboardingFooter([["ai-cancel", t("取消")], ["ai-save", t("保存配置"), true]])}
    </div>`;
  const page = document.createElement("div");
  page.className = "onboarding-page onboarding-active onboarding-ai-settings-overlay";
  page.setAttribute("role", "dialog");
  page.setAttribute("aria-modal", "true");
  page.dataset.aiSettings = "true";
  page.innerHTML = `<section class="onboarding-content onboarding-settings-panel">${content}</section>`;
  revealOnboardingPage(page, "ai");
  renderOnboardingAiDemo();
  renderOnboardingSummaryDemo();
  return page;
}

// Closes the settings page (nothing is saved by closing).
function closeOnboardingAiSettings() {
  const page = onboardingPage;
  if (!page || page.dataset.aiSettings !== "true") return Promise.resolve(false);
  return dismissOnboardingPage();
}

function onboardingDemoElement(name) {
  return onboardingPage ? onboardingPage.querySelector(`[data-onboarding-demo="${name}"]`) : null;
}

function onboardingDemoWait(name, ms, next) {
  clearOnboardingDemoTimer(name);
  if (onboardingReducedMotion()) { next(); return; }
  onboardingState.demoTimers[name] = setTimeout(() => { onboardingState.demoTimers[name] = null; next(); }, ms);
}

// The AI notes demo: what the chosen proactivity does with one suggestion.
function renderOnboardingAiDemo() {
  const demo = onboardingDemoElement("notes");
  if (!demo) return;
  clearOnboardingDemoTimer("notes");
  const page = onboardingPage;
  const enabled = page.querySelector("[data-onboarding-notes]").checked;
  const chosen = page.querySelector('input[name="onboarding-proactivity"]:checked');
  const mode = enabled ? (chosen ? chosen.value : "assist") : "off";
  const note = t("确认试点范围，周五前准备好试点材料。");
  const draw = (stage, body, status = "") => {
    demo.dataset.mode = mode;
    demo.dataset.stage = stage;
    demo.innerHTML = `<div class="onboarding-demo-notes" data-demo-notes>${stage === "added" || stage === "static" ? `<p>${escapeHtml(note)}</p>` : ""}</div>
      <div class="onboarding-demo-body">${body}</div>
      <p class="onboarding-demo-status" data-demo-status>${escapeHtml(status)}</p>
      ${mode === "off" ? "" : `<button type="button" class="text-button" data-onboarding-demo-action="replay">${escapeHtml(t("重新播放"))}</button>`}`;
  };
  const suggestion = () => {
    if (mode === "auto") {
      draw("queued", `<p class="onboarding-demo-suggestion">${escapeHtml(note)}</p>`, t("建议已暂存，停笔后加入"));
      onboardingDemoWait("notes", 1200, () => draw("added", "", t("已加入笔记")));
      return;
    }
    draw("suggested", `<p class="onboarding-demo-suggestion">${escapeHtml(note)}</p>
      <button type="button" class="ui-button ui-button-primary" data-onboarding-demo-action="add">${escapeHtml(t("加入笔记"))}</button>
      <button type="button" class="ui-button" data-onboarding-demo-action="ignore">${escapeHtml(t("忽略"))}</button>`);
  };
  const analyze = () => {
    draw("analyzing", `<p class="onboarding-demo-analyzing">${escapeHtml(t("正在分析…"))}</p>`);
    onboardingDemoWait("notes", 1200, suggestion);
  };
  demo.onclick = (event) => {
    const button = event.target.closest && event.target.closest("[data-onboarding-demo-action]");
    if (!button) return;
    const action = button.dataset.onboardingDemoAction;
    if (action === "replay") renderOnboardingAiDemo();
    else if (action === "request") analyze();
    else if (action === "add") draw("added", "", t("已加入笔记"));
    else if (action === "ignore") draw("ignored", "");
  };
  if (mode === "off") draw("static", "");
  else if (mode === "quiet") draw("idle", `<button type="button" class="ui-button" data-onboarding-demo-action="request">${escapeHtml(t("请求 AI 建议"))}</button>`);
  else analyze();
}

// The summary demo: the task line, then the notes it produced.
function renderOnboardingSummaryDemo() {
  const demo = onboardingDemoElement("summary");
  if (!demo) return;
  clearOnboardingDemoTimer("summary");
  const enabled = onboardingPage.querySelector("[data-onboarding-summary]").checked;
  const done = () => {
    demo.dataset.stage = "saved";
    demo.innerHTML = `<h4>${escapeHtml(t("决定"))}</h4><p>${escapeHtml(t("先在销售团队试点。"))}</p>
      <h4>${escapeHtml(t("待办"))}</h4><p class="onboarding-demo-check">${escapeHtml(t("周五前准备好试点材料。"))}</p>
      <p class="onboarding-demo-status">${escapeHtml(t("已保存"))}</p>`;
  };
  demo.dataset.stage = "generating";
  demo.innerHTML = `<p>${escapeHtml(t("正在生成会议纪要"))}</p><div class="onboarding-demo-bar"><span style="width: 60%"></span></div>`;
  if (!enabled || onboardingReducedMotion()) { done(); return; }
  onboardingDemoWait("summary", 1800, done);
}

async function finishAiOnboarding(forceEnabled, settingsMode = false) {
  const page = onboardingPage;
  if (!page || page.dataset.onboardingStep !== "ai") return false;
  settingsMode = settingsMode || page.dataset.aiSettings === "true";
  const checkedValue = (name) => { const input = page.querySelector(`input[name="onboarding-${name}"]:checked`); return input ? input.value : ""; };
  const chosen = checkedValue("proactivity");
  const proactivity = ["quiet", "assist", "auto"].includes(chosen) ? chosen : "assist";
  const notesEnabled = typeof forceEnabled === "boolean" ? forceEnabled : page.querySelector("[data-onboarding-notes]").checked;
  const summaryEnabled = forceEnabled === false ? false : page.querySelector("[data-onboarding-summary]").checked;
  const glossaryEnabled = forceEnabled === false ? false : page.querySelector("[data-onboarding-glossary]").checked;
  const sensitivityValue = checkedValue("sensitivity");
  const sensitivity = ["low", "balanced", "high"].includes(sensitivityValue) ? sensitivityValue : "balanced";
  const bridge = window.murlex || {};
  const summary = typeof currentSummaryConfig === "function" ? currentSummaryConfig() : { version: 2, provider: "built-in", providers: {} };
  const notes = typeof currentAiAssistConfig === "function" ? currentAiAssistConfig() : { version: 2, provider: "built-in", providers: {} };
  // One shared service on the first run: AI notes use the summary's provider.
  const nextSummary = { version: 2, enabled: summaryEnabled, provider: summary.provider, providers: summary.providers };
  if (summary.language) nextSummary.language = summary.language;
  // One shared service on the first run: AI notes use the summary's provider. The settings page
  // keeps each feature's own service.
  const nextNotes = settingsMode
    ? { ...notes, version: 2, enabled: notesEnabled, proactivity }
    : { version: 2, enabled: notesEnabled, proactivity, provider: summary.provider || notes.provider, providers: summary.providers || notes.providers };
  if (settingsMode) {
    const way = checkedValue("summary-way");
    if (way === "built-in") nextSummary.provider = "built-in";
    const usable = (config) => {
      if (typeof requestConfig !== "function") return true;
      const connection = requestConfig(config);
      if (!connection) return false;
      return config.provider !== "built-in" || typeof aiModelInstalled !== "function" || aiModelInstalled(connection.model);
    };
    if (summaryEnabled && !usable(nextSummary)) { onboardingToast(t("请先选择或填写纪要模型。")); return false; }
    if (notesEnabled && !usable(nextNotes)) { onboardingToast(t("请先选择或填写 AI 笔记模型。")); return false; }
  }
  const saves = [];
  if (bridge.summary && bridge.summary.config) saves.push(bridge.summary.config.save(nextSummary));
  if (bridge.aiAssist && bridge.aiAssist.config) saves.push(bridge.aiAssist.config.save(nextNotes));
  if (bridge.glossary && typeof bridge.glossary.update === "function") saves.push(bridge.glossary.update({ action: "settings", enabled: glossaryEnabled, sensitivity }));
  page.querySelectorAll("[data-onboarding-action]").forEach((button) => { button.disabled = true; });
  try {
    await Promise.all(saves);
  } catch (error) {
    page.querySelectorAll("[data-onboarding-action]").forEach((button) => { button.disabled = false; });
    onboardingToast(onboardingErrorText(error));
    return false;
  }
  if (typeof aiConfigState === "object" && aiConfigState) {
    aiConfigState.summary = { ...aiConfigState.summary, ...nextSummary };
    aiConfigState.aiAssist = { ...aiConfigState.aiAssist, ...nextNotes };
  }
  if (settingsMode) {
    onboardingApplyAiNotesToLiveMeeting(notesEnabled);
    await closeOnboardingAiSettings();
    onboardingToast(t("已保存"), "success");
    return true;
  }
  goToOnboardingStep(() => openOnboardingMobile());
  return true;
}

// Saving the settings page turns AI notes on or off for a meeting that is live now.
function onboardingApplyAiNotesToLiveMeeting(enabled) {
  const client = window.murlexClient;
  const id = client && typeof client.liveMeetingId === "function" ? client.liveMeetingId() : null;
  if (id == null || (typeof meetingActive !== "undefined" && !meetingActive)) return;
  const call = enabled ? startAiNoteForMeeting : stopAiNoteForMeeting;
  try { call(String(id)); } catch (_) { /* the meeting goes on without notes */ }
}

// Arrow keys move within a segmented group with wrap-around; Home and End go to the ends.
function moveOnboardingSegment(event) {
  const group = event.target.closest && event.target.closest(".onboarding-segmented");
  if (!group || !["ArrowLeft", "ArrowRight", "Home", "End"].includes(event.key)) return;
  const inputs = Array.from(group.querySelectorAll("input:not([disabled])"));
  if (!inputs.length) return;
  const index = inputs.indexOf(event.target);
  let next = index;
  if (event.key === "ArrowLeft") next = (index - 1 + inputs.length) % inputs.length;
  else if (event.key === "ArrowRight") next = (index + 1) % inputs.length;
  else if (event.key === "Home") next = 0;
  else next = inputs.length - 1;
  event.preventDefault();
  inputs[next].checked = true;
  inputs[next].focus();
  inputs[next].dispatchEvent(new Event("change", { bubbles: true }));
}

// ---- step 5: the phone ----

// What the step says beside each platform's QR code (a platform without one shows its name only).
const ONBOARDING_INSTALL_LABELS = { Android: "扫码下载 Android APK", iPhone: "扫码安装 Murlex" };

// The phone page's install section, Android first, each QR code before its text. The addresses
// and images are the phone page's own list, and each link carries the phone page's download
// attribute, so the phone page's click handler (which opens only the addresses it lists) opens it.
function onboardingInstallSection() {
  const downloads = typeof MOBILE_APP_DOWNLOADS !== "undefined" && Array.isArray(MOBILE_APP_DOWNLOADS) ? MOBILE_APP_DOWNLOADS : [];
  if (!downloads.length) return "";
  const ordered = downloads.filter((item) => item.platform === "Android").concat(downloads.filter((item) => item.platform !== "Android"));
  const items = ordered.map((item) => {
    const label = Object.prototype.hasOwnProperty.call(ONBOARDING_INSTALL_LABELS, item.platform) ? ONBOARDING_INSTALL_LABELS[item.platform] : "";
    return `<div class="onboarding-download" data-onboarding-platform="${escapeHtml(item.platform)}">
        <img class="onboarding-download-qr" src="${escapeHtml(item.qr)}" alt="${escapeHtml(item.platform)}" width="112" height="112">
        <div class="onboarding-download-text">
          <strong translate="no">${escapeHtml(item.platform)}</strong>
          ${label ? `<span class="onboarding-download-label">${escapeHtml(t(label))}</span>` : ""}
          <button type="button" class="text-button" data-mobile-download="${escapeHtml(item.url)}" translate="no">${escapeHtml(String(item.url).replace(/^https:\/\//, ""))}</button>
        </div>
      </div>`;
  }).join("");
  return `<section class="onboarding-install" data-onboarding-install>
      <h2 class="onboarding-install-title">${escapeHtml(t("安装Murlex手机端"))}</h2>
      <div class="onboarding-downloads">${items}</div>
    </section>`;
}

function openOnboardingMobile() {
  const pairable = typeof window.pairMobile === "function";
  const content = `<div class="onboarding-form onboarding-phone">
      <h1 class="onboarding-title">${escapeHtml(t("连接你的手机"))}</h1>
      <p class="onboarding-intro">${escapeHtml(t("手机录音，电脑转写。也可以离线录音，稍后确认上传。"))}</p>
      <div class="onboarding-mechanism">
        <div><strong>${escapeHtml(t("手机采集与保存"))}</strong><small>${escapeHtml(t("离线也能录音，录音先保存在手机上。"))}</small></div>
        <span aria-hidden="true">→</span>
        <div><strong>${escapeHtml(t("电脑转写与 AI 整理"))}</strong><small>${escapeHtml(t("在这台电脑上转写、区分发言人并生成纪要。"))}</small></div>
      </div>
      ${onboardingInstallSection()}
      ${pairable ? `<div class="onboarding-pair"><div><strong>${escapeHtml(t("已安装手机端？"))}</strong><small>${escapeHtml(t("在手机上打开 Murlex，连接新设备，开始使用。"))}</small></div>
        <button type="button" class="ui-button" data-onboarding-action="phone-pair">${escapeHtml(t("连接新设备"))}</button></div>` : ""}
      ${onboardingFooter([["back", t("上一步")], ["phone-later", t("稍后")], ["phone-done", t("开始使用"), true]])}
    </div>`;
  return showOnboardingPage("phone", content);
}

// The same as the phone page's pairing button: the pairing dialog opens over this page.
function pairOnboardingPhone() {
  if (typeof window.pairMobile === "function") Promise.resolve(window.pairMobile()).catch(() => {});
}

// ---- finishing ----

async function finishOnboarding() {
  const firstLaunch = MurlexOnboarding.isFirstLaunch();
  MurlexOnboarding.complete();
  if (typeof closeModal === "function" && document.querySelector(".modal-backdrop:not([hidden])")) {
    try { closeModal(); } catch (_) { /* nothing open */ }
  }
  const page = onboardingPage;
  if (!firstLaunch || !page) return;
  clearOnboardingTimers();
  destroyOnboardingRail();
  document.body.classList.add("is-onboarding-handoff");
  if (typeof showView === "function") {
    try { await showView("home"); } catch (_) { /* the library stays as it is */ }
  }
  page.inert = true;
  page.style.pointerEvents = "none";
  if (typeof MurlexMotion === "object") await MurlexMotion.welcome(page, document.getElementById("desktop-app"));
  page.remove();
  if (onboardingPage === page) onboardingPage = null;
  document.body.classList.remove("is-onboarding-handoff", "is-onboarding");
  releaseOnboardingShell();
}

// ---- the first-run downloads ----

// "All set" for 10 s when the last model that the set-up step downloads becomes ready.
function showOnboardingReadyCard() {
  const stack = document.getElementById("task-cards");
  if (!stack) return null;
  const card = document.createElement("div");
  card.className = "task-card onboarding-ready-card";
  card.setAttribute("role", "status");
  const title = document.createElement("strong");
  title.className = "task-card-title";
  title.textContent = t("一切就绪");
  const detail = document.createElement("span");
  detail.className = "task-card-detail";
  detail.textContent = t("语音识别模型已下载，可以开始会议了。");
  // The space keeps the two sentences apart where the card is read as text (screen readers, copying).
  card.append(title, " ", detail);
  stack.append(card);
  setTimeout(() => card.remove(), 10000);
  return card;
}

window.addEventListener("murlex:model-installed", (event) => {
  const detail = event.detail || {};
  if (detail.installed && MurlexOnboarding.modelReady(detail.modelId)) showOnboardingReadyCard();
});

// ---- events ----

function handleOnboardingClick(event) {
  const page = onboardingPage;
  if (!page || !page.contains(event.target)) return;
  const request = event.target.closest("[data-onboarding-request]");
  if (request) { requestOnboardingPermission(request.dataset.onboardingRequest, request.dataset.mode); return; }
  const choose = event.target.closest("[data-onboarding-choose]");
  if (choose) { chooseOnboardingFolder(choose.dataset.onboardingChoose); return; }
  const button = event.target.closest("[data-onboarding-action]");
  if (!button || button.disabled) return;
  const step = page.dataset.onboardingStep;
  switch (button.dataset.onboardingAction) {
    case "back":
      if (step === "permissions") goToOnboardingStep(() => openOnboardingLanguage(onboardingState.selectedLocale || onboardingLocale()));
      else if (step === "setup") goToOnboardingStep(() => openOnboardingPermissions());
      else if (step === "ai") goToOnboardingStep(() => openOnboardingSetup());
      else if (step === "phone") goToOnboardingStep(() => openOnboardingAi());
      break;
    case "permissions-later":
    case "permissions-next":
      goToOnboardingStep(() => openOnboardingSetup());
      break;
    case "setup-later": finishOnboardingSetup(false); break;
    case "setup-download": finishOnboardingSetup(true); break;
    case "ai-skip": finishAiOnboarding(false); break;
    case "ai-next": finishAiOnboarding(undefined); break;
    case "ai-configure": if (typeof openModal === "function") openModal("summary-model"); break;
    case "ai-configure-notes": if (typeof openModal === "function") openModal("ai-assist"); break;
    case "ai-cancel": closeOnboardingAiSettings(); break;
    case "ai-save": finishAiOnboarding(undefined, true); break;
    case "phone-pair": pairOnboardingPhone(); break;
    case "phone-later":
    case "phone-done": finishOnboarding(); break;
    default: break;
  }
}

function handleOnboardingChange(event) {
  const page = onboardingPage;
  if (!page || !page.contains(event.target)) return;
  const target = event.target;
  if (target.name === "onboarding-language") updateOnboardingLanguageCopy(target.value);
  else if (target.matches("[data-onboarding-model] input")) updateOnboardingSetup();
  else if (target.matches("[data-onboarding-mirror]")) storageSet(storageKeys.chinaModelSource, target.checked ? "true" : "false");
  else if (target.matches("[data-onboarding-notes]")) {
    page.querySelectorAll('input[name="onboarding-proactivity"]').forEach((input) => { input.disabled = !target.checked; });
    renderOnboardingAiDemo();
  } else if (target.name === "onboarding-proactivity") renderOnboardingAiDemo();
  else if (target.matches("[data-onboarding-summary]")) renderOnboardingSummaryDemo();
  else if (target.matches("[data-onboarding-glossary]")) page.querySelectorAll('input[name="onboarding-sensitivity"]').forEach((input) => { input.disabled = !target.checked; });
}

document.addEventListener("click", handleOnboardingClick);
document.addEventListener("change", handleOnboardingChange);
document.addEventListener("keydown", moveOnboardingSegment);
document.addEventListener("submit", (event) => {
  if (!event.target.matches || !event.target.matches("[data-onboarding-language]")) return;
  event.preventDefault();
  submitOnboardingLanguage();
});
