'use strict';
// Carrying the user's corrections over to a transcript written anew (a refinement decodes the
// audio again, so its rows neither share ids nor, in general, boundaries with the rows the user
// corrected). The pure part: given the rows before and after, the replacement history and the
// rules, it says which new rows get which text; the transaction that writes it is in rewrite.js.
const { literalOffsets } = require('./text');

// Replaces every occurrence of `find` that is not already part of an occurrence of `replacement`
// (so a replacement that contains the text it replaces, "AI" → "AI model", is not applied twice
// when a rule and a history step carry the same correction). Gives the text and how many
// occurrences were replaced.
function replaceFresh(text, find, replacement) {
  if (!find) return { text, count: 0 };
  const taken = literalOffsets(text, replacement).map((at) => [at, at + replacement.length]);
  let out = '';
  let last = 0;
  let count = 0;
  for (const at of literalOffsets(text, find)) {
    if (taken.some(([from, to]) => at >= from && at + find.length <= to)) continue;
    out += text.slice(last, at) + replacement;
    last = at + find.length;
    count += 1;
  }
  return { text: out + text.slice(last), count };
}

// Two spans of audio share speech: same track and a positive overlap in time.
function overlaps(a, b) {
  return (a.track || 'mic') === (b.track || 'mic') && a.start_ms < b.end_ms && b.start_ms < a.end_ms;
}

// Spans per track, sorted by start, with the furthest end reached so far: the spans sharing
// speech with a row are found by a binary search (a long meeting has thousands of rows).
function indexSpans(spans) {
  const byTrack = new Map();
  for (const span of spans) {
    const track = span.track || 'mic';
    if (!byTrack.has(track)) byTrack.set(track, []);
    byTrack.get(track).push(span);
  }
  for (const [track, list] of byTrack) {
    list.sort((a, b) => a.start_ms - b.start_ms);
    let reach = -Infinity;
    byTrack.set(track, { list, reach: list.map((span) => (reach = Math.max(reach, span.end_ms))) });
  }
  // The first index whose span, or an earlier one, reaches past the row's start; the spans from
  // there that start before the row ends are the candidates.
  return (row) => {
    const entry = byTrack.get(row.track || 'mic');
    if (!entry) return null;
    let lo = 0; let hi = entry.reach.length;
    while (lo < hi) { const mid = (lo + hi) >> 1; if (entry.reach[mid] > row.start_ms) hi = mid; else lo = mid + 1; }
    return { list: entry.list, from: lo };
  };
}

// [[span, ms shared]] of `spans` with a row.
function sharedSpeech(spans) {
  const find = indexSpans(spans);
  return (row) => {
    const found = find(row);
    const shared = [];
    if (!found) return shared;
    for (let i = found.from; i < found.list.length && found.list[i].start_ms < row.end_ms; i += 1) {
      const span = found.list[i];
      const ms = Math.min(span.end_ms, row.end_ms) - Math.max(span.start_ms, row.start_ms);
      if (ms > 0) shared.push([span, ms]);
    }
    return shared;
  };
}

// A test of whether a row shares speech with any of `spans` (a history of up to fifty steps).
function overlapsAny(spans) {
  const find = indexSpans(spans);
  // The span where the reach first passes the row's start ends after it: it only has to start
  // before the row ends.
  return (row) => {
    const found = find(row);
    return Boolean(found && found.from < found.list.length && found.list[found.from].start_ms < row.end_ms);
  };
}

// A user's edit of one old row goes to the one new row covering it, when that new row covers no
// other old row: anything looser would put the user's words over speech they did not edit.
function matchEdits(oldRows, newRows) {
  const pairs = new Map(); // new row id -> old row
  let lost = 0;
  for (const old of oldRows.filter((row) => row.user_edited)) {
    const covering = newRows.filter((row) => overlaps(old, row));
    const only = covering.length === 1 ? covering[0] : null;
    if (only && !pairs.has(only.id) && oldRows.filter((row) => overlaps(row, only)).length === 1) pairs.set(only.id, old);
    else lost += 1;
  }
  return { pairs, lost };
}

module.exports = { replaceFresh, overlaps, overlapsAny, sharedSpeech, matchEdits };
