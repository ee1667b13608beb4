// The notes editor in headless Chromium with a 1 MB note of every block kind: loading it
// (setMarkdown: Markdown rendered into the rich surface), reading it back (getMarkdown: the rich
// surface converted to Markdown), both mode switches, and a replace-all. Prints figures only.
const path = require("node:path");
const { launch } = require(path.resolve(__dirname, "../../frontend-tests/harness/browser"));

const RUNS = Number(process.env.MURLEX_BENCH_RUNS || 7);
const TARGET_BYTES = 1024 * 1024;

const stats = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${pick(0.5).toFixed(1)} ms  (min ${sorted[0].toFixed(1)}, max ${sorted[sorted.length - 1].toFixed(1)})`;
};

const formatTime = (ms) => `${String(Math.floor(ms / 60000)).padStart(2, "0")}:${String(Math.floor(ms / 1000) % 60).padStart(2, "0")}`;

function note() {
  const block = (n) => [
    `## Topic ${n}`, "",
    `Paragraph ${n} with **bold**, *italic*, \`code\` and [a link](https://example.com/${n}). 会议讨论了发布计划和测试安排。`, "",
    `- item ${n}`, `  - nested ${n}`, `  1. ordered ${n}`, "", `- [ ] task ${n}`, "",
    "| Owner | Date | Status |", "| --- | --- | --- |", `| Person ${n} | 2026-01-${String(n % 28 + 1).padStart(2, "0")} | open |`, "",
    `> quoted remark ${n}`, "",
    `> [${formatTime(n * 1000 + 5)}](#murlex-highlight-${n * 1000 + 5}) highlight ${n}`, "",
  ].join("\n");
  const parts = [];
  let size = 0;
  for (let n = 0; size < TARGET_BYTES; n += 1) {
    const text = block(n);
    parts.push(text);
    size += Buffer.byteLength(text) + 1;
  }
  return parts.join("\n").trim();
}

(async () => {
  const browser = await launch();
  try {
    const page = await browser.open({ bridge: false, storage: { "murlex-onboarding-complete": "true", "murlex-language": "en" } });
    await page.waitForFunction(() => typeof createNotesEditor === "function" && typeof appActions === "object");
    const markdown = note();
    const result = await page.evaluate(([text, runs]) => {
      const host = document.createElement("div");
      document.body.append(host);
      const editor = createNotesEditor(host, {});
      const times = { set: [], get: [], toMarkdown: [], toRich: [], replace: [] };
      let same = true;
      // The parts of a load, once: the Markdown renderer alone and the markup parse alone.
      let at0 = performance.now();
      const html = renderMarkdown(text);
      times.render = performance.now() - at0;
      at0 = performance.now();
      const parsed = document.createElement("div");
      parsed.innerHTML = html;
      times.parse = performance.now() - at0;
      for (let run = 0; run < runs; run += 1) {
        let at = performance.now();
        editor.setMarkdown(text);
        host.offsetHeight; // include the layout the surface needs before it can be shown
        times.set.push(performance.now() - at);
        at = performance.now();
        const back = editor.getMarkdown();
        times.get.push(performance.now() - at);
        same = same && back === text;
        at = performance.now();
        editor.setMode("markdown");
        times.toMarkdown.push(performance.now() - at);
        at = performance.now();
        editor.setMode("rich");
        host.offsetHeight;
        times.toRich.push(performance.now() - at);
        at = performance.now();
        editor.replaceAll(run % 2 ? "subject" : "Topic", run % 2 ? "Topic" : "subject");
        times.replace.push(performance.now() - at);
      }
      return { times, same, elements: host.querySelectorAll(".notes-rich *").length };
    }, [markdown, RUNS]);
    console.log(`notes editor, 1 MB note (${Buffer.byteLength(markdown)} bytes, ${markdown.split("\n").length} lines, ${result.elements} elements in the rich surface), ${RUNS} runs`);
    console.log(`  setMarkdown (render + layout):   ${stats(result.times.set)}`);
    console.log(`  getMarkdown (rich -> Markdown):  ${stats(result.times.get)}`);
    console.log(`  switch to Markdown mode:         ${stats(result.times.toMarkdown)}`);
    console.log(`  switch to rich mode (+ layout):  ${stats(result.times.toRich)}`);
    console.log(`  replace all (get, load):         ${stats(result.times.replace)}`);
    console.log(`  of a load: renderMarkdown ${result.times.render.toFixed(1)} ms, markup parse ${result.times.parse.toFixed(1)} ms (once)`);
    console.log(`  round trip identical: ${result.same}`);
  } finally {
    await browser.close();
  }
})().catch((error) => { console.error(error); process.exit(1); });
