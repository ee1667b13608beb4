// A two-hour Chinese meeting (transcript of 2,400 segments, meeting notes, own notes) and a
// two-line one, exported to PDF through the host's own print method (its services harness under a
// private X server). Beside each export: the same page in one print call (a long page is otherwise
// printed in parts and joined), and the page printed in a face that the print path
// subsets by itself (Noto Sans CJK, drawn as glyph procedures without copyable text), the floor
// for size and time. Prints figures; never fails on time.
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { render } = require("../../control/src/export/formats");
const h = require("../../control/tests/export-helpers");

const harness = process.env.MURLEX_SERVICES_HARNESS;
if (!harness || !fs.existsSync(harness)) {
  console.log("export PDF (Chinese): skipped, MURLEX_SERVICES_HARNESS (the host's print method) is not built here");
  process.exit(0);
}

const LINES = [
  "我们先回顾一下上个季度的销售数据，华东区增长了百分之十二。",
  "下一步需要确认供应商的交付时间，并在周五之前更新项目计划。",
  "市场部建议把发布会推迟两周，以便准备更完整的产品演示。",
  "财务提醒各部门注意预算执行情况，第三季度的差旅费用已经超支。",
];
const SEGMENTS = 2400;
const rows = Array.from({ length: SEGMENTS }, (_, i) => ({
  start_ms: i * 3000, end_ms: i * 3000 + 2800, speaker: `发言人 ${(i % 4) + 1}`, text: `${LINES[i % LINES.length]}（第 ${i + 1} 段）`,
}));
const summary = ["# 两小时季度评审", "", "## 决议", "", ...Array.from({ length: 60 }, (_, i) => `- ${LINES[i % LINES.length]} 负责人：张${i % 7}`),
  "", "## 待办", "", "| 负责人 | 事项 | 截止 |", "|---|---|---|", ...Array.from({ length: 30 }, (_, i) => `| 李${i % 5} | ${LINES[i % LINES.length].slice(0, 14)} | 第 ${i + 1} 周 |`)].join("\n");
const notes = ["# 我的笔记", "", ...Array.from({ length: 80 }, (_, i) => `- ${LINES[(i + 1) % LINES.length]}`)].join("\n");

const cases = [
  ["two lines", { title: "两行会议" }, { kind: "transcript", rows: rows.slice(0, 2) }],
  ["2 h transcript", { title: "两小时季度评审" }, { kind: "transcript", rows }],
  ["meeting notes", { title: "两小时季度评审" }, { kind: "markdown", markdown: summary }],
  ["my notes", { title: "两小时季度评审" }, { kind: "markdown", markdown: notes }],
];

// The floor page: the export's page with its embedded faces taken out and a face the print path
// subsets itself named instead.
function floorPage(html) {
  return html.replace(/@font-face \{[^}]*\}\n?/g, "").replace(/font-family: [^;]+;/g, 'font-family: "Noto Sans CJK SC", sans-serif;');
}

const kib = (bytes) => `${(bytes / 1024).toFixed(0)} KiB`.padStart(10);
const ms = (started) => Number(process.hrtime.bigint() - started) / 1e6;

(async () => {
  const printer = new h.HostPrinter(harness);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-pdf-bench-"));
  try {
    // Warm the print path once so that neither column pays for its start.
    await render({ meeting: { title: "warm" }, document: { kind: "transcript", rows: rows.slice(0, 1) }, format: "pdf", host: { native: (m, args) => printer.print(args) } });
    console.log("export PDF (Chinese) through the host's print method   export (in parts when long): size, time, calls"
      + "   one print call: size, time   floor (Noto CJK, subset by the print path): size, time");
    for (const [label, meeting, document] of cases) {
      let calls = 0;
      const host = { native: async (method, args) => { calls += 1; return printer.print(args); } };
      const started = process.hrtime.bigint();
      const bytes = await render({ meeting, document, format: "pdf", host });
      const exportMs = ms(started);
      // The same page in one print call, as it was before long pages went in parts.
      let page = null;
      const whole = { native: async (method, args) => { page = fs.readFileSync(args.path, "utf8"); return printer.print(args); } };
      const oneStarted = process.hrtime.bigint();
      const one = await render({ meeting, document, format: "pdf", host: whole, pdfPartChars: Infinity });
      const oneMs = ms(oneStarted);
      const floorFile = path.join(dir, "floor.html");
      fs.writeFileSync(floorFile, floorPage(page));
      const floorStarted = process.hrtime.bigint();
      const floor = Buffer.from(await printer.print({ path: floorFile }), "base64");
      const floorMs = ms(floorStarted);
      const text = (document.kind === "transcript" ? document.rows.map((row) => row.text).join("") : document.markdown).length;
      console.log(`${label.padEnd(16)} ${String(text).padStart(7)} chars   export ${kib(bytes.length)} ${exportMs.toFixed(0).padStart(7)} ms ${String(calls).padStart(3)} calls`
        + `   one call ${kib(one.length)} ${oneMs.toFixed(0).padStart(7)} ms   floor ${kib(floor.length)} ${floorMs.toFixed(0).padStart(7)} ms`);
    }
  } finally {
    await printer.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((error) => { console.error(error); process.exit(1); });
