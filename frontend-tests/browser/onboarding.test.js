// The first-run flow in headless Chromium over the fake host: language preview and preselection,
// permission rows, the model and folder step with its recount and failures, the AI step's saves,
// finishing with the completion flag, download tracking, and the rail's carousel rules.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { MODELS, flow } = require("../harness/onboarding-flow");
const MurlexLocaleData = require("../../frontend/i18n-data.js");
const { scaled } = require("../../control/tests/test-time");

let browser;
let firstRun, requestsOf, step, toSetup, toAi;
test.before(async () => { browser = await launch(); ({ firstRun, requestsOf, step, toSetup, toAi } = flow(browser)); });
test.after(async () => { await browser.close(); });

test("locale preselection follows the browser language's primary subtag, else English", async () => {
  const page = await firstRun();
  const picks = await page.evaluate(() => ["pt-BR", "de-AT", "ru", "zh-TW", ""].map((language) => {
    Object.defineProperty(navigator, "language", { value: language, configurable: true });
    return MurlexOnboarding.systemLocale();
  }));
  assert.deepEqual(picks, ["en", "de", "ru", "zh", "en"]);
  await page.close();
});

test("a first run starts in the language the host reports for the desktop, preselects it and publishes only it", async () => {
  // The browser's own language says English, as the host's web view does whatever the desktop speaks.
  for (const reported of ["ko", "de"]) {
    const page = await firstRun({ systemLocale: reported });
    const shown = await page.evaluate(() => ({
      title: document.querySelector("[data-language-title]").textContent,
      checked: document.querySelector('input[name="onboarding-language"]:checked').value,
      appLocale: locale,
      navigator: navigator.language,
    }));
    assert.deepEqual(shown, { title: MurlexLocaleData.translate("选择语言", reported), checked: reported, appLocale: reported, navigator: "en-US" }, reported);
    // The page publishes its state once the service has answered its start.
    await page.waitForFunction(() => window.__fakeShell.requests.some((request) => request.channel === "desktop.publish"));
    const published = await requestsOf(page, "desktop.publish");
    assert.deepEqual([...new Set(published.map((state) => state.locale))], [reported], reported);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("the first run shows at once, above the start-up splash, before the service is ready", async () => {
  const page = await browser.open({ firstRun: true, reducedMotion: "reduce", storage: { "murlex-language": "en" } });
  await page.waitForSelector(".onboarding-language-overlay");
  const top = await page.evaluate(() => {
    const splash = document.getElementById("startup-splash");
    const hit = document.elementFromPoint(window.innerWidth * 0.75, window.innerHeight / 2);
    return { splash: Boolean(splash), onPage: Boolean(hit && hit.closest(".onboarding-page")), shellInert: document.getElementById("desktop-app").inert };
  });
  // The shell under the page takes no keyboard focus while the flow runs.
  assert.deepEqual(top, { splash: true, onPage: true, shellInert: true });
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
  // The first meeting follows the chosen language, not the one the page started in.
  assert.equal(await page.evaluate(() => document.querySelector('#meeting-form [name="meeting-language"]').value), "auto");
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
  await page.waitForSelector('[data-onboarding-permission="microphone"][data-state="granted"]', { timeout: scaled(3000) });
  assert.equal(await page.isEnabled('[data-onboarding-action="permissions-next"]'), true);
  await page.close();
});

test("permissions: the meter follows the microphone level while the preview runs, then lets go of it", async () => {
  const page = await firstRun();
  const original = await page.evaluate(() => { window.__levels = []; const own = window.murlexClient.onLevel; window.murlexClient.onLevel = (track, level) => { window.__levels.push([track, level]); own(track, level); }; return typeof own; });
  assert.equal(original, "function");
  await page.click('[data-onboarding-action="language-next"]');
  await page.waitForSelector("[data-onboarding-meter]");
  const widths = await page.evaluate(() => {
    const fill = () => document.querySelector("[data-onboarding-meter] > span").style.width;
    const seen = [];
    for (const [track, level] of [["mic", 0.42], ["system", 0.9], ["mic", 7], ["mic", "x"]]) { window.murlexClient.onLevel(track, level); seen.push(fill()); }
    return seen;
  });
  // The system track leaves the microphone meter alone; levels are clamped to 0..1 and drawn on the
  // meter's decibel scale (an RMS of 0.42 is -7.5 dB, near the top).
  assert.deepEqual(widths, ["86%", "86%", "100%", "0%"]);
  await page.click('[data-onboarding-action="permissions-next"]');
  await page.waitForSelector(".onboarding-setup-overlay");
  const after = await page.evaluate(() => ({ levels: window.__levels.length, restored: window.murlexClient.onLevel.toString().includes("__levels") }));
  // The page's own level handler got every level and is back in place once the step is gone.
  assert.deepEqual(after, { levels: 4, restored: true });
  await page.close();
});

test("models and storage: recommended model checked, estimate, guard, chosen folders and downloads", async () => {
  const page = await firstRun({ fixtures: { "storage.choose-folder": { result: "/data/<models>" } } });
  await toSetup(page);
  const first = await page.evaluate(() => ({
    cards: Array.from(document.querySelectorAll("[data-onboarding-model]")).map((card) => [card.dataset.onboardingModel, card.querySelector("input").checked]),
    name: document.querySelector('[data-onboarding-model="asr-small"] .onboarding-model-name').textContent,
    estimate: document.querySelector("[data-onboarding-estimate]").textContent,
    included: [document.querySelector("[data-onboarding-included] strong").textContent, document.querySelector("[data-onboarding-included] small").textContent],
  }));
  assert.deepEqual(first.cards, [["asr-small", true], ["asr-large", false]]);
  // The bundled models are not offered for download; they are listed with their size.
  assert.deepEqual(first.included, ["Included with the app", "VAD"]);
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
  assert.equal(await page.evaluate(() => document.getElementById("desktop-app").inert), false);
  assert.deepEqual(page.errors, []);
  await page.close();

  // The reset parameter on an installed system runs the flow again.
  const again = await browser.open({ page: "/index.html?resetOnboarding=1", reducedMotion: "reduce" });
  await again.waitForSelector(".onboarding-language-overlay");
  await again.close();
});

test("phone: the install section is the phone page's, Android first, each QR code before its text", async () => {
  const page = await firstRun();
  await toAi(page);
  await page.click('[data-onboarding-action="ai-skip"]');
  await page.waitForSelector(".onboarding-phone-overlay [data-onboarding-install]");
  const seen = await page.evaluate(() => {
    const items = Array.from(document.querySelectorAll(".onboarding-phone-overlay [data-onboarding-install] .onboarding-download"));
    const phonePage = document.createElement("template");
    phonePage.innerHTML = renderMobilePage();
    const entry = (node) => ({ qr: node.querySelector("img").getAttribute("src"), url: node.querySelector("[data-mobile-download]").dataset.mobileDownload });
    const byPlatform = (nodes, name) => Object.fromEntries(nodes.map((node) => [name(node), entry(node)]));
    return {
      order: items.map((node) => node.dataset.onboardingPlatform),
      qrFirst: items.map((node) => {
        const img = node.querySelector("img");
        const text = node.querySelector(".onboarding-download-text");
        return node.firstElementChild === img && Boolean(img.compareDocumentPosition(text) & Node.DOCUMENT_POSITION_FOLLOWING);
      }),
      labels: items.map((node) => node.querySelector(".onboarding-download-label").textContent),
      mine: byPlatform(items, (node) => node.dataset.onboardingPlatform),
      phone: byPlatform(Array.from(phonePage.content.querySelectorAll("[data-mobile-install] .mobile-download")), (node) => node.querySelector("img").alt),
    };
  });
  assert.deepEqual(seen.order, ["Android", "iPhone"]);
  assert.deepEqual(seen.qrFirst, [true, true]);
  assert.deepEqual(seen.labels, ["Scan to download the Android APK", "Scan to install Murlex"]);
  assert.equal(Object.keys(seen.phone).length, 2);
  assert.deepEqual(seen.mine, seen.phone);
  // Each side of the mechanism row says what it does.
  const mechanism = await page.evaluate(() => Array.from(document.querySelectorAll(".onboarding-phone-overlay .onboarding-mechanism > div"))
    .map((side) => [side.querySelector("strong").textContent, side.querySelector("small").textContent]));
  assert.deepEqual(mechanism, [
    ["Phone records and saves", "Records even offline; the audio stays on the phone first."],
    ["Computer transcribes and organizes with AI", "Transcribed on this computer, with speakers told apart and a summary written."],
  ]);

  // A link opens through the phone page's own handler, which opens only the addresses it lists.
  await page.click('.onboarding-download[data-onboarding-platform="Android"] [data-mobile-download]');
  await page.waitForFunction(() => window.__fakeShell.channels().includes("share.open-external"));
  assert.deepEqual(await requestsOf(page, "share.open-external"), [{ url: seen.phone.Android.url }]);
  assert.deepEqual(page.errors, []);
  await page.close();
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
