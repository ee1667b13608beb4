'use strict';
// "segment.text": the user's edits of single segments, saved together. Each edit checks the
// text, version and revision the page showed; an edited segment loses its replacement highlight
// and marks its translation and the summary stale.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { LIMITS, conflict } = require('./limits');
const { parse, statusOf } = require('./documents');

// documents: documents.js.
function createTextEdits({ db, documents }) {
  const saveText = db.transaction((meetingId, edits) => {
    const row = documents.meetingRow(meetingId);
    const status = statusOf(row.extra);
    const stale = new Set(status.stale_translations);
    const seen = new Set();
    for (const item of edits) {
      const edit = payloads.object(item, 'segments');
      const id = payloads.string(edit, 'segment_id', { max: 200, allowEmpty: false });
      if (seen.has(id)) payloads.fail('segments', `segment ${id} given twice`);
      seen.add(id);
      const text = payloads.string(edit, 'text', { max: LIMITS.segmentChars * 4 }).trim();
      if (!text || text.length > LIMITS.segmentChars) payloads.fail('text', `1 to ${LIMITS.segmentChars} characters`);
      const expected = payloads.object(edit.expected, 'expected');
      const segment = documents.segment(id, meetingId);
      if (!segment) throw new ControlError('error.segment_not_found', `no segment ${id}`);
      const data = parse(segment.data);
      if (segment.text !== expected.text || (data.version || 'live') !== expected.version || (data.revision ?? 1) !== expected.revision) throw conflict();
      if (text === segment.text) continue;
      documents.setSegment(id, text, JSON.stringify({ ...data, revision: (data.revision ?? 1) + 1, user_edited: true }));
      delete status.highlights[id];
      if (segment.translation !== null && segment.translation !== undefined) stale.add(id);
    }
    status.stale_translations = [...stale];
    if (documents.summaryText(row)) status.summary_stale = true;
    documents.saveStatus(meetingId, status);
  });

  // The request. Answers the meeting's id.
  return function edit(payload) {
    const body = payloads.object(payload);
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const edits = payloads.array(body, 'segments', { max: LIMITS.groups });
    saveText(meetingId, edits);
    return meetingId;
  };
}

module.exports = { createTextEdits };
