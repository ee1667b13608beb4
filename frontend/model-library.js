// Model library and downloads: the library page shown in the settings surface, the download queue
// card of the task stack, and the tasks the control service refused for missing models, which run
// again by themselves once those models are installed.
//
// The page only mirrors what the control service reports: transfers change on "model.progress" and
// "model.status", never on a guess. Every model name, path and error is escaped or set as text.

(() => {
  const MODEL_LIBRARY_GROUPS = Object.freeze([
    Object.freeze({ key: "refined", stage: "refined", title: "语音识别", tooltip: "用于实时转写与会后精修。" }),
    Object.freeze({ key: "vad", stage: "vad", title: "语音检测", tooltip: "语音活动检测" }),
    Object.freeze({ key: "diarization", stage: "diarization", title: "说话人分离", tooltip: "说话人分离" }),
    Object.freeze({ key: "speaker-embedding", stage: "voiceprint", title: "声纹识别", tooltip: "声纹识别" }),
    Object.freeze({ key: "summary", stage: "summary", title: "会议纪要", tooltip: "会议纪要" }),
    Object.freeze({ key: "translation", stage: "translation", title: "字幕翻译", tooltip: "翻译" }),
  ]);

  // Explicit on purpose: "speaker-segmentation" belongs to diarization only, never to voiceprints.
  const MODEL_LIBRARY_STAGE_GROUPS = Object.freeze({
    refined: "refined",
    vad: "vad",
    diarization: "diarization",
    "speaker-segmentation": "diarization",
    "speaker-embedding": "speaker-embedding",
    summary: "summary",
    translation: "translation",
  });

  // Background copy for models that have no recognition tagline and no chat-model introduction.
  const MODEL_LIBRARY_BACKGROUND_KEYS = Object.freeze({
    "silero-vad": "检测音频中有人说话的片段，只把语音交给识别模型。",
    "pyannote-segmentation-3.0": "找出说话人切换的位置，为区分说话人做准备。",
  });

  const MODEL_QUEUE_TASKS = Object.freeze(["summary.generate", "meeting.refine", "meeting.reconfigure", "meeting.start"]);

  const modelLibraryState = {
    transfers: new Map(), // model id -> {received, total, paused, cancelling, cancelled, error}
    required: new Set(),
    dismissed: new Set(),
    tasks: new Map(), // "task:meeting id" -> {task, payload, models, inputs}
    resuming: new Set(),
    lookups: new Map(), // model id -> token of the latest "ready" reload
    starting: new Map(), // model id -> settles once the service has answered its download request
    lookupCounter: 0,
    tab: "available",
    returnIntent: null, // {kind, missing: Set of chat model ids}
    container: null,
    rowFrame: 0,
    rowsPending: new Set(),
    cardFrame: 0,
    cardSignature: "",
    fallbackInstalled: new Map(),
  };

  // ---------------------------------------------------------------------------------------------
  // Markup: every interpolated value is escaped unless it is markup this file built itself.

  const modelLibraryMarkup = (() => {
    class SafeMarkup {
      constructor(text) { this.text = text; }
      toString() { return this.text; }
    }
    const raw = (text) => new SafeMarkup(String(text));
    const part = (value) => {
      if (value == null || value === false) return "";
      if (Array.isArray(value)) return value.map(part).join("");
      if (value instanceof SafeMarkup) return value.text;
      return escapeHtml(value);
    };
    const html = (strings, ...values) => raw(strings.reduce((out, text, index) => out + text + (index < values.length ? part(values[index]) : ""), ""));
    return Object.freeze({ html, raw });
  })();

  const MODEL_GROUP_ICONS = {
    refined: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><rect x="5.5" y="1.75" width="5" height="8" rx="2.5" fill="none" stroke="currentColor" stroke-width="1.4"/><path d="M3 8a5 5 0 0010 0M8 13v1.5" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round"/></svg>',
    vad: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M2 8h2l1.5-4 3 8L10 6l1 2h3" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round"/></svg>',
    diarization: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><circle cx="5.5" cy="5.5" r="2.25" fill="none" stroke="currentColor" stroke-width="1.4"/><circle cx="11" cy="6.5" r="1.75" fill="none" stroke="currentColor" stroke-width="1.4"/><path d="M1.75 13.5a3.75 3.75 0 017.5 0M9.5 13.5a3 3 0 014.75-2.4" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round"/></svg>',
    "speaker-embedding": '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M3 6v4M5.5 4v8M8 2.5v11M10.5 4v8M13 6v4" stroke="currentColor" stroke-width="1.4" stroke-linecap="round"/></svg>',
    summary: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M4 1.75h5.5L12.25 4.5v9.75H4z" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linejoin="round"/><path d="M6 7.5h4M6 10h4" stroke="currentColor" stroke-width="1.4" stroke-linecap="round"/></svg>',
    translation: '<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M2 3.5h6M5 2v1.5M3.25 3.5c.5 2.5 2 4 4 5M6.75 3.5c-.5 2.5-2 4-4 5M8.5 14l2.75-6.5L14 14M9.5 12h3.5" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  };
  const MODEL_CLOSE_ICON = '<svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true"><path d="M4 4l8 8M12 4l-8 8" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"/></svg>';

  // ---------------------------------------------------------------------------------------------
  // Page state shared with the main script

  function modelLibraryBridge() {
    return typeof window.murlex === "object" && window.murlex !== null && window.murlex.models ? window.murlex : null;
  }

  // The installed map belongs to the main script (rebuilt at initialisation); before it exists a
  // private map stands in so that nothing here depends on load order.
  function installedModelMap() {
    return typeof installedModelPaths !== "undefined" && installedModelPaths instanceof Map
      ? installedModelPaths
      : modelLibraryState.fallbackInstalled;
  }

  function modelCatalogList() {
    return typeof modelCatalog !== "undefined" && Array.isArray(modelCatalog) ? modelCatalog : [];
  }

  function catalogModel(modelId) {
    return modelCatalogList().find((model) => model && model.id === modelId) || null;
  }

  function isModelInstalled(modelId) {
    return installedModelMap().has(modelId);
  }

  // A name that says something in words ("3D-Speaker CAM++ (Chinese and English)") is a catalogue
  // key; a plain product name reads the same in every language.
  function modelDisplayName(modelId) {
    const model = catalogModel(modelId);
    return model && typeof model.name === "string" && model.name ? t(model.name) : String(modelId ?? "");
  }

  function modelSize(modelId) {
    const model = catalogModel(modelId);
    const size = model ? Number(model.size_bytes) : 0;
    return Number.isFinite(size) && size > 0 ? size : 0;
  }

  function modelMirrorApplies() {
    return locale === "zh" && storageGet(storageKeys.chinaModelSource, "false") === "true";
  }

  function modelDownloadPayload(modelId) {
    return modelMirrorApplies() ? { model_id: modelId, source: "china" } : { model_id: modelId };
  }

  // What a transfer keeps of a failure: its code (worded when shown), else its text.
  function modelErrorText(error) {
    if (error == null) return "";
    if (typeof error === "string") return error;
    if (typeof error === "object") {
      for (const value of [error.code, error.message, error.detail]) if (value != null && value !== "") return String(value);
    }
    return String(error);
  }

  function modelUserError(error) {
    return userFacingError(error);
  }

  function modelToast(error) {
    if (typeof showToast === "function") showToast(error, null, "error");
    else console.error(error);
  }

  // A page function run for the library: its failure is logged and never stops the library's own work.
  function callModelHook(hook, ...args) {
    try {
      return hook(...args);
    } catch (error) {
      console.error(`${hook.name} failed`, error);
      return undefined;
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Library copy

  function modelLanguageLine(model, groupKey) {
    const languages = (Array.isArray(model.languages) ? model.languages : []).filter((code) => typeof code === "string" && code && code !== "all");
    if (languages.length >= 1 && languages.length <= 3) {
      return languages.map((code) => MurlexI18n.languageName(locale, code)).join(" · ");
    }
    const roleKeys = { "zh-optimized": "中文优化", multilingual: "多语言", western: "欧洲多语言" };
    const role = typeof model.asr_role === "string" ? model.asr_role : "";
    if (roleKeys[role]) {
      const roles = typeof MurlexAsrCopy === "object" && MurlexAsrCopy && MurlexAsrCopy.asrRole;
      const table = roles && (roles[locale] || roles.en);
      return (table && table[role]) || t(roleKeys[role]);
    }
    return groupKey === "translation" ? t("多语言") : "";
  }

  function localeEntry(table, key) {
    if (!table || typeof table !== "object") return "";
    for (const code of [locale, "en"]) {
      const entry = table[code];
      if (entry && typeof entry === "object" && typeof entry[key] === "string" && entry[key]) return entry[key];
    }
    return "";
  }

  function modelLibraryDescription(model, fallback = "") {
    if (!model || typeof model.id !== "string") return fallback;
    const tagline = localeEntry(typeof MurlexAsrCopy === "object" ? MurlexAsrCopy.model : null, model.id);
    if (tagline) return tagline;
    const appCopy = MurlexLocaleData.appCopy || {};
    const intro = appCopy.builtinModelIntro && appCopy.builtinModelIntro[model.id];
    if (intro && typeof intro === "object") {
      const text = intro[locale] || intro.en;
      if (typeof text === "string" && text) return text;
    }
    const background = localeEntry(appCopy.modelLibraryBackground, model.id);
    if (background) return background;
    if (MODEL_LIBRARY_BACKGROUND_KEYS[model.id]) return t(MODEL_LIBRARY_BACKGROUND_KEYS[model.id]);
    return fallback;
  }

  function modelScaleLevel(value) {
    const level = typeof value === "number" && Number.isFinite(value) ? Math.round(value) : 1;
    return Math.min(3, Math.max(1, level));
  }

  function renderModelLibraryRatings(model) {
    if (!model || (model.quality == null && model.speed == null)) return "";
    const { html } = modelLibraryMarkup;
    const scale = (kind, label, words, value) => {
      const level = modelScaleLevel(value);
      const steps = [1, 2, 3].map((step) => html`<span class="model-scale-step${step <= level ? " is-filled" : ""}"></span>`);
      return html`<span class="model-scale" data-scale="${kind}" data-level="${level}"><span class="model-scale-label">${t(label)}</span><span class="model-scale-steps" aria-hidden="true">${steps}</span><span class="model-scale-value">${t(words[level - 1])}</span></span>`;
    };
    return html`<div class="model-ratings">${scale("quality", "质量", ["标准", "高", "极高"], model.quality)}${scale("speed", "速度", ["较慢", "均衡", "快"], model.speed)}</div>`.toString();
  }

  // ---------------------------------------------------------------------------------------------
  // Transfers

  function transferPercent(transfer) {
    if (!transfer || !(transfer.total > 0)) return null;
    return Math.min(100, Math.round((transfer.received / transfer.total) * 100));
  }

  function transferRunning(transfer) {
    return Boolean(transfer) && !transfer.error && !transfer.paused && !transfer.cancelled;
  }

  function setTransfer(modelId, transfer) {
    modelLibraryState.transfers.set(modelId, transfer);
  }

  function dropTransfer(modelId) {
    modelLibraryState.transfers.delete(modelId);
  }

  function modelDownloadable(modelId) {
    const model = catalogModel(modelId);
    return Boolean(model) && !model.disabled && !model.retired && !isModelInstalled(modelId);
  }

  async function sendModelDownload(modelId) {
    const bridge = modelLibraryBridge();
    if (!bridge) throw new Error("error.operation_failed");
    const request = bridge.models.download(modelDownloadPayload(modelId));
    const answered = request.then(() => {}, () => {});
    modelLibraryState.starting.set(modelId, answered);
    answered.then(() => {
      if (modelLibraryState.starting.get(modelId) === answered) modelLibraryState.starting.delete(modelId);
    });
    return request;
  }

  // Pause and Cancel show as soon as Download is pressed, before the service has set the
  // transfer up; pressed that early they wait for its answer, so they act on the transfer it
  // started instead of finding none.
  function downloadAnswered(modelId) {
    return modelLibraryState.starting.get(modelId) || Promise.resolve();
  }

  function refreshModelViews(modelId) {
    renderModelLibrary();
    if (modelId != null) callModelHook(refreshModelConfigModels, modelId);
    renderModelDownloadQueue();
  }

  // Download from the library or from an AI settings form.
  async function startModelDownload(modelId) {
    if (!modelDownloadable(modelId)) return false;
    const existing = modelLibraryState.transfers.get(modelId);
    if (transferRunning(existing)) return false;
    modelLibraryState.dismissed.clear();
    if (existing && existing.paused && !existing.error) {
      // Resuming keeps the received figure until the next progress event.
      existing.cancelled = false;
    } else if (existing && existing.error) {
      // A retry resumes from the bytes already on disk: their figure stays until progress arrives.
      setTransfer(modelId, { received: existing.received || 0, total: existing.total || 0, paused: false, cancelling: false, cancelled: false, error: "" });
    } else {
      setTransfer(modelId, { received: 0, total: 0, paused: false, cancelling: false, cancelled: false, error: "" });
    }
    refreshModelViews(modelId);
    revealModelDownloadQueue();
    try {
      await sendModelDownload(modelId);
    } catch (error) {
      setTransfer(modelId, { received: 0, total: 0, paused: false, cancelling: false, cancelled: false, error: modelErrorText(error) || "error.operation_failed" });
      modelToast(error);
    }
    refreshModelViews(modelId);
    return true;
  }

  function downloadRequiredModels(models) {
    const ids = (Array.isArray(models) ? models : [models]).filter((id) => typeof id === "string" && id);
    return Promise.all(ids.map((modelId) => downloadRequiredModel(modelId)));
  }

  async function downloadRequiredModel(modelId) {
    modelLibraryState.dismissed.clear();
    if (isModelInstalled(modelId)) {
      modelLibraryState.required.delete(modelId);
      renderModelDownloadQueue();
      return false;
    }
    modelLibraryState.required.add(modelId);
    const existing = modelLibraryState.transfers.get(modelId);
    if (transferRunning(existing)) {
      renderModelDownloadQueue();
      return false;
    }
    if (!existing || existing.cancelled) {
      setTransfer(modelId, { received: 0, total: 0, paused: false, cancelling: false, cancelled: false, error: "" });
    } else if (existing.error) {
      // A retry resumes from the bytes already on disk.
      setTransfer(modelId, { received: existing.received || 0, total: existing.total || 0, paused: false, cancelling: false, cancelled: false, error: "" });
    }
    renderModelDownloadQueue();
    scheduleModelRow(modelId, true);
    try {
      await sendModelDownload(modelId);
    } catch (error) {
      const current = modelLibraryState.transfers.get(modelId) || { received: 0, total: 0 };
      setTransfer(modelId, { ...current, paused: false, cancelling: false, cancelled: false, error: modelErrorText(error) || "error.operation_failed" });
      refreshModelViews(modelId);
    }
    return true;
  }

  async function pauseModelDownload(modelId) {
    const bridge = modelLibraryBridge();
    if (!bridge || !modelLibraryState.transfers.has(modelId)) return;
    await downloadAnswered(modelId);
    const transfer = modelLibraryState.transfers.get(modelId);
    if (!transfer || transfer.error || transfer.cancelled || transfer.cancelling) return;
    try {
      await bridge.models.pause({ model_id: modelId });
    } catch (error) {
      modelToast(error);
    }
  }

  // Resuming asks for the download again; the figures stay until the service reports progress.
  async function resumeModelDownload(modelId) {
    const transfer = modelLibraryState.transfers.get(modelId);
    if (!transfer) return;
    modelLibraryState.dismissed.clear();
    try {
      await sendModelDownload(modelId);
    } catch (error) {
      setTransfer(modelId, { ...transfer, paused: false, error: modelErrorText(error) || "error.operation_failed" });
      modelToast(error);
      refreshModelViews(modelId);
    }
  }

  async function cancelModelDownload(modelId) {
    const transfer = modelLibraryState.transfers.get(modelId);
    if (!transfer || transfer.cancelling) return false;
    const bridge = modelLibraryBridge();
    transfer.cancelling = true;
    refreshModelViews(modelId);
    try {
      if (!bridge) throw new Error("error.operation_failed");
      await downloadAnswered(modelId);
      await bridge.models.cancel({ model_id: modelId });
    } catch (error) {
      const current = modelLibraryState.transfers.get(modelId);
      if (current) current.cancelling = false;
      refreshModelViews(modelId);
      modelToast(error);
      return false;
    }
    return true;
  }

  async function deleteInstalledModel(modelId) {
    const bridge = modelLibraryBridge();
    if (!bridge) return;
    try {
      await bridge.models.delete({ model_id: modelId });
      installedModelMap().delete(modelId);
      // A failed or paused download's kept bytes went with it: the next press downloads afresh.
      dropTransfer(modelId);
      callModelHook(renderPrepareSelects);
    } catch (error) {
      modelToast(error);
    }
    renderModelLibrary();
    callModelHook(refreshModelConfigModels, modelId);
  }

  async function openModelFolder(modelId) {
    const folder = installedModelMap().get(modelId);
    if (!folder) {
      if (typeof showToast === "function") showToast(t("未找到模型文件"), null, "error");
      return;
    }
    const text = String(folder);
    const separator = text.includes("\\") && !text.includes("/") ? "\\" : "/";
    const marker = (text.endsWith("/") || text.endsWith("\\") ? text : text + separator) + ".murlex.json";
    try {
      await window.murlex.showItem(marker);
    } catch (error) {
      modelToast(error);
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Events of the control service

  function handleModelProgress(payload) {
    const event = payload && typeof payload === "object" ? payload : {};
    const transfer = modelLibraryState.transfers.get(event.model_id);
    if (!transfer) return;
    const received = Number(event.received);
    const total = Number(event.total);
    transfer.received = Number.isFinite(received) && received > 0 ? received : 0;
    transfer.total = Number.isFinite(total) && total > 0 ? total : 0;
    transfer.paused = false;
    scheduleModelRow(event.model_id);
    callModelHook(refreshModelConfigModels, event.model_id);
    scheduleModelQueueCard();
  }

  async function handleModelReady(modelId) {
    const token = ++modelLibraryState.lookupCounter;
    modelLibraryState.lookups.set(modelId, token);
    const current = () => modelLibraryState.lookups.get(modelId) === token;
    try {
      const bridge = modelLibraryBridge();
      if (!bridge) throw new Error("error.operation_failed");
      const list = await bridge.models.list({});
      if (!current()) return;
      dropTransfer(modelId);
      if (Array.isArray(list)) modelCatalog = list;
      const model = catalogModel(modelId);
      if (model && model.status === "ready" && model.path) {
        installedModelMap().set(modelId, model.path);
        modelLibraryState.required.delete(modelId);
      } else {
        installedModelMap().delete(modelId);
      }
      const intent = modelLibraryState.returnIntent;
      if (intent && intent.missing.has(modelId) && isModelInstalled(modelId)) {
        modelLibraryState.returnIntent = null;
        callModelHook(openModal, intent.kind);
      } else {
        renderModelLibrary();
        callModelHook(refreshModelConfigModels, modelId);
      }
      renderModelDownloadQueue();
      callModelHook(renderPrepareSelects);
      window.dispatchEvent(new CustomEvent("murlex:model-installed", { detail: { modelId, installed: isModelInstalled(modelId) } }));
      resumeReadyModelTasks();
    } catch (error) {
      if (!current()) return;
      console.error("model catalogue reload failed", error);
      dropTransfer(modelId);
      refreshModelViews(modelId);
    } finally {
      if (current()) modelLibraryState.lookups.delete(modelId);
    }
  }

  function handleModelStatus(payload) {
    const event = payload && typeof payload === "object" ? payload : {};
    const modelId = event.model_id;
    if (typeof modelId !== "string" || !modelId) return;
    if (event.status === "ready") {
      handleModelReady(modelId);
      return;
    }
    // A slow reload must not override a later deletion or retry.
    modelLibraryState.lookups.delete(modelId);
    const transfer = modelLibraryState.transfers.get(modelId);
    let inPlace = false;
    switch (event.status) {
      case "paused":
      case "downloading":
        if (transfer) {
          transfer.paused = event.status === "paused";
          transfer.cancelled = false;
        }
        inPlace = true;
        break;
      case "cancelled":
        if (modelLibraryState.required.has(modelId)) {
          setTransfer(modelId, { received: 0, total: 0, paused: false, cancelling: false, cancelled: true, error: "" });
        } else {
          dropTransfer(modelId);
        }
        break;
      case "failed":
        if (transfer) {
          setTransfer(modelId, { received: transfer.received, total: transfer.total, paused: false, cancelling: false, cancelled: false, error: (typeof event.code === "string" && event.code) || modelErrorText(event.error) || "error.operation_failed" });
        }
        break;
      case "not_installed":
        installedModelMap().delete(modelId);
        callModelHook(renderPrepareSelects);
        break;
      default:
        return;
    }
    if (inPlace) scheduleModelRow(modelId, true);
    else renderModelLibrary();
    callModelHook(refreshModelConfigModels, modelId);
    renderModelDownloadQueue();
  }

  function handleModelRequired(payload) {
    const event = payload && typeof payload === "object" ? payload : {};
    const models = Array.isArray(event.models) ? event.models.filter((id) => typeof id === "string" && id) : [];
    const taskPayload = event.payload && typeof event.payload === "object" ? event.payload : {};
    if (event.task === "meeting.refine" && typeof currentMeetingDetail !== "undefined" && currentMeetingDetail
      && String(currentMeetingDetail.id) === String(taskPayload.meeting_id)) {
      if (typeof uiData === "object" && uiData && uiData.detail) uiData.detail.refineState = "idle";
      callModelHook(renderMeetingDetail);
    }
    queueModelTask(event.task, taskPayload, models);
    downloadRequiredModels(models);
  }

  // ---------------------------------------------------------------------------------------------
  // Queued tasks

  function modelTaskKey(task, payload) {
    const meetingId = payload && payload.meeting_id;
    if (task === "meeting.start") return `${task}:${meetingId != null && meetingId !== "" ? meetingId : "new"}`;
    if (meetingId == null || meetingId === "") return null;
    return `${task}:${meetingId}`;
  }

  function inputsFromPayload(payload) {
    const tracks = payload && Array.isArray(payload.audio_tracks) ? payload.audio_tracks : ["mic"];
    return { mic: tracks.includes("mic"), system: tracks.includes("system"), phone: payload && payload.device_id ? String(payload.device_id) : "" };
  }

  function queueModelTask(task, payload, models, inputs) {
    if (!MODEL_QUEUE_TASKS.includes(task)) return false;
    const body = payload && typeof payload === "object" ? payload : {};
    const key = modelTaskKey(task, body);
    if (!key) return false;
    const previous = modelLibraryState.tasks.get(key);
    let kept = inputs && typeof inputs === "object" ? { ...inputs } : null;
    if (task === "meeting.start" && !kept) kept = previous && previous.inputs ? previous.inputs : inputsFromPayload(body);
    modelLibraryState.tasks.set(key, {
      task,
      payload: { ...body },
      models: (Array.isArray(models) ? models : []).filter((id) => typeof id === "string" && id),
      inputs: kept,
    });
    if (task === "summary.generate") callModelHook(renderMeetingDetail);
    return true;
  }

  // Whether a summary of this meeting waits for its model downloads.
  function summaryWaitState(meetingId) {
    return modelLibraryState.tasks.has(`summary.generate:${meetingId}`);
  }

  function refinementRunning() {
    const card = document.getElementById("refinement-progress");
    return Boolean(card) && !card.hidden && card.dataset.complete !== "true" && card.dataset.failed !== "true";
  }

  function liveMeetingId() {
    const client = window.murlexClient;
    return client && typeof client.liveMeetingId === "function" ? client.liveMeetingId() : null;
  }

  function resumeReadyModelTasks() {
    const started = [];
    for (const [key, entry] of Array.from(modelLibraryState.tasks)) {
      if (modelLibraryState.resuming.has(key)) continue;
      if (!entry.models.every((modelId) => isModelInstalled(modelId))) continue;
      if (entry.task === "meeting.refine" && refinementRunning()) continue;
      if (entry.task === "summary.generate") {
        const generating = typeof summaryGeneratingMeetingId !== "undefined" && summaryGeneratingMeetingId != null;
        if (generating || (typeof meetingActive !== "undefined" && meetingActive)) continue;
      }
      modelLibraryState.tasks.delete(key);
      modelLibraryState.resuming.add(key);
      started.push(runModelTask(entry).catch((error) => {
        modelToast(error);
        if (entry.task === "meeting.refine") callModelHook(hideRefinementProgress, entry.payload.meeting_id);
      }).finally(() => {
        modelLibraryState.resuming.delete(key);
        if (entry.task === "summary.generate") callModelHook(renderMeetingDetail);
      }));
    }
    return Promise.all(started);
  }

  function requeueIfRequired(entry, answer) {
    if (!answer || typeof answer !== "object" || !Array.isArray(answer.model_required)) return false;
    queueModelTask(entry.task, entry.payload, answer.model_required, entry.inputs);
    downloadRequiredModels(answer.model_required);
    return true;
  }

  async function runModelTask(entry) {
    const payload = entry.payload;
    const bridge = window.murlex;
    switch (entry.task) {
      case "summary.generate": {
        // The local model that was downloaded for it, even if the user chose an online service since.
        const presets = typeof summaryProviderPresets === "object" && summaryProviderPresets ? summaryProviderPresets : {};
        const format = presets["built-in"] && presets["built-in"].format ? presets["built-in"].format : "openai";
        const settings = { provider: "built-in", model: entry.models[0], format };
        if (typeof window.generateMeetingSummary === "function") {
          await window.generateMeetingSummary(payload.meeting_id, settings, payload.language);
          return;
        }
        await bridge.summary.generate({ meeting_id: payload.meeting_id, ...settings, language: payload.language, consent: true });
        return;
      }
      case "meeting.refine": {
        if (typeof window.requestRefinement === "function") {
          await window.requestRefinement(payload);
          return;
        }
        requeueIfRequired(entry, await bridge.meeting.refine(payload));
        return;
      }
      case "meeting.reconfigure": {
        const live = liveMeetingId();
        if (live == null || String(live) !== String(payload.meeting_id)) return;
        requeueIfRequired(entry, await bridge.meeting.reconfigure(payload));
        return;
      }
      case "meeting.start": {
        const client = window.murlexClient;
        if (!client) return;
        const answer = await client.start(payload, entry.inputs || inputsFromPayload(payload));
        if (requeueIfRequired(entry, answer)) return;
        callModelHook(activateMeeting, answer);
        return;
      }
      default:
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Library page

  function libraryModels() {
    const selection = typeof MurlexModelSelection === "object" && MurlexModelSelection ? MurlexModelSelection : null;
    if (!selection) return [];
    return selection.visibleModels(modelCatalogList(), locale);
  }

  function modelIsInstalledOrBundled(model) {
    return Boolean(model.bundled) || isModelInstalled(model.id);
  }

  function modelActionButton(action, label, modelId, name) {
    const { html } = modelLibraryMarkup;
    const danger = action === "delete" ? " ui-button-danger" : "";
    const primary = action === "download" || action === "retry" ? " ui-button-primary" : "";
    return html`<button type="button" class="ui-button model-action${danger}${primary}" data-model-action="${action}" data-model-id="${modelId}" aria-label="${`${t(label)} · ${name}`}" title="${`${t(label)} · ${name}`}">${t(label)}</button>`;
  }

  function modelRowActions(model, transfer) {
    const name = modelDisplayName(model.id);
    const { html } = modelLibraryMarkup;
    if (model.bundled) return html`<span class="model-included" title="${t("必需")}">${t("已内置")}</span>`;
    if (isModelInstalled(model.id)) {
      return [modelActionButton("open-folder", "在文件夹中显示", model.id, name), modelActionButton("delete", "删除", model.id, name)];
    }
    if (transfer && !transfer.error && !transfer.cancelled) {
      if (transfer.cancelling) return "";
      // Pause (harmless, resumable) takes the place of the Download just pressed; Cancel sits
      // apart, so a second click on the same spot never throws the download away.
      return [
        modelActionButton("cancel", "取消", model.id, name),
        transfer.paused ? modelActionButton("resume", "继续", model.id, name) : modelActionButton("pause", "暂停", model.id, name),
      ];
    }
    // A failed download (this run, or left from an earlier one) can be retried or deleted.
    if ((transfer && transfer.error) || model.status === "failed") {
      return [modelActionButton("retry", "重试", model.id, name), modelActionButton("delete", "删除", model.id, name)];
    }
    return modelActionButton("download", "下载", model.id, name);
  }

  function transferStateWord(transfer) {
    if (transfer.cancelling) return t("正在取消");
    if (transfer.paused) return t("已暂停");
    return t("下载中…");
  }

  function transferQuantity(transfer, modelId) {
    const percent = transferPercent(transfer);
    const total = transfer.total > 0 ? transfer.total : modelSize(modelId);
    const figures = `${formatBytes(transfer.received)} / ${formatBytes(total)}`;
    return percent === null ? figures : `${figures} · ${percent}%`;
  }

  function modelTransferBox(model, transfer) {
    const { html } = modelLibraryMarkup;
    const percent = transferPercent(transfer);
    return html`<div class="model-transfer" data-model-transfer="${model.id}">
      <div class="model-transfer-text"><span class="model-transfer-state">${transferStateWord(transfer)}</span><span class="model-transfer-quantity">${transferQuantity(transfer, model.id)}</span></div>
      <div class="progress model-transfer-bar${percent === null ? " is-indeterminate" : ""}" role="progressbar" aria-valuemin="0" aria-valuemax="100"${percent === null ? "" : modelLibraryMarkup.raw(` aria-valuenow="${percent}"`)}><span style="width: ${percent === null ? 100 : percent}%"></span></div>
    </div>`;
  }

  function modelLibraryRow(model, group) {
    const { html, raw } = modelLibraryMarkup;
    const transfer = modelLibraryState.transfers.get(model.id);
    const name = modelDisplayName(model.id);
    const selection = typeof MurlexModelSelection === "object" && MurlexModelSelection ? MurlexModelSelection : null;
    const sizeTitle = selection ? selection.modelSizeSummary(model, { download: t("下载") }, formatBytes) : `${t("下载")} ${formatBytes(model.size_bytes)}`;
    const languages = modelLanguageLine(model, group.key);
    const description = modelLibraryDescription(model, "");
    let status = "";
    if (transfer && transfer.error) status = html`<p class="model-row-error" role="alert">${modelUserError(transfer.error)}</p>`;
    else if (transfer && !transfer.cancelled && !isModelInstalled(model.id)) status = modelTransferBox(model, transfer);
    return html`<div class="model-library-row" data-model-id="${model.id}" data-model-group="${group.key}">
      <div class="model-row-main">
        <span class="model-row-icon">${raw(MODEL_GROUP_ICONS[group.key] || "")}</span>
        <div class="model-row-text">
          <div class="model-row-title"><span class="model-row-name">${name}</span><span class="model-row-size" title="${sizeTitle}">${formatBytes(model.size_bytes)}</span></div>
          ${languages ? html`<div class="model-row-languages">${languages}</div>` : ""}
          ${raw(renderModelLibraryRatings(model))}
        </div>
        <div class="model-row-actions">${modelRowActions(model, transfer)}</div>
      </div>
      ${status}
      ${description ? html`<details class="model-row-details" data-model-details="${model.id}"><summary>${t("模型简介")}</summary><p>${description}</p></details>` : ""}
    </div>`;
  }

  function modelLibraryMarkupFor() {
    const { html, raw } = modelLibraryMarkup;
    const installedTab = modelLibraryState.tab === "installed";
    const models = libraryModels().filter((model) => model && typeof model.id === "string" && modelIsInstalledOrBundled(model) === installedTab);
    const selection = typeof MurlexModelSelection === "object" && MurlexModelSelection ? MurlexModelSelection : null;
    const groups = MODEL_LIBRARY_GROUPS.map((group) => {
      const rows = models.filter((model) => selection && selection.modelLibraryGroup(model, MODEL_LIBRARY_STAGE_GROUPS) === group.key);
      if (!rows.length) return "";
      return html`<section class="model-library-group" data-model-library-group="${group.key}">
        <h3 class="model-library-group-title" title="${t(group.tooltip)}"><span class="model-group-icon">${raw(MODEL_GROUP_ICONS[group.key])}</span>${t(group.title)}</h3>
        ${rows.map((model) => modelLibraryRow(model, group))}
      </section>`;
    }).filter(Boolean);
    const mirror = locale === "zh"
      ? html`<div class="model-source-switch"><label data-tooltip="${t("启用后优先使用 ModelScope，为中国大陆地区提供模型下载加速。")}"><input type="checkbox" data-model-source-switch${storageGet(storageKeys.chinaModelSource, "false") === "true" ? raw(" checked") : ""}> <span>${t("国内下载源")}</span></label></div>`
      : "";
    const tab = (key, label) => html`<button type="button" role="tab" class="model-library-tab" data-model-library-tab="${key}" aria-selected="${modelLibraryState.tab === key}">${t(label)}</button>`;
    return html`<div class="model-library" data-settings-page="models">
      <header class="model-library-header"><h2>${t("模型库")}</h2><p>${t("下载并管理本地语音模型，用于字幕、精修和说话人识别。")}</p></header>
      <div class="model-library-toolbar"><div class="model-library-tabs" role="tablist">${tab("installed", "已安装")}${tab("available", "可下载")}</div>${mirror}</div>
      <div class="model-library-list">${groups.length ? groups : html`<p class="empty-state">${t("暂无内容")}</p>`}</div>
    </div>`;
  }

  // Controls are found again after a redraw by the data attribute that names them.
  const LIBRARY_FOCUS_ATTRIBUTES = ["data-model-action", "data-model-library-tab", "data-model-source-switch"];

  function focusedLibraryControl(container) {
    const active = document.activeElement;
    if (!active || !container.contains(active)) return null;
    if (active.tagName === "SUMMARY" && active.parentElement && active.parentElement.hasAttribute("data-model-details")) {
      return { details: active.parentElement.getAttribute("data-model-details") };
    }
    const name = LIBRARY_FOCUS_ATTRIBUTES.find((attribute) => active.hasAttribute(attribute));
    return name ? { name, value: active.getAttribute(name), modelId: active.getAttribute("data-model-id") } : null;
  }

  function restoreLibraryFocus(container, remembered) {
    if (!remembered) return;
    let candidates;
    if (remembered.details != null) {
      candidates = Array.from(container.querySelectorAll("details[data-model-details]"))
        .filter((node) => node.getAttribute("data-model-details") === remembered.details)
        .map((node) => node.querySelector("summary"));
    } else {
      candidates = Array.from(container.querySelectorAll(`[${remembered.name}]`))
        .filter((node) => node.getAttribute(remembered.name) === remembered.value && node.getAttribute("data-model-id") === remembered.modelId);
    }
    const target = candidates.length === 1 ? candidates[0] : null;
    if (target && !target.disabled) target.focus({ preventScroll: true });
  }

  // A redraw replaces every control of the library. Between a press and its release it would take
  // the pressed control away, and the release would click nothing: while a pointer is down in the
  // library, a redraw of it waits for the release, and runs once the click has reached its control.
  const libraryPress = { down: false, redraw: false };

  function onLibraryPointerDown() {
    libraryPress.down = true;
  }

  function onLibraryPointerReleased() {
    if (!libraryPress.down) return;
    libraryPress.down = false;
    if (!libraryPress.redraw) return;
    libraryPress.redraw = false;
    setTimeout(renderModelLibrary, 0);
  }

  window.addEventListener("pointerup", onLibraryPointerReleased, true);
  window.addEventListener("pointercancel", onLibraryPointerReleased, true);
  window.addEventListener("blur", onLibraryPointerReleased);

  // Renders the library into a container of the settings surface and remembers it for redraws.
  function renderModelLibraryInto(container) {
    if (!container) return false;
    if (libraryPress.down && container === modelLibraryState.container && container.querySelector(".model-library")) {
      libraryPress.redraw = true;
      return true;
    }
    modelLibraryState.container = container;
    const list = container.querySelector(".model-library-list");
    const scroll = list ? list.scrollTop : 0;
    const outerScroll = container.scrollTop;
    const open = new Set(Array.from(container.querySelectorAll("details[data-model-details][open]")).map((node) => node.getAttribute("data-model-details")));
    const focused = focusedLibraryControl(container);
    const markup = modelLibraryMarkupFor();
    container.innerHTML = String(markup);
    for (const details of container.querySelectorAll("details[data-model-details]")) {
      if (open.has(details.getAttribute("data-model-details"))) details.open = true;
    }
    const newList = container.querySelector(".model-library-list");
    if (newList) newList.scrollTop = scroll;
    container.scrollTop = outerScroll;
    restoreLibraryFocus(container, focused);
    if (!container.__murlexModelLibrary) {
      container.__murlexModelLibrary = true;
      container.addEventListener("pointerdown", onLibraryPointerDown);
      container.addEventListener("click", onLibraryClick);
      container.addEventListener("change", onLibraryChange);
    }
    return true;
  }

  function modelLibraryOpen() {
    const container = modelLibraryState.container;
    return Boolean(container && container.isConnected && container.querySelector(".model-library"));
  }

  function renderModelLibrary() {
    if (!modelLibraryOpen()) return false;
    return renderModelLibraryInto(modelLibraryState.container);
  }

  function updateModelRowInPlace(modelId) {
    if (!modelLibraryOpen()) return;
    const container = modelLibraryState.container;
    const row = Array.from(container.querySelectorAll(".model-library-row")).find((node) => node.dataset.modelId === modelId);
    if (!row) return;
    const transfer = modelLibraryState.transfers.get(modelId);
    const box = row.querySelector(".model-transfer");
    const paused = row.querySelector("[data-model-action='resume']") !== null;
    // A row whose state changed (paused, resumed, a transfer appeared) is redrawn as a whole.
    if (!transfer || !box || paused !== Boolean(transfer.paused) || transfer.error || transfer.cancelled) {
      renderModelLibrary();
      return;
    }
    const percent = transferPercent(transfer);
    box.querySelector(".model-transfer-state").textContent = transferStateWord(transfer);
    box.querySelector(".model-transfer-quantity").textContent = transferQuantity(transfer, modelId);
    const bar = box.querySelector(".model-transfer-bar");
    bar.classList.toggle("is-indeterminate", percent === null);
    if (percent === null) bar.removeAttribute("aria-valuenow");
    else bar.setAttribute("aria-valuenow", String(percent));
    bar.firstElementChild.style.width = `${percent === null ? 100 : percent}%`;
  }

  function scheduleModelRow(modelId, immediateRedraw = false) {
    if (immediateRedraw) {
      updateModelRowInPlace(modelId);
      return;
    }
    modelLibraryState.rowsPending.add(modelId);
    if (modelLibraryState.rowFrame) return;
    modelLibraryState.rowFrame = requestAnimationFrame(() => {
      modelLibraryState.rowFrame = 0;
      const ids = Array.from(modelLibraryState.rowsPending);
      modelLibraryState.rowsPending.clear();
      ids.forEach(updateModelRowInPlace);
    });
  }

  function onLibraryClick(event) {
    const tab = event.target.closest("[data-model-library-tab]");
    if (tab) {
      const next = tab.getAttribute("data-model-library-tab") === "installed" ? "installed" : "available";
      if (next !== modelLibraryState.tab) {
        modelLibraryState.tab = next;
        renderModelLibrary();
      }
      return;
    }
    const button = event.target.closest("[data-model-action]");
    if (!button || button.disabled) return;
    const modelId = button.getAttribute("data-model-id");
    switch (button.getAttribute("data-model-action")) {
      case "download":
      case "retry":
        startModelDownload(modelId);
        break;
      case "pause":
        pauseModelDownload(modelId);
        break;
      case "resume":
        resumeModelDownload(modelId);
        break;
      case "cancel":
        cancelModelDownload(modelId);
        break;
      case "delete":
        deleteInstalledModel(modelId);
        break;
      case "open-folder":
        openModelFolder(modelId);
        break;
      default:
    }
  }

  function onLibraryChange(event) {
    const input = event.target.closest("[data-model-source-switch]");
    if (input) storageSet(storageKeys.chinaModelSource, input.checked ? "true" : "false");
  }

  // ---------------------------------------------------------------------------------------------
  // Download queue card

  function dropInstalledRequiredMarks() {
    for (const modelId of Array.from(modelLibraryState.required)) {
      if (isModelInstalled(modelId)) modelLibraryState.required.delete(modelId);
    }
  }

  function queueCardElement(create) {
    let card = document.getElementById("model-download-queue");
    if (!card && create) {
      const stack = document.getElementById("task-cards");
      if (!stack) return null;
      card = document.createElement("div");
      card.id = "model-download-queue";
      card.className = "task-card model-download-queue";
      card.setAttribute("role", "group");
      card.addEventListener("click", onQueueCardClick);
      stack.append(card);
      if (typeof MurlexMotion === "object") MurlexMotion.enter(card, "content");
    }
    return card;
  }

  // A server that answered (busy, failing: "error.models.server_unavailable") is no connection to check.
  const MODEL_CONNECTION_FAILURES = new Set(["error.models.connection", "error.models.timeout", "error.models.too_slow",
    "error.models.tls"]);

  // A failure of the connection: by its code, or a worker's text that names the network and
  // nothing the disk or the files did.
  function connectionFailure(error) {
    const text = String(error);
    if (MODEL_CONNECTION_FAILURES.has(text)) return true;
    if (/^error\./.test(text) || /Insufficient disk space|checksum|missing required/i.test(text)) return false;
    return /timed out|timeout|URLError|ConnectionError|IncompleteRead|SSL|CERTIFICATE/i.test(text);
  }

  function queueLineState(modelId, transfer) {
    // The cause is worded on the line below: only a failure of the connection asks to check it.
    if (transfer.error) return t(connectionFailure(transfer.error) ? "下载失败，请检查网络连接。" : "下载失败");
    if (transfer.cancelled) return "";
    if (transfer.cancelling) return t("正在取消");
    if (transfer.paused) return t("已暂停");
    const percent = transferPercent(transfer);
    return percent === null ? t("准备中") : `${percent}%`;
  }

  function queueOverall(entries) {
    let received = 0;
    let total = 0;
    for (const [modelId, transfer] of entries) {
      const size = transfer.total > 0 ? transfer.total : modelSize(modelId);
      total += size;
      received += Math.min(transfer.received || 0, size);
    }
    return total > 0 ? Math.min(100, Math.round((received / total) * 100)) : 0;
  }

  function queueHeading(entries) {
    const required = entries.some(([modelId]) => modelLibraryState.required.has(modelId));
    return `${t(required ? "需要下载的模型：" : "模型下载队列")} · ${entries.length}`;
  }

  function queueCardMarkup(entries) {
    const { html, raw } = modelLibraryMarkup;
    const overall = queueOverall(entries);
    const lines = entries.map(([modelId, transfer]) => {
      const name = modelDisplayName(modelId);
      const percent = transferPercent(transfer);
      let actions;
      if (transfer.error || transfer.cancelled) {
        const label = transfer.error ? "重试" : "下载";
        actions = html`<button type="button" class="text-button" data-queue-action="download" data-model-id="${modelId}" aria-label="${`${t(label)} · ${name}`}">${t(label)}</button><button type="button" class="icon-button task-card-close" data-queue-action="dismiss" data-model-id="${modelId}" aria-label="${`${t("关闭")} · ${name}`}" title="${t("关闭")}">${raw(MODEL_CLOSE_ICON)}</button>`;
      } else if (transfer.cancelling) {
        actions = "";
      } else {
        const pause = transfer.paused ? "继续" : "暂停";
        actions = html`<button type="button" class="text-button" data-queue-action="${transfer.paused ? "resume" : "pause"}" data-model-id="${modelId}" aria-label="${`${t(pause)} · ${name}`}">${t(pause)}</button><button type="button" class="text-button" data-queue-action="cancel" data-model-id="${modelId}" aria-label="${`${t("取消")} · ${name}`}">${t("取消")}</button>`;
      }
      return html`<li class="model-queue-line${transfer.error ? " is-failed" : ""}" data-model-id="${modelId}"${modelLibraryState.required.has(modelId) ? raw(" data-required") : ""}>
        <div class="model-queue-line-head"><span class="model-queue-name">${name}</span><span class="model-queue-state">${queueLineState(modelId, transfer)}</span></div>
        ${transfer.error ? html`<p class="model-queue-error" role="alert">${modelUserError(transfer.error)}</p>` : ""}
        <div class="progress model-queue-bar${percent === null && !transfer.error && !transfer.cancelled ? " is-indeterminate" : ""}"><span style="width: ${percent === null ? 0 : percent}%"></span></div>
        <div class="model-queue-actions">${actions}</div>
      </li>`;
    });
    return html`<div class="model-queue-header"><strong class="model-queue-heading">${queueHeading(entries)}</strong><button type="button" class="icon-button task-card-close" data-queue-action="close" aria-label="${t("关闭")}" title="${t("关闭")}">${raw(MODEL_CLOSE_ICON)}</button></div>
      <div class="progress model-queue-overall" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${overall}"><span style="width: ${overall}%"></span></div>
      <ul class="model-queue-list">${lines}</ul>`;
  }

  function queueSignature(entries) {
    return JSON.stringify([locale, queueHeading(entries), entries.map(([modelId, transfer]) => [modelId, Boolean(transfer.error), transfer.error || "",
      Boolean(transfer.cancelled), Boolean(transfer.cancelling), Boolean(transfer.paused), modelLibraryState.required.has(modelId), modelDisplayName(modelId)])]);
  }

  function updateQueueCardInPlace(card, entries) {
    const overall = queueOverall(entries);
    const bar = card.querySelector(".model-queue-overall");
    if (bar) {
      bar.setAttribute("aria-valuenow", String(overall));
      bar.firstElementChild.style.width = `${overall}%`;
    }
    for (const line of card.querySelectorAll(".model-queue-line")) {
      const transfer = modelLibraryState.transfers.get(line.dataset.modelId);
      if (!transfer) continue;
      const percent = transferPercent(transfer);
      line.querySelector(".model-queue-state").textContent = queueLineState(line.dataset.modelId, transfer);
      const lineBar = line.querySelector(".model-queue-bar");
      lineBar.classList.toggle("is-indeterminate", percent === null && !transfer.error && !transfer.cancelled);
      lineBar.firstElementChild.style.width = `${percent === null ? 0 : percent}%`;
    }
  }

  // Rebuilt only when the set of transfers or their flags change, so that a button is never
  // replaced between its press and its release; progress only moves bars and figures.
  function renderModelDownloadQueue(force = false) {
    dropInstalledRequiredMarks();
    const entries = Array.from(modelLibraryState.transfers);
    if (!entries.length) {
      const card = queueCardElement(false);
      if (card) card.remove();
      modelLibraryState.cardSignature = "";
      modelLibraryState.dismissed.clear();
      return null;
    }
    const hidden = entries.every(([modelId]) => modelLibraryState.dismissed.has(modelId));
    if (!hidden) modelLibraryState.dismissed.clear();
    const card = queueCardElement(true);
    if (!card) return null;
    card.hidden = hidden;
    // A failed download is an alert: the card comes to the front of the task stack and is never
    // folded behind another card while a line has failed.
    if (entries.some(([, transfer]) => transfer.error)) card.dataset.alert = "true";
    else delete card.dataset.alert;
    const signature = queueSignature(entries);
    if (force || signature !== modelLibraryState.cardSignature || !card.firstElementChild) {
      const list = card.querySelector(".model-queue-list");
      const scroll = list ? list.scrollTop : 0;
      const markup = queueCardMarkup(entries);
      card.innerHTML = String(markup);
      card.setAttribute("aria-label", t("模型下载队列"));
      const newList = card.querySelector(".model-queue-list");
      if (newList) newList.scrollTop = scroll;
      modelLibraryState.cardSignature = signature;
    } else {
      updateQueueCardInPlace(card, entries);
    }
    return card;
  }

  function renderRequiredModelsCard() {
    return renderModelDownloadQueue(true);
  }

  function scheduleModelQueueCard() {
    if (modelLibraryState.cardFrame) return;
    modelLibraryState.cardFrame = requestAnimationFrame(() => {
      modelLibraryState.cardFrame = 0;
      renderModelDownloadQueue();
    });
  }

  // Brings the card forward in the task stack (a download started, a task waits for models).
  function revealModelDownloadQueue() {
    modelLibraryState.dismissed.clear();
    const card = renderModelDownloadQueue();
    if (card && !card.hidden && typeof card.scrollIntoView === "function") card.scrollIntoView({ block: "nearest" });
    return card;
  }

  function closeModelDownloadQueue() {
    for (const [modelId, transfer] of Array.from(modelLibraryState.transfers)) {
      if (transfer.error || transfer.cancelled) {
        dropTransfer(modelId);
        modelLibraryState.required.delete(modelId);
      }
    }
    modelLibraryState.dismissed = new Set(modelLibraryState.transfers.keys());
    renderModelDownloadQueue();
    renderModelLibrary();
  }

  // The close button of a failed or cancelled line gives the download up.
  async function dismissQueueLine(modelId) {
    const transfer = modelLibraryState.transfers.get(modelId);
    if (!transfer) return;
    dropTransfer(modelId);
    modelLibraryState.required.delete(modelId);
    refreshModelViews(modelId);
    const bridge = modelLibraryBridge();
    if (transfer.error && bridge) {
      // Removes what a failed transfer left behind; the line is gone either way.
      bridge.models.cancel({ model_id: modelId }).catch((error) => console.warn("model cancel after failure", error));
    }
  }

  function onQueueCardClick(event) {
    const button = event.target.closest("[data-queue-action]");
    if (!button || button.disabled) return;
    const modelId = button.getAttribute("data-model-id");
    switch (button.getAttribute("data-queue-action")) {
      case "close":
        closeModelDownloadQueue();
        break;
      case "download":
        if (modelLibraryState.required.has(modelId)) downloadRequiredModel(modelId);
        else startModelDownload(modelId);
        break;
      case "dismiss":
        dismissQueueLine(modelId);
        break;
      case "pause":
        pauseModelDownload(modelId);
        break;
      case "resume":
        resumeModelDownload(modelId);
        break;
      case "cancel":
        cancelModelDownload(modelId);
        break;
      default:
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Entry points for the settings surface and the other views

  function openModelLibrary(options = {}) {
    const returnTo = options && typeof options.returnTo === "string" ? options.returnTo : null;
    if (returnTo) {
      const missing = new Set(modelCatalogList()
        .filter((model) => model && model.kind === "llama-chat" && !model.retired && !isModelInstalled(model.id))
        .map((model) => model.id));
      modelLibraryState.returnIntent = { kind: returnTo, missing };
    } else {
      modelLibraryState.returnIntent = null;
    }
    if (typeof window.openModal === "function") return window.openModal("models");
    console.warn("the settings surface is not available to show the model library");
    return false;
  }

  function modelLibraryReturnKind() {
    return modelLibraryState.returnIntent ? modelLibraryState.returnIntent.kind : null;
  }

  function cancelModelLibraryReturn() {
    modelLibraryState.returnIntent = null;
  }

  const modelLibraryApi = Object.freeze({
    render: renderModelLibraryInto,
    open: openModelLibrary,
    redraw: renderModelLibrary,
    returnKind: modelLibraryReturnKind,
    cancelReturn: cancelModelLibraryReturn,
    download: startModelDownload,
    transfer(modelId) {
      const transfer = modelLibraryState.transfers.get(modelId);
      return transfer ? { ...transfer } : null;
    },
    pendingTasks() {
      return Array.from(modelLibraryState.tasks.values()).map((entry) => ({ ...entry, payload: { ...entry.payload }, models: entry.models.slice() }));
    },
  });

  function installModelLibraryEvents() {
    if (typeof window.murlex !== "object" || window.murlex === null || typeof window.murlex.on !== "function") return;
    window.murlex.on("model.progress", handleModelProgress);
    window.murlex.on("model.status", handleModelStatus);
    window.murlex.on("model.required", handleModelRequired);
  }

  installModelLibraryEvents();
  window.addEventListener("murlex:language-changed", () => {
    renderModelLibrary();
    if (modelLibraryState.transfers.size) renderModelDownloadQueue(true);
  });

  // The names other views call; everything else stays private to this file.
  Object.assign(window, {
    MODEL_LIBRARY_GROUPS,
    MODEL_LIBRARY_STAGE_GROUPS,
    queueModelTask,
    resumeReadyModelTasks,
    downloadRequiredModels,
    downloadRequiredModel,
    cancelModelDownload,
    renderModelDownloadQueue,
    renderRequiredModelsCard,
    renderModelLibrary,
    modelDisplayName,
    modelSize,
    modelDownloadPayload,
    renderModelLibraryRatings,
    modelLibraryDescription,
    summaryWaitState,
  });
  Object.defineProperty(window, "MurlexModelLibrary", { value: modelLibraryApi, enumerable: true });
})();
