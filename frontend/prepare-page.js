// The prepare page: a new recording or an audio import. One form gathers the meeting's settings,
// shows the audio sources with the microphone meter, and on submit starts the recording through
// the recording client (then the live view takes over) or imports the chosen file.

(() => {
const CAPTURE_MODES = Object.freeze(["mic", "system", "both", "phone"]);
const CAPTURE_CHOICES = Object.freeze({
  mic: { label: "麦克风", tip: "适合面对面交流和听写", tag: "面对面 · 听写" },
  system: { label: "系统音频", tip: "适合网课和媒体播放", tag: "网课 · 播客" },
  both: { label: "麦克风 + 系统音频", tip: "适合线上会议，录下双方声音", tag: "线上会议" },
  phone: { label: "手机麦克风", tip: "适合面对面会议，使用附近的手机", tag: "面对面 · 访谈" },
});
const SUMMARY_TEMPLATES = Object.freeze([["general", "通用"], ["weekly", "周会"], ["interview", "访谈"], ["review", "复盘"]]);
const NEW_WORKSPACE_VALUE = "__new_workspace__";
const PHONE_PREVIEW_INTERVAL_MS = 250;
const PHONE_NOT_READY = "手机未就绪，请打开或更新 Murlex";

const prepareState = {
  titleEdited: false,
  title: "",
  captureMode: "both",
  phones: [],
  phoneId: "",
  phonePreview: { id: null, level: null, timer: null, busy: false },
  selection: null,
  meetingDate: "",
  micDevices: [],
  micListing: 0,
  permissions: null,
  submitting: false,
  selecting: false,
  micLevel: 0,
  fields: {},
  importProgress: null,
  importMeetingId: null, // the import under way, as its progress names it
  cancellingImport: false,
};

function prepareView() { return document.getElementById("prepare-view"); }
function prepareForm() { return document.getElementById("meeting-form"); }
function prepareMode() { return prepareView()?.dataset.mode === "import" ? "import" : "record"; }
function prepareShowing() { return typeof activeView !== "undefined" && activeView === "prepare"; }
function normalCaptureMode(mode) { return CAPTURE_MODES.includes(mode) ? mode : "both"; }
const prepareBridge = () => (typeof window.murlex === "object" && window.murlex !== null ? window.murlex : null);

function captureInputs(mode = prepareState.captureMode) {
  const chosen = normalCaptureMode(mode);
  const inputs = { mic: chosen === "mic" || chosen === "both", system: chosen === "system" || chosen === "both" };
  if (chosen === "phone") inputs.phone = prepareState.phoneId;
  return inputs;
}

function selectedPhone() { return prepareState.phones.find((phone) => phone.id === prepareState.phoneId) || null; }
function readyPhone() { const phone = selectedPhone(); return phone && phone.captureReady ? phone : null; }

// ---------------------------------------------------------------------------------------------
// Field values: kept in prepareState.fields (changed by the lists' choices) across redraws

function defaultTitle() { return MurlexI18n.defaultMeetingTitle(locale); }

function languageChoices() {
  return MurlexI18n.languageOptions(locale, t, true);
}

function workspaceChoices() {
  const list = typeof workspaces !== "undefined" && Array.isArray(workspaces) ? workspaces : [];
  return [{ value: "", label: t("公共工作区") }, ...list.map((item) => ({ value: String(item.id), label: String(item.name ?? "") })),
    { value: NEW_WORKSPACE_VALUE, label: `+ ${t("新建工作区")}` }];
}

function prepareSelect(name, value, options, label, extra = "") {
  return `<label class="prepare-field" data-field="${escapeHtml(name)}"${extra}><span class="prepare-label">${escapeHtml(label)}</span>${desktopSelect(name, value, options)}</label>`;
}

function processingFieldsMarkup(language, explicitModel) {
  const fields = prepareState.fields;
  const models = typeof refinedModelOptions === "function" ? refinedModelOptions(language) : [];
  const modelRows = (Array.isArray(models) ? models : []).map(([value, label, badgeText]) => ({ value, label, badge: badgeText || "" }));
  let modelValue = explicitModel || fields["refined-model"];
  if (!modelRows.some((row) => row.value === modelValue)) modelValue = typeof defaultRefinedModelId === "function" ? defaultRefinedModelId(language) : "";
  const speakers = [{ value: "-1", label: t("自动识别") }, ...Array.from({ length: 10 }, (_, i) => ({ value: String(i + 1), label: String(i + 1) }))];
  const targets = MurlexI18n.languageOptions(locale, t, false);
  const templates = SUMMARY_TEMPLATES.map(([value, key]) => ({ value, label: t(key) }));
  return [
    modelRows.length ? prepareSelect("refined-model", modelValue, modelRows, t("识别模型")) : "",
    prepareSelect("meeting-speakers", fields["meeting-speakers"] || "-1", speakers, t("说话人数")),
    prepareSelect("translation-target", fields["translation-target"] || "", targets, t("翻译")),
    prepareSelect("summary-template", fields["summary-template"] || "general", templates, t("纪要模板")),
  ].join("");
}

// Redraws the whole form; `explicitModel` puts that recognition model in the field.
function renderPrepareSelects(explicitModel) {
  const form = prepareForm();
  if (!form) return;
  const mode = prepareMode();
  const fields = prepareState.fields;
  const activeWs = typeof activeWorkspaceId === "string" ? activeWorkspaceId : "";
  const workspaceValue = fields["meeting-workspace"] ?? activeWs;
  const language = fields["meeting-language"] || (typeof defaultMeetingLanguage === "function" ? defaultMeetingLanguage(locale) : "auto");
  fields["meeting-language"] = language;
  if (!prepareState.titleEdited) prepareState.title = defaultTitle();
  const importing = mode === "import";
  const dateField = importing
    ? `<label class="prepare-field" data-field="meeting-date"><span class="prepare-label">${escapeHtml(t("会议日期"))}</span><input type="date" name="meeting-date" value="${escapeHtml(prepareState.meetingDate)}" title="${escapeHtml(t("输入确认的日期，用于理解录音中的相对日期。"))}"></label>`
    : "";
  const processing = `<section class="prepare-processing"><h2 class="prepare-section-title">${escapeHtml(t("处理选项"))}</h2><div class="prepare-grid">${processingFieldsMarkup(language, explicitModel)}</div></section>`;
  form.innerHTML = `
    <header class="prepare-header"><h1 class="prepare-heading">${escapeHtml(t(importing ? "导入本地音频" : "新建会议"))}</h1>
      <p class="prepare-description">${escapeHtml(t(importing ? "导入会议录音，在本机转写并整理。" : "设置会议信息并选择音频来源后开始录音。"))}</p></header>
    <div class="prepare-layout">
      <div class="prepare-main">
        <label class="prepare-field prepare-title"><span class="prepare-label">${escapeHtml(t("会议标题"))}</span>
          <input type="text" name="title" maxlength="120" required autocomplete="off" value="${escapeHtml(prepareState.title)}"></label>
        <div class="form-grid prepare-grid">${prepareSelect("meeting-workspace", workspaceValue, workspaceChoices(), t("工作区"))}${prepareSelect("meeting-language", language, languageChoices(), t("会议语言"))}${dateField}</div>
        ${importing ? importAreaMarkup() : `<section class="prepare-capture"></section><section class="prepare-sources"></section>`}
        ${importing ? "" : processing}
        <p class="prepare-error" role="alert" hidden></p>
        <div class="prepare-actions">
          <button type="submit" class="primary-action prepare-submit">${escapeHtml(t(importing ? "导入录音" : "开始录音"))}</button>
          ${importing ? `<button type="button" class="text-button prepare-cancel-import"${prepareState.submitting ? "" : " hidden"}>${escapeHtml(t("取消导入"))}</button>` : ""}
        </div>
      </div>
      ${importing ? `<aside class="prepare-side">${processing}</aside>` : ""}
    </div>`;
  form.dataset.mode = mode;
  if (typeof applyLanguageModelDefaults === "function") applyLanguageModelDefaults(language);
  renderImportSelection();
  renderCaptureMode();
}

function renderDefaultMeetingTitle() {
  if (prepareState.titleEdited) return;
  const field = prepareForm()?.elements.title;
  prepareState.title = defaultTitle();
  if (field) field.value = prepareState.title;
}

// Sets the page's mode (from a control with the prepare target) and redraws.
function setPrepareMode(mode) {
  const view = prepareView();
  if (!view) return;
  view.dataset.mode = mode === "import" ? "import" : "record";
  prepareState.captureMode = "both";
  prepareState.fields["meeting-workspace"] = typeof activeWorkspaceId === "string" ? activeWorkspaceId : "";
  // A form just filled for a recording (the quick recording's settings) survives the mode set
  // that opens it.
  const filled = prepareState.filled;
  prepareState.filled = null;
  if (filled && view.dataset.mode === "record") applyFilledForm(filled);
  if (view.dataset.mode === "import") stopMicPreview();
  prepareState.focusTitle = true;
  renderPrepareSelects();
  showPrepareError("");
}

function applyFilledForm({ settings, mode }) {
  const fields = prepareState.fields;
  if (settings.title) {
    prepareState.title = String(settings.title);
    prepareState.titleEdited = prepareState.title !== defaultTitle();
  }
  if (settings.language) fields["meeting-language"] = String(settings.language);
  fields["meeting-workspace"] = settings.workspace_id ? String(settings.workspace_id) : "";
  fields["translation-target"] = settings.target_language ? String(settings.target_language) : "";
  fields["meeting-speakers"] = String(Number.isFinite(Number(settings.num_speakers)) ? Number(settings.num_speakers) : -1);
  if (settings.refined_model_id) fields["refined-model"] = String(settings.refined_model_id);
  fields["summary-template"] = settings.summary_template || "general";
  prepareState.captureMode = normalCaptureMode(mode);
}

// Fills the form with a meeting's settings and capture mode (used before opening the page).
function fillNewMeetingForm(settings, mode) {
  const filled = { settings: settings && typeof settings === "object" ? settings : {}, mode };
  applyFilledForm(filled);
  prepareState.filled = filled;
  renderPrepareSelects(filled.settings.refined_model_id || undefined);
}

// ---------------------------------------------------------------------------------------------
// Capture mode, phones and sources

function renderCaptureMode(mode) {
  if (mode !== undefined) prepareState.captureMode = normalCaptureMode(mode);
  prepareState.captureMode = normalCaptureMode(prepareState.captureMode);
  const section = prepareForm()?.querySelector(".prepare-capture");
  const chosen = prepareState.captureMode;
  if (section) {
    const choices = CAPTURE_MODES.map((value) => {
      const choice = CAPTURE_CHOICES[value];
      return `<button type="button" class="capture-choice" role="radio" data-capture-mode="${value}" aria-checked="${value === chosen}" title="${escapeHtml(t(choice.tip))}"><span class="capture-choice-label">${escapeHtml(t(choice.label))}</span><span class="capture-choice-tag">${escapeHtml(t(choice.tag))}</span></button>`;
    }).join("");
    const phoneRows = phoneChoices();
    const phone = selectedPhone();
    const hint = chosen === "phone" && phone && !phone.captureReady ? t(PHONE_NOT_READY) : "";
    section.innerHTML = `<h2 class="prepare-section-title">${escapeHtml(t("音频来源"))}</h2>
      <div class="capture-choices" role="radiogroup">${choices}</div>
      <p class="capture-description">${escapeHtml(t(CAPTURE_CHOICES[chosen].tip))}</p>
      <div class="prepare-field mic-device-setting"${captureInputs().mic ? "" : " hidden"}><span class="prepare-label">${escapeHtml(t("麦克风"))}</span>${desktopSelect("mic-device", storedMicDevice(), micDeviceChoices())}</div>
      <div class="prepare-field phone-device-setting"${chosen === "phone" ? "" : " hidden"}><span class="prepare-label">${escapeHtml(t("手机麦克风"))}</span>${desktopSelect("phone-device", prepareState.phoneId, phoneRows.rows, false, phoneRows.disabled)}</div>
      <p class="phone-hint"${hint ? "" : " hidden"}>${escapeHtml(hint)}</p>`;
  }
  updateSubmitState();
  updatePhoneCapturePreview();
  renderAudioSources();
  // The title takes the focus once the page is showing, so a typed title and Enter start it.
  if (prepareShowing() && prepareState.focusTitle) {
    prepareState.focusTitle = false;
    prepareForm()?.elements.title?.focus({ preventScroll: true });
  }
  if (prepareShowing() && prepareMode() === "record") {
    if (captureInputs().mic) {
      listMicDevices();
      startMicPreview();
    } else {
      stopMicPreview();
    }
  }
}

function phoneChoices() {
  const rows = prepareState.phones.map((phone) => ({ value: phone.id, label: phone.name || phone.id, badge: t(phone.captureReady ? "已连接" : "未就绪"), disabled: !phone.captureReady }));
  if (prepareState.phoneId && !selectedPhone()) rows.unshift({ value: prepareState.phoneId, label: t("设备已断开"), badge: t("未就绪"), disabled: true });
  if (!rows.length) return { rows: [{ value: "", label: t("暂无已配对设备") }], disabled: true };
  return { rows, disabled: false };
}

function updateCapturePhones(devices) {
  const list = (Array.isArray(devices) ? devices : [])
    .filter((device) => device && device.connected !== false && device.id != null)
    .map((device) => ({ id: String(device.id), name: String(device.name ?? ""), captureReady: Boolean(device.captureReady ?? device.capture_ready) }));
  if (JSON.stringify(list) === JSON.stringify(prepareState.phones)) return;
  prepareState.phones = list;
  if (!prepareState.phoneId) prepareState.phoneId = (list.find((phone) => phone.captureReady) || list[0] || { id: "" }).id;
  renderCaptureMode();
}

function updateSubmitState() {
  const button = prepareForm()?.querySelector(".prepare-submit");
  if (!button) return;
  const blocked = prepareMode() === "record" && prepareState.captureMode === "phone" && !readyPhone();
  button.disabled = prepareState.submitting || blocked;
}

function phoneToPreview() {
  if (!prepareShowing() || prepareMode() !== "record" || prepareState.captureMode !== "phone" || prepareState.submitting) return null;
  const phone = readyPhone();
  return phone ? phone.id : null;
}

// Polls the previewed phone's level every 250 ms, never two requests at a time.
function updatePhoneCapturePreview() {
  const preview = prepareState.phonePreview;
  const wanted = phoneToPreview();
  if (wanted === preview.id) return;
  const bridge = prepareBridge();
  clearInterval(preview.timer);
  preview.timer = null;
  const previous = preview.id;
  preview.id = wanted;
  preview.level = null;
  if (!bridge || !bridge.mobile) return;
  if (!wanted) {
    if (previous) bridge.mobile.previewCapture({ device_id: null }).catch(() => {});
    return;
  }
  const poll = () => {
    if (preview.busy || preview.id !== wanted) return;
    preview.busy = true;
    bridge.mobile.previewCapture({ device_id: wanted })
      .then((answer) => { if (preview.id === wanted) preview.level = Number(answer && answer.level) || 0; },
        () => { if (preview.id === wanted) preview.level = null; })
      .finally(() => { preview.busy = false; renderAudioSources(); });
  };
  poll();
  preview.timer = setInterval(poll, PHONE_PREVIEW_INTERVAL_MS);
}

function badge(label, tone) {
  return `<span class="source-badge" data-tone="${tone}">${escapeHtml(label)}</span>`;
}

function renderAudioSources() {
  const holder = prepareForm()?.querySelector(".prepare-sources");
  if (!holder) return;
  const report = prepareState.permissions || {};
  const mode = prepareState.captureMode;
  const inputs = captureInputs();
  let micTitle = t("麦克风");
  let micLabel;
  let micGood;
  let level = prepareState.micLevel;
  if (mode === "phone") {
    micTitle = t("手机麦克风");
    const preview = prepareState.phonePreview;
    level = preview.level ?? 0;
    micGood = preview.level != null;
    micLabel = micGood ? "输入就绪" : (readyPhone() ? "未检查" : "未就绪");
  } else if (!inputs.mic) {
    micLabel = "未启用";
    micGood = false;
  } else {
    micGood = report.microphone === "granted";
    micLabel = micGood ? "输入就绪" : "未就绪";
  }
  let systemLabel = "未启用";
  let systemGood = false;
  if (inputs.system) {
    const allowed = typeof systemAudioAllowed === "function" ? systemAudioAllowed(report) : report.screen === "granted";
    const probe = typeof systemAudioProbe === "function" ? systemAudioProbe() : undefined;
    if (allowed) {
      systemLabel = "已连接";
      systemGood = true;
    } else if (report.screen === "unknown" && report.systemAudioSupported !== false) {
      systemLabel = typeof unknownScreenLabel === "function" ? null : "录音时检查";
      systemGood = probe === true;
    } else {
      systemLabel = "未就绪";
    }
  }
  const systemText = systemLabel === null ? unknownScreenLabel() : t(systemLabel);
  const meter = Math.round(Math.max(0, Math.min(1, Number(level) || 0)) * 100);
  holder.innerHTML = `<div class="source-row" data-source="mic"><span class="source-title">${escapeHtml(micTitle)}</span>
      <span class="source-meter" role="meter" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${meter}"><span class="source-meter-fill" style="width: ${meter}%"></span></span>
      ${badge(t(micLabel), micGood ? "ok" : "warn")}</div>
    <div class="source-row" data-source="system"${mode === "phone" ? " hidden" : ""}><span class="source-title">${escapeHtml(t("系统音频"))}</span>${badge(systemText, systemGood ? "ok" : "warn")}</div>
    <p class="source-hint" hidden></p>`;
}

function refreshAudioSources() {
  const bridge = prepareBridge();
  if (!bridge || !bridge.permissions) {
    renderAudioSources();
    return Promise.resolve();
  }
  return bridge.permissions.status({}).then((report) => {
    if (report && typeof report === "object") prepareState.permissions = report;
  }, () => {}).then(() => {
    renderAudioSources();
    if (prepareState.permissions?.microphone === "granted" && captureInputs().mic) listMicDevices();
  });
}

// ---------------------------------------------------------------------------------------------
// Microphone devices and preview

function storedMicDevice() { return storageGet(storageKeys.micDevice, "") || ""; }

function micDeviceChoices() {
  return [{ value: "", label: t("系统默认") }, ...prepareState.micDevices.map((device) => ({ value: device.deviceId, label: device.label || t("麦克风") }))];
}

function listMicDevices() {
  const client = window.murlexClient;
  if (!client) return Promise.resolve();
  const ticket = ++prepareState.micListing;
  return Promise.resolve(client.listMicrophones()).then((list) => {
    if (ticket !== prepareState.micListing) return;
    prepareState.micDevices = (Array.isArray(list) ? list : []).map((device) => ({ deviceId: String(device.deviceId ?? ""), label: String(device.label ?? "") }));
    const stored = storedMicDevice();
    if (stored && !prepareState.micDevices.some((device) => device.deviceId === stored)) storageSet(storageKeys.micDevice, "");
    redrawMicDeviceList();
    client.setMicDevice(storedMicDevice());
  }, () => {});
}

// Rebuilt in place: an open list stays open.
function redrawMicDeviceList() {
  const holder = prepareForm()?.querySelector(".mic-device-setting .ui-select");
  if (!holder) return;
  const list = holder.querySelector(".ui-select-list");
  const open = list && !list.hidden;
  const next = document.createElement("div");
  next.innerHTML = desktopSelect("mic-device", storedMicDevice(), micDeviceChoices());
  const fresh = next.firstElementChild;
  holder.replaceWith(fresh);
  if (open) {
    const freshList = fresh.querySelector(".ui-select-list");
    const toggle = fresh.querySelector(".ui-select-trigger");
    freshList.hidden = false;
    toggle.setAttribute("aria-expanded", "true");
    fitFlowSelectOptions(freshList, toggle);
  }
}

function changeMicDevice(deviceId) {
  storageSet(storageKeys.micDevice, deviceId || "");
  window.murlexClient?.setMicDevice(deviceId || "");
  stopMicPreview().then(() => { if (captureInputs().mic) startMicPreview(); });
}

function startMicPreview() {
  const client = window.murlexClient;
  if (!client || !prepareShowing() || prepareMode() !== "record" || meetingActive) return;
  client.previewMic().then((fellBack) => {
    if (fellBack) listMicDevices();
  }, (error) => {
    const hint = prepareForm()?.querySelector(".source-hint");
    if (hint) {
      hint.textContent = userFacingError(error);
      hint.hidden = false;
    }
  });
}

function stopMicPreview() {
  const client = window.murlexClient;
  prepareState.micLevel = 0;
  if (!client) return Promise.resolve();
  return client.stopPreview().catch((error) => console.error("microphone preview did not stop", error));
}

// The recording client's level callback (also while a meeting is live, see the live view).
function handlePrepareLevel(track, level) {
  if (track !== "mic" || prepareState.captureMode === "phone") return;
  prepareState.micLevel = Math.max(0, Math.min(1, Number(level) || 0));
  const fill = prepareForm()?.querySelector('.source-row[data-source="mic"] .source-meter-fill');
  if (fill) fill.style.width = `${Math.round(meterFill(prepareState.micLevel) * 100)}%`;
}

// ---------------------------------------------------------------------------------------------
// Import file selection

function importAreaMarkup() {
  return `<section class="import-drop" tabindex="0" role="button" aria-label="${escapeHtml(t("选择文件"))}">
    <p class="import-drop-hint">${escapeHtml(t("拖放音频文件到这里，或点击选择"))}</p>
    <p class="import-file" hidden><span class="import-file-name"></span> <span class="import-file-size"></span></p>
    <div class="import-actions"><button type="button" class="secondary import-choose">${escapeHtml(t("选择文件"))}</button>
    <button type="button" class="text-button import-remove" hidden>${escapeHtml(t("移除"))}</button></div></section>`;
}

function renderImportSelection() {
  const area = prepareForm()?.querySelector(".import-drop");
  if (!area) return;
  const selection = prepareState.selection;
  const file = area.querySelector(".import-file");
  file.hidden = !selection;
  area.querySelector(".import-file-name").textContent = selection ? selection.name : "";
  area.querySelector(".import-file-size").textContent = selection ? formatBytes(selection.size) : "";
  area.querySelector(".import-remove").hidden = !selection;
  area.querySelector(".import-choose").disabled = prepareState.selecting;
  area.classList.toggle("has-file", Boolean(selection));
}

async function selectImportFile(path) {
  const bridge = prepareBridge();
  if (!bridge || prepareState.selecting) return;
  prepareState.selecting = true;
  renderImportSelection();
  try {
    const answer = typeof path === "string" ? await bridge.meeting.selectAudio(path) : await bridge.meeting.selectAudio();
    if (answer && typeof answer === "object" && answer.path) {
      if (!prepareState.selection || prepareState.selection.path !== answer.path) setMeetingDate("");
      prepareState.selection = { path: String(answer.path), name: String(answer.name ?? ""), size: Number(answer.size) || 0 };
      showPrepareError("");
    }
  } catch (error) {
    const text = localizedFailure(error);
    showPrepareError(text);
    presentToast(text, null, "error");
  } finally {
    prepareState.selecting = false;
    renderImportSelection();
  }
}

function setMeetingDate(value) {
  prepareState.meetingDate = value;
  const field = prepareForm()?.elements["meeting-date"];
  if (field) field.value = value;
}

function clearImportSelection() {
  prepareState.selection = null;
  setMeetingDate("");
  renderImportSelection();
}

// ---------------------------------------------------------------------------------------------
// Errors and submission

// A control error's detail is shown when it is a text of the catalogue ("Unsupported audio
// file"), else the wording of its code or message.
function localizedFailure(error) {
  const detail = error && typeof error === "object" && typeof error.detail === "string" ? error.detail : "";
  if (detail && typeof MurlexLocaleData === "object" && MurlexLocaleData.catalog.en.labels[detail] !== undefined) return damageWording(detail, error);
  return userFacingError(error);
}

// A catalogue text with how much of a damaged file could be read ({read} of its {length}, as
// minutes and seconds) when the service says so.
function damageWording(key, info) {
  const read = Number(info && info.decoded_ms);
  const length = Number(info && info.source_duration_ms);
  const text = t(key);
  if (!Number.isFinite(read) || !Number.isFinite(length)) return text;
  return text.replaceAll("{read}", formatMeetingTime(read)).replaceAll("{length}", formatMeetingTime(length));
}

function showPrepareError(text) {
  const line = prepareForm()?.querySelector(".prepare-error");
  if (!line) return;
  line.textContent = text || "";
  line.hidden = !text;
}

function meetingPayloadFromForm() {
  const fields = prepareState.fields;
  const form = prepareForm();
  const language = fields["meeting-language"] || "auto";
  const target = fields["translation-target"] || "";
  return {
    title: String(prepareState.title || "").trim(),
    language,
    num_speakers: Number(fields["meeting-speakers"] || -1),
    target_language: target || null,
    ...meetingModelIds(language, {
      refined_model_id: fields["refined-model"],
      speaker_segmentation_model_id: form?.dataset.segmentationModel,
      vad_model_id: form?.dataset.vadModel,
    }),
    workspace_id: fields["meeting-workspace"] && fields["meeting-workspace"] !== NEW_WORKSPACE_VALUE ? fields["meeting-workspace"] : null,
    summary_template: fields["summary-template"] || "general",
  };
}

function setSubmitting(busy) {
  prepareState.submitting = busy;
  const button = prepareForm()?.querySelector(".prepare-submit");
  if (button) {
    button.classList.toggle("is-pending", busy);
    button.setAttribute("aria-busy", String(busy));
    if (busy) {
      button.innerHTML = `<span class="button-spinner" aria-hidden="true"></span><span class="prepare-submit-label"></span>`;
      button.querySelector(".prepare-submit-label").textContent = t("准备中");
      // An import's steps fill a bar along the button's foot as the service reports them.
      if (prepareMode() === "import") {
        const bar = document.createElement("span");
        bar.className = "prepare-submit-progress";
        bar.setAttribute("role", "progressbar");
        bar.setAttribute("aria-valuemin", "0");
        bar.setAttribute("aria-valuemax", "100");
        bar.hidden = true;
        bar.appendChild(document.createElement("span"));
        button.appendChild(bar);
      }
    } else {
      button.textContent = t(prepareMode() === "import" ? "导入录音" : "开始录音");
    }
  }
  // An import can be stopped while it runs; a recording starts too quickly to need it.
  if (!busy) {
    prepareState.importMeetingId = null;
    prepareState.cancellingImport = false;
  }
  const cancel = prepareForm()?.querySelector(".prepare-cancel-import");
  if (cancel) {
    cancel.hidden = !busy;
    cancel.disabled = prepareState.cancellingImport;
  }
  updateSubmitState();
  updatePhoneCapturePreview();
}

function showImportProgress(payload) {
  if (!prepareState.submitting || prepareMode() !== "import" || !payload) return;
  if (typeof payload.meeting_id === "string" && payload.meeting_id) prepareState.importMeetingId = payload.meeting_id;
  const label = prepareForm()?.querySelector(".prepare-submit-label");
  if (!label) return;
  const stage = typeof payload.stage === "string" && payload.stage ? t(payload.stage) : t("准备中");
  const completed = Number(payload.completed);
  const known = payload.completed !== null && payload.completed !== "" && Number.isFinite(completed);
  const value = known ? Math.max(0, Math.min(100, Math.round(completed))) : 0;
  label.textContent = known ? `${stage} ${value}%` : stage;
  const bar = prepareForm()?.querySelector(".prepare-submit-progress");
  if (!bar) return;
  bar.hidden = !known;
  bar.setAttribute("aria-valuenow", String(value));
  bar.setAttribute("aria-valuetext", label.textContent);
  bar.firstElementChild.style.width = `${value}%`;
}

// Starts a recording with a prepared payload (also the quick recording's road).
async function startConfiguredRecording(payload, captureMode) {
  const mode = normalCaptureMode(captureMode);
  const inputs = captureInputs(mode);
  if (mode === "phone" && !readyPhone()) throw new Error(t(PHONE_NOT_READY));
  const client = window.murlexClient;
  if (!client) throw new Error(t("error.operation_failed"));
  // Computer capture starts at once even while the recognition model is missing: the audio is
  // kept and transcribed once the model is installed. A phone still waits for its models.
  const body = mode === "phone" ? payload : { ...payload, transcribe_later: true };
  const answer = await client.start(body, inputs, storedMicDevice());
  if (answer && Array.isArray(answer.model_required)) {
    queueModelTask("meeting.start", payload, answer.model_required, inputs);
    downloadRequiredModels(answer.model_required);
    renderModelDownloadQueue(true);
    presentToast(t("正在下载本次会议所需的模型，准备好后会自动开始录音。"), null, "info");
    return null;
  }
  if (answer) {
    forgetPreparedTitle();
    // Said (and the downloads started) before the live view takes over, so nothing there can
    // swallow it.
    announcePendingModels(answer, "正在录音。模型下载完成前没有实时字幕，会议结束后会自动转写这段录音。");
    activateMeeting(answer, payload);
  }
  return answer;
}

// A meeting the service made before its models were installed: the downloads start now and the
// user hears at once what happens to the audio.
function announcePendingModels(meeting, message) {
  const pending = meeting && Array.isArray(meeting.models_pending) ? meeting.models_pending.filter((id) => typeof id === "string" && id) : [];
  if (!pending.length) return false;
  downloadRequiredModels(pending);
  renderModelDownloadQueue(true);
  presentToast(t(message), null, "info");
  return true;
}

// A meeting was made from the form: the next one starts from the default title again.
function forgetPreparedTitle() {
  prepareState.titleEdited = false;
  prepareState.title = defaultTitle();
  const field = prepareForm()?.elements.title;
  if (field) field.value = prepareState.title;
}

// Stops the import this form runs: the service ends its work and keeps nothing of it; the
// submission then ends with the cancellation (the form keeps the chosen file for another try).
async function cancelPrepareImport() {
  const cancel = prepareForm()?.querySelector(".prepare-cancel-import");
  if (!prepareState.submitting || prepareMode() !== "import" || prepareState.cancellingImport) return;
  prepareState.cancellingImport = true;
  if (cancel) cancel.disabled = true;
  const label = prepareForm()?.querySelector(".prepare-submit-label");
  if (label) label.textContent = t("正在取消");
  try {
    await prepareBridge().meeting.importCancel(prepareState.importMeetingId ? { meeting_id: prepareState.importMeetingId } : {});
  } catch (error) {
    prepareState.cancellingImport = false;
    if (cancel && cancel.isConnected) cancel.disabled = false;
    presentToast(localizedFailure(error), null, "error");
  }
}

async function submitPrepareForm() {
  const button = prepareForm()?.querySelector(".prepare-submit");
  if (!button || button.disabled || prepareState.submitting || meetingActive) return;
  const importing = prepareMode() === "import";
  setSubmitting(true);
  showPrepareError("");
  try {
    const payload = meetingPayloadFromForm();
    if (!payload.title) payload.title = defaultTitle();
    if (importing) {
      const body = { ...payload, path: prepareState.selection ? prepareState.selection.path : "selected-by-desktop", transcribe_later: true };
      if (prepareState.meetingDate) body.meeting_date = prepareState.meetingDate;
      const meeting = await prepareBridge().meeting.import(body);
      if (meeting && Array.isArray(meeting.model_required)) {
        // A service that cannot keep the file first: say so and fetch the models.
        downloadRequiredModels(meeting.model_required);
        renderModelDownloadQueue(true);
        throw new Error(t("需要先下载所需模型才能导入这段音频。模型下载完成后请再次导入。"));
      }
      if (!meeting || !meeting.id) return;
      announcePendingModels(meeting, "音频已导入。所需模型下载完成后会自动转写。");
      forgetPreparedTitle();
      setMeetingDate("");
      prepareState.selection = null;
      renderImportSelection();
      if (typeof syncBackendMeeting === "function") syncBackendMeeting(meeting);
      if (typeof openMeetingRow === "function") await openMeetingRow(null, meeting.id);
      // A damaged file kept in part: said once the meeting shows, so nothing on the way replaces it.
      const warning = meeting.import_warning;
      if (warning && typeof warning === "object" && typeof warning.detail === "string") presentToast(damageWording(warning.detail, warning), null, "error");
      // Both run on after the submission; their failures are shown, never left unhandled.
      Promise.resolve(reloadMeetingList()).catch((error) => showToast(error, null, "error"));
      // The refinement transcribes with the model chosen in the form.
      const refine = {
        meeting_id: meeting.id, language: payload.language, ...(payload.num_speakers > 0 ? { num_speakers: payload.num_speakers } : {}),
        ...(payload.refined_model_id ? { refined_model_id: payload.refined_model_id } : {}),
      };
      Promise.resolve(requestRefinement(refine))
        .catch((error) => showToast(error, null, "error"));
    } else {
      await startConfiguredRecording(payload, prepareState.captureMode);
    }
  } catch (error) {
    if (importing && error && error.code === "error.import.cancelled") {
      presentToast(t("error.import.cancelled"), null, "info");
    } else {
      showPrepareError(localizedFailure(error));
      presentToast(localizedFailure(error), null, "error");
    }
  } finally {
    setSubmitting(false);
  }
}

// ---------------------------------------------------------------------------------------------
// Listeners

function choosePrepareValue(name, value) {
  const form = prepareForm();
  if (name === "meeting-workspace" && value === NEW_WORKSPACE_VALUE) {
    if (typeof showNewWorkspaceDialog === "function") {
      showNewWorkspaceDialog(null, (created) => {
        if (created && created.id != null) prepareState.fields["meeting-workspace"] = String(created.id);
        renderPrepareSelects();
      });
    }
    return;
  }
  const hidden = form?.querySelector(`input[type="hidden"][name="${name}"]`);
  if (hidden) hidden.value = value;
  if (name === "mic-device") {
    changeMicDevice(value);
    redrawMicDeviceList();
    return;
  }
  if (name === "phone-device") {
    prepareState.phoneId = value;
    renderCaptureMode();
    return;
  }
  prepareState.fields[name] = value;
  if (name === "meeting-language") {
    prepareState.fields["refined-model"] = "";
    if (typeof applyLanguageModelDefaults === "function") applyLanguageModelDefaults(value);
    renderPrepareSelects();
    return;
  }
  if (name === "refined-model" && typeof rememberPreferredModel === "function") rememberPreferredModel(value, prepareState.fields["meeting-language"]);
  renderPrepareSelects();
}

function installPrepareListeners() {
  const form = prepareForm();
  if (!form) return;
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    submitPrepareForm();
  });
  form.addEventListener("input", (event) => {
    if (event.target.name === "title") {
      prepareState.titleEdited = true;
      prepareState.title = event.target.value;
    }
    if (event.target.name === "meeting-date") prepareState.meetingDate = event.target.value;
  });
  form.addEventListener("click", (event) => {
    const toggle = event.target.closest("[data-flow-select-toggle]");
    if (toggle) {
      const list = toggle.closest(".ui-select").querySelector(".ui-select-list");
      const opening = list.hidden;
      form.querySelectorAll(".ui-select-list:not([hidden])").forEach((other) => { if (other !== list) closeFloatingSelect(other); });
      if (opening && toggle.dataset.flowSelectToggle === "mic-device") listMicDevices();
      list.hidden = !opening;
      toggle.setAttribute("aria-expanded", String(opening));
      if (opening) fitFlowSelectOptions(list, toggle);
      else closeFloatingSelect(list);
      return;
    }
    const choice = event.target.closest("[data-flow-select-choice]");
    if (choice) {
      const list = choice.closest(".ui-select-list");
      if (list) closeFloatingSelect(list);
      choosePrepareValue(choice.dataset.flowSelectChoice, choice.dataset.value);
      return;
    }
    const capture = event.target.closest("[data-capture-mode]");
    if (capture) {
      renderCaptureMode(capture.dataset.captureMode);
      return;
    }
    if (event.target.closest(".prepare-cancel-import")) {
      cancelPrepareImport();
      return;
    }
    if (event.target.closest(".import-remove")) {
      clearImportSelection();
      return;
    }
    if (event.target.closest(".import-choose") || (event.target.closest(".import-drop") && !event.target.closest("button"))) {
      selectImportFile();
    }
  });
  form.addEventListener("keydown", (event) => {
    if ((event.key === "Enter" || event.key === " ") && event.target.classList?.contains("import-drop")) {
      event.preventDefault();
      selectImportFile();
    }
  });
  form.addEventListener("dragover", (event) => {
    const area = event.target.closest?.(".import-drop");
    if (!area) return;
    event.preventDefault();
    area.classList.add("is-dragging");
  });
  form.addEventListener("dragleave", (event) => {
    const area = event.target.closest?.(".import-drop");
    if (area && !area.contains(event.relatedTarget)) area.classList.remove("is-dragging");
  });
  form.addEventListener("drop", (event) => {
    const area = event.target.closest?.(".import-drop");
    if (!area) return;
    event.preventDefault();
    area.classList.remove("is-dragging");
    const file = event.dataTransfer && event.dataTransfer.files && event.dataTransfer.files[0];
    // The host delivers dropped files as "native.drop"; a browser file is only passed on.
    if (file) selectImportFile(file.path || undefined);
  });
  // A control that opens the prepare page sets its mode first (the shell marks the view).
  document.addEventListener("click", (event) => {
    const target = event.target.closest ? event.target.closest('[data-view-target="prepare"]') : null;
    if (target && !target.disabled) setPrepareMode(target.dataset.prepareMode || "record");
  }, true);
  window.addEventListener("murlex:language-changed", () => renderPrepareSelects());
}

document.addEventListener("DOMContentLoaded", () => {
  installPrepareListeners();
  renderPrepareSelects();
  if (typeof shellEventHandlers === "object") {
    shellEventHandlers["native.drop"]?.push((payload) => {
      if (prepareShowing() && prepareMode() === "import" && payload && typeof payload.path === "string") selectImportFile(payload.path);
    });
  }
  const bridge = prepareBridge();
  if (bridge && typeof bridge.on === "function") bridge.on("import.progress", showImportProgress);
});

  Object.assign(window, {
  renderPrepareSelects, renderCaptureMode, renderAudioSources, refreshAudioSources, updateCapturePhones,
  updatePhoneCapturePreview, startConfiguredRecording, renderDefaultMeetingTitle, setPrepareMode, fillNewMeetingForm,
  handlePrepareLevel, applyMeetingLanguageModelDefaults: () => applyLanguageModelDefaults(prepareState.fields["meeting-language"]),
});
})();
