'use strict';
// Transcript corrections: find and replace over the transcript, the notes or the summary as one
// checked transaction ("segment.correction": replace, undo, disable a meeting rule), edits of
// single segments ("segment.text"), the workspace term dictionary ("workspace.terms",
// "workspace.term.save") and the rules that rewrite new segments of a live meeting.
// Every write checks the text, version and revision the page previewed: a segment that changed
// meanwhile refuses the whole transaction instead of being overwritten.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { bindRecords } = require('../recording/records');
const { replaceOccurrences, replaceAll } = require('./text');
const { replaceFresh, overlapsAny, matchEdits } = require('./carry');

const SCOPES = ['transcript', 'notes', 'summary'];
const LIMITS = {
  segmentChars: 4000,
  groups: 500,
  batchChars: 60000,
  documentChars: 5242880,
  termChars: 80,
  undoSteps: 50,
};
const LIMIT_TEXT = 'Selection too large: up to 500 segments and 60000 characters per batch; 4000 per segment. Select fewer matches.';
const CONFLICT_TEXT = 'Some content changed; refresh the preview';
const RULE_LIMIT_TEXT = 'A replacement exceeded 4,000 characters. Meeting rules were disabled and the original transcript was kept.';

const conflict = (detail = CONFLICT_TEXT) => new ControlError('error.transcript_conflict', detail);
const overLimit = () => new ControlError('error.transcript_limit', LIMIT_TEXT);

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

// Trimmed text of at most `max` characters (the page's fields count characters).
function limitedText(body, key, max, { allowEmpty = false } = {}) {
  const value = payloads.string(body, key, { max: max * 4, allowEmpty });
  if (value.length > max) payloads.fail(key, `at most ${max} characters`);
  return value;
}

function register(ctx) {
  const { registry, store, host, log } = ctx;
  const db = store.db;
  const records = bindRecords(db);
  const corrections = store.corrections;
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

  function meetingRow(id) {
    const row = q.meeting.get(id);
    if (!row) throw new ControlError('error.meeting_not_found', `no meeting ${id}`);
    if (row.deleted_at !== null) throw new ControlError('error.meeting_deleted', `meeting ${id} is in the trash`);
    return { ...row, extra: parse(row.data) };
  }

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
    const counts = corrections.counts(meetingId);
    // How many occurrences the step that Undo would take back replaced, per document.
    const lastReplaced = (scope) => {
      const last = corrections.lastStep(meetingId, scope);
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

  function record(meetingId) {
    const full = records.full(meetingId);
    full.correction = statusOf(parse(q.meeting.get(meetingId).data));
    return full;
  }

  function announce(meetingId) {
    const meeting = record(meetingId);
    host.emit('transcript.corrected', { meeting }, 'main');
    return meeting;
  }

  function rememberTerm(remember, find, replacement) {
    if (find.length > LIMITS.termChars || replacement.length > LIMITS.termChars) payloads.fail('remember', `terms hold at most ${LIMITS.termChars} characters`);
    const workspaceId = payloads.string(remember, 'workspace_id', { optional: true, fallback: '', max: 200 });
    if (workspaceId && !q.workspace.get(workspaceId)) throw new ControlError('error.workspace_not_found', `no workspace ${workspaceId}`);
    corrections.saveTerm({
      workspaceId,
      wrong: find,
      correct: replacement,
      postReplace: payloads.boolean(remember, 'post_replace', { optional: true }),
      hotword: payloads.boolean(remember, 'hotword', { optional: true }),
    });
  }

  // The rule for later segments: changing an existing rule's replacement needs the user's
  // agreement to that exact old replacement.
  function updateRules(status, body, find, replacement) {
    const existing = status.rules.find((rule) => rule.find === find);
    if (existing && existing.replacement !== replacement) {
      if (body.confirm_rule !== true) {
        throw new ControlError('error.transcript_rule_conflict', 'Update meeting rule', { rule: existing });
      }
      const agreed = payloads.string(body, 'expected_rule_replacement', { max: 4000 * 4 });
      if (agreed !== existing.replacement) throw conflict();
    }
    if (existing) { existing.replacement = replacement; existing.enabled = true; } else status.rules.push({ find, replacement, enabled: true });
  }

  function replaceTranscript(row, body, find, replacement, status) {
    const groups = payloads.array(body, 'matches', { max: LIMITS.groups * 4 });
    if (groups.length === 0) payloads.fail('matches', 'nothing selected');
    if (groups.length > LIMITS.groups) throw overLimit();
    const seen = new Set();
    const planned = [];
    let total = 0;
    let replaced = 0;
    for (const group of groups) {
      const g = payloads.object(group, 'matches');
      const id = payloads.string(g, 'segment_id', { max: 200, allowEmpty: false });
      if (seen.has(id)) payloads.fail('matches', `segment ${id} given twice`);
      seen.add(id);
      const occurrences = payloads.array(g, 'occurrences', { max: LIMITS.segmentChars });
      const expectedText = payloads.string(g, 'text', { max: LIMITS.segmentChars * 4 });
      const segment = q.segment.get(id, row.id);
      if (!segment) throw conflict();
      const data = parse(segment.data);
      const version = data.version || 'live';
      const revision = data.revision ?? 1;
      if (segment.text !== expectedText || g.version !== version || g.revision !== revision) throw conflict();
      const text = replaceOccurrences(segment.text, find, replacement, occurrences);
      if (text === null) throw conflict();
      replaced += new Set(occurrences).size;
      if (segment.text.length > LIMITS.segmentChars || text.length > LIMITS.segmentChars) throw overLimit();
      total += text.length;
      planned.push({ segment, data, text });
    }
    if (total > LIMITS.batchChars) throw overLimit();
    // The step keeps what it replaced and where in the audio, so a transcript written anew later
    // (a refinement) can have the same correction made again.
    const step = { find, replacement, segments: [], replaced, status: { highlights: status.highlights, stale_translations: status.stale_translations, summary_stale: status.summary_stale } };
    const stale = new Set(status.stale_translations);
    const highlights = { ...status.highlights };
    for (const { segment, data, text } of planned) {
      const next = { ...data, revision: (data.revision ?? 1) + 1 };
      q.setSegment.run(text, JSON.stringify(next), segment.id);
      step.segments.push({ id: segment.id, track: segment.track, start_ms: segment.start_ms, end_ms: segment.end_ms, before: { text: segment.text, data: segment.data }, after: { text, data: JSON.stringify(next) } });
      highlights[segment.id] = replacement;
      if (segment.translation !== null && segment.translation !== undefined) stale.add(segment.id);
    }
    status.highlights = highlights;
    status.stale_translations = [...stale];
    if (summaryText(row)) status.summary_stale = true;
    return step;
  }

  function replaceDocument(row, body, scope, find, replacement) {
    const document = payloads.object(body.document, 'document');
    const expected = payloads.string(document, 'text', { max: LIMITS.documentChars * 4 });
    const occurrences = payloads.array(document, 'occurrences', { max: LIMITS.documentChars });
    const current = scope === 'notes' ? row.notes : summaryText(row);
    if (current !== expected) throw conflict();
    const text = replaceOccurrences(current, find, replacement, occurrences);
    if (text === null) throw conflict();
    if (text.length > LIMITS.documentChars) throw overLimit();
    if (scope === 'notes') q.setNotes.run(text, Date.now(), row.id); else writeSummary(row, text);
    return { document: { before: current, after: text }, replaced: new Set(occurrences).size };
  }

  const replace = db.transaction((body, meetingId, scope) => {
    const find = limitedText(body, 'find', LIMITS.segmentChars);
    const replacement = limitedText(body, 'replacement', LIMITS.segmentChars);
    if (!find.trim() || !replacement.trim()) payloads.fail('replacement', 'find and replacement must not be empty');
    if (find === replacement) payloads.fail('replacement', 'equals the text to find');
    const row = meetingRow(meetingId);
    const status = statusOf(row.extra);
    const future = payloads.boolean(body, 'future', { optional: true });
    if (future && scope === 'transcript') updateRules(status, body, find, replacement);
    const step = scope === 'transcript'
      ? replaceTranscript(row, body, find, replacement, status)
      : replaceDocument(row, body, scope, find, replacement);
    if (body.remember !== undefined && body.remember !== null) rememberTerm(payloads.object(body.remember, 'remember'), find, replacement);
    corrections.pushStep(meetingId, scope, step, LIMITS.undoSteps);
    saveStatus(meetingId, status);
  });

  // Undo puts back exactly what the step replaced, and only while nothing wrote over it since.
  const undo = db.transaction((meetingId, scope) => {
    const row = meetingRow(meetingId);
    const last = corrections.lastStep(meetingId, scope);
    if (!last) throw conflict();
    const { step } = last;
    const status = statusOf(row.extra);
    if (scope === 'transcript') {
      for (const entry of step.segments) {
        const segment = q.segment.get(entry.id, meetingId);
        if (!segment || segment.text !== entry.after.text || segment.data !== entry.after.data) throw conflict();
      }
      for (const entry of step.segments) q.setSegment.run(entry.before.text, entry.before.data, entry.id);
      Object.assign(status, step.status);
    } else {
      const current = scope === 'notes' ? row.notes : summaryText(row);
      if (current !== step.document.after) throw conflict();
      if (scope === 'notes') q.setNotes.run(step.document.before, Date.now(), meetingId); else writeSummary(row, step.document.before);
    }
    corrections.dropStep(last.id);
    saveStatus(meetingId, status);
  });

  const disable = db.transaction((meetingId, find) => {
    const row = meetingRow(meetingId);
    const status = statusOf(row.extra);
    const rule = status.rules.find((r) => r.find === find);
    if (!rule) throw conflict();
    rule.enabled = false;
    saveStatus(meetingId, status);
  });

  registry.handle('segment.correction', async (payload) => {
    const body = payloads.object(payload);
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const action = payloads.oneOf(body, 'action', ['replace', 'undo', 'disable']);
    const scope = payloads.oneOf(body, 'scope', SCOPES, { optional: true, fallback: 'transcript' });
    if (action === 'replace') replace(body, meetingId, scope);
    else if (action === 'undo') undo(meetingId, scope);
    else disable(meetingId, payloads.string(body, 'find', { max: LIMITS.segmentChars * 4, allowEmpty: false }));
    return announce(meetingId);
  });

  const saveText = db.transaction((meetingId, edits) => {
    const row = meetingRow(meetingId);
    const status = statusOf(row.extra);
    const stale = new Set(status.stale_translations);
    const seen = new Set();
    for (const item of edits) {
      const edit = payloads.object(item, 'segments');
      const id = payloads.string(edit, 'segment_id', { max: 200, allowEmpty: false });
      if (seen.has(id)) payloads.fail('segments', `segment ${id} given twice`);
      seen.add(id);
      const text = payloads.string(edit, 'text', { max: LIMITS.segmentChars * 4 }).trim();
      if (!text || text.length > LIMITS.segmentChars) payloads.fail('text', `1 to ${LIMITS.segmentChars} characters`);
      const expected = payloads.object(edit.expected, 'expected');
      const segment = q.segment.get(id, meetingId);
      if (!segment) throw new ControlError('error.segment_not_found', `no segment ${id}`);
      const data = parse(segment.data);
      if (segment.text !== expected.text || (data.version || 'live') !== expected.version || (data.revision ?? 1) !== expected.revision) throw conflict();
      if (text === segment.text) continue;
      q.setSegment.run(text, JSON.stringify({ ...data, revision: (data.revision ?? 1) + 1, user_edited: true }), id);
      delete status.highlights[id];
      if (segment.translation !== null && segment.translation !== undefined) stale.add(id);
    }
    status.stale_translations = [...stale];
    if (summaryText(row)) status.summary_stale = true;
    saveStatus(meetingId, status);
  });

  registry.handle('segment.text', async (payload) => {
    const body = payloads.object(payload);
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const edits = payloads.array(body, 'segments', { max: LIMITS.groups });
    saveText(meetingId, edits);
    return announce(meetingId);
  });

  registry.handle('workspace.terms', async (payload) => {
    const body = payloads.object(payload);
    return corrections.terms(payloads.string(body, 'workspace_id', { optional: true, fallback: '', max: 200 }));
  });

  registry.handle('workspace.term.save', async (payload) => {
    const body = payloads.object(payload);
    const workspaceId = payloads.string(body, 'workspace_id', { optional: true, fallback: '', max: 200 });
    if (workspaceId && !q.workspace.get(workspaceId)) throw new ControlError('error.workspace_not_found', `no workspace ${workspaceId}`);
    const wrong = limitedText(body, 'wrong', LIMITS.termChars).trim();
    if (!wrong) payloads.fail('wrong', 'must not be empty');
    if (payloads.boolean(body, 'remove', { optional: true })) {
      corrections.removeTerm(workspaceId, wrong);
    } else {
      const correct = limitedText(body, 'correct', LIMITS.termChars).trim();
      if (!correct) payloads.fail('correct', 'must not be empty');
      if (correct === wrong) payloads.fail('correct', 'equals the misheard term');
      corrections.saveTerm({
        workspaceId, wrong, correct,
        postReplace: payloads.boolean(body, 'post_replace', { optional: true }),
        hotword: payloads.boolean(body, 'hotword', { optional: true }),
      });
    }
    return corrections.terms(workspaceId);
  });

  // The text a new segment of a meeting is stored with: the meeting's enabled rules, then the
  // workspace terms marked to replace after transcription. A result over the segment limit keeps
  // the recognised text and disables the meeting's rules (the page is told why).
  function newSegmentText(meetingId, text) {
    let row;
    try { row = meetingRow(meetingId); } catch (_) { return text; }
    const status = statusOf(row.extra);
    let out = text;
    for (const rule of status.rules) if (rule.enabled) out = replaceAll(out, rule.find, rule.replacement);
    for (const term of corrections.terms(row.workspace_id || '')) if (term.post_replace) out = replaceAll(out, term.wrong, term.correct);
    if (out.length > LIMITS.segmentChars) {
      if (status.rules.some((rule) => rule.enabled)) {
        for (const rule of status.rules) rule.enabled = false;
        saveStatus(meetingId, status);
        host.emit('worker.warning', { code: 'error.transcript_rule_limit', message: RULE_LIMIT_TEXT, meeting_id: meetingId }, 'main');
      }
      log(`corrections for a new segment of ${meetingId} exceeded the segment limit; the recognised text was kept`);
      return text;
    }
    return out;
  }

  // A translation made from a segment's current text is no longer stale; a summary written
  // after the corrections no longer predates them.
  function translated(meetingId, segmentId) {
    const row = q.meeting.get(meetingId);
    if (!row) return;
    const status = statusOf(parse(row.data));
    if (!status.stale_translations.includes(segmentId)) return;
    status.stale_translations = status.stale_translations.filter((id) => id !== segmentId);
    saveStatus(meetingId, status);
  }

  function summaryWritten(meetingId) {
    const row = q.meeting.get(meetingId);
    if (!row) return;
    const status = statusOf(parse(row.data));
    if (!status.summary_stale) return;
    status.summary_stale = false;
    saveStatus(meetingId, status);
  }

  // A step that writes the transcript anew (`write`, e.g. a refinement's rows) keeps the user's
  // corrections, in the same transaction:
  // - the meeting's enabled rules and the workspace's after-transcription terms rewrite every new
  //   row, as they rewrite new segments of a recording;
  // - an edited row's text goes to the one new row covering just that row (matchEdits);
  // - each replacement of the undo history is made again, oldest first, on the new rows
  //   overlapping the rows it changed, and becomes the history of the new rows, so Undo and the
  //   "replaced" count speak of what the new transcript really holds. A step that cannot be made
  //   again (it does not say what it replaced, or finds nothing) leaves the history.
  // Gives write's result and what was carried.
  const rewriteTranscript = db.transaction((meetingId, write) => {
    const row = meetingRow(meetingId);
    const asSpan = (segment) => ({ ...segment, ...parseSpanData(segment.data) });
    const oldRows = q.segments.all(meetingId).map(asSpan);
    const history = corrections.steps(meetingId, 'transcript');
    const result = write();
    const status = statusOf(parse(q.meeting.get(meetingId).data));
    const rows = q.segments.all(meetingId).map((segment) => ({ ...segment, extra: parse(segment.data) }));
    const byId = new Map(rows.map((segment) => [segment.id, segment]));
    const rewrite = (segment, text, change) => {
      const data = { ...segment.extra, ...change, revision: (segment.extra.revision ?? 1) + 1 };
      const entry = { id: segment.id, track: segment.track, start_ms: segment.start_ms, end_ms: segment.end_ms, before: { text: segment.text, data: segment.data } };
      segment.text = text; segment.extra = data; segment.data = JSON.stringify(data);
      q.setSegment.run(segment.text, segment.data, segment.id);
      entry.after = { text: segment.text, data: segment.data };
      return entry;
    };

    // Rules and terms: the new rows are new segments (no history step, as during a recording).
    const pairs = status.rules.filter((rule) => rule.enabled).map((rule) => [rule.find, rule.replacement])
      .concat(corrections.terms(row.workspace_id || '').filter((term) => term.post_replace).map((term) => [term.wrong, term.correct]));
    if (pairs.length) {
      for (const segment of rows) {
        let text = segment.text;
        for (const [find, replacement] of pairs) text = replaceFresh(text, find, replacement).text;
        if (text !== segment.text && text.length <= LIMITS.segmentChars) {
          segment.text = text;
          q.setSegment.run(text, segment.data, segment.id);
        }
      }
    }

    const highlights = {};
    const { pairs: edits, lost: editsLost } = matchEdits(oldRows, rows);
    for (const [id, old] of edits) {
      const segment = byId.get(id);
      rewrite(segment, old.text, { user_edited: true });
      if (status.highlights[old.id]) highlights[id] = status.highlights[old.id];
    }

    const spansOf = new Map(oldRows.map((segment) => [segment.id, segment]));
    for (const original of q.originals.all(meetingId)) if (!spansOf.has(original.id)) spansOf.set(original.id, original);
    const carried = [];
    let dropped = 0;
    let replaced = 0;
    for (const { step } of history) {
      const spans = carriable(step) ? step.segments.map((entry) => (Number.isFinite(entry.start_ms) ? entry : spansOf.get(entry.id))).filter(Boolean) : [];
      const touched = overlapsAny(spans);
      const next = { find: step && step.find, replacement: step && step.replacement, segments: [], replaced: 0,
        status: { highlights: { ...highlights }, stale_translations: [], summary_stale: Boolean(step && step.status && step.status.summary_stale) } };
      for (const segment of rows) {
        if (!spans.length || edits.has(segment.id) || !touched(segment)) continue;
        const made = replaceFresh(segment.text, step.find, step.replacement);
        if (!made.count || made.text.length > LIMITS.segmentChars) continue;
        next.segments.push(rewrite(segment, made.text, {}));
        next.replaced += made.count;
        highlights[segment.id] = step.replacement;
      }
      if (next.segments.length) { carried.push(next); replaced += next.replaced; } else dropped += 1;
    }
    corrections.clearSteps(meetingId, 'transcript');
    for (const step of carried) corrections.pushStep(meetingId, 'transcript', step, LIMITS.undoSteps);
    status.highlights = highlights;
    status.stale_translations = status.stale_translations.filter((id) => byId.has(id) && byId.get(id).translation != null);
    saveStatus(meetingId, status);
    return { result, carried: { replaced, steps: carried.length, steps_dropped: dropped, edits_kept: edits.size, edits_lost: editsLost } };
  });

  // A replacement step that does not say what it replaced (written by an earlier version) cannot be
  // made again on a new transcript: how many occurrences such steps replaced.
  const carriable = (step) => Boolean(step && typeof step.find === 'string' && step.find
    && typeof step.replacement === 'string' && Array.isArray(step.segments));
  function uncarried(meetingId) {
    return corrections.steps(meetingId, 'transcript').filter(({ step }) => !carriable(step))
      .reduce((sum, { step }) => sum + (step && Number.isInteger(step.replaced) ? step.replaced : 1), 0);
  }

  function parseSpanData(data) {
    const extra = parse(data);
    return { user_edited: Boolean(extra.user_edited) || extra.version === 'user' };
  }

  ctx.services.corrections = {
    rewriteTranscript,
    uncarried,
    newSegmentText,
    translated,
    summaryWritten,
    terms: (workspaceId) => corrections.terms(workspaceId),
    hotwords: (workspaceId) => corrections.terms(workspaceId).filter((term) => term.hotword).map((term) => term.correct),
    record,
    LIMITS,
  };
  // Recognition hotwords of a workspace (the glossary adds its confirmed names to these).
  ctx.services.glossary = ctx.services.glossary || {};
  ctx.services.glossary.hotwords = (workspaceId) => ctx.services.corrections.hotwords(workspaceId || '');
}

module.exports = { register, LIMITS };
