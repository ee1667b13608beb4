// The pure rules of find and replace, speaker names and glossary terms, run in a vm page with the
// real catalogue: match collection, grouping, batch limits, term suggestions, default-like
// speaker names, term matching and Markdown-safe replacement.
const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage } = require("../harness/page-context");

const page = createPage().load("app-state.js", "app-utils.js", "ui-data.js", "i18n-data.js", "i18n.js", "i18n-runtime.js",
  "ui-components.js", "ui-renderers.js", "transcript-corrections.js", "speaker-profiles.js", "glossary-markdown.js");
const call = (code) => page.plain(page.run(code));
const seg = (id, text, extra = {}) => ({ id, text, version: "live", revision: 1, start_ms: 0, ...extra });

test("matches are literal, case-sensitive, non-overlapping, numbered per segment and capped at 200", () => {
  page.run(`var segs = ${JSON.stringify([seg("a", "aaaa"), seg("b", "API and api, api")])};`);
  const cases = [
    ["aa", [["a", 0, 0], ["a", 2, 1]], 1],
    ["api", [["b", 8, 0], ["b", 13, 1]], 1],
    ["API", [["b", 0, 0]], 1],
    ["a", [["a", 0, 0], ["a", 1, 1], ["a", 2, 2], ["a", 3, 3], ["b", 4, 0], ["b", 8, 1], ["b", 13, 2]], 2],
    ["", [], 0],
    ["zzz", [], 0],
  ];
  for (const [query, expected, segments] of cases) {
    const found = call(`(() => { const r = correctionMatches(segs, ${JSON.stringify(query)}); return { m: r.matches.map((x) => [x.segment.id, x.offset, x.occurrence]), n: r.segmentCount, limited: r.limited }; })()`);
    assert.deepEqual(found.m, expected, query);
    assert.equal(found.n, segments, query);
    assert.equal(found.limited, false, query);
  }
  // 201 occurrences over three segments: 200 are listed, the preview says it is limited, and
  // selecting all sends exactly those 200 occurrences.
  page.run(`var many = [${JSON.stringify(seg("x", "q".repeat(100)))}, ${JSON.stringify(seg("y", "q".repeat(100)))}, ${JSON.stringify(seg("z", "q"))}];`);
  const capped = call(`(() => { const r = correctionMatches(many, "q"); const g = selectedCorrectionGroups(r.matches); return { n: r.matches.length, limited: r.limited, groups: g.map((x) => [x.segment_id, x.occurrences.length]) }; })()`);
  assert.deepEqual(capped, { n: 200, limited: true, groups: [["x", 100], ["y", 100]] });
});

test("groups carry the previewed snapshot; the limits match the service's", () => {
  const groups = call(`(() => { const r = correctionMatches(segs, "api"); r.matches[0].selected = false; return selectedCorrectionGroups(r.matches); })()`);
  assert.deepEqual(groups, [{ segment_id: "b", text: "API and api, api", version: "live", revision: 1, occurrences: [1] }]);
  const over = (segments, query, replacement, scope = "transcript") => call(`correctionOverLimit(selectedCorrectionGroups(correctionMatches(${JSON.stringify(segments)}, ${JSON.stringify(query)}, 100000).matches), ${JSON.stringify(scope)}, ${JSON.stringify(query)}, ${JSON.stringify(replacement)})`);
  assert.equal(over([seg("a", "x".repeat(3990) + "q")], "q", "Q".repeat(10)), false, "exactly 4000");
  assert.equal(over([seg("a", "x".repeat(3990) + "q")], "q", "Q".repeat(11)), true, "4001 characters");
  assert.equal(over(Array.from({ length: 500 }, (_, i) => seg(`s${i}`, "q")), "q", "Q"), false, "500 segments");
  assert.equal(over(Array.from({ length: 501 }, (_, i) => seg(`s${i}`, "q")), "q", "Q"), true, "501 segments");
  assert.equal(over(Array.from({ length: 16 }, (_, i) => seg(`s${i}`, "z".repeat(3899) + "q")), "q", "QQ"), true, "62,400 characters in total");
  assert.equal(over([seg("notes", "q".repeat(10))], "q", "Q", "notes"), false);
  // The submit button: disabled for equal texts, a blank replacement, a remembered term over 80
  // characters, nothing selected, or over the limit.
  const state = (fields) => call(`correctionSubmitState(Object.assign({ scope: "transcript", saving: false, remember: false }, { matches: correctionMatches(segs, ${JSON.stringify(fields.query)}).matches }, ${JSON.stringify(fields)})).enabled`);
  assert.equal(state({ query: "api", replacement: "REST" }), true);
  assert.equal(state({ query: "api", replacement: "api" }), false);
  assert.equal(state({ query: "api", replacement: "  " }), false);
  assert.equal(state({ query: "api", replacement: "R".repeat(81), remember: true }), false);
  assert.equal(state({ query: "api", replacement: "R".repeat(81), remember: false }), true);
  assert.equal(state({ query: "nothing", replacement: "x" }), false);
});

test("term suggestions from the summary: labelled arrows and misheard notes, only when the wrong text occurs", () => {
  const markdown = ["- 纠错：历史中单 → 历史工单", "- 错词 → 别词", "城北（误识为“城被”）", "因为网络差 → 所以重连了很多次，导致延迟", "**API** → **Gateway**"].join("\n");
  const segments = [seg("a", "请看历史中单"), seg("b", "城被的办公室"), seg("c", "Our API is slow")];
  assert.deepEqual(call(`suggestedTermPairs(${JSON.stringify(markdown)}, ${JSON.stringify(segments)})`),
    [{ wrong: "历史中单", correct: "历史工单" }, { wrong: "城被", correct: "城北" }, { wrong: "API", correct: "Gateway" }]);
  const ten = Array.from({ length: 10 }, (_, i) => `w${i} → c${i}`).join("\n");
  const all = Array.from({ length: 10 }, (_, i) => seg(`s${i}`, `w${i}`));
  assert.equal(call(`suggestedTermPairs(${JSON.stringify(ten)}, ${JSON.stringify(all)}).length`), 8, "at most 8 pairs");
});

test("default-like speaker names in every language are refused, real names are not", () => {
  const cases = [
    ["Speaker 3", true], ["spk_2", true], ["SPK-10", true], ["说话人 1", true], ["話者2", true], ["화자 3", true],
    ["Hablante 4", true], ["orador5", true], ["Locuteur 2", true], ["intervenant 7", true], ["Sprecher 1", true],
    ["Говорящий 2", true], ["спикер 3", true],
    ["Speaker", false], ["Speaker 3b", false], ["Ann", false], ["Spk Lee", false], ["", false],
  ];
  for (const [name, expected] of cases) assert.equal(call(`isDefaultSegmentSpeakerName(${JSON.stringify(name)})`), expected, name);
  // People of the picker: two speakers sharing a label get their ids appended; voice profiles
  // join without an id unless their name is taken or default-like.
  const record = { speakers: [{ id: "spk-1", name: "Ann" }, { id: "spk-2", name: "Ann" }], current_segments: [{ id: "s", speaker: "spk-3", speaker_name: "Bo" }] };
  const profiles = [{ name: "Ann" }, { name: "Cy" }, { name: "Speaker 9" }, { name: "x".repeat(33) }];
  assert.deepEqual(call(`speakerPickerPeople(${JSON.stringify(record)}, ${JSON.stringify(profiles)}).map((p) => [p.id, p.display])`),
    [["spk-1", "Ann · spk-1"], ["spk-2", "Ann · spk-2"], ["spk-3", "Bo"], ["", "Cy"]]);
  // Unnamed diarized speakers are offered as their rows read them; the id stays what is sent.
  const unnamed = { speakers: [], current_segments: [{ id: "a", speaker: "spk-2" }, { id: "b", speaker: "mic-spk-3" }, { id: "c", speaker: "system-spk-1" }] };
  assert.deepEqual(call(`speakerPickerPeople(${JSON.stringify(unnamed)}, []).map((p) => [p.id, p.name, p.display])`),
    [["spk-2", "", "说话人 2"], ["mic-spk-3", "", "本地说话人 3"], ["system-spk-1", "", "远程说话人 1"]]);
});

test("glossary terms: word boundaries for Latin text, anywhere in Chinese, longest first", () => {
  const mentions = [
    { meeting_id: "m", original: "AI", name: "A.I.", scope: "" },
    { meeting_id: "m", original: "城被", name: "城北", scope: "w1" },
    { meeting_id: "m", original: "API key", name: "Key", scope: "public" },
    { meeting_id: "m", original: "other", name: "x", scope: "w2" },
    { meeting_id: "m", original: "pending", name: null, scope: "" },
    { meeting_id: "n", original: "AI", name: "no", scope: "" },
  ];
  const found = (text, workspace) => call(`glossaryFind(${JSON.stringify(text)}, glossaryMatchesFor(${JSON.stringify(mentions)}, "m", ${JSON.stringify(workspace)})).map((f) => [f.start, f.mention.name])`);
  assert.deepEqual(found("AI tools in TRAIN", "w1"), [[0, "A.I."]]);
  assert.deepEqual(found("在城被办公室开会", "w1"), [[1, "城北"]]);
  assert.deepEqual(found("在城被办公室", ""), [], "another workspace's term");
  assert.deepEqual(found("the API key and other", ""), [[4, "Key"]], "public scope for a meeting without workspace, longest first");
});

test("copied Markdown: terms replaced in prose only, names escaped", () => {
  const mentions = [{ original: "AI", name: "A*I" }, { original: "城被", name: "城北" }];
  const markdown = [
    "AI helps; see `AI code` and [AI docs](https://x.test/AI) at [12:30] AI",
    "```",
    "AI in a fence",
    "```",
    "[ai-ref]: https://x.test/AI",
    "<b title=\"AI\">AI</b> https://x.test/AI?q=AI 城被 〔00:12〕",
    "~~~~",
    "AI",
    "~~~",
    "still fenced AI",
    "~~~~",
    "TRAIN AI_x",
  ].join("\n");
  const expected = [
    "A\\*I helps; see `AI code` and [AI docs](https://x.test/AI) at [12:30] A\\*I",
    "```",
    "AI in a fence",
    "```",
    "[ai-ref]: https://x.test/AI",
    "<b title=\"AI\">A\\*I</b> https://x.test/AI?q=AI 城北 〔00:12〕",
    "~~~~",
    "AI",
    "~~~",
    "still fenced AI",
    "~~~~",
    "TRAIN A\\*I_x",
  ].join("\n");
  assert.equal(call(`replaceGlossaryMarkdown(${JSON.stringify(markdown)}, ${JSON.stringify(mentions)})`), expected);
  assert.equal(call(`replaceGlossaryMarkdown("AI & co", [{ original: "AI", name: "R&D (x)" }])`), "R&amp;D \\(x\\) & co");
  assert.equal(call(`replaceGlossaryMarkdown("AI", [])`), "AI");
});
