'use strict';
// The pure parts of the note assistant: the model's prompt, reading its answer, and tying each
// suggestion to the transcript segments its timestamps point at.

const TYPES = ['conclusion', 'decision', 'action', 'number', 'date', 'question', 'risk', 'supplement', 'topic'];
const MAX_SUGGESTION_CHARS = 400;
const TRANSCRIPT_CHARS = 6000;
const NOTES_CHARS = 3000;

const DEFAULT_PROMPT = {
  instructions: [
    'You help a user take notes during a live meeting.',
    'From the recent transcript and the meeting state, pick at most three short items worth recording:',
    'conclusions, decisions, action items, key numbers, key dates, open questions, risks, new topics or additions.',
    'Use only what was said explicitly. Write the text in the interface language.',
    'Use the types conclusion, decision, action, number, date, question, risk, supplement, topic.',
    'Give each item\'s evidence as one or two timestamps copied from the transcript\'s brackets.',
    'Do not repeat accepted notes or anything already in the user\'s notes. Return at most one suggestion.',
    'Answer only with {"suggestions": [{"type", "text", "evidence": [timestamps], "importance": "high" or "medium"}]},',
    'an empty list when nothing is worth noting.',
  ].join(' '),
  state_labels: {
    topic: 'Current topic', facts: 'Facts', decisions: 'Confirmed decisions', actions: 'Actions', questions: 'Open questions',
  },
};

// The key under which a note line and a suggestion count as the same text.
function noteLineKey(text) {
  return String(text || '')
    .trim()
    .replace(/^(#{1,6}|[-*+]|\d+\.)\s+/, '')
    .normalize('NFKC')
    .replace(/\s+/g, ' ')
    .replace(/[。.!！]+$/, '')
    .trim();
}

function clock(ms) {
  const total = Math.max(0, Math.floor(ms / 1000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const pad = (n) => String(n).padStart(2, '0');
  return hours ? `${pad(hours)}:${pad(minutes)}:${pad(seconds)}` : `${pad(minutes)}:${pad(seconds)}`;
}

// "12:34", "01:02:03", "[12:34]" -> milliseconds, or null.
function parseClock(value) {
  if (typeof value === 'number' && Number.isFinite(value)) return Math.max(0, Math.round(value * 1000));
  const match = /^\s*\[?\s*(?:(\d{1,3}):)?(\d{1,3}):(\d{2})(?:[.,]\d+)?\s*\]?\s*$/.exec(String(value || ''));
  if (!match) return null;
  const [, h, m, s] = match;
  return ((Number(h || 0) * 60 + Number(m)) * 60 + Number(s)) * 1000;
}

function promptObject(prompt) {
  const value = prompt && typeof prompt === 'object' ? prompt : {};
  const labels = value.state_labels && typeof value.state_labels === 'object' ? value.state_labels : {};
  const label = (name) => (typeof labels[name] === 'string' && labels[name].trim() ? labels[name].trim().slice(0, 80) : DEFAULT_PROMPT.state_labels[name]);
  return {
    instructions: typeof value.instructions === 'string' && value.instructions.trim() ? value.instructions.slice(0, 8000) : DEFAULT_PROMPT.instructions,
    state_labels: Object.fromEntries(Object.keys(DEFAULT_PROMPT.state_labels).map((name) => [name, label(name)])),
  };
}

function transcriptLines(segments) {
  const lines = [];
  let size = 0;
  for (let i = segments.length - 1; i >= 0; i -= 1) {
    const segment = segments[i];
    const text = String(segment.text || '').replace(/\s+/g, ' ').trim();
    if (!text) continue;
    const line = `[${clock(segment.start_ms)}] ${segment.speaker_name || segment.speaker ? `${segment.speaker_name || segment.speaker}: ` : ''}${text}`;
    if (size + line.length > TRANSCRIPT_CHARS && lines.length) break;
    lines.unshift(line);
    size += line.length + 1;
  }
  return lines;
}

// The chat messages of one analysis. The meeting state is what the assistant already knows: the
// accepted notes by kind and the user's own notes.
function buildMessages({ prompt, language, segments, notes, accepted }) {
  const { instructions, state_labels: labels } = promptObject(prompt);
  const byType = (types) => accepted.filter((claim) => types.includes(claim.type)).map((claim) => `- ${claim.text}`);
  const section = (title, lines) => `${title}:\n${lines.length ? lines.join('\n') : '-'}`;
  const topics = accepted.filter((claim) => claim.type === 'topic');
  const state = [
    section(labels.topic, topics.length ? [`- ${topics[topics.length - 1].text}`] : []),
    section(labels.facts, byType(['conclusion', 'number', 'date', 'supplement', 'risk'])),
    section(labels.decisions, byType(['decision'])),
    section(labels.actions, byType(['action'])),
    section(labels.questions, byType(['question'])),
  ].join('\n\n');
  const tail = String(notes || '').slice(-NOTES_CHARS);
  const user = [
    `Interface language: ${language || 'en'}`,
    `Meeting state:\n${state}`,
    `User's notes (latest part):\n${tail.trim() || '-'}`,
    `Recent transcript:\n${transcriptLines(segments).join('\n')}`,
  ].join('\n\n');
  return [{ role: 'system', content: instructions }, { role: 'user', content: user }];
}

// The suggestions of a model answer: the first JSON object in it (a fenced block or bare), its
// "suggestions" list, each with a known type (else "conclusion") and a non-empty text.
function parseAnswer(text) {
  const raw = String(text || '').replace(/<think>[\s\S]*?<\/think>/g, '');
  const start = raw.indexOf('{');
  if (start < 0) return [];
  let value = null;
  for (let end = raw.lastIndexOf('}'); end > start && value === null; end = raw.lastIndexOf('}', end - 1)) {
    try { value = JSON.parse(raw.slice(start, end + 1)); } catch (_) { /* try a shorter span */ }
  }
  const list = value && Array.isArray(value.suggestions) ? value.suggestions : [];
  const out = [];
  for (const item of list) {
    if (!item || typeof item !== 'object' || typeof item.text !== 'string') continue;
    const clean = item.text.replace(/\s+/g, ' ').trim().slice(0, MAX_SUGGESTION_CHARS);
    if (!clean) continue;
    const evidence = (Array.isArray(item.evidence) ? item.evidence : item.evidence !== undefined ? [item.evidence] : [])
      .filter((value) => typeof value === 'string' || typeof value === 'number').slice(0, 4).map(String);
    out.push({
      type: TYPES.includes(item.type) ? item.type : 'conclusion',
      text: clean,
      evidence,
      importance: item.importance === 'high' ? 'high' : 'medium',
    });
  }
  return out;
}

// The segments a suggestion's timestamps point at (the segment that holds the moment, else the
// one starting closest to it within 2 s), in transcript order, as evidence sources.
function groundEvidence(evidence, segments) {
  const found = new Map();
  let unresolved = 0;
  for (const stamp of evidence) {
    const at = parseClock(stamp);
    if (at === null) continue;
    let segment = segments.find((s) => s.start_ms <= at && at < Math.max(s.end_ms, s.start_ms + 1000));
    if (!segment) {
      let best = null;
      for (const s of segments) {
        const distance = Math.abs(s.start_ms - at);
        if (distance <= 2000 && (!best || distance < best.distance)) best = { s, distance };
      }
      segment = best && best.s;
    }
    if (segment) found.set(segment.id, segment);
    else unresolved += 1;
  }
  const sources = [...found.values()]
    .sort((a, b) => a.start_ms - b.start_ms)
    .map((s) => ({
      segment_id: s.id, current_segment_id: s.id, track: s.track, text: s.text,
      start_ms: s.start_ms, end_ms: s.end_ms, speaker: s.speaker || '', seekable: true,
    }));
  return { sources, unresolved };
}

module.exports = { TYPES, DEFAULT_PROMPT, noteLineKey, clock, parseClock, buildMessages, parseAnswer, groundEvidence, promptObject };
