'use strict';
// What post-meeting processing keeps beside a meeting: the live transcript as it was before the
// first refinement (the refined one replaces the rows of `segments`, so search, corrections and
// exports keep reading one current transcript) and the full summary record with its claims (the
// meetings.summary column keeps only the Markdown, which the library's totals read).

module.exports = {
  name: 'processing',
  migrations: [
    `CREATE TABLE segment_originals (
       meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
       id TEXT NOT NULL,
       seq INTEGER NOT NULL,
       track TEXT NOT NULL DEFAULT 'mic',
       start_ms INTEGER NOT NULL,
       end_ms INTEGER NOT NULL,
       speaker TEXT NOT NULL DEFAULT '',
       text TEXT NOT NULL DEFAULT '',
       translation TEXT,
       data TEXT NOT NULL DEFAULT '{}',
       PRIMARY KEY (meeting_id, id)
     );
     CREATE TABLE meeting_summaries (
       meeting_id TEXT PRIMARY KEY REFERENCES meetings(id) ON DELETE CASCADE,
       record TEXT NOT NULL,
       updated_at INTEGER NOT NULL
     );`,
  ],
  bind(db) {
    const statements = {
      hasOriginals: db.prepare('SELECT COUNT(*) AS n FROM segment_originals WHERE meeting_id = ?'),
      keepOriginals: db.prepare(`INSERT INTO segment_originals (meeting_id, id, seq, track, start_ms, end_ms, speaker, text, translation, data)
          SELECT meeting_id, id, seq, track, start_ms, end_ms, speaker, text, translation, data FROM segments WHERE meeting_id = ?`),
      originals: db.prepare('SELECT * FROM segment_originals WHERE meeting_id = ? ORDER BY start_ms, seq'),
      dropSegments: db.prepare('DELETE FROM segments WHERE meeting_id = ?'),
      insertSegment: db.prepare(`INSERT INTO segments (id, meeting_id, seq, track, start_ms, end_ms, speaker, text, translation, data)
          VALUES (@id, @meeting_id, @seq, @track, @start_ms, @end_ms, @speaker, @text, @translation, @data)`),
      meetingData: db.prepare('SELECT data FROM meetings WHERE id = ?'),
      setMeetingData: db.prepare('UPDATE meetings SET data = ?, updated_at = ? WHERE id = ?'),
      summary: db.prepare('SELECT record FROM meeting_summaries WHERE meeting_id = ?'),
      putSummary: db.prepare(`INSERT INTO meeting_summaries (meeting_id, record, updated_at) VALUES (?, ?, ?)
          ON CONFLICT(meeting_id) DO UPDATE SET record = excluded.record, updated_at = excluded.updated_at`),
      setSummaryColumn: db.prepare('UPDATE meetings SET summary = ?, updated_at = ? WHERE id = ?'),
      segmentRow: db.prepare('SELECT * FROM segments WHERE meeting_id = ? AND id = ?'),
      setTranslation: db.prepare('UPDATE segments SET translation = ? WHERE meeting_id = ? AND id = ? AND text = ?'),
      setOriginalTranslation: db.prepare('UPDATE segment_originals SET translation = ? WHERE meeting_id = ? AND id = ? AND text = ?'),
    };
    const parse = (text) => { try { return JSON.parse(text) || {}; } catch (_) { return {}; } };

    function mergeMeetingData(meetingId, change) {
      const row = statements.meetingData.get(meetingId);
      if (!row) return null;
      const data = { ...parse(row.data), ...change };
      statements.setMeetingData.run(JSON.stringify(data), Date.now(), meetingId);
      return data;
    }

    return {
      originals(meetingId) { return statements.originals.all(meetingId); },
      hasOriginals(meetingId) { return statements.hasOriginals.get(meetingId).n > 0; },
      // Replaces the current transcript with the refined one in one transaction; the live rows are
      // kept once (a second refinement keeps the first original, not the first refinement).
      replaceTranscript: db.transaction((meetingId, segments, dataChange) => {
        if (statements.hasOriginals.get(meetingId).n === 0) statements.keepOriginals.run(meetingId);
        statements.dropSegments.run(meetingId);
        segments.forEach((segment, index) => {
          statements.insertSegment.run({
            id: segment.id,
            meeting_id: meetingId,
            seq: index + 1,
            track: segment.track,
            start_ms: Math.round(segment.start_ms),
            end_ms: Math.round(segment.end_ms),
            speaker: segment.speaker || '',
            text: segment.text,
            translation: segment.translation ?? null,
            data: JSON.stringify({
              version: segment.version || 'refined',
              revision: segment.revision ?? 1,
              user_edited: false,
              speaker_name: segment.speaker_name || '',
              ...(segment.profile_id ? { profile_id: segment.profile_id } : {}),
              word_timestamps: segment.word_timestamps || [],
            }),
          });
        });
        return mergeMeetingData(meetingId, dataChange);
      }),
      mergeMeetingData,
      summary(meetingId) {
        const row = statements.summary.get(meetingId);
        return row ? parse(row.record) : null;
      },
      saveSummary: db.transaction((meetingId, record) => {
        statements.putSummary.run(meetingId, JSON.stringify(record), Date.now());
        statements.setSummaryColumn.run(String(record.markdown || ''), Date.now(), meetingId);
      }),
      segment(meetingId, segmentId) { return statements.segmentRow.get(meetingId, segmentId) || null; },
      // Stores a translation only on rows that still hold the text it was made from.
      setTranslation(meetingId, segmentId, text, translation) {
        const changed = statements.setTranslation.run(translation, meetingId, segmentId, text).changes;
        statements.setOriginalTranslation.run(translation, meetingId, segmentId, text);
        return changed > 0;
      },
    };
  },
};
