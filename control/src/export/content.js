'use strict';
// What a meeting can export: its summary notes, the cause analysis drawn from the summary's cause
// claims, the user's own notes, the transcript and the recording mix. Each content becomes either
// Markdown text or transcript rows; formats.js turns those into files. Speakers are named as the
// pages name them, in the export's language.
const { escapeMarkdownHtml } = require('./markdown-text');
const { rowSpeaker, rowSpeakerName, displaySpeakerName, translate } = require('../util/speaker-names');

const CONTENTS = ['notes', 'analysis', 'mynotes', 'transcript', 'audio'];
const FORMATS = {
  notes: ['md', 'pdf', 'docx', 'txt'],
  analysis: ['md', 'pdf', 'docx', 'txt'],
  mynotes: ['md', 'pdf', 'docx', 'txt'],
  transcript: ['srt', 'md', 'txt', 'json', 'docx', 'pdf'],
  audio: ['wav'],
};

function summaryOf(meeting) {
  const data = meeting && meeting.summary && meeting.summary.data;
  return data && typeof data === 'object' ? data : null;
}

function causeClaims(meeting) {
  const summary = summaryOf(meeting);
  const claims = summary && Array.isArray(summary.claims) ? summary.claims : [];
  return claims.filter((claim) => claim && claim.kind === 'cause' && typeof claim.text === 'string');
}

function transcriptSegments(meeting) {
  const rows = Array.isArray(meeting.current_segments) ? meeting.current_segments : meeting.segments;
  return (Array.isArray(rows) ? rows : []).filter((row) => row && typeof row.text === 'string' && row.text.trim());
}

function playbackFiles(meeting) {
  const playback = (meeting.audio && meeting.audio.playback) || {};
  return Object.entries(playback).filter(([, file]) => typeof file === 'string' && file).map(([track, file]) => ({ track, file }));
}

function available(meeting) {
  const summary = summaryOf(meeting);
  return {
    notes: Boolean(summary && typeof summary.markdown === 'string' && summary.markdown.trim()),
    analysis: causeClaims(meeting).length > 0,
    mynotes: typeof meeting.notes === 'string' && meeting.notes.trim() !== '',
    transcript: transcriptSegments(meeting).length > 0,
    audio: playbackFiles(meeting).length > 0,
  };
}

function clock(ms) {
  const total = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const two = (n) => String(n).padStart(2, '0');
  return hours ? `${two(hours)}:${two(minutes)}:${two(seconds)}` : `${two(minutes)}:${two(seconds)}`;
}

const speakerList = (meeting) => (Array.isArray(meeting.speakers) ? meeting.speakers : []);

function transcriptRows(meeting, locale) {
  const speakers = speakerList(meeting);
  return transcriptSegments(meeting).map((row) => ({
    start_ms: Math.max(0, Number(row.start_ms) || 0),
    end_ms: Math.max(0, Number(row.end_ms) || 0),
    speaker: rowSpeakerName(speakers, row, locale),
    speaker_id: rowSpeaker(speakers, row).id,
    text: row.text.trim(),
  }));
}

// A quote's speaker is stored as the transcript had it (an id or a name): named like the rows.
function sourceSpeakerName(meeting, stored, locale) {
  const id = String(stored || '');
  if (!id) return '';
  const speakers = speakerList(meeting);
  const row = transcriptSegments(meeting).find((segment) => String(segment.speaker) === id)
    || [...(Array.isArray(meeting.segments) ? meeting.segments : [])].find((segment) => segment && String(segment.speaker) === id);
  if (row) return rowSpeakerName(speakers, row, locale);
  const known = speakers.find((entry) => entry && String(entry.id) === id && entry.name);
  return displaySpeakerName({ id, name: known ? known.name : id }, locale);
}

function causeText(claim) {
  return claim.text.replace(/^\s*cause\s*[:：]\s*/i, '').trim();
}

// One line of Markdown text: no line breaks, Markdown marks shown as written.
function inline(text) {
  return String(text).replace(/\s+/g, ' ').replace(/([\\`*_[\]<>#|])/g, '\\$1').trim();
}

// Causes grouped by the effect they explain: [{effect, causes: [{text, quotes: [{time, speaker, text}]}]}].
function causeGroups(meeting, locale) {
  const groups = new Map();
  for (const claim of causeClaims(meeting)) {
    const section = (claim.section || '').trim();
    if (!groups.has(section)) groups.set(section, []);
    const quotes = [];
    for (const source of Array.isArray(claim.sources) ? claim.sources : []) {
      if (!source || typeof source.text !== 'string') continue;
      quotes.push({
        time: source.seekable !== false && Number.isFinite(source.start_ms) ? clock(source.start_ms) : '',
        speaker: sourceSpeakerName(meeting, source.speaker, locale),
        text: source.text,
      });
    }
    groups.get(section).push({ text: causeText(claim), quotes });
  }
  return [...groups].map(([effect, causes]) => ({ effect, causes }));
}

// The causes under their effects with the quotes that support each cause, as Markdown.
function causeListMarkdown(groups) {
  const lines = [];
  for (const group of groups) {
    if (group.effect) lines.push(`## ${inline(group.effect)}`, '');
    for (const cause of group.causes) {
      lines.push(`- ${inline(cause.text)}`);
      for (const quote of cause.quotes) {
        const parts = [];
        if (quote.time) parts.push(quote.time);
        if (quote.speaker) parts.push(inline(quote.speaker));
        parts.push(`“${inline(quote.text)}”`);
        lines.push(`  - ${parts.join(' · ')}`);
      }
    }
    lines.push('');
  }
  return lines.join('\n').trimEnd() + '\n';
}

// The Markdown file: the diagram as a Mermaid flowchart (Markdown viewers draw it), then the list.
function analysisMarkdown(meeting, groups) {
  const label = (text) => String(text).replace(/\s+/g, ' ').replace(/"/g, '#quot;').replace(/</g, '#60;').replace(/>/g, '#62;').slice(0, 160);
  const lines = [`# ${inline(meeting.title || '')}`, '', '```mermaid', 'flowchart LR'];
  let cause = 0;
  groups.forEach((group, index) => {
    lines.push(`  e${index + 1}["${label(group.effect || '—')}"]`);
    for (const item of group.causes) {
      cause += 1;
      lines.push(`  c${cause}["${label(item.text)}"] --> e${index + 1}`);
    }
  });
  lines.push('```', '', causeListMarkdown(groups));
  return lines.join('\n').trimEnd() + '\n';
}

// Text written by a model, the user or a phone: its Markdown structure is kept, its raw HTML is
// shown as text.
function titled(meeting, markdown) {
  const body = escapeMarkdownHtml(markdown).trim();
  if (/^#\s/.test(body)) return `${body}\n`;
  return `# ${inline(meeting.title || '')}\n\n${body}\n`;
}

// {kind: 'markdown', markdown, diagram?} | {kind: 'transcript', rows} | {kind: 'audio', files};
// null when the meeting has no such content. The cause analysis carries its diagram (the groups)
// and its list apart, for the writers that draw the diagram themselves.
function contentOf(meeting, content, { locale = 'zh' } = {}) {
  const has = available(meeting);
  if (!has[content]) return null;
  if (content === 'notes') return { kind: 'markdown', markdown: titled(meeting, summaryOf(meeting).markdown) };
  if (content === 'mynotes') return { kind: 'markdown', markdown: titled(meeting, meeting.notes) };
  if (content === 'analysis') {
    const groups = causeGroups(meeting, locale);
    return {
      kind: 'markdown',
      markdown: analysisMarkdown(meeting, groups),
      diagram: { heading: translate('因果图', locale), groups, body: causeListMarkdown(groups) },
    };
  }
  if (content === 'transcript') return { kind: 'transcript', rows: transcriptRows(meeting, locale) };
  return { kind: 'audio', files: playbackFiles(meeting) };
}

module.exports = { CONTENTS, FORMATS, available, contentOf, clock, summaryOf, transcriptRows, inline };
