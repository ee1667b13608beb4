'use strict';
// The meeting record an export reads: the one "meeting.get" answers the pages (so exports follow
// whatever the detail view shows: refined transcript, summary, speaker names), else the stored
// record itself.
const { ControlError } = require('../errors');
const { bindRecords } = require('../recording/records');

function meetingLoader(ctx) {
  const records = bindRecords(ctx.store.db);
  const notFound = (id) => new ControlError('error.meeting_not_found', `no meeting ${id}`);
  return async (id) => {
    const get = ctx.registry.lookup('meeting.get');
    let meeting;
    if (get) {
      try {
        meeting = await get({ meeting_id: id }, { id: 0, label: 'main', channel: 'meeting.get' });
      } catch (error) {
        if (error instanceof ControlError && /not_found/.test(error.code)) throw notFound(id);
        throw error;
      }
    } else {
      meeting = records.full(id);
    }
    if (!meeting || typeof meeting !== 'object' || meeting.__murlex_error) throw notFound(id);
    return meeting;
  };
}

module.exports = { meetingLoader };
