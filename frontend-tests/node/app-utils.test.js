// Pure helpers of app-utils, as case tables.
const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage } = require("../harness/page-context");

const page = createPage().load("app-utils.js");
const run = (code) => page.plain(page.run(code));

test("formatBytes", () => {
  const cases = [
    ["formatBytes()", "0 KiB"],
    ["formatBytes(0)", "0 KiB"],
    ["formatBytes(512)", "1 KiB"],
    ["formatBytes(1024 * 1024 - 1)", "1024 KiB"],
    ["formatBytes(1024 * 1024)", "1.00 MiB"],
    ["formatBytes(1.5 * 1024 * 1024)", "1.50 MiB"],
    ["formatBytes(1024 ** 3 - 1)", "1024.00 MiB"],
    ["formatBytes(1024 ** 3)", "1.00 GiB"],
    ["formatBytes(5.25 * 1024 ** 3)", "5.25 GiB"],
  ];
  for (const [call, expected] of cases) assert.equal(run(call), expected, call);
});

test("formatMeetingTime", () => {
  const cases = [
    ["formatMeetingTime()", "00:00"],
    ["formatMeetingTime(-5000)", "00:00"],
    ["formatMeetingTime(999)", "00:00"],
    ["formatMeetingTime(59999)", "00:59"],
    ["formatMeetingTime(61000)", "01:01"],
    ["formatMeetingTime(6000000)", "100:00"],
  ];
  for (const [call, expected] of cases) assert.equal(run(call), expected, call);
});

test("textMatchOffsets is literal, case-sensitive, non-overlapping and lazy", () => {
  const cases = [
    ["aaaa", "aa", [0, 2]],
    ["abc", "", []],
    ["a", "A", []],
    ["会议会议", "会议", [0, 2]],
    ["x.y.z", ".", [1, 3]],
    ["a+b", "+", [1]],
  ];
  for (const [text, query, expected] of cases) {
    assert.deepEqual(run(`Array.from(textMatchOffsets(${JSON.stringify(text)}, ${JSON.stringify(query)}))`), expected, `${text} / ${query}`);
  }
  assert.equal(run('(() => { const it = textMatchOffsets("ab".repeat(1e5), "ab"); it.next(); return it.next().value; })()'), 2);
});

// Lower-casing changes some texts' length ("İ" is two units lower-cased): the ranges stay on the
// characters the user typed, wherever the match sits after such a character.
test("textMatchRanges without case maps the matches back onto the original text", () => {
  const cases = [
    ["İstanbul meeting", "meeting", [[9, 16]]],
    ["İİ Ab ab", "ab", [[3, 5], [6, 8]]],
    ["İzmir", "i", [[0, 1], [3, 4]]],
    ["İzmir", "İz", [[0, 2]]],
    ["Straße STRASSE", "strasse", [[7, 14]]],
    ["😀 Notes", "notes", [[3, 8]]],
    ["abc", "", []],
  ];
  for (const [text, query, expected] of cases) {
    assert.deepEqual(run(`Array.from(textMatchRanges(${JSON.stringify(text)}, ${JSON.stringify(query)}, { ignoreCase: true }))`), expected, `${text} / ${query}`);
  }
  assert.deepEqual(run('Array.from(textMatchRanges("Aa aa", "aa"))'), [[3, 5]]);
});

test("timestamp-aligned refined models", () => {
  assert.equal(run('refinedModelSupportsTimestamps("parakeet-tdt-0.6b-v3-int8")'), true);
  assert.equal(run('refinedModelSupportsTimestamps("whisper-large-v3-turbo-mlx")'), true);
  assert.equal(run('refinedModelSupportsTimestamps("sense-voice-int8")'), false);
  assert.equal(run("timestampAlignedRefinedModels.size"), 12);
});

test("meterFill: a capture level drawn as a person reads a meter", () => {
  const cases = [
    ["meterFill(0)", 0], ["meterFill(-1)", 0], ["meterFill('x')", 0], ["meterFill(0.001)", 0],
    // Normal speech near the middle, loud speech near the top, full scale full.
    ["meterFill(0.03)", 0.44], ["meterFill(0.1)", 0.63], ["meterFill(0.5)", 0.89], ["meterFill(1)", 1], ["meterFill(7)", 1],
  ];
  for (const [call, expected] of cases) assert.equal(Math.round(run(call) * 100) / 100, expected, call);
});
