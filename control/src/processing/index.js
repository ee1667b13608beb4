'use strict';
// Post-meeting processing: refinement of a saved meeting ("meeting.refine"), meeting-notes
// summaries ("summary.generate", "summary.save"), translation of segments ("translation.generate")
// and the control of running tasks ("task.pause/resume/cancel" -> "task.status"). A task that is
// cancelled or fails leaves the stored transcript and summary as they were: results are written
// in one transaction only after the last unit of work.
const fs = require('node:fs');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { bindRecords, LIVE_STATUSES } = require('../recording/records');
const { readWavInfo } = require('../recording/wav');
const { TaskTable, Cancelled } = require('./tasks');
// The refinement loads with the first one asked for, not with the service.
const refinement = () => require('./refine');
const summaries = require('./summary');
const translations = require('./translation');

const TASK_NAMES = ['meeting.refine', 'summary.generate'];
const BUSY = 'Wait for background tasks to finish before continuing.';

// The speaker models of a refinement: the segmentation model the settings name (when the
// catalogue has it as one), else the catalogue's first; the embedding model for the language.
function speakerModelIds(catalogue, language, segmentationId = null) {
  const list = Array.isArray(catalogue) ? catalogue : [];
  const usable = (model) => model && !model.retired && Array.isArray(model.stages);
  const segmenters = list.filter((model) => usable(model) && model.stages.includes('speaker-segmentation'));
  const segmentation = segmenters.find((model) => model.id === segmentationId) || segmenters[0];
  const embeddings = list.filter((model) => usable(model) && model.stages.includes('speaker-embedding'));
  const embedding = embeddings.find((model) => (model.default_for_languages || []).includes(language || 'auto'))
    || embeddings.find((model) => (model.default_for_languages || []).includes('auto')) || embeddings[0];
  return { segmentation: segmentation ? segmentation.id : null, embedding: embedding ? embedding.id : null };
}

function register(ctx) {
  const { registry, store, host, log } = ctx;
  const records = bindRecords(store.db);
  const emitMain = (type, payload) => host.emit(type, payload, 'main');
  const tasks = new TaskTable((task) => emitMain('task.status', { task: task.name, meeting_id: task.meetingId, status: task.status() }));
  const refining = new Set();

  ctx.storageGuards = ctx.storageGuards || [];
  ctx.storageGuards.push(() => (refining.size ? 'a refinement is running' : null));

  const meetingIdOf = (body) => payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
  function meetingRow(id) {
    const row = records.row(id);
    if (!row || row.deleted_at) throw new ControlError('error.meeting_not_found', `No meeting ${id}`);
    return row;
  }
  const isLive = (row) => LIVE_STATUSES.includes(row.status);
  const full = (id) => records.full(id);

  // ---- refinement ----

  function audioFilesOf(row) {
    let data = {};
    try { data = JSON.parse(row.data) || {}; } catch (_) { data = {}; }
    const files = {};
    for (const [track, file] of Object.entries(data.audio_files || {})) {
      if (!['mic', 'system'].includes(track) || typeof file !== 'string') continue;
      try {
        if (!fs.statSync(file).isFile()) continue;
        const info = readWavInfo(file);
        if (info.sampleRate === 16000 && info.channels === 1 && info.bits === 16 && info.dataBytes > 0) files[track] = file;
      } catch (_) { /* not a readable WAV of ours: skipped */ }
    }
    return { files, data };
  }

  function advancedSettings() {
    const settings = ctx.services.settings;
    try { return settings && typeof settings.advanced === 'function' ? settings.advanced() || {} : {}; } catch (error) {
      log(`advanced settings unreadable, using defaults: ${error.message}`);
      return {};
    }
  }

  async function refinementModels(language, preferred, payload, interfaceLanguage) {
    const models = ctx.services.models;
    const wanted = [];
    let recognition = null;
    const picked = models && typeof models.recognitionModelFor === 'function'
      ? await models.recognitionModelFor(language, preferred || undefined, interfaceLanguage) : { model_required: [preferred || 'funasr-nano-int8'] };
    if (picked && picked.model_required) wanted.push(...picked.model_required); else recognition = picked;
    const segmentationId = (advancedSettings().diarization || {}).segmentation_model_id;
    const speakers = speakerModelIds(models && typeof models.list === 'function' ? models.list() : [], language, segmentationId);
    wanted.push(...[speakers.segmentation, speakers.embedding].filter(Boolean));
    const required = models && typeof models.ensure === 'function'
      ? models.ensure(wanted.filter((id) => id !== recognition?.id), { task: 'meeting.refine', payload }) : null;
    if (required) return required;
    if (!recognition || !speakers.segmentation || !speakers.embedding) {
      return { model_required: wanted.length ? wanted : ['funasr-nano-int8'] };
    }
    const file = (id) => {
      const spec = models.loadSpec(id);
      return spec.files[0];
    };
    return { recognition, diarization: { segmentation: file(speakers.segmentation), embedding: file(speakers.embedding) } };
  }

  // Voice profiles name the refined speakers they recognise; the engine work runs on the
  // refinement's own worker so pause and cancel hold it too. A failure leaves them unnamed.
  async function profileNames(job, audioFiles, segments) {
    const speakers = ctx.services.speakers;
    if (!speakers || typeof speakers.nameSpeakers !== 'function') return new Map();
    try {
      return await speakers.nameSpeakers({ segments, audioFiles, request: (type, body) => job.request(type, body), cancelled: () => job.task.cancelled });
    } catch (error) {
      if (job.task.cancelled) throw error;
      log(`speaker names for the refined transcript skipped: ${error.message}`);
      return new Map();
    }
  }

  registry.handle('meeting.refine', async (payload) => {
    const body = payloads.object(payload);
    const meetingId = meetingIdOf(body);
    const language = payloads.string(body, 'language', { optional: true, fallback: 'auto', max: 16 }) || 'auto';
    const numSpeakers = payloads.number(body, 'num_speakers', { optional: true, fallback: -1, min: -1, max: 100, integer: true });
    if (numSpeakers === 0) payloads.fail('num_speakers', 'expected a positive whole number (or none for automatic)');
    const preferred = payloads.string(body, 'refined_model_id', { optional: true, max: 200 }) || null;
    // Without a named model, mixed languages are read as mixing with the page's interface language.
    const interfaceLanguage = payloads.string(body, 'interface_language', { optional: true, max: 16 }) || undefined;
    const row = meetingRow(meetingId);
    if (isLive(row)) throw new ControlError('error.meeting.active', 'The meeting is still being recorded');
    if (refining.size) throw new ControlError('error.tasks.running', BUSY);
    const { files } = audioFilesOf(row);
    if (!Object.keys(files).length) throw new ControlError('error.refinement.no_audio', 'This meeting has no recording to refine.');
    // Replacements that cannot be made again on the refined rows are undone by the refinement:
    // the user agrees to that first (the page asks and sends the request again with the flag).
    const confirmed = payloads.boolean(body, 'confirm_corrections', { optional: true, fallback: false });
    const uncarried = ctx.services.corrections && typeof ctx.services.corrections.uncarried === 'function'
      ? ctx.services.corrections.uncarried(meetingId) : 0;
    if (uncarried > 0 && !confirmed) return { meeting_id: meetingId, confirmation_required: 'corrections', replaced: uncarried };
    const models = await refinementModels(language, preferred, {
      meeting_id: meetingId, language, ...(numSpeakers > 0 ? { num_speakers: numSpeakers } : {}), ...(preferred ? { refined_model_id: preferred } : {}),
      ...(interfaceLanguage ? { interface_language: interfaceLanguage } : {}),
      ...(confirmed ? { confirm_corrections: true } : {}),
    }, interfaceLanguage);
    if (models.model_required) return models;
    if (refining.size) throw new ControlError('error.tasks.running', BUSY);

    const { Refinement, refinementSettings } = refinement();
    const settings = refinementSettings(advancedSettings());
    const started = tasks.start('meeting.refine', meetingId, async (task) => {
      const job = new Refinement(ctx, task, {
        meetingId, audioFiles: files, recognition: { ...models.recognition, language },
        diarization: models.diarization, numSpeakers: numSpeakers > 0 ? numSpeakers : 0, emit: emitMain, settings,
      });
      try {
        const segments = await job.run();
        const names = await profileNames(job, files, segments);
        // The meeting may have been deleted or re-recorded meanwhile: nothing is written then.
        const now = records.row(meetingId);
        if (!now || now.deleted_at) throw new ControlError('error.meeting_not_found', `No meeting ${meetingId}`);
        const data = records.data(meetingId) || {};
        const revision = (Number(data.transcript_revision) || 0) + 1;
        const rows = segments.map((segment, index) => ({
          ...segment, id: `${meetingId}:r${revision}:${index + 1}`, version: 'refined', revision: 1,
          ...(names.has(segment.speaker) ? { speaker_name: names.get(segment.speaker).name, profile_id: names.get(segment.speaker).profile_id } : {}),
        }));
        const speakerIds = [...new Set(rows.map((segment) => segment.speaker))];
        const write = () => store.processing.replaceTranscript(meetingId, rows, {
          transcript_revision: revision,
          transcript_model_id: models.recognition.id,
          // A whole refinement replaces whatever an interrupted import left.
          transcript_incomplete: false,
          ...(preferred ? { refined_model_id: preferred } : {}),
          num_speakers: job.numSpeakers > 0 ? job.numSpeakers : -1,
          speakers: speakerIds.map((id) => ({ id, name: names.has(id) ? names.get(id).name : '' })),
          refinement_language: language,
        });
        // The user's corrections are made again on the refined rows (same transaction).
        const corrections = ctx.services.corrections;
        if (corrections && typeof corrections.rewriteTranscript === 'function') {
          const { carried } = corrections.rewriteTranscript(meetingId, write);
          log(`refinement of ${meetingId} kept ${carried.replaced} replaced occurrences in ${carried.steps} steps and ${carried.edits_kept} edited rows; ${carried.steps_dropped} steps and ${carried.edits_lost} edits could not be carried over`);
        } else {
          write();
        }
        const meeting = full(meetingId);
        emitMain('transcript.refined', { meeting_id: meetingId, revision, segments: meeting.current_segments });
        emitMain('refinement.ready', { meeting_id: meetingId, meeting });
        return { meeting_id: meetingId, status: 'ready', revision };
      } finally {
        await job.close();
      }
    });
    if (!started) throw new ControlError('error.tasks.running', BUSY);
    refining.add(meetingId);
    try {
      return await started.done;
    } catch (error) {
      if (error instanceof Cancelled || started.task.cancelled) {
        emitMain('refinement.cancelled', { meeting_id: meetingId, meeting: full(meetingId) });
        return { meeting_id: meetingId, cancelled: true };
      }
      if (error instanceof ControlError) throw error;
      log(`refinement of ${meetingId} failed: ${error.stack || error.message}`);
      throw new ControlError('error.operation_failed', error.message);
    } finally {
      refining.delete(meetingId);
    }
  });

  // ---- summaries and translation ----

  summaries.register(ctx, { tasks, records, full, meetingRow, isLive, emitMain });
  const translator = translations.register(ctx, { records, full, meetingRow, emitMain });

  // ---- task control ----

  for (const [channel, act] of [['task.pause', 'pause'], ['task.resume', 'resume'], ['task.cancel', 'cancel']]) {
    registry.handle(channel, async (payload) => {
      const body = payloads.object(payload);
      const name = payloads.oneOf(body, 'task', [...TASK_NAMES, 'translation.generate']);
      const meetingId = meetingIdOf(body);
      if (name === 'translation.generate') {
        // Translations are single requests: a cancel stops every one of that meeting.
        const stopped = act === 'cancel' ? translator.cancel(meetingId) : 0;
        return { task: name, meeting_id: meetingId, status: stopped ? 'cancelled' : 'idle' };
      }
      const task = tasks.get(name, meetingId);
      if (!task) return { task: name, meeting_id: meetingId, status: 'idle' };
      task[act]();
      return { task: name, meeting_id: meetingId, status: task.status() };
    });
  }


  return {
    async close() { tasks.cancelAll(); },
  };
}

module.exports = { register, speakerModelIds };
