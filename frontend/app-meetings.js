// The meeting library: the search with its result pop-up, the sidebar tree grouped by workspace,
// the recently deleted source, selection with the batch toolbar, the row menu and inline rename,
// the recent meetings of the home view and the totals strip. Keeps uiData.meetings in step with
// the control service. Titles, snippets and names are user text: escaped or set as text.

const LIBRARY_SEARCH_DELAY_MS = 160;
const LIBRARY_TOTALS_DELAY_MS = 500;
const LIBRARY_MARQUEE_THRESHOLD_PX = 4;
const LIBRARY_TRASH_EMPTY_HEADING = "没有已删除的会议";
const LIBRARY_TRASH_EMPTY_TEXT = "删除的会议会显示在这里。";

let meetingSelection = new Set();
let meetingSelectionMode = false;
let pendingMeetingRename = null;
let meetingSearchRevision = 0;
let meetingListRevision = 0;
let meetingSearchTimer = null;
let libraryTotals = null;
let libraryTotalsTimer = null;
let libraryTotalsRevision = 0;
let libraryBatchRunning = false;
let libraryHomeMarkup = null;
let libraryOpenMenu = null;
let libraryMarqueeState = null;
let librarySwallowClick = false;

const libraryIcons = {
  chevron: '<svg class="library-chevron" viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M6 4l4 4-4 4" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  folder: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M1.75 4.25a1 1 0 011-1h3.5l1.5 1.5h5.5a1 1 0 011 1v6.5a1 1 0 01-1 1H2.75a1 1 0 01-1-1z" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linejoin="round"/></svg>',
  clock: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><circle cx="8" cy="8" r="6.25" fill="none" stroke="currentColor" stroke-width="1.4"/><path d="M8 4.5V8l2.5 1.5" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round"/></svg>',
  waveform: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M2 8h1M5 5v6M8 3v10M11 5.5v5M14 8h-1" stroke="currentColor" stroke-width="1.4" stroke-linecap="round"/></svg>',
  notes: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><rect x="3" y="2" width="10" height="12" rx="1.5" fill="none" stroke="currentColor" stroke-width="1.4"/><path d="M5.5 5.5h5M5.5 8h5M5.5 10.5h3" stroke="currentColor" stroke-width="1.4" stroke-linecap="round"/></svg>',
  edit: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M10.5 2.5l3 3-8 8H2.5v-3z" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linejoin="round"/></svg>',
};

const libraryBridge = () => (typeof window.murlex === "object" && window.murlex !== null ? window.murlex : null);

// ---------------------------------------------------------------------------------------------
// List items

// A large library holds one item per meeting: the parts most meetings have alike are shared, never
// changed in place (a new tag list or workspace replaces the item's own). What a row shows of its
// state and time (`status`, `meta`) is made when the row is drawn (localizeMeeting), not kept.
const NO_MEETING_TAGS = Object.freeze([]);
const meetingWorkspaceNames = new Map();
function meetingWorkspaceName(name) {
  let shared = meetingWorkspaceNames.get(name);
  if (!shared) {
    shared = Object.freeze({ name });
    meetingWorkspaceNames.set(name, shared);
  }
  return shared;
}
// The texts few distinct values take (a status, a workspace id): one copy each, where every parsed
// row brings its own. At most a few hundred are kept; past that a text stays the row's own.
const meetingTexts = new Map();
function sharedMeetingText(text) {
  const shared = meetingTexts.get(text);
  if (shared !== undefined) return shared;
  if (meetingTexts.size < 500) meetingTexts.set(text, text);
  return text;
}

function backendMeeting(record) {
  const source = record && typeof record === "object" ? record : {};
  const isExample = Boolean(source.is_example);
  const workspaceId = isExample ? "" : sharedMeetingText(String(source.workspace_id || ""));
  const known = workspaceId && typeof workspaceRecord === "function" ? workspaceRecord(workspaceId) : null;
  const duration = Number(source.duration_ms ?? source.durationMs);
  return {
    id: source.id == null ? "" : String(source.id),
    title: String(source.title ?? ""),
    createdAt: source.created_at || source.createdAt || "",
    durationMs: Number.isFinite(duration) ? duration : 0,
    statusCode: source.status === "recording" ? "recording" : sharedMeetingText(String(source.status || "complete")),
    workspaceId,
    workspace: known ? meetingWorkspaceName(known.name) : null,
    tags: Array.isArray(source.tags) && source.tags.length ? source.tags.map(String) : NO_MEETING_TAGS,
    deleted: Boolean(source.deleted_at),
    isExample,
    exampleLocale: String(source.example_locale || ""),
    hasSummary: Boolean(source.has_summary),
    speakerCount: Number(source.speaker_count) || 0,
  };
}

function mapMeetingRecord(record) {
  return backendMeeting(record);
}

function meetingSecondaryInfo(meeting) {
  const parts = [];
  if (meeting.speakerCount > 0) parts.push(`${meeting.speakerCount} ${t("位参与者")}`);
  if (meeting.hasSummary) parts.push(t("已生成纪要"));
  return parts.length ? parts.join(" · ") : t("本地录音");
}

function isLibraryRecordingPaused(meetingId) {
  const client = window.murlexClient;
  return Boolean(client && client.capture && client.capture.paused && String(client.liveMeetingId()) === String(meetingId));
}

// One formatter per locale and style for every row, recent meeting and search result.
const libraryDateFormats = new Map();
function libraryDateFormat(style) {
  const tag = MurlexI18n.localeTag(locale);
  const name = `${tag}|${style}`;
  let format = libraryDateFormats.get(name);
  if (!format) {
    format = new Intl.DateTimeFormat(tag, style === "day" ? { month: "short", day: "numeric" }
      : { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
    libraryDateFormats.set(name, format);
  }
  return format;
}

function localizeMeeting(meeting) {
  if (!meeting || !meeting.createdAt) return meeting;
  const created = new Date(meeting.createdAt);
  const when = Number.isNaN(created.getTime()) ? "" : libraryDateFormat("time").format(created);
  const meta = `${when} · ${Math.round((Number(meeting.durationMs) || 0) / 60000)} ${t("分钟")}`;
  const paused = meeting.statusCode === "recording" && isLibraryRecordingPaused(meeting.id);
  const status = meeting.statusCode === "recording"
    ? { tone: "processing", label: t(paused ? "已暂停" : "录音中"), detail: t("已保存到本地"), paused }
    : { tone: "complete", label: t("已完成"), detail: meetingSecondaryInfo(meeting) };
  return { ...meeting, meta, status };
}

function meetingSelectionKey(meeting, index) {
  return meeting && meeting.id ? meeting.id : String(index);
}

function meetingShownInLocale(meeting) {
  return !meeting.isExample || meeting.exampleLocale === locale;
}

// ---------------------------------------------------------------------------------------------
// Rows and the sidebar tree
//
// The list holds every meeting of the source but draws only the rows that can be seen: each
// workspace group keeps its header and a rows box as tall as all its rows (padding stands in for
// the rows that are not drawn), and the rows inside the scrolled window, plus a margin, are drawn on
// demand. Selection, counts and keyboard moves work on the model (`libraryView`), so rows that are
// not drawn take part as well. Rows are kept by selection key while they stay in the window, so a
// focused row or a rename form in progress survives redraws.

// The rename form of the renderer's rows: one place names it for the handlers below.
const LIBRARY_RENAME_FORM = ".meeting-rename-form";
// Rows drawn above and below the visible part of the list, in pixels. A jump further than that (a
// scroll-bar drag) draws the visible rows only, and the margin on the frame after.
const LIBRARY_OVERSCAN_PX = 320;
// Rows drawn when the list has no size yet (the panel is not laid out).
const LIBRARY_FIRST_ROWS = 40;

// Until the page's first frame the list is drawn without reading its place: start-up renders it
// more than once (the cached list, the language pass, the service's first page), and each read
// would lay out the whole page again, before and after its texts change language. Its first rows
// are drawn unmeasured and the list is measured at that frame.
let libraryPageDrawn = false;
requestAnimationFrame(() => { libraryPageDrawn = true; });

// {trash, signature, groups: [{id, name, orphan, rows: [items], open, element, rowsElement}],
//  byIndex: list index -> item, keys: keys of the rows in open groups in list order,
//  places: key -> the item of a row in an open group, made when first asked for (libraryPlace)};
//  an item is {meeting, index, key, group, position} (its group and place in it, set for open
//  groups).
let libraryView = null;
// Height of one row, measured on the first row drawn; every row is drawn at this height.
let libraryRowHeight = 0;
// Drawn row elements by selection key, with the markup each was drawn from.
let libraryRowElements = new Map();
let libraryWindowFrame = 0;
let libraryDrawnScrollTop = 0;
// The row keyboard moves start from (the last focused row), and the anchor of a Shift range.
let libraryActiveKey = null;
let librarySelectionAnchor = null;

// Rows are drawn by the shared renderer without their menu (one menu is built when a row's menu
// opens); selection and the current mark are set on the drawn element afterwards.
function libraryRowMarkup(meeting, index) {
  const key = meetingSelectionKey(meeting, index);
  const rename = pendingMeetingRename && pendingMeetingRename.key === key ? pendingMeetingRename : null;
  return renderNavigationMeeting(localizeMeeting(meeting), index, { rename, selected: false, menu: false });
}

function sidebarWorkspaceGroups(items) {
  const groups = [{ id: "", name: t("公共工作区"), rows: [] }];
  const byId = new Map([["", groups[0]]]);
  for (const workspace of (typeof workspaces !== "undefined" ? workspaces : [])) {
    const group = { id: workspace.id, name: workspace.name, rows: [] };
    groups.push(group);
    byId.set(group.id, group);
  }
  for (const item of items) {
    const id = item.meeting.workspaceId || "";
    let group = byId.get(id);
    if (!group) {
      const name = item.meeting.workspace && item.meeting.workspace.name ? item.meeting.workspace.name
        : (typeof getWorkspaceName === "function" ? getWorkspaceName(id) : id);
      group = { id, name, rows: [], orphan: true };
      groups.push(group);
      byId.set(id, group);
    }
    group.rows.push(item);
  }
  return groups;
}

function libraryListElement() {
  return document.querySelector(".library-panel .meeting-list");
}

// An item of the model is kept from the model before while its meeting is the same at the same
// place in the list (the library is read a page at a time and redrawn after each: only the new
// page's items are made, not the whole library's again).
function buildLibraryView() {
  const trash = activeLibraryNav === "recently-deleted";
  const items = [];
  const earlier = libraryView ? libraryView.byIndex : [];
  const byIndex = new Array(uiData.meetings.length);
  uiData.meetings.forEach((meeting, index) => {
    if (meeting && meetingShownInLocale(meeting) && Boolean(meeting.deleted) === trash) {
      const kept = earlier[index];
      const item = kept && kept.meeting === meeting ? kept : { meeting, index, key: meetingSelectionKey(meeting, index), group: null, position: 0 };
      items.push(item);
      byIndex[index] = item;
    }
  });
  const groups = trash ? [{ id: "", name: t("最近删除"), rows: items, trash: true }] : sidebarWorkspaceGroups(items);
  const signature = JSON.stringify([trash, locale, groups.map((group) => [group.id, group.name, Boolean(group.orphan)])]);
  return { trash, signature, groups, byIndex, keys: [], places: null };
}

function libraryGroupMarkup(group, trash) {
  if (trash) {
    return `<div class="library-group is-trash"><div class="library-group-header"><span class="library-group-name">${escapeHtml(group.name)}</span>`
      + `<span class="library-group-count"></span></div><div class="library-group-rows" role="group"></div>`
      + `<div class="library-empty" hidden><p class="library-empty-heading">${escapeHtml(t(LIBRARY_TRASH_EMPTY_HEADING))}</p>`
      + `<p class="library-empty-text">${escapeHtml(t(LIBRARY_TRASH_EMPTY_TEXT))}</p></div></div>`;
  }
  const edit = group.id && !group.orphan
    ? `<button type="button" class="icon-button library-group-edit" data-workspace-edit="${escapeHtml(group.id)}" aria-label="${escapeHtml(t("编辑工作区"))}" title="${escapeHtml(t("编辑工作区"))}">${libraryIcons.edit}</button>` : "";
  return `<div class="library-group" data-workspace-group="${escapeHtml(group.id)}">`
    + `<div class="library-group-header"><button type="button" class="library-group-toggle" data-workspace-toggle="${escapeHtml(group.id)}"`
    + ` aria-expanded="true" aria-pressed="false"${group.id && !group.orphan ? ' aria-keyshortcuts="Alt+ArrowUp Alt+ArrowDown"' : ""}>${libraryIcons.chevron}${libraryIcons.folder}`
    + `<span class="library-group-name">${escapeHtml(group.name)}</span><span class="library-group-count"></span></button>${edit}</div>`
    + `<div class="library-group-rows" role="group"><p class="empty-state library-group-empty" hidden>${escapeHtml(t("暂无会议"))}</p></div></div>`;
}

// Rebuilds the model; the group skeleton is written again only when the groups changed.
function renderSidebarMeetingTree() {
  const list = libraryListElement();
  if (!list) return;
  const previous = libraryView;
  const view = buildLibraryView();
  const reuse = previous && previous.signature === view.signature && previous.groups.every((group) => group.element && group.element.isConnected);
  if (reuse) {
    view.groups.forEach((group, at) => {
      group.element = previous.groups[at].element;
      group.rowsElement = previous.groups[at].rowsElement;
    });
  } else {
    list.innerHTML = view.groups.map((group) => libraryGroupMarkup(group, view.trash)).join("");
    const elements = list.querySelectorAll(".library-group");
    view.groups.forEach((group, at) => {
      group.element = elements[at];
      group.rowsElement = elements[at].querySelector(".library-group-rows");
    });
  }
  libraryView = view;
}

function libraryVisibleKeys() {
  return libraryView ? libraryView.keys : [];
}

// The item of the row of `key` in an open group, or undefined. The list is redrawn after every
// page it reads, so the index by key is made only when a row is looked up.
function libraryPlace(key) {
  const view = libraryView;
  if (!view) return undefined;
  if (!view.places) {
    view.places = new Map();
    for (const group of view.groups) if (group.open) for (const item of group.rows) view.places.set(item.key, item);
  }
  return view.places.get(key);
}

// Rows that are drawn and not inside a collapsed group.
function visibleMeetingRows() {
  return Array.from(document.querySelectorAll(".library-panel .meeting-list .meeting-row"))
    .filter((row) => !row.closest("[hidden]"));
}

function filterMeetings() {
  const list = libraryListElement();
  if (!list) return;
  if (!libraryView || !libraryView.groups.every((group) => group.element && group.element.isConnected)) renderSidebarMeetingTree();
  const view = libraryView;
  const collapsed = typeof collapsedSidebarWorkspaces !== "undefined" ? collapsedSidebarWorkspaces : new Set();
  const active = typeof activeWorkspaceId !== "undefined" ? activeWorkspaceId : "";
  view.keys = [];
  view.places = null;
  for (const group of view.groups) {
    const count = group.rows.length;
    group.open = view.trash || !collapsed.has(group.id);
    if (group.open) {
      group.rows.forEach((item, position) => {
        view.keys.push(item.key);
        item.group = group;
        item.position = position;
      });
    }
    const element = group.element;
    if (view.trash) {
      const header = element.querySelector(".library-group-header");
      if (header) header.hidden = count === 0;
      const empty = element.querySelector(".library-empty");
      if (empty) empty.hidden = count > 0;
      const badge = element.querySelector(".library-group-count");
      if (badge) badge.textContent = String(count);
      continue;
    }
    element.classList.toggle("is-active", group.id === active);
    const toggle = element.querySelector(".library-group-toggle");
    if (toggle) {
      toggle.setAttribute("aria-expanded", String(group.open));
      toggle.setAttribute("aria-pressed", String(group.id === active));
      toggle.classList.toggle("is-active", group.id === active);
    }
    group.rowsElement.hidden = !group.open;
    const empty = group.rowsElement.querySelector(".library-group-empty");
    if (empty) empty.hidden = count > 0;
    const badge = element.querySelector(".library-group-count");
    if (badge) badge.textContent = count ? String(count) : "";
  }
  updateLibraryWindows();
}

function toggleWorkspaceGroup(id, open) {
  const collapsed = collapsedSidebarWorkspaces;
  const expand = open === undefined ? collapsed.has(id) : open;
  if (expand) collapsed.delete(id); else collapsed.add(id);
  if (typeof switchWorkspace === "function") switchWorkspace(id);
  filterMeetings();
  syncMeetingSelection(true);
}

// The part of the page the list shows: the list box cut by the panel and the window.
function libraryVisibleBand(list) {
  const box = list.getBoundingClientRect();
  const panel = list.closest(".library-panel");
  const outer = panel ? panel.getBoundingClientRect() : box;
  const top = Math.max(box.top, outer.top, 0);
  const bottom = Math.min(box.bottom, outer.bottom, window.innerHeight);
  return bottom > top ? { top, bottom } : null;
}

function measureLibraryRowHeight(element) {
  const height = element.getBoundingClientRect().height;
  if (height > 0 && Math.abs(height - libraryRowHeight) > 0.5) {
    libraryRowHeight = height;
    return true;
  }
  return false;
}

// Draws, for every open group, the rows that fall inside the visible band (plus the margin) and
// stands padding in for the rest. Rows that stay in the window keep their elements.
function updateLibraryWindows() {
  cancelAnimationFrame(libraryWindowFrame);
  libraryWindowFrame = 0;
  const list = libraryListElement();
  const view = libraryView;
  if (!list || !view) return;
  const focused = document.activeElement;
  const focusedRow = focused && focused.closest ? focused.closest(".library-panel .meeting-row") : null;
  const measured = libraryPageDrawn;
  const band = measured ? libraryVisibleBand(list) : null;
  const drawn = new Map();
  let remeasure = false;
  const jumped = measured && Math.abs(list.scrollTop - libraryDrawnScrollTop) > LIBRARY_OVERSCAN_PX;
  const margin = jumped ? 0 : LIBRARY_OVERSCAN_PX;
  if (measured) libraryDrawnScrollTop = list.scrollTop;
  let budget = band ? Infinity : LIBRARY_FIRST_ROWS;
  // Each group's box first takes the room of all its rows (a new group skeleton has none yet, and a
  // group that grew is too short), so every group is read where its rows will be: otherwise each
  // group would seem to start in view and draw rows that the next pass throws away.
  if (band) for (const group of view.groups) sizeLibraryGroup(group, libraryRowHeight || 40);
  // Every group's place is read before anything is written, so drawing costs one layout, not one a
  // group (the rows drawn take exactly the room of the padding they replace).
  const tops = band ? view.groups.map((group) => (group.open && group.rows.length ? group.rowsElement.getBoundingClientRect().top : 0)) : [];
  view.groups.forEach((group, groupAt) => {
    const rowsElement = group.rowsElement;
    const count = group.rows.length;
    let from = 0;
    let to = 0;
    if (group.open && count) {
      const height = libraryRowHeight || 40;
      if (band) {
        const top = tops[groupAt];
        from = Math.max(0, Math.min(count, Math.floor((band.top - margin - top) / height)));
        to = Math.max(from, Math.min(count, Math.ceil((band.bottom + margin - top) / height)));
      } else {
        to = Math.min(count, budget);
        budget -= to;
      }
    }
    const wanted = [];
    for (let position = from; position < to; position += 1) {
      const item = group.rows[position];
      const existing = libraryRowElements.get(item.key);
      const keepRename = existing && pendingMeetingRename && pendingMeetingRename.key === item.key && existing.querySelector(LIBRARY_RENAME_FORM);
      let element = existing;
      if (!keepRename) {
        const markup = libraryRowMarkup(item.meeting, item.index);
        if (!existing || existing.libraryMarkup !== markup) {
          const holder = document.createElement("template");
          holder.innerHTML = markup;
          element = holder.content.firstElementChild;
          element.libraryMarkup = markup;
          decorateLibraryRow(element);
        }
      }
      wanted.push(element);
      drawn.set(item.key, element);
    }
    placeLibraryRows(rowsElement, wanted);
    if (measured && wanted.length && !libraryRowHeight) remeasure = measureLibraryRowHeight(wanted.find((row) => !row.querySelector(LIBRARY_RENAME_FORM)) || wanted[0]) || remeasure;
    rowsElement.libraryDrawn = { from, to };
    sizeLibraryGroup(group, libraryRowHeight || 40);
  });
  libraryRowElements = drawn;
  // A focused row scrolled out of the window hands its focus to the list, so the keys still work.
  if (focusedRow && !focusedRow.isConnected) list.focus({ preventScroll: true });
  if (remeasure) updateLibraryWindows();
  else if (jumped || !measured) scheduleLibraryWindows();
}

// Pads a group's rows box so that it is as tall as all its rows, with the rows it has drawn (from
// its last drawing, `libraryDrawn`) in their place.
function sizeLibraryGroup(group, height) {
  const box = group.rowsElement;
  const count = group.open ? group.rows.length : 0;
  const drawn = box.libraryDrawn || { from: 0, to: 0 };
  const from = Math.min(drawn.from, count);
  const to = Math.min(Math.max(drawn.to, from), count);
  const top = from ? `${from * height}px` : "";
  const bottom = count > to ? `${(count - to) * height}px` : "";
  if (box.style.paddingTop !== top) box.style.paddingTop = top;
  if (box.style.paddingBottom !== bottom) box.style.paddingBottom = bottom;
}

// Puts `wanted` into `box` in order, touching only what changed (moving a focused row would blur it).
function placeLibraryRows(box, wanted) {
  const keep = new Set(wanted);
  for (const child of Array.from(box.children)) {
    if (child.classList.contains("meeting-row") && !keep.has(child)) child.remove();
  }
  let cursor = box.querySelector(".meeting-row");
  for (const element of wanted) {
    if (element === cursor) {
      cursor = cursor.nextElementSibling;
      continue;
    }
    box.insertBefore(element, cursor);
  }
}

function scheduleLibraryWindows() {
  if (libraryWindowFrame) return;
  libraryWindowFrame = requestAnimationFrame(() => {
    libraryWindowFrame = 0;
    updateLibraryWindows();
  });
}

// Selection, the current mark and the check box of one drawn row.
function decorateLibraryRow(row) {
  const selected = meetingSelection.has(row.dataset.selectionKey);
  row.classList.toggle("is-selected", selected);
  row.setAttribute("aria-selected", String(selected));
  const box = row.querySelector(".meeting-row-check");
  if (box) {
    box.hidden = !meetingSelectionMode;
    box.checked = selected;
  }
  const currentId = activeView === "detail" && currentMeetingDetail ? String(currentMeetingDetail.id) : null;
  const current = currentId !== null && row.dataset.meetingId === currentId;
  row.classList.toggle("is-current", current);
  if (current) row.setAttribute("aria-current", "page"); else row.removeAttribute("aria-current");
}

// Scrolls the list so the row of `key` is in view, draws it and answers its element.
function revealLibraryRow(key) {
  const list = libraryListElement();
  const place = libraryPlace(key);
  if (!list || !place) return null;
  const height = libraryRowHeight || 40;
  const top = place.group.rowsElement.getBoundingClientRect().top + place.position * height;
  const band = libraryVisibleBand(list) || { top: list.getBoundingClientRect().top, bottom: list.getBoundingClientRect().bottom };
  if (top < band.top) list.scrollTop -= band.top - top;
  else if (top + height > band.bottom) list.scrollTop += top + height - band.bottom;
  updateLibraryWindows();
  return libraryRowElements.get(key) || null;
}

function focusLibraryRow(key) {
  const row = revealLibraryRow(key);
  if (!row) return null;
  row.focus({ preventScroll: true });
  libraryActiveKey = key;
  return row;
}

// Arrow keys, Home and End move through the rows of open groups, drawn or not.
function moveLibraryFocus(fromKey, key) {
  const keys = libraryVisibleKeys();
  if (!keys.length) return false;
  let at = fromKey === null ? -1 : keys.indexOf(fromKey);
  if (key === "Home") at = 0;
  else if (key === "End") at = keys.length - 1;
  else if (key === "ArrowDown") at = at < 0 ? 0 : Math.min(keys.length - 1, at + 1);
  else if (key === "ArrowUp") at = at < 0 ? 0 : Math.max(0, at - 1);
  else return false;
  return Boolean(focusLibraryRow(keys[at]));
}

function renderMeetingList() {
  renderHomeMeetings();
  const list = libraryListElement();
  const focused = document.activeElement;
  const focusedInList = Boolean(list && focused && list.contains(focused) && focused !== list);
  // The list may have moved under a rename: follow its row by key, drop it when the row is gone.
  if (pendingMeetingRename) {
    const at = uiData.meetings.findIndex((meeting, index) => meetingSelectionKey(meeting, index) === pendingMeetingRename.key);
    if (at < 0) pendingMeetingRename = null;
    editingMeetingIndex = at < 0 ? null : at;
  }
  renderSidebarMeetingTree();
  filterMeetings();
  syncMeetingSelection(true);
  scheduleMeetingsCacheWrite();
  markCurrentLibraryRow();
  // A row element that was put back (a rename form with its typed text) gets its focus back.
  if (focusedInList && focused.isConnected && document.activeElement !== focused) focused.focus({ preventScroll: true });
}

function markCurrentLibraryRow() {
  document.querySelectorAll(".library-panel .meeting-list .meeting-row").forEach(decorateLibraryRow);
}

// The cache is written once things settle (start-up applies the list more than once), with the
// fields a row needs and the newest meetings only: enough to fill the sidebar before the service
// answers (writing a whole big library would hold the page for a third of a second each time).
// Leaving the page writes a pending one at once.
const LIBRARY_CACHE_DELAY_MS = 1000;
const LIBRARY_CACHE_LIMIT = 500;
const LIBRARY_CACHE_FIELDS = ["id", "title", "createdAt", "durationMs", "statusCode", "workspaceId", "tags", "deleted",
  "isExample", "exampleLocale", "hasSummary", "speakerCount"];
let libraryCacheTimer = null;

function scheduleMeetingsCacheWrite() {
  if (!libraryBridge() || activeLibraryNav !== "all-meetings") return;
  clearTimeout(libraryCacheTimer);
  libraryCacheTimer = setTimeout(flushMeetingsCache, LIBRARY_CACHE_DELAY_MS);
}

function flushMeetingsCache() {
  if (libraryCacheTimer === null) return;
  clearTimeout(libraryCacheTimer);
  libraryCacheTimer = null;
  if (!libraryBridge() || activeLibraryNav !== "all-meetings") return;
  writeMeetingsCache(uiData.meetings.filter((meeting) => meeting && !meeting.deleted).slice(0, LIBRARY_CACHE_LIMIT).map((meeting) => {
    const slim = { tone: "violet", meta: "", status: {}, workspace: null };
    for (const field of LIBRARY_CACHE_FIELDS) slim[field] = meeting[field];
    return slim;
  }));
}

function syncBackendMeeting(record) {
  if (!record || record.id == null || record.id === "") return;
  const item = backendMeeting(record);
  const trash = activeLibraryNav === "recently-deleted";
  const visible = trash ? item.deleted : !item.deleted;
  const at = uiData.meetings.findIndex((meeting) => meeting.id === item.id);
  if (!visible) {
    if (at >= 0) uiData.meetings.splice(at, 1);
  } else if (at >= 0) {
    uiData.meetings[at] = item;
  } else {
    uiData.meetings.unshift(item);
  }
  renderMeetingList();
}

// Every wholesale replacement of the list counts, so pages still loading for an older list stop.
let libraryListGeneration = 0;

// The list is read page by page (never the whole library in one reply, which would hold back the
// service's other answers): the first page replaces the list at once, the rest follow.
async function refreshBackendMeetings(includeDeleted = activeLibraryNav === "recently-deleted") {
  const bridge = libraryBridge();
  if (!bridge) return false;
  const revision = ++meetingListRevision;
  const trash = Boolean(includeDeleted);
  const records = await bridge.meeting.list({ ...libraryListQuery(trash), limit: LIBRARY_PAGE_SIZE });
  if (revision !== meetingListRevision) return false;
  const items = (Array.isArray(records) ? records : []).map(backendMeeting);
  libraryListGeneration += 1;
  uiData.meetings = trash ? items.filter((item) => item.deleted) : items;
  renderMeetingList();
  if (items.length >= LIBRARY_PAGE_SIZE) {
    loadRemainingMeetings(items[items.length - 1], { trash }).catch((error) => showToast(error, null, "error"));
  }
  return true;
}

function libraryListQuery(trash) {
  return trash ? { deleted_only: true } : { include_deleted: false };
}

// The library source switch of the shell reloads through this name.
function reloadMeetingList(includeDeleted) {
  return refreshBackendMeetings(includeDeleted);
}

// The list of the start-up record or of "app.maintenance". A list marked incomplete
// (`meetings_complete` false) is the newest page: items older than its last one are kept, and at
// start-up the rest is read page by page with "meeting.list" {limit, cursor}.
const LIBRARY_PAGE_SIZE = 1000;

function applyLibraryList(records, complete, { loadRest = false } = {}) {
  if (!Array.isArray(records)) return;
  const items = records.map(backendMeeting);
  if (complete === false && items.length) {
    const last = items[items.length - 1];
    const ids = new Set(items.map((item) => item.id));
    const older = (meeting) => meeting.createdAt < last.createdAt || (meeting.createdAt === last.createdAt && meeting.id < last.id);
    uiData.meetings = items.concat(uiData.meetings.filter((meeting) => !ids.has(meeting.id) && !meeting.deleted && older(meeting)));
  } else {
    libraryListGeneration += 1;
    uiData.meetings = items;
  }
  if (complete === false && loadRest && items.length) loadRemainingMeetings(items[items.length - 1]).catch((error) => showToast(error, null, "error"));
}

// While the rest of the library arrives the list is redrawn at most this often, and after the last
// page: every redraw rebuilds the list's model of the whole library so far.
const LIBRARY_LOADING_REDRAW_MS = 1000;

async function loadRemainingMeetings(after, { trash = false } = {}) {
  const bridge = libraryBridge();
  if (!bridge) return;
  libraryListGeneration += 1;
  const generation = libraryListGeneration;
  let cursor = { created_at: after.createdAt, id: after.id };
  let drawnAt = performance.now();
  for (;;) {
    let records;
    try {
      records = await bridge.meeting.list({ ...libraryListQuery(trash), limit: LIBRARY_PAGE_SIZE, cursor });
    } catch (error) {
      // The pages read before a failure are shown.
      if (generation === libraryListGeneration) renderMeetingList();
      throw error;
    }
    if (generation !== libraryListGeneration || activeLibraryNav !== (trash ? "recently-deleted" : "all-meetings")) return;
    const page = (Array.isArray(records) ? records : []).map(backendMeeting);
    // A page holds meetings older than the cursor: only a listed meeting as old as that can repeat
    // one of them (none, unless one was synced meanwhile), so only those ids are collected, not a
    // set of the whole library for every page.
    const ids = new Set();
    for (const meeting of uiData.meetings) {
      if (meeting.createdAt < cursor.created_at || (meeting.createdAt === cursor.created_at && meeting.id <= cursor.id)) ids.add(meeting.id);
    }
    uiData.meetings = uiData.meetings.concat(ids.size ? page.filter((item) => !ids.has(item.id)) : page);
    const done = page.length < LIBRARY_PAGE_SIZE;
    if (done || performance.now() - drawnAt >= LIBRARY_LOADING_REDRAW_MS) {
      renderMeetingList();
      drawnAt = performance.now();
    }
    if (done) return;
    const last = page[page.length - 1];
    cursor = { created_at: last.createdAt, id: last.id };
  }
}

// ---------------------------------------------------------------------------------------------
// Selection and the batch toolbar

function libraryBatchToolbar() {
  let toolbar = document.querySelector(".library-panel .batch-toolbar");
  if (toolbar) return toolbar;
  const list = libraryListElement();
  if (!list) return null;
  toolbar = document.createElement("div");
  toolbar.className = "batch-toolbar";
  toolbar.hidden = true;
  list.before(toolbar);
  return toolbar;
}

function renderBatchToolbar(visibleKeys) {
  const toolbar = libraryBatchToolbar();
  if (!toolbar) return;
  toolbar.hidden = !meetingSelectionMode;
  const trash = activeLibraryNav === "recently-deleted";
  const chosen = visibleKeys.filter((key) => meetingSelection.has(key)).length;
  const all = visibleKeys.length > 0 && chosen === visibleKeys.length;
  const none = chosen === 0;
  const disabled = none || libraryBatchRunning ? " disabled" : "";
  const busy = libraryBatchRunning ? " disabled" : "";
  toolbar.innerHTML = `<label class="batch-select-all"><input type="checkbox" data-batch="select-all"${all ? " checked" : ""}${busy}>`
    + `<span>${escapeHtml(t(all ? "取消全选" : "全选"))}</span></label>`
    + `<span class="batch-count">${chosen} / ${visibleKeys.length}</span>`
    + (trash ? `<button type="button" class="text-button" data-batch="restore"${disabled}>${escapeHtml(t("恢复"))}</button>` : "")
    + (trash ? "" : `<button type="button" class="text-button" data-batch="export"${disabled}>${escapeHtml(t("导出"))}</button>`)
    + `<button type="button" class="text-button is-danger" data-batch="delete"${disabled}>${escapeHtml(trash ? MurlexI18n.trashCopy(locale).purge : t("删除"))}</button>`
    + `<button type="button" class="text-button" data-batch="cancel"${busy}>${escapeHtml(t("取消"))}</button>`;
  const box = toolbar.querySelector("[data-batch='select-all']");
  box.indeterminate = !all && !none;
  // A batch export that runs keeps its progress on the export button.
  if (typeof showBatchExportProgress === "function") showBatchExportProgress(toolbar);
}

function syncMeetingSelection(redrawToolbar = true) {
  const keys = libraryVisibleKeys();
  if (meetingSelection.size) {
    const shown = new Set(keys);
    for (const key of Array.from(meetingSelection)) if (!shown.has(key)) meetingSelection.delete(key);
  }
  if (meetingSelection.size) meetingSelectionMode = true;
  for (const row of document.querySelectorAll(".library-panel .meeting-list .meeting-row")) {
    const selected = meetingSelection.has(row.dataset.selectionKey);
    row.classList.toggle("is-selected", selected);
    row.setAttribute("aria-selected", String(selected));
    const box = row.querySelector(".meeting-row-check");
    if (box) {
      box.hidden = !meetingSelectionMode;
      box.checked = selected;
    }
  }
  document.querySelector(".library-panel")?.classList.toggle("is-selecting", meetingSelectionMode);
  // The row style shows the check boxes by the list's mark.
  libraryListElement()?.classList.toggle("is-selecting", meetingSelectionMode);
  const toggle = document.getElementById("meeting-selection-toggle");
  if (toggle) {
    toggle.textContent = t(meetingSelectionMode ? "退出选择" : "选择会议");
    toggle.setAttribute("aria-pressed", String(meetingSelectionMode));
  }
  if (redrawToolbar) renderBatchToolbar(keys);
}

function selectedMeetings() {
  return uiData.meetings.filter((meeting, index) => meetingSelection.has(meetingSelectionKey(meeting, index)));
}

function clearMeetingSelection() {
  meetingSelection.clear();
  meetingSelectionMode = false;
  librarySelectionAnchor = null;
  syncMeetingSelection(true);
}

function toggleMeetingRowSelection(row) {
  const key = row.dataset.selectionKey;
  if (meetingSelection.has(key)) meetingSelection.delete(key); else meetingSelection.add(key);
  meetingSelectionMode = true;
  librarySelectionAnchor = key;
  syncMeetingSelection(true);
}

// Shift-click: every row from the anchor (the last row toggled) to this one, in list order, drawn
// or not, joins the selection.
function selectLibraryRange(row) {
  const keys = libraryVisibleKeys();
  const to = keys.indexOf(row.dataset.selectionKey);
  const from = librarySelectionAnchor === null ? -1 : keys.indexOf(librarySelectionAnchor);
  if (to < 0) return;
  if (from < 0) {
    toggleMeetingRowSelection(row);
    return;
  }
  for (let at = Math.min(from, to); at <= Math.max(from, to); at += 1) meetingSelection.add(keys[at]);
  meetingSelectionMode = true;
  syncMeetingSelection(true);
}

// ---------------------------------------------------------------------------------------------
// Floating placement and the row menu

function floatingPlacementBox(placement, ref, width, height) {
  const gap = 4;
  switch (placement) {
    case "bottom-start": return { left: ref.left, top: ref.bottom + gap };
    case "top-start": return { left: ref.left, top: ref.top - gap - height };
    case "bottom-end": return { left: ref.right - width, top: ref.bottom + gap };
    case "top-end": return { left: ref.right - width, top: ref.top - gap - height };
    case "right-center": return { left: ref.right, top: ref.top + (ref.bottom - ref.top - height) / 2 };
    case "right-start": return { left: ref.right, top: ref.top };
    case "right-end": return { left: ref.right, top: ref.bottom - height };
    case "left-start": return { left: ref.left - width, top: ref.top };
    case "left-end": return { left: ref.left - width, top: ref.bottom - height };
    default: return { left: ref.right, top: ref.top };
  }
}

function positionFloating(element, reference, order = ["right-start", "left-start", "right-end", "left-end"]) {
  if (!element || !reference) return null;
  if (reference instanceof Element) {
    for (let node = reference; node && node.nodeType === 1; node = node.parentElement) {
      if (typeof node.getAnimations === "function") node.getAnimations().forEach((animation) => { try { animation.finish(); } catch (_) { /* endless */ } });
    }
  }
  const ref = reference instanceof Element ? reference.getBoundingClientRect() : reference;
  element.style.position = "fixed";
  const width = element.offsetWidth;
  const height = element.offsetHeight;
  const fits = (box) => box.left >= 8 && box.top >= 8 && box.left + width <= window.innerWidth - 8 && box.top + height <= window.innerHeight - 8;
  const candidates = order.map((placement) => ({ placement, ...floatingPlacementBox(placement, ref, width, height) }));
  const chosen = candidates.find(fits) || candidates[0];
  const left = Math.max(8, Math.min(chosen.left, window.innerWidth - width - 8));
  const top = Math.max(8, Math.min(chosen.top, window.innerHeight - height - 8));
  element.style.left = `${Math.round(left)}px`;
  element.style.top = `${Math.round(top)}px`;
  return { placement: chosen.placement, left, top };
}

function positionMeetingMenu(menu, toggle, leftwards = false) {
  const panel = document.querySelector(".library-panel");
  const box = toggle.getBoundingClientRect();
  const panelRight = panel ? panel.getBoundingClientRect().right : box.right;
  const reference = { left: box.left - 8, right: panelRight + 8, top: box.top - 5, bottom: box.bottom + 5 };
  menu.style.maxHeight = `${window.innerHeight - 16}px`;
  const order = leftwards ? ["left-start", "left-end", "right-start", "right-end"] : ["right-start", "right-end", "left-start", "left-end"];
  const placed = positionFloating(menu, reference, order);
  menu.classList.toggle("opens-up", Boolean(placed) && placed.top < box.top - 5);
  if (typeof positionWorkspaceAssignMenu === "function") positionWorkspaceAssignMenu();
}

function toggleMeetingMenu(toggle) {
  const row = toggle.closest(".meeting-row");
  const index = row ? Number(row.dataset.index) : NaN;
  const wasOpen = libraryOpenMenu && libraryOpenMenu.index === index;
  closeMeetingMenus(true);
  if (wasOpen) return;
  const meeting = Number.isInteger(index) ? uiData.meetings[index] : null;
  if (!meeting) return;
  // One menu, built for the row when it opens, above the list where no scroll box clips it.
  const holder = document.createElement("template");
  holder.innerHTML = renderNavigationMeetingMenu(localizeMeeting(meeting), index);
  const menu = holder.content.firstElementChild;
  menu.classList.add("meeting-menu");
  menu.hidden = false;
  if (typeof showWorkspaceAssignMenu !== "function") menu.querySelector("[data-meeting-action='move']")?.remove();
  document.body.append(menu);
  toggle.setAttribute("aria-expanded", "true");
  libraryOpenMenu = { menu, toggle, index };
  positionMeetingMenu(menu, toggle);
  MurlexMotion.enter(menu, "content");
  menu.addEventListener("click", (event) => {
    const item = event.target.closest("[data-meeting-action]");
    if (item) runMeetingRowAction(item.dataset.meetingAction, index, toggle, item);
  });
}

function closeMeetingMenus(immediately = false) {
  if (typeof closeWorkspaceAssignMenu === "function") closeWorkspaceAssignMenu();
  document.querySelectorAll("[data-meeting-menu][aria-expanded='true']").forEach((toggle) => toggle.setAttribute("aria-expanded", "false"));
  const state = libraryOpenMenu;
  libraryOpenMenu = null;
  if (!state) return;
  if (immediately) state.menu.remove();
  else MurlexMotion.leave(state.menu, () => state.menu.remove());
}

function repositionLibraryMenus() {
  if (libraryOpenMenu && libraryOpenMenu.toggle.isConnected) positionMeetingMenu(libraryOpenMenu.menu, libraryOpenMenu.toggle);
  else if (libraryOpenMenu) closeMeetingMenus(true);
}

// ---------------------------------------------------------------------------------------------
// Confirmations (the settings framework's when present)

function confirmLibraryAction(title, detail, action, anchor, subject) {
  if (typeof openConfirmation === "function") {
    openConfirmation(title, detail, action, anchor, subject);
    return;
  }
  document.querySelector(".library-confirmation")?.remove();
  const dialog = document.createElement("div");
  dialog.className = "library-confirmation modal-backdrop";
  dialog.setAttribute("role", "dialog");
  dialog.setAttribute("aria-modal", "true");
  dialog.innerHTML = `<div class="modal-panel"><h2></h2>${subject ? '<p class="library-confirmation-subject"></p>' : ""}<p class="library-confirmation-detail"></p>`
    + `<div class="ui-dialog-actions"><button type="button" class="secondary" data-confirm="cancel">${escapeHtml(t("取消"))}</button>`
    + `<button type="button" class="primary-action is-danger" data-confirm="ok"></button></div></div>`;
  dialog.querySelector("h2").textContent = title;
  if (subject) dialog.querySelector(".library-confirmation-subject").textContent = subject;
  dialog.querySelector(".library-confirmation-detail").textContent = detail;
  dialog.querySelector("[data-confirm='ok']").textContent = title === t("删除工作区") ? t("确认") : title;
  const close = () => { dialog.remove(); if (anchor && anchor.isConnected) anchor.focus({ preventScroll: true }); };
  dialog.addEventListener("click", (event) => {
    const choice = event.target.closest("[data-confirm]");
    if (!choice) return;
    close();
    if (choice.dataset.confirm === "ok") action();
  });
  dialog.addEventListener("keydown", (event) => { if (event.key === "Escape") { event.stopPropagation(); close(); } });
  document.body.append(dialog);
  dialog.querySelector("[data-confirm='cancel']").focus();
}

function closeLibraryConfirmations() {
  document.querySelector(".library-confirmation")?.remove();
}

function meetingDeletionConsequence(meetings, permanently) {
  if (permanently) return t("此操作无法撤销。");
  const parts = [];
  if (meetings.some((meeting) => !meeting.isExample)) parts.push(t("会议将移到最近删除，可在那里恢复。"));
  if (meetings.some((meeting) => meeting.isExample)) parts.push(t("示例会议及其录音将被永久删除，无法恢复。"));
  return parts.join(" ");
}

// ---------------------------------------------------------------------------------------------
// Row actions

function runMeetingRowAction(action, index, toggle, item) {
  const meeting = uiData.meetings[index];
  if (!meeting) return;
  if (action === "move") {
    showWorkspaceAssignMenu(index, libraryOpenMenu ? libraryOpenMenu.menu.getBoundingClientRect() : toggle.getBoundingClientRect());
    return;
  }
  closeMeetingMenus(action !== "rename");
  if (action === "rename") startMeetingRename(index);
  else if (action === "open-folder") openMeetingFolder(meeting);
  else if (action === "export") exportMeetingTranscript(meeting);
  else if (action === "delete") {
    confirmLibraryAction(t("删除"), meetingDeletionConsequence([meeting], false), async () => {
      try {
        await mutateMeetings("delete", [meeting]);
        showToast(t(meeting.isExample ? "示例会议及录音已删除" : "会议已移到最近删除"), null, "success");
      } catch (error) {
        showToast(error, null, "error");
      }
    }, toggle, meeting.title);
  } else if (action === "restore") {
    mutateMeetings("restore", [meeting]).then(() => showToast(t("恢复"), null, "success"), (error) => showToast(error, null, "error"));
  } else if (action === "purge") {
    const title = MurlexI18n.trashCopy(locale).purge;
    confirmLibraryAction(title, t("此操作无法撤销。"), async () => {
      try {
        await mutateMeetings("purge", [meeting]);
        showToast(title, null, "success");
      } catch (error) {
        showToast(error, null, "error");
      }
    }, toggle, meeting.title);
  }
}

function meetingRenameRow() {
  if (!pendingMeetingRename) return null;
  return document.querySelector(`.library-panel .meeting-row[data-selection-key="${CSS.escape(pendingMeetingRename.key)}"]`);
}

function startMeetingRename(index) {
  const meeting = uiData.meetings[index];
  if (!meeting) return;
  const key = meetingSelectionKey(meeting, index);
  if (pendingMeetingRename && pendingMeetingRename.key !== key) {
    const form = meetingRenameRow()?.querySelector(LIBRARY_RENAME_FORM);
    const typed = form ? form.elements.title.value : pendingMeetingRename.title;
    const original = uiData.meetings[editingMeetingIndex]?.title ?? "";
    if (pendingMeetingRename.saving || typed !== original) {
      const other = uiData.meetings[editingMeetingIndex];
      if (other) collapsedSidebarWorkspaces.delete(other.workspaceId || "");
      filterMeetings();
      const field = revealLibraryRow(pendingMeetingRename.key)?.querySelector("input[name='title']");
      field?.scrollIntoView({ block: "nearest" });
      field?.focus();
      showToast(t(pendingMeetingRename.saving ? "正在保存…" : "已修改 · 未保存"), null, "info");
      return;
    }
  }
  pendingMeetingRename = { key, title: meeting.title, saving: false, error: "" };
  editingMeetingIndex = index;
  renderMeetingList();
  const field = revealLibraryRow(key)?.querySelector("input[name='title']");
  if (field) {
    field.focus();
    field.select();
  }
}

function cancelMeetingRename() {
  const row = meetingRenameRow();
  const hadFocus = Boolean(row && row.contains(document.activeElement));
  const key = pendingMeetingRename ? pendingMeetingRename.key : null;
  pendingMeetingRename = null;
  editingMeetingIndex = null;
  renderMeetingList();
  if (hadFocus && key !== null) document.querySelector(`.library-panel .meeting-row[data-selection-key="${CSS.escape(key)}"]`)?.focus();
}

function setMeetingRenameFormState(form) {
  const rename = pendingMeetingRename;
  if (!form || !rename) return;
  form.querySelectorAll("input, button").forEach((control) => { control.disabled = rename.saving; });
  const status = form.querySelector(".meeting-rename-status");
  if (status) status.textContent = rename.saving ? t("正在保存…") : rename.error ? `${t("重命名失败，已保留你的修改")} · ${rename.error}` : "";
}

async function saveMeetingRename(form) {
  const rename = pendingMeetingRename;
  if (!rename || rename.saving) return;
  const index = editingMeetingIndex;
  const meeting = uiData.meetings[index];
  const field = form.elements.title;
  const title = field.value.trim();
  rename.title = field.value;
  if (!title) {
    field.setAttribute("aria-invalid", "true");
    const status = form.querySelector(".meeting-rename-status");
    if (status) status.textContent = t("会议标题不能为空");
    field.focus();
    return;
  }
  field.removeAttribute("aria-invalid");
  if (!meeting || title === meeting.title) {
    cancelMeetingRename();
    return;
  }
  rename.saving = true;
  rename.error = "";
  setMeetingRenameFormState(form);
  try {
    await libraryBridge().meeting.update({ meeting_id: meeting.id, updates: { title } });
  } catch (error) {
    rename.saving = false;
    rename.error = userFacingError(error);
    setMeetingRenameFormState(meetingRenameRow()?.querySelector(LIBRARY_RENAME_FORM) || form);
    return;
  }
  meeting.title = title;
  applyRenamedTitle(meeting.id, title);
  const row = meetingRenameRow();
  const focusInside = !document.activeElement || document.activeElement === document.body || (row && row.contains(document.activeElement));
  pendingMeetingRename = null;
  editingMeetingIndex = null;
  renderMeetingList();
  if (focusInside) document.querySelector(`.library-panel .meeting-row[data-meeting-id="${CSS.escape(meeting.id)}"]`)?.focus();
}

function applyRenamedTitle(meetingId, title) {
  if (currentMeetingDetail && String(currentMeetingDetail.id) === meetingId) {
    currentMeetingDetail.title = title;
    document.querySelectorAll("#detail-view .detail-title, #mini-playback .mini-playback-title").forEach((node) => { node.textContent = title; });
  }
  const client = window.murlexClient;
  if (meetingActive && client && String(client.liveMeetingId()) === meetingId) {
    document.querySelectorAll("#live-view .live-title, #mini-meeting .mini-meeting-title").forEach((node) => { node.textContent = title; });
    if (client.state.meeting) client.state.meeting.title = title;
    if (typeof scheduleDesktopPublish === "function") scheduleDesktopPublish();
  }
}

async function openMeetingFolder(meeting) {
  try {
    const record = await libraryBridge().meeting.get({ meeting_id: meeting.id });
    const playback = record && record.audio && record.audio.playback ? record.audio.playback : {};
    const file = playback.mix || playback.mic || playback.system;
    if (!file) {
      showToast(t("找不到录音文件"), null, "error");
      return;
    }
    await libraryBridge().showItem(file);
  } catch (error) {
    showToast(error, null, "error");
  }
}

async function exportMeetingTranscript(meeting) {
  try {
    const written = await libraryBridge().meeting.export({
      meeting_id: meeting.id, content: "transcript", format: "md", filename_prefix: `[${t("字幕")}]`,
    });
    if (written) presentToast(t("已导出“{title}”").replaceAll("{title}", meeting.title), null, "success");
  } catch (error) {
    showToast(error, null, "error");
  }
}

// ---------------------------------------------------------------------------------------------
// Mutations

async function mutateMeetings(action, meetings) {
  const channel = { delete: "delete", restore: "restore", purge: "purge" }[action];
  if (!channel) throw new Error(`unknown action ${action}`);
  const bridge = libraryBridge();
  const results = [];
  const done = new Set();
  for (const meeting of meetings) {
    if (!meeting || !meeting.id || done.has(meeting.id)) continue;
    done.add(meeting.id);
    try {
      const reply = await bridge.meeting[channel]({ meeting_id: meeting.id });
      if (action === "restore" && reply && reply.workspace && typeof adoptWorkspace === "function") adoptWorkspace(reply.workspace);
      results.push({ meeting_id: meeting.id, completed: true });
    } catch (error) {
      results.push({ meeting_id: meeting.id, error: userFacingError(error) });
    }
  }
  const completed = new Set(results.filter((result) => result.completed).map((result) => result.meeting_id));
  const failed = results.filter((result) => result.error);
  uiData.meetings = uiData.meetings.filter((meeting) => !completed.has(meeting.id));
  if (completed.size) scheduleLibraryMetrics();
  meetingSelection.clear();
  meetingSelectionMode = false;
  if (failed.length) {
    meetingSelectionMode = true;
    for (const result of failed) meetingSelection.add(result.meeting_id);
  }
  renderMeetingList();
  if (failed.length) {
    const error = new Error(failed.map((result) => result.error).join("; "));
    error.results = results;
    throw error;
  }
  return results;
}

function combineLibraryResults(earlier, meetings, latest) {
  const ids = new Set(meetings.map((meeting) => meeting.id));
  return [...(earlier || []).filter((result) => !ids.has(result.meeting_id)), ...latest];
}

async function runBatchMutation(action, meetings, earlier = null, allMeetings = null) {
  if (libraryBatchRunning) return false;
  libraryBatchRunning = true;
  const everyone = allMeetings || meetings.slice();
  syncMeetingSelection(true);
  try {
    const results = await mutateMeetings(action, meetings);
    if (earlier) showLibraryResults(everyone, combineLibraryResults(earlier, meetings, results), action, null);
    return results;
  } catch (error) {
    if (!Array.isArray(error.results)) throw error;
    const combined = combineLibraryResults(earlier, meetings, error.results);
    const failedIds = new Set(error.results.filter((result) => result.error).map((result) => result.meeting_id));
    const retryMeetings = everyone.filter((meeting) => failedIds.has(meeting.id));
    showLibraryResults(everyone, combined, action, () => runBatchMutation(action, retryMeetings, combined, everyone));
    return false;
  } finally {
    libraryBatchRunning = false;
    syncMeetingSelection(true);
  }
}

// The export page's results dialog when present; a small one of our own otherwise.
function showLibraryResults(meetings, results, action, retry) {
  if (typeof showBatchResults === "function") {
    showBatchResults(meetings, results, action, retry);
    return;
  }
  document.querySelector(".library-results")?.remove();
  const byId = new Map(results.map((result) => [result.meeting_id, result]));
  const dialog = document.createElement("div");
  dialog.className = "library-results modal-backdrop";
  dialog.setAttribute("role", "dialog");
  dialog.setAttribute("aria-modal", "true");
  const lines = meetings.map((meeting) => {
    const result = byId.get(meeting.id);
    const state = !result ? t("结果未确认") : result.error ? `${t("操作失败")} · ${result.error}` : result.completed || result.path ? t("已完成") : t("结果未确认");
    return `<li class="library-result${result && result.error ? " is-failed" : ""}"><span class="library-result-title">${escapeHtml(meeting.title)}</span>`
      + `<span class="library-result-state">${escapeHtml(state)}</span></li>`;
  }).join("");
  const completed = results.filter((result) => result.completed || result.path).length;
  dialog.innerHTML = `<div class="modal-panel"><h2>${escapeHtml(t("结果"))}</h2><ul class="library-result-list">${lines}</ul>`
    + `<p class="library-result-footer">${escapeHtml(t("已完成"))} ${completed} / ${meetings.length}</p><div class="ui-dialog-actions">`
    + (retry && results.some((result) => result.error) ? `<button type="button" class="secondary" data-results="retry">${escapeHtml(t("重试失败项"))}</button>` : "")
    + `<button type="button" class="primary-action" data-results="close">${escapeHtml(t("关闭"))}</button></div></div>`;
  dialog.addEventListener("click", async (event) => {
    const button = event.target.closest("[data-results]");
    if (!button) return;
    if (button.dataset.results === "close") { dialog.remove(); return; }
    button.disabled = true;
    dialog.remove();
    await retry();
  });
  document.body.append(dialog);
  dialog.querySelector("[data-results='close']").focus();
}

async function runLibraryBatchButton(action, button) {
  const trash = activeLibraryNav === "recently-deleted";
  try {
    if (action === "cancel") {
      clearMeetingSelection();
    } else if (action === "select-all") {
      const keys = libraryVisibleKeys();
      const all = keys.length > 0 && keys.every((key) => meetingSelection.has(key));
      meetingSelection = all ? new Set() : new Set(keys);
      meetingSelectionMode = true;
      syncMeetingSelection(true);
    } else if (action === "restore") {
      const done = await runBatchMutation("restore", selectedMeetings());
      if (done) showToast(t("恢复"), null, "success");
    } else if (action === "export") {
      if (typeof openBatchExport === "function") openBatchExport();
    } else if (action === "delete") {
      const chosen = selectedMeetings();
      if (!chosen.length) return;
      const title = trash ? MurlexI18n.trashCopy(locale).purge : t("删除");
      const detail = [MurlexI18n.selectionOverview(locale, chosen.length), ...chosen.map((meeting) => `「${meeting.title}」`),
        meetingDeletionConsequence(chosen, trash)].join("\n");
      confirmLibraryAction(title, detail, async () => {
        try {
          await runBatchMutation(trash ? "purge" : "delete", chosen);
        } catch (error) {
          refreshBackendMeetings().catch(() => {});
          showToast(error, null, "error");
        }
      }, button, "");
    }
  } catch (error) {
    refreshBackendMeetings().catch(() => {});
    showToast(error, null, "error");
  }
}

// ---------------------------------------------------------------------------------------------
// Opening a meeting

function libraryDetailBeingEdited() {
  const detail = uiData.detail || {};
  return Boolean(detail.notesEditing || detail.summaryEditing);
}

async function openMeetingRow(row, meetingId, documentTab = null) {
  const id = String(meetingId);
  // The meeting being recorded has no saved detail yet: its row leads back to the live view.
  if (isLiveMeeting(id)) {
    await showView("live");
    return true;
  }
  const other = !currentMeetingDetail || String(currentMeetingDetail.id) !== id;
  if (libraryDetailBeingEdited() && (documentTab || other)) {
    showToast(t("请先保存或取消当前的编辑"), null, "info");
    return false;
  }
  if (other) {
    if (typeof settleCorrectionDraft === "function" && (await settleCorrectionDraft()) === false) return false;
    if (typeof closeModal === "function") closeModal();
  }
  if (meetingActive && activeView === "live" && typeof minimizeMeeting === "function") minimizeMeeting();
  const bridge = libraryBridge();
  if (!bridge) {
    await showView("detail");
    return true;
  }
  const revision = ++meetingListRevision;
  const transition = pageTransitionRevision;
  if (row) row.style.opacity = "0.6";
  let record;
  try {
    record = await bridge.meeting.get({ meeting_id: id });
  } catch (error) {
    if (row) row.style.opacity = "";
    if (revision === meetingListRevision) showToast(error, null, "error");
    return false;
  }
  if (row) row.style.opacity = "";
  if (revision !== meetingListRevision || transition !== pageTransitionRevision) return false;
  if (window.murlexClient) window.murlexClient.state.selectedMeetingId = id;
  const wasDetail = activeView === "detail";
  applyBackendDetail(record);
  detailActiveTab = documentTab || (wasDetail ? "summary" : detailActiveTab);
  await showView("detail");
  markCurrentLibraryRow();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Search

function highlightSearchMatch(text, query) {
  const value = String(text ?? "");
  const needle = String(query ?? "").trim();
  if (!needle) return escapeHtml(value);
  let out = "";
  let from = 0;
  for (const [start, end] of textMatchRanges(value, needle, { ignoreCase: true })) {
    out += `${escapeHtml(value.slice(from, start))}<mark>${escapeHtml(value.slice(start, end))}</mark>`;
    from = end;
  }
  return out + escapeHtml(value.slice(from));
}

function librarySearchField() { return document.getElementById("meeting-search"); }
function librarySearchResults() { return document.getElementById("search-results"); }

function closeMeetingSearchResults() {
  meetingSearchRevision += 1;
  clearTimeout(meetingSearchTimer);
  const results = librarySearchResults();
  if (results) results.hidden = true;
  librarySearchField()?.setAttribute("aria-expanded", "false");
}

// Focus that returns to the field after closing the pop-up must not search (and reopen it) again.
let librarySearchFocusQuiet = false;
function focusSearchFieldQuietly() {
  librarySearchFocusQuiet = true;
  try { librarySearchField()?.focus(); } finally { librarySearchFocusQuiet = false; }
}

function onMeetingSearchInput() {
  meetingSearchRevision += 1;
  const field = librarySearchField();
  const clear = document.querySelector(".library-search-clear");
  if (clear) clear.hidden = !(field && field.value.trim());
  clearTimeout(meetingSearchTimer);
  meetingSearchTimer = setTimeout(runMeetingSearch, LIBRARY_SEARCH_DELAY_MS);
}

async function runMeetingSearch() {
  clearTimeout(meetingSearchTimer);
  const field = librarySearchField();
  const query = field ? field.value.trim() : "";
  if (!query) {
    closeMeetingSearchResults();
    return;
  }
  const bridge = libraryBridge();
  if (!bridge) return;
  const revision = ++meetingSearchRevision;
  let matches;
  try {
    matches = await bridge.meeting.search({ query });
  } catch (error) {
    if (revision !== meetingSearchRevision) return;
    closeMeetingSearchResults();
    showToast(error, null, "error");
    return;
  }
  if (revision !== meetingSearchRevision) return;
  renderMeetingSearchResults(query, Array.isArray(matches) ? matches : []);
}

function renderMeetingSearchResults(query, matches) {
  const results = librarySearchResults();
  if (!results) return;
  if (!matches.length) {
    results.innerHTML = `<p class="search-empty">${escapeHtml(t("没有匹配的会议"))}</p>`;
  } else {
    const dayFormat = libraryDateFormat("day");
    results.innerHTML = `<div class="search-header"><span class="search-query">${escapeHtml(query)}</span>`
      + `<span class="search-count">${escapeHtml(tn("{count} 个结果", matches.length))}</span></div>`
      + `<div class="search-options" role="listbox">${matches.map((match) => {
        const created = new Date(match.created_at ?? match.createdAt ?? "");
        const duration = Number(match.duration_ms ?? match.durationMs) || 0;
        const line = [Number.isNaN(created.getTime()) ? "" : dayFormat.format(created),
          duration > 0 ? `${Math.round(duration / 60000)} ${t("分钟")}` : ""].filter(Boolean).join(" · ");
        const snippet = Array.isArray(match.snippets) && match.snippets.length ? match.snippets[0] : null;
        const snippetMarkup = snippet
          ? `${snippet.speaker_name ? `<span class="search-speaker">${highlightSearchMatch(snippet.speaker_name, query)}</span> ` : ""}`
            + `<span class="search-snippet-text">${highlightSearchMatch(snippet.text, snippet.matched_term || query)}</span>`
          : `<span class="search-title-match">${escapeHtml(t("标题匹配"))}</span>`;
        return `<button type="button" class="search-option" role="option" data-search-meeting="${escapeHtml(String(match.id ?? ""))}" title="${escapeHtml(String(match.title ?? ""))}">`
          + `<span class="search-option-title">${highlightSearchMatch(match.title, query)}</span>`
          + `<span class="search-option-meta">${escapeHtml(line)}</span><span class="search-snippet">${snippetMarkup}</span></button>`;
      }).join("")}</div>`;
  }
  results.hidden = false;
  librarySearchField()?.setAttribute("aria-expanded", "true");
  const box = document.querySelector(".library-search")?.getBoundingClientRect();
  results.classList.toggle("opens-up", Boolean(box) && box.bottom + results.offsetHeight + 8 > window.innerHeight && box.top > results.offsetHeight + 8);
}

function chooseMeetingSearchResult(button) {
  const id = button.dataset.searchMeeting;
  closeMeetingSearchResults();
  const field = librarySearchField();
  if (field) field.value = "";
  const clear = document.querySelector(".library-search-clear");
  if (clear) clear.hidden = true;
  if (id) openMeetingRow(document.querySelector(`.library-panel .meeting-row[data-meeting-id="${CSS.escape(id)}"]`), id);
}

// ---------------------------------------------------------------------------------------------
// Home: recent meetings and the totals strip

function libraryDayKey(value) {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? "" : `${date.getFullYear()}-${date.getMonth()}-${date.getDate()}`;
}

// The `count` newest of `items` by `time`, newest first, in one pass (the list may be long); equal
// times keep list order.
// The `count` newest of `items` (those `keep` accepts), newest first.
function newestMeetings(items, count, time, keep = null) {
  const best = [];
  for (const item of items) {
    if (keep && !keep(item)) continue;
    const value = time(item);
    if (best.length === count && value <= best[best.length - 1].value) continue;
    let at = best.length;
    while (at > 0 && best[at - 1].value < value) at -= 1;
    best.splice(at, 0, { item, value });
    if (best.length > count) best.pop();
  }
  return best.map((entry) => entry.item);
}

function renderHomeMeetings() {
  const panel = document.querySelector("#home-view .recent-meetings");
  const heading = document.querySelector("#home-view .section-title");
  if (!panel) return;
  const trash = activeLibraryNav === "recently-deleted";
  const time = (meeting) => { const value = Date.parse(meeting.createdAt); return Number.isNaN(value) ? 0 : value; };
  const shown = (meeting) => meeting.id && meetingShownInLocale(meeting) && Boolean(meeting.deleted) === trash;
  const items = trash ? uiData.meetings.filter(shown) : newestMeetings(uiData.meetings, 5, time, shown);
  const dayFormat = libraryDateFormat("day");
  let previousDay = null;
  const rows = items.map((meeting) => {
    const day = libraryDayKey(meeting.createdAt);
    const date = day && day !== previousDay ? dayFormat.format(new Date(meeting.createdAt)) : "";
    previousDay = day;
    const workspaceName = typeof getWorkspaceName === "function" ? getWorkspaceName(meeting.workspaceId) : "";
    const context = [workspaceName, meeting.durationMs > 0 ? `${Math.ceil(meeting.durationMs / 60000)} ${t("分钟")}` : ""].filter(Boolean).join(" · ");
    const body = `<span class="recent-date">${escapeHtml(date)}</span><span class="recent-title">${escapeHtml(meeting.title)}</span>`
      + `<span class="recent-context">${escapeHtml(context)}</span>`;
    if (trash) {
      return `<div class="recent-meeting is-deleted" data-meeting-id="${escapeHtml(meeting.id)}">${body}`
        + `<button type="button" class="text-button" data-recent-restore="${escapeHtml(meeting.id)}">${escapeHtml(t("恢复"))}</button></div>`;
    }
    return `<button type="button" class="recent-meeting" data-recent-open="${escapeHtml(meeting.id)}"${isLiveMeeting(meeting.id) ? " data-recent-live" : ""}>${body}</button>`;
  });
  if (heading) heading.textContent = t(trash ? "最近删除" : "最近会议");
  const hide = !trash && rows.length === 0;
  panel.hidden = hide;
  if (heading) heading.hidden = hide;
  const markup = rows.length ? rows.join("") : (trash ? `<p class="empty-state">${escapeHtml(t("暂无会议"))}</p>` : "");
  if (markup !== libraryHomeMarkup) {
    panel.innerHTML = markup;
    libraryHomeMarkup = markup;
  }
}

function scheduleLibraryMetrics() {
  const bridge = libraryBridge();
  if (!bridge || !bridge.metrics || typeof bridge.metrics.record !== "function") return;
  clearTimeout(libraryTotalsTimer);
  const revision = ++libraryTotalsRevision;
  libraryTotalsTimer = setTimeout(async () => {
    try {
      const totals = await bridge.metrics.record({});
      if (revision !== libraryTotalsRevision) return;
      libraryTotals = totals && typeof totals === "object" ? totals : null;
      renderLibraryTotals();
    } catch (error) {
      console.warn("library totals failed", error);
    }
  }, LIBRARY_TOTALS_DELAY_MS);
}

function scheduleLibraryTotals() {
  scheduleLibraryMetrics();
}

function renderLibraryTotals() {
  const strip = document.querySelector(".library-totals");
  if (!strip) return;
  if (!libraryTotals) {
    strip.replaceChildren();
    return;
  }
  const tag = MurlexI18n.localeTag(locale);
  const compact = new Intl.NumberFormat(tag, { notation: "compact", maximumFractionDigits: 1 });
  const full = new Intl.NumberFormat(tag);
  const minutes = Math.round((Number(libraryTotals.meeting_duration_ms) || 0) / 60000);
  const minuteText = (value, format) => new Intl.NumberFormat(tag, { style: "unit", unit: "minute", unitDisplay: "narrow", ...format }).format(value);
  const items = [
    ["folder", t("会议"), Number(libraryTotals.meeting_count) || 0],
    ["clock", t("录音时长"), minutes, true],
    ["waveform", t("字幕字数"), Number(libraryTotals.subtitle_characters) || 0],
    ["notes", t("纪要字数"), Number(libraryTotals.summary_characters) || 0],
  ];
  strip.innerHTML = items.map(([icon, label, value, isMinutes]) => {
    const shown = isMinutes ? minuteText(value, { notation: "compact", maximumFractionDigits: 1 }) : compact.format(value);
    const whole = isMinutes ? minuteText(value, {}) : full.format(value);
    const name = `${label} · ${whole}`;
    return `<span class="library-total" title="${escapeHtml(name)}" aria-label="${escapeHtml(name)}">${libraryIcons[icon]}<span class="library-total-value">${escapeHtml(shown)}</span></span>`;
  }).join("");
}

// ---------------------------------------------------------------------------------------------
// Marquee selection

function libraryMarqueeAllowed(event) {
  const panel = document.querySelector(".library-panel");
  const list = panel && panel.querySelector(".meeting-list");
  if (event.button !== 0 || !list || !list.contains(event.target)) return false;
  const toolbar = panel.querySelector(".workspace-heading");
  if (toolbar && event.clientY < toolbar.getBoundingClientRect().top) return false;
  return !event.target.closest("button, input, textarea, select, a, [contenteditable='true'], .meeting-row, .meeting-row-actions, .batch-toolbar");
}

function onLibraryMarqueeDown(event) {
  if (!libraryMarqueeAllowed(event)) return;
  libraryMarqueeState = { x: event.clientX, y: event.clientY, pointerId: event.pointerId, started: false, shift: event.shiftKey,
    base: new Set(meetingSelection), element: null, target: event.target };
}

function onLibraryMarqueeMove(event) {
  const state = libraryMarqueeState;
  if (!state || event.pointerId !== state.pointerId) return;
  if (!state.started) {
    if (Math.hypot(event.clientX - state.x, event.clientY - state.y) < LIBRARY_MARQUEE_THRESHOLD_PX) return;
    state.started = true;
    if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
    window.getSelection()?.removeAllRanges();
    state.target.setPointerCapture?.(event.pointerId);
    state.element = document.createElement("div");
    state.element.className = "library-marquee";
    document.body.append(state.element);
  }
  const left = Math.min(state.x, event.clientX);
  const top = Math.min(state.y, event.clientY);
  const right = Math.max(state.x, event.clientX);
  const bottom = Math.max(state.y, event.clientY);
  Object.assign(state.element.style, { left: `${left}px`, top: `${top}px`, width: `${right - left}px`, height: `${bottom - top}px` });
  const hit = new Set(state.shift ? state.base : []);
  for (const key of libraryRowsInRectangle(left, top, right, bottom)) hit.add(key);
  meetingSelection = hit;
  if (hit.size) meetingSelectionMode = true;
  syncMeetingSelection(false);
}

// Keys of the rows of open groups whose box meets the rectangle (edges touching count), drawn or not:
// every row stands at its place in its group's rows box.
function libraryRowsInRectangle(left, top, right, bottom) {
  const keys = [];
  if (!libraryView) return keys;
  const height = libraryRowHeight || 40;
  for (const group of libraryView.groups) {
    if (!group.open || !group.rows.length) continue;
    const box = group.rowsElement.getBoundingClientRect();
    if (box.left > right || box.right < left) continue;
    const from = Math.max(0, Math.ceil((top - box.top) / height) - 1);
    const to = Math.min(group.rows.length - 1, Math.floor((bottom - box.top) / height));
    for (let position = from; position <= to; position += 1) {
      const rowTop = box.top + position * height;
      if (rowTop <= bottom && rowTop + height >= top) keys.push(group.rows[position].key);
    }
  }
  return keys;
}

function onLibraryMarqueeEnd() {
  const state = libraryMarqueeState;
  libraryMarqueeState = null;
  if (!state) return;
  state.element?.remove();
  if (state.target.hasPointerCapture?.(state.pointerId)) state.target.releasePointerCapture(state.pointerId);
  syncMeetingSelection(true);
  if (state.started) {
    librarySwallowClick = true;
    setTimeout(() => { librarySwallowClick = false; }, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Events

function onLibraryClick(event) {
  if (librarySwallowClick) {
    librarySwallowClick = false;
    event.preventDefault();
    event.stopPropagation();
    return;
  }
  const target = event.target;
  if (!target.closest) return;
  if (libraryOpenMenu && !target.closest(".meeting-menu, .meeting-row-actions, .workspace-assign-menu")) closeMeetingMenus(false);
  const results = librarySearchResults();
  if (results && !results.hidden && !target.closest(".library-search")) closeMeetingSearchResults();
  const searchOption = target.closest("[data-search-meeting]");
  if (searchOption) { chooseMeetingSearchResult(searchOption); return; }
  if (target.closest(".library-search-clear")) {
    const field = librarySearchField();
    if (field) { field.value = ""; field.focus(); }
    target.closest(".library-search-clear").hidden = true;
    runMeetingSearch();
    return;
  }
  if (target.closest("#meeting-selection-toggle")) {
    if (meetingSelectionMode) clearMeetingSelection();
    else { meetingSelectionMode = true; syncMeetingSelection(true); }
    return;
  }
  const batch = target.closest("[data-batch]");
  if (batch && batch.dataset.batch !== "select-all") { runLibraryBatchButton(batch.dataset.batch, batch); return; }
  const menuToggle = target.closest("[data-meeting-menu]");
  if (menuToggle) { toggleMeetingMenu(menuToggle); return; }
  const groupToggle = target.closest("[data-workspace-toggle]");
  if (groupToggle) { toggleWorkspaceGroup(groupToggle.dataset.workspaceToggle); return; }
  if (target.closest("[data-rename-cancel]")) { cancelMeetingRename(); return; }
  const recentOpen = target.closest("[data-recent-open]");
  if (recentOpen) {
    if (recentOpen.hasAttribute("data-recent-live")) showView("live");
    else openMeetingRow(null, recentOpen.dataset.recentOpen);
    return;
  }
  const recentRestore = target.closest("[data-recent-restore]");
  if (recentRestore) {
    const meeting = uiData.meetings.find((item) => item.id === recentRestore.dataset.recentRestore);
    recentRestore.disabled = true;
    mutateMeetings("restore", [meeting]).then(() => showToast(t("恢复"), null, "success"), (error) => {
      recentRestore.disabled = false;
      showToast(error, null, "error");
    });
    return;
  }
  const row = target.closest(".library-panel .meeting-row");
  if (!row || target.closest(LIBRARY_RENAME_FORM)) return;
  libraryActiveKey = row.dataset.selectionKey;
  if (event.shiftKey && !target.closest(".meeting-row-check")) {
    selectLibraryRange(row);
    return;
  }
  if (target.closest(".meeting-row-check") || event.ctrlKey || event.metaKey || meetingSelectionMode) {
    if (target.closest(".meeting-row-check")) event.preventDefault();
    toggleMeetingRowSelection(row);
    return;
  }
  if (activeLibraryNav === "recently-deleted" || !row.dataset.meetingId) return;
  openMeetingRow(row, row.dataset.meetingId);
}

function onLibraryKeydown(event) {
  const target = event.target;
  if (!target.closest) return;
  if (target.id === "meeting-search" && event.key === "Escape") {
    event.preventDefault();
    closeMeetingSearchResults();
    target.blur();
    return;
  }
  if (target.closest("#search-results") && event.key === "Escape") {
    event.preventDefault();
    closeMeetingSearchResults();
    focusSearchFieldQuietly();
    return;
  }
  const form = target.closest(LIBRARY_RENAME_FORM);
  if (form) {
    if (event.key === "Escape" && !event.isComposing && !(pendingMeetingRename && pendingMeetingRename.saving)) {
      event.preventDefault();
      event.stopPropagation();
      cancelMeetingRename();
    }
    return;
  }
  if (libraryOpenMenu && event.key === "Escape" && target.closest(".meeting-menu")) {
    const toggle = libraryOpenMenu.toggle;
    closeMeetingMenus(false);
    toggle.focus();
    return;
  }
  if (!target.closest(".library-panel .meeting-list") || isTextEntry(target)) return;
  // The list itself holds the focus when the focused row was scrolled away: the keys go on from it.
  const list = libraryListElement();
  const onRow = target.classList.contains("meeting-row");
  if ((onRow || target === list) && ["ArrowDown", "ArrowUp", "Home", "End"].includes(event.key) && !event.altKey && !event.ctrlKey && !event.metaKey) {
    const fromKey = onRow ? target.dataset.selectionKey : libraryActiveKey;
    if (moveLibraryFocus(fromKey, event.key)) event.preventDefault();
    return;
  }
  const groupToggle = target.closest("[data-workspace-toggle]");
  if (groupToggle && (event.key === "ArrowLeft" || event.key === "ArrowRight")) {
    event.preventDefault();
    toggleWorkspaceGroup(groupToggle.dataset.workspaceToggle, event.key === "ArrowRight");
    return;
  }
  if (event.key === " " && target.classList.contains("meeting-row")) {
    event.preventDefault();
    toggleMeetingRowSelection(target);
  } else if (event.key === "Enter" && target.classList.contains("meeting-row") && !meetingSelectionMode
    && activeLibraryNav !== "recently-deleted" && target.dataset.meetingId) {
    openMeetingRow(target, target.dataset.meetingId);
  }
}

function installLibraryListeners() {
  document.addEventListener("click", onLibraryClick);
  document.addEventListener("change", (event) => {
    if (event.target.matches && event.target.matches("[data-batch='select-all']")) runLibraryBatchButton("select-all", event.target);
  });
  document.addEventListener("keydown", onLibraryKeydown, true);
  document.addEventListener("submit", (event) => {
    const form = event.target.closest && event.target.closest(LIBRARY_RENAME_FORM);
    if (!form) return;
    event.preventDefault();
    saveMeetingRename(form);
  });
  document.addEventListener("input", (event) => {
    if (event.target.id === "meeting-search") onMeetingSearchInput();
    else if (pendingMeetingRename && event.target.closest && event.target.closest(LIBRARY_RENAME_FORM)) pendingMeetingRename.title = event.target.value;
  });
  document.addEventListener("focusin", (event) => {
    if (event.target.classList && event.target.classList.contains("meeting-row") && event.target.closest(".library-panel")) {
      libraryActiveKey = event.target.dataset.selectionKey;
    }
    if (event.target.id === "meeting-search" && !librarySearchFocusQuiet && event.target.value.trim() && librarySearchResults()?.hidden) runMeetingSearch();
  });
  document.addEventListener("pointerdown", (event) => {
    const results = librarySearchResults();
    if (results && !results.hidden && event.target.closest && !event.target.closest(".library-search")) closeMeetingSearchResults();
    onLibraryMarqueeDown(event);
  });
  document.addEventListener("pointermove", onLibraryMarqueeMove);
  document.addEventListener("pointerup", onLibraryMarqueeEnd);
  document.addEventListener("pointercancel", onLibraryMarqueeEnd);
  // The rows drawn follow the list's scrolling and size (the panel scrolls too on a short window).
  const list = libraryListElement();
  if (list) {
    list.tabIndex = -1;
    list.addEventListener("scroll", () => { scheduleLibraryWindows(); repositionLibraryMenus(); }, { passive: true });
    list.closest(".library-panel")?.addEventListener("scroll", scheduleLibraryWindows, { passive: true });
    if (typeof ResizeObserver === "function") new ResizeObserver(scheduleLibraryWindows).observe(list);
  }
  window.addEventListener("resize", () => { scheduleLibraryWindows(); repositionLibraryMenus(); });
  window.addEventListener("pagehide", flushMeetingsCache);
  // Hiding the library panel closes the search pop-up.
  const shellElement = document.getElementById("desktop-app");
  if (shellElement && typeof MutationObserver === "function") {
    new MutationObserver(() => { if (shellElement.classList.contains("is-library-hidden")) closeMeetingSearchResults(); })
      .observe(shellElement, { attributes: true, attributeFilter: ["class"] });
  }
  window.addEventListener("murlex:language-changed", renderLibraryTotals);
}

function registerLibraryEvents() {
  if (typeof shellEventHandlers !== "object") return;
  const add = (type, handler) => { if (shellEventHandlers[type]) shellEventHandlers[type].push(handler); };
  for (const type of ["meeting.started", "meeting.recovered", "meeting.imported", "meeting.stopped", "meeting.reconfigured", "refinement.ready"]) {
    add(type, (payload) => syncBackendMeeting(payload && payload.meeting ? payload.meeting : payload));
  }
  for (const type of ["meeting.interrupted", "refinement.cancelled"]) {
    add(type, () => { refreshBackendMeetings().catch((error) => showToast(error, null, "error")); });
  }
  for (const type of ["summary.ready", "refinement.ready", "meeting.stopped", "meeting.imported", "transcript.corrected", "app.maintenance"]) {
    add(type, () => scheduleLibraryMetrics());
  }
}

// The cache seeds the sidebar before the service answers; a stale or unreadable one is removed.
(function loadMeetingsCache() {
  const cached = readMeetingsCache();
  if (Array.isArray(cached)) uiData.meetings = cached.filter((item) => item && typeof item === "object" && !item.deleted);
})();

installLibraryListeners();
document.addEventListener("DOMContentLoaded", () => {
  registerLibraryEvents();
  renderMeetingList();
});
