'use strict';
// One meeting's note assistant: when it analyses, what it proposes, the evidence it grounds each
// proposal on, and the claims of the suggestions the user accepted.
//
// When it analyses: "quiet" only when asked; "assist" and "auto" once enough new speech has come in
// and some time has passed since the last request ("auto" sooner). Never while the user types: the
// next analysis waits for the pause.
const { randomUUID } = require('node:crypto');
// The analysis (prompts, answers, evidence) is loaded when a meeting first uses it.
const analysis = () => require('./analysis');

const LEVELS = {
  quiet: null,
  assist: { minNewChars: 120, minIntervalMs: 30000 },
  auto: { minNewChars: 60, minIntervalMs: 15000 },
};
const MAX_PENDING_EVIDENCE = 20;
// The claim kind an accepted suggestion is kept as (the evidence views group claims by kind).
const CLAIM_KINDS = { decision: 'decision', action: 'action' };

// `options`: {meetingId, proactivity, language, prompt, connection} as the page started it.
// `deps`: the transcript reader (transcript.js), emit(type, payload) to the main window,
// chat(options) of the providers, log, pollMs and intervalOverride (tests shorten the pause).
// `onStop` is told once when the session ends.
class AssistantSession {
  constructor(options, { transcript, emit, chat, log, pollMs, intervalOverride }, onStop) {
    Object.assign(this, {
      meetingId: options.meetingId, proactivity: options.proactivity, language: options.language, prompt: options.prompt,
      connection: options.connection,
      typing: false, notes: '', requested: false, analyzing: false, stopped: false, abort: null,
      // Speech already there when the assistant starts counts as new: a restart mid-meeting
      // looks at it once the level allows.
      analysedChars: 0, lastAnalysisAt: 0, seenSegments: transcript.totals(options.meetingId).count,
      dismissed: new Set(), proposed: new Set(), suggestions: new Map(), accepted: new Map(), pendingEvidence: new Map(),
    });
    this.deps = { transcript, emit, chat, log, intervalOverride };
    this.onStop = onStop;
    this.timer = setInterval(() => this.tick(), pollMs);
    if (this.timer.unref) this.timer.unref();
  }

  stop() {
    if (this.stopped) return;
    this.stopped = true;
    clearInterval(this.timer);
    if (this.abort) this.abort.abort();
    if (this.analyzing) this.deps.emit('ai-note.analyzing', { meeting_id: this.meetingId, active: false });
    this.onStop(this);
  }

  level() {
    const level = LEVELS[this.proactivity];
    if (!level) return null;
    const override = this.deps.intervalOverride;
    return override === null ? level : { ...level, minIntervalMs: override };
  }

  // Whether enough has happened since the last analysis for an automatic one.
  due(totals) {
    const level = this.level();
    if (!level || this.typing) return false;
    if (totals.chars - this.analysedChars < level.minNewChars) return false;
    return Date.now() - this.lastAnalysisAt >= level.minIntervalMs;
  }

  tick() {
    if (this.stopped) return;
    const { transcript, log } = this.deps;
    let totals;
    try {
      totals = transcript.totals(this.meetingId);
    } catch (error) {
      log(`ai-note: reading the transcript failed: ${error.message}`);
      return;
    }
    if (totals.count !== this.seenSegments) {
      this.seenSegments = totals.count;
      this.regroundPending();
    }
    if (this.analyzing) return;
    if (this.requested || this.due(totals)) {
      this.requested = false;
      this.analyse(totals).catch((error) => log(`ai-note: analysis failed: ${error.message}`));
    }
  }

  // Suggestions whose timestamps pointed past the stored transcript get their sources once the
  // segments are there.
  regroundPending() {
    if (!this.pendingEvidence.size) return;
    const segments = this.deps.transcript.recent(this.meetingId);
    for (const [id, item] of this.pendingEvidence) {
      const { sources, unresolved } = analysis().groundEvidence(item.evidence, segments);
      if (sources.length > item.sources.length) {
        item.sources = sources;
        const suggestion = this.suggestions.get(id);
        if (suggestion) suggestion.sources = sources;
        this.deps.emit('ai-note.evidence', { meeting_id: this.meetingId, id, evidence: item.evidence, sources });
      }
      if (!unresolved) this.pendingEvidence.delete(id);
    }
  }

  known(text) {
    const key = analysis().noteLineKey(text);
    if (!key) return true;
    if (this.dismissed.has(key) || this.proposed.has(key)) return true;
    return String(this.notes || '').split('\n').some((line) => analysis().noteLineKey(line) === key);
  }

  async analyse(totals) {
    const { transcript, emit, chat, log } = this.deps;
    const segments = transcript.recent(this.meetingId);
    if (!segments.length) return;
    this.analyzing = true;
    this.lastAnalysisAt = Date.now();
    this.analysedChars = totals.chars;
    this.abort = new AbortController();
    emit('ai-note.analyzing', { meeting_id: this.meetingId, active: true });
    try {
      const messages = analysis().buildMessages({
        prompt: this.prompt, language: this.language, segments, notes: this.notes,
        accepted: [...this.accepted.values()],
      });
      const answer = await chat({
        purpose: 'ai-assist', connection: this.connection, messages, maxTokens: 512, temperature: 0.2, signal: this.abort.signal,
      });
      if (this.stopped) return;
      for (const item of analysis().parseAnswer(answer.text)) {
        if (this.known(item.text)) continue;
        const { sources, unresolved } = analysis().groundEvidence(item.evidence, segments);
        const id = randomUUID();
        const suggestion = { meeting_id: this.meetingId, id, type: item.type, text: item.text, evidence: item.evidence, sources, source_tracked: true };
        this.proposed.add(analysis().noteLineKey(item.text));
        this.suggestions.set(id, suggestion);
        if (unresolved && this.pendingEvidence.size < MAX_PENDING_EVIDENCE) this.pendingEvidence.set(id, { evidence: item.evidence, sources });
        emit('ai-note.suggestion', suggestion);
        break; // one proposal per analysis
      }
    } catch (error) {
      if (!this.stopped) log(`ai-note: the language model failed: ${error.detail || error.message}`);
    } finally {
      this.analyzing = false;
      this.abort = null;
      if (!this.stopped) emit('ai-note.analyzing', { meeting_id: this.meetingId, active: false });
    }
  }

  dismiss(text) {
    const key = analysis().noteLineKey(text);
    if (key) this.dismissed.add(key);
  }

  // The claims of accepted suggestions, with the sources they had when accepted. Accepted claims
  // are not proposed again.
  accept(ids) {
    const claims = [];
    for (const id of ids) {
      const suggestion = this.suggestions.get(id);
      if (!suggestion) continue;
      const sources = (suggestion.sources || []).map((source) => ({ ...source }));
      const claim = {
        id, type: suggestion.type, kind: CLAIM_KINDS[suggestion.type] || 'conclusion',
        text: suggestion.text, original_text: suggestion.text, edited: false,
        sources, source_chars: sources.reduce((sum, source) => sum + String(source.text || '').length, 0),
      };
      this.accepted.set(id, claim);
      claims.push(claim);
    }
    return claims;
  }
}

module.exports = { AssistantSession };
