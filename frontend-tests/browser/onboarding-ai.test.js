// The AI features step in headless Chromium over the fake host: its notes and summary demos, its
// settings mode (the AI features page) with the usable-model check, and the "All set" card of
// the first-run downloads.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { MODELS, flow } = require("../harness/onboarding-flow");

let browser;
let firstRun, requestsOf, toAi;
test.before(async () => { browser = await launch(); ({ firstRun, requestsOf, toAi } = flow(browser)); });
test.after(async () => { await browser.close(); });

test("AI features: the notes demo plays each proactivity, the summary demo ends on its notes", async (t) => {
  const page = await firstRun();
  await toAi(page);
  const demo = () => page.evaluate(() => {
    const node = document.querySelector('[data-onboarding-demo="notes"]');
    return { stage: node.dataset.stage, notes: node.querySelector("[data-demo-notes]").textContent.trim(), status: node.querySelector("[data-demo-status]").textContent };
  });
  const note = "Confirm the pilot scope; prepare pilot materials by Friday.";
  // Reduced motion: the waits are skipped, each mode shows where it ends.
  assert.deepEqual(await demo(), { stage: "suggested", notes: "", status: "" });
  await page.click('[data-onboarding-demo-action="add"]');
  assert.deepEqual(await demo(), { stage: "added", notes: note, status: "Added to notes" });
  for (const [mode, expected] of [["auto", { stage: "added", notes: note, status: "Added to notes" }], ["quiet", { stage: "idle", notes: "", status: "" }]]) {
    await page.check(`input[name="onboarding-proactivity"][value="${mode}"]`);
    assert.deepEqual(await demo(), expected, mode);
  }
  await page.click('[data-onboarding-demo-action="request"]');
  await page.click('[data-onboarding-demo-action="ignore"]');
  assert.deepEqual(await demo(), { stage: "ignored", notes: "", status: "" });
  await page.uncheck("[data-onboarding-notes]");
  assert.deepEqual(await demo(), { stage: "static", notes: note, status: "" });
  const summary = await page.evaluate(() => Array.from(document.querySelectorAll('[data-onboarding-demo="summary"] h4, [data-onboarding-demo="summary"] p')).map((node) => node.textContent));
  assert.deepEqual(summary, ["Decisions", "Pilot with the sales team first.", "Action items", "Prepare pilot materials by Friday.", "Saved"]);
  assert.equal(await page.evaluate(() => Boolean(document.querySelector('[data-onboarding-demo="glossary"] .glossary-demo'))), true);
  await page.close();

  // With motion: analysing, then queued, then written into the notes, each after its 1.2 s wait
  // of the page's fake clock (in a browser of its own: the clock belongs to the browser context).
  const clocked = await launch();
  t.after(() => clocked.close());
  const moving = await clocked.open({
    firstRun: true, storage: { "murlex-language": "en" }, clock: { time: new Date("2026-03-01T09:00:00Z") },
    fixtures: { "app.initialize": { result: { models: MODELS, meetings: [], workspaces: [], speaker_profiles: [], device: { weak: false } } } },
  });
  await moving.waitForSelector(".onboarding-language-overlay");
  await moving.clock.pauseAt(await moving.evaluate(() => Date.now() + 1000));
  const seen = [await moving.evaluate(() => {
    openOnboardingAi();
    document.querySelector('input[name="onboarding-proactivity"][value="auto"]').click();
    return document.querySelector('[data-onboarding-demo="notes"]').dataset.stage;
  })];
  const stage = () => moving.evaluate(() => document.querySelector('[data-onboarding-demo="notes"]').dataset.stage);
  for (const step of [1199, 1, 1199, 1]) {
    await moving.clock.runFor(step);
    seen.push(await stage());
  }
  assert.deepEqual(seen, ["analyzing", "analyzing", "queued", "queued", "added"]);
  await moving.close();
});

test("AI features settings page: a feature without a usable model is refused; saving stores, closes and confirms", async () => {
  const page = await browser.open({ reducedMotion: "reduce", storage: { "murlex-language": "en" },
    fixtures: { "summary.config.save": { result: null }, "ai-assist.config.save": { result: null }, "glossary.update": { result: {} } } });
  await page.waitForFunction(() => typeof appActions === "object" && typeof openOnboardingAi === "function");
  await page.evaluate(() => openOnboardingAi(true));
  const opened = await page.evaluate(() => ({
    settings: onboardingPage.dataset.aiSettings, rail: Boolean(onboardingPage.querySelector(".onboarding-rail")),
    shellInert: document.getElementById("desktop-app").inert, way: document.querySelector('input[name="onboarding-summary-way"]:checked').value,
  }));
  assert.deepEqual(opened, { settings: "true", rail: false, shellInert: true, way: "built-in" });
  // The summary is on with the built-in way and no local model installed.
  await page.click('[data-onboarding-action="ai-save"]');
  await page.waitForFunction(() => document.getElementById("toast").textContent.includes("Select or enter a summary model first."));
  assert.deepEqual(await requestsOf(page, "summary.config.save"), []);
  await page.uncheck("[data-onboarding-summary]");
  await page.click('[data-onboarding-action="ai-save"]');
  await page.waitForSelector(".onboarding-page", { state: "detached" });
  assert.equal((await requestsOf(page, "summary.config.save")).at(-1).enabled, false);
  assert.equal(await page.evaluate(() => document.getElementById("desktop-app").inert), false);
  assert.match(await page.evaluate(() => document.getElementById("toast").textContent), /Saved/);
  // Closing saves nothing.
  await page.evaluate(() => openOnboardingAi(true));
  await page.click('[data-onboarding-action="ai-cancel"]');
  await page.waitForSelector(".onboarding-page", { state: "detached" });
  assert.equal((await requestsOf(page, "summary.config.save")).length, 1);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the last model the set-up step downloads shows the All set card; others do not", async () => {
  const page = await firstRun();
  const cards = await page.evaluate(() => {
    MurlexOnboarding.beginDownloads(["a", "b"]);
    const count = () => document.querySelectorAll(".onboarding-ready-card").length;
    const seen = [];
    for (const [modelId, installed] of [["a", true], ["x", true], ["b", false], ["b", true], ["b", true]]) {
      window.dispatchEvent(new CustomEvent("murlex:model-installed", { detail: { modelId, installed } }));
      seen.push(count());
    }
    return { seen, text: document.querySelector(".onboarding-ready-card .task-card-title").textContent };
  });
  assert.deepEqual(cards, { seen: [0, 0, 0, 1, 1], text: "All set" });
  await page.close();
});
