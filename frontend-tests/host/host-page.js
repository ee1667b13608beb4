// The main page of the real host as the press-everything crawl drives a browser page: the host
// adds one test script to its page when MURLEX_TEST_PAGE_SCRIPT names a file (and only then);
// that script installs the crawl's in-page probe at the start of every load and answers asks
// the test sends through the tap's inject file (MURLEX_TAP_INJECT) with a request on the
// "test.page-answer" channel, which the tap records. The clicks and keys are real: xdotool at
// the window's place on the screen.
//
// The page's policy allows no code compiled from text, and the script runs none: it holds the
// functions the crawl and the views pass to `evaluate` as its own source, found where they are
// written (see `askedFunctions`), and runs the one an ask names. A function not found there is
// refused with an error that names it.
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { probe, CONTROLS, SURFACES, CARDS, LEAST_CONTRAST } = require("../harness/press-everything");
const { keepScreen, windowAt, topLevelOf } = require("./page-driver");
const { scaled } = require("../../control/tests/test-time");

const ANSWER = "test.page-answer";

// The function literals passed as the first argument of `evaluate(` or `waitForFunction(` in
// `files`: their source, as `Function.prototype.toString` gives it back at run time.
function askedFunctions(files) {
  const found = new Set();
  for (const file of files) {
    const text = fs.readFileSync(file, "utf8");
    const call = /\b(?:evaluate|waitForFunction)\(/g;
    let match;
    while ((match = call.exec(text))) {
      const source = firstArgument(text, match.index + match[0].length).trim();
      if (/^(async\s+)?(\(|function\b|[A-Za-z_$][\w$]*\s*=>)/.test(source)) found.add(source);
    }
  }
  return [...found];
}

// The text of the argument that starts at `from`, up to the comma or parenthesis that ends it at
// its own depth; strings and templates are skipped whole.
function firstArgument(text, from) {
  let depth = 0;
  for (let i = from; i < text.length; i += 1) {
    const c = text[i];
    if (c === "'" || c === '"' || c === "`") {
      for (i += 1; i < text.length && text[i] !== c; i += 1) if (text[i] === "\\") i += 1;
      continue;
    }
    if ("([{".includes(c)) depth += 1;
    else if (")]}".includes(c)) {
      if (depth === 0) return text.slice(from, i);
      depth -= 1;
    } else if (c === "," && depth === 0) return text.slice(from, i);
  }
  return text.slice(from);
}

// The script the host adds to its main page: the probe at once, then the answers.
function pageScript(sources) {
  const table = sources.map((source) => `  asked.set(${JSON.stringify(source)}, ${source});`).join("\n");
  return `(function () {
  if (window.top !== window) return;
  var shell = window.__MURLEX_SHELL__;
  var port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.murlex;
  if (!shell || !port) return;
  // Sent past the probe's count of the page's own requests.
  var post = port.postMessage.bind(port);
  var answer = function (payload) {
    return post(JSON.stringify({ cmd: "desktop_invoke", args: { channel: ${JSON.stringify(ANSWER)}, payload: payload } })).catch(function () {});
  };
  var asked = new Map();
${table}
  (${probe.toString()})(${JSON.stringify([CONTROLS, SURFACES, CARDS, LEAST_CONTRAST])});
  var load = String(Math.random()).slice(2);
  shell.listen("murlex:event", function (message) {
    var event = message && message.payload;
    if (!event || event.type !== "test.page-ask" || !event.payload) return;
    var ask = event.payload;
    var run = asked.get(ask.source);
    Promise.resolve().then(function () {
      if (!run) throw new Error("this function is not among the test script's: " + String(ask.source).slice(0, 200));
      return run(ask.arg);
    }).then(function (value) {
      return answer({ id: ask.id, load: load, ok: true, value: value === undefined ? null : JSON.parse(JSON.stringify(value)) });
    }, function (error) {
      return answer({ id: ask.id, load: load, ok: false, error: String(error && error.stack ? error.stack : error) });
    });
  });
  var loaded = function () { answer({ loaded: load }); };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", loaded, { once: true });
  else loaded();
})();
`;
}

// Writes the script for the functions written in `files` into `dir`; returns its path (for
// MURLEX_TEST_PAGE_SCRIPT).
function writePageScript(dir, files) {
  const file = path.join(dir, "page-test-script.js");
  // The probe is passed by its name (installing it again is a no-op: the script installed it).
  fs.writeFileSync(file, pageScript([probe.toString(), ...askedFunctions([__filename, ...files])]));
  return file;
}

// Reads the tap's log as it grows: the answers, and the page's requests in order.
class TapLog {
  constructor(file) {
    this.file = file;
    this.offset = 0;
    this.rest = Buffer.alloc(0);
    this.waiting = [];
    this.watcher = null;
    this.requests = [];
    this.answers = new Map();
    this.loads = [];
  }

  read() {
    let fd;
    try { fd = fs.openSync(this.file, "r"); } catch (_) { return; }
    try {
      const size = fs.fstatSync(fd).size;
      if (size <= this.offset) return;
      const buffer = Buffer.alloc(size - this.offset);
      const got = fs.readSync(fd, buffer, 0, buffer.length, this.offset);
      this.offset += got;
      // Whole lines only: a character cut at the end of what was read waits for its other bytes.
      const text = Buffer.concat([this.rest, buffer.subarray(0, got)]);
      const end = text.lastIndexOf(0x0a);
      this.rest = text.subarray(end + 1);
      const lines = end < 0 ? [] : text.subarray(0, end).toString("utf8").split("\n");
      for (const line of lines) {
        if (!line) continue;
        const entry = JSON.parse(line);
        const message = entry.message;
        if (entry.from !== "host" || !message || typeof message.channel !== "string") continue;
        if (message.channel !== ANSWER) { this.requests.push(message.channel); continue; }
        const payload = message.payload || {};
        if (payload.loaded) this.loads.push(payload.loaded);
        else this.answers.set(payload.id, payload);
      }
    } finally {
      fs.closeSync(fd);
    }
  }

  // Resolves when the log grows (told by the file system) or after `ms`, whichever comes first.
  changed(ms) {
    if (!this.watcher) {
      try {
        this.watcher = fs.watch(this.file, () => { for (const wake of this.waiting.splice(0)) wake(); });
        this.watcher.unref();
        this.watcher.on("error", () => { this.watcher = null; });
      } catch (_) {
        this.watcher = null;
      }
    }
    return new Promise((resolve) => {
      const timer = setTimeout(() => { this.waiting = this.waiting.filter((each) => each !== wake); resolve(); }, ms);
      const wake = () => { clearTimeout(timer); resolve(); };
      this.waiting.push(wake);
    });
  }

  close() {
    if (this.watcher) this.watcher.close();
    this.watcher = null;
  }
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A page object with what the crawl asks of a browser page. `ready(page)` waits until a freshly
// loaded page can be crawled.
class HostPage {
  constructor({ display, logFile, injectFile, window, ready }) {
    this.display = display;
    this.injectFile = injectFile;
    this.window = window;
    this.log = new TapLog(logFile);
    this.asks = 0;
    this.ready = ready;
    this.errors = [];
    // Clicks that the X server delivered to another window than the page's (the floating caption,
    // the capsule, a file chooser over the page): what the crawl reports for the press.
    this.landed = [];
    this.mouse = {
      move: (x, y) => this.xdo("mousemove", ...this.at(x, y)),
      click: async (x, y) => {
        const [left, top] = this.at(x, y);
        await this.xdo("mousemove", left, top);
        const other = this.windowAtPoint(Number(left), Number(top));
        if (other) this.landed.push(other);
        await this.xdo("click", "1");
      },
    };
    this.keyboard = { press: (key) => this.xdo("key", "--clearmodifiers", key) };
  }

  at(x, y) { return [String(Math.round(this.window.x + x)), String(Math.round(this.window.y + y))]; }

  async xdo(...args) {
    execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: this.display }, timeout: 10000 });
  }

  // The window the X server has on top at a point of the screen, described, when it is not the
  // page's window (null when it is).
  windowAtPoint(x, y) {
    if (this.topLevel === undefined) this.topLevel = topLevelOf(this.display, this.window.id);
    const under = windowAt(this.display, x, y);
    if (under && under.id === this.topLevel) return null;
    return under ? `window 0x${under.id.toString(16)} ${under.name} ${under.width}x${under.height} at ${under.x},${under.y}, over ${x},${y}`
      : `no window at ${x},${y}`;
  }

  // The view's primary controls (the probe's, and `extra` selectors) whose centres the X server
  // gives to another window than the page's (the floating caption, the capsule: windows of their
  // own, always on top), each described: a click there does not reach the control. {checked: how
  // many controls were looked at, over: those descriptions}.
  async primaryUnderWindows(extra = []) {
    const centres = await this.evaluate((list) => window.__press.primaryCentres(list), extra);
    return { checked: centres.length, over: this.underWindows(centres, "primary control") };
  }

  // Of `centres` ({key, label?, x, y} in the page), those the X server gives to another window than
  // the page's, each described as `what` it is.
  underWindows(centres, what) {
    return centres.map((centre) => {
      const [x, y] = this.at(centre.x, centre.y).map(Number);
      const above = this.windowAtPoint(x, y);
      return above ? `${what} ${centre.key}${centre.label ? ` (${centre.label})` : ""} at ${x},${y} on the screen: under ${above}` : null;
    }).filter(Boolean);
  }

  // The page's requests so far, but for `skip` channels.
  sent(skip = new Set()) {
    this.log.read();
    return this.log.requests.filter((channel) => !skip.has(channel)).length;
  }

  async evaluate(fn, arg) {
    const id = `ask-${process.pid}-${this.asks += 1}`;
    const source = fn.toString();
    fs.appendFileSync(this.injectFile, JSON.stringify({ event: { type: "test.page-ask", payload: { id, source, arg: arg === undefined ? null : arg } }, target: "main" }) + "\n");
    const deadline = Date.now() + scaled(60000);
    for (;;) {
      this.log.read();
      const answer = this.log.answers.get(id);
      if (answer) {
        this.log.answers.delete(id);
        if (!answer.ok) throw new Error(answer.error);
        return answer.value;
      }
      // The page was reloaded under the ask: no answer comes.
      if (this.log.loads.length > this.seenLoads) throw new Error("the page was loaded again");
      if (Date.now() > deadline) throw new Error(`no answer from the page to ${source.slice(0, 120)}`);
      await this.log.changed(10);
    }
  }

  async waitForFunction(fn, arg, { timeout = 30000 } = {}) {
    const deadline = Date.now() + scaled(timeout);
    for (;;) {
      const value = await this.evaluate(fn, arg);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${fn.toString().slice(0, 120)} (screen: ${keepScreen(this.display, "press-wait")})`);
      await pause(50);
    }
  }

  // The centre of what `selector` finds, in the page, brought into view first.
  async centre(selector, { timeout = 30000 } = {}) {
    return this.waitForFunction((wanted) => {
      const element = document.querySelector(wanted);
      if (!element) return null;
      element.scrollIntoView({ block: "center", inline: "center" });
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0 ? { x: box.left + box.width / 2, y: box.top + box.height / 2 } : null;
    }, selector, { timeout });
  }

  // A real click at the centre of what `selector` finds.
  async click(selector, options) {
    const centre = await this.centre(selector, options);
    await this.mouse.click(centre.x, centre.y);
  }

  async waitForSelector(selector, options) {
    return this.waitForFunction((wanted) => Boolean(document.querySelector(wanted)), selector, options);
  }

  // The page as it loads at start, or loaded again.
  async open(again) {
    this.log.read();
    const loads = this.log.loads.length;
    if (again) {
      this.seenLoads = Infinity;
      await this.evaluate(() => { setTimeout(() => location.reload(), 0); return true; });
      for (;;) {
        this.log.read();
        if (this.log.loads.length > loads) break;
        await pause(20);
      }
    } else {
      for (;;) {
        this.log.read();
        if (this.log.loads.length) break;
        await pause(20);
      }
    }
    this.log.read();
    this.seenLoads = this.log.loads.length;
    await this.ready(this);
    return this;
  }

  on() {}

  // The page is the host's own and stays; only the watch on the tap's log ends (a later ask
  // starts it again).
  async close() { this.log.close(); }
}

module.exports = { HostPage, writePageScript, askedFunctions };
