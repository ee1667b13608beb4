// The page-wide lookup: every main-window script passes its Chinese source text through t().
const catalog = MurlexLocaleData.catalog;

function t(key) {
  return MurlexLocaleData.translate(key, locale);
}
