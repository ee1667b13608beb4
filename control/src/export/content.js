'use strict';
// What a meeting can export: its summary notes, the cause analysis drawn from the summary's cause
// claims, the user's own notes, the transcript and the recording mix. Each content becomes either
// Markdown text or transcript rows; formats.js turns those into files.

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

function speakerName(meeting, row) {
  if (row.speaker_name) return row.speaker_name;
  const speakers = Array.isArray(meeting.speakers) ? meeting.speakers : [];
  const known = speakers.find((speaker) => speaker && speaker.id === row.speaker && speaker.name);
  return known ? known.name : (row.speaker || '');
}

function transcriptRows(meeting) {
  return transcriptSegments(meeting).map((row) => ({
    start_ms: Math.max(0, Number(row.start_ms) || 0),
    end_ms: Math.max(0, Number(row.end_ms) || 0),
    speaker: speakerName(meeting, row),
    text: row.text.trim(),
  }));
}

function causeText(claim) {
  return claim.text.replace(/^\s*cause\s*[:：]\s*/i, '').trim();
}

// One line of Markdown text: no line breaks, Markdown marks shown as written.
function inline(text) {
  return String(text).replace(/\s+/g, ' ').replace(/([\\`*_[\]<>#|])/g, '\\$1').trim();
}

// Causes grouped by the effect they explain, as a diagram (Mermaid flowchart), then as a list with
// the quotes that support each cause.
function analysisMarkdown(meeting) {
  const groups = new Map();
  for (const claim of causeClaims(meeting)) {
    const section = (claim.section || '').trim();
    if (!groups.has(section)) groups.set(section, []);
    groups.get(section).push(claim);
  }
  const label = (text) => String(text).replace(/\s+/g, ' ').replace(/"/g, '#quot;').slice(0, 160);
  const lines = [`# ${inline(meeting.title || '')}`, '', '```mermaid', 'flowchart LR'];
  let effect = 0;
  let cause = 0;
  for (const [section, claims] of groups) {
    effect += 1;
    lines.push(`  e${effect}["${label(section || '—')}"]`);
    for (const claim of claims) {
      cause += 1;
      lines.push(`  c${cause}["${label(causeText(claim))}"] --> e${effect}`);
    }
  }
  lines.push('```', '');
  for (const [section, claims] of groups) {
    if (section) lines.push(`## ${inline(section)}`, '');
    for (const claim of claims) {
      lines.push(`- ${inline(causeText(claim))}`);
      for (const source of Array.isArray(claim.sources) ? claim.sources : []) {
        if (!source || typeof source.text !== 'string') continue;
        const parts = [];
        if (source.seekable !== false && Number.isFinite(source.start_ms)) parts.push(clock(source.start_ms));
        if (source.speaker) parts.push(inline(source.speaker));
        parts.push(`“${inline(source.text)}”`);
        lines.push(`  - ${parts.join(' · ')}`);
      }
    }
    lines.push('');
  }
  return lines.join('\n').trimEnd() + '\n';
}

function titled(meeting, markdown) {
  const body = String(markdown).replace(/\r\n?/g, '\n').trim();
  if (/^#\s/.test(body)) return `${body}\n`;
  return `# ${inline(meeting.title || '')}\n\n${body}\n`;
}

// {kind: 'markdown', markdown} | {kind: 'transcript', rows} | {kind: 'audio', files}; null when the
// meeting has no such content.
function contentOf(meeting, content) {
  const has = available(meeting);
  if (!has[content]) return null;
  if (content === 'notes') return { kind: 'markdown', markdown: titled(meeting, summaryOf(meeting).markdown) };
  if (content === 'mynotes') return { kind: 'markdown', markdown: titled(meeting, meeting.notes) };
  if (content === 'analysis') return { kind: 'markdown', markdown: analysisMarkdown(meeting) };
  if (content === 'transcript') return { kind: 'transcript', rows: transcriptRows(meeting) };
  return { kind: 'audio', files: playbackFiles(meeting) };
}

module.exports = { CONTENTS, FORMATS, available, contentOf, clock, summaryOf, transcriptRows, inline };
