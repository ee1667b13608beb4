// Served in place of frontend/model-selection.js only while that file is still empty in a branch:
// the three rules the model library calls, written from their documented behaviour. Once the real
// module is present the browser tests load it instead (see model-library.test.js).
const MurlexModelSelection = (() => {
  const MULTILINGUAL_MODEL_KINDS = Object.freeze(["qwen3", "whisper", "nemo-transducer"]);
  const DEFAULT_REFINED_PRIORITY = 99;
  const list = (catalog) => (Array.isArray(catalog) ? catalog.filter((model) => model && typeof model === "object") : []);
  const priority = (model) => (typeof model.refined_priority === "number" ? model.refined_priority : DEFAULT_REFINED_PRIORITY);
  const byPriority = (models) => models.map((model, index) => [model, index])
    .sort((a, b) => priority(a[0]) - priority(b[0]) || a[1] - b[1]).map(([model]) => model);

  function modelSupportsLanguage(model, language) {
    if (!model) return false;
    if (language === "auto") return model.auto_language !== false && MULTILINGUAL_MODEL_KINDS.includes(model.kind);
    const languages = Array.isArray(model.languages) ? model.languages : [];
    return languages.includes(language) || languages.includes("all");
  }

  function selectableRefinedModels(catalog) {
    return byPriority(list(catalog).filter((model) => Array.isArray(model.stages) && model.stages.includes("refined") && !model.retired));
  }

  function declaredDefaultModelId(catalog, language) {
    const selectable = selectableRefinedModels(catalog);
    const declared = selectable.find((model) => Array.isArray(model.default_for_languages) && model.default_for_languages.includes(language));
    if (declared) return declared.id;
    const supporting = selectable.find((model) => modelSupportsLanguage(model, language || "auto"));
    return supporting ? supporting.id : undefined;
  }

  function visibleModels(catalog, language) {
    const visible = byPriority(list(catalog).filter((model) => !model.retired));
    if (!language) return visible;
    const first = declaredDefaultModelId(catalog, language);
    const head = visible.filter((model) => model.id === first);
    return head.concat(visible.filter((model) => model.id !== first));
  }

  function modelLibraryGroup(model, stageGroups) {
    const stages = model && Array.isArray(model.stages) ? model.stages : [];
    for (const stage of stages) {
      if (stageGroups && Object.prototype.hasOwnProperty.call(stageGroups, stage)) return stageGroups[stage];
    }
    return undefined;
  }

  function modelSizeSummary(model, words, formatSize) {
    return `${words.download} ${formatSize(model && model.size_bytes ? model.size_bytes : 0)}`;
  }

  return Object.freeze({ visibleModels, modelLibraryGroup, modelSizeSummary });
})();
