// The glossary: asks about words the service did not recognise in a meeting (one prompt at a
// time, with the sentence and its audio), keeps the library of confirmed terms by scope, marks
// confirmed terms in the summary (keeping the original word) and replaces them in copied Markdown.
// Saved transcripts and quotes are never rewritten.

const glossaryUI = (() => {
  const DEFAULT_SETTINGS = { enabled: true, sensitivity: "balanced" };
  const PROMPT_DELAY_MS = 1200;
  const TIMED_PROMPT_MS = 18000;
  const AUDIO_TIMEOUT_MS = 12000;
  // Built-in definitions are stored in their Chinese source form and shown translated.
  const STOCK_MEANINGS = new Set([
    "自动语音识别（ASR）将语音转换为文字。",
    "大语言模型（LLM）经过大量文本训练，用于生成和理解语言。",
    "检索增强生成（RAG）先检索相关信息，再用它来支撑模型的回答。",
  ]);
  const state = {
    glossary: null, refreshCounter: 0, active: null, prompted: new Set(), allowed: new Set(), paused: false,
    scope: null, form: null, pendingBefore: null, queueTimer: null, promptTimer: null,
    audio: null, audioUrl: null, audioKey: null, libraryBusy: false,
  };

  const bridge = () => (typeof window.murlex === "object" && window.murlex && window.murlex.glossary ? window.murlex.glossary : null);
  const keyOf = (mention) => JSON.stringify([mention.meeting_id, mention.original]);
  const pending = () => (state.glossary ? state.glossary.mentions.filter((m) => !m.name) : []);
  const settings = () => ({ ...DEFAULT_SETTINGS, ...((state.glossary && state.glossary.settings) || {}) });
  const meaningText = (text) => (STOCK_MEANINGS.has(text) ? t(text) : String(text || ""));

  async function refresh() {
    const api = bridge();
    if (!api) return null;
    const number = ++state.refreshCounter;
    let next;
    try { next = await api.list(); } catch (error) { return null; }
    if (number !== state.refreshCounter || !next) return null;
    const before = state.glossary;
    const changed = !before || ["entries", "mentions", "regeneration", "scanning"].some((k) => JSON.stringify(before[k]) !== JSON.stringify(next[k]));
    const pendingKeysBefore = new Set(before ? before.mentions.filter((m) => !m.name).map(keyOf) : []);
    state.glossary = next;
    const pendingNow = pending();
    const pendingKeys = new Set(pendingNow.map(keyOf));
    for (const key of Array.from(state.prompted)) if (!pendingKeys.has(key)) state.prompted.delete(key);
    if (!settings().enabled) closePrompt(false);
    paint();
    updateIndicators(before ? pendingNow.filter((m) => !pendingKeysBefore.has(keyOf(m))).length : 0);
    if (state.active && !pendingKeys.has(keyOf(state.active))) closePrompt(false);
    if (changed && !state.form && typeof settingsSurface === "object" && settingsSurface.kind === "glossary") renderOpenModal();
    schedulePrompt();
    return next;
  }

  // ---- marks ----

  function matches(meeting = typeof currentMeetingDetail !== "undefined" ? currentMeetingDetail : null) {
    if (!meeting || !state.glossary) return [];
    return glossaryMatchesFor(state.glossary.mentions, meeting.id, meeting.workspace_id);
  }

  function unpaint(root) {
    for (const mark of root.querySelectorAll(".glossary-term")) mark.replaceWith(document.createTextNode(mark.dataset.original || ""));
    root.normalize();
  }

  function markElement(found) {
    const { mention } = found;
    const mark = document.createElement("span");
    mark.className = "glossary-term";
    mark.dataset.original = mention.original;
    const button = document.createElement("button");
    button.type = "button";
    button.className = "glossary-term-name";
    button.textContent = mention.name;
    button.setAttribute("aria-label", `${mention.name} · ${t("原词")} · ${mention.original} · ${meaningText(mention.meaning)}`);
    const info = document.createElement("span");
    info.className = "glossary-term-info";
    info.setAttribute("role", "tooltip");
    const line = document.createElement("span");
    line.textContent = `${t("原词")} · ${mention.original}`;
    const meaning = document.createElement("span");
    meaning.textContent = meaningText(mention.meaning);
    const restore = document.createElement("button");
    restore.type = "button";
    restore.className = "text-button";
    restore.textContent = t("恢复原词");
    restore.addEventListener("click", () => update({ action: "dismiss", meeting_id: mention.meeting_id, original: mention.original }));
    info.append(line, document.createElement("br"), meaning, restore);
    mark.append(button, info);
    return mark;
  }

  function paintRoot(root, list, { claimLabel = false } = {}) {
    unpaint(root);
    if (!list.length) return;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
      acceptNode(node) {
        const parent = node.parentElement;
        if (!parent || parent.closest("button, a, code, pre, .glossary-term")) return NodeFilter.FILTER_REJECT;
        if (!claimLabel && parent.closest("details")) return NodeFilter.FILTER_REJECT;
        return NodeFilter.FILTER_ACCEPT;
      },
    });
    const nodes = [];
    while (walker.nextNode()) nodes.push(walker.currentNode);
    for (const node of nodes) {
      const found = glossaryFind(node.nodeValue, list);
      if (!found.length) continue;
      const fragment = document.createDocumentFragment();
      let at = 0;
      for (const item of found) {
        fragment.append(node.nodeValue.slice(at, item.start), markElement(item));
        at = item.end;
      }
      fragment.append(node.nodeValue.slice(at));
      node.replaceWith(fragment);
    }
  }

  // "Terms updated" before the detail's regenerate button while the open meeting's summary would
  // change with the confirmed terms.
  function syncRegenerationHint() {
    document.querySelectorAll(".glossary-terms-updated").forEach((node) => node.remove());
    const open = typeof currentMeetingDetail !== "undefined" ? currentMeetingDetail : null;
    const generating = typeof summaryGeneratingMeetingId !== "undefined" && summaryGeneratingMeetingId != null;
    if (!open || generating || !state.glossary || !state.glossary.regeneration.some((m) => String(m.id) === String(open.id))) return;
    const button = document.querySelector("#detail-view [data-summary-generate]");
    if (!button) return;
    const hint = document.createElement("span");
    hint.className = "glossary-terms-updated";
    hint.textContent = t("术语已更新");
    hint.title = t("重新生成以在纪要和鱼骨图中应用已确认的术语");
    button.before(hint);
  }

  function paint(root, mentions) {
    const list = mentions || matches();
    syncRegenerationHint();
    if (root) { paintRoot(root, list); return; }
    for (const node of document.querySelectorAll("#detail-panel-summary .summary-body, .detail-summary-body, .cause-rail-topic")) paintRoot(node, list);
    for (const node of document.querySelectorAll(".cause-rail-claim-label")) paintRoot(node, list, { claimLabel: true });
    updateIndicators(0);
  }

  function copy(markdown) {
    return replaceGlossaryMarkdown(markdown, matches());
  }

  // ---- indicators ----

  function updateIndicators(added) {
    const button = document.getElementById("open-glossary");
    if (!button) return;
    const count = pending().length;
    const scanning = Boolean(state.glossary && state.glossary.scanning.length);
    let badge = button.querySelector(".glossary-badge");
    if (count && !badge) {
      badge = document.createElement("span");
      badge.className = "glossary-badge";
      button.append(badge);
    }
    if (badge) { badge.textContent = String(count); badge.hidden = !count; }
    const label = `${t("术语库")} · ${t("待确认术语：{n}").replace("{n}", count)}`;
    button.setAttribute("aria-label", label);
    button.title = scanning ? `${label} · ${t("正在检查术语")}` : label;
    button.classList.toggle("is-scanning", scanning);
    if (added > 0 && document.visibilityState === "visible" && !(window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches)) {
      let waiting = added;
      const bubble = () => {
        if (waiting <= 0) return;
        const n = waiting > 4 ? waiting - 3 : 1;
        waiting -= n;
        const node = document.createElement("span");
        node.className = "glossary-bubble";
        node.textContent = `+${n}`;
        button.append(node);
        setTimeout(() => node.remove(), 800);
        setTimeout(bubble, 480);
      };
      bubble();
    }
  }

  // ---- prompt ----

  function promptElement() { return document.getElementById("glossary-prompt"); }

  function schedulePrompt() {
    clearTimeout(state.queueTimer);
    const ready = () => !state.active && settings().enabled && !state.paused && document.visibilityState === "visible"
      && !document.querySelector(".onboarding-flow:not([hidden]), .onboarding-page:not([hidden])");
    if (!ready()) return;
    state.queueTimer = setTimeout(() => {
      if (!ready()) return;
      const candidates = pending().filter((m) => state.allowed.has(m.meeting_id) && !state.prompted.has(keyOf(m)));
      if (!candidates.length) return;
      const open = typeof currentMeetingDetail !== "undefined" && currentMeetingDetail ? currentMeetingDetail.id : null;
      ask(candidates.find((m) => m.meeting_id === open) || candidates[0], true);
    }, PROMPT_DELAY_MS);
  }

  function excerpt(text, original) {
    const at = text.indexOf(original);
    const before = text.slice(Math.max(0, at - 55), at);
    const after = text.slice(at + original.length, at + original.length + 80);
    return { before: (at > 55 ? "…" : "") + before, term: original, after: after + (at + original.length + 80 < text.length ? "…" : "") };
  }

  function promptMarkup(mention) {
    const workspaceChoices = Array.isArray(workspaces) ? workspaces : [];
    const question = mention.suggestion && mention.suggestion !== mention.original
      ? t("这里的“{term}”是指“{suggestion}”吗？").replace("{term}", mention.original).replace("{suggestion}", mention.suggestion)
      : t("“{term}”是专业术语吗？").replace("{term}", mention.original);
    const scope = mention.workspace_id || "public";
    return `<form class="glossary-prompt-form">
      <header><h2>${escapeHtml(t("未识别的术语"))} · ${escapeHtml(mention.title || "")}</h2>
        <button type="button" class="icon-button modal-close" data-glossary-close aria-label="${escapeHtml(t("关闭"))}">×</button></header>
      <p class="glossary-question">${escapeHtml(question)}</p>
      ${mention.reason ? `<p class="glossary-reason">${escapeHtml(mention.reason)}</p>` : ""}
      <div class="glossary-source" aria-live="polite"></div>
      <label>${escapeHtml(t("术语"))}<input class="ui-input" name="name" maxlength="80" required value="${escapeHtml(mention.suggestion || mention.original)}"></label>
      <label>${escapeHtml(t("释义"))}<textarea class="ui-input" name="meaning" maxlength="1000" rows="2" placeholder="${escapeHtml(t("这个术语在这里是什么意思？"))}">${escapeHtml(mention.suggestion_meaning || "")}</textarea></label>
      <label>${escapeHtml(t("保存到工作区"))}<select class="ui-input" name="scope">
        <option value=""${scope === "" ? " selected" : ""}>${escapeHtml(t("全局"))}</option>
        <option value="public"${scope === "public" ? " selected" : ""}>${escapeHtml(t("公共工作区"))}</option>
        ${workspaceChoices.map((w) => `<option value="${escapeHtml(w.id)}"${scope === w.id ? " selected" : ""}>${escapeHtml(w.name)}</option>`).join("")}
      </select></label>
      <div class="glossary-actions"><button type="button" class="ui-button" data-glossary-dismiss>${escapeHtml(t("不是术语"))}</button>
        <button type="submit" class="ui-button ui-button-primary">${escapeHtml(t("确认"))}</button></div>
    </form>`;
  }

  async function ask(mention, timed = false) {
    const element = promptElement();
    if (!element || !mention) return false;
    if (timed && state.active) return false;
    if (!timed) { closePrompt(false); state.paused = false; state.allowed.add(mention.meeting_id); }
    state.active = mention;
    state.prompted.add(keyOf(mention));
    element.innerHTML = promptMarkup(mention);
    if (!timed) showPrompt();
    const api = bridge();
    let source;
    try { source = await api.source({ meeting_id: mention.meeting_id, original: mention.original }); } catch (error) {
      if (state.active !== mention) return false;
      closePrompt(false);
      showToast(error, null, "error");
      if (timed) schedulePrompt();
      return false;
    }
    if (state.active !== mention) return false;
    if (!source || typeof source.text !== "string" || !source.text.includes(mention.original)) {
      if (timed) { closePrompt(false); schedulePrompt(); return false; }
      element.querySelector(".glossary-source").textContent = t("当前文字稿中找不到该术语");
      return true;
    }
    const box = element.querySelector(".glossary-source");
    const part = excerpt(source.text, mention.original);
    box.innerHTML = `<p class="glossary-source-head">${escapeHtml(t("文字稿摘录"))} · ${escapeHtml(formatMeetingTime(source.start_ms || 0))}
      ${source.audio_path ? `<button type="button" class="text-button" data-glossary-play>${escapeHtml(t("播放原始音频"))}</button>` : ""}</p>
      <p class="glossary-excerpt">${escapeHtml(part.before)}<mark>${escapeHtml(part.term)}</mark>${escapeHtml(part.after)}</p>`;
    if (timed) {
      showPrompt();
      state.promptTimer = setTimeout(() => { if (state.active === mention) closePrompt(false); }, TIMED_PROMPT_MS);
    }
    return true;
  }

  function showPrompt() {
    const element = promptElement();
    try { element.showPopover(); } catch (_) { element.hidden = false; }
    const field = element.querySelector("input[name=name]");
    if (field) field.focus();
  }

  function closePrompt(pause = true) {
    clearTimeout(state.promptTimer);
    stopPlayback();
    const element = promptElement();
    if (element) {
      try { element.hidePopover(); } catch (_) { /* not shown */ }
      element.replaceChildren();
    }
    state.active = null;
    if (pause) state.paused = true;
    else schedulePrompt();
  }

  async function update(payload) {
    const api = bridge();
    if (!api) return false;
    try {
      await api.update(payload);
      await refresh();
      return true;
    } catch (error) {
      showToast(error && error.detail ? error.detail : error, null, "error");
      return false;
    }
  }

  async function confirmPrompt(form) {
    const mention = state.active;
    if (!mention) return;
    const name = form.elements.name.value.trim();
    if (!name) return;
    state.promptSaving = true;
    const ok = await update({
      action: "resolve", meeting_id: mention.meeting_id, original: mention.original,
      workspace_id: form.elements.scope.value, name, meaning: form.elements.meaning.value.trim(),
    }).finally(() => { state.promptSaving = false; });
    if (!ok) return;
    closePrompt(false);
    reviewMeaning({ ...mention, name });
  }

  async function reviewMeaning(mention) {
    const api = bridge();
    // The summary settings of the AI features page: only when summaries are on and configured.
    const summary = typeof summaryRequestConfig === "function" ? summaryRequestConfig() : null;
    if (!api || !api.review || !summary || !summary.provider || !summary.model) return;
    try {
      const result = await api.review({ meeting_id: mention.meeting_id, original: mention.original, provider: summary.provider, model: summary.model,
        ...(summary.endpoint ? { endpoint: summary.endpoint } : {}), format: summary.format, key_reference: summary.keyReference || "", consent: true });
      const open = typeof currentMeetingDetail !== "undefined" ? currentMeetingDetail : null;
      const shown = open && open.summary && open.summary.data ? open.summary.data.markdown : null;
      if (!open || open.id !== mention.meeting_id || shown !== result.before) return;
      const detail = typeof uiData === "object" && uiData ? uiData.detail : {};
      if (detail.summaryEditing || detail.notesEditing || detail.transcriptEditing) return;
      revealRevisedSummary(mention.meeting_id, result.summary);
    } catch (error) {
      if (/cancel|abort/i.test(String(error && (error.message || error.detail)))) return;
      showToast(t("未能更新分析，术语已保存。"), null, "error");
    }
  }

  function stopPlayback() {
    if (state.audio) { state.audio.pause(); state.audio = null; }
    const button = document.querySelector("[data-glossary-play]");
    if (button) button.textContent = t("播放原始音频");
  }

  async function playSource(button) {
    const mention = state.active;
    if (!mention) return;
    if (state.audio && !state.audio.paused) { stopPlayback(); return; }
    const api = bridge();
    const key = keyOf(mention);
    const withTimeout = (promise) => Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(t("播放失败"))), AUDIO_TIMEOUT_MS))]);
    button.disabled = true;
    try {
      if (state.audioKey !== key) {
        const url = await withTimeout(api.audio({ meeting_id: mention.meeting_id, original: mention.original }));
        const bytes = Uint8Array.from(atob(String(url).slice(String(url).indexOf(",") + 1)), (c) => c.charCodeAt(0));
        if (state.audioUrl) URL.revokeObjectURL(state.audioUrl);
        state.audioUrl = URL.createObjectURL(new Blob([bytes], { type: "audio/wav" }));
        state.audioKey = key;
      }
      if (state.active !== mention) return;
      if (typeof playerAudio !== "undefined" && playerAudio) playerAudio.pause();
      state.audio = new Audio(state.audioUrl);
      state.audio.addEventListener("ended", stopPlayback);
      await withTimeout(state.audio.play());
      button.textContent = t("暂停");
    } catch (error) {
      stopPlayback();
      showToast(error, null, "error");
    } finally {
      button.disabled = false;
    }
  }

  // ---- library ----

  function scopes() {
    const workspaceChoices = Array.isArray(workspaces) ? workspaces : [];
    return [["", t("全局")], ["public", t("公共工作区")], ...workspaceChoices.map((w) => [w.id, w.name]), ["pending", t("待处理")]];
  }

  function render() {
    const current = state.glossary || { entries: [], mentions: [], regeneration: [], scanning: [], settings: DEFAULT_SETTINGS };
    if (state.scope === null) state.scope = pending().length || current.regeneration.length || current.scanning.length ? "pending" : "";
    const s = settings();
    const nav = scopes().map(([id, name]) => `<button type="button" class="ui-button glossary-scope${id === state.scope ? " is-active" : ""}" data-glossary-scope="${escapeHtml(id)}">${escapeHtml(name)}${id === "pending" && pending().length ? ` <span class="glossary-badge">${pending().length}</span>` : ""}</button>`).join("");
    const levels = [["low", "低"], ["balanced", "均衡"], ["high", "高"]].map(([value, label]) => `<label><input type="radio" name="glossary-sensitivity" value="${value}"${s.sensitivity === value ? " checked" : ""}${s.enabled && !state.libraryBusy ? "" : " disabled"}>${escapeHtml(t(label))}</label>`).join("");
    let main;
    if (state.scope === "pending") {
      const rows = [
        ...current.scanning.map((scan) => `<p class="glossary-status">${escapeHtml([scan.title, t("正在检查术语"), `${scan.completed}/${scan.total}`].join(" · "))}</p>`),
        ...current.regeneration.map((m) => `<div class="glossary-regenerate"><span>${escapeHtml(m.title)}</span><span class="glossary-regenerate-hint">${escapeHtml(t("重新生成以在纪要和鱼骨图中应用已确认的术语"))}</span><button type="button" class="ui-button" data-glossary-regenerate="${escapeHtml(m.id)}"${generatingSummary() ? " disabled" : ""}>${escapeHtml(t("重新生成"))}</button></div>`),
        ...pending().map((m, index) => `<button type="button" class="ui-button glossary-pending" data-glossary-ask="${index}">${escapeHtml(m.original)} · ${escapeHtml(m.title || "")}</button>`),
      ];
      main = `<header><h3>${escapeHtml(t("待处理"))}</h3><span>${escapeHtml(t("待确认术语：{n}").replace("{n}", pending().length))}</span>
        ${pending().length ? `<button type="button" class="ui-button" data-glossary-clear>${escapeHtml(t("清空队列"))}</button>` : ""}</header>
        ${rows.length ? rows.join("") : `<p class="glossary-empty">${escapeHtml(t("没有待确认的术语"))}</p>`}`;
    } else {
      const entries = current.entries.filter((e) => e.scope === state.scope);
      const form = state.form;
      const formMarkup = form ? `<form class="glossary-entry-form">
          <label>${escapeHtml(t("术语"))}<input class="ui-input" name="name" maxlength="80" required value="${escapeHtml(form.name)}"></label>
          <label>${escapeHtml(t("释义"))}<textarea class="ui-input" name="meaning" maxlength="1000" rows="2"${form.originalName ? "" : " required"}>${escapeHtml(form.meaning)}</textarea></label>
          <div class="glossary-actions"><button type="button" class="ui-button" data-glossary-form-cancel>${escapeHtml(t("取消"))}</button><button type="submit" class="ui-button ui-button-primary">${escapeHtml(t("保存"))}</button></div>
        </form>` : "";
      main = `<header><h3>${escapeHtml((scopes().find(([id]) => id === state.scope) || ["", ""])[1])}</h3>
          <span>${escapeHtml(t("术语：{n}").replace("{n}", entries.length))}</span><button type="button" class="ui-button" data-glossary-add>${escapeHtml(t("添加术语"))}</button></header>
        ${formMarkup}
        ${entries.length ? `<ul class="glossary-entries">${entries.map((e, index) => `<li><strong>${escapeHtml(e.name)}</strong><span>${escapeHtml(meaningText(e.meaning))}</span>
          ${state.deleting && state.deleting.scope === e.scope && state.deleting.name === e.name
            ? `<span class="glossary-delete-ask" role="alert">${escapeHtml(t("删除这个术语及其别名？会议原文会保留。"))}</span><button type="button" class="ui-button" data-glossary-delete-cancel>${escapeHtml(t("取消"))}</button><button type="button" class="danger" data-glossary-delete-confirm>${escapeHtml(t("删除"))}</button>`
            : `<button type="button" class="ui-button" data-glossary-edit="${index}">${escapeHtml(t("编辑"))}</button><button type="button" class="ui-button" data-glossary-delete="${index}">${escapeHtml(t("删除"))}</button>`}</li>`).join("")}</ul>`
          : `<p class="glossary-empty">${escapeHtml(t("暂无术语"))}</p>`}`;
    }
    return `<div class="glossary-library"><h2 id="settings-modal-title">${escapeHtml(t("术语库"))}</h2>
      <div class="glossary-settings"><label><input type="checkbox" role="switch" data-glossary-enabled${s.enabled ? " checked" : ""}${state.libraryBusy ? " disabled" : ""}>${escapeHtml(t("自动识别术语"))}</label>
        <div role="radiogroup" aria-label="${escapeHtml(t("灵敏度"))}" class="glossary-sensitivity">${levels}</div></div>
      <nav class="glossary-nav">${nav}</nav><section class="glossary-main">${main}</section></div>`;
  }

  function generatingSummary() {
    return typeof summaryGeneratingMeetingId !== "undefined" && summaryGeneratingMeetingId != null;
  }

  function entriesOfScope() { return (state.glossary ? state.glossary.entries : []).filter((e) => e.scope === state.scope); }

  async function configure(next) {
    // The control the user worked with keeps the focus across the redraws.
    const active = document.activeElement;
    const focus = active && active.matches && active.matches("[data-glossary-enabled]") ? "[data-glossary-enabled]"
      : active && active.matches && active.matches(".glossary-sensitivity input") ? `.glossary-sensitivity input[value="${next.sensitivity}"]` : null;
    state.libraryBusy = true;
    renderOpenModal();
    await update({ action: "settings", enabled: Boolean(next.enabled), sensitivity: next.sensitivity });
    state.libraryBusy = false;
    renderOpenModal();
    if (focus) document.querySelector(`.glossary-library ${focus}`)?.focus();
  }

  function onLibraryClick(event) {
    const button = event.target.closest("button, input[data-glossary-enabled]");
    if (!button || !button.closest(".glossary-library")) return;
    const formBusy = state.form && (state.form.saving || state.form.changed);
    const guard = () => {
      if (!formBusy) return false;
      showToast(state.form.saving ? t("正在保存…") : t("已修改 · 未保存"), null, "info");
      const field = document.querySelector(".glossary-entry-form input");
      if (field) field.focus();
      return true;
    };
    if (button.dataset.glossaryScope !== undefined) { if (guard()) return; state.scope = button.dataset.glossaryScope; state.form = null; state.deleting = null; renderOpenModal(); }
    else if (button.matches("[data-glossary-add]")) { if (guard()) return; state.form = { name: "", meaning: "", originalName: null }; renderOpenModal(); }
    else if (button.dataset.glossaryEdit !== undefined) {
      if (guard()) return;
      const entry = entriesOfScope()[Number(button.dataset.glossaryEdit)];
      state.form = { name: entry.name, meaning: entry.meaning, originalName: entry.name };
      renderOpenModal();
    } else if (button.dataset.glossaryDelete !== undefined) {
      if (guard()) return;
      state.deleting = entriesOfScope()[Number(button.dataset.glossaryDelete)] || null;
      renderOpenModal();
      document.querySelector("[data-glossary-delete-cancel]")?.focus();
    } else if (button.matches("[data-glossary-delete-cancel]")) {
      state.deleting = null;
      renderOpenModal();
    } else if (button.matches("[data-glossary-delete-confirm]") && state.deleting) {
      const entry = state.deleting;
      state.deleting = null;
      update({ action: "delete", workspace_id: entry.scope, name: entry.name }).then(() => renderOpenModal());
    } else if (button.matches("[data-glossary-form-cancel]")) { state.form = null; renderOpenModal(); }
    else if (button.matches("[data-glossary-clear]")) update({ action: "clear" });
    else if (button.dataset.glossaryAsk !== undefined) ask(pending()[Number(button.dataset.glossaryAsk)], false);
    else if (button.dataset.glossaryRegenerate !== undefined) {
      if (generatingSummary()) return;
      closePrompt(false);
      Promise.resolve(generateMeetingSummary(button.dataset.glossaryRegenerate))
        .catch(() => {}).then(() => refresh()).then(() => renderOpenModal());
    } else if (button.matches("[data-glossary-enabled]")) configure({ ...settings(), enabled: button.checked });
  }

  async function saveForm(form) {
    const draft = state.form;
    if (!draft || draft.saving) return;
    const name = form.elements.name.value.trim();
    const meaning = form.elements.meaning.value.trim();
    if (!name || (!draft.originalName && !meaning)) return;
    draft.saving = true;
    const payload = draft.originalName
      ? { action: "edit", original_name: draft.originalName, workspace_id: state.scope, name, meaning }
      : { action: "save", workspace_id: state.scope, name, meaning };
    const ok = await update(payload);
    draft.saving = false;
    if (ok) state.form = null;
    renderOpenModal();
  }

  function demo() {
    const sentence = (term) => escapeHtml(t("本次会议先用 {term} 转写语音，再生成纪要。")).replace("{term}", term);
    return `<div class="glossary-demo" inert>
      <p>${sentence("A S R")}</p>
      <p>${sentence(`<span class="glossary-term"><button type="button" class="glossary-term-name">ASR</button></span>`)}</p>
      <div class="glossary-prompt-form"><h2>${escapeHtml(t("未识别的术语"))} · ${escapeHtml(t("演示"))}</h2>
        <p>${escapeHtml(t("自动语音识别（ASR）将语音转换为文字。"))}</p>
        <p class="glossary-source-head">${escapeHtml(t("文字稿摘录"))} · 00:12</p></div>
    </div>`;
  }

  // ---- wiring ----

  document.addEventListener("click", (event) => {
    const open = event.target.closest && event.target.closest("#open-glossary");
    if (open) {
      const current = state.glossary;
      state.scope = current && (pending().length || current.regeneration.length || current.scanning.length) ? "pending"
        : (typeof activeView !== "undefined" && activeView === "detail" && typeof currentMeetingDetail !== "undefined" && currentMeetingDetail
          ? currentMeetingDetail.workspace_id || "public" : "");
      refresh().then(() => openModal("glossary"));
      return;
    }
    const prompt = event.target.closest && event.target.closest("#glossary-prompt");
    if (prompt) {
      const button = event.target.closest("button");
      if (!button) return;
      if (button.matches("[data-glossary-close]")) closePrompt(true);
      else if (button.matches("[data-glossary-dismiss]") && state.active) {
        const mention = state.active;
        update({ action: "dismiss", meeting_id: mention.meeting_id, original: mention.original }).then(() => closePrompt(false));
      } else if (button.matches("[data-glossary-play]")) playSource(button);
      return;
    }
    onLibraryClick(event);
  });
  document.addEventListener("change", (event) => {
    if (event.target.name === "glossary-sensitivity") configure({ ...settings(), sensitivity: event.target.value });
  });
  document.addEventListener("input", (event) => {
    const form = event.target.closest && event.target.closest(".glossary-entry-form");
    if (form && state.form) { state.form.changed = true; state.form.name = form.elements.name.value; state.form.meaning = form.elements.meaning.value; }
    if (event.target.closest && event.target.closest("#glossary-prompt") && state.promptTimer) { clearTimeout(state.promptTimer); state.promptTimer = null; }
  });
  document.addEventListener("focusin", (event) => {
    if (event.target.closest && event.target.closest("#glossary-prompt") && state.promptTimer) { clearTimeout(state.promptTimer); state.promptTimer = null; }
  });
  document.addEventListener("submit", (event) => {
    const prompt = event.target.closest && event.target.closest(".glossary-prompt-form");
    const library = event.target.closest && event.target.closest(".glossary-entry-form");
    if (!prompt && !library) return;
    event.preventDefault();
    if (prompt) confirmPrompt(prompt); else saveForm(library);
  });
  document.addEventListener("keydown", (event) => {
    const level = event.target.closest && event.target.closest(".glossary-sensitivity input[type=radio]");
    if (level && ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End"].includes(event.key)) {
      const radios = Array.from(document.querySelectorAll(".glossary-sensitivity input[type=radio]"));
      const at = radios.indexOf(level);
      const next = event.key === "Home" ? 0 : event.key === "End" ? radios.length - 1
        : (at + (event.key === "ArrowLeft" || event.key === "ArrowUp" ? -1 : 1) + radios.length) % radios.length;
      event.preventDefault();
      if (radios[next] && !radios[next].disabled && next !== at) {
        radios[next].checked = true;
        radios[next].focus();
        configure({ ...settings(), sensitivity: radios[next].value });
      }
      return;
    }
    if (event.key === "Escape" && state.active && !(event.target.tagName === "SELECT")) { closePrompt(true); return; }
    const field = event.target.closest && event.target.closest(".glossary-prompt-form textarea, .glossary-entry-form textarea");
    if (field && event.key === "Enter" && !event.repeat && !event.isComposing && !event.shiftKey && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      field.form.requestSubmit();
      return;
    }
    if (event.key !== "Enter" || event.repeat || event.isComposing || event.shiftKey || event.altKey || event.ctrlKey || event.metaKey) return;
    if (!state.active) return;
    const target = event.target;
    if (target.closest && target.closest("#glossary-prompt")) return; // the form submits itself
    if (target.closest && target.closest("input, textarea, select, a, button, summary, [role=button], [contenteditable=true]")) return;
    const form = document.querySelector(".glossary-prompt-form");
    if (form) { event.preventDefault(); form.requestSubmit(); }
  });
  document.addEventListener("visibilitychange", () => { if (document.visibilityState === "visible") schedulePrompt(); });
  // The main player starting stops the prompt's clip.
  if (typeof playerAudio !== "undefined" && playerAudio && typeof playerAudio.addEventListener === "function") playerAudio.addEventListener("play", () => stopPlayback());
  // A new language: marks repainted; an open prompt redrawn keeping what was typed, the scope
  // and the focused field.
  window.addEventListener("murlex:language-changed", () => {
    paint();
    const element = promptElement();
    const form = element && element.querySelector(".glossary-prompt-form");
    const mention = state.active;
    if (!form || !mention || state.promptSaving) return;
    const kept = { name: form.elements.name.value, meaning: form.elements.meaning.value, scope: form.elements.scope.value };
    const focused = document.activeElement && form.contains(document.activeElement) ? document.activeElement.name : null;
    const source = element.querySelector(".glossary-source");
    const sourceMarkup = source ? source.innerHTML : "";
    element.innerHTML = promptMarkup(mention);
    const fresh = element.querySelector(".glossary-prompt-form");
    fresh.elements.name.value = kept.name;
    fresh.elements.meaning.value = kept.meaning;
    fresh.elements.scope.value = kept.scope;
    const box = element.querySelector(".glossary-source");
    if (box) {
      box.innerHTML = sourceMarkup;
      const head = box.querySelector(".glossary-source-head");
      if (head && head.firstChild && head.firstChild.nodeType === Node.TEXT_NODE) head.firstChild.nodeValue = head.firstChild.nodeValue.replace(/^[^·]*·/, `${t("文字稿摘录")} ·`);
      const play = box.querySelector("[data-glossary-play]");
      if (play) play.textContent = state.audio && !state.audio.paused ? t("暂停") : t("播放原始音频");
    }
    if (focused && fresh.elements[focused]) fresh.elements[focused].focus();
  });

  if (typeof registerSettingsKind === "function") registerSettingsKind("glossary", { render });
  if (typeof shellEventHandlers === "object" && shellEventHandlers) {
    shellEventHandlers["glossary.updated"].push(() => refresh());
    shellEventHandlers["summary.ready"].push(() => refresh());
    shellEventHandlers["glossary.failed"].push(() => showToast(t("术语检测未完成"), null, "error"));
    shellEventHandlers["summary.started"].push((payload) => {
      if (!payload || !payload.meeting_id) return;
      state.allowed = new Set([payload.meeting_id]);
      state.paused = false;
      for (const key of Array.from(state.prompted)) if (JSON.parse(key)[0] === payload.meeting_id) state.prompted.delete(key);
    });
  }
  if (bridge()) refresh();

  return {
    settings, configure, demo, ask, closePrompt, paint, render, refresh, stopPlayback, copy,
    matches, state,
  };
})();

function stopGlossaryAudio() { glossaryUI.stopPlayback(); }
