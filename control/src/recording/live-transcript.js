'use strict';
// The live meeting's transcript: the pipeline per track (voice detection and recognition,
// session.js / pipeline.js), the lines it recognises stored in order ("transcript.final" and
// "transcript.settled"), its drafts ("transcript.draft"), and the lines a full disk kept back.
const { isDiskFull } = require('../errors');

function segmentEvent(meetingId, segment, revision) {
  return {
    meeting_id: meetingId,
    segment_id: segment.id,
    id: segment.id,
    revision,
    text: segment.text,
    start_ms: segment.start_ms,
    end_ms: segment.end_ms,
    track: segment.track,
    speaker: segment.speaker || '',
    speaker_name: '',
    version: 'live',
    user_edited: false,
  };
}

// records: the store's meeting records; services: the domains' offers (the corrections rewrite new
// lines); settingsFor(language, maxSpeechSeconds): the live settings; speech: {program, env} of the
// engine the pipelines run.
function bindLiveTranscript({ records, services, emitMain, log, settingsFor, speech }) {
  function pipelineHandlers(live) {
    return (track) => ({
      onFinal: (recognised) => {
        // The meeting's correction rules and its workspace's terms rewrite new segments.
        const corrections = services.corrections;
        const segment = corrections ? { ...recognised, text: corrections.newSegmentText(live.meetingId, recognised.text) } : recognised;
        const line = { ...segment, speaker: '', revision: 1 };
        live.unsaved.push(line);
        // A line the full disk refused is kept and shown: the end that saves stores it.
        if (storeSegments(live).includes(line)) return;
        const event = { ...segmentEvent(live.meetingId, segment, 1), word_timestamps: segment.word_timestamps };
        emitMain('transcript.final', event);
        emitMain('transcript.settled', event);
      },
      onDraft: (draft) => emitMain('transcript.draft', segmentEvent(live.meetingId, { ...draft, track }, 0)),
      onWarning: (message) => emitMain('worker.warning', { code: 'asr_unavailable', message, meeting_id: live.meetingId }),
    });
  }

  // Stores the live lines waiting in `live.unsaved`, oldest first. A full disk leaves them (and
  // every later one, so they keep their order) waiting for the next try; `throwFull` makes that an
  // error (an end cannot be saved without them). A line the store refuses for another reason is
  // logged and dropped: the dropped lines are returned.
  function storeSegments(live, { throwFull = false } = {}) {
    const dropped = [];
    while (live.unsaved.length) {
      const segment = live.unsaved[0];
      try {
        records.addSegment(live.meetingId, segment);
      } catch (error) {
        log(`storing a segment of ${live.meetingId} failed: ${error.message}`);
        if (isDiskFull(error)) {
          if (throwFull) throw error;
          return dropped;
        }
        dropped.push(segment);
      }
      live.unsaved.shift();
    }
    return dropped;
  }

  // The pipelines of the live meeting's tracks, with its recognizer (live.recognizer).
  async function startPipelines(live) {
    const { vad, chunkSeconds, quiet } = await settingsFor(live.language, live.recognizer.maxSpeechSeconds);
    live.recording.startPipelines({
      program: speech.program, env: speech.env, log,
      vadPath: live.vadPath,
      vadSettings: vad,
      chunkSeconds,
      quiet,
      recognizer: live.recognizer,
      handlers: pipelineHandlers(live),
    });
  }

  return { storeSegments, startPipelines };
}

module.exports = { bindLiveTranscript };
