// Refinement from the page in the real host, with the real control service and engine: a
// refinement waiting for a speaker model (as the service asks with "model.required") makes the
// page download it from a local server, run the refinement again by itself, follow its progress
// and fetch the refined meeting when it is ready.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { startModelServer } = require("../../control/tests/model-server");
const { installModels, signal, seedMeeting, syntheticModels, EMBEDDING_ID } = require("../../control/tests/processing-helpers");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const fromPage = (entries) => entries.filter((e) => e.from === "host" && e.message && e.message.channel);
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const eventsOf = (entries, type) => fromService(entries).filter((e) => e.message.event && e.message.event.type === type);
const replyTo = (entries, request) => fromService(entries).find((e) => e.message.id === request.message.id);

test("a refinement queued behind a model download runs from the page and refines the meeting", { timeout: scaled(200000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-refine-host-"));
  const injectFile = path.join(work, "inject.jsonl");
  const file = "3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx";
  const body = fs.readFileSync(path.join(syntheticModels(), "synthetic-embedding.onnx"));
  const server = await startModelServer({ [`/${EMBEDDING_ID}/${file}`]: { body } });
  try {
    let injected = false;
    const { code, entries, stderr } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 170000,
      // A German desktop: the first run starts in the desktop's language.
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_MODEL_BASE_URL: server.url, LC_ALL: "", LC_MESSAGES: "", LANG: "de_DE.UTF-8" },
      prepare: (dataDir) => {
        installModels(dataDir, { skip: [EMBEDDING_ID] });
        seedMeeting(dataDir, {
          id: "m1", title: "Design review",
          segments: [{ start_ms: 900, end_ms: 2600, text: "helo wold" }],
          audio: { mic: signal([[1, 0], [1.5, 0.5], [2, 0], [1, 0.5], [1, 0]]) },
        });
      },
      until: (seen) => {
        if (!injected && eventsOf(seen, "app.maintenance").length) {
          injected = true;
          fs.appendFileSync(injectFile, JSON.stringify({ event: { type: "model.required",
            payload: { models: [EMBEDDING_ID], task: "meeting.refine", payload: { meeting_id: "m1", language: "en", num_speakers: 1 } } }, target: "main" }) + "\n");
        }
        const ready = eventsOf(seen, "refinement.ready")[0];
        const refine = fromPage(seen).find((e) => e.message.channel === "meeting.refine");
        return Boolean(ready && refine && replyTo(seen, refine)
          && fromPage(seen).some((e) => e.message.channel === "meeting.get" && e.at > ready.at));
      },
    });
    assert.equal(code, "condition", `the refinement never finished\n${stderr.slice(-4000)}`);
    const download = fromPage(entries).find((e) => e.message.channel === "models.download");
    assert.deepEqual(download.message.payload, { model_id: EMBEDDING_ID });
    const refine = fromPage(entries).filter((e) => e.message.channel === "meeting.refine");
    assert.equal(refine.length, 1, "the page ran the queued refinement once");
    // No model was named: the page says which interface language mixed languages mix with.
    assert.deepEqual(refine[0].message.payload, { meeting_id: "m1", language: "en", num_speakers: 1, interface_language: "de" });
    const installedAt = eventsOf(entries, "model.status").find((e) => e.message.event.payload.status === "ready").at;
    assert.ok(refine[0].at > installedAt, "only once the model was installed");
    const reply = replyTo(entries, refine[0]);
    assert.deepEqual(reply.message.result, { meeting_id: "m1", status: "ready", revision: 1 });
    const progress = eventsOf(entries, "refinement.progress").map((e) => e.message.event.payload.completed);
    assert.ok(progress.length >= 2);
    const ready = eventsOf(entries, "refinement.ready")[0].message.event.payload;
    assert.ok(ready.meeting.current_segments.length >= 2);
    assert.ok(ready.meeting.current_segments.every((s) => s.speaker === "spk-1" && /hello/.test(s.text)), JSON.stringify(ready.meeting.current_segments));
    assert.deepEqual(ready.meeting.original_segments.map((s) => s.text), ["helo wold"]);
    const fetched = fromPage(entries).filter((e) => e.message.channel === "meeting.get" && e.message.payload.meeting_id === "m1");
    assert.ok(fetched.length >= 1, "the page fetched the refined record");
    assert.equal(replyTo(entries, fetched[0]).message.result.transcript_revision, 1);
  } finally {
    await server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
