'use strict';
// What the glossary page shows ("glossary.list"): the confirmed terms, the mentions, the meetings
// whose summary predates a confirmed term, the scans under way and the settings.

// glossary: the store's glossary tables; meetings: meetings.js; settings: settings.js;
// scans: () => the scans under way (scan.js).
function createState({ glossary, meetings, settings, scans }) {
  return function state() {
    const rows = glossary.mentions();
    const mentions = rows.map((row) => ({
      meeting_id: row.meeting_id,
      original: row.original,
      name: row.status === 'resolved' ? row.name : null,
      meaning: row.meaning,
      scope: row.scope,
      suggestion: row.suggestion,
      suggestion_meaning: row.suggestion_meaning,
      reason: row.reason,
      title: row.title,
      workspace_id: row.workspace_id || '',
    }));
    // Meetings whose summary predates a confirmed term.
    const regeneration = [];
    const seen = new Set();
    for (const row of rows) {
      if (row.status !== 'resolved' || seen.has(row.meeting_id)) continue;
      const m = meetings.stored(row.meeting_id);
      if (!meetings.summaryOf(m)) continue;
      if (row.updated_at > meetings.summaryTime(m)) { seen.add(row.meeting_id); regeneration.push({ id: m.id, title: m.title }); }
    }
    return {
      entries: glossary.entries(),
      mentions,
      regeneration,
      scanning: scans(),
      settings: settings.read(),
    };
  };
}

module.exports = { createState };
