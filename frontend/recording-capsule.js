// The recording capsule: shows what the main window publishes about the recording (or playback)
// and sends every action back through the control service. It never records or edits anything
// itself; the window's size and place are the control service's.
(function () {
  "use strict";

  const METER_WEIGHTS = [0.35, 0.7, 1, 0.55, 0.8, 0.4];
  const PHASE_TEXT = {
    recording: "录音中", paused: "已暂停", saving: "正在保存录音", failed: "无法保存", saved: "已保存",
    idle: "未在录音", playing: "正在播放", "playback-paused": "已暂停",
  };
  const PLAYBACK_PHASES = ["playing", "playback-paused"];
  const METER_HIDDEN = ["saving", "saved", "failed", "idle", "playing", "playback-paused"];
  const EDIT_PHASES = ["recording", "paused", "playing", "playback-paused"];
  const IMAGE_TYPES = ["image/png", "image/jpeg", "image/gif", "image/webp"];
  const IMAGE_LIMIT = 10485760;
  const NOTE_LIMIT = 5242880;
  const OPEN_DELAY = 60;
  const CLOSE_DELAY = 350;
  const DRAG_THRESHOLD = 3;
  const FOLLOW_SLACK = 24;
  const NOTE_SCHEME = "murlex-note";
  const NOTE_IMAGE = /^!\[\]\((murlex-note:\/\/([0-9a-f-]{36})\/([0-9a-f-]{36}\.(?:png|jpg|gif|webp)))\)$/i;

  const $ = (id) => document.getElementById(id);
  const el = {
    pill: $("capsule-pill"), mark: $("capsule-mark"), meter: $("capsule-meter"), readout: $("capsule-readout"),
    dot: $("capsule-dot"), status: $("capsule-status"), time: $("capsule-time"), title: $("capsule-title"),
    pause: $("capsule-pause"), pauseLabel: $("capsule-pause-label"), stop: $("capsule-stop"), stopLabel: $("capsule-stop-label"),
    captions: $("capsule-captions"), grip: $("capsule-grip"), panel: $("capsule-panel"),
    tabCaptions: $("capsule-tab-captions"), tabNotes: $("capsule-tab-notes"), pin: $("capsule-pin"),
    aiBusy: $("capsule-ai-busy"), aiBusyLabel: $("capsule-ai-busy-label"),
    captionsBody: $("capsule-captions-body"), captionList: $("capsule-caption-list"), captionEmpty: $("capsule-caption-empty"),
    captionEmptyText: $("capsule-caption-empty-text"), models: $("capsule-models"), follow: $("capsule-follow"),
    notesBody: $("capsule-notes-body"), suggestion: $("capsule-suggestion"), suggestionLabel: $("capsule-suggestion-label"),
    suggestionText: $("capsule-suggestion-text"), accept: $("capsule-accept"), ignore: $("capsule-ignore"),
    notes: $("capsule-notes"), notesLabel: $("capsule-notes-label"), notesPreview: $("capsule-notes-preview"),
    edit: $("capsule-edit"), noteForm: $("capsule-note-form"), noteText: $("capsule-note-text"),
    noteSave: $("capsule-note-save"), noteCancel: $("capsule-note-cancel"), error: $("capsule-error"),
  };

  const page = {
    state: null,
    captions: [],
    tab: "captions",
    pinned: false,
    follow: true,
    busy: false,
    draft: null,
    unfinished: new Map(),
    expandRevision: 0,
    closing: null,
    openTimer: null,
    closeTimer: null,
    pointerDown: false,
    drag: null,
    swallowClick: false,
    activeId: null,
    programmaticScroll: false,
  };

  const locale = () => (page.state && typeof page.state.locale === "string" ? page.state.locale : "zh");
  const t = (key) => (typeof MurlexLocaleData === "undefined" ? key : MurlexLocaleData.translate(key, locale()));
  const isPlayback = (phase) => PLAYBACK_PHASES.includes(phase);
  const phase = () => (page.state ? page.state.phase : "idle");
  const desktop = () => window.murlex && window.murlex.desktop;

  // The bridge answers a control error as a result; it counts as a failure here.
  function call(fn, payload) {
    return Promise.resolve().then(() => fn(payload)).then((result) => {
      if (result && typeof result === "object" && result.__murlex_error) throw result.__murlex_error;
      return result;
    });
  }

  // The main window words a refused action for the capsule (its detail); a bare code is worded here.
  const errorText = (error) => (error && typeof error === "object" && error.detail
    ? String(error.detail) : MurlexLocaleData.errorText(error, locale()));

  function showError(error) {
    el.error.textContent = errorText(error);
    el.error.hidden = false;
  }
  function hideError() { el.error.hidden = true; el.error.textContent = ""; }

  // ---- meter ----

  const bars = METER_WEIGHTS.map(() => {
    const bar = document.createElement("span");
    el.meter.appendChild(bar);
    return bar;
  });
  // The level is drawn on the main window's decibel scale (-54 dB empty, 0 dB full), so speech
  // moves the bars to the middle and peaks reach the top.
  function setLevel(level) {
    const rms = Math.max(0, Math.min(1, Number(level) || 0));
    const value = rms > 0 ? Math.max(0, Math.min(1, (20 * Math.log10(rms) + 54) / 54)) : 0;
    bars.forEach((bar, index) => { bar.style.transform = `scaleY(${0.14 + value * 0.86 * METER_WEIGHTS[index]})`; });
  }

  // ---- time ----

  function formatElapsed(seconds) {
    const total = Math.max(0, Math.floor(Number(seconds) || 0));
    const pad = (n) => String(n).padStart(2, "0");
    const h = Math.floor(total / 3600);
    const m = Math.floor((total % 3600) / 60);
    const s = total % 60;
    return h > 0 ? `${pad(h)}:${pad(m)}:${pad(s)}` : `${pad(m)}:${pad(s)}`;
  }

  // While a meeting records, the main window is often minimized and publishes rarely: the capsule
  // counts on by itself from the time it last received, on its own clock. A state received again
  // unchanged (the service repeats the last one on expand or show) keeps the running count.
  const clock = { key: null, ms: 0, since: null, tick: null };

  function clockMs() {
    return clock.ms + (clock.since == null ? 0 : Math.max(0, performance.now() - clock.since));
  }

  function showTime() {
    const text = formatElapsed(clockMs() / 1000);
    if (el.time.textContent !== text) el.time.textContent = text;
  }

  function scheduleTimeTick() {
    clearTimeout(clock.tick);
    clock.tick = null;
    if (clock.since == null) return;
    clock.tick = setTimeout(() => { showTime(); scheduleTimeTick(); }, 1000 - (clockMs() % 1000));
  }

  function setClock(state) {
    const reported = Number.isFinite(Number(state.elapsedMs)) ? Number(state.elapsedMs) : (Number(state.elapsed) || 0) * 1000;
    const running = state.phase === "recording";
    const key = JSON.stringify([state.meetingId, state.phase, reported]);
    if (key !== clock.key) {
      clock.key = key;
      clock.ms = Math.max(0, reported);
      clock.since = running ? performance.now() : null;
    }
    showTime();
    scheduleTimeTick();
  }

  // ---- notes preview ----

  function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", "\"": "&quot;", "'": "&#39;" }[c]));
  }

  function noteImageSource(url) {
    // Windows serves custom schemes from an http origin named after the scheme.
    const platform = window.murlex && window.murlex.process ? window.murlex.process.platform : "";
    if (platform === "win32") return url.replace(/^murlex-note:\/\//i, `http://${NOTE_SCHEME}.localhost/`);
    return url;
  }

  // A line of the preview: escaped text, except a whole-line note image of the current meeting.
  function previewInline(text) {
    const match = NOTE_IMAGE.exec(text.trim());
    const meetingId = page.state && page.state.meetingId;
    if (match && meetingId && match[2].toLowerCase() === String(meetingId).toLowerCase()) {
      return `<img alt="" src="${escapeHtml(noteImageSource(match[1]))}">`;
    }
    return escapeHtml(text);
  }

  function renderNotesPreview(markdown) {
    const html = [];
    for (const raw of String(markdown).split(/\r?\n/)) {
      if (!raw.trim()) continue;
      const heading = /^(#{1,6})\s+(.*)$/.exec(raw);
      const bullet = /^\s*[-*+]\s+(?:\[[ xX]\]\s*)?(.*)$/.exec(raw);
      if (heading) html.push(`<h4>${previewInline(heading[2])}</h4>`);
      else if (bullet) html.push(`<p class="bullet">${previewInline(bullet[1])}</p>`);
      else html.push(`<p>${previewInline(raw)}</p>`);
    }
    el.notesPreview.innerHTML = html.join("");
  }

  // ---- rendering ----

  function kindOf(state) { return state && isPlayback(state.phase) ? "playback" : "recording"; }

  function resetPanel(next) {
    const draft = page.draft;
    if (draft && draft.base !== null && el.noteText.value !== draft.base) {
      page.unfinished.set(draft.meetingId, { base: draft.base, text: el.noteText.value });
    }
    page.draft = null;
    const restored = next.meetingId != null ? page.unfinished.get(next.meetingId) : null;
    if (restored) {
      page.unfinished.delete(next.meetingId);
      page.draft = { meetingId: next.meetingId, base: restored.base, busy: false };
      el.noteText.value = restored.text;
    } else {
      el.noteText.value = "";
    }
    cancelClosing();
    page.expandRevision += 1;
    page.pinned = false;
    page.follow = true;
    page.activeId = null;
    selectTab(restored ? "notes" : "captions", false);
  }

  function render(state) {
    if (!state || typeof state !== "object" || !state.phase) return;
    const previous = page.state;
    let captions = Array.isArray(state.captions) ? state.captions : null;
    if (!captions) captions = previous && previous.meetingId === state.meetingId ? page.captions : [];
    const reset = !previous || previous.meetingId !== state.meetingId || kindOf(previous) !== kindOf(state);
    if (reset) {
      page.state = state;
      resetPanel(state);
    }
    page.state = state;

    if (state.error) showError(state.error);
    else if (previous && previous.error && !state.error) hideError();

    const expanded = state.expanded === true;
    // A panel that opens now shows the current caption even when it did not change while closed.
    const opened = expanded && el.panel.hidden;
    el.panel.hidden = !expanded;
    if (!expanded) cancelClosing();
    el.captions.setAttribute("aria-expanded", String(expanded));
    const root = document.documentElement;
    root.dataset.theme = state.theme === "dark" ? "dark" : "light";
    const tags = typeof MurlexLocaleData !== "undefined" ? MurlexLocaleData.localeHelpers.localeTags : {};
    root.lang = tags[locale()] || locale();
    document.body.dataset.phase = state.phase;
    document.body.dataset.above = String(state.above === true);
    document.body.style.setProperty("--pill-offset", `${Math.max(0, Math.min(Number(state.pillOffset) || 0, window.innerWidth - 344))}px`);

    el.title.textContent = state.title || "";
    el.title.title = state.title || "";
    el.status.textContent = t(PHASE_TEXT[state.phase] || "未在录音");
    el.status.title = el.status.textContent;
    setClock(state);
    setLevel(state.phase === "recording" ? state.level : 0);
    el.mark.classList.toggle("meter-hidden", METER_HIDDEN.includes(state.phase));

    if (Array.isArray(state.captions) || reset) renderCaptions(captions);
    page.captions = captions;
    fitCaptionRows();
    markActive(state.activeCaptionId == null ? null : String(state.activeCaptionId), opened);

    const suggestion = state.suggestion && typeof state.suggestion === "object" ? state.suggestion : null;
    el.suggestion.hidden = !suggestion;
    el.suggestionLabel.textContent = t("建议笔记");
    el.suggestionText.textContent = suggestion ? String(suggestion.text || "") : "";
    el.accept.textContent = t("采纳");
    el.ignore.textContent = t("忽略");
    const notes = typeof state.notes === "string" ? state.notes : "";
    el.notesLabel.textContent = t("会议笔记");
    if (notes) renderNotesPreview(notes); else el.notesPreview.textContent = "";
    el.notes.hidden = !notes || Boolean(page.draft && page.draft.base !== null);
    renderTexts();
    renderNoteControls();
    renderControls();
  }

  function renderTexts() {
    el.tabCaptions.textContent = t("字幕");
    el.tabNotes.textContent = t("笔记");
    el.aiBusyLabel.textContent = t("分析中…");
    el.models.textContent = t("模型库");
    el.follow.textContent = t("跟随最新");
    el.edit.textContent = t("编辑");
    el.noteSave.textContent = t("保存");
    el.noteCancel.textContent = t("取消");
    el.mark.title = t("返回当前会议");
    el.mark.setAttribute("aria-label", t("返回当前会议"));
    el.grip.title = t("拖动胶囊");
  }

  function captionRow(caption) {
    const row = document.createElement("li");
    row.className = "capsule-caption";
    row.dataset.id = caption.id;
    const time = document.createElement("div");
    time.className = "capsule-caption-time";
    const timeText = document.createElement("span");
    const spinner = document.createElement("span");
    spinner.className = "capsule-caption-spinner";
    spinner.innerHTML = '<span class="capsule-spinner" aria-hidden="true"></span>';
    const spinnerLabel = document.createElement("span");
    spinner.appendChild(spinnerLabel);
    time.append(timeText, spinner);
    const text = document.createElement("div");
    text.className = "capsule-caption-text";
    const translation = document.createElement("div");
    translation.className = "capsule-caption-translation";
    row.append(time, text, translation);
    row.parts = { timeText, spinner, spinnerLabel, text, translation };
    return row;
  }

  function setText(node, value) { if (node.textContent !== value) node.textContent = value; }

  function renderCaptions(captions) {
    const list = el.captionList;
    const existing = new Map();
    for (const row of Array.from(list.children)) existing.set(row.dataset.id, row);
    const keep = new Set();
    let index = 0;
    for (const raw of captions) {
      if (!raw || raw.id == null) continue;
      const caption = { id: String(raw.id), time: String(raw.time || ""), text: String(raw.text || ""), translation: String(raw.translation || ""), draft: raw.draft === true };
      if (keep.has(caption.id)) continue;
      keep.add(caption.id);
      const row = existing.get(caption.id) || captionRow(caption);
      // Rows are moved only when out of place, so the list keeps its nodes and its scroll.
      const at = list.children[index] || null;
      if (at !== row) list.insertBefore(row, at);
      index += 1;
      const { timeText, spinner, spinnerLabel, text, translation } = row.parts;
      setText(timeText, caption.time);
      setText(text, caption.text);
      setText(translation, caption.translation);
      translation.hidden = !caption.translation;
      row.classList.toggle("is-draft", caption.draft);
      spinner.hidden = !(caption.draft && phase() === "recording");
      setText(spinnerLabel, t("转写中"));
    }
    for (const [id, row] of existing) if (!keep.has(id)) row.remove();
    const empty = list.children.length === 0;
    el.captionEmpty.hidden = !empty;
    const notice = page.state && page.state.captionNotice ? String(page.state.captionNotice) : "";
    // Speech is awaited only while a meeting records; a saved one without captions has none.
    const listening = phase() === "recording" || phase() === "paused";
    el.captionEmptyText.textContent = notice || t(listening ? "等待发言" : "暂无内容");
    el.models.hidden = !(empty && notice);
  }

  function markActive(id, opened = false) {
    const changed = id !== page.activeId;
    if (changed) {
      for (const row of el.captionList.querySelectorAll(".capsule-caption.is-current")) row.classList.remove("is-current");
      if (id !== null) {
        const row = Array.from(el.captionList.children).find((item) => item.dataset.id === id);
        if (row) row.classList.add("is-current");
      }
      page.activeId = id;
    }
    if (page.follow && (!isPlayback(phase()) || changed || opened)) scrollToCurrent();
    renderFollow();
  }

  // Recording or saved, the captions show whole rows: the list's area is as tall as the latest rows
  // that fit in the panel, the room left over stays empty below it. (Played back, the current row
  // stands in the middle and the area keeps the panel's height.)
  function fitCaptionRows() {
    const body = el.captionsBody;
    body.style.removeProperty("flex");
    if (isPlayback(phase()) || body.hidden || el.panel.hidden) return;
    const rows = Array.from(el.captionList.children);
    const style = getComputedStyle(body);
    const padding = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
    const room = body.clientHeight - padding;
    if (!rows.length || room <= 0) return;
    const gap = parseFloat(getComputedStyle(el.captionList).rowGap) || 0;
    let used = 0;
    let count = 0;
    for (let index = rows.length - 1; index >= 0; index -= 1) {
      const next = used + rows[index].getBoundingClientRect().height + (count ? gap : 0);
      if (next > room + 0.5) break;
      used = next;
      count += 1;
    }
    // A single row taller than the room scrolls within it.
    if (count) body.style.flex = `0 0 ${Math.ceil(used + padding)}px`;
  }

  function scrollToCurrent() {
    const body = el.captionsBody;
    const row = el.captionList.querySelector(".capsule-caption.is-current");
    page.programmaticScroll = true;
    if (row) {
      const rowBox = row.getBoundingClientRect();
      const bodyBox = body.getBoundingClientRect();
      body.scrollTop += rowBox.top - bodyBox.top - Math.max(0, (bodyBox.height - rowBox.height) / 2);
    } else if (!isPlayback(phase())) {
      body.scrollTop = body.scrollHeight;
    }
  }

  function renderFollow() {
    el.follow.hidden = page.tab !== "captions" || page.follow || el.panel.hidden;
  }

  el.captionsBody.addEventListener("scroll", () => {
    if (page.programmaticScroll) { page.programmaticScroll = false; return; }
    if (el.captionsBody.hidden || el.panel.hidden) return;
    const body = el.captionsBody;
    const row = el.captionList.querySelector(".capsule-caption.is-current");
    if (row) {
      const rowBox = row.getBoundingClientRect();
      const bodyBox = body.getBoundingClientRect();
      page.follow = rowBox.bottom > bodyBox.top && rowBox.top < bodyBox.bottom;
    } else {
      page.follow = body.scrollHeight - body.scrollTop - body.clientHeight < FOLLOW_SLACK;
    }
    renderFollow();
  });
  window.addEventListener("resize", fitCaptionRows);
  el.follow.addEventListener("click", () => {
    page.follow = true;
    scrollToCurrent();
    renderFollow();
  });

  function renderControls() {
    const current = phase();
    const paused = current === "paused" || current === "playback-paused";
    const ended = ["saving", "failed", "idle", "saved"].includes(current);
    el.pause.classList.toggle("is-paused", paused);
    el.pauseLabel.textContent = t(paused ? "继续" : "暂停");
    el.pause.title = el.pauseLabel.textContent;
    el.pause.disabled = page.busy || ended || !(page.state && page.state.canPause);
    el.pause.hidden = ended;
    const stopKey = isPlayback(current) ? "关闭播放" : current === "failed" ? "重试保存" : "结束会议";
    el.stopLabel.textContent = t(stopKey);
    el.stop.title = el.stopLabel.textContent;
    el.stop.classList.toggle("is-retry", current === "failed");
    el.stop.disabled = page.busy || ["saving", "idle", "saved"].includes(current);
    el.stop.hidden = ["saving", "idle", "saved"].includes(current);
    const expanded = !el.panel.hidden;
    const captionsLabel = !expanded ? t("展开字幕和笔记") : page.pinned ? t("收起") : t("固定展开");
    el.captions.title = captionsLabel;
    el.captions.setAttribute("aria-label", captionsLabel);
    const pinLabel = t(page.pinned ? "取消固定" : "固定展开");
    el.pin.title = pinLabel;
    el.pin.setAttribute("aria-label", pinLabel);
    el.pin.setAttribute("aria-pressed", String(page.pinned));
    const state = page.state || {};
    el.aiBusy.hidden = !(page.tab === "notes" && state.aiEnabled && state.aiBusy);
  }

  function renderNoteControls() {
    const draft = page.draft;
    const reading = Boolean(draft && draft.base === null);
    const open = Boolean(draft && draft.base !== null);
    el.edit.hidden = Boolean(draft) || !EDIT_PHASES.includes(phase());
    el.noteForm.hidden = !open;
    el.noteText.readOnly = Boolean(draft && draft.busy);
    el.noteSave.disabled = Boolean(draft && draft.busy);
    el.noteCancel.disabled = Boolean(draft && draft.busy);
    const notes = page.state && typeof page.state.notes === "string" ? page.state.notes : "";
    el.notes.hidden = !notes || open || reading;
  }

  function selectTab(tab, focus) {
    page.tab = tab;
    el.tabCaptions.setAttribute("aria-selected", String(tab === "captions"));
    el.tabNotes.setAttribute("aria-selected", String(tab === "notes"));
    el.tabCaptions.tabIndex = tab === "captions" ? 0 : -1;
    el.tabNotes.tabIndex = tab === "notes" ? 0 : -1;
    el.captionsBody.hidden = tab !== "captions";
    el.notesBody.hidden = tab !== "notes";
    if (focus) (tab === "captions" ? el.tabCaptions : el.tabNotes).focus();
    fitCaptionRows();
    // Captions shown again while following come back at the current line.
    if (tab === "captions" && page.follow && !el.panel.hidden) scrollToCurrent();
    renderFollow();
    if (page.state) renderControls();
  }

  // ---- actions ----

  async function action(name) {
    if (page.busy) return;
    const draft = page.draft;
    if (name === "stop" && draft && (draft.base === null || draft.busy || el.noteText.value !== draft.base)) {
      selectTab("notes", false);
      expand(true);
      showError(t("请先保存或取消桌面端的笔记编辑。"));
      el.noteText.focus();
      return;
    }
    page.busy = true;
    renderControls();
    hideError();
    const state = page.state || {};
    let sent = name;
    if (isPlayback(state.phase) && (name === "pause" || name === "stop")) sent = `playback-${name}`;
    const payload = { action: sent, meetingId: state.meetingId ?? null, tab: page.tab };
    if (state.suggestion && !el.suggestion.hidden) payload.suggestionId = String(state.suggestion.id);
    try {
      await call(desktop().action, payload);
    } catch (error) {
      expand(true);
      showError(error);
    } finally {
      page.busy = false;
      renderControls();
    }
  }

  el.pause.addEventListener("click", () => action("pause"));
  el.stop.addEventListener("click", () => action("stop"));
  el.accept.addEventListener("click", () => action("accept"));
  el.ignore.addEventListener("click", () => action("ignore"));
  el.models.addEventListener("click", () => action("models"));
  el.mark.addEventListener("click", () => {
    if (page.swallowClick) return;
    action("return");
  });

  // ---- expanding and collapsing ----

  function cancelClosing() {
    if (page.closing) {
      page.closing.cancel();
      page.closing = null;
    }
    el.panel.style.opacity = "";
  }

  function cancelTimers() {
    clearTimeout(page.openTimer);
    clearTimeout(page.closeTimer);
    page.openTimer = null;
    page.closeTimer = null;
  }

  async function expand(value) {
    if (!value && page.closing) return;
    const revision = ++page.expandRevision;
    const wasClosing = Boolean(page.closing);
    cancelClosing();
    cancelTimers();
    const expanded = !el.panel.hidden;
    if (expanded === value && !wasClosing) return;
    const exit = typeof MurlexMotion !== "undefined" ? MurlexMotion.duration("exit") : 0;
    if (!value && exit > 0 && typeof el.panel.animate === "function") {
      const fadeOut = el.panel.animate([{ opacity: 1 }, { opacity: 0 }], { duration: exit, easing: MurlexMotion.easing.in, fill: "forwards" });
      page.closing = fadeOut;
      try { await fadeOut.finished; } catch (_) { return; }
      if (revision !== page.expandRevision) return;
    }
    try {
      await call(desktop().expand, { expanded: value });
    } catch (error) {
      if (revision !== page.expandRevision) return;
      cancelClosing();
      showError(error);
    }
  }

  const inside = (node) => Boolean(node && el.readout.contains(node)) || node === el.captions || Boolean(node && el.captions.contains(node));

  function scheduleOpen() {
    if (!el.panel.hidden || page.pointerDown) return;
    clearTimeout(page.openTimer);
    page.openTimer = setTimeout(() => { page.openTimer = null; expand(true); }, OPEN_DELAY);
  }
  for (const target of [el.readout, el.captions]) {
    target.addEventListener("pointerenter", scheduleOpen);
    target.addEventListener("pointerleave", () => { clearTimeout(page.openTimer); page.openTimer = null; });
  }

  const capsuleRoot = document.getElementById("capsule");
  function scheduleClose() {
    const keyboard = document.documentElement.hasAttribute("data-keyboard-navigation") && el.panel.contains(document.activeElement);
    if (page.pinned || page.draft || page.pointerDown || keyboard) return;
    clearTimeout(page.closeTimer);
    page.closeTimer = setTimeout(() => { page.closeTimer = null; expand(false); }, CLOSE_DELAY);
  }
  capsuleRoot.addEventListener("pointerenter", () => {
    clearTimeout(page.closeTimer);
    page.closeTimer = null;
    if (page.closing) expand(true);
  });
  capsuleRoot.addEventListener("pointerleave", scheduleClose);
  document.addEventListener("pointerdown", () => { page.pointerDown = true; }, true);
  document.addEventListener("pointerup", (event) => {
    page.pointerDown = false;
    if (!capsuleRoot.contains(event.target) || event.target === document.documentElement) scheduleClose();
  }, true);

  el.captions.addEventListener("click", () => {
    if (page.swallowClick) return;
    const expanded = !el.panel.hidden;
    page.pinned = !(expanded && page.pinned);
    renderControls();
    expand(page.pinned);
  });
  el.pin.addEventListener("click", () => {
    page.pinned = !page.pinned;
    renderControls();
  });
  for (const tab of [el.tabCaptions, el.tabNotes]) {
    tab.addEventListener("click", () => selectTab(tab.dataset.tab, false));
    tab.addEventListener("keydown", (event) => {
      if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
      event.preventDefault();
      selectTab(page.tab === "captions" ? "notes" : "captions", true);
    });
  }
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || event.defaultPrevented) return;
    page.pinned = false;
    renderControls();
    expand(false);
    el.captions.focus();
  });

  // ---- dragging the pill ----

  el.pill.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    if (event.target.closest && (event.target.closest("#capsule-pause") || event.target.closest("#capsule-stop"))) return;
    page.drag = { pointerId: event.pointerId, x: event.screenX, y: event.screenY, moved: false };
    page.swallowClick = false;
    cancelTimers();
  });
  el.pill.addEventListener("pointermove", (event) => {
    const drag = page.drag;
    if (!drag || event.pointerId !== drag.pointerId) return;
    if (!drag.moved) {
      if (Math.hypot(event.screenX - drag.x, event.screenY - drag.y) <= DRAG_THRESHOLD) return;
      drag.moved = true;
      try { el.pill.setPointerCapture(event.pointerId); } catch (_) { /* gone */ }
      el.pill.classList.add("is-dragging");
    }
    const dx = event.screenX - drag.x;
    const dy = event.screenY - drag.y;
    if (dx === 0 && dy === 0) return;
    drag.x = event.screenX;
    drag.y = event.screenY;
    call(desktop().move, { dx, dy }).catch(showError);
  });
  function endDrag(event) {
    const drag = page.drag;
    if (!drag || (event && event.pointerId !== drag.pointerId)) return;
    page.drag = null;
    el.pill.classList.remove("is-dragging");
    try { el.pill.releasePointerCapture(drag.pointerId); } catch (_) { /* released */ }
    if (drag.moved) {
      page.swallowClick = true;
      setTimeout(() => { page.swallowClick = false; }, 0);
    }
  }
  el.pill.addEventListener("pointerup", endDrag);
  el.pill.addEventListener("pointercancel", endDrag);
  el.pill.addEventListener("lostpointercapture", endDrag);

  // ---- note editing ----

  async function editNotes() {
    const state = page.state;
    if (!state || page.draft) return;
    const draft = { meetingId: state.meetingId, base: null, busy: false };
    page.draft = draft;
    page.pinned = true;
    renderNoteControls();
    renderControls();
    try {
      const notes = await call(desktop().action, { action: "read-notes", meetingId: state.meetingId });
      if (page.draft !== draft) return;
      draft.base = typeof notes === "string" ? notes : "";
      el.noteText.value = draft.base;
      hideError();
      renderNoteControls();
      el.noteText.focus();
    } catch (error) {
      if (page.draft !== draft) return;
      page.draft = null;
      renderNoteControls();
      showError(error);
    }
  }

  function closeDraft() {
    page.draft = null;
    el.noteText.value = "";
    renderNoteControls();
  }

  async function saveNotes() {
    const draft = page.draft;
    if (!draft || draft.base === null || draft.busy) return;
    draft.busy = true;
    renderNoteControls();
    try {
      await call(desktop().action, { action: "save-notes", meetingId: draft.meetingId, note: { base: draft.base, text: el.noteText.value } });
      if (page.draft !== draft) return;
      closeDraft();
      hideError();
      el.edit.focus();
    } catch (error) {
      if (page.draft !== draft) return;
      draft.busy = false;
      renderNoteControls();
      showError(error);
    }
  }

  el.edit.addEventListener("click", editNotes);
  el.noteForm.addEventListener("submit", (event) => { event.preventDefault(); saveNotes(); });
  el.noteCancel.addEventListener("click", () => { closeDraft(); el.edit.focus(); });
  el.noteText.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey) && !event.isComposing) {
      event.preventDefault();
      saveNotes();
    }
  });

  el.noteText.addEventListener("paste", async (event) => {
    const files = Array.from((event.clipboardData && event.clipboardData.files) || []).filter((file) => String(file.type).startsWith("image/"));
    if (files.length === 0) return;
    event.preventDefault();
    const draft = page.draft;
    if (!draft || draft.busy || draft.base === null) return;
    if (files.some((file) => !IMAGE_TYPES.includes(file.type) || file.size > IMAGE_LIMIT)) {
      showError(t("图片必须为 PNG、JPEG、GIF 或 WebP 格式，且小于 10 MB。"));
      return;
    }
    const start = el.noteText.selectionStart;
    const end = el.noteText.selectionEnd;
    const images = [];
    for (const file of files) {
      try {
        const bytes = await file.arrayBuffer();
        const reply = await call(window.murlex.meeting.noteImage.save, { meeting_id: draft.meetingId, mime_type: file.type, bytes });
        if (page.draft !== draft) return;
        images.push(`![](${reply.url})`);
      } catch (error) {
        if (page.draft === draft) showError(error);
        return;
      }
    }
    const value = el.noteText.value;
    const inserted = images.join("\n");
    el.noteText.value = (value.slice(0, start) + inserted + value.slice(end)).slice(0, NOTE_LIMIT);
    el.noteText.selectionStart = el.noteText.selectionEnd = start + inserted.length;
  });

  // ---- events ----

  function onLevel(payload) {
    const state = page.state;
    if (!state || !payload || payload.meetingId !== state.meetingId || state.phase !== "recording") return;
    state.level = payload.level;
    setLevel(payload.level);
  }

  function start() {
    const murlex = window.murlex;
    if (!murlex || !murlex.desktop) return;
    murlex.on("desktop.level", onLevel);
    murlex.on("desktop.state", render);
    call(murlex.desktop.state, {}).then(render, (error) => {
      el.panel.hidden = false;
      showError(error);
    });
  }

  renderTexts();
  start();

  window.MurlexCapsule = Object.freeze({ formatElapsed, render });
})();
