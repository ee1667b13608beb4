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
