// Export and share: the export modal of one meeting (files, the local Markdown note, text channels,
// the chat-group bot), the share-link modal, and the library's batch export with its results
// dialog. The control service writes the files; this page decides what is offered, builds the
// requests, prepares text for text channels and keeps mail and share addresses within safe lengths.
// The detail view opens the modals through openMeetingExport(meeting, {anchor, fromSummary}) and
// openMeetingShare(meeting, {anchor}); the library calls openBatchExport() and showBatchResults().

// ---------------------------------------------------------------------------------------------
// Tables

const exportContentOrder = ["mynotes", "notes", "analysis", "transcript", "audio"];
const exportContentFormats = {
  notes: ["md", "pdf", "docx", "txt"],
  analysis: ["md", "pdf", "docx", "txt"],
  mynotes: ["md", "pdf", "docx", "txt"],
  transcript: ["srt", "md", "txt", "json"],
  audio: ["wav"],
};
const exportDefaultFormat = { notes: "md", analysis: "md", mynotes: "md", transcript: "srt", audio: "wav" };
const exportContentLabel = {
  notes: "会议纪要", analysis: "原因分析", mynotes: "我的笔记", transcript: "文字稿", audio: "会议录音",
};
const exportContentDescription = {
  notes: "完整的结构化会议纪要", mynotes: "会议中记录的笔记", transcript: "带时间轴和说话人的文字稿", audio: "未经处理的会议混音",
};
const exportFormatDisplay = { md: "Markdown", pdf: "PDF", docx: "DOCX", txt: "TXT", srt: "SRT", json: "JSON", wav: "WAV" };
const batchExportFormats = {
  transcript: ["md", "txt", "json", "srt", "docx", "pdf"],
  audio: ["wav"],
  mynotes: ["md", "pdf", "docx", "txt"],
  notes: ["md", "pdf", "docx", "txt"],
  analysis: ["md", "pdf", "docx", "txt"],
};
const batchContentOrder = ["transcript", "mynotes", "notes", "analysis", "audio"];

// Public share pages of the social services: origin, path, the query key of the text, extra keys.
const shareSocialUrls = {
  weibo: { label: "微博", limit: 1800, origin: "https://service.weibo.com", path: "/share/share.php", key: "title", extra: {} },
  x: { label: "X", limit: 260, origin: "https://x.com", path: "/intent/tweet", key: "text", extra: {} },
  telegram: { label: "Telegram", limit: 1500, origin: "https://t.me", path: "/share/url", key: "text", extra: { url: "" } },
  whatsapp: { label: "WhatsApp", limit: 1500, origin: "https://wa.me", path: "/", key: "text", extra: {} },
};
const SHARE_LINK_DAYS = [3, 7, 15, 30];
const GROUP_ADDRESS_MAX = 500;
const SHARE_PASSWORD_MAX = 128;
const ENCODED_ELLIPSIS = 9;

function exportFormatName(format) {
  return exportFormatDisplay[format] || t("纯文本");
}

// ---------------------------------------------------------------------------------------------
// Text for text channels

// Percent-encoded length of one code point as URL query values encode it: unreserved ASCII stays,
// every other UTF-8 byte becomes three characters.
function encodedLengthOf(codePoint) {
  if (/^[A-Za-z0-9\-._~]$/.test(codePoint)) return 1;
  const value = codePoint.codePointAt(0);
  const bytes = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
  return bytes * 3;
}

// Cuts text to `limit` UTF-16 units and `encodedLimit` percent-encoded characters, walking by code
// points (an emoji is never split; an unpaired surrogate becomes U+FFFD); a cut text ends in "…"
// and still fits both limits with it.
function makeExcerpt(text, limit, encodedLimit = 7000) {
  const source = String(text ?? "");
  if (!source) return "";
  let out = "";
  let units = 0;
  let encoded = 0;
  let cut = 0;
  for (const raw of source) {
    const point = raw.length === 1 && raw >= "\ud800" && raw <= "\udfff" ? "\ufffd" : raw;
    const size = encodedLengthOf(point);
    if (units + point.length > limit || encoded + size > encodedLimit) {
      return `${out.slice(0, cut).replace(/\s+$/, "")}…`;
    }
    out += point;
    units += point.length;
    encoded += size;
    if (units < limit && encoded <= encodedLimit - ENCODED_ELLIPSIS) cut = out.length;
  }
  return out;
}

function buildMailto(subject, body, encodedBodyLimit = 1600) {
  const shortSubject = makeExcerpt(subject, 120, 7000);
  const shortBody = makeExcerpt(body, 1600, encodedBodyLimit);
  return `mailto:?subject=${encodeURIComponent(shortSubject)}&body=${encodeURIComponent(shortBody)}`;
}

function markdownToPlainText(markdown) {
  const alignmentRow = /^\s*\|(\s*:?-+:?\s*\|)+\s*$/;
  const lines = String(markdown ?? "").replace(/\r/g, "").split("\n").filter((line) => !alignmentRow.test(line)).map((line) => {
    if (/^\s*\|.*\|\s*$/.test(line)) {
      // Alignment rows of a table (|---|:-:|) carry no text and are left out above.
      const cells = line.trim().slice(1, -1).split("|").map((cell) => cell.trim()).filter(Boolean);
      return cells.map((cell) => cell.replace(/\*\*(.+?)\*\*/g, "$1").replace(/`([^`]+)`/g, "$1")).join(" · ");
    }
    return line
      .replace(/^#{1,6} /, "")
      .replace(/\*\*(.+?)\*\*/g, "$1")
      .replace(/`([^`]+)`/g, "$1")
      .replace(/^(\s*)[-*] /, "$1• ");
  });
  return lines.join("\n").replace(/\n{3,}/g, "\n\n").trim();
}

function exportSpeakerName(row) {
  const name = row && (row.speaker_name || row.speaker);
  if (!name) return "";
  return typeof formatSpeakerName === "function" ? formatSpeakerName(name) : String(name);
}

function shareTranscriptText(rows) {
  return (Array.isArray(rows) ? rows : [])
    .filter((row) => row && typeof row.text === "string" && row.text.trim())
    .map((row) => `[${formatMeetingTime(row.start_ms)}] ${exportSpeakerName(row)}: ${row.text.trim()}`)
    .join("\n");
}

function exportSummaryRecord(meeting) {
  const data = meeting && meeting.summary && meeting.summary.data;
  return data && typeof data === "object" ? data : null;
}

function exportCauseClaims(meeting) {
  const summary = exportSummaryRecord(meeting);
  return (summary && Array.isArray(summary.claims) ? summary.claims : []).filter((claim) => claim && claim.kind === "cause");
}

function exportTranscriptRows(meeting) {
  if (!meeting) return [];
  const rows = Array.isArray(meeting.current_segments) ? meeting.current_segments : meeting.segments;
  return (Array.isArray(rows) ? rows : []).filter((row) => row && typeof row.text === "string" && row.text.trim());
}

function causeDisplayText(claim) {
  if (typeof evidenceDisplayText === "function") return evidenceDisplayText(claim);
  return String(claim.text || "").replace(/^\s*cause\s*[:：]\s*/i, "").trim();
}

// The text that text channels carry, by priority among the ticked contents.
function exportShareText(meeting, selection) {
  const ticked = (content) => Boolean(selection && selection[content]);
  const summary = exportSummaryRecord(meeting);
  if (ticked("notes") && summary && typeof summary.markdown === "string" && summary.markdown.trim()) {
    return markdownToPlainText(summary.markdown);
  }
  if (ticked("analysis")) {
    const claims = exportCauseClaims(meeting);
    if (claims.length) {
      return claims.map((claim) => {
        const lines = [claim.section || "", causeDisplayText(claim)].filter(Boolean);
        for (const source of Array.isArray(claim.sources) ? claim.sources : []) {
          if (!source) continue;
          const parts = [];
          if (source.seekable !== false && Number.isFinite(source.start_ms)) parts.push(formatMeetingTime(source.start_ms));
          if (source.speaker) parts.push(String(source.speaker));
          parts.push(String(source.text || ""));
          lines.push(parts.join(" · "));
        }
        return lines.join("\n");
      }).join("\n\n");
    }
  }
  if (ticked("mynotes") && meeting && typeof meeting.notes === "string" && meeting.notes.trim()) return meeting.notes.trim();
  if (ticked("transcript")) return shareTranscriptText(exportTranscriptRows(meeting));
  return "";
}

// ---------------------------------------------------------------------------------------------
// Contents of the open meeting

function exportContentMeta(meeting) {
  const summary = exportSummaryRecord(meeting);
  const playback = (meeting && meeting.audio && meeting.audio.playback) || {};
  const present = {
    notes: Boolean(summary && typeof summary.markdown === "string" && summary.markdown.trim()),
    analysis: exportCauseClaims(meeting).length > 0,
    mynotes: Boolean(meeting && typeof meeting.notes === "string" && meeting.notes.trim()),
    transcript: exportTranscriptRows(meeting).length > 0,
    audio: Boolean(playback.mix || playback.mic || playback.system),
  };
  return exportContentOrder.filter((content) => present[content]).map((content) => ({
    content,
    label: exportContentLabel[content],
    description: exportContentDescription[content] || "",
    formats: exportContentFormats[content],
    defaultFormat: exportDefaultFormat[content],
  }));
}

function selectedExportItems(meta, selection) {
  return meta.filter((entry) => selection && selection[entry.content]).map((entry) => {
    const label = t(entry.label);
    const item = { content: entry.content, format: selection[entry.content], label, filename_prefix: `[${label}]` };
    if (entry.content === "audio") item.track = "mix";
    return item;
  });
}

// Safe errors for this page's lines: a structured code the catalogue knows is worded by the shell;
// the service's own codes show their detail.
function exportErrorText(error) {
  return userFacingError(error);
}

function exportBridge() {
  return typeof window.murlex === "object" && window.murlex !== null ? window.murlex : null;
}

// ---------------------------------------------------------------------------------------------
// Export modal

const exportState = {
  meeting: null,
  revision: 0,
  fromSummary: false,
  selection: {},
  remembered: {},
  built: false,
  target: null,
  markdownStatus: "",
  markdownConflict: false,
  markdownBusy: false,
  busy: false,
  groupStatus: "",
  groupBusy: false,
  shareOpen: false,
};

function exportModalOpen() {
  return typeof settingsSurface === "object" && settingsSurface.kind === "export"
    && !document.getElementById("settings-modal")?.hidden;
}

function markdownSyncOffered() {
  return typeof exportBridge()?.meeting?.syncMarkdown === "function";
}

function groupBotOffered() {
  return typeof exportBridge()?.share?.groupSummary === "function";
}

function rebuildExportSelection() {
  const meta = exportContentMeta(exportState.meeting);
  const onlySummary = exportState.fromSummary && meta.some((entry) => entry.content === "notes");
  exportState.selection = {};
  for (const entry of meta) {
    if (onlySummary && entry.content !== "notes" && entry.content !== "analysis") continue;
    exportState.selection[entry.content] = exportState.remembered[entry.content] || entry.defaultFormat;
  }
  exportState.built = true;
}

function exportSummaryLine(items) {
  if (!items.length) return t("尚未选择内容");
  if (items.length === 1) return t("将导出 1 个文件");
  const contents = items.map((item) => item.content).sort().join(",");
  if (contents === "analysis,notes") return t("另存为两个单独的文件");
  return t("所选内容将打包为 ZIP 压缩包。");
}

function sharePlatformIcon(service) {
  const paths = {
    mail: '<path d="M2.5 4.5h11v7h-11z" fill="none" stroke="currentColor" stroke-width="1.3"/><path d="M2.5 4.5L8 9l5.5-4.5" fill="none" stroke="currentColor" stroke-width="1.3"/>',
    weibo: '<ellipse cx="7" cy="9.5" rx="5" ry="3.5" fill="none" stroke="currentColor" stroke-width="1.3"/><circle cx="6.5" cy="9.5" r="1.2" fill="currentColor"/><path d="M11 3.5a3 3 0 0 1 2.5 3" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linecap="round"/>',
    x: '<path d="M3 3l10 10M13 3L3 13" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/>',
    telegram: '<path d="M2.5 7.5l11-4.5-2 10-3.5-3-2 2v-3.5l5.5-4.5" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linejoin="round"/>',
    whatsapp: '<path d="M3 13l.8-2.6A5.5 5.5 0 1 1 6 12.4z" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linejoin="round"/>',
    lark: '<path d="M2.5 9.5l5-5 6 2-3.5 6.5z" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linejoin="round"/>',
  };
  return settingsRaw(`<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">${paths[service] || paths.mail}</svg>`);
}

const EXPORT_CONTENT_ICONS = {
  notes: '<path d="M4 2.5h6l2.5 2.5v8.5H4z" fill="none" stroke="currentColor" stroke-width="1.3"/><path d="M6 7h4.5M6 9.5h4.5" stroke="currentColor" stroke-width="1.2"/>',
  analysis: '<circle cx="4" cy="8" r="1.8" fill="none" stroke="currentColor" stroke-width="1.3"/><circle cx="12" cy="4" r="1.8" fill="none" stroke="currentColor" stroke-width="1.3"/><circle cx="12" cy="12" r="1.8" fill="none" stroke="currentColor" stroke-width="1.3"/><path d="M5.6 7.2l4.8-2.4M5.6 8.8l4.8 2.4" stroke="currentColor" stroke-width="1.2"/>',
  mynotes: '<path d="M3.5 12.5l1-3.5 6.5-6.5 2.5 2.5-6.5 6.5z" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linejoin="round"/>',
  transcript: '<path d="M3 4h10M3 7h10M3 10h7M3 13h5" stroke="currentColor" stroke-width="1.3" stroke-linecap="round"/>',
  audio: '<path d="M3 6v4M6 4v8M9 2.5v11M12 5.5v5" stroke="currentColor" stroke-width="1.4" stroke-linecap="round"/>',
};

function exportHubHtml() {
  const meeting = exportState.meeting;
  const meta = exportContentMeta(meeting);
  const rows = meta.map((entry) => {
    const chosen = exportState.selection[entry.content] || null;
    const select = entry.content === "audio"
      ? settingsHtml`<span class="export-format-fixed">WAV</span>`
      : settingsHtml`<select class="export-format" data-export-format="${entry.content}" aria-label="${t(entry.label)}"${settingsRaw(chosen ? "" : " disabled")}>
          ${entry.formats.map((format) => settingsHtml`<option value="${format}"${settingsRaw(format === (chosen || exportState.remembered[entry.content] || entry.defaultFormat) ? " selected" : "")}>${exportFormatName(format)}</option>`)}
        </select>`;
    return settingsHtml`<li class="export-row" data-export-row="${entry.content}">
        <label class="export-row-label" title="${entry.description ? t(entry.description) : ""}">
          <input type="checkbox" data-export-tick="${entry.content}"${settingsRaw(chosen ? " checked" : "")}>
          <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">${settingsRaw(EXPORT_CONTENT_ICONS[entry.content])}</svg>
          <span>${t(entry.label)}</span>
        </label>
        ${entry.content === "analysis" ? settingsHtml`<span class="export-row-note">${t("文件包含原因图")}</span>` : ""}
        ${select}
      </li>`;
  });
  const summary = exportSummaryRecord(meeting);
  const hasSummary = Boolean(summary && typeof summary.markdown === "string" && summary.markdown.trim());
  let markdownSection = "";
  if (hasSummary && markdownSyncOffered()) {
    const target = exportState.target;
    const place = target ? (target.path || target.directory || "") : "";
    const name = place ? place.split(/[\\/]/).filter(Boolean).pop() || place : "";
    const primary = exportState.markdownConflict ? t("保存副本") : (target && target.path ? t("更新笔记") : t("保存纪要"));
    markdownSection = settingsHtml`<section class="export-markdown" aria-label="${t("本地 Markdown")}">
        <h3>${t("本地 Markdown")}</h3>
        ${name ? settingsHtml`<p class="export-markdown-target" title="${place}">${name}</p>` : ""}
        <div class="export-markdown-actions">
          <button type="button" class="ui-button ui-button-primary" data-export-action="markdown-primary">${primary}</button>
          ${target ? settingsHtml`<button type="button" class="ui-button" data-export-action="markdown-choose">${t("选择其他文件夹")}</button>` : ""}
        </div>
        <p class="export-markdown-status" role="status" data-export-markdown-status>${exportState.markdownStatus}</p>
      </section>`;
  }
  const platform = exportBridge()?.platform;
  return settingsHtml`<div class="export-hub" data-export-meeting="${meeting ? meeting.id : ""}">
      <header class="settings-page-header"><h2 id="settings-modal-title">${t("导出")}</h2></header>
      ${meta.length ? settingsHtml`<ul class="export-rows">${rows}</ul>` : settingsHtml`<p class="export-empty">${t("没有可导出的内容")}</p>`}
      ${markdownSection}
      <p class="export-summary" data-export-summary>${exportSummaryLine(selectedExportItems(meta, exportState.selection))}</p>
      <div class="export-actions">
        <button type="button" class="ui-button" data-export-action="copy" data-export-text>${t("复制到剪贴板")}</button>
        ${platform === "darwin" ? settingsHtml`<button type="button" class="ui-button" data-export-action="system" data-export-files>${t("系统共享")}</button>` : ""}
        <button type="button" class="ui-button ui-button-primary" data-export-action="save" data-export-files>${t("导出所选")}</button>
      </div>
      <details class="export-share-to"${settingsRaw(exportState.shareOpen ? " open" : "")}>
        <summary title="${t("文字渠道只携带标题和摘录；文件请使用“导出所选”或系统共享。")}">${t("分享到")}</summary>
        <div class="export-share-buttons">
          <button type="button" class="ui-button" data-export-action="mail" data-export-text>${sharePlatformIcon("mail")}<span>${t("邮件")}</span></button>
          ${Object.entries(shareSocialUrls).map(([service, entry]) => settingsHtml`<button type="button" class="ui-button" data-export-action="social" data-export-service="${service}" data-export-text>${sharePlatformIcon(service)}<span>${service === "weibo" ? t(entry.label) : entry.label}</span></button>`)}
        </div>
        ${hasSummary && groupBotOffered() ? settingsHtml`<div class="export-group-bot">
            <h3>${t("飞书群机器人")}</h3>
            <input type="password" class="ui-input" data-export-group-address maxlength="${GROUP_ADDRESS_MAX}" autocomplete="off" aria-label="${t("Webhook 地址")}" placeholder="${t("Webhook 地址")}">
            <button type="button" class="ui-button" data-export-action="group">${t("发送纪要到群")}</button>
            <p class="export-group-status" role="status" data-export-group-status>${exportState.groupStatus}</p>
          </div>` : ""}
      </details>
    </div>`;
}

function renderExportModal() {
  if (!exportState.meeting) return "";
  if (!exportState.built) rebuildExportSelection();
  return exportHubHtml();
}

// Enables the buttons by what is ticked: files need any content; text channels need a content
// other than the recording.
function updateExportBuilderState() {
  const body = document.querySelector("#settings-modal .export-hub");
  if (!body) return;
  const meta = exportContentMeta(exportState.meeting);
  const items = selectedExportItems(meta, exportState.selection);
  const textItems = items.filter((item) => item.content !== "audio");
  for (const button of body.querySelectorAll("[data-export-files]")) button.disabled = exportState.busy || items.length === 0;
  for (const button of body.querySelectorAll("[data-export-text]")) button.disabled = exportState.busy || textItems.length === 0;
  const line = body.querySelector("[data-export-summary]");
  if (line) line.textContent = exportSummaryLine(items);
  for (const button of body.querySelectorAll(".export-markdown button")) button.disabled = exportState.markdownBusy;
  const group = body.querySelector("[data-export-action='group']");
  if (group) group.disabled = exportState.groupBusy;
}

async function loadExportTarget(meeting, isCurrent) {
  exportState.target = null;
  if (!markdownSyncOffered() || typeof exportBridge()?.meeting?.markdownTarget !== "function") return;
  try {
    const target = await exportBridge().meeting.markdownTarget({ meeting_id: meeting.id });
    if (isCurrent() && target && typeof target === "object" && (target.path || target.directory)) exportState.target = target;
  } catch (_) {
    // A target that cannot be read counts as none.
  }
}

registerSettingsKind("export", {
  async load(isCurrent) {
    if (!exportState.meeting) return false;
    await loadExportTarget(exportState.meeting, isCurrent);
    return true;
  },
  render: () => renderExportModal(),
  after: () => updateExportBuilderState(),
});

async function exportMeetingRecord(meeting) {
  if (meeting && typeof meeting === "object" && (meeting.segments || meeting.current_segments || meeting.summary || meeting.audio)) return meeting;
  const id = typeof meeting === "string" ? meeting : meeting && meeting.id;
  if (!id || typeof exportBridge()?.meeting?.get !== "function") return meeting && typeof meeting === "object" ? meeting : null;
  return exportBridge().meeting.get({ meeting_id: id });
}

// The detail header's export button: opens the modal for the meeting, or closes it when it is
// already open for that meeting.
async function openMeetingExport(meeting, { anchor = null, fromSummary = false } = {}) {
  const record = await exportMeetingRecord(meeting);
  if (!record || !record.id) return false;
  if (exportModalOpen() && exportState.meeting && exportState.meeting.id === record.id) {
    MurlexSettings.close();
    return false;
  }
  exportState.revision += 1;
  Object.assign(exportState, {
    meeting: record, fromSummary: Boolean(fromSummary), selection: {}, built: false, target: null, markdownStatus: "",
    markdownConflict: false, markdownBusy: false, busy: false, groupStatus: "", groupBusy: false, shareOpen: false,
  });
  return MurlexSettings.openAt("export", anchor);
}

function redrawExportModal() {
  if (exportModalOpen()) renderOpenModal();
}

// ---------------------------------------------------------------------------------------------
// Export progress: the service tells how far a long export is ("export.progress"); the button
// that started it reads "Exporting N%" over a thin bar that fills with the share done.

const exportProgress = { bundle: null, many: null };

function showExportProgress(button, completed) {
  if (!button) return;
  const value = Math.max(0, Math.min(100, Math.round(Number(completed) || 0)));
  let label = button.querySelector(".export-progress-label");
  let bar = button.querySelector(".export-progress");
  if (!label || !bar) {
    button.classList.add("has-export-progress");
    button.textContent = "";
    label = document.createElement("span");
    label.className = "export-progress-label";
    bar = document.createElement("span");
    bar.className = "export-progress";
    bar.setAttribute("role", "progressbar");
    bar.setAttribute("aria-valuemin", "0");
    bar.setAttribute("aria-valuemax", "100");
    bar.appendChild(document.createElement("span"));
    button.append(label, bar);
  }
  label.textContent = `${t("正在导出")} ${value}%`;
  bar.setAttribute("aria-valuenow", String(value));
  bar.setAttribute("aria-valuetext", label.textContent);
  bar.firstElementChild.style.width = `${value}%`;
}

// The export modal's button while its bundle is written.
function showBundleProgress() {
  const progress = exportProgress.bundle;
  if (!progress || !exportState.busy) return;
  showExportProgress(document.querySelector("#settings-modal .export-hub [data-export-action='save']"), progress.completed);
}

// The library's batch toolbar button while many meetings are exported (the toolbar is redrawn
// with the selection: each drawing asks again).
function showBatchExportProgress(toolbar = document.querySelector(".library-panel .batch-toolbar")) {
  const progress = exportProgress.many;
  if (!progress || !batchState.running || !toolbar) return;
  showExportProgress(toolbar.querySelector("[data-batch='export']"), progress.completed);
}

function onExportProgress(payload) {
  if (!payload || typeof payload !== "object") return;
  const completed = Number(payload.completed);
  if (!Number.isFinite(completed)) return;
  if (payload.kind === "many") {
    if (!batchState.running) return;
    exportProgress.many = { completed };
    showBatchExportProgress();
  } else if (payload.kind === "bundle") {
    if (!exportState.busy || !exportState.meeting || payload.meeting_id !== exportState.meeting.id) return;
    exportProgress.bundle = { completed };
    showBundleProgress();
  }
}

async function runExportBundle(mode = "save", anchor = null) {
  const meeting = exportState.meeting;
  const meta = exportContentMeta(meeting);
  const items = selectedExportItems(meta, exportState.selection);
  if (!items.length) {
    presentToast(t("请先选择要导出的内容"), null, "error");
    return null;
  }
  const bridge = exportBridge();
  if (typeof bridge?.meeting?.exportBundle !== "function") return null;
  const revision = exportState.revision;
  const payload = { meeting_id: meeting.id, items, mode };
  if (mode === "system" && anchor) payload.anchor = { x: Math.round(anchor.x), y: Math.round(anchor.y) };
  exportState.busy = true;
  updateExportBuilderState();
  try {
    const reply = await bridge.meeting.exportBundle(payload);
    if (reply == null) return null;
    if (mode === "save") {
      const paths = Array.isArray(reply.paths) ? reply.paths : [];
      if (revision === exportState.revision && exportModalOpen()) MurlexSettings.close();
      if (items.length > 1 && paths.length !== 2) presentToast(t("已导出文件包"), null, "success");
      else presentToast(t("已导出“{title}”").replaceAll("{title}", meeting.title || ""), null, "success");
    }
    return reply;
  } catch (error) {
    presentToast(exportErrorText(error), null, "error");
    return null;
  } finally {
    exportState.busy = false;
    if (exportProgress.bundle) {
      exportProgress.bundle = null;
      const button = document.querySelector("#settings-modal .export-hub [data-export-action='save']");
      if (button) {
        button.classList.remove("has-export-progress");
        button.textContent = t("导出所选");
      }
    }
    updateExportBuilderState();
  }
}

async function runMarkdownSync(mode) {
  const bridge = exportBridge();
  const meeting = exportState.meeting;
  if (!meeting || exportState.markdownBusy || !markdownSyncOffered()) return;
  const revision = exportState.revision;
  exportState.markdownBusy = true;
  updateExportBuilderState();
  try {
    const reply = await bridge.meeting.syncMarkdown({ meeting_id: meeting.id, mode });
    if (revision !== exportState.revision || !exportModalOpen() || reply == null) return;
    if (reply.status === "conflict") {
      exportState.markdownConflict = true;
      exportState.markdownStatus = reply.recoveryPath
        ? t("旧版本的修改已恢复到 {path}").replaceAll("{path}", String(reply.recoveryPath))
        : t("笔记已更改或移动。请保存副本以保留你的修改。");
      redrawExportModal();
      return;
    }
    if (reply.path || reply.directory) {
      exportState.target = { path: reply.path || null, directory: reply.directory || null };
      exportState.markdownConflict = false;
      exportState.markdownStatus = t("已保存");
      redrawExportModal();
      document.querySelector("#settings-modal [data-export-action='markdown-primary']")?.focus({ preventScroll: true });
    }
  } catch (error) {
    if (revision === exportState.revision) presentToast(exportErrorText(error), null, "error");
  } finally {
    exportState.markdownBusy = false;
    updateExportBuilderState();
  }
}

async function runTextChannel(action, service) {
  const meeting = exportState.meeting;
  const text = exportShareText(meeting, exportState.selection);
  const bridge = exportBridge();
  const button = document.querySelector(`#settings-modal [data-export-action='${action}']${service ? `[data-export-service='${service}']` : ""}`);
  if (action !== "social" && !text) {
    presentToast(t("暂无可分享的内容"), null, "error");
    return;
  }
  if (button) button.disabled = true;
  try {
    if (action === "copy") {
      await bridge.share.copyText({ text });
      if (exportModalOpen()) MurlexSettings.close();
      presentToast(t("已复制到剪贴板"), null, "success");
    } else if (action === "mail") {
      await bridge.share.openExternal({ url: buildMailto(meeting.title || "", text) });
      if (exportModalOpen()) MurlexSettings.close();
    } else if (action === "social") {
      const entry = shareSocialUrls[service];
      if (!entry) return;
      const title = String(meeting.title || "").trim();
      const joined = title && text ? `${title}\n\n${text}` : title || text;
      const excerpt = makeExcerpt(joined, entry.limit, 7000);
      if (!excerpt) {
        presentToast(t("暂无可分享的内容"), null, "error");
        return;
      }
      const query = new URLSearchParams({ ...entry.extra, [entry.key]: excerpt }).toString().replace(/\+/g, "%20");
      await bridge.share.openExternal({ url: `${entry.origin}${entry.path}?${query}` });
      if (exportModalOpen()) MurlexSettings.close();
    }
  } catch (error) {
    presentToast(exportErrorText(error), null, "error");
  } finally {
    updateExportBuilderState();
  }
}

async function runGroupBot() {
  const meeting = exportState.meeting;
  const field = document.querySelector("#settings-modal [data-export-group-address]");
  if (!meeting || !field || exportState.groupBusy) return;
  const address = field.value.trim();
  const status = (text) => {
    exportState.groupStatus = text;
    const line = document.querySelector("#settings-modal [data-export-group-status]");
    if (line) line.textContent = text;
  };
  const revision = exportState.revision;
  exportState.groupBusy = true;
  updateExportBuilderState();
  let reply;
  try {
    reply = await exportBridge().share.groupSummary({ meeting_id: meeting.id, address });
  } catch (_) {
    reply = null;
  } finally {
    exportState.groupBusy = false;
  }
  if (revision !== exportState.revision) return;
  if (reply === "sent") {
    status(t("已发送到群"));
    field.value = "";
  } else if (reply === "address") {
    status(t("请输入飞书或 Lark 机器人的 Webhook 地址。"));
    field.focus();
  } else if (reply === "size") {
    status(t("纪要超过机器人的长度限制，请以文件形式分享。"));
  } else {
    status(t("未能确认送达，请检查群聊和机器人设置。"));
  }
  updateExportBuilderState();
}

function exportModalClick(event) {
  const hub = event.target.closest && event.target.closest("#settings-modal .export-hub");
  if (!hub) return;
  const button = event.target.closest("[data-export-action]");
  if (!button || button.disabled) return;
  const action = button.dataset.exportAction;
  if (action === "save") runExportBundle("save");
  else if (action === "system") runExportBundle("system", { x: event.clientX, y: event.clientY });
  else if (action === "markdown-primary") runMarkdownSync(exportState.markdownConflict ? "copy" : "sync");
  else if (action === "markdown-choose") runMarkdownSync("choose");
  else if (action === "group") runGroupBot();
  else runTextChannel(action, button.dataset.exportService);
}

function exportModalChange(event) {
  const target = event.target;
  if (!target.closest || !target.closest("#settings-modal .export-hub")) return;
  if (target.dataset.exportTick) {
    const content = target.dataset.exportTick;
    const entry = exportContentMeta(exportState.meeting).find((item) => item.content === content);
    if (!entry) return;
    if (target.checked) exportState.selection[content] = exportState.remembered[content] || entry.defaultFormat;
    else delete exportState.selection[content];
    const select = target.closest(".export-row")?.querySelector("[data-export-format]");
    if (select) {
      select.disabled = !target.checked;
      if (target.checked) select.value = exportState.selection[content];
    }
    updateExportBuilderState();
  } else if (target.dataset.exportFormat) {
    const content = target.dataset.exportFormat;
    if (!exportContentFormats[content]?.includes(target.value)) return;
    exportState.remembered[content] = target.value;
    if (exportState.selection[content]) exportState.selection[content] = target.value;
  }
}

function exportModalToggle(event) {
  if (event.target.classList && event.target.classList.contains("export-share-to")) exportState.shareOpen = event.target.open;
}

// ---------------------------------------------------------------------------------------------
// Share link

const shareState = {
  meeting: null,
  revision: 0,
  days: 7,
  protect: false,
  password: "",
  busy: false,
  result: null,
  status: "",
  // The share service's address as the service reports it: {url, source: "none", "setting" or
  // "env", valid}; null until read. Links can be made only with a valid address.
  service: null,
  serviceEditing: false,
  serviceDraft: "",
  serviceSaving: false,
  serviceError: "",
};

const SHARE_SERVICE_MAX = 2048;

function shareModalOpen() {
  return typeof settingsSurface === "object" && settingsSurface.kind === "share"
    && !document.getElementById("settings-modal")?.hidden;
}

function shareExpiryText(expiresAt) {
  const tag = (typeof MurlexLocaleData === "object" && MurlexLocaleData.localeHelpers?.localeTags?.[locale]) || undefined;
  const date = new Date(Number(expiresAt) * 1000);
  if (Number.isNaN(date.getTime())) return "";
  return new Intl.DateTimeFormat(tag, { dateStyle: "medium", timeStyle: "short" }).format(date);
}

function renderCloudShareModal() {
  const meeting = shareState.meeting;
  if (!meeting) return "";
  const parts = [t("文字稿"), t("会议纪要"), t("因果图")].join(" · ");
  const busy = shareState.busy;
  const disabled = settingsRaw(busy ? " disabled" : "");
  const result = shareState.result;
  return settingsHtml`<div class="share-link" data-share-meeting="${meeting.id}">
      <header class="settings-page-header"><h2 id="settings-modal-title">${t("分享链接")}</h2></header>
      <div class="share-link-card">
        <strong class="share-link-title">${meeting.title || ""}</strong>
        <span class="share-link-parts">${parts}</span>
      </div>
      <label class="share-link-field"><span>${t("有效期")}</span>
        <select class="ui-input" data-share-days${disabled}>
          ${SHARE_LINK_DAYS.map((days) => settingsHtml`<option value="${days}"${settingsRaw(days === shareState.days ? " selected" : "")}>${tn("{n} 天", days)}</option>`)}
        </select>
      </label>
      <label class="share-link-switch"><input type="checkbox" role="switch" data-share-protect${settingsRaw(shareState.protect ? " checked" : "")}${disabled}><span>${t("密码保护")}</span></label>
      ${shareState.protect ? settingsHtml`<input type="password" class="ui-input" data-share-password maxlength="${SHARE_PASSWORD_MAX}" autocomplete="new-password" aria-label="${t("分享密码")}" placeholder="${t("分享密码")}" value="${shareState.password}"${disabled}>` : ""}
      <p class="share-link-notice">${t("通过分享链接分享文字稿、会议纪要和因果图。")}</p>
      ${renderShareServiceSection()}
      ${result ? settingsHtml`<div class="share-link-result">
          <input type="text" class="ui-input" readonly data-share-url value="${result.url}">
          <button type="button" class="ui-button" data-share-action="copy">${t("复制链接")}</button>
        </div>` : settingsHtml`<button type="button" class="ui-button ui-button-primary" data-share-action="create"${settingsRaw(busy || !shareServiceReady() ? " disabled" : "")}>${busy ? t("正在上传…") : t("创建分享链接")}</button>`}
      <p class="share-link-status" role="status" data-share-status>${shareState.status}</p>
    </div>`;
}

function shareServiceReady() {
  return Boolean(shareState.service && shareState.service.valid);
}

// The share service's address on the share surface: a form while none is set (or while it is
// changed), else the address with a Change button; an address set by the environment is only shown.
function renderShareServiceSection() {
  const service = shareState.service;
  if (!service) return "";
  const saving = shareState.serviceSaving;
  const error = shareState.serviceError ? settingsHtml`<p class="share-service-error" role="alert">${shareState.serviceError}</p>` : "";
  if (service.source === "env") {
    return settingsHtml`<div class="share-service" data-share-service="env"><span class="share-service-label">${t("分享服务")}</span>
      <code class="share-service-url">${service.url}</code><span class="share-service-source">${t("由环境变量设置")}</span>
      ${service.valid ? "" : settingsHtml`<p class="share-service-error" role="alert">${t("请输入 https 地址。")}</p>`}</div>`;
  }
  if (service.source === "setting" && service.valid && !shareState.serviceEditing) {
    return settingsHtml`<div class="share-service" data-share-service="setting"><span class="share-service-label">${t("分享服务")}</span>
      <code class="share-service-url">${service.url}</code>
      <button type="button" class="ui-button" data-share-action="service-edit"${settingsRaw(shareState.busy ? " disabled" : "")}>${t("更改")}</button></div>`;
  }
  const disabled = settingsRaw(saving ? " disabled" : "");
  const editing = service.source === "setting" && service.valid;
  return settingsHtml`<form class="share-service" data-share-service="form">
      ${editing ? "" : settingsHtml`<p class="share-service-empty">${t("尚未设置分享服务。创建分享链接前，请填写它的 https 地址。")}</p>`}
      <label class="share-link-field"><span>${t("分享服务地址")}</span>
        <input type="url" class="ui-input" data-share-service-url maxlength="${SHARE_SERVICE_MAX}" placeholder="https://" autocomplete="off" spellcheck="false" value="${shareState.serviceDraft}"${disabled}>
      </label>
      ${error}
      <div class="share-service-actions">
        ${editing ? settingsHtml`<button type="button" class="ui-button" data-share-action="service-cancel"${disabled}>${t("取消")}</button>` : ""}
        <button type="submit" class="ui-button" data-share-action="service-save"${disabled}>${saving ? t("正在保存…") : t("保存")}</button>
      </div>
    </form>`;
}

async function loadShareService() {
  const api = exportBridge();
  const revision = shareState.revision;
  if (!api || !api.share || !api.share.service) return;
  try {
    const service = await api.share.service.get({});
    if (revision !== shareState.revision) return;
    shareState.service = service && typeof service === "object" ? service : { url: "", source: "none", valid: false };
  } catch (error) {
    if (revision !== shareState.revision) return;
    shareState.service = { url: "", source: "none", valid: false };
    shareState.serviceError = exportErrorText(error);
  }
  if (shareState.service.source !== "env" && !shareState.service.valid) shareState.serviceDraft = shareState.service.url || "";
  if (shareModalOpen()) renderOpenModal();
}

// Only https leaves the machine: anything else is refused here, before the service refuses it.
function shareServiceAddress(text) {
  const value = String(text ?? "").trim();
  if (!value) return "";
  let url;
  try { url = new URL(value); } catch (_) { return null; }
  if (url.protocol !== "https:" || url.username || url.password || !url.hostname) return null;
  return url.href;
}

async function saveShareService() {
  if (shareState.serviceSaving) return;
  const field = document.querySelector("#settings-modal [data-share-service-url]");
  if (field) shareState.serviceDraft = field.value.slice(0, SHARE_SERVICE_MAX);
  const address = shareServiceAddress(shareState.serviceDraft);
  const editing = shareState.service && shareState.service.source === "setting" && shareState.service.valid;
  if (address === null || (address === "" && !editing)) {
    shareState.serviceError = t("请输入 https 地址。");
    renderOpenModal();
    document.querySelector("#settings-modal [data-share-service-url]")?.focus();
    return;
  }
  const revision = shareState.revision;
  shareState.serviceSaving = true;
  shareState.serviceError = "";
  renderOpenModal();
  try {
    const saved = await exportBridge().share.service.save({ url: address });
    if (revision !== shareState.revision) return;
    shareState.service = saved && typeof saved === "object" ? saved : { url: address, source: "setting", valid: Boolean(address) };
    shareState.serviceEditing = false;
    shareState.serviceDraft = "";
    shareState.result = null;
    shareState.status = "";
    presentToast(t("已保存"), null, "success");
  } catch (error) {
    if (revision !== shareState.revision) return;
    shareState.serviceError = exportErrorText(error);
  } finally {
    if (revision === shareState.revision) {
      shareState.serviceSaving = false;
      if (shareModalOpen()) renderOpenModal();
    }
  }
  if (revision === shareState.revision && shareServiceReady()) document.querySelector("#settings-modal [data-share-action='create']")?.focus();
}

registerSettingsKind("share", { render: () => renderCloudShareModal() });

async function openMeetingShare(meeting, { anchor = null } = {}) {
  const record = meeting && typeof meeting === "object" ? meeting : await exportMeetingRecord(meeting);
  if (!record || !record.id) return false;
  if (shareModalOpen() && shareState.meeting && shareState.meeting.id === record.id) {
    MurlexSettings.close();
    return false;
  }
  shareState.revision += 1;
  Object.assign(shareState, { meeting: record, days: 7, protect: false, password: "", busy: false, result: null, status: "",
    service: null, serviceEditing: false, serviceDraft: "", serviceSaving: false, serviceError: "" });
  const opened = MurlexSettings.openAt("share", anchor);
  loadShareService();
  return opened;
}

function clearShareResult() {
  if (!shareState.result && !shareState.status) return;
  shareState.result = null;
  shareState.status = "";
  renderOpenModal();
}

async function createShareLink() {
  const meeting = shareState.meeting;
  if (!meeting || shareState.busy || !shareServiceReady()) return;
  if (shareState.protect && !shareState.password) {
    document.querySelector("#settings-modal [data-share-password]")?.focus();
    return;
  }
  const revision = shareState.revision;
  shareState.busy = true;
  shareState.status = t("正在上传…");
  renderOpenModal();
  const payload = { meeting_id: meeting.id, days: shareState.days, language: locale };
  if (shareState.protect) payload.password = shareState.password;
  try {
    const reply = await exportBridge().share.cloud(payload);
    if (revision !== shareState.revision) return;
    if (!reply || typeof reply.url !== "string") throw new Error(t("结果未确认"));
    shareState.result = { url: reply.url, expiresAt: reply.expiresAt };
    shareState.status = `${t("过期时间")} ${shareExpiryText(reply.expiresAt)}`;
  } catch (error) {
    if (revision !== shareState.revision) return;
    shareState.status = exportErrorText(error);
  } finally {
    if (revision === shareState.revision) {
      shareState.busy = false;
      if (shareModalOpen()) renderOpenModal();
    }
  }
}

async function copyShareLink() {
  const url = shareState.result && shareState.result.url;
  if (!url) return;
  try {
    await exportBridge().share.copyText({ text: url });
    presentToast(t("已复制到剪贴板"), null, "success");
  } catch (_) {
    const field = document.querySelector("#settings-modal [data-share-url]");
    if (field) { field.focus(); field.select(); }
  }
}

function shareModalClick(event) {
  const root = event.target.closest && event.target.closest("#settings-modal .share-link");
  if (!root) return;
  const button = event.target.closest("[data-share-action]");
  if (!button || button.disabled) return;
  const action = button.dataset.shareAction;
  if (action === "create") createShareLink();
  else if (action === "copy") copyShareLink();
  else if (action === "service-save") { event.preventDefault(); saveShareService(); }
  else if (action === "service-edit") {
    shareState.serviceEditing = true;
    shareState.serviceDraft = shareState.service ? shareState.service.url : "";
    shareState.serviceError = "";
    renderOpenModal();
    document.querySelector("#settings-modal [data-share-service-url]")?.focus();
  } else if (action === "service-cancel") {
    shareState.serviceEditing = false;
    shareState.serviceDraft = "";
    shareState.serviceError = "";
    renderOpenModal();
  }
}

// Enter in the address field saves it.
function shareServiceSubmit(event) {
  if (!event.target.matches || !event.target.matches("#settings-modal form.share-service")) return;
  event.preventDefault();
  saveShareService();
}

function shareModalInput(event) {
  const target = event.target;
  if (!target.closest || !target.closest("#settings-modal .share-link")) return;
  if (target.matches("[data-share-days]")) {
    const days = Number(target.value);
    if (SHARE_LINK_DAYS.includes(days)) shareState.days = days;
    clearShareResult();
  } else if (target.matches("[data-share-protect]")) {
    shareState.protect = target.checked;
    if (!shareState.protect) shareState.password = "";
    shareState.result = null;
    shareState.status = "";
    renderOpenModal();
    if (shareState.protect) document.querySelector("#settings-modal [data-share-password]")?.focus();
  } else if (target.matches("[data-share-service-url]")) {
    shareState.serviceDraft = target.value.slice(0, SHARE_SERVICE_MAX);
  } else if (target.matches("[data-share-password]")) {
    shareState.password = target.value.slice(0, SHARE_PASSWORD_MAX);
    if (shareState.result || shareState.status) {
      shareState.result = null;
      shareState.status = "";
      const status = document.querySelector("#settings-modal [data-share-status]");
      if (status) status.textContent = "";
      const result = document.querySelector("#settings-modal .share-link-result");
      if (result) renderOpenModal();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Batch export and results

const batchState = { meetings: [], content: "transcript", running: false };
const resultsState = { meetings: [], results: [], action: "export", retry: null, running: false, subtitle: "" };

function batchFormatButtons(content) {
  return (batchExportFormats[content] || []).map((format) => ({ format, name: exportFormatName(format), extension: `.${format}` }));
}

function renderBatchExport() {
  const count = batchState.meetings.length;
  const overview = typeof MurlexI18n === "object" && MurlexI18n.selectionOverview ? MurlexI18n.selectionOverview(locale, count) : String(count);
  return settingsHtml`<div class="batch-export">
      <header class="settings-page-header">
        <h2 id="settings-modal-title">${t("选择导出格式")}</h2>
        <p class="settings-page-description">${overview}</p>
      </header>
      <label class="batch-export-content"><span>${t("导出内容")}</span>
        <select data-batch-content>
          ${batchContentOrder.map((content) => settingsHtml`<option value="${content}"${settingsRaw(content === batchState.content ? " selected" : "")}>${t(exportContentLabel[content])}</option>`)}
        </select>
      </label>
      <div class="batch-export-formats">
        ${batchFormatButtons(batchState.content).map((entry) => settingsHtml`<button type="button" class="ui-button" data-batch-format="${entry.format}"><strong>${entry.name}</strong><span>${entry.extension}</span></button>`)}
      </div>
    </div>`;
}

registerSettingsKind("batch-export", { render: () => renderBatchExport() });

function openBatchExport() {
  const chosen = typeof selectedMeetings === "function" ? selectedMeetings() : [];
  batchState.meetings = chosen.slice();
  if (!batchState.meetings.length) return false;
  return MurlexSettings.open("batch-export");
}

function batchRunning() {
  return batchState.running || (typeof libraryBatchRunning !== "undefined" && libraryBatchRunning);
}

function setLibraryBatchRunning(value) {
  // The library's flag keeps its other batch operations from starting meanwhile.
  if (typeof libraryBatchRunning !== "undefined") libraryBatchRunning = value;
  if (typeof syncMeetingSelection === "function") syncMeetingSelection(true);
}

function combineExportResults(earlier, meetings, latest) {
  const ids = new Set(meetings.map((meeting) => meeting.id));
  return [...(earlier || []).filter((result) => !ids.has(result.meeting_id)), ...latest];
}

async function exportSelectedMeetings(format, content, meetings, earlier = null, everyone = null) {
  const list = (Array.isArray(meetings) ? meetings : []).filter((meeting) => meeting && meeting.id);
  if (!list.length || !format || batchRunning()) return false;
  const all = everyone || list.slice();
  const label = content === "transcript" ? t("字幕") : exportContentLabel[content] ? t(exportContentLabel[content]) : content;
  const bridge = exportBridge();
  if (typeof bridge?.meeting?.exportMany !== "function") return false;
  batchState.running = true;
  exportProgress.many = null;
  setLibraryBatchRunning(true);
  try {
    const reply = await bridge.meeting.exportMany({
      meeting_ids: list.map((meeting) => meeting.id).filter(Boolean), format, content, filename_prefix: `[${label}]`,
    });
    if (reply == null) return null;
    let results = [];
    if (Array.isArray(reply.results)) results = reply.results;
    else if (Array.isArray(reply.paths) && reply.paths.length === list.length) {
      results = list.map((meeting, index) => ({ meeting_id: meeting.id, path: reply.paths[index] }));
    }
    const combined = combineExportResults(earlier, list, results);
    const failed = new Set(combined.filter((result) => result.error).map((result) => result.meeting_id));
    const retryMeetings = all.filter((meeting) => failed.has(meeting.id));
    showBatchResults(all, combined, "export", () => exportSelectedMeetings(format, content, retryMeetings, combined, all));
    return combined;
  } catch (error) {
    showBatchResults(all, earlier || [], "export", null, `${t("结果未确认")} · ${userFacingError(error)}`);
    return false;
  } finally {
    batchState.running = false;
    exportProgress.many = null;
    setLibraryBatchRunning(false);
  }
}

function resultDone(result) {
  return Boolean(result && (result.path || result.completed));
}

function renderBatchResults() {
  const byId = new Map(resultsState.results.map((result) => [result.meeting_id, result]));
  const isExport = resultsState.action === "export";
  const lines = resultsState.meetings.map((meeting) => {
    const result = byId.get(meeting.id);
    let state;
    if (result && result.error) state = `${t("操作失败")} · ${userFacingError(result.error)}`;
    else if (resultDone(result)) state = isExport ? t("已导出") : t("操作已完成");
    else state = t("结果未确认");
    return settingsHtml`<li class="batch-result${settingsRaw(result && result.error ? " is-failed" : "")}">
        <span class="batch-result-title">${meeting.title || ""}</span><span class="batch-result-state">${state}</span>
      </li>`;
  });
  const done = resultsState.results.filter(resultDone).length;
  const anyFailed = resultsState.results.some((result) => result && result.error);
  return settingsHtml`<div class="batch-results">
      <header class="settings-page-header">
        <h2 id="settings-modal-title">${isExport ? t("导出结果") : t("结果")}</h2>
        ${resultsState.subtitle ? settingsHtml`<p class="settings-page-description" data-results-subtitle>${resultsState.subtitle}</p>` : ""}
      </header>
      <ul class="batch-result-list">${lines}</ul>
      <p class="batch-result-footer" data-results-count>${t("操作已完成")} ${done} / ${resultsState.meetings.length}</p>
      <div class="ui-dialog-actions">
        ${anyFailed && resultsState.retry ? settingsHtml`<button type="button" class="ui-button" data-results-action="retry"${settingsRaw(resultsState.running ? " disabled" : "")}>${t("重试失败项")}</button>` : ""}
        <button type="button" class="ui-button ui-button-primary" data-results-action="close">${t("关闭")}</button>
      </div>
    </div>`;
}

registerSettingsKind("batch-results", { render: () => renderBatchResults() });

function showBatchResults(meetings, results, action, retry, subtitle = "") {
  Object.assign(resultsState, {
    meetings: (meetings || []).slice(), results: (results || []).slice(), action: action || "export",
    retry: typeof retry === "function" ? retry : null, running: false, subtitle,
  });
  // Redrawn in place while it is shown; a dialog that is closing is opened again.
  if (typeof settingsSurface === "object" && settingsSurface.kind === "batch-results" && !settingsSurface.leaving
      && !document.getElementById("settings-modal")?.hidden) {
    renderOpenModal();
    return true;
  }
  return MurlexSettings.open("batch-results");
}

async function batchModalClick(event) {
  const inside = event.target.closest && event.target.closest("#settings-modal");
  if (!inside) return;
  const format = event.target.closest(".batch-export [data-batch-format]");
  if (format) {
    const meetings = batchState.meetings.slice();
    const content = batchState.content;
    MurlexSettings.close();
    await exportSelectedMeetings(format.dataset.batchFormat, content, meetings);
    return;
  }
  const action = event.target.closest(".batch-results [data-results-action]");
  if (!action || action.disabled) return;
  if (action.dataset.resultsAction === "close") {
    MurlexSettings.close();
  } else if (action.dataset.resultsAction === "retry" && resultsState.retry && !resultsState.running) {
    resultsState.running = true;
    action.disabled = true;
    const retry = resultsState.retry;
    try {
      await retry();
    } finally {
      resultsState.running = false;
    }
  }
}

function batchModalChange(event) {
  const select = event.target.closest && event.target.closest("#settings-modal .batch-export [data-batch-content]");
  if (!select || !batchExportFormats[select.value]) return;
  batchState.content = select.value;
  renderOpenModal();
}

document.addEventListener("DOMContentLoaded", () => {
  const bridge = exportBridge();
  if (bridge && typeof bridge.on === "function") bridge.on("export.progress", onExportProgress);
});
document.addEventListener("click", exportModalClick);
document.addEventListener("click", shareModalClick);
document.addEventListener("click", batchModalClick);
document.addEventListener("change", exportModalChange);
document.addEventListener("change", shareModalInput);
document.addEventListener("input", (event) => { if (event.target.matches && event.target.matches("[data-share-password], [data-share-service-url]")) shareModalInput(event); });
document.addEventListener("submit", shareServiceSubmit);
document.addEventListener("change", batchModalChange);
document.addEventListener("toggle", exportModalToggle, true);
