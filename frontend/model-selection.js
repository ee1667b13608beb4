// Which recognition model a meeting uses. The rules are pure (every input is an argument) so that
// the new-meeting form, the live switch, the refine menu, first run, the model library and the
// control service (which requires this very file) all give the same answer.
const MurlexModelSelection = (() => {
  const LOCALES = Object.freeze(["zh", "en", "es", "ja", "ko", "fr", "de", "ru"]);
  // Only these kinds judge the language over a whole stretch of audio; per-language models mix
  // languages up on mixed input, so only these may serve "auto" meetings.
  const MULTILINGUAL_MODEL_KINDS = Object.freeze(["qwen3", "whisper", "nemo-transducer"]);
  const DEFAULT_REFINED_PRIORITY = 99;
  const DEFAULT_REFINED_MODEL_ID = "funasr-nano-int8";
  const VAD_MODEL_ID = "silero-vad";
  const SEGMENTATION_MODELS = Object.freeze({
    zh: "pyannote-segmentation-3.0",
    yue: "pyannote-segmentation-3.0",
    en: "pyannote-segmentation-3.0",
    default: "pyannote-segmentation-3.0",
  });

  const list = (catalog) => (Array.isArray(catalog) ? catalog.filter((model) => model && typeof model === "object") : []);
  const textList = (value) => (Array.isArray(value) ? value : []);
  const orAuto = (language) => (language === undefined || language === null || language === "" ? "auto" : language);
  const priority = (model) => (typeof model.refined_priority === "number" && Number.isFinite(model.refined_priority)
    ? model.refined_priority : DEFAULT_REFINED_PRIORITY);
  // Array.prototype.sort is stable, so equal priorities keep catalogue order.
  const byPriority = (models) => models.slice().sort((a, b) => priority(a) - priority(b));
  // Another build of the same model family and size ends in "-mlx" or "-int8".
  const buildless = (id) => String(id).replace(/-(?:mlx|int8)$/, "");

  // The installed set is the page's map from id to folder; a Set, an array or a plain object of
  // ids works too, so the service can pass what it has.
  function isInstalled(installed, id) {
    if (!installed || typeof id !== "string") return false;
    if (typeof installed.has === "function") return installed.has(id);
    if (Array.isArray(installed)) return installed.includes(id);
    if (typeof installed === "object") return Object.prototype.hasOwnProperty.call(installed, id);
    return false;
  }

  function modelSupportsLanguage(model, language) {
    if (!model || typeof model !== "object") return false;
    if (language === "auto") return model.auto_language !== false && MULTILINGUAL_MODEL_KINDS.includes(model.kind);
    // "multilingual" in the list is a description, not a wildcard.
    const languages = textList(model.languages);
    return languages.includes(language) || languages.includes("all");
  }

  function selectableRefinedModels(catalog) {
    return byPriority(list(catalog).filter((model) => textList(model.stages).includes("refined") && !model.retired));
  }

  function refinedModelsForLanguage(catalog, language) {
    const wanted = orAuto(language);
    return selectableRefinedModels(catalog).filter((model) => modelSupportsLanguage(model, wanted));
  }

  // `interfaceLanguage` (optional) tells what "mixed languages" mixes: the interface language
  // with others. The catalogue's default for "auto" may not recognise it at all (a European
  // multilingual model for a Chinese user); then the first mixed-language model that also
  // recognises the interface language is the default.
  function declaredDefaultModelId(catalog, language, interfaceLanguage) {
    const wanted = orAuto(language);
    const selectable = selectableRefinedModels(catalog);
    const declared = selectable.find((model) => textList(model.default_for_languages).includes(wanted));
    const supporting = selectable.find((model) => modelSupportsLanguage(model, wanted));
    const chosen = declared || supporting;
    if (wanted === "auto" && chosen && typeof interfaceLanguage === "string" && interfaceLanguage && interfaceLanguage !== "auto"
        && !modelSupportsLanguage(chosen, interfaceLanguage)) {
      const mixing = selectable.find((model) => modelSupportsLanguage(model, "auto") && modelSupportsLanguage(model, interfaceLanguage));
      if (mixing) return mixing.id;
    }
    return chosen ? chosen.id : undefined;
  }

  function compatibleRefinedModelId(catalog, modelId, language) {
    if (typeof modelId !== "string") return null;
    const models = refinedModelsForLanguage(catalog, language);
    const exact = models.find((model) => model.id === modelId);
    if (exact) return exact.id;
    const family = buildless(modelId);
    const sibling = models.find((model) => typeof model.id === "string" && buildless(model.id) === family);
    return sibling ? sibling.id : null;
  }

  function defaultRefinedModelId({ catalog, language, installed, preferred, fallback, interfaceLanguage } = {}) {
    // An explicit choice stays, installed or not: replacing it by an installed fallback would drop it.
    const kept = compatibleRefinedModelId(catalog, preferred, language);
    if (kept) return kept;
    const declared = declaredDefaultModelId(catalog, language, interfaceLanguage) || fallback;
    if (!declared) return undefined;
    if (isInstalled(installed, declared)) return declared;
    // Rather an installed model that fits than asking for a large download (for mixed languages,
    // one that also recognises the interface language when there is one).
    const fitting = refinedModelsForLanguage(catalog, language).filter((model) => isInstalled(installed, model.id));
    const mixing = orAuto(language) === "auto" && interfaceLanguage
      ? fitting.find((model) => modelSupportsLanguage(model, interfaceLanguage)) : null;
    const ready = mixing || fitting[0];
    return ready ? ready.id : declared;
  }

  function refinedModelOptions({ catalog, language, installed, downloadWord = "", recommendedWord = "", formatSize = String, interfaceLanguage } = {}) {
    const recommended = declaredDefaultModelId(catalog, language, interfaceLanguage);
    return refinedModelsForLanguage(catalog, language).map((model) => {
      const label = isInstalled(installed, model.id)
        ? model.name
        : `${model.name} · ${downloadWord} ${formatSize(model.size_bytes || 0)}`;
      return [model.id, label, model.id === recommended ? recommendedWord : ""];
    });
  }

  function visibleModels(catalog, language) {
    const shown = byPriority(list(catalog).filter((model) => !model.retired));
    const first = language ? declaredDefaultModelId(catalog, language) : undefined;
    if (!first) return shown;
    const index = shown.findIndex((model) => model.id === first);
    if (index > 0) shown.unshift(shown.splice(index, 1)[0]);
    return shown;
  }

  // Explicit map only: no prefix matching ("speaker-segmentation" must not land in two groups).
  function modelLibraryGroup(model, stageGroups) {
    if (!model || !stageGroups) return undefined;
    const lookup = typeof stageGroups.get === "function"
      ? (stage) => stageGroups.get(stage)
      : (stage) => (Object.prototype.hasOwnProperty.call(stageGroups, stage) ? stageGroups[stage] : undefined);
    for (const stage of textList(model.stages)) {
      const group = lookup(stage);
      if (group !== undefined) return group;
    }
    return undefined;
  }

  function modelSizeSummary(model, words, formatSize = String) {
    const size = model && model.size_bytes ? model.size_bytes : 0;
    return `${(words && words.download) || ""} ${formatSize(size)}`;
  }

  function segmentationModelForLanguage(language) {
    return Object.prototype.hasOwnProperty.call(SEGMENTATION_MODELS, language) && language !== "default"
      ? SEGMENTATION_MODELS[language] : SEGMENTATION_MODELS.default;
  }

  return Object.freeze({
    LOCALES,
    MULTILINGUAL_MODEL_KINDS,
    DEFAULT_REFINED_PRIORITY,
    DEFAULT_REFINED_MODEL_ID,
    VAD_MODEL_ID,
    SEGMENTATION_MODELS,
    isInstalled,
    modelSupportsLanguage,
    selectableRefinedModels,
    refinedModelsForLanguage,
    declaredDefaultModelId,
    compatibleRefinedModelId,
    defaultRefinedModelId,
    refinedModelOptions,
    visibleModels,
    modelLibraryGroup,
    modelSizeSummary,
    segmentationModelForLanguage,
  });
})();

if (typeof module === "object" && module && module.exports) module.exports = MurlexModelSelection;

// ---- Wrappers bound to the main page's state ----
// They read the page's catalogue (modelCatalog), installed map (installedModelPaths), device
// report, locale and texts when called; the control service never calls them.
const DEFAULT_REFINED_MODEL_ID = MurlexModelSelection.DEFAULT_REFINED_MODEL_ID;

function pageModelCatalog() {
  return typeof modelCatalog !== "undefined" && Array.isArray(modelCatalog) ? modelCatalog : [];
}

function pageInstalledModels() {
  return typeof installedModelPaths !== "undefined" && installedModelPaths ? installedModelPaths : new Map();
}

function pageMeetingLanguage() {
  return typeof defaultMeetingLanguage === "function" ? defaultMeetingLanguage(locale) : "auto";
}

function refinedModels() {
  return MurlexModelSelection.selectableRefinedModels(pageModelCatalog());
}

function refinedModelsForLanguage(language) {
  return MurlexModelSelection.refinedModelsForLanguage(pageModelCatalog(), language);
}

function pageInterfaceLanguage() {
  return typeof locale === "string" ? locale : undefined;
}

function manifestDefaultRefinedModelId(language) {
  return MurlexModelSelection.declaredDefaultModelId(pageModelCatalog(), language, pageInterfaceLanguage());
}

function modelSupportsLanguage(model, language) {
  return MurlexModelSelection.modelSupportsLanguage(model, language);
}

function storedPreferredModels() {
  return typeof readPreferredRefinedModels === "function" ? readPreferredRefinedModels() : {};
}

function defaultRefinedModelId(language) {
  const wanted = language || "auto";
  return MurlexModelSelection.defaultRefinedModelId({
    catalog: pageModelCatalog(),
    language: wanted,
    installed: pageInstalledModels(),
    preferred: storedPreferredModels()[wanted],
    fallback: DEFAULT_REFINED_MODEL_ID,
    interfaceLanguage: pageInterfaceLanguage(),
  });
}

// The models a new meeting records with, whichever way it starts (the new-meeting form, a quick
// start from the shortcut, the tray or the capsule, an agent): the recognition model asked for
// while it still fits the language, else the language's default; the speaker-segmentation and
// voice-activity models asked for, else the language's own.
function meetingModelIds(language, asked = {}) {
  const wanted = language || "auto";
  const refined = typeof asked.refined_model_id === "string" && asked.refined_model_id
    ? MurlexModelSelection.compatibleRefinedModelId(pageModelCatalog(), asked.refined_model_id, wanted) : null;
  return {
    refined_model_id: refined || defaultRefinedModelId(wanted),
    speaker_segmentation_model_id: asked.speaker_segmentation_model_id || MurlexModelSelection.segmentationModelForLanguage(wanted),
    vad_model_id: asked.vad_model_id || MurlexModelSelection.VAD_MODEL_ID,
  };
}

function refinedModelOptions(language) {
  const copy = typeof MurlexLocaleData !== "undefined" && MurlexLocaleData.asrCopy ? MurlexLocaleData.asrCopy : {};
  const recommended = copy.recommended ? (copy.recommended[locale] || copy.recommended.en || "") : "";
  return MurlexModelSelection.refinedModelOptions({
    catalog: pageModelCatalog(),
    language,
    installed: pageInstalledModels(),
    downloadWord: t("下载"),
    recommendedWord: recommended,
    formatSize: typeof formatBytes === "function" ? formatBytes : String,
    interfaceLanguage: pageInterfaceLanguage(),
  });
}

function preferredModelForLanguage(language) {
  const wanted = language || "auto";
  const stored = storedPreferredModels()[wanted];
  if (typeof stored !== "string" || !stored) return null;
  return MurlexModelSelection.compatibleRefinedModelId(pageModelCatalog(), stored, wanted);
}

function rememberPreferredModel(modelId, language) {
  if (!modelId) return;
  let wanted = language;
  if (!wanted) {
    const form = document.getElementById("meeting-form");
    const field = form && form.elements ? form.elements["meeting-language"] : null;
    wanted = (field && field.value) || pageMeetingLanguage();
  }
  try {
    if (typeof writePreferredRefinedModel === "function") writePreferredRefinedModel(wanted, modelId);
  } catch (_) {
    // A failing storage write only loses the preference.
  }
}

function applyLanguageModelDefaults(language) {
  const form = document.getElementById("meeting-form");
  if (!form || !form.dataset) return;
  form.dataset.segmentationModel = MurlexModelSelection.segmentationModelForLanguage(language || pageMeetingLanguage());
  form.dataset.vadModel = MurlexModelSelection.VAD_MODEL_ID;
}

function deviceIsWeak() {
  return Boolean(typeof deviceReport !== "undefined" && deviceReport && deviceReport.weak);
}

function recommendTag(show) {
  if (!show) return "";
  return `<span class="recommend-tag">${escapeHtml(t("推荐本设备使用"))}</span>`;
}
