// Voice-profile names after refinement in the real host, with the real control service and
// engine: a profile is enrolled from one meeting's segment, another meeting with that voice on
// the microphone and another voice on the system track is refined, and the record the page
// fetches after "refinement.ready" names the enrolled voice's speaker only.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { installModels, signal, seedMeeting } = require("../../control/tests/processing-helpers");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const fromPage = (entries) => entries.filter((e) => e.from === "host" && e.message && e.message.channel);
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const eventsOf = (entries, type) => fromService(entries).filter((e) => e.message.event && e.message.event.type === type);
const replyTo = (entries, id) => fromService(entries).find((e) => e.message.id === id);

test("a refined meeting shows the enrolled voice's profile name to the page", { timeout: scaled(400000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-speakers-host-"));
  const toService = path.join(work, "to-service.jsonl");
  // Requests sent as the page would, one after the other once the previous one is answered.
  const steps = [
    ["tap-threshold", "settings.advanced.save", { settings: { voice_profiles: { voiceprint_similarity_threshold: 0.98 } } }],
    ["tap-enroll", "segment.speaker", { meeting_id: "m0", segment_id: "a1", name: "Ann", enroll: true }],
    ["tap-refine", "meeting.refine", { meeting_id: "m1", language: "en" }],
  ];
  let sent = 0;
  try {
    const { code, entries, stderr } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 360000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_SEND: toService },
      prepare: (dataDir) => {
        installModels(dataDir);
        seedMeeting(dataDir, { id: "m0", title: "Intro", segments: [{ id: "a1", start_ms: 500, end_ms: 3500, text: "intro" }], audio: { mic: signal([[0.5, 0], [3, 0.5, 220], [0.5, 0]]) } });
        seedMeeting(dataDir, {
          id: "m1", title: "Design review",
          segments: [{ start_ms: 1000, end_ms: 4000, text: "local" }, { track: "system", start_ms: 1000, end_ms: 4000, text: "remote" }],
          audio: { mic: signal([[1, 0], [3, 0.5, 220], [1, 0]]), system: signal([[1, 0], [3, 0.5, 3100], [1, 0]]) },
        });
      },
      until: (seen) => {
        const ready = sent === 0 ? eventsOf(seen, "app.maintenance").length > 0 : Boolean(replyTo(seen, steps[sent - 1][0]));
        if (ready && sent < steps.length) {
          const [id, channel, payload] = steps[sent];
          sent += 1;
          fs.appendFileSync(toService, JSON.stringify({ id, label: "main", channel, payload }) + "\n");
        }
        const done = eventsOf(seen, "refinement.ready")[0];
        return Boolean(done && replyTo(seen, "tap-refine") && fromPage(seen).some((e) => e.message.channel === "meeting.get" && e.message.payload.meeting_id === "m1" && e.at > done.at
          && replyTo(seen, e.message.id)));
      },
      whenReady: () => null,
    });
    assert.equal(code, "condition", `the refinement never reached the page\n${stderr.slice(-4000)}`);
    for (const [id] of steps) {
      const reply = replyTo(entries, id).message;
      assert.ok(reply.result && !reply.result.__murlex_error, JSON.stringify(reply).slice(0, 400));
    }
    const fetched = fromPage(entries).filter((e) => e.message.channel === "meeting.get" && e.message.payload.meeting_id === "m1").at(-1);
    const meeting = replyTo(entries, fetched.message.id).message.result;
    assert.deepEqual(Object.fromEntries(meeting.speakers.map((s) => [s.id, s.name])), { "mic-spk-1": "Ann", "system-spk-1": "" });
    assert.ok(meeting.current_segments.some((s) => s.track === "mic" && s.speaker_name === "Ann"), JSON.stringify(meeting.current_segments));
    assert.ok(meeting.current_segments.filter((s) => s.track === "system").every((s) => s.speaker_name === ""));
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
