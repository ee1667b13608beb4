'use strict';
// Meeting records for the library: the list (with the deleted ones on request).
const payloads = require('../util/payload');

function register(ctx) {
  const { registry, store } = ctx;
  ctx.services.meetings = { list: (options) => store.meetings.list(options) };

  registry.handle('meeting.list', async (payload) => {
    const body = payloads.object(payload);
    const includeDeleted = payloads.boolean(body, 'include_deleted', { optional: true, fallback: false });
    return store.meetings.list({ includeDeleted });
  });
}

module.exports = { register };
