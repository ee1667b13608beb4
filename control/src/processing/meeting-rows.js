'use strict';
// The meetings processing works on, as the recording's records keep them: a request names a
// meeting that must be there (not in the trash), and a live one is refused by each task.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { LIVE_STATUSES } = require('../recording/records');

const meetingIdOf = (body) => payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });

// `records` are the recording's records (recording/records.js bindRecords).
function meetingRows(records) {
  return {
    // The meeting's row; refused when it is not there or in the trash.
    row(id) {
      const row = records.row(id);
      if (!row || row.deleted_at) throw new ControlError('error.meeting_not_found', `No meeting ${id}`);
      return row;
    },
    isLive: (row) => LIVE_STATUSES.includes(row.status),
    // The whole record a page shows.
    full: (id) => records.full(id),
  };
}

module.exports = { meetingRows, meetingIdOf };
