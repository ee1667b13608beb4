// Rollback rules of the recording client, through the real preload bridge and the fake shell.
const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, memoryStorage } = require("../harness/page-context");

const controlError = (code, detail) => ({ result: { __murlex_error: { code, detail } } });

function clientPage(fixtures = {}, storage = memoryStorage()) {
  const page = createPage({ bridge: true, fixtures, storage });
  page.load("app-state.js", "i18n-data.js", "backend-client.js");
  return { page, client: page.context.murlexClient };
}

const START = [{ title: "周会" }, { mic: true, system: true }];

test("without the bridge there is no client", () => {
  const page = createPage().load("app-state.js", "i18n-data.js", "backend-client.js");
  assert.equal(page.context.murlexClient, null);
});

test("a start while another is awaiting meeting.start, or while live, is refused as busy", async () => {
  const { page, client } = clientPage({ "meeting.start": { hold: true } });
  const first = client.start(...START);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(page.shell.heldCount("meeting.start"), 1);
  await assert.rejects(client.start(...START), { message: "会议正在启动或录音中，请先完成当前操作。" });
  page.shell.release("meeting.start", { result: { id: "m-1", tags: [] } });
  const meeting = await first;
  assert.equal(meeting.id, "m-1");
  await assert.rejects(client.start(...START), { message: "会议正在启动或录音中，请先完成当前操作。" });
  assert.deepEqual(page.channels(), ["permissions.status", "native-audio.prepare", "meeting.start", "native-audio.start"]);
  const sent = page.requests();
  assert.deepEqual(sent[1].payload, { mic: true, system: true, deviceId: "", preview: false });
  assert.deepEqual(sent[2].payload, { title: "周会", audio_tracks: ["mic", "system"] });
  assert.deepEqual(sent[3].payload, { meeting_id: "m-1" });
});

test("failed starts roll back fully and rethrow the first error", async (t) => {
  const cases = [
    {
      name: "model required",
      fixtures: { "meeting.start": { result: { model_required: ["sense-voice"] } } },
      inputs: { mic: true },
      returns: { model_required: ["sense-voice"] },
      channels: ["native-audio.prepare", "meeting.start", "native-audio.stop"],
    },
    {
      name: "native start fails after the meeting exists",
      fixtures: { "native-audio.start": controlError("E_DEVICE", "设备忙") },
      inputs: { mic: true },
      error: "设备忙",
      channels: ["native-audio.prepare", "meeting.start", "native-audio.start", "native-audio.stop", "meeting.stop"],
      meetingStop: { meeting_id: "m-1", duration_ms: 0 },
    },
    {
      name: "native start and its clean-up both fail",
      fixtures: { "native-audio.start": controlError("E1", "first"), "native-audio.stop": { reject: "stop broke" }, "meeting.stop": { reject: "also broke" } },
      inputs: { mic: true },
      error: "first",
      channels: ["native-audio.prepare", "meeting.start", "native-audio.start", "native-audio.stop", "meeting.stop"],
      meetingStop: { meeting_id: "m-1", duration_ms: 0 },
    },
    {
      name: "prepare fails",
      fixtures: { "native-audio.prepare": controlError("E_PERM", "麦克风访问被拒绝") },
      inputs: { mic: true },
      error: "麦克风访问被拒绝",
      channels: ["native-audio.prepare", "native-audio.stop"],
    },
    {
      name: "system audio unsupported fails before any device opens",
      fixtures: { "permissions.status": { result: { systemAudioSupported: false } } },
      inputs: { mic: true, system: true },
      error: "当前系统不支持直接录制系统音频，请仅使用麦克风",
      channels: ["permissions.status"],
    },
  ];
  for (const item of cases) {
    await t.test(item.name, async () => {
      const { page, client } = clientPage(item.fixtures);
      const outcome = client.start({}, item.inputs);
      if (item.error) await assert.rejects(outcome, { message: item.error });
      else assert.deepEqual(page.plain(await outcome), item.returns);
      assert.deepEqual(page.channels(), item.channels);
      if (item.meetingStop) assert.deepEqual(page.requests().at(-1).payload, item.meetingStop);
      assert.equal(client.capture, null);
      assert.equal(client.state.meeting, null);
      assert.equal(client.starting, false);
      // The capture's event subscriptions are gone.
      let levels = 0;
      client.onLevel = () => { levels += 1; };
      page.shell.push("native-audio.level", { track: "mic", level: 0.5 });
      assert.equal(levels, 0);
    });
  }
});

test("stop: twice sends one native stop; a capture failure still stops the meeting", async () => {
  const { page, client } = clientPage();
  await client.start({}, { mic: true });
  const [first, second] = await Promise.all([client.stop(12000), client.stop(12000)]);
  assert.equal(first.id, "m-1");
  assert.equal(second.id, "m-1");
  assert.equal(page.channels().filter((name) => name === "native-audio.stop").length, 1);
  await assert.rejects(client.stop(1), { message: "当前没有正在进行的会议" });

  const broken = clientPage({ "native-audio.stop": { reject: "device vanished" } });
  await broken.client.start({}, { mic: true });
  await broken.client.stop(3000);
  assert.deepEqual(broken.page.requests().at(-1), { channel: "meeting.stop", payload: { meeting_id: "m-1", duration_ms: 3000 } });
  assert.equal(broken.client.state.meeting, null);
  assert.equal(broken.client.capture, null);
});

test("pause: a refused meeting.pause puts the capture back; phone microphones skip the capture", async () => {
  const { page, client } = clientPage({ "meeting.pause": { reject: { code: "E_STATE", detail: "no" } } });
  await client.start({}, { mic: true });
  await assert.rejects(client.pause(true), (error) => error.code === "E_STATE");
  const pauses = page.requests().filter((request) => request.channel === "native-audio.pause").map((request) => request.payload);
  assert.deepEqual(pauses, [{ paused: true }, { paused: false }]);
  assert.equal(client.capture.paused, false);

  const phone = clientPage({ "mobile.start-capture": { result: { id: "p-1", tags: ["手机录音", "手机麦克风"] } } });
  await phone.client.start({ title: "x" }, { phone: "dev-9" });
  await phone.client.pause(true);
  assert.deepEqual(phone.page.requests(), [
    { channel: "mobile.start-capture", payload: { title: "x", device_id: "dev-9" } },
    { channel: "mobile.pause-capture", payload: { meeting_id: "p-1", paused: true } },
  ]);
});

test("microphone preview is reused until stopped", async () => {
  const { page, client } = clientPage({ "native-audio.prepare": { result: { micFellBack: true } } });
  const [first, second] = await Promise.all([client.previewMic(), client.previewMic()]);
  assert.deepEqual([first, second], [true, false]);
  assert.equal(await client.previewMic(), false);
  await client.stopPreview();
  await client.previewMic();
  assert.deepEqual(page.channels(), ["native-audio.prepare", "native-audio.stop", "native-audio.prepare"]);
  assert.deepEqual(page.requests()[0].payload, { mic: true, system: false, deviceId: "", preview: true });
});

test("adopting a recording: once per meeting, and its stop releases the devices", async () => {
  const { page, client } = clientPage();
  const meeting = { id: "a-1", tags: [] };
  client.adoptNativeRecording(meeting, { mic: true, system: false, phone: "" });
  const capture = client.capture;
  client.adoptNativeRecording({ id: "a-1" }, { mic: false });
  assert.equal(client.capture, capture);
  assert.equal(page.channels().length, 0);
  await client.stop(5000);
  assert.deepEqual(page.channels(), ["native-audio.stop", "meeting.stop"]);
});

test("capture errors arrive translated into the stored interface locale", async () => {
  const { page, client } = clientPage({}, memoryStorage({ "murlex-language": "en" }));
  const errors = [];
  const levels = [];
  client.onCaptureError = (error) => errors.push(error.message);
  client.onLevel = (track, level) => levels.push([track, level]);
  await client.start({}, { mic: true });
  page.shell.push("native-audio.error", { message: "麦克风被其他程序占用，请关闭占用麦克风的程序后重试" });
  page.shell.push("native-audio.error", { message: "some untranslated text" });
  page.shell.push("native-audio.level", { track: "mic", level: 0.25 });
  assert.deepEqual(errors, ["The microphone is in use by another app. Close that app, then try again.", "some untranslated text"]);
  assert.deepEqual(levels, [["mic", 0.25]]);
});
