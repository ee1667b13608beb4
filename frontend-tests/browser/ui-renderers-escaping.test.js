// Every renderer with hostile meeting, model, speaker and error texts: the markup it returns must
// have exactly the elements and attributes it has for a harmless text, and the hostile text must
// show as text. Then the Markdown subset, the summary panel, the tab bar and the reading area as
// tables of cases in a real DOM.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { pageFrames } = require("../harness/settle");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const ready = (page) => page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");

const HOSTILE = [
  '"><img src=x onerror=alert(1)>',
  "<script>alert(1)</script>",
  "' autofocus onfocus='alert(1)",
  '" onmouseover="alert(1)',
];

test("no renderer turns a hostile text into an element or an attribute", async () => {
  const page = await browser.open({ bridge: false });
  await ready(page);
  const report = await page.evaluate((hostile) => {
    window.__alerted = false;
    window.alert = () => { window.__alerted = true; };
    locale = "en";
    // Elements and attribute names in tree order: equal shapes mean nothing was built from the text.
    const shape = (markup) => {
      const holder = document.createElement("template");
      holder.innerHTML = String(markup);
      return Array.from(holder.content.querySelectorAll("*"))
        .map((node) => `${node.localName}[${node.getAttributeNames().sort().join(",")}]`).join(" ");
    };
    const shows = (markup, text) => {
      const holder = document.createElement("template");
      holder.innerHTML = String(markup);
      const nodes = [holder.content, ...holder.content.querySelectorAll("*")];
      return holder.content.textContent.includes(text)
        || nodes.some((node) => node.getAttributeNames && node.getAttributeNames().some((name) => node.getAttribute(name).includes(text)));
    };
    const markdownOf = (p) => [
      `# ${p}`, "", `Paragraph ${p} with **${p}** and *${p}* and \`${p}\``, "",
      `- item ${p}`, `  - nested ${p}`, "1. first", "", `- [x] task ${p}`, "",
      `| ${p} | b |`, "| --- | --- |", `| c | ${p} |`, "", `> quote ${p}`, "",
      `> [00:05](#murlex-highlight-5000) ${p}`, "", "```", p, "```", "",
      `[link ${p}](javascript:alert(1))`, `![${p}](https://e.x/i.png)`, `[0:05–1:02:03] and 〔${p}〕`,
    ].join("\n");
    const speaker = (p) => ({ id: p, name: p, overlapNames: [p, "spk-2"], segmentId: p });
    const row = (p, extra = {}) => ({
      time: p, startSeconds: 1, endSeconds: 2, speaker: speaker(p), text: p, translation: p, segmentId: p,
      replacementHighlight: p, backlinks: "", ...extra,
    });
    const detailOf = (p, extra = {}) => ({
      ...uiData.detail, refinedModelOptions: [{ value: p, label: p, badge: p }], refinedModelId: p, language: p,
      numSpeakers: p, translationTarget: p, transcriptSearch: p, refinedModelAppliedName: p, hasRefined: true,
      hasOriginalTranscript: true, transcriptVersion: "refined", transcriptSpeaker: p, transcriptEditable: true,
      refinedTranscript: [row(p)], transcript: [row(p)], originalTranscript: [row(p)],
      summary: { markdown: markdownOf(p), progress: { stage: p, preview: [p] } }, ...extra,
    });
    const cases = {
      escapeHtml: (p) => escapeHtml(p),
      safeHtml: (p) => safeHtml`<p title="${p}" data-x='${p}'>${p}${[p, null, false]}</p>`,
      renderTaskProgressLabel: (p) => renderTaskProgressLabel(p, 40),
      renderSpeakerAvatar: (p) => renderSpeakerAvatar({ id: p, name: p }, new Map()),
      speakerMenuTrigger: (p) => speakerMenuTrigger({ id: p, name: p }, new Map(), p),
      "speakerMenuTrigger without id": (p) => speakerMenuTrigger({ name: p }, null, "x"),
      renderCorrectedTranscript: (p) => renderCorrectedTranscript(`${p} word ${p}`, "word"),
      "renderCorrectedTranscript hostile word": (p) => renderCorrectedTranscript(`a ${p} b`, p),
      "renderTranscriptSegment saved": (p) => renderTranscriptSegment(row(p, { userEdited: true })),
      "renderTranscriptSegment editing": (p) => renderTranscriptSegment(row(p, { textEditable: true, textModified: true, textError: p })),
      "renderTranscriptSegment stale": (p) => renderTranscriptSegment(row(p, { translationStale: true })),
      "renderTranscriptSegment live": (p) => renderTranscriptSegment(row(p, { live: true, segmentId: undefined, palette: new Map() })),
      "renderTranscriptSegment live no speaker": (p) => renderTranscriptSegment(row(p, { live: true, showSpeaker: false, palette: new Map() })),
      renderNavigationMeeting: (p) => renderNavigationMeeting({ id: p, title: p, meta: p, tags: ["手机录音"], statusCode: "recording", status: { tone: "processing", label: p } }, 0),
      "renderNavigationMeeting deleted": (p) => renderNavigationMeeting({ id: p, title: p, deleted: true, status: { label: p } }, 3),
      "renderNavigationMeeting rename failed": (p) => renderNavigationMeeting({ id: p, title: p }, 1, { rename: { title: p, saving: false, error: p } }),
      renderSaveState: (p) => renderSaveState(p),
      renderMarkdown: (p) => renderMarkdown(markdownOf(p)),
      "renderMarkdown with sources": (p) => renderMarkdown(markdownOf(p), new Map([[`- item ${p}`, "<sup class=cite>1</sup>"]])),
      renderSummaryDocument: (p) => renderSummaryDocument(`intro ${p}\n${markdownOf(p)}`, {}),
      renderSummaryProgressBody: (p) => renderSummaryProgressBody({ stage: p, preview: [p, p] }),
      "renderMeetingSummary summary": (p) => renderMeetingSummary({ markdown: markdownOf(p), language: p, participants: [speaker(p), speaker(`${p}2`), { name: p }, { id: "x", name: p }], palette: new Map(), generating: true, progress: { stage: p, preview: [p] } }),
      "renderMeetingSummary editing": (p) => renderMeetingSummary({ markdown: p, language: p, editing: true }),
      "renderMeetingSummary waiting": (p) => renderMeetingSummary({ markdown: "", language: p, waitingModels: true, participants: [speaker(p)] }),
      "renderMeetingSummary empty": (p) => renderMeetingSummary({ markdown: "", language: p }),
      renderRefineModelRow: (p) => renderRefineModelRow(detailOf(p)),
      renderRefineStatus: (p) => renderRefineStatus(detailOf(p, { hasRefined: false })),
      "renderRefineStatus busy": (p) => renderRefineStatus(detailOf(p, { refinementBusy: true })),
      renderTranscriptSpeakerFilter: (p) => renderTranscriptSpeakerFilter(detailOf(p)),
      "renderDetailTabbar summary": (p) => renderDetailTabbar(detailOf(p), "summary"),
      "renderDetailTabbar summary generating": (p) => renderDetailTabbar(detailOf(p, { summary: { markdown: "", generating: true, blocked: true, progress: { stage: p } } }), "summary"),
      "renderDetailTabbar notes": (p) => renderDetailTabbar(detailOf(p, { notesEditing: true, notesSaveState: p }), "notes"),
      "renderDetailTabbar transcript": (p) => renderDetailTabbar(detailOf(p), "transcript"),
      "renderDetailTabbar transcript editing": (p) => renderDetailTabbar(detailOf(p, { transcriptEditing: true, transcriptSaveState: p }), p),
    };
    // Renderers whose hostile inputs only pick a state (or feed an editor drawn later) show no text.
    const silent = new Set(["renderSpeakerAvatar", "renderSaveState", "renderRefineStatus busy", "renderMeetingSummary editing",
      "renderMeetingSummary empty", "renderDetailTabbar summary", "renderDetailTabbar summary generating", "renderDetailTabbar notes",
      "renderDetailTabbar transcript editing"]);
    const problems = [];
    let checked = 0;
    for (const [name, render] of Object.entries(cases)) {
      const baseline = shape(render("plain 1"));
      for (const p of hostile) {
        const markup = render(p);
        checked += 1;
        if (typeof String(markup) !== "string") problems.push(`${name}: not text`);
        if (shape(markup) !== baseline) problems.push(`${name} ${JSON.stringify(p)}: shape differs\n  ${baseline}\n  ${shape(markup)}`);
        if (!silent.has(name) && !shows(markup, p)) problems.push(`${name} ${JSON.stringify(p)}: text not shown`);
      }
    }
    // Texts, not markup: the plain results carry the hostile text unchanged.
    const texts = [formatSpeakerName(hostile[0]), summaryProgressText({ stage: hostile[0] }), refineAppliedModelSuffix({ hasRefined: true, refinedModelAppliedName: hostile[0] })];
    return { problems, checked, cases: Object.keys(cases).length, texts, icon: shape(interfaceIcon(hostile[0])) === shape(interfaceIcon("document")) };
  }, HOSTILE);
  assert.deepEqual(report.problems, []);
  assert.equal(report.cases, 34);
  assert.equal(report.checked, report.cases * HOSTILE.length);
  assert.deepEqual(report.texts, [HOSTILE[0], "Generating meeting notes", ` · ${HOSTILE[0]}`]);
  assert.equal(report.icon, true, "an unknown icon name gives the document icon, never its own text");

  // The whole reading area and the first paint with hostile data, in the live document.
  const live = await page.evaluate((p) => {
    currentMeetingDetail = { id: p, title: p };
    const rowOf = (id) => ({ time: p, startSeconds: 1, endSeconds: 2, speaker: { id: `spk-${id}`, name: p }, text: p, translation: p, segmentId: `${p}${id}` });
    Object.assign(uiData.detail, {
      notes: `# ${p}\n${p}`, summary: { markdown: `## ${p}\n- ${p}`, claims: [] }, transcript: [rowOf(1), rowOf(2)],
      hasRefined: false, transcriptVersion: "original", originalTranscript: [rowOf(1)], hasOriginalTranscript: true,
      refinedModelAppliedName: p, transcriptSearch: p,
    });
    for (const tab of ["summary", "notes", "transcript"]) {
      detailActiveTab = tab;
      renderMeetingDetail();
    }
    uiData.detail.transcriptEditing = true;
    uiData.detail.transcriptEditEntries = [rowOf(3)];
    uiData.detail.transcriptErrors = { [`${p}3`]: p };
    renderMeetingDetail();
    uiData.meetings = [{ id: p, title: p, meta: p, status: { label: p } }];
    renderStaticViews();
    const drawn = [".detail-reading", "#detail-view .detail-summary", ".meeting-list", ".live-transcript", ".settings-cards"]
      .map((selector) => document.querySelector(selector));
    return {
      injected: drawn.reduce((sum, region) => sum + region.querySelectorAll("img, script, [onerror], [onfocus], [onmouseover], [autofocus]").length, 0),
      shown: document.querySelector(".detail-reading").textContent.includes(p),
      field: document.querySelector(".segment-text-field").value,
      title: document.querySelector(".meeting-row-title").textContent,
    };
  }, HOSTILE[0]);
  // Frames pass: anything that could load or run from the drawn text has had its turn.
  await pageFrames(page, 3);
  assert.deepEqual(live, { injected: 0, shown: true, field: HOSTILE[0], title: HOSTILE[0] });
  assert.equal(await page.evaluate(() => window.__alerted), false);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("Markdown subset and summary time references", async () => {
  const page = await browser.open({ bridge: false });
  await ready(page);
  const results = await page.evaluate(() => {
    locale = "en";
    const dom = (markup) => {
      const holder = document.createElement("div");
      holder.innerHTML = markup;
      return holder;
    };
    const cases = [
      ["heading", "## Title", (d) => d.querySelector("h2")?.textContent],
      ["seven hashes is a paragraph", "####### x", (d) => d.querySelector("p")?.textContent],
      ["nested list", "- a\n  - b\n- c", (d) => d.querySelector("ul > li > ul > li")?.textContent + "|" + d.querySelectorAll(":scope > ul > li").length],
      ["ordered list then bullet ends it", "1. a\n2. b\n- c", (d) => `${d.querySelectorAll("ol > li").length}|${d.querySelectorAll(":scope > ul > li").length}`],
      ["task list", "- [x] done\n- [ ] open", (d) => Array.from(d.querySelectorAll(".task-list input")).map((box) => `${box.checked}/${box.disabled}`).join(",")],
      ["table drops separator rows", "| a | b |\n|:---:|---|\n| c | d |", (d) => `${d.querySelectorAll("th").length}|${d.querySelectorAll("tbody td").length}`],
      ["rule", "---", (d) => d.querySelectorAll("hr").length],
      ["quote lines joined by breaks", "> a\n> b", (d) => d.querySelector("blockquote")?.innerHTML],
      ["fenced code keeps markup as text", "```js\n<b>x</b>\n```\nafter", (d) => `${d.querySelector("pre code")?.textContent}|${d.querySelector("p")?.textContent}`],
      ["unclosed fence runs to the end", "~~~\na\nb", (d) => d.querySelector("pre code")?.textContent],
      ["timed highlight", "> [01:05](#murlex-highlight-65000) said it", (d) => `${d.querySelector(".note-highlight")?.dataset.highlightMs}|${d.querySelector(".note-highlight-seek")?.textContent}`],
      ["highlight with an unsafe time is a quote", "> [x](#murlex-highlight-99999999999999999999) t", (d) => `${d.querySelectorAll(".note-highlight").length}|${d.querySelectorAll("blockquote").length}`],
      ["inline markup", "**b** *i* `c` [l](https://e.x)", (d) => `${d.querySelector("strong")?.textContent}${d.querySelector("em")?.textContent}${d.querySelector("code")?.textContent}|${d.querySelector("a")?.getAttribute("href")}|${d.querySelector("a")?.rel}|${d.querySelector("a")?.target}`],
      ["script address becomes #", "[x](javascript:alert(1)) ![i](vbscript:x)", (d) => `${d.querySelector("a").getAttribute("href")}|${d.querySelector("img").getAttribute("src")}`],
      ["mailto and data images pass", "[m](mailto:a@b.c) ![d](data:image/png;base64,AA==)", (d) => `${d.querySelector("a").getAttribute("href")}|${d.querySelector("img").getAttribute("src")}`],
      ["note image display form is stored form off Windows", `![n](http://murlex-note.localhost/${"a".repeat(36)}/${"b".repeat(36)}.png)`, (d) => d.querySelector("img").getAttribute("src")],
      ["paragraph lines joined", "one\ntwo\n# h", (d) => d.querySelector("p")?.textContent],
      ["times are plain text outside summaries", "[1:05]", (d) => `${d.querySelectorAll("button").length}|${d.textContent}`],
    ];
    const out = {};
    for (const [name, markdown, read] of cases) out[name] = read(dom(renderMarkdown(markdown)));
    const summary = (markdown) => dom(renderMarkdown(markdown, {}));
    const seconds = (d) => Array.from(d.querySelectorAll("button.summary-time")).map((b) => Number(b.dataset.seekSeconds));
    out["75 seconds stays text"] = seconds(summary("[0:75]")).length;
    out["hour and minute form joined by an en dash"] = seconds(summary("see [1:02:03–4:05]"));
    out["full-width brackets and commas"] = seconds(summary("〔0:05，0:10〕"));
    out["hour form with 60 minutes stays text"] = seconds(summary("[1:60:00]")).length;
    out["no times inside link text"] = seconds(summary("[[0:05]](https://e.x)")).length;
    out["play tooltip"] = summary("[0:05]").querySelector("button.summary-time")?.dataset.tooltip;
    const cited = dom(renderMarkdown("- point\n\npara", new Map([["- point", "<sup class=\"cite\">1</sup>"], ["para", "<sup class=\"cite\">2</sup>"]])));
    out.citations = Array.from(cited.querySelectorAll("sup.cite")).map((node) => node.parentElement.localName + node.textContent).join(",");
    const doc = dom(renderSummaryDocument("Sure! Here you go.\n# Notes\n- a\n## Next\ntext", {}));
    out.sections = Array.from(doc.querySelectorAll(".summary-section")).map((s) => `${s.dataset.summarySection}:${s.tabIndex}:${s.querySelector(".summary-section-title").textContent}`);
    out.prose = doc.textContent.includes("Sure!");
    out.untitled = dom(renderSummaryDocument("just a line")).querySelector(".summary-section-title").textContent;
    return out;
  });
  assert.deepEqual(results, {
    heading: "Title",
    "seven hashes is a paragraph": "####### x",
    "nested list": "b|2",
    "ordered list then bullet ends it": "2|1",
    "task list": "true/true,false/true",
    "table drops separator rows": "2|2",
    rule: 1,
    "quote lines joined by breaks": "a<br>b",
    "fenced code keeps markup as text": "<b>x</b>|after",
    "unclosed fence runs to the end": "a\nb",
    "timed highlight": "65000|01:05",
    "highlight with an unsafe time is a quote": "0|1",
    "inline markup": "bic|https://e.x|noopener noreferrer|_blank",
    "script address becomes #": "#|#",
    "mailto and data images pass": "mailto:a@b.c|data:image/png;base64,AA==",
    "note image display form is stored form off Windows": `murlex-note://${"a".repeat(36)}/${"b".repeat(36)}.png`,
    "paragraph lines joined": "one two",
    "times are plain text outside summaries": "0|[1:05]",
    "75 seconds stays text": 0,
    "hour and minute form joined by an en dash": [3723, 245],
    "full-width brackets and commas": [5, 10],
    "hour form with 60 minutes stays text": 0,
    "no times inside link text": 0,
    "play tooltip": "Play",
    citations: "li1,p2",
    sections: ["0:0:Notes", "1:0:Next"],
    prose: false,
    untitled: "Meeting notes",
  });
  await page.close();
});

test("summary panel states and the tab bar", async () => {
  const page = await browser.open({ bridge: false });
  await ready(page);
  const results = await page.evaluate(() => {
    locale = "en";
    const dom = (markup) => {
      const holder = document.createElement("div");
      holder.innerHTML = markup;
      return holder;
    };
    const words = (d) => Array.from(d.querySelectorAll("h3, p, button, .summary-section-title")).map((node) => node.textContent.trim()).filter(Boolean);
    const panel = {
      empty: words(dom(renderMeetingSummary({ markdown: "" }))),
      blocked: words(dom(renderMeetingSummary({ markdown: "", blocked: true }))),
      waiting: words(dom(renderMeetingSummary({ markdown: "", waitingModels: true }))),
      generatingWithoutText: words(dom(renderMeetingSummary({ markdown: "", generating: true, progress: { stage: "summary.extracting", preview: ["p1"] } }))),
      summary: words(dom(renderMeetingSummary({ markdown: "# A\nx" }))),
      editingRtl: dom(renderMeetingSummary({ markdown: "x", editing: true, language: "ar" })).querySelector("[data-inline-summary-editor]")?.getAttribute("dir"),
    };
    const people = dom(renderMeetingSummary({ markdown: "x", palette: new Map(), participants: ["spk-1", "spk-2", "spk-3", "spk-4", "spk-5"].map((id) => ({ id, name: id })) }));
    panel.participants = [people.querySelector(".participants-label").textContent, people.querySelectorAll(".participants-avatars .speaker-avatar").length,
      people.querySelector(".participants-more").textContent, people.querySelectorAll(".participants-popover [data-speaker-menu]").length];

    const base = { ...uiData.detail, summary: { markdown: "# A" }, summarySaveState: "saved", notesSaveState: "saved" };
    const bar = (detail, tab) => {
      const d = dom(renderDetailTabbar({ ...base, ...detail }, tab));
      return {
        selected: Array.from(d.querySelectorAll("[role=tab]")).map((tabButton) => `${tabButton.textContent}:${tabButton.getAttribute("aria-selected")}:${tabButton.tabIndex}`).join(","),
        actions: Array.from(d.querySelectorAll(".detail-tab-actions > *")).map((node) => `${node.textContent.trim()}${node.disabled ? "(disabled)" : ""}`),
        generateTitle: d.querySelector("[data-summary-generate]")?.getAttribute("title") || "",
        context: Array.from(d.querySelectorAll(".detail-versions button")).map((node) => `${node.textContent}${node.disabled ? "(disabled)" : ""}`),
      };
    };
    return {
      panel,
      summaryTab: bar({}, "summary"),
      summaryEmpty: bar({ summary: { markdown: "" } }, "summary"),
      summaryGenerating: bar({ summary: { markdown: "", generating: true, progress: { stage: "summary.extracting", parts_done: 1, parts_total: 3 } } }, "summary"),
      summaryBlocked: bar({ summary: { markdown: "", blocked: true } }, "summary"),
      summaryEditingFailed: bar({ summaryEditing: true, summarySaveState: "failed" }, "summary"),
      notesSaving: bar({ notesEditing: true, notesSaveState: "saving" }, "notes"),
      transcriptRefined: bar({ hasRefined: true, refinedModelAppliedName: "Model X", transcriptVersion: "refined", hasOriginalTranscript: false, refinedMode: "timestamps", transcriptEditable: true }, "transcript"),
      transcriptFullText: bar({ hasRefined: true, refinedModelAppliedName: "Model X", transcriptVersion: "refined", refinedMode: "fulltext", transcriptEditable: true }, "transcript"),
      transcriptRefining: bar({ refineState: "refining", transcriptEditable: true, hasOriginalTranscript: true }, "transcript"),
      transcriptEditing: bar({ transcriptEditing: true, transcriptSaveState: "saved", transcriptDraft: {} }, "transcript"),
      entries: [
        detailTranscriptEntries({ transcriptEditing: true, transcriptEditEntries: ["edit"], refinedTranscript: ["r"], transcript: ["c"] }),
        detailTranscriptEntries({ hasRefined: true, transcriptVersion: "refined", refinedTranscript: ["r"], originalTranscript: ["o"], transcript: ["c"] }),
        detailTranscriptEntries({ hasRefined: true, transcriptVersion: "refined", refinedTranscript: [], originalTranscript: ["o"], transcript: ["c"] }),
        detailTranscriptEntries({ hasRefined: true, transcriptVersion: "original", refinedTranscript: ["r"], originalTranscript: ["o"], transcript: ["c"] }),
      ],
      refineRunning: dom(renderRefineStatus({ ...base, refinementBusy: true })).textContent.includes("Wait for background tasks to finish before continuing."),
      refining: renderRefineStatus({ ...base, refineState: "refining" }),
      translateItems: dom(renderRefineStatus({ ...base, translationPending: true })).querySelectorAll("[data-detail-translate]:disabled").length,
      participantsField: (() => {
        const field = dom(renderRefineStatus({ ...base, numSpeakers: 3 })).querySelector("input[name=refine-speakers]");
        return [field.min, field.step, field.placeholder, field.value];
      })(),
    };
  });
  assert.deepEqual(results.panel, {
    empty: ["No meeting summary yet", "Generate summary"],
    blocked: ["No meeting summary yet"],
    waiting: ["Recording saved", "The summary is waiting for its model and will resume when it is ready.", "Model library", "Transcript"],
    generatingWithoutText: ["Preliminary points"],
    summary: ["A", "x"],
    editingRtl: "rtl",
    participants: ["Participants (5)", 3, "+2", 5],
  });
  assert.deepEqual(results.summaryTab.actions, ["Find and replace", "Saved", "Edit", "Copy", "Regenerate"]);
  assert.equal(results.summaryTab.selected, "Meeting notes:true:0,Notes:false:-1,Transcript:false:-1");
  assert.deepEqual(results.summaryEmpty.actions, ["Find and replace", "Edit(disabled)"]);
  assert.deepEqual(results.summaryGenerating.actions, ["Find and replace", "Edit(disabled)", "Extracting key points · 1/3(disabled)"]);
  assert.deepEqual(results.summaryBlocked.actions, ["Find and replace", "Edit(disabled)", "Generate summary(disabled)"]);
  assert.equal(results.summaryBlocked.generateTitle, "Live meeting in progress. Finish it before generating the meeting notes.");
  assert.deepEqual(results.summaryEditingFailed.actions, ["!Save failed; changes retained", "Cancel", "Retry"]);
  assert.deepEqual(results.notesSaving.actions, ["Saving…", "Cancel(disabled)", "Save(disabled)"]);
  assert.deepEqual(results.transcriptRefined.actions, ["Find and replace", "Refined · Model X", "Edit"]);
  assert.deepEqual(results.transcriptRefined.context, ["Refine", "Original(disabled)"]);
  assert.deepEqual(results.transcriptFullText.actions, ["Refined · Model X"]);
  assert.deepEqual(results.transcriptRefining.actions, ["Refining"]);
  assert.deepEqual(results.transcriptRefining.context, ["Original"]);
  assert.deepEqual(results.transcriptEditing.actions, ["Unchanged", "Cancel", "Save"]);
  assert.deepEqual(results.entries, [["edit"], ["r"], ["c"], ["o"]]);
  assert.equal(results.refineRunning, true);
  assert.equal(results.refining, "");
  assert.equal(results.translateItems, 8);
  assert.deepEqual(results.participantsField, ["1", "1", "Leave blank for auto-detection", "3"]);
  await page.close();
});

test("reading area: palette, participants, speaker filter, full text and the library row", async () => {
  const page = await browser.open({ bridge: false });
  await ready(page);
  const results = await page.evaluate(() => {
    locale = "en";
    const rowOf = (id, speakerId, name, start) => ({ time: formatMeetingTime(start * 1000), startSeconds: start, endSeconds: start + 2, speaker: { id: speakerId, name }, text: `text ${id}`, segmentId: id });
    currentMeetingDetail = { id: "m1", title: "M" };
    resetLiveSpeakerPalette("m1", [{ id: "spk-2" }, { id: "spk-1" }]);
    const expectedColours = [liveSpeakerPalette.get("spk-2"), liveSpeakerPalette.get("spk-1")];
    Object.assign(uiData.detail, {
      transcript: [rowOf("a", "spk-1", "Ann", 1), rowOf("b", "spk-2", "Bo", 4), rowOf("c", "spk-1", "Ann", 8)],
      hasRefined: false, transcriptVersion: "refined", originalTranscript: [], summary: { markdown: "" }, transcriptSpeaker: "spk-9",
    });
    detailActiveTab = "transcript";
    renderMeetingDetail();
    const read = () => ({
      rows: Array.from(document.querySelectorAll(".detail-transcript-panel .transcript-segment")).map((node) => node.dataset.segmentId),
      colours: Array.from(document.querySelectorAll(".detail-transcript-panel .speaker-avatar")).map((node) => node.dataset.speakerColor),
    });
    const unfiltered = { ...read(), filterCleared: uiData.detail.transcriptSpeaker };
    uiData.detail.transcriptSpeaker = "spk-2";
    renderMeetingDetail();
    const filtered = { ...read(), chip: document.querySelector(".speaker-filter-chip")?.textContent, clear: document.querySelector("[data-clear-speaker-filter]")?.getAttribute("aria-label") };
    Object.assign(uiData.detail, { transcriptSpeaker: "", hasRefined: true, refinedMode: "fulltext", transcriptVersion: "refined", refinedTranscript: [rowOf("r1", "spk-1", "Ann", 0)] });
    renderMeetingDetail();
    const fullText = {
      heading: document.querySelector(".fulltext-transcript h3")?.textContent,
      paragraph: document.querySelector(".fulltext-paragraph")?.textContent,
      rows: document.querySelectorAll(".detail-transcript-panel .transcript-segment").length,
    };
    detailActiveTab = "summary";
    Object.assign(uiData.detail, { summary: { markdown: "# A\n- one" }, notes: "" });
    renderMeetingDetail();
    const summary = {
      placed: Boolean(document.querySelector(".detail-summary-document .detail-summary-body .summary-section")),
      sideHidden: document.querySelector("#detail-view .detail-summary").hidden,
      summaryShown: !document.getElementById("detail-panel-summary").hidden,
      transcriptHidden: document.getElementById("detail-panel-transcript").hidden,
      notesEmpty: document.querySelector(".detail-notes-panel .empty-state")?.textContent,
    };
    const plain = document.createElement("div");
    plain.innerHTML = '<div class="summary-document"><h1>T</h1><p>x</p><h2>A</h2><p>a</p><h2>B</h2><p>b</p><h1>End</h1><p>tail</p></div>';
    document.body.append(plain);
    syncDetailSummaryPanel(plain);
    const sectioned = Array.from(plain.querySelectorAll(".summary-section")).map((s) => s.textContent);
    const library = (item, index, options) => {
      const holder = document.createElement("div");
      holder.innerHTML = renderNavigationMeeting(item, index, options);
      const node = holder.firstElementChild;
      return {
        key: node.dataset.selectionKey, draggable: node.getAttribute("draggable"), label: node.getAttribute("aria-label"),
        dot: node.querySelector(".meeting-signal-dot")?.className || "", menu: Array.from(node.querySelectorAll("[data-meeting-action]")).map((item) => item.textContent),
        rename: node.querySelector(".meeting-rename-status")?.textContent ?? null, disabled: node.querySelectorAll("form :disabled").length,
      };
    };
    const heights = ["", "one line", "1\n2\n3\n4\n5\n6\n7\n8"].map((text) => {
      const field = document.createElement("textarea");
      field.rows = 1;
      field.style.cssText = "width: 200px; font: 14px/20px sans-serif; padding: 0; border: 0; box-sizing: content-box";
      field.value = text;
      document.body.append(field);
      field.style.height = "auto";
      const expected = Math.max(40, field.scrollHeight + 2);
      field.style.height = "5px";
      resizeTranscriptField(field);
      const height = parseFloat(field.style.height);
      field.remove();
      return height === expected ? (height === 40 ? "floor" : "content") : `${height} != ${expected}`;
    });
    return {
      heights,
      expectedColours: expectedColours.map(String), unfiltered, filtered, fullText, summary, sectioned,
      rows: [
        library({ id: "m1", title: "Weekly", tags: ["手机录音", "手机麦克风"], statusCode: "recording", status: { tone: "processing", label: "Recording" } }, 0),
        library({ title: "No id", status: { tone: "complete", label: "Complete" } }, 4),
        library({ id: "m2", title: "Gone", deleted: true }, 2),
        library({ id: "m3", title: "T" }, 1, { rename: { title: "New", saving: true } }),
        library({ id: "m3", title: "T" }, 1, { rename: { title: "New", error: "disk full" } }),
      ],
    };
  });
  assert.deepEqual(results.unfiltered, { rows: ["a", "b", "c"], colours: [results.expectedColours[1], results.expectedColours[0], results.expectedColours[1]], filterCleared: "" });
  assert.deepEqual(results.filtered, { rows: ["b"], colours: [results.expectedColours[0]], chip: "Bo", clear: "Clear speaker filter" });
  assert.deepEqual(results.fullText, { heading: "Full refined transcript", paragraph: "Ann：text r1", rows: 0 });
  assert.deepEqual(results.summary, { placed: true, sideHidden: true, summaryShown: true, transcriptHidden: true, notesEmpty: "No notes were taken during the meeting." });
  assert.deepEqual(results.sectioned, ["Aa", "Bb"]);
  assert.deepEqual(results.heights, ["floor", "floor", "content"]);
  const [phone, noId, deleted, saving, failed] = results.rows;
  assert.deepEqual(phone, { key: "m1", draggable: "true", label: "Weekly · Phone microphone · Recording", dot: "meeting-signal-dot is-recording",
    menu: ["Rename", "Move to workspace", "Open in folder", "Export"], rename: null, disabled: 0 });
  assert.equal(noId.key, "4");
  assert.equal(noId.draggable, null);
  assert.deepEqual(noId.menu, ["Rename", "Move to workspace", "Open in folder", "Export", "Delete"]);
  assert.deepEqual(deleted.menu, ["Restore", "Delete permanently"]);
  assert.equal(deleted.draggable, null);
  assert.deepEqual([saving.rename, saving.disabled, saving.draggable], ["Saving…", 3, null]);
  assert.deepEqual([failed.rename, failed.disabled], ["Rename failed; your changes are preserved · disk full", 0]);
  assert.deepEqual(await page.evaluate(() => window.__errors || []), []);
  await page.close();
});
