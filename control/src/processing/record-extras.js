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

// Quotes are kept to QUOTE_CHARS characters; a longer sentence is cut there and ends with "…".
const QUOTE_CHARS = 240;
const ELLIPSIS = '…';

function quoteOf(text) {
  const value = String(text || '');
  return value.length > QUOTE_CHARS ? `${value.slice(0, QUOTE_CHARS)}${ELLIPSIS}` : value;
}

// The words a quote stands for: a cut quote stands for its head, which the row begins with.
function quotedHead(text) {
  const value = String(text || '');
  return value.length === QUOTE_CHARS + 1 && value.endsWith(ELLIPSIS) ? value.slice(0, QUOTE_CHARS) : value;
}

function rowHolds(rowText, source) {
  const whole = squash(source.text);
  const head = squash(quotedHead(source.text));
  const row = squash(rowText);
  return row.includes(whole) || (head !== whole && Boolean(head) && row.includes(head));
}

// The current row that still carries a quote: the cited row when its text holds the quote, else a
// row of the same track overlapping the quoted time that holds it (a refinement renumbers rows).
function currentRowFor(source, current) {
  if (!squash(source.text)) return null;
  const byId = current.find((segment) => segment.id === source.segment_id);
  if (byId && rowHolds(byId.text, source)) return byId.id;
  const start = Number(source.start_ms);
  const end = Number(source.end_ms);
  const near = current.find((segment) => (!source.track || segment.track === source.track)
    && Number.isFinite(start) && Number.isFinite(end)
    && segment.start_ms < end + 1000 && segment.end_ms > start - 1000
    && rowHolds(segment.text, source));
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

module.exports = { recordExtras, currentRowFor, withCurrentSources, quoteOf, quotedHead, QUOTE_CHARS };
