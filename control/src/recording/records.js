'use strict';
// The rows a recording writes: the meeting (created at start, finished at stop, recovered after a
// crash) and its live segments. Records come back in the shape the pages read.
const fs = require('node:fs');
const path = require('node:path');
const { toRecord } = require('../store/meetings');
const { recordExtras } = require('../processing/record-extras');
const { describeTracks } = require('../playback/audio-files');
const { checkRecordingsFolder } = require('../storage/availability');

// An import left unfinished by a killed service is recovered like a recording.
const LIVE_STATUSES = ['recording', 'paused', 'importing'];

function parseData(text) {
  try { return JSON.parse(text) || {}; } catch (_) { return {}; }
}

// One set of statements per connection, shared by every domain that binds it: the functions hold
// no state of their own, and each prepared statement keeps its compiled program in memory for as
// long as the service runs.
const bound = new WeakMap();

function bindRecords(db) {
  if (!bound.has(db)) bound.set(db, makeRecords(db));
  return bound.get(db);
}

function makeRecords(db) {
  const statements = {
    insert: db.prepare(`INSERT INTO meetings (id, title, created_at, started_at, status, source, language, workspace_id,
        folder, data, updated_at) VALUES (@id, @title, @created_at, @started_at, @status, @source, @language,
        @workspace_id, @folder, @data, @updated_at)`),
    row: db.prepare('SELECT * FROM meetings WHERE id = ?'),
    // By the status index: only the few live rows are read, however large the library.
    unfinished: db.prepare(`SELECT * FROM meetings INDEXED BY meetings_status WHERE status IN (${LIVE_STATUSES.map(() => '?').join(', ')}) AND deleted_at IS NULL`),
    update: db.prepare(`UPDATE meetings SET status = @status, ended_at = @ended_at, duration_ms = @duration_ms,
        language = @language, data = @data, updated_at = @updated_at WHERE id = @id`),
    nextSeq: db.prepare('SELECT COALESCE(MAX(seq), 0) + 1 AS seq FROM segments WHERE meeting_id = ?'),
    insertSegment: db.prepare(`INSERT INTO segments (id, meeting_id, seq, track, start_ms, end_ms, speaker, text, data)
        VALUES (@id, @meeting_id, @seq, @track, @start_ms, @end_ms, @speaker, @text, @data)`),
    segments: db.prepare('SELECT * FROM segments WHERE meeting_id = ? ORDER BY start_ms, seq'),
    setting: db.prepare('SELECT value FROM settings WHERE key = ?'),
  };
  // What the storage domain remembers of the recordings folder's drive (availability.js reads it).
  const settings = {
    get(key, fallback = null) {
      const row = statements.setting.get(key);
      if (!row) return fallback;
      try { return JSON.parse(row.value); } catch (_) { return fallback; }
    },
  };

  // A meeting whose recorded files are gone together with their folder, because the recordings
  // folder that held it is not there (its drive unplugged, or only an empty mount point left):
  // {folder, reason: 'missing' | 'unmounted'}, as a new recording is refused with. null when a file
  // is simply missing from a folder that is there.
  function recordingsUnavailable(playback, tracks) {
    for (const [track, file] of Object.entries(playback)) {
      if (!tracks[track] || tracks[track].exists || typeof file !== 'string' || !path.isAbsolute(file)) continue;
      const meetingFolder = path.dirname(file);
      if (fs.existsSync(meetingFolder)) continue;
      const problem = checkRecordingsFolder({ settings }, path.dirname(meetingFolder));
      if (problem) return { folder: problem.folder, reason: problem.reason };
    }
    return null;
  }

  function segmentRecord(row) {
    const data = parseData(row.data);
    return {
      id: row.id,
      start_ms: row.start_ms,
      end_ms: row.end_ms,
      track: row.track,
      speaker: row.speaker,
      speaker_name: data.speaker_name || '',
      // The voice profile the segment was assigned to (a sample, or a match after refinement).
      ...(data.profile_id ? { profile_id: data.profile_id } : {}),
      text: row.text,
      translation: row.translation ?? null,
      version: data.version || 'live',
      revision: data.revision ?? 1,
      user_edited: Boolean(data.user_edited),
      word_timestamps: Array.isArray(data.word_timestamps) ? data.word_timestamps : [],
    };
  }

  const records = {
    create(meeting) {
      statements.insert.run({ ...meeting, data: JSON.stringify(meeting.data || {}) });
    },
    row(id) { return statements.row.get(id) || null; },
    data(id) { const row = statements.row.get(id); return row ? parseData(row.data) : null; },
    unfinished() { return statements.unfinished.all(...LIVE_STATUSES); },
    // Changes status, end, duration, language and merges `data`.
    update(id, { status, ended_at, duration_ms, language, data } = {}) {
      const row = statements.row.get(id);
      if (!row) return null;
      statements.update.run({
        id,
        status: status ?? row.status,
        ended_at: ended_at === undefined ? row.ended_at : ended_at,
        duration_ms: duration_ms ?? row.duration_ms,
        language: language ?? row.language,
        data: JSON.stringify({ ...parseData(row.data), ...(data || {}) }),
        updated_at: Date.now(),
      });
      return statements.row.get(id);
    },
    addSegment(meetingId, segment) {
      return db.transaction(() => {
        const seq = statements.nextSeq.get(meetingId).seq;
        statements.insertSegment.run({
          id: segment.id,
          meeting_id: meetingId,
          seq,
          track: segment.track,
          start_ms: Math.round(segment.start_ms),
          end_ms: Math.round(segment.end_ms),
          speaker: segment.speaker || '',
          text: segment.text,
          data: JSON.stringify({
            revision: segment.revision ?? 1, version: 'live', user_edited: false,
            speaker_name: segment.speaker_name || '', word_timestamps: segment.word_timestamps || [],
          }),
        });
        return seq;
      })();
    },
    segments(meetingId) { return statements.segments.all(meetingId).map(segmentRecord); },
    // The list record of a meeting (as meeting.list gives it).
    record(id) {
      const row = statements.row.get(id);
      if (!row) return null;
      const { folder, notes, summary, ...rest } = row;
      return toRecord({ ...rest, has_summary: summary !== '' });
    },
    // Everything the live and detail views read about one meeting.
    full(id) {
      const row = statements.row.get(id);
      if (!row) return null;
      const base = records.record(id);
      const data = parseData(row.data);
      const segments = records.segments(id);
      const playback = {};
      for (const [track, file] of Object.entries(data.audio_files || {})) playback[track] = file;
      const tracks = describeTracks(playback);
      const unavailable = recordingsUnavailable(playback, tracks);
      return {
        ...base,
        notes: row.notes,
        summary: data.summary_record ? { data: data.summary_record } : (row.summary ? { data: { markdown: row.summary } } : null),
        target_language: data.target_language ?? null,
        num_speakers: data.num_speakers ?? -1,
        refined_model_id: data.refined_model_id ?? null,
        // The model that made the transcript. An import that waited for its models says null: the
        // model it asked for did not make anything (older records name only the asked-for one).
        transcript_model_id: Object.hasOwn(data, 'transcript_model_id') ? data.transcript_model_id : (data.refined_model_id ?? null),
        transcript_incomplete: data.transcript_incomplete === true,
        transcript_revision: data.transcript_revision ?? null,
        speakers: Array.isArray(data.speakers) ? data.speakers : [],
        segments,
        current_segments: segments,
        // tracks: which files are there and how much audio they hold (a cut-short file plays less);
        // unavailable: the files are missing because their recordings folder is (see above).
        audio: { playback, tracks, ...(unavailable ? { unavailable } : {}) },
        // An imported file that was damaged: how much of its recorded length could be read.
        ...(data.import_damaged ? { import_damaged: data.import_damaged } : {}),
        // The live transcript a refinement kept, and the summary record with checked quotes.
        ...recordExtras(db, id, segments, segmentRecord),
      };
    },
  };
  return records;
}

module.exports = { bindRecords, LIVE_STATUSES };
