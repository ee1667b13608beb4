'use strict';
// What the note assistant reads of a meeting's stored transcript: its totals (how much speech
// there is) and its most recent segments.
const RECENT_SEGMENTS = 80;

function transcriptReader(db) {
  const statements = {
    totals: db.prepare('SELECT COUNT(*) AS count, COALESCE(SUM(LENGTH(text)), 0) AS chars FROM segments WHERE meeting_id = ?'),
    recent: db.prepare('SELECT id, track, start_ms, end_ms, speaker, text, data FROM segments WHERE meeting_id = ? ORDER BY start_ms DESC, seq DESC LIMIT ?'),
    meeting: db.prepare('SELECT id FROM meetings WHERE id = ?'),
  };
  return {
    exists: (meetingId) => Boolean(statements.meeting.get(meetingId)),
    // {count, chars}
    totals: (meetingId) => statements.totals.get(meetingId),
    recent(meetingId) {
      return statements.recent.all(meetingId, RECENT_SEGMENTS).reverse().map((row) => {
        let data = {};
        try { data = JSON.parse(row.data) || {}; } catch (_) { /* plain row */ }
        return { id: row.id, track: row.track, start_ms: row.start_ms, end_ms: row.end_ms, speaker: row.speaker, speaker_name: data.speaker_name || '', text: row.text };
      });
    },
  };
}

module.exports = { transcriptReader };
