// Updates in the real host with the real control service: after start-up the page reads the
// installed version and makes its automatic check, which goes through the service to the host's
// updater and back (a build without a verification key answers "unsupported").
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");

const TAP = path.join(__dirname, "control-tap.js");
const fromPage = (entries) => entries.filter((e) => e.from === "host" && e.message && e.message.channel);
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const fromHost = (entries) => entries.filter((e) => e.from === "host" && e.message && typeof e.message === "object");

function replyTo(entries, channel) {
  const request = fromPage(entries).find((e) => e.message.channel === channel);
  return request && fromService(entries).find((e) => e.message.id === request.message.id);
}

test("the page's version read and automatic update check go through the service to the host's updater", { timeout: 150000 }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-updates-host-"));
  try {
    const { code, entries, stderr } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 110000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: path.join(work, "inject.jsonl") },
      until: (seen) => Boolean(replyTo(seen, "update.check") && replyTo(seen, "app.version")),
    });
    assert.equal(code, "condition", `no update check reached the service\n${stderr.slice(-4000)}`);
    const version = replyTo(entries, "app.version").message.result;
    assert.match(version, /^\d+\.\d+\.\d+$/);
    const native = fromService(entries).find((e) => e.message.method === "update.check" && Object.hasOwn(e.message, "native"));
    assert.ok(native, "the service asked the host's updater");
    const answer = fromHost(entries).find((e) => e.message.native === native.message.native && !e.message.channel);
    assert.deepEqual(answer.message.result, { status: "unsupported" });
    assert.deepEqual(replyTo(entries, "update.check").message.result, { status: "unsupported", version: "", releaseDate: null });
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
