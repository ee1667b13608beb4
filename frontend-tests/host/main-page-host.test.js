// The main page in the real host (WebKitGTK under Xvfb): the embedded page loads, the preload
// bridge carries its start-up requests to the control service and the replies and events back.
const test = require("node:test");
const assert = require("node:assert/strict");
const { runHost } = require("./host-run");
const { scaled } = require("../../control/tests/test-time");

test("the main page starts in the real host and talks through the bridge", { timeout: scaled(120000) }, async () => {
  const { code, entries, stderr } = await runHost({ hostBinary: process.env.MURLEX_HOST_BIN, timeoutMs: 90000 });
  const requests = entries.filter((entry) => entry.request);
  const channels = requests.map((entry) => entry.request);
  assert.ok(entries.some((entry) => entry.native === "open-main" && entry.ok), `main window not created\n${stderr}`);
  assert.ok(channels.includes("app.initialize"), `no app.initialize from the page; saw ${channels.join(", ")}\n${stderr}`);
  assert.ok(requests.every((entry) => entry.label === "main"));
  // "app.maintain" is sent only after the initialisation reply came back through the bridge.
  assert.ok(channels.indexOf("app.maintain") > channels.indexOf("app.initialize"), channels.join(", "));
  const theme = requests.find((entry) => entry.request === "floating-caption.update");
  assert.ok(theme && ["light", "dark"].includes(theme.payload.theme));
  assert.equal(code, 0, stderr);
});
