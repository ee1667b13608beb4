'use strict';
// Meeting search: titles, transcript text and speaker names. The query is read as a person means
// it: blanks separate terms, "a quoted phrase" is one term with its blanks, and a trailing * asks
// for words that begin so (every term is matched as a substring anyway, so it only goes). A
// meeting matches when each term is somewhere in it: its title, any line of its transcript, or the
// name of one of its speakers (a renamed speaker by that name, never by the internal "spk-N").
// Rare terms of three characters or more are looked up in the trigram indexes of the lines and of
// the titles and speaker names (quoted as FTS strings, so operators, wildcards and column filters
// in them are just characters); a term of one or two characters, which no trigram holds, is looked
// for in the meetings that hold all its letters (the letters index) when those are few. The
// meetings so named are the only ones read, whatever the size of the library. Without such a term
// the meetings are walked newest first and compared by substring until a page is full; so are the
// newest few thousand first when a term starts with a common trigram or letter. Case is ignored
// in every alphabet (search-fold.js). Nothing from the query ever becomes SQL text: the
// statement's shape depends only on how many terms of each kind there are.

const { rowSpeakerName } = require('../util/speaker-names');
const { foldForSearch, needsFold, storedLetters, foldedPattern, letterForms } = require('./search-fold');
const { foldingDone } = require('./line-folding');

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

// Distinct terms (compared case-insensitively), in query order: "quoted phrases" whole, other
// words split on blanks, a trailing * dropped (a term of stars alone stays as it is).
function splitTerms(query) {
  const seen = new Set();
  const terms = [];
  // Control characters separate terms like blanks (SQLite's text functions stop at a NUL).
  const text = String(query).replace(/[\u0000-\u001f\u007f]/g, ' ');
  const add = (term) => {
    const folded = foldForSearch(term);
    if (!term || seen.has(folded) || terms.length === MAX_TERMS) return;
    seen.add(folded);
    terms.push(term);
  };
  const pattern = /"([^"]*\S[^"]*)"|(\S+)/gu;
  for (const [, phrase, word] of text.matchAll(pattern)) {
    if (phrase !== undefined) add(phrase.trim().replace(/\s+/gu, ' '));
    else add(/^\*+$/.test(word) ? word : word.replace(/\*+$/, ''));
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
  // Whether `expr` holds a term: lowered (A-Z only) and compared by instr(); for a term with a
  // letter outside ASCII that has other cases ("I", "S" below), matched as written against the
  // term's case pattern (GLOB, each such letter a set of all its forms: every alphabet, natively),
  // once instr() has found one of the forms of one of its letters (a GLOB that starts with "*"
  // tries every position of the text, several times slower than instr() ruling the line out).
  // Its values: what `uses` below gives the term.
  // "x": a term with no such letter found in lines that the index named: lowered, or, in a line
  // with a letter outside ASCII that folds to one of the term's letters (the Kelvin sign to "k",
  // the long s to "s"; the index and the folded text fold them so), by its case pattern. Its
  // values: the term, those two letters (the term again when it has none: a line that failed
  // lower() does not hold it as written either), and the pattern.
  const holds = (kind, expr) => {
    if (kind === 'x') return `(instr(lower(${expr}), ?) > 0 OR ((instr(${expr}, ?) > 0 OR instr(${expr}, ?) > 0) AND (${expr}) GLOB ?))`;
    return kind === kind.toUpperCase()
      ? `((instr(${expr}, ?) > 0 OR instr(${expr}, ?) > 0) AND (${expr}) GLOB ?)`
      : `instr(lower(${expr}), ?) > 0`;
  };
  // What a segment shows of itself: its text, and its speaker when that is a name (an internal
  // speaker id is named through the meeting's speaker list instead).
  const SEGMENT_TEXT = "s.text || char(10) || CASE WHEN s.speaker GLOB 'spk-[0-9]*' THEN '' ELSE s.speaker END";
  // The same folded (line-folding.js), once every line holds it: a term in any alphabet is then
  // compared with it by instr() alone (kinds "f" and "F" below), with no lower() or pattern and
  // no text put together per line.
  const lineHolds = (kind) => (kind.toLowerCase() === 'f' ? 'instr(s.folded, ?) > 0' : holds(kind, SEGMENT_TEXT));
  let foldedReady = () => false;
  try { foldedReady = foldingDone(db); } catch (_) { /* a store without folded lines: patterns */ }
  // The names of the meeting's speakers; the raw text is looked at first so that only a meeting
  // that may hold the term has its speaker list read.
  const NAME_HIT = (kind) => `(${holds(kind, 'm.data')} AND EXISTS (SELECT 1 FROM json_each(CASE WHEN json_valid(m.data) THEN m.data ELSE '{}' END, '$.speakers') sp
      WHERE ${holds(kind, "coalesce(json_extract(sp.value, '$.name'), '')")}))`;

  // kinds: one letter per term. "i": a rare term, whose meetings the indexes named (each index is
  // asked once per search, in JavaScript below); "s": a term compared by substring in each
  // meeting's lines. In capitals ("I", "S"): the same, matched by the term's case pattern; "f"
  // and "F": as "s" and "S", but the lines compared by their folded text. Without
  // an "i" term the meetings are walked newest first (the creation-time index: left to itself the
  // planner takes the trash index for "deleted_at IS NULL", tests every meeting of the library
  // and sorts them all) until enough have matched. With `driven`, only the
  // meetings named for every rare term (by the trigram indexes, or for a term of one or two
  // characters by the letters index) are read, each by its id, and the few found sorted.
  // `bounded`: 1, only meetings created at or after a time; 2, also before another.
  function candidates(kinds, includeDeleted, driven, bounded = 0) {
    const key = `${kinds}:${includeDeleted ? 1 : 0}:${driven ? 1 : 0}:${bounded}`;
    if (statements.has(key)) return statements.get(key);
    const termClause = (kind) => {
      const lines = kind.toLowerCase() === 'i'
        // The meetings with a line that holds the term (the JSON list of their ids).
        ? 'm.id IN (SELECT value FROM json_each(?))'
        : `EXISTS (SELECT 1 FROM segments s WHERE s.meeting_id = m.id AND ${lineHolds(kind)})`;
      const clause = `(${holds(kind, 'm.title')} OR ${lines} OR ${NAME_HIT(kind)})`;
      // A term walked by its case pattern: only in the meetings that the letters index lists for
      // one of its letters (in either of its forms, or for a text too long to list), so that
      // the walk passes the others by with a few lookups instead of reading their lines (looked
      // up per meeting walked: a letter most meetings hold costs no list of them all). Without
      // such a letter (the first value empty), every meeting.
      return kind === 'S' || kind === 'F'
        ? `((? = '' OR ${['?', '?', "''"].map((letter) => `EXISTS (SELECT 1 FROM meeting_letters l WHERE l.letter = ${letter} AND l.meeting_id = m.id)`).join(' OR ')}) AND ${clause})`
        : clause;
    };
    const where = `${includeDeleted ? '1' : 'm.deleted_at IS NULL'}${bounded ? ' AND m.created_at >= ?' : ''}${bounded === 2 ? ' AND m.created_at < ?' : ''} AND ${[...kinds].map(termClause).join(' AND ')}`;
    const statement = db.prepare(driven
      ? `SELECT m.id, m.title, m.created_at, m.duration_ms, m.workspace_id, m.deleted_at, m.data
        FROM json_each(?) c CROSS JOIN meetings m ON m.id = c.value WHERE ${where}
        ORDER BY m.created_at DESC LIMIT ?`
      : `SELECT m.id, m.title, m.created_at, m.duration_ms, m.workspace_id, m.deleted_at, m.data
        FROM meetings m INDEXED BY meetings_created WHERE ${where}
        ORDER BY m.created_at DESC LIMIT ?`);
    statements.set(key, statement);
    return statement;
  }

  // A term held by this many lines (or titles and names) or more is common: the newest-first walk
  // finds a page of it sooner than the index lists it.
  const COMMON = 5000;
  // A term whose first trigram this many lines hold may be common: the newest PROBE_MEETINGS
  // meetings are walked first, and when they fill the page the indexes are not asked.
  const PROBE_TRIGRAM = 1000;
  const PROBE_LETTER = 500;
  const PROBE_MEETINGS = 3000;
  // The probe walks the newest PROBE_FIRST meetings first, and goes on only when what they hold
  // promises a full page from all PROBE_MEETINGS.
  const PROBE_FIRST = 500;
  // The meetings of the lines that hold a term, with those of a JSON list (the titles and
  // speaker names that hold it), newest first (those in the trash too): for each, whether a line
  // of it counts (a line whose only hit is an internal speaker id does not: the speaker is looked
  // at first, a GLOB of the text costs more) and how many of its lines were found. Asked for
  // COMMON lines at most, so that a common term stops early.
  const inOrder = (lines) => db.prepare(`SELECT m.id, c.counts, c.lines, m.deleted_at IS NOT NULL AS deleted FROM (SELECT id, max(counts) AS counts, sum(n) AS lines FROM (
      SELECT * FROM (${lines}) UNION ALL SELECT value, 0, 0 FROM json_each(?)) GROUP BY id) c
    CROSS JOIN meetings m ON m.id = c.id ORDER BY m.created_at DESC`);
  // (A CASE: as a value, an OR or AND computes both its sides, the text's GLOB too, for every line.)
  const counts = (kind) => `CASE WHEN NOT speaker GLOB 'spk-[0-9]*' THEN 1 WHEN ${holds(kind, 'text')} THEN 1 ELSE 0 END`;
  const lineHits = (kind) => inOrder(`SELECT meeting_id AS id, ${counts(kind)} AS counts, 1 AS n
      FROM segment_search WHERE segment_search MATCH ? LIMIT ?`);
  const lineHitsOf = { s: lineHits('s'), S: lineHits('S') };
  // A phrase of common words has only common trigrams, and the line index reads every line of
  // each of them to find the few that hold it. The trigrams across its blanks (the last letter of
  // a word, the blank, the first of the next) are far rarer: the lines that hold all of those are
  // read instead when they are few, and each compared with the phrase, in its text or speaker as
  // the index would have matched it. When those trigrams are common (one language's frequent
  // endings and beginnings), two letters on each side of the blanks.
  const PHRASE_LINES = 2000;
  // Lines with the narrow pieces that are taken without asking about the wider ones.
  const FEW_NEAR = 500;
  // The lines are those that hold the pieces (MATCH), or those of a JSON list of index rows.
  const PIECES = 'segment_search MATCH ?';
  const LISTED = 'rowid IN (SELECT value FROM json_each(?))';
  const phraseHits = (kind, lines) => inOrder(`SELECT meeting_id AS id, ${counts(kind)} AS counts, 1 AS n FROM segment_search
      WHERE ${lines} AND (${holds(kind, 'text')} OR ${holds(kind, 'speaker')}) LIMIT ?`);
  // (A term of kind "s" is compared as "x" here: its lines were found by pieces of it that the
  // index folds as the folded text is folded, not as lower() is.)
  const phraseHitsOf = { s: phraseHits('x', PIECES), S: phraseHits('S', PIECES), 's:listed': phraseHits('x', LISTED), 'S:listed': phraseHits('S', LISTED) };
  // A phrase compared by its case pattern costs several times more per line than lowered text
  // does: once every line holds its folded text, its lines are not compared here; the meetings
  // of the lines that hold all the pieces are named instead (with those of a JSON list, newest
  // first, the trash too), and the phrase is compared in their folded lines as the walk compares
  // it, the newest meetings first, until the page is full.
  const piecesInOrder = (lines) => db.prepare(`SELECT m.id FROM (SELECT meeting_id AS id FROM segment_search WHERE ${lines}
      UNION SELECT value FROM json_each(?)) c CROSS JOIN meetings m ON m.id = c.id ORDER BY m.created_at DESC`);
  const piecesInOrderOf = { pieces: piecesInOrder(PIECES), listed: piecesInOrder(LISTED) };
  // The lines of named meetings, counted up to a cap.
  const namedLines = db.prepare(`SELECT count(*) AS n FROM (SELECT 1 FROM segments
      WHERE meeting_id IN (SELECT value FROM json_each(?)) LIMIT ?)`);
  // Named meetings in the order of the page (the trash left out unless asked for).
  const namedInOrder = [false, true].map((includeDeleted) => db.prepare(`SELECT m.id FROM json_each(?) c
      CROSS JOIN meetings m ON m.id = c.value WHERE ${includeDeleted ? '1' : 'm.deleted_at IS NULL'} ORDER BY m.created_at DESC`));
  const pageRows = db.prepare(`SELECT m.id, m.title, m.created_at, m.duration_ms, m.workspace_id, m.deleted_at, m.data
    FROM json_each(?) c CROSS JOIN meetings m ON m.id = c.value ORDER BY m.created_at DESC`);
  // More named meetings than this many pages: ordered first.
  const ORDER_FIRST = 4;
  function acrossBlanks(term, reach) {
    const letters = Array.from(term);
    const pieces = new Set();
    for (let at = 1; at < letters.length - 1; at += 1) {
      if (letters[at] !== ' ') continue;
      let from = at - 1;
      let to = at + 2;
      while (from > at - reach && from > 0 && letters[from - 1] !== ' ') from -= 1;
      while (to < at + 1 + reach && to < letters.length && letters[to] !== ' ') to += 1;
      pieces.add(letters.slice(from, to).join(''));
    }
    return pieces.size ? [...pieces].map(ftsString).join(' AND ') : null;
  }
  // The lines that hold all of `across`, counted up to `cap`, each count once per search
  // (`counted`): a count that stopped short of its cap is exact and answers any cap; one that
  // reached its cap answers any cap up to it.
  // With `keep`, the lines themselves are kept (their index rows): when they are few, they are
  // read again by those instead of by the index, whose read of common trigrams is the cost.
  function acrossLines(across, cap, counted, keep = false) {
    const known = counted.get(across);
    if (known && (known.n < known.cap || cap <= known.cap)) return Math.min(known.n, cap);
    if (!keep) {
      counted.set(across, { n: trigramLines.get(across, cap).n, cap });
      return counted.get(across).n;
    }
    const lines = trigramRows.all(across, cap).map(([line]) => line);
    counted.set(across, { n: lines.length, cap, lines });
    return lines.length;
  }
  // The pieces of fewAcross, and their lines when they were kept in full.
  function piecesOf(across, counted) {
    const known = counted.get(across);
    return { across, lines: known && known.lines && known.n < known.cap ? JSON.stringify(known.lines) : null };
  }
  // The pieces across the blanks of a phrase that few enough lines hold, or null. The one letter
  // each side of every blank is the cheaper index read; with two each side, far fewer lines may
  // hold them, and each line found is read and compared: those are taken when the first finds
  // many lines and they halve them. (The lines with the wider pieces are always among those with
  // the narrower: each wider piece holds the narrower one.)
  function fewAcross(term, counted) {
    const near = acrossBlanks(term, 1);
    if (!near) return null;
    const nearLines = acrossLines(near, PHRASE_LINES, counted);
    if (nearLines <= FEW_NEAR) return piecesOf(near, counted);
    const wide = acrossBlanks(term, 2);
    const wideLines = acrossLines(wide, PHRASE_LINES, counted, nearLines < PHRASE_LINES);
    if (wideLines < PHRASE_LINES && wideLines * 2 <= nearLines) return piecesOf(wide, counted);
    return nearLines < PHRASE_LINES ? piecesOf(near, counted) : null;
  }
  // The lines that hold a term's first trigram, counted up to PROBE_TRIGRAM.
  const trigramLines = db.prepare('SELECT count(*) AS n FROM (SELECT 1 FROM segment_search WHERE segment_search MATCH ? LIMIT ?)');
  const trigramRows = db.prepare('SELECT rowid FROM segment_search WHERE segment_search MATCH ? LIMIT ?').raw();
  // The creation time of the PROBE_MEETINGS-th newest meeting (none: the library is smaller).
  const probeBound = (includeDeleted, meetings) => db.prepare(`SELECT created_at FROM meetings INDEXED BY meetings_created
      WHERE ${includeDeleted ? '1' : 'deleted_at IS NULL'} ORDER BY created_at DESC LIMIT 1 OFFSET ${meetings - 1}`);
  const probeBoundOf = [probeBound(false, PROBE_MEETINGS), probeBound(true, PROBE_MEETINGS)];
  const probeFirstOf = [probeBound(false, PROBE_FIRST), probeBound(true, PROBE_FIRST)];

  // Whether a term of three characters or more starts with a trigram that many lines hold (the
  // line index finds a term by reading the lines of all its trigrams; when they are all common, a
  // phrase of common words: "customer roadmap" has fourteen, that costs far more than walking the
  // newest meetings, even when only a few thousand lines hold the whole term), or a term of one
  // or two characters with a first letter that many meetings hold.
  function startsCommon(needle, folding) {
    const letters = Array.from(needle);
    if (letters.length < 3) {
      let meetings = 0;
      for (const form of folding ? storedLetters(letters[0]) : [letters[0]]) meetings += letterHits.all(form, PROBE_LETTER).length;
      return meetings >= PROBE_LETTER;
    }
    return trigramLines.get(ftsString(letters.slice(0, 3).join('')), PROBE_TRIGRAM).n >= PROBE_TRIGRAM;
  }

  const titleHits = db.prepare(`SELECT k.meeting_id FROM meeting_search f JOIN meeting_search_keys k ON k.rowid = f.rowid
      WHERE meeting_search MATCH ? LIMIT ?`);
  // The meetings that hold a letter (the empty letter: those with a text too long to list).
  const letterHits = db.prepare('SELECT meeting_id FROM meeting_letters WHERE letter = ? LIMIT ?');

  // The meetings that may hold a term of one or two characters: those with all its letters, as far
  // as a letter is rare enough to list; null when every letter of it is common. A folded letter
  // is any of the letters that fold to it (the index holds them as lower() left them).
  function letterCandidates(needle, folding) {
    let shared = null;
    for (const letter of new Set(needle)) {
      const ids = [];
      for (const form of folding ? storedLetters(letter) : [letter]) {
        for (const row of letterHits.all(form, COMMON - ids.length)) ids.push(row.meeting_id);
        if (ids.length >= COMMON) break;
      }
      if (ids.length >= COMMON) continue;
      shared = shared ? new Set(ids.filter((id) => shared.has(id))) : new Set(ids);
    }
    if (shared) for (const row of letterHits.all('', -1)) shared.add(row.meeting_id);
    return shared;
  }

  // The lines of a meeting that hold any of the terms, first ones first.
  const segmentStatements = new Map();
  function segmentsOf(kinds) {
    if (segmentStatements.has(kinds)) return segmentStatements.get(kinds);
    const clause = [...kinds].map(lineHolds).join(' OR ');
    const statement = db.prepare(`SELECT s.id, s.start_ms, s.end_ms, s.speaker, s.text, s.data FROM segments s
        WHERE s.meeting_id = ? AND (${clause}) ORDER BY s.seq LIMIT ${SNIPPETS_PER_MEETING}`);
    segmentStatements.set(kinds, statement);
    return statement;
  }
  // For terms that are all compared by their case patterns: the lines that hold one of the forms
  // of a letter of any of them, in order; which of those hold a term is decided on the folded
  // text here (a GLOB with a set of forms for each letter costs far more than folding the line).
  const lettersLines = new Map();
  function lettersLinesOf(count) {
    if (!lettersLines.has(count)) {
      const clause = Array.from({ length: count }, () => `instr(${SEGMENT_TEXT}, ?) > 0 OR instr(${SEGMENT_TEXT}, ?) > 0`).join(' OR ');
      lettersLines.set(count, db.prepare(`SELECT s.id, s.start_ms, s.end_ms, s.speaker, s.text, s.data FROM segments s
        WHERE s.meeting_id = ? AND (${clause}) ORDER BY s.seq`));
    }
    return lettersLines.get(count);
  }
  function foldedLines(meetingId, uses, folded) {
    const lines = [];
    for (const segment of lettersLinesOf(folded.length).iterate(meetingId, ...uses.flatMap((use) => use.slice(0, 2)))) {
      const speaker = segment.speaker === null || /^spk-[0-9]/.test(segment.speaker) ? '' : segment.speaker;
      const shown = foldForSearch(`${segment.text ?? ''}\n${speaker}`);
      if (!folded.some((needle) => shown.includes(needle))) continue;
      lines.push(segment);
      if (lines.length === SNIPPETS_PER_MEETING) break;
    }
    return lines;
  }
  // The first lines of the speakers a term named.
  const speakerLines = db.prepare(`SELECT s.id, s.start_ms, s.end_ms, s.speaker, s.text, s.data FROM segments s
      WHERE s.meeting_id = ? AND s.speaker IN (SELECT value FROM json_each(?)) ORDER BY s.seq LIMIT ${SNIPPETS_PER_MEETING}`);

  function parse(text) { try { return JSON.parse(text) || {}; } catch (_) { return {}; } }

  return function search(query, { limit = 50, includeDeleted = false, plan: forced = null, locale = 'zh' } = {}) {
    const text = String(query ?? '').slice(0, MAX_QUERY);
    const terms = splitTerms(text);
    if (!terms.length) return [];
    const folded = terms.map(foldForSearch);
    const folding = terms.map(needsFold);
    // What the statements are given for each term: the folded term, or its case pattern.
    const needles = folded.map((needle, index) => (folding[index] ? foldedPattern(needle) : needle));
    // The values of one holds() of each term: the folded term, or two forms of one of its letters
    // and its case pattern.
    const uses = folded.map((needle, index) => (folding[index] ? [...letterForms(needle), needles[index]] : [needle]));
    // The values of the letters gate of a walked term of kind "S": one of its letters, and the
    // two forms of it as the letters index holds them.
    const gates = folded.map((needle, index) => {
      if (!folding[index]) return [];
      const [first, second] = letterForms(needle).map((ch) => ch.replace(/[A-Z]/g, (c) => c.toLowerCase()));
      return [first, first, second];
    });
    // How a walked term's lines are compared: by their folded text ("f", "F"), or, while not
    // every line holds it yet, lowered ("s") or by the case pattern ("S"); and the values of that.
    const ready = foldedReady();
    const walkKinds = folding.map((fold) => (ready ? 'f' : 's')[fold ? 'toUpperCase' : 'toLowerCase']());
    const lineValues = (index) => (walkKinds[index].toLowerCase() === 'f' ? [folded[index]] : uses[index]);
    // Terms that may all be common: the newest meetings first, walked as far as PROBE_MEETINGS (the
    // same meetings, in the same order, as the whole walk would give when they fill the page).
    const starts = [];
    const counted = new Map();
    // A phrase that starts with a common trigram is common only when many lines hold the letters
    // across its blanks too ("дорожная карта": few lines say "ая ка").
    const commonStart = (index) => {
      if (starts[index] === undefined) {
        starts[index] = startsCommon(folded[index], folding[index] || ready);
        // The narrow pieces first (counted as far as the plan may use them): when few lines hold
        // those, fewer hold the wider ones, which cost more to count.
        const near = starts[index] && acrossBlanks(terms[index], 1);
        const nearLines = near ? acrossLines(near, PHRASE_LINES, counted) : 0;
        if (near && nearLines < PROBE_TRIGRAM) starts[index] = false;
        const wide = starts[index] && near && acrossBlanks(terms[index], 2);
        // (Its lines kept when the plan may read them: when not all too many hold the near ones.)
        if (wide && acrossLines(wide, PROBE_TRIGRAM, counted, nearLines < PHRASE_LINES) < PROBE_TRIGRAM) starts[index] = false;
      }
      return starts[index];
    };
    const probe = () => {
      if (forced !== null || !(limit > 0)) return null;
      // A term that is rare by its first trigram or letter drives the indexes cheaply instead.
      if (!folded.every((needle, index) => commonStart(index))) return null;
      const bound = probeBoundOf[includeDeleted ? 1 : 0].get();
      if (!bound) return null;
      const kinds = walkKinds.join('');
      const params = uses.flatMap((use, index) => [...gates[index], ...use, ...lineValues(index), ...use, ...use]);
      // The newest few first (the meetings of one creation time all fall on one side of the cut,
      // so the two parts give the order of one walk); far too few hits there for a page from all
      // of them: the indexes answer instead.
      const first = probeFirstOf[includeDeleted ? 1 : 0].get().created_at;
      const rows = candidates(kinds, includeDeleted, false, 1).all(first, ...params, limit);
      if (rows.length >= limit) return rows;
      if (rows.length * (PROBE_MEETINGS / PROBE_FIRST) < limit) return null;
      rows.push(...candidates(kinds, includeDeleted, false, 2).all(bound.created_at, first, ...params, limit - rows.length));
      return rows.length >= limit ? rows : null;
    };
    // The values of a term's comparison in the lines that pieces of it found (the index folds
    // what it holds as the folded text is folded): as uses gives them, but for a term compared by
    // lowered text, kind "x": the term, the forms outside ASCII of its letters (or the term
    // again, when it has none), and its case pattern.
    const pieceChecks = (index) => {
      if (folding[index]) return uses[index];
      const pattern = foldedPattern(folded[index]);
      // (Only a letter's other forms can make a line that lower() failed hold it.)
      const others = (pattern.match(/\[[^\]]*\]/gu) || []).join('').match(/[^\u0000-\u007f]/gu) || [];
      const [first = folded[index], second = first] = new Set(others);
      return [folded[index], first, second, pattern];
    };
    // A term compared by lowered text whose first trigram few lines hold (it was counted to tell
    // whether the term starts common): those lines are read and compared with the whole term, as a
    // phrase's lines are by its pieces, where the index would read the lines of every trigram of
    // it, its common ones too ("zeppelin" holds "lin", which most lines of "deadline" hold).
    const rareStart = (index) => {
      if (forced !== null || folding[index] || starts[index] !== false || codePointLength(folded[index]) <= 3) return null;
      return { across: ftsString(Array.from(folded[index]).slice(0, 3).join('')), lines: null };
    };
    const planned = () => {
      // What the indexes name for each term: for a rare one of three characters or more, the
      // meetings with a line that holds it and those whose title or speakers do; for a short one
      // with rare letters, the meetings that have them. null for a common term (walked).
      const lookup = (term, index) => {
        if (codePointLength(term) < 3) {
          // Compared line by line, but only in the meetings that have its letters.
          const named = letterCandidates(folded[index], folding[index] || ready);
          return named ? { withLine: null, named } : null;
        }
        const cap = forced === 'index' ? -1 : COMMON;
        const quoted = ftsString(term);
        const kind = folding[index] ? 'S' : 's';
        const across = fewAcross(term, counted) || rareStart(index);
        const titles = titleHits.all(quoted, cap);
        if (cap > 0 && titles.length >= cap) return null;
        const titleIds = JSON.stringify(titles.map((row) => row.meeting_id));
        // (The pieces' lines by their index rows when those were kept, else by the pieces.)
        const pieces = across && (across.lines || across.across);
        if (across && kind === 'S' && ready) {
          // The meetings with lines that hold the pieces across its blanks (fewer than
          // PHRASE_LINES), and those whose title or speakers hold it.
          const named = piecesInOrderOf[across.lines ? 'listed' : 'pieces'].all(pieces, titleIds).map((row) => row.id);
          return { withLine: null, named: new Set(named), ordered: true };
        }
        const checks = across ? pieceChecks(index) : null;
        const rows = across
          ? phraseHitsOf[across.lines ? `${kind}:listed` : kind].all(...checks, pieces, ...checks, ...checks, cap, titleIds)
          : lineHitsOf[kind].all(...uses[index], quoted, cap, titleIds);
        if (cap > 0 && rows.reduce((lines, row) => lines + row.lines, 0) >= cap) return null;
        const withLine = rows.filter((row) => row.counts).map((row) => row.id);
        const deleted = new Set(rows.filter((row) => row.deleted).map((row) => row.id));
        return { withLine, named: new Set(rows.map((row) => row.id)), ordered: true, deleted };
      };
      // The terms that look rare are asked first: when the indexes name no meeting for one of
      // them, or none for all so far, nothing matches and the common ones are never looked up;
      // nor are they when the rare ones named meetings with fewer lines than a common term's.
      const found = terms.map(() => null);
      let shared = null;
      let sharedOrdered = false;
      // (Once asked: whether the meetings named so far hold fewer than COMMON lines.)
      let fewNamedLines = null;
      if (forced !== 'scan') {
        const order = terms.map((_, index) => index);
        if (forced === null) order.sort((a, b) => Number(commonStart(a)) - Number(commonStart(b)));
        for (const index of order) {
          // A term that starts common, once the rarer ones named meetings with fewer lines in all
          // than its index would be read for: compared in those lines (walked) instead, where its
          // index would read the lines of its common trigrams.
          if (forced === null && shared && shared.size <= COMMON && commonStart(index)) {
            if (fewNamedLines === null) fewNamedLines = namedLines.get(JSON.stringify([...shared]), COMMON).n < COMMON;
            if (fewNamedLines) continue;
          }
          const hits = lookup(terms[index], index);
          if (!hits) continue;
          found[index] = hits;
          // (The first set's order is kept.)
          if (!shared) sharedOrdered = Boolean(hits.ordered);
          shared = shared ? new Set([...shared].filter((id) => hits.named.has(id))) : hits.named;
          fewNamedLines = null;
          if (!shared.size) return [];
        }
      }
      const kinds = found.map((hits, index) => {
        if (!hits || !hits.withLine) return walkKinds[index];
        return folding[index] ? 'I' : 'i';
      }).join('');
      const driven = found.some(Boolean);
      const params = [];
      // The meetings that every rare term's indexes named.
      if (driven) params.push(JSON.stringify([...shared]));
      uses.forEach((use, index) => {
        if (kinds[index] === 'S' || kinds[index] === 'F') params.push(...gates[index]);
        params.push(...use);
        if (kinds[index].toLowerCase() === 'i') params.push(JSON.stringify(found[index].withLine)); else params.push(...lineValues(index));
        params.push(...use, ...use);
      });
      const statement = candidates(kinds, includeDeleted, driven);
      if (!driven || !(limit > 0) || (!sharedOrdered && shared.size <= ORDER_FIRST * limit)) return statement.all(...params, limit);
      // Far more meetings named than a page holds: in order first (each read once, by its
      // creation time alone, unless the indexes named them in order), then the newest compared
      // in turns until the page is full, instead of comparing them all and keeping a page.
      const ordered = sharedOrdered ? [...shared] : namedInOrder[includeDeleted ? 1 : 0].all(params[0]).map((row) => row.id);
      // Every term found by the lines that hold it: a meeting named with a line for each of them
      // matches (the statement would only find it in their lists), and only the others are
      // compared; the page's meetings are then read by their ids.
      if (sharedOrdered && found.every((hits) => hits && hits.withLine)) {
        const sure = found.map((hits) => new Set(hits.withLine));
        const deleted = found.find((hits) => hits.deleted).deleted;
        const page = [];
        for (let from = 0, size = limit; from < ordered.length && page.length < limit; from += size, size *= 2) {
          const batch = ordered.slice(from, from + size).filter((id) => includeDeleted || !deleted.has(id));
          const unsure = new Set(batch.filter((id) => !sure.every((ids) => ids.has(id))));
          params[0] = JSON.stringify([...unsure]);
          const matched = unsure.size ? new Set(statement.all(...params, unsure.size).map((row) => row.id)) : new Set();
          for (const id of batch) {
            if (page.length === limit) break;
            if (!unsure.has(id) || matched.has(id)) page.push(id);
          }
        }
        return pageRows.all(JSON.stringify(page));
      }
      const rows = [];
      for (let from = 0, size = limit; from < ordered.length && rows.length < limit; from += size, size *= 2) {
        params[0] = JSON.stringify(ordered.slice(from, from + size));
        rows.push(...statement.all(...params, limit - rows.length));
      }
      return rows;
    };
    const rows = probe() || planned();
    return rows.map((row) => {
      const extra = parse(row.data);
      const speakers = Array.isArray(extra.speakers) ? extra.speakers.filter((speaker) => speaker && speaker.id !== undefined) : [];
      const title = foldForSearch(String(row.title));
      const matched = new Set(terms.filter((term, index) => title.includes(folded[index])));
      const titleMatch = matched.size === terms.length;
      // Speakers whose name holds a term.
      const namedIds = new Set();
      folded.forEach((needle, index) => {
        for (const speaker of speakers) {
          if (foldForSearch(String(speaker.name ?? '')).includes(needle)) { namedIds.add(String(speaker.id)); matched.add(terms[index]); }
        }
      });
      let lines = !ready && folding.every(Boolean)
        ? foldedLines(row.id, uses, folded)
        : segmentsOf(walkKinds.join('')).all(row.id, ...terms.flatMap((_, index) => lineValues(index)));
      if (!lines.length && namedIds.size) lines = speakerLines.all(row.id, JSON.stringify([...namedIds]));
      const snippets = lines.map((segment) => {
        const body = String(segment.text);
        const lowered = foldForSearch(body);
        let at = -1;
        let term = '';
        folded.forEach((needle, index) => {
          const found = lowered.indexOf(needle);
          if (found >= 0 && (at < 0 || found < at)) { at = found; term = terms[index]; }
          if (found >= 0) matched.add(terms[index]);
        });
        const segmentData = parse(segment.data);
        const speakerName = /^spk-\d/.test(String(segment.speaker)) ? '' : String(segment.speaker || '');
        if (at < 0) {
          // The line's speaker is what matched.
          for (const [index, needle] of folded.entries()) if (foldForSearch(speakerName).includes(needle)) matched.add(terms[index]);
        }
        // Shown as the detail view shows it ("spk-2" reads "Speaker 2" in the interface language).
        const shownName = rowSpeakerName(extra.speakers, { speaker: segment.speaker, speaker_name: segmentData.speaker_name }, locale);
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
