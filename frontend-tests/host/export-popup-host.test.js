// The export popup in the real host under Xvfb, with the real control service, in Chinese: a stored
// meeting with a summary is opened (it opens on its summary), the header's export button is pressed,
// and the popup must fit the window with its "Export selected" button whole; a click on that button
// exports what the popup ticked when opened from the summary: the meeting notes and the cause
// analysis only. A settings dialog opened after the popup (the glossary) stands whole in the middle
// of the window. How many Tab presses reach the row and the export button, and where the glossary
// button is, is measured on the same pages in Chromium first.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { SCREEN, fromPage, eventsOf, xdotool, grab, until, waitFor, settledShot, findWindow, mainPageShown, keepScreen } = require("./page-driver");
const { seedMeetings, fullMeeting } = require("../../control/tests/export-helpers");
const { openStore } = require("../../control/src/store/db");
const { bindRecords } = require("../../control/src/recording/records");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const MEETING = "m-export-popup";
const INK = [0x17, 0x17, 0x17]; // a primary button's fill (the text colour)

const skip = (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build")
  || (!fs.existsSync(process.env.MURLEX_CHROMIUM || "/usr/bin/chromium") && "chromium is not installed");

function keys(display, ...names) {
  xdotool(display, "key", "--clearmodifiers", "--delay", "80", ...names);
}

function seed(dataDir) {
  seedMeetings(dataDir, [fullMeeting(MEETING, { title: "季度发布复盘会议" })]);
  const store = openStore(dataDir);
  try {
    const records = bindRecords(store.db);
    return { record: records.full(MEETING), list: records.record(MEETING) };
  } finally {
    store.close();
  }
}

// Tab presses from the library search field (Ctrl+K) to the meeting row, and from the opened
// meeting to the header's export button.
async function measureKeyPlan({ record, list }) {
  const { launch } = require("../harness/browser");
  const browser = await launch();
  try {
    const page = await browser.open({
      storage: { "murlex-language": "zh", "murlex-onboarding-complete": "true" },
      viewport: { width: 1200, height: 900 },
      fixtures: {
        "app.initialize": { result: { models: [], meetings: [list], workspaces: [], speaker_profiles: [], device: { weak: false } } },
        "meeting.get": { result: record },
        "meeting.markdown-target": { result: null },
        "audio.url": { hold: true },
      },
    });
    await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
    await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
    await page.waitForSelector(`.meeting-list .meeting-row[data-meeting-id="${MEETING}"]`);
    await page.keyboard.press("Control+k");
    const count = async (selector) => {
      for (let n = 1; n <= 80; n += 1) {
        await page.keyboard.press("Tab");
        if (await page.evaluate((s) => Boolean(document.activeElement && document.activeElement.matches(s)), selector)) return n;
      }
      throw new Error(`no Tab path to ${selector}`);
    };
    const toRow = await count(`.meeting-row[data-meeting-id="${MEETING}"]`);
    await page.keyboard.press("Enter");
    await page.waitForSelector("#detail-view.active .detail-reading");
    const toExport = await count("#detail-view [data-detail-export]");
    // The window bar's glossary button, from the window's right edge (the bar's actions are
    // right-aligned, so this holds at the host's window width too).
    const glossary = await page.evaluate(() => {
      const box = document.getElementById("open-glossary").getBoundingClientRect();
      return { fromRight: Math.round(window.innerWidth - (box.left + box.width / 2)), y: Math.round(box.top + box.height / 2) };
    });
    await page.close();
    return { toRow, toExport, glossary };
  } finally {
    await browser.close();
  }
}

const near = (shot, i, [r, g, b], tolerance = 10) => Math.abs(shot[i] - r) <= tolerance && Math.abs(shot[i + 1] - g) <= tolerance && Math.abs(shot[i + 2] - b) <= tolerance;

// The lowest solid block of the primary fill inside `box`: rows with a run of at least 40 pixels of
// it (glyphs never make such runs), joined across the rows of its own light label: its bounds.
function lowestPrimaryButton(shot, box) {
  const rows = [];
  for (let y = box.top; y <= box.bottom; y += 1) {
    let run = 0;
    let best = null;
    for (let x = box.left; x <= box.right; x += 1) {
      run = near(shot, (y * SCREEN.width + x) * 3, INK) ? run + 1 : 0;
      if (run >= 40) best = { y, right: x, left: x - run + 1 };
    }
    if (best) rows.push(best);
  }
  if (!rows.length) return null;
  const block = [rows[rows.length - 1]];
  for (let i = rows.length - 2; i >= 0; i -= 1) {
    const last = block[block.length - 1];
    if (last.y - rows[i].y > 16 || Math.abs(rows[i].left - last.left) > 6) break;
    block.push(rows[i]);
  }
  return { top: block[block.length - 1].y, bottom: block[0].y, left: Math.min(...block.map((r) => r.left)), right: Math.max(...block.map((r) => r.right)) };
}

// How many pixels of the primary fill one column holds between two rows (a rounded edge holds fewer
// than the full height, an edge cut off by its container holds all of them).
function columnInk(shot, x, top, bottom) {
  let n = 0;
  for (let y = top - 2; y <= bottom + 2; y += 1) if (near(shot, (y * SCREEN.width + x) * 3, INK)) n += 1;
  return n;
}

// The box of the tallest white block in `region`: consecutive rows with a run of at least 100 white
// pixels. Under a dialog's backdrop only the dialog's panel (and perhaps a short toast) stays white.
function whiteBox(shot, region) {
  const blocks = [];
  let block = null;
  for (let y = region.y; y < region.y + region.height; y += 1) {
    let run = 0;
    let row = null;
    for (let x = region.x; x < region.x + region.width; x += 1) {
      run = near(shot, (y * SCREEN.width + x) * 3, [0xff, 0xff, 0xff], 2) ? run + 1 : 0;
      if (run >= 100) row = row ? { left: Math.min(row.left, x - run + 1), right: x } : { left: x - run + 1, right: x };
    }
    if (!row) { block = null; continue; }
    if (!block) { block = { left: row.left, right: row.right, top: y, bottom: y }; blocks.push(block); continue; }
    Object.assign(block, { left: Math.min(block.left, row.left), right: Math.max(block.right, row.right), bottom: y });
  }
  return blocks.sort((a, b) => (b.bottom - b.top) - (a.bottom - a.top))[0] || null;
}

function changedBox(a, b, region) {
  let box = null;
  for (let y = 0; y < region.height; y += 1) {
    for (let x = 0; x < region.width; x += 1) {
      const i = ((region.y + y) * SCREEN.width + region.x + x) * 3;
      if (a[i] === b[i] && a[i + 1] === b[i + 1] && a[i + 2] === b[i + 2]) continue;
      const X = region.x + x;
      const Y = region.y + y;
      box = box ? { left: Math.min(box.left, X), right: Math.max(box.right, X), top: Math.min(box.top, Y), bottom: Math.max(box.bottom, Y) }
        : { left: X, right: X, top: Y, bottom: Y };
    }
  }
  return box;
}

test("the export popup fits the window in Chinese and exports what it ticks when opened from the summary", { skip, timeout: scaled(280000) }, async () => {
  const seedDir = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-export-popup-seed-"));
  try {
    const plan = await measureKeyPlan(seed(seedDir));
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 200000,
      env: { MURLEX_CONTROL_ENTRY: TAP },
      preferences: { "murlex-language": "zh" },
      prepare: (dataDir) => seed(dataDir),
      until: (seen) => eventsOf(seen, "app.maintenance").length > 0,
      whenReady: async ({ display, readEntries }) => {
        const win = findWindow(display);
        const home = await mainPageShown(display, { bounds: win });
        try { xdotool(display, "windowactivate", "--sync", win.id); } catch (_) { xdotool(display, "windowfocus", "--sync", win.id); }
        keys(display, "ctrl+k", ...Array(plan.toRow).fill("Tab"), "Return");
        await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "meeting.get" && e.message.payload.meeting_id === MEETING),
          60000, "the meeting to open");
        const region = { x: win.x, y: win.y, width: win.width, height: win.height };
        await settledShot(display, { region, from: home, least: 20000, what: "the meeting's detail" });
        keys(display, ...Array(plan.toExport).fill("Tab"));
        await settledShot(display, { what: "the export button focused" });
        const focused = grab(display);
        keys(display, "Return");
        // The popup is drawn: the screen changes and stands still again.
        await settledShot(display, { from: focused, least: 2000, what: "the export popup" });
        const shot = grab(display);
        const box = changedBox(focused, shot, region);
        const kept = keepScreen(display, "export-popup");
        const button = box && lowestPrimaryButton(shot, box);
        if (!button) return { win, box, button: null, kept };
        const edges = { left: columnInk(shot, button.left, button.top, button.bottom), right: columnInk(shot, button.right, button.top, button.bottom) };
        xdotool(display, "mousemove", String(Math.round((button.left + button.right) / 2)), String(Math.round((button.top + button.bottom) / 2)), "click", "1");
        const request = await waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "meeting.export-bundle"), 30000,
          `meeting.export-bundle (popup at ${JSON.stringify(box)}, button at ${JSON.stringify(button)}, screen ${kept})`);
        // A settings dialog opened after the popup is centred in the window, not left where the
        // popup stood: the save dialog the export asked for is cancelled, then the glossary is
        // opened from its button in the window bar.
        const asking = await settledShot(display, { what: "the save dialog" });
        keys(display, "Escape");
        await settledShot(display, { from: asking, least: 20000, what: "the save dialog to close" });
        const before = await settledShot(display, { region, what: "the page after the export" });
        xdotool(display, "mousemove", String(win.x + win.width - plan.glossary.fromRight), String(win.y + plan.glossary.y), "click", "1");
        await settledShot(display, { region, from: before, least: 20000, what: "the glossary dialog" });
        const dialog = whiteBox(grab(display), { x: win.x, y: win.y + 48, width: win.width, height: win.height - 48 });
        const glossaryKept = keepScreen(display, "glossary-after-export");
        return { win, box, button, edges, kept, request: request.message.payload, dialog, glossaryKept };
      },
    });
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-3000)}`);
    const { win, box, button, edges, kept, request, dialog, glossaryKept } = ready;
    const where = `popup at ${JSON.stringify(box)}, button at ${JSON.stringify(button)}, window ${JSON.stringify(win)}, screen ${kept}`;
    assert.ok(button, `no "Export selected" button drawn: ${where}`);
    // Inside the window, and the button whole: its right end is rounded like its left one, not
    // cut straight by the popup's edge.
    assert.ok(box.left >= win.x && box.right < win.x + win.width && box.bottom < win.y + win.height, where);
    assert.ok(button.right < win.x + win.width - 8, where);
    assert.ok(button.bottom - button.top >= 20 && button.right - button.left >= 40, where);
    assert.ok(edges.right <= edges.left + 2, `the button's right edge is cut (${edges.right} against ${edges.left}): ${where}`);
    // Opened from the summary: the notes and the cause analysis, nothing else.
    assert.equal(request.meeting_id, MEETING);
    assert.equal(request.mode, "save");
    assert.deepEqual(request.items.map((item) => item.content).sort(), ["analysis", "notes"]);
    // The glossary dialog opened afterwards: whole and centred in the window.
    const at = `glossary dialog at ${JSON.stringify(dialog)}, window ${JSON.stringify(win)}, screen ${glossaryKept}`;
    assert.ok(dialog && dialog.right - dialog.left >= 200, at);
    assert.ok(dialog.left > win.x + 8 && dialog.right < win.x + win.width - 8 && dialog.bottom < win.y + win.height - 8, at);
    assert.ok(Math.abs((dialog.left + dialog.right) / 2 - (win.x + win.width / 2)) <= 40, at);
  } finally {
    fs.rmSync(seedDir, { recursive: true, force: true });
  }
});
