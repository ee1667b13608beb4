// The pure rules of the meeting detail: transcript rows from segments, the current transcript,
// the recording chosen for playback, and the header date, which must not move in any time zone.
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { createPage } = require("../harness/page-context");

function page() {
  const p = createPage().load("app-state.js", "app-utils.js", "ui-data.js", "i18n-data.js", "i18n.js", "i18n-runtime.js",
    "model-selection.js", "ui-renderers.js", "post-processing.js", "app-meeting-detail.js");
  p.run('locale = "en";');
  return p;
}

const en = page();
const call = (code) => en.plain(en.run(code));

test("transcript rows: speaker names, unidentified speakers, overlaps, correction marks", () => {
  const meeting = {
    speakers: [{ id: "spk-2", name: "Lin" }],
    correction: { highlights: { a: "budget" }, stale_translations: ["b"] },
  };
  en.run(`var detailFixtureMeeting = ${JSON.stringify(meeting)};`);
  const row = (segment, speakers = meeting.speakers) => call(`renderSegmentData(${JSON.stringify(segment)}, ${JSON.stringify(speakers)}, detailFixtureMeeting)`);
  const base = { id: "a", start_ms: 61500, end_ms: 64000, text: "we cut the budget", speaker: "spk-2", speaker_name: "Someone", translation: "x", user_edited: 1 };
  const { speaker, ...first } = row({ ...base, track: "mic", version: "live", revision: 2 });
  assert.deepEqual(first, {
    time: "01:01", seconds: 61, startSeconds: 61.5, endSeconds: 64, text: "we cut the budget", track: "mic", version: "live",
    revision: 2, translation: "x", userEdited: true, replacementHighlight: "budget", translationStale: false,
    translationPending: false, translationAvailable: true, segmentId: "a",
  });
  assert.equal(speaker.name, "Lin");
  const cases = [
    ["the meeting's name wins", base, undefined, { id: "spk-2", unidentified: false, name: "Lin", overlapNames: [] }],
    ["else the segment's name", { ...base, speaker: "spk-3" }, undefined, { id: "spk-3", unidentified: false, name: "Someone", overlapNames: [] }],
    ["else the id", { ...base, speaker: "spk-3", speaker_name: "" }, undefined, { id: "spk-3", unidentified: false, name: "spk-3", overlapNames: [] }],
    ["unidentified only for spk-1 named Unknown speaker", { ...base, speaker: "spk-1", speaker_name: "Unknown speaker" }, undefined,
      { id: "spk-1", unidentified: true, name: "Unknown speaker", overlapNames: [] }],
    ["not when the meeting names spk-1", { ...base, speaker: "spk-1", speaker_name: "Unknown speaker" }, [{ id: "spk-1", name: "Ana" }],
      { id: "spk-1", unidentified: false, name: "Ana", overlapNames: [] }],
    ["two overlapping speakers are named", { ...base, word_timestamps: [{ overlap_speakers: ["spk-2"] }, { overlap_speakers: ["spk-9", "spk-2"] }] }, undefined,
      { id: "spk-2", unidentified: false, name: "Lin", overlapNames: ["Lin", "spk-9"] }],
    ["one is no overlap", { ...base, word_timestamps: [{ overlap_speakers: ["spk-2"] }] }, undefined, { id: "spk-2", unidentified: false, name: "Lin", overlapNames: [] }],
  ];
  for (const [label, segment, speakers, expected] of cases) assert.deepEqual(row(segment, speakers).speaker, expected, label);
  assert.equal(row({ ...base, id: "b" }).translationStale, true);
  assert.equal(row({ ...base, id: "b" }).replacementHighlight, "");
});

test("the current transcript and the recording chosen for playback", () => {
  assert.deepEqual(call('latestTranscriptSegments({ transcript_revision: 3, current_segments: [{ id: "c" }], segments: [{ id: "s" }] })'),
    { revision: 3, segments: [{ id: "c" }] });
  assert.deepEqual(call('latestTranscriptSegments({ segments: [{ id: "s" }] })'), { revision: null, segments: [{ id: "s" }] });
  const cases = [
    [{ playback: { system: "/s", mic: "/m", mix: "/x" } }, "/x"],
    [{ playback: { system: "/s", mic: "/m" } }, "/m"],
    [{ playback: { system: "/s", mic: "" } }, "/s"],
    [{ playback: { mix: "/x", mic: "/m" }, tracks: { mix: { exists: false }, mic: { exists: true } } }, "/m"],
    [{ playback: { mix: "/x" }, tracks: { mix: { exists: false } } }, "/x"],
    [{ playback: {} }, null],
    [undefined, null],
  ];
  for (const [audio, expected] of cases) assert.equal(en.run(`meetingPlaybackPath(${JSON.stringify({ audio })})`), expected, JSON.stringify(audio));
});

// Each time zone needs its own process: the zone is fixed when the process starts.
test("a meeting date of 1 March 2024 shows 1 March in every time zone; created_at only without the key", () => {
  const script = `
    const { createPage } = require(${JSON.stringify(path.join(__dirname, "../harness/page-context"))});
    const p = createPage().load("app-state.js", "app-utils.js", "ui-data.js", "i18n-data.js", "i18n.js", "i18n-runtime.js", "ui-renderers.js", "app-meeting-detail.js");
    p.run('locale = "en";');
    const show = (record) => p.run("(() => { const d = detailDateParts(" + JSON.stringify(record) + "); return [d.hasKey, d.date ? formatDetailDate(d.date) : null]; })()");
    process.stdout.write(JSON.stringify([
      show({ meeting_date: "2024-03-01", created_at: "2024-02-20T12:00:00Z" }),
      show({ meeting_date: "", created_at: "2024-02-20T12:00:00Z" }),
      show({ created_at: "2024-02-20T12:00:00Z" }),
      show({ meeting_date: "2024-02-31" }),
    ]));`;
  for (const zone of ["Pacific/Kiritimati", "America/Adak", "Asia/Shanghai", "UTC"]) {
    const out = JSON.parse(execFileSync(process.execPath, ["-e", script], { env: { ...process.env, TZ: zone }, encoding: "utf8" }));
    assert.deepEqual(out, [[true, "03/01/2024"], [true, null], [false, zone === "Pacific/Kiritimati" ? "02/21/2024" : zone === "America/Adak" ? "02/20/2024" : "02/20/2024"], [true, null]], zone);
  }
});
