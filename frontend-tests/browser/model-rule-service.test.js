// One rule for the recognition model: the new-meeting form (pressed as a user would) and the real
// control service pick the same model for every interface language × meeting language, with
// nothing installed, with Fun-ASR only and with the multilingual models; a recording started
// without a model (the agent's road) gets the service's pick for the interface the page published.
// (refine-model-service.test.js: the refinements that follow.)
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage, sentOn } = require("../harness/real-service");
const { choose, fieldValue } = require("../harness/meeting-form");
const { placeModel } = require("../../control/tests/model-fixtures");
const { until } = require("../harness/settle");
const { switchLanguage } = require("../harness/interface-language");
const { full, dealt } = require("../harness/matrix");
const { scaled } = require("../../control/tests/test-time");

const LOCALES = ["zh", "en", "es", "ja", "ko", "fr", "de", "ru"];
const LANGUAGES = ["auto", ...LOCALES];
const OFFLINE = { MURLEX_MODEL_BASE_URL: "http://127.0.0.1:9/" };
const FUNASR = "funasr-nano-int8";
const QWEN3 = "qwen3-asr-0.6b-int8";
const PARAKEET = "parakeet-tdt-0.6b-v3-int8";

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// The page has told the service its interface language (it publishes it shortly after start).
const published = (service, locale) => until(() => sentOn(service, "desktop.publish").some((state) => state && state.locale === locale),
  `the interface language ${locale} published`);

// The meeting languages asked on the page-th page opened: in a full run all of them; otherwise
// automatic detection, the interface language itself and a third of the others in turn, so that
// every meeting language is asked on several pages and in every state.
const askedOn = (page, locale) => (full ? LANGUAGES
  : [...new Set(["auto", locale, ...LOCALES.filter((_, index) => index % 3 === page % 3)])]);

// The page in interface language `locale`, on the new-meeting form. A full run loads a page in each
// language; otherwise a state's first language is loaded and the page is switched to the others
// with the settings' interface language list, as a user switches.
async function formIn(service, current, locale) {
  let page = current;
  if (!page || full) {
    if (page) { assert.deepEqual(page.errors, []); await page.close(); }
    page = await openMainPage(service, browser, { storage: { "murlex-language": locale } });
  } else {
    await switchLanguage(page, locale);
  }
  await page.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
  await page.waitForSelector('#meeting-form input[name="refined-model"]', { state: "attached" });
  return page;
}

// In a full run every interface language is opened in every state; otherwise the languages are dealt
// among the states, each met once.
test(`the form and the service pick the same model for ${full ? "all 72 interface × meeting language cells" : "every interface language and every meeting language"}`, { timeout: scaled(600000) }, async () => {
  const service = await startService({ env: OFFLINE });
  try {
    const states = [
      ["nothing installed", []],
      ["Fun-ASR only", [FUNASR]],
      ["Qwen3 and Parakeet", [QWEN3, PARAKEET]],
    ];
    const differ = [];
    let opened = 0;
    for (const [index, [state, ids]] of states.entries()) {
      for (const id of ids) placeModel(service.dataDir, id);
      // Opened once the state's models are in place: the page reads them as it starts.
      let page = null;
      for (const locale of dealt(LOCALES, states.length, index)) {
        const languages = askedOn(opened, locale);
        opened += 1;
        page = await formIn(service, page, locale);
        for (const language of languages) {
          await choose(page, "meeting-language", language);
          assert.equal(await fieldValue(page, "meeting-language"), language);
          const shown = await fieldValue(page, "refined-model");
          const picked = await service.request("models.pick", { language, interface_language: locale });
          if (shown !== picked.model_id) differ.push(`${state} ${locale}/${language}: page ${shown}, service ${picked.model_id}`);
          // Mixed languages never go to a model that does not know the interface language when one does.
          if (language === "auto" && ["zh", "ja", "ko"].includes(locale)) assert.notEqual(shown, PARAKEET, `${state} ${locale}`);
        }
        // A recording started without a model (the agent, a queued start) takes the service's pick
        // for the interface language the page published.
        if (!ids.length) {
          await published(service, locale);
          const started = await service.request("meeting.start", { title: "Agent", language: "auto", audio_tracks: ["mic"] });
          const expected = (await service.request("models.pick", { language: "auto", interface_language: locale })).model_id;
          assert.deepEqual(started.model_required, [expected], `${locale}`);
        }
      }
      assert.deepEqual(page.errors, []);
      await page.close();
    }
    assert.deepEqual(differ, []);
    // The cells the issue was about, spelled out.
    assert.equal((await service.request("models.pick", { language: "auto", interface_language: "zh" })).model_id, QWEN3);
    assert.equal((await service.request("models.pick", { language: "auto", interface_language: "en" })).model_id, PARAKEET);
  } finally {
    await service.close();
  }
});
