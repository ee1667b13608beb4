// The main window's shell: start-up, navigation, theme, toasts, error wording, shortcuts, the
// language machinery and the control-service event table. Runs on DOMContentLoaded so that the
// scripts after it (glossary, phone pages, desktop controls) are loaded before start-up.

const VIEW_NAMES = ["home", "prepare", "live", "detail", "settings"];
const FORWARD_VIEWS = ["prepare", "detail", "live"];
const PRESS_FEEDBACK_SELECTOR = [".primary-action", ".modal-action", ".secondary", ".icon-button", ".modal-close",
  ".task-card-close", ".onboarding-back", ".text-button", ".player-icon-button", ".pause-button", ".mark-button",
  ".end-button"].join(",");
const pageOpenedAt = Date.now();

let theme = "system";
let toastTimer = null;
const TOAST_LIFE_MS = 4000;
let toastLife = TOAST_LIFE_MS;
let toastShownAt = 0;
let toastWatched = false;
let detailHeaderCollapsed = false;
let detailHeaderTimer = null;
let speakerProfiles = [];
let installedModelPaths = new Map();
let deviceReport = null;
let storageFigures = null;
let translationRecords = [];
let languageAnimationTimers = [];

const hasBridge = () => typeof window.murlex === "object" && window.murlex !== null;
const shell = () => document.getElementById("desktop-app");

function message(key) {
  const entry = catalog[locale] && catalog[locale].messages;
  return entry ? entry[key] : undefined;
}

// ---------------------------------------------------------------------------------------------
// Error wording

// A thrown control error carries its code as the message (translated); its detail is a diagnosis
// for the log and is shown only when there is nothing else. The one rule for every window lives
// with the catalogue.
function errorText(content) {
  if (content == null) return "";
  if (typeof content === "string") return content;
  if (typeof content === "object") {
    if (content.message != null && content.message !== "") return String(content.message);
    if (content.detail != null && content.detail !== "") return String(content.detail);
    if (content.message != null) return String(content.message);
  }
  return String(content);
}

function userFacingError(content) {
  return MurlexLocaleData.errorText(content, locale);
}

// ---------------------------------------------------------------------------------------------
// Toasts

const TOAST_ICONS = {
  success: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M3.5 8.5l3 3 6-7" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  error: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M8 2l6.5 11.5h-13z" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linejoin="round"/><path d="M8 6.5v3M8 11.5v.01" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"/></svg>',
  info: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><circle cx="8" cy="8" r="6.25" fill="none" stroke="currentColor" stroke-width="1.4"/><path d="M8 7.5v4M8 4.75v.01" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"/></svg>',
};

function hideToast() {
  const toast = document.getElementById("toast");
  if (!toast || toast.hidden) return;
  clearTimeout(toastTimer);
  toastTimer = null;
  toast.classList.add("is-hiding");
  setTimeout(() => {
    if (!toast.classList.contains("is-hiding")) return;
    toast.hidden = true;
    toast.classList.remove("is-hiding");
  }, MurlexMotion.duration("menuExit"));
}

// Messages may come from the control service or a model: they are set as text, never markup.
function showToast(content, action, tone = "info") {
  presentToast(userFacingError(content), action, tone);
}

// For texts that are already worded: a second wording pass would read the words of a translated
// or composed text as a fresh failure and replace the whole text (a "(request timeout)" detail
// turned a worker error into a download failure).
function presentToast(message, action, tone = "info") {
  const toast = document.getElementById("toast");
  if (!toast) return;
  const kind = tone === "success" || tone === "error" ? tone : "info";
  toast.replaceChildren();
  const icon = document.createElement("span");
  icon.className = "toast-icon";
  icon.innerHTML = TOAST_ICONS[kind];
  const text = document.createElement("span");
  text.className = "toast-message";
  text.textContent = message;
  toast.append(icon, text);
  if (action && typeof action.run === "function") {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "toast-action";
    button.textContent = String(action.label ?? "");
    button.addEventListener("click", () => {
      hideToast();
      action.run();
    });
    toast.append(button);
  }
  toast.dataset.tone = kind;
  toast.setAttribute("role", kind === "error" ? "alert" : "status");
  toast.classList.remove("is-hiding");
  toast.hidden = false;
  toastLife = TOAST_LIFE_MS;
  clearTimeout(toastTimer);
  toastTimer = null;
  if (!toastWatched) {
    toastWatched = true;
    toast.addEventListener("floatingchange", (event) => runToastLife(event.detail.shown));
  }
  runToastLife(MurlexFloating.keepClear(toast));
}

// A toast lives for its time on screen: while it waits for a clear place its clock stands still,
// so a toast that waited out a busy view is still read in full once it shows.
function runToastLife(shown) {
  const toast = document.getElementById("toast");
  if (!toast || toast.hidden || toast.classList.contains("is-hiding")) return;
  if (!shown) {
    if (toastTimer) toastLife = Math.max(0, toastLife - (Date.now() - toastShownAt));
    clearTimeout(toastTimer);
    toastTimer = null;
    return;
  }
  if (toastTimer) return;
  toastShownAt = Date.now();
  toastTimer = setTimeout(hideToast, toastLife);
}

// ---------------------------------------------------------------------------------------------
// Theme

const THEME_ICONS = {
  sun: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><circle cx="8" cy="8" r="3" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M8 1.5v1.5M8 13v1.5M1.5 8H3M13 8h1.5M3.4 3.4l1 1M11.6 11.6l1 1M3.4 12.6l1-1M11.6 4.4l1-1" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/></svg>',
  moon: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M13.5 9.5A5.5 5.5 0 016.5 2.5a5.5 5.5 0 107 7z" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/></svg>',
};
const systemDarkQuery = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;

function systemTheme() {
  return systemDarkQuery && systemDarkQuery.matches ? "dark" : "light";
}

function effectiveTheme() {
  return theme === "system" ? systemTheme() : theme;
}

function themeLabelsFor(code) {
  const table = MurlexLocaleData.appCopy.themeLabels;
  return table[code] || table.en;
}

function applyTheme(nextTheme) {
  theme = nextTheme === "light" || nextTheme === "dark" ? nextTheme : "system";
  storageSet(storageKeys.theme, theme);
  const effective = effectiveTheme();
  const root = document.documentElement;
  root.setAttribute("data-theme", effective);
  root.style.colorScheme = effective;
  if (hasBridge() && window.murlex.floatingCaption && typeof window.murlex.floatingCaption.update === "function") {
    window.murlex.floatingCaption.update({ theme: effective }).catch(() => {});
  }
  const toggle = document.getElementById("theme-toggle");
  if (toggle) {
    const labels = themeLabelsFor(locale);
    const label = effective === "dark" ? labels.light : labels.dark;
    toggle.innerHTML = effective === "dark" ? THEME_ICONS.moon : THEME_ICONS.sun;
    toggle.setAttribute("aria-label", label);
    toggle.title = label;
  }
  const selector = document.querySelector("[data-appearance-choice]");
  if (selector) selector.textContent = theme === "light" ? t("浅色") : theme === "dark" ? t("深色") : t("跟随系统");
}

// ---------------------------------------------------------------------------------------------
// Language

function normalizeText(text) {
  return text.trim().replace(/\s+/g, " ");
}

function isCatalogueKey(key) {
  return Object.prototype.hasOwnProperty.call(catalog.zh.labels, key)
    || Object.prototype.hasOwnProperty.call(catalog.en.labels, key);
}

// Records every static text that can be retranslated. Nodes are held weakly so that views that
// re-render are free to drop theirs.
function collectTranslations() {
  const records = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      const parent = node.parentElement;
      if (!parent || parent.closest(".brand-name, [translate='no'], script, style")) return NodeFilter.FILTER_REJECT;
      return NodeFilter.FILTER_ACCEPT;
    },
  });
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const key = normalizeText(node.nodeValue);
    if (!key || !isCatalogueKey(key)) continue;
    const leading = node.nodeValue.match(/^\s*/)[0];
    const trailing = node.nodeValue.match(/\s*$/)[0];
    records.push({ ref: new WeakRef(node), kind: "text", key, leading, trailing });
  }
  for (const element of document.body.querySelectorAll("[placeholder]")) {
    if (element.closest("[translate='no']")) continue;
    records.push({ ref: new WeakRef(element), kind: "attr", name: "placeholder", key: element.getAttribute("placeholder") });
  }
  // Only labels of plain buttons: a value that a form submits is data, not copy.
  for (const element of document.body.querySelectorAll("input[type='button'][value], input[type='reset'][value]")) {
    if (element.closest("[translate='no']")) continue;
    records.push({ ref: new WeakRef(element), kind: "attr", name: "value", key: element.getAttribute("value") });
  }
  // translate="no" keeps an element's own text (a key cap's "Ctrl K", the word mark); its
  // accessible name and tooltip are interface copy all the same.
  for (const name of ["aria-label", "title"]) {
    for (const element of document.body.querySelectorAll(`[${name}]`)) {
      const key = element.getAttribute(name);
      if (isCatalogueKey(key)) records.push({ ref: new WeakRef(element), kind: "attr", name, key });
    }
  }
  translationRecords = records;
  return records;
}

const REBUILT_REGIONS = [".preferences-workspace", ".meeting-list", "#meeting-form .form-grid", ".final-transcript",
  ".notes-panel", ".model-download-queue", ".batch-toolbar", ".update-notice:not([hidden])",
  ".settings-modal-panel:not([hidden])"];
const CAPTION_TOGGLES = [".floating-caption-toggle", ".translation-toggle", ".playback-caption-toggle"];

function languageAnimatedNodes() {
  const regions = Array.from(document.querySelectorAll(REBUILT_REGIONS.join(",")));
  const nodes = new Set();
  for (const record of translationRecords) {
    const node = record.ref.deref();
    if (!node || !node.isConnected) continue;
    const parent = record.kind === "text" ? node.parentElement : node;
    if (!parent || regions.some((region) => region.contains(parent))) continue;
    nodes.add(parent);
  }
  regions.forEach((region) => nodes.add(region));
  document.querySelectorAll(CAPTION_TOGGLES.join(",")).forEach((toggle) => nodes.add(toggle));
  nodes.delete(document.body);
  return Array.from(nodes);
}

// Components owned by view modules re-render through these names when they exist.
// Read when the language changes, so that the scripts after this one are loaded by then.
const languageRenderers = () => [renderPrepareSelects, renderAudioSources, renderPauseButton, renderPlayerControls,
  renderEndMeetingButton, renderGeneralSettings, renderFolderRows, renderDefaultMeetingTitle,
  renderMeetingList, renderWorkspaceNavigation, renderMeetingDetail, renderSegmentProfilePanel,
  renderUpdateButton, renderVoiceProfileEntry, renderRequiredModelsCard, refreshLocalizedTaskCards,
  renderOpenModal, renderCaptionToggles, renderLiveModelControl, renderNoteHighlightTooltips, renderMobileCard];

function updateLanguageTexts(closedConfirmation, rememberedRow) {
  translationRecords = translationRecords.filter((record) => {
    const node = record.ref.deref();
    if (!node) return false;
    if (record.kind === "text") node.nodeValue = record.leading + t(record.key) + record.trailing;
    else node.setAttribute(record.name, t(record.key));
    return true;
  });
  for (const render of languageRenderers()) {
    try {
      render();
    } catch (error) {
      console.error(`language re-render failed: ${render.name}`, error);
    }
  }
  // The library source owns the heading, search placeholder, breadcrumb and slogan: its own
  // texts replace whatever the static records hold (a trash view is not "all meetings").
  selectLibraryNav(activeLibraryNav);
  renderStaticContent();
  if (closedConfirmation && (document.activeElement === document.body || !document.activeElement)) {
    const target = rememberedRow && rememberedRow.isConnected
      ? rememberedRow.querySelector("[data-meeting-menu]") || rememberedRow
      : document.getElementById("meeting-search");
    if (target) target.focus({ preventScroll: true });
  }
  for (const element of document.querySelectorAll("[data-tooltip-key]")) {
    const text = t(element.getAttribute("data-tooltip-key"));
    element.setAttribute("data-tooltip", text);
    if (element.id === "quick-recording") element.setAttribute("aria-description", text);
    else element.setAttribute("aria-label", text);
  }
  window.dispatchEvent(new Event("murlex:language-changed"));
  const playbackToggle = document.querySelector(".playback-caption-toggle");
  if (playbackToggle) {
    playbackToggle.title = t("悬浮字幕");
    playbackToggle.setAttribute("aria-label", t("悬浮字幕"));
  }
}

function applyLanguage(nextLocale, animate = false) {
  let rememberedRow = null;
  const confirmation = document.querySelector(".confirmation-dialog:not([hidden])");
  if (confirmation) {
    rememberedRow = confirmation.__murlexReturnRow || null;
    closeConfirmation({ dropPending: true });
  }
  closeMeetingPopovers();
  closeSegmentContextMenu();

  locale = MurlexLocaleData.catalog[nextLocale] ? nextLocale : "zh";
  renderLibraryTotals();
  storageSet(storageKeys.language, locale);
  document.documentElement.lang = locale === "zh" ? "zh-CN" : locale;
  document.title = t("Murlex");
  const infoToggle = document.querySelector(".live-info-toggle");
  if (infoToggle) {
    infoToggle.textContent = t("会议信息");
    infoToggle.setAttribute("aria-expanded", "false");
    const panel = document.querySelector(".live-info-panel");
    if (panel) panel.hidden = true;
  }
  applyTheme(theme);

  for (const timerId of languageAnimationTimers) clearTimeout(timerId);
  languageAnimationTimers = [];
  const animated = languageAnimatedNodes();
  animated.forEach((node) => node.classList.remove("locale-out", "locale-in"));
  if (!animate || MurlexMotion.reduced()) {
    updateLanguageTexts(Boolean(confirmation), rememberedRow);
    return;
  }
  animated.forEach((node) => node.classList.add("locale-out"));
  languageAnimationTimers.push(setTimeout(() => {
    updateLanguageTexts(Boolean(confirmation), rememberedRow);
    animated.forEach((node) => {
      node.classList.remove("locale-out");
      node.classList.add("locale-in");
    });
    languageAnimationTimers.push(setTimeout(() => {
      animated.forEach((node) => node.classList.remove("locale-in"));
    }, 520));
  }, 380));
}

// ---------------------------------------------------------------------------------------------
// Static content (also everything the page shows without the bridge)

function renderSlogan() {
  const slogan = document.getElementById("home-slogan");
  if (!slogan) return;
  if (activeLibraryNav === "recently-deleted") slogan.textContent = MurlexI18n.trashCopy(locale).slogan;
  else if (typeof activeWorkspaceDescription === "function" && activeWorkspaceDescription()) slogan.textContent = activeWorkspaceDescription();
  else slogan.textContent = t("所有对话，清晰归档。");
}

function renderBreadcrumb() {
  const crumb = document.getElementById("crumb");
  if (!crumb) return;
  const views = (catalog[locale] || catalog.en).views;
  let text = views[activeView] || "";
  if (activeView === "prepare" && document.getElementById("prepare-view")?.dataset.mode === "import") text = t("导入录音");
  if (activeView === "home" && activeLibraryNav === "recently-deleted") text = t("最近删除");
  crumb.textContent = text;
}

function renderStaticContent() {
  const live = document.querySelector("#live-view .live-transcript");
  if (live && !live.querySelector("[data-live-segment]")) {
    live.replaceChildren(...uiData.live.transcript.map((row) => sampleRow(row.time, t(row.speaker), row.text, row.translation)));
  }
  const detail = document.querySelector("#detail-view .detail-transcript");
  if (detail && !currentMeetingDetail) {
    detail.replaceChildren(...uiData.detail.transcript.map((row) => sampleRow(formatMeetingTime(row.start * 1000), t(row.speaker), row.text, "")));
  }
  const summary = document.querySelector("#detail-view .detail-summary");
  if (summary && !currentMeetingDetail && uiData.detail.summary) {
    const title = document.createElement("h2");
    title.textContent = uiData.detail.summary.title;
    const parts = [title];
    for (const section of uiData.detail.summary.sections) {
      const heading = document.createElement("h3");
      heading.textContent = t(section.heading);
      const list = document.createElement("ul");
      for (const item of section.items) {
        const entry = document.createElement("li");
        entry.textContent = item.speaker ? `${item.text}（${t(item.speaker)}）` : item.text;
        list.append(entry);
      }
      parts.push(heading, list);
    }
    summary.replaceChildren(...parts);
  }
  const cards = document.querySelector("#settings-view .settings-cards");
  if (cards) {
    cards.replaceChildren(...uiData.settings.cards.map((card) => {
      const box = document.createElement("div");
      box.className = "settings-card";
      const heading = document.createElement("h3");
      heading.textContent = t(card.title);
      const text = document.createElement("p");
      text.textContent = t(card.description);
      const button = document.createElement("button");
      button.type = "button";
      button.className = "ui-button";
      button.dataset.settingsModal = card.modal;
      button.textContent = t(card.action);
      box.append(heading, text, button);
      return box;
    }));
  }
}

function sampleRow(time, speaker, text, translation) {
  const row = document.createElement("div");
  row.className = "sample-row";
  const meta = document.createElement("span");
  meta.className = "sample-meta";
  meta.textContent = time;
  const body = document.createElement("div");
  const who = document.createElement("div");
  who.className = "sample-meta";
  who.textContent = speaker;
  const said = document.createElement("div");
  said.textContent = text;
  body.append(who, said);
  row.append(meta, body);
  if (translation) {
    const translated = document.createElement("div");
    translated.className = "sample-translation";
    translated.textContent = translation;
    row.append(translated);
  }
  return row;
}

// ---------------------------------------------------------------------------------------------
// Navigation

function viewElement(name) {
  return document.getElementById(`${name}-view`);
}

function closeTransientSurfaces() {
  closeCorrectionPanel();
  const results = document.getElementById("search-results");
  if (results) results.hidden = true;
  closeMeetingPopovers();
  closeSegmentContextMenu();
  closeSegmentProfilePanel();
}

function minimizeMeeting() {
  const mini = document.getElementById("mini-meeting");
  if (!mini) return;
  const liveTitle = document.querySelector("#live-view .live-title");
  const liveTimer = document.querySelector("#live-view .live-timer");
  const title = mini.querySelector(".mini-meeting-title");
  const clock = mini.querySelector(".mini-meeting-timer");
  if (title && liveTitle) title.textContent = liveTitle.textContent;
  if (clock && liveTimer) clock.textContent = liveTimer.textContent;
  if (mini.hidden) {
    document.getElementById("task-cards")?.append(mini);
    mini.hidden = false;
  }
}

function markNavigation(view) {
  document.querySelectorAll(".library-panel [data-view-target]").forEach((item) => {
    if (item.dataset.viewTarget === view && view !== "home") item.setAttribute("aria-current", "page");
    else item.removeAttribute("aria-current");
  });
}

function transitionPage(current, next, swap) {
  const revision = ++pageTransitionRevision;
  const previous = pageTransition;
  const run = (async () => {
    if (previous) {
      try { await previous; } catch (_) { /* the previous intent's failure is its own */ }
    }
    if (revision !== pageTransitionRevision) return false;
    closeLibraryConfirmations();
    if (next !== "settings") forceCloseSettingsPage();

    const currentElement = document.querySelector(".view.active");
    const from = currentElement ? currentElement.dataset.view : current;
    const direction = FORWARD_VIEWS.includes(next) && !FORWARD_VIEWS.includes(from) ? "forward"
      : FORWARD_VIEWS.includes(from) && !FORWARD_VIEWS.includes(next) ? "back" : "sibling";
    if (direction === "forward" && document.activeElement && document.activeElement !== document.body) {
      viewReturnFocus.set(from, document.activeElement);
    }
    if (meetingActive) {
      if (next === "live") document.getElementById("mini-meeting")?.setAttribute("hidden", "");
      else minimizeMeeting();
    }
    activeView = next;
    scheduleDesktopPublish();
    updatePhoneCapturePreview();
    if (from === "prepare" && next !== "prepare" && window.murlexClient) {
      window.murlexClient.stopPreview().catch((error) => console.error("microphone preview did not stop", error));
    }
    const app = shell();
    app?.classList.toggle("is-live-meeting", next === "live" && meetingActive);
    app?.classList.toggle("is-settings-view", next === "settings");
    renderBreadcrumb();
    if (next === "home") selectLibraryNav(activeLibraryNav);
    else markNavigation(next);
    if (next === "detail") {
      if (from !== "detail") detailActiveTab = "summary";
      setDetailHeaderCollapsed(false);
    }
    if (typeof swap === "function") await swap();
    syncCurrentMeetingNavigation();

    if (currentElement) MurlexMotion.cancel(currentElement);
    const nextElement = viewElement(next);
    document.querySelectorAll(".view").forEach((view) => view.classList.toggle("active", view === nextElement));
    const latest = revision === pageTransitionRevision;
    if (latest && nextElement) {
      if (next === "settings" && from !== "settings") MurlexMotion.enter(nextElement.querySelector(".settings-main") || nextElement, "settings");
      else MurlexMotion.enter(nextElement, direction);
      if (direction === "back") {
        const target = viewReturnFocus.get(next);
        if (target && target.isConnected) target.focus({ preventScroll: true });
      }
    }
    updateMiniPlayer();
    return latest;
  })();
  pageTransition = run;
  run.then(() => { if (pageTransition === run) pageTransition = null; },
    () => { if (pageTransition === run) pageTransition = null; });
  return run;
}

async function showView(name) {
  if (!VIEW_NAMES.includes(name)) return false;
  if (name === activeView && !pageTransition) return false;
  if ((await settleCorrectionDraft()) === false) return false;
  closeTransientSurfaces();
  const leaving = activeView;
  const applied = await transitionPage(leaving, name);
  if (!applied) return false;
  stopGlossaryAudio();
  if (leaving === "live" && meetingActive) {
    const stack = document.getElementById("task-cards");
    if (stack) stack.scrollTop = stack.scrollHeight;
  }
  if (name === "prepare") {
    renderCaptureMode();
    if (viewElement("prepare")?.dataset.mode === "record") refreshAudioSources();
  }
  return true;
}

function selectLibraryNav(id) {
  const source = id === "recently-deleted" ? "recently-deleted" : "all-meetings";
  if (source !== activeLibraryNav) clearMeetingSelection();
  activeLibraryNav = source;
  const trash = source === "recently-deleted";
  document.getElementById("recently-deleted")?.toggleAttribute("aria-current", trash);
  document.getElementById("trash-back")?.toggleAttribute("hidden", !trash);
  document.querySelector(".library-panel")?.classList.toggle("is-trash", trash);
  const heading = document.querySelector(".workspace-heading-title");
  if (heading) heading.textContent = t(trash ? "最近删除" : "会议库");
  const search = document.getElementById("meeting-search");
  if (search) search.placeholder = t(trash ? "搜索已删除的会议" : "搜索会议、字幕或说话人…");
  renderBreadcrumb();
  renderSlogan();
  renderHomeTitle();
}

async function showLibraryNav(id, revealLibrary = true) {
  if (revealLibrary) setLibraryVisible(true);
  if (activeLibraryNav === id && activeView === "home" && !pageTransition) return;
  if (meetingActive) minimizeMeeting();
  await transitionPage(activeView, "home", async () => {
    selectLibraryNav(id);
    if (typeof reloadMeetingList === "function") {
      try {
        await reloadMeetingList(id === "recently-deleted");
      } catch (error) {
        showToast(error, null, "error");
      }
    }
  });
}

function setLibraryVisible(visible) {
  if (!visible) {
    const results = document.getElementById("search-results");
    if (results) results.hidden = true;
  }
  shell()?.classList.toggle("is-library-hidden", !visible);
  document.getElementById("library-toggle")?.setAttribute("aria-expanded", String(Boolean(visible)));
}

function syncCurrentMeetingNavigation() {
  const currentId = activeView === "detail" && currentMeetingDetail ? String(currentMeetingDetail.id) : null;
  document.querySelectorAll(".meeting-list [data-meeting-id]").forEach((row) => {
    const current = currentId !== null && row.dataset.meetingId === currentId;
    row.classList.toggle("is-current", current);
    if (current) row.setAttribute("aria-current", "page");
    else row.removeAttribute("aria-current");
  });
}

function blockingSurfaceOpen() {
  return Boolean(document.querySelector(".modal-backdrop:not([hidden]), .onboarding-page:not([hidden]), .shortcut-capture.is-capturing, .workspace-dialog:not([hidden])"));
}

async function focusLibrarySearch() {
  if (blockingSurfaceOpen()) return;
  // The settings view hides the navigation: leave it before focusing.
  if (activeView === "settings") await showView("home");
  setLibraryVisible(true);
  document.getElementById("meeting-search")?.focus({ preventScroll: true });
}

function setDetailHeaderCollapsed(collapsed) {
  if (detailHeaderCollapsed === collapsed) return;
  detailHeaderCollapsed = collapsed;
  viewElement("detail")?.classList.toggle("is-header-collapsed", collapsed);
}

function evaluateDetailHeader() {
  const view = viewElement("detail");
  if (!view) return;
  const panels = view.querySelectorAll(".detail-transcript-body, .notes-panel, .notes-editor, .notes-input");
  setDetailHeaderCollapsed(Array.from(panels).some((panel) => panel.scrollTop > 0));
}

// ---------------------------------------------------------------------------------------------
// Shared control behaviour of the main page

function focusForKeyboard(element) {
  if (element && document.documentElement.hasAttribute("data-keyboard-navigation")) element.focus({ preventScroll: true });
}

function fitFlowSelectOptions(options, toggle, minimumWidth = 160, maximumHeight = 256) {
  if (!options || !toggle || options.hidden) return;
  const select = toggle.closest(".ui-select");
  const hidden = select ? select.querySelector("input[type='hidden']") : null;
  const value = hidden ? hidden.value : null;
  for (const option of options.querySelectorAll("[data-value]")) {
    const current = value !== null && option.dataset.value === value;
    if (current) option.setAttribute("aria-current", "true");
    else option.removeAttribute("aria-current");
    if (option.getAttribute("role") === "option") option.setAttribute("aria-selected", String(current));
  }
  const box = toggle.getBoundingClientRect();
  const viewportWidth = window.innerWidth;
  const viewportHeight = window.innerHeight;
  const available = Math.max(box.top - 12, viewportHeight - box.bottom - 12);
  options.classList.add("is-floating");
  options.style.position = "fixed";
  const width = Math.min(Math.max(box.width, minimumWidth), viewportWidth - 24);
  const maxHeight = Math.min(maximumHeight, Math.max(available, 80));
  options.style.width = `${width}px`;
  options.style.maxHeight = `${maxHeight}px`;
  const left = Math.max(12, Math.min(box.left, viewportWidth - width - 12));
  options.style.left = `${left}px`;
  const height = Math.min(options.scrollHeight, maxHeight);
  let top = box.bottom + 4;
  if (top + height + 12 > viewportHeight) top = Math.max(12, box.top - 4 - height);
  options.style.top = `${top}px`;
}

function closeFloatingSelect(list) {
  list.hidden = true;
  list.classList.remove("is-floating");
  const trigger = list.closest(".ui-select")?.querySelector(".ui-select-trigger");
  trigger?.setAttribute("aria-expanded", "false");
  return trigger;
}

function openFloatingSelectLists() {
  return Array.from(document.querySelectorAll(".ui-select-list.is-floating:not([hidden])"));
}

function topmostModal() {
  const visible = Array.from(document.querySelectorAll("[role='dialog'][aria-modal='true']"))
    .filter((dialog) => !dialog.hidden && !dialog.closest("[inert]") && dialog.getClientRects().length > 0);
  return visible.find((dialog) => dialog.classList.contains("confirmation-dialog")) || visible[visible.length - 1] || null;
}

function focusableIn(dialog) {
  return Array.from(dialog.querySelectorAll("button, input, select, textarea, summary, a[href], [tabindex='0']"))
    .filter((element) => !element.disabled && element.getAttribute("type") !== "hidden" && element.getClientRects().length > 0);
}

function trapModalFocus(event) {
  const dialog = topmostModal();
  if (!dialog) return;
  const items = focusableIn(dialog);
  if (!items.length) return;
  const first = items[0];
  const last = items[items.length - 1];
  const inside = dialog.contains(document.activeElement);
  if (!inside) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  } else if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  }
}

function playKeyboardPress(control) {
  if (MurlexMotion.reduced() || typeof control.animate !== "function") return;
  if (control.__murlexPress) control.__murlexPress.cancel();
  control.__murlexPress = control.animate(
    [{ transform: "scale(1)" }, { transform: "scale(0.98)", offset: 80 / 260 }, { transform: "scale(1)" }],
    { duration: 260, easing: "cubic-bezier(.16, 1, .3, 1)" },
  );
}

function isTextEntry(element) {
  if (!element) return false;
  if (element.isContentEditable) return true;
  if (element.tagName === "TEXTAREA") return true;
  if (element.tagName !== "INPUT") return false;
  return !["button", "checkbox", "radio", "submit", "reset", "range", "color", "file"].includes((element.type || "").toLowerCase());
}

function installGlobalListeners() {
  // Keyboard-produced clicks get their press feedback before the action runs.
  document.addEventListener("click", (event) => {
    if (!event.isTrusted || event.detail !== 0) return;
    const control = event.target.closest ? event.target.closest(PRESS_FEEDBACK_SELECTOR) : null;
    if (control && !control.disabled && control.getAttribute("aria-disabled") !== "true") playKeyboardPress(control);
  }, true);

  document.addEventListener("click", (event) => {
    for (const list of openFloatingSelectLists()) {
      const select = list.closest(".ui-select");
      if (select && !select.contains(event.target)) closeFloatingSelect(list);
    }
    const target = event.target.closest ? event.target.closest("[data-view-target]") : null;
    if (!target || target.disabled) return;
    const view = target.dataset.viewTarget;
    if (view === "home" && activeLibraryNav !== "all-meetings") {
      showLibraryNav("all-meetings", false);
      return;
    }
    if (view === "prepare" && target.dataset.prepareMode) {
      const prepare = viewElement("prepare");
      if (prepare) prepare.dataset.mode = target.dataset.prepareMode;
    }
    if (view !== "live" && meetingActive) minimizeMeeting();
    if (view === "settings") refreshFolderRows();
    showView(view).then(() => renderBreadcrumb());
  });

  document.getElementById("all-meetings")?.addEventListener("click", () => showLibraryNav("all-meetings"));
  document.getElementById("recently-deleted")?.addEventListener("click", () => showLibraryNav("recently-deleted"));
  document.getElementById("trash-back")?.addEventListener("click", () => showLibraryNav("all-meetings"));
  document.getElementById("library-toggle")?.addEventListener("click", () => {
    setLibraryVisible(shell()?.classList.contains("is-library-hidden"));
  });
  document.getElementById("library-search-shortcut")?.addEventListener("click", focusLibrarySearch);
  document.getElementById("theme-toggle")?.addEventListener("click", () => {
    applyTheme(effectiveTheme() === "dark" ? "light" : "dark");
  });

  document.addEventListener("scroll", (event) => {
    for (const list of openFloatingSelectLists()) {
      const scrolled = event.target === document ? document.documentElement : event.target;
      if (scrolled && scrolled.contains && scrolled.contains(list.closest(".ui-select"))) closeFloatingSelect(list);
    }
    const element = event.target === document ? document.documentElement : event.target;
    if (!element || !element.classList) return;
    element.classList.add("is-scrolling");
    clearTimeout(element.__murlexScrollTimer);
    element.__murlexScrollTimer = setTimeout(() => element.classList.remove("is-scrolling"), 900);
    const detail = viewElement("detail");
    if (detail && detail.contains(element)) {
      clearTimeout(detailHeaderTimer);
      detailHeaderTimer = setTimeout(evaluateDetailHeader, 120);
    }
  }, true);

  document.addEventListener("keydown", (event) => {
    if (event.key === "Tab") trapModalFocus(event);
    const mod = event.ctrlKey || event.metaKey;
    if (mod && !event.shiftKey && !event.altKey && !event.repeat && !event.isComposing && event.key.toLowerCase() === "k") {
      if (isTextEntry(event.target) || blockingSurfaceOpen()) return;
      event.preventDefault();
      focusLibrarySearch();
      return;
    }
    // ---- Notes editor ----
    // The key is taken from the page only when an editor was switched.
    if (mod && event.key === "/") {
      if (toggleNotesEditorMode(meetingActive ? "live" : "detail")) event.preventDefault();
      return;
    }
    if (event.key === "Escape") {
      const lists = openFloatingSelectLists();
      if (lists.length) {
        lists.forEach((list) => closeFloatingSelect(list)?.focus({ preventScroll: true }));
      } else if (typeof closeOpenModal === "function" && closeOpenModal()) {
        event.preventDefault();
      } else {
        closeOnboardingAiSettings();
      }
      closeLiveMenus();
      collapseTaskStack();
    }
  });

  if (systemDarkQuery && typeof systemDarkQuery.addEventListener === "function") {
    systemDarkQuery.addEventListener("change", () => { if (theme === "system") applyTheme("system"); });
  }

  window.addEventListener("unhandledrejection", (event) => {
    event.preventDefault();
    const reason = event.reason;
    const text = typeof reason === "string" ? reason : reason && reason.message ? reason.message : "error.operation_failed";
    presentToast(`${t("操作失败")}: ${userFacingError(text)}`, null, "error");
  });
  window.addEventListener("error", (event) => {
    if (!event.message) return;
    console.error(event.error || event.message);
    showToast("error.operation_failed", null, "error");
  });

  window.addEventListener("pagehide", (event) => {
    if (event.persisted || !hasBridge() || !window.murlex.metrics) return;
    window.murlex.metrics.record({ app_duration_ms: Date.now() - pageOpenedAt }).catch(() => {});
  });
}

// ---------------------------------------------------------------------------------------------
// Start-up and control-service events

function removeSplash() {
  const splash = document.getElementById("startup-splash");
  if (!splash || splash.classList.contains("is-leaving")) return Promise.resolve(false);
  const running = typeof splash.getAnimations === "function" ? splash.getAnimations({ subtree: true }) : [];
  return Promise.allSettled(running.map((animation) => animation.finished)).then(() => {
    splash.classList.add("is-leaving");
    startAutomaticUpdateChecks();
    const seconds = parseFloat(getComputedStyle(splash).transitionDuration) || 0;
    if (seconds <= 0) {
      splash.remove();
      return true;
    }
    return new Promise((resolve) => {
      const done = () => {
        if (splash.isConnected) splash.remove();
        resolve(true);
      };
      splash.addEventListener("transitionend", done, { once: true });
      setTimeout(done, seconds * 1000 + 32);
    });
  });
}

function applyInitializationResult(result) {
  const record = result && typeof result === "object" ? result : {};
  modelCatalog = Array.isArray(record.models) ? record.models : [];
  applyLibraryList(record.meetings, record.meetings_complete, { loadRest: true });
  scheduleLibraryTotals();
  initializeWorkspaces(Array.isArray(record.workspaces) ? record.workspaces : []);
  renderWorkspaceNavigation();
  renderHomeTitle();
  speakerProfiles = Array.isArray(record.speaker_profiles) ? record.speaker_profiles : [];
  installedModelPaths = new Map(modelCatalog
    .filter((model) => model && model.status === "ready" && model.path)
    .map((model) => [model.id, model.path]));
  deviceReport = record.device || null;
  renderVoiceProfileEntry();
  renderMeetingList();
  renderPrepareSelects();
  if (hasBridge() && typeof window.murlex.maintain === "function") {
    window.murlex.maintain({}).catch((error) => console.warn("maintenance request failed", error));
  }
}

function applyMaintenanceResult(payload) {
  const result = payload && typeof payload === "object" ? payload : {};
  applyLibraryList(result.meetings, result.meetings_complete);
  if (Array.isArray(result.speaker_profiles)) speakerProfiles = result.speaker_profiles;
  if (result.storage) {
    storageFigures = result.storage;
    updateStorageCopy(storageFigures);
  }
  renderVoiceProfileEntry();
  renderMeetingList();
  refreshStoragePage();
  const recoverable = Array.isArray(result.recoverable) ? result.recoverable : [];
  if (recoverable.length) showToast(tn("发现可恢复录音", recoverable.length), null, "info");
  for (const meeting of recoverable) showRecoveredCard(meeting);
  // The recordings folder is not there (its drive unplugged): said at start, before anyone records.
  if (result.recordings_unavailable && typeof result.recordings_unavailable === "object") {
    presentToast(userFacingError(result.recordings_unavailable), null, "error");
  }
}

// A meeting the service found unfinished at start (it had stopped mid-meeting) and saved with
// all the audio written before the stop: a recording, or an imported file whose recognition the
// stop cut short (its audio was whole). The service lists it in one maintenance result only, so
// the card comes once; it stays until closed, since the window may open behind others.
function showRecoveredCard(meeting) {
  if (!meeting || typeof meeting !== "object" || meeting.id == null) return;
  const id = String(meeting.id);
  const cards = document.getElementById("task-cards");
  if (!cards || Array.from(cards.querySelectorAll(".recovered-meeting")).some((card) => card.dataset.meetingId === id)) return;
  const title = typeof meeting.title === "string" && meeting.title.trim() ? meeting.title : t("未命名会议");
  const imported = meeting.source === "import";
  const heading = imported ? t("Murlex 在导入音频时意外停止") : t("Murlex 在录音时意外停止");
  const body = imported ? t("已恢复导入的会议“{title}”，其音频完整保存。") : t("已恢复会议“{title}”，停止前录下的音频都已保存。");
  const card = showNoticeCard({ className: "recovered-meeting", role: "status", heading, body: body.replaceAll("{title}", title) });
  card.dataset.meetingId = id;
}

// A task card that tells the user something and stays until closed (`onClose`, else removed): its
// heading and body are set as text. Shown at the end of the task cards; returns the card.
function showNoticeCard({ className, role, heading, body, onClose = null }) {
  const card = document.createElement("div");
  card.className = `task-card ${className}`;
  card.setAttribute("role", role);
  // An alert comes to the front of the task stack and is never folded behind another card.
  if (role === "alert") card.dataset.alert = "true";
  const strong = document.createElement("strong");
  strong.textContent = heading;
  const text = document.createElement("p");
  text.textContent = body;
  const close = document.createElement("button");
  close.type = "button";
  close.className = "task-card-close";
  close.setAttribute("aria-label", t("关闭"));
  close.textContent = "×";
  close.addEventListener("click", () => (onClose ? onClose() : card.remove()));
  card.append(strong, text, close);
  document.getElementById("task-cards")?.append(card);
  if (typeof MurlexMotion === "object" && MurlexMotion.enter) MurlexMotion.enter(card, "task");
  return card;
}

function showWorkerWarning(payload) {
  const warning = payload || {};
  // The live view shows these as cards of their own.
  if (warning.code === "asr_unavailable" || (warning.code === "error.disk_full" && warning.kept_ms != null)) return;
  const code = typeof warning.code === "string" ? warning.code : "";
  showToast(code.startsWith("error.") ? t(code) : errorText(warning.message), null, "info");
}

function showWorkerError(payload) {
  const failure = payload || {};
  if (failure.code) {
    const detail = failure.message ? ` (${errorText(failure.message)})` : "";
    presentToast(`${t(String(failure.code))}${detail}`, null, "error");
  } else {
    showToast(failure.message, null, "error");
  }
}

// Control-service events of the main page, registered once at start-up. Each view module adds its
// handler to its own row; a type is subscribed once however many handlers it has. The native-audio
// events are subscribed by each capture of the recording client.
const shellEventHandlers = {
  "startup.ready": [() => { removeSplash(); }],
  "meeting.started": [], "meeting.recovered": [], "meeting.imported": [], "meeting.stopped": [],
  "agent.recording": [], "meeting.reconfigured": [], "meeting.interrupted": [],
  "app.maintenance": [applyMaintenanceResult],
  "transcript.draft": [], "transcript.final": [], "transcript.refined": [], "transcript.settled": [],
  "translation.ready": [], "mobile.collaboration": [],
  "refinement.started": [], "refinement.progress": [], "refinement.cancelled": [], "refinement.ready": [],
  "summary.started": [], "summary.progress": [], "summary.ready": [], "summary.finished": [],
  "transcript.corrected": [],
  "model.progress": [], "model.status": [], "model.required": [],
  "worker.warning": [showWorkerWarning], "worker.error": [showWorkerError],
  "update.download-progress": [], "task.status": [],
  "speaker-profile.updated": [], "speaker-profile.deleted": [],
  "floating-caption.closed": [],
  "ai-note.suggestion": [], "ai-note.evidence": [], "ai-note.analyzing": [],
  "desktop.action": [], "desktop.preferences": [], "native.drop": [],
  "glossary.updated": [], "glossary.failed": [], "mobile.discovered": [], "mobile.pairing-ended": [],
};

function registerShellEvents() {
  for (const type of Object.keys(shellEventHandlers)) {
    window.murlex.on(type, (payload) => {
      for (const handler of shellEventHandlers[type]) handler(payload);
    });
  }
}

function fillAppActions() {
  Object.assign(appActions, {
    showToast,
    noteHighlightTime: () => Math.floor((playerAudio && playerAudio.currentTime ? playerAudio.currentTime : 0) * 1000),
  });
  Object.assign(appActions, { updateDetailNotesDraft, summaryWaitState, filterMeetings, renderMeetingList, openConfirmation,
    updatePlayerControl, syncSegmentPlaybackButtons, renderPlayerTime, setTaskProgress });
}

// The shell's task progress (the front card of the task stack, 0 to 1): the status bar's task
// summary fills by it.
function setTaskProgress(ratio) {
  const value = Math.max(0, Math.min(1, Number(ratio) || 0));
  const pill = document.querySelector("#desktop-statusbar .task-summary");
  if (!pill) return;
  pill.style.setProperty("--task-progress", String(value));
  pill.dataset.taskProgress = String(Math.round(value * 100));
}

function startApp() {
  if (!MurlexLocaleData.catalog[locale]) locale = "zh";
  const platform = hasBridge() ? window.murlex.platform : "";
  const keyCap = document.getElementById("library-search-shortcut");
  if (keyCap) keyCap.textContent = platform === "darwin" ? "⌘ K" : "Ctrl K";
  if (new URLSearchParams(window.location.search).has("resetOnboarding")) storageRemove(storageKeys.onboardingComplete);
  const storedTheme = storageGet(storageKeys.theme, null);
  theme = storedTheme === "light" || storedTheme === "dark" || storedTheme === "system" ? storedTheme : systemTheme();
  installGlobalListeners();
  renderStaticContent();
  createSettingsEntries();
  updateNoticeElement();
  loadUpdatePolicy();

  collectTranslations();
  applyLanguage(locale, false);
  applyMeetingLanguageModelDefaults();
  applyTheme(theme);

  loadInstalledAppVersion();
  if (window.murlexClient) {
    window.murlexClient.setMicDevice(storageGet(storageKeys.micDevice, "") || "");
    window.murlexClient.onLevel = (track, level) => handleCaptureLevel(track, level);
    // A failed capture of the live meeting is ended and saved by the control service, which says
    // so with "meeting.interrupted"; what comes here is shown (a microphone preview that failed).
    window.murlexClient.onCaptureError = (error) => {
      showToast(error && error.message ? error.message : error, null, "error");
    };
  }

  if (hasBridge()) {
    if (storageGet(storageKeys.onboardingComplete, null) !== "true") openOnboardingLanguageStep();
    loadSummaryConfiguration();
    loadAiNoteConfiguration();
    if (window.murlexClient) {
      window.murlexClient.initialize().then((result) => {
        applyInitializationResult(result);
        allowReleaseNotes();
        scheduleDesktopPublish();
      }, (error) => {
        presentToast(`${t("配置或后端启动失败")}: ${userFacingError(error)}`, null, "error");
      });
    }
    registerShellEvents();
  }
  fillAppActions();
  if (!hasBridge()) {
    allowReleaseNotes();
    // Nothing will report ready without the control service: the splash leaves after its reveal.
    removeSplash();
  }
}

document.addEventListener("DOMContentLoaded", startApp);
