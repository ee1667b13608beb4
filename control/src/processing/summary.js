'use strict';
// Meeting-notes summaries. The transcript is cut into chunks that fit a model's context; from each
// chunk the language model lists the meeting's decisions, action items, causes and conclusions,
// each citing the tagged transcript lines it rests on ([S12]). The tags map back to real segment
// ids, so every claim carries its quotes (id, time, track, speaker, text). The notes are then built
// from those claims under fixed headings, with a short overview written by the model, so each claim
// states exactly one line of the document. Nothing is stored until the whole run has finished.
const payloads = require('../util/payload');
const { ControlError, isDiskFull, diskFullError } = require('../errors');
const { Cancelled } = require('./tasks');
const { quoteOf } = require('./record-extras');

const CHUNK_CHARS = 6000;
const THIN_CHARS = 12;
const DRAFT_INTERVAL_MS = 250;
const KINDS = ['decision', 'action', 'cause', 'conclusion'];
const STAGE = {
  prepare: 'summary.prepare', extracting: 'summary.extracting', assembling: 'summary.assembling',
  verifying: 'summary.verifying', saving: 'summary.saving', complete: 'summary.complete',
};

// Headings of the notes in the summary language (the interface's eight, English otherwise).
const HEADINGS = {
  zh: { overview: '概要', decision: '决策', action: '行动项', cause: '原因分析', conclusion: '结论' },
  en: { overview: 'Overview', decision: 'Decisions', action: 'Action items', cause: 'Cause analysis', conclusion: 'Conclusions' },
  es: { overview: 'Resumen', decision: 'Decisiones', action: 'Tareas', cause: 'Análisis de causas', conclusion: 'Conclusiones' },
  ja: { overview: '概要', decision: '決定事項', action: 'アクション項目', cause: '原因分析', conclusion: '結論' },
  ko: { overview: '개요', decision: '결정 사항', action: '실행 항목', cause: '원인 분석', conclusion: '결론' },
  fr: { overview: 'Aperçu', decision: 'Décisions', action: 'Actions', cause: 'Analyse des causes', conclusion: 'Conclusions' },
  de: { overview: 'Überblick', decision: 'Entscheidungen', action: 'Aufgaben', cause: 'Ursachenanalyse', conclusion: 'Schlussfolgerungen' },
  ru: { overview: 'Обзор', decision: 'Решения', action: 'Задачи', cause: 'Анализ причин', conclusion: 'Выводы' },
};
// What each summary template of the new-meeting form has the notes dwell on ("general" adds
// nothing). Only these texts reach the prompt: a stored name that is not one of them reads as
// "general".
const TEMPLATE_FOCUS = {
  general: '',
  weekly: 'This is a weekly team meeting: bring out the progress since the last meeting, the plans until the next one, blockers and risks, and who owns each task and by when.',
  interview: 'This is an interview: bring out the questions asked, the answers given, the experience, skills and opinions the interviewee showed, and any follow-up agreed.',
  review: 'This is a review: bring out what went well, what went wrong and why, the feedback given, and the improvements agreed with their owners.',
};

function summaryTemplate(data) {
  const name = data && typeof data.summary_template === 'string' ? data.summary_template : '';
  return Object.hasOwn(TEMPLATE_FOCUS, name) ? name : 'general';
}

const LANGUAGE_NAMES = { zh: 'Simplified Chinese', en: 'English', es: 'Spanish', ja: 'Japanese', ko: 'Korean', fr: 'French', de: 'German', ru: 'Russian' };

function clock(ms) {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  const two = (n) => String(n).padStart(2, '0');
  return h ? `${h}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

// Transcript lines tagged S1, S2, ... in chunks of at most `limit` characters (a line longer than
// the limit is a chunk of its own).
function chunkTranscript(segments, limit = CHUNK_CHARS) {
  const chunks = [];
  let current = { lines: [], chars: 0 };
  segments.forEach((segment, index) => {
    const tag = `S${index + 1}`;
    const who = segment.speaker_name || segment.speaker || '';
    const line = `[${tag}] ${clock(segment.start_ms)}${who ? ` ${who}` : ''}: ${String(segment.text).replace(/\s+/g, ' ').trim()}`;
    if (current.lines.length && current.chars + line.length + 1 > limit) {
      chunks.push(current);
      current = { lines: [], chars: 0 };
    }
    current.lines.push(line);
    current.chars += line.length + 1;
  });
  if (current.lines.length) chunks.push(current);
  return chunks.map((chunk) => chunk.lines.join('\n'));
}

function focusOf(template) {
  return TEMPLATE_FOCUS[template] ? `${TEMPLATE_FOCUS[template]} ` : '';
}

function extractionMessages(chunk, part, parts, languageName, template = 'general') {
  return [
    {
      role: 'system',
      content: 'You take meeting minutes. From the transcript excerpt, list what matters: decisions, action items, causes (why something happened) and conclusions. '
        + focusOf(template)
        + 'Write one item per line exactly as: KIND | statement | tags. KIND is decision, action, cause or conclusion; tags are the [S..] tags of the transcript lines that support the statement, comma separated. '
        + 'For a cause, add a fourth field: the effect it explains. '
        + `Write the statements in ${languageName}. Cite only tags that appear in the excerpt. Write nothing else.`,
    },
    { role: 'user', content: `Transcript part ${part} of ${parts}:\n${chunk}` },
  ];
}

function overviewMessages(claims, languageName, template = 'general') {
  const list = claims.map((claim) => `- (${claim.kind}) ${claim.text}`).join('\n');
  return [
    { role: 'system', content: `Write a short overview (two to four sentences) of a meeting from its key points, in ${languageName}. ${focusOf(template)}Plain text, no headings, no lists.` },
    { role: 'user', content: list || '(no key points were found)' },
  ];
}

// Items of an extraction reply: lines "kind | statement | S1, S2 [| effect]"; anything else is
// ignored (small models add chatter). Tags that do not exist in this chunk are dropped.
function parseItems(text, tagsInChunk) {
  const items = [];
  for (const raw of String(text || '').split('\n')) {
    const line = raw.replace(/^\s*[-*\d.)]+\s*/, '').trim();
    const fields = line.split('|').map((field) => field.trim());
    if (fields.length < 3) continue;
    const kind = fields[0].toLowerCase().replace(/[^a-z]/g, '');
    if (!KINDS.includes(kind)) continue;
    const statement = fields[1].replace(/\s+/g, ' ').trim();
    if (!statement || statement.length > 1000) continue;
    const tags = [...new Set((fields[2].match(/S\d+/gi) || []).map((tag) => tag.toUpperCase()))].filter((tag) => tagsInChunk.has(tag));
    const section = kind === 'cause' && fields[3] ? fields[3].replace(/\s+/g, ' ').trim().slice(0, 200) : '';
    items.push({ kind, text: statement, tags, section });
  }
  return items;
}

function sourceOf(segment) {
  const text = String(segment.text || '');
  return {
    segment_id: segment.id,
    track: segment.track,
    text: quoteOf(text),
    start_ms: segment.start_ms,
    end_ms: segment.end_ms,
    speaker: segment.speaker || '',
    seekable: Number.isFinite(segment.start_ms) && segment.start_ms >= 0,
  };
}

const normal = (text) => String(text || '').normalize('NFKC').replace(/\s+/g, ' ').trim().toLowerCase();

// The notes: a title, the overview, then one heading per kind with one bullet line per claim; a
// claim's line is its bullet. Claims with the same statement are merged (their sources joined).
function assemble({ title, overview, items, segmentsByTag, language }) {
  const headings = HEADINGS[language] || HEADINGS.en;
  const merged = new Map();
  for (const item of items) {
    const key = `${item.kind}\u0000${normal(item.text)}\u0000${normal(item.section)}`;
    const entry = merged.get(key) || { ...item, tags: [] };
    for (const tag of item.tags) if (!entry.tags.includes(tag)) entry.tags.push(tag);
    merged.set(key, entry);
  }
  const claims = [];
  const lines = [`# ${title}`, '', `## ${headings.overview}`, '', overview.trim() || '-', ''];
  let number = 0;
  for (const kind of KINDS) {
    const ofKind = [...merged.values()].filter((item) => item.kind === kind);
    if (!ofKind.length) continue;
    lines.push(`## ${headings[kind]}`, '');
    for (const item of ofKind) {
      number += 1;
      const sources = item.tags.map((tag) => segmentsByTag.get(tag)).filter(Boolean).map(sourceOf);
      const sourceChars = sources.reduce((sum, source) => sum + source.text.length, 0);
      const line = `- ${item.text}`;
      lines.push(line);
      claims.push({
        id: `c${number}`,
        kind,
        text: item.text,
        original_text: item.text,
        edited: false,
        detached: false,
        status: !sources.length ? 'missing' : sourceChars < THIN_CHARS ? 'thin' : 'supported',
        section: kind === 'cause' ? (item.section || headings.cause) : headings[kind],
        line,
        prefix: kind === 'cause' ? '- ' : '',
        suffix: '',
        source_chars: sourceChars,
        sources,
      });
    }
    lines.push('');
  }
  return { markdown: lines.join('\n').trim(), claims };
}

// One summary run: extraction chunk by chunk, the overview streamed, the notes assembled and
// stored at the end. `job`: {meetingId, row, segments, language, connection, layer}; `deps`: the
// store, the recording's records, emitMain and services (corrections hear of the new notes).
async function writeNotes(task, { meetingId, row, segments, language, connection, layer }, { store, records, emitMain, services }) {
  const languageName = LANGUAGE_NAMES[language] || language;
  // The template chosen for this meeting in the new-meeting form.
  const template = summaryTemplate(records.data(meetingId));
  const chunks = chunkTranscript(segments);
  const segmentsByTag = new Map(segments.map((segment, index) => [`S${index + 1}`, segment]));
  const total = 100;
  let completed = 0;
  const progress = (extra) => {
    emitMain('summary.progress', { meeting_id: meetingId, total, completed, ...extra });
  };
  emitMain('summary.started', { meeting_id: meetingId, completed: 0, total, stage: STAGE.prepare });

  const chat = async (messages, onDelta) => {
    await task.step();
    const reply = await layer.chat({
      purpose: 'summary', messages, maxTokens: 1024, temperature: 0.2, signal: task.signal, onDelta,
      ...(connection ? { connection } : {}),
    });
    await task.step();
    const text = reply && typeof reply.text === 'string' ? reply.text : '';
    return text;
  };

  const items = [];
  let lineBase = 0;
  for (let part = 0; part < chunks.length; part += 1) {
    const chunk = chunks[part];
    const count = chunk.split('\n').length;
    const tags = new Set();
    for (let i = 1; i <= count; i += 1) tags.add(`S${lineBase + i}`);
    lineBase += count;
    const text = await chat(extractionMessages(chunk, part + 1, chunks.length, languageName, template));
    items.push(...parseItems(text, tags));
    completed = Math.round(((part + 1) / chunks.length) * 70);
    progress({
      stage: STAGE.extracting, parts_done: part + 1, parts_total: chunks.length,
      preview: items.slice(-8).map((item) => item.text),
    });
  }
  if (!items.length) throw new ControlError('error.summary.empty_response', 'Meeting notes failed: the model returned no content. Please try again.');

  // The overview streams: the page shows the notes growing.
  const title = row.title || '';
  let overview = '';
  let lastDraft = 0;
  const draft = () => assemble({ title, overview, items, segmentsByTag, language });
  // Online providers hand over each new piece; the local model also the whole text so far, which
  // is taken as it is (a stop string may have cut the end back).
  overview = await chat(overviewMessages(draft().claims, languageName, template), (delta, whole) => {
    if (typeof whole === 'string') {
      if (whole === overview) return;
      overview = whole;
    } else {
      const piece = typeof delta === 'string' ? delta : (delta && typeof delta.text === 'string' ? delta.text : '');
      if (!piece) return;
      overview += piece;
    }
    const now = Date.now();
    if (now - lastDraft < DRAFT_INTERVAL_MS) return;
    lastDraft = now;
    const partial = draft();
    progress({ stage: STAGE.assembling, parts_done: chunks.length, parts_total: chunks.length, draft_summary: { ...partial, language } });
  });
  completed = 90;
  progress({ stage: STAGE.verifying, parts_done: chunks.length, parts_total: chunks.length });
  const built = draft();
  const record = { ...built, language, generated_at: new Date().toISOString(), transcript_revision: (records.data(meetingId) || {}).transcript_revision ?? null };
  completed = 96;
  progress({ stage: STAGE.saving, parts_done: chunks.length, parts_total: chunks.length });
  await task.step();
  const now = records.row(meetingId);
  if (!now || now.deleted_at) throw new ControlError('error.meeting_not_found', `No meeting ${meetingId}`);
  store.processing.saveSummary(meetingId, record);
  if (services.corrections && services.corrections.summaryWritten) services.corrections.summaryWritten(meetingId);
  const summary = records.full(meetingId).summary.data;
  emitMain('summary.ready', { meeting_id: meetingId, summary, summary_stale: false });
  return { meeting_id: meetingId, summary };
}

// The connection a "summary.generate" names (the one the page resolved from its configuration),
// or null for the stored one. The provider layer uses a stored key only for the address it was
// saved for.
function connectionOf(body) {
  const provider = payloads.string(body, 'provider', { optional: true, max: 64 });
  return provider ? {
    provider,
    endpoint: payloads.string(body, 'endpoint', { optional: true, max: 2000 }) || null,
    model: (payloads.string(body, 'model', { optional: true, max: 256 }) || '').trim(),
    format: payloads.string(body, 'format', { optional: true, max: 32 }) || null,
    keyReference: payloads.string(body, 'key_reference', { optional: true, max: 128 }) || null,
  } : null;
}

// The handler of "summary.generate". `services` gives the providers and models at the time of a
// request; `rows` the meetings (meeting-rows.js); `tasks` the task table.
function summaryGenerator({ store, services, log, records, rows, tasks, emitMain }) {
  const providers = () => {
    const layer = services.providers;
    return layer && typeof layer.chat === 'function' ? layer : null;
  };

  return async function generate(payload) {
    const body = payloads.object(payload);
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const language = payloads.string(body, 'language', { optional: true, fallback: 'zh', max: 16 }) || 'zh';
    const consent = payloads.boolean(body, 'consent', { optional: true, fallback: false });
    const connection = connectionOf(body);
    const row = rows.row(meetingId);
    if (rows.isLive(row)) throw new ControlError('error.summary.live_meeting', 'Live meeting in progress. Finish it before generating the meeting notes.');
    if (!consent) payloads.fail('consent', 'the user has not agreed to send the transcript to the language model');
    const layer = providers();
    if (!layer) return { configuration_required: true };
    if (connection) {
      const known = !layer.presets || Object.hasOwn(layer.presets, connection.provider);
      if (!known || !connection.model) return { configuration_required: true };
      // A local model that is not installed: the page queues the summary behind its download.
      if (connection.provider === 'built-in' && services.models && typeof services.models.ensure === 'function') {
        const required = services.models.ensure([connection.model], { task: 'summary.generate', payload: { meeting_id: meetingId, language } });
        if (required) return required;
      }
    } else if (typeof layer.configured === 'function' && !(await layer.configured('summary'))) {
      return { configuration_required: true };
    }
    const segments = records.segments(meetingId).filter((segment) => String(segment.text || '').trim());
    if (!segments.length) throw new ControlError('error.summary.no_transcript', 'Transcribe this meeting before generating meeting notes.');
    if (tasks.any('summary.generate')) throw new ControlError('error.tasks.running', 'A meeting summary is already being generated. Please wait.');

    const job = { meetingId, row, segments, language, connection, layer };
    const started = tasks.start('summary.generate', meetingId, (task) => writeNotes(task, job, { store, records, emitMain, services }));
    if (!started) throw new ControlError('error.tasks.running', 'A meeting summary is already being generated. Please wait.');
    try {
      return await started.done;
    } catch (error) {
      if (error instanceof Cancelled || started.task.cancelled) return { meeting_id: meetingId, cancelled: true };
      if (error instanceof ControlError && error.extra && error.extra.reason === 'not_configured') return { configuration_required: true };
      if (error instanceof ControlError) throw error;
      if (isDiskFull(error)) throw diskFullError(error);
      log(`summary of ${meetingId} failed: ${error.stack || error.message}`);
      throw new ControlError('error.summary.failed', error.message || 'Summary generation failed');
    } finally {
      emitMain('summary.finished', { meeting_id: meetingId });
    }
  };
}

module.exports = { summaryGenerator, chunkTranscript, parseItems, assemble, clock, summaryTemplate, CHUNK_CHARS };
