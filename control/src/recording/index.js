'use strict';
// Live recording: the capture sessions of the audio agent ("native-audio.*"), the meeting's life
// from start to stop ("meeting.start/pause/reconfigure/stop/get"), the WAV per track and the live
// transcript events, and the recovery of a recording that a killed service left unfinished.
const fs = require('node:fs');
const path = require('node:path');
const { randomUUID } = require('node:crypto');
const payloads = require('../util/payload');
const { ControlError, DISK_FULL, isDiskFull } = require('../errors');
const { CaptureSession, captureErrorKey } = require('./capture');
const { Recognizer } = require('./recognizer');
const { bindRecords, LIVE_STATUSES } = require('./records');
const { recognitionModelFor, vadModelPath, ModelRequired, UnknownModel } = require('./model-choice');
const { liveSettings, mixMaxDelayMs } = require('./settings');
// The recorder, the mixer and the importer load with their first use, not with the service.
const saveMeetingMix = (...args) => require('./mix').saveMeetingMix(...args);
const { MicrophoneGain } = require('./gain');
const { recoverUnfinished, TailRecovery } = require('./recovery');
const { SpaceReserve } = require('../util/space-reserve');
const { LiveSlot, NO_MEETING } = require('./lifecycle');

const TRACKS = ['mic', 'system'];
const NO_MICROPHONE = '未检测到麦克风设备，请在系统设置中开启麦克风访问权限';
const NO_INPUT = '至少选择一个音频输入';
// Why the service ended a live meeting by itself: structured codes, stored with the meeting and
// worded by whoever shows them, in the language they are read in.
const MIC_LOST = 'error.recording.microphone_lost';
const SYSTEM_LOST = 'error.recording.system_audio_lost';
const CAPTURE_STOPPED = 'error.recording.capture_stopped';
const CLOSE_WAIT_MS = 10000;
// How long the start-up maintenance waits for recovered tails to be transcribed before it announces
// the meetings anyway (a tail finished later is announced again).
const TAIL_WAIT_MS = 20000;

// The meeting's clock: the recording time without its pauses, on the service's monotonic clock.
// The pages count on from the `elapsed_ms` it reports, so their timers never drift with their ticks.
function idleClock() { return { startedAt: null, pausedMs: 0, pausedAt: null }; }
function startClock(now = performance.now()) { return { startedAt: now, pausedMs: 0, pausedAt: null }; }
function pauseClock(clock, paused, now = performance.now()) {
  if (paused && clock.pausedAt == null) clock.pausedAt = now;
  if (!paused && clock.pausedAt != null) {
    clock.pausedMs += now - clock.pausedAt;
    clock.pausedAt = null;
  }
}
function clockElapsedMs(clock, now = performance.now()) {
  if (!clock || clock.startedAt == null) return 0;
  return Math.max(0, Math.round((clock.pausedAt ?? now) - clock.startedAt - clock.pausedMs));
}

function register(ctx) {
  const { registry, store, host, log } = ctx;
  const records = bindRecords(store.db);
  const audioProgram = ctx.workers.audio.program;
  const engineProgram = ctx.workers.speech.program;
  // The preview (microphone meter) and a capture prepared for the next start.
  const state = { preview: null, prepared: null, chosenDevice: null };
  // The live meeting and where its life stands (lifecycle.js): the one place that says what it takes.
  // The tray and the shortcuts follow each change of it.
  const slot = new LiveSlot({
    onChange: () => {
      const desktop = ctx.services.desktop;
      if (desktop && typeof desktop.liveChanged === 'function') desktop.liveChanged();
    },
  });
  // Room on the store's disk for ending a meeting whose recording filled it.
  const reserve = new SpaceReserve(ctx.dataDir, { log });

  const emitMain = (type, payload) => host.emit(type, payload, 'main');
  const captureError = (key, reason) => emitMain('native-audio.error', { message: key, ...(reason ? { detail: reason } : {}) });

  function meetingRecord(id) {
    const record = records.full(id);
    if (!record) throw new ControlError('error.meeting_not_found', `No meeting ${id}`);
    return record;
  }

  // ---- capture sessions ----

  function openSession({ mic, system, deviceId, preview }) {
    const session = new CaptureSession({
      program: audioProgram, env: ctx.env, log, mic, system, deviceId, preview,
      handlers: {
        onLevel: (track, level) => emitMain('native-audio.level', { track, level: Math.max(0, Math.min(1, level)) }),
        onAudio: (chunk) => {
          const live = slot.current();
          if (live && live.recording.capture === session) live.recording.onAudio(chunk);
        },
        onError: (message) => sessionFailed(session, message),
        onExit: (info) => { if (!info.expected) sessionFailed(session, info.reason); },
      },
    });
    return session;
  }

  // A session error or an unexpected end: a live meeting is interrupted (and kept); a preview or
  // a prepared capture is dropped; the page hears the catalogue key either way.
  function sessionFailed(session, reason) {
    // Before "ready" the failure is the answer of the prepare that opened the session.
    if (session.reported || !session.isReady) return;
    session.reported = true;
    log(`audio capture failed: ${reason}`);
    const live = slot.current();
    if (live && live.recording.capture === session) {
      interrupt(live, interruptionKey(reason));
      return;
    }
    const key = /^error\.[a-z_.]+$/.test(reason) ? reason : captureErrorKey(reason, session);
    if (state.preview === session) state.preview = null;
    if (state.prepared === session) state.prepared = null;
    session.kill();
    captureError(key, reason);
  }

  // What the page tells the user when the live meeting's capture failed.
  function interruptionKey(reason) {
    const text = String(reason || '');
    if (/^error\.[a-z_.]+$/.test(text)) return text;
    const lost = /Audio input disconnected: (\w+)/.exec(text);
    if (lost) return lost[1] === 'system' ? SYSTEM_LOST : MIC_LOST;
    return CAPTURE_STOPPED;
  }

  async function dropSession(name) {
    const session = state[name];
    state[name] = null;
    if (session) await session.stop();
  }

  registry.handle('native-audio.devices', async () => {
    try {
      const list = await ctx.workers.audio.devices();
      return (Array.isArray(list) ? list : []).map((device) => ({ deviceId: String(device.deviceId ?? ''), label: String(device.label ?? '') }));
    } catch (error) {
      throw new ControlError('error.audio.devices_failed', NO_MICROPHONE, { reason: error.message });
    }
  });

  registry.handle('native-audio.prepare', async (payload) => {
    const body = payloads.object(payload);
    const mic = payloads.boolean(body, 'mic', { optional: true, fallback: false });
    const system = payloads.boolean(body, 'system', { optional: true, fallback: false });
    let deviceId = payloads.string(body, 'deviceId', { optional: true, fallback: '', max: 1024 });
    const preview = payloads.boolean(body, 'preview', { optional: true, fallback: false });
    if (!mic && !system) throw new ControlError('error.audio.no_input', NO_INPUT);
    // A recording started for an agent records from the microphone the agent chose.
    if (!preview && mic && state.chosenDevice) deviceId = state.chosenDevice.deviceId;
    // One device user at a time besides the live meeting: a new prepare replaces the old one.
    await dropSession('preview');
    if (!preview) await dropSession('prepared');
    const session = openSession({ mic, system, deviceId, preview });
    state[preview ? 'preview' : 'prepared'] = session;
    try {
      const ready = await session.open();
      return { micFellBack: ready.micFellBack };
    } catch (error) {
      session.reported = true;
      if (state.preview === session) state.preview = null;
      if (state.prepared === session) state.prepared = null;
      session.kill();
      throw new ControlError('error.audio.capture_failed', captureErrorKey(error.message, { mic, system }), { reason: error.message });
    }
  });

  registry.handle('native-audio.start', async (payload) => {
    const body = payloads.object(payload);
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const live = slot.current();
    if (!live || live.meetingId !== meetingId) throw new ControlError('error.recording.not_live', NO_MEETING);
    live.life.apply('capture');
    const session = state.prepared;
    if (!session) throw new ControlError('error.audio.not_prepared', 'Prepare the audio capture first');
    state.prepared = null;
    live.recording.capture = session;
    // The capture's timeline begins when the agent reads "start": so does the meeting's clock.
    live.clock = startClock();
    try {
      await session.start();
    } catch (error) {
      live.recording.capture = null;
      live.clock = idleClock();
      session.reported = true;
      session.kill();
      throw new ControlError('error.audio.capture_failed', captureErrorKey(error.message, session), { reason: error.message });
    }
    return true;
  });

  registry.handle('native-audio.pause', async (payload) => {
    const body = payloads.object(payload);
    const paused = payloads.boolean(body, 'paused');
    const live = slot.current();
    const capture = live && live.recording.capture;
    if (!capture) throw new ControlError('error.recording.not_live', NO_MEETING);
    try {
      await (paused ? capture.pause() : capture.resume());
    } catch (error) {
      throw new ControlError('error.audio.capture_failed', captureErrorKey(error.message, capture), { reason: error.message });
    }
    return true;
  });

  // Releases the newest device user: a preview or prepared capture first (a preview on the
  // prepare page must never end a live meeting's capture), else the live meeting's capture.
  registry.handle('native-audio.stop', async () => {
    if (state.preview || state.prepared) {
      await Promise.all([dropSession('preview'), dropSession('prepared')]);
      return true;
    }
    const live = slot.current();
    if (live) await live.recording.stopCapture();
    return true;
  });

  // ---- meetings ----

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

  function pipelineHandlers(live) {
    return (track) => ({
      onFinal: (recognised) => {
        // The meeting's correction rules and its workspace's terms rewrite new segments.
        const corrections = ctx.services.corrections;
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

  // Glossary terms of the meeting's workspace bias the families that take hotwords.
  async function hotwordsFor(workspaceId) {
    const glossary = ctx.services.glossary;
    if (!glossary || typeof glossary.hotwords !== 'function') return [];
    try {
      const terms = await glossary.hotwords(workspaceId || null);
      return (Array.isArray(terms) ? terms : []).filter((term) => typeof term === 'string' && term.trim()).slice(0, 500);
    } catch (error) {
      log(`glossary hotwords unavailable: ${error.message}`);
      return [];
    }
  }

  async function loadRecognizer(model, meetingId, workspaceId, { quiet = false } = {}) {
    const recognizer = new Recognizer(ctx.workers.speech, model, { hotwords: await hotwordsFor(workspaceId) });
    try {
      await recognizer.load();
      return recognizer;
    } catch (error) {
      log(`recognition unavailable for ${meetingId || 'an import'}: ${error.message}`);
      if (!quiet) emitMain('worker.warning', { code: 'asr_unavailable', message: error.message, meeting_id: meetingId });
      return null;
    }
  }

  async function resolveModels(language, preferredId, options) {
    try {
      const model = await recognitionModelFor(ctx, language, preferredId, options);
      const vadPath = await vadModelPath(ctx);
      return { model, vadPath };
    } catch (error) {
      if (error instanceof ModelRequired) return { required: error.answer };
      if (error instanceof UnknownModel) throw new ControlError('error.model.not_found', error.message);
      throw error;
    }
  }

  function optionalText(body, key, max = 200) {
    const value = body[key];
    if (value === null || value === undefined || value === '') return null;
    return payloads.string(body, key, { max });
  }

  // What a new meeting keeps of the page's form (live or imported).
  function meetingSettings(body) {
    return {
      target_language: optionalText(body, 'target_language', 32),
      refined_model_id: optionalText(body, 'refined_model_id'),
      speaker_segmentation_model_id: optionalText(body, 'speaker_segmentation_model_id'),
      vad_model_id: optionalText(body, 'vad_model_id') || 'silero-vad',
      summary_template: optionalText(body, 'summary_template', 64) || 'general',
      num_speakers: payloads.number(body, 'num_speakers', { optional: true, fallback: -1, min: -1, max: 100, integer: true }),
    };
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
      ctx.services.storage.requireRecordingsFolder();
      let models = await resolveModels(language, settings.refined_model_id);
      // The page may ask to record at once while the models download: the audio is captured now
      // and transcribed once they are installed (no live captions meanwhile).
      const later = body.transcribe_later === true;
      if (models.required && !later) return { required: models.required };
      const pending = models.required ? models.required.model_required : [];
      if (pending.length) models = { model: null, vadPath: null };
      const modelId = models.model ? models.model.id : (settings.refined_model_id || pending[0]);
      reserve.ensure();
      const id = randomUUID();
      const { gain } = await liveSettings(ctx, language);
      const folder = ctx.services.storage.makeMeetingFolder(id);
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
      recording.onWriteFailure = (error, keptMs) => diskFull(live, error, keptMs);
      // The warning for a model that will not load goes out before the reply, as the page expects.
      live.workspaceId = workspaceId;
      live.recognizer = models.model ? await loadRecognizer(models.model, id, workspaceId) : null;
      if (live.recognizer) await startPipelines(live);
      const meeting = { ...liveRecord(live), ...(pending.length ? { models_pending: pending } : {}) };
      emitMain('meeting.started', { meeting });
      return { meeting, live };
    } finally {
      // Answered {required}, or failed before the meeting was made: nothing is held.
      if (life.is('starting')) slot.startFailed(life);
    }
  }

  registry.handle('meeting.start', async (payload) => {
    const body = payloads.object(payload);
    const tracks = payloads.array(body, 'audio_tracks', { optional: true, fallback: ['mic'], max: 8 });
    if (!tracks.every((track) => TRACKS.includes(track))) throw new ControlError('error.invalid_payload', 'audio_tracks: expected "mic" and/or "system"');
    const audioTracks = TRACKS.filter((track) => tracks.includes(track));
    if (audioTracks.length === 0) throw new ControlError('error.audio.no_input', NO_INPUT);
    const started = await startLive(body, { audioTracks });
    return started.required || started.meeting;
  });

  async function startPipelines(live) {
    const { vad, chunkSeconds, quiet } = await liveSettings(ctx, live.language, live.recognizer.maxSpeechSeconds);
    live.recording.startPipelines({
      program: engineProgram, env: ctx.env, log,
      vadPath: live.vadPath,
      vadSettings: vad,
      chunkSeconds,
      quiet,
      recognizer: live.recognizer,
      handlers: pipelineHandlers(live),
    });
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

  registry.handle('meeting.pause', async (payload) => {
    const body = payloads.object(payload);
    const paused = payloads.boolean(body, 'paused');
    const { live } = liveMeeting(body);
    if (!live) throw new ControlError('error.recording.not_live', NO_MEETING);
    return pauseLive(live, paused);
  });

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

  registry.handle('meeting.reconfigure', async (payload) => {
    const body = payloads.object(payload);
    const { meetingId, live } = liveMeeting(body);
    if (!live) throw new ControlError('error.recording.not_live', NO_MEETING);
    live.life.apply('reconfigure');
    const data = records.data(meetingId) || {};
    const language = Object.hasOwn(body, 'language') ? (payloads.string(body, 'language', { max: 32 }) || 'auto') : live.language;
    const target = Object.hasOwn(body, 'target_language') ? optionalText(body, 'target_language', 32) : (data.target_language ?? null);
    const wanted = Object.hasOwn(body, 'refined_model_id') ? optionalText(body, 'refined_model_id') : (data.refined_model_id ?? null);
    if (language !== live.language || wanted !== live.model.id) {
      const models = await resolveModels(language, wanted, { strict: wanted !== live.model.id });
      if (models.required) return models.required;
      const recognizer = new Recognizer(ctx.workers.speech, models.model, { hotwords: await hotwordsFor(live.workspaceId) });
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
      if (!running && !live.recording.audioClosed) await startPipelines(live);
    }
    records.update(meetingId, { language, data: { target_language: target, refined_model_id: live.model.id, transcript_model_id: live.model.id } });
    const meeting = records.full(meetingId);
    emitMain('meeting.reconfigured', { meeting });
    return meeting;
  });

  // A meeting recorded from the microphone and the system audio gets a mixed track to play and
  // export ({audio_files} to merge into its data). When it cannot be written (a full disk) the
  // meeting keeps its two tracks and plays the first, as before.
  async function mixedTrack(meetingId) {
    const files = (records.data(meetingId) || {}).audio_files || {};
    if (typeof files.mic !== 'string' || typeof files.system !== 'string') return {};
    try {
      const { file, lag } = await saveMeetingMix(files, { maxDelayMs: await mixMaxDelayMs(ctx) });
      log(`mixed the tracks of ${meetingId}${lag ? ` (system audio moved by ${lag / 16} ms)` : ''}`);
      return { audio_files: { ...files, mix: file } };
    } catch (error) {
      log(`writing the mixed track of ${meetingId} failed: ${error.message}`);
      return {};
    }
  }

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
      storeSegments(live, { throwFull: true });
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
    const models = ctx.services.models;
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

  registry.handle('meeting.stop', async (payload) => {
    const body = payloads.object(payload);
    const durationHint = payloads.number(body, 'duration_ms', { optional: true, fallback: 0, min: 0 });
    const { meetingId, live } = liveMeeting(body);
    if (!live) return meetingRecord(meetingId); // already stopped (or interrupted): the saved record
    // After an end that could not be saved (a full disk) this is another try.
    const { run, started } = finishLive(live, { durationHint: Math.round(durationHint) });
    const meeting = await run;
    if (started) emitMain('meeting.stopped', { meeting });
    return meeting;
  });

  // ---- audio import ----

  let imports = null;
  const importer = () => {
    if (!imports) {
      const { Importer } = require('./import');
      imports = new Importer(ctx, {
        records, emitMain, resolveModels,
        recognizerFor: (model, workspaceId) => loadRecognizer(model, null, workspaceId, { quiet: true }),
        // Without a recognizer (yet): the settings as far as they are known before its model loads.
        vadSettingsFor: async (language, recognizer) => (await liveSettings(ctx, language, recognizer ? recognizer.maxSpeechSeconds : undefined)).vad,
      });
    }
    return imports;
  };

  registry.handle('meeting.select-audio', async (payload) => {
    const body = payload && typeof payload === 'object' && !Array.isArray(payload) ? payload : {};
    if (body.path !== undefined && typeof body.path !== 'string') throw new ControlError('error.invalid_payload', 'path: expected a string');
    return importer().select(body);
  });

  registry.handle('meeting.import', async (payload) => {
    const body = payloads.object(payload);
    const settings = meetingSettings(body);
    return importer().run({
      path: body.path,
      title: payloads.string(body, 'title', { optional: true, fallback: '', max: 500 }).trim(),
      language: payloads.string(body, 'language', { optional: true, fallback: 'auto', max: 32 }) || 'auto',
      refined_model_id: settings.refined_model_id,
      workspace_id: optionalText(body, 'workspace_id'),
      meeting_date: optionalText(body, 'meeting_date', 32),
      transcribe_later: payloads.boolean(body, 'transcribe_later', { optional: true, fallback: false }),
      data: settings,
    });
  });

  // The import page's Cancel: stops the import under way (the one `meeting_id` names, when given,
  // as "import.progress" told it) and answers once nothing of it is left.
  registry.handle('meeting.import-cancel', async (payload) => {
    const body = payloads.object(payload);
    const meetingId = optionalText(body, 'meeting_id', 200);
    return importer().cancel(meetingId || null);
  });

  registry.handle('meeting.get', async (payload) => {
    const body = payloads.object(payload);
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const live = slot.current();
    if (live && live.meetingId === meetingId && live.life.open) return liveRecord(live);
    return meetingRecord(meetingId);
  });

  // ---- recovery, quit, suspend ----

  // The tails run from start-up on, after registration (the settings and glossary domains may
  // register later); the first maintenance waits a while for them so the library shows whole
  // transcripts.
  const recovered = recoverUnfinished(ctx, records);
  const tailRecovery = new TailRecovery(ctx, {
    records, resolveModels,
    recognizerFor: (model, meetingId, workspaceId) => loadRecognizer(model, meetingId, workspaceId, { quiet: true }),
    vadSettingsFor: async (language, recognizer) => (await liveSettings(ctx, language, recognizer.maxSpeechSeconds)).vad,
    newSegmentText: (meetingId, text) => (ctx.services.corrections ? ctx.services.corrections.newSegmentText(meetingId, text) : text),
  });
  const toTranscribe = recovered.slice();
  let tailsDone = recovered.length === 0;
  const tails = recovered.length === 0 ? Promise.resolve()
    : new Promise((resolve) => setImmediate(resolve))
      .then(async () => {
        for (const id of toTranscribe) {
          const mixed = await mixedTrack(id);
          if (mixed.audio_files) records.update(id, { data: mixed });
        }
      })
      .then(() => tailRecovery.run(toTranscribe))
      .catch((error) => log(`recovering tails failed: ${error.message}`))
      .finally(() => { tailsDone = true; });
  // The recordings folder must not move while a tail is read from it.
  ctx.storageGuards = ctx.storageGuards || [];
  ctx.storageGuards.push(() => (tailsDone ? null : 'a recovered recording is being transcribed'));
  const announced = new Set();
  tails.then(() => {
    // Announced before their tails were done: the page hears of the whole transcript now.
    for (const id of announced) {
      const meeting = records.record(id);
      if (meeting) emitMain('meeting.recovered', { meeting });
    }
  });
  ctx.maintenance = ctx.maintenance || [];
  ctx.maintenance.push(async (result) => {
    const announce = recovered.splice(0);
    if (announce.length === 0) return;
    let timer;
    await Promise.race([tails, new Promise((resolve) => { timer = setTimeout(resolve, TAIL_WAIT_MS); })]);
    clearTimeout(timer);
    for (const id of announce) {
      const meeting = records.record(id);
      if (!meeting) continue;
      if (!tailsDone) announced.add(id);
      result.recoverable.push(meeting);
      emitMain('meeting.recovered', { meeting });
    }
  });

  // What an update's restart would cut short.
  (ctx.busyTasks = ctx.busyTasks || []).push(() => (slot.busy ? 'recording' : null));

  ctx.quitGuards = ctx.quitGuards || [];
  ctx.quitGuards.push(async () => {
    // Quitting ends and saves the recording first.
    const live = slot.current();
    if (live) {
      const { run, started } = finishLive(live);
      const meeting = await run;
      if (started) emitMain('meeting.stopped', { meeting });
    }
    return true;
  });

  // ---- a phone as the meeting's input (src/mobile/ drives it) ----

  // The phone's audio arrives over the network, not from a capture process: ending the stream is
  // the phone side's business, so stopping this "capture" has nothing to wait for.
  const networkCapture = () => ({ stop: async () => {}, kill() {} });

  // A live meeting whose one track is fed by the caller with 16 kHz mono 16-bit PCM.
  async function startPhone(body, { data }) {
    const started = await startLive(body, { audioTracks: ['mic'], capture: networkCapture(), data, levelMicrophone: false });
    if (started.required) return { required: started.required };
    const { live, meeting } = started;
    const { wav } = live.recording.tracks.get('mic');
    return {
      meeting,
      meetingId: live.meetingId,
      // Appended right after what the track holds: the phone's stream is the timeline.
      push(pcm) {
        if (!live.life.recording || live.recording.audioClosed) return false;
        live.recording.onAudio({ track: 'mic', pcm, startMs: wav.samples / 16 });
        return true;
      },
      get samples() { return wav.samples; },
      get finishing() { return live.life.is('finishing', 'failed-finish', 'finished'); },
      // Resolves once the track's detector took what was pushed and at most `backlog` segments wait
      // for recognition: a phone sending faster than real time is paced by the pipeline.
      async settle(backlog) {
        const { pipeline } = live.recording.tracks.get('mic');
        if (pipeline) await pipeline.settle(backlog);
      },
      // listener('ended') when the meeting starts finishing (whoever ends it), then
      // listener('finished', meeting) once it is saved.
      onFinish(listener) { live.onFinish.push(listener); },
      pause(paused) { return pauseLive(live, paused); },
      // Ends and saves the meeting; with an interruption it is marked so and the page hears
      // "meeting.interrupted" instead of "meeting.stopped".
      async finish({ interruption = null } = {}) {
        const { run, started } = finishLive(live, interruption ? { data: { interrupted: true, interruption } } : {});
        const saved = await run;
        if (started) {
          if (interruption) emitMain('meeting.interrupted', { meeting_id: live.meetingId, meeting: saved, message: interruption });
          else emitMain('meeting.stopped', { meeting: saved });
        }
        return saved;
      },
    };
  }

  // A recording the phone made by itself, uploaded as a file the service holds.
  function importPhoneFile(file, body, { data, importedFrom, onCreated }) {
    const settings = meetingSettings(body);
    return importer().runFile(file, {
      title: payloads.string(body, 'title', { optional: true, fallback: '', max: 500 }).trim(),
      language: payloads.string(body, 'language', { optional: true, fallback: 'auto', max: 32 }) || 'auto',
      refined_model_id: settings.refined_model_id,
      workspace_id: null,
      meeting_date: optionalText(body, 'meeting_date', 32),
      data: { ...settings, ...data },
      imported_from: importedFrom,
      onCreated,
    });
  }

  // ---- desktop companion: the tray, shortcuts and meeting detection ask what records ----
  ctx.services.recording = {
    ...(ctx.services.recording || {}),
    startPhone,
    importPhoneFile,
    // Runs `start` (a recording started through the main window) with the microphone `deviceId`
    // used by the capture it prepares.
    async withMicrophone(deviceId, start) {
      const chosen = { deviceId };
      state.chosenDevice = chosen;
      try {
        return await start();
      } finally {
        if (state.chosenDevice === chosen) state.chosenDevice = null;
      }
    },
    // null, or {meetingId, paused, state}: held from the start until the end is saved, so a
    // failed end reads as live ("failed-finish") exactly while a new start is refused.
    live: () => slot.describe(),
    // A promise of the meeting `meetingId` once its end is saved (at once when it is saved
    // already), or null when there is no such meeting. The wait lasts as long as the save does:
    // an end that fails is tried again by whoever asked for it.
    whenSaved(meetingId) {
      const live = slot.current();
      if (live && live.meetingId === meetingId) {
        return new Promise((resolve) => live.onFinish.push((what, meeting) => { if (what === 'finished') resolve(meeting); }));
      }
      const row = records.row(meetingId);
      return row && !LIVE_STATUSES.includes(row.status) ? Promise.resolve(records.full(meetingId)) : null;
    },
  };

  ctx.hostActions = ctx.hostActions || {};
  (ctx.hostActions['app.suspend'] = ctx.hostActions['app.suspend'] || []).push(() => {
    // The machine may never wake: what was recorded so far must be readable as it is.
    const live = slot.current();
    if (live) live.recording.sync();
  });

  return {
    async close() {
      if (imports) imports.close();
      await tailRecovery.close();
      for (const name of ['preview', 'prepared']) if (state[name]) state[name].kill();
      const live = slot.current();
      if (!live) return;
      let timer;
      const timeout = new Promise((resolve) => { timer = setTimeout(resolve, CLOSE_WAIT_MS); });
      await Promise.race([finishLive(live).run.catch(() => {}), timeout]);
      clearTimeout(timer);
      if (slot.current() === live) await live.recording.abandon();
    },
  };
}

module.exports = { register, recoverUnfinished };
