// The page scripts' names are checked: every function a script calls must be provided by a script
// of each page that loads it, and no script looks a global up by a string.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { lintPages } = require("../lint/lint-pages");

const FRONTEND = path.resolve(__dirname, "../../frontend");

let baseline;
const lintFrontend = () => (baseline ??= lintPages(FRONTEND));

test("every page script uses only names its pages provide", () => {
  const { problems, pages } = lintFrontend();
  assert.ok(pages.get("index.html").length > 30, "the main page's script list was read");
  assert.deepEqual(problems, []);
});

test("an unknown name, a string lookup or a script missing from one page fails the lint", () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-lint-"));
  try {
    for (const name of fs.readdirSync(FRONTEND)) {
      if (name.endsWith(".js") || name.endsWith(".html")) fs.copyFileSync(path.join(FRONTEND, name), path.join(dir, name));
    }
    fs.appendFileSync(path.join(dir, "app.js"), [
      "",
      "function plantedOpenExport() { toggleExportModalPlanted(); }",
      "function plantedHook(name) { return window[name]; }",
      "function plantedWindowCall() { if (typeof window.plantedMissingHook === \"function\") window.plantedMissingHook(); }",
      "function plantedTypeofGuard() { return typeof plantedMissingGuard === \"function\"; }",
      "function plantedProvided() { return openMeetingExport; }",
      "",
    ].join("\n"));
    // motion.js is loaded by the capsule too, where app.js's functions do not exist.
    fs.appendFileSync(path.join(dir, "motion.js"), "\nfunction plantedCrossPage() { return showToast; }\n");
    // Only what the planted lines add counts here (the first test holds the tree to zero).
    const before = new Set(lintFrontend().problems);
    const problems = lintPages(dir).problems.filter((line) => !before.has(line));
    const about = (text) => problems.filter((line) => line.includes(text));
    assert.equal(about("toggleExportModalPlanted").length, 1, problems.join("\n"));
    assert.equal(about("window[...]").length, 1, problems.join("\n"));
    assert.equal(about("plantedMissingHook").length, 2, problems.join("\n"));
    assert.equal(about("plantedMissingGuard").length, 1, problems.join("\n"));
    assert.equal(about("openMeetingExport").length, 0, "a name another script provides is fine");
    assert.ok(about("showToast").some((line) => line.startsWith("frontend/motion.js")), problems.join("\n"));
    assert.equal(problems.length, 6, problems.join("\n"));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Page texts come from the catalogue: each kind of bypass planted in a copy of the pages fails.
test("a page text that bypasses the catalogue, or an agent text that is a key, fails the lint", () => {
  const { lintAgentTexts } = require("../lint/lint-pages");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-lint-texts-"));
  const agentDir = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-lint-agent-"));
  try {
    for (const name of fs.readdirSync(FRONTEND)) {
      if (name.endsWith(".js") || name.endsWith(".html")) fs.copyFileSync(path.join(FRONTEND, name), path.join(dir, name));
    }
    fs.appendFileSync(path.join(dir, "app-meetings.js"), [
      "",
      "const PLANTED_EMPTY = \"没有已删除的会议\";",
      "function plantedEmpty(box) { box.innerHTML = `<p>${escapeHtml(PLANTED_EMPTY)}</p>`; }",
      "function plantedNotKey(box) { box.textContent = t(\"这不是词条一\"); }",
      "function plantedDirect(box) { box.textContent = \"设置\"; }",
      "function plantedTemplate(box) { box.innerHTML = `<h3>完整精修稿</h3>`; }",
      "function plantedMarkup() { return `<button aria-label=\"Search\">${t(\"搜索\")}</button>`; }",
      "function plantedAttribute(el) { el.setAttribute(\"title\", \"Close\"); el.placeholder = \"Type here\"; }",
      "function plantedFine(el) { el.title = t(\"关闭\"); el.setAttribute(\"aria-label\", t(\"搜索\")); return { zh: \"只在中文表里\" }; }",
      "// i18n-exempt: a sample meeting's words",
      "const PLANTED_SAMPLE = [\"样例会议内容\"];",
      "",
    ].join("\n"));
    const index = fs.readFileSync(path.join(dir, "index.html"), "utf8");
    fs.writeFileSync(path.join(dir, "index.html"), index.replace("<body", "<body data-planted").replace("</body>",
      "<button type=\"button\" title=\"Planted tooltip\" aria-label=\"这不是词条二\">x</button><p>这不是词条三</p></body>"));

    const before = new Set(lintFrontend().problems);
    const problems = lintPages(dir).problems.filter((line) => !before.has(line));
    const about = (text) => problems.filter((line) => line.includes(text));
    assert.equal(about("'PLANTED_EMPTY' holds the page text").length, 1, problems.join("\n"));
    assert.equal(about("这不是词条一").length, 1, problems.join("\n"));
    assert.equal(about("'设置' is set as textContent").length, 1, problems.join("\n"));
    assert.equal(about("完整精修稿").length, 1, problems.join("\n"));
    assert.equal(about("aria-label=\"Search\"").length, 1, problems.join("\n"));
    assert.equal(about("title=\"Close\"").length, 1, problems.join("\n"));
    assert.equal(about("placeholder=\"Type here\"").length, 1, problems.join("\n"));
    assert.equal(about("index.html").length, 3, problems.join("\n"));
    assert.equal(about("只在中文表里").length + about("样例会议内容").length + about("关闭").length, 0, "locale tables, exempt samples and t() pass");
    assert.equal(problems.length, 10, problems.join("\n"));

    // The agent server's sources: the real ones are clean; a Chinese text or a raw code fails.
    assert.deepEqual(lintAgentTexts(path.resolve(__dirname, "../../control/src/agent")), []);
    fs.writeFileSync(path.join(agentDir, "planted.js"), [
      "'use strict';",
      "function failNoMic() { throw new Error('未检测到麦克风设备'); }",
      "function failCode() { throw new Error('error.audio.devices_failed'); }",
      "function fine(error, translate) { return error.code === 'error.timeout' ? translate('error.timeout', 'en') : 'Murlex is not running'; }",
      "function alsoFine(agentText, locale, paused) { return agentText(paused ? '已暂停' : 'error.recording.not_live', locale); }",
      "function keyKeptAside() { const KEY = '当前没有正在进行的录音。'; return KEY; }",
      "module.exports = { failNoMic, failCode, fine, alsoFine, keyKeptAside };",
      "",
    ].join("\n"));
    const agent = lintAgentTexts(agentDir);
    assert.equal(agent.length, 3, agent.join("\n"));
    assert.ok(agent[0].includes("未检测到麦克风设备") && agent[1].includes("error.audio.devices_failed") && agent[2].includes("当前没有正在进行的录音"), agent.join("\n"));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(agentDir, { recursive: true, force: true });
  }
});
