// The meeting detail view in headless Chromium over the fake host: the header and the recording
// chosen from the record, missing / cut-short / unplayable recordings, playback against the
// transcript (active row, seeking from a row, segment clips and their bounds), the playback
// caption, versions, tabs and the transcript search.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { pageTasks } = require("../harness/settle");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const segment = (id, start, end, text, extra = {}) => ({
  id, start_ms: start, end_ms: end, text, speaker: "spk-1", speaker_name: "", track: "mic", version: "live", revision: 1,
  user_edited: false, translation: null, word_timestamps: [], ...extra,
});
const SEGMENTS = [
  segment("s1", 0, 2000, "first row"),
  segment("s2", 2000, 4000, "second <b>row</b>", { speaker: "spk-2" }),
  // Ends after the five seconds of audio the tests play.
  segment("s3", 4000, 9000, "third row runs past the audio"),
  segment("s4", 5000, 5000, "zero length"),
];
const meeting = (extra = {}) => ({
  id: "m1", title: "Design <review>", tags: [], created_at: "2026-03-01T09:00:00.000Z", duration_ms: 5000,
  workspace_id: "", language: "en", notes: "", transcript_revision: null, speakers: [], segments: SEGMENTS,
  current_segments: SEGMENTS, summary: null, audio: { playback: { mic: "/data/recordings/m1/mic.wav" }, tracks: {} }, ...extra,
});

async function openPage(fixtures = {}) {
  const page = await browser.open({
    fixtures, storage: { "murlex-language": "en", "murlex-onboarding-complete": "true" },
  });
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  return page;
}

// A five-second 16 kHz WAV made in the page, served as a blob address by "audio.url".
async function serveWav(page, seconds = 5) {
  return page.evaluate((length) => {
    const rate = 16000;
    const samples = rate * length;
    const bytes = new DataView(new ArrayBuffer(44 + samples * 2));
    const text = (offset, value) => { for (let i = 0; i < value.length; i += 1) bytes.setUint8(offset + i, value.charCodeAt(i)); };
    text(0, "RIFF"); bytes.setUint32(4, 36 + samples * 2, true); text(8, "WAVEfmt ");
    bytes.setUint32(16, 16, true); bytes.setUint16(20, 1, true); bytes.setUint16(22, 1, true);
    bytes.setUint32(24, rate, true); bytes.setUint32(28, rate * 2, true); bytes.setUint16(32, 2, true); bytes.setUint16(34, 16, true);
    text(36, "data"); bytes.setUint32(40, samples * 2, true);
    for (let i = 0; i < samples; i += 1) bytes.setInt16(44 + i * 2, Math.round(3000 * Math.sin((2 * Math.PI * 440 * i) / rate)), true);
    const url = URL.createObjectURL(new Blob([bytes.buffer], { type: "audio/wav" }));
    window.__fakeShell.setFixture("audio.url", { result: url });
    return url;
  }, seconds);
}

async function openMeeting(page, record) {
  await page.evaluate((value) => window.__fakeShell.setFixture("meeting.get", { result: value }), record);
  await page.evaluate((id) => openMeetingRow(null, id), record.id);
  await page.waitForSelector("#detail-view.active .detail-reading");
}
// Row tools show on hover, as a pointer reaches them.
async function clickTool(page, id, action = "play") {
  await page.hover(`.transcript-segment[data-segment-id='${id}']`);
  await page.click(`.transcript-segment[data-segment-id='${id}'] [data-segment-action='${action}']`);
}
const requests = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);
const toastText = (page) => page.evaluate(() => document.querySelector("#toast .toast-message")?.textContent || "");
const notice = (page) => page.evaluate(() => {
  const node = document.querySelector("#detail-view .player-notice");
  return node && !node.hidden ? node.textContent : "";
});

test("the header and the recording come from the record; missing, cut-short and unplayable recordings say so", async (t) => {
  // The address never arrives here: these cases are about what is asked and said before playing.
  const page = await openPage({ "audio.url": { hold: true } });
  const cases = [
    ["mixed first", { audio: { playback: { mic: "/r/mic.wav", mix: "/r/mix.wav", system: "/r/system.wav" }, tracks: {} } }, "/r/mix.wav", ""],
    ["a mixed file reported gone gives way to the microphone", { audio: { playback: { mix: "/r/mix.wav", mic: "/r/mic.wav" }, tracks: { mix: { exists: false } } } }, "/r/mic.wav", ""],
    ["the only file is gone", { audio: { playback: { mic: "/r/mic.wav" }, tracks: { mic: { exists: false, playable: false } } } }, null, "Recording file not found"],
    ["no recording at all", { audio: { playback: {} } }, null, "This meeting has no playable recording"],
    ["header only", { audio: { playback: { mic: "/r/mic.wav" }, tracks: { mic: { exists: true, playable: false, duration_ms: 0 } } } }, null, "This meeting has no playable recording"],
    ["cut short", { audio: { playback: { mic: "/r/mic.wav" }, tracks: { mic: { exists: true, playable: true, truncated: true, duration_ms: 83000 } } } }, "/r/mic.wav",
      "The recording file is incomplete; only the first 01:23 can be played"],
  ];
  let index = 0;
  for (const [label, extra, asked, message] of cases) {
    await t.test(label, async () => {
      index += 1;
      const before = (await requests(page, "audio.url")).length;
      await openMeeting(page, meeting({ id: `m${index}`, ...extra }));
      if (asked) await page.waitForFunction((count) => window.__fakeShell.requests.filter((r) => r.channel === "audio.url").length > count, before);
      else {
        // The notice is decided in the same step that would ask for the address.
        await page.waitForFunction((text) => document.querySelector("#detail-view .player-notice:not([hidden])")?.textContent === text, message);
        await pageTasks(page);
      }
      const urls = (await requests(page, "audio.url")).slice(before);
      assert.deepEqual(urls, asked ? [asked] : []);
      assert.equal(await notice(page), message);
    });
  }
  await t.test("header: title as text, source, date, duration; play without a source explains", async () => {
    await openMeeting(page, meeting({ id: "h1", tags: ["手机录音"], meeting_date: "2024-03-01", duration_ms: 125000, audio: { playback: {} } }));
    const header = await page.evaluate(() => ({
      title: document.querySelector(".detail-title").textContent,
      markup: document.querySelector(".detail-title").innerHTML,
      source: document.querySelector(".detail-source").textContent,
      dateField: document.querySelector(".detail-date-field").value,
      dateEditable: !document.querySelector(".detail-date-edit").hidden,
      duration: document.querySelector(".detail-duration").textContent,
    }));
    assert.deepEqual(header, { title: "Design <review>", markup: "Design &lt;review&gt;", source: "Phone recording", dateField: "2024-03-01", dateEditable: true, duration: "2 min" });
    await openMeeting(page, meeting({ id: "h2", created_at: "2026-03-05T12:00:00.000Z", audio: { playback: {} } }));
    assert.equal(await page.textContent(".detail-date"), "03/05/2026");
    assert.equal(await page.textContent(".detail-source"), "Local meeting");
    await page.click("[data-player='play']");
    assert.equal(await toastText(page), "This meeting has no playable recording");
  });
  await t.test("a failing audio.url is an error toast", async () => {
    await page.evaluate(() => window.__fakeShell.setFixture("audio.url", { result: { __murlex_error: { code: "error.audio_not_found", detail: "gone" } } }));
    await openMeeting(page, meeting({ id: "f1" }));
    await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent.includes("Audio file not found"));
    assert.equal(await notice(page), "Recording file not found");
  });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("playback drives the transcript: active row, seeking from a row, clips and their bounds", async () => {
  const page = await openPage();
  const url = await serveWav(page);
  await openMeeting(page, meeting());
  await page.waitForFunction((src) => playerAudio.getAttribute("src") === src && playerAudio.readyState >= 1, url);
  // The zero-length row has no play tool; the others do.
  const tools = await page.$$eval("#detail-panel-transcript .transcript-segment", (rows) => rows.map((row) => Boolean(row.querySelector("[data-segment-action='play']"))));
  assert.deepEqual(tools, [true, true, true, false]);
  // Text from the meeting is text.
  assert.equal(await page.$$eval(".detail-transcript-body b", (nodes) => nodes.length), 0);

  await page.click("[data-detail-document='transcript']");
  await page.click("[data-player='play']");
  await page.waitForFunction(() => playerAudio.currentTime > 0.2 && !playerAudio.paused);
  await page.waitForSelector(".transcript-segment[data-segment-id='s1'][aria-current='true']");
  assert.equal(await page.getAttribute("[data-player='play']", "aria-label"), "Pause recording");

  // A press on a row's time seeks to its start; the active row follows.
  await page.click(".transcript-segment[data-segment-id='s2'] .segment-time");
  await page.waitForSelector(".transcript-segment[data-segment-id='s2'][aria-current='true']");
  assert.equal(await page.$$eval(".transcript-segment[aria-current]", (rows) => rows.length), 1);
  assert.ok(await page.evaluate(() => playerAudio.currentTime >= 2 && playerAudio.currentTime < 3.5));

  // A clip of s2 stops at its end (4 s).
  await page.evaluate(() => playerAudio.pause());
  await clickTool(page, "s2");
  assert.equal(await page.getAttribute(".transcript-segment[data-segment-id='s2'] [data-segment-action='play']", "aria-pressed"), "true");
  await page.waitForFunction(() => playerAudio.paused && playerAudio.currentTime >= 3.9, null, { timeout: scaled(8000) });
  const stop = await page.evaluate(() => playerAudio.currentTime);
  assert.ok(stop < 4.3, `the clip overran its end: ${stop}`);
  assert.equal(await page.getAttribute(".transcript-segment[data-segment-id='s2'] [data-segment-action='play']", "aria-pressed"), "false");

  // s3 ends after the audio: it plays to the end of the audio and no further.
  await clickTool(page, "s3");
  await page.waitForFunction(() => playerAudio.paused && playerAudio.currentTime >= 4.9, null, { timeout: scaled(8000) });
  assert.equal(await page.evaluate(() => detailPlayback.clip), null);

  // Seeking by hand during a clip ends the clip, not playback.
  await clickTool(page, "s1");
  await page.waitForFunction(() => !playerAudio.paused && detailPlayback.clip && detailPlayback.clip.segmentId === "s1");
  await page.evaluate(() => {
    const slider = document.querySelector(".player-slider");
    slider.value = "3";
    slider.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await page.waitForFunction(() => detailPlayback.clip === null && !playerAudio.seeking && playerAudio.currentTime >= 3);
  const after = await page.evaluate(() => ({ clip: detailPlayback.clip, paused: playerAudio.paused, time: playerAudio.currentTime }));
  assert.equal(after.clip, null);
  assert.equal(after.paused, false);
  assert.ok(after.time >= 3, String(after.time));
  // Pressing the tool of the playing clip stops it.
  await clickTool(page, "s1");
  await page.waitForFunction(() => detailPlayback.clip && !playerAudio.paused);
  await clickTool(page, "s1");
  await page.waitForFunction(() => playerAudio.paused && detailPlayback.clip === null);

  // The mini player shows while the detail view is not, and closing it stops and rewinds.
  await page.click("[data-player='play']");
  await page.waitForFunction(() => !playerAudio.paused);
  await page.evaluate(() => showView("home"));
  await page.waitForSelector("#mini-playback:not([hidden]) .mini-playback-title");
  assert.equal(await page.textContent("#mini-playback .mini-playback-title"), "Design <review>");
  await page.click("#mini-playback [data-mini-playback='close']");
  assert.deepEqual(await page.evaluate(() => ({ paused: playerAudio.paused, time: playerAudio.currentTime, hidden: document.getElementById("mini-playback").hidden })),
    { paused: true, time: 0, hidden: true });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("an audio file the player cannot decode says there is no playable recording", async () => {
  const page = await openPage();
  await page.evaluate(() => {
    const url = URL.createObjectURL(new Blob([new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8])], { type: "audio/wav" }));
    window.__fakeShell.setFixture("audio.url", { result: url });
  });
  await openMeeting(page, meeting());
  await page.waitForFunction(() => document.querySelector("#detail-view .player-notice:not([hidden])"));
  assert.equal(await notice(page), "This meeting has no playable recording");
  assert.equal(await toastText(page), "This meeting has no playable recording");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("playback caption: one update per row change", async () => {
  const page = await openPage();
  await serveWav(page);
  await openMeeting(page, meeting());
  await page.waitForFunction(() => playerAudio.readyState >= 1);
  await page.click("[data-player='captions']");
  await page.waitForFunction(() => window.__fakeShell.requests.some((r) => r.channel === "floating-caption.update"));
  for (const time of [0.5, 1.0, 1.5, 2.5, 3.0, 4.5]) {
    await page.evaluate((seconds) => new Promise((resolve) => {
      // The page's own listeners run first (the caption follows "timeupdate", fired before "seeked").
      playerAudio.addEventListener("seeked", () => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => { channel.port1.close(); resolve(); };
        channel.port2.postMessage(0);
      }, { once: true });
      playerAudio.currentTime = seconds;
    }), time);
  }
  // (The shell sends its theme on the same channel.)
  const updates = (await requests(page, "floating-caption.update")).filter((payload) => "segmentId" in payload).map((payload) => payload.segmentId);
  assert.deepEqual(updates, ["s1", "s2", "s3"]);
  assert.equal(await page.getAttribute("[data-player='captions']", "aria-pressed"), "true");
  await page.evaluate(() => window.__fakeShell.push("floating-caption.closed", {}));
  assert.equal(await page.getAttribute("[data-player='captions']", "aria-pressed"), "false");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("versions, tabs and transcript search", async () => {
  const page = await openPage({ "audio.url": { hold: true } });
  await openMeeting(page, meeting());
  await page.click("[data-detail-document='transcript']");
  // Never refined: only the original, and it can be chosen.
  assert.equal(await page.$$eval("[data-transcript-version='refined']", (nodes) => nodes.length), 0);
  assert.equal(await page.isDisabled("[data-transcript-version='original']"), false);
  // Refined without an original list: "Original" is disabled.
  const refined = SEGMENTS.map((s) => ({ ...s, version: "refined" }));
  await openMeeting(page, meeting({ id: "r1", transcript_revision: 2, transcript_model_id: "parakeet-tdt-0.6b-v3-int8", segments: refined, current_segments: refined, original_segments: [] }));
  await page.click("[data-detail-document='transcript']");
  assert.equal(await page.isDisabled("[data-transcript-version='original']"), true);

  // Tabs move with the arrow keys, wrapping, and Home / End.
  await page.focus("#detail-tab-transcript");
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.evaluate(() => [detailActiveTab, document.activeElement.id]).then((v) => v.join()), "summary,detail-tab-summary");
  await page.keyboard.press("ArrowLeft");
  assert.equal(await page.evaluate(() => detailActiveTab), "transcript");
  await page.keyboard.press("Home");
  assert.equal(await page.evaluate(() => detailActiveTab), "summary");
  await page.keyboard.press("End");
  assert.equal(await page.evaluate(() => detailActiveTab), "transcript");
  assert.equal(await page.$$eval(".detail-panel:not([hidden])", (panels) => panels.map((p) => p.id).join()), "detail-panel-transcript");

  // Search: every row stays, matches are marked and counted, and the results list them.
  await page.fill("[data-detail-search]", "  ROW ");
  const found = await page.evaluate(() => ({
    rows: document.querySelectorAll(".detail-transcript-body .transcript-segment").length,
    marked: Array.from(document.querySelectorAll(".transcript-segment.is-search-match")).map((row) => row.dataset.segmentId),
    count: document.querySelector(".detail-search-count")?.textContent,
    heading: document.querySelector(".detail-search-results h3")?.textContent,
  }));
  assert.deepEqual(found, { rows: 4, marked: ["s1", "s2", "s3"], count: "3", heading: "Search results · 3" });
  await page.fill("[data-detail-search]", "");
  // A refresh of the open meeting while its notes are edited keeps what was typed.
  await page.evaluate(() => { uiData.detail.notesEditing = true; uiData.detail.notes = "typed here"; });
  await page.evaluate((record) => applyBackendDetail(record), meeting({ id: "r1", notes: "from the service" }));
  assert.equal(await page.evaluate(() => uiData.detail.notes), "typed here");
  await page.evaluate(() => { uiData.detail.notesEditing = false; });
  await page.evaluate((record) => applyBackendDetail(record), meeting({ id: "r1", notes: "from the service" }));
  assert.equal(await page.evaluate(() => uiData.detail.notes), "from the service");
  assert.equal(await page.$$eval(".transcript-segment.is-search-match", (rows) => rows.length), 0);
  assert.equal(await page.$$eval(".detail-search-results:not([hidden])", (nodes) => nodes.length), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("summary editing: empty text refused, a failed save keeps the text and offers Retry, a save updates the record", async () => {
  const page = await openPage({ "audio.url": { hold: true } });
  await openMeeting(page, meeting({ summary: { data: { markdown: "## Decisions\n- ship it" } } }));
  await page.click("[data-detail-edit='summary']");
  assert.equal(await page.evaluate(() => uiData.detail.summaryEditBase), "## Decisions\n- ship it");
  // The text as the editor holds it (the notes editor when that module is loaded).
  const typeSummary = (text) => page.evaluate((value) => {
    if (inlineSummaryEditor) inlineSummaryEditor.setMarkdown(value);
    uiData.detail.summaryDraft = value;
  }, text);
  await typeSummary("   ");
  await page.click("[data-detail-save='summary']");
  assert.equal(await toastText(page), "Meeting notes cannot be empty.");
  assert.deepEqual(await requests(page, "summary.save"), []);

  await typeSummary("## Decisions\n\n- ship it on Friday");
  await page.evaluate(() => {
    window.__fakeShell.setFixture("summary.save", [{ result: { __murlex_error: { code: "error.operation_failed", detail: "disk" } } },
      { result: { markdown: "## Decisions\n\n- ship it on Friday", language: "en" } }]);
  });
  await page.click("[data-detail-save='summary']");
  await page.waitForFunction(() => uiData.detail.summarySaveState === "failed");
  assert.equal(await page.textContent("[data-detail-save='summary']"), "Retry");
  assert.equal(await page.evaluate(() => uiData.detail.summaryEditing && uiData.detail.summaryDraft), "## Decisions\n\n- ship it on Friday");
  await page.click("[data-detail-save='summary']");
  await page.waitForFunction(() => uiData.detail.summarySaveState === "saved" && !uiData.detail.summaryEditing);
  assert.deepEqual(await requests(page, "summary.save"), [
    { meeting_id: "m1", markdown: "## Decisions\n\n- ship it on Friday", expected_markdown: "## Decisions\n- ship it" },
    { meeting_id: "m1", markdown: "## Decisions\n\n- ship it on Friday", expected_markdown: "## Decisions\n- ship it" },
  ]);
  assert.equal(await page.evaluate(() => currentMeetingDetail.summary.data.markdown), "## Decisions\n\n- ship it on Friday");
  assert.ok((await page.textContent("#detail-panel-summary")).includes("ship it on Friday"));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("segment context menu: right click opens it at the row, arrows wrap, a press outside closes it", async () => {
  const page = await openPage({ "audio.url": { hold: true } });
  await openMeeting(page, meeting());
  await page.click("[data-detail-document='transcript']");
  await page.click(".transcript-segment[data-segment-id='s2'] .segment-text", { button: "right" });
  await page.waitForSelector(".segment-context-menu");
  const items = await page.$$eval(".segment-context-menu [data-segment-menu]", (nodes) => nodes.map((n) => n.textContent));
  assert.deepEqual(items.slice(0, 3), ["Add to notes", "Add to voiceprints", "Assign speaker"]);
  assert.equal(await page.evaluate(() => followPlaybackTranscript), false);
  // Placed at the pointer, inside the window.
  const [box, row] = await page.evaluate(() => [document.querySelector(".segment-context-menu").getBoundingClientRect().toJSON(),
    document.querySelector(".transcript-segment[data-segment-id='s2'] .segment-text").getBoundingClientRect().toJSON()]);
  assert.ok(box.top >= row.top - box.height - 8 && box.top <= row.bottom + 8 && box.bottom <= 720, JSON.stringify({ box, row }));
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "Add to notes");
  await page.keyboard.press("ArrowUp");
  assert.equal(await page.evaluate(() => document.activeElement.textContent), items[items.length - 1]);
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "Add to notes");
  await page.keyboard.press("End");
  assert.equal(await page.evaluate(() => document.activeElement.textContent), items[items.length - 1]);
  await page.mouse.click(5, 5);
  await page.waitForSelector(".segment-context-menu", { state: "detached" });
  // "Add to notes" without the notes module says nothing wrong and keeps the page whole.
  await page.click(".transcript-segment[data-segment-id='s1'] .segment-text", { button: "right" });
  await page.click(".segment-context-menu [data-segment-menu='note']");
  await page.waitForSelector(".segment-context-menu", { state: "detached" });
  assert.deepEqual(page.errors, []);
  await page.close();
});
