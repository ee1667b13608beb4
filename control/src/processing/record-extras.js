'use strict';
// What "meeting.get" adds for post-meeting processing: the live transcript kept by a refinement
// and the summary record, whose quotes are checked against the current transcript so the pages
// only link a quote to a row that still says it.

let statements = null;
let boundTo = null;

function prepare(db) {
  if (boundTo === db && statements) return statements;
  boundTo = db;
  statements = {
    originals: db.prepare('SELECT * FROM segment_originals WHERE meeting_id = ? ORDER BY start_ms, seq'),
    summary: db.prepare('SELECT record FROM meeting_summaries WHERE meeting_id = ?'),
  };
  return statements;
}

const squash = (text) => String(text || '').normalize('NFKC').replace(/\s+/g, '');

// The current row that still carries a quote: the cited row when its text holds the quote, else a
// row of the same track overlapping the quoted time that holds it (a refinement renumbers rows).
function currentRowFor(source, current) {
  const quote = squash(source.text);
  if (!quote) return null;
  const byId = current.find((segment) => segment.id === source.segment_id);
  if (byId && squash(byId.text).includes(quote)) return byId.id;
  const start = Number(source.start_ms);
  const end = Number(source.end_ms);
  const near = current.find((segment) => (!source.track || segment.track === source.track)
    && Number.isFinite(start) && Number.isFinite(end)
    && segment.start_ms < end + 1000 && segment.end_ms > start - 1000
    && squash(segment.text).includes(quote));
  return near ? near.id : null;
}

function withCurrentSources(claims, current) {
  if (!Array.isArray(claims)) return [];
  return claims.map((claim) => {
    if (!claim || typeof claim !== 'object') return claim;
    const sources = Array.isArray(claim.sources) ? claim.sources.map((source) => {
      const { current_segment_id: _drop, ...rest } = source || {};
      const row = currentRowFor(rest, current);
      return row ? { ...rest, current_segment_id: row } : rest;
    }) : [];
    return { ...claim, sources };
  });
}

// {original_segments?, summary?} for the record of `meetingId` whose current rows are `current`.
function recordExtras(db, meetingId, current, segmentRecord) {
  const extras = {};
  let rows;
  try {
    rows = prepare(db);
  } catch (_) {
    return extras; // a store without these tables (an older test database)
  }
  const originals = rows.originals.all(meetingId);
  if (originals.length) extras.original_segments = originals.map(segmentRecord);
  const stored = rows.summary.get(meetingId);
  if (stored) {
    let record = null;
    try { record = JSON.parse(stored.record); } catch (_) { record = null; }
    if (record && typeof record === 'object') {
      extras.summary = { data: { ...record, claims: withCurrentSources(record.claims, current) } };
    }
  }
  return extras;
}

module.exports = { recordExtras, currentRowFor, withCurrentSources };
