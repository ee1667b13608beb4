// The real preload bridge over the fake host shell.
const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage } = require("../harness/page-context");

const tick = () => new Promise((resolve) => setImmediate(resolve));

test("frames get no bridge; the platform comes from the platform script", () => {
  assert.equal(createPage({ bridge: true, frame: true }).murlex, undefined);
  assert.equal(createPage({ bridge: true }).murlex.platform, "linux");
  assert.equal(createPage({ bridge: true, platform: false }).murlex.platform, "darwin");
  const murlex = createPage({ bridge: true }).murlex;
  assert.ok(Object.isFrozen(murlex));
  assert.equal(typeof murlex.nativeAudio.start, "function");
});

// The wire names of every method, as the control service knows them: group → "member=channel ...".
const CHANNELS = {
  "agent.settings": "get=agent.settings.get save=agent.settings.save",
  "mobile": "startCapture=mobile.start-capture pauseCapture=mobile.pause-capture"
    + " previewCapture=mobile.preview-capture stop=mobile.stop"
    + " finishReceived=mobile.finish-received approve=mobile.approve access=mobile.access"
    + " proposals=mobile.proposals resolveProposal=mobile.resolve-proposal status=mobile.status"
    + " pair=mobile.pair closePairing=mobile.close-pairing disable=mobile.disable"
    + " revoke=mobile.revoke",
  "(top)": "initialize=app.initialize maintain=app.maintain showItem=shell.showItem"
    + " audioUrl=audio.url closeFloatingCaption=floating-caption.close"
    + " setFloatingCaptionAlwaysOnTop=floating-caption.set-always-on-top",
  "appInfo": "version=app.version",
  "prompts": "get=prompts.get save=prompts.save",
  "desktop": "preferences=desktop.preferences.get editShortcuts=desktop.shortcuts.edit"
    + " rememberCapture=desktop.capture.remember show=desktop.show"
    + " savePreferences=desktop.preferences.save publish=desktop.publish"
    + " publishLevel=desktop.level state=desktop.state meetingPrompt=desktop.meeting-prompt"
    + " meetingApp=desktop.meeting-app action=desktop.action complete=desktop.complete"
    + " expand=desktop.expand move=desktop.move",
  "update": "check=update.check install=update.install",
  "permissions": "status=permissions.status requestMicrophone=permissions.request-microphone"
    + " requestScreen=permissions.request-screen"
    + " openMicrophoneSettings=permissions.open-microphone-settings"
    + " openScreenSettings=permissions.open-screen-settings",
  "meeting": "start=meeting.start selectAudio=meeting.select-audio import=meeting.import importCancel=meeting.import-cancel"
    + " audio=meeting.audio pause=meeting.pause reconfigure=meeting.reconfigure"
    + " stop=meeting.stop list=meeting.list search=meeting.search get=meeting.get"
    + " update=meeting.update delete=meeting.delete restore=meeting.restore purge=meeting.purge"
    + " refine=meeting.refine markdownTarget=meeting.markdown-target"
    + " syncMarkdown=meeting.sync-markdown export=meeting.export exportMany=meeting.export-many"
    + " exportBundle=meeting.export-bundle share=meeting.share",
  "meeting.noteImage": "save=meeting.note-image.save",
  "share": "cloud=share.cloud groupSummary=share.group-summary copyText=share.copy-text"
    + " openExternal=share.open-external file=share.file system=share.system",
  "share.service": "get=share.service.get save=share.service.save",
  "speaker": "rename=speaker.rename",
  "glossary": "list=glossary.list source=glossary.source audio=glossary.audio review=glossary.review"
    + " update=glossary.update",
  "workspace": "list=workspace.list get=workspace.get create=workspace.create update=workspace.update"
    + " delete=workspace.delete assign=workspace.assign terms=workspace.terms"
    + " saveTerm=workspace.term.save",
  "speakerProfile": "list=speaker-profile.list samples=speaker-profile.samples enroll=speaker-profile.enroll"
    + " verify=speaker-profile.verify deleteSample=speaker-profile.sample-delete"
    + " delete=speaker-profile.delete rename=speaker-profile.rename",
  "storage": "clear=storage.clear cleanup=storage.cleanup open=storage.open"
    + " locations=storage.locations chooseFolder=storage.choose-folder"
    + " setupLocations=storage.setup-locations",
  "advancedSettings": "get=settings.advanced.get save=settings.advanced.save",
  "metrics": "record=metrics.record",
  "segment": "speaker=segment.speaker saveText=segment.text correction=segment.correction"
    + " addProfileSample=segment.speaker-profile-sample",
  "models": "list=models.list download=models.download pause=models.pause cancel=models.cancel"
    + " delete=models.delete",
  "task": "pause=task.pause resume=task.resume cancel=task.cancel",
  "summary": "test=summary.test generate=summary.generate save=summary.save",
  "summary.config": "get=summary.config.get save=summary.config.save",
  "aiAssist.config": "get=ai-assist.config.get save=ai-assist.config.save",
  "aiNote": "start=ai-note.start stop=ai-note.stop typing=ai-note.typing request=ai-note.request"
    + " dismiss=ai-note.dismiss reconfigure=ai-note.reconfigure",
  "translation": "generate=translation.generate",
  "floatingCaption": "show=floating-caption.show close=floating-caption.close update=floating-caption.update"
    + " move=floating-caption.move setAlwaysOnTop=floating-caption.set-always-on-top",
  "nativeAudio": "devices=native-audio.devices prepare=native-audio.prepare start=native-audio.start"
    + " pause=native-audio.pause stop=native-audio.stop",
};

test("every method sends on its own channel, and there are no others", async () => {
  const page = createPage({ bridge: true });
  const expected = new Map();
  for (const [group, members] of Object.entries(CHANNELS)) {
    for (const pair of members.split(" ")) {
      const [member, channel] = pair.split("=");
      expected.set(group === "(top)" ? member : `${group}.${member}`, channel);
    }
  }
  const found = [];
  const walk = (object, prefix) => {
    for (const [name, value] of Object.entries(object)) {
      const at = prefix ? `${prefix}.${name}` : name;
      if (typeof value === "function") found.push(at);
      else if (value && typeof value === "object") walk(value, at);
    }
  };
  walk(page.murlex, "");
  const events = ["on", "onFloatingCaptionUpdate"];
  assert.deepEqual(found.filter((at) => !events.includes(at)).sort(), [...expected.keys()].sort());

  const sent = [];
  for (const [at, channel] of expected) {
    const method = at.split(".").reduce((object, name) => object[name], page.murlex);
    const payload = channel === "meeting.note-image.save" ? { bytes: new ArrayBuffer(1) } : { probe: at };
    const before = page.shell.requests.length;
    // "meeting.audio" is refused for every window before anything is sent.
    if (channel === "meeting.audio") await assert.rejects(method(payload), (value) => value === "Invalid window command");
    else await method(payload);
    sent.push([at, page.shell.requests.length > before ? page.shell.requests.at(-1).channel : "(refused)"]);
  }
  assert.deepEqual(sent, [...expected].map(([at, channel]) => [at, channel === "meeting.audio" ? "(refused)" : channel]));
});

test("payloads are sent as given, {} by default", async () => {
  const page = createPage({ bridge: true });
  const { murlex } = page;
  await murlex.meeting.list();
  await murlex.meeting.list(null);
  await murlex.meeting.selectAudio();
  await murlex.meeting.selectAudio("/home/ana/call.wav");
  await murlex.meeting.selectAudio({ name: "file-object" });
  await murlex.summary.config.get({ a: 1 });
  await murlex.aiAssist.config.save({ b: 2 });
  await murlex.speakerProfile.deleteSample({ id: 3 });
  assert.deepEqual(page.requests(), [
    { channel: "meeting.list", payload: {} },
    { channel: "meeting.list", payload: null },
    { channel: "meeting.select-audio", payload: {} },
    { channel: "meeting.select-audio", payload: { path: "/home/ana/call.wav" } },
    { channel: "meeting.select-audio", payload: {} },
    { channel: "summary.config.get", payload: { a: 1 } },
    { channel: "ai-assist.config.save", payload: { b: 2 } },
    { channel: "speaker-profile.sample-delete", payload: { id: 3 } },
  ]);
});

test("host refusals and control failures reject with the host's value, unwrapped", async () => {
  const page = createPage({ bridge: true, fixtures: { "meeting.get": { reject: { code: "E_GONE", detail: "gone" } } } });
  await assert.rejects(page.murlex.meeting.audio(), (value) => value === "Invalid window command");
  await assert.rejects(page.murlex.meeting.get({ id: 1 }), (value) => value.code === "E_GONE" && value.detail === "gone");
  assert.deepEqual(page.channels(), ["meeting.get"]);

  const capsule = createPage({ bridge: true, label: "recording-capsule" });
  await capsule.murlex.desktop.action({});
  await assert.rejects(capsule.murlex.desktop.publish({}), (value) => value === "Invalid window command");
  assert.deepEqual(capsule.channels(), ["desktop.action"]);
});

test("control error objects: plain object for the API, Error with the detail for native audio", async () => {
  const failure = { result: { __murlex_error: { code: "error.meeting.active", detail: "Busy", extra: 7 } } };
  const page = createPage({ bridge: true, fixtures: { "meeting.start": failure, "native-audio.start": failure } });
  await assert.rejects(page.murlex.meeting.start({}), (thrown) => {
    assert.ok(!(thrown instanceof page.realm("Error")));
    assert.deepEqual(page.plain(thrown), { message: "error.meeting.active", code: "error.meeting.active", detail: "Busy", extra: 7 });
    return true;
  });
  await assert.rejects(page.murlex.nativeAudio.start({ meeting_id: "m" }), (thrown) => {
    assert.ok(thrown instanceof page.realm("Error"));
    assert.equal(thrown.message, "Busy");
    assert.equal(thrown.code, undefined);
    return true;
  });
  const own = createPage({ bridge: true, fixtures: { "meeting.get": { result: { __murlex_error: { code: "C", detail: "D", message: "M" } } } } });
  await assert.rejects(own.murlex.meeting.get(), (thrown) => thrown.message === "M" && thrown.code === "C");
});

test("note images: at most 10 MiB of ArrayBuffer, sent as base64 with the other members", async () => {
  const page = createPage({ bridge: true });
  const limit = 10 * 1024 * 1024;
  const exact = new ArrayBuffer(limit);
  new Uint8Array(exact).fill(0xff);
  await page.murlex.meeting.noteImage.save({ bytes: exact, meeting_id: "m", mime: "image/png" });
  const sent = page.shell.requests[0].payload;
  assert.equal(sent.meeting_id, "m");
  assert.equal(sent.mime, "image/png");
  assert.equal(Buffer.from(sent.bytes, "base64").length, limit);
  assert.ok(Buffer.from(sent.bytes, "base64").every((byte) => byte === 0xff));

  const small = new Uint8Array([0, 1, 2, 250, 251, 255]).buffer;
  await page.murlex.meeting.noteImage.save({ bytes: small });
  assert.equal(page.shell.requests[1].payload.bytes, Buffer.from([0, 1, 2, 250, 251, 255]).toString("base64"));

  for (const bad of [{ bytes: new ArrayBuffer(limit + 1) }, { bytes: "AAAA" }, { bytes: new Uint8Array(4) }, null, {}]) {
    await assert.rejects(page.murlex.meeting.noteImage.save(bad), (error) => error instanceof page.realm("Error") && error.message === "Invalid note image data");
  }
  assert.equal(page.shell.requests.length, 2);
});

test("event handlers are isolated and dispatch works on a snapshot", async () => {
  const page = createPage({ bridge: true });
  const { murlex, shell } = page;
  const seen = [];
  murlex.on("summary.ready", () => { throw new Error("boom"); });
  let offSelf;
  offSelf = murlex.on("summary.ready", (payload) => { seen.push(["self", payload.n]); offSelf(); });
  murlex.on("summary.ready", (payload) => {
    seen.push(["steady", payload.n]);
    if (payload.n === 1) murlex.on("summary.ready", (later) => seen.push(["late", later.n]));
  });
  shell.push("summary.ready", { n: 1 });
  shell.push("summary.ready", { n: 2 });
  shell.push("nobody.listens", {});
  assert.deepEqual(seen, [["self", 1], ["steady", 1], ["steady", 2], ["late", 2]]);
  assert.equal(page.errors.filter(([text]) => text === "murlex event handler failed for summary.ready").length, 2);
});

test("registration: one entry per function, unsubscribe is idempotent, captions stay apart", () => {
  const { murlex, shell } = createPage({ bridge: true });
  const calls = [];
  const handler = (payload) => calls.push(payload);
  const offFirst = murlex.on("task.status", handler);
  murlex.on("task.status", handler);
  shell.push("task.status", 1);
  offFirst();
  shell.push("task.status", 2);
  const offAgain = murlex.on("task.status", handler);
  offFirst();
  shell.push("task.status", 3);
  offAgain();
  shell.push("task.status", 4);
  assert.deepEqual(calls, [1, 3]);

  const captions = [];
  const typed = [];
  const offCaption = murlex.onFloatingCaptionUpdate((data) => captions.push(data));
  murlex.on("floating-caption:update", (payload) => typed.push(payload));
  shell.push("floating-caption:update", { text: "hi" });
  offCaption();
  shell.push("floating-caption:update", { text: "gone" });
  assert.deepEqual(captions, [{ text: "hi" }]);
  assert.deepEqual(typed, []);
});

test("a failed event subscription makes every request reject with its error", async () => {
  const page = createPage({ bridge: false });
  if (process.env.MURLEX_FAKE_TRANSPORT === "shell") {
    page.run(`window.__MURLEX_SHELL__ = {
      invoke() { window.__invoked = true; return Promise.resolve(null); },
      listen() { return Promise.reject(new Error("no events here")); },
    };`);
  } else {
    page.context.addEventListener = () => { throw new Error("no events here"); };
    page.run(require("node:fs").readFileSync(require.resolve("../harness/fake-shell.js"), "utf8"));
  }
  page.run(require("../harness/preload").bridgeScript());
  await assert.rejects(page.murlex.meeting.list(), /no events here/);
  await tick();
  assert.equal(page.context.__invoked, undefined);
  assert.equal(page.context.__fakeShell ? page.context.__fakeShell.requests.length : 0, 0);
});

test("one host subscription per document, however many handlers come and go", async () => {
  const page = createPage({ bridge: false });
  page.run(`
    window.__subscriptions = 0;
    const add = window.addEventListener;
    window.addEventListener = (type, ...rest) => { if (type === "murlex:event") window.__subscriptions += 1; return add(type, ...rest); };
  `);
  page.run(require("node:fs").readFileSync(require.resolve("../harness/fake-shell.js"), "utf8"));
  if (page.context.__MURLEX_SHELL__) {
    const shell = page.context.__MURLEX_SHELL__;
    page.context.__MURLEX_SHELL__ = { ...shell, listen: (...args) => { page.context.__subscriptions += 1; return shell.listen(...args); } };
  }
  page.run(require("../harness/preload").bridgeScript());
  let calls = 0;
  for (let i = 0; i < 50; i += 1) page.murlex.on(`type.${i % 5}`, () => { calls += 1; })();
  const offs = Array.from({ length: 20 }, () => page.murlex.on("summary.ready", () => { calls += 1; }));
  page.murlex.onFloatingCaptionUpdate(() => {});
  page.shell.push("summary.ready", {});
  offs.forEach((off) => off());
  page.shell.push("summary.ready", {});
  assert.equal(calls, 20);
  assert.equal(page.context.__subscriptions, 1);
});
