// Catalogue lint: every locale carries the same keys and placeholders, and every literal key that
// the scripts and the static pages look up exists.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { frontendDir, createPage } = require("../harness/page-context");
const data = require("../../frontend/i18n-data.js");

const codes = data.localeHelpers.languageCodes;
const others = codes.filter((code) => code !== "zh");
const labels = (code) => data.catalog[code].labels;
const placeholders = (text) => [...String(text).matchAll(/\{([a-z_]+)\}/gi)].map((match) => match[1]).sort().join(",");
const isKey = (key) => Object.hasOwn(labels("en"), key) || Object.hasOwn(data.appCopy.stageLabels, key);

test("the eight locales in their fixed order", () => {
  assert.deepEqual(codes, ["zh", "en", "es", "ja", "ko", "fr", "de", "ru"]);
  for (const code of codes) {
    assert.ok(data.catalog[code], code);
    assert.ok(data.localeHelpers.localeTags[code] && data.localeHelpers.defaultMeetingNames[code], code);
  }
});

test("every non-zh locale has the same label keys; zh only a subset", () => {
  const reference = Object.keys(labels("en")).sort();
  for (const code of others) assert.deepEqual(Object.keys(labels(code)).sort(), reference, code);
  const missing = Object.keys(labels("zh")).filter((key) => !Object.hasOwn(labels("en"), key));
  assert.deepEqual(missing, []);
});

test("texts are non-empty and keep their key's placeholders in every locale", () => {
  const problems = [];
  for (const key of Object.keys(labels("en"))) {
    const texts = codes.map((code) => (code === "zh" ? labels("zh")[key] ?? key : labels(code)[key]));
    texts.forEach((text, index) => {
      if (typeof text !== "string" || !text.trim()) problems.push(`${codes[index]} ${key}: empty`);
    });
    const shapes = new Set(texts.map(placeholders));
    if (shapes.size > 1) problems.push(`${key}: placeholders differ ${[...shapes].join(" | ")}`);
  }
  for (const [key, row] of Object.entries(data.appCopy.stageLabels)) {
    const texts = codes.map((code) => row[code]);
    if (texts.some((text) => typeof text !== "string" || !text.trim())) problems.push(`stage ${key}: a locale is missing`);
    if (new Set(texts.map(placeholders)).size > 1) problems.push(`stage ${key}: placeholders differ`);
  }
  for (const code of codes) {
    for (const group of ["views", "messages"]) {
      assert.deepEqual(Object.keys(data.catalog[code][group]).sort(), Object.keys(data.catalog.en[group]).sort(), `${code} ${group}`);
      for (const [name, text] of Object.entries(data.catalog[code][group])) if (!text) problems.push(`${code} ${group}.${name}: empty`);
    }
  }
  assert.deepEqual(problems, []);
});

// Plural forms are read back by forcing counts through each locale's own plural rules.
test("plural forms: an \"other\" form, no more forms than the language has, the placeholders of the text", () => {
  const problems = [];
  for (const code of codes) {
    const rules = new Intl.PluralRules(data.localeHelpers.localeTags[code]).resolvedOptions().pluralCategories;
    for (const key of Object.keys(labels("en"))) {
      const forms = new Set([0, 1, 2, 3, 5, 11, 21, 1.5].map((count) => data.translateCount(key, code, count)));
      const plain = code === "zh" ? labels("zh")[key] ?? key : labels(code)[key];
      if (forms.size === 1 && forms.has(plain)) continue;
      if (forms.size > rules.length) problems.push(`${code} ${key}: more forms than the language has`);
      for (const form of forms) {
        if (typeof form !== "string" || !form.trim()) problems.push(`${code} ${key}: an empty form`);
        else if (placeholders(form) !== placeholders(plain)) problems.push(`${code} ${key}: "${form}" changes the placeholders`);
      }
    }
  }
  assert.deepEqual(problems, []);
  // The forms written in the source are the locale's categories, "other" among them.
  const source = fs.readFileSync(path.join(frontendDir, "i18n-data.js"), "utf8");
  for (const match of source.matchAll(/\{ ((?:one|few|many|other|zero|two): "[^"]*"(?:, )?)+ \}/g)) {
    assert.match(match[0], /\bother: "/, match[0]);
  }
});

// That every code the service answers with is here is checked in error-texts.test.js.
test("structured error codes: well formed, translated in every locale", () => {
  const codesInCatalogue = [...Object.keys(labels("en")), ...Object.keys(data.appCopy.stageLabels)]
    .filter((key) => key.startsWith("error."));
  for (const code of codesInCatalogue) {
    assert.match(code, /^error(\.[a-z_]+)+$/);
    for (const locale of codes) assert.notEqual(data.translate(code, locale), code, `${code} @ ${locale}`);
  }
});

test("feature tables cover every locale", () => {
  const tables = {
    themeLabels: data.appCopy.themeLabels,
    trashCopy: data.localeHelpers.trashCopy,
    selectionOverview: data.localeHelpers.selectionOverview,
    recommended: data.asrCopy.recommended,
    asrRole: data.asrCopy.asrRole,
    asrModel: data.asrCopy.model,
    modelLibraryBackground: data.appCopy.modelLibraryBackground,
    ...Object.fromEntries(Object.entries(data.appCopy.builtinModelIntro).map(([id, table]) => [`builtinModelIntro ${id}`, table])),
  };
  for (const [name, table] of Object.entries(tables)) assert.deepEqual(Object.keys(table).sort(), [...codes].sort(), name);
  // Locale-first tables hold the same entries in every locale.
  for (const [name, table] of Object.entries({ asrRole: data.asrCopy.asrRole, asrModel: data.asrCopy.model,
    modelLibraryBackground: data.appCopy.modelLibraryBackground })) {
    const keys = Object.keys(table.en).sort();
    for (const locale of codes) {
      assert.deepEqual(Object.keys(table[locale]).sort(), keys, `${name} @ ${locale}`);
      for (const key of keys) assert.ok(locale === "en" || table[locale][key] !== table.en[key] || locale === "de", `${name}.${key} @ ${locale} is translated`);
    }
  }
});

function scriptFiles() {
  const files = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      // Third-party code under assets/vendor has its own t() functions.
      if (entry.isDirectory()) { if (entry.name !== "vendor") walk(full); }
      else if (entry.name.endsWith(".js") && entry.name !== "i18n-data.js") files.push(full);
    }
  };
  walk(frontendDir);
  return files;
}

test("every literal key the scripts look up exists", () => {
  // Calls whose argument is made of literals (a ternary picks one of them) are checked.
  const lookup = /\b(?:t|tn|translateWithStoredLocale|recordingClientError)\(([^()]*)\)/g;
  const literal = /(["'])((?:(?!\1)[^\\]|\\.)*)\1/g;
  const missing = [];
  let found = 0;
  for (const file of scriptFiles()) {
    const source = fs.readFileSync(file, "utf8");
    for (const call of source.matchAll(lookup)) {
      for (const match of call[1].matchAll(literal)) {
        found += 1;
        if (!isKey(match[2])) missing.push(`${path.basename(file)}: ${match[2]}`);
      }
    }
  }
  assert.ok(found > 20, `only ${found} lookups found: the pattern no longer matches the scripts`);
  assert.deepEqual(missing, []);
});

test("the static pages and sample content use catalogue keys", () => {
  const cjk = /[\u3400-\u9fff]/;
  const missing = [];
  for (const page of ["index.html"]) {
    const html = fs.readFileSync(path.join(frontendDir, page), "utf8").replace(/<script[\s\S]*?<\/script>/g, "");
    for (const match of html.matchAll(/>([^<>]+)</g)) {
      const text = match[1].trim().replace(/\s+/g, " ");
      if (cjk.test(text) && !isKey(text)) missing.push(`${page} text: ${text}`);
    }
    for (const match of html.matchAll(/\s(?:placeholder|aria-label|title|data-tooltip-key)="([^"]*)"/g)) {
      if (cjk.test(match[1]) && !isKey(match[1])) missing.push(`${page} attribute: ${match[1]}`);
    }
  }
  if (!isKey(data.chinaModelSourceLabel)) missing.push(`mirror switch: ${data.chinaModelSourceLabel}`);
  const ui = createPage().load("ui-data.js");
  const cards = ui.plain(ui.run("uiData.settings.cards"));
  for (const card of cards) for (const key of [card.title, card.description, card.action]) if (!isKey(key)) missing.push(`card: ${key}`);
  const summary = ui.plain(ui.run("uiData.detail.summary"));
  for (const section of summary.sections) if (!isKey(section.heading)) missing.push(`section: ${section.heading}`);
  assert.deepEqual(missing, []);
});

// Sections of the catalogue are written side by side by different views; a key written twice in
// one table is silently replaced by its last copy, so the source must hold each key once.
test("no key is written twice in the catalogue's source", () => {
  const source = fs.readFileSync(path.join(frontendDir, "i18n-data.js"), "utf8");
  const keys = [...source.matchAll(/^ {4}("(?:[^"\\]|\\.)+"|[A-Za-z_$][\w$]*): \[/gm)].map((match) => match[1].replace(/^"|"$/g, ""));
  const seen = new Set();
  const twice = keys.filter((key) => (seen.has(key) ? true : (seen.add(key), false)));
  assert.deepEqual(twice, []);
});
