'use strict';
// "summary.save": the user's edits of stored meeting notes, either one conclusion's text (its line
// in the notes follows) or the whole text. An edit made over a version that changed elsewhere is
// refused; claims whose line is no longer in the notes are marked detached.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { meetingIdOf } = require('./meeting-rows');

// Claims whose line is no longer in the notes are marked detached; those whose line came back
// lose the mark.
function markDetached(record) {
  const lines = new Set(String(record.markdown || '').split('\n').map((line) => line.trim()));
  record.claims = (Array.isArray(record.claims) ? record.claims : []).map((claim) => ({
    ...claim, detached: !lines.has(String(claim.line || '').trim()),
  }));
  return record;
}

// A conclusion's new text; its line in the notes is rewritten when it occurs there once.
function editClaim(stored, body) {
  const claimId = payloads.string(body, 'claim_id', { max: 200, allowEmpty: false });
  const expected = payloads.string(body, 'expected_text', { max: 8000 });
  const text = payloads.string(body, 'text', { max: 4000, allowEmpty: false }).replace(/\s*[\r\n]+\s*/g, ' ').trim();
  const claim = stored.claims.find((entry) => entry && entry.id === claimId);
  if (!claim) throw new ControlError('error.operation_failed', `No claim ${claimId} in this summary`);
  if (claim.text !== expected) throw new ControlError('error.transcript_conflict', 'This conclusion was changed elsewhere. Reload the meeting and try again.');
  const oldLine = String(claim.line || '');
  const newLine = claim.kind === 'cause' || oldLine.includes(claim.text)
    ? (claim.kind === 'cause' ? `${claim.prefix || ''}${text}${claim.suffix || ''}` : oldLine.replace(claim.text, text))
    : oldLine;
  const lines = String(stored.markdown || '').split('\n');
  const at = lines.findIndex((line) => line === oldLine);
  // Only a line that occurs once is rewritten: the other would silently change with it.
  if (at >= 0 && lines.indexOf(oldLine, at + 1) < 0 && newLine !== oldLine) {
    lines[at] = newLine;
    claim.line = newLine;
    stored.markdown = lines.join('\n');
  }
  claim.original_text = claim.original_text ?? claim.text;
  claim.text = text;
  claim.edited = text !== claim.original_text;
}

// The whole text of the notes, over the version the page last read.
function editMarkdown(stored, body) {
  const markdown = payloads.string(body, 'markdown', { max: 2000000 });
  const expected = payloads.string(body, 'expected_markdown', { optional: true, max: 2000000 });
  if (!markdown.trim()) payloads.fail('markdown', 'must not be empty');
  if (expected !== undefined && String(stored.markdown || '') !== expected) {
    throw new ControlError('error.transcript_conflict', 'The meeting notes were changed elsewhere. Reload the meeting and try again.');
  }
  stored.markdown = markdown;
}

// The handler of "summary.save"; `rows` are the meetings (meeting-rows.js).
function summaryEditor({ store, rows }) {
  return async function save(payload) {
    const body = payloads.object(payload);
    const meetingId = meetingIdOf(body);
    rows.row(meetingId);
    const stored = store.processing.summary(meetingId)
      || (() => { const record = rows.full(meetingId).summary; return record && record.data ? { ...record.data } : { markdown: '', claims: [] }; })();
    stored.claims = Array.isArray(stored.claims) ? stored.claims : [];
    if (body.claim_id !== undefined) editClaim(stored, body);
    else editMarkdown(stored, body);
    store.processing.saveSummary(meetingId, markDetached(stored));
    return rows.full(meetingId).summary.data;
  };
}

module.exports = { summaryEditor };
