'use strict';
// "segment.correction": find and replace over the transcript, the notes or the summary as one
// checked transaction, its undo, and turning a meeting rule off. A replace checks the text,
// version and revision the page previewed: a segment that changed meanwhile refuses the whole
// transaction instead of being overwritten.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { replaceOccurrences } = require('./text');
const { SCOPES, LIMITS, conflict, overLimit, limitedText } = require('./limits');
const { parse, statusOf } = require('./documents');

// The rule for later segments: changing an existing rule's replacement needs the user's
// agreement to that exact old replacement.
function updateRules(status, body, find, replacement) {
  const existing = status.rules.find((rule) => rule.find === find);
  if (existing && existing.replacement !== replacement) {
    if (body.confirm_rule !== true) {
      throw new ControlError('error.transcript_rule_conflict', 'Update meeting rule', { rule: existing });
    }
    const agreed = payloads.string(body, 'expected_rule_replacement', { max: 4000 * 4 });
    if (agreed !== existing.replacement) throw conflict();
  }
  if (existing) { existing.replacement = replacement; existing.enabled = true; } else status.rules.push({ find, replacement, enabled: true });
}

// documents: documents.js; history: the store's undo steps; terms: terms.js.
function createCorrection({ db, documents, history, terms }) {
  function replaceTranscript(row, body, find, replacement, status) {
    const groups = payloads.array(body, 'matches', { max: LIMITS.groups * 4 });
    if (groups.length === 0) payloads.fail('matches', 'nothing selected');
    if (groups.length > LIMITS.groups) throw overLimit();
    const seen = new Set();
    const planned = [];
    let total = 0;
    let replaced = 0;
    for (const group of groups) {
      const g = payloads.object(group, 'matches');
      const id = payloads.string(g, 'segment_id', { max: 200, allowEmpty: false });
      if (seen.has(id)) payloads.fail('matches', `segment ${id} given twice`);
      seen.add(id);
      const occurrences = payloads.array(g, 'occurrences', { max: LIMITS.segmentChars });
      const expectedText = payloads.string(g, 'text', { max: LIMITS.segmentChars * 4 });
      const segment = documents.segment(id, row.id);
      if (!segment) throw conflict();
      const data = parse(segment.data);
      const version = data.version || 'live';
      const revision = data.revision ?? 1;
      if (segment.text !== expectedText || g.version !== version || g.revision !== revision) throw conflict();
      const text = replaceOccurrences(segment.text, find, replacement, occurrences);
      if (text === null) throw conflict();
      replaced += new Set(occurrences).size;
      if (segment.text.length > LIMITS.segmentChars || text.length > LIMITS.segmentChars) throw overLimit();
      total += text.length;
      planned.push({ segment, data, text });
    }
    if (total > LIMITS.batchChars) throw overLimit();
    // The step keeps what it replaced and where in the audio, so a transcript written anew later
    // (a refinement) can have the same correction made again.
    const step = { find, replacement, segments: [], replaced, status: { highlights: status.highlights, stale_translations: status.stale_translations, summary_stale: status.summary_stale } };
    const stale = new Set(status.stale_translations);
    const highlights = { ...status.highlights };
    for (const { segment, data, text } of planned) {
      const next = { ...data, revision: (data.revision ?? 1) + 1 };
      documents.setSegment(segment.id, text, JSON.stringify(next));
      step.segments.push({ id: segment.id, track: segment.track, start_ms: segment.start_ms, end_ms: segment.end_ms, before: { text: segment.text, data: segment.data }, after: { text, data: JSON.stringify(next) } });
      highlights[segment.id] = replacement;
      if (segment.translation !== null && segment.translation !== undefined) stale.add(segment.id);
    }
    status.highlights = highlights;
    status.stale_translations = [...stale];
    if (documents.summaryText(row)) status.summary_stale = true;
    return step;
  }

  function replaceDocument(row, body, scope, find, replacement) {
    const document = payloads.object(body.document, 'document');
    const expected = payloads.string(document, 'text', { max: LIMITS.documentChars * 4 });
    const occurrences = payloads.array(document, 'occurrences', { max: LIMITS.documentChars });
    const current = scope === 'notes' ? row.notes : documents.summaryText(row);
    if (current !== expected) throw conflict();
    const text = replaceOccurrences(current, find, replacement, occurrences);
    if (text === null) throw conflict();
    if (text.length > LIMITS.documentChars) throw overLimit();
    if (scope === 'notes') documents.setNotes(row.id, text); else documents.writeSummary(row, text);
    return { document: { before: current, after: text }, replaced: new Set(occurrences).size };
  }

  const replace = db.transaction((body, meetingId, scope) => {
    const find = limitedText(body, 'find', LIMITS.segmentChars);
    const replacement = limitedText(body, 'replacement', LIMITS.segmentChars);
    if (!find.trim() || !replacement.trim()) payloads.fail('replacement', 'find and replacement must not be empty');
    if (find === replacement) payloads.fail('replacement', 'equals the text to find');
    const row = documents.meetingRow(meetingId);
    const status = statusOf(row.extra);
    const future = payloads.boolean(body, 'future', { optional: true });
    if (future && scope === 'transcript') updateRules(status, body, find, replacement);
    const step = scope === 'transcript'
      ? replaceTranscript(row, body, find, replacement, status)
      : replaceDocument(row, body, scope, find, replacement);
    if (body.remember !== undefined && body.remember !== null) terms.remember(payloads.object(body.remember, 'remember'), find, replacement);
    history.pushStep(meetingId, scope, step, LIMITS.undoSteps);
    documents.saveStatus(meetingId, status);
  });

  // Undo puts back exactly what the step replaced, and only while nothing wrote over it since.
  const undo = db.transaction((meetingId, scope) => {
    const row = documents.meetingRow(meetingId);
    const last = history.lastStep(meetingId, scope);
    if (!last) throw conflict();
    const { step } = last;
    const status = statusOf(row.extra);
    if (scope === 'transcript') {
      for (const entry of step.segments) {
        const segment = documents.segment(entry.id, meetingId);
        if (!segment || segment.text !== entry.after.text || segment.data !== entry.after.data) throw conflict();
      }
      for (const entry of step.segments) documents.setSegment(entry.id, entry.before.text, entry.before.data);
      Object.assign(status, step.status);
    } else {
      const current = scope === 'notes' ? row.notes : documents.summaryText(row);
      if (current !== step.document.after) throw conflict();
      if (scope === 'notes') documents.setNotes(meetingId, step.document.before); else documents.writeSummary(row, step.document.before);
    }
    history.dropStep(last.id);
    documents.saveStatus(meetingId, status);
  });

  const disable = db.transaction((meetingId, find) => {
    const row = documents.meetingRow(meetingId);
    const status = statusOf(row.extra);
    const rule = status.rules.find((r) => r.find === find);
    if (!rule) throw conflict();
    rule.enabled = false;
    documents.saveStatus(meetingId, status);
  });

  // The request: replace, undo or disable, in one transaction. Answers the meeting's id.
  return function correct(payload) {
    const body = payloads.object(payload);
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const action = payloads.oneOf(body, 'action', ['replace', 'undo', 'disable']);
    const scope = payloads.oneOf(body, 'scope', SCOPES, { optional: true, fallback: 'transcript' });
    if (action === 'replace') replace(body, meetingId, scope);
    else if (action === 'undo') undo(meetingId, scope);
    else disable(meetingId, payloads.string(body, 'find', { max: LIMITS.segmentChars * 4, allowEmpty: false }));
    return meetingId;
  };
}

module.exports = { createCorrection };
