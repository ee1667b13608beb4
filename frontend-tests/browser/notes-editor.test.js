// The notes editor in Chromium: Markdown round trips through the rich surface (a table of cases),
// highlights, appending, tables, find and replace, links, images through the bridge, modes and
// keys, and what a pasted page may bring in.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { pageFrames } = require("../harness/settle");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MEETING = "0b7a3f52-59c1-4d59-9a7e-3c7d2b8e1f00";
const IMAGE = `murlex-note://${MEETING}/7f0c2d11-8a3e-4b6f-9d21-5e4c3b2a1f99.png`;

const ready = (page) => page.waitForFunction(() => typeof appActions === "object" && typeof createNotesEditor === "function");
const open = (options = {}) => browser.open({ ...options, storage: { "murlex-language": "en", "murlex-onboarding-complete": "true" } });

// Mounts an editor in the detail view; inputs are recorded in window.__inputs.
async function mount(page, { highlightTime = null, meetingId = MEETING } = {}) {
  await page.evaluate(([time, id]) => {
    locale = "en";
    const host = document.createElement("div");
    host.id = "notes-test-host";
    const view = document.getElementById("detail-view");
    view.append(host);
    for (const other of document.querySelectorAll(".view")) other.classList.toggle("active", other === view);
    window.__inputs = [];
    window.__editor = createNotesEditor(host, {
      getMeetingId: () => id,
      getHighlightTime: time === null ? undefined : () => time,
      onInput: (info) => window.__inputs.push(info ? JSON.parse(JSON.stringify({ programmatic: info.programmatic, block: info.block ? info.block.tagName : undefined })) : null),
    });
  }, [highlightTime, meetingId]);
}

test("Markdown survives the rich surface: each case comes back as written", async () => {
  const page = await open({ bridge: false });
  await ready(page);
  await mount(page);
  const cases = [
    ["headings", "# One\n\n## Two\n\n### Three\n\n###### Six"],
    ["paragraph with inline marks", "Plain **bold** and *italic* and `code` and [a link](https://example.com/a?b=1)"],
    ["nested lists", "- top\n  - nested\n    - deeper\n  1. ordered inside\n  2. second\n- back"],
    ["ordered list", "1. first\n2. second\n3. third"],
    ["quote of two lines", "> first line\n> second line"],
    ["table", "| Name | Value |\n| --- | --- |\n| a | 1 |\n| b | **2** |"],
    ["image in stored form", `![](${IMAGE})`],
    ["image with alt text", "![diagram](https://example.com/d.png)"],
    ["timed highlight", "> [01:05](#murlex-highlight-65000) the decision was made"],
    ["task list", "- [ ] open item\n- [x] done item"],
    ["rule between paragraphs", "above\n\n---\n\nbelow"],
    ["fenced code", "```\nconst a = 1;\n  indented *not emphasis*\n```"],
    ["Chinese text", "# 会议结论\n\n- 下周发布\n- 张三负责测试"],
    ["mixed document", "# Plan\n\nIntro text\n\n- a\n  - b\n\n> note\n\n| x | y |\n| --- | --- |\n| 1 | 2 |\n\n> [00:03](#murlex-highlight-3000) start"],
  ];
  const results = await page.evaluate((list) => list.map(([name, markdown]) => {
    window.__editor.setMarkdown(markdown);
    const once = window.__editor.getMarkdown();
    window.__editor.setMode("markdown");
    const source = window.__editor.getMarkdown();
    window.__editor.setMode("rich");
    return { name, once, source, twice: window.__editor.getMarkdown() };
  }), cases);
  for (const [index, [name, markdown]] of cases.entries()) {
    assert.equal(results[index].once, markdown, name);
    assert.equal(results[index].source, markdown, `${name} (Markdown mode)`);
    assert.equal(results[index].twice, markdown, `${name} (back to rich)`);
  }
  assert.deepEqual(await page.evaluate(() => window.__inputs), [], "loading never reports input");
  assert.deepEqual(page.errors, []);
});

test("rich text as the browser makes it converts to Markdown and back unchanged; a cell's '|' becomes a blank", async () => {
  const page = await open({ bridge: false });
  await ready(page);
  const result = await page.evaluate((image) => {
    const surface = document.createElement("div");
    surface.innerHTML = `<h2>Heading</h2><ul><li>one<ul><li>inner</li></ul></li><li>two</li><ol><li>tabbed</li></ol></ul>`
      + `<blockquote>quoted</blockquote><table><tbody><tr><td>A</td><td>B</td></tr><tr><td>x|y</td><td><b>z</b></td></tr></tbody></table>`
      + `<p>see&nbsp;<img src="http://murlex-note.localhost/${image.split("//")[1]}" alt=""><br></p>text node`;
    const first = htmlToMarkdown(surface);
    surface.innerHTML = renderMarkdown(first);
    return { first, second: htmlToMarkdown(surface) };
  }, IMAGE);
  assert.equal(result.first, [
    "## Heading", "", "- one", "  - inner", "- two", "  1. tabbed", "", "> quoted", "",
    "| A | B |", "| --- | --- |", "| x y | **z** |", "", `see ![](${IMAGE})`, "", "text node",
  ].join("\n"));
  assert.equal(result.second, result.first);
});

test("blocks in places Markdown has none for keep their text: lists in a paragraph, in a quote, stray list content", async () => {
  const page = await open({ bridge: false });
  await ready(page);
  const cases = [
    ["a list inside a paragraph", "<p><ul><li>item a</li><li>item b</li></ul></p>", "- item a\n- item b"],
    ["text around a list inside a paragraph", "<p>before<ol><li>one</li></ol>after</p>", "before\n\n1. one\n\nafter"],
    ["a list inside the second paragraph", "<p>first</p><p><ul><li>second</li></ul></p>", "first\n\n- second"],
    ["a table inside a division", "<div><table><tbody><tr><td>A</td></tr><tr><td>1</td></tr></tbody></table></div>", "| A |\n| --- |\n| 1 |"],
    ["a list inside a quote", "<blockquote>said<ul><li>this</li><li>that</li></ul></blockquote>", "> said\n> - this\n> - that"],
    ["text and a paragraph straight inside a list", "<ul>loose<li>item</li><p>para</p></ul>", "- loose\n- item\n- para"],
    ["a list inside an item's paragraph", "<ul><li><p>top</p><p><ul><li>inner</li></ul></p></li></ul>", "- top\n  - inner"],
    ["a list inside a table cell", "<table><tbody><tr><td>H</td></tr><tr><td><ul><li>x</li><li>y</li></ul></td></tr></tbody></table>", "| H |\n| --- |\n| - x - y |"],
  ];
  const results = await page.evaluate((list) => list.map(([, html]) => {
    // Parsed as XHTML, which keeps the nesting as written (the HTML parser would itself move a
    // list out of a paragraph, as the editing commands do not).
    const xml = new DOMParser().parseFromString(`<div xmlns="http://www.w3.org/1999/xhtml">${html}</div>`, "application/xhtml+xml");
    return htmlToMarkdown(document.importNode(xml.documentElement, true));
  }), cases);
  for (const [index, [name, , markdown]] of cases.entries()) assert.equal(results[index], markdown, name);
});

test("highlights: the line's form, a bad time shown as a quote, the same highlight added once", async () => {
  const page = await open({ bridge: false });
  await ready(page);
  await mount(page);
  const lines = await page.evaluate(() => [
    noteHighlightMarkdown(65000, "  two\n\nlines \r\n here "),
    noteHighlightMarkdown(3723000, "over an hour"),
    noteHighlightMarkdown(0, "start"),
    noteHighlightMarkdown(-1, "negative"),
    noteHighlightMarkdown(1.5, "fraction"),
    noteHighlightMarkdown(2 ** 53, "unsafe"),
    noteHighlightMarkdown(5000, " \n "),
  ]);
  assert.deepEqual(lines, [
    "> [01:05](#murlex-highlight-65000) two lines   here",
    "> [62:03](#murlex-highlight-3723000) over an hour",
    "> [00:00](#murlex-highlight-0) start",
    "", "", "", "",
  ]);
  const unsafe = await page.evaluate(() => {
    const holder = document.createElement("div");
    holder.innerHTML = renderMarkdown("> [00:01](#murlex-highlight-9007199254740993) too big");
    return { quote: Boolean(holder.querySelector("blockquote")), highlight: Boolean(holder.querySelector(".note-highlight")) };
  });
  assert.deepEqual(unsafe, { quote: true, highlight: false });
  const added = await page.evaluate(() => {
    window.__editor.setMarkdown("notes");
    const first = window.__editor.addHighlight(5000, "said once");
    const again = window.__editor.addHighlight(5000, "said once");
    window.__editor.setMode("markdown");
    const inMarkdown = window.__editor.addHighlight(5000, "said once");
    const other = window.__editor.addHighlight(6000, "said twice");
    const empty = window.__editor.addHighlight(7000, "  ");
    return { first, again, inMarkdown, other, empty, markdown: window.__editor.getMarkdown(), inputs: window.__inputs };
  });
  assert.deepEqual([added.first, added.again, added.inMarkdown, added.other, added.empty], [true, false, false, true, false]);
  assert.equal(added.markdown, "notes\n\n> [00:05](#murlex-highlight-5000) said once\n\n> [00:06](#murlex-highlight-6000) said twice");
  assert.deepEqual(added.inputs, [{ programmatic: true }, { programmatic: true }]);
});

test("appendMarkdown: exactly the text on an empty editor; trailing line breaks become one blank line", async () => {
  const page = await open({ bridge: false });
  await ready(page);
  await mount(page);
  const result = await page.evaluate(() => {
    const editor = window.__editor;
    const out = {};
    editor.setMarkdown("");
    editor.appendMarkdown("- first");
    out.empty = editor.getMarkdown();
    editor.setMode("markdown");
    editor.setMarkdown("text\n\n\n");
    editor.appendMarkdown("more");
    out.trailing = editor.getMarkdown();
    out.inputs = window.__inputs;
    return out;
  });
  assert.equal(result.empty, "- first");
  assert.equal(result.trailing, "text\n\nmore");
  assert.deepEqual(result.inputs, [{ programmatic: true }, { programmatic: true }]);
});

test("tables: sizes are clamped to 20 columns and 50 rows, a non-number counts as 1, both modes insert", async () => {
  const page = await open({ bridge: false });
  await ready(page);
  await mount(page);
  const clamps = await page.evaluate(() => [[60, 20], [0, 20], [-3, 20], ["abc", 20], ["", 50], [2.6, 20], [NaN, 50], [Infinity, 50], ["7", 50]]
    .map(([value, limit]) => clampTableSize(value, limit)));
  assert.deepEqual(clamps, [20, 1, 1, 1, 1, 3, 1, 1, 7]);
  const big = await page.evaluate(() => {
    window.__editor.setMarkdown("");
    window.__editor.focus();
    window.__editor.insertTable(60, 60);
    const table = document.querySelector("#notes-test-host .notes-rich table");
    return { columns: table.querySelectorAll("tr")[0].children.length, rows: table.querySelectorAll("tr").length, header: table.querySelector("th").textContent, cell: table.querySelector("td").textContent };
  });
  assert.deepEqual(big, { columns: 20, rows: 50, header: "Column 1", cell: "Content" });
  // Through the popover: "abc" as the row count inserts one row (the header); Enter inserts.
  await page.evaluate(() => window.__editor.setMarkdown(""));
  await page.click("#notes-test-host .notes-rich");
  await page.click("#notes-test-host [data-note-command=table]");
  assert.equal(await page.textContent("#notes-test-host .notes-table-size"), "2 × 2");
  await page.fill("#notes-test-host .notes-table-columns", "3");
  await page.fill("#notes-test-host .notes-table-rows", "abc");
  assert.equal(await page.textContent("#notes-test-host .notes-table-size"), "3 × 1");
  await page.press("#notes-test-host .notes-table-rows", "Enter");
  assert.equal(await page.isHidden("#notes-test-host .notes-table-popover"), true);
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), "| Column 1 | Column 2 | Column 3 |\n| --- | --- | --- |");
  // The grid: hovering marks a size, clicking inserts it; Markdown mode inserts a pipe table.
  await page.evaluate(() => { window.__editor.setMarkdown(""); window.__editor.setMode("markdown"); });
  await page.click("#notes-test-host .notes-source");
  await page.click("#notes-test-host [data-note-command=table]");
  await page.hover('#notes-test-host .notes-table-cell[data-columns="2"][data-rows="3"]');
  assert.equal(await page.textContent("#notes-test-host .notes-table-size"), "2 × 3");
  assert.equal(await page.locator("#notes-test-host .notes-table-cell.is-marked").count(), 6);
  await page.click('#notes-test-host .notes-table-cell[data-columns="2"][data-rows="3"]');
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()),
    "| Column 1 | Column 2 |\n| --- | --- |\n| Content | Content |\n| Content | Content |\n");
  assert.deepEqual(page.errors, []);
});

test("find and replace: literal, across element boundaries, cycling; replace all reports input only when it changed something", async () => {
  const page = await open({ bridge: false });
  await ready(page);
  await mount(page);
  await page.evaluate(() => window.__editor.setMarkdown("alpha **be**ta beta\n\nlast beta"));
  await page.click("#notes-test-host .notes-rich");
  await page.keyboard.press("Control+f");
  assert.equal(await page.isVisible("#notes-test-host .notes-find-popover"), true);
  await page.keyboard.type("beta");
  // While the find field has the focus the match is shown by a highlight; it is selected when
  // the search ends.
  const selected = () => page.evaluate(() => {
    const range = [...CSS.highlights.get("murlex-notes-find")][0];
    return { text: range.toString(), crosses: range.startContainer !== range.endContainer };
  });
  assert.deepEqual(await selected(), { text: "beta", crosses: true }, "the first match spans the bold element");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  assert.deepEqual(await selected(), { text: "beta", crosses: true }, "three steps over three matches come back to the first");
  await page.keyboard.press("Shift+Enter");
  assert.equal((await selected()).text, "beta");
  const replaced = await page.evaluate(() => {
    const none = window.__editor.replaceAll("gamma", "x");
    const inputsAfterNone = window.__inputs.length;
    const some = window.__editor.replaceAll("beta", "β");
    return { none, inputsAfterNone, some, markdown: window.__editor.getMarkdown(), inputs: window.__inputs };
  });
  assert.equal(replaced.none, false);
  assert.equal(replaced.inputsAfterNone, 0);
  assert.equal(replaced.some, true);
  assert.equal(replaced.markdown, "alpha **be**ta β\n\nlast β", "a match split by markup is not one literal occurrence in the Markdown");
  assert.deepEqual(replaced.inputs, [{ programmatic: true }]);
  await page.keyboard.press("Escape");
  assert.equal(await page.isHidden("#notes-test-host .notes-find-popover"), true);
  await page.evaluate(() => window.__editor.setMarkdown("one **tw**o"));
  await page.keyboard.press("Control+f");
  await page.fill("#notes-test-host .notes-find-field", "two");
  await page.keyboard.press("Escape");
  assert.deepEqual(await page.evaluate(() => ({ text: window.getSelection().toString(), focused: document.activeElement.classList.contains("notes-rich") })),
    { text: "two", focused: true }, "closing the search leaves the match selected in the surface");
  // Markdown mode: forward from the selection's end, wrapping to the first match.
  await page.evaluate(() => { window.__editor.setMode("markdown"); window.__editor.setMarkdown("one x two x three"); });
  await page.click("#notes-test-host .notes-source");
  await page.evaluate(() => document.querySelector("#notes-test-host .notes-source").setSelectionRange(12, 12));
  await page.keyboard.press("Control+f");
  await page.keyboard.type("x");
  const at = () => page.evaluate(() => document.querySelector("#notes-test-host .notes-source").selectionStart);
  assert.equal(await at(), 4, "nothing after the caret: wraps to the first");
  await page.keyboard.press("Enter");
  assert.equal(await at(), 10);
  await page.keyboard.press("Shift+Enter");
  assert.equal(await at(), 4);
  await page.keyboard.press("Shift+Enter");
  assert.equal(await at(), 10, "nothing before: wraps to the last");
});

test("links: a non-empty address becomes a link; script and data addresses become '#' (data images stay images)", async () => {
  const page = await open({ bridge: false });
  await ready(page);
  await mount(page);
  const rendered = await page.evaluate(() => {
    const holder = document.createElement("div");
    holder.innerHTML = renderMarkdown([
      "[a](javascript:alert(1))", "[b](JAVASCRIPT:alert(1))", "[c](vbscript:x)", "[d](data:image/svg+xml;base64,PHN2Zz4=)",
      "[e](data:text/html,hi)", "[f](https://ok.example/)", "[g](mailto:a@b.c)", "![h](data:image/png;base64,iVBO)", "![i](javascript:x)",
    ].join("\n\n"));
    return [...holder.querySelectorAll("a")].map((a) => a.getAttribute("href")).concat([...holder.querySelectorAll("img")].map((img) => img.getAttribute("src")));
  });
  assert.deepEqual(rendered, ["#", "#", "#", "#", "#", "https://ok.example/", "mailto:a@b.c", "data:image/png;base64,iVBO", "#"]);
  await page.evaluate(() => window.__editor.setMarkdown("word"));
  await page.click("#notes-test-host .notes-rich");
  await page.keyboard.press("Control+a");
  await page.click("#notes-test-host [data-note-command=link]");
  await page.fill("#notes-test-host .notes-link-field", "  https://example.com/x  ");
  await page.press("#notes-test-host .notes-link-field", "Enter");
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), "[word](https://example.com/x)");
  await page.click("#notes-test-host .notes-rich");
  await page.keyboard.press("Control+a");
  await page.click("#notes-test-host [data-note-command=link]");
  await page.fill("#notes-test-host .notes-link-field", "data:image/svg+xml,<svg onload=alert(1)>");
  await page.click("#notes-test-host [data-link-action=confirm]");
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), "[word](#)");
});

test("images: only PNG, JPEG, GIF and WebP up to 10 MiB are sent; the stored address is inserted in both modes", async () => {
  const page = await open({ fixtures: { "meeting.note-image.save": { result: { url: IMAGE } } } });
  await ready(page);
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#startup-splash", { state: "detached" });
  await mount(page);
  const limit = 10 * 1024 * 1024;
  // The chooser's files are made in the page (a 10 MiB file through the driver takes ~20 s).
  const choose = (name, type, size) => page.evaluate(([fileName, fileType, fileSize]) => {
    const input = document.querySelector("#notes-test-host .notes-image-file");
    const files = new DataTransfer();
    files.items.add(new File([new Uint8Array(fileSize).fill(1)], fileName, { type: fileType }));
    input.files = files.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
  }, [name, type, size]);
  const sent = () => page.evaluate(() => window.__fakeShell.requests.filter((r) => r.channel === "meeting.note-image.save").map((r) => r.payload));
  await page.evaluate(() => window.__editor.setMarkdown(""));
  await choose("big.png", "image/png", limit + 1);
  await choose("vector.svg", "image/svg+xml", 100);
  await page.waitForFunction(() => !document.getElementById("toast").hidden);
  assert.match(await page.textContent("#toast"), /Image must be PNG, JPEG, GIF, or WebP and smaller than 10 MB\./);
  assert.deepEqual(await sent(), [], "nothing reaches the service");
  await page.click("#notes-test-host .notes-rich");
  await choose("shot.png", "image/png", 32);
  await page.waitForFunction(() => document.querySelector("#notes-test-host .notes-rich img"));
  const payloads = await sent();
  assert.equal(payloads.length, 1);
  assert.deepEqual({ ...payloads[0], bytes: payloads[0].bytes.length }, { meeting_id: MEETING, mime_type: "image/png", bytes: 44 });
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), `![](${IMAGE})`);
  await page.evaluate(() => { window.__editor.setMode("markdown"); window.__editor.setMarkdown(""); });
  await page.click("#notes-test-host .notes-source");
  await choose("limit.webp", "image/webp", limit);
  await page.waitForFunction(() => window.__editor.getMarkdown() !== "");
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), `![](${IMAGE})`);
});

test("modes: Markdown mode disables the rich commands; the page key switches the detail editor and keeps the key only then", async () => {
  const page = await open({ bridge: false });
  await ready(page);
  const free = await page.evaluate(() => {
    const event = new KeyboardEvent("keydown", { key: "/", ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  });
  assert.equal(free, false, "without an editor the key is left alone");
  await mount(page);
  await page.evaluate(() => window.__editor.setMarkdown("**x**"));
  await page.click("#notes-test-host .notes-rich");
  await page.keyboard.press("Control+/");
  const state = await page.evaluate(() => ({
    mode: window.__editor.getMode(),
    disabled: [...document.querySelectorAll("#notes-test-host [data-note-command]")].filter((b) => b.disabled).map((b) => b.getAttribute("data-note-command")),
    pressed: [...document.querySelectorAll('#notes-test-host [aria-pressed="true"]')].map((b) => b.getAttribute("data-note-command")),
    toggle: document.querySelector("#notes-test-host [data-note-command=mode-toggle]").getAttribute("aria-label"),
    source: document.querySelector("#notes-test-host .notes-source").value,
    focused: document.activeElement.className,
  }));
  assert.deepEqual(state, {
    mode: "markdown",
    disabled: ["bold", "italic", "h1", "h2", "h3", "ul", "ol", "quote", "link", "code"],
    pressed: ["mode-toggle"],
    toggle: "Switch to rich text",
    source: "**x**",
    focused: "notes-source",
  });
  await page.click("#notes-test-host [data-note-command=mode-toggle]");
  assert.equal(await page.evaluate(() => window.__editor.getMode()), "rich");
  assert.equal(await page.getAttribute("#notes-test-host [data-note-command=mode-toggle]", "aria-label"), "Switch to Markdown");
  await page.evaluate(() => window.__editor.destroy());
});

test("typing: automatic lists, Tab in lists of both modes, headings and quotes that can be left", async () => {
  const page = await open({ bridge: false });
  await ready(page);
  await mount(page);
  await page.evaluate(() => window.__editor.setMarkdown(""));
  await page.click("#notes-test-host .notes-rich");
  await page.keyboard.type("- first");
  await page.keyboard.press("Enter");
  await page.keyboard.type("second");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), "- first\n  - second");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), "- first\n- second");
  await page.evaluate(() => window.__editor.setMarkdown("title"));
  await page.click("#notes-test-host .notes-rich");
  await page.click("#notes-test-host [data-note-command=h2]");
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), "## title");
  assert.equal(await page.getAttribute("#notes-test-host [data-note-command=h2]", "aria-pressed"), "true");
  await page.click("#notes-test-host [data-note-command=h2]");
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), "title");
  await page.click("#notes-test-host [data-note-command=quote]");
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), "> title");
  await page.click("#notes-test-host [data-note-command=quote]");
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), "title");
  // Markdown mode: Tab indents a list line by two spaces, Shift+Tab takes up to two away; other
  // lines keep Tab's usual meaning.
  await page.evaluate(() => { window.__editor.setMode("markdown"); window.__editor.setMarkdown("- a\n- b\nplain"); });
  await page.click("#notes-test-host .notes-source");
  await page.evaluate(() => document.querySelector("#notes-test-host .notes-source").setSelectionRange(6, 6));
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), "- a\n  - b\nplain");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), "- a\n- b\nplain");
  await page.evaluate(() => document.querySelector("#notes-test-host .notes-source").setSelectionRange(14, 14));
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()), "- a\n- b\nplain");
  assert.notEqual(await page.evaluate(() => document.activeElement.className), "notes-source", "Tab moved on");
  assert.deepEqual(page.errors, []);
});

test("highlight command and pasting: a timed line from the selection; a pasted page brings only the subset", async () => {
  const page = await open({ bridge: false });
  await ready(page);
  await mount(page, { highlightTime: 65432 });
  await page.evaluate(() => { window.__editor.setMode("markdown"); window.__editor.setMarkdown("we agreed to ship"); });
  await page.click("#notes-test-host .notes-source");
  await page.evaluate(() => document.querySelector("#notes-test-host .notes-source").setSelectionRange(3, 17));
  await page.click("#notes-test-host [data-note-command=highlight]");
  assert.equal(await page.evaluate(() => window.__editor.getMarkdown()),
    "we agreed to ship\n\n> [01:05](#murlex-highlight-65432) agreed to ship\n\n");
  const pasted = await page.evaluate(() => {
    window.__alerted = false;
    window.alert = () => { window.__alerted = true; };
    window.__editor.setMode("rich");
    window.__editor.setMarkdown("");
    const surface = document.querySelector("#notes-test-host .notes-rich");
    surface.focus();
    const data = new DataTransfer();
    data.setData("text/html", '<h1 onclick="alert(1)">Title</h1><img src=x onerror="alert(1)"><script>alert(1)</script><a href="javascript:alert(1)">x</a><iframe src="https://e.x"></iframe><p style="color:red">kept <b>bold</b></p>');
    surface.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    const tags = [...surface.querySelectorAll("*")].map((node) => node.localName);
    const attributes = [...surface.querySelectorAll("*")].flatMap((node) => node.getAttributeNames());
    return { tags, attributes, markdown: window.__editor.getMarkdown() };
  });
  await pageFrames(page, 3);
  assert.equal(await page.evaluate(() => window.__alerted), false);
  assert.ok(pasted.tags.every((tag) => ["h1", "p", "img", "a", "b", "strong", "br", "span"].includes(tag)), pasted.tags.join(","));
  assert.ok(!pasted.attributes.some((name) => name.startsWith("on") || name === "style"), pasted.attributes.join(","));
  assert.match(pasted.markdown, /^# Title/);
  assert.match(pasted.markdown, /\[x\]\(javascript:alert\(1\)\)|\[x\]\(#\)/);
  assert.match(pasted.markdown, /kept \*\*bold\*\*/);
});
