// The phone page in the real host with the real control service: the page's status polls reach
// the service, and a phone looking for the computer makes the page pair, which starts the
// service's TLS server and brings back a code and its QR image.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");

const TAP = path.join(__dirname, "control-tap.js");
const fromPage = (entries) => entries.filter((e) => e.from === "host" && e.message && e.message.channel);
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const replyTo = (entries, channel) => {
  const request = fromPage(entries).find((e) => e.message.channel === channel);
  return request && fromService(entries).find((e) => e.message.id === request.message.id);
};

test("the phone page polls the service and pairs when a phone looks for the computer", { timeout: 150000 }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-mobile-host-"));
  const injectFile = path.join(work, "inject.jsonl");
  try {
    let injected = false;
    const { code, entries, stderr } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 110000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_MOBILE_PORT: "0", MURLEX_MOBILE_HOST: "127.0.0.1" },
      until: (seen) => {
        if (!injected && replyTo(seen, "mobile.status")) {
          injected = true;
          fs.appendFileSync(injectFile, JSON.stringify({ event: { type: "mobile.discovered", payload: { name: "Phone" } } }) + "\n");
        }
        return Boolean(replyTo(seen, "mobile.pair"));
      },
    });
    assert.equal(code, "condition", `the page did not pair\n${stderr.slice(-4000)}`);
    const status = replyTo(entries, "mobile.status").message.result;
    assert.equal(status.enabled, false);
    assert.deepEqual(status.devices, []);
    const paired = replyTo(entries, "mobile.pair").message.result;
    assert.equal(paired.enabled, true);
    assert.match(paired.pin, /^\d{6}$/);
    assert.match(paired.qr, /^data:image\/png;base64,/);
    assert.ok(paired.expires > Date.now() - 110000);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
