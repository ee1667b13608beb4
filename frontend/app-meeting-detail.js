// Meeting detail and playback: fills the detail view from a meeting record, keeps uiData.detail,
// plays the recording (whole, or one segment at a time) against the transcript, the mini player in
// the task-card stack and the playback caption. The reading area itself is drawn by the shared
// renderers (renderMeetingDetail); refinement, speakers, corrections, evidence and export act
// through the hooks named below when their modules are loaded.

const PLAYBACK_TRACKS = ["mix", "mic", "system"];
const PLAYBACK_SPEEDS = [1, 1.25, 1.5, 2];
const SKIP_SECONDS = 15;
// Time updates come only a few times a second: short clips are checked on their own timer.
const CLIP_CHECK_MIN_MS = 16;
const CLIP_CHECK_MAX_MS = 120;

// The player's own state; the audio element is the page's one playerAudio (app-state.js).
const detailPlayback = {
  meetingId: null,
  path: null,
  src: "",
  urlRevision: 0,
  notice: "",
  noticeTone: "",
  clip: null,
  clipTimer: null,
  clipSeeking: false,
  captionMode: "none",
  lastCaptionIdentity: undefined,
  miniJoined: false,
  activeRow: null,
  listening: false,
  // A short muted run of a freshly loaded recording (see primePlayerOutput): {src, position,
  // muted, timer} while it lasts.
  priming: null,
  primedSrc: "",
  primingPause: false,
  // A position the user picked (slider, row time) before the recording could take it: its address
  // not yet there, or its length not yet known. Seconds, or null; taken when the length is known.
  pendingPosition: null,
};
// How long a muted start may take before the page gives up on it.
const PRIME_LIMIT_MS = 3000;

function detailBridge() {
  return typeof window !== "undefined" && window.murlex ? window.murlex : null;
}

function detailMessage(name) {
  const messages = MurlexLocaleData.catalog[locale]?.messages || MurlexLocaleData.catalog.zh.messages;
  return messages[name];
}

function prefersReducedMotion() {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

// ---------------------------------------------------------------------------------------------
// Rows of the record

function segmentSpeakerName(id, speakers) {
  const list = Array.isArray(speakers) ? speakers : [];
  const known = list.find((entry) => entry && String(entry.id) === String(id));
  return known && known.name ? String(known.name) : "";
}

function renderSegmentData(segment, speakers, meeting = currentMeetingDetail) {
  const item = segment && typeof segment === "object" ? segment : {};
  const speakerId = item.speaker == null ? "" : String(item.speaker);
  const list = Array.isArray(speakers) ? speakers : [];
  const unidentified = speakerId === "spk-1" && item.speaker_name === "Unknown speaker" && !list.some((entry) => entry && entry.id === "spk-1");
  const overlapIds = [];
  for (const word of Array.isArray(item.word_timestamps) ? item.word_timestamps : []) {
    for (const id of Array.isArray(word && word.overlap_speakers) ? word.overlap_speakers : []) {
      if (id != null && !overlapIds.includes(String(id))) overlapIds.push(String(id));
    }
  }
  const correction = meeting && meeting.correction && typeof meeting.correction === "object" ? meeting.correction : {};
  const highlights = correction.highlights && typeof correction.highlights === "object" ? correction.highlights : {};
  const stale = Array.isArray(correction.stale_translations) ? correction.stale_translations : [];
  const startMs = Number(item.start_ms);
  const endMs = Number(item.end_ms);
  return {
    time: formatMeetingTime(startMs),
    seconds: Math.floor(startMs / 1000),
    startSeconds: startMs / 1000,
    endSeconds: endMs / 1000,
    speaker: {
      id: speakerId,
      unidentified,
      name: segmentSpeakerName(speakerId, list) || item.speaker_name || speakerId,
      overlapNames: overlapIds.length >= 2 ? overlapIds.map((id) => segmentSpeakerName(id, list) || id) : [],
    },
    text: item.text == null ? "" : String(item.text),
    track: item.track,
    version: item.version,
    revision: item.revision,
    translation: item.translation || "",
    userEdited: Boolean(item.user_edited),
    replacementHighlight: item.id != null && highlights[item.id] ? String(highlights[item.id]) : "",
    translationStale: item.id != null && stale.includes(item.id),
    translationPending: Boolean(meeting && item.id != null && isSegmentTranslationPending(meeting.id, item.id)),
    translationAvailable: true,
    segmentId: item.id == null ? "" : String(item.id),
  };
}

function latestTranscriptSegments(record) {
  const meeting = record && typeof record === "object" ? record : {};
  const segments = Array.isArray(meeting.current_segments) ? meeting.current_segments
    : Array.isArray(meeting.segments) ? meeting.segments : [];
  return { revision: meeting.transcript_revision ?? null, segments };
}

function originalSegmentsOf(record) {
  if (Array.isArray(record.original_segments)) return record.original_segments;
  const all = Array.isArray(record.segments) ? record.segments : [];
  return all.filter((segment) => segment && segment.version === "live");
}

// The first recorded track the record names (mixed, then microphone, then system); a file the
// service reports as gone gives way to a later one that is there.
function meetingPlaybackPath(record) {
  const audio = record && record.audio && typeof record.audio === "object" ? record.audio : {};
  const playback = audio.playback && typeof audio.playback === "object" ? audio.playback : {};
  const tracks = audio.tracks && typeof audio.tracks === "object" ? audio.tracks : {};
  const named = PLAYBACK_TRACKS.filter((name) => typeof playback[name] === "string" && playback[name]);
  const present = named.find((name) => !tracks[name] || tracks[name].exists !== false);
  const chosen = present || named[0];
  return chosen ? playback[chosen] : null;
}

function meetingPlaybackTrack(record, filePath) {
  const audio = record && record.audio && typeof record.audio === "object" ? record.audio : {};
  const playback = audio.playback || {};
  const tracks = audio.tracks || {};
  const name = PLAYBACK_TRACKS.find((track) => playback[track] === filePath);
  return name && tracks[name] && typeof tracks[name] === "object" ? tracks[name] : null;
}

function rowsWithTranslationState(rows, current) {
  const keys = new Set(current.map((segment) => `${segment.id}\u0000${segment.text}\u0000${segment.version}\u0000${segment.revision}`));
  return rows.map((row, index) => ({ ...row, translationAvailable: keys.has(`${row.segmentId}\u0000${row.text}\u0000${row.version}\u0000${row.revision}`) }));
}

// ---------------------------------------------------------------------------------------------
// Filling the view

function detailSourceLabel(tags) {
  const list = Array.isArray(tags) ? tags : [];
  if (list.includes("手机麦克风")) return t("手机麦克风");
  if (list.includes("手机录音")) return t("手机录音");
  return t("本地会议");
}

function resetDetailForNewMeeting(record) {
  const detail = uiData.detail;
  Object.assign(detail, {
    refineState: "idle",
    notesEditing: false, notesSaveState: "saved",
    summaryEditing: false, summarySaveState: "saved", summaryDraft: null, summaryEditBase: null,
    transcriptEditing: false, transcriptSaveState: "saved", transcriptEditEntries: [], transcriptErrors: [], transcriptDraft: null,
    transcriptVersion: "refined", transcriptSearch: "", transcriptSpeaker: "",
    translationTarget: record.target_language || "",
  });
  if (detailNotesEditor) { detailNotesEditor.destroy(); detailNotesEditor = null; }
  if (inlineSummaryEditor) { inlineSummaryEditor.destroy(); inlineSummaryEditor = null; }
  detailActiveTab = "summary";
}

// The refinement models offered for a language, as rows of the menu's select.
function refineModelRows(language) {
  return refinedModelOptions(language).map(([value, label, badge]) => ({ value, label, badge: badge || "" }));
}

function detailRefinementDefaults(record, sameDetail) {
  const detail = uiData.detail;
  const language = record.language || "auto";
  if (!sameDetail) {
    const compatible = record.refined_model_id && refineModelRows(language).some((option) => option.value === record.refined_model_id);
    detail.refinedModelId = compatible ? record.refined_model_id : defaultRefinedModelId(language) || null;
    detail.refinedModelPinned = false;
    detail.language = language;
  }
  detail.refinedModelApplied = record.transcript_model_id || null;
  detail.transcriptIncomplete = record.transcript_incomplete === true;
  const catalog = typeof pageModelCatalog === "function" ? pageModelCatalog() : [];
  const applied = catalog.find((model) => model && model.id === detail.refinedModelApplied);
  detail.refinedModelAppliedName = applied ? String(applied.name || applied.id) : (detail.refinedModelApplied || "");
  detail.refinedModelOptions = refineModelRows(detail.language || "auto");
  detail.numSpeakers = Number.isInteger(record.num_speakers) && record.num_speakers > 0 ? record.num_speakers : null;
  detail.translationPending = isMeetingTranslationPending(record.id);
}

function detailSummaryFrom(record) {
  const generatingHere = typeof summaryGeneratingMeetingId !== "undefined" && summaryGeneratingMeetingId != null
    && String(summaryGeneratingMeetingId) === String(record.id);
  const progressDraft = generatingHere && summaryDraftProgress ? summaryDraftProgress.draft_summary : null;
  const draft = progressDraft && typeof progressDraft === "object" ? progressDraft : null;
  const data = draft || (record.summary && record.summary.data && typeof record.summary.data === "object" ? record.summary.data : null);
  const blocked = Boolean(meetingActive);
  let summary;
  if (data && String(data.markdown ?? "").trim()) summary = { ...data, hasFull: true, blocked, generating: generatingHere };
  else summary = { empty: true, blocked, generating: generatingHere };
  if (generatingHere && typeof summaryDraftProgress !== "undefined" && summaryDraftProgress) summary.progress = summaryDraftProgress;
  summary.waitingModels = Boolean(typeof appActions.summaryWaitState === "function" && appActions.summaryWaitState(record.id));
  return summary;
}

function applyBackendDetail(record) {
  if (!record || typeof record !== "object") return;
  const detail = uiData.detail;
  const previous = currentMeetingDetail;
  const sameDetail = Boolean(previous && String(previous.id) === String(record.id));
  const playbackPath = meetingPlaybackPath(record);
  // A recording the service now reports as gone (its drive pulled since it loaded) is set up again,
  // so the view says so instead of keeping the loaded source.
  const playbackTrack = meetingPlaybackTrack(record, playbackPath);
  const sameRecording = sameDetail && Boolean(playerAudio.getAttribute("src")) && detailPlayback.path === playbackPath
    && !(playbackTrack && playbackTrack.exists === false);
  if (!sameDetail) stopGlossaryAudio();
  const body = document.querySelector("#detail-view .detail-transcript-body");
  const scrollTop = sameDetail && body ? body.scrollTop : 0;

  if (!sameDetail) resetDetailForNewMeeting(record);
  currentMeetingDetail = record;

  const { revision, segments: current } = latestTranscriptSegments(record);
  const speakers = Array.isArray(record.speakers) ? record.speakers : [];
  const original = originalSegmentsOf(record);
  const rowsOf = (list) => rowsWithTranslationState(list.map((segment) => renderSegmentData(segment, speakers, record)), current);
  detail.hasOriginalTranscript = original.length > 0 || revision === null;
  if (!detail.hasOriginalTranscript) detail.transcriptVersion = "refined";
  detail.transcript = rowsOf(current);
  detail.originalTranscript = revision === null ? detail.transcript : rowsOf(original);
  detail.refinedTranscript = revision !== null ? detail.transcript : [];
  detail.hasRefined = revision !== null;
  detail.refinedMode = revision === null ? null
    : (typeof refinedModelSupportsTimestamps === "function" && refinedModelSupportsTimestamps(record.transcript_model_id) ? "timestamps" : "fulltext");
  detailRefinementDefaults(record, sameDetail);
  const recordingId = window.murlexClient && window.murlexClient.state.meeting ? window.murlexClient.state.meeting.id : null;
  detail.transcriptEditable = String(recordingId) !== String(record.id) && current.length > 0;
  if (!(sameDetail && detail.notesEditing)) detail.notes = String(record.notes ?? "");
  detail.summary = detailSummaryFrom(record);
  detail.acceptedClaims = Array.isArray(record.accepted_claims) ? record.accepted_claims : [];

  renderDetailHeader();
  setupDetailPlayback(record, playbackPath, sameRecording);
  renderMeetingDetail();
  const redrawn = document.querySelector("#detail-view .detail-transcript-body");
  if (sameDetail && redrawn) redrawn.scrollTop = scrollTop;
  syncPlaybackTranscript();
}


// ---------------------------------------------------------------------------------------------
// Header and player markup (built once, texts redrawn on language changes)

function ensureDetailChrome() {
  const view = document.getElementById("detail-view");
  if (!view) return null;
  let chrome = view.querySelector(".detail-chrome");
  if (chrome) return chrome;
  chrome = document.createElement("div");
  chrome.className = "detail-chrome";
  chrome.innerHTML = `<header class="detail-header"><button type="button" class="icon-button detail-back" data-detail-back>${interfaceIcon("back")}</button>`
    + `<div class="detail-heading"><p class="eyebrow detail-source"></p><h1 class="detail-title"></h1><div class="detail-meta">`
    + `<span class="detail-date"></span><label class="detail-date-edit" hidden><span class="detail-date-label"></span><input type="date" class="detail-date-field" data-meeting-date></label>`
    + `<span class="detail-duration"></span><span class="detail-workspace"></span></div></div>`
    + `<div class="detail-header-participants"></div>`
    + `<div class="detail-header-actions"><button type="button" class="ui-button" data-detail-export>${interfaceIcon("download")}<span></span></button>`
    + `<button type="button" class="ui-button" data-detail-share>${interfaceIcon("link")}<span></span></button></div></header>`
    + `<div class="detail-player" role="group">`
    + `<button type="button" class="icon-button player-play" data-player="play"></button>`
    + `<button type="button" class="icon-button player-skip" data-player="back">${interfaceIcon("skip-back")}</button>`
    + `<button type="button" class="icon-button player-skip" data-player="forward">${interfaceIcon("skip-forward")}</button>`
    + `<span class="player-time" translate="no"><span class="player-current">00:00</span> / <span class="player-total">00:00</span></span>`
    + `<input type="range" class="player-slider" min="0" max="1" step="0.1" value="0">`
    + `<select class="player-speed">${PLAYBACK_SPEEDS.map((speed) => `<option value="${speed}">${speed}×</option>`).join("")}</select>`
    + `<button type="button" class="icon-button player-mute" data-player="mute"></button>`
    + `<button type="button" class="icon-button playback-caption-toggle" data-player="captions" aria-pressed="false">${interfaceIcon("captions")}</button>`
    + `<button type="button" class="icon-button player-fullscreen" data-player="fullscreen">${interfaceIcon("expand")}</button>`
    + `<p class="player-notice" role="status" hidden></p></div>`;
  view.prepend(chrome);
  return chrome;
}

function setLabel(element, text) {
  if (!element) return;
  element.setAttribute("aria-label", text);
  element.title = text;
}

function detailDateParts(record) {
  const hasKey = Object.prototype.hasOwnProperty.call(record, "meeting_date");
  const match = typeof record.meeting_date === "string" ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(record.meeting_date) : null;
  // A calendar date is read at local noon, so no time zone moves it to another day.
  let date = match ? new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 12) : null;
  // A day the month does not have (2024-02-31) is no date, not the 2nd of March.
  if (date && (date.getFullYear() !== Number(match[1]) || date.getMonth() !== Number(match[2]) - 1 || date.getDate() !== Number(match[3]))) date = null;
  if (!date && !hasKey && record.created_at) {
    const created = new Date(record.created_at);
    if (Number.isFinite(created.getTime())) date = created;
  }
  return { hasKey, date, value: match && date ? match[0] : "" };
}

function formatDetailDate(date) {
  return new Intl.DateTimeFormat(MurlexI18n.localeTag(locale), { year: "numeric", month: "2-digit", day: "2-digit" }).format(date);
}

function renderDetailHeader() {
  const chrome = ensureDetailChrome();
  if (!chrome) return;
  const record = currentMeetingDetail;
  setLabel(chrome.querySelector(".detail-back"), t("返回会议库"));
  chrome.querySelector("[data-detail-export] span").textContent = t("导出");
  chrome.querySelector("[data-detail-share] span").textContent = t("分享");
  chrome.querySelector(".detail-player").setAttribute("aria-label", t("播放器"));
  renderPlayerControls();
  if (!record) return;
  chrome.querySelector(".detail-source").textContent = detailSourceLabel(record.tags);
  const title = chrome.querySelector(".detail-title");
  title.textContent = String(record.title ?? "");
  title.title = String(record.title ?? "");
  const { hasKey, date, value } = detailDateParts(record);
  const dateText = chrome.querySelector(".detail-date");
  const dateEdit = chrome.querySelector(".detail-date-edit");
  dateText.hidden = hasKey;
  dateEdit.hidden = !hasKey;
  dateText.textContent = date ? formatDetailDate(date) : t("确认会议日期");
  chrome.querySelector(".detail-date-label").textContent = t("确认会议日期");
  const field = chrome.querySelector(".detail-date-field");
  field.value = value;
  field.setAttribute("aria-label", t("确认会议日期"));
  const minutes = Math.max(1, Math.round((Number(record.duration_ms) || 0) / 60000));
  chrome.querySelector(".detail-duration").textContent = `${minutes} ${t("分钟")}`;
  chrome.querySelector(".detail-workspace").textContent = typeof getWorkspaceName === "function" ? getWorkspaceName(record.workspace_id) : "";
}

// ---------------------------------------------------------------------------------------------
// Player

function playerDuration() {
  const record = currentMeetingDetail;
  const audioDuration = Number(playerAudio.duration);
  if (Number.isFinite(audioDuration) && audioDuration > 0) return audioDuration;
  return Math.max(1, Math.ceil((Number(record && record.duration_ms) || 0) / 1000));
}

function playerSlider() {
  return document.querySelector("#detail-view .player-slider");
}

function setPlayerNotice(text, tone = "") {
  detailPlayback.notice = text;
  detailPlayback.noticeTone = tone;
  const notice = document.querySelector("#detail-view .player-notice");
  if (!notice) return;
  notice.textContent = text;
  notice.hidden = !text;
  notice.dataset.tone = tone;
}

function playerPlaying() {
  return !detailPlayback.priming && Boolean(playerAudio.getAttribute("src")) && !playerAudio.paused && !playerAudio.ended;
}

function playerMuted() {
  return detailPlayback.priming ? detailPlayback.priming.muted : playerAudio.muted;
}

// The web view's audio output starts its clock when a recording is loaded, and the first Play
// after that is scheduled behind all the time the recording sat loaded: seconds of silence with
// the clock at 00:00. A loaded recording is therefore started muted at once and stopped as soon as
// its position moves; the user's first Play then starts like any later one.
function primePlayerOutput() {
  const src = playerAudio.getAttribute("src");
  if (!src || src !== detailPlayback.src || detailPlayback.primedSrc === src || detailPlayback.priming) return;
  if (!playerAudio.paused || playerAudio.ended || playbackStarted || detailPlayback.clip) return;
  detailPlayback.primedSrc = src;
  const priming = { src, position: Number(playerAudio.currentTime) || 0, muted: playerAudio.muted, timer: null, sought: false };
  detailPlayback.priming = priming;
  priming.timer = setTimeout(() => settlePlayerPriming(), PRIME_LIMIT_MS);
  playerAudio.muted = true;
  let started;
  try { started = playerAudio.play(); } catch (_) { started = null; }
  if (started && typeof started.catch === "function") started.catch(() => { if (detailPlayback.priming === priming) settlePlayerPriming(); });
}

// Ends a muted start: the recording is back where it was, paused, with the user's mute state.
// Every control that acts on the player calls this first.
function settlePlayerPriming() {
  const priming = detailPlayback.priming;
  if (!priming) return;
  clearTimeout(priming.timer);
  detailPlayback.priming = null;
  if (playerAudio.getAttribute("src") !== priming.src) return;
  // The "pause" this causes is not the user's: a clip started right after must not end on it.
  if (!playerAudio.paused) { detailPlayback.primingPause = true; playerAudio.pause(); }
  // A seek made meanwhile (a row or a note time) is the user's and stays.
  if (!priming.sought) {
    try { if (Math.abs((Number(playerAudio.currentTime) || 0) - priming.position) > 0.001) playerAudio.currentTime = priming.position; } catch (_) { /* no media */ }
  }
  playerAudio.muted = priming.muted;
}

function renderPlayerControls() {
  const chrome = document.querySelector("#detail-view .detail-chrome");
  if (!chrome) return;
  const play = chrome.querySelector("[data-player='play']");
  const playing = playerPlaying();
  play.innerHTML = interfaceIcon(playing ? "pause" : "play");
  setLabel(play, t(playing ? "暂停录音" : "播放录音"));
  play.setAttribute("aria-pressed", playing ? "true" : "false");
  setLabel(chrome.querySelector("[data-player='back']"), t("后退 15 秒"));
  setLabel(chrome.querySelector("[data-player='forward']"), t("前进 15 秒"));
  const mute = chrome.querySelector("[data-player='mute']");
  mute.innerHTML = interfaceIcon(playerMuted() ? "muted" : "volume");
  setLabel(mute, t(playerMuted() ? "取消静音" : "静音"));
  const captions = chrome.querySelector("[data-player='captions']");
  setLabel(captions, t("悬浮字幕"));
  captions.setAttribute("aria-pressed", detailPlayback.captionMode === "playback" ? "true" : "false");
  const fullscreen = chrome.querySelector("[data-player='fullscreen']");
  const full = Boolean(document.fullscreenElement);
  setLabel(fullscreen, t(full ? "退出全屏" : "全屏"));
  const speed = chrome.querySelector(".player-speed");
  setLabel(speed, t("播放速度"));
  speed.value = String(PLAYBACK_SPEEDS.includes(playerAudio.playbackRate) ? playerAudio.playbackRate : 1);
  setLabel(playerSlider(), t("播放进度"));
  if (detailPlayback.notice) setPlayerNotice(currentPlayerNoticeText(), detailPlayback.noticeTone);
  renderPlayerTime();
}

// The notice is kept as a rule, not a text, so a language change rewords it.
let playerNoticeRule = null;

function currentPlayerNoticeText() {
  if (!playerNoticeRule) return "";
  if (playerNoticeRule.kind === "truncated") return t("录音文件不完整，只能播放前 {time}").replace("{time}", formatMeetingTime(playerNoticeRule.ms));
  if (playerNoticeRule.kind === "unavailable") return t("录音文件夹 {folder} 不可用，它所在的驱动器可能已断开。请连接该驱动器后再播放这段录音。").replace("{folder}", () => playerNoticeRule.folder);
  return t(playerNoticeRule.key);
}

function showPlayerNotice(rule, tone) {
  playerNoticeRule = rule;
  setPlayerNotice(rule ? currentPlayerNoticeText() : "", rule ? tone : "");
}

// Where playback stands, or will start: a picked position still waiting for the recording counts.
function playerPosition() {
  if (detailPlayback.pendingPosition !== null) return detailPlayback.pendingPosition;
  return Number(playerAudio.currentTime) || 0;
}

// Moves the recording to a waiting picked position once it can seek.
function applyPendingPosition() {
  const pending = detailPlayback.pendingPosition;
  if (pending === null || !hasPlayableSource() || playerAudio.readyState < 1) return;
  detailPlayback.pendingPosition = null;
  try { playerAudio.currentTime = Math.min(playerDuration(), pending); } catch (_) { /* no media */ }
}

function renderPlayerTime() {
  const slider = playerSlider();
  if (!slider) return;
  const max = playerDuration();
  const value = Math.min(max, Math.max(0, playerPosition()));
  slider.max = String(max);
  if (!slider.matches(":active")) slider.value = String(value);
  slider.style.setProperty("--played", `${max > 0 ? (value / max) * 100 : 0}%`);
  slider.setAttribute("aria-valuetext", `${formatMeetingTime(value * 1000)} / ${formatMeetingTime(max * 1000)}`);
  const current = document.querySelector("#detail-view .player-current");
  const total = document.querySelector("#detail-view .player-total");
  if (current) current.textContent = formatMeetingTime(value * 1000);
  if (total) total.textContent = formatMeetingTime(max * 1000);
}

function updatePlayerControl() {
  renderPlayerControls();
}

function setupDetailPlayback(record, playbackPath, sameRecording) {
  installPlayerListeners();
  ensureDetailChrome();
  const slider = playerSlider();
  if (slider) slider.max = String(Math.max(1, Math.ceil((Number(record.duration_ms) || 0) / 1000)));
  if (sameRecording) {
    renderPlayerTime();
    return;
  }
  settlePlayerPriming();
  clearSegmentPlayback(false);
  followPlaybackTranscript = true;
  playbackStarted = false;
  playerAudio.pause();
  try { playerAudio.currentTime = 0; } catch (_) { /* no media yet */ }
  detailPlayback.pendingPosition = null;
  detailPlayback.meetingId = String(record.id);
  detailPlayback.path = playbackPath;
  detailPlayback.src = "";
  detailPlayback.activeRow = null;
  playerAudio.removeAttribute("src");
  playerAudio.load();
  if (slider) slider.value = "0";
  showPlayerNotice(null);
  renderPlayerControls();
  renderMiniPlayback();
  const revision = ++detailPlayback.urlRevision;
  if (!playbackPath) {
    showPlayerNotice({ key: "这场会议没有可播放的录音" }, "info");
    return;
  }
  const track = meetingPlaybackTrack(record, playbackPath);
  if (track && track.exists === false) {
    // Gone with its whole recordings folder (a drive unplugged): say which folder, as a new
    // recording is refused with; otherwise only the file is missing.
    const unavailable = record.audio && record.audio.unavailable;
    if (unavailable && typeof unavailable.folder === "string") showPlayerNotice({ kind: "unavailable", folder: unavailable.folder }, "error");
    else showPlayerNotice({ key: "找不到录音文件" }, "error");
    return;
  }
  if (track && track.playable === false) {
    showPlayerNotice({ key: "这场会议没有可播放的录音" }, "error");
    return;
  }
  if (track && track.truncated && Number.isFinite(track.duration_ms)) showPlayerNotice({ kind: "truncated", ms: track.duration_ms }, "warning");
  const bridge = detailBridge();
  if (!bridge || typeof bridge.audioUrl !== "function") return;
  bridge.audioUrl(playbackPath).then((url) => {
    if (revision !== detailPlayback.urlRevision || !currentMeetingDetail || String(currentMeetingDetail.id) !== String(record.id)) return;
    if (typeof url !== "string" || !url) return;
    detailPlayback.src = url;
    playerAudio.src = url;
    playerAudio.load();
    renderPlayerControls();
  }, (error) => {
    if (revision !== detailPlayback.urlRevision || !currentMeetingDetail || String(currentMeetingDetail.id) !== String(record.id)) return;
    if (isAudioNotFound(error)) showPlayerNotice({ key: "找不到录音文件" }, "error");
    showToast(error, null, "error");
  });
}

function hasPlayableSource() {
  return Boolean(playerAudio.getAttribute("src"));
}

function togglePlayback() {
  settlePlayerPriming();
  if (!hasPlayableSource()) {
    showToast(t("这场会议没有可播放的录音"), null, "info");
    return;
  }
  if (playerAudio.paused || playerAudio.ended) {
    startCheckedPlayback();
  } else {
    playerAudio.pause();
    presentToast(detailMessage("paused"));
  }
  renderPlayerControls();
}

function isAudioNotFound(error) {
  return Boolean(error && (error.code === "error.audio_not_found" || error.message === "error.audio_not_found"));
}

// Plays the loaded recording, and says "Playing" only once it plays and its file is still there: a
// drive pulled after the recording loaded leaves the audio element waiting on data that never
// comes. A file that went is stopped, and the meeting read again tells why.
function startCheckedPlayback() {
  const meetingId = detailPlayback.meetingId;
  const src = playerAudio.getAttribute("src");
  const bridge = detailBridge();
  const stillHere = detailPlayback.path && bridge && typeof bridge.audioUrl === "function"
    ? bridge.audioUrl(detailPlayback.path).then(() => true, (error) => !isAudioNotFound(error))
    : Promise.resolve(true);
  const started = Promise.resolve(playerAudio.play()).then(() => true, (error) => {
    if (error && error.name !== "AbortError") showToast(error, null, "error");
    return false;
  });
  Promise.all([started, stillHere]).then(([playing, present]) => {
    if (detailPlayback.meetingId !== meetingId || playerAudio.getAttribute("src") !== src) return;
    if (!present) {
      playerAudio.pause();
      playbackStarted = false;
      detailPlayback.src = "";
      playerAudio.removeAttribute("src");
      playerAudio.load();
      showPlayerNotice({ key: "找不到录音文件" }, "error");
      renderPlayerControls();
      renderMiniPlayback();
      reloadShownMeeting();
      return;
    }
    if (playing && !playerAudio.paused) presentToast(detailMessage("playing"));
  });
}

function seekPlayerTo(seconds, { endClip = true, follow = true } = {}) {
  // A recording whose address is still being asked for keeps the position for when it loads.
  const awaited = !hasPlayableSource() && Boolean(detailPlayback.path) && detailPlayback.meetingId === String(currentMeetingDetail && currentMeetingDetail.id);
  if (!hasPlayableSource() && !awaited) return;
  settlePlayerPriming();
  if (endClip) clearSegmentPlayback(false);
  if (follow) followPlaybackTranscript = true;
  const max = playerDuration();
  const target = Math.min(max, Math.max(0, Number(seconds) || 0));
  if (awaited || playerAudio.readyState < 1) {
    detailPlayback.pendingPosition = target;
    renderPlayerTime();
    syncPlaybackTranscript();
    return;
  }
  detailPlayback.pendingPosition = null;
  try { playerAudio.currentTime = target; } catch (_) { return; }
  renderPlayerTime();
  syncPlaybackTranscript();
}

function skipPlayback(delta) {
  if (!hasPlayableSource()) return;
  settlePlayerPriming();
  clearSegmentPlayback(false);
  const max = playerDuration();
  const target = Math.min(max, Math.max(0, playerPosition() + delta));
  if (playerAudio.readyState < 1) {
    detailPlayback.pendingPosition = target;
    renderPlayerTime();
    syncPlaybackTranscript();
    return;
  }
  detailPlayback.pendingPosition = null;
  try { playerAudio.currentTime = target; } catch (_) { return; }
  renderPlayerTime();
  syncPlaybackTranscript();
}

async function toggleDetailFullscreen() {
  const view = document.getElementById("detail-view");
  try {
    if (document.fullscreenElement) await document.exitFullscreen();
    else if (view) await view.requestFullscreen();
  } catch (error) {
    showToast(error, null, "error");
  }
  renderPlayerControls();
}

function onPlayerTimeUpdate() {
  const priming = detailPlayback.priming;
  if (priming) {
    if ((Number(playerAudio.currentTime) || 0) > priming.position) settlePlayerPriming();
    return;
  }
  renderPlayerTime();
  syncPlaybackTranscript();
  renderMiniPlayback();
  scheduleDesktopPublish();
  checkSegmentClip();
}

function installPlayerListeners() {
  if (detailPlayback.listening) return;
  detailPlayback.listening = true;
  playerAudio.preload = "metadata";
  playerAudio.addEventListener("timeupdate", onPlayerTimeUpdate);
  playerAudio.addEventListener("play", () => { if (detailPlayback.priming) return; playbackStarted = true; renderPlayerControls(); renderMiniPlayback(); });
  playerAudio.addEventListener("playing", () => { if (detailPlayback.priming) return; playbackStarted = true; renderPlayerControls(); checkSegmentClip(); });
  playerAudio.addEventListener("pause", () => {
    if (detailPlayback.priming) return;
    if (detailPlayback.primingPause) { detailPlayback.primingPause = false; renderPlayerControls(); return; }
    if (detailPlayback.clip && !detailPlayback.clip.pausing) clearSegmentPlayback(false);
    renderPlayerControls();
    renderMiniPlayback();
  });
  playerAudio.addEventListener("ended", () => {
    if (detailPlayback.priming) { settlePlayerPriming(); return; }
    playbackStarted = false;
    clearSegmentPlayback(false);
    renderPlayerControls();
    renderMiniPlayback();
  });
  playerAudio.addEventListener("seeking", () => {
    // The seek to a position picked before the recording loaded is the start of the muted run,
    // not a move of the user's made during it.
    const priming = detailPlayback.priming;
    if (priming) {
      if (Math.abs((Number(playerAudio.currentTime) || 0) - priming.position) > 0.001) priming.sought = true;
      return;
    }
    const clip = detailPlayback.clip;
    if (clip && !detailPlayback.clipSeeking) clearSegmentPlayback(false);
  });
  playerAudio.addEventListener("seeked", () => {
    detailPlayback.clipSeeking = false;
    checkSegmentClip();
    renderPlayerTime();
    syncPlaybackTranscript();
  });
  playerAudio.addEventListener("ratechange", () => { checkSegmentClip(); renderPlayerControls(); });
  playerAudio.addEventListener("volumechange", renderPlayerControls);
  playerAudio.addEventListener("loadedmetadata", () => {
    applyPendingPosition();
    renderPlayerTime();
    noteShortRecording();
    primePlayerOutput();
  });
  playerAudio.addEventListener("emptied", () => { if (detailPlayback.clip) clearSegmentPlayback(false); });
  playerAudio.addEventListener("error", () => {
    if (!playerAudio.getAttribute("src")) return;
    clearSegmentPlayback(false);
    playbackStarted = false;
    showPlayerNotice({ key: "这场会议没有可播放的录音" }, "error");
    showToast(t("这场会议没有可播放的录音"), null, "error");
    renderPlayerControls();
    renderMiniPlayback();
  });
}

// A recording that ends well before the meeting (a file cut short) says so once it is known.
function noteShortRecording() {
  const record = currentMeetingDetail;
  if (!record || playerNoticeRule) return;
  const audioMs = Number(playerAudio.duration) * 1000;
  const meetingMs = Number(record.duration_ms) || 0;
  if (Number.isFinite(audioMs) && meetingMs > 0 && audioMs + 2000 < meetingMs) showPlayerNotice({ kind: "truncated", ms: audioMs }, "warning");
}

// ---------------------------------------------------------------------------------------------
// Transcript sync and playback caption

function detailTranscriptBody() {
  return document.querySelector("#detail-view .detail-transcript-body");
}

function syncPlaybackTranscript() {
  syncPlaybackFloatingCaption();
  const body = detailTranscriptBody();
  if (!body) return;
  const now = playerPosition();
  let active = null;
  for (const row of body.querySelectorAll(".transcript-segment[data-start][data-end]")) {
    const start = Number(row.dataset.start);
    const end = Number(row.dataset.end);
    if (now >= start && now < end) { active = row; break; }
  }
  const previous = body.querySelector(".transcript-segment[aria-current]");
  if (previous && previous !== active) previous.removeAttribute("aria-current");
  if (!active) { detailPlayback.activeRow = null; return; }
  const changed = !active.hasAttribute("aria-current") || detailPlayback.activeRow !== active.dataset.segmentId;
  active.setAttribute("aria-current", "true");
  detailPlayback.activeRow = active.dataset.segmentId || null;
  if (changed && followPlaybackTranscript && !body.closest("[hidden]")) {
    const top = active.offsetTop - body.offsetTop - (body.clientHeight - active.offsetHeight) / 2;
    body.scrollTo({ top: Math.max(0, top), behavior: prefersReducedMotion() ? "auto" : "smooth" });
  }
}

function playbackRowAt(seconds) {
  const rows = detailTranscriptEntries(uiData.detail);
  return rows.find((row) => Number.isFinite(row.startSeconds) && Number.isFinite(row.endSeconds)
    && seconds >= row.startSeconds && seconds < row.endSeconds) || null;
}

// The caption window shows its own labels in the interface language.
function captionLocale() {
  return locale;
}

function sendPlaybackCaption(row) {
  const bridge = detailBridge();
  if (!bridge || !bridge.floatingCaption) return Promise.resolve();
  return bridge.floatingCaption.update({
    segmentId: row ? row.segmentId || String(row.startSeconds) : null,
    text: row ? row.text : "",
    translation: row && row.translation ? row.translation : null,
    isRefined: true,
    locale: captionLocale(),
  });
}

function syncPlaybackFloatingCaption(force = false) {
  if (detailPlayback.captionMode !== "playback" || !detailBridge()) return;
  const row = playbackRowAt(Number(playerAudio.currentTime) || 0);
  const identity = row ? (row.segmentId || `t:${row.startSeconds}`) : null;
  if (!force && identity === detailPlayback.lastCaptionIdentity) return;
  detailPlayback.lastCaptionIdentity = identity;
  sendPlaybackCaption(row).catch((error) => console.error("playback caption update failed", error));
}

async function togglePlaybackCaption() {
  const bridge = detailBridge();
  if (!bridge || !bridge.floatingCaption) return;
  if (detailPlayback.captionMode === "playback") {
    detailPlayback.captionMode = "none";
    renderPlaybackCaptionToggle();
    try { await bridge.floatingCaption.close({}); } catch (error) { showToast(error, null, "error"); }
    return;
  }
  detailPlayback.captionMode = "playback";
  detailPlayback.lastCaptionIdentity = undefined;
  renderPlaybackCaptionToggle();
  try {
    await bridge.floatingCaption.show({ mode: "playback" });
    const row = playbackRowAt(Number(playerAudio.currentTime) || 0);
    detailPlayback.lastCaptionIdentity = row ? (row.segmentId || `t:${row.startSeconds}`) : null;
    await sendPlaybackCaption(row);
  } catch (error) {
    detailPlayback.captionMode = "none";
    renderPlaybackCaptionToggle();
    showToast(error, null, "error");
  }
}

// The live view owns the shared renderCaptionToggles name (the shell calls it on a language change);
// the playback toggle has its own so neither replaces the other.
function renderPlaybackCaptionToggle() {
  document.querySelectorAll("#detail-view .playback-caption-toggle").forEach((toggle) => {
    toggle.setAttribute("aria-pressed", detailPlayback.captionMode === "playback" ? "true" : "false");
  });
}

function onFloatingCaptionClosed() {
  detailPlayback.captionMode = "none";
  detailPlayback.lastCaptionIdentity = undefined;
  renderPlaybackCaptionToggle();
  renderCaptionToggles();
}

function endPlaybackCaption() {
  if (detailPlayback.captionMode !== "playback") return;
  detailPlayback.captionMode = "none";
  renderPlaybackCaptionToggle();
  const bridge = detailBridge();
  if (bridge && bridge.floatingCaption) bridge.floatingCaption.close({}).catch((error) => console.error("closing the caption failed", error));
}

// ---------------------------------------------------------------------------------------------
// Segment clips

function detailSegmentFor(meetingId, segmentId, original = false) {
  if (!currentMeetingDetail || String(currentMeetingDetail.id) !== String(meetingId)) return null;
  const detail = uiData.detail;
  const rows = original ? detail.originalTranscript : detailTranscriptEntries(detail);
  return (Array.isArray(rows) ? rows : []).find((row) => row && String(row.segmentId) === String(segmentId)) || null;
}

function segmentInfoFor(meetingId, segmentId) {
  const live = liveSegmentInfoFor(meetingId, segmentId);
  if (live) return live;
  const showingOriginal = uiData.detail.hasRefined && uiData.detail.transcriptVersion === "original";
  const row = detailSegmentFor(meetingId, segmentId, showingOriginal);
  if (!row) return null;
  return { text: row.text, start_ms: Math.round(row.startSeconds * 1000), speaker: row.speaker.id, speaker_name: row.speaker.name };
}

function clearClipTimer() {
  if (detailPlayback.clipTimer) clearTimeout(detailPlayback.clipTimer);
  detailPlayback.clipTimer = null;
}

function clearSegmentPlayback(pause = false) {
  const clip = detailPlayback.clip;
  clearClipTimer();
  detailPlayback.clip = null;
  detailPlayback.clipSeeking = false;
  if (pause && clip && !playerAudio.paused) playerAudio.pause();
  syncSegmentPlaybackButtons();
}

function syncSegmentPlaybackButtons() {
  const clip = detailPlayback.clip;
  document.querySelectorAll("#detail-view .segment-tool[data-segment-action='play']").forEach((button) => {
    const playing = Boolean(clip && String(button.dataset.segmentId) === String(clip.segmentId));
    const label = t(playing ? "暂停播放" : "播放");
    button.setAttribute("aria-pressed", playing ? "true" : "false");
    button.setAttribute("aria-label", label);
    button.setAttribute("data-tooltip", label);
    button.innerHTML = interfaceIcon(playing ? "pause" : "play");
  });
}

function playTranscriptSegment(meetingId, segmentId) {
  const clip = detailPlayback.clip;
  if (clip && String(clip.segmentId) === String(segmentId) && String(clip.meetingId) === String(meetingId)) {
    clearSegmentPlayback(true);
    return;
  }
  const showingOriginal = uiData.detail.hasRefined && uiData.detail.transcriptVersion === "original";
  const row = detailSegmentFor(meetingId, segmentId, showingOriginal);
  if (!row) return;
  if (!hasPlayableSource()) {
    showToast(t("这场会议没有可播放的录音"), null, "info");
    return;
  }
  const known = Number(playerAudio.duration);
  const start = Math.max(0, Number(row.startSeconds));
  const end = Math.min(Number(row.endSeconds), Number.isFinite(known) && known > 0 ? known : Infinity);
  if (!Number.isFinite(start) || !Number.isFinite(end) || end <= start) return;
  clearSegmentPlayback(false);
  settlePlayerPriming();
  const needsSeek = Math.abs((Number(playerAudio.currentTime) || 0) - start) > 0.001 || playerAudio.seeking;
  detailPlayback.clip = { meetingId: String(meetingId), segmentId: String(segmentId), start, end, src: playerAudio.getAttribute("src"), initialSeek: needsSeek };
  followPlaybackTranscript = true;
  if (needsSeek) {
    detailPlayback.clipSeeking = true;
    try { playerAudio.currentTime = start; } catch (_) { detailPlayback.clipSeeking = false; }
  }
  syncSegmentPlaybackButtons();
  const started = playerAudio.play();
  if (started && typeof started.catch === "function") started.catch((error) => { if (error && error.name !== "AbortError") showToast(error, null, "error"); });
  checkSegmentClip();
}

function checkSegmentClip() {
  const clip = detailPlayback.clip;
  if (!clip) return;
  clearClipTimer();
  if (!currentMeetingDetail || String(currentMeetingDetail.id) !== clip.meetingId || playerAudio.getAttribute("src") !== clip.src) {
    clearSegmentPlayback(false);
    return;
  }
  if (detailPlayback.clipSeeking || playerAudio.seeking) return;
  const now = Number(playerAudio.currentTime) || 0;
  if (now >= clip.end) {
    clip.pausing = true;
    playerAudio.pause();
    clearSegmentPlayback(false);
    return;
  }
  if (!playerAudio.paused && playerAudio.readyState >= 3) {
    const rate = playerAudio.playbackRate > 0 ? playerAudio.playbackRate : 1;
    const wait = Math.min(CLIP_CHECK_MAX_MS, Math.max(CLIP_CHECK_MIN_MS, ((clip.end - now) * 1000) / rate));
    detailPlayback.clipTimer = setTimeout(checkSegmentClip, wait);
  }
}

// ---------------------------------------------------------------------------------------------
// Mini player

function renderMiniPlayback() {
  const mini = document.getElementById("mini-playback");
  if (!mini) return;
  const show = activeView !== "detail" && playbackStarted && hasPlayableSource() && !playerAudio.ended;
  if (!show) {
    mini.hidden = true;
    return;
  }
  if (!mini.querySelector(".mini-playback-title")) {
    mini.innerHTML = `<div class="mini-playback-head"><span class="mini-playback-title"></span><span class="mini-playback-state"></span></div>`
      + `<div class="mini-playback-bar" role="slider" tabindex="0" aria-valuemin="0"><span class="mini-playback-fill"></span></div>`
      + `<div class="mini-playback-actions"><button type="button" class="icon-button" data-mini-playback="toggle"></button>`
      + `<button type="button" class="icon-button" data-mini-playback="close">${interfaceIcon("close")}</button></div>`;
  }
  if (mini.hidden && !detailPlayback.miniJoined) {
    document.getElementById("task-cards")?.append(mini);
    detailPlayback.miniJoined = true;
  }
  mini.hidden = false;
  const record = currentMeetingDetail;
  mini.querySelector(".mini-playback-title").textContent = record && record.title ? String(record.title) : t("播放录音");
  mini.querySelector(".mini-playback-state").textContent = t(playerAudio.paused ? "暂停" : "播放中");
  const max = playerDuration();
  const now = Math.min(max, Number(playerAudio.currentTime) || 0);
  const bar = mini.querySelector(".mini-playback-bar");
  bar.setAttribute("aria-valuemax", String(Math.round(max)));
  bar.setAttribute("aria-valuenow", String(Math.round(now)));
  bar.setAttribute("aria-valuetext", `${formatMeetingTime(now * 1000)} / ${formatMeetingTime(max * 1000)}`);
  bar.setAttribute("aria-label", t("播放进度"));
  mini.querySelector(".mini-playback-fill").style.width = `${max > 0 ? (now / max) * 100 : 0}%`;
  const toggle = mini.querySelector("[data-mini-playback='toggle']");
  toggle.innerHTML = interfaceIcon(playerAudio.paused ? "play" : "pause");
  setLabel(toggle, t(playerAudio.paused ? "继续" : "暂停"));
  setLabel(mini.querySelector("[data-mini-playback='close']"), t("关闭"));
}

function updateMiniPlayer() {
  renderMiniPlayback();
}

// Stops and rewinds playback and ends the playback caption; the recording stays loaded.
function stopDetailPlayback() {
  settlePlayerPriming();
  clearSegmentPlayback(false);
  playerAudio.pause();
  try { playerAudio.currentTime = 0; } catch (_) { /* no media */ }
  playbackStarted = false;
  endPlaybackCaption();
  renderMiniPlayback();
  renderPlayerControls();
}

function closeMiniPlayback() {
  stopDetailPlayback();
}

// Stops playback and lets go of the recording file (before the files are removed or moved); a
// URL request still under way for it is dropped when it answers.
function unloadDetailPlayer() {
  stopDetailPlayback();
  detailPlayback.urlRevision += 1;
  detailPlayback.path = null;
  detailPlayback.src = "";
  detailPlayback.activeRow = null;
  playerAudio.removeAttribute("src");
  playerAudio.load();
  const slider = playerSlider();
  if (slider) slider.value = "0";
  renderPlayerControls();
  renderMiniPlayback();
}

// Reads the open meeting again and refills the view (its files may have moved).
async function reloadShownMeeting() {
  const record = currentMeetingDetail;
  const bridge = detailBridge();
  if (!record || !bridge || !bridge.meeting) return;
  const meetingId = String(record.id);
  try {
    const fresh = await bridge.meeting.get({ meeting_id: meetingId });
    if (fresh && currentMeetingDetail && String(currentMeetingDetail.id) === meetingId) applyBackendDetail(fresh);
  } catch (error) {
    if (currentMeetingDetail && String(currentMeetingDetail.id) === meetingId) showToast(error, null, "error");
  }
}

function seekMiniPlayback(event, bar) {
  const box = bar.getBoundingClientRect();
  const fraction = box.width > 0 ? Math.min(1, Math.max(0, (event.clientX - box.left) / box.width)) : 0;
  seekPlayerTo(fraction * playerDuration());
  renderMiniPlayback();
}

// ---------------------------------------------------------------------------------------------
// Documents, search and filters

function switchDetailDocument(name, { focus = false } = {}) {
  if (!["summary", "notes", "transcript"].includes(name)) return false;
  if (typeof window.correctionPanelState === "function") {
    const state = window.correctionPanelState();
    if (state && state.document && state.document !== name) {
      if (state.saving) return false;
      closeCorrectionPanel();
    }
  }
  detailActiveTab = name;
  setDetailLayoutMode(name === "summary" ? "summary" : "transcript");
  const reading = document.querySelector("#detail-view .detail-reading");
  if (!reading || !currentMeetingDetail) return true;
  const bar = reading.querySelector(".detail-tabbar");
  if (bar) bar.outerHTML = renderDetailTabbar(uiData.detail, name);
  for (const panel of reading.querySelectorAll(".detail-panel")) panel.hidden = panel.id !== `detail-panel-${name}`;
  syncDetailCauseRail(reading, name);
  syncDetailSummaryPanel();
  filterDetailTranscript();
  syncSegmentPlaybackButtons();
  const tab = reading.querySelector(`#detail-tab-${name}`);
  if (tab) {
    if (focus) tab.focus();
    if (typeof MurlexMotion !== "undefined" && MurlexMotion.enter) MurlexMotion.enter(reading.querySelector(`#detail-panel-${name}`), "sibling");
  }
  return true;
}

function setDetailLayoutMode(mode) {
  const view = document.getElementById("detail-view");
  if (!view) return;
  view.classList.toggle("is-summary-mode", mode === "summary");
  view.classList.toggle("is-transcript-mode", mode !== "summary");
}

function filterDetailTranscript() {
  const detail = uiData.detail;
  const reading = document.querySelector("#detail-view .detail-reading");
  if (!reading) return;
  const query = String(detail.transcriptSearch ?? "").trim().toLocaleLowerCase(MurlexI18n.localeTag(locale));
  const body = reading.querySelector(".detail-transcript-body");
  let count = 0;
  const matches = [];
  if (body && body.classList.contains("is-fulltext")) {
    const text = body.textContent.toLocaleLowerCase(MurlexI18n.localeTag(locale));
    count = query && text.includes(query) ? 1 : 0;
  } else if (body) {
    for (const row of body.querySelectorAll(".transcript-segment")) {
      const text = (row.querySelector(".segment-text")?.textContent || row.querySelector(".segment-text-field")?.value || "").toLocaleLowerCase(MurlexI18n.localeTag(locale));
      const hit = Boolean(query) && text.includes(query);
      row.classList.toggle("is-search-match", hit);
      if (hit) {
        count += 1;
        matches.push(row);
      }
    }
  }
  detail.transcriptSearchCount = count;
  reading.querySelectorAll("[data-detail-search]").forEach((field) => {
    if (field.value !== String(detail.transcriptSearch ?? "")) field.value = String(detail.transcriptSearch ?? "");
    const box = field.closest(".detail-search");
    let badge = box && box.querySelector(".detail-search-count");
    if (query && box && !badge) {
      badge = document.createElement("span");
      badge.className = "detail-search-count";
      badge.setAttribute("aria-live", "polite");
      box.append(badge);
    }
    if (badge) {
      if (query) badge.textContent = String(count);
      else badge.remove();
    }
  });
  renderDetailSearchResults(reading, query, matches);
}

function renderDetailSearchResults(reading, query, matches) {
  const panel = reading.querySelector("#detail-panel-transcript");
  if (!panel) return;
  let results = panel.querySelector(".detail-search-results");
  if (!query || detailActiveTab !== "transcript") {
    if (results) results.hidden = true;
    return;
  }
  if (!results) {
    results = document.createElement("div");
    results.className = "detail-search-results";
    panel.prepend(results);
  }
  results.hidden = false;
  results.replaceChildren();
  const heading = document.createElement("h3");
  heading.textContent = `${t("搜索结果")} · ${matches.length}`;
  results.append(heading);
  const list = document.createElement("ul");
  for (const row of matches) {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.className = "detail-search-result";
    button.dataset.searchSegment = row.dataset.segmentId || "";
    button.dataset.start = row.dataset.start || "";
    const time = document.createElement("span");
    time.className = "detail-search-result-time";
    time.textContent = row.querySelector(".segment-time")?.textContent || "";
    const text = document.createElement("span");
    text.textContent = row.querySelector(".segment-text")?.textContent || "";
    button.append(time, text);
    item.append(button);
    list.append(item);
  }
  results.append(list);
}

function updateDetailNotesDraft() {
  const detail = uiData.detail;
  if (!detailNotesEditor) return;
  detail.notes = detailNotesEditor.getMarkdown();
  if (detail.notesSaveState !== "saving") {
    detail.notesSaveState = "dirty";
    const badge = document.querySelector("#detail-view .detail-tabbar .save-state");
    if (badge && detailActiveTab === "notes") badge.outerHTML = renderSaveState("dirty");
  }
}

// ---------------------------------------------------------------------------------------------
// Summary and notes editing in the detail

async function saveDetailSummary() {
  const detail = uiData.detail;
  const record = currentMeetingDetail;
  if (!record || detail.summarySaveState === "saving") return;
  const text = String(inlineSummaryEditor ? inlineSummaryEditor.getMarkdown() : detail.summaryDraft ?? "").trim();
  if (!text) {
    showToast(t("会议纪要不能为空。"), null, "error");
    return;
  }
  const bridge = detailBridge();
  if (!bridge) return;
  const meetingId = String(record.id);
  detail.summaryDraft = text;
  detail.summarySaveState = "saving";
  renderMeetingDetail();
  try {
    const saved = await bridge.summary.save({ meeting_id: meetingId, markdown: text, expected_markdown: detail.summaryEditBase ?? "" });
    scheduleLibraryTotals();
    if (!currentMeetingDetail || String(currentMeetingDetail.id) !== meetingId) return;
    const previous = record.summary && record.summary.data ? record.summary.data : {};
    const data = saved && typeof saved === "object" && typeof saved.markdown === "string" ? saved : { ...previous, markdown: text };
    currentMeetingDetail.summary = { data };
    detail.summaryEditBase = data.markdown;
    const still = String(inlineSummaryEditor ? inlineSummaryEditor.getMarkdown() : detail.summaryDraft ?? "").trim();
    detail.summary = { ...detailSummaryFrom(currentMeetingDetail) };
    if (still === data.markdown.trim()) {
      detail.summaryEditing = false;
      detail.summaryDraft = null;
      detail.summarySaveState = "saved";
    } else {
      detail.summarySaveState = "dirty";
    }
    renderMeetingDetail();
    showToast(t("已保存"), null, "success");
  } catch (error) {
    if (currentMeetingDetail && String(currentMeetingDetail.id) === meetingId && detail.summaryEditing) {
      detail.summarySaveState = "failed";
      renderMeetingDetail();
    }
    showToast(error, null, "error");
  }
}

function startDetailEdit(kind) {
  const detail = uiData.detail;
  if (kind === "summary") {
    if (!detailHasSummary(detail) || detail.summary.generating) return;
    detail.summaryEditing = true;
    detail.summaryEditBase = String(detail.summary.markdown ?? "");
    detail.summaryDraft = null;
    detail.summarySaveState = "saved";
  } else if (kind === "notes") {
    detail.notesBeforeEdit = String(detail.notes ?? "");
    detail.notesEditing = true;
    detail.notesSaveState = "saved";
  } else {
    startTranscriptEditing();
    return;
  }
  renderMeetingDetail();
}

function cancelDetailEdit(kind) {
  const detail = uiData.detail;
  if (kind === "summary") {
    detail.summaryEditing = false;
    detail.summaryDraft = null;
    detail.summarySaveState = "saved";
  } else if (kind === "notes") {
    detail.notes = detail.notesBeforeEdit ?? detail.notes;
    detail.notesEditing = false;
    detail.notesSaveState = "saved";
  } else {
    cancelTranscriptEditing();
    return;
  }
  renderMeetingDetail();
}

async function saveDetailNotes() {
  const detail = uiData.detail;
  const record = currentMeetingDetail;
  if (!record || detail.notesSaveState === "saving" || typeof window.persistNotes !== "function") return;
  const meetingId = String(record.id);
  const text = detailNotesEditor ? detailNotesEditor.getMarkdown() : String(detail.notes ?? "");
  detail.notesSaveState = "saving";
  renderMeetingDetail();
  try {
    await window.persistNotes(meetingId, text, detail.notesBeforeEdit ?? "");
    if (!currentMeetingDetail || String(currentMeetingDetail.id) !== meetingId) return;
    detail.notesBeforeEdit = text;
    currentMeetingDetail.notes = text;
    const now = detailNotesEditor ? detailNotesEditor.getMarkdown() : text;
    if (now !== text) {
      detail.notesSaveState = "dirty";
    } else {
      detail.notesEditing = false;
      detail.notesSaveState = "saved";
    }
    renderMeetingDetail();
  } catch (error) {
    if (currentMeetingDetail && String(currentMeetingDetail.id) === meetingId) {
      detail.notesSaveState = "failed";
      renderMeetingDetail();
    }
    if (isNotesConflictError(error)) {
      // The service words its refusal in Chinese; the page shows its own text for it.
      showToast(t("电脑笔记已更新，请重新核对。"), null, "error");
      openDetailNotesConflict(meetingId, text);
    } else {
      showToast(error, null, "error");
    }
  }
}

// The stored notes changed since editing began: show them and let the user keep the typed notes.
function openDetailNotesConflict(meetingId, draft) {
  const stillEditing = () => Boolean(currentMeetingDetail && String(currentMeetingDetail.id) === meetingId && uiData.detail.notesEditing);
  confirmDesktopNoteConflict(meetingId, draft, stillEditing, () => {
    const detail = uiData.detail;
    detail.notesBeforeEdit = draft;
    detail.notes = draft;
    currentMeetingDetail.notes = draft;
    const now = detailNotesEditor ? detailNotesEditor.getMarkdown() : draft;
    if (now !== draft) {
      detail.notesSaveState = "dirty";
    } else {
      detail.notesEditing = false;
      detail.notesSaveState = "saved";
    }
    renderMeetingDetail();
    showToast(t("已保存"), null, "success");
  }).catch((error) => showToast(error, null, "error"));
}

async function copyDetailSummary() {
  const markdown = String(uiData.detail.summary?.markdown ?? "");
  if (!markdown.trim()) return;
  const text = glossaryUI.copy(markdown);
  const bridge = detailBridge();
  try {
    if (bridge && bridge.share && typeof bridge.share.copyText === "function") await bridge.share.copyText({ text });
    else await navigator.clipboard.writeText(text);
    showToast(t("已复制到剪贴板"), null, "success");
  } catch (error) {
    showToast(error, null, "error");
  }
}

// ---------------------------------------------------------------------------------------------
// Segment context menu

let segmentContextMenu = null;

function closeSegmentContextMenu() {
  const menu = segmentContextMenu;
  if (!menu) return;
  segmentContextMenu = null;
  const returnFocus = menu.__returnFocus;
  if (typeof MurlexMotion !== "undefined" && MurlexMotion.leave) {
    Promise.resolve(MurlexMotion.leave(menu, "menu")).finally(() => menu.remove());
  } else {
    menu.remove();
  }
  if (returnFocus && returnFocus.isConnected) returnFocus.focus({ preventScroll: true });
}

function openSegmentContextMenu(meetingId, segmentId, x, y, info = segmentInfoFor(meetingId, segmentId)) {
  closeMeetingPopovers();
  closeSegmentContextMenu();
  followPlaybackTranscript = false;
  const showingOriginal = uiData.detail.hasRefined && uiData.detail.transcriptVersion === "original";
  const items = [["note", t("添加到笔记")]];
  if (!showingOriginal) items.push(["profile", t("添加到声纹")], ["speaker", t("指定说话人")]);
  const row = Array.from(document.querySelectorAll("#detail-view .transcript-segment")).find((node) => node.dataset.segmentId === String(segmentId));
  const speakerButton = row && row.querySelector("[data-speaker-menu]");
  if (speakerButton) items.push(["speaker-menu", `${t("说话人")} · ${speakerButton.textContent.trim()}`]);
  if (correctionsAvailable(meetingId)) items.push(["replace", t("替换此词…")]);
  const menu = document.createElement("div");
  menu.className = "ui-menu segment-context-menu";
  menu.setAttribute("role", "menu");
  menu.dataset.meetingId = String(meetingId);
  menu.dataset.segmentId = String(segmentId);
  for (const [action, label] of items) {
    const item = document.createElement("button");
    item.type = "button";
    item.className = "ui-menu-item";
    item.setAttribute("role", "menuitem");
    item.dataset.segmentMenu = action;
    item.textContent = label;
    menu.append(item);
  }
  menu.__returnFocus = document.activeElement;
  menu.__info = info;
  menu.__seed = selectedTextInside(row);
  document.body.append(menu);
  const reference = { left: x, right: x, top: y, bottom: y, width: 0, height: 0 };
  if (typeof positionFloating === "function") positionFloating(menu, reference, ["bottom-start", "top-start", "bottom-end", "top-end"]);
  else Object.assign(menu.style, { position: "fixed", left: `${x}px`, top: `${y}px` });
  segmentContextMenu = menu;
  menu.querySelector("button")?.focus();
}

function runSegmentMenuAction(action, menu) {
  const meetingId = menu.dataset.meetingId;
  const segmentId = menu.dataset.segmentId;
  closeSegmentContextMenu();
  if (action === "note") addSegmentToNotes(meetingId, segmentId);
  else if (action === "profile") openSegmentProfilePanel(meetingId, segmentId);
  else if (action === "speaker") openSegmentSpeakerPicker(meetingId, segmentId);
  else if (action === "speaker-menu") {
    const row = Array.from(document.querySelectorAll("#detail-view .transcript-segment")).find((node) => node.dataset.segmentId === segmentId);
    row?.querySelector("[data-speaker-menu]")?.click();
  } else if (action === "replace") openCorrection(menu.__seed || "", false, "transcript");
}

// The text selected inside a transcript row (the seed of find and replace), else empty.
function selectedTextInside(row) {
  const selection = window.getSelection ? window.getSelection() : null;
  if (!row || !selection || selection.isCollapsed || !selection.rangeCount) return "";
  const range = selection.getRangeAt(0);
  if (!row.contains(range.startContainer) || !row.contains(range.endContainer)) return "";
  return String(selection).trim();
}

function addSegmentToNotes(meetingId, segmentId) {
  const info = segmentInfoFor(meetingId, segmentId);
  if (!info) {
    showToast(t("字幕文本不可用"), null, "error");
    return;
  }
  if (appendTextToActiveNotes(info.text, meetingId) !== false) showToast(t("已添加到笔记"), null, "success");
}

// ---------------------------------------------------------------------------------------------
// Translation and refinement menus of the tab bar

// Below the toggle's end edge, or above it when the window has no room below.
function placeTabbarMenu(menu, toggle) {
  const box = toggle.getBoundingClientRect();
  menu.style.position = "fixed";
  const width = menu.offsetWidth || 0;
  const height = menu.offsetHeight || 0;
  const below = box.bottom + 4 + height <= window.innerHeight - 8;
  menu.style.top = `${below ? box.bottom + 4 : Math.max(8, box.top - 4 - height)}px`;
  menu.style.left = `${Math.max(8, Math.min(box.right - width, window.innerWidth - width - 8))}px`;
}

function closeTranslateLists() {
  document.querySelectorAll("#detail-view .detail-translate-list").forEach((list) => { list.hidden = true; });
  document.querySelectorAll("#detail-view [data-detail-translate-toggle]").forEach((toggle) => toggle.setAttribute("aria-expanded", "false"));
}

function closeRefineMenus(except = null) {
  document.querySelectorAll("#detail-view .detail-refine-menu").forEach((menu) => {
    if (menu === except) return;
    menu.hidden = true;
    menu.querySelectorAll(".ui-select-list:not([hidden])").forEach((list) => closeFloatingSelect(list));
    menu.closest(".detail-refine")?.querySelector("[data-detail-refine-toggle]")?.setAttribute("aria-expanded", "false");
  });
}

// Escape closes the open translation list or refinement menu and gives the focus back to its
// toggle. An open select list inside the refinement menu is closed first, by the page's own
// Escape; a dialog over the detail takes the key itself.
function onTabbarMenuEscape(event) {
  if (event.key !== "Escape" || event.isComposing || event.defaultPrevented) return;
  if (document.querySelector("#settings-modal:not([hidden]), #mobile-dialog:not([hidden])")) return;
  const refine = document.querySelector("#detail-view .detail-refine-menu:not([hidden])");
  const list = document.querySelector("#detail-view .detail-translate-list:not([hidden])");
  const menu = refine || list;
  if (!menu) return;
  if (refine && refine.querySelector(".ui-select-list:not([hidden])")) return;
  const toggle = refine
    ? refine.closest(".detail-refine")?.querySelector("[data-detail-refine-toggle]")
    : list.closest(".detail-translate")?.querySelector("[data-detail-translate-toggle]");
  event.preventDefault();
  event.stopPropagation();
  if (refine) closeRefineMenus(); else closeTranslateLists();
  if (toggle && toggle.isConnected && !toggle.disabled) toggle.focus({ preventScroll: true });
}

function toggleTranslateList(toggle) {
  const list = toggle.closest(".detail-translate")?.querySelector(".detail-translate-list");
  if (!list || toggle.disabled) return;
  const opening = list.hidden;
  closeRefineMenus();
  closeTranslateLists();
  if (!opening) return;
  list.hidden = false;
  toggle.setAttribute("aria-expanded", "true");
  placeTabbarMenu(list, toggle);
}

function chooseTranslationLanguage(option) {
  const language = option.dataset.detailTranslate;
  closeTranslateLists();
  if (!language || option.disabled || !currentMeetingDetail) return;
  translateLatestTranscript(language, currentMeetingDetail);
}

function toggleRefineMenu(toggle) {
  const menu = toggle.closest(".detail-refine")?.querySelector(".detail-refine-menu");
  if (!menu) return;
  const opening = menu.hidden;
  closeRefineMenus(menu);
  if (!opening) {
    closeRefineMenus();
    return;
  }
  closeTranslateLists();
  const field = menu.querySelector("input[name='refine-speakers']");
  const count = currentMeetingDetail ? Number(currentMeetingDetail.num_speakers) : NaN;
  if (field) field.value = Number.isInteger(count) && count > 0 ? String(count) : "";
  menu.hidden = false;
  toggle.setAttribute("aria-expanded", "true");
  placeTabbarMenu(menu, toggle);
}

function toggleRefineSelect(toggle) {
  const list = toggle.closest(".ui-select")?.querySelector(".ui-select-list");
  if (!list || toggle.disabled) return;
  const opening = list.hidden;
  toggle.closest(".detail-refine-menu").querySelectorAll(".ui-select-list:not([hidden])").forEach((other) => closeFloatingSelect(other));
  if (!opening) return;
  list.hidden = false;
  toggle.setAttribute("aria-expanded", "true");
  fitFlowSelectOptions(list, toggle);
}

// A choice in the refinement menu: the meeting language (which decides the models offered) or
// the recognition model (which then counts as the user's own choice).
function chooseRefineOption(choice) {
  const menu = choice.closest(".detail-refine-menu");
  const list = choice.closest(".ui-select-list");
  if (list) closeFloatingSelect(list);
  const detail = uiData.detail;
  const value = choice.dataset.value;
  if (choice.dataset.flowSelectChoice === "refine-language") {
    detail.language = value || "auto";
    detail.refinedModelOptions = refineModelRows(detail.language);
    const offered = detail.refinedModelOptions.some((option) => option && option.value === detail.refinedModelId);
    if (!offered) {
      detail.refinedModelId = defaultRefinedModelId(detail.language);
      detail.refinedModelPinned = false;
    }
    choice.closest(".ui-select").outerHTML = desktopSelect("refine-language", detail.language, MurlexI18n.languageOptions(locale, t, true));
  } else if (choice.dataset.flowSelectChoice === "refine-model") {
    detail.refinedModelId = value;
    detail.refinedModelPinned = true;
  } else {
    return;
  }
  const slot = menu && menu.querySelector(".refine-model-slot");
  if (slot) slot.innerHTML = renderRefineModelRow(detail);
}

function startRefinementFromMenu(button) {
  const menu = button.closest(".detail-refine-menu");
  const field = menu && menu.querySelector("input[name='refine-speakers']");
  const text = field ? field.value.trim() : "";
  const count = /^\d+$/.test(text) ? Number(text) : NaN;
  closeRefineMenus();
  refineWithSelectedModel(Number.isInteger(count) && count > 0 ? count : null);
}

// ---------------------------------------------------------------------------------------------
// Events

function detailMeetingId() {
  return currentMeetingDetail ? String(currentMeetingDetail.id) : "";
}

function onDetailClick(event) {
  const target = event.target;
  if (!target || !target.closest) return;
  const menuItem = target.closest(".segment-context-menu [data-segment-menu]");
  if (menuItem) {
    runSegmentMenuAction(menuItem.dataset.segmentMenu, menuItem.closest(".segment-context-menu"));
    return;
  }
  const mini = target.closest("#mini-playback [data-mini-playback]");
  if (mini) {
    if (mini.dataset.miniPlayback === "close") closeMiniPlayback();
    else togglePlayback();
    renderMiniPlayback();
    return;
  }
  const view = target.closest("#detail-view");
  if (!view) return;
  const player = target.closest("[data-player]");
  if (player) {
    const action = player.dataset.player;
    if (action === "play") togglePlayback();
    else if (action === "back") skipPlayback(-SKIP_SECONDS);
    else if (action === "forward") skipPlayback(SKIP_SECONDS);
    else if (action === "mute") { settlePlayerPriming(); playerAudio.muted = !playerAudio.muted; renderPlayerControls(); }
    else if (action === "captions") togglePlaybackCaption();
    else if (action === "fullscreen") toggleDetailFullscreen();
    return;
  }
  if (target.closest("[data-detail-back]")) { showView("home"); return; }
  const exportButton = target.closest("[data-detail-export]");
  if (exportButton) {
    if (currentMeetingDetail) openMeetingExport(currentMeetingDetail, { anchor: exportButton, fromSummary: detailActiveTab === "summary" }).catch((error) => showToast(error, null, "error"));
    return;
  }
  const shareButton = target.closest("[data-detail-share]");
  if (shareButton) {
    if (currentMeetingDetail) openMeetingShare(currentMeetingDetail, { anchor: shareButton }).catch((error) => showToast(error, null, "error"));
    return;
  }
  const result = target.closest("[data-search-segment]");
  if (result) {
    const row = Array.from(view.querySelectorAll(".detail-transcript-body .transcript-segment")).find((node) => node.dataset.segmentId === result.dataset.searchSegment);
    if (row) row.scrollIntoView({ block: "center", behavior: prefersReducedMotion() ? "auto" : "smooth" });
    if (result.dataset.start !== "") seekPlayerTo(Number(result.dataset.start));
    return;
  }
  const translateToggle = target.closest("[data-detail-translate-toggle]");
  if (translateToggle) { toggleTranslateList(translateToggle); return; }
  const translateOption = target.closest("[data-detail-translate]");
  if (translateOption) { chooseTranslationLanguage(translateOption); return; }
  const refineToggle = target.closest("[data-detail-refine-toggle]");
  if (refineToggle) { toggleRefineMenu(refineToggle); return; }
  const refineSelect = target.closest(".detail-refine-menu [data-flow-select-toggle]");
  if (refineSelect) { toggleRefineSelect(refineSelect); return; }
  const refineChoice = target.closest(".detail-refine-menu [data-flow-select-choice]");
  if (refineChoice) { chooseRefineOption(refineChoice); return; }
  const refineStart = target.closest("[data-detail-refine-start]");
  if (refineStart) { startRefinementFromMenu(refineStart); return; }
  const tab = target.closest("[data-detail-document]");
  if (tab) { switchDetailDocument(tab.dataset.detailDocument, { focus: tab.getAttribute("role") === "tab" }); return; }
  const version = target.closest("[data-transcript-version]");
  if (version && !version.disabled) {
    if (uiData.detail.transcriptEditing) return;
    uiData.detail.transcriptVersion = version.dataset.transcriptVersion;
    renderMeetingDetail();
    syncPlaybackTranscript();
    return;
  }
  const clearFilter = target.closest("[data-clear-speaker-filter]");
  if (clearFilter) {
    const speaker = uiData.detail.transcriptSpeaker;
    uiData.detail.transcriptSpeaker = "";
    renderMeetingDetail();
    Array.from(view.querySelectorAll("[data-speaker-menu]")).find((node) => node.dataset.speakerMenu === speaker)?.focus();
    return;
  }
  const edit = target.closest("[data-detail-edit]");
  if (edit && !edit.disabled) { startDetailEdit(edit.dataset.detailEdit); return; }
  const cancel = target.closest("[data-detail-cancel]");
  if (cancel && !cancel.disabled) { cancelDetailEdit(cancel.dataset.detailCancel); return; }
  const save = target.closest("[data-detail-save]");
  if (save && !save.disabled) {
    const kind = save.dataset.detailSave;
    if (kind === "summary") saveDetailSummary();
    else if (kind === "notes") saveDetailNotes();
    else saveTranscriptEdits();
    return;
  }
  if (target.closest("[data-summary-copy]")) { copyDetailSummary(); return; }
  if (target.closest("[data-summary-open-models]")) { openModal("models"); return; }
  if (target.closest("[data-summary-generate]")) { generateMeetingSummary(detailMeetingId()); return; }
  const tool = target.closest(".segment-tool[data-segment-action]");
  if (tool) {
    const segmentId = tool.dataset.segmentId;
    const action = tool.dataset.segmentAction;
    if (action === "play") playTranscriptSegment(detailMeetingId(), segmentId);
    else if (action === "note") addSegmentToNotes(detailMeetingId(), segmentId);
    else if (action === "highlight") addSubtitleHighlight(segmentInfoFor(detailMeetingId(), segmentId), detailMeetingId());
    else if (action === "translate") openSegmentTranslation(detailMeetingId(), segmentId, tool);
    else if (action === "speaker") { followPlaybackTranscript = false; openSegmentSpeakerPicker(detailMeetingId(), segmentId, tool); }
    else if (action === "profile") openSegmentProfilePanel(detailMeetingId(), segmentId, tool);
    else if (action === "more") {
      const box = tool.getBoundingClientRect();
      openSegmentContextMenu(detailMeetingId(), segmentId, box.left, box.bottom);
    }
    return;
  }
  // A press on a row's time and speaker area seeks to the row (not on the speaker menu or tools).
  const meta = target.closest(".detail-transcript-body .transcript-segment .segment-meta");
  if (meta && !target.closest("[data-speaker-menu], .segment-speaker-trigger, .segment-tools, button")) {
    const row = meta.closest(".transcript-segment");
    if (row.dataset.start !== undefined) seekPlayerTo(Number(row.dataset.start));
  }
}

function onDetailContextMenu(event) {
  const row = event.target.closest && event.target.closest("#detail-view .detail-transcript-body .transcript-segment[data-segment-id]");
  if (!row || event.target.closest("[data-speaker-menu], .segment-speaker-trigger")) return;
  event.preventDefault();
  openSegmentContextMenu(detailMeetingId(), row.dataset.segmentId, event.clientX, event.clientY);
}

function moveFocusInList(items, current, key) {
  if (!items.length) return null;
  const index = items.indexOf(current);
  if (key === "Home") return items[0];
  if (key === "End") return items[items.length - 1];
  const step = key === "ArrowLeft" || key === "ArrowUp" ? -1 : 1;
  return items[(index + step + items.length) % items.length];
}

function onDetailKeydown(event) {
  const target = event.target;
  if (!target || !target.closest) return;
  if (segmentContextMenu && segmentContextMenu.contains(target)) {
    if (event.key === "Escape") { event.preventDefault(); closeSegmentContextMenu(); return; }
    if (["ArrowUp", "ArrowDown", "Home", "End"].includes(event.key)) {
      event.preventDefault();
      const items = Array.from(segmentContextMenu.querySelectorAll("[data-segment-menu]"));
      moveFocusInList(items, target, event.key)?.focus();
    }
    return;
  }
  const tab = target.closest("#detail-view [role='tab'][data-detail-document]");
  if (tab && ["ArrowLeft", "ArrowUp", "ArrowRight", "ArrowDown", "Home", "End"].includes(event.key)) {
    event.preventDefault();
    const tabs = Array.from(tab.closest("[role='tablist']").querySelectorAll("[role='tab']"));
    const next = moveFocusInList(tabs, tab, event.key);
    if (next) switchDetailDocument(next.dataset.detailDocument, { focus: true });
    return;
  }
  const bar = target.closest("#mini-playback .mini-playback-bar");
  if (bar && (event.key === "ArrowLeft" || event.key === "ArrowRight")) {
    event.preventDefault();
    seekPlayerTo((Number(playerAudio.currentTime) || 0) + (event.key === "ArrowLeft" ? -5 : 5));
    renderMiniPlayback();
  }
}

function onDetailInput(event) {
  const target = event.target;
  if (!target || !target.matches) return;
  if (target.matches("#detail-view [data-detail-search]")) {
    uiData.detail.transcriptSearch = target.value;
    filterDetailTranscript();
  } else if (target.matches("#detail-view .player-slider")) {
    clearSegmentPlayback(false);
    followPlaybackTranscript = true;
    seekPlayerTo(Number(target.value));
  }
}

function onDetailChange(event) {
  const target = event.target;
  if (!target || !target.matches) return;
  if (target.matches("#detail-view .player-speed")) {
    const speed = Number(target.value);
    if (PLAYBACK_SPEEDS.includes(speed)) playerAudio.playbackRate = speed;
  }
}

let miniDragging = false;

function onDetailPointerDown(event) {
  if (segmentContextMenu && !segmentContextMenu.contains(event.target)) closeSegmentContextMenu();
  // A press outside the tab bar's menus closes them (a floating select list of the refinement menu
  // counts as inside).
  if (event.target.closest && !event.target.closest(".detail-translate, .detail-refine")) {
    closeTranslateLists();
    closeRefineMenus();
  }
  const bar = event.target.closest && event.target.closest("#mini-playback .mini-playback-bar");
  if (!bar) return;
  miniDragging = true;
  seekMiniPlayback(event, bar);
}

function onDetailPointerMove(event) {
  if (!miniDragging) return;
  const bar = document.querySelector("#mini-playback .mini-playback-bar");
  if (bar) seekMiniPlayback(event, bar);
}

function onDetailDoubleClick(event) {
  const mini = event.target.closest && event.target.closest("#mini-playback");
  if (!mini || event.target.closest("button")) return;
  showView("detail");
}

function onMobileCollaboration(payload) {
  const record = currentMeetingDetail;
  if (!record || !payload || String(payload.meeting_id) !== String(record.id) || uiData.detail.notesEditing) return;
  const notes = String(payload.notes ?? "");
  record.notes = notes;
  uiData.detail.notes = notes;
  if (activeView === "detail" && detailActiveTab === "notes") renderMeetingDetail();
}

function installDetailListeners() {
  document.addEventListener("click", onDetailClick);
  document.addEventListener("contextmenu", onDetailContextMenu);
  document.addEventListener("keydown", onDetailKeydown);
  document.addEventListener("keydown", onTabbarMenuEscape, true);
  document.addEventListener("input", onDetailInput);
  document.addEventListener("change", onDetailChange);
  document.addEventListener("pointerdown", onDetailPointerDown);
  document.addEventListener("pointermove", onDetailPointerMove);
  document.addEventListener("pointerup", () => { miniDragging = false; });
  document.addEventListener("pointercancel", () => { miniDragging = false; });
  document.addEventListener("dblclick", onDetailDoubleClick);
  document.addEventListener("fullscreenchange", renderPlayerControls);
  installPlayerListeners();
  ensureDetailChrome();
  renderDetailHeader();
}

document.addEventListener("DOMContentLoaded", () => {
  installDetailListeners();
  if (typeof shellEventHandlers === "object") {
    shellEventHandlers["floating-caption.closed"]?.push(onFloatingCaptionClosed);
    shellEventHandlers["mobile.collaboration"]?.push(onMobileCollaboration);
  }
  window.addEventListener("murlex:language-changed", () => {
    renderDetailHeader();
    renderMiniPlayback();
    syncSegmentPlaybackButtons();
  });
});
