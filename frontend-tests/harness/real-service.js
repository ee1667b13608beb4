// The pages against the real control service: control.cjs runs as the host runs it (JSON lines on
// its standard streams, a fresh data folder), the page's "desktop_invoke" reaches it through the
// real preload with the host's per-window allow-list, and its events reach the page as
// "murlex:event". Native calls are answered by a table the test may extend (windows, dialogs,
// clipboard, shell); every one is recorded. Rows the page shows are the service's own.
//
//   const service = await startService({ env, natives });
//   const page = await service.open(browser, { storage: { "murlex-language": "en" } });
//   await service.request("meeting.list", {});       // what the service stored, as a page would ask
//   await service.close();
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { FakeHost, tempDir } = require("../../control/tests/fake-host");
const { seedMeetings } = require("../../control/tests/meeting-fixtures");
const { bridgeScript, platformScript } = require("./preload");

// The host's allow-list for the overlay windows; "main" may use every channel but the host's own.
const ALLOW = {
  "meeting-prompt": ["desktop.meeting-prompt"],
  "floating-caption": ["floating-caption.move", "floating-caption.set-always-on-top", "floating-caption.close"],
  "recording-capsule": ["desktop.state", "desktop.move", "desktop.show", "desktop.expand", "desktop.action", "meeting.note-image.save"],
};

// Replies longer than this reach the page by a fetch from the harness's server (see open()).
const LONG_REPLY_CHARS = 64 * 1024;

function allowed(label, channel) {
  if (typeof channel !== "string") return false;
  if (channel.startsWith("host.") || channel === "meeting.audio") return false;
  if (label === "main") return true;
  return (ALLOW[label] || []).includes(channel);
}

// What a desktop answers when nobody is there to click: dialogs are cancelled, windows exist.
const DEFAULT_NATIVES = {
  "window.create": () => null, "window.show": () => null, "window.focus": () => null, "window.hide": () => null,
  "window.close": () => null, "window.restore": () => null, "window.setBounds": () => null, "window.setAlwaysOnTop": () => null,
  "screen.workArea": () => ({ x: 0, y: 0, width: 1280, height: 800 }),
  "app.quit": () => null,
  "dialog.open": () => null, "dialog.save": () => null,
  "shell.copyText": () => true, "shell.openExternal": () => true, "shell.openPath": () => true, "shell.showItem": () => true,
  "tray.set": () => null, "shortcut.register": () => true, "shortcut.unregister": () => true,
};

// The host's "file.url": a loopback address that serves one file with byte ranges, as the host's
// own file server does for the audio element.
function startFileServer() {
  const http = require("node:http");
  const crypto = require("node:crypto");
  const files = new Map();
  const server = http.createServer((request, response) => {
    const file = files.get(decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname.slice(1)));
    let size;
    try { size = file ? fs.statSync(file).size : -1; } catch (_) { size = -1; }
    if (size < 0) { response.writeHead(404); response.end(); return; }
    const type = /\.wav$/i.test(file) ? "audio/wav" : "application/octet-stream";
    const range = /^bytes=(\d*)-(\d*)$/.exec(String(request.headers.range || ""));
    let start = 0;
    let end = size - 1;
    if (range && (range[1] || range[2])) {
      if (range[1]) { start = Number(range[1]); end = range[2] ? Math.min(size - 1, Number(range[2])) : size - 1; }
      else { start = Math.max(0, size - Number(range[2])); }
      if (start > end || start >= size) { response.writeHead(416, { "content-range": `bytes */${size}` }); response.end(); return; }
      response.writeHead(206, { "content-type": type, "accept-ranges": "bytes", "content-length": end - start + 1, "content-range": `bytes ${start}-${end}/${size}` });
    } else {
      response.writeHead(200, { "content-type": type, "accept-ranges": "bytes", "content-length": size });
    }
    if (request.method === "HEAD") { response.end(); return; }
    fs.createReadStream(file, { start, end }).pipe(response);
  });
  const listening = new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    async url(file) {
      await listening;
      const token = crypto.randomUUID();
      files.set(token, file);
      return `http://127.0.0.1:${server.address().port}/${token}`;
    },
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(() => resolve()); }),
  };
}

function workerEnv() {
  const env = {};
  for (const name of ["MURLEX_ENGINE_BIN", "MURLEX_AUDIO_BIN", "MURLEX_PROBE_BIN", "MURLEX_SILERO_VAD_DIR", "MURLEX_LLAMA_FIXTURE_DIR"]) {
    if (process.env[name]) env[name] = process.env[name];
  }
  return env;
}

// `meetings`: records written into the store before the service starts (seedMeetings' shape);
// `prepare(dataDir)` runs after them, before the service starts (models, recordings).
async function startService({ env = {}, natives = {}, meetings = [], prepare = null } = {}) {
  const dataDir = tempDir("murlex-pages-");
  if (meetings.length) seedMeetings(dataDir, meetings);
  if (prepare) await prepare(dataDir);
  const files = startFileServer();
  const host = new FakeHost({ dataDir, env: { ...workerEnv(), ...env, MURLEX_DATA_DIR: dataDir },
    natives: { ...DEFAULT_NATIVES, "file.url": (args) => files.url(args.path), ...natives } });
  const pages = new Set();
  // Events go to each page in the order the service wrote them, as the host hands them to each
  // window's webview: every page has a queue of its own, so a page that is slow to take its events
  // never holds up another's. The events waiting when a delivery starts cross in one evaluation
  // (a round trip of the debugging protocol each would fall behind a busy recording's stream on a
  // loaded machine), and each is still dispatched in a task of its own.
  function deliver(entry, text) {
    entry.queued += 1;
    entry.queue.push(text);
    if (entry.pumping) return;
    entry.pumping = true;
    (async () => {
      while (entry.queue.length) {
        const batch = entry.queue.splice(0);
        await entry.page.evaluate(async (texts) => {
          const nextTask = () => new Promise((resolve) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => { channel.port1.close(); resolve(); };
            channel.port2.postMessage(0);
          });
          for (const [index, text] of texts.entries()) {
            if (index) await nextTask();
            // After the replies written before it have been read and handled, as the host delivers
            // both in the order the service wrote them.
            if (window.__murlexRepliesRead) await window.__murlexRepliesRead();
            window.dispatchEvent(new CustomEvent("murlex:event", { detail: JSON.parse(text) }));
          }
        }, batch).catch(() => {});
        entry.delivered += batch.length;
        const done = entry.waiters.filter((waiter) => waiter.count <= entry.delivered);
        entry.waiters = entry.waiters.filter((waiter) => waiter.count > entry.delivered);
        for (const waiter of done) waiter.resolve();
      }
      entry.pumping = false;
    })();
  }
  // Settles once the events queued for the page so far have been dispatched (not the later ones).
  function delivered(entry) {
    if (entry.delivered >= entry.queued) return Promise.resolve();
    return new Promise((resolve) => entry.waiters.push({ count: entry.queued, resolve }));
  }
  const baseOnLine = host.onLine.bind(host);
  host.onLine = (message) => {
    baseOnLine(message);
    if (!message.event) return;
    for (const entry of pages) {
      if (message.target != null && message.target !== entry.label) continue;
      const { type, payload } = message.event;
      // As JSON text, parsed in the page, as the host sends it to the webview.
      const text = JSON.stringify({ type, payload: payload === undefined ? null : payload });
      if (entry.holding.has(type)) entry.holding.get(type).push(text);
      else deliver(entry, text);
    }
  };
  host.notify("ready");

  return {
    host,
    dataDir: host.dataDir,
    // The reply as the page's bridge gives it: the result, or a thrown control error.
    request: (channel, payload = {}) => host.request(channel, payload),
    // Every request a page sent, in order: {label, channel, payload}.
    sent: [],
    // Keeps the service's events of `type` from `page` (as a host slow to hand them on would)
    // until the answer is called, which hands them on in order and tells how many there were.
    holdEvents(page, type) {
      const entry = [...pages].find((item) => item.page === page);
      if (!entry) throw new Error("no such page");
      entry.holding.set(type, []);
      return () => {
        const kept = entry.holding.get(type) || [];
        entry.holding.delete(type);
        for (const text of kept) deliver(entry, text);
        return kept.length;
      };
    },
    // A page of `pagePath` for window `label`, with the real preload before any page script runs.
    // `initScript`: a script of the caller's, run before the page's own (benchmarks' marks).
    async open(browser, { label = "main", storage = {}, page: pagePath = "/index.html", viewport, clock,
      reducedMotion = "reduce", colorScheme = "light", initScript = null } = {}) {
      const page = await browser.context.newPage();
      if (clock) await page.clock.install(clock);
      if (viewport) await page.setViewportSize(viewport);
      await page.emulateMedia({ reducedMotion, colorScheme });
      page.errors = [];
      page.on("pageerror", (error) => page.errors.push(error));
      const entry = { page, label, queue: [], queued: 0, delivered: 0, pumping: false, waiters: [], holding: new Map() };
      pages.add(entry);
      page.on("close", () => {
        pages.delete(entry);
        for (const waiter of entry.waiters) waiter.resolve();
        entry.waiters = [];
      });
      await page.exposeBinding("__murlexServiceInvoke", async (_source, body) => {
        const channel = body && body.channel;
        if (!allowed(label, channel)) return { rejected: "Invalid window command" };
        const payload = body && Object.prototype.hasOwnProperty.call(body, "payload") ? body.payload : null;
        this.sent.push({ label, channel, payload });
        const reply = await host.raw(channel, payload, label);
        // The events the service wrote for this page before this reply reach it first, as from the host.
        await delivered(entry);
        // The reply crosses as JSON text, parsed by the page, as the host hands it to the webview
        // (a structured value would cost the harness's own serialisation, many times JSON's). A
        // long text is fetched by the page from the harness's server: handed back through the
        // binding it would be decoded from the debugging protocol on the page's main thread, a
        // cost of tens of milliseconds a big page that the host's plain string reply does not have.
        if (Object.hasOwn(reply, "error")) return { rejected: reply.error };
        const json = JSON.stringify(reply.result === undefined ? null : reply.result);
        return json.length > LONG_REPLY_CHARS ? { fetch: browser.server.stashReply(json) } : { json };
      });
      await page.addInitScript(([entries]) => {
        window.localStorage.clear();
        for (const [key, value] of Object.entries(entries)) window.localStorage.setItem(key, value);
        window.webkit = window.webkit || {};
        window.webkit.messageHandlers = window.webkit.messageHandlers || {};
        const readReply = window.fetch.bind(window);
        // Settles once every fetched reply so far has been read and its callers have run (a task
        // after the last one was parsed).
        let repliesRead = Promise.resolve();
        window.__murlexRepliesRead = () => repliesRead;
        window.webkit.messageHandlers.desktop_invoke = {
          postMessage(message) {
            return window.__murlexServiceInvoke(JSON.parse(JSON.stringify(message === undefined ? null : message))).then((answer) => {
              if (Object.prototype.hasOwnProperty.call(answer, "rejected")) throw new Error(JSON.stringify({ murlexRejection: answer.rejected }));
              if (Object.prototype.hasOwnProperty.call(answer, "fetch")) {
                const reading = readReply(answer.fetch, { cache: "no-store" }).then((response) => {
                  if (!response.ok) throw new Error(`reply ${answer.fetch} not served: ${response.status}`);
                  return response.text();
                }).then((text) => JSON.parse(text));
                const before = repliesRead;
                repliesRead = reading.catch(() => {}).then(() => before).then(() => new Promise((resolve) => setTimeout(resolve, 0)));
                return reading;
              }
              return JSON.parse(answer.json);
            });
          },
        };
      }, [{ "murlex-onboarding-complete": "true", ...storage }]);
      await page.addInitScript(platformScript());
      await page.addInitScript(bridgeScript());
      if (initScript) await page.addInitScript(initScript);
      await page.goto(browser.server.origin + pagePath);
      return page;
    },
    // The native calls the service made, by method.
    nativeCalls: (method) => host.nativeCalls.filter((call) => !method || call.method === method),
    async close() {
      for (const entry of [...pages]) await entry.page.close().catch(() => {});
      const result = await host.close();
      await files.close();
      fs.rmSync(dataDir, { recursive: true, force: true });
      return result;
    },
  };
}

// The main page past start-up, drawn from the service's own "app.initialize".
async function openMainPage(service, browser, options = {}) {
  const page = await service.open(browser, { ...options, storage: { "murlex-language": "en", ...(options.storage || {}) } });
  // Start-up follows the page's load, which a busy machine can make long (see browser.js).
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 120000 });
  return page;
}

// A meeting recorded as the user starts one: "Start recording", then the form's start button, until
// the live view records. Answers the meeting's id and the path of its microphone track.
async function startRecordingFromPage(service, page, timeoutMs = 60000) {
  await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
  await page.waitForSelector("#prepare-view .prepare-submit:not([disabled])");
  await page.click("#prepare-view .prepare-submit");
  await page.waitForFunction(() => activeView === "live" && meetingActive, null, { timeout: timeoutMs });
  const id = await page.evaluate(() => String(window.murlexClient.liveMeetingId()));
  return { id, mic: path.join(service.dataDir, "recordings", id, "mic.wav") };
}

// A WAV file of `seconds` of a quiet tone, for imports.
function writeToneWav(file, seconds = 2, rate = 16000) {
  const samples = Math.round(seconds * rate);
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1) data.writeInt16LE(Math.round(3000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0); header.writeUInt32LE(36 + data.length, 4); header.write("WAVE", 8);
  header.write("fmt ", 12); header.writeUInt32LE(16, 16); header.writeUInt16LE(1, 20); header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24); header.writeUInt32LE(rate * 2, 28); header.writeUInt16LE(2, 32); header.writeUInt16LE(16, 34);
  header.write("data", 36); header.writeUInt32LE(data.length, 40);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, Buffer.concat([header, data]));
  return file;
}

// The payloads the page sent on one channel, in order.
const sentOn = (service, channel) => service.sent.filter((entry) => entry.channel === channel).map((entry) => entry.payload);

// Runs `run({ service, out })` against a service whose save and folder dialogs answer with a fresh
// folder `out` (a file keeps the name the page proposed), then closes the service and removes `out`.
// `options` are startService's; its natives come on top of the dialogs'.
async function withExportFolder(options, run) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-export-out-"));
  const service = await startService({
    ...options,
    natives: {
      "dialog.save": (args) => ({ canceled: false, filePath: path.join(out, path.basename(args.defaultPath)) }),
      "dialog.open": () => ({ canceled: false, filePaths: [out] }),
      ...(options.natives || {}),
    },
  });
  try {
    return await run({ service, out });
  } finally {
    await service.close();
    fs.rmSync(out, { recursive: true, force: true });
  }
}

module.exports = { startService, openMainPage, startRecordingFromPage, writeToneWav, sentOn, withExportFolder, DEFAULT_NATIVES };
