#!/usr/bin/env node
// A minimal control service for loading the main page in the real host: it asks for the main
// window, answers the page's start-up requests and logs every line it gets, one JSON object a line,
// with the time in ms since it started, to MURLEX_SMOKE_LOG. After "app.maintain" it pushes
// "startup.ready" and, unless MURLEX_SMOKE_STAY is set, asks the host to quit; like the real service
// it also agrees to quit when the host reports "app.quit" (the host got SIGTERM).
"use strict";
const fs = require("node:fs");
const readline = require("node:readline");

const started = process.hrtime.bigint();
const log = process.env.MURLEX_SMOKE_LOG;
const elapsed = () => Number(process.hrtime.bigint() - started) / 1e6;
const send = (value) => process.stdout.write(JSON.stringify(value) + "\n");
const note = (value) => { if (log) fs.appendFileSync(log, JSON.stringify({ at: elapsed(), ...value }) + "\n"); };

let windowAsked = false;
function askForWindow() {
  if (windowAsked) return;
  windowAsked = true;
  note({ asked: "window.create" });
  send({ native: "open-main", method: "window.create", args: { label: "main", width: 1000, height: 700 } });
}

const RESULTS = {
  "app.initialize": { models: [], meetings: [], workspaces: [], speaker_profiles: [], device: { weak: false } },
  "app.version": "2.1.3",
};

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  let message;
  try { message = JSON.parse(line); } catch (_) { message = line; }
  if (message === "ready" || (message && message.host === "ready")) askForWindow();
  if (message && message.host === "app.quit") send({ native: "quit", method: "app.quit", args: { code: 0 } });
  if (message && typeof message === "object" && "id" in message && message.channel) {
    note({ request: message.channel, label: message.label, payload: message.payload });
    send({ id: message.id, result: Object.hasOwn(RESULTS, message.channel) ? RESULTS[message.channel] : null });
    if (message.channel === "app.maintain") {
      send({ event: { type: "startup.ready", payload: {} }, target: "main" });
      if (!process.env.MURLEX_SMOKE_STAY) setTimeout(() => send({ native: "quit", method: "app.quit", args: { code: 0 } }), 300);
    }
  } else if (message && typeof message === "object" && "native" in message) {
    note({ native: message.native, ok: !("error" in message), error: message.error });
  } else {
    note({ line: typeof message === "string" ? message : message });
  }
});
// The host announces itself with "ready"; ask anyway if it only sends notifications.
setTimeout(askForWindow, 1500);
