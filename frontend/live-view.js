// The live recording view: header with title, badge and timer; the live transcript fed by the
// service's transcript events (one provisional line per track, committed rows in start order, at
// most 500 rows); the control bar (floating caption, translation, recognition model, pause,
// highlight, end); the notes panel with the live notes editor; and the meeting's life on this page
// from activation to the detail view.
(() => {
  const MAX_LIVE_SEGMENTS = 500;
  const FOLLOW_SLACK_PX = 32;
  const CAPTION_SETTLE_MS = 200;
  const PHONE_RECORDING_TAG = "手机录音";
  const PHONE_MIC_TAG = "手机麦克风";
  const NOTES_CONFLICT_TEXT = "电脑笔记已更新"; // i18n-exempt: matched inside the service's conflict text

  const live = {
    config: { language: "auto", target_language: null, refined_model_id: null },
    rows: new Map(),       // segment id -> row element, insertion order
    segments: new Map(),   // segment id -> {revision, text, start_ms, end_ms, track, speaker, speaker_name}
    drafts: new Map(),     // track key -> draft row element
    latestId: null,
    follow: true,
    translationAllowed: false,
    captionMode: null,
    captionLocale: null,
    finish: null,
    stopping: null,        // the end under way, {meetingId, run}: every End asked meanwhile joins it
    lastEnd: null,         // the last end asked for here, {meetingId, run}, until the next meeting
    waitingForPhone: null,
    interrupted: null,     // the meeting the service ended by itself (its capture failed)
    pausing: false,
    ending: false,
    meeting: null,
    payload: null,
    captionCard: null,
    diskCard: null,
  };

  const bridge = () => (typeof window.murlex === "object" && window.murlex !== null ? window.murlex : null);
  const client = () => window.murlexClient || null;
  const view = () => document.getElementById("live-view");
  const $ = (selector) => view()?.querySelector(selector) || null;
  const liveMeetingId = () => {
    const id = client()?.liveMeetingId();
    return id == null ? null : String(id);
  };
  const isLiveEvent = (payload) => meetingActive && payload && payload.meeting_id != null && String(payload.meeting_id) === liveMeetingId();
  const tagsOf = (meeting) => (meeting && Array.isArray(meeting.tags) ? meeting.tags : []);

  // ---------------------------------------------------------------------------------------------
  // Layout

  function buildLiveView() {
    const section = view();
    if (!section || section.querySelector(".live-header")) return;
    const transcript = section.querySelector(".live-transcript") || document.createElement("div");
    transcript.className = "live-transcript";
    transcript.setAttribute("role", "log");
    transcript.tabIndex = -1;
    transcript.replaceChildren();
    // With the control service the list marks the transcript as the live one, so the shell never
    // fills it with sample rows (without it the page is a demo and shows them).
    const rows = document.createElement("div");
    rows.className = "live-rows";
    if (bridge()) rows.dataset.liveSegment = "list";
    transcript.append(rows);
    section.innerHTML = `
      <header class="live-header">
        <h1 class="live-title"></h1>
        <span class="live-badge" data-state="recording"></span>
        <span class="live-timer" translate="no">00:00:00</span>
        <span class="live-level" aria-hidden="true"><span class="live-level-fill"></span></span>
        <span class="live-save-badge"></span>
        <button type="button" class="text-button live-info-toggle" aria-expanded="false"></button>
        <div class="live-info-panel" hidden></div>
      </header>
      <div class="live-body">
        <section class="live-notes" data-live-notes>
          <div class="live-notes-header" data-live-notes-header><h2 class="live-notes-title"></h2></div>
          <div class="live-notes-editor"><div class="ai-suggestion" data-ai-suggestion-host></div></div>
        </section>
        <section class="live-transcript-panel">
          <div class="live-panel-head"><button type="button" class="live-transcript-toggle" aria-expanded="true"></button></div>
          <div class="live-transcript-slot"></div>
          <button type="button" class="secondary live-back-latest" hidden></button>
        </section>
      </div>
      <footer class="live-controls">
        <button type="button" class="secondary floating-caption-toggle live-caption-control"></button>
        <div class="live-translation"><button type="button" class="secondary translation-toggle" aria-haspopup="listbox" aria-expanded="false"></button>
          <div class="live-menu live-translation-list" role="listbox" hidden></div></div>
        <div class="live-model" hidden><button type="button" class="secondary live-model-toggle" aria-haspopup="listbox" aria-expanded="false"></button>
          <div class="live-menu live-model-list" role="listbox" hidden></div></div>
        <button type="button" class="pause-button" data-paused="false"></button>
        <button type="button" class="mark-button"></button>
        <button type="button" class="end-button"></button>
      </footer>`;
    section.querySelector(".live-transcript-slot").replaceWith(transcript);
    mountLiveNotesEditor();
    renderLiveTexts();
  }

  // The notes the user writes while recording: the shared notes editor (rich text or Markdown
  // source, images, timed highlights at the timer's position). Every change is saved with the
  // meeting; a change by the user (not text added by code) also tells the AI assistant that the
  // user is typing.
  function mountLiveNotesEditor() {
    const root = $(".live-notes-editor");
    if (!root || liveNotesEditor) return;
    liveNotesEditor = createNotesEditor(root, {
      ariaLabel: "我的笔记",
      onInput: (change) => handleLiveNotesChange({ byUser: !(change && change.programmatic) }),
      getMeetingId: () => liveMeetingId(),
      getHighlightTime: () => liveElapsedSeconds() * 1000,
    });
  }

  // Loads notes into the live editor. Rich text cannot hold every Markdown text: when the editor
  // does not give back exactly the text, it switches to the Markdown source so nothing is lost.
  function setLiveNotesMarkdown(text) {
    const markdown = String(text ?? "");
    if (!liveNotesEditor) return;
    liveNotesEditor.setMarkdown(markdown);
    if (liveNotesEditor.getMarkdown() !== markdown) {
      liveNotesEditor.setMode("markdown");
      liveNotesEditor.setMarkdown(markdown);
    }
  }

  // The save badge of the live header: "saved", "dirty", "saving" or "failed".
  function setLiveNotesSaveState(state) {
    const badge = $(".live-save-badge");
    if (!badge) return;
    badge.innerHTML = renderSaveState(state);
    badge.dataset.saveState = badge.firstElementChild ? badge.firstElementChild.dataset.saveState : "saved";
  }

  function renderLiveTexts() {
    const set = (selector, text) => { const element = $(selector); if (element) element.textContent = text; };
    set(".live-notes-title", t("我的笔记"));
    setLiveNotesSaveState($(".live-save-badge")?.dataset.saveState || "saved");
    set(".live-info-toggle", t("会议信息"));
    set(".live-transcript-toggle", t("实时字幕"));
    set(".live-back-latest", t("回到最新"));
    set(".mark-button", t("标记重点"));
    renderPauseButton();
    renderEndMeetingButton();
    renderCaptionToggles();
    renderTranslationToggle();
    renderLiveModelControl();
  }

  function rowsElement() { return $(".live-rows"); }
  function transcriptElement() { return $(".live-transcript"); }

  // ---------------------------------------------------------------------------------------------
  // Rows

  // A row before refinement names its speaker by its track, as refinement will ("Local Speaker n"
  // for the microphone, "Remote Speaker n" for system audio) when the meeting records both.
  function unnamedSpeaker(segment) {
    const inputs = client()?.state.inputs || {};
    if (inputs.mic && inputs.system && segment.track === "mic") return t("本地说话人");
    if (inputs.mic && inputs.system && segment.track === "system") return t("远程说话人");
    return t("说话人");
  }

  function speakerOf(segment) {
    const id = String(segment.speaker ?? "");
    const name = segment.speaker_name ? String(segment.speaker_name) : "";
    const shown = name && typeof formatSpeakerName === "function" ? formatSpeakerName({ id, name }) : (name || id);
    const unnamed = unnamedSpeaker(segment);
    return { id, name: shown || unnamed, unnamedLabel: unnamed };
  }

  // Rows come from the shared renderer, which escapes every text it is given.
  function buildRow(segment, { draft = false, translation = null } = {}) {
    const holder = document.createElement("div");
    holder.innerHTML = renderTranscriptSegment({
      live: true,
      segmentId: draft ? "" : segment.segment_id,
      time: formatMeetingTime(segment.start_ms),
      startSeconds: Number(segment.start_ms) / 1000,
      endSeconds: Number(segment.end_ms) / 1000,
      // A draft names its speaker by its track, as the row it becomes will.
      speaker: draft ? { name: "", unnamedLabel: unnamedSpeaker(segment) } : speakerOf(segment),
      showSpeaker: !draft && Boolean(segment.speaker_name),
      text: segment.text,
      translation: live.translationAllowed ? translation : null,
      userEdited: Boolean(segment.user_edited),
    });
    const row = holder.firstElementChild;
    row.dataset.liveSegment = draft ? "draft" : String(segment.segment_id);
    row.dataset.track = trackKey(segment);
    row.dataset.startMs = String(Number(segment.start_ms) || 0);
    row.dataset.endMs = String(Number(segment.end_ms) || 0);
    if (draft) {
      row.classList.add("is-draft");
      row.querySelector(".segment-signals")?.remove();
    }
    if (translation) row.dataset.translation = translation;
    return row;
  }

  function trackKey(segment) { return segment && segment.track ? String(segment.track) : "mix"; }

  function atBottom() {
    const box = transcriptElement();
    return !box || box.scrollHeight - box.scrollTop - box.clientHeight <= FOLLOW_SLACK_PX;
  }

  function editingOpen() {
    return Boolean(document.querySelector(".speaker-picker:not([hidden]), .live-segment-edit:not([hidden]), .correction-panel:not([hidden])"));
  }

  function shouldFollow() { return !editingOpen() && (live.follow || atBottom()); }

  function scrollToEnd() {
    const box = transcriptElement();
    if (box) box.scrollTop = box.scrollHeight;
  }

  function setActiveRow(row) {
    rowsElement()?.querySelectorAll(".is-current").forEach((element) => { element.classList.remove("is-current"); element.removeAttribute("aria-current"); });
    if (row) { row.classList.add("is-current"); row.setAttribute("aria-current", "true"); }
  }

  function keepDraftsLast() {
    const list = rowsElement();
    for (const draft of live.drafts.values()) list.append(draft);
  }

  function onFinal(payload) {
    if (!isLiveEvent(payload) || payload.segment_id == null && payload.id == null) return;
    const id = String(payload.segment_id ?? payload.id);
    const segment = { ...payload, segment_id: id, revision: Number(payload.revision) || 0 };
    const known = live.segments.get(id);
    if (known && !(segment.revision > known.revision)) return;
    const follow = shouldFollow();
    const data = { revision: segment.revision, text: String(segment.text ?? ""), start_ms: Number(segment.start_ms) || 0, end_ms: Number(segment.end_ms) || 0,
      track: segment.track ?? null, speaker: segment.speaker ?? "", speaker_name: segment.speaker_name ?? "" };
    if (document.querySelector(`.live-segment-edit[data-segment-id="${CSS.escape(id)}"]:not([hidden])`)) {
      live.segments.set(id, data);
      return;
    }
    const previous = live.rows.get(id);
    const translation = segment.translation || previous?.dataset.translation || null;
    const row = buildRow(segment, { translation });
    live.latestId = id;
    if (live.captionMode === "live") sendCaption({ segmentId: id, text: data.text, isRefined: true, updateFinalized: true, clearCurrentIfMatch: true, locale: live.captionLocale });
    const list = rowsElement();
    const key = trackKey(segment);
    if (previous && previous.isConnected) {
      previous.replaceWith(row);
    } else {
      const later = Array.from(list.children).find((element) => element.dataset.liveSegment !== "draft" && Number(element.dataset.startMs) > data.start_ms);
      list.insertBefore(row, later || firstDraft() || null);
      if (follow && !live.drafts.has(key) && typeof MurlexMotion === "object" && MurlexMotion.enter) MurlexMotion.enter(row, "attention");
    }
    live.rows.delete(id);
    live.rows.set(id, row);
    live.segments.set(id, data);
    while (live.rows.size > MAX_LIVE_SEGMENTS) {
      const [oldest, element] = live.rows.entries().next().value;
      element.remove();
      live.rows.delete(oldest);
      live.segments.delete(oldest);
    }
    setActiveRow(row);
    const draft = live.drafts.get(key);
    if (draft && Number(draft.dataset.endMs) <= data.end_ms) {
      draft.remove();
      live.drafts.delete(key);
    }
    keepDraftsLast();
    if (follow) scrollToEnd();
  }

  // The transcript stops following the newest row; "Back to latest" brings it back.
  function stopLiveFollowing() {
    live.follow = false;
    const back = $(".live-back-latest");
    if (back) back.hidden = false;
  }

  function setTranscriptCollapsed(collapsed) {
    const panel = $(".live-transcript-panel");
    if (!panel) return;
    panel.classList.toggle("is-collapsed", collapsed);
    $(".live-transcript-toggle")?.setAttribute("aria-expanded", String(!collapsed));
    if (!collapsed && live.follow) scrollToEnd();
  }

  function expandLiveTranscript() {
    if ($(".live-transcript-panel")?.classList.contains("is-collapsed")) setTranscriptCollapsed(false);
  }

  // A timed highlight in the live notes: the row that starts at that time, centred.
  function seekLiveHighlight(milliseconds, block) {
    if (!view()?.contains(block)) return false;
    const row = Array.from(live.rows.values()).find((element) => Math.abs(Number(element.dataset.startMs) - milliseconds) <= 1);
    if (!row) return true;
    stopLiveFollowing();
    expandLiveTranscript();
    row.scrollIntoView({ block: "center" });
    return true;
  }

  // What the notes actions and the segment menu know of a live row.
  function liveSegmentInfoFor(meetingId, segmentId) {
    if (!meetingActive || meetingId == null || String(meetingId) !== liveMeetingId()) return null;
    const data = live.segments.get(String(segmentId));
    return data ? { text: data.text, start_ms: data.start_ms, speaker: data.speaker, speaker_name: data.speaker_name } : null;
  }

  // The rows the recording capsule shows: committed rows by segment id, drafts by their track.
  function desktopLiveCaptionRows() {
    const list = rowsElement();
    if (!list) return [];
    return Array.from(list.children).map((row) => {
      const draft = row.dataset.liveSegment === "draft";
      return {
        id: draft ? row.dataset.track || "" : row.dataset.liveSegment || "",
        time: row.querySelector(".segment-time")?.textContent || "",
        text: row.querySelector(".segment-text")?.textContent || "",
        translation: live.translationAllowed ? row.querySelector(".segment-translation-text")?.textContent || "" : "",
        draft,
      };
    });
  }

  // The end button is busy while an end runs or a phone is asked to stop.
  function desktopEndBusy() {
    return live.ending || Boolean(live.waitingForPhone);
  }

  function firstDraft() { return rowsElement()?.querySelector('[data-live-segment="draft"]') || null; }

  function onDraft(payload) {
    if (!isLiveEvent(payload)) return;
    const key = trackKey(payload);
    const existing = live.drafts.get(key);
    const text = String(payload.text ?? "");
    if (!text) {
      if (!existing) return;
      existing.remove();
      live.drafts.delete(key);
      if (live.latestId && live.rows.get(live.latestId)) setActiveRow(live.rows.get(live.latestId));
      return;
    }
    const follow = shouldFollow();
    let row = existing;
    if (row) {
      // In place: the node, its focus and its caret animation survive the dense drafts.
      const textNode = row.querySelector(".segment-text");
      if (textNode) textNode.textContent = text;
      const time = formatMeetingTime(payload.start_ms);
      const timeNode = row.querySelector(".segment-time");
      if (timeNode && timeNode.textContent !== time) timeNode.textContent = time;
      row.dataset.startMs = String(Number(payload.start_ms) || 0);
      row.dataset.endMs = String(Number(payload.end_ms) || 0);
    } else {
      row = buildRow({ ...payload, text }, { draft: true });
      live.drafts.set(key, row);
    }
    rowsElement().append(row);
    setActiveRow(row);
    if (follow) scrollToEnd();
  }

  function onRefined(payload) {
    if (!isLiveEvent(payload)) return;
    const id = String(payload.segment_id ?? payload.id ?? "");
    const known = live.segments.get(id);
    const row = live.rows.get(id);
    if (!known || !row || !(Number(payload.revision) > known.revision)) return;
    known.revision = Number(payload.revision);
    known.speaker = payload.speaker ?? known.speaker;
    known.speaker_name = payload.speaker_name ?? known.speaker_name;
    const fresh = buildRow({ ...known, segment_id: id }, { translation: row.dataset.translation || null });
    if (row.classList.contains("is-current")) fresh.classList.add("is-current");
    row.replaceWith(fresh);
    live.rows.set(id, fresh);
  }

  function setTranslationLine(id, translation) {
    const row = live.rows.get(id);
    if (!row) return;
    const known = live.segments.get(id);
    const fresh = buildRow({ ...known, segment_id: id }, { translation });
    for (const name of ["is-current"]) if (row.classList.contains(name)) fresh.classList.add(name);
    row.replaceWith(fresh);
    live.rows.set(id, fresh);
  }

  // Rows drawn before a language switch take the new language's labels (speakers, badges); a row
  // the user is editing keeps its editor.
  function relabelRows() {
    for (const [id, row] of live.rows) {
      if (document.querySelector(`.live-segment-edit[data-segment-id="${CSS.escape(id)}"]:not([hidden])`)) continue;
      setTranslationLine(id, row.dataset.translation || null);
    }
    for (const row of live.drafts.values()) {
      const label = row.querySelector(".segment-speaker");
      if (label) label.textContent = unnamedSpeaker({ track: row.dataset.track });
    }
  }

  function clearTranslationLines() {
    for (const [id, row] of live.rows) {
      if (!row.dataset.translation) continue;
      delete row.dataset.translation;
      setTranslationLine(id, null);
    }
  }

  function onTranslationReady(payload) {
    if (!isLiveEvent(payload)) return;
    const id = String(payload.segment_id ?? "");
    if (!live.rows.has(id)) return;
    const follow = shouldFollow();
    setTranslationLine(id, live.translationAllowed ? String(payload.translation ?? "") : null);
    if (live.captionMode === "live") sendCaption({ segmentId: id, translation: live.translationAllowed ? String(payload.translation ?? "") : null });
    if (follow) scrollToEnd();
  }

  async function onSettled(payload) {
    if (!isLiveEvent(payload) || !live.translationAllowed || !live.config.target_language) return;
    const id = String(payload.segment_id ?? payload.id ?? "");
    if (live.captionMode === "live") sendCaption({ segmentId: id, translationPending: true });
    const target = live.config.target_language;
    try {
      // The live view owns the live rows: the one request per settled segment goes from here.
      await translateSettledTranscriptSegment(payload, target);
    } catch (error) {
      presentToast(`${t("翻译失败")}: ${userFacingError(error)}`, null, "error");
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Timer, pause, badges

  function formatClock(total) {
    const h = Math.floor(total / 3600);
    const m = Math.floor((total % 3600) / 60);
    const s = total % 60;
    return [h, m, s].map((n) => String(n).padStart(2, "0")).join(":");
  }

  // The live clock: the recording time the service reported last (without pauses), plus the
  // time this page has seen pass since, while it runs. Ticks only redraw it: a tick that comes
  // late (a minimized window, a loaded machine) or never loses no time.
  const clock = { baseMs: 0, since: null, tick: undefined };
  const clockNow = () => performance.now();

  function liveElapsedMs() {
    return clock.baseMs + (clock.since == null ? 0 : Math.max(0, clockNow() - clock.since));
  }

  // The timer's whole seconds (the header, the capsule, highlights, the end's duration).
  function liveElapsedSeconds() {
    seconds = Math.floor(liveElapsedMs() / 1000);
    return seconds;
  }

  function showTimer() {
    const text = formatClock(liveElapsedSeconds());
    const element = $(".live-timer");
    if (element && element.textContent !== text) element.textContent = text;
    const mini = document.querySelector("#mini-meeting .mini-meeting-timer");
    if (mini && mini.textContent !== text) mini.textContent = text;
  }

  // Redraws on each new second while the clock runs.
  function scheduleTick() {
    clearTimeout(clock.tick);
    clock.tick = undefined;
    if (clock.since == null) return;
    clock.tick = setTimeout(() => { showTimer(); scheduleTick(); }, 1000 - (liveElapsedMs() % 1000));
  }

  // The service's report: `elapsedMs` recorded so far, running or not from now on.
  function setLiveClock(elapsedMs, running) {
    clock.baseMs = Math.max(0, Number(elapsedMs) || 0);
    clock.since = running ? clockNow() : null;
    showTimer();
    scheduleTick();
  }

  // Takes the recording time a meeting record or a pause reply reports, when it has one.
  function adoptReportedClock(record, running) {
    const reported = record && typeof record === "object" ? Number(record.elapsed_ms) : NaN;
    if (Number.isFinite(reported) && reported >= 0) setLiveClock(reported, running);
  }

  function startTimer() {
    if (clock.since == null) clock.since = clockNow();
    showTimer();
    scheduleTick();
  }

  function stopTimer() {
    clock.baseMs = liveElapsedMs();
    clock.since = null;
    clearTimeout(clock.tick);
    clock.tick = undefined;
  }

  // The window comes back from being minimized or hidden: the time is redrawn at once.
  document.addEventListener("visibilitychange", () => { if (meetingActive && !document.hidden) showTimer(); });

  // ---- phone capture ----
  // A phone keeps the time of its meeting: its count replaces the page's clock.
  function showPhoneClock(total) {
    setLiveClock(Math.max(0, Math.floor(Number(total) || 0)) * 1000, false);
  }
  // ---- end phone capture ----

  function meetingPaused() { return $(".pause-button")?.dataset.paused === "true"; }

  function setPaused(paused) {
    const button = $(".pause-button");
    if (button) button.dataset.paused = String(Boolean(paused));
    renderPauseButton();
  }

  function renderPauseButton() {
    const button = $(".pause-button");
    if (!button) return;
    const paused = button.dataset.paused === "true";
    const phoneOnly = live.meeting && tagsOf(live.meeting).includes(PHONE_RECORDING_TAG) && !tagsOf(live.meeting).includes(PHONE_MIC_TAG);
    button.textContent = phoneOnly ? t("请在手机上控制录音") : t(paused ? "继续" : "暂停");
    const label = t(paused ? "已暂停" : "录音中");
    const badge = $(".live-badge");
    if (badge) { badge.textContent = label; badge.dataset.state = paused ? "paused" : "recording"; }
    const mini = document.querySelector("#mini-meeting");
    if (mini) mini.dataset.paused = String(paused);
    const id = liveMeetingId();
    if (id && typeof uiData === "object" && Array.isArray(uiData.meetings)) {
      const item = uiData.meetings.find((meeting) => String(meeting.id) === id);
      if (item && item.status && (item.status.paused !== paused)) {
        item.status = { ...item.status, label, paused };
        renderMeetingList();
      }
    }
    scheduleDesktopPublish();
  }

  async function pauseCurrentRecording() {
    const button = $(".pause-button");
    const recorder = client();
    if (!button || button.disabled || !meetingActive || !recorder || live.pausing) return false;
    const before = meetingPaused();
    const next = !before;
    live.pausing = true;
    button.disabled = true;
    setPaused(next);
    if (next) stopTimer(); else startTimer();
    try {
      const answer = await recorder.pause(next);
      // The service's count of the recorded time replaces the page's (a phone keeps its own).
      const phone = tagsOf(recorder.state.meeting).includes(PHONE_RECORDING_TAG);
      if (meetingActive && !phone && meetingPaused() === next) adoptReportedClock(answer, !next);
      return true;
    } catch (error) {
      setPaused(before);
      if (before) stopTimer(); else startTimer();
      showToast(error, null, "error");
      return false;
    } finally {
      live.pausing = false;
      button.disabled = false;
    }
  }

  function renderEndMeetingButton() {
    const button = $(".end-button");
    if (!button) return;
    const busy = live.ending || Boolean(live.waitingForPhone);
    button.classList.toggle("is-pending", busy);
    button.setAttribute("aria-busy", String(busy));
    if (busy) {
      button.innerHTML = '<span class="button-spinner" aria-hidden="true"></span><span></span>';
      button.lastElementChild.textContent = t("正在结束会议…");
    } else {
      button.textContent = t("结束会议");
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Activation and finish

  function activateMeeting(meeting, payload) {
    buildLiveView();
    const record = meeting && typeof meeting === "object" ? meeting : {};
    const form = payload && typeof payload === "object" ? payload : {};
    if (typeof resetLiveSpeakerPalette === "function" && (typeof liveSpeakerPaletteMeetingId === "undefined" || liveSpeakerPaletteMeetingId !== record.id)) {
      resetLiveSpeakerPalette(record.id, record.speakers || []);
    }
    scheduleLiveCorrectionRefresh();
    desktopSavedMeeting = null;
    desktopSaveError = "";
    live.meeting = record;
    live.payload = form;
    live.ending = false;
    live.lastEnd = null;
    live.waitingForPhone = null;
    for (const selector of [".pause-button", ".end-button"]) { const b = $(selector); if (b) b.disabled = false; }
    renderEndMeetingButton();
    transcriptElement()?.classList.remove("is-finishing");
    const title = record.title || form.title || "";
    if (live.captionCard && live.captionCard.dataset.meetingId !== String(record.id)) dismissCaptionCard();
    dismissDiskFull();
    document.querySelector("#task-cards .live-interrupted")?.remove();
    live.config = { language: record.language || form.language || "auto", target_language: form.target_language ?? null,
      refined_model_id: record.refined_model_id || form.refined_model_id || null };
    const titleNode = $(".live-title");
    if (titleNode) titleNode.textContent = title;
    if (typeof uiData === "object" && Array.isArray(uiData.meetings) && record.id != null) {
      const entry = { ...(typeof backendMeeting === "function" ? backendMeeting(record) : { id: record.id }), id: record.id, title,
        createdAt: record.created_at || new Date().toISOString(), meta: `${t("刚刚")} · 0 ${t("分钟")}`,
        workspaceId: record.workspace_id ?? form.workspace_id ?? "", tags: tagsOf(record), statusCode: "recording",
        status: { tone: "processing", label: t("录音中"), detail: t("已保存到本地"), paused: false } };
      uiData.meetings = [entry, ...uiData.meetings.filter((item) => String(item.id) !== String(record.id))];
    }
    rowsElement()?.replaceChildren();
    const back = $(".live-back-latest");
    if (back) back.hidden = true;
    loadLiveNotes(record.notes);
    resetAiNoteSuggestions();
    setLiveAcceptedClaims(Array.isArray(record.accepted_claims) ? record.accepted_claims : []);
    renderAiAssistToggle();
    live.translationAllowed = Boolean(form.target_language);
    renderTranslationToggle();
    renderLiveModelControl();
    live.latestId = null;
    live.rows.clear();
    live.segments.clear();
    live.drafts.clear();
    live.follow = true;
    renderMeetingList();
    meetingActive = true;
    live.finish = null;
    // A meeting started here has recorded nothing yet; one adopted from elsewhere says how much.
    setLiveClock(record.elapsed_ms, false);
    setPaused(false);
    startAiNoteForMeeting(record.id);
    document.getElementById("mini-meeting")?.setAttribute("hidden", "");
    // The form that started the meeting is gone: the focus moves to the live transcript.
    if (typeof showView === "function") {
      Promise.resolve(showView("live")).then(() => {
        const focused = document.activeElement;
        if (meetingActive && (!focused || focused === document.body || !view()?.contains(focused))) transcriptElement()?.focus({ preventScroll: true });
      }, () => {});
    }
    startTimer();
    const inputs = client()?.state.inputs || null;
    if (inputs && (inputs.phone || inputs.mic || inputs.system) && bridge()?.desktop) {
      const mode = inputs.phone ? "phone" : inputs.mic && inputs.system ? "both" : inputs.mic ? "mic" : "system";
      bridge().desktop.rememberCapture({ mode }).then((preferences) => {
        if (preferences && typeof preferences === "object") desktopPreferences = preferences;
      }, (error) => presentToast(errorText(error), null, "error"));
    }
  }

  // A new live meeting: the editor in rich mode with the meeting's notes (empty for a new meeting;
  // a meeting adopted from elsewhere keeps what it already has), counted as saved.
  function loadLiveNotes(notes) {
    cancelScheduledNotesSave();
    const text = typeof notes === "string" ? notes : "";
    if (liveNotesEditor) liveNotesEditor.setMode("rich");
    setLiveNotesMarkdown(text);
    setLiveNotesBase(text);
    setLiveNotesSaveState("saved");
  }

  function adoptMobileMeeting(meeting) {
    const recorder = client();
    if (!recorder || !meeting || (recorder.state.meeting && String(recorder.state.meeting.id) === String(meeting.id))) return;
    recorder.state.meeting = meeting;
    recorder.state.selectedMeetingId = meeting.id;
    recorder.state.inputs = { mic: false, system: false };
    activateMeeting(meeting, {});
    stopTimer();
    const pause = $(".pause-button");
    if (pause) pause.disabled = !tagsOf(meeting).includes(PHONE_MIC_TAG);
    renderPauseButton();
    const segments = Array.isArray(meeting.segments) ? meeting.segments.slice(-MAX_LIVE_SEGMENTS) : [];
    const speakers = new Set((meeting.speakers || []).map((speaker) => String(speaker.id ?? speaker)));
    for (const segment of segments) {
      const id = String(segment.id ?? segment.segment_id);
      const named = segment.speaker_name && (segment.speaker_name !== segment.speaker || speakers.has(String(segment.speaker)));
      const data = { ...segment, segment_id: id, speaker_name: named ? segment.speaker_name : "", revision: Number(segment.revision) || 0 };
      const row = buildRow(data, { translation: segment.translation || null });
      rowsElement().append(row);
      live.rows.set(id, row);
      live.segments.set(id, { revision: data.revision, text: data.text, start_ms: data.start_ms, end_ms: data.end_ms, track: data.track, speaker: data.speaker, speaker_name: data.speaker_name });
      live.latestId = id;
    }
  }

  // Ends the live meeting. An end asked for while one runs (the End button, the tray, the capsule,
  // a shortcut, an agent) joins it and gets its outcome: true once the meeting is saved (or the
  // phone was asked to stop), false when the end failed or there is nothing to end.
  function stopCurrentRecording() {
    if (live.stopping) return live.stopping.run;
    // A phone meeting whose phone was asked to stop: its end arrives as an event.
    if (live.waitingForPhone && live.lastEnd) return live.lastEnd.run;
    const meetingId = meetingActive ? liveMeetingId() : null;
    const run = endLiveRecording().finally(() => { if (live.stopping && live.stopping.run === run) live.stopping = null; });
    live.stopping = { meetingId, run };
    if (meetingId != null) live.lastEnd = live.stopping;
    return run;
  }

  // The end asked for `meetingId` here, while it runs or once it has ended the meeting
  // ({meetingId, run}: run is the promise of its outcome), or null (an end that failed leaves the
  // meeting live, and the next End is a new try); without a meeting id, the end under way.
  function recordingEndOf(meetingId) {
    if (meetingId == null) return live.stopping && live.stopping.meetingId != null ? live.stopping : null;
    const end = live.stopping || (meetingActive ? null : live.lastEnd);
    return end && end.meetingId != null && String(end.meetingId) === String(meetingId) ? end : null;
  }

  async function endLiveRecording() {
    const button = $(".end-button");
    const recorder = client();
    if (!button || button.disabled || !meetingActive || !recorder) return false;
    const meetingId = liveMeetingId();
    button.disabled = true;
    live.ending = true;
    renderEndMeetingButton();
    desktopSaveError = "";
    const phone = tagsOf(recorder.state.meeting).includes(PHONE_RECORDING_TAG);
    let captureStopped = false;
    try {
      if (phone) {
        await saveLiveNotes(meetingId);
        transcriptElement()?.classList.add("is-finishing");
        await bridge().mobile.stop({ meeting_id: meetingId });
        live.waitingForPhone = meetingId;
        presentToast(t("已请求手机停止，等待保存和同步。"), null, "info");
        return true;
      }
      stopTimer();
      try {
        if (recorder.capture) await recorder.capture.stop();
      } catch (error) {
        console.error("capture stop failed", error);
      }
      captureStopped = true;
      await saveLiveNotes(meetingId);
      const meeting = await recorder.stop(liveElapsedSeconds() * 1000);
      // Interrupted by the service while this stop ran: its card tells the end.
      if (live.interrupted === meetingId) return true;
      await finishCurrentRecording(meeting);
      presentToast(message("recordingSaved"), null, "success");
      return true;
    } catch (error) {
      // The service ended and saved the meeting meanwhile (its capture failed): that end is told
      // on its own, and this stop has nothing left to do.
      if (live.interrupted === meetingId) return false;
      if (captureStopped) desktopSaveError = errorText(error && (error.detail || error.message) ? { message: error.detail || error.message } : error);
      if (String(errorText(error)).includes(NOTES_CONFLICT_TEXT) || String(error && error.detail || "").includes(NOTES_CONFLICT_TEXT)) {
        confirmDesktopNoteConflict(meetingId, currentNotesMarkdown() ?? "", () => meetingActive, () => stopCurrentRecording());
      }
      showToast(error, null, "error");
      if (captureStopped) {
        setPaused(true);
        const pause = $(".pause-button");
        if (pause) pause.disabled = true;
      }
      return false;
    } finally {
      if (!live.waitingForPhone) {
        live.ending = false;
        button.disabled = false;
        transcriptElement()?.classList.remove("is-finishing");
      }
      renderEndMeetingButton();
    }
  }

  async function saveLiveNotes(meetingId) {
    if (typeof window.persistNotes !== "function" || typeof window.currentNotesMarkdown !== "function") return;
    // Checked against the notes last confirmed by the service (saves from the capsule included),
    // not the ones the meeting started with.
    const confirmed = typeof liveNotesState === "object" && liveNotesState && typeof liveNotesState.base === "string" ? liveNotesState.base : null;
    await window.persistNotes(meetingId, window.currentNotesMarkdown(), confirmed ?? (live.meeting ? live.meeting.notes : undefined));
  }

  function finishCurrentRecording(meeting) {
    const recorder = client();
    const held = recorder && recorder.state.meeting;
    if (!meetingActive || (meeting && held && String(meeting.id) !== String(held.id))) return live.finish || Promise.resolve();
    meetingActive = false;
    live.finish = (async () => {
      stopTimer();
      if (live.captionMode === "live") {
        live.captionMode = null;
        bridge()?.floatingCaption?.close({}).catch(() => {});
        renderCaptionToggles();
      }
      desktopSavedMeeting = meeting || null;
      desktopSaveError = "";
      dismissDiskFull();
      stopAiNoteForMeeting(meeting ? meeting.id : liveMeetingId());
      resetAiNoteSuggestions();
      await releaseCapture(recorder);
      live.waitingForPhone = null;
      live.ending = false;
      renderEndMeetingButton();
      document.getElementById("mini-meeting")?.setAttribute("hidden", "");
      // The saved meeting's summary does not wait for its detail to load (nor fail with it).
      if (meeting && meeting.id != null) startAutomaticSummary(meeting);
      try {
        if (meeting && meeting.id != null) {
          if (typeof syncBackendMeeting === "function") syncBackendMeeting(meeting);
          // A list reload racing the open can make it give up: the saved record is shown then.
          if (!(await openMeetingRow(null, meeting.id)) && activeView !== "detail") {
            applyBackendDetail(meeting);
            await showView("detail");
          }
        } else {
          await showView("detail");
        }
      } catch (error) {
        showToast(error, null, "error");
      }
      resumeReadyModelTasks();
      try {
        if (typeof reloadMeetingList === "function") await reloadMeetingList();
      } catch (error) {
        showToast(error, null, "error");
      }
    })();
    return live.finish;
  }

  // "Generate summaries automatically after meetings": with the setting on and a usable connection
  // (an online service, or a local model that is installed) the saved meeting's summary starts.
  // Without one nothing starts here; the detail offers "Generate summary" as usual.
  function startAutomaticSummary(meeting) {
    if (!meeting || meeting.id == null || !aiConfigState.summary.enabled) return null;
    const connection = summaryRequestConfig();
    if (!connection || !connection.model) return null;
    if (connection.provider === "built-in" && !aiModelInstalled(connection.model)) return null;
    return generateMeetingSummary(String(meeting.id), connection);
  }

  // The devices are released first; then the recording client forgets the meeting.
  async function releaseCapture(recorder) {
    try {
      if (recorder && recorder.capture) await recorder.capture.stop();
    } catch (error) {
      console.error("capture stop failed", error);
    }
    if (recorder) {
      recorder.capture = null;
      recorder.state.meeting = null;
      recorder.state.inputs = null;
    }
  }

  // The service ended the live meeting by itself (its audio capture failed, a phone's stream was
  // lost) and saved it. One card says what happened and names the saved meeting, which opens; the
  // end button is not pressed (the meeting is no longer running).
  async function interruptMeeting(payload) {
    if (!meetingActive || !payload || String(payload.meeting_id) !== liveMeetingId()) return;
    meetingActive = false;
    live.interrupted = String(payload.meeting_id);
    stopTimer();
    resetAiNoteSuggestions();
    document.getElementById("mini-meeting")?.setAttribute("hidden", "");
    const saved = payload.meeting && typeof payload.meeting === "object" && String(payload.meeting.id) === String(payload.meeting_id) ? payload.meeting : null;
    desktopSavedMeeting = saved;
    desktopSaveError = "";
    const recorder = client();
    await releaseCapture(recorder);
    live.ending = false;
    renderEndMeetingButton();
    showInterruptionCard(payload.message, saved);
    // The service saved the meeting: it is summarised like one the user ended.
    if (saved) startAutomaticSummary(saved);
    try {
      if (saved) {
        if (typeof syncBackendMeeting === "function") syncBackendMeeting(saved);
        if (!(await openMeetingRow(null, saved.id)) && activeView !== "detail") {
          applyBackendDetail(saved);
          await showView("detail");
        }
      } else if (typeof showLibraryNav === "function") {
        await showLibraryNav("all-meetings");
      }
    } catch (error) {
      console.error("showing the interrupted meeting failed", error);
    }
    try {
      if (typeof reloadMeetingList === "function") await reloadMeetingList();
    } catch (error) {
      showToast(error, null, "error");
    }
  }

  // The card stays until the user closes it: the window may be minimized when it comes.
  function showInterruptionCard(reason, meeting) {
    document.querySelector("#task-cards .live-interrupted")?.remove();
    const title = meeting && meeting.title ? String(meeting.title) : "";
    const card = showNoticeCard({
      className: "live-interrupted", role: "alert",
      heading: userFacingError(reason ? String(reason) : "error.recording.capture_stopped"),
      body: title ? t("会议“{title}”已保存。").replaceAll("{title}", title) : t("会议已保存。"),
    });
    if (meeting) card.dataset.meetingId = String(meeting.id);
  }

  function onAgentRecording(payload) {
    const event = payload && typeof payload === "object" ? payload : {};
    const meeting = event.meeting;
    if (!meeting) return;
    if (event.target && event.target !== "computer") {
      if (event.state !== "stopped") adoptMobileMeeting(meeting);
      return;
    }
    if (event.state === "stopped") {
      finishCurrentRecording(meeting);
      return;
    }
    const recorder = client();
    if (recorder && (!recorder.state.meeting || String(recorder.state.meeting.id) !== String(meeting.id))) {
      recorder.adoptNativeRecording(meeting, event.inputs || null);
      activateMeeting(meeting, {});
    }
    const paused = event.state === "paused";
    if (recorder && recorder.capture) recorder.capture.paused = paused;
    setPaused(paused);
    if (paused) stopTimer(); else startTimer();
    adoptReportedClock(meeting, !paused);
    scheduleDesktopPublish();
  }

  // ---------------------------------------------------------------------------------------------
  // Level, capture errors, worker notices

  // The prepare page's microphone meter and the live view's input meter (the louder of the tracks
  // heard in the last half second); the desktop companion chains its own level relay.
  const recentLevels = new Map();
  function handleCaptureLevel(track, level) {
    handlePrepareLevel(track, level);
    const now = performance.now();
    recentLevels.set(track, { level: Math.max(0, Math.min(1, Number(level) || 0)), at: now });
    let loudest = 0;
    for (const entry of recentLevels.values()) if (now - entry.at < 500) loudest = Math.max(loudest, entry.level);
    const fill = $(".live-level-fill");
    if (fill) fill.style.width = `${Math.round(meterFill(meetingActive && !meetingPaused() ? loudest : 0) * 100)}%`;
  }

  function dismissCaptionCard() {
    live.captionCard?.remove();
    live.captionCard = null;
  }

  function showLiveCaptionUnavailable(meetingId, detail) {
    const liveId = liveMeetingId();
    if (meetingActive && liveId && String(meetingId) !== liveId) return;
    dismissCaptionCard();
    const card = showNoticeCard({
      className: "live-caption-unavailable", role: "status", onClose: dismissCaptionCard,
      heading: t("本场会议无法显示实时字幕"),
      body: t("识别模型无法加载。音频仍在保存，会议结束后可以在会议详情中生成完整转写。"),
    });
    card.setAttribute("aria-live", "polite");
    card.dataset.meetingId = String(meetingId ?? "");
    if (detail) card.title = String(detail);
    live.captionCard = card;
  }

  // The notice the recording capsule shows for the live meeting, when it has one.
  function liveCaptionNotice(meetingId) {
    const card = live.captionCard;
    if (!card || !card.isConnected || card.dataset.meetingId !== String(meetingId)) return "";
    return t("本场会议无法显示实时字幕");
  }

  function hideMiniMeetingControl() {
    document.getElementById("mini-meeting")?.setAttribute("hidden", "");
  }

  function onWorkerWarning(payload) {
    if (payload && payload.code === "asr_unavailable") showLiveCaptionUnavailable(payload.meeting_id, payload.message);
    if (payload && payload.code === "error.disk_full") showDiskFull(payload);
  }

  // The service stopped writing the live meeting because the disk is full: the clock shows what
  // was kept and stops, pausing is off, and a card says so until the meeting ends ("End meeting"
  // keeps what was written).
  function showDiskFull(payload) {
    if (!isLiveEvent(payload)) return;
    if (Number.isFinite(Number(payload.kept_ms))) setLiveClock(Number(payload.kept_ms), false);
    else { stopTimer(); showTimer(); }
    setPaused(true);
    const pause = $(".pause-button");
    if (pause) pause.disabled = true;
    dismissDiskFull();
    const card = document.createElement("div");
    card.className = "task-card live-disk-full";
    card.setAttribute("role", "alert");
    card.dataset.alert = "true";
    card.dataset.meetingId = String(payload.meeting_id);
    // The service's diagnosis is for the log; the tooltip words the cause for the user.
    card.title = userFacingError(payload.code || payload.message);
    const heading = document.createElement("strong");
    heading.textContent = t("磁盘已满，录音已停止");
    const body = document.createElement("p");
    body.textContent = t("已保存录音的前 {time}。结束会议即可保留这段录音；再次录音前请清理磁盘空间。").replace("{time}", formatClock(seconds));
    card.append(heading, body);
    document.getElementById("task-cards")?.append(card);
    if (typeof MurlexMotion === "object" && MurlexMotion.enter) MurlexMotion.enter(card, "task");
    live.diskCard = card;
  }

  function dismissDiskFull() {
    live.diskCard?.remove();
    live.diskCard = null;
  }

  // ---------------------------------------------------------------------------------------------
  // Floating caption, translation and model switches

  function sendCaption(messageBody) {
    bridge()?.floatingCaption?.update(messageBody).catch(() => {});
  }

  function renderCaptionToggles() {
    const toggle = $(".floating-caption-toggle");
    if (!toggle) return;
    const on = live.captionMode === "live";
    toggle.textContent = t(on ? "隐藏悬浮字幕" : "显示悬浮字幕");
    toggle.setAttribute("aria-pressed", String(on));
  }

  async function toggleFloatingCaption() {
    const captions = bridge()?.floatingCaption;
    if (live.captionMode === "live") {
      live.captionMode = null;
      renderCaptionToggles();
      captions?.close({}).catch(() => {});
      return;
    }
    live.captionMode = "live";
    live.captionLocale = locale;
    renderCaptionToggles();
    try {
      if (!captions) throw new Error("error.operation_failed");
      await captions.show({});
      await new Promise((resolve) => setTimeout(resolve, CAPTION_SETTLE_MS));
      if (live.captionMode !== "live") return;
      const latest = live.latestId ? live.segments.get(live.latestId) : null;
      sendCaption({ segmentId: live.latestId, text: latest ? latest.text : "", isRefined: true, updateFinalized: true, clearCurrentIfMatch: true, locale: live.captionLocale });
      const translation = live.latestId && live.rows.get(live.latestId)?.dataset.translation;
      if (live.translationAllowed && translation) sendCaption({ segmentId: live.latestId, translation });
    } catch (error) {
      if (live.captionMode !== "live") return;
      showToast(error, null, "error");
      live.captionMode = null;
      renderCaptionToggles();
    }
  }

  function renderTranslationToggle() {
    const toggle = $(".translation-toggle");
    if (!toggle) return;
    toggle.textContent = t(live.translationAllowed ? "翻译：开" : "翻译：关");
    const list = $(".live-translation-list");
    if (!list) return;
    list.replaceChildren(...MurlexI18n.languageOptions(locale, t, false).map((option) => {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "ui-select-option";
      button.setAttribute("role", "option");
      button.dataset.liveTranslation = option.value;
      button.setAttribute("aria-selected", String((live.config.target_language || "") === option.value));
      button.textContent = option.label;
      return button;
    }));
  }

  function liveModelCandidates() {
    const options = typeof refinedModelOptions === "function" ? refinedModelOptions(live.config.language || "auto") : [];
    return (Array.isArray(options) ? options : []).map(([value, label]) => ({ value, label }));
  }

  function renderLiveModelControl() {
    const holder = $(".live-model");
    if (!holder) return;
    const candidates = liveModelCandidates();
    holder.hidden = candidates.length < 2;
    const current = candidates.find((option) => option.value === live.config.refined_model_id) || candidates[0];
    const toggle = holder.querySelector(".live-model-toggle");
    toggle.textContent = current ? current.label : "";
    const tip = `${t("识别模型")}: ${current ? current.label : ""}`;
    toggle.setAttribute("data-tooltip", tip);
    toggle.setAttribute("aria-label", tip);
    holder.querySelector(".live-model-list").replaceChildren(...candidates.map((option) => {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "ui-select-option";
      button.setAttribute("role", "option");
      button.dataset.liveModel = option.value;
      button.setAttribute("aria-selected", String(current && current.value === option.value));
      button.textContent = option.label;
      return button;
    }));
  }

  async function reconfigureLive(changes) {
    const recorder = client();
    const id = liveMeetingId();
    if (!bridge() || !meetingActive || !id) return false;
    const previous = { ...live.config };
    Object.assign(live.config, changes);
    const payload = { meeting_id: id, ...changes };
    try {
      const answer = await bridge().meeting.reconfigure(payload);
      if (answer && Array.isArray(answer.model_required)) {
        live.config = previous;
        queueModelTask("meeting.reconfigure", payload, answer.model_required);
        downloadRequiredModels(answer.model_required);
        renderModelDownloadQueue(true);
        presentToast(t("正在下载模型，准备好后会自动切换。"), null, "info");
        renderLiveModelControl();
        return false;
      }
      if (recorder && answer && typeof answer === "object" && answer.id != null) recorder.state.meeting = { ...recorder.state.meeting, ...answer };
      return true;
    } catch (error) {
      live.config = previous;
      showToast(error, null, "error");
      renderLiveModelControl();
      return false;
    }
  }

  function onReconfigured(payload) {
    const meeting = payload && payload.meeting;
    if (!meetingActive || !meeting || String(meeting.id) !== liveMeetingId()) return;
    const recorder = client();
    if (recorder) recorder.state.meeting = { ...recorder.state.meeting, ...meeting };
    const target = meeting.target_language ?? null;
    if (target !== live.config.target_language) clearTranslationLines();
    live.config = { language: meeting.language || "auto", target_language: target, refined_model_id: meeting.refined_model_id || live.config.refined_model_id };
    live.translationAllowed = Boolean(target);
    renderTranslationToggle();
    renderLiveModelControl();
  }

  function closeLiveMenus() {
    for (const selector of [".live-translation-list", ".live-model-list", ".live-info-panel"]) {
      const element = $(selector);
      if (element) element.hidden = true;
    }
    $(".translation-toggle")?.setAttribute("aria-expanded", "false");
    $(".live-model-toggle")?.setAttribute("aria-expanded", "false");
    $(".live-info-toggle")?.setAttribute("aria-expanded", "false");
  }

  function toggleMenu(listSelector, toggleSelector, minimumWidth, maximumHeight) {
    const list = $(listSelector);
    const toggle = $(toggleSelector);
    if (!list || !toggle) return;
    const opening = list.hidden;
    closeLiveMenus();
    list.hidden = !opening;
    toggle.setAttribute("aria-expanded", String(opening));
    if (opening && typeof fitFlowSelectOptions === "function") fitFlowSelectOptions(list, toggle, minimumWidth, maximumHeight);
  }

  function renderInfoPanel() {
    const panel = $(".live-info-panel");
    if (!panel) return;
    const meeting = live.meeting || {};
    const workspace = typeof getWorkspaceName === "function" ? getWorkspaceName(meeting.workspace_id || "") : "";
    const language = live.config.language === "auto" ? t("多语言混说") : MurlexI18n.languageName(locale, live.config.language);
    const lines = [meeting.title || live.payload?.title || "", workspace || t("公共工作区"), language];
    panel.replaceChildren(...lines.map((text) => { const p = document.createElement("p"); p.textContent = text; return p; }));
  }

  // The live meeting moved to another workspace from the library: its information names the new one.
  function liveMeetingMoved(meetingId, workspaceId) {
    if (!live.meeting || String(live.meeting.id) !== String(meetingId)) return;
    live.meeting.workspace_id = workspaceId || null;
    if ($(".live-info-panel") && !$(".live-info-panel").hidden) renderInfoPanel();
  }

  function liveInputLabel() {
    const recorder = client();
    const meeting = recorder && recorder.state.meeting;
    if (tagsOf(meeting).includes(PHONE_MIC_TAG)) return t("手机麦克风");
    if (tagsOf(meeting).includes(PHONE_RECORDING_TAG)) return t("手机录音");
    const inputs = (recorder && recorder.state.inputs) || {};
    if (inputs.mic && inputs.system) return t("麦克风 + 系统音频");
    if (inputs.system) return t("系统音频");
    return t("麦克风");
  }

  function addLiveHighlight() {
    if (!meetingActive) return;
    const latest = live.latestId ? live.segments.get(live.latestId) : null;
    const info = { start_ms: liveElapsedSeconds() * 1000, text: latest ? latest.text : t("重点") };
    addSubtitleHighlight(info, liveMeetingId());
  }

  // The tools of a committed row: add its text to the notes, add it as a timed highlight, or open
  // the segment menu (the other tools belong to the speaker and correction scripts).
  function onRowTool(tool) {
    const meetingId = liveMeetingId();
    const segmentId = tool.dataset.segmentId;
    const action = tool.dataset.segmentAction;
    if (action === "note" || action === "highlight") {
      const info = liveSegmentInfoFor(meetingId, segmentId);
      if (!info) return presentToast(t("字幕文本不可用"), null, "error");
      if (action === "highlight") return addSubtitleHighlight(info, meetingId);
      if (appendTextToActiveNotes(info.text, meetingId) !== false) presentToast(t("已添加到笔记"), null, "success");
      return undefined;
    }
    if (action === "more") {
      const box = tool.getBoundingClientRect();
      openSegmentContextMenu(meetingId, segmentId, box.left, box.bottom, liveSegmentInfoFor(meetingId, segmentId));
    }
    return undefined;
  }

  // ---------------------------------------------------------------------------------------------
  // Listeners

  function installLiveListeners() {
    const section = view();
    if (!section) return;
    section.addEventListener("click", (event) => {
      const target = event.target;
      if (target.closest(".pause-button")) return void pauseCurrentRecording();
      if (target.closest(".end-button")) return void stopCurrentRecording();
      if (target.closest(".mark-button")) return addLiveHighlight();
      if (target.closest(".floating-caption-toggle")) return void toggleFloatingCaption();
      if (target.closest(".live-back-latest")) {
        live.follow = true;
        scrollToEnd();
        $(".live-back-latest").hidden = true;
        return;
      }
      if (target.closest(".live-transcript-toggle")) {
        setTranscriptCollapsed(!$(".live-transcript-panel").classList.contains("is-collapsed"));
        return;
      }
      const tool = target.closest(".live-transcript .segment-tool[data-segment-action]");
      if (tool && !tool.disabled) return onRowTool(tool);
      if (target.closest(".translation-toggle")) return toggleMenu(".live-translation-list", ".translation-toggle", 160, 256);
      if (target.closest(".live-model-toggle")) return toggleMenu(".live-model-list", ".live-model-toggle", 320, 360);
      if (target.closest(".live-info-toggle")) {
        renderInfoPanel();
        const panel = $(".live-info-panel");
        const opening = panel.hidden;
        closeLiveMenus();
        panel.hidden = !opening;
        $(".live-info-toggle").setAttribute("aria-expanded", String(opening));
        return;
      }
      const translation = target.closest("[data-live-translation]");
      if (translation) {
        closeLiveMenus();
        const value = translation.dataset.liveTranslation || null;
        const before = live.config.target_language;
        reconfigureLive({ target_language: value }).then((ok) => {
          if (!ok) return;
          if (value !== before) clearTranslationLines();
          live.translationAllowed = Boolean(value);
          renderTranslationToggle();
        });
        return;
      }
      const model = target.closest("[data-live-model]");
      if (model) {
        closeLiveMenus();
        const current = liveModelCandidates().find((option) => option.value === live.config.refined_model_id) || liveModelCandidates()[0];
        if (current && current.value === model.dataset.liveModel) return;
        reconfigureLive({ refined_model_id: model.dataset.liveModel }).then((ok) => { if (ok) renderLiveModelControl(); });
      }
    });
    document.addEventListener("click", (event) => {
      if (!view()?.contains(event.target) || !event.target.closest(".live-translation, .live-model, .live-info-toggle, .live-info-panel")) {
        if (!event.target.closest?.(".live-controls, .live-header")) closeLiveMenus();
      }
    });
    section.addEventListener("scroll", (event) => {
      if (!event.target.classList || !event.target.classList.contains("live-transcript")) return;
      live.follow = atBottom();
      const back = $(".live-back-latest");
      if (back) back.hidden = live.follow;
    }, true);
    section.addEventListener("contextmenu", (event) => {
      const row = event.target.closest(".live-transcript .transcript-segment[data-segment-id]");
      if (!row || !meetingActive || event.target.closest(".segment-speaker, .live-segment-edit")) return;
      event.preventDefault();
      const meetingId = liveMeetingId();
      openSegmentContextMenu(meetingId, row.dataset.segmentId, event.clientX, event.clientY, liveSegmentInfoFor(meetingId, row.dataset.segmentId));
    });
    window.addEventListener("murlex:language-changed", () => { renderLiveTexts(); relabelRows(); });
    notesHighlightHooks.seek = seekLiveHighlight;
  }

  function registerLiveEvents() {
    if (typeof shellEventHandlers !== "object") return;
    const add = (type, handler) => { if (shellEventHandlers[type]) shellEventHandlers[type].push(handler); };
    add("transcript.final", onFinal);
    add("transcript.draft", onDraft);
    add("transcript.refined", onRefined);
    add("transcript.settled", onSettled);
    add("translation.ready", onTranslationReady);
    add("meeting.reconfigured", onReconfigured);
    add("meeting.stopped", (payload) => {
      const meeting = payload && payload.meeting;
      if (meeting && meetingActive && String(meeting.id) === liveMeetingId()) finishCurrentRecording(meeting);
    });
    add("meeting.interrupted", interruptMeeting);
    add("meeting.started", (payload) => {
      const meeting = payload && payload.meeting;
      if (meeting && tagsOf(meeting).includes(PHONE_RECORDING_TAG) && !tagsOf(meeting).includes(PHONE_MIC_TAG)) adoptMobileMeeting(meeting);
    });
    add("agent.recording", onAgentRecording);
    add("worker.warning", onWorkerWarning);
    add("floating-caption.closed", () => {
      if (live.captionMode !== "live") return;
      live.captionMode = null;
      renderCaptionToggles();
    });
  }

  document.addEventListener("DOMContentLoaded", () => {
    buildLiveView();
    installLiveListeners();
    registerLiveEvents();
  });

  Object.assign(window, {
    activateMeeting, adoptMobileMeeting, finishCurrentRecording, stopCurrentRecording, recordingEndOf, pauseCurrentRecording,
    meetingPaused, liveInputLabel, liveElapsedMs, reconfigureLive, showLiveCaptionUnavailable, handleCaptureLevel,
    renderPauseButton, renderEndMeetingButton, renderCaptionToggles, renderLiveModelControl,
    closeLiveMenus, liveCaptionNotice, hideMiniMeetingControl, addLiveHighlight,
    stopLiveFollowing, expandLiveTranscript, liveSegmentInfoFor, desktopLiveCaptionRows, desktopEndBusy,
    setLiveNotesMarkdown, setLiveNotesSaveState, liveMeetingMoved,
    showPhoneClock, // ---- phone capture ----
  });
  Object.defineProperty(window, "MurlexLiveView", {
    enumerable: true,
    value: Object.freeze({
      segment: (id) => (live.segments.has(String(id)) ? { ...live.segments.get(String(id)) } : null),
      latestSegmentId: () => live.latestId,
      rowCount: () => live.rows.size,
    }),
  });
})();
