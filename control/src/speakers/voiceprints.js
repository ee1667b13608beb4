'use strict';
// Voiceprints: the voiceprint model, the engine's speaker embeddings, the limits of the advanced
// settings (voice_profiles), samples added to a voice profile (their clips under
// <data dir>/voiceprints/<profile id>/), and a voice compared with a profile's samples by cosine
// similarity. What other domains ask of speakers (`services.speakers`) is answered here.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { randomUUID } = require('node:crypto');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { writeWav, durationMs } = require('./audio');
const { cosine, centroid, bestProfile, nameSpeakers } = require('./naming');

const NAME_MAX = 32;
const DEFAULT_LIMITS = { max_samples: 10, max_total_seconds: 300, voiceprint_similarity_threshold: 0.7 };

const score = (value) => Math.max(0, Math.min(1, value));

// A voice profile's name and id as a page sends them.
function profileName(body, key = 'name') {
  const name = payloads.string(body, key, { max: NAME_MAX * 4, allowEmpty: false }).trim();
  if (name.length > NAME_MAX) payloads.fail(key, `at most ${NAME_MAX} characters`);
  return name;
}
const profileId = (body) => payloads.string(body, 'profile_id', { max: 200, allowEmpty: false });

// The profile as the pages read it.
const describe = (p) => ({ id: p.id, name: p.name, sample_count: p.sample_count, duration_ms: p.duration_ms });

// {profiles: the store's voice profiles, services, workers, host, dataDir, log}
function createVoiceprints({ profiles, services, workers, host, dataDir, log }) {
  const samplesDir = () => path.join(dataDir, 'voiceprints');
  const folderOf = (id) => path.join(samplesDir(), id);

  // The voice-profile limits, and the shortest clip diarization trusts for an embedding (a voice
  // sample shorter than that would only add noise to the profile).
  const limits = () => {
    const advanced = services.settings && typeof services.settings.advanced === 'function' ? services.settings.advanced() : {};
    const minimum = advanced && advanced.diarization && Number.isFinite(advanced.diarization.minimum_embedding_seconds)
      ? advanced.diarization.minimum_embedding_seconds : 1;
    return { ...DEFAULT_LIMITS, ...((advanced && advanced.voice_profiles) || {}), minimum_ms: minimum * 1000 };
  };

  const existingProfile = (id) => {
    const profile = profiles.get(id);
    if (!profile) throw new ControlError('error.invalid_payload', `profile_id: no voice profile ${id}`);
    return profile;
  };
  const updated = (id) => { const p = profiles.get(id); if (p) host.emit('speaker-profile.updated', { profile: describe(p) }); return p; };

  // The voiceprint model: the first installed one. Enrolment, verification and the names after
  // refinement all use this one, so their embeddings are comparable.
  function installedEmbeddingModel() {
    const models = services.models;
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
    const models = services.models;
    const wanted = (models && typeof models.list === 'function' ? models.list() : []).find((m) => m.kind === 'speaker-embedding');
    if (wanted && typeof models.ensure === 'function') models.ensure([wanted.id], { task: 'speaker-profile.enroll' });
    throw new ControlError('error.operation_failed', 'The voiceprint model is not installed');
  }

  // {embedding, model}: the vector and the id of the model that made it.
  async function embed(pcm) {
    const model = embeddingModel();
    try {
      const result = await workers.speech.request('speaker.embed', {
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
    const folder = folderOf(profile.id);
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

  const allSamples = () => {
    const names = new Map(profiles.list().map((p) => [p.id, p.name]));
    return profiles.allEmbeddings().filter((s) => names.has(s.profileId)).map((s) => ({ ...s, name: names.get(s.profileId) }));
  };

  // What the other domains ask (services.speakers).
  const service = {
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

  return { limits, folderOf, existingProfile, updated, addSample, verify, service };
}

module.exports = { createVoiceprints, profileName, profileId, describe };
