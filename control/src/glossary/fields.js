'use strict';
// What the glossary's requests carry: the lengths of a term, a meaning and a reason, a trimmed
// field, and the mention a request names (its meeting and the word as transcribed).
const payloads = require('../util/payload');

const TERM_MAX = 80;
const MEANING_MAX = 1000;
const REASON_MAX = 300;

function trimmed(body, key, max, { allowEmpty = false, optional = false } = {}) {
  const value = payloads.string(body, key, { max: max * 4, optional, fallback: '' });
  const out = value.trim();
  if (!allowEmpty && !out) payloads.fail(key, 'must not be empty');
  if (out.length > max) payloads.fail(key, `at most ${max} characters`);
  return out;
}

// [meeting id, original] of a request about one mention.
const mentionArgs = (payload) => {
  const body = payloads.object(payload);
  return [payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false }), payloads.string(body, 'original', { max: TERM_MAX * 4, allowEmpty: false })];
};

module.exports = { TERM_MAX, MEANING_MAX, REASON_MAX, trimmed, mentionArgs };
