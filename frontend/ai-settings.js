// "AI features": the connection forms of meeting summaries ("summary-model") and AI notes
// ("ai-assist") on the settings surface, the stored configurations of both features, the
// connection test, and the notice shown when a summary cannot be produced for lack of a usable
// connection. Keys typed here travel once with a save or a test; the page never holds a stored key,
// only its reference and length.

const aiProviders = MurlexSummaryProviders;
const summaryProviderPresets = aiProviders.summaryProviderPresets;
const RECOMMENDED_BUILTIN_MODEL_ID = aiProviders.RECOMMENDED_BUILTIN_MODEL_ID;
const SUMMARY_LANGUAGES = ["zh", "en", "es", "ja", "ko", "fr", "de", "ru", "ar"];
const SUMMARY_CONFIG_CARD_MS = 30000;
const AI_PROVIDER_LABEL_KEYS = {
  "built-in": "内置 AI",
  "custom-openai": "自定义服务（OpenAI 格式）",
  "custom-claude": "自定义服务（Claude 格式）",
};

const aiConfigState = {
  summary: aiProviders.normalizeSummaryConfig({}),
  aiAssist: aiProviders.normalizeAiAssistConfig({}),
  summaryRevision: 0,
  aiAssistRevision: 0,
  // Per form kind while an AI features page is open: {config, keys: {provider: typed key}, pickedModel}.
  drafts: {},
  cardTimer: null,
};

const aiClone = (value) => JSON.parse(JSON.stringify(value));

// A random UUID; pages served from a custom scheme may not count as a secure context.
function aiUuid() {
  if (typeof crypto.randomUUID === "function") {
    try { return crypto.randomUUID(); } catch (_) { /* not a secure context */ }
  }
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function aiBridge() {
  return typeof window.murlex === "object" && window.murlex !== null ? window.murlex : null;
}

// ---------------------------------------------------------------------------------------------
// Presets, labels and connections

function summaryProviderLabel(id) {
  const key = AI_PROVIDER_LABEL_KEYS[id];
  if (key) return t(key);
  const preset = summaryProviderPresets[id];
  return preset ? preset.label : String(id ?? "");
}

function aiCatalogList() {
  return typeof modelCatalog !== "undefined" && Array.isArray(modelCatalog) ? modelCatalog : [];
}

function aiChatModelCandidates() {
  return aiProviders.chatModelCandidates(aiCatalogList());
}

function aiModelInstalled(modelId) {
  if (!modelId) return false;
  if (typeof installedModelPaths !== "undefined" && installedModelPaths instanceof Map && installedModelPaths.has(modelId)) return true;
  return aiProviders.isInstalledEntry(aiCatalogList().find((entry) => entry && entry.id === modelId));
}

function aiFirstInstalledChatModel() {
  const found = aiChatModelCandidates().find((entry) => aiModelInstalled(entry.id));
  return found ? found.id : null;
}

function configuredSummaryProvider(config, fallbackModel) {
  return aiProviders.configuredSummaryProvider(config, fallbackModel);
}

// The connection of a configuration; the local model without a choice uses the first installed one.
function requestConfig(config) {
  return configuredSummaryProvider(config, aiFirstInstalledChatModel());
}

function summaryRequestConfig() {
  return aiConfigState.summary.enabled ? requestConfig(aiConfigState.summary) : null;
}

function currentSummaryConfig() {
  return aiClone(aiConfigState.summary);
}

function currentAiAssistConfig() {
  return aiClone(aiConfigState.aiAssist);
}

// ---------------------------------------------------------------------------------------------
// Loading and saving the stored configurations

async function loadSummaryConfig() {
  const bridge = aiBridge();
  if (!bridge || !bridge.summary || !bridge.summary.config) return;
  const revision = aiConfigState.summaryRevision;
  try {
    const stored = await bridge.summary.config.get({});
    if (revision !== aiConfigState.summaryRevision) return; // a save won meanwhile
    aiConfigState.summary = aiProviders.normalizeSummaryConfig(stored);
  } catch (error) {
    if (revision === aiConfigState.summaryRevision) settingsToast(`${t("加载纪要配置失败")}: ${settingsErrorText(error)}`, "error");
    return;
  }
  // An older version kept the whole configuration, key included, in local storage.
  if (typeof storageRemove === "function") storageRemove(storageKeys.legacySummaryConfig);
}

async function loadAiAssistConfig() {
  const bridge = aiBridge();
  if (!bridge || !bridge.aiAssist || !bridge.aiAssist.config) return;
  const revision = aiConfigState.aiAssistRevision;
  try {
    const stored = await bridge.aiAssist.config.get({});
    if (revision !== aiConfigState.aiAssistRevision) return;
    aiConfigState.aiAssist = aiProviders.normalizeAiAssistConfig(stored);
    renderAiAssistToggle();
  } catch (error) {
    if (revision === aiConfigState.aiAssistRevision) settingsToast(`${t("加载 AI 笔记配置失败")}: ${settingsErrorText(error)}`, "error");
  }
}

// The shell's start-up hooks.
function loadSummaryConfiguration() { return loadSummaryConfig(); }
function loadAiNoteConfiguration() { return loadAiAssistConfig(); }

async function persistSummaryConfig(apiKey) {
  const config = aiConfigState.summary;
  const payload = { version: 2, enabled: config.enabled, provider: config.provider, providers: config.providers };
  if (config.language) payload.language = config.language;
  if (apiKey) payload.apiKey = apiKey;
  const saved = await aiBridge().summary.config.save(payload);
  if (saved && typeof saved === "object") aiConfigState.summary = aiProviders.normalizeSummaryConfig(saved);
  return aiConfigState.summary;
}

async function persistAiAssistConfig(apiKey) {
  const config = aiConfigState.aiAssist;
  const payload = { version: 2, enabled: config.enabled, proactivity: config.proactivity, provider: config.provider, providers: config.providers };
  if (apiKey) payload.apiKey = apiKey;
  const saved = await aiBridge().aiAssist.config.save(payload);
  if (saved && typeof saved === "object") aiConfigState.aiAssist = aiProviders.normalizeAiAssistConfig(saved);
  return aiConfigState.aiAssist;
}


// ---------------------------------------------------------------------------------------------
// Drafts

function aiStored(kind) {
  return kind === "ai-assist" ? aiConfigState.aiAssist : aiConfigState.summary;
}

function aiDraft(kind) {
  if (!aiConfigState.drafts[kind]) aiConfigState.drafts[kind] = { config: aiClone(aiStored(kind)), keys: {}, pickedModel: null };
  return aiConfigState.drafts[kind];
}

function restartAiDraft(kind) {
  aiConfigState.drafts[kind] = { config: aiClone(aiStored(kind)), keys: {}, pickedModel: null };
}

// Closing the surface drops drafts with their typed keys and picked models.
function dropAiConfigurationDrafts() {
  aiConfigState.drafts = {};
}

function aiEntry(config, provider) {
  if (!config.providers[provider] || typeof config.providers[provider] !== "object") config.providers[provider] = {};
  return config.providers[provider];
}

// The local model the form shows: just picked, else the entry's, else the first installed, else
// the first candidate.
function aiShownLocalModel(draft) {
  const candidates = aiChatModelCandidates();
  const ids = candidates.map((entry) => entry.id);
  const entryModel = draft.config.providers["built-in"]?.model;
  if (draft.pickedModel && ids.includes(draft.pickedModel)) return draft.pickedModel;
  if (entryModel && ids.includes(entryModel)) return entryModel;
  return aiFirstInstalledChatModel() || (ids[0] ?? null);
}

function aiFieldsRequired(kind, draft) {
  return kind !== "ai-assist" || draft.config.enabled === true;
}

function aiDraftEqualsStored(kind) {
  const draft = aiConfigState.drafts[kind];
  if (!draft) return true;
  if (draft.pickedModel && draft.pickedModel !== (aiStored(kind).providers["built-in"]?.model || null)) return false;
  if (Object.values(draft.keys).some(Boolean)) return false;
  const normalize = kind === "ai-assist" ? aiProviders.normalizeAiAssistConfig : aiProviders.normalizeSummaryConfig;
  return JSON.stringify(normalize(draft.config)) === JSON.stringify(normalize(aiStored(kind)));
}

// ---------------------------------------------------------------------------------------------
// Validation and key binding

// {ok: true, provider, providers, apiKey} or {ok: false, message}.
function saveModelConfig(form, config, keyPrefix, values = {}) {
  const formProvider = form ? form.querySelector("[name='provider']")?.value : values.provider;
  const provider = aiProviders.isKnownProvider(formProvider) ? formProvider : config.provider;
  const preset = summaryProviderPresets[provider];
  const stored = keyPrefix === "ai-assist" ? aiConfigState.aiAssist : aiConfigState.summary;
  const storedEntry = stored.providers[provider] || {};
  const entry = aiClone(config.providers[provider] || {});
  const local = provider === "built-in";
  const model = String((local ? values.localModel : values.model) ?? entry.model ?? "").trim();
  const modelMissing = keyPrefix === "ai-assist" ? "请先选择或输入 AI 笔记模型。" : "请先选择或输入纪要模型。";
  if (!model) return { ok: false, message: t(modelMissing) };
  if (local && !aiModelInstalled(model)) return { ok: false, message: t("请先下载所需模型。") };
  const next = { model };
  if (preset.needsEndpoint) {
    const endpoint = String(values.endpoint ?? entry.endpoint ?? "").trim();
    if (!endpoint) return { ok: false, message: t("请输入请求地址。") };
    next.endpoint = endpoint;
  }
  let apiKey = "";
  if (preset.needsKey) {
    const typed = String(values.apiKey ?? "");
    if (typed) {
      apiKey = typed;
      next.keyReference = `${keyPrefix}-${aiUuid()}`;
      next.keyLength = typed.length;
    } else if (storedEntry.keyReference && entry.keyReference === storedEntry.keyReference
        && (!preset.needsEndpoint || (storedEntry.endpoint || "") === next.endpoint)) {
      next.keyReference = storedEntry.keyReference;
      if (storedEntry.keyLength) next.keyLength = storedEntry.keyLength;
    } else {
      return { ok: false, message: t("请输入 API 密钥。") };
    }
  }
  const providers = aiClone(stored.providers);
  providers[provider] = next;
  return { ok: true, provider, providers, apiKey };
}

function aiFormValues(form, draft) {
  const provider = aiProviders.isKnownProvider(form.querySelector("[name='provider']")?.value) ? form.querySelector("[name='provider']").value : draft.config.provider;
  const field = (name) => form.querySelector(`[name="${CSS.escape(`${name}:${provider}`)}"]`);
  return {
    provider,
    localModel: provider === "built-in" ? aiShownLocalModel(draft) : undefined,
    model: field("model") ? field("model").value : undefined,
    endpoint: field("endpoint") ? field("endpoint").value : undefined,
    apiKey: draft.keys[provider] || (field("apiKey") ? field("apiKey").value : ""),
  };
}

// ---------------------------------------------------------------------------------------------
// Rendering

function aiOptionList(options, selected) {
  return options.map(([value, label]) => settingsHtml`<option value="${value}"${settingsRaw(value === selected ? " selected" : "")}>${label}</option>`);
}

function aiLocalModelMarkup(kind, draft) {
  const candidates = aiChatModelCandidates();
  if (!candidates.length) {
    return settingsHtml`<div class="ai-local-model is-empty">
      <p class="ai-local-empty">${t("尚未安装内置 AI 模型。")}</p>
      <button type="button" class="ui-button" data-ai-manage-library>${t("管理模型库")}</button>
      <p class="ai-field-hint">${t("选择此功能使用的内置模型。如需安装或删除模型，请打开模型库。")}</p>
    </div>`;
  }
  const shown = aiShownLocalModel(draft);
  const model = candidates.find((entry) => entry.id === shown) || candidates[0];
  const options = candidates.map((entry) => [entry.id, `${entry.name || entry.id}${entry.id === RECOMMENDED_BUILTIN_MODEL_ID ? ` · ${t("推荐")}` : ""}`]);
  const installed = aiModelInstalled(model.id);
  const transfer = typeof MurlexModelLibrary === "object" && MurlexModelLibrary ? MurlexModelLibrary.transfer(model.id) : null;
  const size = Number(model.size_bytes) > 0 ? formatBytes(model.size_bytes) : "";
  const description = typeof modelLibraryDescription === "function" ? modelLibraryDescription(model, "") : "";
  const ratings = typeof renderModelLibraryRatings === "function" ? String(renderModelLibraryRatings(model) || "") : "";
  return settingsHtml`<div class="ai-local-model" data-ai-local-model-row>
    <label class="ai-field">
      <span class="ai-field-label">${t("本地模型")}</span>
      <select name="local-model" data-ai-local-model>${aiOptionList(options, model.id)}</select>
    </label>
    ${description ? settingsHtml`<p class="ai-field-hint ai-model-description">${description}</p>` : ""}
    <div class="ai-model-ratings">${settingsRaw(ratings)}</div>
    <button type="button" class="ui-button ai-model-download" data-ai-download="${model.id}"${settingsRaw(installed ? " hidden" : "")}${settingsRaw(transfer ? " disabled" : "")}>${transfer ? t("下载中…") : `${t("下载")}${size ? ` · ${size}` : ""}`}</button>
    <p class="ai-model-progress" aria-live="polite">${aiProgressText(model.id, transfer)}</p>
    <button type="button" class="text-button" data-ai-manage-library>${t("管理模型库")}</button>
  </div>`;
}

function aiProgressText(modelId, transfer) {
  if (!transfer) return "";
  if (transfer.error) return typeof userFacingError === "function" ? userFacingError(transfer.error) : String(transfer.error);
  if (transfer.total > 0) return `${Math.round((transfer.received / transfer.total) * 100)}%`;
  return "";
}

// The connection fields of a form: provider, then the local model picker or the online fields,
// then the privacy line.
function renderModelConfigFields(kind, draft, required, { serviceType }) {
  const config = draft.config;
  const provider = config.provider;
  const preset = summaryProviderPresets[provider];
  const local = provider === "built-in";
  const ids = Object.keys(summaryProviderPresets).filter((id) => !(serviceType && id === "built-in"));
  const providerField = serviceType && local
    ? settingsHtml`<input type="hidden" name="provider" value="built-in">`
    : settingsHtml`<label class="ai-field">
        <span class="ai-field-label">${t("服务商")}</span>
        <select name="provider" data-ai-provider>${aiOptionList(ids.map((id) => [id, id === "built-in" ? t("本地模型") : summaryProviderLabel(id)]), provider)}</select>
      </label>`;
  let fields;
  if (local) {
    fields = aiLocalModelMarkup(kind, draft);
  } else {
    const entry = config.providers[provider] || {};
    const typed = draft.keys[provider] || "";
    const stored = Boolean(entry.keyReference);
    const mask = stored ? "•".repeat(entry.keyLength || 8) : "";
    fields = settingsHtml`
      ${preset.needsEndpoint ? settingsHtml`<label class="ai-field">
        <span class="ai-field-label">${t("请求地址")}</span>
        <input type="url" name="endpoint:${provider}" data-ai-endpoint maxlength="${aiProviders.ENDPOINT_MAX_CHARS}" autocomplete="off" spellcheck="false"
          placeholder="${preset.format === "claude" ? "https://api.example.com/v1/messages" : "https://api.example.com/v1/chat/completions"}" value="${entry.endpoint || ""}"${settingsRaw(required ? " required" : "")}>
      </label>` : ""}
      <label class="ai-field">
        <span class="ai-field-label">API Key</span>
        <span class="ai-key-row">
          <input type="password" name="apiKey:${provider}" data-ai-api-key data-secret-key maxlength="${aiProviders.API_KEY_MAX_CHARS}" autocomplete="off" spellcheck="false"
            value="${typed}" placeholder="${mask}"${settingsRaw(required && !stored ? " required" : "")}>
          <button type="button" class="icon-button" data-ai-toggle-key aria-label="${t("显示或隐藏 API 密钥")}" title="${t("显示或隐藏 API 密钥")}" aria-pressed="false">
            <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M1.5 8S4 3.5 8 3.5 14.5 8 14.5 8 12 12.5 8 12.5 1.5 8 1.5 8z" fill="none" stroke="currentColor" stroke-width="1.3"/><circle cx="8" cy="8" r="2" fill="none" stroke="currentColor" stroke-width="1.3"/></svg>
          </button>
        </span>
        <span class="ai-key-note" data-ai-key-note${settingsRaw(aiKeySetAside(kind, draft) ? "" : " hidden")}>${t("已保存的 API 密钥只用于原来的请求地址，请为新地址输入密钥。")}</span>
      </label>
      <label class="ai-field">
        <span class="ai-field-label">${t("模型")}</span>
        <input type="text" name="model:${provider}" data-ai-model maxlength="${aiProviders.MODEL_MAX_CHARS}" autocomplete="off" spellcheck="false"
          value="${entry.model || preset.model || ""}" placeholder="${preset.model || ""}"${settingsRaw(required ? " required" : "")}>
      </label>`;
  }
  return settingsHtml`<div class="ai-connection-fields" data-ai-connection>
    ${providerField}
    ${fields}
    <p class="ai-privacy-line">${t(local ? "本地模型在此设备上运行。" : "在线 AI 会将相关文本发送给所选服务商。")}</p>
  </div>`;
}

// The key field of an online service: a saved key shows as dots; a saved key set aside because the
// address changed leaves the field empty, required, and a note under it.
function aiKeySetAside(kind, draft) {
  const provider = draft.config.provider;
  const stored = aiStored(kind).providers[provider] || {};
  const entry = draft.config.providers[provider] || {};
  return Boolean(stored.keyReference) && !entry.keyReference && !draft.keys[provider];
}

function aiSyncKeyNote(form, kind, draft) {
  const key = form.querySelector("[data-ai-api-key]");
  if (!key) return;
  const entry = draft.config.providers[draft.config.provider] || {};
  key.placeholder = entry.keyReference ? "•".repeat(entry.keyLength || 8) : "";
  key.required = aiFieldsRequired(kind, draft) && !entry.keyReference;
  const note = form.querySelector("[data-ai-key-note]");
  if (note) note.hidden = !aiKeySetAside(kind, draft);
}

function aiChoiceButton(attribute, value, label, checked) {
  return settingsHtml`<button type="button" role="radio" class="ai-choice${settingsRaw(checked ? " is-checked" : "")}" ${settingsRaw(attribute)}="${value}" aria-checked="${checked ? "true" : "false"}">${label}</button>`;
}

function aiServiceTypeMarkup(draft) {
  const local = draft.config.provider === "built-in";
  // Buttons rather than radio inputs: the surface's redraw restores named inputs by name.
  return settingsHtml`<div class="ai-service-type ai-choice-group" role="radiogroup" aria-label="${t("服务类型")}">
    <span class="ai-field-label">${t("服务类型")}</span>
    ${aiChoiceButton("data-ai-service-type", "local", t("本地模型"), local)}
    ${aiChoiceButton("data-ai-service-type", "online", t("在线服务"), !local)}
  </div>`;
}

function aiSubmitBlocked(kind, draft) {
  if (!aiFieldsRequired(kind, draft) || draft.config.provider !== "built-in") return false;
  return !aiModelInstalled(aiShownLocalModel(draft));
}

function renderSummaryForm(page) {
  const kind = "summary-model";
  const draft = aiDraft(kind);
  const online = draft.config.provider !== "built-in";
  const languages = [["", t("使用界面语言")], ...SUMMARY_LANGUAGES.map((code) => [code, MurlexI18n.languageName(MurlexI18n.localeTag(locale), code)])];
  return settingsHtml`
    <label class="ai-switch-row">
      <input type="checkbox" role="switch" data-summary-auto${settingsRaw(aiConfigState.summary.enabled ? " checked" : "")}>
      <span>${t("会后自动生成纪要")}</span>
    </label>
    <form class="settings-form ai-config-form" data-settings-form="summary-model" data-ai-form="summary-model" novalidate>
      ${page ? aiServiceTypeMarkup(draft) : ""}
      ${renderModelConfigFields(kind, draft, true, { serviceType: page })}
      <label class="ai-field">
        <span class="ai-field-label">${t("会议纪要语言")}</span>
        <select name="language" data-ai-language>${aiOptionList(languages, draft.config.language || "")}</select>
      </label>
      <p class="ai-form-message" role="alert" hidden></p>
      <footer class="settings-form-footer">
        ${online ? settingsHtml`<button type="button" class="ui-button" data-ai-test>${t("测试连接")}</button>` : ""}
        <button type="button" class="ui-button" data-ai-cancel>${t("取消")}</button>
        <button type="submit" class="ui-button ui-button-primary"${settingsRaw(aiSubmitBlocked(kind, draft) ? " disabled" : "")}>${t("保存配置")}</button>
      </footer>
    </form>`;
}

function aiWeakDeviceNote(draft) {
  const weak = typeof deviceIsWeak === "function" && deviceIsWeak();
  const model = aiShownLocalModel(draft) || "";
  if (!weak || draft.config.provider !== "built-in" || !/4b/i.test(model)) return "";
  return settingsHtml`<div class="ai-weak-device">
    <p>${t("此设备性能有限。建议使用较小的内置模型（如 2B）或在线 LLM API，以获得更流畅的实时体验。")}</p>
    <button type="button" class="ui-button" data-ai-use-2b>${t("使用 2B AI 笔记模型")}</button>
  </div>`;
}

function renderAiAssistForm() {
  const kind = "ai-assist";
  const draft = aiDraft(kind);
  const required = aiFieldsRequired(kind, draft);
  const levels = [["quiet", "手动"], ["assist", "适中"], ["auto", "主动"]];
  return settingsHtml`
    <form class="settings-form ai-config-form" data-settings-form="ai-assist" data-ai-form="ai-assist" novalidate>
      <label class="ai-switch-row">
        <input type="checkbox" role="switch" name="enabled" data-ai-enabled${settingsRaw(draft.config.enabled ? " checked" : "")}>
        <span>${t("AI 笔记")}</span>
      </label>
      ${aiServiceTypeMarkup(draft)}
      ${renderModelConfigFields(kind, draft, required, { serviceType: true })}
      <div class="ai-proactivity ai-choice-group" role="radiogroup" aria-label="${t("主动程度")}">
        <span class="ai-field-label">${t("主动程度")}</span>
        ${levels.map(([value, label]) => aiChoiceButton("data-ai-proactivity", value, t(label), draft.config.proactivity === value))}
      </div>
      ${aiWeakDeviceNote(draft)}
      <p class="ai-form-message" role="alert" hidden></p>
      <footer class="settings-form-footer">
        <button type="button" class="ui-button" data-ai-cancel>${t("取消")}</button>
        <button type="submit" class="ui-button ui-button-primary"${settingsRaw(aiAssistSubmitBlocked(draft) ? " disabled" : "")}>${t("保存配置")}</button>
      </footer>
    </form>`;
}

// "Save configuration" waits while AI notes are on and the connection is incomplete.
function aiAssistSubmitBlocked(draft) {
  if (!draft.config.enabled) return false;
  if (aiSubmitBlocked("ai-assist", draft)) return true;
  if (draft.config.provider === "built-in") return false;
  const entry = draft.config.providers[draft.config.provider] || {};
  const preset = summaryProviderPresets[draft.config.provider];
  const hasKey = Boolean(draft.keys[draft.config.provider] || entry.keyReference);
  const hasModel = Boolean(entry.model || preset.model);
  return !hasKey || !hasModel || (preset.needsEndpoint && !entry.endpoint);
}

function renderAiFeaturesPage(kind) {
  const page = typeof settingsPageMode === "function" && settingsPageMode(kind);
  const title = page ? t("AI 功能") : kind === "ai-assist" ? t("AI 笔记") : t("管理会议纪要");
  const tabs = page ? settingsHtml`<div class="ai-feature-tabs" role="tablist">
      <button type="button" role="tab" class="ai-feature-tab" data-ai-tab="summary-model" aria-selected="${kind === "summary-model" ? "true" : "false"}">${t("会议纪要")}</button>
      <button type="button" role="tab" class="ai-feature-tab" data-ai-tab="ai-assist" aria-selected="${kind === "ai-assist" ? "true" : "false"}">${t("AI 笔记")}</button>
    </div>` : "";
  const demo = page ? settingsRaw(aiFeatureDemoMarkup(kind, "request")) : "";
  return settingsHtml`<div class="settings-page ai-features-page" data-ai-kind="${kind}">
    <header class="settings-page-header"><h2 id="settings-modal-title">${title}</h2></header>
    ${tabs}
    ${demo}
    ${kind === "ai-assist" ? renderAiAssistForm() : renderSummaryForm(page)}
  </div>`.text;
}

// ---- the before/after scene of the AI features page ----
// A transcript line and what the feature makes of it: a suggested note (AI notes), or a decision
// and an action item (meeting notes). It steps request -> suggested -> written -> request, one
// step per run of the transcript line's animation, and holds still while it has the focus.
const AI_DEMO_STAGES = Object.freeze(["request", "suggested", "written"]);

function aiFeatureDemoMarkup(kind, stage) {
  const notes = kind === "ai-assist";
  const result = notes
    ? `<p class="ai-demo-note">${escapeHtml(t("确认试点范围，周五前准备好试点材料。"))}</p>`
    : `<h4>${escapeHtml(t("决定"))}</h4><p class="ai-demo-decision">${escapeHtml(t("先在销售团队试点。"))}</p>
       <h4>${escapeHtml(t("待办"))}</h4><p class="ai-demo-action">${escapeHtml(t("周五前准备好试点材料。"))}</p>`;
  return `<section class="ai-feature-demo" data-ai-demo="${notes ? "notes" : "summary"}" data-stage="${escapeHtml(stage)}" aria-live="polite">
    <p class="ai-demo-transcript"><span class="ai-demo-line">${escapeHtml(t("我们先在销售团队试点，周五前把材料准备好。"))}</span></p>
    <div class="ai-demo-result"${stage === "request" ? " hidden" : ""}>${result}</div>
    <p class="ai-demo-status">${stage === "written" ? escapeHtml(t(notes ? "已加入笔记" : "已保存")) : ""}</p>
    <div class="ai-demo-actions">
      <button type="button" class="ui-button" data-ai-demo-step="suggested"${stage === "request" ? "" : " hidden"}>${escapeHtml(t("请求 AI 建议"))}</button>
      <button type="button" class="ui-button ui-button-primary" data-ai-demo-step="written"${stage === "suggested" ? "" : " hidden"}>${escapeHtml(t("加入笔记"))}</button>
    </div>
  </section>`;
}

function setAiDemoStage(demo, stage) {
  if (!demo || !AI_DEMO_STAGES.includes(stage)) return;
  const kind = demo.dataset.aiDemo === "notes" ? "ai-assist" : "summary-model";
  const holder = document.createElement("div");
  holder.innerHTML = aiFeatureDemoMarkup(kind, stage);
  const fresh = holder.firstElementChild;
  demo.dataset.stage = stage;
  demo.replaceChildren(...fresh.childNodes);
}

document.addEventListener("animationiteration", (event) => {
  const demo = event.target.closest && event.target.closest(".ai-feature-demo");
  if (!demo || !event.target.classList.contains("ai-demo-line") || demo.contains(document.activeElement)) return;
  const next = AI_DEMO_STAGES[(AI_DEMO_STAGES.indexOf(demo.dataset.stage) + 1) % AI_DEMO_STAGES.length];
  setAiDemoStage(demo, next);
});

document.addEventListener("click", (event) => {
  const step = event.target.closest && event.target.closest("[data-ai-demo-step]");
  if (!step) return;
  const demo = step.closest(".ai-feature-demo");
  setAiDemoStage(demo, step.dataset.aiDemoStep);
  // Keep the keyboard user on the scene: the pressed button is replaced.
  const next = demo.querySelector("[data-ai-demo-step]:not([hidden])");
  if (next && document.activeElement === document.body) next.focus({ preventScroll: true });
});

async function loadAiFeaturesPage(kind) {
  const bridge = aiBridge();
  if (bridge && bridge.models && typeof bridge.models.list === "function" && !aiCatalogList().length) {
    try {
      const list = await bridge.models.list({});
      if (Array.isArray(list)) modelCatalog = list;
    } catch (_) {
      // Without the catalogue the picker says no model is installed; the form still works online.
    }
  }
  aiDraft(kind);
  return true;
}

function afterAiFeaturesPage(kind, body) {
  const form = body && body.querySelector(`form[data-ai-form="${kind}"]`);
  if (form && !form.dataset.saving) setSettingsSaveState(form, aiDraftEqualsStored(kind) ? "saved" : "modified");
}

for (const kind of ["summary-model", "ai-assist"]) {
  registerSettingsKind(kind, {
    load: () => loadAiFeaturesPage(kind),
    render: () => renderAiFeaturesPage(kind),
    after: (body) => afterAiFeaturesPage(kind, body),
  });
}

function redrawAiPage() {
  if (typeof renderOpenModal === "function") renderOpenModal();
}

// ---------------------------------------------------------------------------------------------
// Editing

function aiFormOf(target) {
  const form = target && target.closest ? target.closest("form[data-ai-form]") : null;
  return form && document.getElementById("settings-modal")?.contains(form) ? form : null;
}

function aiShowFormMessage(form, message) {
  const node = form && form.querySelector(".ai-form-message");
  if (!node) return;
  node.textContent = message || "";
  node.hidden = !message;
}

// Choices made with buttons count as edits of the form, as typing does.
function aiMarkEdited(node) {
  const form = node.closest("form[data-settings-form]");
  if (form && !form.dataset.saving) setSettingsSaveState(form, "modified");
}

function aiKindOfPage(target) {
  return target.closest?.(".ai-features-page")?.dataset.aiKind || null;
}

document.addEventListener("change", (event) => {
  const target = event.target;
  const kind = target && target.closest ? aiKindOfPage(target) : null;
  if (!kind) return;
  const draft = aiDraft(kind);
  if (target.matches("[data-summary-auto]")) {
    saveSummaryAutoSwitch(target);
  } else if (target.matches("[data-ai-provider]")) {
    if (aiProviders.isKnownProvider(target.value)) draft.config.provider = target.value;
    draft.pickedModel = null;
    redrawAiPage();
  } else if (target.matches("[data-ai-local-model]")) {
    draft.pickedModel = target.value;
    redrawAiPage();
  } else if (target.matches("[data-ai-language]")) {
    if (target.value) draft.config.language = target.value;
    else delete draft.config.language;
  } else if (target.matches("[data-ai-enabled]")) {
    draft.config.enabled = target.checked;
    redrawAiPage();
  }
});

document.addEventListener("input", (event) => {
  const target = event.target;
  const form = aiFormOf(target);
  if (!form) return;
  const kind = form.dataset.aiForm;
  const draft = aiDraft(kind);
  const provider = draft.config.provider;
  const entry = aiEntry(draft.config, provider);
  // What the form said about the last save or test no longer holds once it is edited.
  aiShowFormMessage(form, "");
  if (target.matches("[data-ai-model]")) {
    entry.model = target.value.trim();
  } else if (target.matches("[data-ai-api-key]")) {
    draft.keys[provider] = target.value;
    aiSyncKeyNote(form, kind, draft);
  } else if (target.matches("[data-ai-endpoint]")) {
    entry.endpoint = target.value.trim();
    // A saved key is sent only to the address it was saved for: at another address it is set
    // aside (and back when the address is), and the form says so. A key typed here stays.
    const stored = aiStored(kind).providers[provider] || {};
    if (stored.keyReference) {
      if (entry.endpoint === (stored.endpoint || "")) {
        entry.keyReference = stored.keyReference;
        if (stored.keyLength) entry.keyLength = stored.keyLength;
      } else {
        delete entry.keyReference;
        delete entry.keyLength;
      }
    }
    aiSyncKeyNote(form, kind, draft);
  }
  if (kind === "ai-assist") {
    const submit = form.querySelector("button[type='submit']");
    if (submit) submit.disabled = aiAssistSubmitBlocked(draft);
  }
});

document.addEventListener("click", (event) => {
  const target = event.target && event.target.closest ? event.target : null;
  if (!target || !document.getElementById("settings-modal")?.contains(target)) return;
  const tab = target.closest("[data-ai-tab]");
  if (tab) {
    openModal(tab.dataset.aiTab);
    return;
  }
  const form = aiFormOf(target);
  const kind = aiKindOfPage(target);
  const serviceType = target.closest("[data-ai-service-type]");
  const level = target.closest("[data-ai-proactivity]");
  if (serviceType && kind) {
    const draft = aiDraft(kind);
    if (serviceType.dataset.aiServiceType === "local") draft.config.provider = "built-in";
    else if (draft.config.provider === "built-in") draft.config.provider = "openai";
    draft.pickedModel = null;
    aiMarkEdited(serviceType);
    redrawAiPage();
  } else if (level && kind) {
    const draft = aiDraft(kind);
    if (aiProviders.PROACTIVITY_LEVELS.includes(level.dataset.aiProactivity)) draft.config.proactivity = level.dataset.aiProactivity;
    for (const choice of level.parentElement.querySelectorAll("[data-ai-proactivity]")) {
      const on = choice === level;
      choice.classList.toggle("is-checked", on);
      choice.setAttribute("aria-checked", on ? "true" : "false");
    }
    aiMarkEdited(level);
  } else if (target.closest("[data-ai-toggle-key]")) {
    const button = target.closest("[data-ai-toggle-key]");
    const field = button.parentElement.querySelector("input");
    const show = field.type === "password";
    field.type = show ? "text" : "password";
    button.setAttribute("aria-pressed", show ? "true" : "false");
  } else if (target.closest("[data-ai-test]") && form) {
    testSummaryConnection(form, target.closest("[data-ai-test]"));
  } else if (target.closest("[data-ai-cancel]")) {
    closeModal();
  } else if (target.closest("[data-ai-download]")) {
    const modelId = target.closest("[data-ai-download]").dataset.aiDownload;
    if (typeof MurlexModelLibrary === "object" && MurlexModelLibrary) {
      Promise.resolve(MurlexModelLibrary.download(modelId)).catch((error) => settingsToast(settingsErrorText(error), "error"));
      refreshModelConfigModels(modelId);
    }
  } else if (target.closest("[data-ai-manage-library]") && kind) {
    // Closing the library comes back here, and so does installing a chat model missing now.
    MurlexSettings.setLibraryReturn(kind);
    MurlexModelLibrary.open({ returnTo: kind });
  } else if (target.closest("[data-ai-use-2b]")) {
    useSmallAiNotesModel();
  }
});

document.addEventListener("submit", (event) => {
  const form = aiFormOf(event.target);
  if (!form) return;
  event.preventDefault();
  if (form.dataset.aiForm === "ai-assist") saveAiAssistForm(form);
  else saveSummaryForm(form);
});

// ---------------------------------------------------------------------------------------------
// Saving and testing

function aiLockForm(form) {
  const controls = Array.from(form.querySelectorAll("input, select, button"));
  const previous = controls.map((control) => control.disabled);
  controls.forEach((control) => { control.disabled = true; });
  form.dataset.saving = "true";
  setSettingsSaveState(form, "saving");
  return () => {
    delete form.dataset.saving;
    controls.forEach((control, index) => { control.disabled = previous[index]; });
  };
}

async function saveSummaryAutoSwitch(input) {
  const previous = aiConfigState.summary.enabled;
  aiConfigState.summary.enabled = input.checked;
  aiConfigState.summaryRevision += 1;
  try {
    await persistSummaryConfig();
  } catch (error) {
    aiConfigState.summary.enabled = previous;
    input.checked = previous;
    settingsToast(settingsErrorText(error), "error");
  }
}

async function saveSummaryForm(form) {
  if (form.dataset.saving) return;
  const kind = "summary-model";
  const draft = aiDraft(kind);
  const unlock = aiLockForm(form);
  const before = { summary: aiClone(aiConfigState.summary), aiAssist: aiClone(aiConfigState.aiAssist) };
  let saved = false;
  aiShowFormMessage(form, "");
  try {
    const checked = saveModelConfig(form, draft.config, "summary", aiFormValues(form, draft));
    if (!checked.ok) {
      unlock();
      setSettingsSaveState(form, "modified");
      aiShowFormMessage(form, checked.message);
      return;
    }
    const next = { version: 2, enabled: aiConfigState.summary.enabled, provider: checked.provider, providers: checked.providers };
    if (draft.config.language) next.language = draft.config.language;
    aiConfigState.summary = next;
    aiConfigState.summaryRevision += 1;
    const online = checked.provider !== "built-in";
    await persistSummaryConfig(online ? checked.apiKey : "");
    restartAiDraft(kind);
    dismissSummaryConfigCard();
    const connection = requestConfig(aiConfigState.summary);
    if (connection && (connection.provider !== "built-in" || aiModelInstalled(connection.model))) clearSummaryFeedback();
    saved = true;
    unlock();
    completeSettingsSave(form);
    settingsToast(t("纪要模型已保存"), "success");
  } catch (error) {
    aiConfigState.summary = before.summary;
    aiConfigState.aiAssist = before.aiAssist;
    unlock();
    setSettingsSaveState(form, "failed");
    aiShowFormMessage(form, settingsErrorText(error));
  } finally {
    if (!saved && form.dataset.saving) unlock();
    const local = aiShownLocalModel(aiDraft(kind));
    if (local) refreshModelConfigModels(local);
  }
}

async function saveAiAssistForm(form) {
  if (form.dataset.saving) return;
  const kind = "ai-assist";
  const draft = aiDraft(kind);
  const values = aiFormValues(form, draft);
  const unlock = aiLockForm(form);
  const before = { summary: aiClone(aiConfigState.summary), aiAssist: aiClone(aiConfigState.aiAssist) };
  aiShowFormMessage(form, "");
  const entry = draft.config.providers[values.provider] || {};
  const model = values.provider === "built-in" ? values.localModel : (values.model ?? entry.model);
  const configured = Boolean(model && String(model).trim())
    && (values.provider === "built-in" ? aiModelInstalled(model) : Boolean(values.apiKey || entry.keyReference));
  let checked = null;
  if (draft.config.enabled || configured) {
    checked = saveModelConfig(form, draft.config, "ai-assist", values);
    if (!checked.ok) {
      unlock();
      setSettingsSaveState(form, "modified");
      aiShowFormMessage(form, checked.message);
      return;
    }
  }
  const stored = aiConfigState.aiAssist;
  const next = {
    version: 2,
    enabled: draft.config.enabled === true,
    proactivity: aiProviders.PROACTIVITY_LEVELS.includes(draft.config.proactivity) ? draft.config.proactivity : "assist",
    provider: checked ? checked.provider : stored.provider,
    providers: checked ? checked.providers : stored.providers,
  };
  aiConfigState.aiAssist = next;
  aiConfigState.aiAssistRevision += 1;
  try {
    await persistAiAssistConfig(checked && checked.provider !== "built-in" ? checked.apiKey : "");
    restartAiDraft(kind);
    unlock();
    completeSettingsSave(form);
    renderAiAssistToggle();
    restartAiNoteForLiveMeeting();
    settingsToast(t("AI 笔记已保存"), "success");
  } catch (error) {
    aiConfigState.summary = before.summary;
    aiConfigState.aiAssist = before.aiAssist;
    unlock();
    setSettingsSaveState(form, "failed");
    aiShowFormMessage(form, settingsErrorText(error));
  }
}

async function useSmallAiNotesModel() {
  const modelId = RECOMMENDED_BUILTIN_MODEL_ID;
  if (!aiModelInstalled(modelId)) {
    settingsToast(t("请先下载 2B AI 模型。"), "error");
    return;
  }
  const before = aiClone(aiConfigState.aiAssist);
  const providers = aiClone(aiConfigState.aiAssist.providers);
  providers["built-in"] = { model: modelId };
  aiConfigState.aiAssist = { ...aiConfigState.aiAssist, provider: "built-in", providers };
  restartAiDraft("ai-assist");
  aiConfigState.aiAssistRevision += 1;
  try {
    await persistAiAssistConfig();
    restartAiDraft("ai-assist");
    redrawAiPage();
    restartAiNoteForLiveMeeting();
    settingsToast(t("AI 笔记已改用 2B 模型。"), "success");
  } catch (error) {
    aiConfigState.aiAssist = before;
    restartAiDraft("ai-assist");
    redrawAiPage();
    settingsToast(settingsErrorText(error), "error");
  }
}

async function testSummaryConnection(form, button) {
  const draft = aiDraft("summary-model");
  const values = aiFormValues(form, draft);
  const checked = saveModelConfig(form, aiClone(draft.config), "summary", values);
  const status = form.querySelector(".ai-form-message");
  if (!checked.ok) {
    aiShowFormMessage(form, checked.message);
    return;
  }
  const connection = requestConfig({ provider: checked.provider, providers: checked.providers });
  if (!connection) {
    aiShowFormMessage(form, t("请输入 API 密钥。"));
    return;
  }
  button.disabled = true;
  aiShowFormMessage(form, "");
  try {
    const payload = { provider: connection.provider, endpoint: connection.endpoint, model: connection.model, format: connection.format, key_reference: connection.keyReference };
    if (checked.apiKey) payload.apiKey = checked.apiKey;
    const result = await aiBridge().summary.test(payload);
    const seconds = (Number(result && result.elapsed_ms) || 0) / 1000;
    if (status) {
      status.dataset.tone = "success";
      aiShowFormMessage(form, `${t("连接成功")} · ${seconds.toFixed(1)}s`);
    }
  } catch (error) {
    if (status) status.dataset.tone = "error";
    aiShowFormMessage(form, aiConnectionFailureText(error));
  } finally {
    button.disabled = false;
  }
}

// Why a connection test failed, worded in the interface language by its cause (the HTTP status,
// a refused or untrusted connection, an address that must be https), then the service's own words
// where they add a diagnosis (the address, the status and what the provider said).
function aiConnectionFailureText(error) {
  return MurlexLocaleData.providerFailureText(error, locale) || settingsErrorText(error);
}

// Download state of the local model picker (called by the model library while a model arrives).
function refreshModelConfigModels(modelId) {
  for (const form of document.querySelectorAll("#settings-modal form[data-ai-form]")) {
    if (form.dataset.saving) continue;
    const button = form.querySelector("[data-ai-download]");
    if (!button || button.dataset.aiDownload !== modelId) continue;
    const kind = form.dataset.aiForm;
    const draft = aiDraft(kind);
    const transfer = typeof MurlexModelLibrary === "object" && MurlexModelLibrary ? MurlexModelLibrary.transfer(modelId) : null;
    const installed = aiModelInstalled(modelId);
    button.hidden = installed;
    button.disabled = Boolean(transfer);
    const model = aiCatalogList().find((entry) => entry.id === modelId);
    const size = model && Number(model.size_bytes) > 0 ? ` · ${formatBytes(model.size_bytes)}` : "";
    button.textContent = transfer ? t("下载中…") : `${t("下载")}${size}`;
    const progress = form.querySelector(".ai-model-progress");
    if (progress) progress.textContent = aiProgressText(modelId, transfer);
    const submit = form.querySelector("button[type='submit']");
    if (submit) submit.disabled = kind === "ai-assist" ? aiAssistSubmitBlocked(draft) : aiSubmitBlocked(kind, draft);
  }
}

// ---------------------------------------------------------------------------------------------
// When a summary cannot be produced

function isSummaryAuthenticationError(error) {
  const text = [error && error.detail, error && error.message, typeof error === "string" ? error : ""].filter(Boolean).join("\n");
  return /LLM request failed\s*\((401|403)\)|error code: 1010|API key|Authorization header|invalid_api_key|authentication/i.test(text);
}

function isSummaryRejection(error) {
  const text = [error && error.detail, error && error.message, typeof error === "string" ? error : ""].filter(Boolean).join("\n");
  return /LLM request failed\s*\(403\)|error code: 1010/i.test(text);
}

// {title, detail} of the notice for a summary that could not be made.
function summaryConfigNotice(error, { hasSummary = false } = {}) {
  const provider = aiConfigState.summary.provider;
  if (isSummaryAuthenticationError(error)) {
    const text = error && typeof error === "object" ? String(error.detail || error.message || "") : String(error || "");
    return {
      title: t(isSummaryRejection(error) ? "纪要服务拒绝了请求" : "纪要服务认证失败"),
      detail: `${t("请检查 API 地址、密钥和服务商访问策略。")} ${text}`.trim(),
    };
  }
  if (provider === "built-in") {
    return {
      title: t("内置纪要模型未配置"),
      detail: t(hasSummary ? "重新生成前，请选择并下载内置纪要模型。现有纪要会保留。" : "生成纪要前，请选择并下载内置纪要模型。"),
    };
  }
  return {
    title: t("配置纪要模型"),
    detail: t(summaryProviderPresets[provider]?.needsKey ? "重新生成前，请完善纪要服务的模型、API 地址和密钥。" : "重新生成前，请完善纪要服务的模型和连接设置。"),
  };
}

function dismissSummaryConfigCard() {
  clearTimeout(aiConfigState.cardTimer);
  aiConfigState.cardTimer = null;
  document.getElementById("summary-config-card")?.remove();
}

// A task card outside the detail view; it leaves by itself after 30 seconds.
function showSummaryConfigCard(error, options = {}) {
  const notice = summaryConfigNotice(error, options);
  dismissSummaryConfigCard();
  const card = document.createElement("section");
  card.id = "summary-config-card";
  card.className = "task-card summary-config-card";
  card.setAttribute("role", "status");
  const title = document.createElement("h3");
  title.className = "task-card-title";
  title.textContent = notice.title;
  const detail = document.createElement("p");
  detail.className = "task-card-detail";
  detail.textContent = notice.detail;
  const configure = document.createElement("button");
  configure.type = "button";
  configure.className = "ui-button ui-button-primary";
  configure.textContent = t("配置模型");
  configure.addEventListener("click", () => {
    dismissSummaryConfigCard();
    openModal("summary-model");
  });
  const close = document.createElement("button");
  close.type = "button";
  close.className = "icon-button";
  close.setAttribute("aria-label", t("关闭"));
  close.textContent = "×";
  close.addEventListener("click", dismissSummaryConfigCard);
  card.append(title, detail, configure, close);
  document.body.append(card);
  aiConfigState.cardTimer = setTimeout(dismissSummaryConfigCard, SUMMARY_CONFIG_CARD_MS);
  return notice;
}

function syncSummaryFeedback() {
  const connection = summaryRequestConfig();
  if (connection && (connection.provider !== "built-in" || aiModelInstalled(connection.model))) dismissSummaryConfigCard();
}

window.addEventListener("murlex:language-changed", () => {
  renderAiAssistToggle();
});
