// Export of a two-hour transcript (2,400 segments) to each format, and the recording mix of two
// ten-minute tracks. PDF goes through the same print stand-in the tests use (headless Chromium,
// scripts off) in place of the host's print window. Then the same meeting exported through the
// service (PDF, the recording, a ZIP of both, and three meetings at once): how often each export
// moved its progress (longest and median wait); and the PDF printed in one call against in parts.
// Prints figures; never fails on time.
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { render } = require("../../control/src/export/formats");
const { writeMeetingWav } = require("../../control/src/export/audio");
const h = require("../../control/tests/export-helpers");
const { now, stampEvents, describeGaps } = require("./progress_gaps");

const SEGMENTS = 2400;
const meeting = {
  id: "bench", title: "Two-hour review 两小时评审", duration_ms: 7200000,
  current_segments: Array.from({ length: SEGMENTS }, (_, i) => ({
    start_ms: i * 3000, end_ms: i * 3000 + 2800, speaker_name: `Speaker ${i % 4}`,
    text: `Segment ${i}: we went through the numbers for the quarter and agreed on the next steps 我们讨论了下一步。`,
  })),
};
const rows = meeting.current_segments.map((row) => ({ start_ms: row.start_ms, end_ms: row.end_ms, speaker: row.speaker_name, text: row.text }));
const document = { kind: "transcript", rows };

async function timed(label, fn) {
  const started = process.hrtime.bigint();
  const result = await fn();
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  console.log(`${label.padEnd(34)} ${ms.toFixed(0).padStart(7)} ms  ${result}`);
}

(async () => {
  console.log(`export of a ${SEGMENTS}-segment (2 h) transcript`);
  for (const format of ["md", "txt", "srt", "json", "docx"]) {
    await timed(`transcript → ${format}`, async () => `${((await render({ meeting, document, format })).length / 1024).toFixed(0)} KiB`);
  }
  const host = { native: (method, args) => h.printToPdf(args) };
  await timed("transcript → pdf (first, with launch)", async () => `${((await render({ meeting, document, format: "pdf", host })).length / 1024).toFixed(0)} KiB`);
  await timed("transcript → pdf", async () => `${((await render({ meeting, document, format: "pdf", host })).length / 1024).toFixed(0)} KiB`);
  // The same PDF printed in one call (as before parts) and in parts: size, time and how often its
  // progress moved.
  console.log("transcript → pdf: one print call against parts joined (progress of the PDF's making)");
  for (const [label, pdfPartChars] of [["one call", Infinity], ["in parts", undefined]]) {
    const stamps = [];
    let calls = 0;
    const counting = { native: (method, args) => { calls += 1; return h.printToPdf(args); } };
    const started = now();
    const bytes = await render({ meeting, document, format: "pdf", host: counting, pdfPartChars,
      onProgress: (share) => stamps.push({ at: now(), type: "pdf", payload: { completed: Math.floor(share * 100) } }) });
    describeGaps(`${label} (${calls} calls, ${(bytes.length / 1024).toFixed(0)} KiB)`, stamps, started, now());
  }
  await h.closePrinter();

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-export-bench-"));
  try {
    const samples = 16000 * 600;
    const track = Array.from({ length: samples }, (_, i) => Math.round(8000 * Math.sin(i / 20)));
    h.writeWav(path.join(dir, "mic.wav"), track);
    h.writeWav(path.join(dir, "system.wav"), track);
    const target = path.join(dir, "mix.wav");
    await timed("wav mix, 2 × 10 min tracks", async () => {
      await writeMeetingWav([{ track: "mic", file: path.join(dir, "mic.wav") }, { track: "system", file: path.join(dir, "system.wav") }], target);
      return `${(fs.statSync(target).size / 1048576).toFixed(1)} MiB`;
    });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  await serviceFigures();
  await h.closePrinter();
})();

// The long meeting through the service, its export.progress events stamped as they arrive.
async function serviceFigures() {
  const dataDir = h.tempDir("murlex-export-bench-data-");
  const out = h.tempDir("murlex-export-bench-out-");
  const samples = 16000 * 60 * 30;
  const tone = Int16Array.from({ length: samples }, (_, i) => Math.round(6000 * Math.sin(i / 9)));
  const segments = meeting.current_segments.map((row, i) => ({ id: `s${i}`, start_ms: row.start_ms, end_ms: row.end_ms, speaker: "spk0", speaker_name: row.speaker_name, text: row.text }));
  h.seedMeetings(dataDir, ["one", "two", "three"].map((id) => h.fullMeeting(id, { title: `Two-hour review ${id}`, segments, tracks: { mic: tone, system: tone } })));
  const host = h.exportHost({ dataDir, out, folder: out });
  try {
    console.log("export through the service: progress of each export (30 min of recording per meeting)");
    const item = (content, format) => ({ content, format, filename_prefix: `[${content}]` });
    const runs = [
      ["transcript → pdf", "meeting.export", { meeting_id: "one", content: "transcript", format: "pdf" }],
      ["recording → wav", "meeting.export", { meeting_id: "one", content: "audio", format: "wav" }],
      ["zip: transcript pdf + recording", "meeting.export-bundle", { meeting_id: "one", mode: "save", items: [item("transcript", "pdf"), item("audio", "wav")] }],
      ["three meetings, recording", "meeting.export-many", { meeting_ids: ["one", "two", "three"], content: "audio", format: "wav" }],
    ];
    for (const [label, channel, payload] of runs) {
      const stamps = stampEvents(host, ["export.progress"]);
      const started = now();
      await host.request(channel, payload);
      describeGaps(label, stamps, started, now());
      for (const name of fs.readdirSync(out)) fs.rmSync(path.join(out, name), { recursive: true, force: true });
    }
  } finally {
    await host.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(out, { recursive: true, force: true });
  }
}
