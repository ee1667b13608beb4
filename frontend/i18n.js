// Locale helpers over the catalogue: codes, tags, display names, selector rows, default titles.
const MurlexI18n = (() => {
  const helpers = MurlexLocaleData.localeHelpers;
  const languageCodes = helpers.languageCodes.slice();

  function localeTag(code) {
    return helpers.localeTags[code] || "en-US";
  }

  function languageName(interfaceLocale, code) {
    try {
      const names = new Intl.DisplayNames([interfaceLocale], { type: "language" });
      return names.of(code) || code;
    } catch (_) {
      return code;
    }
  }

  function languageOptions(interfaceLocale, translate, includeAuto = false) {
    const lookup = typeof translate === "function" ? translate : (key) => key;
    const first = includeAuto
      ? { value: "auto", label: lookup("多语言混说") }
      : { value: "", label: lookup("不需要翻译") };
    return [first, ...languageCodes.map((code) => ({ value: code, label: languageName(interfaceLocale, code) }))];
  }

  function defaultMeetingTitle(code, date = new Date()) {
    const name = helpers.defaultMeetingNames[code] || helpers.defaultMeetingNames.en;
    const stamp = String(date.getFullYear()).padStart(4, "0")
      + String(date.getMonth() + 1).padStart(2, "0")
      + String(date.getDate()).padStart(2, "0");
    return `${name} ${stamp}`;
  }

  function selectionOverview(code, count) {
    const format = helpers.selectionOverview[code] || helpers.selectionOverview.en;
    return format(count);
  }

  function trashCopy(code) {
    return helpers.trashCopy[code] || helpers.trashCopy.en;
  }

  return Object.freeze({ languageCodes, localeTag, languageName, languageOptions, defaultMeetingTitle, selectionOverview, trashCopy });
})();
