// The long tables of cases: interface languages × meeting languages, window sizes, every view of a
// crawl. `make test-full` (MURLEX_TEST_FULL=1) runs each in full; `make test` runs a share that still
// meets every value of every dimension, the same share on every run.
const full = process.env.MURLEX_TEST_FULL === "1";

// The items that group `g` of `groups` takes: all of them in a full run, else every `groups`-th
// from the g-th, so that across the groups each item is met once.
function dealt(items, groups, g) {
  if (!Number.isInteger(groups) || groups < 1 || !Number.isInteger(g) || g < 0 || g >= groups) {
    throw new RangeError(`no group ${g} of ${groups}`);
  }
  return full ? [...items] : items.filter((_, i) => i % groups === g);
}

// Cells of two dimensions: every pair in a full run, else as many as the longer one has, pairing
// the i-th of each (the shorter one wrapping round), so each value of both is met.
function pairs(first, second) {
  if (full) return first.flatMap((a) => second.map((b) => [a, b]));
  const count = Math.max(first.length, second.length);
  if (!first.length || !second.length) return [];
  return Array.from({ length: count }, (_, i) => [first[i % first.length], second[i % second.length]]);
}

module.exports = { full, dealt, pairs };
