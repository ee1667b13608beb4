// The recognition-model rules, as case tables; the same file is loaded as the page loads it and as
// the control service requires it.
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { createPage, memoryStorage, failingStorage, frontendDir } = require("../harness/page-context");

const rules = require(path.join(frontendDir, "model-selection.js"));

const model = (id, fields = {}) => ({ id, name: id.toUpperCase(), kind: "funasr-nano", stages: ["refined"], languages: [], default_for_languages: [], retired: false, size_bytes: 1000, ...fields });

// A small catalogue shaped like the real one, with the awkward cases the rules must handle.
const CATALOG = [
  model("funasr-nano-int8", { languages: ["zh", "yue", "en", "ja"], default_for_languages: ["zh"], refined_priority: 10, size_bytes: 842 }),
  model("qwen3-asr-0.6b-int8", { kind: "qwen3", languages: ["zh", "en", "ja", "ko", "fr"], default_for_languages: ["ja", "ko"], refined_priority: 20 }),
  model("parakeet-tdt-0.6b-v3-mlx", { kind: "nemo-transducer", languages: ["en", "fr", "de"], default_for_languages: ["auto", "en"], refined_priority: 30 }),
  model("whisper-tiny", { kind: "whisper", languages: ["all"], auto_language: false }),
  model("en-only-multilingual", { kind: "sense", languages: ["en", "multilingual"], refined_priority: 40 }),
  model("old-zh", { languages: ["zh"], default_for_languages: ["zh"], retired: true, refined_priority: 1 }),
  model("silero-vad", { kind: "silero", stages: ["vad"], languages: ["all"] }),
  model("pyannote-segmentation-3.0", { kind: "pyannote", stages: ["speaker-segmentation", "diarization"], languages: ["all"] }),
  model("unprioritised-a", { languages: ["de"] }),
  model("low", { languages: ["de"], refined_priority: 5 }),
];
const ids = (models) => models.map((m) => m.id);

test("constants and a frozen namespace, the same in the page and in node", () => {
  assert.deepEqual([...rules.LOCALES], ["zh", "en", "es", "ja", "ko", "fr", "de", "ru"]);
  assert.deepEqual([...rules.MULTILINGUAL_MODEL_KINDS], ["qwen3", "whisper", "nemo-transducer"]);
  assert.equal(rules.DEFAULT_REFINED_PRIORITY, 99);
  assert.ok(Object.isFrozen(rules) && Object.isFrozen(rules.MULTILINGUAL_MODEL_KINDS));
  const page = createPage().load("model-selection.js");
  assert.equal(page.run("typeof MurlexModelSelection.defaultRefinedModelId"), "function");
  assert.equal(page.run("Object.isFrozen(MurlexModelSelection)"), true);
  assert.equal(page.run(`MurlexModelSelection.declaredDefaultModelId(${JSON.stringify(CATALOG)}, "ja")`), "qwen3-asr-0.6b-int8");
});

test("modelSupportsLanguage", () => {
  const byId = Object.fromEntries(CATALOG.map((m) => [m.id, m]));
  const cases = [
    [null, "en", false],
    ["qwen3-asr-0.6b-int8", "auto", true], // multilingual kind without auto_language
    ["whisper-tiny", "auto", false], // auto_language false
    ["whisper-tiny", "ko", true], // "all"
    ["funasr-nano-int8", "auto", false], // per-language kind
    ["funasr-nano-int8", "ja", true],
    ["en-only-multilingual", "zh", false], // "multilingual" is no wildcard
    ["en-only-multilingual", "en", true],
    ["parakeet-tdt-0.6b-v3-mlx", "zh", false],
  ];
  for (const [id, language, expected] of cases) {
    assert.equal(rules.modelSupportsLanguage(id && byId[id], language), expected, `${id} / ${language}`);
  }
});

test("selectable and per-language lists: refined stage only, no retired, by priority then catalogue order", () => {
  assert.deepEqual(ids(rules.selectableRefinedModels(CATALOG)), [
    "low", "funasr-nano-int8", "qwen3-asr-0.6b-int8", "parakeet-tdt-0.6b-v3-mlx", "en-only-multilingual", "whisper-tiny", "unprioritised-a",
  ]);
  const cases = [
    ["zh", ["funasr-nano-int8", "qwen3-asr-0.6b-int8", "whisper-tiny"]],
    ["auto", ["qwen3-asr-0.6b-int8", "parakeet-tdt-0.6b-v3-mlx"]],
    [undefined, ["qwen3-asr-0.6b-int8", "parakeet-tdt-0.6b-v3-mlx"]],
    ["de", ["low", "parakeet-tdt-0.6b-v3-mlx", "whisper-tiny", "unprioritised-a"]],
    ["xx", ["whisper-tiny"]],
  ];
  for (const [language, expected] of cases) assert.deepEqual(ids(rules.refinedModelsForLanguage(CATALOG, language)), expected, String(language));
  assert.deepEqual(rules.selectableRefinedModels(undefined), []);
  assert.deepEqual(rules.refinedModelsForLanguage(null, "zh"), []);
});

test("declared default: first declared, else first supporting; retired never", () => {
  const cases = [
    ["zh", "funasr-nano-int8"], // the retired old-zh declares zh with a better priority
    ["ja", "qwen3-asr-0.6b-int8"],
    ["auto", "parakeet-tdt-0.6b-v3-mlx"],
    [undefined, "parakeet-tdt-0.6b-v3-mlx"],
    ["fr", "qwen3-asr-0.6b-int8"], // none declares fr: the first that supports it
    ["de", "low"],
  ];
  for (const [language, expected] of cases) assert.equal(rules.declaredDefaultModelId(CATALOG, language), expected, String(language));
  assert.equal(rules.declaredDefaultModelId([], "zh"), undefined);
});

test("compatibleRefinedModelId keeps a stored choice across builds of the same model", () => {
  const cases = [
    [42, "en", null],
    ["funasr-nano-int8", "zh", "funasr-nano-int8"],
    ["parakeet-tdt-0.6b-v3-int8", "en", "parakeet-tdt-0.6b-v3-mlx"], // -int8 stored, -mlx offered
    ["parakeet-tdt-0.6b-v3", "en", "parakeet-tdt-0.6b-v3-mlx"],
    ["parakeet-tdt-0.6b-v3-int8", "zh", null], // no build of the family speaks Chinese
    ["old-zh", "zh", null], // retired
    ["gone-model", "zh", null],
  ];
  for (const [stored, language, expected] of cases) assert.equal(rules.compatibleRefinedModelId(CATALOG, stored, language), expected, `${stored} / ${language}`);
});

test("defaultRefinedModelId: preference, then installed declared, then any installed, then declared", () => {
  const fallback = "funasr-nano-int8";
  const cases = [
    // [language, installed ids, preferred, expected]
    ["zh", [], undefined, "funasr-nano-int8"], // nothing installed: the declared default
    ["zh", ["qwen3-asr-0.6b-int8"], undefined, "qwen3-asr-0.6b-int8"], // declared missing, another fits
    ["zh", ["qwen3-asr-0.6b-int8", "funasr-nano-int8"], undefined, "funasr-nano-int8"],
    ["zh", ["funasr-nano-int8"], "qwen3-asr-0.6b-int8", "qwen3-asr-0.6b-int8"], // a preference wins, installed or not
    ["en", [], "parakeet-tdt-0.6b-v3-int8", "parakeet-tdt-0.6b-v3-mlx"],
    ["zh", ["qwen3-asr-0.6b-int8"], "parakeet-tdt-0.6b-v3-int8", "qwen3-asr-0.6b-int8"], // unusable preference ignored
    ["zh", ["old-zh"], undefined, "funasr-nano-int8"], // retired and installed: still never chosen
    ["sw", [], undefined, "whisper-tiny"],
  ];
  for (const [language, installed, preferred, expected] of cases) {
    assert.equal(rules.defaultRefinedModelId({ catalog: CATALOG, language, installed: new Map(installed.map((id) => [id, `/m/${id}`])), preferred, fallback }), expected, `${language} ${installed} ${preferred}`);
  }
  const onlyZh = CATALOG.filter((m) => m.id === "funasr-nano-int8");
  assert.equal(rules.defaultRefinedModelId({ catalog: onlyZh, language: "ko", installed: new Map(), fallback }), "funasr-nano-int8");
  assert.equal(rules.defaultRefinedModelId({ catalog: [], language: "ko" }), undefined);
  // The installed set may also be a Set, an array or an object of ids.
  for (const installed of [new Set(["qwen3-asr-0.6b-int8"]), ["qwen3-asr-0.6b-int8"], { "qwen3-asr-0.6b-int8": "/m" }]) {
    assert.equal(rules.defaultRefinedModelId({ catalog: CATALOG, language: "zh", installed, fallback }), "qwen3-asr-0.6b-int8");
  }
});

test("refinedModelOptions: download size only for what is not installed, the recommended badge on the declared default", () => {
  const options = rules.refinedModelOptions({
    catalog: CATALOG, language: "zh", installed: new Map([["qwen3-asr-0.6b-int8", "/m"]]),
    downloadWord: "Download", recommendedWord: "Recommended", formatSize: (n) => `${n} B`,
  });
  assert.deepEqual(options, [
    ["funasr-nano-int8", "FUNASR-NANO-INT8 · Download 842 B", "Recommended"],
    ["qwen3-asr-0.6b-int8", "QWEN3-ASR-0.6B-INT8", ""],
    ["whisper-tiny", "WHISPER-TINY · Download 1000 B", ""],
  ]);
  const noSize = rules.refinedModelOptions({ catalog: [model("a", { languages: ["zh"], size_bytes: undefined })], language: "zh", installed: new Map(), downloadWord: "D", formatSize: (n) => `${n}` });
  assert.deepEqual(noSize, [["a", "A · D 0", ""]]);
  assert.deepEqual(rules.refinedModelOptions({ catalog: CATALOG, language: "xx-none", installed: new Map() }).length, 1);
});

test("library order, groups and size summary", () => {
  assert.deepEqual(ids(rules.visibleModels(CATALOG, "zh")), [
    "funasr-nano-int8", "low", "qwen3-asr-0.6b-int8", "parakeet-tdt-0.6b-v3-mlx", "en-only-multilingual",
    "whisper-tiny", "silero-vad", "pyannote-segmentation-3.0", "unprioritised-a",
  ]);
  assert.equal(rules.visibleModels(CATALOG, "ja")[0].id, "qwen3-asr-0.6b-int8");
  assert.equal(rules.visibleModels(CATALOG)[0].id, "low");
  const groups = { refined: "refined", vad: "vad", diarization: "diarization", "speaker-segmentation": "diarization", "speaker-embedding": "speaker-embedding" };
  const cases = [
    [{ stages: ["speaker-segmentation", "diarization"] }, "diarization"],
    [{ stages: ["speaker-embedding", "voiceprint"] }, "speaker-embedding"],
    [{ stages: ["speaker"] }, undefined], // no prefix matching
    [{ stages: ["translation-x", "vad"] }, "vad"],
    [{}, undefined],
  ];
  for (const [m, expected] of cases) assert.equal(rules.modelLibraryGroup(m, groups), expected, JSON.stringify(m));
  assert.equal(rules.modelLibraryGroup({ stages: ["vad"] }, new Map([["vad", "vad"]])), "vad");
  assert.equal(rules.modelSizeSummary({ size_bytes: 5 }, { download: "Download" }, (n) => `${n} B`), "Download 5 B");
  assert.equal(rules.modelSizeSummary({}, { download: "Download" }, (n) => `${n} B`), "Download 0 B");
  assert.equal(rules.segmentationModelForLanguage("yue"), "pyannote-segmentation-3.0");
  assert.equal(rules.segmentationModelForLanguage("fr"), "pyannote-segmentation-3.0");
});

test("page wrappers: stored preferences per language, unreadable or failing storage", () => {
  const page = createPage({ storage: memoryStorage({ "murlex-preferred-refined-model": JSON.stringify({ en: "parakeet-tdt-0.6b-v3-int8" }) }) })
    .load("app-state.js", "app-utils.js", "i18n-data.js", "i18n-runtime.js", "ui-components.js", "model-selection.js");
  page.run(`modelCatalog = ${JSON.stringify(CATALOG)}; var installedModelPaths = new Map([["qwen3-asr-0.6b-int8", "/m/q"]]); var deviceReport = { weak: true };`);
  const run = (code) => page.plain(page.run(code));
  assert.equal(run('defaultRefinedModelId("en")'), "parakeet-tdt-0.6b-v3-mlx");
  assert.equal(run('preferredModelForLanguage("en")'), "parakeet-tdt-0.6b-v3-mlx");
  assert.equal(run('preferredModelForLanguage("zh")'), null);
  assert.equal(run('defaultRefinedModelId("zh")'), "qwen3-asr-0.6b-int8");
  run('rememberPreferredModel("funasr-nano-int8", "zh")');
  run('rememberPreferredModel("", "ja")');
  assert.deepEqual(JSON.parse(page.context.localStorage.getItem("murlex-preferred-refined-model")), { en: "parakeet-tdt-0.6b-v3-int8", zh: "funasr-nano-int8" });
  assert.equal(run('defaultRefinedModelId("zh")'), "funasr-nano-int8");
  page.run('locale = "en"');
  assert.deepEqual(run('refinedModelOptions("ja")').map((row) => row[2]), ["", "Recommended", ""]);
  assert.match(run('refinedModelOptions("ja")')[0][1], /^FUNASR-NANO-INT8 · Download /);
  assert.equal(run('refinedModelOptions("ja")')[1][1], "QWEN3-ASR-0.6B-INT8");
  assert.equal(run("deviceIsWeak()"), true);
  assert.match(run("recommendTag(true)"), /Recommended for this device/);
  assert.equal(run("recommendTag(false)"), "");
  assert.equal(run('manifestDefaultRefinedModelId("auto")'), "parakeet-tdt-0.6b-v3-mlx");

  const broken = createPage({ storage: memoryStorage({ "murlex-preferred-refined-model": "{not json" }) })
    .load("app-state.js", "app-utils.js", "model-selection.js");
  broken.run(`modelCatalog = ${JSON.stringify(CATALOG)}; var installedModelPaths = new Map();`);
  assert.equal(broken.run('defaultRefinedModelId("en")'), "parakeet-tdt-0.6b-v3-mlx");
  const failing = createPage({ storage: failingStorage() }).load("app-state.js", "app-utils.js", "model-selection.js");
  failing.run(`modelCatalog = ${JSON.stringify(CATALOG)}; var installedModelPaths = new Map();`);
  assert.doesNotThrow(() => failing.run('rememberPreferredModel("funasr-nano-int8", "zh")'));
  assert.equal(failing.run('defaultRefinedModelId("zh")'), "funasr-nano-int8");
});

test("mixed languages follow the interface language: a default that cannot recognise it gives way", () => {
  const installed = new Set();
  const cases = [
    // [interface language, expected default for "auto", expected recommended option]
    ["zh", "qwen3-asr-0.6b-int8"],
    ["ko", "qwen3-asr-0.6b-int8"],
    ["en", "parakeet-tdt-0.6b-v3-mlx"],
    ["de", "parakeet-tdt-0.6b-v3-mlx"],
    [undefined, "parakeet-tdt-0.6b-v3-mlx"],
  ];
  for (const [interfaceLanguage, expected] of cases) {
    assert.equal(rules.declaredDefaultModelId(CATALOG, "auto", interfaceLanguage), expected, `declared for ${interfaceLanguage}`);
    assert.equal(rules.defaultRefinedModelId({ catalog: CATALOG, language: "auto", installed, interfaceLanguage }), expected);
    const badges = rules.refinedModelOptions({ catalog: CATALOG, language: "auto", installed, recommendedWord: "Recommended", interfaceLanguage })
      .filter(([, , badge]) => badge).map(([value]) => value);
    assert.deepEqual(badges, [expected]);
  }
  // A named meeting language is never changed by the interface language.
  assert.equal(rules.declaredDefaultModelId(CATALOG, "en", "zh"), "parakeet-tdt-0.6b-v3-mlx");
  // Installed models: the one that also recognises the interface language wins over the first.
  const both = new Set(["parakeet-tdt-0.6b-v3-mlx", "qwen3-asr-0.6b-int8"]);
  assert.equal(rules.defaultRefinedModelId({ catalog: CATALOG, language: "auto", installed: new Set(["parakeet-tdt-0.6b-v3-mlx"]), interfaceLanguage: "zh" }), "parakeet-tdt-0.6b-v3-mlx");
  assert.equal(rules.defaultRefinedModelId({ catalog: CATALOG, language: "auto", installed: both, interfaceLanguage: "zh" }), "qwen3-asr-0.6b-int8");
});
