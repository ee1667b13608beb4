// Speakers and voice profiles: the speaker picker of a transcript row (assign one segment, or
// rename a speaker for the whole meeting, merging into another speaker of the same name) and the
// voice profile manager ("speaker-profiles" modal). The service does the audio work; the page
// sends names and ids and redraws from the record it gets back.

const SPEAKER_NAME_MAX = 32;
// i18n-exempt: words a default speaker name may start with, in every language, for matching
const DEFAULT_SPEAKER_WORDS = ["spk", "speaker", "说话人", "話者", "화자", "hablante", "orador", "locuteur", "intervenant", "sprecher", "говорящий", "спикер"];

const speakerProfileState = { expanded: null, renaming: null, samples: new Map(), search: "", adding: false, busy: false, player: null, playingId: null };
let speakerPickerDraft = null;

function speakerBridge() {
  return typeof window.murlex === "object" && window.murlex ? window.murlex : null;
}

function isDefaultSegmentSpeakerName(name) {
  const compact = String(name ?? "").replace(/[\s_\-]+/g, "").toLowerCase();
  return DEFAULT_SPEAKER_WORDS.some((word) => compact.startsWith(word) && /^\d+$/.test(compact.slice(word.length)));
}

// The transcript shown: the current (refined) segments when there are any, else the live ones.
function currentSpeakerRows(record) {
  return (record.current_segments && record.current_segments.length ? record.current_segments : record.segments) || [];
}

function speakerDuration(ms) {
  return formatMeetingTime(Math.max(0, Number(ms) || 0));
}

// ---------------------------------------------------------------------------------------------
// Picker

// Places a pop-over below its anchor, or above it when there is no room below; aligned with the
// anchor's right or left edge.
function placeMeetingPopover(element, anchor, { align = "right", gap = 6 } = {}) {
  const box = anchor.getBoundingClientRect();
  const height = element.offsetHeight;
  const below = box.bottom + gap + height <= window.innerHeight - 8;
  element.style.position = "fixed";
  element.style.top = `${below ? box.bottom + gap : Math.max(8, box.top - gap - height)}px`;
  // Kept inside the window: an anchor near the other edge shifts the pop-over instead.
  const width = element.offsetWidth;
  const left = align === "right" ? box.right - width : box.left;
  element.style.left = `${Math.max(8, Math.min(left, window.innerWidth - 8 - width))}px`;
  element.style.right = "auto";
}

function setControlsDisabled(root, disabled) {
  root.querySelectorAll("input, button").forEach((control) => { control.disabled = disabled; });
}

// Closes the picker and the participants pop-over. Focus that was inside them goes back to the
// element they were opened from.
function closeMeetingPopovers() {
  closeParticipantsPopover();
  const draft = speakerPickerDraft;
  // The detail redraw of the picker's own save leaves it to the save to close it.
  if (draft && draft.applying) return;
  speakerPickerDraft = null;
  const element = document.getElementById("speaker-picker");
  if (element) element.remove();
  if (draft && draft.anchor && draft.anchor.isConnected && document.activeElement === document.body) draft.anchor.focus();
}

// ---------------------------------------------------------------------------------------------
// Participants pop-over (the summary's participants toggle)

let participantsPopover = null;

function closeParticipantsPopover() {
  const open = participantsPopover;
  participantsPopover = null;
  if (!open) return;
  const hadFocus = open.popover.contains(document.activeElement);
  open.popover.hidden = true;
  open.toggle.setAttribute("aria-expanded", "false");
  if (hadFocus && open.toggle.isConnected) open.toggle.focus();
}

function openParticipantsPopover(toggle, { keyboard = false } = {}) {
  const popover = toggle.parentElement && toggle.parentElement.querySelector(".participants-popover");
  if (!popover) return false;
  closeSpeakerMenu(false);
  closeMeetingPopovers();
  popover.hidden = false;
  placeMeetingPopover(popover, toggle, { align: "right" });
  toggle.setAttribute("aria-expanded", "true");
  participantsPopover = { toggle, popover };
  if (keyboard) {
    const first = popover.querySelector("button, [tabindex]");
    if (first) first.focus();
  }
  return true;
}

document.addEventListener("click", (event) => {
  const toggle = event.target.closest && event.target.closest("[data-participants-toggle]");
  if (!toggle) return;
  event.preventDefault();
  if (participantsPopover && participantsPopover.toggle === toggle) { closeParticipantsPopover(); return; }
  // A click without a pointer position comes from Enter or Space.
  openParticipantsPopover(toggle, { keyboard: event.detail === 0 });
});

document.addEventListener("pointerdown", (event) => {
  const open = participantsPopover;
  if (!open || !(event.target instanceof Node)) return;
  if (open.popover.contains(event.target) || open.toggle.contains(event.target)) return;
  if (speakerMenu && speakerMenu.element.contains(event.target)) return;
  closeParticipantsPopover();
});

// People of the picker: the meeting's speakers, speaker ids only found on segments, then voice
// profiles not yet among them (as people without an id).
// The people the picker offers, each labelled as the rows name them ("spk-2" reads "Speaker 2",
// "mic-spk-3" "Local Speaker 3", "system-spk-1" "Remote Speaker 1"); what is saved is the speaker's
// own name or id, never the label.
function speakerPickerPeople(record, profiles) {
  const people = [];
  const known = new Set();
  const labelOf = (id, name) => formatSpeakerName({ id, name: name || id }) || String(id);
  for (const speaker of record.speakers || []) {
    people.push({ id: speaker.id, name: speaker.name || "", label: labelOf(speaker.id, speaker.name) });
    known.add(speaker.id);
  }
  const rows = currentSpeakerRows(record);
  for (const row of rows) {
    if (!row.speaker || known.has(row.speaker)) continue;
    known.add(row.speaker);
    if (row.speaker === "spk-1" && row.speaker_name === "Unknown speaker") continue;
    people.push({ id: row.speaker, name: row.speaker_name || "", label: labelOf(row.speaker, row.speaker_name) });
  }
  for (const profile of profiles || []) {
    const name = String(profile.name || "");
    if (!name || name.length > SPEAKER_NAME_MAX || isDefaultSegmentSpeakerName(name) || people.some((p) => p.label === name)) continue;
    people.push({ id: "", name, label: name });
  }
  for (const person of people) {
    if (people.filter((p) => p.label === person.label).length > 1 && person.id) person.display = `${person.label} · ${person.id}`;
    else person.display = person.label;
  }
  return people;
}

// A pointer press elsewhere while the picker is still loading abandons it.
document.addEventListener("pointerdown", (event) => {
  const draft = speakerPickerDraft;
  if (!draft || draft.open || !(event.target instanceof Element)) return;
  if (event.target.closest(".segment-tools, .segment-context-menu, .speaker-menu, .participants-popover")) return;
  speakerPickerDraft = null;
}, true);

async function openSegmentSpeakerPicker(meetingId, segmentId, anchor, speakerId = null) {
  closeMeetingPopovers();
  const bridge = speakerBridge();
  if (!bridge) return false;
  const draft = { meetingId, segmentId, anchor, speakerId, people: [], targetId: null, mergeTarget: null, open: false, saving: false };
  speakerPickerDraft = draft;
  let record;
  try {
    [record] = await Promise.all([bridge.meeting.get({ meeting_id: meetingId }), loadSpeakerProfiles()]);
  } catch (error) {
    if (speakerPickerDraft === draft) { speakerPickerDraft = null; showToast(error, null, "error"); }
    return false;
  }
  if (speakerPickerDraft !== draft) return false;
  if (!anchor || !anchor.isConnected || !anchor.getClientRects().length || anchor.closest("[inert]")) { speakerPickerDraft = null; return false; }
  const rows = currentSpeakerRows(record);
  const segment = rows.find((s) => s.id === segmentId) || (record.segments || []).find((s) => s.id === segmentId);
  const detail = typeof uiData === "object" && uiData ? uiData.detail : {};
  if (!segment || (speakerId && (segment.speaker !== speakerId || detail.transcriptEditable === false || detail.transcriptEditing || detail.refineState === "refining"))) {
    speakerPickerDraft = null;
    showToast(t("字幕内容不可用"), null, "error");
    return false;
  }
  draft.record = record;
  draft.segment = segment;
  draft.people = speakerPickerPeople(record, speakerProfiles);
  // The live meeting keeps its live colours; any other meeting is coloured in its speakers' order.
  const live = typeof liveSpeakerPaletteMeetingId !== "undefined" && liveSpeakerPaletteMeetingId === meetingId;
  draft.palette = live ? new Map(liveSpeakerPalette) : (typeof seedSpeakerPalette === "function" ? seedSpeakerPalette(new Map(), record.speakers || []) : new Map());
  draft.open = true;
  renderSpeakerPicker();
  return true;
}

function pickerAvatar(person, palette) {
  return typeof speakerAvatarMarkup === "function" ? String(speakerAvatarMarkup({ id: person.id, name: person.label }, palette)) : "";
}

function renderSpeakerPicker() {
  const draft = speakerPickerDraft;
  if (!draft) return;
  let element = document.getElementById("speaker-picker");
  if (!element) {
    element = document.createElement("div");
    element.id = "speaker-picker";
    element.className = "speaker-picker";
    element.setAttribute("role", "dialog");
    document.body.append(element);
    element.addEventListener("input", onSpeakerPickerInput);
    element.addEventListener("click", onSpeakerPickerClick);
    element.addEventListener("submit", (event) => { event.preventDefault(); submitSpeakerPicker(); });
  }
  const rename = Boolean(draft.speakerId);
  const current = rename ? draft.people.find((p) => p.id === draft.speakerId) : null;
  const choices = rename ? "" : `<ul class="speaker-choices">${draft.people.map((person, index) => `<li><button type="button" data-speaker-choice="${index}"${person.id && person.id === draft.segment.speaker ? " aria-current=\"true\"" : ""}>${pickerAvatar(person, draft.palette)}<span class="speaker-choice-label">${escapeHtml(person.display)}</span></button></li>`).join("")}</ul>
    <p class="speaker-empty"${draft.people.length ? " hidden" : ""}>${escapeHtml(t("暂无内容"))}</p>
    <p class="speaker-note">${escapeHtml(t("只修改这一句的说话人。"))}</p>`;
  element.innerHTML = `<h2>${escapeHtml(rename ? t("在本场会议中重命名说话人") : t("指定说话人"))}</h2>
    ${choices}
    ${rename ? `<p class="speaker-merge-hint" hidden>${escapeHtml(t("两位说话人在本场会议中的发言将归为同一人。"))}</p>` : ""}
    <form class="speaker-form"><label>${escapeHtml(t("说话人名称"))}<input name="name" required maxlength="${SPEAKER_NAME_MAX}" placeholder="${escapeHtml(t("搜索"))}" value="${escapeHtml(current ? current.label : "")}"></label>
      <p class="speaker-alert" role="alert"></p>
      <button type="submit" class="primary-action">${escapeHtml(t("确认"))}</button></form>`;
  placeMeetingPopover(element, draft.anchor, { align: "right" });
  const field = element.querySelector("input[name=name]");
  field.focus();
  if (rename) field.select();
}

function onSpeakerPickerInput(event) {
  const draft = speakerPickerDraft;
  if (!draft || event.target.name !== "name") return;
  draft.targetId = null;
  const text = event.target.value.trim();
  const element = document.getElementById("speaker-picker");
  const alert = element.querySelector(".speaker-alert");
  alert.textContent = "";
  event.target.setCustomValidity("");
  if (draft.speakerId) {
    const same = draft.people.filter((p) => p.id && p.id !== draft.speakerId && (p.name === text || p.label === text));
    draft.mergeTarget = same.length === 1 ? [same[0].id, same[0].name || same[0].label] : null;
    element.querySelector(".speaker-merge-hint").hidden = same.length !== 1;
    element.querySelector("button[type=submit]").textContent = same.length === 1 ? t("合并说话人") : t("确认");
    if (same.length > 1) {
      const message = t("error.speaker_name_taken");
      event.target.setCustomValidity(message);
      alert.textContent = message;
    }
    return;
  }
  const lowered = text.toLocaleLowerCase(typeof locale === "string" ? locale : undefined);
  let visible = 0;
  element.querySelectorAll("[data-speaker-choice]").forEach((button) => {
    const person = draft.people[Number(button.dataset.speakerChoice)];
    const show = person.display.toLocaleLowerCase().includes(lowered);
    button.closest("li").hidden = !show;
    if (show) visible += 1;
  });
  element.querySelector(".speaker-empty").hidden = visible > 0;
}

function onSpeakerPickerClick(event) {
  const draft = speakerPickerDraft;
  const button = event.target.closest("[data-speaker-choice]");
  if (!draft || !button || draft.saving) return;
  const person = draft.people[Number(button.dataset.speakerChoice)];
  draft.targetId = person.id || null;
  document.querySelector("#speaker-picker input[name=name]").value = person.label;
  draft.chosen = person;
  submitSpeakerPicker();
}

// Where focus goes after a save: the anchor, or when a redraw replaced it, the same speaker's
// name in the header or the row, the row's live speaker button or speaker tool, or the filter's
// clear button.
function speakerPickerFocusTarget(draft, speakerId) {
  if (draft.anchor && draft.anchor.isConnected && draft.anchor.getClientRects().length) return draft.anchor;
  const speaker = CSS.escape(String(speakerId || ""));
  const segment = CSS.escape(String(draft.segmentId));
  const selectors = [
    `#detail-view .detail-header [data-speaker-menu="${speaker}"]`,
    `article[data-segment-id="${segment}"] [data-speaker-menu="${speaker}"]`,
    `.live-transcript article[data-segment-id="${segment}"] .segment-speaker[data-segment-speaker]`,
    `[data-segment-action="speaker"][data-segment-id="${segment}"]`,
    "[data-clear-speaker-filter]",
  ];
  for (const selector of selectors) {
    const found = Array.from(document.querySelectorAll(selector)).find((element) => element.getClientRects().length);
    if (found) return found;
  }
  return null;
}

async function submitSpeakerPicker() {
  const draft = speakerPickerDraft;
  const bridge = speakerBridge();
  if (!draft || draft.saving || !bridge) return;
  const element = document.getElementById("speaker-picker");
  const field = element.querySelector("input[name=name]");
  const typed = field.value.trim();
  const alert = element.querySelector(".speaker-alert");
  if (!typed || (isDefaultSegmentSpeakerName(typed) && !draft.mergeTarget && !draft.targetId && !draft.chosen)) {
    alert.textContent = t("请输入真实的说话人名称。");
    return;
  }
  if (typed.length > SPEAKER_NAME_MAX) return;
  draft.saving = true;
  setControlsDisabled(element, true);
  try {
    let record;
    if (draft.speakerId) {
      record = await bridge.speaker.rename({
        meeting_id: draft.meetingId, speaker_id: draft.speakerId, name: draft.mergeTarget ? draft.mergeTarget[1] : typed,
        ...(draft.mergeTarget ? { merge_target_id: draft.mergeTarget[0] } : {}), locked: true, meeting_only: true,
      });
    } else {
      record = await bridge.segment.speaker({
        meeting_id: draft.meetingId, segment_id: draft.segmentId, name: draft.chosen ? (draft.chosen.name || draft.chosen.id || draft.chosen.label) : typed,
        ...(draft.targetId ? { target_speaker_id: draft.targetId } : {}),
      });
    }
    draft.applying = true;
    try {
      applySpeakerRecord(record, (detail) => {
        if (draft.mergeTarget && detail.transcriptSpeaker === draft.speakerId) detail.transcriptSpeaker = draft.mergeTarget[0];
      });
    } finally { draft.applying = false; }
    if (speakerPickerDraft === draft) {
      const saved = currentSpeakerRows(record).find((seg) => seg.id === draft.segmentId);
      const focus = speakerPickerFocusTarget(draft, draft.mergeTarget ? draft.mergeTarget[0] : saved && saved.speaker);
      closeMeetingPopovers();
      if (focus) focus.focus();
      showToast(t("已保存"), null, "success");
    }
  } catch (error) {
    if (speakerPickerDraft !== draft) return;
    draft.saving = false;
    setControlsDisabled(element, false);
    alert.textContent = userFacingError(error);
  }
}

// ---------------------------------------------------------------------------------------------
// Voice profile manager

async function loadSpeakerProfiles() {
  const bridge = speakerBridge();
  if (!bridge || !bridge.speakerProfile) return speakerProfiles;
  const list = await bridge.speakerProfile.list();
  speakerProfiles = Array.isArray(list) ? list : [];
  return speakerProfiles;
}

async function loadSpeakerSamples(profileId) {
  const bridge = speakerBridge();
  if (!bridge || !profileId) return [];
  const samples = await bridge.speakerProfile.samples({ profile_id: profileId });
  speakerProfileState.samples.set(profileId, Array.isArray(samples) ? samples : []);
  return samples;
}

function speakerProfileLimits() {
  const record = typeof advancedState === "object" && advancedState && advancedState.record ? advancedState.record : null;
  const group = record && record.settings ? record.settings.voice_profiles : null;
  return group && Number.isFinite(group.max_samples) ? group : null;
}

function shownSpeakerProfile() {
  return speakerProfiles.find((p) => p.id === speakerProfileState.expanded) || speakerProfiles[0] || null;
}

function renderSpeakerProfileCard(profile) {
  const limits = speakerProfileLimits();
  const samples = speakerProfileState.samples.get(profile.id) || [];
  const busy = speakerProfileState.busy ? " disabled" : "";
  const count = limits ? `${profile.sample_count} / ${limits.max_samples}` : String(profile.sample_count);
  const total = limits ? `${speakerDuration(profile.duration_ms)} / ${speakerDuration(limits.max_total_seconds * 1000)}` : speakerDuration(profile.duration_ms);
  const heading = speakerProfileState.renaming === profile.id
    ? `<form class="speaker-profile-rename"><input name="name" maxlength="${SPEAKER_NAME_MAX}" required value="${escapeHtml(profile.name)}"><button type="submit"${busy}>${escapeHtml(t("保存"))}</button></form>`
    : `<h3>${escapeHtml(profile.name)}</h3>`;
  const list = samples.length ? `<ul class="voice-sample-list">${samples.map((sample) => `<li>
      <button type="button" data-sample-play="${escapeHtml(sample.id)}" aria-label="${escapeHtml(speakerProfileState.playingId === sample.id ? t("暂停播放") : t("播放录音"))}">${speakerProfileState.playingId === sample.id ? "❚❚" : "▶"}</button>
      <input type="range" min="0" max="${(sample.duration_ms || 0) / 1000}" step="0.1" value="0" data-sample-seek="${escapeHtml(sample.id)}" aria-label="${escapeHtml(t("播放进度"))}">
      <span>${escapeHtml(speakerDuration(sample.duration_ms))}</span>
      <button type="button" data-sample-delete="${escapeHtml(sample.id)}"${busy}>${escapeHtml(t("删除"))}</button></li>`).join("")}</ul>`
    : `<p class="speaker-empty">${escapeHtml(t("还没有识别到说话人。上传一段单人清晰的录音即可开始。"))}</p>`;
  return `<section class="speaker-profile-card" data-profile-id="${escapeHtml(profile.id)}">
    ${heading}
    <p>${escapeHtml(count)} ${escapeHtml(t("个样本"))} · ${escapeHtml(total)}</p>
    <div class="speaker-profile-actions"><button type="button" data-profile-verify${busy}>${escapeHtml(t("验证声纹"))}</button>
      <button type="button" data-profile-rename${busy}>${escapeHtml(t("重命名"))}</button></div>
    <h4>${escapeHtml(t("添加声纹样本"))}</h4><p>${escapeHtml(t("选择一段说话清晰的已有录音。"))}</p>
    <button type="button" data-profile-add${busy}>${escapeHtml(t("选择录音并添加"))}</button>
    <h4>${escapeHtml(t("声纹样本"))}</h4>${list}
    <button type="button" class="ui-button-danger" data-profile-delete${busy}>${escapeHtml(t("删除"))}</button>
  </section>`;
}

function renderSpeakerProfileModal() {
  const search = speakerProfileState.search.toLocaleLowerCase();
  const shown = shownSpeakerProfile();
  const list = speakerProfiles.filter((p) => p.name.toLocaleLowerCase().includes(search));
  const intro = t("为不同说话人添加声纹样本，会后即可识别他们的发言。");
  const items = list.length ? list.map((p) => `<li><button type="button" class="speaker-profile-item${shown && shown.id === p.id ? " is-active" : ""}" data-profile-open="${escapeHtml(p.id)}">${escapeHtml(p.name)} <span>${p.sample_count} ${escapeHtml(t("个样本"))}</span></button></li>`).join("")
    : `<li class="speaker-empty">${escapeHtml(t("暂无内容"))}</li>`;
  return `<div class="speaker-profiles">
    <h2 id="settings-modal-title">${escapeHtml(t("声纹档案"))}</h2><p>${escapeHtml(intro)}</p>
    <div class="speaker-profiles-columns"><div class="speaker-profiles-list">
      <input type="search" data-profile-search placeholder="${escapeHtml(t("搜索"))}" aria-label="${escapeHtml(t("搜索"))}" value="${escapeHtml(speakerProfileState.search)}">
      <button type="button" data-profile-new>${escapeHtml(t("从音频添加"))}</button>
      ${speakerProfileState.adding ? `<form class="speaker-profile-new"><label>${escapeHtml(t("名称"))}<input name="name" maxlength="${SPEAKER_NAME_MAX}" required></label><button type="submit">${escapeHtml(t("确认"))}</button></form>` : ""}
      <ul class="speaker-profile-list">${items}</ul></div>
      <div class="speaker-profiles-detail">${shown ? renderSpeakerProfileCard(shown) : `<h3>${escapeHtml(t("声纹档案"))}</h3><p>${escapeHtml(intro)}</p>`}</div></div></div>`;
}

// The settings surface stops it before a confirmation replaces the modal.
function stopVoiceSamplePlayback() { stopSpeakerSamplePlayback(); }

function stopSpeakerSamplePlayback() {
  const player = speakerProfileState.player;
  speakerProfileState.player = null;
  speakerProfileState.playingId = null;
  if (player) player.pause();
}

async function speakerProfileAction(run) {
  speakerProfileState.busy = true;
  renderOpenModal();
  try {
    return await run();
  } catch (error) {
    showToast(error, null, "error");
    return null;
  } finally {
    speakerProfileState.busy = false;
    try { await loadSpeakerProfiles(); const shown = shownSpeakerProfile(); if (shown) await loadSpeakerSamples(shown.id); } catch (_) { /* shown as is */ }
    renderOpenModal();
  }
}

async function playSpeakerSample(sample) {
  const bridge = speakerBridge();
  if (speakerProfileState.playingId === sample.id && speakerProfileState.player) {
    const player = speakerProfileState.player;
    if (player.paused) player.play().catch(() => {}); else player.pause();
    return;
  }
  stopSpeakerSamplePlayback();
  if (!sample.audio_path) { showToast(t("找不到录音文件"), null, "error"); return; }
  try {
    const url = await bridge.audioUrl(sample.audio_path);
    const player = new Audio(url);
    speakerProfileState.player = player;
    speakerProfileState.playingId = sample.id;
    player.addEventListener("ended", () => { stopSpeakerSamplePlayback(); renderOpenModal(); });
    player.addEventListener("timeupdate", () => {
      const slider = document.querySelector(`[data-sample-seek="${CSS.escape(sample.id)}"]`);
      if (slider) slider.value = String(player.currentTime);
    });
    await player.play();
    const button = document.querySelector(`[data-sample-play="${CSS.escape(sample.id)}"]`);
    if (button) { button.textContent = "❚❚"; button.setAttribute("aria-label", t("暂停播放")); }
  } catch (error) {
    stopSpeakerSamplePlayback();
    showToast(error, null, "error");
  }
}

document.addEventListener("click", (event) => {
  const button = event.target.closest && event.target.closest(".speaker-profiles button");
  if (!button || button.disabled) return;
  const bridge = speakerBridge();
  const shown = shownSpeakerProfile();
  if (button.dataset.profileOpen) {
    speakerProfileState.expanded = speakerProfileState.expanded === button.dataset.profileOpen ? null : button.dataset.profileOpen;
    speakerProfileState.renaming = null;
    loadSpeakerSamples((shownSpeakerProfile() || {}).id).catch((error) => showToast(error, null, "error")).then(() => renderOpenModal());
  } else if (button.matches("[data-profile-new]")) {
    speakerProfileState.adding = !speakerProfileState.adding;
    renderOpenModal();
  } else if (!shown) {
    return;
  } else if (button.matches("[data-profile-verify]")) {
    speakerProfileAction(async () => {
      const result = await bridge.speakerProfile.verify({ profile_id: shown.id });
      if (result) showToast(`${result.name}: ${(result.score * 100).toFixed(1)}%${result.verified ? " ✓" : ""}`, null, result.verified ? "success" : "info");
    });
  } else if (button.matches("[data-profile-rename]")) {
    speakerProfileState.renaming = shown.id;
    renderOpenModal();
  } else if (button.matches("[data-profile-add]")) {
    speakerProfileAction(() => bridge.speakerProfile.enroll({ profile_id: shown.id, name: shown.name }));
  } else if (button.matches("[data-profile-delete]")) {
    speakerProfileAction(async () => {
      await bridge.speakerProfile.delete({ profile_id: shown.id });
      speakerProfileState.samples.delete(shown.id);
      speakerProfileState.expanded = null;
    });
  } else if (button.dataset.sampleDelete) {
    speakerProfileAction(() => bridge.speakerProfile.deleteSample({ profile_id: shown.id, sample_id: button.dataset.sampleDelete }));
  } else if (button.dataset.samplePlay) {
    const sample = (speakerProfileState.samples.get(shown.id) || []).find((s) => s.id === button.dataset.samplePlay);
    if (sample) playSpeakerSample(sample);
  }
});

document.addEventListener("dblclick", (event) => {
  const button = event.target.closest && event.target.closest(".speaker-profiles [data-profile-rename]");
  const shown = shownSpeakerProfile();
  if (button && shown) { speakerProfileState.renaming = shown.id; renderOpenModal(); }
});

document.addEventListener("input", (event) => {
  if (event.target.matches && event.target.matches("[data-profile-search]")) {
    speakerProfileState.search = event.target.value;
    renderOpenModal();
  } else if (event.target.matches && event.target.matches("[data-sample-seek]") && speakerProfileState.player
    && speakerProfileState.playingId === event.target.dataset.sampleSeek) {
    speakerProfileState.player.currentTime = Number(event.target.value);
  }
});

document.addEventListener("submit", (event) => {
  const form = event.target.closest && event.target.closest(".speaker-profile-new, .speaker-profile-rename");
  if (!form) return;
  event.preventDefault();
  const name = form.elements.name.value.trim();
  if (!name || name.length > SPEAKER_NAME_MAX) return;
  const bridge = speakerBridge();
  const shown = shownSpeakerProfile();
  if (form.matches(".speaker-profile-new")) {
    speakerProfileAction(async () => {
      const made = await bridge.speakerProfile.enroll({ name });
      if (made) { speakerProfileState.adding = false; speakerProfileState.expanded = made.id; }
    });
  } else if (shown) {
    speakerProfileAction(async () => {
      await bridge.speakerProfile.rename({ profile_id: shown.id, name });
      speakerProfileState.renaming = null;
    });
  }
});

// Escape closes the picker (focus back to its anchor) or the participants pop-over (focus back to
// its toggle); the speaker menu, when open, takes Escape first.
document.addEventListener("keydown", (event) => {
  if (event.key !== "Escape" || speakerMenu || (!speakerPickerDraft && !participantsPopover)) return;
  event.stopPropagation();
  const focus = speakerPickerDraft ? speakerPickerDraft.anchor : participantsPopover.toggle;
  closeMeetingPopovers();
  if (focus && focus.isConnected) focus.focus();
}, true);

window.addEventListener("resize", () => { if (speakerPickerDraft || participantsPopover) closeMeetingPopovers(); });
window.addEventListener("scroll", (event) => {
  if (!speakerPickerDraft && !participantsPopover) return;
  if (event.target instanceof Element && event.target.closest("#speaker-picker, .participants-popover, .speaker-menu")) return;
  closeMeetingPopovers();
}, true);

function renderVoiceProfileEntry() {
  const entry = document.querySelector('[data-settings-modal="speaker-profiles"], [data-settings-kind="speaker-profiles"]');
  if (!entry) return;
  entry.title = `${t("声纹档案")} · ${speakerProfiles.length}`;
}

if (typeof registerSettingsKind === "function") registerSettingsKind("speaker-profiles", {
  load: async (isCurrent) => {
    const loaded = await loadAdvancedSettings(isCurrent, { permissions: false });
    if (loaded === false) return false;
    await loadSpeakerProfiles();
    const shown = shownSpeakerProfile();
    if (shown) await loadSpeakerSamples(shown.id);
    return isCurrent();
  },
  render: renderSpeakerProfileModal,
});

document.addEventListener("DOMContentLoaded", () => {
  if (typeof shellEventHandlers !== "object" || !shellEventHandlers) return;
  const reload = async () => {
    try { await loadSpeakerProfiles(); } catch (_) { return; }
    renderVoiceProfileEntry();
    if (typeof settingsSurface === "object" && settingsSurface.kind === "speaker-profiles" && !speakerProfileState.busy) renderOpenModal();
  };
  shellEventHandlers["speaker-profile.updated"].push(reload);
  shellEventHandlers["speaker-profile.deleted"].push(reload);
});

// ---------------------------------------------------------------------------------------------
// Voice profile panel ("Add to voiceprints" of a transcript row)

let segmentProfilePanel = null;
let segmentProfileRevision = 0;

function segmentProfileFull(profile, lengthMs, limits) {
  if (!limits || !profile) return false;
  return profile.sample_count >= limits.max_samples || profile.duration_ms + lengthMs > limits.max_total_seconds * 1000;
}

async function openSegmentProfilePanel(meetingId, segmentId, anchor) {
  if (segmentProfilePanel && segmentProfilePanel.saving) return false;
  closeSegmentProfilePanel(true);
  const bridge = speakerBridge();
  if (!bridge) return false;
  const revision = ++segmentProfileRevision;
  const draft = { meetingId, segmentId, anchor, profileId: null, create: false, name: "", search: "", saving: false, success: null, error: "", limits: null };
  segmentProfilePanel = draft;
  try {
    const [record, advanced] = await Promise.all([bridge.meeting.get({ meeting_id: meetingId }), bridge.advancedSettings.get({})]);
    if (revision !== segmentProfileRevision) return false;
    const segment = (record.segments || []).find((s) => s.id === segmentId);
    const playback = (record.audio && record.audio.playback) || {};
    const file = segment ? playback[segment.track] || Object.values(playback)[0] : null;
    if (!segment || !file || !(segment.end_ms > segment.start_ms)) throw new Error(t("找不到录音文件"));
    await loadSpeakerProfiles();
    const url = await bridge.audioUrl(file);
    if (revision !== segmentProfileRevision) return false;
    Object.assign(draft, {
      segment, title: record.title || t("会议库"), url, profileId: segment.profile_id || null,
      limits: advanced && advanced.settings && advanced.settings.voice_profiles ? advanced.settings.voice_profiles : null,
    });
  } catch (error) {
    if (revision === segmentProfileRevision) { segmentProfilePanel = null; showToast(error, null, "error"); }
    return false;
  }
  if (typeof playerAudio !== "undefined" && playerAudio) playerAudio.pause();
  draft.audio = new Audio(draft.url);
  draft.audio.addEventListener("loadedmetadata", () => { draft.audio.currentTime = draft.segment.start_ms / 1000; });
  draft.audio.addEventListener("timeupdate", () => segmentPreviewTick(draft));
  draft.audio.addEventListener("error", () => { draft.error = t("找不到录音文件"); renderSegmentProfilePanel(); });
  renderSegmentProfilePanel("input");
  return true;
}

// The preview never plays past the segment end.
function segmentPreviewTick(draft) {
  const audio = draft.audio;
  if (!audio) return;
  const end = draft.segment.end_ms / 1000;
  if (audio.currentTime >= end) { audio.pause(); audio.currentTime = end; }
  const slider = document.querySelector("#segment-profile-panel [data-preview-seek]");
  if (slider) slider.value = String(Math.min(end, audio.currentTime));
  clearTimeout(draft.stopTimer);
  if (!audio.paused) draft.stopTimer = setTimeout(() => segmentPreviewTick(draft), Math.max(16, (end - audio.currentTime) * 1000));
}

function segmentProfileName(draft) {
  if (draft.create) return draft.name.trim();
  const chosen = speakerProfiles.find((p) => p.id === draft.profileId);
  return chosen ? chosen.name : "";
}

function renderSegmentProfilePanel(focus) {
  const draft = segmentProfilePanel;
  if (!draft) return;
  let panel = document.getElementById("segment-profile-panel");
  if (!panel) {
    panel = document.createElement("aside");
    panel.id = "segment-profile-panel";
    panel.className = "segment-profile-panel";
    panel.setAttribute("role", "dialog");
    document.body.append(panel);
    panel.addEventListener("click", onSegmentProfileClick);
    panel.addEventListener("input", onSegmentProfileInput);
    panel.addEventListener("change", onSegmentProfileInput);
    panel.addEventListener("submit", (event) => { event.preventDefault(); saveSegmentProfile(); });
    markSegmentProfileSource(draft.segmentId);
  }
  const segment = draft.segment;
  const length = segment.end_ms - segment.start_ms;
  const name = segmentProfileName(draft);
  const disabled = draft.saving ? " disabled" : "";
  let body;
  if (draft.success) {
    body = `<p class="segment-profile-success">${escapeHtml(t("已添加到 {name}").replace("{name}", draft.success.name))}</p>
      <p>${escapeHtml(t("这段发言将标记为 {name}。").replace("{name}", draft.success.name))}</p>
      <div class="correction-actions"><button type="button" data-profile-view>${escapeHtml(t("查看声纹"))}</button>
      <button type="button" data-profile-back>${escapeHtml(t("返回文字稿"))}</button></div>`;
  } else {
    const search = draft.search.toLocaleLowerCase();
    const visible = speakerProfiles.filter((p) => p.name.toLocaleLowerCase().includes(search));
    const list = speakerProfiles.length === 0 ? `<p class="speaker-empty">${escapeHtml(t("还没有已登记的声纹"))}</p>`
      : visible.length === 0 ? `<p class="speaker-empty">${escapeHtml(t("暂无内容"))}</p>`
        : visible.map((p) => {
          const full = segmentProfileFull(p, length, draft.limits);
          return `<label class="segment-profile-choice"><input type="radio" name="profile" value="${escapeHtml(p.id)}"${p.id === draft.profileId ? " checked" : ""}${full || draft.saving ? " disabled" : ""}>
            ${escapeHtml(p.name)} · ${p.sample_count} ${escapeHtml(t("个样本"))}${full ? ` · ${escapeHtml(t("已达上限"))}` : ""}</label>`;
        }).join("");
    const chooser = draft.create
      ? `<button type="button" data-profile-list${disabled}>${escapeHtml(t("返回已有声纹"))}</button>
        <h3>${escapeHtml(t("新建声纹"))}</h3>
        <label>${escapeHtml(t("声纹名称"))}<input name="name" maxlength="${SPEAKER_NAME_MAX}" value="${escapeHtml(draft.name)}"${disabled}></label>
        <p>${escapeHtml(t("这段录音将作为第一个声纹样本。"))}</p>`
      : `<h3>${escapeHtml(t("这是谁的声纹？"))}</h3>
        <input type="search" name="search" placeholder="${escapeHtml(t("搜索"))}" aria-label="${escapeHtml(t("搜索"))}" value="${escapeHtml(draft.search)}"${disabled}>
        <div class="segment-profile-choices">${list}</div>
        <button type="button" data-profile-create${disabled}>${escapeHtml(t("新建声纹"))}</button>`;
    const chosen = speakerProfiles.find((p) => p.id === draft.profileId);
    const blocked = draft.saving || !draft.url || !name || (!draft.create && segmentProfileFull(chosen, length, draft.limits));
    const label = draft.saving ? t("正在添加…") : draft.create ? t("新建并添加") : t("添加到 {name}").replace("{name}", name || "…");
    body = `<form class="segment-profile-form">
      <p>${escapeHtml(t("请先试听，确认只有这个人在说话。"))}</p>${chooser}
      <p class="speaker-alert" role="alert">${escapeHtml(draft.error)}</p>
      ${name ? `<p>${escapeHtml(t("这段发言将标记为 {name}。").replace("{name}", name))}</p>` : ""}
      <div class="correction-actions"><button type="button" data-profile-cancel${disabled}>${escapeHtml(t("取消"))}</button>
        <button type="submit" class="primary-action"${blocked ? " disabled" : ""}>${escapeHtml(label)}</button></div></form>`;
  }
  const playing = draft.audio && !draft.audio.paused;
  panel.innerHTML = `<header class="correction-header"><h2>${escapeHtml(t("添加到声纹"))}</h2>
      <button type="button" class="modal-close" data-profile-cancel aria-label="${escapeHtml(t("关闭"))}"${disabled}>×</button></header>
    <p class="segment-profile-source">${escapeHtml(`${draft.title} · ${formatMeetingTime(segment.start_ms)} — ${formatMeetingTime(segment.end_ms)}`)}</p>
    <blockquote>${escapeHtml(segment.text)}</blockquote>
    <div class="segment-profile-preview"><button type="button" data-preview-play>${escapeHtml(playing ? t("暂停播放") : t("播放录音"))}</button>
      <input type="range" data-preview-seek min="${segment.start_ms / 1000}" max="${segment.end_ms / 1000}" step="0.01" value="${segment.start_ms / 1000}" aria-label="${escapeHtml(t("播放进度"))}">
      <span>${escapeHtml(formatMeetingTime(length))}</span></div>
    ${body}`;
  panel.hidden = false;
  const target = focus === "input" ? panel.querySelector("input[name=name], input[name=search]") : focus ? panel.querySelector(focus) : null;
  if (target) target.focus();
}

function onSegmentProfileInput(event) {
  const draft = segmentProfilePanel;
  if (!draft || draft.saving) return;
  const target = event.target;
  if (target.name === "search") { draft.search = target.value; renderSegmentProfilePanel("input[name=search]"); }
  else if (target.name === "name") { draft.name = target.value; draft.error = ""; renderSegmentProfilePanel("input[name=name]"); }
  else if (target.name === "profile" && event.type === "change") { draft.profileId = target.value; renderSegmentProfilePanel(`input[value="${CSS.escape(target.value)}"]`); }
  else if (target.matches("[data-preview-seek]") && draft.audio) {
    draft.audio.currentTime = Math.min(draft.segment.end_ms, Math.max(draft.segment.start_ms, Number(target.value) * 1000)) / 1000;
  }
}

function onSegmentProfileClick(event) {
  const draft = segmentProfilePanel;
  const button = event.target.closest("button");
  if (!draft || !button || button.disabled) return;
  if (button.matches("[data-profile-cancel], [data-profile-back]")) closeSegmentProfilePanel();
  else if (button.matches("[data-profile-create]")) { draft.create = true; renderSegmentProfilePanel("input"); }
  else if (button.matches("[data-profile-list]")) { draft.create = false; renderSegmentProfilePanel("input"); }
  else if (button.matches("[data-profile-view]")) {
    speakerProfileState.expanded = draft.success.id;
    closeSegmentProfilePanel(true);
    openModal("speaker-profiles");
  } else if (button.matches("[data-preview-play]") && draft.audio) {
    const audio = draft.audio;
    if (!audio.paused) { audio.pause(); renderSegmentProfilePanel("[data-preview-play]"); return; }
    if (typeof playerAudio !== "undefined" && playerAudio) playerAudio.pause();
    const start = draft.segment.start_ms / 1000;
    if (audio.currentTime < start || audio.currentTime >= draft.segment.end_ms / 1000) audio.currentTime = start;
    audio.play().then(() => { segmentPreviewTick(draft); renderSegmentProfilePanel("[data-preview-play]"); })
      .catch((error) => { draft.error = userFacingError(error); renderSegmentProfilePanel(); });
  }
}

async function saveSegmentProfile() {
  const draft = segmentProfilePanel;
  const bridge = speakerBridge();
  if (!draft || draft.saving || !bridge) return;
  const name = segmentProfileName(draft);
  if (!name) return;
  if (draft.create && speakerProfiles.some((p) => p.name.toLocaleLowerCase() === name.toLocaleLowerCase())) {
    draft.error = t("已有同名声纹，请从列表中选择。");
    renderSegmentProfilePanel("input[name=name]");
    return;
  }
  if (draft.audio) draft.audio.pause();
  draft.saving = true;
  draft.error = "";
  renderSegmentProfilePanel();
  try {
    const record = draft.create
      ? await bridge.segment.speaker({ meeting_id: draft.meetingId, segment_id: draft.segmentId, name, enroll: true })
      : await bridge.segment.addProfileSample({ meeting_id: draft.meetingId, segment_id: draft.segmentId, profile_id: draft.profileId });
    await loadSpeakerProfiles();
    applySpeakerRecord(record);
    if (segmentProfilePanel !== draft) return;
    const saved = draft.create ? speakerProfiles.find((p) => p.name === name) : speakerProfiles.find((p) => p.id === draft.profileId);
    draft.saving = false;
    if (!saved || !saved.sample_count) draft.error = t("无法提取声纹样本，请选择只有一个人清晰说话的片段。");
    else draft.success = saved;
    renderSegmentProfilePanel(draft.success ? "[data-profile-view]" : null);
  } catch (error) {
    if (segmentProfilePanel !== draft) return;
    draft.saving = false;
    draft.error = userFacingError(error);
    renderSegmentProfilePanel();
  }
}

function closeSegmentProfilePanel(force = false) {
  const draft = segmentProfilePanel;
  if (!draft) return true;
  if (draft.saving && !force) return false;
  segmentProfilePanel = null;
  segmentProfileRevision += 1;
  if (draft.audio) draft.audio.pause();
  clearTimeout(draft.stopTimer);
  const panel = document.getElementById("segment-profile-panel");
  if (panel) {
    // It slides out, then goes; a new panel may open meanwhile, so it gives up its id at once.
    panel.removeAttribute("id");
    panel.classList.add("is-leaving");
    panel.inert = true;
    const reduced = window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    setTimeout(() => panel.remove(), reduced ? 80 : 160);
  }
  markSegmentProfileSource(null);
  const focus = draft.anchor && draft.anchor.isConnected ? draft.anchor
    : document.querySelector(`[data-segment-action="more"][data-segment-id="${CSS.escape(String(draft.segmentId))}"]`);
  if (focus) focus.focus();
  return true;
}

// The transcript row the open panel was made from.
function markSegmentProfileSource(segmentId) {
  document.querySelectorAll(".is-profile-source").forEach((row) => row.classList.remove("is-profile-source"));
  if (segmentId == null) return;
  document.querySelectorAll(`article[data-segment-id="${CSS.escape(String(segmentId))}"]`).forEach((row) => row.classList.add("is-profile-source"));
}

document.addEventListener("keydown", (event) => {
  if (event.key === "Escape" && segmentProfilePanel && !document.querySelector("#settings-modal:not([hidden])")) closeSegmentProfilePanel();
});

// ---------------------------------------------------------------------------------------------
// Speaker menu (detail view) and the live row's speaker

let speakerMenu = null;

function speakerEditingAllowed() {
  const detail = typeof uiData === "object" && uiData ? uiData.detail || {} : {};
  return detail.transcriptEditable !== false && !detail.transcriptEditing && detail.refineState !== "refining"
    && !(detail.hasRefined && detail.transcriptVersion === "original");
}

function closeSpeakerMenu(returnFocus = true) {
  const menu = speakerMenu;
  speakerMenu = null;
  if (!menu) return;
  menu.element.remove();
  menu.trigger.setAttribute("aria-expanded", "false");
  if (returnFocus && menu.returnFocus && menu.returnFocus.isConnected) menu.returnFocus.focus();
}

function openSpeakerMenu(anchor, returnFocus = anchor) {
  closeSpeakerMenu(false);
  const speakerId = anchor && anchor.dataset.speakerMenu;
  const meeting = typeof currentMeetingDetail !== "undefined" ? currentMeetingDetail : null;
  if (!speakerId || !meeting) return false;
  const row = anchor.closest(".transcript-segment[data-segment-id]") || anchor.closest("article[data-segment-id]");
  const rows = Array.from(document.querySelectorAll("#detail-panel-transcript [data-segment-id], .detail-transcript [data-segment-id]"))
    .filter((r) => !r.hidden && r.querySelector(`[data-speaker-menu="${CSS.escape(speakerId)}"]`));
  const editable = speakerEditingAllowed();
  const items = [["filter", t("只看这位说话人"), rows.length > 0]];
  if (row) items.push(["change", t("更改这一句的说话人"), editable]);
  items.push(["rename", t("在本场会议中重命名说话人"), editable && (Boolean(row) || rows.length > 0)]);
  const element = document.createElement("div");
  element.className = "ui-menu speaker-menu";
  element.setAttribute("role", "menu");
  element.setAttribute("aria-label", anchor.textContent.trim());
  for (const [action, label, enabled] of items) {
    const item = document.createElement("button");
    item.type = "button";
    item.setAttribute("role", "menuitem");
    item.dataset.speakerMenuAction = action;
    item.textContent = label;
    item.disabled = !enabled;
    element.append(item);
  }
  const host = anchor.closest(".participants-popover") || document.body;
  host.append(element);
  placeMeetingPopover(element, anchor, { align: "left", gap: 4 });
  anchor.setAttribute("aria-expanded", "true");
  speakerMenu = { element, trigger: anchor, returnFocus, speakerId, row, rows };
  const first = element.querySelector("button:not([disabled])");
  if (first) first.focus();
  element.addEventListener("click", (event) => {
    const item = event.target.closest("[data-speaker-menu-action]");
    if (!item || item.disabled) return;
    const menu = speakerMenu;
    closeSpeakerMenu(false);
    if (item.dataset.speakerMenuAction === "filter") {
      closeMeetingPopovers();
      if (switchDetailDocument("transcript") === false) return;
      if (typeof uiData === "object" && uiData && uiData.detail) uiData.detail.transcriptSpeaker = menu.speakerId;
      // The filter chip and the shown rows come from a redraw of the detail.
      renderMeetingDetail();
      const clear = document.querySelector("[data-clear-speaker-filter]");
      if (clear) clear.focus();
    } else if (item.dataset.speakerMenuAction === "change") {
      openSegmentSpeakerPicker(meeting.id, menu.row.dataset.segmentId, menu.trigger);
    } else {
      const target = menu.row || menu.rows[0];
      const inPopover = menu.trigger.closest(".participants-popover");
      const anchorFor = inPopover ? document.querySelector("[data-participants-toggle]") || menu.trigger : menu.trigger;
      openSegmentSpeakerPicker(meeting.id, target.dataset.segmentId, anchorFor, menu.speakerId);
    }
  });
  return true;
}

function isLiveSpeakerMeeting(meetingId) {
  const client = window.murlexClient;
  const liveId = client && typeof client.liveMeetingId === "function" ? client.liveMeetingId() : null;
  return liveId != null && String(liveId) === String(meetingId);
}

// A record returned by a speaker change: the open detail of that meeting is refilled (after
// `beforeDetail` adjusts its state); when it is the meeting being recorded, the live rows take
// their speakers.
function applySpeakerRecord(record, beforeDetail) {
  if (!record) return;
  if (typeof currentMeetingDetail !== "undefined" && currentMeetingDetail && currentMeetingDetail.id === record.id) {
    if (beforeDetail && typeof uiData === "object" && uiData && uiData.detail) beforeDetail(uiData.detail);
    applyBackendDetail(record);
  }
  if (isLiveSpeakerMeeting(record.id)) {
    if (typeof seedSpeakerPalette === "function" && typeof liveSpeakerPalette !== "undefined") seedSpeakerPalette(liveSpeakerPalette, record.speakers || []);
    for (const segment of record.segments || []) updateLiveSpeaker(record.id, segment);
  }
}

function updateLiveSpeaker(meetingId, segment) {
  if (!segment || !isLiveSpeakerMeeting(meetingId)) return false;
  const row = document.querySelector(`.live-transcript [data-segment-id="${CSS.escape(String(segment.id || segment.segment_id))}"]`);
  if (!row) return false;
  let button = row.querySelector(".segment-speaker[data-segment-speaker]");
  if (!button) {
    button = document.createElement("button");
    button.type = "button";
    button.className = "segment-speaker";
    button.dataset.segmentSpeaker = row.dataset.segmentId;
    const identity = row.querySelector(".segment-identity") || row;
    identity.append(button);
  }
  const name = typeof formatSpeakerName === "function" ? formatSpeakerName(segment.speaker_name || segment.speaker) : (segment.speaker_name || segment.speaker);
  if (typeof speakerAvatarMarkup === "function") {
    const avatar = String(speakerAvatarMarkup({ id: segment.speaker || "", name }, typeof liveSpeakerPalette !== "undefined" ? liveSpeakerPalette : undefined));
    const old = button.parentElement.querySelector(".speaker-avatar");
    if (old) old.outerHTML = avatar; else button.insertAdjacentHTML("beforebegin", avatar);
  }
  button.dataset.speakerId = segment.speaker || "";
  button.textContent = name || t("说话人");
  button.dataset.tooltip = t("指定说话人");
  button.setAttribute("aria-label", `${t("指定说话人")} · ${name || t("说话人")}`);
  if (Number.isFinite(segment.revision)) row.dataset.revision = String(segment.revision);
  return true;
}

document.addEventListener("keydown", (event) => {
  if (!speakerMenu) return;
  const items = Array.from(speakerMenu.element.querySelectorAll("button:not([disabled])"));
  const index = items.indexOf(document.activeElement);
  if (event.key === "Escape") { event.stopPropagation(); event.preventDefault(); closeSpeakerMenu(true); return; }
  const next = { ArrowDown: (index + 1) % items.length, ArrowUp: (index - 1 + items.length) % items.length, Home: 0, End: items.length - 1 }[event.key];
  if (next !== undefined && items.length) { event.preventDefault(); items[next].focus(); }
}, true);

document.addEventListener("pointerdown", (event) => {
  if (speakerMenu && !speakerMenu.element.contains(event.target) && event.target !== speakerMenu.trigger) closeSpeakerMenu(false);
});

for (const type of ["click", "contextmenu"]) {
  document.addEventListener(type, (event) => {
    if (typeof activeView === "undefined" || activeView !== "detail") return;
    const trigger = event.target.closest && event.target.closest("[data-speaker-menu]");
    if (!trigger) return;
    event.preventDefault();
    if (speakerMenu && speakerMenu.trigger === trigger && type === "click") { closeSpeakerMenu(true); return; }
    openSpeakerMenu(trigger);
  });
}

document.addEventListener("DOMContentLoaded", () => {
  if (typeof shellEventHandlers !== "object" || !shellEventHandlers) return;
  shellEventHandlers["transcript.refined"].push((payload) => {
    if (!payload || !payload.segment_id) return;
    const row = document.querySelector(`.live-transcript [data-segment-id="${CSS.escape(String(payload.segment_id))}"]`);
    if (!row || (Number(row.dataset.revision) || 0) >= (Number(payload.revision) || 0)) return;
    updateLiveSpeaker(payload.meeting_id, { id: payload.segment_id, revision: payload.revision, speaker: payload.speaker, speaker_name: payload.speaker_name });
  });
});
