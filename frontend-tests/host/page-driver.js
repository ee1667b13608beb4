// What the real-host tests use to drive the page and read the control traffic: the tap's entries,
// keyboard and pointer through xdotool, the page's text through the X selection, screen grabs
// of host-run's Xvfb screen, and waits on what those show (never on a fixed time).
const { execFile, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { promisify } = require("node:util");
const { poll } = require("../../control/tests/test-time");

const SCREEN = { width: 1280, height: 1024 }; // host-run's Xvfb screen

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const fromPage = (entries) => entries.filter((e) => e.from === "host" && e.message && e.message.channel);
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const eventsOf = (entries, type) => fromService(entries).filter((e) => e.message.event && e.message.event.type === type);
const replyTo = (entries, request) => fromService(entries).find((e) => e.message.id === request.message.id && Object.hasOwn(e.message, "result"));

function xdotool(display, ...args) {
  return execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: 10000 });
}

// The text of the page as a user would select it: select all, read the X primary selection.
async function pageText(display) {
  xdotool(display, "key", "--clearmodifiers", "ctrl+a");
  // Asynchronously: the host answers the selection request from its main loop, which must not
  // block on a full standard-error pipe while this process waits.
  const env = { ...process.env, DISPLAY: display };
  // STRING is Latin-1 by the X conventions. UTF8_STRING is asked again after selecting again (the page
  // may have been drawn anew under the first selection) before falling back to it.
  const read = (target, encoding) => promisify(execFile)("xclip", ["-o", "-selection", "primary", "-target", target], { env, encoding, timeout: 20000 })
    .then(({ stdout }) => stdout);
  const utf8 = () => read("UTF8_STRING", "utf8");
  const utf8Again = () => {
    xdotool(display, "key", "--clearmodifiers", "ctrl+a");
    // Read until the host answers it (the keys are sent before the host has taken the selection).
    return until(() => utf8().catch((error) => { if (error.killed) throw error; return null; }),
      { timeout: 10000, every: 100, what: "the page's text as UTF-8" });
  };
  return utf8()
    .catch((error) => (error.killed ? Promise.reject(error) : utf8Again()))
    .catch((error) => (error.killed ? Promise.reject(error) : read("STRING", "latin1")))
    .catch((error) => Promise.reject(error.killed ? error : new Error(`nothing selected (${String(error.stderr || error.message).trim()})`)));
}

// One frame of the screen as rgb24, or of `region` ({x, y, width, height}, clipped to the screen).
function grab(display, region) {
  const shot = execFileSync("ffmpeg", ["-loglevel", "error", "-f", "x11grab", "-video_size", `${SCREEN.width}x${SCREEN.height}`,
    "-i", display, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"], { maxBuffer: 64 << 20 });
  return region ? crop(shot, region) : shot;
}

function clip({ x, y, width, height }) {
  const left = Math.max(0, Math.round(x));
  const top = Math.max(0, Math.round(y));
  return { x: left, y: top, width: Math.max(1, Math.min(SCREEN.width, Math.round(x + width)) - left),
    height: Math.max(1, Math.min(SCREEN.height, Math.round(y + height)) - top) };
}

function crop(shot, region) {
  const { x, y, width, height } = clip(region);
  const out = Buffer.alloc(width * height * 3);
  for (let row = 0; row < height; row += 1) shot.copy(out, row * width * 3, ((y + row) * SCREEN.width + x) * 3, ((y + row) * SCREEN.width + x + width) * 3);
  return out;
}

// Whether the pixel at byte `i` differs between two shots by more than `tolerance` in a colour channel.
function pixelDiffers(a, b, i, tolerance) {
  return Math.abs(a[i] - b[i]) > tolerance || Math.abs(a[i + 1] - b[i + 1]) > tolerance || Math.abs(a[i + 2] - b[i + 2]) > tolerance;
}

// Pixels that differ between two shots of the same size; with `tolerance`, only those where a colour
// channel moved by more than it.
function changedPixels(a, b, tolerance = 0) {
  let n = 0;
  for (let i = 0; i < a.length; i += 3) if (pixelDiffers(a, b, i, tolerance)) n += 1;
  return n;
}

// Where two whole-screen shots differ (by more than `tolerance` in a channel): the box around the
// changed pixels (screen coordinates), or null when they are the same.
function changedBox(a, b, tolerance = 0) {
  let box = null;
  for (let i = 0; i < a.length; i += 3) {
    if (!pixelDiffers(a, b, i, tolerance)) continue;
    const x = (i / 3) % SCREEN.width;
    const y = Math.floor(i / 3 / SCREEN.width);
    if (!box) box = { left: x, top: y, right: x, bottom: y };
    box.left = Math.min(box.left, x); box.right = Math.max(box.right, x);
    box.top = Math.min(box.top, y); box.bottom = Math.max(box.bottom, y);
  }
  return box;
}

// Share of the pixels of a shot that are not (near) white.
function inkShare(shot) {
  let ink = 0;
  for (let i = 0; i < shot.length; i += 3) if (shot[i] < 235 || shot[i + 1] < 235 || shot[i + 2] < 235) ink += 1;
  return ink / (shot.length / 3);
}

// Centre of the pixels of one colour in the lower half of the screen (the live view's control bar).
function findColour(shot, [r, g, b]) {
  let sx = 0;
  let sy = 0;
  let n = 0;
  for (let y = SCREEN.height / 2; y < SCREEN.height; y += 1) {
    for (let x = 0; x < SCREEN.width; x += 1) {
      const i = (y * SCREEN.width + x) * 3;
      if (Math.abs(shot[i] - r) < 12 && Math.abs(shot[i + 1] - g) < 12 && Math.abs(shot[i + 2] - b) < 12) { sx += x; sy += y; n += 1; }
    }
  }
  return n > 200 ? { x: Math.round(sx / n), y: Math.round(sy / n) } : null;
}

// Polls `check` (it may return a promise) until it gives something truthy, and returns that. The
// timeout only bounds a failure: on a loaded machine the condition comes late, and is waited for.
// `signal` calls the wait off.
function until(check, { timeout = 60000, every = 100, what = "a condition", signal } = {}) {
  return poll(check, { what, timeoutMs: timeout, every, signal });
}

// The first entry set for which `predicate(entries)` holds (what it returned).
function waitFor(readEntries, predicate, timeoutMs, what) {
  return until(() => predicate(readEntries()), { timeout: timeoutMs, what });
}

// Resolves once the page has handled everything the service sent it so far: an event written to
// the page through the tap's inject file (MURLEX_TAP_INJECT) comes after those, and the page answers
// it. A "desktop.action" the page does not know is answered with "desktop.complete" and does nothing.
let marks = 0;
function pageCaughtUp(injectFile, readEntries, { label = "main", timeout = 60000 } = {}) {
  const requestId = `tap-mark-${process.pid}-${marks += 1}`;
  fs.appendFileSync(injectFile, JSON.stringify({ event: { type: "desktop.action", payload: { action: "tap-mark", requestId } }, target: label }) + "\n");
  return waitFor(readEntries, (seen) => fromPage(seen).find((e) => e.message.channel === "desktop.complete"
    && e.message.payload && e.message.payload.requestId === requestId), timeout, "the page to answer a marker event");
}

// A shot of the screen (or `region`) once it has stopped changing: three grabs in a row that differ
// by no more than `noise` pixels (a blinking caret). With `from`, the screen must first differ from
// that shot by at least `least` pixels, so that a change the page has still to draw is not taken
// for the end of one.
async function settledShot(display, options = {}) {
  try {
    return await settleOnce(display, options);
  } catch (error) {
    throw new Error(`${error.message} (screen: ${keepScreen(display, options.what || "settle")})`);
  }
}

// The whole screen as PNG in the temporary directory, named in a failure message.
function keepScreen(display, name) {
  const file = path.join(os.tmpdir(), `murlex-host-${process.pid}-${Date.now()}-${name.replace(/\W+/g, "-")}.png`);
  try {
    execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "x11grab", "-video_size", `${SCREEN.width}x${SCREEN.height}`,
      "-i", display, "-frames:v", "1", file]);
    return file;
  } catch (_) {
    return "not kept";
  }
}

async function settleOnce(display, { region, from, least = 1, noise = 40, timeout = 60000, what = "the screen to settle" }) {
  let last = from ? await until(() => {
    const shot = grab(display, region);
    return changedPixels(from, shot) >= least && shot;
  }, { timeout, every: 150, what: `${what} (a change)` }) : grab(display, region);
  let same = 0;
  let moved = 0;
  await until(() => {
    const next = grab(display, region);
    moved = changedPixels(last, next);
    same = moved <= noise ? same + 1 : 0;
    last = next;
    return same >= 2;
  }, { timeout, every: 150, what }).catch((error) => { throw new Error(`${error.message} (${moved} pixels still changing)`); });
  return last;
}

// A shot of `region` once something is drawn there (at least `least` pixels away from its most
// common colour: an unpainted window is all one colour) and it has stopped changing; with
// `still: false`, as soon as it is drawn (a window with a running clock or level never stands still).
async function drawnShot(display, region, { least = 200, still = true, timeout = 60000, what = "the window to be drawn" } = {}) {
  let shot = null;
  await until(() => {
    shot = grab(display, region);
    const counts = new Map();
    for (let i = 0; i < shot.length; i += 3) {
      const colour = (shot[i] << 16) | (shot[i + 1] << 8) | shot[i + 2];
      counts.set(colour, (counts.get(colour) || 0) + 1);
    }
    return shot.length / 3 - Math.max(...counts.values()) >= least;
  }, { timeout, every: 150, what });
  return still ? settledShot(display, { region, timeout, what }) : shot;
}

// The visible top-level window of that name (the host's main window is "Murlex"): its X id and
// where it is on the screen.
function findWindow(display, name = "^Murlex$") {
  return windowById(display, xdotool(display, "search", "--onlyvisible", "--name", name).trim().split("\n")[0]);
}

// The window `id` where it stands now (the main window found at the start keeps its id when it
// is minimized, restored or resized; looking it up again by name may find an overlay instead).
function windowById(display, id) {
  const geometry = Object.fromEntries(xdotool(display, "getwindowgeometry", "--shell", id).trim().split("\n").map((l) => l.split("=")));
  return { id, x: Number(geometry.X), y: Number(geometry.Y), width: Number(geometry.WIDTH), height: Number(geometry.HEIGHT) };
}

// The window `win` ({id}, from findWindow) where it stands now, with the place of its client area on
// the screen, inside the frame a window manager puts round it (xdotool reports the place the
// window manager gave it instead).
function clientArea(display, { id }) {
  const win = windowById(display, id);
  const info = execFileSync("xwininfo", ["-id", String(win.id)], { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: 10000 });
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { ...win, x: read("Absolute upper-left X"), y: read("Absolute upper-left Y") };
}

// The X server's own windows: the top-level one (a child of the root: the window itself, or the
// frame a window manager put round it) that holds `id`.
function topLevelOf(display, id) {
  let at = Number(id);
  for (let steps = 0; steps < 16; steps += 1) {
    const tree = execFileSync("xwininfo", ["-tree", "-id", String(at)], { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: 10000 });
    const root = Number(/Root window id: (0x[0-9a-f]+)/i.exec(tree)[1]);
    const parent = Number(/Parent window id: (0x[0-9a-f]+)/i.exec(tree)[1]);
    if (parent === root || !parent) return at;
    at = parent;
  }
  return at;
}

// The top-level X window drawn at a point of the screen (the top-most mapped one whose rectangle
// holds it), as the X server stacks them: {id, name, x, y, width, height}, or null over the bare root.
function windowAt(display, x, y) {
  const env = { ...process.env, DISPLAY: display };
  const list = execFileSync("xwininfo", ["-root", "-children"], { env, encoding: "utf8", timeout: 10000 });
  // Listed top-most first: `0x40002c "name": ("class" "Class")  300x200+100+100  +100+100`.
  for (const line of list.split("\n")) {
    const match = /^\s+(0x[0-9a-f]+) (.*?)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+?(-?\d+)\+?(-?\d+)\s*$/i.exec(line);
    if (!match) continue;
    const [, id, name, width, height, left, top] = match;
    const box = { id: Number(id), name: name.replace(/:.*$/, ""), x: Number(left), y: Number(top), width: Number(width), height: Number(height) };
    if (x < box.x || y < box.y || x >= box.x + box.width || y >= box.y + box.height) continue;
    const info = execFileSync("xwininfo", ["-id", id], { env, encoding: "utf8", timeout: 10000 });
    if (/Map State:\s+IsViewable/.test(info)) return box;
  }
  return null;
}

// Resolves once the start-up splash has left the main window and the page stands still: the splash
// is a white cover, the shell draws its navigation down the left side. `bounds` defaults to the
// main window's. Returns the settled shot of the window.
async function mainPageShown(display, { bounds = findWindow(display), timeout = 60000 } = {}) {
  const strip = { x: bounds.x + 8, y: bounds.y + 60, width: 200, height: bounds.height - 120 };
  await until(() => inkShare(grab(display, strip)) >= 0.005, { timeout, every: 150, what: "the main page's navigation (the splash to leave)" });
  return settledShot(display, { region: bounds, timeout, what: "the main page to settle" });
}

// What the host has told the service as `name` ("window.minimize", "window.bounds", ...) of the
// main window, in order; how many times; and the main window's place it last reported.
const toldOfMain = (readEntries, name) => readEntries().filter((e) => e.from === "host" && e.message && e.message.host === name
  && e.message.label === "main").map((e) => e.message);
const heardOfMain = (readEntries, name) => toldOfMain(readEntries, name).length;
const reportedMainBounds = (readEntries) => toldOfMain(readEntries, "window.bounds").map((m) => m.bounds).at(-1);

// The frame a window manager put round the window `id` as X has it now: {x, y, width, height, viewable}.
function frameOf(display, id) {
  const info = execFileSync("xwininfo", ["-id", String(topLevelOf(display, id))], { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: 10000 });
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: read("Absolute upper-left X"), y: read("Absolute upper-left Y"), width: read("Width"), height: read("Height"),
    viewable: /Map State:\s+IsViewable/.test(info) };
}

// The main window (X id `id`) minimized through the window manager, as a user does from its title
// bar or the task bar: resolves once the service has heard it.
async function minimize(display, id, readEntries) {
  const minimized = heardOfMain(readEntries, "window.minimize");
  xdotool(display, "windowminimize", "--sync", id);
  await until(() => heardOfMain(readEntries, "window.minimize") > minimized, { timeout: 60000, what: "the service to hear the minimize" });
}

// The minimized main window restored through the window manager, as a user does from the task bar:
// resolves with its client area (clientArea) once the service has heard the restore and X shows the
// window's frame, mapped, where the host last reported the window. Until then the window manager
// is still drawing the window on its way back from the task bar (its frame moving over the screen:
// the client area read at 167,335 for a window that comes back to 1,20), and a press aimed from
// that place lands elsewhere. The host reports no place while the window is minimized, so its last
// report is the restored window's, or the place it stood in before.
async function restore(display, id, readEntries) {
  const restored = heardOfMain(readEntries, "window.restore");
  xdotool(display, "windowactivate", "--sync", id);
  await until(() => heardOfMain(readEntries, "window.restore") > restored, { timeout: 60000, what: "the service to hear the restore" });
  let seen = null;
  await until(() => {
    seen = { reported: reportedMainBounds(readEntries), frame: frameOf(display, id) };
    const { reported: at, frame } = seen;
    return Boolean(at) && frame.viewable && ["x", "y", "width", "height"].every((key) => Math.abs(frame[key] - at[key]) <= 1);
  }, { timeout: 60000, what: "the restored window's frame where the host reports it" }).catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
  });
  return clientArea(display, { id });
}

async function minimizeAndRestore(display, id, readEntries) {
  await minimize(display, id, readEntries);
  return restore(display, id, readEntries);
}

// What the service asked of the host for the floating caption window with `method`, in order.
const captionAsked = (readEntries, method) => fromService(readEntries()).filter((e) => e.message.native !== undefined
  && e.message.method === method && e.message.args && e.message.args.label === "floating-caption").map((e) => e.message.args);

// An update offered by the host's updater: the updater's local signed release server (its test
// fixtures) with a release of `version` under `prefix`. `env` points the host's updater at it.
async function offerUpdate(prefix, version = "9.9.0") {
  const { startFixtures, body } = require("../../host/update/tests/update_fixtures");
  const fx = await startFixtures();
  fx.routes.set(`/${prefix}/release/latest-linux.json`, body(JSON.stringify({
    version, pub_date: "2026-12-01T10:00:00Z", platforms: { "linux-x86_64": { url: "https://localhost/x.run", signature: "c2ln" } },
  })));
  return { version, env: { MURLEX_UPDATER_OVERRIDE: JSON.stringify(fx.override(prefix)) }, stop: () => fx.stop() };
}

module.exports = { SCREEN, offerUpdate, sleep, fromPage, fromService, eventsOf, replyTo, xdotool, pageText, grab, changedPixels, changedBox, inkShare, findColour,
  until, waitFor, pageCaughtUp, settledShot, drawnShot, findWindow, windowById, clientArea, windowAt, topLevelOf, mainPageShown, keepScreen, minimize, restore, minimizeAndRestore, heardOfMain, reportedMainBounds, captionAsked };
