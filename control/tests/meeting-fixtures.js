'use strict';
// Meetings written straight into a store before the service starts: the corrections, speaker and
// glossary tests work on saved transcripts without recording one first.
const { openStore } = require('../src/store/db');

function seedMeetings(dataDir, meetings) {
  const store = openStore(dataDir);
  try {
    const meeting = store.db.prepare(`INSERT INTO meetings (id, title, created_at, status, workspace_id, folder, notes, summary, data, updated_at)
      VALUES (@id, @title, @created_at, @status, @workspace_id, @folder, @notes, @summary, @data, @updated_at)`);
    const segment = store.db.prepare(`INSERT INTO segments (id, meeting_id, seq, track, start_ms, end_ms, speaker, text, translation, data)
      VALUES (@id, @meeting_id, @seq, @track, @start_ms, @end_ms, @speaker, @text, @translation, @data)`);
    const workspace = store.db.prepare(`INSERT OR IGNORE INTO workspaces (id, name, position, created_at, updated_at) VALUES (?, ?, 0, 1, 1)`);
    store.db.transaction(() => {
      for (const m of meetings) {
        if (m.workspace_id) workspace.run(m.workspace_id, m.workspace_id);
        meeting.run({
          id: m.id, title: m.title || m.id, created_at: m.created_at || Date.UTC(2026, 0, 1), status: m.status || 'recorded',
          workspace_id: m.workspace_id || null, folder: m.folder || '', notes: m.notes || '', summary: m.summary || '',
          data: JSON.stringify(m.data || {}), updated_at: 1,
        });
        (m.segments || []).forEach((s, index) => segment.run({
          id: s.id, meeting_id: m.id, seq: index + 1, track: s.track || 'mic',
          start_ms: s.start_ms ?? index * 2000, end_ms: s.end_ms ?? index * 2000 + 1500,
          speaker: s.speaker || '', text: s.text, translation: s.translation ?? null,
          data: JSON.stringify({ version: 'live', revision: 1, speaker_name: s.speaker_name || '', ...(s.data || {}) }),
        }));
      }
    })();
  } finally {
    store.close();
  }
}

module.exports = { seedMeetings };
