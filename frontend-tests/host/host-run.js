// Runs the real host on a private X display with the fake control service and collects its log.
const { execFileSync, spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { poll, race, within } = require("../../control/tests/test-time");
const { startDisplay } = require("../../host/tests/host_harness");

// The host starts as an installed system: the first-run flow is marked done in the page's local
// storage, written the way an earlier build kept it (the host carries it over when the window opens).
// `preferences` ({key: value}) adds keys to that storage; `firstRun: true` leaves the storage alone so
// that the first-run flow opens.
function seedPreferences(dataDir, preferences) {
  const writer = process.env.MURLEX_LEGACY_WRITER;
  if (!writer) throw new Error("host-run: MURLEX_LEGACY_WRITER must name legacy_db_writer (or pass firstRun: true)");
  const db = path.join(dataDir, "Local Storage", "leveldb");
  fs.mkdirSync(db, { recursive: true });
  execFileSync(writer, [db, ...Object.entries(preferences).map(([key, value]) => `${key}=${value}`)]);
}

// Resolves with {code, entries, stderr} when the host exits or when `until(entries)` holds.
// Optional: `env` is added to the host's environment, `prepare(dataDir)` runs before the host
// starts (after the preferences are written), and `whenReady({display, entries, readEntries})` runs once `until` holds, before the host is stopped (`logFile` is the tap's log, for reading it as it grows);
// its value is returned as `ready`. `whileRunning({display, readEntries})` starts with the host and
// runs beside it; the host is not waited on for it. `windowManager` runs a window manager on the
// display (for minimizing and restoring through it).
async function runHost({ hostBinary, until, timeoutMs = 60000, stay = false, env: extraEnv = {}, prepare, whenReady, whileRunning,
  firstRun = false, preferences = {}, windowManager = false }) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-host-page-"));
  const logFile = path.join(work, "control.log");
  const dataDir = path.join(work, "data");
  fs.mkdirSync(dataDir);
  if (firstRun) {
    if (Object.keys(preferences).length) throw new Error("host-run: a first run starts without preferences");
  } else {
    seedPreferences(dataDir, { "murlex-onboarding-complete": "true", ...preferences });
  }
  if (prepare) prepare(dataDir);
  const screen = await startDisplay({ windowManager });
  // The log is read while the host still writes it: only whole lines (ended by a newline) count.
  // Each read parses only what was appended since the last one (a test polls it many times a
  // second, and a long test's log runs to megabytes), and answers a copy the caller may keep.
  let parsed = [];
  let offset = 0; // bytes parsed: up to and with the last newline read
  const entries = () => {
    let fd;
    try {
      fd = fs.openSync(logFile, "r");
    } catch (error) {
      if (error.code === "ENOENT") return parsed.slice();
      throw error;
    }
    try {
      const size = fs.fstatSync(fd).size;
      if (size < offset) { parsed = []; offset = 0; }
      if (size > offset) {
        const chunk = Buffer.alloc(size - offset);
        const got = fs.readSync(fd, chunk, 0, chunk.length, offset);
        const whole = chunk.lastIndexOf(0x0a, got - 1) + 1;
        if (whole > 0) {
          const fresh = chunk.toString("utf8", 0, whole).split("\n").filter(Boolean).map((line) => JSON.parse(line));
          for (const entry of fresh) parsed.push(entry);
          offset += whole;
        }
      }
    } finally {
      fs.closeSync(fd);
    }
    return parsed.slice();
  };
  const env = {
    ...process.env,
    DISPLAY: screen.display,
    GDK_BACKEND: "x11",
    MURLEX_DATA_DIR: dataDir,
    MURLEX_CONTROL_NODE: process.execPath,
    MURLEX_CONTROL_ENTRY: path.join(__dirname, "fake-control-service.js"),
    MURLEX_SMOKE_LOG: logFile,
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    // The phone service is announced on loopback only, never on the machine's network.
    MURLEX_MOBILE_DISCOVERY_INTERFACE: "127.0.0.1",
    ...extraEnv,
  };
  if (stay) env.MURLEX_SMOKE_STAY = "1";
  else delete env.MURLEX_SMOKE_STAY;
  const host = spawn(hostBinary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  host.stderr.on("data", (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => host.on("exit", (code, signal) => resolve(code ?? signal)));
  // A helper that acts on the display while the host runs (answering a native dialog, say).
  if (whileRunning) Promise.resolve(whileRunning({ display: screen.display, readEntries: entries })).catch(() => {});
  let code = null;
  let ready;
  try {
    // The host's exit calls the poll off; a bound run out is an answer here, not a failure.
    code = await race(exited, (signal) => poll(() => until && until(entries()) && "condition",
      { what: "the host's log", timeoutMs, every: 50, signal }).catch((error) => {
      if (error.code !== "ETIMEDOUT") throw error;
      return "timeout";
    }));
    if (code === "condition" && whenReady) ready = await whenReady({ display: screen.display, entries: entries(), readEntries: entries, logFile });
    if (code === "condition" || code === "timeout") {
      const reason = code;
      host.kill("SIGTERM");
      await within(exited, "the host to end on SIGTERM", 5000).catch(() => host.kill("SIGKILL"));
      code = reason;
    }
  } finally {
    if (host.exitCode === null && host.signalCode === null) host.kill("SIGKILL");
    screen.stop();
  }
  const result = { code, entries: entries(), stderr, ready };
  // The control service and its workers can still be closing their files for a moment after the
  // host has gone: retry instead of failing the test on the clean-up.
  try {
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  } catch (error) {
    // A recording the service was still finishing can keep writing for a moment; the folder is
    // only left behind in the temporary directory, which is not what the test is about.
    process.stderr.write(`host-run: could not remove ${work}: ${error.message}\n`);
  }
  return result;
}

module.exports = { runHost, startDisplay };
