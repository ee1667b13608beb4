'use strict';
// The live meeting's requests: its start from the page's form (the computer's capture, or a phone's
// stream through phone-input.js), pause, a change of language or model while it records, its record
// ("meeting.get") and its stop. What each request may do is the meeting's state's to say
// (lifecycle.js); the end itself is live-end.js's.
const { randomUUID } = require('node:crypto');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { MicrophoneGain } = require('./gain');
const { NO_MEETING } = require('./lifecycle');
const { idleClock, startClock, pauseClock, clockElapsedMs } = require('./clock');
const { optionalText, meetingSettings } = require('./meeting-form');
const { NO_INPUT } = require('./capture-sessions');

const TRACKS = ['mic', 'system'];

// records: the store's meeting records; slot: the live slot (lifecycle.js); reserve: the room set
// aside for saving an end; recognition: models and recognizers (recognition.js); transcript: the
// live transcript (live-transcript.js); ends: how the meeting ends (live-end.js); services: the
// domains' offers (the storage domain makes the meeting's folder); settingsFor(language,
// maxSpeechSeconds): the live settings.
function bindLiveMeeting({ records, slot, reserve, recognition, transcript, ends, services, settingsFor, emitMain, log }) {
  function meetingRecord(id) {
    const record = records.full(id);
    if (!record) throw new ControlError('error.meeting_not_found', `No meeting ${id}`);
    return record;
  }

  // The record of a live meeting with the recording time it holds now.
  function liveRecord(live) {
    return { ...records.full(live.meetingId), elapsed_ms: clockElapsedMs(live.clock) };
  }

  function liveMeeting(body) {
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const live = slot.current();
    if (!live || live.meetingId !== meetingId) return { meetingId, live: null };
    return { meetingId, live };
  }

  // A new live meeting from the page's form: the computer's capture (meeting.start) or a phone
  // streaming its microphone (ctx.services.recording.startPhone). Answers {meeting, live} or
  // {required} when recognition needs models first.
  // levelMicrophone: the computer's microphone goes through the loudness control of the advanced
  // settings; a phone levels its own microphone, and its stream is kept as it was sent.
  async function startLive(body, { audioTracks, capture = null, data: extraData = {}, levelMicrophone = true }) {
    const title = payloads.string(body, 'title', { optional: true, fallback: '', max: 500 }).trim();
    const language = payloads.string(body, 'language', { optional: true, fallback: 'auto', max: 32 }) || 'auto';
    const settings = meetingSettings(body);
    const workspaceId = optionalText(body, 'workspace_id');
    const meetingDate = optionalText(body, 'meeting_date', 32);
    // Refused (start_busy) while another meeting starts or is held, a failed end's included.
    const life = slot.claim();
    try {
      // A recordings folder whose drive is not connected refuses the meeting before anything starts.
      services.storage.requireRecordingsFolder();
      let models = await recognition.resolveModels(language, settings.refined_model_id);
      // The page may ask to record at once while the models download: the audio is captured now
      // and transcribed once they are installed (no live captions meanwhile).
      const later = body.transcribe_later === true;
      if (models.required && !later) return { required: models.required };
      const pending = models.required ? models.required.model_required : [];
      if (pending.length) models = { model: null, vadPath: null };
      const modelId = models.model ? models.model.id : (settings.refined_model_id || pending[0]);
      reserve.ensure();
      const id = randomUUID();
      const { gain } = await settingsFor(language);
      const folder = services.storage.makeMeetingFolder(id);
      // The recorder loads with the first meeting, not with the service.
      const { Recording } = require('./session');
      const recording = new Recording({ meetingId: id, folder, tracks: audioTracks, log, micGain: levelMicrophone ? new MicrophoneGain(gain) : null });
      if (capture) recording.capture = capture;
      const now = Date.now();
      records.create({
        id, title, created_at: now, started_at: now, status: 'recording', source: 'record', language,
        workspace_id: workspaceId, folder, updated_at: now,
        data: {
          ...settings, ...(meetingDate ? { meeting_date: meetingDate } : {}), ...extraData,
          refined_model_id: modelId, transcript_model_id: models.model ? modelId : null,
          audio_tracks: audioTracks, audio_files: recording.files, paused: false,
          ...(pending.length ? { models_pending: pending } : {}),
        },
      });
      // A phone's stream runs from now on; a computer's capture starts with "native-audio.start".
      const clock = capture ? startClock() : idleClock();
      // unsaved: recognised lines the store could not take yet (a full disk).
      const live = { meetingId: id, life, recording, model: models.model, vadPath: models.vadPath, language, onFinish: [], pendingModels: pending, clock, unsaved: [], endOptions: null };
      slot.started(life, live);
      recording.onWriteFailure = (error, keptMs) => ends.diskFull(live, error, keptMs);
      // The warning for a model that will not load goes out before the reply, as the page expects.
      live.workspaceId = workspaceId;
      live.recognizer = models.model ? await recognition.loadRecognizer(models.model, id, workspaceId) : null;
      if (live.recognizer) await transcript.startPipelines(live);
      const meeting = { ...liveRecord(live), ...(pending.length ? { models_pending: pending } : {}) };
      emitMain('meeting.started', { meeting });
      return { meeting, live };
    } finally {
      // Answered {required}, or failed before the meeting was made: nothing is held.
      if (life.is('starting')) slot.startFailed(life);
    }
  }

  async function start(payload) {
    const body = payloads.object(payload);
    const tracks = payloads.array(body, 'audio_tracks', { optional: true, fallback: ['mic'], max: 8 });
    if (!tracks.every((track) => TRACKS.includes(track))) throw new ControlError('error.invalid_payload', 'audio_tracks: expected "mic" and/or "system"');
    const audioTracks = TRACKS.filter((track) => tracks.includes(track));
    if (audioTracks.length === 0) throw new ControlError('error.audio.no_input', NO_INPUT);
    const started = await startLive(body, { audioTracks });
    return started.required || started.meeting;
  }

  async function pause(payload) {
    const body = payloads.object(payload);
    const paused = payloads.boolean(body, 'paused');
    const { live } = liveMeeting(body);
    if (!live) throw new ControlError('error.recording.not_live', NO_MEETING);
    return pauseLive(live, paused);
  }

  // Refused (a worded not_live) unless the meeting records or is paused.
  function pauseLive(live, paused) {
    live.life.apply(paused ? 'pause' : 'resume');
    pauseClock(live.clock, paused);
    // A paused meeting stays "recording" (the library labels it from the live view's state).
    records.update(live.meetingId, { data: { paused } });
    live.recording.sync();
    if (paused) live.recording.endStreams().catch((error) => log(`ending the speech before the pause failed: ${error.message}`));
    return liveRecord(live);
  }

  async function reconfigure(payload) {
    const body = payloads.object(payload);
    const { meetingId, live } = liveMeeting(body);
    if (!live) throw new ControlError('error.recording.not_live', NO_MEETING);
    live.life.apply('reconfigure');
    const data = records.data(meetingId) || {};
    const language = Object.hasOwn(body, 'language') ? (payloads.string(body, 'language', { max: 32 }) || 'auto') : live.language;
    const target = Object.hasOwn(body, 'target_language') ? optionalText(body, 'target_language', 32) : (data.target_language ?? null);
    const wanted = Object.hasOwn(body, 'refined_model_id') ? optionalText(body, 'refined_model_id') : (data.refined_model_id ?? null);
    if (language !== live.language || wanted !== live.model.id) {
      const models = await recognition.resolveModels(language, wanted, { strict: wanted !== live.model.id });
      if (models.required) return models.required;
      const recognizer = await recognition.recognizerFor(models.model, live.workspaceId);
      try {
        await recognizer.load();
      } catch (error) {
        throw new ControlError('error.recording.model_load_failed', error.message);
      }
      live.model = models.model;
      live.language = language;
      live.recognizer = recognizer;
      let running = false;
      for (const { pipeline } of live.recording.tracks.values()) if (pipeline) { pipeline.recognizer = recognizer; running = true; }
      if (!running && !live.recording.audioClosed) await transcript.startPipelines(live);
    }
    records.update(meetingId, { language, data: { target_language: target, refined_model_id: live.model.id, transcript_model_id: live.model.id } });
    const meeting = records.full(meetingId);
    emitMain('meeting.reconfigured', { meeting });
    return meeting;
  }

  async function get(payload) {
    const body = payloads.object(payload);
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const live = slot.current();
    if (live && live.meetingId === meetingId && live.life.open) return liveRecord(live);
    return meetingRecord(meetingId);
  }

  async function stop(payload) {
    const body = payloads.object(payload);
    const durationHint = payloads.number(body, 'duration_ms', { optional: true, fallback: 0, min: 0 });
    const { meetingId, live } = liveMeeting(body);
    if (!live) return meetingRecord(meetingId); // already stopped (or interrupted): the saved record
    // After an end that could not be saved (a full disk) this is another try.
    return ends.stopLive(live, { durationHint: Math.round(durationHint) });
  }

  return { start, pause, reconfigure, get, stop, startLive, pauseLive };
}

module.exports = { bindLiveMeeting };
