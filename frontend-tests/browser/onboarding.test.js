// The first-run flow in headless Chromium over the fake host: language preview and preselection,
// permission rows, the model and folder step with its recount and failures, the AI step's saves,
// finishing with the completion flag, download tracking, and the rail's carousel rules.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const requestsOf = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);
const step = (page) => page.evaluate(() => (onboardingPage ? onboardingPage.dataset.onboardingStep : null));

const MODELS = [
  { id: "asr-small", name: "Small <b>", kind: "asr", stages: ["refined"], size_bytes: 100 * 1048576, default_for_languages: ["en"] },
  { id: "asr-large", name: "Large", kind: "asr", stages: ["refined"], size_bytes: 300 * 1048576 },
  { id: "vad", name: "VAD", kind: "vad", stages: [], bundled: true },
];

async function firstRun(options = {}) {
  const page = await browser.open({
    firstRun: true,
    reducedMotion: "reduce",
    storage: { "murlex-language": "en", ...(options.storage || {}) },
    fixtures: {
      "app.initialize": { result: { models: options.models || MODELS, meetings: [], workspaces: [], speaker_profiles: [], device: { weak: Boolean(options.weak) } } },
      "permissions.status": { result: { systemAudioSupported: true, microphone: "granted", screen: "unknown" } },
      "storage.setup-locations": { result: { changed: false } },
      "summary.config.save": { result: null },
      "ai-assist.config.save": { result: null },
      "glossary.update": { result: {} },
      "models.download": { result: {} },
      ...(options.fixtures || {}),
    },
  });
  await page.waitForSelector(".onboarding-language-overlay");
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
  return page;
}

test("locale preselection follows the browser language's primary subtag, else English", async () => {
  const page = await firstRun();
  const picks = await page.evaluate(() => ["pt-BR", "de-AT", "ru", "zh-TW", ""].map((language) => {
    Object.defineProperty(navigator, "language", { value: language, configurable: true });
    return MurlexOnboarding.systemLocale();
  }));
  assert.deepEqual(picks, ["en", "de", "ru", "zh", "en"]);
  await page.close();
});

test("language: previewing changes the page only; submitting applies it and opens permissions", async () => {
  const page = await firstRun({ storage: { "murlex-language": "zh" } });
  await page.check('input[name="onboarding-language"][value="de"]');
  const preview = await page.evaluate(() => ({
    title: document.querySelector("[data-language-title]").textContent,
    button: document.querySelector('[data-onboarding-action="language-next"]').textContent,
    rail: document.querySelector(".onboarding-rail-step[data-step='language'] .onboarding-rail-label").textContent,
    lang: onboardingPage.lang,
    appLocale: locale,
  }));
  assert.deepEqual(preview, { title: "Sprache auswählen", button: "Weiter", rail: "Sprache", lang: "de-DE", appLocale: "zh" });
  await page.click('[data-onboarding-action="language-next"]');
  await page.waitForSelector(".onboarding-permissions-overlay");
  assert.equal(await page.evaluate(() => locale), "de");
  assert.equal(await page.evaluate(() => document.querySelectorAll(".onboarding-page").length), 1);
  // Back returns to the language step with the chosen language still selected.
  await page.click('[data-onboarding-action="back"]');
  await page.waitForSelector(".onboarding-language-overlay");
  assert.equal(await page.evaluate(() => document.querySelector('input[name="onboarding-language"]:checked').value), "de");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("permissions: Next follows the microphone; refused access opens the system settings", async () => {
  const page = await firstRun({ fixtures: { "permissions.status": { result: { systemAudioSupported: false, microphone: "denied" } } } });
  await page.click('[data-onboarding-action="language-next"]');
  await page.waitForSelector('[data-onboarding-permission="microphone"][data-state="missing"]');
  const rows = await page.evaluate(() => ({
    next: document.querySelector('[data-onboarding-action="permissions-next"]').disabled,
    mode: document.querySelector('[data-onboarding-request="microphone"]').dataset.mode,
    system: document.querySelector('[data-onboarding-permission="screen"] button').disabled,
    systemText: document.querySelector('[data-onboarding-permission="screen"] button').textContent,
  }));
  assert.deepEqual(rows, { next: true, mode: "settings", system: true, systemText: "Unavailable" });
  await page.click('[data-onboarding-request="microphone"]');
  await page.waitForFunction(() => window.__fakeShell.channels().includes("permissions.open-microphone-settings"));
  // The next poll sees the permission granted and enables Next without a click.
  await page.evaluate(() => window.__fakeShell.setFixture("permissions.status", { result: { systemAudioSupported: false, microphone: "granted" } }));
  await page.waitForSelector('[data-onboarding-permission="microphone"][data-state="granted"]', { timeout: 3000 });
  assert.equal(await page.isEnabled('[data-onboarding-action="permissions-next"]'), true);
  await page.close();
});

async function toSetup(page) {
  await page.click('[data-onboarding-action="language-next"]');
  await page.waitForSelector('[data-onboarding-action="permissions-next"]:not([disabled])');
  await page.click('[data-onboarding-action="permissions-next"]');
  await page.waitForSelector(".onboarding-setup-overlay [data-onboarding-model]");
}

test("models and storage: recommended model checked, estimate, guard, chosen folders and downloads", async () => {
  const page = await firstRun({ fixtures: { "storage.choose-folder": { result: "/data/<models>" } } });
  await toSetup(page);
  const first = await page.evaluate(() => ({
    cards: Array.from(document.querySelectorAll("[data-onboarding-model]")).map((card) => [card.dataset.onboardingModel, card.querySelector("input").checked]),
    name: document.querySelector('[data-onboarding-model="asr-small"] .onboarding-model-name').textContent,
    estimate: document.querySelector("[data-onboarding-estimate]").textContent,
  }));
  assert.deepEqual(first.cards, [["asr-small", true], ["asr-large", false]]);
  assert.equal(first.name, "Small <b>");
  assert.match(first.estimate, /^Download 100/);
  // Nothing checked and nothing installed: captions impossible, the guard shows.
  await page.uncheck('[data-onboarding-model="asr-small"] input');
  assert.equal(await page.isVisible("[data-onboarding-guard]"), true);
  assert.equal(await page.isDisabled('[data-onboarding-action="setup-download"]'), true);
  await page.check('[data-onboarding-model="asr-large"] input');
  assert.equal(await page.isEnabled('[data-onboarding-action="setup-download"]'), true);

  await page.click('[data-onboarding-choose="models"]');
  await page.waitForFunction(() => document.querySelector('[data-onboarding-folder="models"] .onboarding-folder-path').textContent === "/data/<models>");
  await page.click('[data-onboarding-action="setup-download"]');
  await page.waitForSelector(".onboarding-ai-overlay");
  assert.deepEqual(await requestsOf(page, "storage.setup-locations"), [{ models: "/data/<models>", recordings: "/home/ana/.local/share/Murlex/recordings" }]);
  await page.waitForFunction(() => window.__fakeShell.channels().includes("models.download"));
  assert.deepEqual((await requestsOf(page, "models.download")).map((payload) => payload.model_id || payload.id), ["asr-large"]);
  await page.close();
});

test("models and storage: every listed model installed and unchecked still allows going on without downloads", async () => {
  const installed = MODELS.map((model) => ({ ...model, status: "ready", path: `/m/${model.id}` }));
  const page = await firstRun({ models: installed });
  await toSetup(page);
  await page.uncheck('[data-onboarding-model="asr-small"] input');
  assert.equal(await page.isEnabled('[data-onboarding-action="setup-download"]'), true);
  assert.equal(await page.isHidden("[data-onboarding-guard]"), true);
  await page.click('[data-onboarding-action="setup-download"]');
  await page.waitForSelector(".onboarding-ai-overlay");
  assert.deepEqual(await requestsOf(page, "models.download"), []);
  await page.close();
});

test("models and storage: a failed folder set-up keeps the step with both buttons usable; a failed look-up keeps the previous page", async () => {
  const page = await firstRun({ fixtures: { "storage.setup-locations": { reject: { code: "error.operation_failed", detail: "disk full" } } } });
  await toSetup(page);
  await page.click('[data-onboarding-action="setup-later"]');
  await page.waitForFunction(() => document.querySelector('[data-onboarding-action="setup-later"]') && !document.querySelector('[data-onboarding-action="setup-later"]').disabled && !onboardingPage.inert);
  assert.equal(await step(page), "setup");
  assert.equal(await page.isEnabled('[data-onboarding-action="setup-download"]'), true);
  await page.close();

  const lookup = await firstRun({ fixtures: { "storage.locations": { reject: { code: "error.operation_failed" } } } });
  await lookup.click('[data-onboarding-action="language-next"]');
  await lookup.waitForSelector('[data-onboarding-action="permissions-next"]:not([disabled])');
  await lookup.click('[data-onboarding-action="permissions-next"]');
  await lookup.waitForFunction(() => !onboardingPage.inert);
  assert.equal(await step(lookup), "permissions");
  await lookup.close();
});

async function toAi(page) {
  await toSetup(page);
  await page.click('[data-onboarding-action="setup-later"]');
  await page.waitForSelector(".onboarding-ai-overlay");
}

test("AI features: a weak device starts with AI notes off; Not now saves everything off", async () => {
  const page = await firstRun({ weak: true });
  await toAi(page);
  const start = await page.evaluate(() => ({
    notes: document.querySelector("[data-onboarding-notes]").checked,
    levels: Array.from(document.querySelectorAll('input[name="onboarding-proactivity"]')).map((input) => input.disabled),
    chosen: document.querySelector('input[name="onboarding-proactivity"]:checked').value,
  }));
  assert.deepEqual(start, { notes: false, levels: [true, true, true], chosen: "assist" });
  await page.click('[data-onboarding-action="ai-skip"]');
  await page.waitForSelector(".onboarding-phone-overlay");
  const [summary] = await requestsOf(page, "summary.config.save");
  const [notes] = await requestsOf(page, "ai-assist.config.save");
  const [glossary] = await requestsOf(page, "glossary.update");
  assert.equal(summary.enabled, false);
  assert.deepEqual([notes.enabled, notes.proactivity], [false, "assist"]);
  assert.deepEqual(glossary, { action: "settings", enabled: false, sensitivity: "balanced" });
  await page.close();
});

test("AI features: Next stores the chosen levels; arrow keys wrap; a failed save keeps the step", async () => {
  const page = await firstRun({ fixtures: { "glossary.update": [{ reject: { code: "error.operation_failed" } }, { result: {} }] } });
  await toAi(page);
  await page.focus('input[name="onboarding-proactivity"][value="quiet"]');
  await page.keyboard.press("ArrowLeft");
  assert.equal(await page.evaluate(() => document.querySelector('input[name="onboarding-proactivity"]:checked').value), "auto");
  await page.keyboard.press("Home");
  assert.equal(await page.evaluate(() => document.querySelector('input[name="onboarding-proactivity"]:checked').value), "quiet");
  await page.check('input[name="onboarding-sensitivity"][value="high"]');
  await page.click('[data-onboarding-action="ai-next"]');
  await page.waitForFunction(() => !document.querySelector('[data-onboarding-action="ai-next"]').disabled);
  assert.equal(await step(page), "ai");
  await page.click('[data-onboarding-action="ai-next"]');
  await page.waitForSelector(".onboarding-phone-overlay");
  const notes = await requestsOf(page, "ai-assist.config.save");
  assert.deepEqual([notes.at(-1).enabled, notes.at(-1).proactivity], [true, "quiet"]);
  assert.deepEqual((await requestsOf(page, "glossary.update")).at(-1), { action: "settings", enabled: true, sensitivity: "high" });
  await page.close();
});

test("finishing stores the flag at the very end and hands over to the library", async () => {
  const page = await firstRun();
  await toAi(page);
  assert.equal(await page.evaluate(() => localStorage.getItem("murlex-onboarding-complete")), null);
  await page.click('[data-onboarding-action="ai-skip"]');
  await page.waitForSelector(".onboarding-phone-overlay");
  await page.click('[data-onboarding-action="phone-done"]');
  await page.waitForSelector(".onboarding-page", { state: "detached" });
  assert.equal(await page.evaluate(() => localStorage.getItem("murlex-onboarding-complete")), "true");
  assert.equal(await page.evaluate(() => document.body.classList.contains("is-onboarding") || document.body.classList.contains("is-onboarding-handoff")), false);
  assert.deepEqual(page.errors, []);
  await page.close();

  // The reset parameter on an installed system runs the flow again.
  const again = await browser.open({ page: "/index.html?resetOnboarding=1", reducedMotion: "reduce" });
  await again.waitForSelector(".onboarding-language-overlay");
  await again.close();
});

test("carousel on the animation library: plays, seeks to the end and stays paused, one timeline per rail, still with reduced motion", async () => {
  const page = await browser.open({ firstRun: true, storage: { "murlex-language": "en" }, viewport: { width: 1280, height: 800 } });
  await page.waitForSelector(".onboarding-language-overlay .kiv-card");
  const moving = await page.evaluate(async () => {
    const rail = document.querySelector(".onboarding-rail");
    const first = onboardingState.railHandle;
    const card = rail.querySelector(".kiv-card");
    await new Promise((resolve) => setTimeout(resolve, 2300));
    const playing = { paused: first.timeline.paused, phase: card.dataset.phase };
    const second = MurlexOnboardingMotion.mount(rail, "language");
    const firstStopped = first.timeline.paused;
    second.seek(4);
    const transcript = { phase: card.dataset.phase, line: getComputedStyle(rail.querySelector('[data-motion="line-one"]')).opacity };
    second.seek(20);
    const end = { phase: card.dataset.phase, paused: second.timeline.paused, summary: getComputedStyle(rail.querySelector('[data-motion="points"]')).opacity };
    second.destroy();
    return { playing, firstStopped, transcript, end, carousels: rail.querySelectorAll(".kiv-carousel").length };
  });
  assert.deepEqual(moving, {
    playing: { paused: false, phase: "transcript" }, firstStopped: true,
    transcript: { phase: "transcript", line: "1" }, end: { phase: "recording", paused: true, summary: "0" }, carousels: 1,
  });
  assert.deepEqual(page.errors, []);
  await page.close();

  const still = await browser.open({ firstRun: true, reducedMotion: "reduce", storage: { "murlex-language": "en" }, viewport: { width: 1280, height: 800 } });
  await still.waitForSelector(".onboarding-language-overlay .kiv-card");
  await still.waitForTimeout(1200);
  assert.deepEqual(await still.evaluate(() => ({ paused: onboardingState.railHandle.timeline.paused, phase: document.querySelector(".kiv-card").dataset.phase })), { paused: true, phase: "recording" });
  await still.close();
});

test("download tracking answers true once, for the last tracked model", async () => {
  const page = await firstRun();
  const answers = await page.evaluate(() => {
    MurlexOnboarding.beginDownloads(["a", "b"]);
    const seen = [MurlexOnboarding.modelReady("x"), MurlexOnboarding.modelReady("a"), MurlexOnboarding.modelReady("a"), MurlexOnboarding.modelReady("b"), MurlexOnboarding.modelReady("b")];
    MurlexOnboarding.beginDownloads([]);
    seen.push(MurlexOnboarding.modelReady("a"));
    return seen;
  });
  assert.deepEqual(answers, [false, false, false, true, false, false]);
  await page.close();
});

test("rail: current step marked, earlier steps checked; unknown kinds refused; no animation library leaves the still frame", async () => {
  const page = await firstRun();
  await toSetup(page);
  const rail = await page.evaluate(() => ({
    states: Array.from(document.querySelectorAll(".onboarding-rail-step")).map((node) => [node.dataset.state, node.querySelector(".onboarding-rail-marker").textContent]),
    phase: document.querySelector(".kiv-card").dataset.phase,
    unknown: (() => { try { MurlexOnboardingMotion.render("settings"); return "rendered"; } catch (error) { return `${error.name}: ${error.message}`; } })(),
    mountUnknown: (() => { try { MurlexOnboardingMotion.mount(document.querySelector(".onboarding-rail"), "settings"); return "mounted"; } catch (error) { return error.name; } })(),
    noLibrary: (() => {
      const engine = window.anime;
      delete window.anime;
      try { MurlexOnboardingMotion.mount(document.querySelector(".onboarding-rail"), "setup"); return "mounted"; } catch (error) { return error.name; } finally { window.anime = engine; }
    })(),
    flat: MurlexOnboardingMotion.curve(0, 152).split(/[ ,MC]+/).filter(Boolean).filter((_, index) => index % 2 === 1).every((y) => Number(y) === 152),
  }));
  assert.deepEqual(rail.states, [["done", "✓"], ["done", "✓"], ["current", "3"], ["todo", "4"], ["todo", "5"]]);
  assert.equal(rail.phase, "recording");
  assert.equal(rail.unknown, "RangeError: Unknown onboarding motion kind");
  assert.equal(rail.mountUnknown, "RangeError");
  assert.equal(rail.noLibrary, "Error");
  assert.equal(rail.flat, true);
  assert.deepEqual(page.errors, []);
  await page.close();
});
