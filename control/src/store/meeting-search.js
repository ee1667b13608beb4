'use strict';
// Meeting search: titles, transcript text and speaker names. The query is plain text: it is split
// on blanks into terms and a meeting matches when its title holds every term, or when one of its
// segments does. Terms of three characters or more go through the trigram index (each one quoted
// as an FTS string, so operators, wildcards and column filters in it are just characters); shorter
// terms, which a trigram index cannot look up, are compared by substring. Nothing from the query
// ever becomes SQL text: the statement's shape depends only on how many terms of each kind there are.

const { rowSpeakerName } = require('../util/speaker-names');

const MAX_QUERY = 200;
const MAX_TERMS = 8;
const SNIPPETS_PER_MEETING = 3;
const SNIPPET_BEFORE = 40;
const SNIPPET_LENGTH = 120;

function codePointLength(text) {
  let n = 0;
  for (const _ of text) n += 1;
  return n;
}

// Distinct terms (compared case-insensitively), in query order.
function splitTerms(query) {
  const seen = new Set();
  const terms = [];
  // Control characters separate terms like blanks (SQLite's text functions stop at a NUL).
  for (const term of String(query).replace(/[\u0000-\u001f\u007f]/g, ' ').trim().split(/\s+/u)) {
    const folded = term.toLowerCase();
    if (!term || seen.has(folded)) continue;
    seen.add(folded);
    terms.push(term);
    if (terms.length === MAX_TERMS) break;
  }
  return terms;
}

function ftsString(term) {
  return `"${term.replace(/"/g, '""')}"`;
}

// A window of the segment's text around the first match, cut on code point boundaries.
function snippetText(text, at) {
  if (text.length <= SNIPPET_LENGTH) return text;
  let start = Math.max(0, at - SNIPPET_BEFORE);
  let end = Math.min(text.length, start + SNIPPET_LENGTH);
  if (start > 0 && /[\uDC00-\uDFFF]/.test(text[start])) start -= 1;
  if (end < text.length && /[\uDC00-\uDFFF]/.test(text[end])) end += 1;
  return `${start > 0 ? '…' : ''}${text.slice(start, end)}${end < text.length ? '…' : ''}`;
}

function createSearch(db) {
  const statements = new Map();
  const FOLDED = "lower(text || char(10) || speaker)";

  // Two plans for the meetings that match. "index": the trigram index lists the matching segments
  // and the newest meetings among them are taken; right when the terms are rare. "scan": the
  // meetings are walked newest first and each one's segments compared until enough have matched;
  // right when the terms are common (the index would list most of the store) or all short.
  function candidates(plan, longCount, shortCount, includeDeleted, termCount) {
    const key = `${plan}:${longCount}:${shortCount}:${termCount}:${includeDeleted ? 1 : 0}`;
    if (statements.has(key)) return statements.get(key);
    const clauses = (count, expression) => Array.from({ length: count }, () => `instr(${expression}, ?) > 0`).join(' AND ');
    const titleClause = clauses(termCount, 'lower(m.title)');
    const segmentClause = plan === 'index'
      ? `m.id IN (SELECT meeting_id FROM segment_search WHERE segment_search MATCH ?${shortCount ? ` AND ${clauses(shortCount, FOLDED)}` : ''})`
      : `EXISTS (SELECT 1 FROM segments WHERE segments.meeting_id = m.id AND ${clauses(termCount, FOLDED)})`;
    // The walk must follow the creation-time index: left to itself the planner takes the trash
    // index for "deleted_at IS NULL", tests every meeting of the library and sorts them all.
    const source = plan === 'index' ? 'meetings m' : 'meetings m INDEXED BY meetings_created';
    const statement = db.prepare(`SELECT m.id, m.title, m.created_at, m.duration_ms, m.workspace_id, m.deleted_at, m.data
        FROM ${source} WHERE ${includeDeleted ? '1' : 'm.deleted_at IS NULL'}
        AND ((${titleClause}) OR ${segmentClause})
        ORDER BY m.created_at DESC LIMIT ?`);
    statements.set(key, statement);
    return statement;
  }

  const COMMON = 5000;
  const probe = db.prepare(`SELECT COUNT(*) AS n FROM (SELECT 1 FROM segment_search WHERE segment_search MATCH ? LIMIT ${COMMON})`);

  const segmentStatements = new Map();
  function segmentsOf(termCount) {
    if (segmentStatements.has(termCount)) return segmentStatements.get(termCount);
    const clause = Array.from({ length: termCount }, () => `instr(${FOLDED}, ?) > 0`).join(' AND ');
    const statement = db.prepare(`SELECT id, start_ms, end_ms, speaker, text, data FROM segments
        WHERE meeting_id = ? AND ${clause} ORDER BY seq LIMIT ${SNIPPETS_PER_MEETING}`);
    segmentStatements.set(termCount, statement);
    return statement;
  }

  function parse(text) { try { return JSON.parse(text) || {}; } catch (_) { return {}; } }

  return function search(query, { limit = 50, includeDeleted = false, plan: forced = null, locale = 'zh' } = {}) {
    const text = String(query ?? '').slice(0, MAX_QUERY);
    const terms = splitTerms(text);
    if (!terms.length) return [];
    const folded = terms.map((term) => term.toLowerCase());
    const long = terms.filter((term) => codePointLength(term) >= 3);
    const short = folded.filter((term, index) => codePointLength(terms[index]) < 3);
    const match = long.length ? long.map(ftsString).join(' AND ') : null;
    let plan = match !== null && probe.get(match).n < COMMON ? 'index' : 'scan';
    if (forced === 'scan' || (forced === 'index' && match !== null)) plan = forced;
    const params = plan === 'index' ? [...folded, match, ...short, limit] : [...folded, ...folded, limit];
    const rows = candidates(plan, long.length, short.length, includeDeleted, folded.length).all(...params);
    return rows.map((row) => {
      const extra = parse(row.data);
      const names = new Map((Array.isArray(extra.speakers) ? extra.speakers : [])
        .filter((speaker) => speaker && speaker.id !== undefined).map((speaker) => [String(speaker.id), String(speaker.name ?? '')]));
      const title = String(row.title).toLowerCase();
      const matched = new Set(terms.filter((term, index) => title.includes(folded[index])));
      const titleMatch = matched.size === terms.length;
      const snippets = segmentsOf(folded.length).all(row.id, ...folded).map((segment) => {
        const body = String(segment.text);
        const lowered = body.toLowerCase();
        let at = -1;
        let term = '';
        folded.forEach((needle, index) => {
          const found = lowered.indexOf(needle);
          if (found >= 0 && (at < 0 || found < at)) { at = found; term = terms[index]; }
          if (found >= 0) matched.add(terms[index]);
        });
        const segmentData = parse(segment.data);
        const speakerName = names.get(String(segment.speaker)) || segmentData.speaker_name || segment.speaker || '';
        // Shown as the detail view shows it ("spk-2" reads "Speaker 2" in the interface language).
        const shownName = rowSpeakerName(extra.speakers, { speaker: segment.speaker, speaker_name: segmentData.speaker_name }, locale);
        if (at < 0) {
          // Every term was in the speaker's name.
          for (const [index, needle] of folded.entries()) if (String(speakerName).toLowerCase().includes(needle)) matched.add(terms[index]);
        }
        return {
          segment_id: segment.id,
          start_ms: segment.start_ms,
          end_ms: segment.end_ms,
          speaker_name: shownName,
          text: snippetText(body, Math.max(at, 0)),
          matched_term: term,
        };
      });
      return {
        id: row.id,
        title: row.title,
        created_at: new Date(row.created_at).toISOString(),
        duration_ms: row.duration_ms,
        workspace_id: row.workspace_id || '',
        deleted: row.deleted_at !== null,
        title_match: titleMatch,
        matched_terms: terms.filter((term) => matched.has(term)),
        snippets,
      };
    });
  };
}

module.exports = { createSearch, splitTerms, snippetText, MAX_QUERY };
