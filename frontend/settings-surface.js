// The settings surface: one panel that shows a settings kind either as a page of the settings view
// (beside the settings navigation) or as a modal dialog over the application; the one confirmation
// dialog; the saving badge of settings forms. Other views render their own kinds into it through
// MurlexSettings.registerKind(kind, {load, render}).

const SETTINGS_KINDS = ["models", "storage", "summary-model", "ai-assist", "advanced-settings", "speaker-profiles", "glossary",
  "device-connection", "agent-settings", "whats-new", "upgrade-log", "confirmation", "export", "share", "batch-export", "batch-results"];
const SETTINGS_PAGE_KINDS = ["models", "storage", "summary-model", "ai-assist", "advanced-settings", "speaker-profiles", "glossary",
  "device-connection", "agent-settings", "whats-new"];
const SETTINGS_POPOVER_KINDS = ["export", "share"];
const SETTINGS_SAVE_BADGE_KINDS = ["summary-model", "ai-assist", "advanced-settings"];

// Navigation groups: [group label, [[page key, label], ...]]. Labels are catalogue keys.
const SETTINGS_NAVIGATION = [
  ["应用设置", [["general", "通用"], ["advanced-settings", "进阶设置"], ["whats-new", "关于与更新"]]],
  ["AI 功能", [["models", "模型库"], ["ai-features", "AI 功能"], ["agent-settings", "Agent 与 MCP"], ["glossary", "术语库"], ["speaker-profiles", "声纹档案"]]],
  ["设备与数据", [["device-connection", "设备连接"], ["storage", "存储与隐私"]]],
];

const settingsSurface = {
  kind: null,
  revision: 0,
  mode: null,
  remembered: null,
  keptAside: null,
  confirmAction: null,
  anchor: null,
  navKey: null,
  navLocale: null,
  libraryReturnKind: null,
  releaseReturnView: null,
  leaving: null,
};

// Renderers and loaders by kind: {load(revisionIsCurrent) → promise, render() → markup or nothing}.
const settingsKindHandlers = {};

const SETTINGS_ICONS = {
  close: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M4 4l8 8M12 4l-8 8" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/></svg>',
  back: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M10 3.5L5.5 8l4.5 4.5" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  trash: '<svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true"><path d="M4 7h16M9 7V4.5h6V7M6.5 7l1 13h9l1-13" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  warning: '<svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true"><path d="M12 3l9.5 17h-19z" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linejoin="round"/><path d="M12 10v4.5M12 17.5v.01" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/></svg>',
  check: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M3.5 8.5l3 3 6-7" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  copy: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><rect x="5.5" y="5.5" width="8" height="8" rx="1.5" fill="none" stroke="currentColor" stroke-width="1.4"/><path d="M10.5 3.5v-1h-8v8h1" fill="none" stroke="currentColor" stroke-width="1.4"/></svg>',
};

// Safe markup: interpolated values are escaped unless they are marked as markup already.
class SettingsMarkup {
  constructor(text) { this.text = text; }
  toString() { return this.text; }
}
function settingsHtml(strings, ...values) {
  let out = strings[0];
  values.forEach((value, index) => {
    const parts = Array.isArray(value) ? value : [value];
    out += parts.map((part) => (part instanceof SettingsMarkup ? part.text : escapeHtml(part))).join("") + strings[index + 1];
  });
  return new SettingsMarkup(out);
}
const settingsRaw = (text) => new SettingsMarkup(String(text));

function settingsBridge(group) {
  return typeof window.murlex === "object" && window.murlex !== null ? window.murlex[group] || null : null;
}

// Failures from the service carry a code (translated when the catalogue knows it) and a detail.
function settingsErrorText(error) {
  return userFacingError(error);
}

function settingsToast(text, tone) {
  if (typeof presentToast === "function") presentToast(text, null, tone);
}

function settingsShell() {
  return document.getElementById("desktop-app");
}

function settingsModalElement() {
  return document.getElementById("settings-modal");
}

function settingsModalBody() {
  return document.querySelector("#settings-modal .settings-modal-body");
}

function settingsKeyboardUser() {
  return document.documentElement.hasAttribute("data-keyboard-navigation");
}

function onboardingPageOpen() {
  return Boolean(document.querySelector(".onboarding-page:not([hidden])"));
}

function settingsPageMode(kind) {
  return activeView === "settings" && !onboardingPageOpen() && SETTINGS_PAGE_KINDS.includes(kind);
}

// ---------------------------------------------------------------------------------------------
// Navigation

function settingsNavigationMarkup(activeKey) {
  const groups = SETTINGS_NAVIGATION.map(([group, entries]) => settingsHtml`
    <div class="settings-nav-group" data-settings-nav-group>
      <h3 class="settings-nav-heading">${t(group)}</h3>
      ${entries.map(([key, label]) => settingsHtml`<button type="button" class="settings-nav-item" data-settings-nav="${key}"
        data-label="${t(label)}"${settingsRaw(key === activeKey ? ' aria-current="page"' : "")}>${t(label)}</button>`)}
    </div>`);
  return settingsHtml`
    <button type="button" class="text-button settings-nav-back" data-settings-nav-back>${settingsRaw(SETTINGS_ICONS.back)}<span>${t("返回会议库")}</span></button>
    <input type="search" class="settings-nav-search" placeholder="${t("搜索设置")}" aria-label="${t("搜索设置")}" autocomplete="off">
    ${groups}
    <p class="settings-nav-empty" hidden>${t("未找到相关设置")}</p>`.text;
}

function navigationKeyOf(kind) {
  if (kind === "summary-model" || kind === "ai-assist") return "ai-features";
  return SETTINGS_PAGE_KINDS.includes(kind) ? kind : "general";
}

// Rebuilt only when the page key or the locale changed, keeping its scroll position and query.
function renderSettingsNavigation(activeKey = navigationKeyOf(settingsSurface.kind)) {
  const nav = document.querySelector("#settings-view .settings-nav");
  if (!nav) return;
  nav.setAttribute("aria-label", t("设置"));
  if (settingsSurface.navKey === activeKey && settingsSurface.navLocale === locale && nav.childElementCount) return;
  const scroll = nav.scrollTop;
  const query = nav.querySelector(".settings-nav-search")?.value || "";
  nav.innerHTML = settingsNavigationMarkup(activeKey);
  settingsSurface.navKey = activeKey;
  settingsSurface.navLocale = locale;
  const search = nav.querySelector(".settings-nav-search");
  if (query && search) {
    search.value = query;
    filterSettingsNavigation(query);
  }
  nav.scrollTop = scroll;
}

function filterSettingsNavigation(query) {
  const nav = document.querySelector("#settings-view .settings-nav");
  if (!nav) return;
  const needle = String(query || "").trim().toLowerCase();
  let any = false;
  for (const group of nav.querySelectorAll("[data-settings-nav-group]")) {
    let shown = 0;
    for (const item of group.querySelectorAll("[data-settings-nav]")) {
      const match = !needle || item.dataset.label.toLowerCase().includes(needle);
      item.hidden = !match;
      if (match) shown += 1;
    }
    group.hidden = shown === 0;
    if (shown) any = true;
  }
  const empty = nav.querySelector(".settings-nav-empty");
  if (empty) empty.hidden = any;
}

// ---------------------------------------------------------------------------------------------
// Opening and rendering

function registerSettingsKind(kind, handler) {
  settingsKindHandlers[kind] = Object.assign({}, settingsKindHandlers[kind] || {}, handler);
}

async function openModal(kind) {
  if (kind === "ai-features") kind = "summary-model";
  if (kind === "prompts" || !SETTINGS_KINDS.includes(kind)) return false;
  const revision = ++settingsSurface.revision;
  const surface = settingsModalElement();
  if (surface && !surface.hidden && settingsSurface.kind === kind && !settingsSurface.leaving
      && settingsSurface.mode === (settingsPageMode(kind) ? "page" : "dialog")) {
    return true;
  }
  if (settingsSurface.kind === "models" && kind !== "models") {
    settingsSurface.libraryReturnKind = null;
    if (typeof MurlexModelLibrary === "object" && MurlexModelLibrary) MurlexModelLibrary.cancelReturn();
  }
  const handler = settingsKindHandlers[kind] || {};
  if (typeof handler.load === "function") {
    try {
      const loaded = await handler.load(() => revision === settingsSurface.revision);
      if (loaded === false) return false;
    } catch (error) {
      if (revision === settingsSurface.revision) settingsToast(settingsErrorText(error), "error");
      return false;
    }
  }
  if (revision !== settingsSurface.revision) return false;
  stopPermissionPoll();
  cancelSurfaceDismissal();
  settingsSurface.kind = kind;
  if (!renderModal(kind)) {
    settingsSurface.kind = null;
    return false;
  }
  showSettingsSurface(kind);
  if (kind === "advanced-settings") startPermissionPoll();
  return true;
}

// Draws the kind's content; false when no view renders this kind.
function renderModal(kind) {
  const handler = settingsKindHandlers[kind];
  let markup;
  // The model library draws itself: MurlexModelLibrary.render(container) fills the body (its
  // global renderModelLibrary() only redraws a library that is already open).
  const library = typeof MurlexModelLibrary === "object" && MurlexModelLibrary && typeof MurlexModelLibrary.render === "function"
    ? MurlexModelLibrary : null;
  if (handler && typeof handler.render === "function") markup = handler.render();
  else if (kind === "models" && library) {
    const body = settingsModalBody();
    if (!body) return false;
    if (body.dataset.kind !== kind) body.replaceChildren();
    body.dataset.kind = kind;
    library.render(body);
    return true;
  } else if (kind === "models" && typeof renderModelLibrary === "function") markup = renderModelLibrary();
  else return false;
  if (typeof markup === "string" || markup instanceof SettingsMarkup) replaceModalBody(kind, String(markup));
  if (handler && typeof handler.after === "function") handler.after(settingsModalBody());
  return true;
}

function renderOpenModal() {
  const surface = settingsModalElement();
  if (!surface || surface.hidden || !settingsSurface.kind || settingsSurface.kind === "confirmation") return;
  renderModal(settingsSurface.kind);
  if (settingsSurface.mode === "page") renderSettingsNavigation();
}

function scrollersOf(body) {
  const surface = settingsModalElement();
  return [body, body.closest(".settings-modal-panel"), surface,
    ...body.querySelectorAll(".model-library-list, .voice-profile-list, .speaker-profile-list")];
}

function controlKey(element) {
  if (!element) return null;
  for (const name of ["id", "name"]) {
    const value = element.getAttribute(name);
    if (value) return `[${name}="${CSS.escape(value)}"]`;
  }
  const data = Array.from(element.attributes).find((attribute) => attribute.name.startsWith("data-") && attribute.value);
  return data ? `[${data.name}="${CSS.escape(data.value)}"]` : null;
}

// A text field the user is typing in (focused): a redraw of its kind keeps this very field, so no
// keystroke lands elsewhere while the form is drawn again (a choice, a late load), and its value,
// caret and input method stay. It takes the new field's attributes (disabled, required...).
const TYPING_FIELD = "input:not([type]), input[type='text'], input[type='url'], input[type='password'], input[type='search'], input[type='email'], textarea";

function keepTypingField(body, field) {
  const key = controlKey(field);
  const matches = key ? body.querySelectorAll(key) : [];
  if (matches.length !== 1 || !matches[0].matches(TYPING_FIELD)) return false;
  const fresh = matches[0];
  const start = field.selectionStart;
  const end = field.selectionEnd;
  const value = field.value;
  for (const attribute of Array.from(field.attributes)) if (attribute.name !== "value" && !fresh.hasAttribute(attribute.name)) field.removeAttribute(attribute.name);
  for (const attribute of Array.from(fresh.attributes)) if (attribute.name !== "value") field.setAttribute(attribute.name, attribute.value);
  fresh.replaceWith(field);
  field.value = value;
  if (field.disabled) return true;
  field.focus({ preventScroll: true });
  try { field.setSelectionRange(start, end); } catch (_) { /* a field without a caret */ }
  return true;
}

// Redrawing the shown kind keeps its scroll positions, fold-outs and focused control; a new kind
// starts at the top.
function replaceModalBody(kind, markup) {
  const body = settingsModalBody();
  if (!body) return;
  const same = body.dataset.kind === kind && !settingsModalElement().hidden;
  let kept = null;
  if (same) {
    const active = body.contains(document.activeElement) ? document.activeElement : null;
    kept = {
      typing: active && active.matches(TYPING_FIELD) ? active : null,
      scrolls: scrollersOf(body).map((element) => (element ? element.scrollTop : 0)),
      folds: Array.from(body.querySelectorAll("details")).map((node) => node.open),
      focus: controlKey(active),
      // A language change redraws an edited form: what was typed and its badge survive.
      edits: Array.from(body.querySelectorAll("form[data-settings-form]")).map((form) => ({
        name: form.dataset.settingsForm,
        state: form.querySelector(".settings-save-badge")?.dataset.state,
        values: Array.from(form.querySelectorAll("input[name]:not([type='hidden']), textarea[name]")).map((field) => [field.name, field.value]),
      })).filter((edit) => edit.state === "modified" || edit.state === "failed"),
    };
  }
  body.innerHTML = markup;
  body.dataset.kind = kind;
  if (kept) {
    scrollersOf(body).forEach((element, index) => { if (element && kept.scrolls[index] !== undefined) element.scrollTop = kept.scrolls[index]; });
    Array.from(body.querySelectorAll("details")).forEach((node, index) => { if (kept.folds[index] !== undefined) node.open = kept.folds[index]; });
    for (const edit of kept.edits) {
      const form = body.querySelector(`form[data-settings-form="${CSS.escape(edit.name)}"]`);
      if (!form) continue;
      for (const [name, value] of edit.values) {
        const field = form.querySelector(`[name="${CSS.escape(name)}"]`);
        if (field && !field.readOnly) field.value = value;
      }
      form.dataset.restoredState = edit.state;
    }
    if (kept.typing && keepTypingField(body, kept.typing)) {
      // kept as it was
    } else if (kept.focus) {
      const matches = body.querySelectorAll(kept.focus);
      if (matches.length === 1 && !matches[0].disabled) matches[0].focus({ preventScroll: true });
    }
  } else {
    scrollersOf(body).forEach((element) => { if (element) element.scrollTop = 0; });
    if (settingsSurface.mode === "page") MurlexMotion.enter(body, "sibling");
  }
  const form = body.querySelector("form[data-settings-form]");
  if (form && SETTINGS_SAVE_BADGE_KINDS.includes(kind) && !form.querySelector(".settings-save-badge")) {
    const footer = form.querySelector(".settings-form-footer") || form;
    footer.insertAdjacentHTML("afterbegin", `<span class="settings-save-badge" data-state="saved">${escapeHtml(t("已保存"))}</span>`);
  }
  if (form && form.dataset.restoredState) {
    setSettingsSaveState(form, form.dataset.restoredState);
    delete form.dataset.restoredState;
  }
}

function configureSettingsPage(kind) {
  const surface = settingsModalElement();
  const panel = surface?.querySelector(".settings-modal-panel");
  const close = surface?.querySelector("[data-settings-close]");
  if (!surface || !panel || !close) return "dialog";
  const page = settingsPageMode(kind);
  const popover = !page && SETTINGS_POPOVER_KINDS.includes(kind);
  settingsSurface.mode = page ? "page" : popover ? "popover" : "dialog";
  surface.classList.toggle("is-page", page);
  surface.classList.toggle("is-popover", popover);
  if (page) {
    const main = document.querySelector("#settings-view .settings-main");
    if (main && surface.parentElement !== main) main.append(surface);
    panel.setAttribute("role", "region");
    panel.removeAttribute("aria-modal");
    renderSettingsNavigation(navigationKeyOf(kind));
  } else {
    if (surface.parentElement !== document.body) document.body.append(surface);
    panel.setAttribute("role", "dialog");
    panel.setAttribute("aria-modal", "true");
  }
  document.getElementById("settings-view")?.classList.toggle("is-showing-page", page);
  const label = t(page ? "返回" : "关闭");
  close.innerHTML = page ? SETTINGS_ICONS.back : SETTINGS_ICONS.close;
  close.setAttribute("aria-label", label);
  close.title = label;
  return settingsSurface.mode;
}

function setShellInert(inert) {
  const shell = settingsShell();
  if (shell) shell.inert = inert;
  for (const page of document.querySelectorAll(".onboarding-page")) page.inert = inert;
}

function cancelSurfaceDismissal() {
  const surface = settingsModalElement();
  if (settingsSurface.leaving) {
    settingsSurface.leaving.cancel?.();
    settingsSurface.leaving = null;
  }
  surface?.classList.remove("is-leaving");
}

// Above an open first-run page (which covers the whole window), else at the settings level.
function settingsSurfaceLevel() {
  return document.querySelector(".onboarding-page.onboarding-active") ? "1200" : "60";
}

function showSettingsSurface(kind) {
  const surface = settingsModalElement();
  if (!surface) return;
  cancelSurfaceDismissal();
  const wasHidden = surface.hidden;
  if (wasHidden) {
    const active = document.activeElement;
    settingsSurface.remembered = active && active !== document.body && !surface.contains(active) ? active : null;
  }
  const mode = configureSettingsPage(kind);
  surface.style.zIndex = settingsSurfaceLevel();
  surface.hidden = false;
  surface.dataset.kind = kind;
  const panel = surface.querySelector(".settings-modal-panel");
  clearSurfacePlacement(surface, panel);
  if (mode === "popover") positionSurfaceAt(panel, settingsSurface.anchor);
  setShellInert(mode === "dialog");
  if (wasHidden && mode !== "page") MurlexMotion.enter(panel, "settings");
  const body = settingsModalBody();
  if (body) body.scrollTop = 0;
  if (settingsKeyboardUser()) {
    const target = surface.querySelector("[data-confirm-cancel]")
      || Array.from(surface.querySelectorAll(".settings-modal-body button, .settings-modal-body input")).find((node) => !node.disabled);
    (target || surface.querySelector("[data-settings-close]"))?.focus({ preventScroll: true });
  } else if (mode === "dialog" && panel && (!document.activeElement || document.activeElement === document.body)) {
    // A dialog that nothing the user holds opened (the release notes after an upgrade) takes the
    // focus, so that Tab starts inside it and the keys reach it; the panel itself is focused,
    // which draws no ring. One opened by a press leaves the focus with its opener until Tab.
    panel.tabIndex = -1;
    panel.focus({ preventScroll: true });
  }
}

// The panel is shared: what one surface set on it (a popover's place, a confirmation's look) is
// dropped before another shows, so a dialog opened after a popover is centred again.
function clearSurfacePlacement(surface, panel) {
  surface?.classList.remove("is-anchored", "is-centered");
  if (!panel) return;
  panel.classList.remove("confirmation-dialog");
  for (const property of ["left", "top", "--surface-top"]) panel.style.removeProperty(property);
}

// Popovers and anchored confirmations sit below the anchor, right-aligned, else above it. What they
// hold may grow after they are placed (a share link that arrives, a longer translation): they are
// placed again whenever their size changes, so they stay inside the window.
const surfacePlacement = { box: null, observer: null };

function placeSurfaceAgain(panel) {
  const surface = settingsModalElement();
  if (!surface || surface.hidden || !panel.style.left || !surfacePlacement.box) return;
  if (!surface.classList.contains("is-popover") && !surface.classList.contains("is-anchored")) return;
  const anchor = settingsSurface.anchor;
  positionSurfaceAt(panel, anchor && anchor.isConnected && typeof anchor.getBoundingClientRect === "function" ? anchor : surfacePlacement.box);
}

function positionSurfaceAt(panel, anchor) {
  if (!panel) return;
  panel.style.removeProperty("left");
  panel.style.removeProperty("top");
  const box = anchor && typeof anchor.getBoundingClientRect === "function"
    ? (anchor.isConnected ? anchor.getBoundingClientRect() : null)
    : anchor;
  surfacePlacement.box = box ? { top: box.top, bottom: box.bottom, left: box.left, right: box.right } : null;
  if (!box) return;
  if (!surfacePlacement.observer && typeof ResizeObserver === "function") {
    surfacePlacement.observer = new ResizeObserver(() => placeSurfaceAgain(panel));
    surfacePlacement.observer.observe(panel);
  }
  const width = panel.offsetWidth || 320;
  const height = panel.offsetHeight || 160;
  const left = Math.max(8, Math.min(box.right - width, window.innerWidth - width - 8));
  let top = box.bottom + 6;
  if (top + height > window.innerHeight - 8) top = Math.max(8, box.top - 6 - height);
  panel.style.left = `${Math.round(left)}px`;
  panel.style.top = `${Math.round(top)}px`;
  // What opens inside a popover later (the share channels) scrolls in its body below this line.
  panel.style.setProperty("--surface-top", `${Math.round(top)}px`);
}

// ---------------------------------------------------------------------------------------------
// Closing

function hideSurfaceNow() {
  const surface = settingsModalElement();
  if (!surface) return;
  surface.hidden = true;
  surface.classList.remove("is-leaving", "is-page", "is-popover", "is-anchored", "is-centered");
  document.getElementById("settings-view")?.classList.remove("is-showing-page");
  settingsSurface.kind = null;
  settingsSurface.mode = null;
  settingsSurface.anchor = null;
  settingsSurface.leaving = null;
  setShellInert(false);
  document.body.style.removeProperty("overflow");
  if (activeView === "settings") renderSettingsNavigation("general");
}

function closeModal() {
  settingsSurface.revision += 1;
  const surface = settingsModalElement();
  if (!surface || surface.hidden) return false;
  stopVoiceSamplePlayback();
  const closing = settingsSurface.kind;

  if (closing === "confirmation" && settingsSurface.keptAside) {
    restoreKeptAsidePage();
    return true;
  }
  if (settingsSurface.mode === "popover" || surface.classList.contains("is-popover")) {
    const anchor = settingsSurface.anchor;
    const inside = surface.contains(document.activeElement);
    settingsSurface.confirmAction = null;
    hideSurfaceNow();
    if (anchor && inside) anchor.focus({ preventScroll: true });
    return true;
  }
  if (closing === "whats-new" || closing === "upgrade-log") markReleaseNotesSeen();
  stopPermissionPoll();
  dropAiConfigurationDrafts();
  const returnKind = closing === "models" ? settingsSurface.libraryReturnKind : null;
  settingsSurface.libraryReturnKind = null;
  if (typeof MurlexModelLibrary === "object" && MurlexModelLibrary) MurlexModelLibrary.cancelReturn();
  settingsSurface.confirmAction = null;
  if (returnKind) {
    openModal(returnKind);
    return true;
  }
  const remembered = settingsSurface.remembered;
  const returnView = closing === "whats-new" ? settingsSurface.releaseReturnView : null;
  settingsSurface.releaseReturnView = null;
  settingsSurface.remembered = null;
  const finish = () => {
    hideSurfaceNow();
    if (returnView && typeof showView === "function") showView(returnView);
    else if (remembered && remembered.isConnected) remembered.focus({ preventScroll: true });
  };
  if (settingsSurface.mode === "page") {
    finish();
    return true;
  }
  surface.classList.add("is-leaving");
  settingsSurface.leaving = MurlexMotion.leave(surface.querySelector(".settings-modal-panel"), () => {
    if (surface.classList.contains("is-leaving")) finish();
  });
  return true;
}

// Escape: whatever the surface shows closes; the key is consumed.
function closeOpenModal() {
  const surface = settingsModalElement();
  if (!surface || surface.hidden) return false;
  return closeModal();
}

// Leaving the settings view: no motion, everything interactive again.
function forceCloseSettingsPage() {
  settingsSurface.revision += 1;
  stopPermissionPoll();
  const surface = settingsModalElement();
  if (surface && !surface.hidden && settingsSurface.mode === "page") {
    settingsSurface.keptAside = null;
    hideSurfaceNow();
  }
  setShellInert(false);
  document.body.style.removeProperty("overflow");
  closeOnboardingAiSettings();
}


// ---------------------------------------------------------------------------------------------
// Confirmation

function isConfirmationTitle(title, key) {
  return title === key || title === t(key);
}

function openConfirmation(title, detail, action, anchor, subject) {
  settingsSurface.revision += 1;
  stopVoiceSamplePlayback();
  closeMeetingPopovers();
  closeMeetingMenus(true);
  const surface = settingsModalElement();
  if (!surface) return;
  const body = settingsModalBody();
  const keepable = !surface.hidden && settingsSurface.mode === "page"
    && (settingsSurface.kind === "storage" || settingsSurface.kind === "device-connection");
  if (keepable && body) {
    const active = body.contains(document.activeElement) ? document.activeElement : null;
    settingsSurface.keptAside = {
      kind: settingsSurface.kind,
      nodes: Array.from(body.childNodes),
      scroll: body.scrollTop,
      focus: active,
      deviceId: active?.closest("[data-device-id]")?.dataset.deviceId || null,
    };
  } else if (surface.hidden || settingsSurface.kind !== "confirmation") {
    settingsSurface.keptAside = null;
  }
  stopPermissionPoll();
  settingsSurface.confirmAction = typeof action === "function" ? action : null;
  // The anchor may sit in the content that the confirmation replaces: measure it first.
  const anchorBox = anchor && anchor.isConnected ? anchor.getBoundingClientRect() : null;
  const warning = isConfirmationTitle(title, "删除工作区") || isConfirmationTitle(title, "重新精修");
  const permanent = typeof MurlexI18n === "object" && title === MurlexI18n.trashCopy(locale).purge;
  const confirmLabel = isConfirmationTitle(title, "删除工作区") ? t("确认") : title;
  const markup = settingsHtml`
    <div class="confirmation-dialog-body${settingsRaw(permanent ? " is-permanent" : "")}">
      <span class="confirmation-icon">${settingsRaw(warning ? SETTINGS_ICONS.warning : SETTINGS_ICONS.trash)}</span>
      <h2 id="settings-modal-title" class="confirmation-title">${title}</h2>
      ${subject ? settingsHtml`<p class="confirmation-subject">${subject}</p>` : ""}
      <p class="confirmation-detail">${detail || ""}</p>
      <div class="ui-dialog-actions">
        <button type="button" class="ui-button" data-confirm-cancel>${t("取消")}</button>
        <button type="button" class="ui-button ui-button-danger${settingsRaw(permanent ? " is-permanent" : "")}" data-confirm-accept>${confirmLabel}</button>
      </div>
    </div>`;
  if (body) {
    body.replaceChildren();
    body.innerHTML = markup.text;
    body.dataset.kind = "confirmation";
  }
  settingsSurface.kind = "confirmation";
  const anchored = Boolean(anchor) && !settingsSurface.keptAside;
  settingsSurface.anchor = anchor || null;
  const panel = surface.querySelector(".settings-modal-panel");
  if (settingsSurface.keptAside) {
    // Over a kept-aside page the confirmation stays in the page's place, positioned at its anchor.
    surface.classList.add("is-anchored");
    surface.classList.toggle("is-centered", !anchorBox);
    panel.classList.add("confirmation-dialog");
    panel.setAttribute("role", "dialog");
    panel.setAttribute("aria-modal", "true");
    surface.hidden = false;
    positionSurfaceAt(panel, anchorBox);
  } else {
    surface.classList.toggle("is-popover", anchored);
    panel.classList.add("confirmation-dialog");
    if (surface.hidden) {
      const active = document.activeElement;
      settingsSurface.remembered = active && active !== document.body ? active : null;
    }
    if (surface.parentElement !== document.body) document.body.append(surface);
    document.getElementById("settings-view")?.classList.remove("is-showing-page");
    surface.classList.remove("is-page");
    panel.setAttribute("role", "dialog");
    panel.setAttribute("aria-modal", "true");
    settingsSurface.mode = anchored ? "popover" : "dialog";
    surface.hidden = false;
    surface.style.zIndex = settingsSurfaceLevel();
    if (anchored) {
      positionSurfaceAt(panel, anchorBox);
      setShellInert(false);
    } else {
      for (const property of ["left", "top", "--surface-top"]) panel.style.removeProperty(property);
      setShellInert(true);
      MurlexMotion.enter(panel, "settings");
    }
  }
  const close = surface.querySelector("[data-settings-close]");
  if (close) {
    close.innerHTML = SETTINGS_ICONS.close;
    close.setAttribute("aria-label", t("关闭"));
    close.title = t("关闭");
  }
  if (settingsKeyboardUser()) surface.querySelector("[data-confirm-cancel]")?.focus({ preventScroll: true });
}

function restoreKeptAsidePage() {
  const kept = settingsSurface.keptAside;
  settingsSurface.keptAside = null;
  settingsSurface.confirmAction = null;
  const surface = settingsModalElement();
  const body = settingsModalBody();
  const panel = surface?.querySelector(".settings-modal-panel");
  if (!kept || !body || !panel) return;
  body.replaceChildren(...kept.nodes);
  body.dataset.kind = kept.kind;
  settingsSurface.kind = kept.kind;
  surface.classList.remove("is-anchored", "is-centered");
  clearSurfacePlacement(surface, panel);
  configureSettingsPage(kept.kind);
  setShellInert(false);
  body.scrollTop = kept.scroll;
  let target = kept.focus && kept.focus.isConnected ? kept.focus : null;
  if (!target && kept.deviceId) target = body.querySelector(`[data-device-id="${CSS.escape(kept.deviceId)}"] [data-device-revoke]`);
  if (!target) target = body.querySelector(".pairing-step:not([hidden]) button, .install-step:not([hidden]) button");
  target?.focus({ preventScroll: true });
}

function closeConfirmation({ dropPending = false } = {}) {
  if (settingsSurface.kind !== "confirmation") return false;
  if (dropPending) settingsSurface.confirmAction = null;
  return closeModal();
}

function acceptConfirmation() {
  const action = settingsSurface.confirmAction;
  settingsSurface.confirmAction = null;
  closeModal();
  if (action) Promise.resolve().then(action).catch((error) => settingsToast(settingsErrorText(error), "error"));
}

// ---------------------------------------------------------------------------------------------
// Saving conventions

const SAVE_BADGE_TEXTS = {
  saved: "已保存", modified: "已修改 · 未保存", saving: "正在保存…", failed: "保存失败，已保留修改",
};

function setSettingsSaveState(form, state) {
  const badge = form?.querySelector(".settings-save-badge");
  if (!badge) return;
  badge.dataset.state = state;
  badge.textContent = t(SAVE_BADGE_TEXTS[state] || SAVE_BADGE_TEXTS.saved);
}

function completeSettingsSave(form) {
  if (settingsSurface.mode !== "page") {
    closeModal();
    return;
  }
  for (const field of form.querySelectorAll("input[data-secret-key]")) {
    const length = field.value.length;
    if (!length) continue;
    field.value = "";
    field.placeholder = "•".repeat(length);
    field.required = false;
  }
  setSettingsSaveState(form, "saved");
}

// ---------------------------------------------------------------------------------------------
// Set-up: the shared surface, the settings view's navigation column, delegated events

function createSettingsSurface() {
  if (settingsModalElement()) return;
  const surface = document.createElement("div");
  surface.id = "settings-modal";
  surface.className = "modal-backdrop settings-modal";
  surface.hidden = true;
  surface.innerHTML = `<div class="modal-panel settings-modal-panel" role="dialog" aria-modal="true" aria-labelledby="settings-modal-title">`
    + `<button type="button" class="icon-button modal-close settings-modal-close" data-settings-close></button>`
    + `<div class="settings-modal-body"></div></div>`;
  document.body.append(surface);
  surface.addEventListener("click", (event) => {
    if (event.target === surface && settingsSurface.kind !== "upgrade-log" && settingsSurface.mode !== "page") closeModal();
  });
}

function settingsSurfaceClick(event) {
  const target = event.target.closest ? event.target : null;
  if (!target) return;
  if (target.closest("[data-settings-close]")) {
    closeModal();
    return;
  }
  if (target.closest("[data-confirm-cancel]")) {
    settingsSurface.confirmAction = null;
    closeModal();
    return;
  }
  if (target.closest("[data-confirm-accept]")) {
    acceptConfirmation();
    return;
  }
  const navItem = target.closest("[data-settings-nav]");
  if (navItem) {
    const key = navItem.dataset.settingsNav;
    if (key === "general") closeModal();
    else openModal(key);
    return;
  }
  if (target.closest("[data-settings-nav-back]")) {
    if (typeof showLibraryNav === "function") showLibraryNav("all-meetings");
    return;
  }
  const opener = target.closest("[data-settings-modal], [data-settings-kind]");
  if (opener && !opener.disabled) {
    openModal(opener.dataset.settingsModal || opener.dataset.settingsKind);
  }
}

function settingsFormEdited(event) {
  const form = event.target.closest ? event.target.closest("form[data-settings-form]") : null;
  if (!form || !document.getElementById("settings-modal")?.contains(form)) return;
  if (form.dataset.saving === "true") return;
  setSettingsSaveState(form, "modified");
}

document.addEventListener("click", settingsSurfaceClick);
document.addEventListener("input", (event) => {
  if (event.target.classList?.contains("settings-nav-search")) filterSettingsNavigation(event.target.value);
  else settingsFormEdited(event);
});
document.addEventListener("change", settingsFormEdited);

const MurlexSettings = Object.freeze({
  registerKind: registerSettingsKind,
  open: (kind) => openModal(kind),
  // Export and share open as popovers at the control that asked for them.
  openAt(kind, anchor) {
    settingsSurface.anchor = anchor || null;
    return openModal(kind);
  },
  close: () => closeModal(),
  // The library closes back to the AI settings it was opened from (AI provider configuration).
  setLibraryReturn(kind) { settingsSurface.libraryReturnKind = kind || null; },
  setReleaseReturnView(view) { settingsSurface.releaseReturnView = view || null; },
  activeKind: () => settingsSurface.kind,
  mode: () => settingsSurface.mode,
  navigation: SETTINGS_NAVIGATION,
});
