// Keyboard rules of the custom select: arrows, Home and End move focus between options; only a
// click (or Enter/Space on the focused option) chooses a value.
document.addEventListener("keydown", (event) => {
  if (!["ArrowDown", "ArrowUp", "Home", "End"].includes(event.key)) return;
  const select = event.target && event.target.closest ? event.target.closest(".ui-select") : null;
  if (!select) return;
  const trigger = select.querySelector(".ui-select-trigger");
  if (!trigger || trigger.disabled) return;
  event.preventDefault();
  event.stopPropagation();
  const list = select.querySelector(".ui-select-list");
  if (!list) return;
  if (list.hidden) trigger.click();
  const options = Array.from(list.querySelectorAll(".ui-select-option")).filter((option) => !option.disabled);
  if (!options.length) return;
  const focusedIndex = options.indexOf(document.activeElement);
  let next;
  if (event.key === "Home") next = options[0];
  else if (event.key === "End") next = options[options.length - 1];
  else if (focusedIndex < 0) next = options.find((option) => option.getAttribute("aria-current") === "true") || options[0];
  else if (event.key === "ArrowDown") next = options[(focusedIndex + 1) % options.length];
  else next = options[(focusedIndex - 1 + options.length) % options.length];
  next.focus({ preventScroll: true });
  next.scrollIntoView({ block: "nearest" });
}, true);

// ---- Desktop companion: capsule publishing, actions, quick recording, quit, desktop preferences ----
// The capsule, the tray, the global shortcuts and the quit flow act on the recording that lives in
// this page only through the control service: it relays their requests here as "desktop.action"
// events, each answered with one "desktop.complete". The live view, the live notes and the player
// are other scripts'; this one calls what they export.

const DESKTOP_PUBLISH_DELAY_MS = 120;
const DESKTOP_LEVEL_INTERVAL_MS = 80;
const DESKTOP_LEVEL_MAX_AGE_MS = 1000;
const DESKTOP_CAPTION_COUNT = 80;
const DESKTOP_TEXT_LIMIT = 20000;
const DESKTOP_NOTES_LIMIT = 200000;
const DESKTOP_NOTICE_LIMIT = 2000;
const DESKTOP_SHORTCUT_TIMEOUT_MS = 60000;
const DESKTOP_DEFAULT_SHORTCUTS = Object.freeze({ recordingShortcut: "Alt+CommandOrControl+R", pauseShortcut: "" });
const DESKTOP_INCOMPLETE = "操作未完成，请查看主窗口。";
const DESKTOP_NOTES_CHANGED = "桌面端笔记已变化，请重新核对两个版本。";
const DESKTOP_NOTES_LOCKED = "请先保存或取消桌面端的笔记编辑。";
let desktopPublishedCaptionsKey = null;
let desktopShortcutCapture = null;

function desktopBridge() {
  return typeof window.murlex === "object" && window.murlex && window.murlex.desktop ? window.murlex.desktop : null;
}

// Control errors arrive as results; here they become thrown errors that carry their detail.
async function desktopRequest(fn, payload) {
  const result = await fn(payload);
  if (result && typeof result === "object" && result.__murlex_error) {
    const info = result.__murlex_error;
    throw Object.assign(new Error(info.detail || info.code || "error.operation_failed"), info);
  }
  return result;
}

function desktopErrorText(error) {
  const text = error && error.detail ? error.detail : error && error.message ? error.message : String(error || "");
  return String(text).slice(0, 2000);
}

function desktopFailure(key) {
  return new Error(t(key));
}

const desktopClip = (value, limit) => String(value == null ? "" : value).slice(0, limit);

// ---- the snapshot ----

function desktopLiveMeeting() {
  const client = window.murlexClient;
  return meetingActive && client && client.state && client.state.meeting ? client.state.meeting : null;
}

function desktopPauseButton() {
  return document.querySelector("#live-view [data-paused]");
}

function desktopMeetingPaused() {
  return meetingPaused();
}

// The last 80 rows of the live transcript, as the live view draws them.
function desktopLiveCaptions() {
  return desktopLiveCaptionRows().slice(-DESKTOP_CAPTION_COUNT).map((row, index) => ({
    id: String(row.id || index),
    time: String(row.time || ""),
    text: desktopClip(row.text, DESKTOP_TEXT_LIMIT),
    translation: desktopClip(row.translation, DESKTOP_TEXT_LIMIT),
    draft: row.draft === true,
  }));
}

function desktopPlaybackActive() {
  return !meetingActive && playbackStarted && Boolean(currentMeetingDetail) && Boolean(playerAudio && playerAudio.src) && !playerAudio.ended;
}

function desktopPlaybackCaptions(position) {
  const items = Array.isArray(uiData.detail.transcript) ? uiData.detail.transcript : [];
  let active = null;
  // Rows of the detail transcript are timed by startSeconds and endSeconds, as the player reads them.
  const captions = items.map((item, index) => {
    const start = Number(item.startSeconds) || 0;
    const next = items[index + 1];
    const end = Number.isFinite(Number(item.endSeconds)) && item.endSeconds !== null ? Number(item.endSeconds)
      : next && Number.isFinite(Number(next.startSeconds)) ? Number(next.startSeconds) : Infinity;
    const id = item.segmentId != null ? String(item.segmentId) : String(start);
    if (active === null && position >= start && position < end) active = id;
    return {
      id,
      time: String(item.time || formatMeetingTime(start * 1000)),
      text: desktopClip(item.text, DESKTOP_TEXT_LIMIT),
      translation: desktopClip(item.translation, DESKTOP_TEXT_LIMIT),
      draft: false,
    };
  });
  return { captions, active };
}

function desktopSnapshot() {
  const confirmed = storageGet(storageKeys.systemAudioConfirmed, null) === "true";
  const ready = Boolean(window.murlexClient) && desktopPreferences !== null;
  const themeName = document.documentElement.dataset.theme === "dark" ? "dark" : "light";
  if (desktopPlaybackActive()) {
    const position = Number(playerAudio.currentTime) || 0;
    const { captions, active } = desktopPlaybackCaptions(position);
    return {
      ready, systemAudioConfirmed: confirmed,
      meetingId: currentMeetingDetail.id ?? null, title: currentMeetingDetail.title || "",
      phase: playerAudio.paused ? "playback-paused" : "playing", elapsed: Math.max(0, Math.floor(position)), level: 0,
      input: t("播放录音"), canPause: true, locale, theme: themeName, activeCaptionId: active, captions,
      notes: desktopClip(uiData.detail.notes, DESKTOP_NOTES_LIMIT), suggestion: null, aiEnabled: false, aiBusy: false, error: "",
    };
  }
  const live = desktopLiveMeeting();
  const saved = desktopSavedMeeting;
  let phase = "idle";
  if (live) {
    if (desktopEndBusy()) phase = "saving";
    else if (desktopSaveError) phase = "failed";
    else phase = desktopMeetingPaused() ? "paused" : "recording";
  } else if (saved) {
    phase = desktopSaveError ? "failed" : "saved";
  }
  const levelFresh = phase === "recording" && Date.now() - desktopLevelAt < DESKTOP_LEVEL_MAX_AGE_MS;
  const pauseButton = desktopPauseButton();
  const suggestion = live ? pendingAiSuggestion() : null;
  const assistant = live ? aiNoteAssistantState() : null;
  const meetingId = live ? live.id : saved ? saved.id : null;
  // A saved meeting shows its length and the last captions it had.
  const savedMs = !live && saved ? Math.max(0, Math.floor(Number(saved.duration_ms ?? saved.elapsed_ms) || 0)) : 0;
  return {
    ready,
    systemAudioConfirmed: confirmed,
    meetingId: meetingId ?? null,
    title: live ? live.title || "" : saved ? saved.title || "" : "",
    phase,
    // Whole seconds for the readout; the capsule counts on from the milliseconds by itself while
    // the phase is "recording", however rarely this page gets to publish.
    elapsed: live ? Math.floor(liveElapsedMs() / 1000) : Math.floor(savedMs / 1000),
    elapsedMs: live ? Math.floor(liveElapsedMs()) : savedMs,
    level: levelFresh ? desktopLevel : 0,
    input: live ? String(liveInputLabel() || "") : "",
    canPause: Boolean(live) && (pauseButton ? !pauseButton.disabled : true),
    locale,
    theme: themeName,
    captions: live || saved ? desktopLiveCaptions() : [],
    notes: live ? desktopClip(currentNotesMarkdown(), DESKTOP_NOTES_LIMIT) : "",
    suggestion: suggestion && suggestion.id != null ? { id: String(suggestion.id), text: desktopClip(suggestion.text, DESKTOP_TEXT_LIMIT) } : null,
    aiEnabled: Boolean(assistant && assistant.enabled),
    aiBusy: Boolean(assistant && assistant.busy),
    error: desktopSaveError ? String(desktopSaveError) : "",
    captionNotice: live ? desktopClip(liveCaptionNotice(live.id) || "", DESKTOP_NOTICE_LIMIT) : "",
    // The view shown: the service keeps the floating caption off its primary controls.
    view: activeView,
  };
}

// ---- publishing ----

function scheduleDesktopRecording() {
  if (desktopPublishTimer) return;
  desktopPublishTimer = setTimeout(publishDesktopRecording, DESKTOP_PUBLISH_DELAY_MS);
}

// The shell's start-up calls this name.
function scheduleDesktopPublish() {
  scheduleDesktopRecording();
}

async function publishDesktopRecording() {
  clearTimeout(desktopPublishTimer);
  desktopPublishTimer = undefined;
  const bridge = desktopBridge();
  if (!bridge) return;
  const state = desktopSnapshot();
  const key = JSON.stringify([state.meetingId, state.phase, state.locale, state.captionNotice || "", state.captions]);
  if (key === desktopPublishedCaptionsKey) delete state.captions;
  try {
    await desktopRequest(bridge.publish, state);
    desktopPublishedCaptionsKey = key;
  } catch (error) {
    desktopPublishedCaptionsKey = null;
    console.error("Desktop state update failed", error);
  }
}

function publishDesktopLevel(level) {
  const live = desktopLiveMeeting();
  if (!live) return;
  desktopLevel = Math.max(0, Math.min(1, Number(level) || 0));
  desktopLevelAt = Date.now();
  const bridge = desktopBridge();
  if (!bridge || desktopLevelAt - desktopLevelSentAt < DESKTOP_LEVEL_INTERVAL_MS) return;
  desktopLevelSentAt = desktopLevelAt;
  Promise.resolve().then(() => bridge.publishLevel({ meetingId: live.id, level: desktopLevel })).catch(() => {});
}

// The recording client's level callback also reaches the live view's own handler when it has one.
(function chainCaptureLevel() {
  const previous = typeof window.handleCaptureLevel === "function" ? window.handleCaptureLevel : null;
  window.handleCaptureLevel = function handleDesktopCaptureLevel(track, level) {
    if (previous) previous(track, level);
    publishDesktopLevel(level);
  };
})();

// ---- actions ----

function desktopRequireLive(meetingId) {
  const live = desktopLiveMeeting();
  if (!live || live.id !== meetingId) throw desktopFailure(DESKTOP_INCOMPLETE);
  return live;
}

function desktopRequirePlayback(meetingId) {
  if (meetingActive || !playbackStarted || !currentMeetingDetail || currentMeetingDetail.id !== meetingId) throw desktopFailure(DESKTOP_INCOMPLETE);
}

async function runDesktopAction(request) {
  const { action, meetingId } = request;
  switch (action) {
    case "playback-pause":
      desktopRequirePlayback(meetingId);
      clearSegmentPlayback(false);
      if (playerAudio.paused) await playerAudio.play(); else playerAudio.pause();
      return undefined;
    case "playback-stop":
      desktopRequirePlayback(meetingId);
      closeMiniPlayback();
      return undefined;
    case "read-notes":
    case "save-notes":
      return capsuleNotes(request);
    case "agent-recording":
      return controlAgentRecording(request.recording || {});
    case "agent-devices":
      return window.murlexClient ? window.murlexClient.listMicrophones() : [];
    case "stop": {
      // An End for the meeting whose end runs here, or has just saved it, answers with that end.
      const end = recordingEndOf(meetingId);
      if (end) return desktopEndOutcome(end.run);
      desktopRequireLive(meetingId);
      return desktopLiveAction(request);
    }
    case "pause":
    case "mark":
    case "accept":
    case "ignore":
      desktopRequireLive(meetingId);
      return desktopLiveAction(request);
    case "confirm-quit":
      return confirmQuitRecording();
    case "quick":
      await startQuickRecording({ background: request.background === true });
      return undefined;
    case "prepare":
      setPrepareMode("record");
      await showView("prepare");
      return undefined;
    case "settings":
      await showView("settings");
      return undefined;
    case "ai-settings":
      await openModal("ai-features");
      return undefined;
    case "models":
      if (window.MurlexModelLibrary) window.MurlexModelLibrary.open();
      return undefined;
    case "return":
      await desktopReturn(request.tab);
      return undefined;
    case "flush":
      return desktopFlush();
    default:
      return undefined;
  }
}

async function desktopLiveAction(request) {
  const { action } = request;
  if (action === "pause") {
    if ((await pauseCurrentRecording()) === false) throw desktopFailure(DESKTOP_INCOMPLETE);
    return undefined;
  }
  if (action === "stop") return desktopEndOutcome(stopCurrentRecording());
  if (action === "mark") {
    if (desktopMeetingPaused()) throw desktopFailure("已暂停");
    const button = document.querySelector("#live-view .mark-button");
    if (button) button.click(); else addLiveHighlight();
    return undefined;
  }
  const suggestion = pendingAiSuggestion();
  if (!suggestion || String(suggestion.id) !== String(request.suggestionId)) throw desktopFailure("建议已变化，请重试。");
  if (action === "accept") {
    try {
      const accepted = await acceptAiSuggestion();
      if (accepted === false) throw new Error("refused");
    } catch (_) {
      throw desktopFailure(DESKTOP_INCOMPLETE);
    }
  } else {
    ignoreAiSuggestion();
  }
  return undefined;
}

// Every End shares the one end of the meeting (live-view.js): each caller hears its outcome.
async function desktopEndOutcome(end) {
  const finished = await end;
  if (finished === false || desktopLiveMeeting()) {
    throw new Error(desktopSaveError || t("录音仍在保存，请稍后再试退出。"));
  }
  return undefined;
}

async function desktopReturn(tab) {
  if (desktopLiveMeeting()) {
    hideMiniMeetingControl();
    await showView("live");
    if (tab === "notes") document.querySelector("#live-view .live-notes")?.scrollIntoView({ block: "nearest" });
    return;
  }
  const target = currentMeetingDetail && playbackStarted ? currentMeetingDetail : desktopSavedMeeting;
  if (target) {
    // The playing meeting is already open; the saved one is opened (and loaded) first.
    if (currentMeetingDetail && String(currentMeetingDetail.id) === String(target.id)) await showView("detail");
    else await openMeetingRow(null, target.id);
  }
}

async function desktopFlush() {
  cancelScheduledNotesSave();
  const live = desktopLiveMeeting();
  if (live) await persistNotes(live.id, currentNotesMarkdown());
  await liveNotesState.chain;
  const detail = uiData.detail;
  if (detail.notesEditing || detail.summaryEditing || detail.transcriptEditing) throw desktopFailure("退出前请保存或取消编辑");
  return undefined;
}

// The notes of the live meeting, or of the meeting being played back, for the capsule's editor.
async function capsuleNotes(request) {
  const { action, meetingId } = request;
  const live = desktopLiveMeeting();
  const playback = !live && playbackStarted && currentMeetingDetail && currentMeetingDetail.id === meetingId;
  if (!meetingId || !(live && live.id === meetingId) && !playback || (live && desktopEndBusy())) {
    throw desktopFailure(DESKTOP_INCOMPLETE);
  }
  if (live ? liveNotesLocked() : uiData.detail.notesEditing) throw desktopFailure(DESKTOP_NOTES_LOCKED);
  const current = live ? currentNotesMarkdown() : String(uiData.detail.notes || "");
  if (action === "read-notes") {
    if (live) return current;
    const opened = currentMeetingDetail;
    const record = await desktopRequest(window.murlex.meeting.get, { meeting_id: meetingId });
    if (currentMeetingDetail !== opened || !playbackStarted || uiData.detail.notesEditing || String(uiData.detail.notes || "") !== current) {
      throw desktopFailure(DESKTOP_NOTES_CHANGED);
    }
    uiData.detail.notes = record && typeof record.notes === "string" ? record.notes : "";
    return uiData.detail.notes;
  }
  const note = request.note;
  if (!note || (current !== note.base && current !== note.text)) throw desktopFailure(DESKTOP_NOTES_CHANGED);
  if (live) {
    cancelScheduledNotesSave();
    setLiveNotesMarkdown(note.text);
    await persistNotes(live.id, note.text, note.base);
    return true;
  }
  const previous = uiData.detail.notes;
  uiData.detail.notes = note.text;
  try {
    await persistNotes(meetingId, note.text, note.base);
  } catch (error) {
    if (currentMeetingDetail && currentMeetingDetail.id === meetingId && !uiData.detail.notesEditing && uiData.detail.notes === note.text) {
      uiData.detail.notes = previous;
    }
    if (error && error.detail === DESKTOP_NOTES_CHANGED) throw desktopFailure(DESKTOP_NOTES_CHANGED);
    throw error;
  }
  if (activeView === "detail" && detailActiveTab === "notes" && !uiData.detail.notesEditing) renderMeetingDetail();
  return true;
}

async function controlAgentRecording(recording) {
  const action = recording.action;
  if (action === "start") {
    const tracks = Array.isArray(recording.audio_tracks) ? recording.audio_tracks : ["mic"];
    const client = window.murlexClient;
    if (!client) throw desktopFailure(DESKTOP_INCOMPLETE);
    // The models the form would choose for the meeting's language.
    const models = meetingModelIds(recording.language || "auto", recording);
    const reply = await client.start({ ...recording, ...models, agent_control: true }, { mic: tracks.includes("mic"), system: tracks.includes("system") },
      recording.device_id || undefined);
    if (reply && reply.model_required) return reply;
    await activateMeeting(reply, recording);
    return { meeting_id: reply.id, state: "recording", confirmed: true };
  }
  const live = desktopLiveMeeting();
  if (action === "stop") {
    // The end of this meeting that runs here (or has just saved it) is joined; else the live one ends.
    const end = recordingEndOf(recording.meeting_id || (live ? live.id : null));
    if (!end && (!live || (recording.meeting_id && recording.meeting_id !== live.id))) throw desktopFailure(DESKTOP_INCOMPLETE);
    await desktopEndOutcome(end ? end.run : stopCurrentRecording());
    return { meeting_id: end ? end.meetingId : live.id, state: "stopped", confirmed: true };
  }
  if (!live || (recording.meeting_id && recording.meeting_id !== live.id)) throw desktopFailure(DESKTOP_INCOMPLETE);
  const wantPaused = action === "pause";
  if (desktopMeetingPaused() !== wantPaused) await desktopLiveAction({ action: "pause" });
  return { meeting_id: live.id, state: wantPaused ? "paused" : "recording", confirmed: true };
}

async function handleDesktopAction(payload) {
  const request = payload && typeof payload === "object" ? payload : {};
  let error;
  let result;
  try {
    result = await runDesktopAction(request);
  } catch (failure) {
    error = desktopErrorText(failure);
  }
  publishDesktopRecording();
  const answer = { requestId: request.requestId };
  if (error !== undefined) answer.error = error;
  if (result !== undefined) answer.result = result;
  const bridge = desktopBridge();
  if (bridge) await Promise.resolve().then(() => bridge.complete(answer)).catch((failure) => console.error("desktop.complete failed", failure));
}

// ---- quick recording ----

// The newest meeting that is not an example, read a page at a time from the newest.
async function newestSavedMeeting() {
  const size = 50;
  let cursor = null;
  for (;;) {
    const page = await desktopRequest(window.murlex.meeting.list, { include_deleted: false, limit: size, ...(cursor ? { cursor } : {}) });
    const rows = Array.isArray(page) ? page : [];
    const saved = rows.find((meeting) => meeting && !meeting.is_example);
    if (saved) return saved;
    const last = rows[rows.length - 1];
    if (rows.length < size || !last || !last.id || !last.created_at) return null;
    cursor = { created_at: last.created_at, id: last.id };
  }
}

async function startQuickRecording({ background = false } = {}) {
  if (desktopLiveMeeting()) {
    hideMiniMeetingControl();
    await showView("live");
    return;
  }
  if (quickRecordingBusy) return;
  quickRecordingBusy = true;
  const buttons = Array.from(document.querySelectorAll("#quick-recording, [data-quick-recording]"));
  for (const button of buttons) { button.disabled = true; button.setAttribute("aria-busy", "true"); }
  try {
    const saved = await newestSavedMeeting();
    const data = saved && saved.data && typeof saved.data === "object" ? saved.data : saved || {};
    // Without a saved meeting, the interface language decides (as on the new-meeting form).
    const language = data.language || (saved && saved.language) || defaultMeetingLanguage(locale);
    const settings = {
      title: MurlexI18n.defaultMeetingTitle(locale),
      language,
      num_speakers: Number.isFinite(Number(data.num_speakers)) ? Number(data.num_speakers) : -1,
      target_language: data.target_language || null,
      // The last meeting's models, as the new-meeting form would choose them.
      ...meetingModelIds(language, data),
      workspace_id: saved ? saved.workspace_id || null : (storageGet(storageKeys.activeWorkspace, "") || null),
      summary_template: data.summary_template || "general",
    };
    const mode = (desktopPreferences && desktopPreferences.lastCaptureMode) || "both";
    if (mode === "phone" || typeof startConfiguredRecording !== "function") {
      if (background) await desktopRequest(desktopBridge().show, {}).catch(() => {});
      fillNewMeetingForm(settings, mode);
      setPrepareMode("record");
      await showView("prepare");
      presentToast(t("请检查录音设置并下载所需模型后开始"), null, "info");
      return;
    }
    await startConfiguredRecording(settings, mode);
  } finally {
    quickRecordingBusy = false;
    for (const button of buttons) { button.disabled = false; button.removeAttribute("aria-busy"); }
  }
}

document.addEventListener("click", (event) => {
  const button = event.target.closest ? event.target.closest("#quick-recording, [data-quick-recording]") : null;
  if (!button || !desktopBridge()) return;
  startQuickRecording().catch((error) => presentToast(desktopErrorText(error), null, "error"));
});

// ---- quit confirmation ----

function confirmQuitRecording() {
  const dialog = document.getElementById("quit-recording-dialog");
  if (!dialog) return Promise.resolve(true);
  const live = desktopLiveMeeting();
  const paused = desktopMeetingPaused();
  const title = (live && live.title) || (desktopSavedMeeting && desktopSavedMeeting.title) || "Murlex";
  const panel = dialog.querySelector(".modal-panel");
  panel.textContent = "";
  const heading = document.createElement("h2");
  heading.id = "quit-recording-title";
  heading.textContent = t("结束录音并退出 Murlex？");
  const description = document.createElement("p");
  description.className = "quit-recording-description";
  description.textContent = `${t(paused ? "“{title}”已暂停。" : "正在录制“{title}”。").replace("{title}", title)}\n${t("退出前会结束并保存当前录音。")}`;
  panel.append(heading, description);
  if (desktopPreferences && desktopPreferences.closeBehavior === "hide") {
    const hint = document.createElement("p");
    hint.className = "quit-recording-hint";
    hint.textContent = t("关闭主窗口时会在后台继续录音。");
    panel.append(hint);
  }
  const actions = document.createElement("div");
  actions.className = "ui-dialog-actions";
  const cancel = document.createElement("button");
  cancel.type = "button";
  cancel.className = "secondary";
  cancel.dataset.quitRecording = "continue";
  cancel.textContent = t(paused ? "返回当前会议" : "继续录音");
  const confirm = document.createElement("button");
  confirm.type = "button";
  confirm.className = "primary-action";
  confirm.dataset.quitRecording = "end";
  confirm.innerHTML = '<svg width="12" height="12" viewBox="0 0 16 16" aria-hidden="true"><rect fill="currentColor" x="3" y="3" width="10" height="10" rx="2"/></svg>';
  confirm.append(document.createTextNode(` ${t("结束并退出")}`));
  actions.append(cancel, confirm);
  panel.append(actions);
  dialog.hidden = false;
  cancel.focus();
  return new Promise((resolve) => {
    const finish = (answer) => {
      dialog.hidden = true;
      dialog.removeEventListener("keydown", onKey, true);
      resolve(answer);
    };
    const onKey = (event) => {
      if (event.key !== "Escape" && event.key !== "Tab") return;
      event.stopPropagation();
      event.preventDefault();
      if (event.key === "Escape") {
        finish(false);
        return;
      }
      // The page's own focus trap never sees this key: cycle between the two buttons here.
      const order = [cancel, confirm];
      const at = order.indexOf(document.activeElement);
      const next = at < 0 ? (event.shiftKey ? order.length - 1 : 0) : (at + (event.shiftKey ? order.length - 1 : 1)) % order.length;
      order[next].focus();
    };
    dialog.addEventListener("keydown", onKey, true);
    cancel.addEventListener("click", () => finish(false), { once: true });
    confirm.addEventListener("click", () => finish(true), { once: true });
  });
}

// ---- desktop preferences ----

function desktopShortcutName(shortcut) {
  if (!shortcut) return t("未设置");
  const platform = window.murlex && typeof window.murlex.platform === "string" ? window.murlex.platform : "";
  const order = ["Control", "Alt", "Shift", "Command"];
  const parts = shortcut.split("+").map((part) => (part === "CommandOrControl" ? (platform === "darwin" ? "Command" : "Control") : part));
  const modifiers = order.filter((name) => parts.includes(name));
  const keys = parts.filter((part) => !order.includes(part));
  const mac = { Control: "⌃", Alt: "⌥", Shift: "⇧", Command: "⌘" };
  const other = { Control: "Ctrl", Alt: "Alt", Shift: "Shift", Command: platform === "win32" ? "Win" : "Super" };
  return [...modifiers.map((name) => (platform === "darwin" ? mac[name] : other[name])), ...keys];
}

// The accelerator text of a key press during a capture, or "" when it forms none.
function desktopAcceleratorFromEvent(event) {
  if (event.isComposing || event.location === 3) return "";
  if (!event.ctrlKey && !event.altKey && !event.metaKey) return "";
  let key = "";
  if (typeof event.key === "string" && /^[a-z0-9]$/i.test(event.key)) key = event.key.toUpperCase();
  else if (/^Key[A-Z]$/.test(event.code || "")) key = event.code.slice(3);
  else if (/^Digit[0-9]$/.test(event.code || "")) key = event.code.slice(5);
  else if (/^F([1-9]|1[0-9]|2[0-4])$/.test(event.code || "")) key = event.code;
  if (!key) return "";
  const held = [event.ctrlKey && "Control", event.altKey && "Alt", event.shiftKey && "Shift", event.metaKey && "Command"].filter(Boolean);
  return [...held, key].join("+");
}

function desktopSettingsHolder() {
  const main = document.querySelector("#settings-view .settings-main");
  if (!main) return null;
  let holder = main.querySelector(".settings-desktop");
  if (!holder) {
    holder = document.createElement("div");
    holder.className = "settings-desktop";
    const general = main.querySelector(".settings-general");
    if (general) general.after(holder); else main.prepend(holder);
  }
  return holder;
}

function desktopSwitch(key, value, label) {
  return `<button type="button" class="ui-switch desktop-switch" role="switch" data-desktop-switch="${escapeHtml(key)}" aria-checked="${value ? "true" : "false"}" aria-label="${escapeHtml(label)}"><span class="ui-switch-thumb" aria-hidden="true"></span></button>`;
}

// Why a stored shortcut does not fire now, as the service reports it, in the interface language.
const DESKTOP_SHORTCUT_PROBLEMS = Object.freeze({
  missing_key: "当前键盘布局中没有这个键：切换到有这个键的布局后快捷键才会生效。",
  reserved: "这个组合键由系统保留，无法用作快捷键。",
  taken: "这个组合键已被其他程序占用。",
  failed: "无法启用这个快捷键。",
  unsupported: "之前保存的快捷键 {accelerator} 已不再支持，请重新设置。",
});

function desktopShortcutProblemText(problem) {
  const text = problem && Object.hasOwn(DESKTOP_SHORTCUT_PROBLEMS, problem.code) ? DESKTOP_SHORTCUT_PROBLEMS[problem.code] : null;
  if (!text) return "";
  const names = problem.code === "unsupported" ? desktopShortcutName(String(problem.accelerator || "")) : [];
  return t(text).replaceAll("{accelerator}", Array.isArray(names) ? names.join("+") : names);
}

function desktopShortcutRow(key, heading, note) {
  const value = desktopPreferences[key] || "";
  const problem = desktopShortcutProblemText(desktopPreferences.shortcutProblems && desktopPreferences.shortcutProblems[key]);
  const names = desktopShortcutName(value);
  const caps = Array.isArray(names) ? names.map((part) => `<kbd>${escapeHtml(part)}</kbd>`).join("") : `<span>${escapeHtml(names)}</span>`;
  const label = `${t(heading)} · ${Array.isArray(names) ? names.join("+") : names}`;
  return `<div class="settings-general-row desktop-shortcut-row" data-desktop-shortcut-row="${key}">
    <div><span>${escapeHtml(t(heading))}</span>${note ? `<p class="settings-note">${escapeHtml(t(note))}</p>` : ""}${problem ? `<p class="settings-note desktop-shortcut-problem" role="status">${escapeHtml(problem)}</p>` : ""}</div>
    <div class="desktop-shortcut-controls">
      <button type="button" class="desktop-shortcut-recorder" data-desktop-shortcut="${key}" aria-pressed="false" aria-label="${escapeHtml(label)}" title="${escapeHtml(t("录制快捷键"))}">${caps}</button>
      <button type="button" class="text-button" data-desktop-shortcut-clear="${key}">${escapeHtml(t("清除"))}</button>
      <button type="button" class="text-button" data-desktop-shortcut-reset="${key}">${escapeHtml(t("恢复默认"))}</button>
    </div>
  </div>`;
}

// Why the last change of these settings was not saved (shown under them until the next change;
// the redraws in between keep it).
// The failure is kept, not its words: a redraw after a change of language words it anew.
let desktopSettingsFailure = null;

function desktopSettingsFailureText(error) {
  return error && error.code === "error.meeting_app.invalid" ? t("error.meeting_app.invalid") : desktopErrorText(error);
}

function showDesktopSettingsFailure(holder) {
  const line = holder.querySelector(".desktop-settings-status");
  if (line && desktopSettingsFailure) { line.textContent = `${t("保存失败")} · ${desktopSettingsFailureText(desktopSettingsFailure)}`; line.hidden = false; }
}

function renderDesktopSettings() {
  const holder = desktopSettingsHolder();
  if (!holder) return;
  if (!desktopPreferences || !desktopBridge()) {
    holder.hidden = true;
    holder.textContent = "";
    return;
  }
  const prefs = desktopPreferences;
  const closeOptions = [{ value: "hide", label: `${t("隐藏到")}${t("系统托盘")}` }, { value: "quit", label: t("退出应用") }];
  const closeNote = prefs.closeBehavior === "hide" ? t("关闭窗口后继续录音，可从菜单栏或托盘重新打开。") : t("退出会结束并保存当前录音");
  const trayOptions = [{ value: "always", label: t("始终显示") }, { value: "background", label: t("仅在窗口隐藏时") }];
  const apps = (prefs.meetingApps || []).map((app) => `<li class="desktop-app-row"><span>${escapeHtml(app.name)}</span><button type="button" class="text-button" data-desktop-app-remove="${escapeHtml(app.id)}" title="${escapeHtml(app.id)}">${escapeHtml(t("移除"))}</button></li>`).join("");
  // Offered wherever the service can detect meeting audio (it says so with the preferences).
  const promptRows = prefs.meetingDetection === false ? "" : `
      <div class="settings-general-row"><div><span>${escapeHtml(t("会议录音提醒"))}</span></div>${desktopSwitch("meetingPrompts", prefs.meetingPrompts, t("会议录音提醒"))}</div>
      <div class="settings-general-row desktop-apps"><div><span>${escapeHtml(t("自定义会议应用"))}</span><ul class="desktop-app-list">${apps}</ul></div><button type="button" class="text-button" data-desktop-app-add>${escapeHtml(t("添加会议应用"))}</button></div>`;
  holder.hidden = false;
  holder.innerHTML = `<section class="settings-card-section desktop-settings">
      <h3 class="settings-section-title">${escapeHtml(t("窗口与后台"))}</h3>
      <div class="settings-general-row"><div><span>${escapeHtml(t("关闭主窗口时"))}</span><p class="settings-note">${escapeHtml(closeNote)}</p></div>${desktopSelect("desktop-closeBehavior", prefs.closeBehavior, closeOptions)}</div>
      <div class="settings-general-row"><div><span>${escapeHtml(t("托盘图标"))}</span><p class="settings-note">${escapeHtml(t("窗口隐藏时始终保留入口"))}</p></div>${desktopSelect("desktop-trayVisibility", prefs.trayVisibility, trayOptions)}</div>
      <div class="settings-general-row"><div><span>${escapeHtml(t("自动显示会议胶囊"))}</span><p class="settings-note">${escapeHtml(t("录音或播放时最小化主窗口会出现"))}</p></div><span class="desktop-capsule-sample" aria-hidden="true"></span>${desktopSwitch("autoCapsule", prefs.autoCapsule, t("自动显示会议胶囊"))}</div>${promptRows}
    </section>
    <section class="settings-card-section desktop-settings">
      <h3 class="settings-section-title">${escapeHtml(t("全局录音快捷键"))}</h3>
      ${desktopShortcutRow("recordingShortcut", "开始 / 停止录音", "再按一次停止并保存；沿用最近的录音设置")}
      ${desktopShortcutRow("pauseShortcut", "暂停 / 继续录音", "")}
    </section>
    <p class="settings-note desktop-settings-status" role="status" hidden></p>`;
  showDesktopSettingsFailure(holder);
}

async function loadDesktopPreferences() {
  const bridge = desktopBridge();
  if (!bridge) return;
  try {
    desktopPreferences = await desktopRequest(bridge.preferences, {});
    renderDesktopSettings();
    scheduleDesktopRecording();
  } catch (error) {
    presentToast(desktopErrorText(error), null, "error");
  }
}

async function saveDesktopPreference(key, value) {
  if (!desktopPreferences || desktopSettingsBusy) return;
  const bridge = desktopBridge();
  const holder = desktopSettingsHolder();
  if (!bridge || !holder) return;
  desktopSettingsBusy = true;
  desktopSettingsFailure = null;
  const status = holder.querySelector(".desktop-settings-status");
  if (status) { status.textContent = t("正在保存…"); status.hidden = false; }
  const focusedSwitch = document.activeElement && document.activeElement.dataset && document.activeElement.dataset.desktopSwitch === key;
  const disabled = Array.from(holder.querySelectorAll("button:not(:disabled)"));
  for (const button of disabled) button.disabled = true;
  try {
    desktopPreferences = key === "meetingApps"
      ? await desktopRequest(bridge.meetingApp, value !== undefined && value !== null ? { remove: value } : {})
      : await desktopRequest(bridge.savePreferences, { [key]: value });
    renderDesktopSettings();
  } catch (error) {
    desktopSettingsFailure = error || new Error("");
    showDesktopSettingsFailure(holder);
    presentToast(desktopSettingsFailureText(error), null, "error");
  } finally {
    for (const button of disabled) if (button.isConnected) button.disabled = false;
    desktopSettingsBusy = false;
    if (key === "meetingApps" && (!document.activeElement || document.activeElement === document.body)) {
      holder.querySelector("[data-desktop-app-add]")?.focus();
    }
    if (focusedSwitch && (!document.activeElement || document.activeElement === document.body)) {
      const redrawn = holder.querySelector(`[data-desktop-switch="${key}"]`);
      if (redrawn && redrawn.checkVisibility()) redrawn.focus();
    }
  }
}

// ---- shortcut capture ----

function desktopRecorder(key) {
  return document.querySelector(`[data-desktop-shortcut="${key}"]`);
}

async function finishDesktopShortcutCapture(capture, value, { restoreFocus = false } = {}) {
  if (!capture) return undefined;
  if (capture.finishing) return capture.finishing;
  capture.finishing = (async () => {
    clearTimeout(capture.timer);
    const bridge = desktopBridge();
    try { if (bridge) await desktopRequest(bridge.editShortcuts, { editing: false }); } catch (error) { presentToast(desktopErrorText(error), null, "error"); }
    if (value !== undefined) {
      try { await saveDesktopPreference(capture.key, value); } catch (error) { presentToast(desktopErrorText(error), null, "error"); }
    }
    if (desktopShortcutCapture === capture) desktopShortcutCapture = null;
    renderDesktopSettings();
    const recorder = desktopRecorder(capture.key);
    if (recorder && (restoreFocus || value !== undefined) && activeView === "settings" && !document.querySelector(".modal-backdrop:not([hidden])")) {
      recorder.focus();
    }
  })();
  return capture.finishing;
}

async function startDesktopShortcutCapture(key, button) {
  const capture = { key, button, timer: null, finishing: null };
  desktopShortcutCapture = capture;
  button.focus();
  button.setAttribute("aria-pressed", "true");
  button.textContent = t("请按下组合键");
  button.setAttribute("aria-label", t("请按下组合键；Esc 取消，Backspace 清除"));
  button.title = t("无需切换窗口即可使用快捷键。需包含 Ctrl、Alt 或 Command。Esc 取消，Backspace 清除。");
  // An X server acts on Ctrl+Alt+F1...F12 itself (switching consoles): those presses never reach
  // the page, so the recorder says so while it listens. The redraw at the end takes the note away.
  const heading = window.murlex && window.murlex.platform === "linux" ? button.closest(".desktop-shortcut-row")?.firstElementChild : null;
  if (heading && !heading.querySelector(".desktop-shortcut-hint")) {
    const hint = document.createElement("p");
    hint.className = "settings-note desktop-shortcut-hint";
    hint.textContent = t("Ctrl+Alt+F1 至 F12 由系统使用，按下时不会传到 Murlex；加上 Shift 即可使用。");
    heading.append(hint);
  }
  try {
    await desktopRequest(desktopBridge().editShortcuts, { editing: true });
    if (desktopShortcutCapture !== capture) return;
    button.focus();
    capture.timer = setTimeout(() => finishDesktopShortcutCapture(capture, undefined), DESKTOP_SHORTCUT_TIMEOUT_MS);
  } catch (error) {
    await finishDesktopShortcutCapture(capture, undefined);
    presentToast(desktopErrorText(error), null, "error");
  }
}

document.addEventListener("keydown", (event) => {
  const capture = desktopShortcutCapture;
  if (!capture) return;
  if (event.key === "Tab") {
    finishDesktopShortcutCapture(capture, undefined);
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  if (event.repeat || event.isComposing || capture.finishing) return;
  if (event.key === "Escape") { finishDesktopShortcutCapture(capture, undefined, { restoreFocus: true }); return; }
  if (event.key === "Backspace" || event.key === "Delete") { finishDesktopShortcutCapture(capture, ""); return; }
  const accelerator = desktopAcceleratorFromEvent(event);
  if (accelerator) finishDesktopShortcutCapture(capture, accelerator);
}, true);

document.addEventListener("focusout", (event) => {
  const capture = desktopShortcutCapture;
  if (capture && event.target === capture.button) finishDesktopShortcutCapture(capture, undefined);
}, true);
window.addEventListener("blur", () => {
  if (desktopShortcutCapture) finishDesktopShortcutCapture(desktopShortcutCapture, undefined);
});

document.addEventListener("click", async (event) => {
  const target = event.target && event.target.closest ? event.target : null;
  if (!target || !target.closest(".settings-desktop")) return;
  const toggle = target.closest("[data-flow-select-toggle]");
  if (toggle) {
    const list = toggle.closest(".ui-select").querySelector(".ui-select-list");
    const opening = list.hidden;
    list.hidden = !opening;
    toggle.setAttribute("aria-expanded", String(opening));
    if (opening && typeof fitFlowSelectOptions === "function") fitFlowSelectOptions(list, toggle);
    return;
  }
  const choice = target.closest("[data-flow-select-choice]");
  if (choice && choice.dataset.flowSelectChoice.startsWith("desktop-")) {
    const list = choice.closest(".ui-select-list");
    if (list && typeof closeFloatingSelect === "function") closeFloatingSelect(list); else if (list) list.hidden = true;
    saveDesktopPreference(choice.dataset.flowSelectChoice.slice("desktop-".length), choice.dataset.value);
    return;
  }
  const toggleSwitch = target.closest("[data-desktop-switch]");
  if (toggleSwitch) {
    const key = toggleSwitch.dataset.desktopSwitch;
    saveDesktopPreference(key, !desktopPreferences[key]);
    return;
  }
  if (target.closest("[data-desktop-app-add]")) { saveDesktopPreference("meetingApps"); return; }
  const remove = target.closest("[data-desktop-app-remove]");
  if (remove) { saveDesktopPreference("meetingApps", remove.dataset.desktopAppRemove); return; }
  const button = target.closest("[data-desktop-shortcut], [data-desktop-shortcut-clear], [data-desktop-shortcut-reset]");
  if (!button || button.disabled || desktopSettingsBusy) return;
  const running = desktopShortcutCapture;
  const recorderKey = button.dataset.desktopShortcut;
  if (running) {
    await finishDesktopShortcutCapture(running, undefined);
    if (running.button === button || desktopShortcutCapture || !button.isConnected) return;
  }
  if (recorderKey) {
    // The redraw after finishing replaced the button: capture on the current one.
    await startDesktopShortcutCapture(recorderKey, desktopRecorder(recorderKey) || button);
    return;
  }
  const key = button.dataset.desktopShortcutClear || button.dataset.desktopShortcutReset;
  await saveDesktopPreference(key, button.dataset.desktopShortcutClear ? "" : DESKTOP_DEFAULT_SHORTCUTS[key]);
  desktopRecorder(key)?.focus();
});

// ---- start-up ----

// The service's preferences changed without a save of this page (a shortcut stopped or started
// firing): drawn again, unless the user is in the middle of a change there.
function onDesktopPreferences(preferences) {
  if (!preferences || typeof preferences !== "object" || !desktopPreferences) return;
  desktopPreferences = preferences;
  if (!desktopShortcutCapture && !desktopSettingsBusy) renderDesktopSettings();
}

(function installDesktopCompanion() {
  if (typeof shellEventHandlers === "object" && Array.isArray(shellEventHandlers["desktop.action"])) {
    shellEventHandlers["desktop.action"].push(handleDesktopAction);
  }
  if (typeof shellEventHandlers === "object" && Array.isArray(shellEventHandlers["desktop.preferences"])) {
    shellEventHandlers["desktop.preferences"].push(onDesktopPreferences);
  }
  const start = () => {
    if (!desktopBridge()) return;
    loadDesktopPreferences();
    scheduleDesktopRecording();
    document.addEventListener("click", scheduleDesktopRecording, true);
    const watched = [document.getElementById("live-view"), document.querySelector(".ai-suggestion")].filter(Boolean);
    const observer = new MutationObserver(scheduleDesktopRecording);
    for (const node of watched) {
      observer.observe(node, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["disabled", "data-paused", "aria-busy", "class"] });
    }
    new MutationObserver(scheduleDesktopRecording).observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "lang"] });
    window.addEventListener("murlex:language-changed", renderDesktopSettings);
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start, { once: true });
  else start();
})();
