// What the real-host tests use to drive the page and read the control traffic: the tap's entries,
// keyboard and pointer through xdotool, the page's text through the X selection, and screen grabs
// of host-run's Xvfb screen.
const { execFile, execFileSync } = require("node:child_process");
const { promisify } = require("node:util");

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
  const script = [
    "import tkinter",
    "r = tkinter.Tk()",
    "r.withdraw()",
    "for kind in ('UTF8_STRING', 'STRING'):",
    "    try:",
    "        print(r.selection_get(selection='PRIMARY', type=kind))",
    "        raise SystemExit(0)",
    "    except tkinter.TclError:",
    "        pass",
    "raise SystemExit('nothing selected')",
  ].join("\n");
  // Asynchronously: the host answers the selection request from its main loop, which must not
  // block on a full standard-error pipe while this process waits.
  return promisify(execFile)("python3", ["-c", script], { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: 20000 })
    .then(({ stdout }) => stdout);
}

function grab(display) {
  return execFileSync("ffmpeg", ["-loglevel", "error", "-f", "x11grab", "-video_size", `${SCREEN.width}x${SCREEN.height}`,
    "-i", display, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"], { maxBuffer: 64 << 20 });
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

async function waitFor(readEntries, predicate, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const found = predicate(readEntries());
    if (found) return found;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

module.exports = { SCREEN, sleep, fromPage, fromService, eventsOf, replyTo, xdotool, pageText, grab, findColour, waitFor };
