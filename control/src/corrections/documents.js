'use strict';
// The meeting's texts that corrections read and write (its segments, notes and summary) and the
// correction status kept in the meeting's data (rules, undo counts, highlights, stale marks).
// The other modules of the domain reach the meeting's rows only through this one.
const { ControlError } = require('../errors');
const { bindRecords } = require('../recording/records');

function parse(text) { try { return JSON.parse(text) || {}; } catch (_) { return {}; } }

function emptyStatus() {
  return {
    rules: [], undo_count: 0, document_undo_counts: { notes: 0, summary: 0 }, last_replaced: { transcript: 0, notes: 0, summary: 0 },
    summary_stale: false, stale_translations: [], highlights: {},
  };
}

function statusOf(data) {
  const stored = data.correction && typeof data.correction === 'object' ? data.correction : {};
  const base = emptyStatus();
  return {
    rules: Array.isArray(stored.rules) ? stored.rules.map((r) => ({ find: String(r.find), replacement: String(r.replacement), enabled: Boolean(r.enabled) })) : base.rules,
    undo_count: Number.isInteger(stored.undo_count) ? stored.undo_count : 0,
    document_undo_counts: { ...base.document_undo_counts, ...(stored.document_undo_counts || {}) },
    last_replaced: { ...base.last_replaced, ...(stored.last_replaced || {}) },
    summary_stale: Boolean(stored.summary_stale),
    stale_translations: Array.isArray(stored.stale_translations) ? stored.stale_translations.slice() : [],
    highlights: stored.highlights && typeof stored.highlights === 'object' ? { ...stored.highlights } : {},
  };
}

// history: the store's undo steps (store/corrections.js), whose counts the status carries.
function bindDocuments(db, history) {
  const records = bindRecords(db);
  const q = {
    meeting: db.prepare('SELECT id, status, workspace_id, notes, summary, data, deleted_at FROM meetings WHERE id = ?'),
    segment: db.prepare('SELECT id, track, start_ms, end_ms, text, translation, data FROM segments WHERE id = ? AND meeting_id = ?'),
    segments: db.prepare('SELECT id, track, start_ms, end_ms, text, translation, data FROM segments WHERE meeting_id = ? ORDER BY start_ms, seq'),
    originals: db.prepare('SELECT id, track, start_ms, end_ms FROM segment_originals WHERE meeting_id = ?'),
    setSegment: db.prepare('UPDATE segments SET text = ?, data = ? WHERE id = ?'),
    setData: db.prepare('UPDATE meetings SET data = ?, updated_at = ? WHERE id = ?'),
    setNotes: db.prepare('UPDATE meetings SET notes = ?, updated_at = ? WHERE id = ?'),
    setSummary: db.prepare('UPDATE meetings SET summary = ?, data = ?, updated_at = ? WHERE id = ?'),
    workspace: db.prepare('SELECT id FROM workspaces WHERE id = ? AND deleted_at IS NULL'),
  };

  // A meeting that corrections may change (not in the trash), with its data parsed as `extra`.
  function meetingRow(id) {
    const row = q.meeting.get(id);
    if (!row) throw new ControlError('error.meeting_not_found', `no meeting ${id}`);
    if (row.deleted_at !== null) throw new ControlError('error.meeting_deleted', `meeting ${id} is in the trash`);
    return { ...row, extra: parse(row.data) };
  }

  // The stored status of a meeting; storedStatusIfAny answers null for a meeting that is gone.
  const storedStatus = (meetingId) => statusOf(parse(q.meeting.get(meetingId).data));
  const storedStatusIfAny = (meetingId) => {
    const row = q.meeting.get(meetingId);
    return row ? statusOf(parse(row.data)) : null;
  };

  function summaryText(row) {
    const record = row.extra.summary_record;
    if (record && typeof record.markdown === 'string') return record.markdown;
    return row.summary || '';
  }

  function writeSummary(row, text) {
    const extra = parse(q.meeting.get(row.id).data);
    if (extra.summary_record && typeof extra.summary_record === 'object') extra.summary_record = { ...extra.summary_record, markdown: text };
    q.setSummary.run(text, JSON.stringify(extra), Date.now(), row.id);
  }

  function saveStatus(meetingId, status) {
    const extra = parse(q.meeting.get(meetingId).data);
    const counts = history.counts(meetingId);
    // How many occurrences the step that Undo would take back replaced, per document.
    const lastReplaced = (scope) => {
      const last = history.lastStep(meetingId, scope);
      return last && Number.isInteger(last.step.replaced) ? last.step.replaced : 0;
    };
    extra.correction = {
      ...status,
      undo_count: counts.transcript,
      document_undo_counts: { notes: counts.notes, summary: counts.summary },
      last_replaced: { transcript: lastReplaced('transcript'), notes: lastReplaced('notes'), summary: lastReplaced('summary') },
    };
    q.setData.run(JSON.stringify(extra), Date.now(), meetingId);
  }

  // The meeting record the pages show, with its correction status.
  function record(meetingId) {
    const full = records.full(meetingId);
    full.correction = storedStatus(meetingId);
    return full;
  }

  return {
    meetingRow,
    storedStatus,
    storedStatusIfAny,
    summaryText,
    writeSummary,
    setNotes: (meetingId, text) => q.setNotes.run(text, Date.now(), meetingId),
    saveStatus,
    record,
    segment: (id, meetingId) => q.segment.get(id, meetingId),
    segments: (meetingId) => q.segments.all(meetingId),
    originals: (meetingId) => q.originals.all(meetingId),
    setSegment: (id, text, data) => q.setSegment.run(text, data, id),
    workspaceExists: (id) => Boolean(q.workspace.get(id)),
  };
}

module.exports = { bindDocuments, statusOf, parse };
