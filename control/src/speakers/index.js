'use strict';
// Speakers of a meeting and voice profiles: assigning one segment's speaker, renaming (or merging)
// a speaker for the whole meeting, voice samples taken from a segment's audio or from a chosen
// recording, verification by cosine similarity of the engine's speaker embeddings, and the limits
// of the advanced settings (voice_profiles).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { randomUUID } = require('node:crypto');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { bindRecords } = require('../recording/records');
const { dialogLocale, dialogText } = require('../util/dialog-texts');
const { readClip, writeWav, durationMs } = require('./audio');
const { cosine, centroid, bestProfile, nameSpeakers } = require('./naming');

const NAME_MAX = 32;
const DEFAULT_LIMITS = { max_samples: 10, max_total_seconds: 300, voiceprint_similarity_threshold: 0.7 };
const AUDIO_EXTENSIONS = ['wav', 'mp3', 'm4a', 'flac', 'aac', 'ogg', 'opus'];

function parse(text) { try { return JSON.parse(text) || {}; } catch (_) { return {}; } }

const score = (value) => Math.max(0, Math.min(1, value));

function register(ctx) {
  const { registry, store, host, log } = ctx;
  const db = store.db;
  const records = bindRecords(db);
  const profiles = store.speakers;
  const q = {
    meeting: db.prepare('SELECT id, data, deleted_at FROM meetings WHERE id = ?'),
    setMeetingData: db.prepare('UPDATE meetings SET data = ?, updated_at = ? WHERE id = ?'),
    segment: db.prepare('SELECT id, track, start_ms, end_ms, speaker, data FROM segments WHERE id = ? AND meeting_id = ?'),
    segments: db.prepare('SELECT id, speaker, data FROM segments WHERE meeting_id = ?'),
    setSpeaker: db.prepare('UPDATE segments SET speaker = ?, data = ? WHERE id = ?'),
  };
  const samplesDir = () => path.join(ctx.dataDir, 'voiceprints');

  // The voice-profile limits, and the shortest clip diarization trusts for an embedding (a voice
  // sample shorter than that would only add noise to the profile).
  const limits = () => {
    const advanced = ctx.services.settings && typeof ctx.services.settings.advanced === 'function' ? ctx.services.settings.advanced() : {};
    const minimum = advanced && advanced.diarization && Number.isFinite(advanced.diarization.minimum_embedding_seconds)
      ? advanced.diarization.minimum_embedding_seconds : 1;
    return { ...DEFAULT_LIMITS, ...((advanced && advanced.voice_profiles) || {}), minimum_ms: minimum * 1000 };
  };

  const profileName = (body, key = 'name') => {
    const name = payloads.string(body, key, { max: NAME_MAX * 4, allowEmpty: false }).trim();
    if (name.length > NAME_MAX) payloads.fail(key, `at most ${NAME_MAX} characters`);
    return name;
  };
  const profileId = (body) => payloads.string(body, 'profile_id', { max: 200, allowEmpty: false });
  const existingProfile = (id) => {
    const profile = profiles.get(id);
    if (!profile) throw new ControlError('error.invalid_payload', `profile_id: no voice profile ${id}`);
    return profile;
  };
  const describe = (p) => ({ id: p.id, name: p.name, sample_count: p.sample_count, duration_ms: p.duration_ms });
  const updated = (id) => { const p = profiles.get(id); if (p) host.emit('speaker-profile.updated', { profile: describe(p) }); return p; };

  // ---- embeddings ----

  // The voiceprint model: the first installed one. Enrolment, verification and the names after
  // refinement all use this one, so their embeddings are comparable.
  function installedEmbeddingModel() {
    const models = ctx.services.models;
    const entries = models && typeof models.list === 'function' ? models.list() : [];
    const entry = entries.find((m) => m.kind === 'speaker-embedding' && m.status === 'ready');
    if (!entry) return null;
    if (typeof models.loadSpec === 'function') {
      const spec = models.loadSpec(entry.id);
      if (spec && spec.files && spec.files[0]) return { id: entry.id, path: spec.files[0] };
    }
    return { id: entry.id, path: path.join(entry.path, entry.files[0]) };
  }

  function embeddingModel() {
    const model = installedEmbeddingModel();
    if (model) return model;
    const models = ctx.services.models;
    const wanted = (models && typeof models.list === 'function' ? models.list() : []).find((m) => m.kind === 'speaker-embedding');
    if (wanted && typeof models.ensure === 'function') models.ensure([wanted.id], { task: 'speaker-profile.enroll' });
    throw new ControlError('error.operation_failed', 'The voiceprint model is not installed');
  }

  // {embedding, model}: the vector and the id of the model that made it.
  async function embed(pcm) {
    const model = embeddingModel();
    try {
      const result = await ctx.workers.speech.request('speaker.embed', {
        path: model.path, sample_rate: 16000, pcm: pcm.toString('base64'),
        threads: Math.max(1, Math.min(4, Math.floor(os.cpus().length / 2))),
      });
      const vector = Array.isArray(result && result.embedding) ? result.embedding : [];
      if (vector.length === 0 || !vector.every(Number.isFinite)) throw new Error('no embedding');
      return { embedding: vector, model: model.id };
    } catch (error) {
      if (/too short/i.test(error.message)) throw new ControlError('error.voice_sample_short', 'The recording is too short. Choose a longer voice sample.');
      throw new ControlError('error.operation_failed', error.message);
    }
  }

  // A new sample: the limits first (nothing is computed for a full profile), then the embedding,
  // then the clip and the row.
  async function addSample(profile, pcm, source = {}) {
    const { max_samples: maxSamples, max_total_seconds: maxSeconds, minimum_ms: minimumMs } = limits();
    const length = durationMs(pcm);
    if (length < minimumMs) throw new ControlError('error.voice_sample_short', 'The recording is too short. Choose a longer voice sample.');
    if (profile.sample_count >= maxSamples) throw new ControlError('error.voice_sample_limit', 'The voiceprint recording limit has been reached. Delete older samples and try again.');
    if (length > maxSeconds * 1000) throw new ControlError('error.audio_too_long', 'The recording exceeds the duration limit for this operation. Choose a shorter recording.');
    if (profile.duration_ms + length > maxSeconds * 1000) throw new ControlError('error.voice_duration_limit', 'The voiceprint duration limit has been reached. Delete older samples and try again.');
    if (source.meetingId) {
      const owner = profiles.ownerOf(source.meetingId, source.segmentId);
      if (owner) throw new ControlError('error.voice_sample_owned', 'This recording already belongs to another voiceprint.');
    }
    const { embedding, model } = await embed(pcm);
    // The profile may have been deleted or filled while the engine worked.
    const now = profiles.get(profile.id);
    if (!now) throw new ControlError('error.invalid_payload', `profile_id: no voice profile ${profile.id}`);
    if (now.sample_count >= maxSamples) throw new ControlError('error.voice_sample_limit', 'The voiceprint recording limit has been reached. Delete older samples and try again.');
    if (now.duration_ms + length > maxSeconds * 1000) throw new ControlError('error.voice_duration_limit', 'The voiceprint duration limit has been reached. Delete older samples and try again.');
    const id = randomUUID();
    const folder = path.join(samplesDir(), profile.id);
    fs.mkdirSync(folder, { recursive: true });
    const audioPath = path.join(folder, `${id}.wav`);
    writeWav(audioPath, pcm);
    try {
      profiles.addSample({ id, profile_id: profile.id, meeting_id: source.meetingId || null, segment_id: source.segmentId || null, embedding, model, duration_ms: length, audio_path: audioPath });
    } catch (error) {
      fs.rmSync(audioPath, { force: true });
      throw error;
    }
    return updated(profile.id);
  }

  // ---- meetings ----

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

  // The meeting's speakers: the stored list, then ids only found on segments.
  function speakersOf(meetingId, data) {
    const list = Array.isArray(data.speakers) ? data.speakers.map((s) => ({ id: String(s.id), name: String(s.name || '') })) : [];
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
    const extra = { ...segment.extra, speaker_name: name };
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

  registry.handle('segment.speaker', async (payload) => {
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
        await addSample(profile, segmentClip(meetingId, segmentId), { meetingId, segmentId });
      } catch (error) {
        log(`no voice sample from ${meetingId}/${segmentId}: ${error.detail || error.message}`);
        updated(profile.id);
      }
      assign(meetingId, segmentId, name, '', profile.id);
    } else {
      assign(meetingId, segmentId, name, targetId, undefined);
    }
    return records.full(meetingId);
  });

  registry.handle('segment.speaker-profile-sample', async (payload) => {
    const body = payloads.object(payload);
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const segmentId = payloads.string(body, 'segment_id', { max: 200, allowEmpty: false });
    const profile = existingProfile(profileId(body));
    const saved = await addSample(profile, segmentClip(meetingId, segmentId), { meetingId, segmentId });
    assign(meetingId, segmentId, saved.name, '', profile.id);
    return records.full(meetingId);
  });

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
      targetId = target.id;
      speakers.splice(speakers.indexOf(source), 1);
    } else {
      if (speakers.some((s) => s.id !== speakerId && s.name === name)) {
        throw new ControlError('error.speaker_name_taken', 'Another speaker in this meeting has that name. Choose a different name.');
      }
      source.name = name;
    }
    for (const row of q.segments.all(meetingId)) {
      if (row.speaker !== speakerId && row.speaker !== targetId) continue;
      q.setSpeaker.run(targetId, JSON.stringify({ ...parse(row.data), speaker_name: name }), row.id);
    }
    saveSpeakers(meetingId, speakers);
  });

  registry.handle('speaker.rename', async (payload) => {
    const body = payloads.object(payload);
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const speakerId = payloads.string(body, 'speaker_id', { max: 200, allowEmpty: false });
    const name = profileName(body);
    const mergeTargetId = payloads.string(body, 'merge_target_id', { optional: true, fallback: '', max: 200 });
    rename(meetingId, speakerId, name, mergeTargetId);
    return records.full(meetingId);
  });

  // ---- voice profiles ----

  registry.handle('speaker-profile.list', async () => profiles.list().map(describe));

  registry.handle('speaker-profile.samples', async (payload) => {
    const profile = existingProfile(profileId(payloads.object(payload)));
    return profiles.samples(profile.id).map((s) => ({ id: s.id, audio_path: s.audio_path, duration_ms: s.duration_ms, meeting_id: s.meeting_id, segment_id: s.segment_id }));
  });

  // A recording the user picks, decoded by the engine to 16 kHz mono; null when cancelled.
  async function chosenRecording(request) {
    const answer = await host.native('dialog.open', {
      label: (request && request.label) || 'main', title: dialogText('voiceSampleTitle', dialogLocale(ctx)), properties: ['openFile'],
      filters: [{ name: dialogText('audio', dialogLocale(ctx)), extensions: AUDIO_EXTENSIONS }],
    });
    const file = answer && !answer.canceled && Array.isArray(answer.filePaths) ? answer.filePaths[0] : null;
    if (!file) return null;
    if (!fs.existsSync(file)) throw new ControlError('error.audio_not_found', 'Audio file not found. Check that the file still exists.');
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'murlex-voice-'));
    try {
      const destination = path.join(work, 'clip.wav');
      try {
        await ctx.workers.speech.request('audio.decode', { source: file, destination, sample_rate: 16000, channels: 1 });
      } catch (error) {
        throw new ControlError('error.operation_failed', `Invalid audio file: ${error.message}`);
      }
      const pcm = readClip(destination);
      if (pcm.length === 0) throw new ControlError('error.voice_sample_short', 'The recording is too short. Choose a longer voice sample.');
      return pcm;
    } finally {
      fs.rmSync(work, { recursive: true, force: true });
    }
  }

  registry.handle('speaker-profile.enroll', async (payload, request) => {
    const body = payloads.object(payload);
    const id = payloads.string(body, 'profile_id', { optional: true, fallback: '', max: 200 });
    const name = profileName(body);
    const existing = id ? existingProfile(id) : null;
    if (!existing && profiles.nameTaken(name)) payloads.fail('name', 'a voice profile with this name exists');
    if (existing) {
      const { max_samples: maxSamples } = limits();
      if (existing.sample_count >= maxSamples) throw new ControlError('error.voice_sample_limit', 'The voiceprint recording limit has been reached. Delete older samples and try again.');
    }
    const pcm = await chosenRecording(request);
    if (!pcm) return null;
    if (existing) return describe(await addSample(existing, pcm));
    // A new profile exists only once its first sample was taken.
    if (profiles.nameTaken(name)) payloads.fail('name', 'a voice profile with this name exists');
    const profile = profiles.create(randomUUID(), name);
    try {
      return describe(await addSample(profile, pcm));
    } catch (error) {
      profiles.remove(profile.id);
      fs.rmSync(path.join(samplesDir(), profile.id), { recursive: true, force: true });
      throw error;
    }
  });

  async function verify(profile, pcm) {
    if (durationMs(pcm) < limits().minimum_ms) throw new ControlError('error.voice_sample_short', 'The recording is too short. Choose a longer voice sample.');
    if (profiles.embeddings(profile.id).length === 0) throw new ControlError('error.voice_sample_short', 'The recording is too short. Choose a longer voice sample.');
    const { embedding, model } = await embed(pcm);
    // Samples of another voiceprint model cannot be compared with this one's embedding.
    const center = centroid(profiles.embeddings(profile.id)
      .filter((s) => (!s.model || s.model === model) && s.embedding.length === embedding.length).map((s) => s.embedding));
    if (!center) throw new ControlError('error.operation_failed', `The voice samples of ${profile.name} were made with another voiceprint model. Add new samples.`);
    const value = score(cosine(center, embedding));
    return { name: profile.name, score: value, verified: value >= limits().voiceprint_similarity_threshold };
  }

  registry.handle('speaker-profile.verify', async (payload, request) => {
    const profile = existingProfile(profileId(payloads.object(payload)));
    if (profile.sample_count === 0) throw new ControlError('error.voice_sample_short', 'The recording is too short. Choose a longer voice sample.');
    const pcm = await chosenRecording(request);
    if (!pcm) return null;
    return verify(profile, pcm);
  });

  registry.handle('speaker-profile.sample-delete', async (payload) => {
    const body = payloads.object(payload);
    const profile = existingProfile(profileId(body));
    const sampleId = payloads.string(body, 'sample_id', { max: 200, allowEmpty: false });
    const sample = profiles.sample(profile.id, sampleId);
    if (!sample) throw new ControlError('error.invalid_payload', `sample_id: no sample ${sampleId}`);
    profiles.removeSample(sampleId, profile.id);
    if (sample.audio_path && path.dirname(sample.audio_path) === path.join(samplesDir(), profile.id)) fs.rmSync(sample.audio_path, { force: true });
    updated(profile.id);
    return true;
  });

  registry.handle('speaker-profile.delete', async (payload) => {
    const profile = existingProfile(profileId(payloads.object(payload)));
    profiles.remove(profile.id);
    fs.rmSync(path.join(samplesDir(), profile.id), { recursive: true, force: true });
    host.emit('speaker-profile.deleted', { profile_id: profile.id });
    return true;
  });

  registry.handle('speaker-profile.rename', async (payload) => {
    const body = payloads.object(payload);
    const profile = existingProfile(profileId(body));
    const name = profileName(body);
    if (profiles.nameTaken(name, profile.id)) payloads.fail('name', 'a voice profile with this name exists');
    profiles.rename(profile.id, name);
    updated(profile.id);
    return true;
  });

  const allSamples = () => {
    const names = new Map(profiles.list().map((p) => [p.id, p.name]));
    return profiles.allEmbeddings().filter((s) => names.has(s.profileId)).map((s) => ({ ...s, name: names.get(s.profileId) }));
  };

  ctx.services.speakers = {
    // The best profile for an embedding of `model` when it passes the matching threshold.
    identify(embedding, model = '') {
      return bestProfile(embedding, allSamples(), { model, threshold: limits().voiceprint_similarity_threshold });
    },
    // Names for the speakers of a refined transcript (Map speaker id -> {profile_id, name, score}).
    async nameSpeakers({ segments, audioFiles, request, cancelled = () => false }) {
      const samples = allSamples();
      if (!samples.length) return new Map();
      const { voiceprint_similarity_threshold: threshold, minimum_ms: minimumMs } = limits();
      return nameSpeakers({ segments, audioFiles, samples, model: installedEmbeddingModel(), threshold, minimumMs, request, cancelled, log });
    },
    embed,
    verify,
  };
}

module.exports = { register, cosine, centroid };
