'use strict';
// The marks that say what the corrections made out of date: a translation made from a segment's
// current text is no longer stale; a summary written after the corrections no longer predates
// them.

// documents: documents.js.
function createStaleMarks({ documents }) {
  function translated(meetingId, segmentId) {
    const status = documents.storedStatusIfAny(meetingId);
    if (!status) return;
    if (!status.stale_translations.includes(segmentId)) return;
    status.stale_translations = status.stale_translations.filter((id) => id !== segmentId);
    documents.saveStatus(meetingId, status);
  }

  function summaryWritten(meetingId) {
    const status = documents.storedStatusIfAny(meetingId);
    if (!status) return;
    if (!status.summary_stale) return;
    status.summary_stale = false;
    documents.saveStatus(meetingId, status);
  }

  return { translated, summaryWritten };
}

module.exports = { createStaleMarks };
