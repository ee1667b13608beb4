'use strict';
// "meeting.export-many": one content of many meetings into a folder the user picks, each under
// a free name. A meeting that fails is reported in its result; the others go on.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { CONTENTS, FORMATS } = require('./content');
const { progressOf, within } = require('./progress');
const files = require('./files');

const MAX_MEETINGS = 1000;

// loadMeeting: record.js; items: items.js; dialogs: dialogs.js; host: for the progress events;
// log: standard error.
function createManyExport({ loadMeeting, items, dialogs, host, log }) {
  return async function exportMany(payload, request) {
    const body = payloads.object(payload);
    const ids = payloads.array(body, 'meeting_ids', { max: MAX_MEETINGS })
      .filter((id) => typeof id === 'string' && id.trim() && id.length <= 200);
    if (!ids.length) payloads.fail('meeting_ids', 'no meeting to export');
    const content = payloads.oneOf(body, 'content', CONTENTS);
    payloads.oneOf(body, 'format', FORMATS[content]);
    const folder = await dialogs.folderDialog(request);
    if (!folder) return null;
    const results = [];
    const taken = new Set();
    const unique = [...new Set(ids)];
    // Each meeting an equal part; done: how many are finished (written or failed).
    const report = progressOf(host, request, { kind: 'many', done: 0, count: unique.length });
    report(0);
    for (const [index, id] of unique.entries()) {
      const part = within(report, index / unique.length, (index + 1) / unique.length);
      try {
        const meeting = await loadMeeting(id);
        const item = items.readItem(meeting, body);
        const target = files.freeName(folder, item.name, taken);
        taken.add(target);
        await items.writeItem(meeting, item, target, request, part);
        results.push({ meeting_id: id, path: target });
      } catch (error) {
        if (!(error instanceof ControlError)) log(`export of ${id} failed: ${error && error.stack}`);
        results.push({ meeting_id: id, error: error instanceof ControlError ? error.detail || error.code : 'The export failed' });
      }
      report((index + 1) / unique.length, { done: index + 1 });
    }
    return { results };
  };
}

module.exports = { createManyExport };
