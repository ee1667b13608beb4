// The interface language switched on an open main page as a user switches it: the settings view's
// list, then back home. Cheaper than loading a page in each language, which suites that walk all
// the languages do once and then switch.
const { pageFrames } = require("./settle");

async function switchLanguage(page, locale) {
  await page.click(".window-actions [data-view-target='settings']");
  await page.waitForFunction(() => activeView === "settings");
  const toggle = ".settings-general [data-flow-select-toggle='interface-language']";
  // Brought into view (and its scroll handled) before it is pressed: a scroll closes an open list.
  await page.locator(toggle).scrollIntoViewIfNeeded();
  await pageFrames(page);
  await page.click(toggle);
  await page.click(`.settings-general [data-flow-select-choice='interface-language'][data-value='${locale}']`);
  await page.waitForFunction((wanted) => locale === wanted, locale);
  await page.click("[data-settings-nav-back]");
  await page.waitForFunction(() => activeView === "home");
}

module.exports = { switchLanguage };
