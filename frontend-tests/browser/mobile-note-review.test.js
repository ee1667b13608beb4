// Phone note proposals in headless Chromium over the fake host: the waiting count, both versions
// side by side with only the meeting's own images, keeping and taking a version, the re-check when
// the computer's notes changed, and the refusal while the detail view edits the same notes.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const M1 = "11111111-2222-3333-4444-555555555555";
const M2 = "66666666-7777-8888-9999-000000000000";
const OWN = `murlex-note://${M1}/0a1b2c3d-0000-4000-8000-00000000abcd.png`;
const FOREIGN = `murlex-note://${M2}/0a1b2c3d-0000-4000-8000-00000000abcd.png`;
const P1 = { id: "p1", meeting_id: M1, meeting_title: "Weekly <b>sync</b>", device_name: "Pixel", notes: `# Phone\n![own](${OWN})\n![other](${FOREIGN})\n<img src=x onerror=alert(1)>` };
const P2 = { id: "p2", meeting_id: M2, meeting_title: "Retro", device_name: "iPhone", notes: "" };
const CONFLICT = { __murlex_error: { code: "电脑笔记已更新，请重新核对。", detail: "电脑笔记已更新，请重新核对。" } };

async function start(fixtures) {
  const page = await browser.open({ fixtures });
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#mobile-notes-pending:not([hidden])");
  return page;
}

const requests = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);

test("two proposals: compare, keep one, then the other alone; a changed desktop note is re-checked, never applied", async () => {
  const page = await start({
    "mobile.proposals": [{ result: [P1, P2] }, { result: [P1] }, { result: [P1] }, { result: [] }],
    "meeting.get": { result: { id: M1, notes: "# Desk" } },
    "mobile.resolve-proposal": [{ result: { state: "kept", notes: "" } }, { result: CONFLICT }, { result: { state: "accepted", notes: P1.notes } }],
  });
  assert.equal(await page.textContent("#mobile-notes-pending"), "手机笔记更新 · 2");
  await page.click("#mobile-notes-pending");
  await page.waitForSelector('#mobile-dialog [data-mobile-note="phone"] img');
  const shown = await page.evaluate(() => {
    const root = document.getElementById("mobile-dialog");
    const choice = root.querySelector('[data-mobile-note="choice"]');
    const phone = root.querySelector('[data-mobile-note="phone"]');
    return {
      options: Array.from(choice.options).map((o) => o.textContent), disabled: choice.disabled,
      desk: root.querySelector('[data-mobile-note="desk"]').textContent,
      images: Array.from(phone.querySelectorAll("img")).map((img) => img.getAttribute("src")),
      phoneText: phone.textContent, injected: root.querySelectorAll("b, img[onerror]").length,
    };
  });
  assert.deepEqual(shown.options, ["Weekly <b>sync</b> · Pixel", "Retro · iPhone"]);
  assert.equal(shown.disabled, false);
  assert.equal(shown.desk, "# Desk");
  assert.deepEqual(shown.images, [OWN], "only the meeting's own image is loaded");
  assert.ok(shown.phoneText.includes(`![other](${FOREIGN})`), "another meeting's image stays text");
  assert.ok(shown.phoneText.includes("<img src=x onerror=alert(1)>"));
  assert.equal(shown.injected, 0);

  // Keep the desktop notes of the first: accept false, and the remaining proposal is shown alone.
  await page.selectOption('#mobile-dialog [data-mobile-note="choice"]', "p2");
  await page.waitForFunction(() => mobileNoteReview.preview && mobileNoteReview.preview.proposal.id === "p2");
  assert.equal(await page.textContent('#mobile-dialog [data-mobile-note="phone"]'), "—");
  await page.click('#mobile-dialog [data-mobile-note="keep"]');
  await page.waitForFunction(() => mobileNoteReview.preview && mobileNoteReview.preview.proposal.id === "p1" && mobileNoteReview.proposals.length === 1);
  assert.deepEqual((await requests(page, "mobile.resolve-proposal"))[0], { id: "p2", meeting_id: M2, accept: false, expected_notes: "# Desk" });
  assert.equal(await page.isDisabled('#mobile-dialog [data-mobile-note="choice"]'), true);
  assert.equal(await page.textContent("#mobile-notes-pending"), "手机笔记更新 · 1");

  // The service says the desktop notes changed: re-read with the re-check message.
  const reads = (await requests(page, "meeting.get")).length;
  await page.evaluate(() => window.__fakeShell.setFixture("meeting.get", { result: { id: "x", notes: "# Desk v2" } }));
  await page.click('#mobile-dialog [data-mobile-note="accept"]');
  await page.waitForFunction(() => mobileNoteReview.preview && mobileNoteReview.preview.expected === "# Desk v2");
  assert.equal(await page.textContent('#mobile-dialog [data-mobile-note="message"]'), "电脑笔记已更新，请重新核对。");
  assert.ok((await requests(page, "meeting.get")).length > reads);

  // Accepted over the notes shown now; the list empties and the dialog closes.
  await page.click('#mobile-dialog [data-mobile-note="accept"]');
  await page.waitForSelector("#mobile-dialog", { state: "hidden" });
  assert.deepEqual((await requests(page, "mobile.resolve-proposal")).slice(1).map((p) => [p.accept, p.expected_notes]), [[true, "# Desk"], [true, "# Desk v2"]]);
  assert.equal(await page.isHidden("#mobile-notes-pending"), true);
  await page.close();
});

test("accepting while the detail view edits the same notes is refused and nothing is sent", async () => {
  const page = await start({ "mobile.proposals": { result: [P1] }, "meeting.get": { result: { id: M1, notes: "" } } });
  await page.evaluate((id) => { currentMeetingDetail = { id, notes: "" }; uiData.detail.notesEditing = true; }, M1);
  await page.click("#mobile-notes-pending");
  await page.waitForFunction(() => mobileNoteReview.preview !== null);
  assert.equal(await page.textContent('#mobile-dialog [data-mobile-note="message"]'), "请先保存或取消电脑上的笔记编辑。");
  assert.equal(await page.isDisabled('#mobile-dialog [data-mobile-note="accept"]'), true);
  await page.evaluate(() => resolveMobileProposal(true));
  assert.deepEqual(await requests(page, "mobile.resolve-proposal"), []);
  await page.close();
});

test("accepting while text is appended to the live notes keeps it after the phone's notes", async () => {
  const page = await start({
    "mobile.proposals": [{ result: [P2] }, { result: [] }],
    "meeting.get": { result: { id: M2, notes: "" } },
    "mobile.resolve-proposal": { hold: true },
    "meeting.update": { result: { id: M2, notes: "# From phone\n\n- AI point" } },
  });
  const live = await page.evaluate((id) => {
    window.murlexClient.liveMeetingId = () => id;
    meetingActive = true;
    let text = "";
    liveNotesEditor = { getMarkdown: () => text, setMarkdown: (value) => { text = value; }, appendMarkdown: (value) => { text += value; } };
    liveNotesState.baseline = "";
    liveNotesState.base = "";
    return isLiveMeeting(id);
  }, M2);
  assert.equal(live, true);
  await page.click("#mobile-notes-pending");
  await page.waitForFunction(() => mobileNoteReview.preview !== null);
  await page.click('#mobile-dialog [data-mobile-note="accept"]');
  // A suggestion is appended while the service applies the phone's notes.
  await page.waitForFunction(() => window.__fakeShell.heldCount("mobile.resolve-proposal") === 1);
  await page.evaluate(() => liveNotesEditor.appendMarkdown("- AI point"));
  await page.evaluate(() => window.__fakeShell.release("mobile.resolve-proposal", { result: { state: "accepted", notes: "# From phone" } }));
  await page.waitForFunction(() => liveNotesEditor.getMarkdown() === "# From phone\n\n- AI point");
  await page.waitForFunction(() => window.__fakeShell.requests.some((r) => r.channel === "meeting.update"));
  assert.deepEqual((await requests(page, "meeting.update"))[0], { meeting_id: M2, updates: { notes: "# From phone\n\n- AI point" }, expected_notes: "# From phone" });
  await page.close();
});
