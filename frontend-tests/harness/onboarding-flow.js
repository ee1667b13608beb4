// The first-run flow in the browser tests: a page on a fresh profile (no completion flag) with the
// fake host's answers for every step, and the clicks that reach a given step.
const MODELS = [
  { id: "asr-small", name: "Small <b>", kind: "asr", stages: ["refined"], size_bytes: 100 * 1048576, default_for_languages: ["en"] },
  { id: "asr-large", name: "Large", kind: "asr", stages: ["refined"], size_bytes: 300 * 1048576 },
  { id: "vad", name: "VAD", kind: "vad", stages: [], bundled: true, size_bytes: 2 * 1048576 },
];

const requestsOf = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);
const step = (page) => page.evaluate(() => (onboardingPage ? onboardingPage.dataset.onboardingStep : null));

function flow(browser) {
  async function firstRun(options = {}) {
    // With `systemLocale` (the desktop's language as the host reports it) no language was ever
    // chosen: the profile is a fresh one.
    const storage = options.systemLocale === undefined ? { "murlex-language": "en", ...(options.storage || {}) } : { ...(options.storage || {}) };
    const page = await browser.open({
      firstRun: true,
      reducedMotion: "reduce",
      systemLocale: options.systemLocale,
      storage,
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

  async function toSetup(page) {
    await page.click('[data-onboarding-action="language-next"]');
    await page.waitForSelector('[data-onboarding-action="permissions-next"]:not([disabled])');
    await page.click('[data-onboarding-action="permissions-next"]');
    await page.waitForSelector(".onboarding-setup-overlay [data-onboarding-model]");
  }

  async function toAi(page) {
    await toSetup(page);
    await page.click('[data-onboarding-action="setup-later"]');
    await page.waitForSelector(".onboarding-ai-overlay");
  }

  return { firstRun, requestsOf, step, toSetup, toAi };
}

module.exports = { MODELS, flow };
