'use strict';
// Case folding for search, the same for every alphabet: "Привет" and "привет", "Über" and "über",
// "Ω" and "ω", "ΟΔΟΣ" and "οδος" compare equal. SQLite's lower() folds only A-Z, so a term with a
// letter outside ASCII that has another case is compared as a GLOB pattern of the forms of each
// of its letters (foldedPattern); an ASCII term keeps lower() and instr().
//
// The folding is one code point to one code point, and it is the one the trigram indexes apply to
// what they hold (their tokenizer's simple case folding), so that an index never leaves out a
// line the comparison would find: a letter the tokenizer keeps as it is (the dotted capital I,
// the dotless i, letters added to Unicode after its tables) is kept here too, and the few the
// tokenizer folds to another letter (final sigma, long s, micro sign, Greek symbol forms) fold so
// here. A test compares both over every code point.

// Letters the trigram tokenizer leaves unfolded although they have a lowercase form.
const UNFOLDED = /[\u0130\u037f\u0528\u052a\u052c\u052e\u13a0-\u13f5\u1c89\u1c90-\u1cba\u1cbd-\u1cbf\u2c2f\ua698\ua69a\ua796\ua798\ua79a\ua79c\ua79e\ua7ab-\ua7ae\ua7b0-\ua7b4\ua7b6\ua7b8\ua7ba\ua7bc\ua7be\ua7c0\ua7c2\ua7c4-\ua7c7\ua7c9\ua7cb-\ua7cc\ua7ce\ua7d0\ua7d2\ua7d4\ua7d6\ua7d8\ua7da\ua7dc\ua7f5\u{104b0}-\u{104d3}\u{10570}-\u{1057a}\u{1057c}-\u{1058a}\u{1058c}-\u{10592}\u{10594}-\u{10595}\u{10c80}-\u{10cb2}\u{10d50}-\u{10d65}\u{118a0}-\u{118bf}\u{16e40}-\u{16e5f}\u{16ea0}-\u{16eb8}\u{1e900}-\u{1e921}]/u;
// Lowercase letters and symbol forms the tokenizer folds to another letter.
const ALSO = {
  '\u017f': 's', '\u03d0': '\u03b2', '\u03f5': '\u03b5', '\u03d1': '\u03b8', '\u0345': '\u03b9', '\u1fbe': '\u03b9',
  '\u03f0': '\u03ba', '\u00b5': '\u03bc', '\u03d6': '\u03c0', '\u03f1': '\u03c1', '\u03c2': '\u03c3', '\u03d5': '\u03c6',
  '\u1e9b': '\u1e61',
};
const ALSO_PATTERN = new RegExp(`[${Object.keys(ALSO).join('')}]`, 'gu');
const ASCII = /^[\u0000-\u007f]*$/;
// A letter outside ASCII that has another case (what lower() would leave as it is).
const CASED_BEYOND_ASCII = /(?![\u0000-\u007f])\p{Changes_When_Casemapped}/u;

function foldCodePoint(ch) {
  if (UNFOLDED.test(ch)) return ch;
  const lower = ch.toLowerCase();
  const one = lower.length === ch.length || [...lower].length === 1 ? lower : ch;
  return ALSO[one] || one;
}

function foldForSearch(text) {
  if (text === null || text === undefined) return text;
  const value = String(text);
  if (ASCII.test(value)) return value.toLowerCase();
  // toLowerCase on the whole text is the per-letter folding but for the dotted capital I (two
  // code points) and the letters kept unfolded; final sigma is folded back to sigma below.
  if (UNFOLDED.test(value)) return Array.from(value, foldCodePoint).join('');
  return value.toLowerCase().replace(ALSO_PATTERN, (ch) => ALSO[ch]);
}

// Whether a term needs foldForSearch rather than lower() to find every case of it.
function needsFold(term) {
  return CASED_BEYOND_ASCII.test(term);
}

// Every letter that folds to each folded letter, as written. Built once, on first use.
let forms = null;
function formsOf(folded) {
  if (!forms) {
    forms = new Map();
    const cased = /\p{Changes_When_Casemapped}|\p{Changes_When_Casefolded}/u;
    for (let cp = 0; cp <= 0x1ffff; cp += 1) {
      if (cp >= 0xd800 && cp <= 0xdfff) continue;
      const ch = String.fromCodePoint(cp);
      if (!cased.test(ch)) continue;
      const key = foldCodePoint(ch);
      if (!forms.has(key)) forms.set(key, new Set([key]));
      forms.get(key).add(ch);
    }
  }
  return forms.get(folded) || new Set([folded]);
}

// The letters the letters index may hold for a folded letter: every letter that folds to it, as
// lower() stored it (A-Z lowered, anything else as written).
function storedLetters(folded) {
  return new Set([...formsOf(folded)].map((ch) => ch.replace(/[A-Z]/g, (c) => c.toLowerCase())));
}

// A GLOB pattern that finds a folded term in text as written, in any case: each letter with other
// cases becomes the set of its forms, and the pattern characters stand for themselves. SQLite
// compares it natively, line by line, with no call into JavaScript.
function foldedPattern(needle) {
  const body = Array.from(needle, (ch) => {
    const letters = formsOf(ch);
    if (letters.size > 1) return `[${[...letters].join('')}]`;
    return /[*?[\]]/.test(ch) ? `[${ch}]` : ch;
  }).join('');
  return `*${body}*`;
}

// Two texts of which a line holding the folded term holds at least one: the forms of one of its
// letters that has at most two (one outside ASCII first, being the rarer in most text), so that
// SQLite's instr() skips most lines before the slower GLOB looks at them. The empty text (which
// every line holds) when no letter of the term qualifies.
function letterForms(needle) {
  let pick = null;
  for (const ch of needle) {
    const letters = formsOf(ch);
    if (letters.size > 2) continue;
    if (!/[\u0000-\u007f]/.test(ch)) { pick = letters; break; }
    if (!pick) pick = letters;
  }
  const [first = '', second = first] = pick ? [...pick] : [];
  return [first, second];
}

// The folded text a line keeps beside its text (search_fold() in the store), so that a search
// compares instr(folded, folded term) in every alphabet.
function storedFold(text) {
  return text === null || text === undefined ? null : foldForSearch(String(text));
}

module.exports = { foldForSearch, needsFold, storedLetters, foldedPattern, foldCodePoint, letterForms, storedFold };
