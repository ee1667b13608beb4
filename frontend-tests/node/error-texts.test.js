// Every failure a window shows reads as a sentence in the interface language: each code the control
// service can answer with has a text in all eight locales, and one rule turns a thrown control
// error into the text shown, in the main window and in the overlays alike.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const data = require("../../frontend/i18n-data.js");

const CONTROL_SRC = path.resolve(__dirname, "../../control/src");
const LOCALES = data.localeHelpers.languageCodes;

function serviceCodes() {
  const codes = new Set();
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (entry.name.endsWith(".js")) {
        for (const match of fs.readFileSync(file, "utf8").matchAll(/['"`](error(?:\.[a-z_]+)+)['"`]/g)) codes.add(match[1]);
      }
    }
  };
  walk(CONTROL_SRC);
  return [...codes].sort();
}

test("every code the control service answers with has a text in all eight locales", () => {
  const codes = serviceCodes();
  assert.ok(codes.length > 40, `found the service's codes (${codes.length})`);
  const missing = [];
  for (const code of codes) {
    const texts = LOCALES.map((locale) => data.translate(code, locale));
    for (const [index, text] of texts.entries()) {
      if (!text || text === code || /error\.[a-z]/.test(text)) missing.push(`${code} @ ${LOCALES[index]}`);
    }
    if (texts[0] === texts[1]) missing.push(`${code}: zh and en read the same`);
  }
  assert.deepEqual(missing, []);
});

// The service's Chinese source texts: the catalogue keys it answers with, sends in events and
// stores for later display (a phone's refusal, an import's failure, a speaker's word, an export's
// heading). Comments are left out; so are the files that hold their own rows in every language
// (the tray's copied rows, the file dialogs' rows, the summary headings written in the summary's
// language).
const OWN_TABLES = new Set(["desktop/tray-texts.js", "util/dialog-texts.js", "processing/summary.js"]);
function serviceSourceTexts() {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (entry.name.endsWith(".js") && !OWN_TABLES.has(path.relative(CONTROL_SRC, file).split(path.sep).join("/"))) {
        const source = fs.readFileSync(file, "utf8").replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:'"`\\])\/\/.*$/gm, "$1");
        for (const match of source.matchAll(/(['"`])((?:(?!\1)[^\\\n]|\\.)*?\p{Script=Han}(?:(?!\1)[^\\\n]|\\.)*?)\1/gu)) {
          found.push({ file: path.relative(CONTROL_SRC, file), text: match[2] });
        }
      }
    }
  };
  walk(CONTROL_SRC);
  return found;
}

test("every Chinese text the service sends or stores is a catalogue key worded in all eight locales", () => {
  const texts = serviceSourceTexts();
  assert.ok(texts.length > 20, `found the service's Chinese texts (${texts.length})`);
  const missing = [];
  for (const { file, text } of texts) {
    // A template's placeholder part is filled by the service; the key is what comes before it.
    if (/\$\{/.test(text)) continue;
    // Each language's own text (Japanese may write the same characters), never the English fallback.
    for (const locale of LOCALES.filter((code) => code !== "zh")) {
      const stage = data.appCopy.stageLabels[text];
      const own = (stage && stage[locale]) || data.catalog[locale].labels[text];
      if (!own) missing.push(`${file}: ${text} @ ${locale}`);
    }
  }
  assert.deepEqual(missing, []);
});

test("one rule turns a failure into the text shown", () => {
  const cases = [
    ["a code as the thrown message", Object.assign(new Error("error.audio.no_input"), { detail: "No input was chosen" }), "en",
      "Choose at least one audio source (microphone or system audio)."],
    ["the reply's error object", { __murlex_error: { code: "error.storage.not_empty", detail: "Choose an empty folder: /x is not empty" } }, "de",
      "Wähle einen leeren Ordner."],
    ["a code inside a text", "Export failed: error.export.write_failed", "fr",
      "Export failed: Impossible d’écrire le fichier exporté. Vérifiez le dossier de destination et réessayez."],
    ["only a diagnosis", { detail: "The share service refused the link (HTTP 403)" }, "en", "The share service refused the link (HTTP 403)"],
    ["a worker timeout", "worker request timed out after 30 s", "ja", "操作がタイムアウトしました。もう一度お試しください。"],
    ["a provider's own diagnosis stays", "LLM request failed: 401 invalid key", "zh", "LLM request failed: 401 invalid key"],
    ["a provider's status is worded by its cause, the diagnosis after", { __murlex_error: { code: "error.summary.failed", detail: "LLM request failed (429): Rate limit reached", reason: "status", status: 429 } }, "en",
      "The service is limiting requests or the quota is used up. Try again later. · LLM request failed (429): Rate limit reached"],
    ["a 403 refuses the request, not the key", "LLM request failed (403): error code: 1010", "de",
      "Der Dienst hat diese Anfrage abgelehnt: Der API-Schlüssel hat möglicherweise keinen Zugriff auf dieses Modell oder diesen Dienst. · LLM request failed (403): error code: 1010"],
    ["an address that must be https is said in words alone", { code: "error.summary.failed", message: "error.summary.failed", detail: "LLM request failed: the request URL must start with https://", reason: "https_only" }, "zh",
      "API 地址必须以 https:// 开头（仅本机地址可使用 http://）。"],
    ["a stored interruption code", "error.recording.microphone_lost", "en", "The microphone was disconnected, so the recording stopped."],
    ["a reason stored in words by an older version", "麦克风已断开，录音已停止。", "en", "The microphone was disconnected, so the recording stopped."],
    ["a Chinese text of the service", "文件为空或无法读取，请重新选择。", "zh", "文件为空或无法读取，请重新选择。"],
    ["an English text the catalogue knows", "Invalid audio file", "zh", "文件为空或无法读取，请重新选择。"],
    ["the generic code gives way to a worded detail", { code: "error.operation_failed", detail: "该连接请求已失效" }, "en",
      "This connection request is no longer waiting."],
    ["but never to a diagnosis", { __murlex_error: { code: "error.operation_failed", detail: "disk I/O error" } }, "zh", "操作失败，请重试。"],
    ["a code that names its folder, as the bridge throws it", { message: "error.storage.recordings_unavailable", code: "error.storage.recordings_unavailable", folder: "/media/usb/<rec>", detail: "gone" }, "de",
      "Der Aufnahmeordner /media/usb/<rec> ist nicht verfügbar. Sein Laufwerk ist möglicherweise nicht angeschlossen: Schließe das Laufwerk an oder wähle unter „Speicher und Datenschutz“ einen anderen Ordner."],
    ["nothing at all", null, "ko", "작업에 실패했습니다. 다시 시도해 주세요."],
    ["any other text", "Something odd", "ru", "Something odd"],
  ];
  for (const [what, error, locale, expected] of cases) assert.equal(data.errorText(error, locale), expected, what);
});
