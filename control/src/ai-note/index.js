'use strict';
// The AI note assistant of a live meeting ("ai-note.start/stop/typing/request/dismiss"). It reads
// the meeting's transcript as the recording stores it, asks the configured language model for a
// short note now and then, and sends each proposal as "ai-note.suggestion" with the transcript
// segments it rests on ("ai-note.evidence" when the grounding improves later) and
// "ai-note.analyzing" while a request runs. Assistant failures are logged and never reach
// recording.
//
//   transcript.js  what the assistant reads of the stored transcript
//   session.js     one meeting's assistant: when it analyses, its proposals, their evidence, accepted claims
//   analysis.js    prompts, answers and evidence (loaded with the first meeting that uses it)
//   index.js       the live sessions (one per meeting, owned here) and the channels
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const presets = require('../providers/presets');
const { transcriptReader } = require('./transcript');
const { AssistantSession } = require('./session');

const NOTES_TAIL = 20000;

const meetingIdOf = (body) => payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
const notesOf = (body) => {
  const notes = payloads.string(body, 'notes', { optional: true, fallback: null, max: 5 * 1024 * 1024 });
  return notes === null ? null : notes.slice(-NOTES_TAIL);
};

// What "ai-note.start" asks for: the meeting, the assistant's connection, its level and prompt.
function startOptions(body) {
  const meetingId = meetingIdOf(body);
  const provider = payloads.string(body, 'provider', { max: 64 });
  if (!presets.isKnownProvider(provider)) payloads.fail('provider', 'unknown provider');
  const model = payloads.string(body, 'model', { max: presets.MODEL_MAX_CHARS, allowEmpty: false }).trim();
  const endpoint = payloads.string(body, 'endpoint', { optional: true, fallback: null, max: presets.ENDPOINT_MAX_CHARS });
  const keyReference = payloads.string(body, 'key_reference', { optional: true, fallback: null, max: 128 });
  const proactivity = presets.PROACTIVITY_LEVELS.includes(body.proactivity) ? body.proactivity : 'assist';
  const language = payloads.string(body, 'language', { optional: true, fallback: 'en', max: 16 });
  const prompt = body.prompt && typeof body.prompt === 'object' && !Array.isArray(body.prompt) ? body.prompt : null;
  return {
    meetingId, proactivity, language, prompt,
    connection: { provider, model, endpoint: endpoint ? endpoint.trim() : null, keyReference },
  };
}

function register(ctx) {
  const { registry, store, log } = ctx;
  const transcript = transcriptReader(store.db);
  const sessions = new Map();
  const deps = {
    transcript,
    emit: (type, payload) => ctx.host.emit(type, payload, 'main'),
    chat: (options) => ctx.services.providers.chat(options),
    log,
    pollMs: Number(ctx.env.MURLEX_AI_NOTE_POLL_MS) || 1000,
    // Tests shorten the pause between automatic analyses.
    intervalOverride: ctx.env.MURLEX_AI_NOTE_INTERVAL_MS !== undefined ? Number(ctx.env.MURLEX_AI_NOTE_INTERVAL_MS) : null,
  };
  const ended = (session) => { if (sessions.get(session.meetingId) === session) sessions.delete(session.meetingId); };
  const stop = (session) => { if (session) session.stop(); };

  async function start(payload) {
    const options = startOptions(payloads.object(payload));
    if (!transcript.exists(options.meetingId)) throw new ControlError('error.meeting.not_found', `No meeting ${options.meetingId}`);
    stop(sessions.get(options.meetingId));
    sessions.set(options.meetingId, new AssistantSession(options, deps, ended));
    return { started: true, proactivity: options.proactivity };
  }

  async function end(payload) {
    stop(sessions.get(meetingIdOf(payloads.object(payload))));
    return { stopped: true };
  }

  async function typing(payload) {
    const body = payloads.object(payload);
    const session = sessions.get(meetingIdOf(body));
    const isTyping = payloads.boolean(body, 'typing');
    const notes = notesOf(body);
    if (!session) return { active: false };
    session.typing = isTyping;
    if (!isTyping && notes !== null) session.notes = notes;
    return { active: true };
  }

  async function request(payload) {
    const body = payloads.object(payload);
    const session = sessions.get(meetingIdOf(body));
    const notes = notesOf(body);
    if (!session) return { active: false };
    if (notes !== null) session.notes = notes;
    session.typing = false;
    session.requested = true;
    setImmediate(() => session.tick());
    return { active: true };
  }

  async function dismiss(payload) {
    const body = payloads.object(payload);
    const session = sessions.get(meetingIdOf(body));
    const text = payloads.string(body, 'text', { max: 20000 });
    if (!session) return { active: false };
    session.dismiss(text);
    return { active: true };
  }

  const channels = {
    'ai-note.start': start,
    'ai-note.stop': end,
    'ai-note.typing': typing,
    'ai-note.request': request,
    'ai-note.dismiss': dismiss,
  };
  for (const [channel, handler] of Object.entries(channels)) registry.handle(channel, handler);

  // The claims of accepted suggestions (for the notes save that records them).
  function claimsFor(meetingId, ids) {
    const session = sessions.get(meetingId);
    return session && Array.isArray(ids) ? session.accept(ids) : [];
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
    close() { for (const session of [...sessions.values()]) session.stop(); },
  };
}

module.exports = { register };
