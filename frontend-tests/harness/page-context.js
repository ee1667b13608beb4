// A minimal page for the pure scripts: a vm context with a window, a local storage that can be
// made to fail, the fake host shell and, optionally, the real preload bridge.
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { bridgeScript, platformScript } = require("./preload");
const { loadFixtures } = require("./fixtures");

const frontendDir = path.resolve(__dirname, "../../frontend");
const fakeShellSource = fs.readFileSync(path.join(__dirname, "fake-shell.js"), "utf8");

function memoryStorage(initial = {}) {
  const values = new Map(Object.entries(initial));
  return {
    getItem: (key) => (values.has(key) ? values.get(key) : null),
    setItem: (key, value) => { values.set(key, String(value)); },
    removeItem: (key) => { values.delete(key); },
    clear: () => values.clear(),
    dump: () => Object.fromEntries(values),
  };
}

function failingStorage() {
  const fail = () => { throw new Error("SecurityError: storage is disabled"); };
  return { getItem: fail, setItem: fail, removeItem: fail, clear: fail, dump: () => ({}) };
}

function createPage({ storage = memoryStorage(), bridge = false, label = "main", fixtures = {}, frame = false, platform = true,
  shellInterface = process.env.MURLEX_FAKE_TRANSPORT === "shell" } = {}) {
  const events = new EventTarget();
  const errors = [];
  const context = {
    console: {
      log: () => {}, info: () => {}, warn: () => {}, debug: () => {},
      error: (...args) => errors.push(args),
    },
    setTimeout, clearTimeout, setInterval, clearInterval, queueMicrotask,
    btoa, atob, CustomEvent, Event, EventTarget, URLSearchParams, TextEncoder,
    addEventListener: events.addEventListener.bind(events),
    removeEventListener: events.removeEventListener.bind(events),
    dispatchEvent: events.dispatchEvent.bind(events),
    localStorage: storage,
    document: {
      getElementById: () => null,
      querySelector: () => null,
      querySelectorAll: () => [],
      addEventListener: () => {},
      visibilityState: "visible",
    },
    Audio: class Audio {},
    __fakeShellConfig: { label, fixtures: loadFixtures(fixtures), shellInterface },
  };
  context.window = context;
  context.top = context;
  context.self = frame ? {} : context;
  vm.createContext(context);

  const page = {
    context,
    errors,
    run(code, filename = "inline.js") {
      return vm.runInContext(code, context, { filename });
    },
    load(...names) {
      for (const name of names) {
        const file = path.join(frontendDir, name);
        page.run(fs.readFileSync(file, "utf8"), file);
      }
      return page;
    },
    get shell() { return context.__fakeShell; },
    // Copies into this realm, so deepStrictEqual compares plain values.
    plain(value) { return value === undefined ? undefined : JSON.parse(JSON.stringify(value)); },
    requests() { return page.plain(context.__fakeShell.requests); },
    channels() { return page.plain(context.__fakeShell.requests.map((request) => request.channel)); },
    realm(name) { return vm.runInContext(name, context); },
    get murlex() { return context.murlex; },
  };
  if (bridge) {
    page.run(fakeShellSource, "fake-shell.js");
    if (platform) page.run(platformScript(), "platform.js");
    page.run(bridgeScript(), "preload.js");
  }
  return page;
}

module.exports = { createPage, memoryStorage, failingStorage, frontendDir };
