'use strict';
// What one correction may hold, and the errors that refuse one: a selection too large, content
// that changed since the page previewed it.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');

const SCOPES = ['transcript', 'notes', 'summary'];
const LIMITS = {
  segmentChars: 4000,
  groups: 500,
  batchChars: 60000,
  documentChars: 5242880,
  termChars: 80,
  undoSteps: 50,
};
const LIMIT_TEXT = 'Selection too large: up to 500 segments and 60000 characters per batch; 4000 per segment. Select fewer matches.';
const CONFLICT_TEXT = 'Some content changed; refresh the preview';

const conflict = (detail = CONFLICT_TEXT) => new ControlError('error.transcript_conflict', detail);
const overLimit = () => new ControlError('error.transcript_limit', LIMIT_TEXT);

// Trimmed text of at most `max` characters (the page's fields count characters).
function limitedText(body, key, max, { allowEmpty = false } = {}) {
  const value = payloads.string(body, key, { max: max * 4, allowEmpty });
  if (value.length > max) payloads.fail(key, `at most ${max} characters`);
  return value;
}

module.exports = { SCOPES, LIMITS, conflict, overLimit, limitedText };
