// Meetings with long titles exported from the pages against the real control service: Han, Latin,
// joined emoji, characters unsafe in file names, and a recording. Each is exported once from its
// detail view (Markdown, DOCX, text, PDF, WAV) and all of them at once from the library; the files
// land in a real folder under names of at most 255 bytes, cut between characters, with their
// extension, and the page says they were exported.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { launch } = require("../harness/browser");
const { openMainPage, writeToneWav, withExportFolder } = require("../harness/real-service");
const { printToPdf, closePrinter } = require("../../control/tests/export-helpers");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); await closePrinter(); });

const LIMIT = 255;
// The longest temporary name a writer puts beside a file adds 22 bytes, a counter " (9999)" 7.
const ROOM = 29;
const bytes = (text) => Buffer.byteLength(text);
const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });
const boundaries = (text) => new Set([...[...graphemes.segment(text)].map((part) => part.index), text.length]);

const FAMILY = "\u{1F468}\u200D\u{1F469}\u200D\u{1F467}\u200D\u{1F466}";
const LATIN = "Quarterly planning review with the platform and billing teams, ".repeat(5).slice(0, 300);
const UNSAFE = "Plan: a/b \\ c*d?e\"f<g>h|i ".repeat(12);

// [meeting id, title, the file-name stem it gives uncut, what is exported, its format (the extension)]
const ROWS = [
  ["han", "季度规划评审会议纪要".repeat(8) + "结束", "季度规划评审会议纪要".repeat(8) + "结束", "mynotes", "md"],
  ["latin", LATIN, LATIN.trim(), "mynotes", "docx"],
  ["emoji", `${FAMILY}🇨🇳`.repeat(12) + "周会", `${FAMILY}🇨🇳`.repeat(12) + "周会", "mynotes", "txt"],
  ["unsafe", UNSAFE, UNSAFE.replace(/[/\\*?"<>|:]/g, " ").replace(/\s+/g, " ").trim(), "mynotes", "pdf"],
  ["mixed", `Café 会议 ${FAMILY} Ünïcödé 🇩🇪 `.repeat(10), `Café 会议 ${FAMILY} Ünïcödé 🇩🇪 `.repeat(10).trim(), "audio", "wav"],
];

// Checks one written file's name: prefix, a stem cut between characters of the title, the
// extension, room left for the writers; returns nothing, throws on a fault.
function checkName(name, { prefix, whole, extension }) {
  const head = `[${prefix}] `;
  assert.ok(name.startsWith(head) && name.endsWith(`.${extension}`), name);
  const stem = name.slice(head.length, name.length - extension.length - 1).replace(/ \(\d+\)$/, "");
  assert.ok(stem && whole.startsWith(stem), `${name} is not the start of ${whole}`);
  assert.ok(boundaries(whole).has(stem.length), `${name} is cut inside a character`);
  assert.ok(bytes(name) <= LIMIT - ROOM + bytes(" (9999)"), `${bytes(name)} bytes: ${name}`);
}

async function withExportService(run) {
  const audio = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-long-titles-audio-"));
  const wav = writeToneWav(path.join(audio, "mic.wav"), 1);
  const meetings = ROWS.map(([id, title, , content], index) => ({
    id, title, created_at: Date.UTC(2026, 2, 10 - index), notes: `notes of ${id}: ship on Friday`,
    data: { duration_ms: 1000, language: "en", ...(content === "audio" ? { audio_files: { mic: wav } } : {}) },
  }));
  try {
    await withExportFolder({ meetings, natives: { "window.printPDF": printToPdf } }, async ({ service, out }) => {
      const page = await openMainPage(service, browser);
      await run({ service, page, out });
      assert.deepEqual(page.errors, []);
    });
  } finally {
    fs.rmSync(audio, { recursive: true, force: true });
  }
}

test("each long title is exported once from its meeting under a name that fits, in every format", async () => {
  await withExportService(async ({ service, page, out }) => {
    for (const [id, title, whole, content, extension] of ROWS) {
      await page.click(`.library-panel .meeting-row[data-meeting-id="${id}"] .meeting-row-heading`);
      await page.waitForFunction((meetingId) => currentMeetingDetail && currentMeetingDetail.id === meetingId, id);
      await page.click("#detail-view [data-detail-export]");
      await page.waitForSelector("#settings-modal:not([hidden]) .export-hub");
      // Only the content of this row stays ticked, in the row's format.
      for (const box of await page.$$("#settings-modal [data-export-tick]")) {
        const wanted = (await box.getAttribute("data-export-tick")) === content;
        if ((await box.isChecked()) !== wanted) await box.click();
      }
      if (content !== "audio") await page.selectOption(`#settings-modal [data-export-format='${content}']`, extension);
      await page.click("#settings-modal [data-export-action='save']");
      await page.waitForFunction((text) => document.querySelector("#toast .toast-message")?.textContent === text, `Exported “${title}”`);

      const written = service.nativeCalls("dialog.save").at(-1).args;
      const name = path.basename(written.defaultPath);
      checkName(name, { prefix: content === "audio" ? "Meeting recording" : "My notes", whole, extension });
      const file = path.join(out, name);
      if (extension === "md" || extension === "txt") assert.match(fs.readFileSync(file, "utf8"), new RegExp(`notes of ${id}: ship on Friday`));
      if (extension === "pdf") assert.equal(fs.readFileSync(file).subarray(0, 5).toString("latin1"), "%PDF-");
      if (extension === "docx" || extension === "wav") assert.ok(fs.statSync(file).size > 100, name);
    }
    const names = fs.readdirSync(out);
    assert.equal(names.length, ROWS.length);
    assert.deepEqual(names.filter((name) => name.endsWith(".partial")), []);
  });
});

test("all long titles are exported at once from the library, and again beside the files of the first round", async () => {
  await withExportService(async ({ service, page, out }) => {
    // The first round puts every file in the folder; the second finds them there and numbers its own.
    for (const round of [1, 2]) {
      // As the user finds the library after the first round: in selection mode or not, rows ticked or not.
      if ((await page.getAttribute("#meeting-selection-toggle", "aria-pressed")) !== "true") await page.click("#meeting-selection-toggle");
      for (const [id] of ROWS) {
        const row = `.library-panel .meeting-row[data-meeting-id="${id}"]`;
        if ((await page.getAttribute(row, "aria-selected")) !== "true") await page.click(row);
      }
      await page.click("[data-batch='export']");
      await page.waitForSelector("#settings-modal .batch-export");
      await page.selectOption("#settings-modal [data-batch-content]", "mynotes");
      await page.click("#settings-modal [data-batch-format='md']");
      await page.waitForSelector("#settings-modal .batch-results");
      const lines = await page.$$eval("#settings-modal .batch-result", (rows) => rows.map((row) => row.textContent.replace(/\s+/g, " ").trim()));
      assert.equal(lines.length, ROWS.length);
      for (const line of lines) assert.ok(line.endsWith("Exported"), line);
      assert.equal(await page.textContent("#settings-modal [data-results-count]"), `Completed ${ROWS.length} / ${ROWS.length}`);

      const asked = service.sent.filter((entry) => entry.channel === "meeting.export-many").length;
      assert.equal(asked, round);
      const files = fs.readdirSync(out);
      assert.equal(files.length, ROWS.length * round);
      for (const [id, , whole] of ROWS) {
        const mine = files.filter((name) => fs.readFileSync(path.join(out, name), "utf8").includes(`notes of ${id}:`));
        assert.equal(mine.length, round, id);
        for (const name of mine) checkName(name, { prefix: "My notes", whole, extension: "md" });
        if (round === 2) assert.ok(mine.some((name) => name.endsWith(" (2).md")), mine.join("\n"));
      }
      assert.deepEqual(files.filter((name) => name.endsWith(".partial")), []);
      await page.click("#settings-modal [data-results-action='close']");
      await page.waitForFunction(() => document.getElementById("settings-modal").hidden);
    }
  });
});
