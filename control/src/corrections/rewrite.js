'use strict';
// A step that writes the transcript anew (`write`, e.g. a refinement's rows) keeps the user's
// corrections, in the same transaction:
// - the meeting's enabled rules and the workspace's after-transcription terms rewrite every new
//   row, as they rewrite new segments of a recording;
// - an edited row's text goes to the one new row covering just that row (matchEdits);
// - each replacement of the undo history is made again, oldest first, on the new rows
//   overlapping the rows it changed, and becomes the history of the new rows, so Undo and the
//   "replaced" count speak of what the new transcript really holds. A step that cannot be made
//   again (it does not say what it replaced, or finds nothing) leaves the history.
// What goes where is decided in carry.js; this module writes it.
const { replaceFresh, overlapsAny, matchEdits } = require('./carry');
const { LIMITS } = require('./limits');
const { parse } = require('./documents');

// A replacement step that does not say what it replaced (written by an earlier version) cannot be
// made again on a new transcript.
const carriable = (step) => Boolean(step && typeof step.find === 'string' && step.find
  && typeof step.replacement === 'string' && Array.isArray(step.segments));

function parseSpanData(data) {
  const extra = parse(data);
  return { user_edited: Boolean(extra.user_edited) || extra.version === 'user' };
}

// documents: documents.js; history: the store's undo steps; terms: terms.js.
function createRewrite({ db, documents, history, terms }) {
  // Gives write's result and what was carried.
  const rewriteTranscript = db.transaction((meetingId, write) => {
    const row = documents.meetingRow(meetingId);
    const asSpan = (segment) => ({ ...segment, ...parseSpanData(segment.data) });
    const oldRows = documents.segments(meetingId).map(asSpan);
    const steps = history.steps(meetingId, 'transcript');
    const result = write();
    const status = documents.storedStatus(meetingId);
    const rows = documents.segments(meetingId).map((segment) => ({ ...segment, extra: parse(segment.data) }));
    const byId = new Map(rows.map((segment) => [segment.id, segment]));
    const rewrite = (segment, text, change) => {
      const data = { ...segment.extra, ...change, revision: (segment.extra.revision ?? 1) + 1 };
      const entry = { id: segment.id, track: segment.track, start_ms: segment.start_ms, end_ms: segment.end_ms, before: { text: segment.text, data: segment.data } };
      segment.text = text; segment.extra = data; segment.data = JSON.stringify(data);
      documents.setSegment(segment.id, segment.text, segment.data);
      entry.after = { text: segment.text, data: segment.data };
      return entry;
    };

    // Rules and terms: the new rows are new segments (no history step, as during a recording).
    const pairs = status.rules.filter((rule) => rule.enabled).map((rule) => [rule.find, rule.replacement])
      .concat(terms.afterTranscription(row.workspace_id || ''));
    if (pairs.length) {
      for (const segment of rows) {
        let text = segment.text;
        for (const [find, replacement] of pairs) text = replaceFresh(text, find, replacement).text;
        if (text !== segment.text && text.length <= LIMITS.segmentChars) {
          segment.text = text;
          documents.setSegment(segment.id, text, segment.data);
        }
      }
    }

    const highlights = {};
    const { pairs: edits, lost: editsLost } = matchEdits(oldRows, rows);
    for (const [id, old] of edits) {
      const segment = byId.get(id);
      rewrite(segment, old.text, { user_edited: true });
      if (status.highlights[old.id]) highlights[id] = status.highlights[old.id];
    }

    const spansOf = new Map(oldRows.map((segment) => [segment.id, segment]));
    for (const original of documents.originals(meetingId)) if (!spansOf.has(original.id)) spansOf.set(original.id, original);
    const carried = [];
    let dropped = 0;
    let replaced = 0;
    for (const { step } of steps) {
      const spans = carriable(step) ? step.segments.map((entry) => (Number.isFinite(entry.start_ms) ? entry : spansOf.get(entry.id))).filter(Boolean) : [];
      const touched = overlapsAny(spans);
      const next = { find: step && step.find, replacement: step && step.replacement, segments: [], replaced: 0,
        status: { highlights: { ...highlights }, stale_translations: [], summary_stale: Boolean(step && step.status && step.status.summary_stale) } };
      for (const segment of rows) {
        if (!spans.length || edits.has(segment.id) || !touched(segment)) continue;
        const made = replaceFresh(segment.text, step.find, step.replacement);
        if (!made.count || made.text.length > LIMITS.segmentChars) continue;
        next.segments.push(rewrite(segment, made.text, {}));
        next.replaced += made.count;
        highlights[segment.id] = step.replacement;
      }
      if (next.segments.length) { carried.push(next); replaced += next.replaced; } else dropped += 1;
    }
    history.clearSteps(meetingId, 'transcript');
    for (const step of carried) history.pushStep(meetingId, 'transcript', step, LIMITS.undoSteps);
    status.highlights = highlights;
    status.stale_translations = status.stale_translations.filter((id) => byId.has(id) && byId.get(id).translation != null);
    documents.saveStatus(meetingId, status);
    return { result, carried: { replaced, steps: carried.length, steps_dropped: dropped, edits_kept: edits.size, edits_lost: editsLost } };
  });

  // How many occurrences the steps that cannot be carried replaced.
  function uncarried(meetingId) {
    return history.steps(meetingId, 'transcript').filter(({ step }) => !carriable(step))
      .reduce((sum, { step }) => sum + (step && Number.isInteger(step.replaced) ? step.replaced : 1), 0);
  }

  return { rewriteTranscript, uncarried };
}

module.exports = { createRewrite };
