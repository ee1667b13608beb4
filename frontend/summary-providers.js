// Language-model providers: the presets, how a stored feature configuration is read, and how it
// resolves to a request connection. The control service loads this very file (as it does the model
// selection rules) so that the page and the service never disagree about a preset's address.
const MurlexSummaryProviders = (() => {
  const RECOMMENDED_BUILTIN_MODEL_ID = "qwen3.5-2b-q4km";
  const MODEL_MAX_CHARS = 128;
  const API_KEY_MAX_CHARS = 512;
  const ENDPOINT_MAX_CHARS = 2048;
  const PROACTIVITY_LEVELS = ["quiet", "assist", "auto"];

  const online = (label, format, endpoint, model) => ({ label, endpoint, model, format, needsKey: true, needsEndpoint: false });
  const summaryProviderPresets = {
    "built-in": { label: "Built-in AI", endpoint: null, model: null, format: "openai", needsKey: false, needsEndpoint: false },
    claude: online("Claude", "claude", "https://api.anthropic.com", "claude-sonnet-4-6"),
    openai: online("OpenAI", "openai", "https://api.openai.com/v1/chat/completions", "gpt-5-mini"),
    gemini: online("Google Gemini", "openai", "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions", "gemini-3.5-flash"),
    deepseek: online("DeepSeek", "openai", "https://api.deepseek.com/chat/completions", "deepseek-flash"),
    qwen: online("Qwen · CN", "openai", "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", "qwen-plus"),
    kimi: online("Kimi · CN", "openai", "https://api.moonshot.cn/v1/chat/completions", "kimi-k3.1-pro"),
    glm: online("Zhipu GLM · CN", "openai", "https://open.bigmodel.cn/api/paas/v4/chat/completions", "glm-4.7-flash"),
    mistral: online("Mistral AI", "openai", "https://api.mistral.ai/v1/chat/completions", "mistral-small-latest"),
    groq: online("Groq", "openai", "https://api.groq.com/openai/v1/chat/completions", "openai/gpt-oss-20b"),
    openrouter: online("OpenRouter", "openai", "https://openrouter.ai/api/v1/chat/completions", "openai/gpt-5-mini"),
    "opencode-go": online("OpenCode Go", "openai", "https://opencode.ai/inference/go/openai/v1/chat/completions", "glm-5.3-flash"),
    "custom-openai": { label: "Custom service (OpenAI format)", endpoint: null, model: null, format: "openai", needsKey: true, needsEndpoint: true },
    "custom-claude": { label: "Custom service (Claude format)", endpoint: null, model: null, format: "claude", needsKey: true, needsEndpoint: true },
  };
  for (const preset of Object.values(summaryProviderPresets)) Object.freeze(preset);
  Object.freeze(summaryProviderPresets);

  const isKnownProvider = (id) => typeof id === "string" && Object.prototype.hasOwnProperty.call(summaryProviderPresets, id);
  const isPlainObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

  // A key reference is the feature prefix and a UUID; nothing else is ever looked up.
  const KEY_REFERENCE = /^(summary|ai-assist)-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
  const isKeyReference = (value) => typeof value === "string" && KEY_REFERENCE.test(value);

  // One provider entry with only the members a configuration keeps (anything else a caller put
  // there, such as a typed key, is dropped).
  function cleanEntry(entry) {
    if (!isPlainObject(entry)) return {};
    const out = {};
    if (typeof entry.model === "string" && entry.model.trim()) out.model = entry.model.trim().slice(0, MODEL_MAX_CHARS);
    if (typeof entry.endpoint === "string" && entry.endpoint.trim()) out.endpoint = entry.endpoint.trim().slice(0, ENDPOINT_MAX_CHARS);
    if (isKeyReference(entry.keyReference)) {
      out.keyReference = entry.keyReference;
      if (Number.isInteger(entry.keyLength) && entry.keyLength > 0 && entry.keyLength <= API_KEY_MAX_CHARS) out.keyLength = entry.keyLength;
    }
    return out;
  }

  function cleanProviders(providers) {
    const out = {};
    if (!isPlainObject(providers)) return out;
    for (const [id, entry] of Object.entries(providers)) {
      if (isKnownProvider(id)) out[id] = cleanEntry(entry);
    }
    return out;
  }

  // Reading a stored summary configuration: enabled unless explicitly false, unknown providers
  // read as the local model.
  function normalizeSummaryConfig(stored) {
    const value = isPlainObject(stored) ? stored : {};
    const config = {
      version: 2,
      enabled: value.enabled !== false,
      provider: isKnownProvider(value.provider) ? value.provider : "built-in",
      providers: cleanProviders(value.providers),
    };
    if (typeof value.language === "string" && value.language) config.language = value.language;
    return config;
  }

  // The AI notes configuration: off unless explicitly on, "assist" unless a known level.
  function normalizeAiAssistConfig(stored) {
    const value = isPlainObject(stored) ? stored : {};
    return {
      version: 2,
      enabled: value.enabled === true,
      proactivity: PROACTIVITY_LEVELS.includes(value.proactivity) ? value.proactivity : "assist",
      provider: isKnownProvider(value.provider) ? value.provider : "built-in",
      providers: cleanProviders(value.providers),
    };
  }

  // The request connection of a configuration, or null when it is incomplete. `fallbackModel` is
  // the model the local provider uses when none was chosen.
  function configuredSummaryProvider(config, fallbackModel) {
    if (!isPlainObject(config)) return null;
    const provider = config.provider;
    if (!isKnownProvider(provider)) return null;
    const preset = summaryProviderPresets[provider];
    const entry = isPlainObject(config.providers) && isPlainObject(config.providers[provider]) ? config.providers[provider] : {};
    let model = typeof entry.model === "string" && entry.model.trim() ? entry.model.trim() : "";
    if (!model && provider === "built-in" && fallbackModel) model = fallbackModel;
    if (!model) return null;
    let endpoint = preset.endpoint;
    if (preset.needsEndpoint) endpoint = typeof entry.endpoint === "string" && entry.endpoint.trim() ? entry.endpoint.trim() : null;
    if (preset.needsEndpoint && !endpoint) return null;
    const keyReference = typeof entry.keyReference === "string" && entry.keyReference ? entry.keyReference : null;
    if (preset.needsKey && !keyReference) return null;
    return { provider, endpoint, model, format: preset.format, keyReference };
  }

  // The local chat models a feature may use, in catalogue order (retired ones are not offered).
  const chatModelCandidates = (catalog) => (Array.isArray(catalog) ? catalog : []).filter((entry) => entry && entry.kind === "llama-chat" && !entry.retired);
  const isInstalledEntry = (entry) => Boolean(entry && (entry.status === "ready" || entry.installed === true));

  // The first installed local chat model, in catalogue order.
  function firstInstalledChatModel(catalog) {
    const found = chatModelCandidates(catalog).find(isInstalledEntry);
    return found ? found.id : null;
  }

  return Object.freeze({
    RECOMMENDED_BUILTIN_MODEL_ID,
    MODEL_MAX_CHARS,
    API_KEY_MAX_CHARS,
    ENDPOINT_MAX_CHARS,
    PROACTIVITY_LEVELS: Object.freeze(PROACTIVITY_LEVELS.slice()),
    summaryProviderPresets,
    isKnownProvider,
    isKeyReference,
    cleanEntry,
    cleanProviders,
    normalizeSummaryConfig,
    normalizeAiAssistConfig,
    configuredSummaryProvider,
    chatModelCandidates,
    isInstalledEntry,
    firstInstalledChatModel,
  });
})();

if (typeof module === "object" && module && module.exports) module.exports = MurlexSummaryProviders;
