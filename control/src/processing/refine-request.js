'use strict';
// "meeting.refine": the checks before a refinement (a saved meeting with audio, no other
// refinement, the user's word on corrections that cannot be carried over), the models it needs,
// the refinement as a task, and the refined transcript written in one transaction at its end.
// One refinement runs at a time; the storage domain is told while one runs.
const fs = require('node:fs');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { readWavInfo } = require('../recording/wav');
const { Cancelled } = require('./tasks');
const { meetingIdOf } = require('./meeting-rows');
// The refinement loads with the first one asked for, not with the service.
const refinement = () => require('./refine');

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

// `ctx` goes to the Refinement itself (its own engine worker); `services` gives the models,
// settings, speakers and corrections at the time of a request; `rows` the meetings
// (meeting-rows.js); `tasks` the task table; `storageGuards` learns while a refinement runs.
function refiner({ ctx, store, services, log, records, rows, tasks, emitMain, storageGuards }) {
  const refining = new Set();
  storageGuards.push(() => (refining.size ? 'a refinement is running' : null));

  function advancedSettings() {
    const settings = services.settings;
    try { return settings && typeof settings.advanced === 'function' ? settings.advanced() || {} : {}; } catch (error) {
      log(`advanced settings unreadable, using defaults: ${error.message}`);
      return {};
    }
  }

  async function refinementModels(language, preferred, payload, interfaceLanguage) {
    const models = services.models;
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
    const speakers = services.speakers;
    if (!speakers || typeof speakers.nameSpeakers !== 'function') return new Map();
    try {
      return await speakers.nameSpeakers({ segments, audioFiles, request: (type, body) => job.request(type, body), cancelled: () => job.task.cancelled });
    } catch (error) {
      if (job.task.cancelled) throw error;
      log(`speaker names for the refined transcript skipped: ${error.message}`);
      return new Map();
    }
  }

  // The refined rows replace the transcript; the user's corrections are made again on them (same
  // transaction). Answers the new transcript revision.
  function writeRefined(job, { meetingId, segments, names, models, preferred, language }) {
    // The meeting may have been deleted or re-recorded meanwhile: nothing is written then.
    const now = records.row(meetingId);
    if (!now || now.deleted_at) throw new ControlError('error.meeting_not_found', `No meeting ${meetingId}`);
    const data = records.data(meetingId) || {};
    const revision = (Number(data.transcript_revision) || 0) + 1;
    const carryOver = services.speakers && typeof services.speakers.carryOver === 'function' ? services.speakers.carryOver : null;
    let carriedSpeakers = null;
    const write = () => {
      // The user's speaker names and assignments go to the new speakers by the rows they share;
      // read from the rows being replaced, so in the same transaction.
      const refined = segments.map((segment, index) => ({ ...segment, id: `${meetingId}:r${revision}:${index + 1}`, version: 'refined', revision: 1 }));
      // Without the speakers domain the new speakers stay unnamed.
      carriedSpeakers = carryOver ? carryOver(meetingId, refined, names) : null;
      if (carriedSpeakers) refined.forEach((segment, index) => Object.assign(segment, carriedSpeakers.rows[index]));
      const speakers = carriedSpeakers ? carriedSpeakers.speakers : [...new Set(refined.map((segment) => segment.speaker))].map((id) => ({ id, name: '' }));
      const written = store.processing.replaceTranscript(meetingId, refined, {
        transcript_revision: revision,
        transcript_model_id: models.recognition.id,
        // A whole refinement replaces whatever an interrupted import left.
        transcript_incomplete: false,
        ...(preferred ? { refined_model_id: preferred } : {}),
        num_speakers: job.numSpeakers > 0 ? job.numSpeakers : -1,
        speakers,
        refinement_language: language,
      });
      if (carriedSpeakers) services.speakers.keepAssigned(meetingId, refined.filter((segment) => segment.speaker_assigned).map((segment) => segment.id));
      return written;
    };
    const corrections = services.corrections;
    if (corrections && typeof corrections.rewriteTranscript === 'function') {
      const { carried } = corrections.rewriteTranscript(meetingId, write);
      log(`refinement of ${meetingId} kept ${carried.replaced} replaced occurrences in ${carried.steps} steps and ${carried.edits_kept} edited rows; ${carried.steps_dropped} steps and ${carried.edits_lost} edits could not be carried over`);
    } else {
      write();
    }
    if (carriedSpeakers) {
      const { kept, lost } = carriedSpeakers;
      log(`refinement of ${meetingId} kept ${kept.names} speaker names and ${kept.rows} rows given to a speaker; ${lost.names} names and ${lost.rows} rows could not be carried over`);
    }
    return revision;
  }

  async function refine(payload) {
    const body = payloads.object(payload);
    const meetingId = meetingIdOf(body);
    const language = payloads.string(body, 'language', { optional: true, fallback: 'auto', max: 16 }) || 'auto';
    const numSpeakers = payloads.number(body, 'num_speakers', { optional: true, fallback: -1, min: -1, max: 100, integer: true });
    if (numSpeakers === 0) payloads.fail('num_speakers', 'expected a positive whole number (or none for automatic)');
    const preferred = payloads.string(body, 'refined_model_id', { optional: true, max: 200 }) || null;
    // Without a named model, mixed languages are read as mixing with the page's interface language.
    const interfaceLanguage = payloads.string(body, 'interface_language', { optional: true, max: 16 }) || undefined;
    const row = rows.row(meetingId);
    if (rows.isLive(row)) throw new ControlError('error.meeting.active', 'The meeting is still being recorded');
    if (refining.size) throw new ControlError('error.tasks.running', BUSY);
    const { files } = audioFilesOf(row);
    if (!Object.keys(files).length) throw new ControlError('error.refinement.no_audio', 'This meeting has no recording to refine.');
    // Replacements that cannot be made again on the refined rows are undone by the refinement:
    // the user agrees to that first (the page asks and sends the request again with the flag).
    const confirmed = payloads.boolean(body, 'confirm_corrections', { optional: true, fallback: false });
    const uncarried = services.corrections && typeof services.corrections.uncarried === 'function'
      ? services.corrections.uncarried(meetingId) : 0;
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
        const revision = writeRefined(job, { meetingId, segments, names, models, preferred, language });
        const meeting = rows.full(meetingId);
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
        emitMain('refinement.cancelled', { meeting_id: meetingId, meeting: rows.full(meetingId) });
        return { meeting_id: meetingId, cancelled: true };
      }
      if (error instanceof ControlError) throw error;
      log(`refinement of ${meetingId} failed: ${error.stack || error.message}`);
      throw new ControlError('error.operation_failed', error.message);
    } finally {
      refining.delete(meetingId);
    }
  }

  return { refine };
}

module.exports = { refiner, speakerModelIds };
