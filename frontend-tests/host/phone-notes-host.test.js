// Note versions from a phone reviewed in the real host under Xvfb, with the real control service and
// a scripted phone over loopback: the phone's notes make "Note updates from phone" appear in the
// status bar; a click there opens the review as a dialog over the page, inside the window; a click
// on its "Use phone notes" button (where it is drawn) stores the phone's notes.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { SCREEN, fromPage, eventsOf, xdotool, grab, until, settledShot, findWindow, mainPageShown, keepScreen, pageCaughtUp } = require("./page-driver");
const { seedMeetings } = require("../../control/tests/meeting-fixtures");
const { PhoneClient, parsePairingAddress } = require("../../control/tests/phone-client");
const { openStore } = require("../../control/src/store/db");
const { scaled } = require("../../control/tests/test-time");

const TAP = path.join(__dirname, "control-tap.js");
const MEETING = "3d9a1c52-7b1e-4f0a-9c3e-2a5b6c7d8e90";
const INK = [0x17, 0x17, 0x17]; // a primary button's fill
const PHONE_NOTES = "# Phone\nwritten on the phone\n";

const skip = (!process.env.MURLEX_HOST_BIN && "no host in this build") || (!process.env.MURLEX_LEGACY_WRITER && "no legacy writer in this build");
const near = (shot, i, [r, g, b], tolerance = 10) => Math.abs(shot[i] - r) <= tolerance && Math.abs(shot[i + 1] - g) <= tolerance && Math.abs(shot[i + 2] - b) <= tolerance;

function changedBox(a, b, region) {
  let box = null;
  for (let y = region.y; y < region.y + region.height; y += 1) {
    for (let x = region.x; x < region.x + region.width; x += 1) {
      const i = (y * SCREEN.width + x) * 3;
      if (a[i] === b[i] && a[i + 1] === b[i + 1] && a[i + 2] === b[i + 2]) continue;
      box = box ? { left: Math.min(box.left, x), right: Math.max(box.right, x), top: Math.min(box.top, y), bottom: Math.max(box.bottom, y) }
        : { left: x, right: x, top: y, bottom: y };
    }
  }
  return box;
}

// The lowest solid block of the primary fill inside `box` (rows with a run of 40 pixels of it),
// joined across the rows of its own label.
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
    if (last.y - rows[i].y > 24 || Math.abs(rows[i].left - last.left) > 6) break;
    block.push(rows[i]);
  }
  return { top: block[block.length - 1].y, bottom: block[0].y, left: Math.min(...block.map((r) => r.left)), right: Math.max(...block.map((r) => r.right)) };
}

test("phone notes are reviewed in a dialog over the page and the phone's version is stored", { skip, timeout: scaled(280000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-phone-notes-host-"));
  const sendFile = path.join(work, "send.jsonl");
  const injectFile = path.join(work, "inject.jsonl");
  let sent = 0;
  let dataDir = null;
  try {
    const { code, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 240000,
      // The phone counts as connected for the whole test from its first request: were its status
      // shown changing between the screens compared, the change would not be the new button alone.
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_SEND: sendFile, MURLEX_TAP_INJECT: injectFile, MURLEX_MOBILE_PORT: "0", MURLEX_MOBILE_HOST: "127.0.0.1",
        MURLEX_MOBILE_CONNECTED_MS: String(scaled(3600000)) },
      preferences: { "murlex-language": "en" },
      prepare: (dir) => {
        dataDir = dir;
        seedMeetings(dir, [{ id: MEETING, title: "Weekly sync", created_at: Date.UTC(2026, 2, 10), notes: "# Desk\nfrom the computer\n",
          data: { duration_ms: 60000, language: "en" } }]);
      },
      until: (seen) => eventsOf(seen, "app.maintenance").length > 0,
      whenReady: async ({ display, readEntries }) => {
        // A request to the service as the main window sends it.
        const request = async (channel, payload = {}) => {
          const id = `tap-main-${sent += 1}`;
          fs.appendFileSync(sendFile, JSON.stringify({ id, label: "main", channel, payload }) + "\n");
          const reply = (await until(() => readEntries().find((e) => e.from === "service" && e.message && e.message.id === id
            && (Object.hasOwn(e.message, "result") || Object.hasOwn(e.message, "error"))), { what: `the reply to ${channel}` })).message;
          if (Object.hasOwn(reply, "error")) throw new Error(`${channel}: ${JSON.stringify(reply.error)}`);
          return reply.result;
        };
        const win = findWindow(display);
        await mainPageShown(display, { bounds: win });
        const region = { x: win.x, y: win.y, width: win.width, height: win.height };

        // A phone pairs and sends its version of the meeting's notes (it may for a meeting it recorded).
        const pairing = await request("mobile.pair");
        const phone = new PhoneClient(parsePairingAddress(pairing.address), { name: "Lab phone" });
        const asked = await phone.requestPairing();
        await request("mobile.approve", { id: asked.body.request, allowed: true, libraryAccess: true });
        const result = await phone.pairingResult(asked.body.request);
        phone.device = { device_id: result.body.device_id, token: result.body.token };
        const store = openStore(dataDir);
        store.db.prepare("UPDATE meetings SET data = json_set(data, '$.phone_device_id', ?) WHERE id = ?").run(phone.device.device_id, MEETING);
        store.close();
        // The phone reads the notes first; the page's next status poll shows it connected, and
        // the screen settles before the notes arrive (only the new button differs then). The
        // page draws the answer after the service has sent it (a busy machine may take seconds):
        // the shot is taken once the page has handled all that came before a marker.
        const phoneRead = await phone.call("POST", "/v1/notes/get", { meeting_id: MEETING });
        assert.equal(phoneRead.status, 200);
        const mark = readEntries().length;
        await until(() => {
          const polls = fromPage(readEntries().slice(mark)).filter((e) => e.message.channel === "mobile.status");
          return polls.some((poll) => readEntries().some((e) => e.from === "service" && e.message && e.message.id === poll.message.id));
        }, { what: "a status poll after the phone's read" });
        await pageCaughtUp(injectFile, readEntries);
        const before = await settledShot(display, { what: "the page after pairing" });
        const posted = await phone.call("POST", "/v1/notes", { meeting_id: MEETING, notes: PHONE_NOTES });
        assert.equal(posted.status, 200);
        // The status bar's button appears: the change at the bottom of the window.
        const bar = { x: win.x, y: win.y + win.height - 60, width: win.width, height: 60 };
        await settledShot(display, { from: before, least: 50, region: bar, what: "the status bar's button" });
        const after = grab(display);
        const button = changedBox(before, after, bar);
        // The dialog reads the meeting, then shows both versions. (The window may take the first
        // click to gain the input focus: the button is clicked again while nothing was read.)
        const read = () => fromPage(readEntries()).find((e) => e.message.channel === "meeting.get" && e.message.payload.meeting_id === MEETING);
        // The items after it moved right to make room: its own text starts where the change does.
        const at = { x: button.left + 30, y: Math.round((button.top + button.bottom) / 2) };
        for (let attempt = 0; attempt < 5 && !read(); attempt += 1) {
          xdotool(display, "mousemove", String(at.x), String(at.y), "click", "1");
          await until(read, { what: "the review to read the meeting", timeout: 5000 }).catch(() => null);
        }
        if (!read()) throw new Error(`no review after clicking ${JSON.stringify(at)} (screen: ${keepScreen(display, "phone-notes-button")}; page asked ${fromPage(readEntries()).map((e) => e.message.channel).slice(-8).join()})`);
        await settledShot(display, { from: after, least: 20000, what: "the review dialog" });
        const open = grab(display);
        const kept = keepScreen(display, "phone-notes");
        // The panel: the white area around the window's centre, walked out to where the dimmed
        // page begins (six pixels in a row that are not white).
        const white = (x, y) => { const k = (y * SCREEN.width + x) * 3; return open[k] >= 250 && open[k + 1] >= 250 && open[k + 2] >= 250; };
        const walk = (x, y, dx, dy) => {
          let miss = 0;
          let last = { x, y };
          while (x > region.x && y > region.y && x < region.x + region.width - 1 && y < region.y + region.height - 1 && miss < 6) {
            x += dx; y += dy;
            if (white(x, y)) { miss = 0; last = { x, y }; } else miss += 1;
          }
          return last;
        };
        const centre = { x: region.x + Math.round(region.width / 2), y: region.y + Math.round(region.height / 2) };
        let panel = null;
        if (white(centre.x, centre.y)) {
          const left = walk(centre.x, centre.y, -1, 0).x;
          const top = walk(left + 4, centre.y, 0, -1).y;
          const bottom = walk(left + 4, centre.y, 0, 1).y;
          const right = walk(left + 4, top + 4, 1, 0).x;
          panel = { left, right, top, bottom };
        }
        const accept = panel && lowestPrimaryButton(open, panel);
        if (!accept) return { win, panel, accept: null, kept };
        xdotool(display, "mousemove", String(Math.round((accept.left + accept.right) / 2)), String(Math.round((accept.top + accept.bottom) / 2)), "click", "1");
        const stored = await until(async () => {
          const meeting = await request("meeting.get", { meeting_id: MEETING });
          return meeting.notes === PHONE_NOTES && meeting;
        }, { what: "the phone's notes stored", timeout: 30000 }).catch(() => null);
        const proposals = await request("mobile.proposals");
        return { win, panel, accept, kept, stored: stored && stored.notes, proposals, button };
      },
    });
    assert.equal(code, "condition", `the page never got through start-up\n${stderr.slice(-3000)}`);
    const { win, panel, accept, kept, stored, proposals, button } = ready;
    const where = `button ${JSON.stringify(button)}, panel ${JSON.stringify(panel)}, accept ${JSON.stringify(accept)}, window ${JSON.stringify(win)}, screen ${kept}`;
    assert.ok(panel && accept, where);
    // A dialog inside the window, away from its edges (over the page, not at its end), big enough
    // for both versions side by side.
    assert.ok(panel.left > win.x + 16 && panel.right < win.x + win.width - 16 && panel.top > win.y + 16 && panel.bottom < win.y + win.height - 16, where);
    assert.ok(panel.right - panel.left >= 400 && panel.bottom - panel.top >= 200, where);
    // The click on its button took the phone's version.
    assert.equal(stored, PHONE_NOTES, where);
    assert.deepEqual(proposals, []);
  } finally {
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
