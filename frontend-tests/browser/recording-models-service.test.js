// Every way to start a recording records with the same models: the global shortcut's quick start
// (with no earlier meeting to copy), the new-meeting form pressed as a user does, and an agent
// through the local socket, each against the real control service on a private sound server.
// What the service stored for each meeting is compared.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const net = require("node:net");
const { launch } = require("../harness/browser");
const { startService, openMainPage, sentOn } = require("../harness/real-service");
const { until } = require("../harness/settle");
const { SoundServer } = require("../../control/tests/sound-server");
const { missing: noRecording } = require("../../control/tests/recording-helpers");
const { installModels } = require("../../control/tests/model-fixtures");
const { socketPath, tokenPath } = require("../../control/src/agent/socket-path");
const { scaled } = require("../../control/tests/test-time");

const OFFLINE = { MURLEX_MODEL_BASE_URL: "http://127.0.0.1:9/" };
const SHORTCUT = "Alt+CommandOrControl+R";
const MODELS = ["refined_model_id", "speaker_segmentation_model_id", "vad_model_id"];

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// One request line on a fresh connection to the agent socket; the reply.
function agentCall(dataDir, method, params) {
  const token = fs.readFileSync(tokenPath(dataDir), "utf8").trim();
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(socketPath(dataDir));
    let text = "";
    socket.setEncoding("utf8");
    socket.on("connect", () => socket.write(`${JSON.stringify({ id: 1, token, method, params })}\n`));
    socket.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) { socket.destroy(); resolve(JSON.parse(text.slice(0, text.indexOf("\n")))); }
    });
    socket.on("error", reject);
  });
}

test("the shortcut, the form and an agent start recordings with the same models", { skip: noRecording, timeout: scaled(280000) }, async () => {
  const server = await new SoundServer().start();
  const service = await startService({ env: { ...server.clientEnv(), ...OFFLINE }, prepare: (dir) => installModels(dir) });
  try {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "en" } });
    await until(() => service.nativeCalls("shortcut.register").some((call) => call.args.accelerator === SHORTCUT), "the recording shortcut registered");
    const meetings = [];
    // A recording is live once its capture started; the shortcut pressed again ends it.
    const recorded = async (how) => {
      await until(() => sentOn(service, "native-audio.start").length > meetings.length, `the capture of the meeting started by ${how}`);
      const [started] = sentOn(service, "native-audio.start").slice(meetings.length);
      meetings.push([how, started.meeting_id]);
      await page.waitForSelector("#live-view.active");
      service.host.notify("shortcut", { accelerator: SHORTCUT });
      await until(async () => (await service.request("meeting.get", { meeting_id: started.meeting_id })).status !== "recording", `the end of the meeting started by ${how}`);
      await page.waitForSelector("#live-view.active", { state: "detached" });
    };

    // No meeting recorded before: the quick start has none to copy its models from.
    service.host.notify("shortcut", { accelerator: SHORTCUT });
    await recorded("the shortcut");

    await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
    await page.waitForSelector('#meeting-form input[name="refined-model"]', { state: "attached" });
    await page.click("#meeting-form .prepare-submit");
    await recorded("the form");

    await service.request("agent.settings.save", { enabled: true, permissions: { record: true } });
    const started = await agentCall(service.dataDir, "recording.start", { title: "Agent meeting" });
    assert.equal(started.ok, true, JSON.stringify(started));
    await recorded("an agent");

    const stored = [];
    for (const [how, id] of meetings) {
      const meeting = await service.request("meeting.get", { meeting_id: id });
      stored.push([how, Object.fromEntries(MODELS.map((key) => [key, meeting[key]]))]);
    }
    const [, form] = stored.find(([how]) => how === "the form");
    for (const key of MODELS) assert.ok(form[key], `the form's meeting names its ${key}: ${JSON.stringify(form)}`);
    for (const [how, models] of stored) assert.deepEqual(models, form, how);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.stop();
  }
});
