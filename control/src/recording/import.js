'use strict';
// A meeting from an audio or video file: the user picks the file ("meeting.select-audio": the
// native file dialog, or the file dropped on the window that the host already checked), the engine
// converts it into the meeting's 16 kHz WAV, and the same voice detection and recognition as a live
// track run over it, with "import.progress" events. The source file is only read.
const fs = require('node:fs');
const path = require('node:path');
const { randomUUID } = require('node:crypto');
const { ControlError, isDiskFull, diskFullError } = require('../errors');
const { EngineWorker } = require('../workers/engine');
const { TrackPipeline } = require('./pipeline');
const { SAMPLE_RATE } = require('./wav');
const { dialogLocale, dialogText } = require('../util/dialog-texts');

// Catalogue texts the page shows for a file it cannot use.
const UNSUPPORTED = 'Unsupported audio file';
const INVALID = 'Invalid audio file';
const NOT_FOUND = 'Audio file not found';
// A file whose audio breaks off long before the length its headers record: nothing worth a
// meeting could be read (refused), or a part that is (kept, and the meeting says so).
const DAMAGED = 'Damaged audio file';
const DAMAGED_KEPT = 'Damaged audio file kept';
// The page's import payload names this when the host holds the file (a drop) and the page does not.
const SELECTED_BY_DESKTOP = 'selected-by-desktop';
// Two seconds of audio per feed: the bar moves with the audio processed, also through long stretches
// without speech, and a cancel waits for at most one feed.
const CHUNK_BYTES = SAMPLE_RATE * 2 * 2;
// What the page hears when the user cancels an import: nothing of it was kept.
const CANCELLED = 'Import cancelled';
const { IMPORTING_MARK } = require('./import-leftovers');
// Of the transcription's bar, the shares of its two loads (the recognition model, then voice
// detection): each one engine request that tells nothing until it is done, begun while the file
// converts and mostly done by then. The audio fills the rest up to 99.
const RECOGNIZER_LOADED = 4;
const VAD_LOADED = 5;
// Decoders give a few frames more or less than the header counts (priming, padding); a file is
// damaged when its audio ends short of its recorded length by more than this share and time.
const DAMAGED_SHARE = 0.9;
const DAMAGED_GAP_MS = 2000;
// What a damaged file must still hold to be worth a meeting: a few sentences, or at least half of
// a short file; not a sliver.
const MIN_KEPT_MS = 10000;
const MIN_KEPT_SHARE = 0.5;

const AUDIO_EXTENSIONS = ['wav', 'mp3', 'm4a', 'flac', 'aac', 'ogg', 'opus', 'wma', 'amr', 'aiff', 'aif', 'caf', 'webm'];
const VIDEO_EXTENSIONS = ['mp4', 'mov', 'mkv', 'avi', 'webm', 'wmv', 'm4v'];

// The file dialog's title and filters in the interface locale.
function importDialog(code) {
  return {
    title: dialogText('importTitle', code),
    properties: ['openFile'],
    filters: [
      { name: dialogText('audio', code), extensions: AUDIO_EXTENSIONS },
      { name: dialogText('video', code), extensions: VIDEO_EXTENSIONS },
      { name: dialogText('allFiles', code), extensions: ['*'] },
    ],
  };
}

// The file as the page shows it; a path that is no readable, non-empty regular file is refused
// before anything else happens.
function describeFile(file) {
  let stat;
  try {
    stat = fs.statSync(file);
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') throw new ControlError('error.audio_not_found', NOT_FOUND, { path: file });
    throw new ControlError('error.operation_failed', INVALID, { reason: error.message });
  }
  if (!stat.isFile() || stat.size === 0) throw new ControlError('error.operation_failed', INVALID, { path: file });
  try {
    fs.accessSync(file, fs.constants.R_OK);
  } catch (error) {
    throw new ControlError('error.operation_failed', INVALID, { reason: error.message });
  }
  return { path: file, name: path.basename(file), size: stat.size };
}

// Where the PCM of a 16-bit WAV begins and how long it is (the converter's header may carry more
// chunks than the plain 44-byte one).
function wavData(file) {
  const fd = fs.openSync(file, 'r');
  try {
    const size = fs.fstatSync(fd).size;
    const head = Buffer.alloc(Math.min(size, 4096));
    fs.readSync(fd, head, 0, head.length, 0);
    if (head.length < 12 || head.toString('ascii', 0, 4) !== 'RIFF' || head.toString('ascii', 8, 12) !== 'WAVE') throw new Error('not a WAV file');
    let at = 12;
    while (at + 8 <= head.length) {
      const id = head.toString('ascii', at, at + 4);
      const length = head.readUInt32LE(at + 4);
      if (id === 'data') {
        const offset = at + 8;
        // A size field of 0 or beyond the end (an unfinished header) means "to the end of the file".
        const bytes = length === 0 || offset + length > size ? size - offset : length;
        return { offset, bytes: bytes - (bytes % 2) };
      }
      at += 8 + length + (length % 2);
    }
    throw new Error('no data chunk');
  } finally {
    fs.closeSync(fd);
  }
}

// How long the source's headers say it lasts (ms), or null when they do not say or cannot be read:
// an engine that cannot tell takes nothing from the import.
async function claimedLength(engine, source) {
  try {
    const reply = await engine.request('audio.duration', { source });
    return reply && Number.isFinite(reply.duration_ms) ? Math.round(reply.duration_ms) : null;
  } catch (_) {
    return null;
  }
}

// {decoded_ms, source_duration_ms} when the converted audio is far shorter than the source's own
// headers say it lasts, else null (a source that records no length is taken as it decodes).
function damage(decodedMs, claimed) {
  if (claimed === null || claimed <= 0) return null;
  if (decodedMs >= claimed * DAMAGED_SHARE || claimed - decodedMs < DAMAGED_GAP_MS) return null;
  return { decoded_ms: decodedMs, source_duration_ms: claimed };
}

function conversionError(message) {
  const text = String(message || '');
  if (isDiskFull(text)) return diskFullError(text);
  if (/contains no samples/i.test(text)) return new ControlError('error.operation_failed', INVALID, { reason: text });
  if (/not installed/i.test(text)) return new ControlError('error.audio_not_found', NOT_FOUND, { reason: text });
  return new ControlError('error.operation_failed', UNSUPPORTED, { reason: text });
}

class Importer {
  // deps: {records, emitMain, resolveModels, recognizerFor(model, workspaceId), vadSettingsFor(language, recognizer)}
  constructor(ctx, deps) {
    this.ctx = ctx;
    this.deps = deps;
    this.selected = new Set();   // files the user chose in this session: the only ones imported
    this.lastSelected = null;
    this.running = null;
    this.job = null;      // the import under way: {id, cancelled, converter, pipeline}
    this.closed = false;
  }

  async select(body) {
    let file;
    if (typeof body.path === 'string' && body.path !== '') {
      // The host passes a path only when it is the file just dropped on the window.
      file = body.path;
    } else {
      let answer;
      try {
        answer = await this.ctx.host.native('dialog.open', importDialog(dialogLocale(this.ctx)));
      } catch (error) {
        throw new ControlError('error.operation_failed', error.message);
      }
      if (!answer || answer.canceled || !Array.isArray(answer.filePaths) || typeof answer.filePaths[0] !== 'string') return null;
      file = answer.filePaths[0];
    }
    const described = describeFile(path.resolve(file));
    this.selected.add(described.path);
    this.lastSelected = described.path;
    return described;
  }

  // The file an import request names: one the user selected, never any other path.
  sourceFor(requested) {
    if (requested === SELECTED_BY_DESKTOP || requested === undefined || requested === null || requested === '') {
      if (!this.lastSelected) throw new ControlError('error.operation_failed', INVALID, { reason: 'no file selected' });
      return this.lastSelected;
    }
    if (typeof requested !== 'string') throw new ControlError('error.invalid_payload', 'path: expected a string');
    const file = path.resolve(requested);
    if (!this.selected.has(file)) throw new ControlError('error.operation_failed', INVALID, { reason: 'the file was not selected for import' });
    return file;
  }

  // Told each time the whole percent of a stage rises (or the stage changes), never more often:
  // as often as the work moves, whatever the machine's speed.
  progress(meetingId, stage, completed) {
    const value = Math.max(0, Math.min(100, Math.round(completed)));
    const job = this.job && this.job.id === meetingId ? this.job : null;
    if (job) {
      if (job.told && job.told.stage === stage && job.told.value >= value) return;
      job.told = { stage, value };
    }
    this.deps.emitMain('import.progress', { meeting_id: meetingId, stage, completed: value, total: 100 });
  }

  // Stops the import under way (only the one `meetingId` names, when it names one): its conversion
  // engine is killed, its recognition stops after the segment being decoded, and nothing of it is
  // kept (neither the meeting nor its audio; the source is never touched). Resolves once all of it
  // has ended: {meeting_id, cancelled}.
  async cancel(meetingId = null) {
    const job = this.job;
    // Without an id, only an import the page started: a phone's upload is never stopped by mistake.
    if (!job || (meetingId ? job.id !== meetingId : !job.fromPage)) return { meeting_id: meetingId, cancelled: false };
    job.cancelled = true;
    if (job.converter) job.converter.close().catch(() => {});
    if (job.pipeline) job.pipeline.cancel();
    await job.done.catch(() => {});
    return { meeting_id: job.id, cancelled: true };
  }

  async run(settings) {
    if (this.running) throw new ControlError('error.tasks.running', 'An import is already running');
    const source = this.sourceFor(settings.path);
    describeFile(source);
    const job = this.runJob(source, settings, { fromPage: true });
    this.running = job;
    try {
      return await job;
    } finally {
      this.running = null;
    }
  }

  // A file the service itself holds (a phone's upload), never a path from a page: imported after
  // the import that runs now. `onCreated(meeting)` hears of the meeting once its audio converted.
  async runFile(file, settings) {
    while (this.running) await this.running.catch(() => {});
    if (this.closed) throw new ControlError('error.operation_failed', 'The service is closing');
    const job = this.runJob(file, settings);
    this.running = job;
    try {
      return await job;
    } finally {
      if (this.running === job) this.running = null;
    }
  }

  runJob(source, settings, { fromPage = false } = {}) {
    const job = { id: randomUUID(), fromPage, cancelled: false, converter: null, pipeline: null, told: null, done: null };
    this.job = job;
    job.done = this.importJob(job, source, settings).finally(() => { if (this.job === job) this.job = null; });
    return job.done;
  }

  async importJob(job, source, settings) {
    const { ctx, deps } = this;
    const { id } = job;
    const cancelled = () => new ControlError('error.import.cancelled', CANCELLED, { meeting_id: id });
    // A recordings folder whose drive is not connected refuses the import before any work.
    ctx.services.storage.requireRecordingsFolder();
    let models = await deps.resolveModels(settings.language, settings.refined_model_id);
    // Asked to keep the file while the models download: the meeting and its audio are made now
    // and transcribed once they are installed.
    const pending = models.required && settings.transcribe_later ? models.required.model_required : [];
    if (models.required && !pending.length) return models.required;
    if (pending.length) models = { model: null, vadPath: null };
    const modelId = models.model ? models.model.id : (settings.refined_model_id || pending[0]);
    if (job.cancelled) throw cancelled();
    const folder = ctx.services.storage.makeMeetingFolder(id);
    fs.writeFileSync(path.join(folder, IMPORTING_MARK), '');
    const file = path.join(folder, 'mic.wav');
    this.progress(id, '正在转换音频', 0);
    // Voice detection and the recognition model load while the file converts, not after it in
    // waits that tell nothing; they begin once the conversion is under way (its first progress), so
    // that their starts do not hold up the conversion's own.
    let loads = null; // {vad: promise of the early voice detection or null, recognizer: promise}
    const beginLoads = () => {
      if (!loads && models.model) loads = { vad: this.loadVadEarly(models, settings), recognizer: this.loadRecognizerEarly(models, settings) };
    };
    const closeEarlyVad = async () => {
      const early = loads && await loads.vad;
      if (early) await early.worker.close();
    };

    // The conversion runs in its own engine process, so a long file never holds up live captions.
    const converter = new EngineWorker({ name: 'import', program: ctx.workers.speech.program, log: ctx.log, env: ctx.env });
    job.converter = converter;
    let data;
    let damaged;
    try {
      // The engine tells the share of the source it has read, in thousandths as they pass.
      let converted = 0;
      await converter.request('audio.decode', { source, destination: file, sample_rate: SAMPLE_RATE, channels: 1 }, {
        onEvent: (event, type) => {
          const share = Number(event.share);
          if (type !== 'audio.progress' || !Number.isFinite(share)) return;
          beginLoads();
          const completed = Math.floor(Math.max(0, Math.min(1, share)) * 100);
          if (completed <= converted) return;
          converted = completed;
          this.progress(id, '正在转换音频', completed);
        },
      });
      data = wavData(file);
      if (data.bytes <= 0) throw new Error('Audio file contains no samples');
      if (job.cancelled) throw cancelled();
      beginLoads(); // a file converted without telling its progress
      damaged = damage(Math.round(data.bytes / 2 / (SAMPLE_RATE / 1000)), await claimedLength(converter, source));
      if (damaged && damaged.decoded_ms < MIN_KEPT_MS && damaged.decoded_ms < damaged.source_duration_ms * MIN_KEPT_SHARE) {
        ctx.log(`import of ${path.basename(source)} refused: ${damaged.decoded_ms} ms of its ${damaged.source_duration_ms} ms decode`);
        throw new ControlError('error.operation_failed', DAMAGED, damaged);
      }
    } catch (error) {
      // Nothing of a failed conversion stays behind; the source was never touched.
      await closeEarlyVad();
      fs.rmSync(folder, { recursive: true, force: true });
      if (job.cancelled) throw cancelled();
      throw error instanceof ControlError ? error : conversionError(error.message);
    } finally {
      job.converter = null;
      await converter.close();
    }
    if (job.cancelled) {
      await closeEarlyVad();
      fs.rmSync(folder, { recursive: true, force: true });
      throw cancelled();
    }

    const durationMs = Math.round(data.bytes / 2 / (SAMPLE_RATE / 1000));
    const now = Date.now();
    const name = path.basename(source);
    try {
      // One transaction: the meeting is stored whole or not at all.
      ctx.store.db.transaction(() => {
        deps.records.create({
          id, title: settings.title || name.replace(/\.[^.]+$/, ''), created_at: now, started_at: now, status: 'importing',
          source: 'import', language: settings.language, workspace_id: settings.workspace_id, folder, updated_at: now,
          data: {
            ...settings.data, refined_model_id: modelId, transcript_model_id: models.model ? modelId : null,
            ...(pending.length ? { models_pending: pending } : {}),
            audio_tracks: ['mic'], audio_files: { mic: file }, imported_from: settings.imported_from || name,
            ...(settings.meeting_date ? { meeting_date: settings.meeting_date } : {}),
            ...(damaged ? { import_damaged: damaged } : {}),
          },
        });
        deps.records.update(id, { duration_ms: durationMs });
      })();
      fs.rmSync(path.join(folder, IMPORTING_MARK), { force: true });
      if (damaged) ctx.log(`import ${id}: kept ${damaged.decoded_ms} ms of a damaged file that records ${damaged.source_duration_ms} ms`);
    } catch (error) {
      // A meeting the store could not take (a full disk) leaves no audio behind.
      await closeEarlyVad();
      fs.rmSync(folder, { recursive: true, force: true });
      throw error;
    }
    if (settings.onCreated) settings.onCreated(deps.records.full(id));

    let complete = false;
    const early = loads ? await loads.vad : null;
    try {
      if (models.model) complete = await this.recognise(job, file, data, models, settings, early, loads ? loads.recognizer : null);
    } catch (error) {
      ctx.log(`recognising the import ${id} failed: ${error.message}`);
    } finally {
      // Unless the pipeline took it over (and closed it when done).
      if (early && !early.taken) await early.worker.close();
    }
    if (job.cancelled) {
      // The meeting goes whole, its segments with it: the library is as it was before the import.
      ctx.store.meetings.purge(id);
      fs.rmSync(folder, { recursive: true, force: true });
      ctx.log(`import ${id} cancelled`);
      throw cancelled();
    }
    // The meeting and its audio stay whatever happened to the recognition: the transcript can be
    // made again from the meeting.
    deps.records.update(id, { status: 'recorded', ended_at: now + durationMs, duration_ms: durationMs, data: { transcript_incomplete: !complete } });
    if (!complete && !pending.length) deps.emitMain('worker.warning', { code: 'error.worker_recovery', message: 'The import was saved without a complete transcript', meeting_id: id });
    this.progress(id, '转写完成', 100);
    const meeting = {
      ...deps.records.full(id), ...(pending.length ? { models_pending: pending } : {}),
      ...(damaged ? { import_warning: { detail: DAMAGED_KEPT, ...damaged } } : {}),
    };
    deps.emitMain('meeting.imported', { meeting });
    return meeting;
  }

  // The voice detection's own engine process, started with its load of the settings known before the
  // recognition model loads: {worker, settings, loaded (promise of the load)}.
  async loadVadEarly(models, settings) {
    const { ctx, deps } = this;
    let vad;
    try {
      vad = await deps.vadSettingsFor(settings.language, null);
    } catch (error) {
      // Then it loads as before, once the recognizer is there.
      ctx.log(`voice detection could not load ahead: ${error.message}`);
      return null;
    }
    const worker = new EngineWorker({ name: 'vad-mic', program: ctx.workers.speech.program, log: ctx.log, env: ctx.env });
    const loaded = worker.request('vad.load', { path: models.vadPath, ...vad });
    // A failed load is only logged here: the pipeline loads again when it feeds the audio.
    loaded.catch((error) => ctx.log(`voice detection could not load ahead: ${error.message}`));
    return { worker, settings: vad, loaded, taken: false };
  }

  // The recognizer's load on the speech worker, begun now: a promise of the recognizer, or null
  // when it could not load.
  loadRecognizerEarly(models, settings) {
    return Promise.resolve()
      .then(() => this.deps.recognizerFor(models.model, settings.workspace_id))
      .catch((error) => { this.ctx.log(`recognition could not load for an import: ${error.message}`); return null; });
  }

  async recognise(job, file, data, models, settings, early = null, recognizerEarly = null) {
    const { ctx, deps } = this;
    const { id } = job;
    // The bar leaves the finished conversion while the recognition model loads (or ends loading).
    this.progress(id, '正在转写', 0);
    const recognizer = await (recognizerEarly || deps.recognizerFor(models.model, settings.workspace_id));
    if (!recognizer || job.cancelled) return false;
    this.progress(id, '正在转写', RECOGNIZER_LOADED);
    const vad = await deps.vadSettingsFor(settings.language, recognizer);
    // The load made ahead serves when the recognizer left its settings as they were; else its
    // process (started, the model read once) loads them anew.
    const same = early && JSON.stringify(early.settings) === JSON.stringify(vad);
    if (early) early.taken = true;
    let failed = false;
    let stored = 0;
    // The bar follows the audio processed (detected, and its speech recognised), as each feed and
    // each segment's recognition ends: it moves while a long stretch of speech is recognised.
    const totalMs = data.bytes / 2 / (SAMPLE_RATE / 1000);
    const showProcessed = () => {
      const share = Math.min(1, pipeline.processedMs() / totalMs);
      this.progress(id, '正在转写', VAD_LOADED + (99 - VAD_LOADED) * share);
    };
    const pipeline = new TrackPipeline({
      track: 'mic', program: ctx.workers.speech.program, env: ctx.env, log: ctx.log,
      vadPath: models.vadPath, vadSettings: vad, recognizer, drafts: false, vadWorker: early ? early.worker : null,
      handlers: {
        onFinal: (segment) => {
          deps.records.addSegment(id, { ...segment, speaker: '', revision: 1 });
          stored += 1;
        },
        onDraft: () => {},
        onWarning: (message) => { failed = true; ctx.log(`import ${id}: ${message}`); },
        onSegmentDone: () => showProcessed(),
      },
    });
    job.pipeline = pipeline;
    // Voice detection loads before the first audio (a failed load is tried again with it).
    await pipeline.loadVad(same ? early.loaded : null).catch(() => {});
    this.progress(id, '正在转写', VAD_LOADED);
    const fd = fs.openSync(file, 'r');
    try {
      for (let done = 0; done < data.bytes && !this.closed && !job.cancelled;) {
        const length = Math.min(CHUNK_BYTES, data.bytes - done);
        const chunk = Buffer.alloc(length);
        const read = fs.readSync(fd, chunk, 0, length, data.offset + done);
        if (read <= 0) break;
        pipeline.push(chunk.subarray(0, read - (read % 2)));
        done += read;
        // Each feed waits for its speech to be recognised, so the bar tells the audio processed
        // step by step, loaded machine or not (the detector is quick beside recognition).
        await pipeline.settle(0);
        showProcessed();
      }
    } finally {
      fs.closeSync(fd);
      if (job.cancelled) await pipeline.cancel();
      else await pipeline.finish();
      job.pipeline = null;
    }
    ctx.log(`import ${id}: ${stored} segment(s)`);
    return !failed && !this.closed && !job.cancelled;
  }

  close() { this.closed = true; return this.running ? this.running.catch(() => {}) : null; }
}

module.exports = { Importer, describeFile, wavData, SELECTED_BY_DESKTOP, UNSUPPORTED, INVALID, DAMAGED, DAMAGED_KEPT, CANCELLED };
