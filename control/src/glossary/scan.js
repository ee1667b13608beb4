'use strict';
// Term detection: the language model finds words of a meeting's transcript it does not recognise
// and they are kept as pending mentions (a dismissed or answered one is never asked again). A
// finished summary starts it for its meeting. The scans under way are owned here.
const { TERM_MAX, MEANING_MAX, REASON_MAX } = require('./fields');

const CHUNK_CHARS = 6000;
const MAX_MENTIONS_PER_CHUNK = 20;

// The JSON array in a model's reply (it may wrap it in prose or a code fence).
function replyItems(text) {
  const start = text.indexOf('[');
  const end = text.lastIndexOf(']');
  if (start < 0 || end <= start) return [];
  try {
    const value = JSON.parse(text.slice(start, end + 1));
    return Array.isArray(value) ? value : [];
  } catch (_) {
    return [];
  }
}

function chunks(texts, size = CHUNK_CHARS) {
  const out = [];
  let current = '';
  for (const text of texts) {
    if (current && current.length + text.length + 1 > size) { out.push(current); current = ''; }
    current += (current ? '\n' : '') + text;
  }
  if (current) out.push(current);
  return out;
}

// What the model is asked to report, by the sensitivity setting.
const SENSITIVITY_HINT = {
  low: 'Report only words that are almost certainly misrecognised.',
  balanced: 'Report words that are probably misrecognised names, product words or jargon.',
  high: 'Report every word that might be a misrecognised name, product word or piece of jargon.',
};

// glossary: the store's glossary tables; meetings: meetings.js; settings: settings.js;
// providers: () => the providers service; host: for "glossary.failed"; log: standard error;
// updated: tells the pages the glossary changed.
function createScanner({ glossary, meetings, settings, providers, host, log, updated }) {
  const scanning = new Map();

  async function scan(meetingId, { signal } = {}) {
    const current = settings.read();
    if (!current.enabled || scanning.has(meetingId)) return null;
    const service = providers();
    if (!service || typeof service.chat !== 'function') return null;
    if (typeof service.configured === 'function' && !(await service.configured('summary'))) return null;
    const row = meetings.meeting(meetingId);
    const segments = meetings.segments(meetingId);
    const transcript = segments.map((s) => s.text).join('\n');
    const parts = chunks(segments.map((s) => s.text));
    if (parts.length === 0) return [];
    const known = glossary.entries().filter((e) => !e.scope || e.scope === (row.workspace_id || 'public')).map((e) => e.name);
    const status = { title: row.title, completed: 0, total: parts.length };
    scanning.set(meetingId, status);
    updated();
    const found = [];
    try {
      for (const part of parts) {
        const reply = await service.chat({
          purpose: 'summary',
          temperature: 0,
          maxTokens: 1024,
          signal,
          messages: [
            { role: 'system', content: `You check speech-recognition transcripts for words that were probably misheard: names of people, products and companies, and jargon. ${SENSITIVITY_HINT[current.sensitivity] || SENSITIVITY_HINT.balanced} Answer with a JSON array only, each item {"original": the text exactly as it appears in the transcript, "suggestion": the likely intended term or "", "meaning": a one-sentence definition or "", "reason": why it looks wrong}. Answer [] when nothing looks wrong.${known.length ? ` Already confirmed terms (do not report): ${known.slice(0, 200).join(', ')}.` : ''}` },
            { role: 'user', content: part },
          ],
        });
        let taken = 0;
        for (const item of replyItems(String((reply && reply.text) || ''))) {
          if (taken >= MAX_MENTIONS_PER_CHUNK || !item || typeof item.original !== 'string') continue;
          const original = item.original.trim();
          if (!original || original.length > TERM_MAX || !transcript.includes(original) || known.includes(original)) continue;
          const text = (key, max) => (typeof item[key] === 'string' ? item[key].trim().slice(0, max) : '');
          if (glossary.addMention({ meeting_id: meetingId, original, suggestion: text('suggestion', TERM_MAX), suggestion_meaning: text('meaning', MEANING_MAX), reason: text('reason', REASON_MAX) })) {
            found.push(original);
            taken += 1;
          }
        }
        status.completed += 1;
        updated();
      }
      return found;
    } catch (error) {
      log(`term detection for ${meetingId} failed: ${error.detail || error.message}`);
      host.emit('glossary.failed', { meeting_id: meetingId, message: error.detail || error.message }, 'main');
      return null;
    } finally {
      scanning.delete(meetingId);
      updated();
    }
  }

  // A finished summary ("summary.ready", whoever sends it) starts term detection for its meeting.
  function startOnSummary() {
    const emit = host.emit.bind(host);
    host.emit = (type, payload, target) => {
      const result = emit(type, payload, target);
      if (type === 'summary.ready' && payload) {
        const id = payload.meeting_id || (payload.meeting && payload.meeting.id);
        if (typeof id === 'string' && id) scan(id).catch((error) => log(`term detection for ${id} failed: ${error.message}`));
      }
      return result;
    };
  }

  return {
    scan,
    startOnSummary,
    // The scans under way, as the page shows them.
    scans: () => [...scanning.values()].map((s) => ({ title: s.title, completed: s.completed, total: s.total })),
  };
}

module.exports = { createScanner, replyItems, chunks };
