// The model library page, the download queue card and the tasks that wait for models, in headless
// Chromium with the real preload over the fake host.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { pageTasks, pageFrames } = require("../harness/settle");

const MIB = 1024 * 1024;
const XSS = "\"><img src=x onerror=alert(1)>";


function catalogue({ ready = [], names = {} } = {}) {
  const entries = [
    { id: "funasr-nano-int8", name: "FunASR Nano", kind: "funasr-nano", stages: ["refined"], languages: ["zh", "en", "ja"],
      default_for_languages: ["zh"], refined_priority: 1, asr_role: "zh-optimized", quality: 2, speed: 3, size_bytes: 100 * MIB },
    { id: "whisper-turbo", name: "Whisper Turbo", kind: "whisper", stages: ["refined"], languages: ["all"],
      default_for_languages: ["auto"], refined_priority: 2, asr_role: "multilingual", quality: 3, speed: "fast", size_bytes: 200 * MIB },
    { id: "old-asr", name: "Old ASR", kind: "whisper", stages: ["refined"], languages: ["en"], default_for_languages: ["en"],
      refined_priority: 0, retired: true, size_bytes: MIB },
    { id: "silero-vad", name: "Silero VAD", kind: "silero", stages: ["vad"], languages: ["all"], bundled: true, size_bytes: 629 * 1024,
      status: "ready", path: "/data/models/silero-vad" },
    { id: "pyannote-segmentation-3.0", name: "Pyannote segmentation", kind: "pyannote", stages: ["speaker-segmentation"],
      languages: ["all"], size_bytes: 7 * MIB, status: "ready", path: "/data/models/pyannote" },
    { id: "campplus", name: "CAM++", kind: "3dspeaker", stages: ["speaker-embedding"], languages: ["zh", "en"], size_bytes: 28 * MIB },
    { id: "qwen3.5-2b-q4km", name: "Qwen3.5 2B", kind: "llama-chat", stages: ["summary"], languages: ["all"], size_bytes: 1200 * MIB,
      quality: 2, speed: 2 },
  ];
  return entries.map((entry) => {
    const copy = { ...entry, name: names[entry.id] ?? entry.name };
    if (ready.includes(entry.id)) Object.assign(copy, { status: "ready", path: `/data/models/${entry.id}` });
    else if (!copy.status) copy.status = "not_installed";
    return copy;
  });
}

let browser;
test.before(async () => {
  browser = await launch();
});
test.after(async () => { await browser.close(); });

async function openPage({ models = catalogue(), language = "en", storage = {}, fixtures = {} } = {}) {
  const page = await browser.open({
    storage: { "murlex-language": language, "murlex-onboarding-complete": "true", ...storage },
    fixtures: { "app.initialize": { result: { models, meetings: [], workspaces: [], speaker_profiles: [], device: { weak: false } } },
      "models.download": { result: { ok: true } }, "models.pause": { result: null }, "models.cancel": { result: null },
      "models.delete": { result: null }, "shell.showItem": { result: null }, "models.list": { result: models }, ...fixtures },
  });
  page.setDefaultTimeout(15000);
  page.dialogs = [];
  page.on("dialog", (dialog) => { page.dialogs.push(dialog.message()); dialog.dismiss().catch(() => {}); });
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  await page.waitForFunction(() => window.__fakeShell.channels().includes("app.maintain"));
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#startup-splash", { state: "detached" });
  // Stands in for the settings surface's body, beside the sidebar that holds the task cards.
  await page.evaluate(() => {
    const host = document.createElement("div");
    host.id = "library-host";
    host.style.cssText = "position: fixed; top: 0; right: 0; width: 60%; height: 100%; overflow: auto; z-index: 250; background: var(--color-surface);";
    document.body.append(host);
    MurlexModelLibrary.render(host);
  });
  return page;
}

const requests = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);
const push = (page, type, payload) => page.evaluate(([kind, body]) => window.__fakeShell.push(kind, body), [type, payload]);
const row = (page, id) => page.locator(`#library-host .model-library-row[data-model-id="${id}"]`);
const clickAction = (page, id, action) => row(page, id).locator(`[data-model-action="${action}"]`).click();
const tab = (page, name) => page.click(`#library-host [data-model-library-tab="${name}"]`);
const frame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

function libraryView(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll("#library-host .model-library-group")).map((group) => ({
    group: group.dataset.modelLibraryGroup,
    title: group.querySelector(".model-library-group-title").textContent.trim(),
    rows: Array.from(group.querySelectorAll(".model-library-row")).map((node) => ({
      id: node.dataset.modelId,
      languages: node.querySelector(".model-row-languages")?.textContent ?? "",
      size: node.querySelector(".model-row-size").textContent,
      sizeTitle: node.querySelector(".model-row-size").title,
      ratings: Array.from(node.querySelectorAll(".model-scale")).map((scale) => `${scale.querySelector(".model-scale-label").textContent}:${scale.querySelector(".model-scale-value").textContent}:${scale.dataset.level}`),
      actions: Array.from(node.querySelectorAll(".model-row-actions > *")).map((control) => control.getAttribute("aria-label") || `${control.textContent}|${control.title}`),
    })),
  })));
}

function queueCard(page) {
  return page.evaluate(() => {
    const card = document.getElementById("model-download-queue");
    if (!card) return null;
    return {
      hidden: card.hidden,
      heading: card.querySelector(".model-queue-heading").textContent,
      overall: card.querySelector(".model-queue-overall").getAttribute("aria-valuenow"),
      lines: Array.from(card.querySelectorAll(".model-queue-line")).map((line) => ({
        id: line.dataset.modelId,
        name: line.querySelector(".model-queue-name").textContent,
        state: line.querySelector(".model-queue-state").textContent,
        error: line.querySelector(".model-queue-error")?.textContent ?? null,
        actions: Array.from(line.querySelectorAll("[data-queue-action]")).map((button) => button.dataset.queueAction),
      })),
    };
  });
}

async function finishDownload(page, id, models) {
  await page.evaluate((list) => window.__fakeShell.setFixture("models.list", { result: list }), models);
  await push(page, "model.status", { model_id: id, status: "ready", error: null });
  await page.waitForFunction((modelId) => installedModelPaths.has(modelId), id);
}

test("the library lists the visible catalogue by group, with sizes, languages, scales and actions", async () => {
  const page = await openPage();
  const available = await libraryView(page);
  assert.deepEqual(available, [
    { group: "refined", title: "Speech recognition", rows: [
      { id: "funasr-nano-int8", languages: "Chinese · English · Japanese", size: "100.00 MiB", sizeTitle: "Download 100.00 MiB",
        ratings: ["Quality:High:2", "Speed:Fast:3"], actions: ["Download · FunASR Nano"] },
      // "all" is not a language to list: the role word stands in; a non-numeric level counts as 1.
      { id: "whisper-turbo", languages: "Multilingual", size: "200.00 MiB", sizeTitle: "Download 200.00 MiB",
        ratings: ["Quality:Very high:3", "Speed:Slower:1"], actions: ["Download · Whisper Turbo"] },
    ] },
    { group: "speaker-embedding", title: "Voiceprint recognition", rows: [
      { id: "campplus", languages: "Chinese · English", size: "28.00 MiB", sizeTitle: "Download 28.00 MiB", ratings: [], actions: ["Download · CAM++"] },
    ] },
    { group: "summary", title: "Meeting notes", rows: [
      { id: "qwen3.5-2b-q4km", languages: "", size: "1.17 GiB", sizeTitle: "Download 1.17 GiB", ratings: ["Quality:High:2", "Speed:Balanced:2"],
        actions: ["Download · Qwen3.5 2B"] },
    ] },
  ]);
  await tab(page, "installed");
  const installed = await libraryView(page);
  assert.deepEqual(installed.map((group) => [group.group, group.title, group.rows.map((entry) => [entry.id, entry.actions])]), [
    ["vad", "Voice detection", [["silero-vad", ["Included|Required"]]]],
    ["diarization", "Speaker diarization", [["pyannote-segmentation-3.0", ["Open in folder · Pyannote segmentation", "Delete · Pyannote segmentation"]]]],
  ]);
  const extras = await page.evaluate(() => ({
    mirror: document.querySelectorAll("#library-host [data-model-source-switch]").length,
    heading: document.querySelector("#library-host .model-library-header h2").textContent,
    details: document.querySelector("#library-host details[data-model-details='pyannote-segmentation-3.0'] p")?.textContent,
    retired: document.querySelectorAll("#library-host [data-model-id='old-asr']").length,
  }));
  assert.deepEqual(extras, { mirror: 0, heading: "Model library", details: "Finds where the speaker changes so that speakers can be told apart.", retired: 0 });
  await page.close();

  // In zh the mirror switch shows and its change is stored at once; an empty tab reads "No content yet".
  const zh = await openPage({ language: "zh", models: catalogue().filter((model) => model.status !== "ready") });
  assert.equal(await zh.locator("#library-host .model-library-header h2").textContent(), "模型库");
  await zh.check("#library-host [data-model-source-switch]");
  assert.equal(await zh.evaluate(() => localStorage.getItem("murlex-china-model-source")), "true");
  await tab(zh, "installed");
  assert.equal(await zh.locator("#library-host .empty-state").textContent(), "暂无内容");
  assert.deepEqual(zh.errors, []);
  await zh.close();
});

test("a download runs from the request through progress to installed, updating rows and card in place", async () => {
  const models = catalogue();
  const page = await openPage({ models });
  await clickAction(page, "funasr-nano-int8", "download");
  await page.waitForSelector("#library-host [data-model-transfer='funasr-nano-int8']");
  assert.deepEqual(await requests(page, "models.download"), [{ model_id: "funasr-nano-int8" }]);
  assert.deepEqual(await queueCard(page), { hidden: false, heading: "Model download queue · 1", overall: "0",
    lines: [{ id: "funasr-nano-int8", name: "FunASR Nano", state: "Preparing", error: null, actions: ["pause", "cancel"] }] });
  const waiting = await page.evaluate(() => ({
    state: document.querySelector("#library-host .model-transfer-state").textContent,
    indeterminate: document.querySelector("#library-host .model-transfer-bar").classList.contains("is-indeterminate"),
  }));
  assert.deepEqual(waiting, { state: "Downloading…", indeterminate: true });

  // Progress moves bars and figures without replacing the buttons under the pointer.
  await page.evaluate(() => {
    window.__pauseButton = document.querySelector("#library-host [data-model-action='pause']");
    window.__cardPause = document.querySelector("#model-download-queue [data-queue-action='pause']");
  });
  for (const received of [10, 30, 50]) await push(page, "model.progress", { model_id: "funasr-nano-int8", received: received * MIB, total: 100 * MIB });
  await frame(page);
  const progress = await page.evaluate(() => ({
    quantity: document.querySelector("#library-host .model-transfer-quantity").textContent,
    now: document.querySelector("#library-host .model-transfer-bar").getAttribute("aria-valuenow"),
    sameRowButton: document.querySelector("#library-host [data-model-action='pause']") === window.__pauseButton,
    sameCardButton: document.querySelector("#model-download-queue [data-queue-action='pause']") === window.__cardPause,
  }));
  assert.deepEqual(progress, { quantity: "50.00 MiB / 100.00 MiB · 50%", now: "50", sameRowButton: true, sameCardButton: true });
  assert.equal((await queueCard(page)).lines[0].state, "50%");
  assert.equal((await queueCard(page)).overall, "50");

  await finishDownload(page, "funasr-nano-int8", catalogue({ ready: ["funasr-nano-int8"] }));
  await page.waitForSelector("#model-download-queue", { state: "detached" });
  assert.equal(await row(page, "funasr-nano-int8").count(), 0);
  await tab(page, "installed");
  assert.deepEqual((await libraryView(page))[0].rows.map((entry) => entry.id), ["funasr-nano-int8"]);
  assert.equal(await page.evaluate(() => installedModelPaths.get("funasr-nano-int8")), "/data/models/funasr-nano-int8");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("pause, resume, cancel, delete and open in folder send their channels", async () => {
  const page = await openPage();
  await clickAction(page, "whisper-turbo", "download");
  await push(page, "model.progress", { model_id: "whisper-turbo", received: 40 * MIB, total: 200 * MIB });
  await clickAction(page, "whisper-turbo", "pause");
  await page.waitForFunction(() => window.__fakeShell.channels().includes("models.pause"));
  assert.deepEqual(await requests(page, "models.pause"), [{ model_id: "whisper-turbo" }]);
  await push(page, "model.status", { model_id: "whisper-turbo", status: "paused", error: null });
  await page.waitForSelector("#library-host [data-model-action='resume']");
  assert.equal(await page.locator("#library-host .model-transfer-state").textContent(), "Paused");
  assert.equal((await queueCard(page)).lines[0].state, "Paused");

  // Resuming asks for the download again and keeps the received figure until progress arrives.
  await clickAction(page, "whisper-turbo", "resume");
  await page.waitForFunction(() => window.__fakeShell.channels().filter((name) => name === "models.download").length === 2);
  assert.deepEqual(await requests(page, "models.download"), [{ model_id: "whisper-turbo" }, { model_id: "whisper-turbo" }]);
  assert.equal(await page.evaluate(() => MurlexModelLibrary.transfer("whisper-turbo").received), 40 * MIB);
  await push(page, "model.status", { model_id: "whisper-turbo", status: "downloading", error: null });
  await page.waitForSelector("#library-host [data-model-action='pause']");

  await clickAction(page, "whisper-turbo", "cancel");
  await page.waitForFunction(() => window.__fakeShell.channels().includes("models.cancel"));
  assert.deepEqual(await requests(page, "models.cancel"), [{ model_id: "whisper-turbo" }]);
  assert.equal(await page.locator("#library-host .model-transfer-state").textContent(), "Cancelling");
  assert.equal(await row(page, "whisper-turbo").locator("[data-model-action]").count(), 0);
  // An optional model's cancellation removes its transfer and the card.
  await push(page, "model.status", { model_id: "whisper-turbo", status: "cancelled", error: null });
  await page.waitForSelector("#model-download-queue", { state: "detached" });
  assert.deepEqual((await libraryView(page))[0].rows[1].actions, ["Download · Whisper Turbo"]);

  await tab(page, "installed");
  await clickAction(page, "pyannote-segmentation-3.0", "open-folder");
  await page.waitForFunction(() => window.__fakeShell.channels().includes("shell.showItem"));
  assert.deepEqual(await requests(page, "shell.showItem"), ["/data/models/pyannote/.murlex.json"]);
  await clickAction(page, "pyannote-segmentation-3.0", "delete");
  await page.waitForFunction(() => !installedModelPaths.has("pyannote-segmentation-3.0"));
  assert.deepEqual(await requests(page, "models.delete"), [{ model_id: "pyannote-segmentation-3.0" }]);
  assert.equal(await row(page, "pyannote-segmentation-3.0").count(), 0);

  // A folder the page does not know is reported instead of asking the shell.
  await page.evaluate(() => { installedModelPaths.set("ghost", ""); });
  await page.evaluate(() => document.querySelector("#library-host").insertAdjacentHTML("beforeend", '<button data-model-action="open-folder" data-model-id="ghost" id="ghost-open">x</button>'));
  await page.click("#ghost-open");
  await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "Model files not found");
  assert.equal((await requests(page, "shell.showItem")).length, 1);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("download failures show the mapped message in the row, the card and the toast", async (t) => {
  // [the worker's text, the worded message, the card line's state: only a connection failure asks
  // to check the connection]
  const FAILED = "Download failed";
  const CONNECTION = "Download failed. Check your connection.";
  const cases = [
    ["Insufficient disk space: 3 GB needed", "Not enough disk space. Free up some space, then download again.", FAILED],
    ["Insufficient disk space after a read timed out", "Not enough disk space. Free up some space, then download again.", FAILED],
    ["sha256 CHECKSUM MISMATCH for encoder.onnx", "The download failed its integrity check and may be corrupted. Remove it and try again.", FAILED],
    ["model folder is missing required files", "The download failed its integrity check and may be corrupted. Remove it and try again.", FAILED],
    ["model is missing required directory tokenizer", "The download failed its integrity check and may be corrupted. Remove it and try again.", FAILED],
    ["read timed out", "The download was interrupted. Check your connection and try again.", CONNECTION],
    ["IncompleteRead(1024 bytes read)", "The download was interrupted. Check your connection and try again.", CONNECTION],
    ["SSL: CERTIFICATE_VERIFY_FAILED", "The download was interrupted. Check your connection and try again.", CONNECTION],
    ["Unknown model: nope", "That model is unavailable. Reopen the model library and try again.", FAILED],
    ["model is not installed", "That model is unavailable. Reopen the model library and try again.", FAILED],
    ["the mirror answered 418", "the mirror answered 418", FAILED],
  ];
  const page = await openPage();
  for (const [text, expected, state] of cases) {
    await t.test(text, async () => {
      await clickAction(page, "campplus", (await row(page, "campplus").locator("[data-model-action='retry']").count()) ? "retry" : "download");
      await push(page, "model.status", { model_id: "campplus", status: "failed", error: text });
      await page.waitForSelector("#library-host .model-library-row[data-model-id='campplus'] .model-row-error");
      assert.equal(await row(page, "campplus").locator(".model-row-error").textContent(), expected);
      assert.deepEqual((await queueCard(page)).lines, [{ id: "campplus", name: "CAM++", state,
        error: expected, actions: ["download", "dismiss"] }]);
      // A failed download can be retried, or deleted with whatever it kept.
      assert.deepEqual(await row(page, "campplus").locator("[data-model-action]").evaluateAll((nodes) => nodes.map((node) => node.textContent)), ["Retry", "Delete"]);
    });
  }

  // A download request that fails at once stores its error and shows it as an error toast.
  await page.evaluate(() => window.__fakeShell.setFixture("models.download", { reject: "Insufficient disk space" }));
  await clickAction(page, "whisper-turbo", "download");
  await page.waitForSelector("#library-host .model-library-row[data-model-id='whisper-turbo'] .model-row-error");
  assert.equal(await page.locator("#toast .toast-message").textContent(), "Not enough disk space. Free up some space, then download again.");
  assert.equal(await page.locator("#toast").getAttribute("data-tone"), "error");

  // Closing the card clears failed entries only; a dismissed failure ignores later progress.
  await page.click("#model-download-queue [data-queue-action='close']");
  await page.waitForSelector("#model-download-queue", { state: "detached" });
  await push(page, "model.progress", { model_id: "campplus", received: MIB, total: 2 * MIB });
  await frame(page);
  assert.equal(await page.evaluate(() => MurlexModelLibrary.transfer("campplus")), null);
  assert.equal(await page.locator("#model-download-queue").count(), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("closing the card during two downloads hides it; a third download shows all three", async () => {
  const page = await openPage();
  await clickAction(page, "funasr-nano-int8", "download");
  await clickAction(page, "whisper-turbo", "download");
  assert.equal((await queueCard(page)).heading, "Model download queue · 2");
  await page.click("#model-download-queue [data-queue-action='close']");
  assert.equal((await queueCard(page)).hidden, true);
  await push(page, "model.progress", { model_id: "funasr-nano-int8", received: MIB, total: 100 * MIB });
  await frame(page);
  assert.equal((await queueCard(page)).hidden, true);
  await clickAction(page, "campplus", "download");
  const card = await queueCard(page);
  assert.equal(card.hidden, false);
  assert.deepEqual(card.lines.map((line) => line.id), ["funasr-nano-int8", "whisper-turbo", "campplus"]);
  assert.equal(card.heading, "Model download queue · 3");
  await page.close();
});

test("a model.required task is queued, its models downloaded as required, and it runs once they are installed", async () => {
  const page = await openPage();
  await push(page, "model.required", { models: ["funasr-nano-int8", "campplus"], task: "meeting.refine",
    payload: { meeting_id: "m-7", language: "zh", refined_model_id: "funasr-nano-int8" } });
  await page.waitForFunction(() => window.__fakeShell.channels().filter((name) => name === "models.download").length === 2);
  assert.deepEqual(await requests(page, "models.download"), [{ model_id: "funasr-nano-int8" }, { model_id: "campplus" }]);
  assert.equal((await queueCard(page)).heading, "Download required models: · 2");

  // A required model that is cancelled keeps a line offering "Download" again.
  await push(page, "model.status", { model_id: "campplus", status: "cancelled", error: null });
  await page.waitForFunction(() => document.querySelector("#model-download-queue .model-queue-line[data-model-id='campplus'] [data-queue-action='download']"));
  assert.deepEqual((await queueCard(page)).lines[1], { id: "campplus", name: "CAM++", state: "", error: null, actions: ["download", "dismiss"] });
  await page.click("#model-download-queue .model-queue-line[data-model-id='campplus'] [data-queue-action='download']");
  await page.waitForFunction(() => window.__fakeShell.channels().filter((name) => name === "models.download").length === 3);

  await finishDownload(page, "funasr-nano-int8", catalogue({ ready: ["funasr-nano-int8"] }));
  assert.equal((await requests(page, "meeting.refine")).length, 0, "one of its models is still missing");
  await finishDownload(page, "campplus", catalogue({ ready: ["funasr-nano-int8", "campplus"] }));
  await page.waitForFunction(() => window.__fakeShell.channels().includes("meeting.refine"));
  assert.deepEqual(await requests(page, "meeting.refine"), [{ meeting_id: "m-7", language: "zh", refined_model_id: "funasr-nano-int8" }]);
  assert.deepEqual(await page.evaluate(() => MurlexModelLibrary.pendingTasks()), []);

  // A task without a meeting id is ignored unless it starts a recording.
  await push(page, "model.required", { models: ["whisper-turbo"], task: "summary.generate", payload: { language: "en" } });
  await page.waitForFunction(() => window.__fakeShell.channels().filter((name) => name === "models.download").length === 4);
  assert.deepEqual(await page.evaluate(() => MurlexModelLibrary.pendingTasks()), []);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a refused recording start runs by itself with the same capture inputs once the last model is installed", async () => {
  const page = await openPage({ fixtures: { "meeting.start": [
    { result: { id: "m-9", title: "Standup", status: "recording", tags: [] } },
  ], "native-audio.start": { result: null } } });
  // The service refused the start; the form queued it with its inputs (mic and system audio).
  await page.evaluate(() => queueModelTask("meeting.start", { title: "Standup", audio_tracks: ["mic", "system"] },
    ["whisper-turbo", "campplus"], { mic: true, system: true, phone: "" }));
  // A later refusal of the same start, reported by the service, keeps those inputs.
  await push(page, "model.required", { models: ["whisper-turbo", "campplus"], task: "meeting.start", payload: { title: "Standup", audio_tracks: ["mic"] } });
  await page.waitForFunction(() => window.__fakeShell.channels().filter((name) => name === "models.download").length === 2);
  await finishDownload(page, "whisper-turbo", catalogue({ ready: ["whisper-turbo"] }));
  assert.equal((await requests(page, "meeting.start")).length, 0);
  await finishDownload(page, "campplus", catalogue({ ready: ["whisper-turbo", "campplus"] }));
  await page.waitForFunction(() => window.__fakeShell.channels().includes("native-audio.start"));
  assert.deepEqual((await requests(page, "native-audio.prepare")).map((payload) => [payload.mic, payload.system]), [[true, true]]);
  assert.deepEqual(await requests(page, "meeting.start"), [{ title: "Standup", audio_tracks: ["mic", "system"] }]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a not_installed status during a ready reload wins over the late reply", async () => {
  const page = await openPage({ fixtures: { "models.list": { hold: true } } });
  await clickAction(page, "campplus", "download");
  await push(page, "model.status", { model_id: "campplus", status: "ready", error: null });
  await page.waitForFunction(() => window.__fakeShell.heldCount("models.list") === 1);
  await push(page, "model.status", { model_id: "campplus", status: "not_installed", error: null });
  await page.evaluate((list) => window.__fakeShell.release("models.list", { result: list }), catalogue({ ready: ["campplus"] }));
  await frame(page);
  await pageTasks(page);
  assert.equal(await page.evaluate(() => installedModelPaths.has("campplus")), false);
  await page.close();
});

test("the mirror source is sent only in zh with the switch on", async () => {
  for (const [language, stored, expected] of [["zh", "true", { model_id: "campplus", source: "china" }], ["zh", "false", { model_id: "campplus" }],
    ["en", "true", { model_id: "campplus" }]]) {
    const page = await openPage({ language, storage: { "murlex-china-model-source": stored } });
    await clickAction(page, "campplus", "download");
    await page.waitForFunction(() => window.__fakeShell.channels().includes("models.download"));
    assert.deepEqual(await requests(page, "models.download"), [expected], `${language} ${stored}`);
    await page.close();
  }
});

test("opened from AI settings, the library returns there once, when a missing chat model is installed", async () => {
  const page = await openPage();
  await page.evaluate(() => {
    window.__opened = [];
    window.openModal = (kind) => { window.__opened.push(kind); };
    MurlexModelLibrary.open({ returnTo: "summary-model" });
  });
  assert.deepEqual(await page.evaluate(() => [window.__opened, MurlexModelLibrary.returnKind()]), [["models"], "summary-model"]);
  await clickAction(page, "funasr-nano-int8", "download");
  await finishDownload(page, "funasr-nano-int8", catalogue({ ready: ["funasr-nano-int8"] }));
  assert.deepEqual(await page.evaluate(() => window.__opened), ["models"]);
  await clickAction(page, "qwen3.5-2b-q4km", "download");
  await finishDownload(page, "qwen3.5-2b-q4km", catalogue({ ready: ["funasr-nano-int8", "qwen3.5-2b-q4km"] }));
  assert.deepEqual(await page.evaluate(() => [window.__opened, MurlexModelLibrary.returnKind()]), [["models", "summary-model"], null]);
  await page.close();
});

test("model names and errors with markup show as text", async () => {
  const page = await openPage({ models: catalogue({ names: { campplus: XSS } }) });
  await clickAction(page, "campplus", "download");
  await push(page, "model.status", { model_id: "campplus", status: "failed", error: `<img src=x onerror=alert(2)> broke` });
  await page.waitForSelector("#library-host .model-library-row[data-model-id='campplus'] .model-row-error");
  const shown = await page.evaluate(() => ({
    name: document.querySelector("#library-host .model-library-row[data-model-id='campplus'] .model-row-name").textContent,
    label: document.querySelector("#library-host [data-model-id='campplus'][data-model-action]").getAttribute("aria-label"),
    error: document.querySelector("#library-host .model-row-error").textContent,
    cardName: document.querySelector("#model-download-queue .model-queue-name").textContent,
    cardError: document.querySelector("#model-download-queue .model-queue-error").textContent,
    images: document.querySelectorAll("#library-host img, #model-download-queue img").length,
  }));
  assert.deepEqual(shown, { name: XSS, label: `Retry · ${XSS}`, error: "<img src=x onerror=alert(2)> broke", cardName: XSS,
    cardError: "<img src=x onerror=alert(2)> broke", images: 0 });
  await pageFrames(page, 3);
  assert.deepEqual(page.dialogs, []);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a language change redraws the library and the card", async () => {
  const page = await openPage();
  await clickAction(page, "campplus", "download");
  await page.evaluate(() => applyLanguage("de"));
  assert.equal(await page.locator("#library-host .model-library-header h2").textContent(), "Modellbibliothek");
  assert.equal((await queueCard(page)).heading, "Modell-Downloadwarteschlange · 1");
  await page.close();
});

test("a full redraw keeps the scroll position, the folded-out rows and the focused control", async () => {
  const page = await openPage();
  await tab(page, "installed");
  await page.evaluate(() => {
    const host = document.getElementById("library-host");
    host.style.height = "160px";
    host.querySelector("details[data-model-details='pyannote-segmentation-3.0']").open = true;
    const button = host.querySelector("[data-model-action='delete']");
    button.__seen = true;
    button.focus();
    host.scrollTop = 60;
  });
  const before = await page.evaluate(() => document.getElementById("library-host").scrollTop);
  assert.ok(before > 0, "the host scrolls");
  // A status change of another model redraws the whole library.
  await push(page, "model.status", { model_id: "campplus", status: "not_installed", error: null });
  const after = await page.evaluate(() => ({
    scroll: document.getElementById("library-host").scrollTop,
    open: document.querySelector("#library-host details[data-model-details='pyannote-segmentation-3.0']").open,
    focused: document.activeElement.getAttribute("aria-label"),
    rebuilt: !document.querySelector("#library-host [data-model-action='delete']").__seen,
  }));
  assert.deepEqual(after, { scroll: before, open: true, focused: "Delete · Pyannote segmentation", rebuilt: true });
  await page.close();
});

test("the settings surface's model library page draws the library and redraws it on progress", async () => {
  const page = await openPage();
  await page.evaluate(() => openModal("models"));
  await page.waitForSelector(".modal-backdrop:not([hidden]) .model-library-row");
  const rows = await page.evaluate(() => Array.from(document.querySelectorAll(".modal-backdrop:not([hidden]) .model-library-row")).map((row) => row.dataset.modelId));
  assert.ok(rows.includes("funasr-nano-int8") && !rows.includes("old-asr"), rows.join(", "));
  await page.evaluate(() => document.querySelector(".modal-backdrop:not([hidden]) .model-library-row[data-model-id='campplus'] [data-model-action='download']").click());
  assert.deepEqual(await requests(page, "models.download"), [{ model_id: "campplus" }]);
  await push(page, "model.progress", { model_id: "campplus", received: 14 * MIB, total: 28 * MIB });
  await frame(page);
  const progress = await page.evaluate(() => document.querySelector(".modal-backdrop:not([hidden]) .model-library-row[data-model-id='campplus']").textContent);
  assert.match(progress, /50\s*%|14(\.0)?\s*MB/);
  await page.close();
});
