'use strict';
// Recordings a killed service left unfinished. At start-up their WAV headers are rewritten from
// the file sizes and the meetings become finished ones marked as recovered (recoverUnfinished).
// What was said last was still on its way through voice detection and recognition when the
// service died: each track's audio after its last stored segment (the tail) goes through the same
// detection and recognition as a live track, and its segments are stored (TailRecovery). The first
// maintenance offers the recovered meetings to the page (recoverAtStart).
const fs = require('node:fs');
const path = require('node:path');
const { repairWav, SAMPLE_RATE } = require('./wav');
// The importer's reader and the track pipeline load only when there is something to recover.
const wavData = (...args) => require('./import').wavData(...args);

const CHUNK_BYTES = SAMPLE_RATE * 2 * 10; // ten seconds of audio per feed
// How long the start-up maintenance waits for recovered tails to be transcribed before it announces
// the meetings anyway (a tail finished later is announced again).
const TAIL_WAIT_MS = 20000;

function parseData(text) {
  try { return JSON.parse(text) || {}; } catch (_) { return {}; }
}

// Whether a service killed as it started a meeting left nothing of it: no audio, no line, no
// note. Such a meeting is removed rather than offered as a recovered one.
function leftNothing(row, duration, records) {
  return duration === 0 && records.segments(row.id).length === 0 && !String(row.notes || '').trim();
}

function removeEmpty(ctx, row) {
  ctx.store.meetings.purge(row.id);
  const root = ctx.locations ? path.resolve(ctx.locations().recordings) : null;
  const folder = row.folder ? path.resolve(row.folder) : null;
  // Only a meeting's own folder inside the recordings folder is ours to remove.
  if (root && folder && path.dirname(folder) === root) fs.rmSync(folder, { recursive: true, force: true });
  ctx.log(`the recording ${row.id} was interrupted as it started and held no audio: removed`);
}

// Repairs and finishes every meeting still marked as recording. Returns the ids to announce.
function recoverUnfinished(ctx, records) {
  const ids = [];
  for (const row of records.unfinished()) {
    const data = parseData(row.data);
    const files = Object.values(trackFiles(row, data));
    let duration = 0;
    for (const file of files) {
      try {
        const ms = repairWav(file);
        if (ms !== null) duration = Math.max(duration, ms);
      } catch (error) {
        ctx.log(`repairing ${file} failed: ${error.message}`);
      }
    }
    if (leftNothing(row, duration, records)) {
      try { removeEmpty(ctx, row); } catch (error) { ctx.log(`removing the empty recording ${row.id} failed: ${error.message}`); }
      continue;
    }
    records.update(row.id, {
      status: 'recorded',
      ended_at: (row.started_at || row.created_at) + duration,
      duration_ms: duration,
      data: { recovered: true, paused: false },
    });
    ctx.log(`recovered the unfinished recording ${row.id} (${duration} ms)`);
    ids.push(row.id);
  }
  return ids;
}

// The recorded tracks of a meeting: {track: WAV file}, from its record or its folder. The mixed
// track is made from them afterwards: it is neither repaired nor transcribed.
function trackFiles(row, data) {
  const files = { ...(data.audio_files || {}) };
  delete files.mix;
  if (Object.keys(files).length === 0 && row.folder) {
    try {
      for (const name of fs.readdirSync(row.folder)) {
        if (name.endsWith('.wav') && name !== 'mix.wav') files[name.slice(0, -4)] = path.join(row.folder, name);
      }
    } catch (_) { /* nothing recorded */ }
  }
  return files;
}

class TailRecovery {
  // deps: {records, resolveModels(language, id), recognizerFor(model, meetingId, workspaceId),
  //        vadSettingsFor(language, recognizer), newSegmentText(meetingId, text)}
  constructor(ctx, deps) {
    this.ctx = ctx;
    this.deps = deps;
    this.closed = false;
    this.pipeline = null;
  }

  // Transcribes the tails of the meetings one after the other; resolves when all are done.
  async run(ids) {
    for (const id of ids) {
      if (this.closed) return;
      try {
        await this.meeting(id);
      } catch (error) {
        this.ctx.log(`transcribing the recovered tail of ${id} failed: ${error.message}`);
        this.deps.records.update(id, { data: { transcript_incomplete: true } });
      }
    }
  }

  async meeting(id) {
    const { ctx, deps } = this;
    const row = deps.records.row(id);
    if (!row) return;
    const data = parseData(row.data);
    const files = trackFiles(row, data);
    const segments = deps.records.segments(id);
    // Each track goes on from the end of its last stored segment.
    const tails = [];
    for (const [track, file] of Object.entries(files)) {
      let audio;
      try { audio = wavData(file); } catch (_) { continue; }
      const fromMs = segments.filter((s) => s.track === track).reduce((end, s) => Math.max(end, s.end_ms), 0);
      const fromSample = Math.min(Math.round(fromMs * (SAMPLE_RATE / 1000)), audio.bytes / 2);
      if (audio.bytes / 2 - fromSample >= SAMPLE_RATE / 4) tails.push({ track, file, audio, fromSample });
    }
    if (tails.length === 0) return;

    const language = row.language || 'auto';
    const models = await deps.resolveModels(language, data.transcript_model_id || data.refined_model_id || null);
    if (models.required) {
      ctx.log(`the recovered tail of ${id} is not transcribed: ${models.required.model_required.join(', ')} not installed`);
      deps.records.update(id, { data: { transcript_incomplete: true } });
      return;
    }
    const recognizer = await deps.recognizerFor(models.model, id, row.workspace_id);
    if (!recognizer) {
      deps.records.update(id, { data: { transcript_incomplete: true } });
      return;
    }
    const vad = await deps.vadSettingsFor(language, recognizer);
    let complete = true;
    let stored = 0;
    for (const tail of tails) {
      if (this.closed) { complete = false; break; }
      const result = await this.track(id, tail, { vadPath: models.vadPath, vad, recognizer });
      stored += result.stored;
      if (!result.complete) complete = false;
    }
    deps.records.update(id, { data: { transcript_incomplete: !complete } });
    ctx.log(`recovered ${id}: ${stored} segment(s) from the tail${tails.length > 1 ? 's' : ''} after the last stored one`);
  }

  async track(id, { track, file, audio, fromSample }, { vadPath, vad, recognizer }) {
    const { ctx, deps } = this;
    let failed = false;
    let stored = 0;
    const { TrackPipeline } = require('./pipeline');
    const pipeline = new TrackPipeline({
      track, program: ctx.workers.speech.program, env: ctx.env, log: ctx.log,
      vadPath, vadSettings: vad, recognizer, drafts: false, startSample: fromSample,
      handlers: {
        onFinal: (segment) => {
          const text = deps.newSegmentText ? deps.newSegmentText(id, segment.text) : segment.text;
          deps.records.addSegment(id, { ...segment, text, speaker: '', revision: 1 });
          stored += 1;
        },
        onDraft: () => {},
        onWarning: (message) => { failed = true; ctx.log(`recovering ${id}: ${message}`); },
      },
    });
    this.pipeline = pipeline;
    const fd = fs.openSync(file, 'r');
    try {
      const end = audio.bytes;
      for (let done = fromSample * 2; done < end && !this.closed;) {
        const length = Math.min(CHUNK_BYTES, end - done);
        const chunk = Buffer.alloc(length);
        const read = fs.readSync(fd, chunk, 0, length, audio.offset + done);
        if (read <= 0) break;
        pipeline.push(chunk.subarray(0, read - (read % 2)));
        done += read;
        await pipeline.settle();
      }
    } finally {
      fs.closeSync(fd);
      if (this.closed) await pipeline.close();
      else await pipeline.finish();
      this.pipeline = null;
    }
    return { stored, complete: !failed && !this.closed };
  }

  async close() {
    this.closed = true;
    if (this.pipeline) await this.pipeline.close();
  }
}

// The recovered meetings from their repair at start-up to their announcement. The tails run from
// start-up on, after registration (the settings and glossary domains may register later); the first
// maintenance waits a while for them so the library shows whole transcripts.
// deps: {records, emitMain, mixedTrack(meetingId): the mixed track's files, and the TailRecovery's
//        resolveModels, recognizerFor, vadSettingsFor, newSegmentText}
function recoverAtStart(ctx, { emitMain, mixedTrack, ...tailDeps }) {
  const { records } = tailDeps;
  // Another service on the same data folder (it holds the folder's lock) may be recording right
  // now: its meetings are not unfinished ones. They are looked at once that service has ended.
  const otherService = Boolean(ctx.folderLock && !ctx.folderLock.held);
  const recovered = otherService ? [] : recoverUnfinished(ctx, records);
  const tailRecovery = new TailRecovery(ctx, tailDeps);
  const transcribeTails = (ids) => new Promise((resolve) => setImmediate(resolve))
    .then(async () => {
      for (const id of ids) {
        const mixed = await mixedTrack(id);
        if (mixed.audio_files) records.update(id, { data: mixed });
      }
    })
    .then(() => tailRecovery.run(ids))
    .catch((error) => ctx.log(`recovering tails failed: ${error.message}`));
  const toTranscribe = recovered.slice();
  let tailsDone = recovered.length === 0;
  const tails = recovered.length === 0 ? Promise.resolve()
    : transcribeTails(toTranscribe).finally(() => { tailsDone = true; });
  if (otherService) {
    ctx.log('another Murlex service is using the data folder: its recordings are left to it until it ends');
    ctx.folderLock.whenHeld(() => {
      if (tailRecovery.closed) return;
      const later = recoverUnfinished(ctx, records);
      if (!later.length) return;
      tailsDone = false;
      transcribeTails(later).finally(() => {
        tailsDone = true;
        for (const id of later) {
          const meeting = records.record(id);
          if (meeting) emitMain('meeting.recovered', { meeting });
        }
      });
    });
  }
  const announced = new Set();
  tails.then(() => {
    // Announced before their tails were done: the page hears of the whole transcript now.
    for (const id of announced) {
      const meeting = records.record(id);
      if (meeting) emitMain('meeting.recovered', { meeting });
    }
  });
  return {
    // The recordings folder must not move while a tail is read from it.
    storageGuard: () => (tailsDone ? null : 'a recovered recording is being transcribed'),
    // The first maintenance: the recovered meetings go into its `recoverable`, each announced by
    // "meeting.recovered".
    async announce(result) {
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
    },
    close: () => tailRecovery.close(),
  };
}

module.exports = { recoverUnfinished, TailRecovery, recoverAtStart };
