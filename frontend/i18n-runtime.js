// The page-wide lookup: every main-window script passes its Chinese source text through t().
const catalog = MurlexLocaleData.catalog;

function t(key) {
  return MurlexLocaleData.translate(key, locale);
}

// A text that shows a count, in the form the interface language uses for that count ("1 result",
// "2 results"), with the count put in for its "{count}" or "{n}".
function tn(key, count) {
  const number = String(count);
  return MurlexLocaleData.translateCount(key, locale, Number(count)).replaceAll("{count}", number).replaceAll("{n}", number);
}
