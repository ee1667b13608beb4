// Confirmed glossary terms in the meeting detail, against the real control service: the summary
// is generated through the service (a local fake model answers its prompts), the service's term
// scan finds the misheard word, the user confirms it in the page's prompt, and what the page shows
// and copies follows the confirmed term.
const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { startFakeProvider } = require("../../control/tests/fake-provider");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MEETING = {
  id: "m1", title: "Platform sync",
  segments: [
    { id: "s1", start_ms: 0, end_ms: 3000, speaker: "spk-1", text: "we deploy on Kuberneats next week" },
    { id: "s2", start_ms: 3000, end_ms: 6000, speaker: "spk-2", text: "Kuberneats needs two more nodes" },
  ],
  data: { duration_ms: 6000, language: "en" },
};

// The model behind the service: minutes citing both rows, an overview naming the misheard word,
// the word reported by the term scan, and `review` for the revision after a confirmation.
function platformModel(review) {
  return (request) => {
    const messages = (request.body && request.body.messages) || [];
    const system = String(messages[0] && messages[0].content);
    if (system.startsWith("You take meeting minutes")) return { text: "decision | Deploy on Kuberneats next week | S1\nconclusion | Kuberneats needs two more nodes | S2\n" };
    if (system.startsWith("You check speech-recognition transcripts")) {
      return { text: JSON.stringify([{ original: "Kuberneats", suggestion: "Kubernetes", meaning: "Container orchestration.", reason: "Not a known word" }]) };
    }
    if (system.startsWith("You revise meeting minutes")) return review(String(messages[messages.length - 1].content));
    return { text: "The team plans the Kuberneats rollout at [00:03]." };
  };
}

async function withPlatformService(review, run) {
  const provider = await startFakeProvider({ key: "sk-test" });
  provider.respond = platformModel(review);
  const service = await startService({ meetings: [MEETING] });
  try {
    await service.request("summary.config.save", {
      version: 2, enabled: true, language: "en", provider: "custom-openai",
      providers: { "custom-openai": { model: "fake-model", endpoint: `${provider.url}/v1`, keyReference: `summary-${crypto.randomUUID()}` } }, apiKey: "sk-test",
    });
    return await run(service, provider);
  } finally {
    await service.close();
    await provider.close();
  }
}

async function openMeeting(page, meetingId) {
  await page.click(`.library-panel .meeting-row[data-meeting-id="${meetingId}"] .meeting-row-heading`);
  await page.waitForSelector("#detail-view.active .detail-reading");
  await page.waitForFunction((id) => currentMeetingDetail && currentMeetingDetail.id === id, meetingId);
}

// Generates the summary from the page and confirms the term in the prompt the scan brings up.
async function generateAndConfirm(page, question = "Does “Kuberneats” mean “Kubernetes” here?") {
  await page.click("#detail-view [data-summary-generate]");
  await page.waitForFunction(() => /Kuberneats rollout/.test(document.querySelector("#detail-view .detail-summary-body")?.textContent || "")
    && !uiData.detail.summary.generating);
  await page.waitForSelector("#glossary-prompt .glossary-excerpt");
  assert.equal(await page.textContent("#glossary-prompt .glossary-question"), question);
  assert.equal(await page.inputValue("#glossary-prompt input[name=name]"), "Kubernetes");
  await page.click("#glossary-prompt button[type=submit]");
}

test("Copy puts the summary on the clipboard with the confirmed term in place of the misheard word, timestamps kept", async () => {
  await withPlatformService(() => ({ status: 500, body: { error: { message: "review unavailable" } } }), async (service) => {
    const page = await openMainPage(service, browser);
    await openMeeting(page, "m1");
    await generateAndConfirm(page);
    // The review failed: the summary keeps the transcribed word, marked with the confirmed name.
    await page.waitForFunction(() => /Could not update the analysis/.test(document.querySelector("#toast .toast-message")?.textContent || ""));
    await page.waitForSelector("#detail-view .detail-summary-body .glossary-term .glossary-term-name");
    assert.equal(await page.textContent("#detail-view .detail-summary-body .glossary-term-name"), "Kubernetes");
    const mentions = (await service.request("glossary.list", {})).mentions;
    assert.deepEqual(mentions.map((m) => [m.original, m.name]), [["Kuberneats", "Kubernetes"]]);

    await page.click("#detail-view [data-summary-copy]");
    await page.waitForFunction(() => document.querySelector("#toast .toast-message")?.textContent === "Copied to clipboard");
    const copied = service.nativeCalls("shell.copyText").map((call) => call.args.text);
    assert.equal(copied.length, 1);
    assert.doesNotMatch(copied[0], /Kuberneats/);
    assert.match(copied[0], /The team plans the Kubernetes rollout at \[00:03\]\./);
    assert.match(copied[0], /- Deploy on Kubernetes next week/);
    // What the service stored is unchanged: only the copy carries the term.
    assert.match((await service.request("meeting.get", { meeting_id: "m1" })).summary.data.markdown, /Kuberneats rollout/);
    assert.deepEqual(page.errors, []);
  });
});

test("a confirmed term's revised summary replaces the open summary at once, in Chinese too", async () => {
  const revise = (prompt) => {
    const minutes = prompt.slice(prompt.indexOf("Minutes:\n") + "Minutes:\n".length);
    return { text: minutes.replaceAll("Kuberneats", "Kubernetes") };
  };
  await withPlatformService(revise, async (service) => {
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "zh" } });
    await openMeeting(page, "m1");
    await generateAndConfirm(page, "这里的“Kuberneats”是指“Kubernetes”吗？");
    await page.waitForFunction(() => /Kubernetes rollout/.test(document.querySelector("#detail-view .detail-summary-body")?.textContent || ""));
    // The notes read with the term; the claims stay on their lines, their quotes keep the
    // transcribed words.
    const notes = await page.evaluate(() => {
      const body = document.querySelector("#detail-view .detail-summary-body").cloneNode(true);
      const quotes = Array.from(body.querySelectorAll(".evidence-quotes, template")).map((node) => node.textContent || node.innerHTML);
      body.querySelectorAll(".evidence-quotes, template").forEach((node) => node.remove());
      return { text: body.textContent, quotes: quotes.join(" ") };
    });
    assert.doesNotMatch(notes.text, /Kuberneats/);
    assert.match(notes.text, /Deploy on Kubernetes next week/);
    assert.match(notes.quotes, /we deploy on Kuberneats next week/);
    assert.equal(await page.$$eval("#detail-view .detail-summary-body .evidence-claim.is-inline", (nodes) => nodes.length), 2);
    const stored = await service.request("meeting.get", { meeting_id: "m1" });
    assert.match(stored.summary.data.markdown, /The team plans the Kubernetes rollout/);
    assert.deepEqual(stored.summary.data.claims.map((claim) => [claim.text, claim.detached]),
      [["Deploy on Kubernetes next week", false], ["Kubernetes needs two more nodes", false]]);
    assert.equal(await page.evaluate(() => currentMeetingDetail.summary.data.markdown), stored.summary.data.markdown);
    assert.deepEqual(page.errors, []);
  });
});
