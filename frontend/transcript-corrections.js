// Transcript corrections: find and replace over the transcript, the notes or the summary of one
// meeting, previewed from a snapshot and written through one checked transaction of the service
// ("segment.correction"), undo and feedback, meeting rules, saving edited segments
// ("segment.text") and the workspace term dictionary. The service refuses a transaction whose
// segments changed since the preview; the page then re-reads and keeps the user's input.

const CORRECTION_LIMITS = Object.freeze({
  segment: 4000, groups: 500, batch: 60000, preview: 200, term: 80, document: 5242880,
});
const CORRECTION_SCOPES = ["transcript", "notes", "summary"];

let correctionPanelState = null;
// The detail view asks which document an open panel belongs to before it switches documents.
window.correctionPanelState = () => (correctionPanelState ? { document: correctionPanelState.scope, saving: correctionPanelState.saving } : null);
// The live segment edit (owned by the live view); read by other pages to know an edit is open.
let correctionDraft = null;
let correctionSaving = false;
let correctionOpenRevision = 0;
let correctionReadRevision = 0;
let workspaceTermsPopover = null;

function correctionBridge() {
  return typeof window.murlex === "object" && window.murlex ? window.murlex : null;
}

// ---------------------------------------------------------------------------------------------
// Live notes: the notes editor of the meeting being recorded

let correctionNotesLocked = false;

// The recording capsule and the notes saves ask this before writing the live notes.
function liveNotesLocked() { return correctionNotesLocked; }

function liveNotesEditorText() {
  return typeof currentNotesMarkdown === "function" ? String(currentNotesMarkdown() ?? "") : "";
}

// The editor takes the text the service confirmed; the notes saves count it as saved.
function setLiveNotesEditorText(text) {
  setLiveNotesMarkdown(text);
  if (typeof liveNotesState === "object" && liveNotesState) {
    liveNotesState.base = text;
    liveNotesState.baseline = liveNotesEditorText();
  }
}

function lockLiveNotes(locked) {
  correctionNotesLocked = locked;
  for (const element of document.querySelectorAll("#live-view .notes-rich, #live-view .notes-source")) {
    if (element.matches(".notes-rich")) element.setAttribute("contenteditable", locked ? "false" : "true");
    else element.readOnly = locked;
  }
}

// While the panel is open on live notes in Markdown source mode, a read-only copy of the source
// stands in for the text area (the highlights are drawn on the copy).
function showLiveNotesSourceCopy(show) {
  document.querySelectorAll("#live-view .notes-source-copy").forEach((copy) => copy.remove());
  const source = document.querySelector("#live-view .notes-source[data-correction-hidden]");
  if (source) { source.hidden = false; delete source.dataset.correctionHidden; }
  if (!show) return;
  const markdownMode = Boolean(liveNotesEditor) && liveNotesEditor.getMode() === "markdown";
  const area = markdownMode ? document.querySelector("#live-view .notes-source") : null;
  if (!area || area.hidden) return;
  const copy = document.createElement("pre");
  copy.className = "notes-source-copy";
  copy.textContent = area.value;
  area.hidden = true;
  area.dataset.correctionHidden = "";
  area.after(copy);
}

const correctionConflict = () => ({ code: "error.transcript_conflict" });

// Before a replacement in live notes: pending saves are written, and the stored notes must be the
// editor's text (saved first when the stored notes are still the ones known to match it).
async function settleLiveNotesForCorrection(state, bridge) {
  const snapshot = state.meeting.notes;
  if (liveNotesEditorText() !== snapshot) throw correctionConflict();
  if (typeof liveNotesState === "object" && liveNotesState) {
    const scheduled = liveNotesState.scheduled;
    if (scheduled && liveNotesState.saveTimer && typeof cancelScheduledNotesSave === "function" && typeof persistNotes === "function") {
      cancelScheduledNotesSave();
      persistNotes(scheduled.meetingId, scheduled.text).catch(() => {});
    }
    await liveNotesState.chain;
  }
  const record = await bridge.meeting.get({ meeting_id: state.meetingId });
  const view = typeof activeView !== "undefined" ? activeView : "";
  if (correctionPanelState !== state || view !== state.view || correctionLiveMeetingId() !== state.meetingId || liveNotesEditorText() !== snapshot) {
    throw correctionConflict();
  }
  const stored = record && typeof record.notes === "string" ? record.notes : "";
  if (stored === snapshot) return;
  if (stored !== state.notesBase || typeof persistNotes !== "function") throw correctionConflict();
  await persistNotes(state.meetingId, snapshot, stored);
}

// ---------------------------------------------------------------------------------------------
// Matching (pure)

function correctionSegments(record, scope) {
  if (!record) return [];
  if (scope === "notes") return [{ id: "notes", text: String(record.notes || ""), version: "notes", revision: 0 }];
  if (scope === "summary") {
    const markdown = record.summary && record.summary.data ? String(record.summary.data.markdown || "") : "";
    return [{ id: "summary", text: markdown, version: "summary", revision: 0 }];
  }
  const rows = Array.isArray(record.current_segments) && record.current_segments.length ? record.current_segments : record.segments;
  return Array.isArray(rows) ? rows : [];
}

// Literal, case-sensitive, non-overlapping occurrences; at most `limit` matches.
function correctionMatches(segments, query, limit = CORRECTION_LIMITS.preview) {
  const matches = [];
  let limited = false;
  const seen = new Set();
  if (!query) return { matches, limited, segmentCount: 0 };
  outer: for (const segment of segments) {
    let occurrence = 0;
    for (const offset of textMatchOffsets(segment.text, query)) {
      if (matches.length >= limit) { limited = true; break outer; }
      matches.push({ segment, offset, occurrence, selected: true });
      seen.add(segment.id);
      occurrence += 1;
    }
  }
  return { matches, limited, segmentCount: seen.size };
}

function selectedCorrectionGroups(matches) {
  const groups = new Map();
  for (const match of matches) {
    if (!match.selected) continue;
    const id = match.segment.id;
    if (!groups.has(id)) {
      groups.set(id, { segment_id: id, text: match.segment.text, version: match.segment.version, revision: match.segment.revision, occurrences: [] });
    }
    groups.get(id).occurrences.push(match.occurrence);
  }
  return Array.from(groups.values());
}

function correctionGroupLength(group, query, replacement) {
  return group.text.length + group.occurrences.length * (String(replacement).length - String(query).length);
}

function correctionOverLimit(groups, scope, query, replacement) {
  if (scope !== "transcript") return groups.some((g) => correctionGroupLength(g, query, replacement) > CORRECTION_LIMITS.document);
  if (groups.length > CORRECTION_LIMITS.groups) return true;
  let total = 0;
  for (const group of groups) {
    const length = correctionGroupLength(group, query, replacement);
    if (group.text.length > CORRECTION_LIMITS.segment || length > CORRECTION_LIMITS.segment) return true;
    total += length;
  }
  return total > CORRECTION_LIMITS.batch;
}

// Pairs "wrong → correct" (or "correct（误识为 wrong）") written in the summary, kept only when the
// wrong text occurs in the transcript: ordinary arrows in prose are not taken as rules.
function suggestedTermPairs(markdown, segments) {
  const pairs = [];
  const taken = new Set();
  const side = /^[^→:：，。；;]{1,80}$/;
  const texts = (segments || []).map((s) => String(s.text || ""));
  for (const raw of String(markdown || "").split(/\r?\n/)) {
    if (pairs.length >= 8) break;
    const line = raw.trim().replace(/^[-*•]\s*/, "").replace(/[*`“”「」"]/g, "").trim();
    let wrong = null;
    let correct = null;
    const arrow = /^(?:(?:术语纠错|纠错|错写|correction)\s*[:：]\s*)?(.+?)\s*→\s*(.+)$/i.exec(line);
    if (arrow && side.test(arrow[1].trim()) && side.test(arrow[2].trim())) {
      wrong = arrow[1].trim();
      correct = arrow[2].trim();
    } else {
      const note = /^(.+?)\s*[（(]\s*(?:误识为|错写为|misheard as)\s*[:：]?\s*(.{1,80}?)\s*[）)]$/i.exec(line);
      if (note) { correct = note[1].trim(); wrong = note[2].trim(); }
    }
    if (!wrong || !correct || wrong === correct || taken.has(wrong)) continue;
    if (!texts.some((text) => text.includes(wrong))) continue;
    taken.add(wrong);
    pairs.push({ wrong, correct });
  }
  return pairs;
}

// Recognition families that take hotwords (the others ignore them).
const HOTWORD_MODEL_KINDS = ["funasr-nano", "qwen3"];

function correctionModelCatalog() {
  return typeof modelCatalog !== "undefined" && Array.isArray(modelCatalog) ? modelCatalog : [];
}

function modelSupportsHotwords(modelId) {
  const model = correctionModelCatalog().find((entry) => entry && entry.id === modelId);
  return Boolean(model && HOTWORD_MODEL_KINDS.includes(model.kind));
}

function hotwordModelNames() {
  return correctionModelCatalog().filter((entry) => entry && !entry.retired && HOTWORD_MODEL_KINDS.includes(entry.kind))
    .map((entry) => String(entry.name || entry.id));
}

function correctionSubmitState(state) {
  const query = state.query;
  const replacement = state.replacement;
  const groups = selectedCorrectionGroups(state.matches);
  const overLimit = correctionOverLimit(groups, state.scope, query, replacement);
  const termTooLong = state.remember && (query.length > CORRECTION_LIMITS.term || replacement.length > CORRECTION_LIMITS.term);
  const enabled = Boolean(query.trim()) && Boolean(replacement.trim()) && query !== replacement && !termTooLong
    && groups.length > 0 && !overLimit && !state.saving;
  return { enabled, overLimit, groups, selected: state.matches.filter((m) => m.selected).length };
}

// ---------------------------------------------------------------------------------------------
// Panel

function correctionLiveMeetingId() {
  const client = window.murlexClient;
  const id = client && typeof client.liveMeetingId === "function" ? client.liveMeetingId() : null;
  return id != null ? String(id) : null;
}

// The last record read for the meeting being recorded (its correction status feeds the live
// view's controls).
let correctionLiveRecord = null;

// The meeting being recorded in the live view (the panel reads its record), else the open detail.
function correctionMeetingForView() {
  if (typeof activeView !== "undefined" && activeView === "live") {
    const id = correctionLiveMeetingId();
    if (!id) return null;
    return correctionLiveRecord && String(correctionLiveRecord.id) === id ? correctionLiveRecord : { id };
  }
  return typeof currentMeetingDetail !== "undefined" ? currentMeetingDetail : null;
}

// Whether find and replace can act on this meeting's transcript from the view on screen: it is the
// meeting of the view, its current transcript has segments, and the detail is not showing the
// original of a refined transcript (only the current one can be rewritten).
function correctionsAvailable(meetingId) {
  if (!correctionBridge()) return false;
  const meeting = correctionMeetingForView();
  if (!meeting || String(meeting.id) !== String(meetingId)) return false;
  if (typeof activeView !== "undefined" && activeView === "detail") {
    const detail = typeof uiData === "object" && uiData ? uiData.detail : null;
    if (!detail || (detail.hasRefined && detail.transcriptVersion === "original")) return false;
    return Array.isArray(detail.transcript) && detail.transcript.length > 0;
  }
  return true;
}

function correctionPanelElement() {
  let panel = document.getElementById("correction-panel");
  if (!panel) {
    panel = document.createElement("aside");
    panel.id = "correction-panel";
    panel.className = "correction-panel";
    panel.setAttribute("role", "dialog");
    panel.setAttribute("aria-labelledby", "correction-panel-title");
    panel.hidden = true;
    document.body.append(panel);
    panel.addEventListener("click", onCorrectionPanelClick);
    panel.addEventListener("input", onCorrectionPanelInput);
    panel.addEventListener("change", onCorrectionPanelChange);
    panel.addEventListener("submit", (event) => { event.preventDefault(); submitCorrection("replace"); });
  }
  return panel;
}

async function openCorrection(query = "", rules = false, scope = "transcript", opener = null) {
  const revision = ++correctionOpenRevision;
  const active = document.activeElement;
  const panelNow = document.getElementById("correction-panel");
  const returnFocus = opener || (active && active !== document.body && !(panelNow && panelNow.contains(active)) ? active : null)
    || correctionPanelState?.returnFocus || null;
  const meeting = correctionMeetingForView();
  if (!meeting || !CORRECTION_SCOPES.includes(scope)) return false;
  const view = typeof activeView !== "undefined" ? activeView : "";
  if ((await settleCorrectionDraft()) === false || revision !== correctionOpenRevision) return false;
  if (scope === "summary" && typeof summaryGeneratingMeetingId !== "undefined" && summaryGeneratingMeetingId != null
    && String(summaryGeneratingMeetingId) === String(meeting.id)) return false;
  closeCorrectionPanel();
  const detail = typeof uiData === "object" && uiData ? uiData.detail : null;
  if (scope === "transcript" && view === "detail" && detail && detail.hasRefined && detail.transcriptVersion === "original") {
    showToast(t("切换到当前文字稿后才能替换文字。"), null, "info");
    return false;
  }
  const bridge = correctionBridge();
  let record = meeting;
  if (bridge) {
    try {
      record = await bridge.meeting.get({ meeting_id: meeting.id });
    } catch (error) {
      if (revision === correctionOpenRevision) showToast(error, null, "error");
      return false;
    }
  }
  const still = correctionMeetingForView();
  if (revision !== correctionOpenRevision || (typeof activeView !== "undefined" && activeView !== view)
    || !still || String(still.id) !== String(meeting.id)) return false;
  if (scope === "transcript" && record.status === "refining") {
    showToast(t("error.transcript_conflict"), null, "error");
    return false;
  }
  const latest = record;
  const liveNotes = scope === "notes" && view === "live";
  let notesBase = null;
  if (liveNotes) {
    const text = liveNotesEditorText();
    notesBase = text === String(record.notes || "") ? text : null;
    record = { ...record, notes: text };
  }
  const segments = correctionSegments(record, scope);
  const found = correctionMatches(segments, query);
  const markdown = record.summary && record.summary.data ? record.summary.data.markdown : "";
  correctionPanelState = {
    meetingId: record.id, scope, meeting: record, latest, notesBase, liveNotes,
    readVersion: 0, query, replacement: "", termSuggestions: scope === "transcript" ? suggestedTermPairs(markdown, segments) : [],
    matches: found.matches, limited: found.limited, segmentCount: found.segmentCount, rules: Boolean(rules),
    future: false, remember: false, postReplace: false, hotword: false, confirmRule: null, saving: false, error: "",
    view, returnFocus,
  };
  if (liveNotes) showLiveNotesSourceCopy(true);
  renderCorrectionPanel({ focus: "find" });
  observeCorrectionContent(true);
  if (view === "live") stopLiveFollowing();
  return true;
}

function closeCorrectionPanel(force = false) {
  const state = correctionPanelState;
  if (state && state.saving && !force) return false;
  correctionPanelState = null;
  if (state && state.liveNotes) showLiveNotesSourceCopy(false);
  const panel = document.getElementById("correction-panel");
  if (panel) { panel.hidden = true; panel.replaceChildren(); }
  observeCorrectionContent(false);
  syncCorrectionHighlights();
  return true;
}

// Closed by the user (Escape, close, Cancel): the focus goes back to the control that opened the
// panel, or to the same scope's "Find and replace" button when a redraw replaced that control.
function dismissCorrectionPanel() {
  const state = correctionPanelState;
  const panel = document.getElementById("correction-panel");
  const inside = Boolean(panel && (panel.contains(document.activeElement) || document.activeElement === document.body));
  if (!closeCorrectionPanel()) return false;
  if (!state || !inside) return true;
  const visible = (node) => node && node.isConnected && !node.disabled && node.getClientRects().length > 0;
  const opener = state.returnFocus;
  const fallback = Array.from(document.querySelectorAll(state.rules ? "[data-correction-rules]" : "[data-correction-open]"))
    .find((node) => visible(node) && (state.rules || node.dataset.correctionOpen === state.scope));
  (visible(opener) ? opener : fallback)?.focus({ preventScroll: true });
  return true;
}

function correctionContext(text, offset, length) {
  const before = text.slice(Math.max(0, offset - 30), offset);
  const after = text.slice(offset + length, offset + length + 45);
  return { before: (offset > 30 ? "…" : "") + before, match: text.slice(offset, offset + length), after: after + (offset + length + 45 < text.length ? "…" : "") };
}

// The plain text of a Markdown fragment as the rendered document shows it (blocks apart).
function correctionRenderedText(markdown) {
  if (typeof renderMarkdown !== "function") return null;
  const template = document.createElement("template");
  template.innerHTML = renderMarkdown(markdown);
  template.content.querySelectorAll("p, h1, h2, h3, h4, h5, h6, li, blockquote, pre, td, th, tr").forEach((block) => block.append(" "));
  return template.content.textContent.replace(/\s+/g, " ");
}

// Notes and summary: a context holding Markdown syntax is shown as the rendered document reads,
// with a private-use marker standing for the match; when the rendering keeps the marker whole
// (exactly two parts around it) those parts are shown around the marked query.
function correctionContextParts(scope, text, offset, query) {
  const plain = correctionContext(text, offset, query.length);
  if (scope === "transcript") return plain;
  const before = text.slice(Math.max(0, offset - 30), offset);
  const after = text.slice(offset + query.length, offset + query.length + 45);
  if (!/[*_#`[\]>]/.test(before + query + after)) return plain;
  let marker = "\uE000";
  while ((before + after).includes(marker)) marker += "\uE000";
  const rendered = correctionRenderedText(before + marker + after);
  if (rendered === null) return plain;
  const parts = rendered.split(marker);
  if (parts.length !== 2) return plain;
  return {
    before: (offset > 30 ? "…" : "") + parts[0].trimStart(),
    match: query,
    after: parts[1].trimEnd() + (offset + query.length + 45 < text.length ? "…" : ""),
  };
}

function renderCorrectionResults(state) {
  if (!state.query) return `<p class="correction-empty">${escapeHtml(t("输入要查找的文字"))}</p>`;
  if (!state.matches.length) return `<p class="correction-empty">${escapeHtml(t("没有找到匹配项"))}</p>`;
  const count = state.scope === "transcript"
    ? `${tn("{count} 处匹配", state.matches.length)} · ${tn("{count} 个片段", state.segmentCount)}`
    : tn("{count} 处匹配", state.matches.length);
  const limited = state.limited ? ` · ${t("仅显示前 {count} 处匹配，请分批替换或缩小查找范围。").replace("{count}", CORRECTION_LIMITS.preview)}` : "";
  const items = state.matches.map((match, index) => {
    const context = correctionContextParts(state.scope, match.segment.text, match.offset, state.query);
    const locate = state.scope === "transcript" ? formatMeetingTime(match.segment.start_ms || 0) : t("第 {count} 处").replace("{count}", index + 1);
    return `<li class="correction-match" data-match="${index}">
      <input type="checkbox" data-correction-select="${index}" aria-label="${escapeHtml(t("选择此处匹配"))}"${match.selected ? " checked" : ""}${state.saving ? " disabled" : ""}>
      <button type="button" class="correction-locate" data-correction-locate="${index}">${escapeHtml(locate)}</button>
      <span class="correction-context">${escapeHtml(context.before)}<mark>${escapeHtml(context.match)}</mark>${escapeHtml(context.after)}</span>
      <span class="correction-change">${escapeHtml(state.query)} → ${escapeHtml(state.replacement)}</span>
    </li>`;
  }).join("");
  return `<p class="correction-count">${escapeHtml(count + limited)}</p><ul class="correction-matches">${items}</ul>`;
}

function renderCorrectionRules(state) {
  const record = state.latest || state.meeting;
  const rules = record.correction && Array.isArray(record.correction.rules) ? record.correction.rules : [];
  const live = record.status === "recording" || record.status === "paused";
  if (!rules.length) return `<p class="correction-empty">${escapeHtml(t("暂无会议规则"))}</p>`;
  return `<ul class="correction-rules">${rules.map((rule, index) => `<li>
      <span class="correction-rule-text">${escapeHtml(rule.find)} → ${escapeHtml(rule.replacement)}</span>
      <span class="correction-rule-state">${escapeHtml(t(rule.enabled && live ? "已启用" : "已停用"))}</span>
      <button type="button" data-rule-apply="${index}" data-rule-find="${escapeHtml(rule.find)}"${state.saving ? " disabled" : ""}>${escapeHtml(t("再次应用"))}</button>
      ${rule.enabled ? `<button type="button" data-rule-disable="${index}" data-rule-find="${escapeHtml(rule.find)}"${state.saving ? " disabled" : ""}>${escapeHtml(t("停用"))}</button>` : ""}
    </li>`).join("")}</ul>`;
}

function renderCorrectionPanel({ focus } = {}) {
  const state = correctionPanelState;
  const panel = correctionPanelElement();
  if (!state) return;
  const disabled = state.saving ? " disabled" : "";
  const title = state.rules ? t("会议规则") : t("查找和替换");
  let body;
  if (state.rules) {
    body = renderCorrectionRules(state);
  } else {
    const submit = correctionSubmitState(state);
    const record = state.latest || state.meeting;
    const live = record.status === "recording" || record.status === "paused";
    const suggestions = state.termSuggestions.length ? `<details class="correction-suggestions"><summary>${escapeHtml(t("会议纪要中的纠错"))} · ${state.termSuggestions.length}</summary>${state.termSuggestions.map((pair, index) => `<button type="button" data-correction-suggestion="${index}"${disabled}>${escapeHtml(pair.wrong)} → ${escapeHtml(pair.correct)}</button>`).join("")}</details>` : "";
    const label = state.saving ? t("正在替换…") : t("替换所选的 {count} 处").replace("{count}", submit.selected);
    body = `<form class="correction-form" novalidate>
      <label>${escapeHtml(t("查找"))}<input name="find" maxlength="4000" value="${escapeHtml(state.query)}" autocomplete="off"${disabled}></label>
      <label>${escapeHtml(t("替换为"))}<input name="replacement" maxlength="4000" value="${escapeHtml(state.replacement)}" autocomplete="off"${disabled}></label>
      ${suggestions}
      <div class="correction-toolbar"><button type="button" data-correction-all${disabled}>${escapeHtml(t("全选"))}</button></div>
      <div class="correction-results">${renderCorrectionResults(state)}</div>
      ${state.scope === "transcript" && live ? `<label class="correction-option" title="${escapeHtml(t("仅对此后确认的片段生效"))}"><input type="checkbox" name="future"${state.future ? " checked" : ""}${disabled}>${escapeHtml(t("同时应用于本场会议的新片段"))}</label>` : ""}
      <label class="correction-option"><input type="checkbox" name="remember"${state.remember ? " checked" : ""}${disabled}>${escapeHtml(t("记为工作区搜索别名"))}</label>
      ${state.remember ? `<div class="correction-term-options">
        <label><input type="checkbox" name="postReplace"${state.postReplace ? " checked" : ""}${disabled}>${escapeHtml(t("转写后自动替换"))}</label>
        ${modelSupportsHotwords(record.refined_model_id)
          ? `<label><input type="checkbox" name="hotword"${state.hotword ? " checked" : ""}${disabled}>${escapeHtml(t("识别热词"))}</label>`
          : `<label class="is-disabled"><input type="checkbox" name="hotword" disabled>${escapeHtml(t("识别热词"))} · ${escapeHtml(t("此模型不可用"))}</label>`}
      </div>` : ""}
      <p class="correction-error" role="alert">${escapeHtml(submit.overLimit ? t("error.transcript_limit") : state.error)}</p>
      <div class="correction-actions">
        <button type="button" data-correction-cancel${disabled}>${escapeHtml(t("取消"))}</button>
        <button type="submit" class="primary-action" data-correction-submit${submit.enabled ? "" : " disabled"}>${escapeHtml(label)}</button>
      </div>
    </form>`;
  }
  panel.innerHTML = `<header class="correction-header"><h2 id="correction-panel-title">${escapeHtml(title)}</h2>
    <button type="button" class="modal-close" data-correction-close aria-label="${escapeHtml(t("关闭"))}"${disabled}>×</button></header>${body}`;
  panel.hidden = false;
  scheduleCorrectionHighlights();
  const target = focus === "find" ? panel.querySelector("input[name=find]")
    : focus === "replacement" ? panel.querySelector("input[name=replacement]")
      : focus ? panel.querySelector(focus) : null;
  if (target) {
    target.focus();
    // Only text fields have a caret to move; a check box throws on a selection range.
    if (target.matches("textarea, input:not([type]), input[type=text], input[type=search]")) target.setSelectionRange(target.value.length, target.value.length);
  }
}

function recomputeCorrectionMatches(state, keepSelection) {
  const previous = state.matches;
  const found = correctionMatches(correctionSegments(state.meeting, state.scope), state.query);
  for (const match of found.matches) {
    if (!keepSelection) continue;
    const before = previous.find((m) => m.segment.id === match.segment.id && m.occurrence === match.occurrence);
    match.selected = before ? before.selected && before.segment.text === match.segment.text && before.segment.revision === match.segment.revision
      : previous.length === 0;
  }
  state.matches = found.matches;
  state.limited = found.limited;
  state.segmentCount = found.segmentCount;
}

// Typing redraws the matches, the error line and the submit button only: the fields keep their
// caret and any composition in progress.
function updateCorrectionResults() {
  const state = correctionPanelState;
  const panel = document.getElementById("correction-panel");
  if (!state || !panel || state.rules) return;
  const submit = correctionSubmitState(state);
  const results = panel.querySelector(".correction-results");
  if (results) results.innerHTML = renderCorrectionResults(state);
  const error = panel.querySelector(".correction-error");
  if (error) error.textContent = submit.overLimit ? t("error.transcript_limit") : state.error;
  const button = panel.querySelector("[data-correction-submit]");
  if (button) {
    button.disabled = !submit.enabled;
    button.textContent = state.saving ? t("正在替换…") : t("替换所选的 {count} 处").replace("{count}", submit.selected);
  }
  scheduleCorrectionHighlights();
}

function onCorrectionPanelInput(event) {
  const state = correctionPanelState;
  if (!state || state.saving) return;
  const name = event.target.name;
  if (name === "find") {
    state.query = event.target.value;
    state.error = "";
    state.confirmRule = null;
    recomputeCorrectionMatches(state, false);
    updateCorrectionResults();
  } else if (name === "replacement") {
    state.replacement = event.target.value;
    state.confirmRule = null;
    updateCorrectionResults();
  }
}

function onCorrectionPanelChange(event) {
  const state = correctionPanelState;
  if (!state || state.saving) return;
  const target = event.target;
  if (target.dataset.correctionSelect !== undefined) {
    const match = state.matches[Number(target.dataset.correctionSelect)];
    if (match) match.selected = target.checked;
    updateCorrectionResults();
    const box = document.querySelector(`[data-correction-select="${target.dataset.correctionSelect}"]`);
    if (box) box.focus();
  } else if (["future", "remember", "postReplace", "hotword"].includes(target.name)) {
    state[target.name] = target.checked;
    renderCorrectionPanel({ focus: `input[name=${target.name}]` });
  }
}

function onCorrectionPanelClick(event) {
  const state = correctionPanelState;
  const target = event.target.closest("button");
  if (!state || !target || target.disabled) return;
  if (target.matches("[data-correction-close], [data-correction-cancel]")) dismissCorrectionPanel();
  else if (target.matches("[data-correction-all]")) {
    for (const match of state.matches) match.selected = true;
    updateCorrectionResults();
  } else if (target.dataset.correctionSuggestion !== undefined) {
    const pair = state.termSuggestions[Number(target.dataset.correctionSuggestion)];
    Object.assign(state, { query: pair.wrong, replacement: pair.correct, remember: false, error: "" });
    recomputeCorrectionMatches(state, false);
    renderCorrectionPanel({ focus: "replacement" });
  } else if (target.dataset.correctionLocate !== undefined) {
    const match = state.matches[Number(target.dataset.correctionLocate)];
    if (match) locateCorrectionMatch(match, Number(target.dataset.correctionLocate));
  } else if (target.dataset.ruleApply !== undefined) {
    const rule = (state.latest.correction.rules || [])[Number(target.dataset.ruleApply)];
    Object.assign(state, { rules: false, query: rule.find, replacement: rule.replacement, error: "" });
    recomputeCorrectionMatches(state, false);
    renderCorrectionPanel({ focus: "replacement" });
  } else if (target.dataset.ruleDisable !== undefined) {
    const rule = (state.latest.correction.rules || [])[Number(target.dataset.ruleDisable)];
    if (rule) submitCorrection("disable", rule.find, "transcript");
  }
}

function locateCorrectionMatch(match, index) {
  const state = correctionPanelState;
  const view = typeof activeView !== "undefined" ? activeView : "";
  if (state.scope === "transcript") {
    const id = String(match.segment.id);
    const detail = detailCorrectionState();
    const selector = `${view === "live" ? "#live-view" : "#detail-view"} [data-segment-id="${CSS.escape(id)}"]`;
    // A speaker filter that hides the row is cleared first.
    if (view === "detail" && detail && detail.transcriptSpeaker && String(match.segment.speaker ?? "") !== String(detail.transcriptSpeaker)) {
      detail.transcriptSpeaker = "";
      renderMeetingDetail();
    }
    const row = document.querySelector(selector);
    if (row) row.scrollIntoView({ block: "center" });
    if (view === "detail" && typeof playerAudio !== "undefined" && playerAudio) {
      clearSegmentPlayback(true);
      try { playerAudio.currentTime = Math.max(0, (match.segment.start_ms || 0) / 1000); } catch (_) { /* no source */ }
    }
    return;
  }
  // Notes and summary: the n-th highlighted range of the visible document.
  const ranges = correctionVisibleRanges(state);
  const range = ranges[index];
  const node = range && (range.startContainer.nodeType === Node.ELEMENT_NODE ? range.startContainer : range.startContainer.parentElement);
  if (node) node.scrollIntoView({ block: "center" });
}

// ---------------------------------------------------------------------------------------------
// Highlights of the query in the visible document (no markup is changed)

const CORRECTION_HIGHLIGHT_ROOTS = {
  transcript: "#detail-panel-transcript, .live-transcript",
  notes: "#detail-panel-notes, .live-notes, .notes-source-copy",
  summary: "#detail-panel-summary",
};
let correctionHighlightFrame = 0;
let correctionHighlightObserver = null;

// Ranges over the concatenated text nodes of a root, so a match may span formatting.
function correctionRanges(root, query) {
  // Text of fields and of hidden parts is not what the reader sees.
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => (node.parentElement && node.parentElement.closest("textarea, input, [hidden], .correction-feedback, .correction-controls")
      ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  const nodes = [];
  let text = "";
  while (walker.nextNode()) {
    nodes.push({ node: walker.currentNode, start: text.length });
    text += walker.currentNode.nodeValue;
  }
  const at = (offset) => {
    let low = 0;
    let high = nodes.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (nodes[mid].start <= offset) low = mid; else high = mid - 1;
    }
    return nodes[low];
  };
  const ranges = [];
  for (const offset of textMatchOffsets(text, query)) {
    const first = at(offset);
    const last = at(offset + query.length - 1);
    const range = document.createRange();
    range.setStart(first.node, offset - first.start);
    range.setEnd(last.node, offset + query.length - last.start);
    ranges.push(range);
  }
  return ranges;
}

function correctionVisibleRanges(state) {
  const ranges = [];
  if (!state || !state.query) return ranges;
  const roots = Array.from(document.querySelectorAll(CORRECTION_HIGHLIGHT_ROOTS[state.scope]));
  for (const root of roots) {
    if (root.closest("[hidden]") || roots.some((other) => other !== root && other.contains(root))) continue;
    ranges.push(...correctionRanges(root, state.query));
  }
  return ranges;
}

function syncCorrectionHighlights() {
  correctionHighlightFrame = 0;
  if (typeof CSS === "undefined" || !CSS.highlights || typeof Highlight !== "function") return;
  const state = correctionPanelState;
  if (!state || state.rules || !state.query) { CSS.highlights.delete("correction-search"); return; }
  CSS.highlights.set("correction-search", new Highlight(...correctionVisibleRanges(state)));
}

function scheduleCorrectionHighlights() {
  if (!correctionHighlightFrame && typeof requestAnimationFrame === "function") correctionHighlightFrame = requestAnimationFrame(syncCorrectionHighlights);
}

function observeCorrectionContent(active) {
  if (correctionHighlightObserver) { correctionHighlightObserver.disconnect(); correctionHighlightObserver = null; }
  if (!active || typeof MutationObserver !== "function") return;
  correctionHighlightObserver = new MutationObserver(scheduleCorrectionHighlights);
  for (const root of document.querySelectorAll(Object.values(CORRECTION_HIGHLIGHT_ROOTS).join(", "))) {
    correctionHighlightObserver.observe(root, { subtree: true, childList: true, characterData: true });
  }
}

// ---------------------------------------------------------------------------------------------
// Submitting, undo and feedback

function correctionErrorText(error) {
  return error && error.code === "error.transcript_conflict" ? t("匹配内容已变化，请重新检查后再试。") : userFacingError(error);
}

async function submitCorrection(action, find, scope) {
  if (correctionSaving) return false;
  const state = correctionPanelState;
  const bridge = correctionBridge();
  if (!bridge) return false;
  const payload = { action };
  if (action === "replace") {
    if (!state) return false;
    const submit = correctionSubmitState(state);
    if (!submit.enabled) return false;
    Object.assign(payload, { meeting_id: state.meetingId, find: state.query, scope: state.scope, replacement: state.replacement, future: Boolean(state.future) });
    if (state.scope === "transcript") payload.matches = submit.groups;
    else payload.document = { text: correctionSegments(state.meeting, state.scope)[0].text, occurrences: submit.groups.length ? submit.groups[0].occurrences : [] };
    if (state.remember) {
      const hotword = Boolean(state.hotword) && modelSupportsHotwords((state.latest || state.meeting).refined_model_id);
      payload.remember = { workspace_id: state.meeting.workspace_id || "", post_replace: Boolean(state.postReplace), hotword };
    }
    const rules = (state.latest.correction && state.latest.correction.rules) || [];
    const existing = rules.find((rule) => rule.find === state.query && rule.replacement !== state.replacement);
    if (state.future && existing) {
      if (state.confirmRule !== existing.replacement) {
        const query = state.query;
        const replacement = state.replacement;
        openConfirmation(t("更新会议规则"), `${existing.find} → ${existing.replacement} → ${replacement}`, () => {
          if (correctionPanelState !== state || state.query !== query || state.replacement !== replacement) return;
          state.confirmRule = existing.replacement;
          submitCorrection("replace");
        });
        return false;
      }
      payload.confirm_rule = true;
      payload.expected_rule_replacement = state.confirmRule;
    }
  } else {
    const meetingId = state ? state.meetingId : (correctionMeetingForView() || {}).id;
    if (!meetingId) return false;
    Object.assign(payload, { meeting_id: meetingId, find: String(find || ""), scope: action === "undo" ? scope : (state ? state.scope : scope) });
  }
  // Live notes are locked while their replacement (or its undo) runs.
  const liveNotes = payload.scope === "notes" && action !== "disable" && String(payload.meeting_id) === correctionLiveMeetingId()
    && typeof activeView !== "undefined" && activeView === "live";
  const notesBefore = liveNotes ? liveNotesEditorText() : null;
  correctionSaving = true;
  if (state) { state.saving = true; state.error = ""; renderCorrectionPanel(); }
  syncCorrectionControls();
  if (liveNotes) lockLiveNotes(true);
  try {
    if (liveNotes && action === "replace") await settleLiveNotesForCorrection(state, bridge);
    const record = await bridge.segment.correction(payload);
    if (state) state.saving = false;
    if (liveNotes) {
      if (liveNotesEditorText() === notesBefore) setLiveNotesEditorText(typeof record.notes === "string" ? record.notes : "");
      else showToast(t("电脑笔记已有更改，请重新核对两个版本。"), null, "info");
    }
    applyCorrectionMeeting(record);
    if (action === "disable" && correctionPanelState === state && state) {
      state.latest = record;
      renderCorrectionRulesKeepingFocus();
    } else if (correctionPanelState === state && state) {
      closeCorrectionPanel(true);
    }
    return true;
  } catch (error) {
    if (state && correctionPanelState === state) {
      state.saving = false;
      state.error = `${t("替换失败，已保留你的输入")} · ${correctionErrorText(error)}`;
      if (!state.rules) {
        renderCorrectionPanel();
        refreshCorrectionMeeting(state);
      } else {
        renderCorrectionPanel();
      }
    } else {
      showToast(correctionErrorText(error), null, "error");
    }
    return false;
  } finally {
    if (liveNotes) lockLiveNotes(false);
    correctionSaving = false;
    if (state) state.saving = false;
    syncCorrectionControls();
  }
}

// Reads the record again (one retry); a read overtaken by a newer one is dropped.
async function refreshCorrectionMeeting(state = correctionPanelState, { fromEvent = false } = {}) {
  const bridge = correctionBridge();
  if (!state || !bridge) return null;
  const revision = ++correctionReadRevision;
  let record = null;
  let failure = null;
  for (let attempt = 0; attempt < 2 && !record; attempt += 1) {
    try { record = await bridge.meeting.get({ meeting_id: state.meetingId }); failure = null; } catch (error) { record = null; failure = error; }
  }
  if (revision !== correctionReadRevision || correctionPanelState !== state) return null;
  if (!record) {
    // After a live event the preview may be out of date: say so while the user works on a query.
    if (fromEvent && failure && state.query && !state.saving && !state.rules) {
      state.error = correctionErrorText(failure);
      updateCorrectionResults();
    }
    return null;
  }
  updateCorrectionPreview(record);
  return record;
}

// Rules mode redrawn with the focus on the same rule's button (by its find text), else on the
// close button.
function renderCorrectionRulesKeepingFocus() {
  const focused = document.activeElement && document.activeElement.closest && document.activeElement.closest("#correction-panel [data-rule-find]");
  const find = focused ? focused.dataset.ruleFind : null;
  const kind = focused ? (focused.dataset.ruleDisable !== undefined ? "data-rule-disable" : "data-rule-apply") : null;
  renderCorrectionPanel();
  const panel = document.getElementById("correction-panel");
  const same = find !== null && panel ? Array.from(panel.querySelectorAll(`[${kind}]`)).find((button) => button.dataset.ruleFind === find)
    || Array.from(panel.querySelectorAll("[data-rule-find]")).find((button) => button.dataset.ruleFind === find) : null;
  (same || (panel && panel.querySelector("[data-correction-close]")))?.focus();
}

function updateCorrectionPreview(record) {
  const state = correctionPanelState;
  if (!state || !record || record.id !== state.meetingId) return;
  state.latest = record;
  if (state.saving) return;
  const rulesBefore = JSON.stringify((state.meeting.correction || {}).rules || []);
  if (state.liveNotes) {
    const text = liveNotesEditorText();
    if (String(record.notes || "") === text) state.notesBase = text;
    record = { ...record, notes: text };
  }
  state.meeting = record;
  if (state.rules) {
    if (JSON.stringify((record.correction || {}).rules || []) !== rulesBefore) renderCorrectionRulesKeepingFocus();
    return;
  }
  recomputeCorrectionMatches(state, true);
  const active = document.activeElement && document.activeElement.name === "replacement" ? "replacement" : "find";
  renderCorrectionPanel({ focus: active });
}

function applyCorrectionMeeting(record) {
  if (!record || !record.id) return;
  if (typeof currentMeetingDetail !== "undefined" && currentMeetingDetail && currentMeetingDetail.id === record.id) {
    if (typeof applyBackendDetail === "function") applyBackendDetail(record);
    else currentMeetingDetail = record;
  }
  if (String(record.id) === correctionLiveMeetingId()) applyLiveCorrectionRecord(record);
  syncCorrectionControls();
  if (correctionPanelState && correctionPanelState.meetingId === record.id) updateCorrectionPreview(record);
}

function correctionUndoCount(record, scope) {
  const status = record && record.correction;
  if (!status) return 0;
  return scope === "transcript" ? Number(status.undo_count || 0) : Number((status.document_undo_counts || {})[scope] || 0);
}

// The "Find and replace" button and, for the transcript with rules, "Meeting rules" (n), as
// markup (the detail's renderers place it; clicks are handled below).
function correctionControls(record, scope) {
  const generating = scope === "summary" && typeof summaryGeneratingMeetingId !== "undefined" && record && summaryGeneratingMeetingId != null
    && String(summaryGeneratingMeetingId) === String(record.id);
  const rules = record && record.correction && Array.isArray(record.correction.rules) ? record.correction.rules : [];
  const busy = correctionSaving ? " disabled" : "";
  const rulesButton = scope === "transcript" && rules.length
    ? `<button type="button" class="text-button" data-correction-rules${busy}>${escapeHtml(t("会议规则"))} (${rules.filter((r) => r.enabled).length})</button>` : "";
  return `<span class="correction-controls" data-correction-controls="${escapeHtml(scope)}"><button type="button" class="text-button" data-correction-open="${escapeHtml(scope)}"${correctionSaving || generating ? " disabled" : ""}>${escapeHtml(t("查找和替换"))}</button>${rulesButton}</span>`;
}

// "Replaced n occurrences · Undo", and the stale notice of the transcript with "Translate again"
// and "View summary", as markup.
function correctionFeedback(record, scope) {
  const busy = correctionSaving ? " disabled" : "";
  const parts = [];
  const count = correctionUndoCount(record, scope);
  if (count > 0) {
    // The occurrences of the replacement Undo takes back (records older than that count give the steps).
    const lastReplaced = Number(record.correction.last_replaced && record.correction.last_replaced[scope]);
    const shown = Number.isInteger(lastReplaced) && lastReplaced > 0 ? lastReplaced : count;
    parts.push(`<span>${escapeHtml(tn("已替换 {count} 处", shown))}</span><button type="button" class="text-button" data-correction-undo="${escapeHtml(scope)}"${busy}>${escapeHtml(t("撤销替换"))}</button>`);
  }
  const status = record && record.correction;
  if (scope === "transcript" && status && (status.summary_stale || (status.stale_translations || []).length)) {
    parts.push(`<p class="correction-stale">${escapeHtml(t("文字已更新，现有翻译和纪要需要更新。"))}</p>`);
    if ((status.stale_translations || []).length && record.target_language) {
      parts.push(`<button type="button" class="text-button" data-correction-translate${busy}>${escapeHtml(t("重新翻译"))}</button>`);
    }
    if (status.summary_stale && typeof activeView !== "undefined" && activeView !== "live") {
      parts.push(`<button type="button" class="text-button" data-correction-view-summary>${escapeHtml(t("查看纪要"))}</button>`);
    }
  }
  const id = record && record.id != null ? escapeHtml(String(record.id)) : "";
  return `<div class="correction-feedback" data-correction-feedback="${escapeHtml(scope)}" data-meeting-id="${id}">${parts.join("")}</div>`;
}

document.addEventListener("click", (event) => {
  const button = event.target.closest && event.target.closest("[data-correction-open], [data-correction-rules], [data-correction-undo], [data-correction-translate], [data-correction-view-summary]");
  if (!button || button.disabled) return;
  if (button.dataset.correctionOpen !== undefined) openCorrection("", false, button.dataset.correctionOpen, button);
  else if (button.matches("[data-correction-rules]")) openCorrection("", true, "transcript", button);
  else if (button.dataset.correctionUndo !== undefined) {
    const scope = button.dataset.correctionUndo;
    settleCorrectionDraft().then((settled) => { if (settled !== false) submitCorrection("undo", "", scope); });
  } else if (button.matches("[data-correction-translate]")) {
    const box = button.closest("[data-correction-feedback]");
    if (box && box.dataset.meetingId) translateCorrectedTranscript(box.dataset.meetingId, button);
  } else if (button.matches("[data-correction-view-summary]")) switchDetailDocument("summary");
});

// The meeting being recorded takes a corrected record: each live row (unless it is being
// edited) shows its text with the correction mark, the edited mark, the translation or its stale
// mark; the live caption gets the corrected text.
function applyLiveCorrectionRecord(record) {
  correctionLiveRecord = record;
  const client = window.murlexClient;
  if (client && client.state && client.state.meeting && String(client.state.meeting.id) === String(record.id)) {
    Object.assign(client.state.meeting, { correction: record.correction, notes: record.notes });
  }
  if (Array.isArray(record.accepted_claims)) setLiveAcceptedClaims(record.accepted_claims);
  const status = record.correction || {};
  const stale = new Set(status.stale_translations || []);
  const highlights = status.highlights || {};
  for (const segment of correctionSegments(record, "transcript")) {
    const id = String(segment.id);
    const row = document.querySelector(`#live-view [data-live-segment="${CSS.escape(id)}"]`);
    if (!row || row.classList.contains("is-editing") || (correctionDraft && correctionDraft.row === row)) continue;
    const body = row.querySelector(".segment-body");
    const paragraph = row.querySelector(".segment-text");
    if (!body || !paragraph) continue;
    const changed = paragraph.textContent !== segment.text;
    if (!changed && !highlights[id] && !segment.user_edited && !stale.has(id)) continue;
    paragraph.innerHTML = renderCorrectedTranscript(segment.text, highlights[id]);
    if (segment.user_edited && !body.querySelector(".segment-modified")) {
      const mark = document.createElement("span");
      mark.className = "segment-modified";
      mark.textContent = t("已修改");
      body.prepend(mark);
    }
    const line = body.querySelector(".segment-translation");
    if (segment.translation && !line) row.dataset.translation = segment.translation;
    if (line && stale.has(id)) {
      line.className = "segment-translation is-stale";
      line.textContent = t("译文 · 需要更新");
    }
    const bridge = correctionBridge();
    const captionShown = document.querySelector('#live-view .floating-caption-toggle[aria-pressed="true"]');
    if (changed && captionShown && bridge && bridge.floatingCaption && typeof bridge.floatingCaption.update === "function") {
      const captionLocale = typeof locale !== "undefined" ? locale : undefined;
      bridge.floatingCaption.update({ segmentId: id, text: segment.text, updateFinalized: true, isRefined: true, locale: captionLocale }).catch(() => {});
    }
  }
  placeLiveCorrectionControls();
}

// The live view's section headers carry the controls and feedback of the transcript and notes.
function placeLiveCorrectionControls() {
  const view = document.getElementById("live-view");
  if (!view) return;
  const record = correctionLiveRecord && String(correctionLiveRecord.id) === correctionLiveMeetingId() ? correctionLiveRecord : null;
  const heads = [["transcript", view.querySelector(".live-panel-head")], ["notes", view.querySelector("[data-live-notes-header], .live-notes-header")]];
  for (const [scope, head] of heads) {
    if (!head) continue;
    head.querySelectorAll(`[data-correction-controls="${scope}"], [data-correction-feedback="${scope}"]`).forEach((node) => node.remove());
    if (!record) continue;
    head.insertAdjacentHTML("beforeend", correctionControls(record, scope) + correctionFeedback(record, scope));
  }
}

// A meeting became the live one: the recording client's record feeds the live view's controls
// until a corrected record arrives (no extra read: a new meeting has no corrections yet).
function scheduleLiveCorrectionRefresh() {
  correctionLiveRecord = null;
  placeLiveCorrectionControls();
  Promise.resolve().then(() => {
    const client = window.murlexClient;
    const meeting = client && client.state ? client.state.meeting : null;
    if (meeting && meeting.id != null && String(meeting.id) === correctionLiveMeetingId()) correctionLiveRecord = meeting;
    placeLiveCorrectionControls();
  });
}

// "Translate again": the whole current transcript of the record as stored now, to the meeting's
// target language.
async function translateCorrectedTranscript(meetingId, button) {
  const bridge = correctionBridge();
  if (!bridge || typeof translateLatestTranscript !== "function") return false;
  if (button) button.disabled = true;
  try {
    const record = await bridge.meeting.get({ meeting_id: meetingId });
    if (!record || !record.target_language) return false;
    return await translateLatestTranscript(record.target_language, record);
  } catch (error) {
    showToast(error, null, "error");
    return false;
  } finally {
    if (button && button.isConnected) button.disabled = false;
  }
}

// Redraws every placed control and feedback block from the open record.
function syncCorrectionControls() {
  const record = correctionMeetingForView();
  for (const node of document.querySelectorAll("[data-correction-controls]")) node.outerHTML = correctionControls(record, node.dataset.correctionControls);
  for (const node of document.querySelectorAll("[data-correction-feedback]")) node.outerHTML = correctionFeedback(record, node.dataset.correctionFeedback);
}

// Whether the user may move on: refused while a correction, a live edit or the panel saves; an
// unsaved live edit asks first.
async function settleCorrectionDraft() {
  if (correctionSaving || (correctionPanelState && correctionPanelState.saving)) return false;
  if (correctionDraft && correctionDraft.saving) return false;
  if (!(await settleLiveCorrection())) return false;
  return settleDetailEditing();
}

// ---------------------------------------------------------------------------------------------
// Live segment edit

function liveCorrectionText(draft) { return draft.field.value.trim(); }

// "Keep your text changes?": resolves "keep", "discard" or "save" (Escape keeps editing).
function askKeepTextChanges() {
  return new Promise((resolve) => {
    const dialog = document.createElement("div");
    dialog.className = "correction-keep-dialog";
    dialog.setAttribute("role", "alertdialog");
    dialog.innerHTML = `<h2>${escapeHtml(t("保留文字修改吗？"))}</h2><p>${escapeHtml(t("这个片段有未保存的修改。"))}</p>
      <div class="correction-actions"><button type="button" data-keep="keep">${escapeHtml(t("继续编辑"))}</button>
      <button type="button" data-keep="discard">${escapeHtml(t("放弃修改"))}</button>
      <button type="button" class="primary-action" data-keep="save">${escapeHtml(t("保存并继续"))}</button></div>`;
    const done = (answer) => { dialog.remove(); resolve(answer); };
    dialog.addEventListener("click", (event) => { const b = event.target.closest("[data-keep]"); if (b) done(b.dataset.keep); });
    dialog.addEventListener("keydown", (event) => { if (event.key === "Escape") { event.stopPropagation(); done("keep"); } });
    document.body.append(dialog);
    dialog.querySelector("[data-keep=keep]").focus();
  });
}

async function settleLiveCorrection() {
  const draft = correctionDraft;
  if (!draft) return true;
  if (draft.saving) return false;
  if (liveCorrectionText(draft) === draft.segment.text) { closeLiveCorrection(); return true; }
  const answer = await askKeepTextChanges();
  if (answer === "keep") return false;
  if (answer === "discard") { closeLiveCorrection(); return true; }
  return saveLiveCorrection();
}

function closeLiveCorrection() {
  const draft = correctionDraft;
  correctionDraft = null;
  if (!draft) return;
  if (draft.body && draft.body.isConnected) draft.body.innerHTML = draft.original;
  draft.row.classList.remove("is-editing", "is-modified");
}

async function openLiveCorrection(row) {
  const segmentId = row && row.dataset.segmentId;
  const meetingId = correctionLiveMeetingId();
  const bridge = correctionBridge();
  if (!segmentId || !meetingId || !bridge || row.classList.contains("is-draft")) return false;
  if ((await settleCorrectionDraft()) === false) return false;
  let record;
  try { record = await bridge.meeting.get({ meeting_id: meetingId }); } catch (error) { showToast(error, null, "error"); return false; }
  const segment = correctionSegments(record, "transcript").find((s) => s.id === segmentId);
  const body = row.querySelector(".segment-body");
  if (!segment || !body || !row.isConnected) { showToast(t("error.transcript_conflict"), null, "error"); return false; }
  stopLiveFollowing();
  const back = document.querySelector("#live-view .live-back-latest");
  if (back) back.hidden = false;
  const original = body.innerHTML;
  // Marked as a live edit so a live update of this segment leaves the field alone.
  body.innerHTML = `<div class="live-segment-edit" data-segment-id="${escapeHtml(segmentId)}"><textarea class="segment-text-field" rows="2" maxlength="${CORRECTION_LIMITS.segment}" aria-label="${escapeHtml(t("字幕文本"))}">${escapeHtml(segment.text)}</textarea>
    <p class="segment-field-error" role="alert"></p>
    <div class="correction-actions"><button type="button" data-live-edit="replace">${escapeHtml(t("替换匹配的词…"))}</button>
      <button type="button" data-live-edit="cancel">${escapeHtml(t("取消"))}</button>
      <button type="button" class="primary-action" data-live-edit="save">${escapeHtml(t("保存片段"))}</button></div></div>`;
  const field = body.querySelector("textarea");
  correctionDraft = { meetingId, segment, original, field, row, body, error: body.querySelector(".segment-field-error"), saving: false };
  row.classList.add("is-editing");
  field.addEventListener("input", () => {
    field.style.height = "auto";
    field.style.height = `${field.scrollHeight}px`;
    row.classList.toggle("is-modified", liveCorrectionText(correctionDraft) !== segment.text);
  });
  field.addEventListener("keydown", (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key === "Enter") { event.preventDefault(); saveLiveCorrection(); }
    else if (event.key === "Escape") { event.preventDefault(); event.stopPropagation(); settleLiveCorrection(); }
  });
  body.addEventListener("click", (event) => {
    const button = event.target.closest("[data-live-edit]");
    if (!button || button.disabled || !correctionDraft) return;
    if (button.dataset.liveEdit === "cancel") closeLiveCorrection();
    else if (button.dataset.liveEdit === "save") saveLiveCorrection();
    else openCorrection(field.value.slice(field.selectionStart, field.selectionEnd), false, "transcript");
  });
  field.focus();
  return true;
}

async function saveLiveCorrection() {
  const draft = correctionDraft;
  const bridge = correctionBridge();
  if (!draft || draft.saving || !bridge) return false;
  const text = liveCorrectionText(draft);
  if (!text || text.length > CORRECTION_LIMITS.segment) {
    draft.error.textContent = t("文字不能为空；每个片段最多 4000 个字符。");
    return false;
  }
  if (text === draft.segment.text) { closeLiveCorrection(); return true; }
  draft.saving = true;
  draft.body.querySelectorAll("textarea, button").forEach((control) => { control.disabled = true; });
  try {
    const record = await bridge.segment.saveText({ meeting_id: draft.meetingId, segments: [{ segment_id: draft.segment.id, text,
      expected: { text: draft.segment.text, version: draft.segment.version, revision: draft.segment.revision } }] });
    if (correctionDraft === draft) correctionDraft = null;
    draft.row.classList.remove("is-editing", "is-modified");
    const updated = correctionSegments(record, "transcript").find((s) => s.id === draft.segment.id);
    if (draft.body.isConnected) {
      draft.body.innerHTML = draft.original;
      const paragraph = draft.body.querySelector(".segment-text");
      if (paragraph && updated) paragraph.textContent = updated.text;
    }
    applyCorrectionMeeting(record);
    return true;
  } catch (error) {
    draft.saving = false;
    draft.body.querySelectorAll("textarea, button").forEach((control) => { control.disabled = false; });
    draft.error.textContent = `${t("保存失败，已保留修改")} · ${correctionErrorText(error)}`;
    return false;
  }
}

window.addEventListener("beforeunload", (event) => {
  if (correctionDraft && liveCorrectionText(correctionDraft) !== correctionDraft.segment.text) event.preventDefault();
});

document.addEventListener("click", (event) => {
  const tool = event.target.closest && event.target.closest('.live-transcript [data-segment-action="edit"]');
  if (!tool || tool.disabled) return;
  // The tool carries the segment id too: the row is the transcript segment around it.
  const row = tool.closest(".transcript-segment");
  if (row) openLiveCorrection(row);
});

// ---------------------------------------------------------------------------------------------
// Editing the detail transcript: entering, typing, cancelling and saving (`saveDetailTranscriptEdits`)

function detailCorrectionState() {
  return typeof uiData === "object" && uiData && uiData.detail ? uiData.detail : null;
}

// The rows shown when editing starts: the refined ones when the refined version is shown, else
// the original or the current ones.
function shownTranscriptRows(detail) {
  const list = (value) => (Array.isArray(value) ? value : []);
  if (detail.hasRefined && list(detail.refinedTranscript).length && detail.transcriptVersion === "refined") return list(detail.refinedTranscript);
  if (detail.transcriptVersion === "original") return list(detail.originalTranscript);
  return list(detail.transcript);
}

function startTranscriptEditing() {
  const detail = detailCorrectionState();
  if (!detail || typeof currentMeetingDetail === "undefined" || !currentMeetingDetail) return false;
  detail.transcriptEditEntries = shownTranscriptRows(detail).filter((row) => row && row.segmentId).map((row) => ({ ...row }));
  detail.transcriptEditing = true;
  detail.transcriptSaveState = "unchanged";
  detail.transcriptErrors = {};
  detail.transcriptDraft = {};
  switchDetailDocument("transcript");
  renderMeetingDetail();
  document.querySelector("#detail-panel-transcript .segment-text-field")?.focus();
  return true;
}

function cancelTranscriptEditing() {
  const detail = detailCorrectionState();
  if (!detail || detail.transcriptSaveState === "saving") return false;
  detail.transcriptEditing = false;
  detail.transcriptDraft = {};
  detail.transcriptErrors = {};
  detail.transcriptSaveState = "saved";
  renderMeetingDetail();
  return true;
}

function redrawDetailTabbar(detail) {
  const bar = document.querySelector("#detail-view .detail-reading .detail-tabbar");
  if (bar && typeof renderDetailTabbar === "function" && typeof detailActiveTab !== "undefined") bar.outerHTML = renderDetailTabbar(detail, detailActiveTab);
}

// Typing in a field of the detail transcript.
document.addEventListener("input", (event) => {
  const field = event.target.closest && event.target.closest("#detail-view .segment-text-field[data-segment-field]");
  const detail = detailCorrectionState();
  if (!field || !detail || !detail.transcriptEditing || detail.transcriptSaveState === "saving") return;
  const id = field.getAttribute("data-segment-field");
  detail.transcriptDraft = detail.transcriptDraft && typeof detail.transcriptDraft === "object" ? detail.transcriptDraft : {};
  detail.transcriptDraft[id] = field.value;
  detail.transcriptErrors = {};
  const entries = Array.isArray(detail.transcriptEditEntries) ? detail.transcriptEditEntries : [];
  const stored = new Map(entries.map((entry) => [String(entry.segmentId), String(entry.text ?? "").trim()]));
  const dirty = Object.entries(detail.transcriptDraft).some(([key, text]) => stored.has(key) && String(text).trim() !== stored.get(key));
  detail.transcriptSaveState = dirty ? "dirty" : "unchanged";
  redrawDetailTabbar(detail);
  const body = field.closest(".segment-body");
  const modified = stored.has(id) && field.value.trim() !== stored.get(id);
  if (body) {
    body.querySelectorAll(".segment-field-error").forEach((node) => node.remove());
    field.removeAttribute("aria-invalid");
    let mark = body.querySelector(".segment-modified");
    if (modified && !mark) {
      mark = document.createElement("span");
      mark.className = "segment-modified";
      mark.textContent = t("已修改");
      field.after(mark);
    } else if (!modified && mark) mark.remove();
    const label = body.querySelector(".segment-translation-label");
    if (label) label.textContent = modified ? t("译文（未更新）") : t("翻译");
  }
  if (typeof resizeTranscriptField === "function") resizeTranscriptField(field);
});

function correctionEditErrors(entries, typed) {
  const errors = {};
  for (const entry of entries) {
    const id = String(entry.segmentId);
    if (!Object.prototype.hasOwnProperty.call(typed, id)) continue;
    const text = String(typed[id]).trim();
    if (!text) errors[id] = t("字幕内容不能为空");
    else if (text.length > CORRECTION_LIMITS.segment) errors[id] = t("保存失败");
  }
  return errors;
}

async function saveDetailTranscriptEdits() {
  const detail = detailCorrectionState();
  const record = typeof currentMeetingDetail !== "undefined" ? currentMeetingDetail : null;
  const bridge = correctionBridge();
  if (!detail || !record || !bridge || !detail.transcriptEditing || detail.transcriptSaveState === "saving") return false;
  const entries = Array.isArray(detail.transcriptEditEntries) ? detail.transcriptEditEntries : [];
  const typed = detail.transcriptDraft && typeof detail.transcriptDraft === "object" ? detail.transcriptDraft : {};
  const errors = correctionEditErrors(entries, typed);
  if (Object.keys(errors).length) {
    detail.transcriptErrors = errors;
    renderMeetingDetail();
    const first = Object.keys(errors)[0];
    document.querySelector(`#detail-panel-transcript .segment-text-field[data-segment-field="${CSS.escape(first)}"]`)?.focus();
    return false;
  }
  const current = new Set(correctionSegments(record, "transcript").map((segment) => String(segment.id)));
  const edits = [];
  for (const entry of entries) {
    const id = String(entry.segmentId);
    if (!Object.prototype.hasOwnProperty.call(typed, id)) continue;
    const text = String(typed[id]).trim();
    if (text === String(entry.text ?? "").trim()) continue;
    if (!current.has(id)) {
      detail.transcriptSaveState = "failed";
      redrawDetailTabbar(detail);
      showToast(t("保存失败，已保留修改"), null, "error");
      return false;
    }
    edits.push({ segment_id: id, text, expected: { text: entry.text, version: entry.version, revision: entry.revision } });
  }
  if (!edits.length) {
    detail.transcriptEditing = false;
    detail.transcriptDraft = {};
    detail.transcriptSaveState = "saved";
    renderMeetingDetail();
    return true;
  }
  detail.transcriptSaveState = "saving";
  renderMeetingDetail();
  try {
    const saved = await bridge.segment.saveText({ meeting_id: record.id, segments: edits });
    if (!saved || saved.id !== record.id) throw new Error(t("保存失败"));
    detail.transcriptEditing = false;
    detail.transcriptSaveState = "saved";
    detail.transcriptDraft = {};
    detail.transcriptErrors = {};
    applyCorrectionMeeting(saved);
    switchDetailDocument("transcript");
    renderMeetingDetail();
    showToast(t("字幕已保存"), null, "success");
    return true;
  } catch (error) {
    detail.transcriptSaveState = "failed";
    renderMeetingDetail();
    showToast(`${t("保存失败")}: ${correctionErrorText(error)}`, null, "error");
    return false;
  }
}

// The detail's save button calls this name.
function saveTranscriptEdits() { return saveDetailTranscriptEdits(); }

// Unsaved edits of the detail (transcript, notes, summary): the keep-changes dialog, then save,
// discard or stay.
async function settleDetailEditing() {
  const detail = detailCorrectionState();
  const record = typeof currentMeetingDetail !== "undefined" ? currentMeetingDetail : null;
  if (!detail || !record) return true;
  if (detail.transcriptEditing) {
    if (detail.transcriptSaveState === "saving") return false;
    if (detail.transcriptSaveState === "dirty" || detail.transcriptSaveState === "failed") {
      const answer = await askKeepTextChanges();
      if (answer === "keep") return false;
      if (answer === "save") return (await saveDetailTranscriptEdits()) && !detail.transcriptEditing;
    }
    cancelTranscriptEditing();
  }
  for (const kind of ["notes", "summary"]) {
    if (!detail[`${kind}Editing`]) continue;
    if (detail[`${kind}SaveState`] === "saving") return false;
    const editor = kind === "notes" ? (typeof detailNotesEditor !== "undefined" ? detailNotesEditor : null) : (typeof inlineSummaryEditor !== "undefined" ? inlineSummaryEditor : null);
    const text = editor ? editor.getMarkdown() : String(kind === "notes" ? detail.notes ?? "" : detail.summaryDraft ?? "");
    const base = kind === "notes" ? String(detail.notesBeforeEdit ?? record.notes ?? "") : String(detail.summaryEditBase ?? "");
    let answer = "discard";
    if (text !== base) {
      answer = await askKeepTextChanges();
      if (answer === "keep") return false;
      if (answer === "save") {
        const bridge = correctionBridge();
        try {
          if (kind === "notes") await persistNotes(record.id, text, base);
          else {
            await bridge.summary.save({ meeting_id: record.id, markdown: text.trim(), expected_markdown: base });
            scheduleLibraryTotals();
          }
        } catch (error) {
          showToast(error, null, "error");
          return false;
        }
      }
    }
    if (kind === "notes") { detail.notes = answer === "save" ? text : base; detail.notesEditing = false; detail.notesSaveState = "saved"; }
    else { detail.summaryEditing = false; detail.summaryDraft = null; detail.summarySaveState = "saved"; }
    const bridge = correctionBridge();
    if (bridge) {
      try {
        const fresh = await bridge.meeting.get({ meeting_id: record.id });
        if (fresh && typeof currentMeetingDetail !== "undefined" && currentMeetingDetail && currentMeetingDetail.id === fresh.id) applyCorrectionMeeting(fresh);
      } catch (_) { /* the detail keeps what it shows */ }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Workspace term dictionary

function closeWorkspaceTerms(returnFocus = true) {
  const popover = workspaceTermsPopover;
  workspaceTermsPopover = null;
  if (!popover) return;
  popover.element.remove();
  window.removeEventListener("resize", popover.place);
  if (returnFocus && popover.anchor && popover.anchor.isConnected) popover.anchor.focus();
}

async function openWorkspaceTerms(workspaceId, anchor) {
  const bridge = correctionBridge();
  if (!bridge) return false;
  let terms;
  try { terms = await bridge.workspace.terms({ workspace_id: workspaceId || "" }); } catch (error) {
    showToast(error, null, "error");
    return false;
  }
  closeWorkspaceTerms(false);
  const element = document.createElement("div");
  element.className = "workspace-terms-popover";
  element.setAttribute("role", "dialog");
  document.body.append(element);
  // Below the anchor, else above it, else (no visible anchor) centred; always kept inside the
  // window, scrolling inside itself when the window is too low for it.
  const place = () => {
    element.style.maxHeight = `${Math.max(0, window.innerHeight - 16)}px`;
    const width = element.offsetWidth;
    const height = element.offsetHeight;
    const box = anchor && anchor.isConnected && anchor.getClientRects().length ? anchor.getBoundingClientRect() : null;
    let left = (window.innerWidth - width) / 2;
    let top = (window.innerHeight - height) / 2;
    if (box) {
      left = box.left;
      if (box.bottom + 6 + height <= window.innerHeight - 8) top = box.bottom + 6;
      else if (box.top - 6 - height >= 8) top = box.top - 6 - height;
    }
    element.style.left = `${Math.round(Math.max(8, Math.min(left, window.innerWidth - width - 8)))}px`;
    element.style.top = `${Math.round(Math.max(8, Math.min(top, window.innerHeight - height - 8)))}px`;
  };
  workspaceTermsPopover = { element, anchor, place, workspaceId: workspaceId || "", terms: Array.isArray(terms) ? terms : [], editing: null };
  window.addEventListener("resize", place);
  element.addEventListener("click", onWorkspaceTermsClick);
  element.addEventListener("submit", (event) => { event.preventDefault(); saveWorkspaceTerm(); });
  element.addEventListener("keydown", (event) => { if (event.key === "Escape") { event.stopPropagation(); closeWorkspaceTerms(); } });
  renderWorkspaceTerms();
  return true;
}

function renderWorkspaceTerms(focus = "input[name=wrong]") {
  const popover = workspaceTermsPopover;
  if (!popover) return;
  const editing = popover.editing;
  const name = typeof getWorkspaceName === "function" ? getWorkspaceName(popover.workspaceId) : popover.workspaceId;
  const list = popover.terms.map((term, index) => `<li><button type="button" data-term-edit="${index}">${escapeHtml(term.wrong)} → ${escapeHtml(term.correct)}</button></li>`).join("");
  const value = editing || { wrong: "", correct: "", post_replace: false, hotword: false };
  popover.element.innerHTML = `<header><h2>${escapeHtml(t("工作区词汇"))}</h2><p>${escapeHtml(name || "")}</p>
      <button type="button" class="modal-close" data-terms-close aria-label="${escapeHtml(t("关闭"))}">×</button></header>
    <ul class="workspace-terms-list">${list}</ul>
    <form class="workspace-term-form">
      <label>${escapeHtml(t("误识别词"))}<input name="wrong" maxlength="80" required value="${escapeHtml(value.wrong)}"${editing ? " readonly" : ""}></label>
      <label>${escapeHtml(t("正确词"))}<input name="correct" maxlength="80" required value="${escapeHtml(value.correct)}"></label>
      <label><input type="checkbox" checked disabled>${escapeHtml(t("搜索别名"))}</label>
      <label><input type="checkbox" name="post_replace"${value.post_replace ? " checked" : ""}>${escapeHtml(t("转写后自动替换"))}</label>
      <label title="${escapeHtml(hotwordModelNames().join(", ") || t("此模型不可用"))}"><input type="checkbox" name="hotword"${value.hotword ? " checked" : ""}>${escapeHtml(t("识别热词"))}</label>
      <div class="correction-actions">
        ${editing ? `<button type="button" data-term-delete>${escapeHtml(t("删除"))}</button><button type="button" data-term-cancel>${escapeHtml(t("取消"))}</button>` : ""}
        <button type="submit" class="primary-action">${escapeHtml(t("保存"))}</button>
      </div>
    </form>`;
  popover.place();
  const target = popover.element.querySelector(focus);
  if (target) target.focus();
}

function onWorkspaceTermsClick(event) {
  const popover = workspaceTermsPopover;
  const button = event.target.closest("button");
  if (!popover || !button) return;
  if (button.matches("[data-terms-close]")) closeWorkspaceTerms();
  else if (button.dataset.termEdit !== undefined) {
    popover.editing = { ...popover.terms[Number(button.dataset.termEdit)] };
    renderWorkspaceTerms("input[name=correct]");
  } else if (button.matches("[data-term-cancel]")) {
    popover.editing = null;
    renderWorkspaceTerms();
  } else if (button.matches("[data-term-delete]")) {
    const term = popover.editing;
    openConfirmation(t("删除"), `${term.wrong} → ${term.correct} · ${t("删除此条目会停用它的规则。")}`, () => saveWorkspaceTerm({ remove: true, wrong: term.wrong }), button);
  }
}

async function saveWorkspaceTerm(removal = null) {
  const popover = workspaceTermsPopover;
  const bridge = correctionBridge();
  if (!popover || !bridge) return;
  const form = popover.element.querySelector("form");
  let payload;
  if (removal) payload = { workspace_id: popover.workspaceId, wrong: removal.wrong, remove: true };
  else {
    const wrong = form.elements.wrong.value.trim();
    const correct = form.elements.correct.value.trim();
    if (!wrong || !correct) return;
    payload = { workspace_id: popover.workspaceId, wrong, correct, post_replace: form.elements.post_replace.checked, hotword: form.elements.hotword.checked };
  }
  try {
    const terms = await bridge.workspace.saveTerm(payload);
    if (workspaceTermsPopover !== popover) return;
    popover.terms = Array.isArray(terms) ? terms : [];
    popover.editing = null;
    renderWorkspaceTerms();
  } catch (error) {
    showToast(error, null, "error");
  }
}

// ---------------------------------------------------------------------------------------------
// Keyboard and events

document.addEventListener("keydown", (event) => {
  const mod = event.ctrlKey || event.metaKey;
  if (mod && event.shiftKey && !event.altKey && String(event.key).toLowerCase() === "h") {
    const view = typeof activeView !== "undefined" ? activeView : "";
    if (view !== "detail" && view !== "live") return;
    const target = event.target instanceof Element ? event.target : null;
    const scope = target && target.closest("#detail-panel-notes, .live-notes, .notes-editor") ? "notes"
      : target && target.closest("#detail-panel-summary, .summary-document") ? "summary"
        : target && target.closest("#detail-panel-transcript, .live-transcript, .transcript-document") ? "transcript"
          : (typeof detailActiveTab !== "undefined" && CORRECTION_SCOPES.includes(detailActiveTab) && view === "detail" ? detailActiveTab : "transcript");
    event.preventDefault();
    const selected = String(window.getSelection ? window.getSelection() : "").trim().slice(0, CORRECTION_LIMITS.segment);
    openCorrection(selected, false, scope);
    return;
  }
  if (event.key === "Escape" && correctionPanelState && document.getElementById("correction-panel")?.contains(event.target)) {
    event.stopPropagation();
    dismissCorrectionPanel();
  }
}, true);

window.addEventListener("murlex:language-changed", () => {
  placeLiveCorrectionControls();
  syncCorrectionControls();
});

document.addEventListener("DOMContentLoaded", () => {
  if (typeof shellEventHandlers !== "object" || !shellEventHandlers) return;
  shellEventHandlers["transcript.corrected"].push((payload) => applyCorrectionMeeting(payload && payload.meeting));
  for (const type of ["transcript.final", "transcript.refined"]) {
    shellEventHandlers[type].push((payload) => {
      if (correctionPanelState && payload && String(payload.meeting_id) === String(correctionPanelState.meetingId)) refreshCorrectionMeeting(correctionPanelState, { fromEvent: true });
    });
  }
});
