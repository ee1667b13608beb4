'use strict';
// Translation of one transcript segment by the configured language model. The translation is
// stored only on a row that still holds the text it was made from: a segment edited while its
// translation was in flight keeps no stale translation (the reply then says cancelled). A request
// also sets the meeting's target language. "task.cancel" with "translation.generate" stops every
// request of that meeting.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');

const LANGUAGE_NAMES = {
  zh: 'Simplified Chinese', 'zh-TW': 'Traditional Chinese', en: 'English', es: 'Spanish', ja: 'Japanese', ko: 'Korean',
  fr: 'French', de: 'German', ru: 'Russian', pt: 'Portuguese', it: 'Italian', ar: 'Arabic', vi: 'Vietnamese', th: 'Thai',
};

// `services` gives the providers and corrections at the time of a request; `rows` the meetings
// (meeting-rows.js). Answers the handler of "translation.generate" and cancel(meetingId).
function translator({ store, services, log, rows, emitMain }) {
  const inFlight = new Map(); // meeting id -> Set of AbortController

  function track(meetingId) {
    const controller = new AbortController();
    if (!inFlight.has(meetingId)) inFlight.set(meetingId, new Set());
    inFlight.get(meetingId).add(controller);
    return {
      signal: controller.signal,
      done() {
        const set = inFlight.get(meetingId);
        if (!set) return;
        set.delete(controller);
        if (!set.size) inFlight.delete(meetingId);
      },
    };
  }

  async function generate(payload) {
    const body = payloads.object(payload);
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const segmentId = payloads.string(body, 'segment_id', { max: 300, allowEmpty: false });
    const target = payloads.string(body, 'target_language', { max: 16, allowEmpty: false });
    if (!/^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})?$/.test(target)) payloads.fail('target_language', 'expected a language code');
    if (!payloads.boolean(body, 'consent', { optional: true, fallback: false })) payloads.fail('consent', 'the user has not agreed to send the text to the language model');
    const segment = payloads.object(body.segment, 'segment');
    const text = payloads.string(segment, 'text', { max: 20000 });
    rows.row(meetingId);
    const current = store.processing.segment(meetingId, segmentId);
    if (!current) throw new ControlError('error.segment_not_found', `No segment ${segmentId}`);
    if (current.text !== text) return { meeting_id: meetingId, segment_id: segmentId, cancelled: true };
    store.processing.mergeMeetingData(meetingId, { target_language: target });
    if (!text.trim()) return { meeting_id: meetingId, segment_id: segmentId, translation: '' };

    const layer = services.providers;
    if (!layer || typeof layer.chat !== 'function') {
      throw new ControlError('error.operation_failed', 'No language model is set up for translation');
    }
    const request = track(meetingId);
    let reply;
    try {
      reply = await layer.chat({
        purpose: 'summary',
        messages: [
          { role: 'system', content: `Translate the user's text into ${LANGUAGE_NAMES[target] || target}. Reply with the translation only.` },
          { role: 'user', content: text },
        ],
        maxTokens: 512,
        temperature: 0,
        signal: request.signal,
      });
    } catch (error) {
      if (request.signal.aborted) return { meeting_id: meetingId, segment_id: segmentId, cancelled: true };
      // The language model's failures carry the meeting notes' code; a translation says its own
      // (a refused key keeps its code: its text names the key). The service's words stay as detail.
      if (error instanceof ControlError && error.code !== 'error.summary.failed' && error.code !== 'error.operation_failed') throw error;
      log(`translation of ${segmentId} failed: ${error.detail || error.message}`);
      throw new ControlError('error.translation.failed', error.detail || error.message, error instanceof ControlError ? error.extra : {});
    } finally {
      request.done();
    }
    if (request.signal.aborted) return { meeting_id: meetingId, segment_id: segmentId, cancelled: true };
    const translation = String(reply && reply.text ? reply.text : '').trim();
    // Stored only while the row still says what was translated.
    if (!store.processing.setTranslation(meetingId, segmentId, text, translation)) {
      return { meeting_id: meetingId, segment_id: segmentId, cancelled: true };
    }
    if (services.corrections && services.corrections.translated) services.corrections.translated(meetingId, segmentId);
    emitMain('translation.ready', { meeting_id: meetingId, segment_id: segmentId, translation });
    return { meeting_id: meetingId, segment_id: segmentId, translation };
  }

  return {
    generate,
    cancel(meetingId) {
      const set = inFlight.get(meetingId);
      if (!set) return 0;
      for (const controller of set) controller.abort();
      return set.size;
    },
  };
}

module.exports = { translator };
