// The desktop companion pages in headless Chromium over the fake host: the floating caption's
// drawing rules, the recording capsule, the meeting prompt, and the main page's side (publishing,
// actions, shortcut capture).
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { pageTasks } = require("../harness/settle");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const requests = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);
const push = (page, type, payload) => page.evaluate(([name, data]) => window.__fakeShell.push(name, data), [type, payload]);

// Settles what the page does on its next animation frames (the follow scroll, its scroll event).
const frames = (page, count = 3) => page.evaluate((n) => new Promise((resolve) => {
  const step = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
  step(n);
}), count);
const requestCount = (page, channel, count) => page.waitForFunction(([name, n]) => window.__fakeShell.requests.filter((r) => r.channel === name).length >= n, [channel, count]);

async function openCaption(options = {}) {
  return browser.open({ label: "floating-caption", page: "/floating-caption.html", ...options });
}

// The page looks for the bridge every 50 ms: a locale message is sent until one is heard.
async function captionReady(page) {
  for (let i = 0; i < 200; i += 1) {
    await push(page, "floating-caption:update", { locale: "en" });
    if (await page.textContent("#fc-title") === "Live transcript") return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error("the caption page never registered its handler");
}

test("floating caption: growing lines append, changes replace, finalize, translations and pending dots", async () => {
  const page = await openCaption();
  const caption = (message) => push(page, "floating-caption:update", message);
  assert.equal(await page.textContent("#fc-waiting"), "等待发言", "built-in texts until a locale arrives");
  await captionReady(page);
  await caption({ locale: "en", theme: "dark" });
  assert.deepEqual(await page.evaluate(() => [document.getElementById("fc-waiting").textContent, document.getElementById("fc-title").textContent,
    document.getElementById("fc-close").title, document.title, document.documentElement.dataset.theme]),
  ["Waiting for speech", "Live transcript", "Close", "Floating caption", "dark"]);

  await caption({ segmentId: "a", text: "hello" });
  await page.evaluate(() => { window.__first = document.getElementById("fc-current").firstChild; });
  await caption({ segmentId: "a", text: "hello world" });
  assert.deepEqual(await page.evaluate(() => {
    const node = document.getElementById("fc-current");
    return [node.textContent, node.childNodes.length, node.firstChild === window.__first];
  }), ["hello world", 2, true], "only the new characters are appended");
  await caption({ segmentId: "a", text: "Hello world" });
  assert.deepEqual(await page.evaluate(() => [document.getElementById("fc-current").textContent, document.getElementById("fc-current").childNodes.length]),
    ["Hello world", 1], "a change of earlier characters replaces the text");
  assert.equal(await page.isHidden("#fc-waiting"), true);

  // Finalize: the line moves up; a translation pending for it shows dots, then the translation.
  await caption({ finalize: true });
  await caption({ lastFinalized: { segmentId: "a", text: "Hello world", translation: null }, current: { segmentId: null, text: "", isRefined: false, translation: null },
    pendingTranslation: { segmentId: "a" }, translationPending: { segmentId: "a" } });
  assert.equal(await page.textContent("#fc-last"), "Hello world");
  assert.equal(await page.isVisible("#fc-translation .fc-dots"), true, "dots while the translation is pending");
  await caption({ segmentId: "a", translation: "<b>Bonjour</b>" });
  assert.deepEqual(await page.evaluate(() => {
    const place = document.getElementById("fc-translation");
    return [place.textContent, place.querySelector("b"), place.previousElementSibling.id];
  }), ["<b>Bonjour</b>", null, "fc-last"], "set as text, under the upper line");
  await caption({ segmentId: "zzz", translation: "elsewhere" });
  assert.equal(await page.textContent("#fc-translation"), "<b>Bonjour</b>", "a translation for another segment is not shown");

  // Playback: a refined current line with no final line shows its translation under it.
  await caption({ lastFinalized: { segmentId: null, text: "", translation: null }, current: { segmentId: "12.5", text: "played", isRefined: true, translation: "gespielt" } });
  assert.deepEqual(await page.evaluate(() => [document.getElementById("fc-last").hidden, document.getElementById("fc-translation").textContent,
    document.getElementById("fc-translation").previousElementSibling.id]), [true, "gespielt", "fc-current"]);
  // Messages of no known form change nothing but theme and locale.
  await caption({ something: true, theme: "light" });
  assert.equal(await page.textContent("#fc-current"), "played");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("floating caption: follow, text size bounds, pin kept on failure, close and drag requests", async () => {
  const page = await openCaption({ fixtures: { "floating-caption.set-always-on-top": { reject: "Window closed" } }, viewport: { width: 400, height: 160 } });
  await captionReady(page);
  const caption = (message) => push(page, "floating-caption:update", message);
  const atBottom = () => page.evaluate(() => { const b = document.getElementById("fc-body"); return b.scrollHeight - b.scrollTop - b.clientHeight <= 24; });
  // Drawn with lines growing inside one segment so the area overflows.
  await caption({ lastFinalized: { segmentId: "x", text: "first ".repeat(80), translation: null }, current: { segmentId: "y", text: "second ".repeat(80), isRefined: false, translation: null } });
  await frames(page);
  assert.equal(await atBottom(), true, "follows the newest text");
  await page.evaluate(() => { const b = document.getElementById("fc-body"); b.scrollTop = 0; });
  await frames(page);
  await caption({ segmentId: "y", text: "second ".repeat(80) + "more" });
  await frames(page);
  assert.equal(await page.evaluate(() => document.getElementById("fc-body").scrollTop), 0, "scrolled up: no longer follows");
  await page.evaluate(() => { const b = document.getElementById("fc-body"); b.scrollTop = b.scrollHeight; });
  await frames(page);
  await caption({ segmentId: "y", text: "second ".repeat(80) + "more and more ".repeat(10) });
  await frames(page);
  assert.equal(await atBottom(), true, "back at the bottom: follows again");

  for (let i = 0; i < 10; i += 1) await page.click("#fc-larger");
  assert.equal(await page.textContent("#fc-size"), "32");
  for (let i = 0; i < 12; i += 1) await page.click("#fc-smaller");
  assert.equal(await page.textContent("#fc-size"), "14");

  await page.click("#fc-pin");
  await requestCount(page, "floating-caption.set-always-on-top", 1);
  await frames(page);
  assert.equal(await page.getAttribute("#fc-pin", "aria-pressed"), "true", "a failed pin request leaves the pin pressed");
  assert.deepEqual(await requests(page, "floating-caption.set-always-on-top"), [{ alwaysOnTop: false }]);

  const box = await page.locator("#fc-title").boundingBox();
  await page.mouse.move(box.x + 5, box.y + 5);
  await page.mouse.down();
  await page.mouse.move(box.x + 15, box.y + 8);
  await page.mouse.move(box.x + 16, box.y + 8);
  await page.mouse.up();
  await requestCount(page, "floating-caption.move", 2);
  assert.deepEqual(await requests(page, "floating-caption.move"), [{ deltaX: 10, deltaY: 3 }, { deltaX: 1, deltaY: 0 }]);
  await page.click("#fc-close");
  await requestCount(page, "floating-caption.close", 1);
  assert.deepEqual(await requests(page, "floating-caption.close"), [{}]);
  await page.close();
});

const capsuleState = (extra = {}) => ({
  phase: "recording", meetingId: "11111111-1111-1111-1111-111111111111", title: "Weekly <sync>", elapsed: 3599, level: 0.5, canPause: true,
  locale: "en", theme: "light", captions: [{ id: "s1", time: "00:01", text: "hello <b>world</b>", translation: "", draft: false }],
  notes: "", suggestion: null, aiEnabled: false, aiBusy: false, error: "", captionNotice: "", expanded: false, above: false, pillOffset: 0, ...extra,
});

async function openCapsule(state, fixtures = {}) {
  const page = await browser.open({ label: "recording-capsule", page: "/recording-capsule.html", viewport: { width: 420, height: 480 },
    fixtures: { "desktop.state": { result: state }, "desktop.action": { result: null }, "desktop.expand": { result: true }, "desktop.move": { result: true }, ...fixtures } });
  await page.waitForFunction(() => document.getElementById("capsule-status").textContent !== "");
  return page;
}

test("capsule: time, status, controls by phase, captions kept or reset, level events", async () => {
  // Paused, the time stands still (while recording the capsule counts on by itself, below).
  const page = await openCapsule(capsuleState({ phase: "paused" }));
  assert.deepEqual(await page.evaluate(() => [document.getElementById("capsule-time").textContent, document.getElementById("capsule-status").textContent,
    document.getElementById("capsule-title").textContent, document.getElementById("capsule-stop-label").textContent]),
  ["59:59", "Paused", "Weekly <sync>", "End meeting"]);
  assert.equal(await page.evaluate(() => document.querySelector(".capsule-caption-text").innerHTML), "hello &lt;b&gt;world&lt;/b&gt;");

  const state = (extra) => push(page, "desktop.state", capsuleState(extra));
  await state({ phase: "paused", elapsed: 3600, captions: undefined });
  assert.equal(await page.textContent("#capsule-time"), "01:00:00");
  await state({ captions: undefined });
  assert.equal(await page.textContent("#capsule-status"), "Recording");
  assert.equal(await page.locator(".capsule-caption").count(), 1, "a state without captions keeps them for the same meeting");
  await state({ phase: "failed", captions: undefined });
  assert.deepEqual(await page.evaluate(() => [document.getElementById("capsule-stop-label").textContent, document.getElementById("capsule-pause").hidden]),
    ["Retry saving", true]);
  await state({ phase: "playing", meetingId: "22222222-2222-2222-2222-222222222222", captions: undefined });
  assert.equal(await page.locator(".capsule-caption").count(), 0, "another meeting without captions has none");
  assert.equal(await page.textContent("#capsule-caption-empty-text"), "No content yet");
  await page.click("#capsule-pause");
  await requestCount(page, "desktop.action", 1);
  await page.waitForFunction(() => !document.getElementById("capsule-pause").disabled);
  await page.click("#capsule-stop");
  await requestCount(page, "desktop.action", 2);
  assert.deepEqual((await requests(page, "desktop.action")).map((a) => a.action), ["playback-pause", "playback-stop"]);

  // Level events: only for the shown meeting while recording.
  await state({ phase: "recording", level: 0, captions: [] });
  const meter = () => page.evaluate(() => document.querySelector(".capsule-meter span:nth-child(3)").style.transform);
  await push(page, "desktop.level", { meetingId: "other", level: 1 });
  assert.equal(await meter(), "scaleY(0.14)");
  await push(page, "desktop.level", { meetingId: "11111111-1111-1111-1111-111111111111", level: 1 });
  assert.equal(await meter(), "scaleY(1)");
  await state({ phase: "paused", level: 0, captions: [] });
  await push(page, "desktop.level", { meetingId: "11111111-1111-1111-1111-111111111111", level: 1 });
  assert.equal(await meter(), "scaleY(0.14)", "ignored while paused");
  assert.deepEqual(page.errors, []);
  await page.close();
});


test("capsule: the time counts on from the last state while recording, late ticks included; paused it stands still", async (t) => {
  // On the page's fake clock (a browser of its own: the clock belongs to the browser context).
  const clocked = await launch();
  t.after(() => clocked.close());
  const page = await clocked.open({ label: "recording-capsule", page: "/recording-capsule.html", viewport: { width: 420, height: 480 },
    clock: { time: new Date("2026-03-01T09:00:00Z") }, fixtures: { "desktop.state": { result: capsuleState({ phase: "paused", elapsed: 0 }) } } });
  await page.waitForFunction(() => document.getElementById("capsule-status").textContent !== "");
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  const shown = () => page.textContent("#capsule-time");
  // [what happens, the time shown after it]
  const steps = [
    [() => push(page, "desktop.state", capsuleState({ elapsed: 10, elapsedMs: 10400, captions: undefined })), "00:10"],
    [() => page.clock.runFor(600), "00:11"],
    // One late tick for 75 s (a throttled window): the whole time is shown.
    [() => page.clock.fastForward(75000), "01:26"],
    // The service repeats the last state (on expand or show): the count goes on.
    [() => push(page, "desktop.state", capsuleState({ elapsed: 10, elapsedMs: 10400, captions: undefined })), "01:26"],
    [() => push(page, "desktop.state", capsuleState({ phase: "paused", elapsed: 90, elapsedMs: 90900, captions: undefined })), "01:30"],
    [() => page.clock.fastForward(600000), "01:30"],
    [() => push(page, "desktop.state", capsuleState({ phase: "recording", elapsed: 90, elapsedMs: 90900, captions: undefined })), "01:30"],
    [() => page.clock.runFor(100), "01:31"],
    [() => push(page, "desktop.state", capsuleState({ phase: "saving", elapsed: 95, elapsedMs: 95000, captions: undefined })), "01:35"],
    [() => page.clock.fastForward(60000), "01:35"],
  ];
  for (const [index, [step, expected]] of steps.entries()) {
    await step();
    await pageTasks(page);
    assert.equal(await shown(), expected, `step ${index}`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});
test("capsule: stop refused with an unsaved note, notes preview escaping, paste limits, action errors", async () => {
  const notes = "# Plan <script>\n- [x] done & dusted\n![](murlex-note://11111111-1111-1111-1111-111111111111/22222222-2222-2222-2222-222222222222.png)\n![](murlex-note://99999999-9999-9999-9999-999999999999/22222222-2222-2222-2222-222222222222.png)";
  const page = await openCapsule(capsuleState({ notes, expanded: true }), { "desktop.action": [{ result: "old notes" }, { result: null }] });
  await page.click("#capsule-tab-notes");
  assert.deepEqual(await page.evaluate(() => {
    const preview = document.getElementById("capsule-notes-preview");
    return [preview.querySelector("h4").textContent, preview.querySelector(".bullet").textContent, preview.querySelectorAll("img").length,
      preview.querySelector("script"), preview.querySelector("img").getAttribute("src")];
  }), ["Plan <script>", "done & dusted", 1, null, "murlex-note://11111111-1111-1111-1111-111111111111/22222222-2222-2222-2222-222222222222.png"],
  "only the current meeting's note image becomes an image");

  await page.click("#capsule-edit");
  await page.waitForSelector("#capsule-note-form:not([hidden])");
  assert.equal(await page.inputValue("#capsule-note-text"), "old notes");
  await page.fill("#capsule-note-text", "old notes, edited");
  await page.click("#capsule-stop");
  await page.waitForFunction(() => document.getElementById("capsule-error").textContent !== "");
  await frames(page);
  assert.deepEqual((await requests(page, "desktop.action")).map((a) => a.action), ["read-notes"], "stop sends nothing");
  assert.equal(await page.textContent("#capsule-error"), "Save or cancel the desktop note edit first.");

  // A 12 MB PNG is refused before anything is uploaded.
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(12 * 1024 * 1024)], "big.png", { type: "image/png" }));
    document.getElementById("capsule-note-text").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => document.getElementById("capsule-error").textContent.startsWith("Image"));
  assert.equal(await page.textContent("#capsule-error"), "Image must be PNG, JPEG, GIF, or WebP and smaller than 10 MB.");
  assert.deepEqual(await requests(page, "meeting.note-image.save"), []);

  await page.click("#capsule-note-save");
  await page.waitForSelector("#capsule-note-form[hidden]", { state: "attached" });
  const sent = (await requests(page, "desktop.action")).at(-1);
  assert.deepEqual(sent, { action: "save-notes", meetingId: "11111111-1111-1111-1111-111111111111", note: { base: "old notes", text: "old notes, edited" } });

  // A rejection shows its detail in the error line and opens the panel.
  await page.evaluate(() => window.__fakeShell.setFixture("desktop.action", { result: { __murlex_error: { code: "error.operation_failed", detail: "Operation incomplete. Check the main window." } } }));
  await page.click("#capsule-pause");
  await page.waitForFunction(() => document.getElementById("capsule-error").textContent === "Operation incomplete. Check the main window.");
  assert.equal(await page.isVisible("#capsule-error"), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("capsule: a short press on the product mark is a click, a longer movement drags and swallows the click", async () => {
  const page = await openCapsule(capsuleState());
  const box = await page.locator("#capsule-mark").boundingBox();
  const press = async (dx) => {
    await page.mouse.move(box.x + 10, box.y + 10);
    await page.mouse.down();
    await page.mouse.move(box.x + 10 + dx, box.y + 10);
    await page.mouse.up();
    await frames(page);
  };
  await press(2);
  await requestCount(page, "desktop.action", 1);
  assert.deepEqual((await requests(page, "desktop.action")).map((a) => a.action), ["return"]);
  assert.deepEqual(await requests(page, "desktop.move"), []);
  await press(6);
  await requestCount(page, "desktop.move", 1);
  await frames(page);
  assert.deepEqual((await requests(page, "desktop.action")).map((a) => a.action), ["return"], "the click after a drag is swallowed");
  assert.deepEqual(await requests(page, "desktop.move"), [{ dx: 6, dy: 0 }]);
  await page.close();
});

test("meeting prompt: shown from the state reply, the name set as text, Escape dismisses only once shown", async () => {
  const page = await browser.open({ label: "meeting-prompt", page: "/meeting-prompt.html",
    fixtures: { "desktop.meeting-prompt": { hold: true } } });
  await page.waitForFunction(() => window.__fakeShell.heldCount("desktop.meeting-prompt") === 1);
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => window.__fakeShell.requests.length), 1, "nothing before the state arrives");
  assert.equal(await page.isHidden("#prompt-card"), true);
  await page.evaluate(() => window.__fakeShell.release("desktop.meeting-prompt", { result: { name: "<i>Zoom</i>", locale: "de", theme: "dark" } }));
  await page.waitForSelector("#prompt-card:not([hidden])");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("prompt-heading").textContent, document.getElementById("prompt-heading").querySelector("i"),
    document.getElementById("prompt-record").textContent, document.documentElement.lang, document.documentElement.dataset.theme]),
  ["Audio in <i>Zoom</i> erkannt", null, "Aufnahme starten", "de-DE", "dark"]);
  await page.evaluate(() => window.__fakeShell.setFixture("desktop.meeting-prompt", { result: true }));
  await page.keyboard.press("Escape");
  await page.click("#prompt-record");
  await requestCount(page, "desktop.meeting-prompt", 3);
  assert.deepEqual((await requests(page, "desktop.meeting-prompt")).map((p) => p.action), ["state", "dismiss", "record"]);
  await page.close();
});

const preferences = {
  closeBehavior: "hide", trayVisibility: "always", autoCapsule: true, meetingPrompts: true, meetingApps: [],
  recordingShortcut: "Alt+CommandOrControl+R", pauseShortcut: "", lastCaptureMode: "both",
};

async function openMain(fixtures = {}, from = browser, options = {}) {
  const page = await from.open({
    ...options,
    storage: { "murlex-language": "en", "murlex-onboarding-complete": "true" },
    fixtures: { "desktop.preferences.get": { result: preferences }, "desktop.publish": { result: true }, "desktop.complete": { result: true },
      "desktop.shortcuts.edit": { result: true }, ...fixtures },
  });
  await page.waitForFunction(() => typeof publishDesktopRecording === "function" && desktopPreferences !== null);
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
  return page;
}

test("main page: actions are answered once with their request id; publishing is throttled and leaves out unchanged captions", async (t) => {
  // The throttle runs on the page's fake clock (a browser of its own: the clock belongs to the browser context).
  const clocked = await launch();
  t.after(() => clocked.close());
  const page = await openMain({}, clocked, { clock: { time: new Date("2026-03-01T09:00:00Z") } });
  await push(page, "desktop.action", { action: "no-such-action", requestId: "r1" });
  await push(page, "desktop.action", { action: "pause", meetingId: "B", requestId: "r2" });
  await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "desktop.complete").length === 2);
  assert.deepEqual(await requests(page, "desktop.complete"), [{ requestId: "r1" }, { requestId: "r2", error: "Operation incomplete. Check the main window." }]);

  // Ten changes within 100 ms: one publish, 120 ms after the first. Time moves only as the test
  // says; the start-up publishes are over first.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await page.clock.runFor(5000);
  await pageTasks(page);
  const before = (await requests(page, "desktop.publish")).length;
  const sentSince = async () => (await requests(page, "desktop.publish")).length - before;
  await page.evaluate(() => scheduleDesktopRecording());
  for (let i = 1; i < 10; i += 1) {
    await page.clock.runFor(10);
    await page.evaluate(() => scheduleDesktopRecording());
  }
  await page.clock.runFor(29);
  await pageTasks(page);
  assert.equal(await sentSince(), 0, "nothing before the 120 ms, although calls kept coming");
  await page.clock.runFor(1);
  await pageTasks(page);
  assert.equal(await sentSince(), 1, "one publish at 120 ms");
  await page.clock.runFor(1000);
  await pageTasks(page);
  assert.equal(await sentSince(), 1, "and no other");
  await page.clock.resume();
  const published = (await requests(page, "desktop.publish")).slice(before);
  assert.equal(published[0].phase, "idle");
  assert.equal(Object.hasOwn(published[0], "captions"), false, "unchanged captions are left out");

  // After a failed publish the next one carries the captions again.
  await page.evaluate(() => window.__fakeShell.setFixture("desktop.publish", { reject: "busy" }));
  await page.evaluate(() => publishDesktopRecording());
  await page.evaluate(() => window.__fakeShell.setFixture("desktop.publish", { result: true }));
  await page.evaluate(() => publishDesktopRecording());
  const last = (await requests(page, "desktop.publish")).at(-1);
  assert.deepEqual(last.captions, []);
  await page.close();
});

test("main page: shortcut capture stores accelerators, clears with Backspace, and ignores a key without Ctrl, Alt or Command", async () => {
  const page = await openMain({ "desktop.preferences.save": { result: { ...preferences, pauseShortcut: "Control+Shift+K" } } });
  await page.evaluate(() => showView("settings"));
  await page.waitForSelector('[data-desktop-shortcut="pauseShortcut"]');
  const saves = (count) => page.waitForFunction((n) => window.__fakeShell.requests.filter((r) => r.channel === "desktop.preferences.save").length >= n
    && desktopShortcutCapture === null && !desktopSettingsBusy, count);
  const capture = async (press) => {
    await page.waitForFunction(() => desktopShortcutCapture === null && !desktopSettingsBusy);
    await page.click('[data-desktop-shortcut="pauseShortcut"]');
    await page.waitForFunction(() => window.__fakeShell.requests.filter((r) => r.channel === "desktop.shortcuts.edit").at(-1)?.payload.editing === true);
    await page.keyboard.press(press);
  };
  await capture("Shift+K");
  await frames(page);
  assert.deepEqual(await requests(page, "desktop.preferences.save"), [], "Shift with K alone gives nothing");
  assert.equal(await page.evaluate(() => desktopShortcutCapture !== null), true, "the capture continues");
  await page.keyboard.press("Control+Shift+K");
  await saves(1);
  await capture("Alt+F5");
  await saves(2);
  await capture("Backspace");
  await saves(3);
  assert.deepEqual(await requests(page, "desktop.preferences.save"),
    [{ pauseShortcut: "Control+Shift+K" }, { pauseShortcut: "Alt+F5" }, { pauseShortcut: "" }]);
  assert.deepEqual((await requests(page, "desktop.shortcuts.edit")).map((p) => p.editing), [true, false, true, false, true, false]);
  assert.equal(await page.evaluate(() => document.querySelector('[data-desktop-shortcut="pauseShortcut"]').getAttribute("aria-pressed")), "false");
  assert.deepEqual(page.errors, []);
  await page.close();
});
