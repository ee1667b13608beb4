// Summary evidence: each claim of a generated summary (and of accepted AI notes) with the
// transcript quotes it rests on, inline under its summary line, in the cause-analysis rail drawn
// as a tree, and as back-links on the transcript rows it cites; playing a quote, editing a claim,
// and the live view's evidence dialog. Quotes are shown as they were when the summary was made;
// a row is linked only when the service confirmed it still says the quoted text.
// Every claim, quote and speaker text is escaped by safeHtml or set as text.
(() => {
  const bridge = () => (typeof window.murlex === "object" && window.murlex !== null ? window.murlex : null);
  const toast = (message, tone = "info") => { if (typeof showToast === "function") showToast(message, null, tone); };
  const errorMessage = (error) => (typeof userFacingError === "function" ? userFacingError(error) : String((error && (error.detail || error.message)) || error || ""));
  const detailState = () => (typeof uiData === "object" && uiData && uiData.detail ? uiData.detail : {});
  const openMeetingId = () => (typeof currentMeetingDetail !== "undefined" && currentMeetingDetail && currentMeetingDetail.id != null ? String(currentMeetingDetail.id) : "");

  const KIND_LABELS = { decision: "决策", action: "行动项", cause: "原因分析", conclusion: "结论" };
  const STATUS_LABELS = { changed: "转写已变化", thin: "证据有限", missing: "未引用来源" };
  const RAIL_TOPIC_CARDS = 3;
  const EDIT_MAX = 4000;
  const BOOK_ICON = '<svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true"><path d="M3 2.5h7l3 3v8H3z M6 6h4M6 9h4" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linejoin="round"/></svg>';
  const CHEVRON_ICON = '<svg viewBox="0 0 16 16" width="10" height="10" aria-hidden="true"><path d="M6 4l4 4-4 4" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/></svg>';
  const PLAY_ICON = '<svg viewBox="0 0 16 16" width="10" height="10" aria-hidden="true"><path d="M5 3.5v9l7-4.5z" fill="currentColor"/></svg>';

  const CAUSE_LABEL = /^\s*(?:cause|原因)\s*[:：]\s*/i;

  function evidenceDisplayText(claim) {
    const text = String((claim && claim.text) ?? "");
    return claim && claim.kind === "cause" ? text.replace(CAUSE_LABEL, "") : text;
  }

  function readableCauseLabel(text) {
    const original = String(text ?? "");
    let value = original.replace(/^(所以|然后|其实|目前就是)\s*/, "");
    value = value.replace(/可以看出来是/g, "").replace(/[嗯呃]+/g, "");
    // i18n-exempt: tidies Chinese wording inside a meeting's own text
    value = value.replace(/是比较/g, "较").replace(/会比较/g, "会较");
    value = value.replace(/([\u4e00-\u9fff]{2,4})较\1较/g, "$1较"); // i18n-exempt: as above
    value = value.replace(/(明显|大|小|低|高|差|好)的$/, "$1");
    value = value.trim();
    return value || original;
  }

  const REASON_AFTER = /^(?:，|,|\s)*(?:因为|原因是|缘于|because of|because|due to)\s*([^，,。.;；!！?？]+)/i;
  const RESULT_BEFORE = /([^，,。.;；!！?？]+?)\s*(?:嗯?导致|造成|致使|因此|从而|所以|led to|resulted in|caused)\s*$/i;

  // The reason a cause card is labelled with when its section (the effect) appears in its text.
  function causeReason(claim) {
    const display = evidenceDisplayText(claim);
    const section = String(claim.section ?? "");
    const at = section ? display.indexOf(section) : -1;
    if (at < 0) return null;
    const after = REASON_AFTER.exec(display.slice(at + section.length));
    if (after && after[1].trim()) return readableCauseLabel(after[1].trim());
    const before = display.slice(0, at);
    const result = RESULT_BEFORE.exec(before);
    if (result && result[1].trim()) return readableCauseLabel(result[1].trim());
    const clause = /([^，,。.;；!！?？]+)[，,]\s*$/.exec(before);
    if (clause && clause[1].trim()) return readableCauseLabel(clause[1].trim());
    return null;
  }

  function clock(ms) {
    return typeof formatMeetingTime === "function" ? formatMeetingTime(ms) : String(Math.floor(ms / 1000));
  }

  function speakerLabel(speaker) {
    return typeof formatSpeakerName === "function" ? formatSpeakerName(speaker) : String(speaker ?? "");
  }

  const sourcesOf = (claim) => (Array.isArray(claim && claim.sources) ? claim.sources.filter((source) => source && typeof source === "object") : []);
  const seekable = (source) => source.seekable !== false && Number.isFinite(Number(source.start_ms));

  function claimTally(claim) {
    const sources = sourcesOf(claim);
    if (!sources.length) return "";
    return `${tn("{count} 条摘录", sources.length)} · ${tn("{count} 字", Number(claim.source_chars) || 0)}`;
  }

  function quoteMarkup(claim, source, readOnly) {
    const time = seekable(source) ? clock(Number(source.start_ms)) : "";
    const play = !readOnly && seekable(source)
      ? safeHtml`<button type="button" class="evidence-play" data-evidence-play data-start-ms="${Number(source.start_ms)}" aria-label="${`${t("播放")} ${time}`}">${rawHtml(PLAY_ICON)}<span>${time}</span></button>` : (time ? safeHtml`<span class="evidence-time">${time}</span>` : "");
    const locate = !readOnly && source.current_segment_id
      ? safeHtml`<button type="button" class="text-button evidence-locate" data-evidence-locate="${source.current_segment_id}" data-claim-ref="${claim.id}" data-start-ms="${Number(source.start_ms)}">${t("文字稿")}</button>` : "";
    return safeHtml`<li class="evidence-quote">${play}<span class="evidence-speaker">${speakerLabel(source.speaker)}</span>${locate}<blockquote class="evidence-quote-text">${source.text ?? ""}</blockquote></li>`;
  }

  function renderEvidenceClaim(claim, accepted = false, branch = null, inline = false, readOnly = false) {
    if (!claim || typeof claim !== "object") return "";
    const display = evidenceDisplayText(claim);
    if (claim.status === "pending") {
      if (inline) return "";
      return String(safeHtml`<div class="evidence-claim is-pending" data-claim-id="${claim.id}"><span class="evidence-claim-text">${display}</span><span class="evidence-status">${t("正在核对来源")}</span></div>`);
    }
    const sources = sourcesOf(claim);
    const firstSeekable = sources.find(seekable);
    const status = STATUS_LABELS[claim.status] ? t(STATUS_LABELS[claim.status]) : "";
    const tally = claimTally(claim);
    const reason = branch && claim.kind === "cause" ? causeReason(claim) : null;
    const label = inline ? "" : (reason || display);
    const marker = claim.detached ? t("请对照编辑后的纪要核对") : (claim.edited ? t("已编辑") : "");
    const original = claim.edited && claim.original_text && claim.original_text !== claim.text
      ? safeHtml`<div class="evidence-original"><span>${t("原始结论")}</span><p>${claim.original_text}</p></div>` : "";
    const edit = !accepted && !claim.detached && !readOnly
      ? safeHtml`<button type="button" class="text-button evidence-edit" data-evidence-edit="${claim.id}">${t("编辑")}</button>` : "";
    const quotes = sources.length ? safeHtml`<ul class="evidence-quotes">${sources.map((source) => quoteMarkup(claim, source, readOnly))}</ul>` : "";
    const body = inline ? safeHtml`<template class="evidence-quotes-template">${quotes}</template>` : quotes;
    const group = branch && branch.group !== undefined ? safeHtml` name="${`cause-topic-${branch.group}`}" data-topic-colour="${Number(branch.group) % 4}"` : "";
    return String(safeHtml`<details class="evidence-claim${inline ? " is-inline" : ""}${branch ? " is-branch" : ""}" data-claim-id="${claim.id}" data-claim-kind="${claim.kind}" data-claim-document="${accepted ? "notes" : "summary"}"${group}><summary class="evidence-claim-summary">${label ? safeHtml`<span class="evidence-claim-text">${label}</span>` : ""}${firstSeekable ? safeHtml`<span class="evidence-time evidence-small">${clock(Number(firstSeekable.start_ms))}</span>` : ""}${status ? safeHtml`<span class="evidence-status evidence-small">${status}</span>` : ""}${tally ? safeHtml`<span class="evidence-tally evidence-small">${tally}</span>` : ""}${marker ? safeHtml`<span class="evidence-marker evidence-small">${marker}</span>` : ""}</summary>${reason ? safeHtml`<p class="evidence-claim-full">${display}</p>` : ""}${original}${body}${edit}</details>`);
  }

  // ---------------------------------------------------------------------------------------------
  // Notebook: claims inline under the summary line that states them

  function summarySections(markdown) {
    return typeof summaryDocumentSections === "function" ? summaryDocumentSections(markdown) : [{ id: "0", title: "", heading: "", lines: String(markdown || "").split("\n") }];
  }

  function lineCounts(markdown) {
    const counts = new Map();
    for (const section of summarySections(markdown)) {
      for (const line of [section.heading, ...section.lines]) {
        if (!line || !line.trim()) continue;
        counts.set(line, (counts.get(line) || 0) + 1);
      }
    }
    return counts;
  }

  function renderEvidenceNotebook(claims, markdown) {
    const list = Array.isArray(claims) ? claims.filter((claim) => claim && typeof claim === "object") : [];
    const counts = lineCounts(markdown);
    const history = [];
    const substitutions = new Map();
    const inline = new Map();
    for (const claim of list) {
      if (claim.detached) { history.push(claim); continue; }
      const line = String(claim.line ?? "");
      const once = line && counts.get(line) === 1;
      if (claim.kind === "cause") {
        const display = evidenceDisplayText(claim);
        if (display !== claim.text && once && line === `${claim.prefix ?? ""}${claim.text}${claim.suffix ?? ""}`) {
          substitutions.set(line, `${claim.prefix ?? ""}${display}${claim.suffix ?? ""}`);
        } else if (!once) {
          history.push(claim);
        }
        continue; // causes live in the rail
      }
      if (!once) { history.push(claim); continue; }
      if (!inline.has(line)) inline.set(line, []);
      inline.get(line).push(claim);
    }
    const shown = String(markdown ?? "").split("\n").map((line) => (substitutions.has(line) ? substitutions.get(line) : line)).join("\n");
    const cards = new Map();
    for (const [line, lineClaims] of inline) {
      cards.set(substitutions.get(line) || line, lineClaims.map((claim) => renderEvidenceClaim(claim, false, null, true)).join(""));
    }
    const documentMarkup = typeof renderSummaryDocument === "function" ? renderSummaryDocument(shown, cards) : String(safeHtml`<pre>${shown}</pre>`);
    const historyMarkup = history.length
      ? String(safeHtml`<details class="evidence-history"><summary>${t("原始结论")}</summary>${rawHtml(renderClaimGroups(history, false, { plain: true }))}</details>`) : "";
    return `${documentMarkup}${historyMarkup}`;
  }

  // ---------------------------------------------------------------------------------------------
  // Groups and the cause tree

  function groupLabel(claim, accepted) {
    if (accepted) return t("已采纳的 AI 笔记");
    if (claim.section) return String(claim.section);
    return t(KIND_LABELS[claim.kind] || "结论");
  }

  function renderClaimGroups(claims, accepted = false, options = {}) {
    const list = Array.isArray(claims) ? claims.filter((claim) => claim && typeof claim === "object") : [];
    if (!list.length) return "";
    const groups = new Map();
    for (const claim of list) {
      const cause = claim.kind === "cause" && !accepted;
      const key = JSON.stringify([cause, groupLabel(claim, accepted)]);
      if (!groups.has(key)) groups.set(key, { cause, label: groupLabel(claim, accepted), claims: [] });
      groups.get(key).claims.push(claim);
    }
    const all = [...groups.values()];
    const plain = (group) => safeHtml`<section class="evidence-group"><h4 class="evidence-group-title">${group.label}</h4>${group.claims.map((claim) => rawHtml(renderEvidenceClaim(claim, accepted)))}</section>`;
    if (accepted || options.plain) return String(safeHtml`<div class="evidence-groups">${all.map(plain)}</div>`);
    const causes = all.filter((group) => group.cause).map((group) => ({ key: null, chapter: null, label: group.label, claims: group.claims }));
    return String(safeHtml`<div class="evidence-groups">${causes.length ? rawHtml(renderCauseTree(causes, false)) : ""}${all.filter((group) => !group.cause).map(plain)}</div>`);
  }

  const trimTitle = (title) => String(title ?? "").replace(/^[\s*]+|[\s*]+$/g, "");

  function causeChapterGroups(claims, markdown) {
    const sections = summarySections(markdown);
    const byLine = new Map();
    const byPair = new Map();
    const note = (map, key, section) => {
      if (map.has(key) && map.get(key) !== section) map.set(key, null);
      else if (!map.has(key)) map.set(key, section);
    };
    sections.forEach((section, index) => {
      const chapter = { id: section.id, number: index, title: trimTitle(section.title) };
      for (const line of section.lines) {
        if (!line.trim()) continue;
        note(byLine, line, chapter);
        note(byPair, JSON.stringify([chapter.title, line]), chapter);
      }
    });
    const groups = new Map();
    for (const claim of Array.isArray(claims) ? claims : []) {
      if (!claim || claim.kind !== "cause" || claim.detached) continue;
      const line = String(claim.line ?? "");
      const chapter = byLine.get(line) || byPair.get(JSON.stringify([trimTitle(claim.section), line])) || null;
      const label = claim.section ? String(claim.section) : t("原因分析");
      const key = JSON.stringify([chapter ? chapter.id : null, label]);
      if (!groups.has(key)) groups.set(key, { key, chapter, label, claims: [], seen: new Set() });
      const group = groups.get(key);
      const identity = JSON.stringify([claim.text, claim.line, sourcesOf(claim).map((s) => [s.segment_id, s.start_ms, s.text])]);
      if (group.seen.has(identity)) continue;
      group.seen.add(identity);
      group.claims.push(claim);
    }
    const ordered = [...groups.values()];
    const withChapter = ordered.filter((group) => group.chapter).sort((a, b) => a.chapter.number - b.chapter.number);
    return [...withChapter, ...ordered.filter((group) => !group.chapter)].map(({ seen, ...group }) => group);
  }

  function renderCauseTree(groups, readOnly = false) {
    const topics = (Array.isArray(groups) ? groups : []).map((group, index) => {
      const cards = group.claims.map((claim) => renderEvidenceClaim(claim, false, { group: index }, false, readOnly));
      const shown = cards.slice(0, RAIL_TOPIC_CARDS);
      const rest = cards.slice(RAIL_TOPIC_CARDS);
      const chapter = group.chapter
        ? safeHtml`<button type="button" class="text-button cause-topic-chapter" data-summary-chapter="${group.chapter.id}" title="${`${t("会议纪要")} · ${group.chapter.title}`}">${rawHtml(CHEVRON_ICON)}</button>` : "";
      return safeHtml`<section class="cause-topic" data-topic-index="${index}" data-topic-colour="${index % 4}"${group.chapter ? safeHtml` data-chapter-id="${group.chapter.id}"` : ""}><h4 class="cause-topic-title"><span>${readableCauseLabel(group.label)}</span>${chapter}</h4>${shown.map(rawHtml)}${rest.length ? safeHtml`<details class="cause-topic-more"><summary>${`${t("更多")} · ${rest.length}`}</summary>${rest.map(rawHtml)}</details>` : ""}</section>`;
    });
    return String(safeHtml`<murlex-cause-tree class="cause-tree"><h3 class="cause-tree-title">${t("原因分析")}</h3>${topics}</murlex-cause-tree>`);
  }

  function renderDetailCauseRail(claims, markdown, meetingId) {
    const groups = String(markdown ?? "").trim() ? causeChapterGroups(claims, markdown) : [];
    if (!groups.length) {
      return String(safeHtml`<aside class="detail-cause-rail is-empty" data-meeting-id="${meetingId ?? ""}"><span class="cause-rail-icon">${rawHtml(BOOK_ICON)}</span><span>${t("原因分析")}</span></aside>`);
    }
    return String(safeHtml`<aside class="detail-cause-rail" data-meeting-id="${meetingId ?? ""}">${rawHtml(renderCauseTree(groups, false))}</aside>`);
  }

  // One branch card open at a time within a topic.
  document.addEventListener("toggle", (event) => {
    const card = event.target;
    if (!card || typeof card.matches !== "function" || !card.matches("details.evidence-claim")) return;
    if (card.open && card.classList.contains("is-inline")) mountQuotes(card);
    if (!card.open || !card.classList.contains("is-branch")) return;
    const topic = card.closest(".cause-topic");
    if (!topic) return;
    topic.querySelectorAll("details.evidence-claim.is-branch[open]").forEach((other) => { if (other !== card) other.open = false; });
  }, true);

  function mountQuotes(card) {
    const template = card.querySelector(":scope > template.evidence-quotes-template");
    if (!template) return;
    template.replaceWith(template.content.cloneNode(true));
  }

  // ---------------------------------------------------------------------------------------------
  // The tree's connectors

  const TreeBase = typeof HTMLElement === "function" ? HTMLElement : class {};
  class CauseTree extends TreeBase {
    connectedCallback() {
      if (typeof ResizeObserver === "function" && !this.observer) {
        this.observer = new ResizeObserver(() => this.draw());
        this.observer.observe(this);
        this.querySelectorAll(".cause-topic-title, .evidence-claim, .evidence-claim-summary").forEach((node) => this.observer.observe(node));
      }
      this.addEventListener("toggle", () => this.draw(), true);
      this.draw();
    }

    disconnectedCallback() {
      if (this.observer) this.observer.disconnect();
      this.observer = null;
    }

    draw() {
      const ns = "http://www.w3.org/2000/svg";
      let svg = this.querySelector(":scope > svg.cause-tree-lines");
      if (!svg) {
        svg = document.createElementNS(ns, "svg");
        svg.setAttribute("class", "cause-tree-lines");
        svg.setAttribute("aria-hidden", "true");
        this.prepend(svg);
      }
      const box = this.getBoundingClientRect();
      const heading = this.querySelector(".cause-tree-title");
      const top = heading ? heading.getBoundingClientRect().bottom - box.top : 0;
      const paths = [];
      let lowest = top;
      for (const summary of this.querySelectorAll(".evidence-claim-summary")) {
        const more = summary.closest(".cause-topic-more");
        if (more && !more.open) continue;
        const card = summary.closest(".evidence-claim");
        const rect = summary.getBoundingClientRect();
        const cardRect = card.getBoundingClientRect();
        const topicTitle = summary.closest(".cause-topic")?.querySelector(".cause-topic-title");
        const endX = cardRect.left - box.left;
        const endY = rect.top - box.top + rect.height / 2;
        const titleBottom = topicTitle ? topicTitle.getBoundingClientRect().bottom - box.top : top;
        const startY = Math.max(titleBottom + 8, endY - 32);
        paths.push(`<path d="M8 ${startY} C8 ${startY + 16} ${(8 + endX) / 2} ${endY} ${endX} ${endY}" fill="none" stroke="currentColor"/><circle cx="${endX}" cy="${endY}" r="2.5" fill="currentColor"/>`);
        lowest = Math.max(lowest, cardRect.bottom - box.top);
      }
      svg.setAttribute("width", String(Math.max(0, box.width)));
      svg.setAttribute("height", String(Math.max(0, box.height)));
      // Only numbers computed above enter this markup.
      svg.innerHTML = `<path d="M8 ${top} V${lowest + 16}" fill="none" stroke="currentColor"/>${paths.join("")}`;
    }
  }
  if (typeof customElements === "object" && customElements && !customElements.get("murlex-cause-tree")) customElements.define("murlex-cause-tree", CauseTree);

  // ---------------------------------------------------------------------------------------------
  // Back-links from transcript rows

  const normalise = (text) => String(text ?? "").normalize("NFKC").replace(/\s+/g, "");

  // A quote keeps at most QUOTE_CHARS characters of its row; a longer row is quoted by its first
  // QUOTE_CHARS characters followed by "…".
  const QUOTE_CHARS = 240;
  function quoteIsRowText(quote, text) {
    const value = String(quote ?? "");
    const row = String(text ?? "");
    if (value === row) return true;
    return row.length > QUOTE_CHARS && value.length === QUOTE_CHARS + 1 && value.endsWith("…") && row.startsWith(value.slice(0, QUOTE_CHARS));
  }

  function transcriptEvidenceLinks(claims, acceptedClaims, originalRows) {
    const links = new Map();
    const seen = new Set();
    const rows = Array.isArray(originalRows) ? originalRows : null;
    const add = (claim, documentName) => {
      for (const source of sourcesOf(claim)) {
        let rowId = null;
        if (!rows) {
          rowId = source.current_segment_id || null;
        } else {
          const row = rows.find((entry) => entry && String(entry.segmentId) === String(source.segment_id));
          if (row && row.track === source.track && quoteIsRowText(source.text, row.text)
            && Math.round(Number(row.startSeconds) * 1000) === Number(source.start_ms)
            && Math.round(Number(row.endSeconds) * 1000) === Number(source.end_ms)) rowId = String(row.segmentId);
        }
        if (!rowId) continue;
        const display = evidenceDisplayText(claim);
        const key = JSON.stringify([documentName, rowId, claim.kind, claim.kind === "cause" ? claim.section || "" : "", normalise(display)]);
        if (seen.has(key)) continue;
        seen.add(key);
        const markup = String(safeHtml`<button type="button" class="evidence-backlink" data-evidence-backlink="${claim.id}" data-claim-document="${documentName}">${rawHtml(BOOK_ICON)}<span>${display}</span>${rawHtml(CHEVRON_ICON)}</button>`);
        links.set(rowId, (links.get(rowId) || "") + markup);
      }
    };
    for (const claim of Array.isArray(claims) ? claims : []) if (claim && typeof claim === "object") add(claim, "summary");
    for (const claim of Array.isArray(acceptedClaims) ? acceptedClaims : []) if (claim && typeof claim === "object") add(claim, "notes");
    return links;
  }

  // ---------------------------------------------------------------------------------------------
  // Seeking, locating and editing

  function seekEvidence(source, play) {
    const start = Number(source && source.start_ms);
    if (!source || source.seekable === false || !Number.isFinite(start)) return false;
    const audio = typeof playerAudio !== "undefined" ? playerAudio : null;
    if (!audio || !audio.src) return false;
    const duration = Number(audio.duration);
    const seconds = start / 1000;
    if (seconds < 0 || (Number.isFinite(duration) && seconds > duration)) return false;
    settlePlayerPriming();
    clearSegmentPlayback(false);
    audio.currentTime = seconds;
    if (play) {
      const started = audio.play();
      if (started && typeof started.catch === "function") {
        started.catch((error) => { if (!error || error.name !== "AbortError") toast(errorMessage(error), "error"); });
      }
    }
    return true;
  }

  function claimById(id, documentName) {
    const detail = detailState();
    const list = documentName === "notes" ? detail.acceptedClaims : (detail.summary && detail.summary.claims);
    return (Array.isArray(list) ? list : []).find((claim) => claim && String(claim.id) === String(id)) || null;
  }

  function editEvidenceClaim(claim, meetingId) {
    const api = bridge();
    if (!claim || !meetingId || !api || !api.summary) return;
    const dialog = document.createElement("dialog");
    dialog.className = "evidence-editor";
    dialog.innerHTML = String(safeHtml`<form method="dialog" class="evidence-editor-form"><h2>${t("编辑结论")}</h2><textarea name="text" rows="4" maxlength="${EDIT_MAX}" required></textarea><p class="evidence-editor-error" role="alert" hidden></p><div class="ui-dialog-actions"><button type="button" class="secondary" data-evidence-cancel>${t("取消")}</button><button type="submit" class="primary-action">${t("保存")}</button></div></form>`);
    const field = dialog.querySelector("textarea");
    field.value = String(claim.text ?? "");
    const errorLine = dialog.querySelector(".evidence-editor-error");
    let saving = false;
    const close = () => { dialog.close(); dialog.remove(); };
    dialog.addEventListener("cancel", (event) => { if (saving) event.preventDefault(); });
    dialog.querySelector("[data-evidence-cancel]").addEventListener("click", () => { if (!saving) close(); });
    dialog.querySelector("form").addEventListener("submit", async (event) => {
      event.preventDefault();
      if (saving) return;
      const text = field.value.trim().replace(/\s*[\r\n]+\s*/g, " ");
      if (!text) return;
      if (text === claim.text) { close(); return; }
      saving = true;
      dialog.querySelectorAll("button, textarea").forEach((node) => { node.disabled = true; });
      try {
        await api.summary.save({ meeting_id: meetingId, claim_id: claim.id, expected_text: claim.text, text });
        const record = await api.meeting.get({ meeting_id: meetingId });
        if (openMeetingId() === String(meetingId)) {
          applyBackendDetail(record);
          renderMeetingDetail();
        }
        saving = false;
        close();
      } catch (error) {
        saving = false;
        errorLine.hidden = false;
        errorLine.textContent = errorMessage(error);
        dialog.querySelectorAll("button, textarea").forEach((node) => { node.disabled = false; });
      }
    });
    document.body.append(dialog);
    if (typeof dialog.showModal === "function") dialog.showModal(); else dialog.setAttribute("open", "");
    field.focus();
  }

  function editingBlocks(kind) {
    const detail = detailState();
    return kind === "transcript" ? Boolean(detail.transcriptEditing) : Boolean(detail.summaryEditing);
  }

  function locateSource(button) {
    if (editingBlocks("transcript")) { toast(t("请先保存或取消当前的编辑")); return; }
    const rowId = button.getAttribute("data-evidence-locate");
    const claimId = button.getAttribute("data-claim-ref");
    if (switchDetailDocument("transcript") === false) return;
    const detail = detailState();
    detail.transcriptSearch = "";
    detail.transcriptSpeaker = "";
    detail.transcriptVersion = detail.hasRefined ? "refined" : "original";
    renderMeetingDetail();
    const row = document.querySelector(`#detail-view [data-segment-id="${CSS.escape(rowId)}"]`);
    if (!row) return;
    row.scrollIntoView({ block: "center" });
    const link = row.querySelector(`[data-evidence-backlink="${CSS.escape(claimId || "")}"]`);
    (link || row).focus({ preventScroll: true });
    seekEvidence({ start_ms: Number(button.getAttribute("data-start-ms")) }, false);
  }

  function followBacklink(button) {
    const claimId = button.getAttribute("data-evidence-backlink");
    const documentName = button.getAttribute("data-claim-document") || "summary";
    const selector = `[data-claim-id="${CSS.escape(claimId)}"][data-claim-document="${documentName}"]`;
    let card = document.querySelector(`#detail-view .detail-cause-rail ${selector}`);
    if (!card) {
      if (switchDetailDocument(documentName) === false) return;
      card = document.querySelector(`#detail-view ${selector}`);
    }
    if (!card) return;
    const more = card.closest("details:not(.evidence-claim)");
    if (more) more.open = true;
    card.open = true;
    card.scrollIntoView({ block: "center" });
    const summary = card.querySelector("summary");
    (summary || card).focus({ preventScroll: true });
  }

  function openChapter(button) {
    if (editingBlocks("summary")) { toast(t("请先保存或取消当前的编辑")); return; }
    if (switchDetailDocument("summary") === false) return;
    const section = document.querySelector(`#detail-view [data-summary-section="${CSS.escape(button.getAttribute("data-summary-chapter"))}"]`);
    if (!section) return;
    section.scrollIntoView({ block: "start" });
    section.focus({ preventScroll: true });
  }

  function onPageClick(event) {
    const target = event.target;
    if (!target || typeof target.closest !== "function") return;
    const backlink = target.closest("[data-evidence-backlink]");
    if (backlink) { followBacklink(backlink); return; }
    const chapter = target.closest("[data-summary-chapter]");
    if (chapter) { openChapter(chapter); return; }
    const time = target.closest(".summary-time[data-seek-seconds]");
    if (time) {
      event.preventDefault();
      const seconds = Number(time.getAttribute("data-seek-seconds"));
      if (Number.isFinite(seconds)) seekEvidence({ start_ms: seconds * 1000 }, true);
      return;
    }
    const card = target.closest(".evidence-claim");
    if (!card) return;
    const play = target.closest("[data-evidence-play]");
    if (play) {
      event.preventDefault();
      seekEvidence({ start_ms: Number(play.getAttribute("data-start-ms")) }, true);
      return;
    }
    const locate = target.closest("[data-evidence-locate]");
    if (locate) { event.preventDefault(); locateSource(locate); return; }
    const edit = target.closest("[data-evidence-edit]");
    if (edit) {
      event.preventDefault();
      const claim = claimById(edit.getAttribute("data-evidence-edit"), card.getAttribute("data-claim-document"));
      if (claim) editEvidenceClaim(claim, openMeetingId());
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Reading sync: the rail follows the chapter being read

  const reading = { chapter: null, body: null };

  function markReading(scrollRail) {
    const body = document.querySelector("#detail-view .detail-summary-body");
    const rail = document.querySelector("#detail-view .detail-cause-rail");
    if (!body || !rail) return;
    const sections = Array.from(body.querySelectorAll("[data-summary-section]"));
    if (!sections.length) return;
    const top = body.getBoundingClientRect().top;
    let current = sections[0];
    for (const section of sections) if (section.getBoundingClientRect().top - top <= 40) current = section;
    const id = current.getAttribute("data-summary-section");
    if (id === reading.chapter && !scrollRail) return;
    reading.chapter = id;
    rail.querySelectorAll(".cause-topic").forEach((topic) => topic.classList.toggle("is-reading", topic.getAttribute("data-chapter-id") === id));
    const topic = rail.querySelector(`.cause-topic[data-chapter-id="${CSS.escape(id)}"]`);
    if (topic && scrollRail) rail.scrollTop = topic.offsetTop - Math.max(16, current.getBoundingClientRect().top - top);
  }

  function syncEvidenceReading() {
    const body = document.querySelector("#detail-view .detail-summary-body");
    if (body && reading.body !== body) {
      reading.body = body;
      body.addEventListener("scroll", () => markReading(true), { passive: true });
    }
    const chapter = reading.chapter;
    requestAnimationFrame(() => {
      const rail = document.querySelector("#detail-view .detail-cause-rail");
      if (!rail || chapter === null) return;
      rail.querySelector(`.cause-topic[data-chapter-id="${CSS.escape(chapter)}"]`)?.classList.add("is-reading");
    });
  }

  // ---------------------------------------------------------------------------------------------
  // Meeting date of the detail header

  async function saveMeetingDate(input) {
    const api = bridge();
    const meetingId = openMeetingId();
    if (!api || !meetingId) return;
    const value = input.value;
    if (value && !/^\d{4}-\d{2}-\d{2}$/.test(value)) return;
    const stored = currentMeetingDetail.meeting_date || "";
    input.disabled = true;
    try {
      await api.meeting.update({ meeting_id: meetingId, updates: { meeting_date: value || null } });
      const record = await api.meeting.get({ meeting_id: meetingId });
      if (openMeetingId() === meetingId) { applyBackendDetail(record); renderMeetingDetail(); }
    } catch (error) {
      input.value = stored;
      toast(errorMessage(error), "error");
    } finally {
      input.disabled = false;
    }
  }

  // ---------------------------------------------------------------------------------------------
  // The live view's evidence dialog

  // Only while a meeting records; true when the dialog opened.
  function openLiveNoteEvidence(claims, title) {
    if (!meetingActive) return false;
    const dialog = document.createElement("dialog");
    dialog.className = "evidence-live-dialog";
    const live = document.getElementById("live-view");
    const rowFor = (source) => {
      if (!live || !source.segment_id) return null;
      const row = live.querySelector(`[data-segment-id="${CSS.escape(String(source.segment_id))}"]`);
      if (!row || row.querySelector(".segment-text-field")) return null;
      const text = row.querySelector(".segment-text");
      return text && text.textContent.trim() === String(source.text ?? "").trim() ? row : null;
    };
    const items = (Array.isArray(claims) ? claims : []).map((claim, claimIndex) => {
      const sources = sourcesOf(claim);
      return safeHtml`<li class="evidence-live-claim"><p>${evidenceDisplayText(claim)}</p>${claim.detached ? safeHtml`<span class="evidence-marker">${t("请对照编辑后的纪要核对")}</span>` : ""}${sources.length ? safeHtml`<ul>${sources.map((source, sourceIndex) => safeHtml`<li>${seekable(source) ? safeHtml`<span class="evidence-time">${clock(Number(source.start_ms))}</span>` : ""}<span class="evidence-speaker">${speakerLabel(source.speaker)}</span><blockquote>${source.text ?? ""}</blockquote>${rowFor(source) ? safeHtml`<button type="button" class="text-button" data-live-locate="${`${claimIndex}:${sourceIndex}`}">${t("文字稿")}</button>` : ""}</li>`)}</ul>` : safeHtml`<p class="evidence-status">${t("未引用来源")}</p>`}</li>`;
    });
    dialog.innerHTML = String(safeHtml`<h2>${title ?? ""}</h2><ul class="evidence-live-list">${items}</ul><div class="ui-dialog-actions"><button type="button" class="secondary" data-live-close>${t("关闭")}</button></div>`);
    dialog.addEventListener("click", (event) => {
      if (event.target.closest("[data-live-close]")) { dialog.close(); return; }
      const button = event.target.closest("[data-live-locate]");
      if (!button) return;
      const [claimIndex, sourceIndex] = button.getAttribute("data-live-locate").split(":").map(Number);
      const source = sourcesOf(claims[claimIndex])[sourceIndex];
      const row = source ? rowFor(source) : null;
      if (!row) {
        const note = document.createElement("span");
        note.className = "evidence-status";
        note.textContent = t("转写已变化");
        button.replaceWith(note);
        return;
      }
      dialog.close();
      stopLiveFollowing();
      expandLiveTranscript();
      row.scrollIntoView({ block: "center" });
      row.tabIndex = -1;
      row.focus({ preventScroll: true });
    });
    dialog.addEventListener("close", () => { dialog.remove(); resumeAiSuggestionFade(); });
    document.body.append(dialog);
    if (typeof dialog.showModal === "function") dialog.showModal(); else dialog.setAttribute("open", "");
    return true;
  }

  function closeLiveNoteEvidence() {
    for (const dialog of document.querySelectorAll("dialog.evidence-live-dialog")) {
      if (dialog.open) dialog.close(); else dialog.remove();
    }
  }

  document.addEventListener("click", onPageClick);
  document.addEventListener("change", (event) => {
    const input = event.target;
    if (input && typeof input.matches === "function" && input.matches("#detail-view input[data-meeting-date]")) saveMeetingDate(input);
  });

  Object.assign(window, {
    evidenceDisplayText, transcriptEvidenceLinks, renderEvidenceClaim, renderEvidenceNotebook, renderClaimGroups, renderCauseTree,
    causeChapterGroups, renderDetailCauseRail, syncEvidenceReading, readableCauseLabel, seekEvidence, editEvidenceClaim, openLiveNoteEvidence,
    closeLiveNoteEvidence,
  });
})();
