'use strict';
// The AI note assistant of a live meeting ("ai-note.start/stop/typing/request/dismiss"). It reads
// the meeting's transcript as the recording stores it, asks the configured language model for a
// short note now and then, and sends each proposal as "ai-note.suggestion" with the transcript
// segments it rests on ("ai-note.evidence" when the grounding improves later) and
// "ai-note.analyzing" while a request runs.
//
// When it analyses: "quiet" only when asked; "assist" and "auto" once enough new speech has come in
// and some time has passed since the last request ("auto" sooner). Never while the user types: the
// next analysis waits for the pause. Assistant failures are logged and never reach recording.
const { randomUUID } = require('node:crypto');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const presets = require('../providers/presets');
// The analysis (prompts, answers, evidence) is loaded when a meeting first uses it.
const analysis = () => require('./analysis');

const LEVELS = {
  quiet: null,
  assist: { minNewChars: 120, minIntervalMs: 30000 },
  auto: { minNewChars: 60, minIntervalMs: 15000 },
};
const NOTES_TAIL = 20000;
// The claim kind an accepted suggestion is kept as (the evidence views group claims by kind).
const CLAIM_KINDS = { decision: 'decision', action: 'action' };
const RECENT_SEGMENTS = 80;
const MAX_PENDING_EVIDENCE = 20;

function register(ctx) {
  const { registry, store, log } = ctx;
  const emit = (type, payload) => ctx.host.emit(type, payload, 'main');
  const pollMs = Number(ctx.env.MURLEX_AI_NOTE_POLL_MS) || 1000;
  // Tests shorten the pause between automatic analyses.
  const intervalOverride = ctx.env.MURLEX_AI_NOTE_INTERVAL_MS !== undefined ? Number(ctx.env.MURLEX_AI_NOTE_INTERVAL_MS) : null;
  const sessions = new Map();

  const statements = {
    totals: store.db.prepare('SELECT COUNT(*) AS count, COALESCE(SUM(LENGTH(text)), 0) AS chars FROM segments WHERE meeting_id = ?'),
    recent: store.db.prepare('SELECT id, track, start_ms, end_ms, speaker, text, data FROM segments WHERE meeting_id = ? ORDER BY start_ms DESC, seq DESC LIMIT ?'),
    meeting: store.db.prepare('SELECT id FROM meetings WHERE id = ?'),
  };

  function recentSegments(meetingId) {
    return statements.recent.all(meetingId, RECENT_SEGMENTS).reverse().map((row) => {
      let data = {};
      try { data = JSON.parse(row.data) || {}; } catch (_) { /* plain row */ }
      return { id: row.id, track: row.track, start_ms: row.start_ms, end_ms: row.end_ms, speaker: row.speaker, speaker_name: data.speaker_name || '', text: row.text };
    });
  }

  const meetingIdOf = (body) => payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
  const notesOf = (body) => {
    const notes = payloads.string(body, 'notes', { optional: true, fallback: null, max: 5 * 1024 * 1024 });
    return notes === null ? null : notes.slice(-NOTES_TAIL);
  };

  // ---- one meeting's assistant ----

  function stopSession(session) {
    if (!session || session.stopped) return;
    session.stopped = true;
    clearInterval(session.timer);
    if (session.abort) session.abort.abort();
    if (session.analyzing) emit('ai-note.analyzing', { meeting_id: session.meetingId, active: false });
    if (sessions.get(session.meetingId) === session) sessions.delete(session.meetingId);
  }

  function levelOf(session) {
    const level = LEVELS[session.proactivity];
    if (!level) return null;
    return intervalOverride === null ? level : { ...level, minIntervalMs: intervalOverride };
  }

  // Whether enough has happened since the last analysis for an automatic one.
  function due(session, totals) {
    const level = levelOf(session);
    if (!level || session.typing) return false;
    if (totals.chars - session.analysedChars < level.minNewChars) return false;
    return Date.now() - session.lastAnalysisAt >= level.minIntervalMs;
  }

  function tick(session) {
    if (session.stopped) return;
    let totals;
    try {
      totals = statements.totals.get(session.meetingId);
    } catch (error) {
      log(`ai-note: reading the transcript failed: ${error.message}`);
      return;
    }
    if (totals.count !== session.seenSegments) {
      session.seenSegments = totals.count;
      regroundPending(session);
    }
    if (session.analyzing) return;
    if (session.requested || due(session, totals)) {
      session.requested = false;
      analyse(session, totals).catch((error) => log(`ai-note: analysis failed: ${error.message}`));
    }
  }

  // Suggestions whose timestamps pointed past the stored transcript get their sources once the
  // segments are there.
  function regroundPending(session) {
    if (!session.pendingEvidence.size) return;
    const segments = recentSegments(session.meetingId);
    for (const [id, item] of session.pendingEvidence) {
      const { sources, unresolved } = analysis().groundEvidence(item.evidence, segments);
      if (sources.length > item.sources.length) {
        item.sources = sources;
        const suggestion = session.suggestions.get(id);
        if (suggestion) suggestion.sources = sources;
        emit('ai-note.evidence', { meeting_id: session.meetingId, id, evidence: item.evidence, sources });
      }
      if (!unresolved) session.pendingEvidence.delete(id);
    }
  }

  function known(session, text) {
    const key = analysis().noteLineKey(text);
    if (!key) return true;
    if (session.dismissed.has(key) || session.proposed.has(key)) return true;
    return String(session.notes || '').split('\n').some((line) => analysis().noteLineKey(line) === key);
  }

  async function analyse(session, totals) {
    const segments = recentSegments(session.meetingId);
    if (!segments.length) return;
    session.analyzing = true;
    session.lastAnalysisAt = Date.now();
    session.analysedChars = totals.chars;
    session.abort = new AbortController();
    emit('ai-note.analyzing', { meeting_id: session.meetingId, active: true });
    try {
      const messages = analysis().buildMessages({
        prompt: session.prompt, language: session.language, segments, notes: session.notes,
        accepted: [...session.accepted.values()],
      });
      const answer = await ctx.services.providers.chat({
        purpose: 'ai-assist', connection: session.connection, messages, maxTokens: 512, temperature: 0.2, signal: session.abort.signal,
      });
      if (session.stopped) return;
      for (const item of analysis().parseAnswer(answer.text)) {
        if (known(session, item.text)) continue;
        const { sources, unresolved } = analysis().groundEvidence(item.evidence, segments);
        const id = randomUUID();
        const suggestion = { meeting_id: session.meetingId, id, type: item.type, text: item.text, evidence: item.evidence, sources, source_tracked: true };
        session.proposed.add(analysis().noteLineKey(item.text));
        session.suggestions.set(id, suggestion);
        if (unresolved && session.pendingEvidence.size < MAX_PENDING_EVIDENCE) session.pendingEvidence.set(id, { evidence: item.evidence, sources });
        emit('ai-note.suggestion', suggestion);
        break; // one proposal per analysis
      }
    } catch (error) {
      if (!session.stopped) log(`ai-note: the language model failed: ${error.detail || error.message}`);
    } finally {
      session.analyzing = false;
      session.abort = null;
      if (!session.stopped) emit('ai-note.analyzing', { meeting_id: session.meetingId, active: false });
    }
  }

  // ---- channels ----

  registry.handle('ai-note.start', async (payload) => {
    const body = payloads.object(payload);
    const meetingId = meetingIdOf(body);
    const provider = payloads.string(body, 'provider', { max: 64 });
    if (!presets.isKnownProvider(provider)) payloads.fail('provider', 'unknown provider');
    const model = payloads.string(body, 'model', { max: presets.MODEL_MAX_CHARS, allowEmpty: false }).trim();
    const endpoint = payloads.string(body, 'endpoint', { optional: true, fallback: null, max: presets.ENDPOINT_MAX_CHARS });
    const keyReference = payloads.string(body, 'key_reference', { optional: true, fallback: null, max: 128 });
    const proactivity = presets.PROACTIVITY_LEVELS.includes(body.proactivity) ? body.proactivity : 'assist';
    const language = payloads.string(body, 'language', { optional: true, fallback: 'en', max: 16 });
    const prompt = body.prompt && typeof body.prompt === 'object' && !Array.isArray(body.prompt) ? body.prompt : null;
    if (!statements.meeting.get(meetingId)) throw new ControlError('error.meeting.not_found', `No meeting ${meetingId}`);

    stopSession(sessions.get(meetingId));
    const totals = statements.totals.get(meetingId);
    const session = {
      meetingId, proactivity, language, prompt,
      connection: { provider, model, endpoint: endpoint ? endpoint.trim() : null, keyReference },
      typing: false, notes: '', requested: false, analyzing: false, stopped: false, abort: null,
      // Speech already there when the assistant starts counts as new: a restart mid-meeting
      // looks at it once the level allows.
      analysedChars: 0, lastAnalysisAt: 0, seenSegments: totals.count,
      dismissed: new Set(), proposed: new Set(), suggestions: new Map(), accepted: new Map(), pendingEvidence: new Map(),
    };
    sessions.set(meetingId, session);
    session.timer = setInterval(() => tick(session), pollMs);
    if (session.timer.unref) session.timer.unref();
    return { started: true, proactivity };
  });

  registry.handle('ai-note.stop', async (payload) => {
    const meetingId = meetingIdOf(payloads.object(payload));
    stopSession(sessions.get(meetingId));
    return { stopped: true };
  });

  registry.handle('ai-note.typing', async (payload) => {
    const body = payloads.object(payload);
    const session = sessions.get(meetingIdOf(body));
    const typing = payloads.boolean(body, 'typing');
    const notes = notesOf(body);
    if (!session) return { active: false };
    session.typing = typing;
    if (!typing && notes !== null) session.notes = notes;
    return { active: true };
  });

  registry.handle('ai-note.request', async (payload) => {
    const body = payloads.object(payload);
    const session = sessions.get(meetingIdOf(body));
    const notes = notesOf(body);
    if (!session) return { active: false };
    if (notes !== null) session.notes = notes;
    session.typing = false;
    session.requested = true;
    setImmediate(() => tick(session));
    return { active: true };
  });

  registry.handle('ai-note.dismiss', async (payload) => {
    const body = payloads.object(payload);
    const session = sessions.get(meetingIdOf(body));
    const text = payloads.string(body, 'text', { max: 20000 });
    if (!session) return { active: false };
    const key = analysis().noteLineKey(text);
    if (key) session.dismissed.add(key);
    return { active: true };
  });

  // The claims of accepted suggestions (for the notes save that records them), with the sources
  // they had when accepted. Accepted claims are not proposed again.
  function claimsFor(meetingId, ids) {
    const session = sessions.get(meetingId);
    if (!session || !Array.isArray(ids)) return [];
    const claims = [];
    for (const id of ids) {
      const suggestion = session.suggestions.get(id);
      if (!suggestion) continue;
      const sources = (suggestion.sources || []).map((source) => ({ ...source }));
      const claim = {
        id, type: suggestion.type, kind: CLAIM_KINDS[suggestion.type] || 'conclusion',
        text: suggestion.text, original_text: suggestion.text, edited: false,
        sources, source_chars: sources.reduce((sum, source) => sum + String(source.text || '').length, 0),
      };
      session.accepted.set(id, claim);
      claims.push(claim);
    }
    return claims;
  }

  ctx.services.aiNote = {
    claimsFor,
    // After a notes save that names accepted suggestions: their claims are kept with the meeting
    // and the saved record carries the meeting's accepted claims.
    notesSaved(meetingId, record, updates) {
      const ids = updates && Array.isArray(updates.accepted_suggestion_ids) ? updates.accepted_suggestion_ids : [];
      if (!ids.length) return;
      const claims = claimsFor(meetingId, ids);
      if (!claims.length) return;
      const stored = store.meetings.addAcceptedClaims(meetingId, claims);
      if (stored && record) record.accepted_claims = stored;
    },
    active: (meetingId) => sessions.has(meetingId),
  };

  return {
    close() { for (const session of [...sessions.values()]) stopSession(session); },
  };
}

module.exports = { register };
