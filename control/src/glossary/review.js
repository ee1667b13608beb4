'use strict';
// "glossary.review": the summary rewritten with a confirmed term through the configured
// provider. The stored summary is replaced only while it is still the text the review started
// from; quotes keep the transcribed words.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { mentionArgs } = require('./fields');

// glossary: the store's glossary tables; meetings: meetings.js; processing: the store's
// post-meeting records (if any); records: recording/records.js bound to the store;
// providers: () => the providers service; updated: tells the pages the glossary changed.
function createReview({ db, glossary, meetings, processing, records, providers, updated }) {
  function provider() {
    const service = providers();
    if (!service || typeof service.chat !== 'function') throw new ControlError('error.summary.failed', 'No language model provider is available');
    return service;
  }

  // The revision stored, while the summary is still `before`.
  const save = (meetingId, original, mention, before, revised) => db.transaction(() => {
    const now = meetings.meeting(meetingId);
    if (meetings.summaryOf(now) !== before) return;
    const extra = now.extra;
    const updatedAt = new Date().toISOString();
    if (extra.summary_record && typeof extra.summary_record === 'object') extra.summary_record = { ...extra.summary_record, markdown: revised, updated_at: updatedAt };
    meetings.setSummary(meetingId, revised, extra);
    // The processing record is what "meeting.get" shows: it takes the revision. A claim whose
    // line now reads with the confirmed term follows it; one whose line the revision rewrote
    // otherwise no longer stands on a line of the notes. Quotes keep the transcribed words.
    const record = processing ? processing.summary(meetingId) : null;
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
      processing.saveSummary(meetingId, { ...record, markdown: revised, claims, updated_at: updatedAt });
    }
  })();

  return async function review(payload) {
    const body = payloads.object(payload);
    const [meetingId, original] = mentionArgs(payload);
    if (body.consent !== true) throw new ControlError('error.sharing_not_confirmed', 'Confirm transcript sharing before continuing.');
    const mention = glossary.mention(meetingId, original);
    if (!mention || mention.status !== 'resolved') throw new ControlError('error.invalid_payload', `original: ${original} is not a confirmed term`);
    const row = meetings.meeting(meetingId);
    const before = meetings.summaryOf(row);
    if (!before.trim()) throw new ControlError('error.summary.no_transcript', 'Transcribe this meeting before generating meeting notes.');
    const reply = await provider().chat({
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
    save(meetingId, original, mention, before, revised);
    const saved = records.full(meetingId).summary || { data: { markdown: revised } };
    const summary = meetings.summaryOf(meetings.meeting(meetingId)) === revised ? saved : { data: { ...(saved.data || {}), markdown: revised } };
    updated();
    return { summary, before };
  };
}

module.exports = { createReview };
