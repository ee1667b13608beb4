'use strict';
// How the live meeting ends: asked for (a stop, quitting, the service's close, the phone), its
// capture lost (saved as interrupted), or the disk full (nothing more recorded, the meeting open
// until the user ends it). One try at saving the end runs at a time (lifecycle.js); the saved end
// frees the live slot.
const { DISK_FULL, isDiskFull } = require('../errors');
const { pauseClock } = require('./clock');

// records: the store's meeting records; slot: the live slot (lifecycle.js); reserve: the room set
// aside on the store's disk for saving an end (util/space-reserve.js); transcript: the live
// transcript (its kept-back lines are stored by the end); mixedTrack(meetingId): the mixed track's
// files; services: the domains' offers (the models a meeting recorded without them waits for).
function bindLiveEnd({ records, slot, reserve, transcript, mixedTrack, services, emitMain, log }) {
  // Ends the live meeting, or joins the end that runs: every caller (stop, interruption, quit,
  // shutdown, the phone) shares one try at a time; after a failed try (a full disk) the next call
  // makes another (lifecycle.js). The first try's options (an interruption's marks) hold for every
  // try; a later caller's duration replaces the earlier one. {run, started}: the caller whose call
  // started a try announces its outcome.
  function finishLive(live, options = {}, event = 'end') {
    return live.life.end((first) => {
      if (!live.endOptions) live.endOptions = { ...options };
      else if (options.durationHint) live.endOptions = { ...live.endOptions, durationHint: options.durationHint };
      return saveEnd(live, live.endOptions, first).catch((error) => {
        log(`saving the end of ${live.meetingId} failed: ${error.message}`);
        throw error;
      });
    }, event);
  }

  // One try at ending: the capture and the files are closed on the first (and stay closed), the
  // mixed track and the record are written on every try.
  async function saveEnd(live, { status = 'recorded', data = {}, durationHint = 0 }, first) {
    if (first) {
      for (const listener of live.onFinish || []) {
        try { listener('ended'); } catch (error) { log(`a finish listener of ${live.meetingId} failed: ${error.message}`); }
      }
    }
    let duration = 0;
    try { duration = await live.recording.finish(); } catch (error) { log(`finishing ${live.meetingId} failed: ${error.message}`); }
    const mixed = await mixedTrack(live.meetingId);
    const row = records.row(live.meetingId);
    // The lines a full disk kept back are stored before the meeting is marked ended.
    const ended = () => {
      transcript.storeSegments(live, { throwFull: true });
      records.update(live.meetingId, {
        status, ended_at: Date.now(), duration_ms: duration || durationHint || (row ? row.duration_ms : 0),
        data: { paused: false, ...mixed, ...data },
      });
    };
    try {
      ended();
    } catch (error) {
      // The room set aside is for this: the end is saved with it when it is still held.
      if (!isDiskFull(error) || !reserve.release()) throw error;
      log('gave back the disk space set aside, for saving the meeting');
      ended();
    }
    slot.release(live.life);
    try { transcribeWhenReady(live); } catch (error) { log(`asking for the models of ${live.meetingId} failed: ${error.message}`); }
    const meeting = records.full(live.meetingId);
    for (const listener of live.onFinish || []) {
      try { listener('finished', meeting); } catch (error) { log(`a finish listener of ${live.meetingId} failed: ${error.message}`); }
    }
    return meeting;
  }

  // A meeting recorded while its models downloaded: its transcription is handed to the main page
  // as a refinement waiting for those models (run at once when they arrived meanwhile).
  function transcribeWhenReady(live) {
    if (!live.pendingModels || !live.pendingModels.length) return;
    const data = records.data(live.meetingId) || {};
    const payload = { meeting_id: live.meetingId, language: live.language || 'auto', ...(data.refined_model_id ? { refined_model_id: data.refined_model_id } : {}) };
    const models = services.models;
    const missing = models && typeof models.ensure === 'function' ? models.ensure(live.pendingModels, { task: 'meeting.refine', payload }) : null;
    if (!missing) emitMain('model.required', { models: [], task: 'meeting.refine', payload });
  }

  // The disk filled while recording: the capture ends (the devices are released) and the meeting
  // stays live with what was written until the user ends it; the page hears how much was kept.
  function diskFull(live, error, keptMs) {
    if (!live.life.can('disk-full')) return; // an end runs (or failed): it tells the outcome
    live.life.apply('disk-full');
    log(`the disk is full: the recording of ${live.meetingId} stopped at ${keptMs} ms (${error.message})`);
    if (reserve.release()) log('gave back the disk space set aside, for saving the meeting');
    // Nothing more is recorded: the meeting's clock stands at what was kept.
    pauseClock(live.clock, true);
    live.recording.stopCapture().catch((failure) => log(`stopping the capture failed: ${failure.message}`));
    emitMain('worker.warning', { code: DISK_FULL, message: `No space left for the recording: ${error.message}`, meeting_id: live.meetingId, kept_ms: keptMs });
  }

  // The capture of the live meeting failed: the meeting is saved with what was recorded, and the
  // page hears it once, by "meeting.interrupted" with what happened (a catalogue key).
  function interrupt(live, key) {
    if (!live.life.can('capture-lost')) return; // an end runs (or failed): it tells the outcome
    const { run, started } = finishLive(live, { data: { interrupted: true, interruption: key } }, 'capture-lost');
    run.then((meeting) => { if (started) emitMain('meeting.interrupted', { meeting_id: live.meetingId, meeting, message: key }); })
      .catch((error) => log(`interrupting ${live.meetingId} failed: ${error.message}`));
  }

  // Ends and saves the live meeting for a caller that announces it by "meeting.stopped" (a stop,
  // quitting).
  async function stopLive(live, options = {}) {
    const { run, started } = finishLive(live, options);
    const meeting = await run;
    if (started) emitMain('meeting.stopped', { meeting });
    return meeting;
  }

  return { finishLive, diskFull, interrupt, stopLive };
}

module.exports = { bindLiveEnd };
