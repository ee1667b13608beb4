// The export page's pure rules as case tables: excerpts within both limits, mail addresses, plain
// text from Markdown, the text channels' priority, which contents a meeting offers, the items sent.
const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage } = require("../harness/page-context");

function page(localeCode = "en") {
  // The settings surface is the modals' frame; only the pure rules are exercised here.
  const built = createPage();
  built.run("function registerSettingsKind() {}");
  built.load("app-state.js", "app-utils.js", "ui-data.js", "i18n-data.js", "i18n.js", "i18n-runtime.js",
    "ui-components.js", "ui-renderers.js", "meeting-export.js");
  built.run(`locale = ${JSON.stringify(localeCode)};`);
  return built;
}

const en = page("en");
const call = (code) => en.plain(en.run(code));
const encodedLength = (text) => encodeURIComponent(text).length;

test("excerpts never split a code point and fit both limits with their ellipsis", () => {
  const emoji = "\u{1F600}";
  const cases = [
    ["", 10, 7000, ""],
    ["short", 10, 7000, "short"],
    [`abcdefgh${emoji}xyz`, 10, 7000, "abcdefgh…"],
    ["abcdefghij", 10, 7000, "abcdefghij"],
    ["abcdefghijk", 10, 7000, "abcdefghi…"],
    ["abc   defghijklm", 7, 7000, "abc…"],
    ["ab\ud800cd", 10, 7000, "ab\ufffdcd"],
    ["会议纪要会议纪要", 100, 30, "会议…"],
  ];
  for (const [text, limit, encoded, expected] of cases) {
    assert.equal(call(`makeExcerpt(${JSON.stringify(text)}, ${limit}, ${encoded})`), expected, JSON.stringify(text));
  }
  const long = "会".repeat(300) + "x".repeat(300);
  const cut = call(`makeExcerpt(${JSON.stringify(long)}, 260, 7000)`);
  assert.ok(cut.length <= 260 && cut.endsWith("…"), cut.length);
  assert.ok(encodedLength(cut) <= 7000);
  const chinese = "会".repeat(2000);
  const small = call(`makeExcerpt(${JSON.stringify(chinese)}, 1600, 1600)`);
  assert.ok(encodedLength(small) <= 1600, String(encodedLength(small)));
  assert.ok(small.endsWith("…"));
});

test("a mail address keeps a 2,000-character Chinese body under 1,600 encoded characters", () => {
  const address = call(`buildMailto("周会：第三季度", ${JSON.stringify("决".repeat(2000))})`);
  assert.ok(address.startsWith("mailto:?subject=%E5%91%A8%E4%BC%9A"));
  const body = address.split("&body=")[1];
  assert.ok(body.length <= 1600, String(body.length));
  assert.ok(decodeURIComponent(body).endsWith("…"));
  assert.ok(address.length < 8000);
  const subject = call(`buildMailto(${JSON.stringify("t".repeat(300))}, "b")`).split("&body=")[0];
  assert.equal(decodeURIComponent(subject.slice("mailto:?subject=".length)).length, 120);
});

test("plain text from Markdown", () => {
  const cases = [
    ["## Heading\r\nText", "Heading\nText"],
    ["**bold** and `code`", "bold and code"],
    ["- one\n* two\n  - nested", "• one\n• two\n  • nested"],
    ["| A | B |\n|---|:-:|\n| 1 |  |", "A · B\n1"],
    ["a\n\n\n\nb", "a\n\nb"],
    ["####### seven", "####### seven"],
    ["  \n text \n ", "text"],
  ];
  for (const [markdown, expected] of cases) assert.equal(call(`markdownToPlainText(${JSON.stringify(markdown)})`), expected, markdown);
});

const MEETING = {
  id: "m1",
  title: "Review",
  notes: "  my notes  ",
  summary: { data: { markdown: "## Decisions\n- **Ship**", claims: [
    { kind: "cause", text: "cause: vendor late", section: "Slip", sources: [{ text: "two weeks", start_ms: 61000, speaker: "Bo", seekable: true }, { text: "unseekable", start_ms: 5000, speaker: "Ann", seekable: false }] },
    { kind: "decision", text: "Ship", section: "D" },
  ] } },
  current_segments: [{ start_ms: 65000, speaker_name: "Ann", text: " hello " }, { start_ms: 0, speaker: "spk-2", text: "" }],
  audio: { playback: { mic: "/r/mic.wav" } },
};

test("text channels take notes, then causes, then own notes, then the transcript", () => {
  const text = (selection, meeting = MEETING) => call(`exportShareText(${JSON.stringify(meeting)}, ${JSON.stringify(selection)})`);
  assert.equal(text({ notes: "md", transcript: "srt" }), "Decisions\n• Ship");
  assert.equal(text({ analysis: "md", mynotes: "md" }), "Slip\nvendor late\n01:01 · Bo · two weeks\nAnn · unseekable");
  assert.equal(text({ mynotes: "md", transcript: "srt" }), "my notes");
  assert.equal(text({ transcript: "srt" }), "[01:05] Ann: hello");
  assert.equal(text({ audio: "wav" }), "");
  assert.equal(text({ notes: "md" }, { ...MEETING, summary: null }), "");
});

test("contents offered by what the meeting has, and the items sent for the ticked ones", () => {
  const meta = call(`exportContentMeta(${JSON.stringify(MEETING)}).map((entry) => entry.content)`);
  assert.deepEqual(meta, ["mynotes", "notes", "analysis", "transcript", "audio"]);
  const bare = call(`exportContentMeta(${JSON.stringify({ id: "x", notes: " ", summary: { data: { markdown: "", claims: [{ kind: "decision", text: "d" }] } }, segments: [{ text: " " }], audio: { playback: {} } })})`);
  assert.deepEqual(bare, []);
  const items = call(`selectedExportItems(exportContentMeta(${JSON.stringify(MEETING)}), { notes: "pdf", audio: "wav", transcript: null })`);
  assert.deepEqual(items, [
    { content: "notes", format: "pdf", label: "Meeting notes", filename_prefix: "[Meeting notes]" },
    { content: "audio", format: "wav", label: "Meeting recording", filename_prefix: "[Meeting recording]", track: "mix" },
  ]);
  assert.deepEqual(call("batchFormatButtons('transcript').map((entry) => entry.name + entry.extension)"),
    ["Markdown.md", "TXT.txt", "JSON.json", "SRT.srt", "DOCX.docx", "PDF.pdf"]);
  assert.deepEqual(call("batchFormatButtons('audio')"), [{ format: "wav", name: "WAV", extension: ".wav" }]);
});
