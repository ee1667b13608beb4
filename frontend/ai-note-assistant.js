// Live notes of the recording meeting: the shared notes save (one chain, the expected-notes check,
// the size limit), and the AI note assistant: its switch and request button in the notes header,
// the suggestion card (one at a time, a short queue, quiet while the user types, added by itself at
// the "auto" level), accepting and ignoring suggestions, and the accepted claims.
//
// The live notes editor (`liveNotesEditor`) is the live view's; it reports every change here
// through `handleLiveNotesChange`.

const MAX_NOTES_CHARS = 5 * 1024 * 1024;
const NOTES_TAIL_CHARS = 20000;
const NOTES_SAVE_DELAY_MS = 800;
const AI_TYPING_IDLE_MS = 4000;
const AI_CARD_FADE_MS = 15000;
const AI_QUEUE_LIMIT = 5;

const AI_SUGGESTION_LABELS = {
  conclusion: "可能的结论",
  decision: "可能的决定",
  action: "可能的待办",
  number: "关键数字",
  date: "关键日期",
  question: "待确认",
  risk: "可能的风险",
  supplement: "补充",
  topic: "新话题",
};

// What the assistant asks the model, per interface locale (English when missing).
const AI_NOTE_PROMPTS = {
  en: {
    instructions: "You help a user take notes during a live meeting. From the recent transcript and the meeting state, pick at most three short items worth recording (conclusions, decisions, action items, key numbers, key dates, open questions, risks, new topics, additions). Use only what was said explicitly. Write the text in English. Use the types conclusion, decision, action, number, date, question, risk, supplement, topic. Give each item's evidence as one or two timestamps copied from the transcript's brackets. Do not repeat accepted notes. Return at most one suggestion. Answer only with {\"suggestions\": [{\"type\", \"text\", \"evidence\": [timestamps], \"importance\": \"high\" or \"medium\"}]}, an empty list when nothing is worth noting.",
    state_labels: { topic: "Current topic", facts: "Facts", decisions: "Confirmed decisions", actions: "Actions", questions: "Open questions" },
  },
  zh: {
    instructions: "你在帮助用户为正在进行的会议记笔记。请根据最近的转写和会议状态，挑选最多三条值得记录的简短要点（结论、决定、待办、关键数字、关键日期、待确认问题、风险、新话题、补充）。只使用明确说出的内容。用简体中文书写。类型使用 conclusion、decision、action、number、date、question、risk、supplement、topic。每条的依据给出一到两个从转写方括号中原样复制的时间戳。不要重复已采纳的笔记。最多返回一条建议。只回答 {\"suggestions\": [{\"type\", \"text\", \"evidence\": [时间戳], \"importance\": \"high\" 或 \"medium\"}]}，没有值得记录的内容时返回空列表。",
    state_labels: { topic: "当前话题", facts: "事实", decisions: "已确认的决定", actions: "待办", questions: "待确认问题" },
  },
};

const liveNotesState = {
  base: null, // the notes the service last confirmed for the live meeting
  baseline: null, // the editor's text right after the last load or save
  chain: Promise.resolve(),
  limitShown: false,
  pendingSources: new Map(), // meeting id -> Set of accepted suggestion ids
  saveTimer: null,
  scheduled: null, // {meetingId, text}
};

const aiNoteState = {
  meetingId: null,
  shown: null,
  queue: [],
  waiting: [],
  seen: new Set(),
  typing: false,
  typingTimer: null,
  writtenKey: null,
  claims: [],
  analyzing: false,
  fadeTimer: null,
  accepting: false,
  // A pointer is pressed on the suggestion card; a redraw asked for meanwhile waits for its end.
  pressing: false,
  redrawAfterPress: false,
  evidenceOpen: false,
  popover: null,
};

function aiNoteBridge() {
  return typeof window.murlex === "object" && window.murlex !== null ? window.murlex : null;
}

function liveMeetingId() {
  const client = window.murlexClient;
  if (!client || typeof client.liveMeetingId !== "function") return null;
  const id = client.liveMeetingId();
  return id != null && (typeof meetingActive === "undefined" || meetingActive) ? String(id) : null;
}

function isLiveMeeting(meetingId) {
  return meetingId != null && String(meetingId) === liveMeetingId();
}

// ---------------------------------------------------------------------------------------------
// Note text

function noteLineKey(text) {
  return String(text ?? "")
    .trim()
    .replace(/^(#{1,6}|[-*+]|\d+\.)\s+/, "")
    .normalize("NFKC")
    .replace(/\s+/g, " ")
    .replace(/[。.!！]+$/, "")
    .trim();
}

function noteAlreadyPresent(notes, text) {
  const key = noteLineKey(text);
  if (!key) return true;
  return String(notes || "").split("\n").some((line) => noteLineKey(line) === key);
}

function currentNotesMarkdown() {
  if (liveNotesEditor) return liveNotesEditor.getMarkdown();
  // No editor yet (the page is still loading): the live notes are the ones the service last
  // confirmed, never an empty text that would replace them.
  return liveNotesState.base || "";
}

function notesTail() {
  return currentNotesMarkdown().slice(-NOTES_TAIL_CHARS);
}

// Text added by code: the editor reports it as a programmatic change, which schedules the save.
function appendToLiveEditor(markdown) {
  if (liveNotesEditor) liveNotesEditor.appendMarkdown(markdown);
}

function appendTextToActiveNotes(markdown, meetingId) {
  if (isLiveMeeting(meetingId)) {
    if (!liveNotesEditor) return false;
    appendToLiveEditor(markdown);
    return true;
  }
  return appendDetailNotes(markdown, meetingId);
}

// The notes of the meeting open in the detail: opened for editing on the notes tab when they are
// not (the notes before the edit are kept for "Cancel"), the text appended, marked as changed.
function appendDetailNotes(markdown, meetingId) {
  const detail = typeof uiData === "object" && uiData ? uiData.detail : null;
  if (!detail || !currentMeetingDetail || meetingId == null || String(currentMeetingDetail.id) !== String(meetingId)) return false;
  if (!detail.notesEditing) {
    detail.notesBeforeEdit = String(detail.notes ?? "");
    detail.notesEditing = true;
    detail.notesSaveState = "saved";
    if (detailActiveTab !== "notes") switchDetailDocument("notes");
    renderMeetingDetail();
  } else if (detailActiveTab !== "notes") {
    switchDetailDocument("notes");
  }
  if (detailNotesEditor) {
    detailNotesEditor.appendMarkdown(markdown);
  } else {
    const current = String(detail.notes ?? "").replace(/\n+$/, "");
    detail.notes = current ? `${current}\n\n${markdown}` : markdown;
  }
  updateDetailNotesDraft();
  return true;
}

// A timed highlight of a caption, at the caption's own start (not the time of the click).
function addSubtitleHighlight(info, meetingId) {
  const startMs = info ? Math.round(Number(info.start_ms)) : NaN;
  const line = info && meetingId != null ? noteHighlightMarkdown(startMs, info.text) : "";
  if (!line) {
    if (typeof showToast === "function") showToast(t("字幕文本不可用"), null, "error");
    return false;
  }
  if (isLiveMeeting(meetingId)) {
    if (!liveNotesEditor) return false;
    liveNotesEditor.addHighlight(startMs, info.text);
  } else {
    const detail = typeof uiData === "object" && uiData ? uiData.detail : null;
    const notes = detailNotesEditor && detail && detail.notesEditing ? detailNotesEditor.getMarkdown() : String(detail ? detail.notes ?? "" : "");
    const present = notes.split("\n").some((text) => text === line);
    if (!present && !appendDetailNotes(line, meetingId)) return false;
  }
  if (typeof showToast === "function") showToast(t("已添加到笔记"), null, "success");
  return true;
}


// ---------------------------------------------------------------------------------------------
// Saving notes

function persistNotes(meetingId, notes, expectedNotes) {
  const bridge = aiNoteBridge();
  if (meetingId == null || !bridge || !bridge.meeting || typeof bridge.meeting.update !== "function") return Promise.resolve(null);
  let text = String(notes ?? "");
  if (text.length > MAX_NOTES_CHARS) {
    text = text.slice(0, MAX_NOTES_CHARS);
    if (!liveNotesState.limitShown) {
      liveNotesState.limitShown = true;
      if (typeof showToast === "function") showToast(t("笔记已达到长度上限，超出部分未保存。"), null, "error");
    }
  }
  const id = String(meetingId);
  const sources = Array.from(liveNotesState.pendingSources.get(id) || []);
  const run = async () => {
    const live = isLiveMeeting(id);
    const expected = expectedNotes != null ? expectedNotes : live ? liveNotesState.base : null;
    if (live && text === liveNotesState.baseline && !sources.length) return null;
    const updates = { notes: text };
    if (sources.length) updates.accepted_suggestion_ids = sources;
    const payload = { meeting_id: id, updates };
    if (expected != null) payload.expected_notes = expected;
    const record = await bridge.meeting.update(payload);
    if (isLiveMeeting(id)) {
      liveNotesState.base = record && typeof record.notes === "string" ? record.notes : text;
      liveNotesState.baseline = text;
      if (record && Array.isArray(record.accepted_claims)) setLiveAcceptedClaims(record.accepted_claims);
    }
    const pending = liveNotesState.pendingSources.get(id);
    if (pending) {
      for (const source of sources) pending.delete(source);
      if (!pending.size) liveNotesState.pendingSources.delete(id);
    }
    return record;
  };
  const queued = liveNotesState.chain.then(run, run);
  liveNotesState.chain = queued.catch(() => {});
  return queued;
}

function setLiveNotesSaveBadge(state) {
  if (liveMeetingId() != null) setLiveNotesSaveState(state);
}

// Saves the notes 800 ms after the last change; a later change of the same meeting takes over.
function scheduleNotesSave(timer, getNotes = currentNotesMarkdown, getMeetingId = liveMeetingId) {
  const meetingId = getMeetingId();
  if (meetingId == null) return;
  const text = getNotes();
  clearTimeout(timer ?? liveNotesState.saveTimer);
  liveNotesState.scheduled = { meetingId, text };
  setLiveNotesSaveBadge("dirty");
  liveNotesState.saveTimer = setTimeout(() => {
    const scheduled = liveNotesState.scheduled;
    liveNotesState.saveTimer = null;
    if (!scheduled || scheduled.meetingId !== meetingId || scheduled.text !== text) return;
    setLiveNotesSaveBadge("saving");
    const still = () => liveNotesState.scheduled === scheduled && getMeetingId() === meetingId && getNotes() === text;
    persistNotes(meetingId, text).then(() => {
      if (still()) setLiveNotesSaveBadge("saved");
    }, (error) => {
      if (still()) setLiveNotesSaveBadge("failed");
      if (typeof showToast === "function") showToast(userFacingError(error), null, "error");
    });
  }, NOTES_SAVE_DELAY_MS);
  return liveNotesState.saveTimer;
}

function cancelScheduledNotesSave() {
  clearTimeout(liveNotesState.saveTimer);
  liveNotesState.saveTimer = null;
  liveNotesState.scheduled = null;
}

// The live editor calls this on every change; `byUser` is false for text added by code.
function handleLiveNotesChange({ byUser = true } = {}) {
  scheduleNotesSave(null, currentNotesMarkdown, liveMeetingId);
  if (!byUser) return;
  setAiNoteTyping(true);
  clearTimeout(aiNoteState.typingTimer);
  aiNoteState.typingTimer = setTimeout(() => setAiNoteTyping(false), AI_TYPING_IDLE_MS);
}

function setLiveNotesBase(notes) {
  liveNotesState.base = typeof notes === "string" ? notes : "";
  liveNotesState.baseline = currentNotesMarkdown();
}

// A refused save because the stored notes changed elsewhere: show both and let the user keep the
// desktop draft.
async function confirmDesktopNoteConflict(meetingId, draft, stillCurrent, saved) {
  const bridge = aiNoteBridge();
  if (!bridge) return;
  const record = await bridge.meeting.get({ meeting_id: meetingId });
  if (typeof stillCurrent === "function" && !stillCurrent()) return;
  const storedNotes = record && typeof record.notes === "string" ? record.notes : "";
  openConfirmation(t("保留电脑笔记"), `${t("电脑笔记已有更改，请重新核对两个版本。")}\n\n${storedNotes}`, async () => {
    await persistNotes(meetingId, draft, storedNotes);
    if ((typeof stillCurrent !== "function" || stillCurrent()) && typeof saved === "function") saved();
  });
}

function isNotesConflictError(error) {
  const text = [error && error.detail, error && error.message, typeof error === "string" ? error : ""].filter(Boolean).join("\n");
  return text.includes("电脑笔记已更新"); // i18n-exempt: matched inside the service's conflict text
}

// ---------------------------------------------------------------------------------------------
// The assistant's life

function aiAssistEnabled() {
  return typeof aiConfigState === "object" && aiConfigState.aiAssist.enabled === true;
}

function aiNoteProactivity() {
  return typeof aiConfigState === "object" ? aiConfigState.aiAssist.proactivity : "assist";
}

function aiNoteConnection() {
  if (typeof aiConfigState !== "object" || typeof requestConfig !== "function") return null;
  return requestConfig(aiConfigState.aiAssist);
}

function startAiNoteForMeeting(meetingId) {
  const bridge = aiNoteBridge();
  if (meetingId == null || !bridge || !bridge.aiNote || !aiAssistEnabled()) return false;
  const connection = aiNoteConnection();
  if (!connection) return false;
  aiNoteState.meetingId = String(meetingId);
  const payload = {
    meeting_id: String(meetingId),
    provider: connection.provider,
    model: connection.model,
    format: connection.format,
    key_reference: connection.keyReference,
    proactivity: aiNoteProactivity(),
    language: locale,
    prompt: AI_NOTE_PROMPTS[locale] || AI_NOTE_PROMPTS.en,
  };
  if (connection.endpoint) payload.endpoint = connection.endpoint;
  Promise.resolve().then(() => bridge.aiNote.start(payload)).catch(() => {});
  return true;
}

function stopAiNoteForMeeting(meetingId) {
  const bridge = aiNoteBridge();
  if (meetingId == null || !bridge || !bridge.aiNote) return;
  Promise.resolve().then(() => bridge.aiNote.stop({ meeting_id: String(meetingId) })).catch(() => {});
  aiNoteState.analyzing = false;
  renderAiAssistToggle();
}

// After a save of the AI notes settings during a meeting.
function restartAiNoteForLiveMeeting() {
  const meetingId = liveMeetingId();
  if (meetingId == null) return;
  if (aiAssistEnabled()) startAiNoteForMeeting(meetingId);
  else stopAiNoteForMeeting(meetingId);
  renderAiAssistToggle();
}

function resetAiNoteSuggestions() {
  clearTimeout(aiNoteState.typingTimer);
  clearTimeout(aiNoteState.fadeTimer);
  Object.assign(aiNoteState, {
    typingTimer: null, fadeTimer: null, typing: false, shown: null, queue: [], waiting: [], seen: new Set(),
    claims: [], writtenKey: null, accepting: false, evidenceOpen: false,
  });
  closeLiveNoteEvidence();
  renderAiSuggestion();
  renderAiAssistToggle();
}

function setLiveAcceptedClaims(claims) {
  aiNoteState.claims = Array.isArray(claims) ? claims.slice() : [];
  renderAiAssistToggle();
}

function sendAiNote(method, payload) {
  const bridge = aiNoteBridge();
  if (!bridge || !bridge.aiNote || typeof bridge.aiNote[method] !== "function") return;
  Promise.resolve().then(() => bridge.aiNote[method](payload)).catch(() => {});
}

function setAiNoteTyping(typing) {
  if (aiNoteState.typing === typing) return;
  aiNoteState.typing = typing;
  if (!typing) {
    clearTimeout(aiNoteState.typingTimer);
    aiNoteState.typingTimer = null;
    const waiting = aiNoteState.waiting.splice(0);
    for (const suggestion of waiting) addAiSuggestionToNotes(suggestion);
  }
  renderAiSuggestion();
  const meetingId = liveMeetingId();
  if (meetingId != null && aiAssistEnabled()) {
    const payload = { meeting_id: meetingId, typing };
    if (!typing) payload.notes = notesTail();
    sendAiNote("typing", payload);
  }
}

function requestAiSuggestion() {
  const meetingId = liveMeetingId();
  if (meetingId == null || !aiAssistEnabled() || aiNoteProactivity() !== "quiet") return;
  sendAiNote("request", { meeting_id: meetingId, notes: notesTail() });
}

// ---------------------------------------------------------------------------------------------
// Suggestions

function aiSuggestionLabel(type) {
  return t(AI_SUGGESTION_LABELS[type] || AI_SUGGESTION_LABELS.conclusion);
}

function aiSuggestionMarkdown(suggestion) {
  return suggestion.type === "topic" ? `## ${suggestion.text}` : `- ${suggestion.text}`;
}

// "auto": written straight into the notes (unless already there) and saved.
function addAiSuggestionToNotes(suggestion) {
  const meetingId = suggestion.meeting_id;
  if (!isLiveMeeting(meetingId)) return;
  if (noteAlreadyPresent(currentNotesMarkdown(), suggestion.text)) return;
  if (suggestion.source_tracked) rememberNoteSource(meetingId, suggestion.id);
  appendToLiveEditor(aiSuggestionMarkdown(suggestion));
  scheduleNotesSave(null, currentNotesMarkdown, liveMeetingId);
  sendAiNote("dismiss", { meeting_id: String(meetingId), text: suggestion.text });
}

function rememberNoteSource(meetingId, id) {
  const key = String(meetingId);
  if (!liveNotesState.pendingSources.has(key)) liveNotesState.pendingSources.set(key, new Set());
  liveNotesState.pendingSources.get(key).add(id);
}

function receiveAiSuggestion(payload) {
  if (!payload || typeof payload !== "object" || typeof payload.text !== "string" || !isLiveMeeting(payload.meeting_id)) return;
  const seenKey = `${payload.meeting_id}:${payload.id}`;
  if (aiNoteState.seen.has(seenKey)) return;
  aiNoteState.seen.add(seenKey);
  const suggestion = {
    meeting_id: String(payload.meeting_id), id: String(payload.id), type: String(payload.type || "conclusion"), text: payload.text,
    sources: Array.isArray(payload.sources) ? payload.sources : [], evidence: payload.evidence, source_tracked: payload.source_tracked === true,
  };
  if (aiNoteProactivity() === "auto") {
    if (aiNoteState.typing) aiNoteState.waiting.push(suggestion);
    else addAiSuggestionToNotes(suggestion);
    return;
  }
  aiNoteState.queue.push(suggestion);
  while (aiNoteState.queue.length > AI_QUEUE_LIMIT) aiNoteState.queue.shift();
  if (!aiNoteState.shown) showNextAiSuggestion();
}

function showNextAiSuggestion() {
  clearTimeout(aiNoteState.fadeTimer);
  aiNoteState.fadeTimer = null;
  aiNoteState.shown = null;
  const notes = currentNotesMarkdown();
  while (aiNoteState.queue.length) {
    const next = aiNoteState.queue.shift();
    if (!noteAlreadyPresent(notes, next.text)) {
      aiNoteState.shown = next;
      break;
    }
  }
  renderAiSuggestion();
  if (aiNoteState.shown) startAiCardFade();
}

function startAiCardFade() {
  clearTimeout(aiNoteState.fadeTimer);
  aiNoteState.fadeTimer = setTimeout(() => {
    aiNoteState.fadeTimer = null;
    const card = document.getElementById("ai-note-card");
    if (aiNoteState.evidenceOpen || (card && card.contains(document.activeElement))) return;
    if (aiCardPressed()) { startAiCardFade(); return; }
    showNextAiSuggestion();
  }, AI_CARD_FADE_MS);
}

function receiveAiEvidence(payload) {
  if (!payload || !isLiveMeeting(payload.meeting_id)) return;
  const all = [aiNoteState.shown, ...aiNoteState.queue, ...aiNoteState.waiting].filter(Boolean);
  const suggestion = all.find((item) => item.id === String(payload.id));
  if (!suggestion) return;
  suggestion.evidence = payload.evidence;
  if (Array.isArray(payload.sources)) suggestion.sources = payload.sources;
  renderAiSuggestion();
}

function receiveAiAnalyzing(payload) {
  if (!payload || !isLiveMeeting(payload.meeting_id)) return;
  aiNoteState.analyzing = payload.active === true;
  renderAiAssistToggle();
}

function ignoreAiSuggestion() {
  const shown = aiNoteState.shown;
  if (!shown) return;
  sendAiNote("dismiss", { meeting_id: shown.meeting_id, text: shown.text });
  showNextAiSuggestion();
}

async function acceptAiSuggestion() {
  const shown = aiNoteState.shown;
  if (!shown || !shown.text || !isLiveMeeting(shown.meeting_id) || aiNoteState.accepting) return false;
  aiNoteState.accepting = true;
  clearTimeout(aiNoteState.fadeTimer);
  renderAiSuggestion();
  const key = `${shown.meeting_id}:${shown.id}`;
  try {
    if (aiNoteState.writtenKey !== key) {
      if (noteAlreadyPresent(currentNotesMarkdown(), shown.text)) {
        if (aiNoteState.shown === shown) showNextAiSuggestion();
        return true;
      }
      if (shown.source_tracked) rememberNoteSource(shown.meeting_id, shown.id);
      appendToLiveEditor(aiSuggestionMarkdown(shown));
      aiNoteState.writtenKey = key;
    }
    cancelScheduledNotesSave();
    setLiveNotesSaveBadge("saving");
    await persistNotes(shown.meeting_id, currentNotesMarkdown());
    setLiveNotesSaveBadge("saved");
    aiNoteState.writtenKey = null;
    if (aiNoteState.shown === shown) showNextAiSuggestion();
    if (typeof showToast === "function") showToast(t("已加入笔记"), null, "success");
    return true;
  } catch (error) {
    setLiveNotesSaveBadge("failed");
    if (typeof showToast === "function") showToast(userFacingError(error), null, "error");
    return false;
  } finally {
    aiNoteState.accepting = false;
    renderAiSuggestion();
  }
}

// The card does not fade while its evidence dialog is open; closing the dialog resumes the fade.
function openAiSuggestionEvidence() {
  const shown = aiNoteState.shown;
  if (!shown) return;
  aiNoteState.evidenceOpen = true;
  clearTimeout(aiNoteState.fadeTimer);
  if (!openLiveNoteEvidence([{ id: shown.id, kind: shown.type, text: shown.text, sources: shown.sources }], t("引用"))) resumeAiSuggestionFade();
}

function resumeAiSuggestionFade() {
  aiNoteState.evidenceOpen = false;
  if (aiNoteState.shown && !aiNoteState.accepting) startAiCardFade();
}

// The suggestion on show, for the recording capsule's Accept and Ignore.
function pendingAiSuggestion() {
  const shown = aiNoteState.shown;
  return shown && isLiveMeeting(shown.meeting_id) ? shown : null;
}

function aiNoteAssistantState() {
  return { enabled: aiAssistEnabled(), busy: aiNoteState.analyzing };
}

// ---------------------------------------------------------------------------------------------
// Drawing

function aiNotePanel() {
  const live = document.getElementById("live-view");
  if (!live) return null;
  let panel = document.getElementById("ai-note-panel");
  if (!panel) {
    panel = document.createElement("div");
    panel.id = "ai-note-panel";
    panel.className = "ai-note-panel";
    const header = live.querySelector("[data-live-notes-header], .live-notes-header");
    if (header) header.append(panel);
    else live.prepend(panel);
  }
  return panel;
}

function makeButton(className, text, data) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = className;
  button.textContent = text;
  for (const [name, value] of Object.entries(data || {})) button.dataset[name] = value;
  return button;
}

function renderAiAssistToggle() {
  const panel = aiNotePanel();
  if (!panel) return;
  let bar = panel.querySelector(".ai-note-toolbar");
  if (!bar) {
    bar = document.createElement("div");
    bar.className = "ai-note-toolbar";
    panel.prepend(bar);
  }
  const enabled = aiAssistEnabled();
  const toggle = makeButton(`ai-note-toggle${enabled ? " is-on" : ""}${aiNoteState.analyzing ? " is-analyzing" : ""}`, t(enabled ? "AI 笔记已开启" : "AI 笔记"), { aiNoteToggle: "" });
  toggle.setAttribute("aria-pressed", enabled ? "true" : "false");
  const parts = [toggle];
  if (enabled && aiNoteProactivity() === "quiet") parts.push(makeButton("ui-button ai-note-request", t("请求建议"), { aiNoteRequest: "" }));
  if (aiNoteState.claims.length) {
    const claims = makeButton("icon-button ai-note-claims", "", { aiNoteClaims: "" });
    claims.title = t("已采纳的 AI 笔记");
    claims.setAttribute("aria-label", t("已采纳的 AI 笔记"));
    claims.innerHTML = '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M3.5 1.75h8.25v12.5H3.5zM6 5h3.5M6 7.5h3.5" fill="none" stroke="currentColor" stroke-width="1.3"/></svg>';
    parts.push(claims);
  }
  bar.replaceChildren(...parts);
}

// A press on the card (from pointer down to its click) keeps the card as it is: redrawing it in
// between, or turning it into the typing badge, would take the pressed button out of the page and
// the click would be lost. Leaving the notes editor on that press ends an input method's
// composition, which is a notes change like any typing, so this happens with every unfinished
// composition. Whatever came meanwhile is drawn once the press is over.
function aiCardPressed() {
  return aiNoteState.pressing === true;
}

function releaseAiCardPress() {
  if (!aiNoteState.pressing) return;
  aiNoteState.pressing = false;
  if (aiNoteState.redrawAfterPress) {
    aiNoteState.redrawAfterPress = false;
    renderAiSuggestion();
  }
}

function renderAiSuggestion() {
  if (aiCardPressed()) {
    aiNoteState.redrawAfterPress = true;
    return;
  }
  const panel = aiNotePanel();
  if (!panel) return;
  // The card sits in the notes editor, below the text, when the editor has a place for it.
  const host = document.querySelector("#live-view [data-ai-suggestion-host]") || panel;
  let area = document.querySelector("#live-view .ai-note-suggestion-area");
  if (!area) {
    area = document.createElement("div");
    area.className = "ai-note-suggestion-area";
    area.setAttribute("aria-live", "polite");
  }
  if (area.parentElement !== host) host.append(area);
  if (!area.dataset.pressWatched) {
    area.dataset.pressWatched = "true";
    area.addEventListener("pointerdown", (event) => {
      if (event.button === 0 && event.target.closest && event.target.closest("#ai-note-card")) aiNoteState.pressing = true;
    });
  }
  const shown = aiNoteState.shown;
  if (!shown || !isLiveMeeting(shown.meeting_id)) {
    area.hidden = true;
    area.replaceChildren();
    return;
  }
  area.hidden = false;
  if (aiNoteState.typing) {
    area.replaceChildren(makeButton("ai-note-badge", t("1 条建议"), { aiNoteBadge: "" }));
    return;
  }
  const card = document.createElement("div");
  card.id = "ai-note-card";
  card.className = "ai-note-card";
  card.tabIndex = -1;
  const head = document.createElement("div");
  head.className = "ai-note-card-head";
  const star = document.createElement("span");
  star.className = "ai-note-star";
  star.setAttribute("aria-hidden", "true");
  star.textContent = "✦";
  const label = document.createElement("span");
  label.className = "ai-note-type";
  label.textContent = aiSuggestionLabel(shown.type);
  head.append(star, label);
  const count = shown.sources.length;
  const sources = count
    ? makeButton("text-button ai-note-sources", tn("基于 {count} 条字幕", count), { aiNoteEvidence: "" })
    : Object.assign(document.createElement("span"), { className: "ai-note-sources is-empty", textContent: t("未引用来源") });
  const text = document.createElement("p");
  text.className = "ai-note-text";
  text.textContent = shown.text;
  const actions = document.createElement("div");
  actions.className = "ai-note-actions";
  const acceptKey = shown.type === "supplement" ? "添加" : "加入笔记";
  const accept = makeButton("ui-button ui-button-primary", t(acceptKey), { aiNoteAccept: "" });
  const ignore = makeButton("ui-button", t("忽略"), { aiNoteIgnore: "" });
  accept.disabled = aiNoteState.accepting;
  ignore.disabled = aiNoteState.accepting;
  actions.append(accept, ignore);
  card.append(head, sources, text, actions);
  card.addEventListener("focusin", () => clearTimeout(aiNoteState.fadeTimer));
  card.addEventListener("focusout", (event) => {
    if (!card.contains(event.relatedTarget) && aiNoteState.shown === shown && !aiNoteState.accepting) startAiCardFade();
  });
  area.replaceChildren(card);
}

function closeAiNotePopover() {
  aiNoteState.popover?.remove();
  aiNoteState.popover = null;
}

function openAiNotePopover(anchor) {
  closeAiNotePopover();
  const popover = document.createElement("div");
  popover.className = "ai-note-popover";
  popover.setAttribute("role", "dialog");
  const title = document.createElement("h3");
  title.textContent = t("启用 AI 辅助笔记");
  const body = document.createElement("p");
  body.textContent = t("配置 AI 服务后，它可以自动提炼要点、提取待办，并关联当前工作区的历史内容。");
  const actions = document.createElement("div");
  actions.className = "ai-note-popover-actions";
  actions.append(makeButton("ui-button ui-button-primary", t("配置 AI"), { aiNoteConfigure: "" }), makeButton("ui-button", t("暂不"), { aiNoteLater: "" }));
  popover.append(title, body, actions);
  document.body.append(popover);
  const box = anchor.getBoundingClientRect();
  const width = popover.offsetWidth || 280;
  popover.style.position = "fixed";
  popover.style.top = `${Math.round(box.bottom + 8)}px`;
  popover.style.left = `${Math.round(Math.max(12, Math.min(box.right - width, window.innerWidth - width - 12)))}px`;
  aiNoteState.popover = popover;
}

// The press ends after its click (handled below), or without one when the pointer is released
// elsewhere or the press is cancelled.
document.addEventListener("pointerup", () => { if (aiNoteState.pressing) setTimeout(releaseAiCardPress, 0); }, true);
document.addEventListener("pointercancel", () => releaseAiCardPress(), true);

// Escape closes the "enable AI notes" popover, as it does every other dialog of the page.
document.addEventListener("keydown", (event) => {
  if (event.key === "Escape" && aiNoteState.popover) closeAiNotePopover();
});

document.addEventListener("click", (event) => {
  try {
    handleAiNoteClick(event);
  } finally {
    releaseAiCardPress();
  }
});

function handleAiNoteClick(event) {
  const target = event.target && event.target.closest ? event.target : null;
  if (!target) return;
  if (aiNoteState.popover && !aiNoteState.popover.contains(target) && !target.closest("[data-ai-note-toggle]")) closeAiNotePopover();
  if (target.closest("[data-ai-note-toggle]")) {
    if (aiAssistEnabled()) openModal("ai-assist");
    else openAiNotePopover(target.closest("[data-ai-note-toggle]"));
  } else if (target.closest("[data-ai-note-configure]")) {
    // The pop-over goes with its button: the focus rests on the AI notes switch that opened it, to
    // which the settings dialog gives it back when it closes.
    const opener = document.querySelector("[data-ai-note-toggle]");
    closeAiNotePopover();
    opener?.focus({ preventScroll: true });
    openModal("ai-assist");
  } else if (target.closest("[data-ai-note-later]")) {
    closeAiNotePopover();
  } else if (target.closest("[data-ai-note-request]")) {
    requestAiSuggestion();
  } else if (target.closest("[data-ai-note-accept]")) {
    acceptAiSuggestion();
  } else if (target.closest("[data-ai-note-ignore]")) {
    ignoreAiSuggestion();
  } else if (target.closest("[data-ai-note-badge]")) {
    setAiNoteTyping(false);
  } else if (target.closest("[data-ai-note-evidence]")) {
    openAiSuggestionEvidence();
  } else if (target.closest("[data-ai-note-claims]")) {
    openLiveNoteEvidence(aiNoteState.claims, t("已采纳的 AI 笔记"));
  }
}

// ---------------------------------------------------------------------------------------------
// Events of the control service

// The live view starts the assistant when a meeting becomes live and stops it when the recording
// finishes; an interrupted meeting stops it here.
function aiNoteMeetingEnded(payload) {
  const meetingId = payload && (payload.meeting_id ?? payload.meeting?.id);
  if (meetingId == null) return;
  stopAiNoteForMeeting(meetingId);
  if (aiNoteState.meetingId === String(meetingId)) {
    aiNoteState.meetingId = null;
    resetAiNoteSuggestions();
  }
}

document.addEventListener("DOMContentLoaded", () => {
  if (typeof shellEventHandlers !== "object" || !shellEventHandlers) return;
  const add = (type, handler) => {
    if (!shellEventHandlers[type]) shellEventHandlers[type] = [];
    shellEventHandlers[type].push(handler);
  };
  add("ai-note.suggestion", receiveAiSuggestion);
  add("ai-note.evidence", receiveAiEvidence);
  add("ai-note.analyzing", receiveAiAnalyzing);
  add("meeting.interrupted", aiNoteMeetingEnded);
});
