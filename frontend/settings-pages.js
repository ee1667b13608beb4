// The settings pages that belong to no other view: General (the settings view itself), Advanced
// settings with the system permissions, Storage and privacy, and Agent & MCP. They draw into the
// settings surface (settings-surface.js) and talk to the control service through window.murlex.

// ---------------------------------------------------------------------------------------------
// Advanced settings: labels and hints (catalogue keys)

const ADVANCED_SECTION_LABELS = {
  audio: "音频", asr: "识别与断句", live_asr: "实时识别", diarization: "说话人区分", refinement: "会后精修",
  vad: "语音检测（VAD）", voice_profiles: "声纹", meetings: "会议", llm: "纪要模型",
};
const ADVANCED_SECTION_ICONS = {
  audio: '<path d="M3 6.5v3M6 4.5v7M9 2.5v11M12 5.5v5" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/>',
  asr: '<path d="M3 4h10M3 8h7M3 12h5" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/>',
  live_asr: '<circle cx="8" cy="8" r="3" fill="currentColor"/><circle cx="8" cy="8" r="6" fill="none" stroke="currentColor" stroke-width="1.3"/>',
  diarization: '<circle cx="5.5" cy="6" r="2" fill="none" stroke="currentColor" stroke-width="1.3"/><circle cx="11" cy="6" r="2" fill="none" stroke="currentColor" stroke-width="1.3"/><path d="M2 13c.5-2 2-3 3.5-3s3 1 3.5 3M8 13c.5-2 1.5-3 3-3s2.5 1 3 3" fill="none" stroke="currentColor" stroke-width="1.3"/>',
  refinement: '<path d="M3 13l7-7 2 2-7 7H3v-2zM10 4l2-2 2 2-2 2" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linejoin="round"/>',
  vad: '<path d="M1.5 8h2l1.5-4 2.5 8 2-6 1.5 2h3.5" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linejoin="round"/>',
  voice_profiles: '<path d="M8 2v12M5 5v6M11 4v8M2 7v2M14 6.5v3" stroke="currentColor" stroke-width="1.4" stroke-linecap="round"/>',
  meetings: '<rect x="2.5" y="3.5" width="11" height="10" rx="1.5" fill="none" stroke="currentColor" stroke-width="1.3"/><path d="M2.5 6.5h11M5.5 2v3M10.5 2v3" stroke="currentColor" stroke-width="1.3"/>',
  llm: '<path d="M8 2l1.6 3.9L14 6.5l-3.3 2.7.9 4.3L8 11.3l-3.6 2.2.9-4.3L2 6.5l4.4-.6z" fill="none" stroke="currentColor" stroke-width="1.2" stroke-linejoin="round"/>',
};
const ADVANCED_GROUP_LABELS = { default: "默认（其他语言）", zh: "中文" };
const ADVANCED_FIELD_LABELS = {
  sample_rate: "采样率（Hz，只读）",
  chunk_seconds: "音频分块时长（秒）",
  refined_window_seconds: "精修窗口（秒）",
  max_speech_seconds: "句段时长上限（秒）",
  mix_max_delay_ms: "混音对齐最大延迟（毫秒）",
  quiet_speech_recovery: "低音量语音补充识别（0 关，1 开）",
  quiet_speech_min_seconds: "低音量语音最短时长（秒）",
  quiet_speech_max_seconds: "低音量语音最长时长（秒）",
  quiet_speech_level_ratio: "低音量语音相对电平阈值（0–1）",
  microphone_target_rms: "麦克风目标响度",
  microphone_minimum_rms: "麦克风最低响度",
  microphone_max_gain: "麦克风最大增益",
  microphone_peak: "麦克风峰值限制",
  segmentation_model_id: "语音分割模型",
  cluster_threshold: "聚类阈值",
  online_similarity_threshold: "声纹验证阈值",
  voiceprint_similarity_threshold: "声纹匹配阈值",
  minimum_embedding_seconds: "声纹最短音频（秒）",
  boundary_tail_seconds: "边界尾长（秒）",
  speaker_change_detection: "说话人切换检测",
  num_speakers: "固定说话人数（-1 = 自动）",
  min_duration_on: "最短语音时长（秒）",
  min_duration_off: "最短静音间隔（秒）",
  max_refine_seconds: "最长精修时长（秒）",
  diarization_chunk_ms: "说话人区分分块（毫秒）",
  diarization_timeout_seconds: "说话人区分分块超时（秒）",
  diarization_overlap_ms: "说话人区分分块重叠（毫秒）",
  embedding_window_ms: "声纹窗口（毫秒）",
  max_auto_speakers: "自动聚类最多说话人数",
  min_auto_speaker_windows: "自动聚类最少窗口数",
  min_auto_speaker_duration_ms: "自动聚类最短语音（毫秒）",
  auto_cluster_score_tolerance: "自动聚类分数容差",
  threshold: "语音检测阈值",
  min_silence_duration: "最短静音时长（秒）",
  min_speech_duration: "最短语音时长（秒）",
  max_speech_duration: "最长语音时长（秒）",
  max_samples: "每人最多录音数",
  max_total_seconds: "每人最长录音时长（秒）",
  deleted_retention_days: "已删除记录保留天数",
  timeout_seconds: "在线 AI 请求超时（秒）",
};
const ADVANCED_FIELD_HINTS = {
  sample_rate: "采集、识别和录音固定使用 16000 Hz。",
  chunk_seconds: "每次从采集端送往识别的音频长度。",
  refined_window_seconds: "会后精修时每次重新识别的音频长度。",
  max_speech_seconds: "单个字幕句段的最长时长；0 表示使用默认的 22 秒。",
  mix_max_delay_ms: "合并麦克风与系统音频时允许对齐的最大延迟。",
  quiet_speech_recovery: "为音量过低而漏掉的语音再识别一次。",
  quiet_speech_min_seconds: "短于此时长的低音量语音不会补充识别。",
  quiet_speech_max_seconds: "长于此时长的低音量语音不会补充识别。",
  quiet_speech_level_ratio: "相对周围语音的电平低于此比例时视为低音量语音。",
  microphone_target_rms: "自动增益尽量让麦克风达到的响度。",
  microphone_minimum_rms: "低于此响度的麦克风信号视为静音，不做增益。",
  microphone_max_gain: "自动增益对麦克风最多放大的倍数。",
  microphone_peak: "增益后的麦克风信号不会超过这个峰值。",
  segmentation_model_id: "说话人区分前用于切分语音的模型。",
  cluster_threshold: "数值越低，越容易把声音归为不同的说话人。",
  online_similarity_threshold: "录音中确认已知声纹所需的最低相似度。",
  voiceprint_similarity_threshold: "把说话人匹配到已保存声纹所需的最低相似度。",
  minimum_embedding_seconds: "提取声纹所需的最短语音时长。",
  boundary_tail_seconds: "保留参数，目前不起作用。",
  speaker_change_detection: "保留参数，目前不起作用。",
  num_speakers: "已知人数时可固定说话人数；-1 表示自动判断。",
  min_duration_on: "短于此时长的语音片段会被忽略。",
  min_duration_off: "短于此时长的停顿不会拆分语音片段。",
  max_refine_seconds: "超过此时长的录音不会进行会后精修。",
  diarization_chunk_ms: "长音频按此长度分块进行说话人区分。",
  diarization_timeout_seconds: "单个分块的说话人区分超过此时间即停止。",
  diarization_overlap_ms: "相邻分块之间重叠的时长，用于衔接说话人。",
  embedding_window_ms: "每次提取声纹时使用的音频长度。",
  max_auto_speakers: "自动聚类时最多识别出的说话人数。",
  min_auto_speaker_windows: "一个说话人至少需要这么多声纹窗口才会单独列出。",
  min_auto_speaker_duration_ms: "一个说话人至少需要这么长的语音才会单独列出。",
  auto_cluster_score_tolerance: "自动选择说话人数时可接受的分数差距。",
  threshold: "语音概率高于此值时视为有人说话。",
  min_silence_duration: "静音持续这么久后结束当前句段。",
  min_speech_duration: "短于此时长的语音会被忽略。",
  max_speech_duration: "句段达到此时长时会被强制切分。",
  max_samples: "每个声纹最多保存的录音样本数。",
  max_total_seconds: "每个声纹所有样本的总时长上限。",
  deleted_retention_days: "已删除的会议在“最近删除”中保留的天数，之后清理时会被永久移除。",
  timeout_seconds: "等待在线 AI 服务回复的最长时间。",
};

// ---------------------------------------------------------------------------------------------
// Advanced settings: state, bounds, validation

const advancedState = { record: null, permissions: {}, pending: new Set(), polling: false, pollTimer: null };

function advancedPathParts(path) {
  return String(path).split(".");
}

function advancedValueAt(object, path) {
  let node = object;
  for (const part of advancedPathParts(path)) {
    if (!node || typeof node !== "object") return undefined;
    node = node[part];
  }
  return node;
}

function advancedSetAt(object, path, value) {
  const parts = advancedPathParts(path);
  let node = object;
  for (const part of parts.slice(0, -1)) {
    if (!node[part] || typeof node[part] !== "object") node[part] = {};
    node = node[part];
  }
  node[parts[parts.length - 1]] = value;
}

function advancedFieldLabel(path) {
  const key = advancedPathParts(path).pop();
  if (key === "quiet_speech_recovery" && advancedState.record?.vad_runtime === "mlx-audio") return t("低音量语音检测增强（0 关，1 开）");
  return ADVANCED_FIELD_LABELS[key] ? t(ADVANCED_FIELD_LABELS[key]) : key;
}

function advancedInactive(path) {
  const inactive = Array.isArray(advancedState.record?.inactive_fields) ? advancedState.record.inactive_fields : [];
  return inactive.includes(path) || inactive.includes(advancedPathParts(path).pop());
}

function formatSettingNumber(value) {
  return String(Math.round(Number(value) * 1e6) / 1e6);
}

// The required maximum speech duration of one voice-detection group, in seconds.
function requiredMaxSpeechSeconds(minSpeech, record = advancedState.record) {
  const window = Number(record?.speech_window_seconds) || 0;
  const overlap = Number(record?.speech_overlap_seconds) || 0;
  if (!(window > 0) || !Number.isFinite(Number(minSpeech))) return null;
  return Math.max(1, Math.ceil((Number(minSpeech) + overlap + 2 * window) / window - 1e-9) * window);
}

function advancedSpeechCap(form) {
  let largest = 0;
  for (const input of form.querySelectorAll("input[name$='.min_speech_duration']")) {
    if (!input.name.startsWith("vad.")) continue;
    const needed = requiredMaxSpeechSeconds(input.valueAsNumber);
    if (needed) largest = Math.max(largest, needed);
  }
  return largest || Number(advancedState.record?.speech_cap_minimum) || 1;
}

function advancedBounds(path, constraints) {
  const key = advancedPathParts(path).pop();
  if (key === "max_speech_seconds" && path.startsWith("live_asr.") && advancedState.record?.speech_cap_minimum) return null;
  if (!constraints) return "";
  const parts = [];
  const hasMin = typeof constraints.min === "number";
  const hasMax = typeof constraints.max === "number";
  if (hasMin && hasMax && constraints.min === constraints.max) return "";
  if (hasMin) parts.push(`${constraints.exclusive_min ? ">" : "≥"} ${formatSettingNumber(constraints.min)}`);
  if (hasMax) parts.push(`≤ ${formatSettingNumber(constraints.max)}`);
  if (constraints.step === 1) parts.push(t("整数"));
  return parts.join(" · ");
}

function advancedHint(path, form) {
  const key = advancedPathParts(path).pop();
  const record = advancedState.record || {};
  let hint = ADVANCED_FIELD_HINTS[key] ? t(ADVANCED_FIELD_HINTS[key]) : "";
  if (path === "vad.default.min_silence_duration") hint = t("自动识别语言的实时模式至少等待 2 秒。");
  if (key === "diarization_chunk_ms" && record.diarization_chunk_floor_ms) {
    hint = t("长音频分块至少为 {ms} 毫秒。").replace("{ms}", formatSettingNumber(record.diarization_chunk_floor_ms));
  }
  const constraints = (record.field_constraints || {})[path];
  let bounds = advancedBounds(path, constraints);
  if (bounds === null) bounds = `0 / ≥ ${formatSettingNumber(form ? advancedSpeechCap(form) : record.speech_cap_minimum)}`;
  if (key === "max_speech_duration" && path.startsWith("vad.") && form) {
    const group = advancedPathParts(path)[1];
    const minimum = form.querySelector(`input[name="vad.${group}.min_speech_duration"]`);
    const needed = minimum ? requiredMaxSpeechSeconds(minimum.valueAsNumber) : null;
    if (needed) bounds = [bounds, `≥ ${formatSettingNumber(needed)}`].filter(Boolean).join(" · ");
  }
  return [hint, bounds].filter(Boolean).join(" · ");
}

// Sets each field's validity message (its hint) and refreshes the hints that depend on others.
function validateAdvancedForm(form) {
  if (!form) return true;
  const constraintsOf = (path) => (advancedState.record?.field_constraints || {})[path] || {};
  for (const input of form.querySelectorAll("input[data-setting-path]")) {
    const path = input.dataset.settingPath;
    const hint = advancedHint(path, form);
    const note = form.querySelector(`[data-setting-hint="${CSS.escape(path)}"]`);
    if (note) note.textContent = hint;
    input.title = hint;
    input.closest(".settings-field")?.setAttribute("title", hint);
    input.setCustomValidity("");
    if (input.type !== "number" || input.readOnly) continue;
    const value = input.valueAsNumber;
    const constraints = constraintsOf(path);
    let invalid = false;
    if (Number.isFinite(value)) {
      if (constraints.exclusive_min && typeof constraints.min === "number" && value <= constraints.min) invalid = true;
      if (Array.isArray(constraints.exclude) && constraints.exclude.includes(value)) invalid = true;
      if (path.startsWith("vad.") && path.endsWith(".max_speech_duration")) {
        const group = advancedPathParts(path)[1];
        const minimum = form.querySelector(`input[name="vad.${group}.min_speech_duration"]`);
        const needed = minimum ? requiredMaxSpeechSeconds(minimum.valueAsNumber) : null;
        if (needed && value < needed) invalid = true;
      }
      if (path === "live_asr.max_speech_seconds") {
        const cap = value || Number(advancedState.record?.speech_cap_default_seconds) || 0;
        if (cap < advancedSpeechCap(form)) invalid = true;
      }
      if (path.endsWith(".quiet_speech_min_seconds")) {
        const maximum = form.querySelector(`input[name="${CSS.escape(path.replace(/quiet_speech_min_seconds$/, "quiet_speech_max_seconds"))}"]`);
        if (maximum && Number.isFinite(maximum.valueAsNumber) && value > maximum.valueAsNumber) invalid = true;
      }
    }
    if (invalid) input.setCustomValidity(hint || advancedFieldLabel(path));
  }
  return form.checkValidity();
}

function advancedFieldRow(path, value) {
  const constraints = (advancedState.record?.field_constraints || {})[path] || {};
  const numeric = typeof value === "number";
  const readOnly = Boolean(constraints.read_only);
  const attributes = [];
  if (numeric) {
    if (typeof constraints.min === "number") attributes.push(`min="${escapeHtml(constraints.min)}"`);
    if (typeof constraints.max === "number") attributes.push(`max="${escapeHtml(constraints.max)}"`);
    attributes.push(`step="${escapeHtml(typeof constraints.step === "number" ? constraints.step : "any")}"`);
  }
  attributes.push(readOnly ? "readonly" : "required");
  const hint = advancedHint(path);
  return settingsHtml`<label class="settings-field" title="${hint}">
      <span class="settings-field-label">${advancedFieldLabel(path)}</span>
      <small class="settings-field-hint" data-setting-hint="${path}">${hint}</small>
      <input class="settings-input" type="${numeric ? "number" : "text"}" name="${path}" data-setting-path="${path}"
        value="${numeric ? formatSettingNumber(value) : value}" title="${hint}" ${settingsRaw(attributes.join(" "))}>
    </label>`;
}

function advancedSectionMarkup(section, fields) {
  const rows = [];
  for (const [key, value] of Object.entries(fields || {})) {
    if (value && typeof value === "object" && !Array.isArray(value)) {
      const groupRows = Object.entries(value)
        .filter(([field, fieldValue]) => (typeof fieldValue === "number" || typeof fieldValue === "string") && !advancedInactive(`${section}.${key}.${field}`))
        .map(([field, fieldValue]) => advancedFieldRow(`${section}.${key}.${field}`, fieldValue));
      if (groupRows.length) {
        rows.push(settingsHtml`<h4 class="settings-subheading">${ADVANCED_GROUP_LABELS[key] ? t(ADVANCED_GROUP_LABELS[key]) : key}</h4>`, ...groupRows);
      }
    } else if ((typeof value === "number" || typeof value === "string") && !advancedInactive(`${section}.${key}`)) {
      rows.push(advancedFieldRow(`${section}.${key}`, value));
    }
  }
  if (!rows.length) return "";
  const icon = ADVANCED_SECTION_ICONS[section] || ADVANCED_SECTION_ICONS.asr;
  return settingsHtml`<details class="settings-section" data-settings-section="${section}">
      <summary class="settings-section-summary"><svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">${settingsRaw(icon)}</svg>
        <span>${ADVANCED_SECTION_LABELS[section] ? t(ADVANCED_SECTION_LABELS[section]) : section}</span></summary>
      <div class="settings-section-body">${rows}</div>
    </details>`;
}

function renderAdvancedSettings() {
  const record = advancedState.record || { settings: {}, defaults: {} };
  const sections = Object.entries(record.settings || {}).map(([section, fields]) => advancedSectionMarkup(section, fields));
  return settingsHtml`<div class="settings-page advanced-settings-page">
      <header class="settings-page-header">
        <h2 id="settings-modal-title">${t("进阶设置")}</h2>
        <p class="settings-page-description">${t("根据会议环境微调识别、断句、说话人区分和本地模型。")}</p>
      </header>
      <section class="settings-permissions" data-permission-section>${settingsRaw(permissionSectionMarkup())}</section>
      <form class="settings-form advanced-settings-form" data-settings-form="advanced-settings" novalidate>
        ${sections}
        <footer class="settings-form-footer">
          <button type="button" class="ui-button" data-advanced-restore>${t("恢复默认")}</button>
          <button type="submit" class="ui-button ui-button-primary">${t("确认")}</button>
        </footer>
      </form>
    </div>`.text;
}

async function loadAdvancedSettings(isCurrent, { permissions = true } = {}) {
  const bridge = settingsBridge("advancedSettings");
  if (!bridge) return false;
  const [record, report] = await Promise.all([
    bridge.get({}),
    permissions ? readPermissionReport().catch(() => ({})) : Promise.resolve(advancedState.permissions),
  ]);
  if (!isCurrent()) return false;
  const value = record && typeof record === "object" ? record : {};
  advancedState.record = { settings: {}, defaults: {}, ...value };
  advancedState.permissions = report || {};
  return true;
}

async function saveAdvancedSettings(form) {
  validateAdvancedForm(form);
  if (!form.reportValidity()) return;
  const controls = Array.from(form.querySelectorAll("input, button"));
  const wasDisabled = controls.map((control) => control.disabled);
  controls.forEach((control) => { control.disabled = true; });
  form.dataset.saving = "true";
  setSettingsSaveState(form, "saving");
  const settings = JSON.parse(JSON.stringify(advancedState.record?.settings || {}));
  for (const input of form.querySelectorAll("input[data-setting-path]")) {
    const path = input.dataset.settingPath;
    const current = advancedValueAt(settings, path);
    advancedSetAt(settings, path, typeof current === "number" ? Number(input.value) : input.value);
  }
  try {
    const result = await window.murlex.advancedSettings.save({ settings });
    advancedState.record.settings = result && result.settings ? result.settings : settings;
    delete form.dataset.saving;
    controls.forEach((control, index) => { control.disabled = wasDisabled[index]; });
    completeSettingsSave(form);
    setSettingsSaveState(form, "saved");
  } catch (error) {
    delete form.dataset.saving;
    controls.forEach((control, index) => { control.disabled = wasDisabled[index]; });
    setSettingsSaveState(form, "failed");
    settingsToast(settingsErrorText(error), "error");
  }
}

// Defaults go into the visible inputs only; fields not shown keep their values until "Confirm".
function restoreAdvancedDefaults(form) {
  for (const input of form.querySelectorAll("input[data-setting-path]")) {
    if (input.readOnly) continue;
    const value = advancedValueAt(advancedState.record?.defaults, input.dataset.settingPath);
    if (value === undefined) continue;
    input.value = typeof value === "number" ? formatSettingNumber(value) : value;
  }
  validateAdvancedForm(form);
  setSettingsSaveState(form, "modified");
}

// ---------------------------------------------------------------------------------------------
// System permissions

function readPermissionReport() {
  const bridge = settingsBridge("permissions");
  if (!bridge) return Promise.resolve({});
  return bridge.status({}).then((report) => (report && typeof report === "object" ? report : {}));
}

function systemAudioProbe() {
  if (Object.prototype.hasOwnProperty.call(window, "__murlexSystemAudioProbe")) return window.__murlexSystemAudioProbe;
  return storageGet(storageKeys.systemAudioConfirmed, null) === "true" ? true : undefined;
}

function setSystemAudioProbe(value) {
  window.__murlexSystemAudioProbe = value;
  if (value === true) storageSet(storageKeys.systemAudioConfirmed, "true");
  else if (value !== null) storageRemove(storageKeys.systemAudioConfirmed);
}

function systemAudioAllowed(status) {
  const report = status || {};
  if (report.screen === "granted") return true;
  return report.screen === "unknown" && report.systemAudioCapture === "core-audio-tap" && systemAudioProbe() === true;
}

function unknownScreenLabel() {
  const probe = systemAudioProbe();
  if (probe === true) return t("已检测到系统音频");
  if (probe === null) return t("已发起权限请求");
  return t("录音时检查");
}

// One row's state: granted, refused, unsupported, uncertain, or neither.
function permissionRowState(kind, report) {
  if (kind === "microphone") {
    const state = report.microphone;
    return {
      granted: state === "granted",
      refused: state === "denied" || state === "restricted",
      unsupported: false,
      uncertain: false,
      requestable: state === "not-determined",
    };
  }
  const unsupported = report.systemAudioSupported === false;
  const uncertain = !unsupported && report.screen === "unknown";
  return {
    granted: !unsupported && (systemAudioAllowed(report) || (uncertain && systemAudioProbe() === true)),
    refused: !unsupported && report.screen === "denied",
    unsupported,
    uncertain,
    requestable: true,
  };
}

function permissionRowMarkup(kind, report) {
  const state = permissionRowState(kind, report);
  const pending = advancedState.pending.has(kind);
  const probe = systemAudioProbe();
  const label = kind === "microphone" ? t("麦克风") : t("系统音频");
  const detail = kind === "microphone" ? t("录制你的说话声。") : t("录制电脑上播放的声音。");
  let badge = t("未授权");
  if (state.granted) badge = t("已允许");
  else if (state.unsupported) badge = t("不可用");
  else if (state.uncertain) badge = unknownScreenLabel();
  let hint = detail;
  if (state.unsupported) hint = t("当前系统不支持直接录制系统音频，请仅使用麦克风");
  else if (state.refused) hint = t("已拒绝。请在系统设置中开启此权限。");
  else if (state.uncertain && !state.granted) {
    hint = probe === undefined ? t("开始录音时会请求系统音频权限。如果没有录到声音，请检查系统设置。") : t("请在其他应用中播放音频，然后再检查一次。");
  }
  const showHint = state.refused || state.unsupported || (state.uncertain && probe === null);
  let actions = "";
  if (!state.granted && !state.unsupported) {
    const requestLabel = pending ? t("正在请求权限…") : state.uncertain && probe !== undefined ? t("再次检查") : t("请求权限");
    actions = settingsHtml`<div class="permission-actions">
        ${state.requestable ? settingsHtml`<button type="button" class="ui-button" data-permission-request="${kind}"${settingsRaw(pending ? " disabled" : "")}>${requestLabel}</button>` : ""}
        <button type="button" class="ui-button" data-permission-open="${kind}"${settingsRaw(pending ? " disabled" : "")}>${t("打开系统设置")}</button>
      </div>`;
  }
  const tone = state.granted ? "granted" : state.unsupported ? "unavailable" : state.uncertain ? "uncertain" : "missing";
  return settingsHtml`<div class="permission-row" data-permission-row="${kind}" data-state="${tone}" title="${hint}">
      <div class="permission-text">
        <span class="permission-label">${label}</span>
        ${showHint ? settingsHtml`<small class="permission-hint">${hint}</small>` : settingsHtml`<small class="permission-hint">${detail}</small>`}
      </div>
      <span class="permission-badge" data-tone="${tone}">${badge}</span>
      ${actions}
    </div>`;
}

function permissionSectionMarkup() {
  const report = advancedState.permissions || {};
  return settingsHtml`<h3 class="settings-section-title">${t("系统权限")}</h3>
    ${permissionRowMarkup("microphone", report)}${permissionRowMarkup("screen", report)}`.text;
}

// Redraws the permission section in place, keeping the page's scroll position.
function renderPermissionSettings() {
  const section = document.querySelector("#settings-modal [data-permission-section]");
  if (!section) return;
  const body = settingsModalBody();
  const scroll = body ? body.scrollTop : 0;
  section.innerHTML = permissionSectionMarkup();
  if (body) body.scrollTop = scroll;
}

async function requestPermissionAccess(kind) {
  const bridge = settingsBridge("permissions");
  if (!bridge) return false;
  if (kind === "screen") setSystemAudioProbe(undefined);
  const answer = kind === "screen" ? await bridge.requestScreen({}) : await bridge.requestMicrophone({});
  if (kind === "screen") setSystemAudioProbe(answer === true ? true : answer === null ? null : false);
  if (answer === false) {
    throw new Error(`${t("请在系统设置中允许此权限。")} · ${t("已拒绝。请在系统设置中开启此权限。")}`);
  }
  if (answer === null) settingsToast(t("已发起权限请求"), "info");
  return answer;
}

async function requestPermissionFromPage(kind) {
  if (advancedState.pending.has(kind)) return;
  advancedState.pending.add(kind);
  renderPermissionSettings();
  try {
    await requestPermissionAccess(kind);
  } catch (error) {
    settingsToast(error && error.code ? settingsErrorText(error) : String(error && error.message ? error.message : error), "error");
  }
  try {
    advancedState.permissions = await readPermissionReport();
  } catch (_) { /* the last report stays */ }
  advancedState.pending.delete(kind);
  renderPermissionSettings();
}

async function openPermissionSettings(kind) {
  const bridge = settingsBridge("permissions");
  if (!bridge) return;
  try {
    await (kind === "screen" ? bridge.openScreenSettings({}) : bridge.openMicrophoneSettings({}));
  } catch (error) {
    settingsToast(settingsErrorText(error), "error");
  }
}

function startPermissionPoll() {
  stopPermissionPoll();
  advancedState.pollTimer = setInterval(async () => {
    if (advancedState.polling || advancedState.pending.size || settingsSurface.kind !== "advanced-settings") return;
    advancedState.polling = true;
    try {
      const report = await readPermissionReport();
      if (settingsSurface.kind === "advanced-settings" && JSON.stringify(report) !== JSON.stringify(advancedState.permissions)) {
        advancedState.permissions = report;
        renderPermissionSettings();
      }
    } catch (_) {
      // A failed poll keeps the last report; the next one tries again.
    } finally {
      advancedState.polling = false;
    }
  }, 1000);
}

function stopPermissionPoll() {
  if (advancedState.pollTimer) clearInterval(advancedState.pollTimer);
  advancedState.pollTimer = null;
}

// ---------------------------------------------------------------------------------------------
// Storage and privacy

const storageState = { locations: null, disk: undefined, migrating: false, clearing: false };

// The storage service answers with error.storage.* codes, worded by the catalogue; anything else
// is a folder the system would not let us use.
function folderErrorText(error) {
  const code = error && typeof error === "object" ? String(error.code || error.message || "") : "";
  if (code.startsWith("error.storage.")) return userFacingError(error);
  return t("无法更改文件夹。请检查路径、驱动器连接和写入权限。");
}

function storageSizeText(bytes) {
  return typeof bytes === "number" && Number.isFinite(bytes) ? formatBytes(bytes) : "—";
}

function currentStorageFigures() {
  return typeof storageFigures === "object" && storageFigures ? storageFigures : null;
}

function diskMeterMarkup() {
  const disk = storageState.disk;
  if (disk === undefined) return settingsHtml`<p class="storage-disk-status">${t("正在加载")}</p>`;
  if (!disk || !(Number(disk.total) > 0)) return settingsHtml`<p class="storage-disk-status">${t("无法获取系统磁盘信息")}</p>`;
  const ratio = Math.min(1, Math.max(0, Number(disk.used) / Number(disk.total)));
  const percent = `${(Math.round(ratio * 1000) / 10).toFixed(1)}%`;
  return settingsHtml`<div class="storage-disk">
      <div class="storage-disk-heading"><span>${t("系统磁盘")}</span><span>${t("已使用")} ${percent}</span></div>
      <div class="progress storage-disk-bar" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${Math.round(ratio * 100)}"><span style="width: ${percent}"></span></div>
      <div class="storage-disk-figures"><span>${t("已使用")} ${formatBytes(disk.used)} / ${formatBytes(disk.total)}</span>
        <span>${t("可用空间")} ${formatBytes(disk.free)}</span></div>
    </div>`;
}

function storageUsageMarkup() {
  const figures = currentStorageFigures();
  const total = figures && Number.isFinite(figures.meetings) && Number.isFinite(figures.models) ? figures.meetings + figures.models : null;
  return settingsHtml`${diskMeterMarkup()}
    <p class="storage-app-usage"><span translate="no">Murlex</span> · ${storageSizeText(total)}</p>
    <ul class="storage-partitions">
      <li>${t("会议与录音")} · ${storageSizeText(figures ? figures.meetings : null)}</li>
      <li>${t("模型文件")} · ${storageSizeText(figures ? figures.models : null)}</li>
    </ul>`.text;
}

function folderRowsMarkup() {
  const locations = storageState.locations || {};
  const figures = currentStorageFigures();
  const rows = [
    ["recordings", "meetings", "录音与会议文件夹", "在本设备上保存会议录音。", locations.recordingsManaged, figures ? figures.meetings : null],
    ["models", "models", "模型文件夹", "存放下载的本地模型文件。", locations.modelsManaged, figures ? figures.models : null],
  ];
  return rows.map(([key, partition, title, description, managed, size]) => settingsHtml`<div class="storage-folder-row" data-folder-row="${key}">
      <div class="storage-folder-text">
        <span class="storage-folder-title">${t(title)}</span>
        <small>${t(description)}</small>
        <code class="storage-folder-path" title="${locations[key] || ""}" translate="no">${locations[key] || "—"}</code>
        <small class="storage-folder-size">${storageSizeText(size)}</small>
        ${key === "recordings" && locations.recordingsUnavailable ? settingsHtml`<p class="storage-folder-warning" role="alert">${userFacingError(locations.recordingsUnavailable)}</p>` : ""}
      </div>
      <div class="storage-folder-actions">
        <button type="button" class="ui-button" data-storage-choose="${key}"${settingsRaw(managed && !storageState.migrating ? "" : " disabled")}>${t("选择文件夹")}</button>
        <button type="button" class="ui-button" data-storage-open="${partition}">${t("在文件夹中打开")}</button>
      </div>
    </div>`).map(String).join("");
}

function renderStoragePage() {
  return settingsHtml`<div class="settings-page storage-page">
      <header class="settings-page-header">
        <h2 id="settings-modal-title">${t("存储与隐私")}</h2>
        <p class="settings-page-description">${t("查看和管理保存在本设备上的会议录音、会议笔记和模型。")}</p>
      </header>
      <section class="settings-card-section">
        <h3 class="settings-section-title">${t("存储空间")}</h3>
        <div data-storage-usage>${settingsRaw(storageUsageMarkup())}</div>
        <div data-storage-folders>${settingsRaw(folderRowsMarkup())}</div>
      </section>
      <section class="settings-card-section">
        <h3 class="settings-section-title">${t("数据管理")}</h3>
        <div class="storage-action-row">
          <span>${t("清理过期的本地文件")}</span>
          <button type="button" class="ui-button" data-storage-cleanup>${t("清理过期的本地文件")}</button>
        </div>
        <div class="storage-action-row is-danger">
          <div><span>${t("清除会议数据")}</span><small>${t("删除本设备上的会议录音、字幕和笔记。")}</small></div>
          <button type="button" class="ui-button ui-button-danger" data-storage-clear="meetings">${t("清除")}</button>
        </div>
        <div class="storage-action-row is-danger">
          <div><span>${t("清除模型")}</span><small>${t("删除已下载的模型文件。")}</small></div>
          <button type="button" class="ui-button ui-button-danger" data-storage-clear="models">${t("清除")}</button>
        </div>
      </section>
      <section class="settings-card-section">
        <h3 class="settings-section-title">${t("隐私")}</h3>
        <p>${t("本地模型在本设备上运行。")}</p>
        <p>${t("在线 AI 会将相关文本发送给所选服务商。")}</p>
      </section>
    </div>`.text;
}

// The usage lines and folder rows of an open storage page, and the general page's folder panel.
function renderFolderRows() {
  for (const holder of document.querySelectorAll("[data-storage-folders]")) holder.innerHTML = folderRowsMarkup();
  for (const holder of document.querySelectorAll("[data-storage-usage]")) holder.innerHTML = storageUsageMarkup();
}

function updateStorageUsage() {
  renderFolderRows();
}

async function refreshSettingsFolderRows() {
  const bridge = settingsBridge("storage");
  if (!bridge) return;
  try {
    const locations = await bridge.locations({});
    storageState.locations = locations && typeof locations === "object" ? locations : {};
    storageState.disk = storageState.locations.disk ?? null;
    // The folders' sizes as read now: the figures of the last maintenance run date from the
    // start, before the meetings recorded since.
    const usage = storageState.locations.usage;
    if (usage && Number.isFinite(usage.recordings) && Number.isFinite(usage.models)) {
      storageFigures = { ...(currentStorageFigures() || {}), meetings: usage.recordings, models: usage.models };
    }
  } catch (error) {
    settingsToast(settingsErrorText(error), "error");
  }
  renderFolderRows();
}

function refreshFolderRows() {
  return refreshSettingsFolderRows();
}

// "app.maintenance" brought new figures; an open storage page redraws its numbers.
function updateStorageCopy(figures) {
  if (figures && typeof figures === "object") renderFolderRows();
}

function refreshStoragePage() {
  if (settingsSurface.kind === "storage" && !settingsModalElement()?.hidden) refreshSettingsFolderRows();
}

async function cleanupStorage(button) {
  const bridge = settingsBridge("storage");
  if (!bridge) return;
  button.disabled = true;
  try {
    const result = await bridge.cleanup({});
    const freed = result && Number.isFinite(result.freed_bytes) ? result.freed_bytes : 0;
    settingsToast(t("已释放 {size}").replace("{size}", formatBytes(freed)), "success");
    await refreshSettingsFolderRows();
  } catch (error) {
    settingsToast(settingsErrorText(error), "error");
  } finally {
    if (button.isConnected) button.disabled = false;
  }
}

function confirmStorageClear(partition, anchor) {
  const title = partition === "meetings" ? t("清除会议数据") : t("清除模型");
  openConfirmation(title, t("此操作无法撤销。"), () => clearStorage(partition), anchor);
}

async function clearStorage(partition) {
  const bridge = settingsBridge("storage");
  if (!bridge) return;
  try {
    if (partition === "meetings") {
      unloadDetailPlayer();
    }
    const figures = await bridge.clear({ partition });
    if (figures && typeof figures === "object") storageFigures = figures;
    if (partition === "meetings") {
      scheduleLibraryTotals();
      currentMeetingDetail = null;
      clearMeetingSelection();
      storageRemove(storageKeys.meetingsCache);
      uiData.meetings = [];
      if (typeof reloadMeetingList === "function") {
        try { await reloadMeetingList(false); } catch (_) { /* the list keeps its cleared state */ }
      }
      renderMeetingList();
      renderMeetingDetail();
    }
    await refreshSettingsFolderRows();
    settingsToast(t("数据已清除"), "success");
  } catch (error) {
    settingsToast(settingsErrorText(error), "error");
  }
}

// The progress dialog appears only when the move takes longer than 180 ms and cannot be dismissed.
function showMigrationDialog() {
  let dialog = document.getElementById("storage-migration-dialog");
  if (!dialog) {
    dialog = document.createElement("div");
    dialog.id = "storage-migration-dialog";
    dialog.className = "modal-backdrop storage-migration-dialog";
    dialog.hidden = true;
    document.body.append(dialog);
  }
  dialog.innerHTML = settingsHtml`<div class="modal-panel" role="dialog" aria-modal="true" aria-labelledby="storage-migration-title">
      <h2 id="storage-migration-title">${t("正在移动文件…")}</h2>
      <p>${t("正在移动现有的模型或会议录音。大文件可能需要几分钟。请保持应用打开并保持驱动器连接；完成后即可继续操作。")}</p>
      <div class="progress is-indeterminate"><span></span></div>
    </div>`.text;
  dialog.hidden = false;
  return dialog;
}

async function restartFromService() {
  if (!window.murlexClient || typeof window.murlexClient.initialize !== "function" || typeof applyInitializationResult !== "function") return;
  try {
    applyInitializationResult(await window.murlexClient.initialize());
    await reloadShownMeeting();
  } catch (error) {
    settingsToast(settingsErrorText(error), "error");
  }
}

async function changeStorageFolder(key, button) {
  const bridge = settingsBridge("storage");
  if (!bridge || storageState.migrating) return;
  button.disabled = true;
  let folder = null;
  try {
    folder = await bridge.chooseFolder({});
  } catch (error) {
    settingsToast(folderErrorText(error), "error");
  }
  if (!folder) {
    if (button.isConnected) button.disabled = false;
    return;
  }
  storageState.migrating = true;
  const surface = settingsModalElement();
  setShellInert(true);
  if (surface) surface.inert = true;
  const timer = setTimeout(showMigrationDialog, 180);
  let changed = false;
  try {
    const locations = await bridge.locations({});
    stopDetailPlayback();
    const result = await bridge.setupLocations({ recordings: locations.recordings, models: locations.models, [key]: folder });
    if (result && result.data && typeof applyInitializationResult === "function") {
      applyInitializationResult(result.data);
      await reloadShownMeeting();
    }
    changed = Boolean(result && result.changed);
  } catch (error) {
    settingsToast(folderErrorText(error), "error");
    // Files that could not be put back are used where they are: the page starts again from the
    // service's record so that models and recordings are looked for there.
    if (error && error.code === "error.storage.move_incomplete") await restartFromService();
  } finally {
    clearTimeout(timer);
    storageState.migrating = false;
    const dialog = document.getElementById("storage-migration-dialog");
    if (dialog) dialog.hidden = true;
    if (surface) surface.inert = false;
    setShellInert(settingsSurface.mode === "dialog" && !surface?.hidden);
  }
  await refreshSettingsFolderRows();
  if (changed) settingsToast(t("文件夹已更改，文件迁移已完成。"), "success");
}

// ---------------------------------------------------------------------------------------------
// Agent & MCP

const agentState = { settings: null, saving: false, error: "" };

const AGENT_EXAMPLES = [
  "用 Murlex 查找关于发布计划的会议，列出其中的决定和待办事项。",
  "用 Murlex 把我提供的音频转写成带时间戳的字幕，并保存到我指定的文件夹。",
  "用 Murlex 列出录音设备，然后用电脑麦克风开始录音。",
];

function agentSetupPrompt(settings) {
  const env = settings.mcp && settings.mcp.env ? settings.mcp.env : {};
  return [
    t("请先阅读下面的 Murlex Skill，然后通过 CLI 检查连接。按照 Skill 执行我的请求；只有在我明确要求时才开始录音。"),
    "",
    `${t("Skill 文件")}: ${settings.skill_path || ""}`,
    `${t("CLI 路径")}: ${settings.cli_path || ""}`,
    `MURLEX_DATA_DIR: ${env.MURLEX_DATA_DIR || ""}`,
    "",
    "status --no-start",
  ].join("\n");
}

function agentMcpConfiguration(settings) {
  return JSON.stringify({ mcpServers: { murlex: settings.mcp || {} } }, null, 2);
}

function copyBlockMarkup(text, id) {
  return settingsHtml`<div class="agent-copy-block">
      <pre translate="no" data-copy-source="${id}">${text}</pre>
      <button type="button" class="icon-button agent-copy" data-agent-copy="${id}" aria-label="${t("复制")}" title="${t("复制")}">${settingsRaw(SETTINGS_ICONS.copy)}</button>
    </div>`;
}

function renderAgentSettings() {
  const settings = agentState.settings || {};
  const permissions = settings.permissions || {};
  const fully = settings.enabled && permissions.read && permissions.infer && permissions.record;
  // Another service on the same data folder serves the agents; this one cannot until it ends.
  const inUse = Boolean(settings.enabled && settings.status && !settings.status.ready && settings.status.code === "folder_in_use");
  const status = !settings.enabled ? t("服务已停用") : settings.status && settings.status.ready ? t("就绪") : inUse ? t("不可用") : t("准备中");
  return settingsHtml`<div class="settings-page agent-settings-page">
      <header class="settings-page-header">
        <h2 id="settings-modal-title">${t("Agent 与 MCP")}</h2>
        <p class="settings-page-description">${t("让能操作这台电脑的 Agent 在本地访问 Murlex。")}</p>
        <span class="permission-badge agent-status" data-tone="${settings.enabled && settings.status && settings.status.ready ? "granted" : "missing"}">${status}</span>
      </header>
      ${fully ? "" : settingsHtml`<div class="agent-enable-note">
        <p>${t("本地访问尚未完全开启。开启后，Agent 可以查询会议、运行推理并控制录音。")}</p>
        <button type="button" class="ui-button ui-button-primary" data-agent-enable${settingsRaw(agentState.saving ? " disabled" : "")}>${t("开启本地访问")}</button>
      </div>`}
      ${settings.enabled ? settingsHtml`<div class="agent-enable-note agent-disable-note">
        <p>${t("本地访问已开启。关闭后，Agent 会断开连接，它们持有的访问令牌也将失效。")}</p>
        <button type="button" class="ui-button" data-agent-disable${settingsRaw(agentState.saving ? " disabled" : "")}>${t("关闭本地访问")}</button>
      </div>` : ""}
      ${inUse ? settingsHtml`<p class="agent-in-use" role="status">${t("另一个 Murlex 服务正在使用此数据文件夹，Agent 由它提供服务。")}</p>` : ""}
      ${agentState.error ? settingsHtml`<p class="agent-error" role="alert">${agentState.error}</p>` : ""}
      <section class="settings-card-section">
        <h3 class="settings-section-title"><span class="agent-step">1</span> ${t("连接你的 Agent")}</h3>
        ${copyBlockMarkup(agentSetupPrompt(settings), "prompt")}
      </section>
      <section class="settings-card-section">
        <h3 class="settings-section-title"><span class="agent-step">2</span> ${t("试着这样问")}</h3>
        ${AGENT_EXAMPLES.map((example, index) => copyBlockMarkup(t(example), `example-${index}`))}
      </section>
      <section class="settings-card-section">
        <h3 class="settings-section-title" translate="no">MCP</h3>
        <button type="button" class="ui-button" data-agent-copy="mcp">${t("复制 MCP 配置")}</button>
        <p class="settings-page-description">${t("适用于兼容 MCP 的客户端。将配置粘贴到客户端的 MCP 设置中，然后重新连接即可开始使用。")}</p>
        <details class="agent-cli">
          <summary>${t("CLI 路径")}</summary>
          <code translate="no">${settings.cli_path || ""}</code>
          <button type="button" class="ui-button" data-agent-copy="cli">${t("复制路径")}</button>
        </details>
      </section>
    </div>`.text;
}

async function loadAgentSettings(isCurrent) {
  const bridge = window.murlex && window.murlex.agent && window.murlex.agent.settings;
  if (!bridge) return false;
  const settings = await bridge.get({});
  if (!isCurrent()) return false;
  agentState.settings = settings && typeof settings === "object" ? settings : {};
  agentState.error = "";
  return true;
}

// Turning access on grants all three permissions; turning it off closes the agents' socket and
// retires their token (the service does both). One save at a time.
async function saveAgentAccess(enabled) {
  if (agentState.saving) return;
  const bridge = window.murlex.agent.settings;
  agentState.saving = true;
  agentState.error = "";
  renderOpenModal();
  try {
    agentState.settings = await bridge.save(enabled ? { enabled: true, permissions: { read: true, infer: true, record: true } } : { enabled: false });
  } catch (error) {
    agentState.error = settingsErrorText(error);
    try { agentState.settings = await bridge.get({}); } catch (_) { /* keep what we had */ }
  } finally {
    agentState.saving = false;
  }
  if (settingsSurface.kind !== "agent-settings") return;
  renderOpenModal();
  const first = settingsModalBody()?.querySelector("button:not([disabled])");
  first?.focus({ preventScroll: true });
}

async function copyAgentText(which, button) {
  const settings = agentState.settings || {};
  let text = "";
  if (which === "mcp") text = agentMcpConfiguration(settings);
  else if (which === "cli") text = settings.cli_path || "";
  else text = settingsModalBody()?.querySelector(`[data-copy-source="${CSS.escape(which)}"]`)?.textContent || "";
  const bridge = settingsBridge("share");
  if (!bridge) return;
  try {
    await bridge.copyText({ text });
  } catch (error) {
    settingsToast(settingsErrorText(error), "error");
    return;
  }
  if (button.classList.contains("agent-copy")) {
    button.innerHTML = SETTINGS_ICONS.check;
    button.setAttribute("aria-label", t("已复制到剪贴板"));
    clearTimeout(button.__murlexCopied);
    button.__murlexCopied = setTimeout(() => {
      button.innerHTML = SETTINGS_ICONS.copy;
      button.setAttribute("aria-label", t("复制"));
    }, 1800);
  } else {
    settingsToast(t("已复制到剪贴板"), "success");
  }
}

// ---------------------------------------------------------------------------------------------
// General page: the settings view itself

function generalSelect(name, value, options) {
  return desktopSelect(name, value, options);
}

function renderGeneralSettings() {
  const holder = document.querySelector("#settings-view .settings-general");
  if (!holder) return;
  const languages = MurlexI18n.languageCodes.map((code) => ({ value: code, label: MurlexLocaleData.localeHelpers.languageNames[code] }));
  const themes = [{ value: "system", label: t("跟随系统") }, { value: "light", label: t("浅色") }, { value: "dark", label: t("深色") }];
  holder.innerHTML = settingsHtml`<h2 class="settings-general-title">${t("通用")}</h2>
    <section class="settings-card-section">
      <h3 class="settings-section-title">${t("通用")}</h3>
      <div class="settings-general-row"><span>${t("界面语言")}</span>${settingsRaw(generalSelect("interface-language", locale, languages))}</div>
      <div class="settings-general-row"><span>${t("外观")}</span>${settingsRaw(generalSelect("appearance", typeof theme === "string" ? theme : "system", themes))}</div>
    </section>
    <section class="settings-card-section settings-folder-panel" data-storage-folders>${settingsRaw(folderRowsMarkup())}</section>`.text;
  renderSettingsNavigation(settingsSurface.kind && settingsSurface.mode === "page" ? undefined : "general");
}

function generalSelectClick(event) {
  const holder = event.target.closest ? event.target.closest("#settings-view .settings-general") : null;
  if (!holder) return;
  const toggle = event.target.closest("[data-flow-select-toggle]");
  if (toggle) {
    const list = toggle.closest(".ui-select").querySelector(".ui-select-list");
    const opening = list.hidden;
    list.hidden = !opening;
    toggle.setAttribute("aria-expanded", String(opening));
    if (opening && typeof fitFlowSelectOptions === "function") fitFlowSelectOptions(list, toggle);
    return;
  }
  const choice = event.target.closest("[data-flow-select-choice]");
  if (!choice) return;
  const name = choice.dataset.flowSelectChoice;
  const value = choice.dataset.value;
  const list = choice.closest(".ui-select-list");
  if (list && typeof closeFloatingSelect === "function") closeFloatingSelect(list);
  if (name === "interface-language" && typeof applyLanguage === "function") applyLanguage(value, true);
  if (name === "appearance" && typeof applyTheme === "function") applyTheme(value);
  renderGeneralSettings();
}

// Builds the settings view's navigation column and general section; the destination cards made
// by the shell stay below them.
function createSettingsEntries() {
  createSettingsSurface();
  const view = document.getElementById("settings-view");
  const main = view?.querySelector(".settings-main");
  if (!view || !main) return;
  view.classList.add("settings-layout");
  if (!view.querySelector(".settings-nav")) {
    const nav = document.createElement("nav");
    nav.className = "settings-nav";
    nav.setAttribute("aria-label", t("设置"));
    view.prepend(nav);
  }
  if (!main.querySelector(".settings-general")) {
    const general = document.createElement("div");
    general.className = "settings-general";
    main.prepend(general);
  }
  renderGeneralSettings();
}

// ---------------------------------------------------------------------------------------------
// Wiring

registerSettingsKind("advanced-settings", {
  load: (isCurrent) => loadAdvancedSettings(isCurrent),
  render: renderAdvancedSettings,
  after: (body) => validateAdvancedForm(body && body.querySelector(".advanced-settings-form")),
});
registerSettingsKind("speaker-profiles", {
  load: (isCurrent) => loadAdvancedSettings(isCurrent, { permissions: false }),
});
registerSettingsKind("storage", {
  render() {
    refreshSettingsFolderRows();
    return renderStoragePage();
  },
});
registerSettingsKind("agent-settings", { load: loadAgentSettings, render: renderAgentSettings });

document.addEventListener("click", (event) => {
  const target = event.target.closest ? event.target : null;
  if (!target) return;
  generalSelectClick(event);
  // The folder rows are drawn both on the storage page and on the general page of the settings
  // view, which is not inside the surface; their buttons work wherever they are.
  const choose = target.closest("[data-storage-folders] [data-storage-choose]");
  if (choose && !choose.disabled) changeStorageFolder(choose.dataset.storageChoose, choose);
  const reveal = target.closest("[data-storage-folders] [data-storage-open]");
  if (reveal) settingsBridge("storage")?.open({ partition: reveal.dataset.storageOpen }).catch((error) => settingsToast(settingsErrorText(error), "error"));
  if (!target.closest("#settings-modal")) return;
  const restore = target.closest("[data-advanced-restore]");
  if (restore) restoreAdvancedDefaults(restore.closest("form"));
  const request = target.closest("[data-permission-request]");
  if (request && !request.disabled) requestPermissionFromPage(request.dataset.permissionRequest);
  const open = target.closest("[data-permission-open]");
  if (open && !open.disabled) openPermissionSettings(open.dataset.permissionOpen);
  const cleanup = target.closest("[data-storage-cleanup]");
  if (cleanup && !cleanup.disabled) cleanupStorage(cleanup);
  const clear = target.closest("[data-storage-clear]");
  if (clear) confirmStorageClear(clear.dataset.storageClear, clear);
  const enable = target.closest("[data-agent-enable]");
  if (enable && !enable.disabled) saveAgentAccess(true);
  const disable = target.closest("[data-agent-disable]");
  if (disable && !disable.disabled) saveAgentAccess(false);
  const copy = target.closest("[data-agent-copy]");
  if (copy) copyAgentText(copy.dataset.agentCopy, copy);
});

document.addEventListener("input", (event) => {
  const form = event.target.closest ? event.target.closest(".advanced-settings-form") : null;
  if (form) validateAdvancedForm(form);
});

document.addEventListener("submit", (event) => {
  const form = event.target.closest ? event.target.closest(".advanced-settings-form") : null;
  if (!form) return;
  event.preventDefault();
  saveAdvancedSettings(form);
});

// The storage folders panel of the general page (or a folder row of the storage page) reopens
// the storage page through its own buttons; the model library reaches the surface through
// renderModelLibrary() (or MurlexModelLibrary.render(container)).
