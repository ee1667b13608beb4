// Catalogue lookups, fall-backs, locale helpers and the storage fall-backs of the shared state.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { createPage, memoryStorage, failingStorage, frontendDir } = require("../harness/page-context");
const data = require("../../frontend/i18n-data.js");

test("lookup order and fall-backs", () => {
  const cases = [
    ["设置", "en", "Settings"],
    ["设置", "zh", "设置"],
    ["设置", undefined, "Settings"],
    ["没有这个词条", "fr", "没有这个词条"],
    ["没有这个词条", "zh", "没有这个词条"],
    ["本地优先", "zh", "本地优先"],
    ["本地优先", "ja", "ローカル優先"],
    ["error.timeout", "de", "Zeitüberschreitung beim Vorgang. Bitte versuche es erneut."],
    ["error.timeout", "zh", "操作超时，请稍后重试"],
    ["error.transcript_limit", "xx", "Selection too large: up to 500 segments and 60000 characters per batch; 4000 per segment. Select fewer matches."],
    ["Murlex", "zh", "岚笺"],
    ["Murlex", "ko", "Murlex"],
    ["Unsupported audio file", "zh", "请选择 WAV、MP3、M4A、FLAC、AAC 或 OGG 音频文件。"],
    ["Invalid audio file", "zh", "文件为空或无法读取，请重新选择。"],
    ["发现可恢复录音", "zh", "发现 {count} 场可恢复录音"],
    ["发现可恢复录音", "unknown-locale", "Found {count} recoverable recordings"],
  ];
  for (const [key, locale, expected] of cases) assert.equal(data.translate(key, locale), expected, `${key} @ ${locale}`);
});

test("a text that shows a count takes the form its language uses for that count", () => {
  const cases = [
    ["{count} 个结果", "en", [1, 2, 0], ["{count} result", "{count} results", "{count} results"]],
    ["{count} 个结果", "fr", [0, 1, 2], ["{count} résultat", "{count} résultat", "{count} résultats"]],
    ["{count} 个结果", "ru", [1, 3, 5, 21, 1.5], ["{count} результат", "{count} результата", "{count} результатов", "{count} результат", "{count} результата"]],
    ["{count} 条摘录", "de", [1, 2], ["{count} Auszug", "{count} Auszüge"]],
    ["{count} 个结果", "ja", [1, 2], ["{count} 件の結果", "{count} 件の結果"]],
    ["{count} 个结果", "zh", [1, 2], ["{count} 个结果", "{count} 个结果"]],
    // A language the catalogue does not know reads English; a text without forms reads as translate.
    ["{count} 处匹配", "xx", [1, 2], ["{count} match", "{count} matches"]],
    ["{count} Treffer-free", "de", [1], ["{count} Treffer-free"]],
    ["设置", "es", [1], ["Configuración"]],
  ];
  for (const [key, locale, counts, expected] of cases) {
    assert.deepEqual(counts.map((count) => data.translateCount(key, locale, count)), expected, `${key} @ ${locale}`);
  }
  // The plain lookup gives the "other" form.
  assert.equal(data.translate("{count} 个结果", "en"), "{count} results");
});

test("an empty text counts as missing", () => {
  const saved = data.catalog.es.labels["设置"];
  data.catalog.es.labels["设置"] = "";
  try {
    assert.equal(data.translate("设置", "es"), "Settings");
  } finally {
    data.catalog.es.labels["设置"] = saved;
  }
});

test("locale helpers", () => {
  const page = createPage().load("i18n-data.js", "i18n.js");
  const run = (code) => page.plain(page.run(code));
  assert.deepEqual(run("MurlexI18n.languageCodes"), ["zh", "en", "es", "ja", "ko", "fr", "de", "ru"]);
  assert.equal(run('MurlexI18n.localeTag("ko")'), "ko-KR");
  assert.equal(run('MurlexI18n.localeTag("pt")'), "en-US");
  assert.equal(run('MurlexI18n.defaultMeetingTitle("de", new Date(2031, 2, 14, 23, 59))'), "Meeting 20310314");
  assert.equal(run('MurlexI18n.defaultMeetingTitle("zh", new Date(2026, 11, 1))'), "会议 20261201");
  assert.equal(run('MurlexI18n.defaultMeetingTitle("pt", new Date(2026, 0, 9))'), "Meeting 20260109");
  const withAuto = run('MurlexI18n.languageOptions("en", (key) => MurlexLocaleData.translate(key, "en"), true)');
  assert.deepEqual(withAuto[0], { value: "auto", label: "Mixed languages" });
  assert.equal(withAuto.length, 9);
  assert.deepEqual(withAuto[2], { value: "en", label: "English" });
  const without = run('MurlexI18n.languageOptions("zh", (key) => MurlexLocaleData.translate(key, "zh"))');
  assert.deepEqual(without[0], { value: "", label: "不需要翻译" });
  assert.deepEqual(without.slice(1).map((row) => row.value), ["zh", "en", "es", "ja", "ko", "fr", "de", "ru"]);
  const selections = [["en", 1, "1 meeting selected"], ["en", 3, "3 meetings selected"], ["zh", 2, "已选择 2 个会议"],
    ["ru", 4, "Выбрано встреч: 4"], ["pt", 0, "0 meetings selected"]];
  for (const [code, count, expected] of selections) {
    assert.equal(run(`MurlexI18n.selectionOverview(${JSON.stringify(code)}, ${count})`), expected);
  }
  assert.equal(run('MurlexI18n.trashCopy("en").purge'), "Delete permanently");
  assert.equal(run('MurlexI18n.trashCopy("xx").back'), "← Back to library");
});

test("t() follows the shared locale; storage failures fall back to defaults", () => {
  const stored = createPage({ storage: memoryStorage({ "murlex-language": "ja" }) })
    .load("app-state.js", "i18n-data.js", "i18n-runtime.js", "asr-copy.js");
  assert.equal(stored.run("locale"), "ja");
  assert.equal(stored.run('t("设置")'), "設定");
  assert.equal(stored.run('MurlexAsrCopy.recommended.en'), "Recommended");
  stored.run('locale = "ru"');
  assert.equal(stored.run('t("设置")'), "Настройки");

  const broken = createPage({ storage: failingStorage() }).load("app-state.js", "i18n-data.js", "i18n-runtime.js");
  assert.equal(broken.run("locale"), "zh");
  assert.equal(broken.run('storageGet(storageKeys.theme, "light")'), "light");
  assert.equal(broken.run('storageSet(storageKeys.theme, "dark")'), false);
  assert.equal(broken.run("storageRemove(storageKeys.meetingsCache)"), false);
  assert.deepEqual(broken.plain(broken.run("storageGetJson(storageKeys.preferredRefinedModel, {})")), {});

  const garbled = createPage({ storage: memoryStorage({ "murlex-preferred-refined-model": "{not json" }) }).load("app-state.js");
  assert.deepEqual(garbled.plain(garbled.run("storageGetJson(storageKeys.preferredRefinedModel, {})")), {});
});

test("storage keys: one table of unique murlex- keys, and scripts reach storage only through it", () => {
  const page = createPage().load("app-state.js");
  const table = page.plain(page.run("storageKeys"));
  const keys = Object.values(table);
  assert.equal(new Set(keys).size, keys.length);
  assert.ok(keys.every((key) => key.startsWith("murlex-")));
  // A literal key or a bare localStorage call elsewhere would bypass both the table and the
  // guarded helpers that fall back to defaults when storage is unavailable.
  const problems = [];
  let calls = 0;
  for (const file of fs.readdirSync(frontendDir).filter((name) => name.endsWith(".js") && name !== "app-state.js")) {
    const source = fs.readFileSync(path.join(frontendDir, file), "utf8");
    if (/\blocalStorage\b/.test(source)) problems.push(`${file}: uses localStorage directly`);
    for (const [, argument] of source.matchAll(/\bstorage(?:Get|Set|Remove|GetJson)\(\s*([^,)]*)/g)) {
      calls += 1;
      const name = /^storageKeys\.(\w+)$/.exec(argument.trim());
      if (!name || !Object.hasOwn(table, name[1])) problems.push(`${file}: storage key ${argument.trim()}`);
    }
  }
  assert.ok(calls > 3, `only ${calls} storage calls found: the pattern no longer matches the scripts`);
  assert.deepEqual(problems, []);
});

test("meeting list cache: 4 minutes old seeds the list, 6 minutes old or unreadable is removed", () => {
  const now = 1_800_000_000_000;
  const cases = [
    [JSON.stringify({ savedAt: now - 4 * 60_000, meetings: [{ id: "a" }] }), [{ id: "a" }], true],
    [JSON.stringify({ savedAt: now - 6 * 60_000, meetings: [{ id: "a" }] }), null, false],
    [JSON.stringify({ savedAt: now, meetings: "nope" }), null, false],
    ["{broken", null, false],
    [null, null, false],
  ];
  for (const [stored, expected, kept] of cases) {
    const storage = memoryStorage(stored === null ? {} : { "murlex-meetings-v1": stored });
    const page = createPage({ storage }).load("app-state.js");
    assert.deepEqual(page.plain(page.run(`readMeetingsCache(${now})`)), expected, stored);
    assert.equal("murlex-meetings-v1" in storage.dump(), kept, stored);
  }
  const storage = memoryStorage();
  const page = createPage({ storage }).load("app-state.js");
  page.run(`writeMeetingsCache([{ id: "a" }, { id: "b", deleted: true }], ${now})`);
  assert.deepEqual(JSON.parse(storage.dump()["murlex-meetings-v1"]), { savedAt: now, meetings: [{ id: "a" }] });
  assert.equal(createPage({ storage: failingStorage() }).load("app-state.js").run("writeMeetingsCache([])"), false);
});

test("preferred model map and default meeting languages", () => {
  const storage = memoryStorage({ "murlex-preferred-refined-model": "[1,2]" });
  const page = createPage({ storage }).load("app-state.js", "app-utils.js");
  assert.deepEqual(page.plain(page.run("readPreferredRefinedModels()")), {});
  page.run('writePreferredRefinedModel("ja", "sense-voice-int8")');
  page.run('writePreferredRefinedModel("auto", "whisper")');
  assert.deepEqual(JSON.parse(storage.dump()["murlex-preferred-refined-model"]), { ja: "sense-voice-int8", auto: "whisper" });
  const languages = page.plain(page.run('["zh", "en", "es", "ja", "ko", "fr", "de", "ru"].map(defaultMeetingLanguage)'));
  assert.deepEqual(languages, ["zh", "auto", "auto", "ja", "ko", "auto", "auto", "auto"]);
});
