// The pure parts of the renderers as case tables: speaker names and colours, caption signals,
// summary sections and progress texts, and which rows and tools a transcript row gets.
const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage } = require("../harness/page-context");

function page(localeCode = "en") {
  const p = createPage().load("app-state.js", "app-utils.js", "ui-data.js", "i18n-data.js", "i18n.js", "i18n-runtime.js",
    "ui-components.js", "ui-renderers.js");
  p.run(`locale = ${JSON.stringify(localeCode)};`);
  return p;
}

const en = page("en");
const call = (target, code) => target.plain(target.run(code));

test("speaker names in English and German", () => {
  const de = page("de");
  const cases = [
    ['"mic-spk-3"', "Local Speaker 3", "Lokaler Sprecher 3"],
    ['"system-spk-12"', "Remote Speaker 12", "Entfernter Sprecher 12"],
    ['"spk-2"', "Speaker 2", "Sprecher 2"],
    ['{ id: "spk-2", name: "spk-2" }', "Speaker 2", "Sprecher 2"],
    ['"local-user"', "Local user", "Lokaler Benutzer"],
    ['"Local user"', "Local user", "Lokaler Benutzer"],
    ['{ id: "spk-1", name: "Unknown speaker", unidentified: true }', "Unidentified speaker", "Nicht erkannter Sprecher"],
    ['"林晓"', "林晓", "林晓"],
    ['"spk-2x"', "spk-2x", "spk-2x"],
    ['"phone-spk-2"', "phone-spk-2", "phone-spk-2"],
    ['""', "", ""],
    ["null", "", ""],
    ["{ id: 'spk-4' }", "", ""],
  ];
  for (const [input, english, german] of cases) {
    assert.equal(call(en, `formatSpeakerName(${input})`), english, input);
    assert.equal(call(de, `formatSpeakerName(${input})`), german, input);
  }
});

test("speaker colours: hash, first free colour, then palette size with a computed hue", () => {
  // hash(identity) mod 6 computed independently of the page.
  const base = (text) => {
    let hash = 0n;
    for (const character of text) hash = (hash * 31n + BigInt(character.codePointAt(0))) % 4294967296n;
    return Number(hash % 6n);
  };
  for (const identity of ["spk-1", "林晓", "mic-spk-3", "a", "😀 emoji", "x".repeat(200)]) {
    assert.equal(call(en, `speakerColor(${JSON.stringify(identity)})`), base(identity), identity);
  }
  const identities = ["a", "b", "c", "d", "e", "f", "g", "h"];
  const result = call(en, `(() => {
    const palette = new Map();
    const colours = ${JSON.stringify(identities)}.map((id) => speakerColor(id, palette));
    return { colours, again: speakerColor("c", palette), size: palette.size,
      avatar7: renderSpeakerAvatar({ id: "g" }, palette), avatar8: renderSpeakerAvatar("h", palette) };
  })()`);
  // First-free order from each identity's base colour.
  const expected = [];
  for (const identity of identities.slice(0, 6)) {
    let colour = base(identity);
    while (expected.includes(colour)) colour = (colour + 1) % 6;
    expected.push(colour);
  }
  assert.deepEqual(result.colours.slice(0, 6).sort(), [0, 1, 2, 3, 4, 5]);
  assert.deepEqual(result.colours, [...expected, 6, 7]);
  assert.equal(result.again, result.colours[2]);
  assert.equal(result.size, 8);
  assert.match(result.avatar7, /data-speaker-color="6" data-speaker-hue="105"/); // round(6 × 137.508) = 825, mod 360
  assert.match(result.avatar8, /data-speaker-color="7" data-speaker-hue="243"/); // round(7 × 137.508) = 963
  // Plain objects work as palettes too.
  assert.deepEqual(call(en, `(() => { const p = {}; return [speakerColor("a", p), speakerColor("a", p), Object.keys(p)]; })()`),
    [base("a"), base("a"), ["a"]]);
  const unknown = [`renderSpeakerAvatar({ id: "spk-1", name: "x", unidentified: true }, new Map())`, `renderSpeakerAvatar("", new Map())`, "renderSpeakerAvatar(null)"];
  for (const code of unknown) assert.match(call(en, code), /data-speaker-color="unknown"/, code);
});

test("caption signals are found locally", () => {
  const cases = [
    ["周三下午3点开会吗？", ["Number", "Date", "Question"]],
    ["2024年3月5日", ["Number", "Date"]],
    ["版本 1.2 已发布", ["Number", "Date"]],
    ["第 12 项", ["Number"]],
    ["周天见", ["Date"]],
    ["为什么要改", ["Question"]],
    ["是否同意", ["Question"]],
    ["Really?", ["Question"]],
    ["普通的一句话", []],
    ["", []],
  ];
  for (const [text, signals] of cases) assert.deepEqual(call(en, `detectCaptionSignals(${JSON.stringify(text)})`), signals, text);
});

test("summary cleaning and sections", () => {
  const cases = [
    ["prose before heading is dropped", "Here are your notes:\n# Title\nBody", "# Title\nBody"],
    ["leading heading kept", "## A\ntext", "## A\ntext"],
    ["no heading: trimmed only", "  just text \n more  ", "just text \n more"],
    ["a hash without a blank is no heading", "intro\n#tag\ntext", "intro\n#tag\ntext"],
  ];
  for (const [name, input, expected] of cases) assert.equal(call(en, `cleanSummaryMarkdown(${JSON.stringify(input)})`), expected, name);

  assert.deepEqual(call(en, `summaryDocumentSections("plain line\\nsecond line").map((s) => [s.id, s.title, s.lines])`),
    [["0", "Meeting notes", ["plain line", "second line"]]]);
  assert.deepEqual(call(en, `summaryDocumentSections("intro\\n# One\\na\\r\\n## Two\\n#### Deep\\nb\\n### Three").map((s) => [s.id, s.title, s.level, s.lines])`),
    [["0", "One", 1, ["a"]], ["1", "Two", 2, ["#### Deep", "b"]], ["2", "Three", 3, []]]);
});

test("summary progress texts", () => {
  const cases = [
    [{ stage: "summary.verifying" }, "Checking sources"],
    [{ stage: "summary.saving" }, "Saving…"],
    [{ stage: "summary.assembling" }, "Assembling minutes"],
    [{ stage: "summary.extracting", parts_done: 2, parts_total: 5 }, "Extracting key points · 2/5"],
    [{ stage: "summary.extracting" }, "Extracting key points"],
    [{ stage: "summary.prepare" }, "Preparing"],
    [{ stage: "summary.generating" }, "Generating meeting notes"],
    [null, "Generating meeting notes"],
  ];
  for (const [progress, text] of cases) assert.equal(call(en, `summaryProgressText(${JSON.stringify(progress)})`), text, JSON.stringify(progress));
  const bodies = [
    [{ stage: "summary.extracting", preview: ["A", "B"] }, true],
    [{ stage: "summary.verifying", preview: ["A"] }, false],
    [{ stage: "summary.extracting", preview: ["A"], draft_summary: { markdown: "x" } }, false],
    [{ stage: "summary.extracting", preview: [] }, false],
  ];
  for (const [progress, shown] of bodies) {
    const markup = call(en, `renderSummaryProgressBody(${JSON.stringify(progress)})`);
    assert.equal(markup.includes("Preliminary points"), shown, JSON.stringify(progress));
    if (shown) assert.equal((markup.match(/<li>/g) || []).length, progress.preview.length);
  }
});

test("save badge states", () => {
  const cases = [
    ["saved", "Saved", true, false],
    ["dirty", "Modified · Not saved", false, false],
    ["saving", "Saving…", false, false],
    ["failed", "Save failed; changes retained", false, true],
    ["bogus", "Saved", true, false],
  ];
  for (const [state, text, check, bang] of cases) {
    const markup = call(en, `renderSaveState(${JSON.stringify(state)})`);
    assert.ok(markup.includes(text), state);
    assert.match(markup, /role="status"/);
    assert.equal(markup.includes("check-icon"), check, state);
    assert.equal(markup.includes(">!<"), bang, state);
  }
});

test("transcript row tools by row kind", () => {
  const tools = (entry) => call(en, `[...renderTranscriptSegment(${JSON.stringify(entry)}).matchAll(/data-segment-action="([a-z]+)"/g)].map((m) => m[1])`);
  const timed = { time: "00:01", startSeconds: 1, endSeconds: 3, speaker: { id: "spk-1", name: "Ann" }, text: "hi", segmentId: "s1" };
  const cases = [
    ["saved timed row", timed, ["play", "translate", "speaker", "note", "highlight", "profile", "more"]],
    ["historical row", { ...timed, historical: true }, ["play", "translate", "note", "highlight", "more"]],
    ["zero-length row has no play", { ...timed, endSeconds: 1 }, ["translate", "speaker", "note", "highlight", "profile", "more"]],
    ["untimed row", { ...timed, startSeconds: null }, ["translate", "speaker", "note", "highlight", "profile", "more"]],
    ["old segment is not translatable", { ...timed, translationAvailable: false }, ["play", "speaker", "note", "highlight", "profile", "more"]],
    ["live row", { time: "00:01", speaker: { id: "spk-1", name: "Ann", segmentId: "L1" }, text: "hi", live: true }, ["edit", "speaker", "note", "highlight", "profile", "more"]],
    ["row drawn without its speaker", { ...timed, showSpeaker: false }, ["play", "translate", "edit", "speaker", "note", "highlight", "profile", "more"]],
    ["no context id: no tools", { ...timed, segmentId: "" }, []],
    ["editing: no tools", { ...timed, textEditable: true }, []],
  ];
  for (const [name, entry, expected] of cases) assert.deepEqual(tools(entry), expected, name);
  assert.match(call(en, `renderTranscriptSegment(${JSON.stringify(timed)})`), /data-tool-count="8"/);
  const pending = call(en, `renderTranscriptSegment(${JSON.stringify({ ...timed, translationPending: true })})`);
  assert.match(pending, /data-segment-action="translate"[^>]*aria-label="Translating subtitles" aria-busy="true" disabled/);
});

test("transcript row translation line and timing", () => {
  const base = { time: "00:01", startSeconds: 1.5, endSeconds: 3, speaker: { id: "spk-1", name: "Ann" }, text: "hi", segmentId: "s1", translation: "hola" };
  const row = (extra) => call(en, `renderTranscriptSegment(${JSON.stringify({ ...base, ...extra })})`);
  assert.match(row({}), /data-start="1.5" data-end="3"/);
  assert.doesNotMatch(row({ endSeconds: "x" }), /data-start/);
  const stale = row({ translationStale: true });
  assert.ok(stale.includes("Translation · Update needed"));
  assert.ok(!stale.includes("hola"));
  assert.ok(row({}).includes("hola"));
  assert.ok(!row({ translation: "" }).includes("segment-translation"));
  assert.ok(row({ textEditable: true, textModified: true }).includes("Translation (not updated)"));
  assert.ok(row({ textEditable: true }).includes(">Translate</span>"));
});

test("addresses: only safe schemes pass; note images switch between stored and display form", () => {
  const id = "0123456789abcdef0123456789abcdef0123";
  const file = "fedcba9876543210fedcba9876543210abcd.png";
  const stored = `murlex-note://${id}/${file}`;
  const display = `http://murlex-note.localhost/${id}/${file}`;
  const cases = [
    ["https://example.com/a?b=1", "https://example.com/a?b=1", "https://example.com/a?b=1"],
    ["  HTTP://x.y  ", "HTTP://x.y", "HTTP://x.y"],
    ["mailto:a@b.c", "mailto:a@b.c", "mailto:a@b.c"],
    ["data:image/png;base64,AA==", "data:image/png;base64,AA==", "data:image/png;base64,AA=="],
    ["data:text/html,<b>x</b>", "#", "#"],
    ["javascript:alert(1)", "#", "#"],
    [" JavaScript:alert(1)", "#", "#"],
    ["vbscript:x", "#", "#"],
    ["file:///etc/passwd", "#", "#"],
    ["relative/path", "#", "#"],
    [stored, stored, display],
    [display, stored, display],
    [display.toUpperCase().replace("HTTP://MURLEX-NOTE.LOCALHOST", "http://murlex-note.localhost"), stored.replace(id, id.toUpperCase()).replace(file, file.toUpperCase()), display.replace(id, id.toUpperCase()).replace(file, file.toUpperCase())],
    [`murlex-note://${id}/${file}x`, "#", "#"],
  ];
  const windows = page("en");
  windows.run("window.murlex = { platform: 'win32' };");
  for (const [input, elsewhere, onWindows] of cases) {
    assert.equal(call(en, `sanitizeUrl(${JSON.stringify(input)})`), elsewhere, input);
    assert.equal(call(windows, `sanitizeUrl(${JSON.stringify(input)})`), onWindows, `${input} on Windows`);
  }
  assert.equal(call(en, `noteImageMarkdownUrl(${JSON.stringify(display)})`), stored);
  assert.equal(call(en, 'noteImageMarkdownUrl("https://x.y/a.png")'), "https://x.y/a.png");
});

test("corrected text marks every occurrence; task labels carry an optional percent", () => {
  const cases = [
    ['renderCorrectedTranscript("a<b a", "a")', '<mark class="saved-correction">a</mark>&lt;b <mark class="saved-correction">a</mark>'],
    ['renderCorrectedTranscript("aaa", "aa")', '<mark class="saved-correction">aa</mark>a'],
    ['renderCorrectedTranscript("x & y", "")', "x &amp; y"],
    ['renderCorrectedTranscript(null, "a")', ""],
    ['renderTaskProgressLabel("Refining <b>", 42.4)', '<span class="task-progress-label"><span class="task-progress-text" title="Refining &lt;b&gt;">Refining &lt;b&gt;</span><span class="task-progress-separator" aria-hidden="true"> · </span><span class="task-progress-percent">42%</span></span>'],
    ['renderTaskProgressLabel("Done")', '<span class="task-progress-label"><span class="task-progress-text" title="Done">Done</span></span>'],
    ['renderTaskProgressLabel("Odd", "x")', '<span class="task-progress-label"><span class="task-progress-text" title="Odd">Odd</span></span>'],
  ];
  for (const [code, expected] of cases) assert.equal(call(en, code), expected, code);
});
