// The phone page in the real host with the real control service: the page's status polls reach
// the service, and a phone looking for the computer makes the page pair, which starts the
// service's TLS server and brings back a code and its QR image. Then a phone browsing the local
// network (loopback, a private multicast DNS port) finds the service with that port and
// fingerprint, and its knock reaches the page, which does not pair a second time.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { until, pageCaughtUp } = require("./page-driver");
const CONTROL = path.join(__dirname, "..", "..", "control");
const { Bonjour } = require(require.resolve("bonjour-service", { paths: [CONTROL] }));
const { PhoneClient } = require(path.join(CONTROL, "tests", "phone-client"));
const { scaled } = require("../../control/tests/test-time");

const MDNS_PORT = 20000 + Math.floor(Math.random() * 20000);

// The first phone service found on loopback, or null if none shows within `ms` (a bound on failure).
function findService(ms) {
  return new Promise((resolve) => {
    const bonjour = new Bonjour({ interface: "127.0.0.1", bind: "0.0.0.0", port: MDNS_PORT }, () => {});
    let browser = null;
    const done = (service) => { clearTimeout(timer); browser.stop(); bonjour.destroy(() => resolve(service)); };
    const timer = setTimeout(() => done(null), ms);
    browser = bonjour.find({ type: "murlex" }, (service) => done(service));
  });
}

const TAP = path.join(__dirname, "control-tap.js");
const fromPage = (entries) => entries.filter((e) => e.from === "host" && e.message && e.message.channel);
const fromService = (entries) => entries.filter((e) => e.from === "service" && e.message && typeof e.message === "object");
const replyTo = (entries, channel) => {
  const request = fromPage(entries).find((e) => e.message.channel === channel);
  return request && fromService(entries).find((e) => e.message.id === request.message.id);
};

test("the phone page polls the service and pairs when a phone looks for the computer", { timeout: scaled(150000) }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-mobile-host-"));
  const injectFile = path.join(work, "inject.jsonl");
  try {
    let injected = false;
    const { code, entries, stderr, ready } = await runHost({
      hostBinary: process.env.MURLEX_HOST_BIN,
      timeoutMs: 110000,
      env: { MURLEX_CONTROL_ENTRY: TAP, MURLEX_TAP_INJECT: injectFile, MURLEX_MOBILE_PORT: "0", MURLEX_MOBILE_HOST: "127.0.0.1",
        MURLEX_MOBILE_DISCOVERY_PORT: String(MDNS_PORT) },
      until: (seen) => {
        if (!injected && replyTo(seen, "mobile.status")) {
          injected = true;
          fs.appendFileSync(injectFile, JSON.stringify({ event: { type: "mobile.discovered", payload: { name: "Phone" } } }) + "\n");
        }
        return Boolean(replyTo(seen, "mobile.pair"));
      },
      whenReady: async ({ readEntries }) => {
        const service = await findService(60000);
        if (!service) return { service: null };
        const phone = new PhoneClient({ host: service.referer.address, port: service.port, fingerprint: service.txt.f });
        const knockedAt = readEntries().at(-1).at;
        const knock = await phone.call("POST", "/v1/discover", { name: "Pixel" });
        const relayed = () => fromService(readEntries()).some((e) => e.message.event && e.message.event.type === "mobile.discovered"
          && e.at > knockedAt);
        await until(relayed, { timeout: 60000, what: "the knock to reach the page" }).catch(() => null);
        // A second pairing would be asked as the page handles the event: once the page has answered
        // an event sent after it, every request it made for the knock is in the log.
        if (relayed()) await pageCaughtUp(injectFile, readEntries);
        const after = readEntries();
        return { service: { port: service.port, txt: service.txt }, knock: knock.status, relayed: relayed(),
          pairs: fromPage(after).filter((e) => e.message.channel === "mobile.pair").length };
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

    const found = ready.service;
    assert.ok(found, "a browsing phone finds the service on the local network");
    assert.equal(found.port, paired.port);
    assert.deepEqual(found.txt, { v: "1", f: paired.fingerprint.replace(/:/g, "") });
    assert.equal(ready.knock, 200);
    assert.equal(ready.relayed, true, "the knock reaches the page as mobile.discovered");
    assert.equal(ready.pairs, 1, "the open pairing dialog is not paired a second time");
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
