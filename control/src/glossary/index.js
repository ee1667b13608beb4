'use strict';
// The glossary: words the language model did not recognise in a meeting's transcript (mentions),
// the user's answers, the library of confirmed terms by scope, the sentence and audio a term came
// from, and a review of the summary through the configured provider once a term is confirmed.
// Saved transcripts and quotes are never rewritten here.
const fs = require('node:fs');
const { randomUUID } = require('node:crypto');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { bindRecords } = require('../recording/records');
const { readClip, wavBytes } = require('../speakers/audio');

const SETTINGS_KEY = 'glossary.settings';
const DEFAULT_SETTINGS = { enabled: true, sensitivity: 'balanced' };
const SENSITIVITY = ['low', 'balanced', 'high'];
const TERM_MAX = 80;
const MEANING_MAX = 1000;
const REASON_MAX = 300;
const CHUNK_CHARS = 6000;
const MAX_MENTIONS_PER_CHUNK = 20;
const CLIP_MAX_MS = 60000;

function parse(text) { try { return JSON.parse(text) || {}; } catch (_) { return {}; } }

function trimmed(body, key, max, { allowEmpty = false, optional = false } = {}) {
  const value = payloads.string(body, key, { max: max * 4, optional, fallback: '' });
  const out = value.trim();
  if (!allowEmpty && !out) payloads.fail(key, 'must not be empty');
  if (out.length > max) payloads.fail(key, `at most ${max} characters`);
  return out;
}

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

const SENSITIVITY_HINT = {
  low: 'Report only words that are almost certainly misrecognised.',
  balanced: 'Report words that are probably misrecognised names, product words or jargon.',
  high: 'Report every word that might be a misrecognised name, product word or piece of jargon.',
};

function register(ctx) {
  const { registry, store, host, log } = ctx;
  const db = store.db;
  const records = bindRecords(db);
  const glossary = store.glossary;
  const scanning = new Map();
  const q = {
    meeting: db.prepare('SELECT id, title, workspace_id, summary, data, deleted_at FROM meetings WHERE id = ?'),
    segments: db.prepare('SELECT id, track, start_ms, end_ms, text FROM segments WHERE meeting_id = ? ORDER BY start_ms, seq'),
    setSummary: db.prepare('UPDATE meetings SET summary = ?, data = ?, updated_at = ? WHERE id = ?'),
    workspace: db.prepare('SELECT id FROM workspaces WHERE id = ? AND deleted_at IS NULL'),
  };

  const settings = () => ({ ...DEFAULT_SETTINGS, ...(store.settings.get(SETTINGS_KEY, {}) || {}) });
  const updated = () => host.emit('glossary.updated', {}, 'main');

  function meeting(id) {
    const row = q.meeting.get(id);
    if (!row || row.deleted_at !== null) throw new ControlError('error.meeting_not_found', `no meeting ${id}`);
    return { ...row, extra: parse(row.data) };
  }

  // The summary record the detail shows: the one post-meeting processing stored, else the one an
  // older store kept in the meeting's data.
  const storedSummary = (row) => {
    const record = store.processing && row && row.id ? store.processing.summary(row.id) : null;
    if (record && typeof record.markdown === 'string') return record;
    return row.extra.summary_record && typeof row.extra.summary_record === 'object' ? row.extra.summary_record : null;
  };
  const summaryOf = (row) => {
    const record = storedSummary(row);
    return record && typeof record.markdown === 'string' ? record.markdown : (row.summary || '');
  };
  const summaryTime = (row) => {
    const record = storedSummary(row) || {};
    return Date.parse(record.generated_at || record.updated_at || record.created_at || '') || 0;
  };

  // "" global, "public", or a workspace that exists.
  function scopeOf(body, key = 'workspace_id') {
    const scope = payloads.string(body, key, { optional: true, fallback: '', max: 200 });
    if (scope && scope !== 'public' && !q.workspace.get(scope)) throw new ControlError('error.workspace_not_found', `no workspace ${scope}`);
    return scope;
  }

  function state() {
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
      const m = q.meeting.get(row.meeting_id);
      const extra = parse(m.data);
      if (!summaryOf({ ...m, extra })) continue;
      if (row.updated_at > summaryTime({ ...m, extra })) { seen.add(row.meeting_id); regeneration.push({ id: m.id, title: m.title }); }
    }
    return {
      entries: glossary.entries(),
      mentions,
      regeneration,
      scanning: [...scanning.values()].map((s) => ({ title: s.title, completed: s.completed, total: s.total })),
      settings: settings(),
    };
  }

  registry.handle('glossary.list', async () => state());

  registry.handle('glossary.update', async (payload) => {
    const body = payloads.object(payload);
    const action = payloads.oneOf(body, 'action', ['resolve', 'dismiss', 'save', 'edit', 'delete', 'clear', 'settings']);
    const mentionOf = () => {
      const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
      const original = payloads.string(body, 'original', { max: TERM_MAX * 4, allowEmpty: false });
      if (!glossary.mention(meetingId, original)) throw new ControlError('error.invalid_payload', `original: no mention of ${original} in ${meetingId}`);
      return { meetingId, original };
    };
    if (action === 'resolve') {
      const { meetingId, original } = mentionOf();
      const scope = scopeOf(body);
      const name = trimmed(body, 'name', TERM_MAX);
      const meaning = trimmed(body, 'meaning', MEANING_MAX, { allowEmpty: true, optional: true });
      db.transaction(() => {
        glossary.resolve(meetingId, original, name, meaning, scope);
        glossary.saveEntry(scope, name, meaning, randomUUID());
      })();
    } else if (action === 'dismiss') {
      const { meetingId, original } = mentionOf();
      glossary.dismiss(meetingId, original);
    } else if (action === 'save') {
      const scope = scopeOf(body);
      glossary.saveEntry(scope, trimmed(body, 'name', TERM_MAX), trimmed(body, 'meaning', MEANING_MAX, { allowEmpty: true, optional: true }), randomUUID());
    } else if (action === 'edit') {
      const scope = scopeOf(body);
      const originalName = payloads.string(body, 'original_name', { max: TERM_MAX * 4, allowEmpty: false });
      const done = glossary.renameEntry(scope, originalName, trimmed(body, 'name', TERM_MAX), trimmed(body, 'meaning', MEANING_MAX, { allowEmpty: true, optional: true }));
      if (done === false) throw new ControlError('error.invalid_payload', `original_name: no term ${originalName}`);
      if (done === null) throw new ControlError('error.invalid_payload', 'name: this scope already has that term');
    } else if (action === 'delete') {
      if (!glossary.deleteEntry(scopeOf(body), payloads.string(body, 'name', { max: TERM_MAX * 4, allowEmpty: false }))) {
        throw new ControlError('error.invalid_payload', 'name: no such term');
      }
    } else if (action === 'clear') {
      glossary.clear();
    } else {
      const enabled = payloads.boolean(body, 'enabled');
      const sensitivity = payloads.oneOf(body, 'sensitivity', SENSITIVITY);
      store.settings.set(SETTINGS_KEY, { enabled, sensitivity });
    }
    updated();
    return true;
  });

  function sourceOf(meetingId, original) {
    const row = meeting(meetingId);
    const segment = q.segments.all(meetingId).find((s) => s.text.includes(original));
    if (!segment) return { row, segment: null, file: null };
    const files = { ...(row.extra.audio_files || {}) };
    delete files.mix;
    const file = files[segment.track] || Object.values(files)[0] || null;
    return { row, segment, file: file && fs.existsSync(file) ? file : null };
  }

  const mentionArgs = (payload) => {
    const body = payloads.object(payload);
    return [payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false }), payloads.string(body, 'original', { max: TERM_MAX * 4, allowEmpty: false })];
  };

  registry.handle('glossary.source', async (payload) => {
    const [meetingId, original] = mentionArgs(payload);
    const { segment, file } = sourceOf(meetingId, original);
    if (!segment) return { text: '', start_ms: 0 };
    return { text: segment.text, start_ms: segment.start_ms, ...(file ? { audio_path: file } : {}) };
  });

  registry.handle('glossary.audio', async (payload) => {
    const [meetingId, original] = mentionArgs(payload);
    const { segment, file } = sourceOf(meetingId, original);
    if (!segment) throw new ControlError('error.segment_not_found', 'Subtitle segment not found. Refresh and try again.');
    if (!file) throw new ControlError('error.audio_not_found', 'Audio file not found. Check that the file still exists.');
    let pcm;
    try {
      pcm = readClip(file, segment.start_ms, Math.min(segment.end_ms, segment.start_ms + CLIP_MAX_MS));
    } catch (error) {
      throw new ControlError('error.audio_not_found', `Audio file not readable: ${error.message}`);
    }
    return `data:audio/wav;base64,${wavBytes(pcm).toString('base64')}`;
  });

  function providers() {
    const service = ctx.services.providers;
    if (!service || typeof service.chat !== 'function') throw new ControlError('error.summary.failed', 'No language model provider is available');
    return service;
  }

  // The summary rewritten with a confirmed term. The stored summary is replaced only while it is
  // still the text the review started from.
  registry.handle('glossary.review', async (payload, request) => {
    const body = payloads.object(payload);
    const [meetingId, original] = mentionArgs(payload);
    if (body.consent !== true) throw new ControlError('error.sharing_not_confirmed', 'Confirm transcript sharing before continuing.');
    const mention = glossary.mention(meetingId, original);
    if (!mention || mention.status !== 'resolved') throw new ControlError('error.invalid_payload', `original: ${original} is not a confirmed term`);
    const row = meeting(meetingId);
    const before = summaryOf(row);
    if (!before.trim()) throw new ControlError('error.summary.no_transcript', 'Transcribe this meeting before generating meeting notes.');
    const reply = await providers().chat({
      purpose: 'summary',
      temperature: 0,
      maxTokens: Math.min(8192, Math.ceil(before.length * 1.5) + 256),
      messages: [
        { role: 'system', content: 'You revise meeting minutes written in Markdown. Replace the misrecognised word with the confirmed term wherever it refers to it, adjust the sentences that depend on its meaning, and keep everything else, including the Markdown structure, links, code and timestamps, unchanged. Answer with the revised Markdown only.' },
        { role: 'user', content: `Misrecognised word: ${original}\nConfirmed term: ${mention.name}\nDefinition: ${mention.meaning || '(none)'}\n\nMinutes:\n${before}` },
      ],
    });
    const revised = String((reply && reply.text) || '').replace(/^```(?:markdown)?\n([\s\S]*?)\n```\s*$/, '$1').trim();
    if (!revised) throw new ControlError('error.summary.empty_response', 'Meeting notes failed: the model returned no content. Please try again.');
    db.transaction(() => {
      const now = meeting(meetingId);
      if (summaryOf(now) !== before) return;
      const extra = now.extra;
      const updatedAt = new Date().toISOString();
      if (extra.summary_record && typeof extra.summary_record === 'object') extra.summary_record = { ...extra.summary_record, markdown: revised, updated_at: updatedAt };
      q.setSummary.run(revised, JSON.stringify(extra), Date.now(), meetingId);
      // The processing record is what "meeting.get" shows: it takes the revision. A claim whose
      // line now reads with the confirmed term follows it; one whose line the revision rewrote
      // otherwise no longer stands on a line of the notes. Quotes keep the transcribed words.
      const record = store.processing ? store.processing.summary(meetingId) : null;
      if (record && typeof record.markdown === 'string') {
        const lines = new Set(revised.split('\n').map((line) => line.trim()));
        const withTerm = (text) => String(text ?? '').split(original).join(mention.name);
        const claims = (Array.isArray(record.claims) ? record.claims : []).map((claim) => {
          if (!claim || typeof claim !== 'object') return claim;
          const line = String(claim.line || '');
          if (lines.has(line.trim())) return { ...claim, detached: false };
          if (line && lines.has(withTerm(line).trim())) {
            return { ...claim, line: withTerm(line), text: withTerm(claim.text), prefix: withTerm(claim.prefix), suffix: withTerm(claim.suffix), detached: false };
          }
          return { ...claim, detached: true };
        });
        store.processing.saveSummary(meetingId, { ...record, markdown: revised, claims, updated_at: updatedAt });
      }
    })();
    const saved = records.full(meetingId).summary || { data: { markdown: revised } };
    const summary = summaryOf(meeting(meetingId)) === revised ? saved : { data: { ...(saved.data || {}), markdown: revised } };
    updated();
    return { summary, before };
  });

  // Finds unrecognised words of a meeting with the language model and keeps them as pending
  // mentions (a dismissed or answered one is never asked again).
  async function scan(meetingId, { signal } = {}) {
    const current = settings();
    if (!current.enabled || scanning.has(meetingId)) return null;
    const service = ctx.services.providers;
    if (!service || typeof service.chat !== 'function') return null;
    if (typeof service.configured === 'function' && !(await service.configured('summary'))) return null;
    const row = meeting(meetingId);
    const segments = q.segments.all(meetingId);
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

  // A finished summary starts term detection for its meeting.
  const emit = host.emit.bind(host);
  host.emit = (type, payload, target) => {
    const result = emit(type, payload, target);
    if (type === 'summary.ready' && payload) {
      const id = payload.meeting_id || (payload.meeting && payload.meeting.id);
      if (typeof id === 'string' && id) scan(id).catch((error) => log(`term detection for ${id} failed: ${error.message}`));
    }
    return result;
  };

  const termHotwords = ctx.services.glossary && ctx.services.glossary.hotwords;
  ctx.services.glossary = {
    ...(ctx.services.glossary || {}),
    scan,
    state,
    // Recognition hotwords: the workspace's dictionary terms, then the confirmed glossary names
    // of the global, public and that workspace's scopes.
    hotwords(workspaceId) {
      const scope = workspaceId || 'public';
      const fromTerms = termHotwords ? termHotwords(workspaceId || '') : [];
      const names = glossary.entries().filter((e) => !e.scope || e.scope === scope).map((e) => e.name);
      return [...new Set([...fromTerms, ...names])];
    },
  };
}

module.exports = { register, replyItems, chunks };
