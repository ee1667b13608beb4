// Every tool of the notes editor's toolbar (rich mode) against the real control service, pressed
// with real clicks, on text typed after the press and on text already in the notes: what Save
// stores, what the detail shows, what it shows again after a reload, that opening the notes for
// editing and saving them untouched stores the same text (the rich surface gives back what it
// was given), and the Markdown file of "My notes" that the export writes. One service and one page
// for the whole table, one meeting a case seeded with its notes: every case is edited and saved,
// then the page is loaded afresh once and every case is read back, saved untouched and exported.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { launch } = require("../harness/browser");
const { openMainPage, withExportFolder } = require("../harness/real-service");
const { seedMeetings } = require("../../control/tests/meeting-fixtures");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const SURFACE = "#detail-view .notes-editor [contenteditable='true']";
const TWO = "first para\n\nsecond para";
// A 1×1 PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

const tool = (page, command) => page.click(`#detail-view .notes-toolbar [data-note-command='${command}']`);
// The caret at the end of the n-th paragraph of the surface (0-based), by a click and End.
async function caretIn(page, index) {
  await page.click(`${SURFACE} > p >> nth=${index}`);
  await page.keyboard.press("End");
}
// The last `count` characters before the caret selected with the keyboard.
async function selectBack(page, count) {
  for (let i = 0; i < count; i += 1) await page.keyboard.press("Shift+ArrowLeft");
}
async function typeLines(page, ...lines) {
  for (const [index, line] of lines.entries()) {
    if (index) await page.keyboard.press("Enter");
    await page.keyboard.type(line);
  }
}
async function chooseImage(page) {
  const chooser = page.waitForEvent("filechooser");
  await tool(page, "image");
  await (await chooser).setFiles({ name: "dot.png", mimeType: "image/png", buffer: PNG });
  await page.waitForSelector(`${SURFACE} img`, { state: "attached" });
}
async function pickTable(page, columns, rows) {
  await tool(page, "table");
  await page.click(`#detail-view .notes-table-popover .notes-table-cell[data-columns='${columns}'][data-rows='${rows}']`);
}
const table = (columns, rows) => [
  `| ${Array.from({ length: columns }, (_, i) => `Column ${i + 1}`).join(" | ")} |`,
  `| ${Array(columns).fill("---").join(" | ")} |`,
  ...Array.from({ length: rows - 1 }, () => `| ${Array(columns).fill("Content").join(" | ")} |`),
].join("\n");
const IMAGE = "!\\[\\]\\(murlex-note://{id}/[0-9a-f-]{36}\\.png\\)";

// name, the notes before, what the user does in the open editor, the notes stored (a string, or a
// pattern where {id} stands for the meeting), and what the detail shows: [selector, texts].
const CASES = [
  ["bold typed", "", async (page) => { await tool(page, "bold"); await page.keyboard.type("key point"); },
    "**key point**", ["strong", ["key point"]]],
  ["bold on a word", TWO, async (page) => { await caretIn(page, 1); await selectBack(page, 4); await tool(page, "bold"); },
    "first para\n\nsecond **para**", ["strong", ["para"]]],
  ["italic typed", "", async (page) => { await tool(page, "italic"); await page.keyboard.type("maybe"); },
    "*maybe*", ["em", ["maybe"]]],
  ["italic on a word", TWO, async (page) => { await caretIn(page, 1); await selectBack(page, 4); await tool(page, "italic"); },
    "first para\n\nsecond *para*", ["em", ["para"]]],
  ...[1, 2, 3].flatMap((level) => [
    [`heading ${level} typed`, "", async (page) => { await tool(page, `h${level}`); await page.keyboard.type("Plan"); },
      `${"#".repeat(level)} Plan`, [`h${level}`, ["Plan"]]],
    [`heading ${level} on the second paragraph`, TWO, async (page) => { await caretIn(page, 1); await tool(page, `h${level}`); },
      `first para\n\n${"#".repeat(level)} second para`, [`h${level}`, ["second para"]]],
  ]),
  ["list typed", "", async (page) => { await tool(page, "ul"); await typeLines(page, "item a", "item b"); },
    "- item a\n- item b", ["ul > li", ["item a", "item b"]]],
  ["list typed after a paragraph", "", async (page) => { await typeLines(page, "intro", ""); await tool(page, "ul"); await typeLines(page, "item a", "item b"); },
    "intro\n\n- item a\n- item b", ["ul > li", ["item a", "item b"]]],
  ["numbered list typed", "", async (page) => { await tool(page, "ol"); await typeLines(page, "item a", "item b"); },
    "1. item a\n2. item b", ["ol > li", ["item a", "item b"]]],
  ["list on the second paragraph", TWO, async (page) => { await caretIn(page, 1); await tool(page, "ul"); },
    "first para\n\n- second para", ["ul > li", ["second para"]]],
  ["numbered list on the second paragraph, then typed on", TWO, async (page) => { await caretIn(page, 1); await tool(page, "ol"); await typeLines(page, "", "third"); },
    "first para\n\n1. second para\n2. third", ["ol > li", ["second para", "third"]]],
  ["list over both paragraphs", TWO, async (page) => { await caretIn(page, 1); await page.keyboard.press("Control+Shift+Home"); await tool(page, "ul"); },
    "- first para\n- second para", ["ul > li", ["first para", "second para"]]],
  ["list pressed again on an item", "- a\n- b\n- c", async (page) => { await page.click(`${SURFACE} li >> nth=1`); await tool(page, "ul"); },
    "- a\n\nb\n\n- c", ["ul > li", ["a", "c"]]],
  ["numbered list on a list", "- a\n- b", async (page) => { await page.click(`${SURFACE} li >> nth=1`); await tool(page, "ol"); },
    "1. a\n2. b", ["ol > li", ["a", "b"]]],
  ["quote typed", "", async (page) => { await tool(page, "quote"); await page.keyboard.type("said so"); },
    "> said so", ["blockquote", ["said so"]]],
  ["quote on the second paragraph", TWO, async (page) => { await caretIn(page, 1); await tool(page, "quote"); },
    "first para\n\n> second para", ["blockquote", ["second para"]]],
  ["link on a word", TWO, async (page) => {
    await caretIn(page, 1); await selectBack(page, 4); await tool(page, "link");
    await page.keyboard.type("https://example.com/p"); await page.keyboard.press("Enter");
  }, "first para\n\nsecond [para](https://example.com/p)", ["a[href='https://example.com/p']", ["para"]]],
  ["image chosen into empty notes", "", (page) => chooseImage(page), `^${IMAGE}$`, ["img", [""]]],
  ["image chosen at the end of a paragraph", TWO, async (page) => { await caretIn(page, 1); await chooseImage(page); },
    `^first para\\n\\nsecond para${IMAGE}$`, ["img", [""]]],
  ["table into empty notes", "", (page) => pickTable(page, 3, 2), table(3, 2), ["th", ["Column 1", "Column 2", "Column 3"]]],
  ["table after the second paragraph", TWO, async (page) => { await caretIn(page, 1); await pickTable(page, 2, 3); },
    `first para\n\nsecond para\n\n${table(2, 3)}`, ["td", ["Content", "Content", "Content", "Content"]]],
  ["code typed", "", async (page) => { await tool(page, "code"); await page.keyboard.type(" runs"); },
    "`code` runs", ["code", ["code"]]],
  ["code on a word", TWO, async (page) => { await caretIn(page, 1); await selectBack(page, 4); await tool(page, "code"); },
    "first para\n\nsecond `para`", ["code", ["para"]]],
  ["action item typed", "", async (page) => { await tool(page, "todo"); await page.keyboard.type("call Ann"); },
    "☐ call Ann", ["p", ["☐ call Ann"]]],
  ["action item on the second paragraph", TWO, async (page) => { await caretIn(page, 1); await page.keyboard.press("Home"); await tool(page, "todo"); },
    "first para\n\n☐ second para", ["p", ["first para", "☐ second para"]]],
  ["highlight on typed text", "", async (page) => { await page.keyboard.type("the decision"); await selectBack(page, 8); await tool(page, "highlight"); },
    "the decision\n\n> [00:00](#murlex-highlight-0) decision", [".note-highlight-preview", ["decision"]]],
  ["highlight on the second paragraph", TWO, async (page) => { await caretIn(page, 1); await selectBack(page, 11); await tool(page, "highlight"); },
    "first para\n\nsecond para\n\n> [00:00](#murlex-highlight-0) second para", [".note-highlight-preview", ["second para"]]],
  ["typed in rich text and on in Markdown", "", async (page) => {
    await page.keyboard.type("rich"); await tool(page, "mode-toggle");
    await page.click("#detail-view .notes-source"); await page.keyboard.press("Control+End");
    await page.keyboard.type("\n\n- from source");
  }, "rich\n\n- from source", ["ul > li", ["from source"]]],
].map(([name, notes, act, stored, shown]) => ({ name, notes, act, stored, shown }));
// One meeting a case, each holding the case's notes before it.
const idOf = (index) => `5d0c7a1e-2b3f-4c6d-8e9f-${String(index).padStart(12, "0")}`;
const titleOf = (index) => `Tools review ${index + 1}`;

// The page loaded afresh (past its start-up), its library listing every meeting.
async function reload(page) {
  await page.reload();
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 120000 });
}

// A meeting opened from the library on its notes.
async function openNotes(page, id) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${id}"] .meeting-row-heading`);
  await page.waitForFunction((wanted) => currentMeetingDetail && currentMeetingDetail.id === wanted, id);
  await page.click("#detail-view [role='tab'][data-detail-document='notes']");
}

async function edit(page) {
  await page.click("#detail-view [data-detail-edit='notes']");
  await page.waitForSelector(SURFACE);
  // The caret at the end of what the notes hold, as a click below the text puts it.
  await page.click(SURFACE);
  await page.keyboard.press("Control+End");
}

async function save(page) {
  await page.click("#detail-view [data-detail-save='notes']");
  await page.waitForFunction(() => uiData.detail.notesSaveState === "saved" && !uiData.detail.notesEditing);
}

const shownBy = (page, [selector]) => page.$$eval(`#detail-view .detail-notes-body ${selector}`, (nodes) => nodes.map((node) => node.textContent.trim()));

function assertStored(actual, expected, id, what) {
  if (expected.startsWith("^")) assert.match(actual, new RegExp(expected.replaceAll("{id}", id)), what);
  else assert.equal(actual, expected, what);
}

test("each toolbar tool, on typed and on existing text, survives Save, a reload, a second Save and the Markdown export", { timeout: scaled(600000) }, async () => {
  await withExportFolder({
    prepare: (dataDir) => {
      seedMeetings(dataDir, CASES.map((c, index) => {
        const folder = path.join(dataDir, "recordings", idOf(index));
        fs.mkdirSync(folder, { recursive: true });
        return { id: idOf(index), title: titleOf(index), folder, notes: c.notes };
      }));
    },
  // Tall enough that the library draws every case's row.
  }, async ({ service, out }) => {
    const page = await openMainPage(service, browser, { viewport: { width: 1280, height: 100 + 60 * CASES.length } });
    const failures = new Map();
    const run = async (index, step) => {
      if (failures.has(index)) return;
      try {
        await step(CASES[index], idOf(index), titleOf(index));
      } catch (error) {
        failures.set(index, `${CASES[index].name}: ${error.message}`);
      }
    };
    const stored = [];
    // Each tool used, then Save: what the service stored and what the detail shows.
    for (const index of CASES.keys()) {
      await run(index, async (c, id) => {
        await openNotes(page, id);
        await edit(page);
        await c.act(page);
        await save(page);
        stored[index] = (await service.request("meeting.get", { meeting_id: id })).notes;
        assertStored(stored[index], c.stored, id, "stored after Save");
        assert.deepEqual(await shownBy(page, c.shown), c.shown[1], "shown after Save");
      });
    }

    await reload(page);
    for (const index of CASES.keys()) {
      await run(index, async (c, id, title) => {
        await openNotes(page, id);
        assert.deepEqual(await shownBy(page, c.shown), c.shown[1], "shown after a reload");
        // Opened for editing and saved untouched: the same text.
        await edit(page);
        await save(page);
        assert.equal((await service.request("meeting.get", { meeting_id: id })).notes, stored[index], "stored after a second Save");

        // "My notes" exported as Markdown: the file holds the notes under the meeting's title
        // (and the notes' pictures lie beside it).
        for (const file of fs.readdirSync(out)) fs.rmSync(path.join(out, file), { recursive: true });
        await page.click("#detail-view [data-detail-export]");
        await page.waitForSelector("#settings-modal:not([hidden]) .export-hub [data-export-action='save']");
        for (const box of await page.$$("#settings-modal [data-export-tick]")) {
          const wanted = (await box.getAttribute("data-export-tick")) === "mynotes";
          if ((await box.isChecked()) !== wanted) await box.click();
        }
        assert.equal(await page.inputValue("#settings-modal [data-export-format='mynotes']"), "md");
        await page.click("#settings-modal [data-export-action='save']");
        await page.waitForFunction((wanted) => document.querySelector("#toast .toast-message")?.textContent === `Exported “${wanted}”`, title);
        const files = fs.readdirSync(out).filter((file) => file.endsWith(".md"));
        assert.deepEqual(files, [`[My notes] ${title}.md`]);
        const heading = /^#\s/.test(stored[index]) ? "" : `# ${title}\n\n`;
        const pictures = `[My notes] ${title} images`;
        const exported = stored[index].replaceAll(`murlex-note://${id}/`, `${encodeURIComponent(pictures)}/`);
        assert.equal(fs.readFileSync(path.join(out, files[0]), "utf8"), `${heading}${exported}\n`, "the exported Markdown");
        for (const [, name] of stored[index].matchAll(/murlex-note:\/\/[^/]+\/([^)]+)\)/g)) assert.ok(fs.existsSync(path.join(out, pictures, name)), name);
      });
    }
    assert.deepEqual([...failures.values()], []);
    assert.deepEqual(page.errors, []);
  });
});
