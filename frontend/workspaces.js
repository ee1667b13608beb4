// Workspaces: the list, the active workspace (default owner of the next meeting; it filters
// nothing), the picker, the create / edit / delete dialog, the move-to-workspace sub-menu of a
// library row, dragging meetings onto workspaces (with a pointer-driven drag where the webview
// host takes HTML drops for file import), and the order of the workspaces (dragging a sidebar group,
// Alt+ArrowUp / Alt+ArrowDown on it, or the move buttons of the edit dialog). Names and descriptions
// are user text: always set as text or escaped.

const WORKSPACE_NAME_MAX = 30;
const WORKSPACE_DESCRIPTION_MAX = 100;
const WORKSPACE_POINTER_DRAG_PX = 6;
// Distance from the list's top or bottom edge inside which a group drag scrolls the list.
const WORKSPACE_ORDER_SCROLL_EDGE_PX = 24;

let workspaces = [];
let activeWorkspaceId = "";
let collapsedSidebarWorkspaces = new Set();
let draggedMeetingId = "";
let workspacePickerOpen = false;
let workspaceDialogState = null;
let workspaceAssignMenu = null;
let workspaceDropTarget = null;
let workspacePointerDrag = null;
let swallowWorkspaceClick = false;
// A sidebar group being dragged to a new place: {id, pointerId, x, y, started, capture, indicator}.
let workspaceOrderDrag = null;
// True while a new order is on its way to the service; further moves wait for its answer.
let workspaceOrderSaving = false;

const workspaceIcons = {
  chevron: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M4 6l4 4 4-4" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  check: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M3.5 8.5l3 3 6-7" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  plus: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M8 3v10M3 8h10" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/></svg>',
  close: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M4 4l8 8M12 4l-8 8" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/></svg>',
};

const hasWorkspaceBridge = () => typeof window.murlex === "object" && window.murlex !== null && window.murlex.workspace;

function sortWorkspaces(list) {
  return list.slice().sort((a, b) => (Number(a.position) || 0) - (Number(b.position) || 0));
}

function workspaceRecord(id) {
  return workspaces.find((workspace) => workspace.id === id) || null;
}

function workspaceFromService(item) {
  return { id: String(item.id), name: String(item.name ?? ""), description: String(item.description ?? ""), position: Number(item.position) || 0 };
}

function workspacesFromService(list) {
  return sortWorkspaces((Array.isArray(list) ? list : []).filter((item) => item && item.id).map(workspaceFromService));
}

function initializeWorkspaces(list) {
  workspaces = workspacesFromService(list);
  const stored = storageGet(storageKeys.activeWorkspace, "") || "";
  activeWorkspaceId = stored === "" || workspaceRecord(stored) ? stored : "";
  if (stored !== activeWorkspaceId) storageSet(storageKeys.activeWorkspace, activeWorkspaceId);
  // Items that arrived before the list learn their workspace's name now.
  for (const meeting of uiData.meetings) {
    if (meeting && meeting.workspaceId) {
      const known = workspaceRecord(meeting.workspaceId);
      if (known) meeting.workspace = { name: known.name };
    }
  }
  renderWorkspaceNav();
  updateHomeViewTitle();
}

// Adds a workspace the service brought back (a restored meeting revives its workspace).
function adoptWorkspace(record) {
  if (!record || !record.id || workspaceRecord(String(record.id))) return;
  workspaces = sortWorkspaces([...workspaces, workspaceFromService(record)]);
  renderWorkspaceNav();
}

function getWorkspaceName(id) {
  if (!id) return t("公共工作区");
  const workspace = workspaceRecord(id);
  return workspace ? workspace.name : t("未知工作区");
}

function activeWorkspaceDescription() {
  const workspace = activeWorkspaceId ? workspaceRecord(activeWorkspaceId) : null;
  return workspace ? workspace.description.trim() : "";
}

function workspaceMeetingCount(id) {
  return uiData.meetings.filter((meeting) => meeting && !meeting.deleted && (meeting.workspaceId || "") === (id || "")
    && (!meeting.isExample || meeting.exampleLocale === locale)).length;
}

function switchWorkspace(id) {
  activeWorkspaceId = id && workspaceRecord(id) ? id : "";
  storageSet(storageKeys.activeWorkspace, activeWorkspaceId);
  renderWorkspaceNav();
  updateHomeViewTitle();
  if (typeof filterMeetings === "function") filterMeetings();
}

function updateHomeViewTitle() {
  const trash = activeLibraryNav === "recently-deleted";
  const eyebrow = document.getElementById("home-eyebrow");
  if (eyebrow) eyebrow.textContent = t(trash ? "最近删除" : "会议库");
  const title = document.getElementById("home-title");
  if (title) title.textContent = t(trash ? "最近删除" : "开始一场会议");
  if (typeof renderSlogan === "function") renderSlogan();
  const edit = document.getElementById("workspace-edit");
  if (edit) {
    edit.hidden = trash || !activeWorkspaceId || !workspaceRecord(activeWorkspaceId);
    edit.textContent = t("编辑工作区");
  }
}

// ---------------------------------------------------------------------------------------------
// Navigation and picker

function workspaceNavElement() {
  let nav = document.querySelector(".workspace-nav");
  if (nav) return nav;
  const heading = document.querySelector(".library-panel .workspace-heading");
  if (!heading) return null;
  nav = document.createElement("div");
  nav.className = "workspace-nav";
  heading.after(nav);
  return nav;
}

function renderWorkspaceNav() {
  const nav = workspaceNavElement();
  if (!nav) return;
  nav.innerHTML = `<button type="button" class="workspace-selector" aria-haspopup="listbox" aria-expanded="${workspacePickerOpen}">`
    + `<span class="workspace-selector-label">${escapeHtml(t("工作区"))}</span>`
    + `<span class="workspace-selector-name">${escapeHtml(getWorkspaceName(activeWorkspaceId))}</span>${workspaceIcons.chevron}</button>`
    + `<button type="button" class="icon-button workspace-new" aria-label="${escapeHtml(t("新建工作区"))}" data-tooltip="${escapeHtml(t("新建工作区"))}">${workspaceIcons.plus}</button>`;
  if (workspacePickerOpen) renderWorkspacePickerList();
}

function renderWorkspaceNavigation() {
  renderWorkspaceNav();
  updateHomeViewTitle();
}

function renderHomeTitle() {
  updateHomeViewTitle();
}

function workspacePicker() {
  return document.querySelector(".workspace-picker");
}

function toggleWorkspacePicker() {
  if (workspacePickerOpen) {
    closeWorkspacePicker(true);
    return;
  }
  const panel = document.querySelector(".library-panel");
  const selector = document.querySelector(".workspace-selector");
  if (!panel || !selector) return;
  workspacePickerOpen = true;
  selector.setAttribute("aria-expanded", "true");
  let picker = workspacePicker();
  if (!picker) {
    picker = document.createElement("div");
    picker.className = "workspace-picker";
    picker.setAttribute("role", "dialog");
    picker.setAttribute("aria-label", t("工作区"));
    panel.append(picker);
  }
  picker.hidden = false;
  picker.innerHTML = `<input type="search" class="workspace-picker-search" autocomplete="off" placeholder="${escapeHtml(t("搜索工作区"))}" aria-label="${escapeHtml(t("搜索工作区"))}">`
    + '<div class="workspace-picker-list" role="listbox"></div>'
    + `<div class="workspace-picker-footer"><button type="button" class="text-button" data-workspace-vocabulary>${escapeHtml(t("工作区词汇"))}</button>`
    + `<button type="button" class="text-button" data-workspace-picker-new>${escapeHtml(t("新建工作区"))}</button></div>`;
  renderWorkspacePickerList();
  positionWorkspacePicker();
  MurlexMotion.enter(picker, "content");
  picker.querySelector(".workspace-picker-search").focus({ preventScroll: true });
}

function positionWorkspacePicker() {
  const picker = workspacePicker();
  const selector = document.querySelector(".workspace-selector");
  const panel = document.querySelector(".library-panel");
  if (!picker || picker.hidden || !selector || !panel) return;
  const anchor = selector.getBoundingClientRect();
  const box = panel.getBoundingClientRect();
  const height = picker.offsetHeight;
  let top = anchor.bottom + 4 - box.top + panel.scrollTop;
  if (anchor.bottom + 4 + height > window.innerHeight - 8 && anchor.top - 4 - height >= 8) top = anchor.top - 4 - height - box.top + panel.scrollTop;
  picker.style.top = `${Math.round(top)}px`;
  picker.style.left = `${Math.round(anchor.left - box.left)}px`;
}

function renderWorkspacePickerList() {
  const picker = workspacePicker();
  if (!picker) return;
  const list = picker.querySelector(".workspace-picker-list");
  const search = picker.querySelector(".workspace-picker-search");
  if (!list) return;
  const needle = (search ? search.value : "").trim().toLocaleLowerCase(MurlexI18n.localeTag(locale));
  const entries = [{ id: "", name: t("公共工作区") }, ...workspaces]
    .filter((entry) => !needle || entry.name.toLocaleLowerCase(MurlexI18n.localeTag(locale)).includes(needle));
  if (!entries.length) {
    list.innerHTML = `<p class="workspace-picker-empty">${escapeHtml(t("无结果"))}</p>`;
    return;
  }
  list.innerHTML = entries.map((entry) => {
    const current = entry.id === activeWorkspaceId;
    const tip = `${entry.name} (${workspaceMeetingCount(entry.id)})`;
    return `<button type="button" class="workspace-picker-item${current ? " is-current" : ""}" role="option" data-workspace-choice="${escapeHtml(entry.id)}"`
      + ` data-workspace-target="${escapeHtml(entry.id)}" aria-selected="${current}"${current ? ' aria-current="true"' : ""} title="${escapeHtml(tip)}">`
      + `<span class="workspace-picker-name">${escapeHtml(entry.name)}</span>${current ? workspaceIcons.check : ""}</button>`;
  }).join("");
}

function closeWorkspacePicker(returnFocus = false) {
  const picker = workspacePicker();
  const selector = document.querySelector(".workspace-selector");
  workspacePickerOpen = false;
  selector?.setAttribute("aria-expanded", "false");
  if (picker && !picker.hidden) {
    MurlexMotion.leave(picker, () => { if (!workspacePickerOpen) picker.hidden = true; });
  }
  if (returnFocus) selector?.focus({ preventScroll: true });
}

function moveWorkspacePickerFocus(step, edge) {
  const items = Array.from(document.querySelectorAll(".workspace-picker-item"));
  if (!items.length) return;
  const at = items.indexOf(document.activeElement);
  let next;
  if (edge === "first") next = 0;
  else if (edge === "last") next = items.length - 1;
  else next = at < 0 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length;
  items[next].focus();
}

async function openWorkspaceVocabulary() {
  closeWorkspacePicker(false);
  try {
    // The picker is closing: the dictionary hangs from the selector that opened it.
    await openWorkspaceTerms(activeWorkspaceId, document.querySelector(".workspace-selector"));
  } catch (error) {
    showToast(error, null, "error");
  }
}

// ---------------------------------------------------------------------------------------------
// Create / edit / delete dialog

function workspaceDialog() {
  return document.querySelector(".workspace-dialog");
}

function showNewWorkspaceDialog(meetingId = null, callback = null, trigger = null) {
  showWorkspaceForm({ mode: "create", meetingId, callback, trigger });
}

function showEditWorkspaceDialog(workspaceId, trigger = null) {
  if (!workspaceRecord(workspaceId)) return;
  showWorkspaceForm({ mode: "edit", workspaceId, trigger });
}

function workspaceAnchorVisible(element) {
  return Boolean(element && element.isConnected && element.getClientRects().length > 0);
}

function showWorkspaceForm({ mode, workspaceId = "", meetingId = null, callback = null, trigger = null }) {
  closeWorkspaceDialog(false);
  closeWorkspacePicker(false);
  if (typeof closeMeetingMenus === "function") closeMeetingMenus(true);
  let anchor = trigger;
  if (anchor && anchor.closest && anchor.closest(".workspace-picker")) anchor = document.querySelector(".workspace-selector");
  if (anchor && anchor.closest && anchor.closest(".workspace-assign-menu")) {
    const key = anchor.closest(".workspace-assign-menu").dataset.menuIndex;
    anchor = document.querySelector(`.meeting-list [data-index="${CSS.escape(String(key))}"] [data-meeting-menu]`);
  }
  if (!workspaceAnchorVisible(anchor)) anchor = document.querySelector(".workspace-new");
  const selectToggle = trigger && trigger.closest ? trigger.closest(".ui-select")?.querySelector(".ui-select-trigger") : null;
  const workspace = mode === "edit" ? workspaceRecord(workspaceId) : null;
  const dialog = document.createElement("div");
  dialog.className = "workspace-dialog";
  dialog.setAttribute("role", "dialog");
  dialog.setAttribute("aria-modal", "false");
  const editing = mode === "edit";
  const title = editing ? t("编辑工作区") : t("新建工作区");
  dialog.setAttribute("aria-label", title);
  dialog.innerHTML = `<form class="workspace-form" novalidate>`
    + `<div class="workspace-form-head"><h2>${escapeHtml(title)}</h2>`
    + `<button type="button" class="icon-button modal-close" data-workspace-close aria-label="${escapeHtml(t("关闭"))}" title="${escapeHtml(t("关闭"))}">${workspaceIcons.close}</button></div>`
    + `<label class="workspace-field"><span>${escapeHtml(t("工作区名称"))}</span>`
    + `<input name="name" maxlength="${WORKSPACE_NAME_MAX}" required autocomplete="off" value="${escapeHtml(workspace ? workspace.name : "")}"></label>`
    + `<p class="workspace-form-error" role="alert" hidden></p>`
    + `<details class="workspace-description"${workspace && workspace.description ? " open" : ""}><summary>${escapeHtml(t("描述"))}</summary>`
    + `<textarea name="description" maxlength="${WORKSPACE_DESCRIPTION_MAX}" rows="2">${escapeHtml(workspace ? workspace.description : "")}</textarea></details>`
    + (editing ? `<div class="workspace-order" role="group" aria-label="${escapeHtml(t("位置"))}"><span>${escapeHtml(t("位置"))}</span>`
      + `<button type="button" class="secondary" data-workspace-move="-1">${escapeHtml(t("上移"))}</button>`
      + `<button type="button" class="secondary" data-workspace-move="1">${escapeHtml(t("下移"))}</button></div>` : "")
    + `<div class="workspace-form-actions">${mode === "edit" ? `<button type="button" class="secondary workspace-delete" data-workspace-delete>${escapeHtml(t("删除工作区"))}</button>` : ""}`
    + `<button type="submit" class="primary-action">${escapeHtml(editing ? t("保存更改") : t("创建工作区"))}</button></div></form>`;
  document.body.append(dialog);
  workspaceDialogState = { dialog, mode, workspaceId, meetingId, callback, anchor, selectToggle, saving: false, locked: false };
  const form = dialog.querySelector("form");
  form.addEventListener("submit", (event) => { event.preventDefault(); saveWorkspaceForm(); });
  dialog.querySelector("[data-workspace-close]").addEventListener("click", () => closeWorkspaceDialog(true));
  dialog.querySelector("[data-workspace-delete]")?.addEventListener("click", (event) => confirmWorkspaceDelete(event.currentTarget));
  dialog.querySelectorAll("[data-workspace-move]").forEach((button) => button.addEventListener("click", () => {
    moveWorkspaceBy(workspaceId, Number(button.dataset.workspaceMove));
  }));
  dialog.querySelector("details").addEventListener("toggle", positionWorkspaceDialog);
  dialog.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && !event.isComposing) {
      event.preventDefault();
      event.stopPropagation();
      closeWorkspaceDialog(true);
    }
  });
  syncWorkspaceOrderButtons();
  positionWorkspaceDialog();
  MurlexMotion.enter(dialog, "settings");
  dialog.querySelector("input[name='name']").focus({ preventScroll: true });
}

function positionWorkspaceDialog() {
  const state = workspaceDialogState;
  if (!state) return;
  const { dialog } = state;
  const width = dialog.offsetWidth;
  const height = dialog.offsetHeight;
  const reference = state.selectToggle && workspaceAnchorVisible(state.selectToggle) ? state.selectToggle : state.anchor;
  let left;
  let top;
  if (workspaceAnchorVisible(reference)) {
    const box = reference.getBoundingClientRect();
    const panel = reference.closest(".library-panel");
    if (panel && typeof positionFloating === "function") {
      const panelBox = panel.getBoundingClientRect();
      positionFloating(dialog, { left: box.left - 8, right: panelBox.right + 8, top: box.top, bottom: box.bottom, width: panelBox.right - box.left + 16, height: box.height });
      return;
    }
    left = box.left + width > window.innerWidth - 8 ? box.right - width : box.left;
    top = box.bottom + 4 + height > window.innerHeight - 8 ? box.top - 4 - height : box.bottom + 4;
  } else {
    left = (window.innerWidth - width) / 2;
    top = (window.innerHeight - height) / 2;
  }
  dialog.style.left = `${Math.round(Math.max(8, Math.min(left, window.innerWidth - width - 8)))}px`;
  dialog.style.top = `${Math.round(Math.max(8, Math.min(top, window.innerHeight - height - 8)))}px`;
}

function closeWorkspaceDialog(returnFocus = true) {
  const state = workspaceDialogState;
  if (!state) return;
  workspaceDialogState = null;
  const { dialog } = state;
  const hadFocus = dialog.contains(document.activeElement) || !document.activeElement || document.activeElement === document.body;
  dialog.remove();
  if (!returnFocus || !hadFocus) return;
  const candidates = [state.selectToggle, state.anchor,
    state.workspaceId ? document.querySelector(`[data-workspace-edit="${CSS.escape(state.workspaceId)}"]`) : null,
    document.querySelector(".workspace-new"), document.getElementById("library-toggle")];
  const target = candidates.find(workspaceAnchorVisible);
  target?.focus({ preventScroll: true });
}

async function saveWorkspaceForm() {
  const state = workspaceDialogState;
  if (!state || state.saving || state.locked) return;
  const form = state.dialog.querySelector("form");
  const nameField = form.elements.name;
  const name = nameField.value.trim();
  const description = form.elements.description.value.trim();
  const error = form.querySelector(".workspace-form-error");
  if (!name || name.length > WORKSPACE_NAME_MAX) {
    nameField.setAttribute("aria-invalid", "true");
    error.textContent = t("请输入工作区名称");
    error.hidden = false;
    nameField.focus();
    return;
  }
  nameField.removeAttribute("aria-invalid");
  error.hidden = true;
  if (!hasWorkspaceBridge()) return;
  const submit = form.querySelector("[type='submit']");
  state.saving = true;
  submit.disabled = true;
  try {
    if (state.mode === "edit") {
      const updated = await window.murlex.workspace.update({ workspace_id: state.workspaceId, updates: { name, description } });
      workspaces = workspaces.map((item) => (item.id === state.workspaceId
        ? { ...item, name: String(updated?.name ?? name), description: String(updated?.description ?? description) } : item));
      refreshMeetingWorkspaceNames();
      closeWorkspaceDialog(true);
      redrawWorkspaceViews();
      showToast(t("工作区已更新"), null, "success");
    } else {
      const created = await window.murlex.workspace.create({ name, description });
      const record = workspaceFromService({ name, description, ...created });
      workspaces = sortWorkspaces([...workspaces.filter((item) => item.id !== record.id), record]);
      const { meetingId, callback } = state;
      closeWorkspaceDialog(true);
      if (meetingId) await assignMeetingToWorkspace(meetingId, record.id);
      if (typeof callback === "function") callback(record);
      redrawWorkspaceViews();
      showToast(t("工作区已创建"), null, "success");
    }
  } catch (failure) {
    showToast(failure, null, "error");
  } finally {
    state.saving = false;
    if (submit.isConnected) submit.disabled = false;
  }
}

function confirmWorkspaceDelete(button) {
  const state = workspaceDialogState;
  if (!state || state.locked) return;
  const run = () => deleteWorkspace(state, button);
  const detail = t("此工作区中的会议将移到最近删除。恢复会议时也会恢复其原来的工作区。此操作无法撤销。");
  if (typeof confirmLibraryAction === "function") confirmLibraryAction(t("删除工作区"), detail, run, button, workspaceRecord(state.workspaceId)?.name || "");
  else run();
}

async function deleteWorkspace(state, button) {
  if (state.locked) return;
  state.locked = true;
  state.dialog.querySelectorAll("button, input, textarea").forEach((control) => { control.disabled = true; });
  try {
    await window.murlex.workspace.delete({ workspace_id: state.workspaceId });
    if (typeof scheduleLibraryMetrics === "function") scheduleLibraryMetrics();
    if (workspaceDialogState === state) closeWorkspaceDialog(true);
    workspaces = workspaces.filter((item) => item.id !== state.workspaceId);
    if (activeWorkspaceId === state.workspaceId) switchWorkspace("");
    uiData.meetings = uiData.meetings.filter((meeting) => meeting.deleted || meeting.workspaceId !== state.workspaceId);
    redrawWorkspaceViews();
    showToast(t("工作区已删除"), null, "success");
  } catch (failure) {
    state.locked = false;
    state.dialog.querySelectorAll("button, input, textarea").forEach((control) => { control.disabled = false; });
    if (button && button.isConnected) button.focus();
    showToast(failure, null, "error");
  }
}

function refreshMeetingWorkspaceNames() {
  for (const meeting of uiData.meetings) {
    const known = meeting.workspaceId ? workspaceRecord(meeting.workspaceId) : null;
    if (known) meeting.workspace = { name: known.name };
  }
}

function redrawWorkspaceViews() {
  renderWorkspaceNav();
  renderMeetingList();
  updateHomeViewTitle();
}

// ---------------------------------------------------------------------------------------------
// Move-to-workspace sub-menu and assignment

function showWorkspaceAssignMenu(meetingIndex, anchorRect) {
  closeWorkspaceAssignMenu();
  const meeting = uiData.meetings[meetingIndex];
  if (!meeting || !meeting.id) return;
  const current = meeting.workspaceId || "";
  const menu = document.createElement("div");
  menu.className = "workspace-assign-menu";
  menu.setAttribute("role", "menu");
  menu.dataset.menuIndex = String(meetingIndex);
  const entries = [{ id: "", name: t("公共工作区") }, ...workspaces];
  menu.innerHTML = `<p class="workspace-assign-caption">${escapeHtml(t("移动到工作区"))}</p>`
    + entries.map((entry) => `<button type="button" role="menuitemradio" class="workspace-assign-item${entry.id === current ? " is-current" : ""}"`
      + ` data-assign-workspace="${escapeHtml(entry.id)}" aria-checked="${entry.id === current}"${entry.id === current ? ' aria-current="true"' : ""}>`
      + `<span>${escapeHtml(entry.name)}</span>${entry.id === current ? workspaceIcons.check : ""}</button>`).join("")
    + '<hr class="workspace-assign-separator">'
    + `<button type="button" role="menuitem" class="workspace-assign-item" data-assign-new>${workspaceIcons.plus}<span>${escapeHtml(t("新建工作区"))}</span></button>`
    + '<span class="workspace-assign-connector" aria-hidden="true"></span>';
  document.body.append(menu);
  workspaceAssignMenu = { menu, meetingIndex, meetingId: meeting.id, anchorRect };
  menu.addEventListener("click", (event) => {
    const choice = event.target.closest("[data-assign-workspace]");
    if (choice) {
      assignMeetingToWorkspace(meeting.id, choice.dataset.assignWorkspace);
      return;
    }
    if (event.target.closest("[data-assign-new]")) showNewWorkspaceDialog(meeting.id, null, event.target.closest("[data-assign-new]"));
  });
  menu.addEventListener("keydown", (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    closeWorkspaceAssignMenu();
    document.querySelector(`.meeting-list [data-index="${meetingIndex}"] [data-meeting-menu]`)?.focus();
  });
  positionWorkspaceAssignMenu();
  menu.querySelector(".is-current, [data-assign-workspace]")?.focus({ preventScroll: true });
}

function positionWorkspaceAssignMenu() {
  const state = workspaceAssignMenu;
  if (!state || !state.menu.isConnected) return;
  const rowMenu = document.querySelector(".meeting-menu:not([hidden])");
  const menuBox = rowMenu ? rowMenu.getBoundingClientRect() : state.anchorRect;
  if (!menuBox) return;
  const { menu } = state;
  const width = menu.offsetWidth;
  const top = Math.max(8, menuBox.top);
  menu.style.top = `${Math.round(top)}px`;
  menu.style.maxHeight = `${Math.max(0, window.innerHeight - top - 8)}px`;
  let left = menuBox.left >= width + 16 ? menuBox.left - width - 8 : menuBox.right + 8;
  left = Math.max(8, Math.min(left, window.innerWidth - width - 8));
  menu.style.left = `${Math.round(left)}px`;
  menu.classList.toggle("opens-left", left < menuBox.left);
  const item = rowMenu ? rowMenu.querySelector("[data-meeting-action='move']") : null;
  const connector = menu.querySelector(".workspace-assign-connector");
  if (item && connector) {
    const itemBox = item.getBoundingClientRect();
    const height = menu.offsetHeight;
    const at = Math.max(16, Math.min(itemBox.top + itemBox.height / 2 - top, height - 16));
    connector.style.top = `${Math.round(at)}px`;
  }
}

function closeWorkspaceAssignMenu() {
  if (workspaceAssignMenu) workspaceAssignMenu.menu.remove();
  workspaceAssignMenu = null;
}

async function assignMeetingToWorkspace(meetingId, workspaceId) {
  const target = workspaceId || "";
  const meeting = uiData.meetings.find((item) => item.id === meetingId);
  if (!meeting) return false;
  if ((meeting.workspaceId || "") === target) {
    closeWorkspaceAssignMenu();
    if (typeof closeMeetingMenus === "function") closeMeetingMenus(true);
    return false;
  }
  try {
    await window.murlex.workspace.assign({ meeting_id: meetingId, workspace_id: target || null });
  } catch (error) {
    showToast(error, null, "error");
    return false;
  }
  meeting.workspaceId = target;
  meeting.workspace = target ? { name: getWorkspaceName(target) } : null;
  // The open meeting's header and the live meeting's information name the workspace it is in now.
  if (currentMeetingDetail && String(currentMeetingDetail.id) === meetingId) {
    currentMeetingDetail.workspace_id = target;
    if (typeof renderDetailHeader === "function") renderDetailHeader();
  }
  if (typeof liveMeetingMoved === "function") liveMeetingMoved(meetingId, target);
  collapsedSidebarWorkspaces.delete(target);
  closeWorkspaceAssignMenu();
  if (typeof closeMeetingMenus === "function") closeMeetingMenus(true);
  renderWorkspaceNav();
  renderMeetingList();
  presentToast(`${t("已移动到")} ${getWorkspaceName(target)}`, null, "success");
  return true;
}

// ---------------------------------------------------------------------------------------------
// Dragging meetings onto workspaces

function workspaceDropTargetAt(element) {
  if (!element || !element.closest) return null;
  return element.closest(".workspace-picker-item[data-workspace-target], .library-group[data-workspace-group]");
}

function targetWorkspaceId(target) {
  return target.dataset.workspaceTarget ?? target.dataset.workspaceGroup ?? null;
}

function validWorkspaceDrop(target) {
  if (!target || !draggedMeetingId) return false;
  const meeting = uiData.meetings.find((item) => item.id === draggedMeetingId);
  if (!meeting || meeting.deleted) return false;
  const id = targetWorkspaceId(target);
  if (id === null || id === (meeting.workspaceId || "")) return false;
  return id === "" || Boolean(workspaceRecord(id));
}

function highlightWorkspaceDrop(target) {
  if (workspaceDropTarget === target) return;
  workspaceDropTarget?.classList.remove("is-drop-target");
  workspaceDropTarget = target;
  target?.classList.add("is-drop-target");
}

function endWorkspaceDrag() {
  draggedMeetingId = "";
  highlightWorkspaceDrop(null);
}

function onWorkspaceDragOver(event) {
  if (!draggedMeetingId) return;
  if (event.target.closest && event.target.closest(".workspace-selector") && !workspacePickerOpen) toggleWorkspacePicker();
  const target = workspaceDropTargetAt(event.target);
  if (validWorkspaceDrop(target)) {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "move";
    highlightWorkspaceDrop(target);
  } else {
    highlightWorkspaceDrop(null);
  }
}

function onWorkspaceDrop(event) {
  const target = workspaceDropTargetAt(event.target);
  if (!validWorkspaceDrop(target)) return;
  event.preventDefault();
  const meetingId = draggedMeetingId;
  closeWorkspacePicker(false);
  endWorkspaceDrag();
  assignMeetingToWorkspace(meetingId, targetWorkspaceId(target));
}

// On Windows the webview host takes HTML drops for file import, so a row drag is driven by
// pointer events and delivered as synthetic drag events.
function syntheticWorkspaceDrag(type, element, transfer, x, y) {
  if (!element) return;
  const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer, clientX: x, clientY: y });
  element.dispatchEvent(event);
}

function startWorkspacePointerDrag(event) {
  if (window.murlex?.platform !== "win32" || event.button !== 0) return;
  const row = event.target.closest && event.target.closest(".meeting-list [draggable='true'][data-meeting-id]");
  if (!row || event.target.closest("button, input, textarea, select, a, .meeting-row-actions")) return;
  workspacePointerDrag = { row, x: event.clientX, y: event.clientY, pointerId: event.pointerId, started: false, transfer: null };
}

function moveWorkspacePointerDrag(event) {
  const drag = workspacePointerDrag;
  if (!drag || event.pointerId !== drag.pointerId) return;
  if (!drag.started) {
    if (Math.hypot(event.clientX - drag.x, event.clientY - drag.y) < WORKSPACE_POINTER_DRAG_PX) return;
    drag.started = true;
    drag.transfer = new DataTransfer();
    drag.row.setPointerCapture?.(event.pointerId);
    syntheticWorkspaceDrag("dragstart", drag.row, drag.transfer, event.clientX, event.clientY);
  }
  window.getSelection()?.removeAllRanges();
  syntheticWorkspaceDrag("dragover", document.elementFromPoint(event.clientX, event.clientY), drag.transfer, event.clientX, event.clientY);
}

function finishWorkspacePointerDrag(event, drop) {
  const drag = workspacePointerDrag;
  if (!drag) return;
  workspacePointerDrag = null;
  if (!drag.started) return;
  if (drag.row.hasPointerCapture?.(drag.pointerId)) drag.row.releasePointerCapture(drag.pointerId);
  if (drop && event) syntheticWorkspaceDrag("drop", document.elementFromPoint(event.clientX, event.clientY), drag.transfer, event.clientX, event.clientY);
  syntheticWorkspaceDrag("dragend", drag.row, drag.transfer, 0, 0);
  endWorkspaceDrag();
  swallowWorkspaceClick = true;
  setTimeout(() => { swallowWorkspaceClick = false; }, 0);
}

// ---------------------------------------------------------------------------------------------
// Order of the workspaces
//
// The public workspace always comes first and does not move. A move is shown at once and sent as
// the whole order; the service's answer is the order kept. When the service refuses, the order
// before the move comes back and the error is shown.

function movableWorkspaceId(element) {
  const toggle = element && element.closest ? element.closest(".library-panel [data-workspace-toggle]") : null;
  const id = toggle ? toggle.dataset.workspaceToggle : "";
  return id && activeLibraryNav !== "recently-deleted" && workspaceRecord(id) ? id : "";
}

function sidebarWorkspaceToggle(id) {
  return document.querySelector(`.library-panel [data-workspace-toggle="${CSS.escape(id)}"]`);
}

function sameWorkspaceOrder(left, right) {
  return left.length === right.length && left.every((item, at) => item.id === right[at].id && item.name === right[at].name);
}

// The edit dialog's move buttons: off at the ends of the list (a press while an order is being saved
// is let go, so the focus stays on the button).
function syncWorkspaceOrderButtons() {
  const state = workspaceDialogState;
  if (!state || state.mode !== "edit") return;
  const at = workspaces.findIndex((item) => item.id === state.workspaceId);
  const focused = document.activeElement;
  for (const button of state.dialog.querySelectorAll("[data-workspace-move]")) {
    const step = Number(button.dataset.workspaceMove);
    button.disabled = state.locked || at < 0 || at + step < 0 || at + step >= workspaces.length;
  }
  // A button that turned off while focused hands the focus to its enabled neighbour.
  if (focused && focused.disabled && state.dialog.contains(focused)) {
    (state.dialog.querySelector("[data-workspace-move]:not(:disabled)") || state.dialog.querySelector("input[name='name']"))?.focus();
  }
}

function redrawWorkspaceOrder(focusId) {
  const focused = document.activeElement;
  const focusInList = Boolean(focused && focused.closest && focused.closest(".library-panel .meeting-list"));
  renderWorkspaceNav();
  renderMeetingList();
  const state = workspaceDialogState;
  if (state && state.anchor && !state.anchor.isConnected && state.mode === "edit") {
    state.anchor = document.querySelector(`[data-workspace-edit="${CSS.escape(state.workspaceId)}"]`) || state.anchor;
  }
  syncWorkspaceOrderButtons();
  positionWorkspaceDialog();
  // The redraw replaced the focused group toggle: the moved group's toggle takes the focus.
  if (focusId && focusInList && (!focused.isConnected || document.activeElement === document.body)) {
    const toggle = sidebarWorkspaceToggle(focusId);
    if (toggle) {
      toggle.focus({ preventScroll: true });
      toggle.scrollIntoView({ block: "nearest" });
    }
  }
}

async function saveWorkspaceOrder(ids, focusId = "") {
  if (workspaceOrderSaving || !hasWorkspaceBridge()) return false;
  const previous = workspaces;
  const byId = new Map(previous.map((item) => [item.id, item]));
  if (ids.length !== previous.length || new Set(ids).size !== ids.length || ids.some((id) => !byId.has(id))) return false;
  if (ids.every((id, at) => id === previous[at].id)) return false;
  workspaceOrderSaving = true;
  workspaces = ids.map((id, position) => ({ ...byId.get(id), position }));
  redrawWorkspaceOrder(focusId);
  let saved = false;
  try {
    const stored = workspacesFromService(await window.murlex.workspace.update({ order: ids }));
    // The service keeps workspaces the page has not seen (made elsewhere) after the named ones.
    const shown = workspaces;
    workspaces = stored;
    if (!sameWorkspaceOrder(shown, stored)) redrawWorkspaceOrder(focusId);
    saved = true;
  } catch (failure) {
    // Only the order goes back: a rename or a new workspace that landed meanwhile stays.
    const before = new Map(previous.map((item) => [item.id, item.position]));
    workspaces = sortWorkspaces(workspaces.map((item) => (before.has(item.id) ? { ...item, position: before.get(item.id) } : item)));
    redrawWorkspaceOrder(focusId);
    showToast(failure, null, "error");
  } finally {
    workspaceOrderSaving = false;
    syncWorkspaceOrderButtons();
  }
  return saved;
}

function moveWorkspaceBy(id, step) {
  const ids = workspaces.map((item) => item.id);
  const at = ids.indexOf(id);
  const to = at + step;
  if (at < 0 || !step || to < 0 || to >= ids.length) return;
  ids.splice(at, 1);
  ids.splice(to, 0, id);
  saveWorkspaceOrder(ids, id);
}

function sidebarWorkspaceGroupElement(id) {
  return document.querySelector(`.library-panel .library-group[data-workspace-group="${CSS.escape(id)}"]`);
}

// Where a dragged group lands: before the first other workspace whose header's middle lies below
// the pointer. Returns the index among the other workspaces and the line to mark it with.
function workspaceOrderDropPlace(id, y) {
  const others = workspaces.filter((item) => item.id !== id);
  let index = others.length;
  for (let at = 0; at < others.length; at += 1) {
    const header = sidebarWorkspaceGroupElement(others[at].id)?.querySelector(".library-group-header");
    if (!header) continue;
    const box = header.getBoundingClientRect();
    if (y < box.top + box.height / 2) { index = at; break; }
  }
  let line = null;
  const next = index < others.length ? sidebarWorkspaceGroupElement(others[index].id) : null;
  if (next) line = next.getBoundingClientRect().top;
  else {
    const groups = workspaces.map((item) => sidebarWorkspaceGroupElement(item.id)).filter(Boolean);
    if (groups.length) line = groups[groups.length - 1].getBoundingClientRect().bottom;
  }
  return { index, line, ids: others.map((item) => item.id) };
}

function startWorkspaceOrderDrag(event) {
  if (event.button !== 0 || workspaceOrderSaving || workspaceOrderDrag) return;
  const id = movableWorkspaceId(event.target);
  if (!id || (event.target.closest && event.target.closest("[data-workspace-edit]"))) return;
  workspaceOrderDrag = { id, pointerId: event.pointerId, x: event.clientX, y: event.clientY, started: false, capture: null, indicator: null };
}

function moveWorkspaceOrderDrag(event) {
  const drag = workspaceOrderDrag;
  if (!drag || event.pointerId !== drag.pointerId) return;
  if (!drag.started) {
    if (Math.hypot(event.clientX - drag.x, event.clientY - drag.y) < WORKSPACE_POINTER_DRAG_PX) return;
    if (!workspaceRecord(drag.id) || workspaceOrderSaving) { workspaceOrderDrag = null; return; }
    drag.started = true;
    drag.capture = sidebarWorkspaceToggle(drag.id);
    drag.capture?.setPointerCapture?.(event.pointerId);
    drag.indicator = document.createElement("div");
    drag.indicator.className = "workspace-order-indicator";
    drag.indicator.setAttribute("aria-hidden", "true");
    document.body.append(drag.indicator);
    document.body.classList.add("is-ordering-workspaces");
  }
  window.getSelection()?.removeAllRanges();
  sidebarWorkspaceGroupElement(drag.id)?.classList.add("is-dragging");
  const list = document.querySelector(".library-panel .meeting-list");
  if (list) {
    const box = list.getBoundingClientRect();
    if (event.clientY < box.top + WORKSPACE_ORDER_SCROLL_EDGE_PX) list.scrollTop -= WORKSPACE_ORDER_SCROLL_EDGE_PX;
    else if (event.clientY > box.bottom - WORKSPACE_ORDER_SCROLL_EDGE_PX) list.scrollTop += WORKSPACE_ORDER_SCROLL_EDGE_PX;
    const place = workspaceOrderDropPlace(drag.id, event.clientY);
    drag.indicator.hidden = place.line === null;
    if (place.line !== null) {
      Object.assign(drag.indicator.style, { left: `${Math.round(box.left + 4)}px`, width: `${Math.max(0, Math.round(box.width - 8))}px`, top: `${Math.round(place.line - 1)}px` });
    }
  }
}

function finishWorkspaceOrderDrag(event, drop) {
  const drag = workspaceOrderDrag;
  if (!drag || (event && event.pointerId !== undefined && event.pointerId !== drag.pointerId)) return;
  workspaceOrderDrag = null;
  if (!drag.started) return;
  if (drag.capture && drag.capture.hasPointerCapture?.(drag.pointerId)) drag.capture.releasePointerCapture(drag.pointerId);
  drag.indicator?.remove();
  document.body.classList.remove("is-ordering-workspaces");
  document.querySelectorAll(".library-group.is-dragging").forEach((group) => group.classList.remove("is-dragging"));
  // The release ends on the toggle it started from: its click must not fold the group.
  swallowWorkspaceClick = true;
  setTimeout(() => { swallowWorkspaceClick = false; }, 0);
  if (!drop || !event || !workspaceRecord(drag.id)) return;
  const place = workspaceOrderDropPlace(drag.id, event.clientY);
  place.ids.splice(place.index, 0, drag.id);
  saveWorkspaceOrder(place.ids, drag.id);
}

// ---------------------------------------------------------------------------------------------
// Events

function installWorkspaceListeners() {
  document.addEventListener("click", (event) => {
    if (swallowWorkspaceClick) {
      swallowWorkspaceClick = false;
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    const target = event.target;
    if (!target.closest) return;
    if (target.closest(".workspace-selector")) { toggleWorkspacePicker(); return; }
    if (target.closest(".workspace-new")) { showNewWorkspaceDialog(null, null, target.closest(".workspace-new")); return; }
    if (target.closest("#workspace-edit")) { showEditWorkspaceDialog(activeWorkspaceId, target.closest("#workspace-edit")); return; }
    const edit = target.closest("[data-workspace-edit]");
    if (edit) { showEditWorkspaceDialog(edit.dataset.workspaceEdit, edit); return; }
    const choice = target.closest("[data-workspace-choice]");
    if (choice) {
      closeWorkspacePicker(true);
      switchWorkspace(choice.dataset.workspaceChoice);
      return;
    }
    if (target.closest("[data-workspace-vocabulary]")) { openWorkspaceVocabulary(); return; }
    if (target.closest("[data-workspace-picker-new]")) { showNewWorkspaceDialog(null, null, target.closest("[data-workspace-picker-new]")); return; }
    if (workspacePickerOpen && !target.closest(".workspace-picker")) closeWorkspacePicker(false);
  }, true);
  document.addEventListener("input", (event) => {
    if (event.target.classList && event.target.classList.contains("workspace-picker-search")) renderWorkspacePickerList();
  });
  document.addEventListener("keydown", (event) => {
    const picker = workspacePicker();
    if (!workspacePickerOpen || !picker || !picker.contains(event.target)) return;
    if (event.key === "Escape") { event.preventDefault(); event.stopPropagation(); closeWorkspacePicker(true); }
    else if (event.key === "ArrowDown") { event.preventDefault(); moveWorkspacePickerFocus(1); }
    else if (event.key === "ArrowUp") { event.preventDefault(); moveWorkspacePickerFocus(-1); }
    else if (event.key === "Home" && event.target.classList.contains("workspace-picker-item")) { event.preventDefault(); moveWorkspacePickerFocus(0, "first"); }
    else if (event.key === "End" && event.target.classList.contains("workspace-picker-item")) { event.preventDefault(); moveWorkspacePickerFocus(0, "last"); }
  }, true);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && workspaceOrderDrag) {
      if (workspaceOrderDrag.started) { event.preventDefault(); event.stopPropagation(); }
      finishWorkspaceOrderDrag(null, false);
      return;
    }
    if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || (event.key !== "ArrowUp" && event.key !== "ArrowDown")) return;
    const id = movableWorkspaceId(event.target);
    if (!id) return;
    event.preventDefault();
    event.stopPropagation();
    moveWorkspaceBy(id, event.key === "ArrowUp" ? -1 : 1);
  }, true);
  document.addEventListener("pointerdown", startWorkspaceOrderDrag, true);
  document.addEventListener("pointermove", moveWorkspaceOrderDrag, true);
  document.addEventListener("pointerup", (event) => finishWorkspaceOrderDrag(event, true), true);
  document.addEventListener("pointercancel", (event) => finishWorkspaceOrderDrag(event, false), true);
  document.addEventListener("lostpointercapture", (event) => { if (workspaceOrderDrag?.started) finishWorkspaceOrderDrag(event, false); }, true);
  window.addEventListener("blur", () => finishWorkspaceOrderDrag(null, false));
  document.addEventListener("contextmenu", (event) => {
    const entry = event.target.closest && event.target.closest("[data-workspace-choice], [data-workspace-toggle]");
    const id = entry ? (entry.dataset.workspaceChoice ?? entry.dataset.workspaceToggle) : "";
    if (!id) return;
    event.preventDefault();
    showEditWorkspaceDialog(id, entry);
  });
  document.addEventListener("dragstart", (event) => {
    if (workspacePointerDrag && event.isTrusted) { event.preventDefault(); return; }
    const row = event.target.closest && event.target.closest(".meeting-list [data-meeting-id]");
    if (!row) return;
    if (row.getAttribute("draggable") !== "true" || event.target.closest(".meeting-row-actions")) { event.preventDefault(); return; }
    draggedMeetingId = row.dataset.meetingId;
    if (event.dataTransfer) {
      event.dataTransfer.setData("text/plain", draggedMeetingId);
      event.dataTransfer.effectAllowed = "move";
    }
  });
  document.addEventListener("dragover", onWorkspaceDragOver);
  document.addEventListener("dragleave", (event) => {
    if (workspaceDropTarget && !workspaceDropTarget.contains(event.relatedTarget)) highlightWorkspaceDrop(null);
  });
  document.addEventListener("drop", onWorkspaceDrop);
  document.addEventListener("dragend", endWorkspaceDrag);
  document.addEventListener("pointerdown", startWorkspacePointerDrag, true);
  document.addEventListener("pointermove", moveWorkspacePointerDrag, true);
  document.addEventListener("pointerup", (event) => finishWorkspacePointerDrag(event, true), true);
  document.addEventListener("pointercancel", () => finishWorkspacePointerDrag(null, false), true);
  document.addEventListener("lostpointercapture", () => { if (workspacePointerDrag?.started) finishWorkspacePointerDrag(null, false); }, true);
  document.addEventListener("keydown", (event) => { if (event.key === "Escape" && workspacePointerDrag) finishWorkspacePointerDrag(null, false); }, true);
  window.addEventListener("blur", () => finishWorkspacePointerDrag(null, false));
  window.addEventListener("resize", () => {
    if (workspacePickerOpen) closeWorkspacePicker(false);
    positionWorkspaceDialog();
  });
  document.addEventListener("scroll", () => positionWorkspaceDialog(), true);
  window.addEventListener("murlex:language-changed", () => { renderWorkspaceNav(); updateHomeViewTitle(); });
}

installWorkspaceListeners();
