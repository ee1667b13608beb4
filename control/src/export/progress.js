'use strict';
// How far one export is, told to the window that asked as "export.progress" {kind, meeting_id
// (one meeting) or done and count (many), completed (whole percent of the work), total: 100},
// rising only, the last one (100) before the reply.
const { label } = require('./dialogs');

// A reporter for one request: the returned function takes a share (0..1) and what else the
// event names. host: for the events.
function progressOf(host, request, base) {
  let last = -1;
  let extra = {};
  return (share, more = null) => {
    const changed = Boolean(more) && Object.keys(more).some((key) => extra[key] !== more[key]);
    if (more) extra = { ...extra, ...more };
    const completed = Math.max(last, Math.floor(Math.max(0, Math.min(1, Number(share) || 0)) * 100));
    if (completed === last && !changed) return;
    last = completed;
    host.emit('export.progress', { ...base, ...extra, completed, total: 100 }, label(request));
  };
}

// The part [from, to] of a reporter's work as a reporter of its own.
const within = (report, from, to) => (share) => report(from + (to - from) * Math.max(0, Math.min(1, share)));
const silent = () => {};

module.exports = { progressOf, within, silent };
