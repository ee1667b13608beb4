'use strict';
// The meeting rows the glossary reads (title, workspace, transcript lines, audio files) and the
// summary it reviews: the record post-meeting processing stored, else the one an older store
// kept in the meeting's data.
const { ControlError } = require('../errors');

function parse(text) { try { return JSON.parse(text) || {}; } catch (_) { return {}; } }

// processing: the store's post-meeting records (store/processing.js), if the store has them.
function bindMeetings(db, processing) {
  const q = {
    meeting: db.prepare('SELECT id, title, workspace_id, summary, data, deleted_at FROM meetings WHERE id = ?'),
    segments: db.prepare('SELECT id, track, start_ms, end_ms, text FROM segments WHERE meeting_id = ? ORDER BY start_ms, seq'),
    setSummary: db.prepare('UPDATE meetings SET summary = ?, data = ?, updated_at = ? WHERE id = ?'),
    workspace: db.prepare('SELECT id FROM workspaces WHERE id = ? AND deleted_at IS NULL'),
  };

  // A meeting that is not in the trash, with its data parsed as `extra`.
  function meeting(id) {
    const row = q.meeting.get(id);
    if (!row || row.deleted_at !== null) throw new ControlError('error.meeting_not_found', `no meeting ${id}`);
    return { ...row, extra: parse(row.data) };
  }

  // A meeting row as stored, wherever it is, with its data parsed as `extra`.
  function stored(id) {
    const row = q.meeting.get(id);
    return { ...row, extra: parse(row.data) };
  }

  // The summary record the detail shows.
  const storedSummary = (row) => {
    const record = processing && row && row.id ? processing.summary(row.id) : null;
    if (record && typeof record.markdown === 'string') return record;
    return row.extra.summary_record && typeof row.extra.summary_record === 'object' ? row.extra.summary_record : null;
  };
  const summaryOf = (row) => {
    const record = storedSummary(row);
    return record && typeof record.markdown === 'string' ? record.markdown : (row.summary || '');
  };
  const summaryTime = (row) => {
    const record = storedSummary(row) || {};
    return Date.parse(record.generated_at || record.updated_at || record.created_at || '') || 0;
  };

  return {
    meeting,
    stored,
    summaryOf,
    summaryTime,
    segments: (meetingId) => q.segments.all(meetingId),
    setSummary: (meetingId, text, extra) => q.setSummary.run(text, JSON.stringify(extra), Date.now(), meetingId),
    workspaceExists: (id) => Boolean(q.workspace.get(id)),
  };
}

module.exports = { bindMeetings };
