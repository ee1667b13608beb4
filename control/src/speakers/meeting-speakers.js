'use strict';
// The speakers of one meeting: the list kept in the meeting's data and the speaker of each
// segment. A segment is given to a speaker (by name, to a chosen one, or to a new voice profile
// with its clip as the first sample); a speaker is renamed, or merged into another, for the whole
// meeting. Each change is one transaction; the answer is the meeting's full record.
const fs = require('node:fs');
const { randomUUID } = require('node:crypto');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { bindRecords } = require('../recording/records');
const { readClip } = require('./audio');
const { profileName, profileId } = require('./voiceprints');
const { carrySpeakers } = require('./carry');

function parse(text) { try { return JSON.parse(text) || {}; } catch (_) { return {}; } }

// {db, profiles: the store's voice profiles, voiceprints, log}
function createMeetingSpeakers({ db, profiles, voiceprints, log }) {
  const records = bindRecords(db);
  const q = {
    meeting: db.prepare('SELECT id, data, deleted_at FROM meetings WHERE id = ?'),
    setMeetingData: db.prepare('UPDATE meetings SET data = ?, updated_at = ? WHERE id = ?'),
    segment: db.prepare('SELECT id, track, start_ms, end_ms, speaker, data FROM segments WHERE id = ? AND meeting_id = ?'),
    segments: db.prepare('SELECT id, speaker, data FROM segments WHERE meeting_id = ?'),
    spans: db.prepare('SELECT track, start_ms, end_ms, speaker, data FROM segments WHERE meeting_id = ? ORDER BY seq'),
    setSpeaker: db.prepare('UPDATE segments SET speaker = ?, data = ? WHERE id = ?'),
  };

  function meetingData(meetingId) {
    const row = q.meeting.get(meetingId);
    if (!row) throw new ControlError('error.meeting_not_found', `no meeting ${meetingId}`);
    if (row.deleted_at !== null) throw new ControlError('error.meeting_deleted', `meeting ${meetingId} is in the trash`);
    return parse(row.data);
  }

  function segmentOf(meetingId, segmentId) {
    const row = q.segment.get(segmentId, meetingId);
    if (!row) throw new ControlError('error.segment_not_found', `no segment ${segmentId}`);
    return { ...row, extra: parse(row.data) };
  }

  // The meeting's speakers: the stored list, then ids only found on segments. `matched`: the
  // name is a voice profile's match, not the user's.
  function speakersOf(meetingId, data) {
    const list = Array.isArray(data.speakers)
      ? data.speakers.map((s) => ({ id: String(s.id), name: String(s.name || ''), ...(s.matched ? { matched: true } : {}) })) : [];
    for (const row of q.segments.all(meetingId)) {
      if (row.speaker && !list.some((s) => s.id === row.speaker)) list.push({ id: row.speaker, name: parse(row.data).speaker_name || '' });
    }
    return list;
  }

  function saveSpeakers(meetingId, speakers) {
    const data = parse(q.meeting.get(meetingId).data);
    data.speakers = speakers;
    data.speaker_count = speakers.length;
    q.setMeetingData.run(JSON.stringify(data), Date.now(), meetingId);
  }

  function nextSpeakerId(speakers) {
    let n = 0;
    for (const s of speakers) { const m = /(?:^|-)spk-(\d+)$/.exec(s.id); if (m) n = Math.max(n, Number(m[1])); }
    return `spk-${n + 1}`;
  }

  function setSegmentSpeaker(segment, speakerId, name, profileIdValue) {
    // Marked as the user's word, so a refinement carries it over to its new rows.
    const extra = { ...segment.extra, speaker_name: name, speaker_assigned: true };
    // A segment given to another speaker by hand no longer belongs to the profile it had.
    if (profileIdValue) extra.profile_id = profileIdValue; else delete extra.profile_id;
    q.setSpeaker.run(speakerId, JSON.stringify(extra), segment.id);
  }

  // The speaker id for `name`: the chosen one, one already called that, or a new one.
  function speakerFor(meetingId, data, name, targetId) {
    const speakers = speakersOf(meetingId, data);
    if (targetId) {
      const target = speakers.find((s) => s.id === targetId);
      if (!target) throw new ControlError('error.invalid_payload', `target_speaker_id: no speaker ${targetId} in this meeting`);
      if (!target.name) target.name = name;
      return { id: target.id, name: target.name, speakers };
    }
    const same = speakers.find((s) => s.name === name);
    if (same) return { id: same.id, name, speakers };
    const id = nextSpeakerId(speakers);
    speakers.push({ id, name });
    return { id, name, speakers };
  }

  const assign = db.transaction((meetingId, segmentId, name, targetId, profileIdValue) => {
    const data = meetingData(meetingId);
    const segment = segmentOf(meetingId, segmentId);
    const chosen = speakerFor(meetingId, data, name, targetId);
    setSegmentSpeaker(segment, chosen.id, chosen.name, profileIdValue);
    saveSpeakers(meetingId, chosen.speakers);
  });

  function segmentClip(meetingId, segmentId) {
    const data = meetingData(meetingId);
    const segment = segmentOf(meetingId, segmentId);
    // The segment's own recorded track; the mixed track holds every voice at once.
    const files = { ...(data.audio_files || {}) };
    delete files.mix;
    const file = files[segment.track] || Object.values(files)[0];
    if (!file || !fs.existsSync(file)) throw new ControlError('error.audio_not_found', 'Audio file not found. Check that the file still exists.');
    if (!(segment.end_ms > segment.start_ms)) throw new ControlError('error.voice_sample_short', 'The recording is too short. Choose a longer voice sample.');
    let pcm;
    try { pcm = readClip(file, segment.start_ms, segment.end_ms); } catch (error) {
      throw new ControlError('error.audio_not_found', `Audio file not readable: ${error.message}`);
    }
    if (pcm.length === 0) throw new ControlError('error.voice_sample_short', 'The recording is too short. Choose a longer voice sample.');
    return pcm;
  }

  const rename = db.transaction((meetingId, speakerId, name, mergeTargetId) => {
    const data = meetingData(meetingId);
    const speakers = speakersOf(meetingId, data);
    const source = speakers.find((s) => s.id === speakerId);
    if (!source) throw new ControlError('error.invalid_payload', `speaker_id: no speaker ${speakerId} in this meeting`);
    let targetId = speakerId;
    if (mergeTargetId) {
      const target = speakers.find((s) => s.id === mergeTargetId);
      if (!target || target.id === speakerId) throw new ControlError('error.invalid_payload', `merge_target_id: no other speaker ${mergeTargetId}`);
      target.name = name;
      delete target.matched;
      targetId = target.id;
      speakers.splice(speakers.indexOf(source), 1);
    } else {
      if (speakers.some((s) => s.id !== speakerId && s.name === name)) {
        throw new ControlError('error.speaker_name_taken', 'Another speaker in this meeting has that name. Choose a different name.');
      }
      source.name = name;
      delete source.matched;
    }
    for (const row of q.segments.all(meetingId)) {
      if (row.speaker !== speakerId && row.speaker !== targetId) continue;
      q.setSpeaker.run(targetId, JSON.stringify({ ...parse(row.data), speaker_name: name }), row.id);
    }
    saveSpeakers(meetingId, speakers);
  });

  // The user's speaker work carried over to a transcript about to replace this meeting's
  // (carry.js): call it before the old rows are replaced, in the same transaction.
  function carryOver(meetingId, newRows, matched) {
    const oldRows = q.spans.all(meetingId).map((row) => {
      const extra = parse(row.data);
      return { track: row.track, start_ms: row.start_ms, end_ms: row.end_ms, speaker: row.speaker,
        speaker_name: extra.speaker_name || '', profile_id: extra.profile_id || null, speaker_assigned: Boolean(extra.speaker_assigned) };
    });
    return carrySpeakers({ oldRows, oldSpeakers: speakersOf(meetingId, meetingData(meetingId)), newRows, matched });
  }

  // Rows of a new transcript that carry a speaker the user gave (carryOver's rows) keep that mark.
  function keepAssigned(meetingId, segmentIds) {
    for (const id of segmentIds) {
      const row = q.segment.get(id, meetingId);
      if (row) q.setSpeaker.run(row.speaker, JSON.stringify({ ...parse(row.data), speaker_assigned: true }), id);
    }
  }

  // The page's requests.
  return {
    carryOver,
    keepAssigned,

    // "segment.speaker": a segment's speaker by name, a chosen speaker, or a new voice profile.
    async assignSegment(payload) {
      const body = payloads.object(payload);
      const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
      const segmentId = payloads.string(body, 'segment_id', { max: 200, allowEmpty: false });
      const name = profileName(body);
      const targetId = payloads.string(body, 'target_speaker_id', { optional: true, fallback: '', max: 200 });
      if (payloads.boolean(body, 'enroll', { optional: true })) {
        if (profiles.nameTaken(name)) payloads.fail('name', 'a voice profile with this name exists');
        segmentOf(meetingId, segmentId);
        const profile = profiles.create(randomUUID(), name);
        // The profile and the assignment stay when no sample can be taken from this clip: the page
        // reports an empty profile to the user.
        try {
          await voiceprints.addSample(profile, segmentClip(meetingId, segmentId), { meetingId, segmentId });
        } catch (error) {
          log(`no voice sample from ${meetingId}/${segmentId}: ${error.detail || error.message}`);
          voiceprints.updated(profile.id);
        }
        assign(meetingId, segmentId, name, '', profile.id);
      } else {
        assign(meetingId, segmentId, name, targetId, undefined);
      }
      return records.full(meetingId);
    },

    // "segment.speaker-profile-sample": the segment's clip becomes a sample of a profile.
    async addSegmentSample(payload) {
      const body = payloads.object(payload);
      const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
      const segmentId = payloads.string(body, 'segment_id', { max: 200, allowEmpty: false });
      const profile = voiceprints.existingProfile(profileId(body));
      const saved = await voiceprints.addSample(profile, segmentClip(meetingId, segmentId), { meetingId, segmentId });
      assign(meetingId, segmentId, saved.name, '', profile.id);
      return records.full(meetingId);
    },

    // "speaker.rename": a new name for a speaker, or the speaker merged into another.
    async renameSpeaker(payload) {
      const body = payloads.object(payload);
      const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
      const speakerId = payloads.string(body, 'speaker_id', { max: 200, allowEmpty: false });
      const name = profileName(body);
      const mergeTargetId = payloads.string(body, 'merge_target_id', { optional: true, fallback: '', max: 200 });
      rename(meetingId, speakerId, name, mergeTargetId);
      return records.full(meetingId);
    },
  };
}

module.exports = { createMeetingSpeakers };
