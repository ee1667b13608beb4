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
