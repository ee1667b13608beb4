'use strict';
// Literal text replacement shared by the transaction, the meeting rules and the workspace terms.
// Matching is case-sensitive and non-overlapping, left to right (the page previews the same way).

function literalOffsets(text, find) {
  const out = [];
  if (!find) return out;
  let from = 0;
  for (;;) {
    const at = text.indexOf(find, from);
    if (at < 0) return out;
    out.push(at);
    from = at + find.length;
  }
}

// Replaces the chosen occurrences (indexes among literalOffsets); null when one does not exist.
function replaceOccurrences(text, find, replacement, occurrences) {
  const offsets = literalOffsets(text, find);
  const chosen = new Set(occurrences);
  if (chosen.size === 0) return null;
  for (const index of chosen) if (!Number.isInteger(index) || index < 0 || index >= offsets.length) return null;
  let out = '';
  let last = 0;
  offsets.forEach((at, index) => {
    if (!chosen.has(index)) return;
    out += text.slice(last, at) + replacement;
    last = at + find.length;
  });
  return out + text.slice(last);
}

function replaceAll(text, find, replacement) {
  return find ? text.split(find).join(replacement) : text;
}

module.exports = { literalOffsets, replaceOccurrences, replaceAll };
