'use strict';
// The text a new segment of a meeting is stored with: the meeting's enabled rules, then the
// workspace terms marked to replace after transcription. A result over the segment limit keeps
// the recognised text and disables the meeting's rules (the page is told why).
const { replaceAll } = require('./text');
const { LIMITS } = require('./limits');
const { statusOf } = require('./documents');

const RULE_LIMIT_TEXT = 'A replacement exceeded 4,000 characters. Meeting rules were disabled and the original transcript was kept.';

// documents: documents.js; terms: terms.js; host: for the warning; log: standard error.
function createNewSegments({ documents, terms, host, log }) {
  return function newSegmentText(meetingId, text) {
    let row;
    try { row = documents.meetingRow(meetingId); } catch (_) { return text; }
    const status = statusOf(row.extra);
    let out = text;
    for (const rule of status.rules) if (rule.enabled) out = replaceAll(out, rule.find, rule.replacement);
    for (const [wrong, correct] of terms.afterTranscription(row.workspace_id || '')) out = replaceAll(out, wrong, correct);
    if (out.length > LIMITS.segmentChars) {
      if (status.rules.some((rule) => rule.enabled)) {
        for (const rule of status.rules) rule.enabled = false;
        documents.saveStatus(meetingId, status);
        host.emit('worker.warning', { code: 'error.transcript_rule_limit', message: RULE_LIMIT_TEXT, meeting_id: meetingId }, 'main');
      }
      log(`corrections for a new segment of ${meetingId} exceeded the segment limit; the recognised text was kept`);
      return text;
    }
    return out;
  };
}

module.exports = { createNewSegments };
