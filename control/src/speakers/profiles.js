'use strict';
// The voice-profile requests of the pages: the list, a profile's samples, enrolment and
// verification from a recording the user picks (decoded by the engine to 16 kHz mono), renaming,
// and deleting a sample or a whole profile with its clips.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { randomUUID } = require('node:crypto');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { dialogLocale, dialogText } = require('../util/dialog-texts');
const { readClip } = require('./audio');
const { profileName, profileId, describe } = require('./voiceprints');

const AUDIO_EXTENSIONS = ['wav', 'mp3', 'm4a', 'flac', 'aac', 'ogg', 'opus'];

// {profiles: the store's voice profiles, voiceprints, host, workers, services}
function createProfiles({ profiles, voiceprints, host, workers, services }) {
  const { existingProfile, updated } = voiceprints;

  // A recording the user picks, decoded by the engine to 16 kHz mono; null when cancelled.
  async function chosenRecording(request) {
    const locale = () => dialogLocale({ services });
    const answer = await host.native('dialog.open', {
      label: (request && request.label) || 'main', title: dialogText('voiceSampleTitle', locale()), properties: ['openFile'],
      filters: [{ name: dialogText('audio', locale()), extensions: AUDIO_EXTENSIONS }],
    });
    const file = answer && !answer.canceled && Array.isArray(answer.filePaths) ? answer.filePaths[0] : null;
    if (!file) return null;
    if (!fs.existsSync(file)) throw new ControlError('error.audio_not_found', 'Audio file not found. Check that the file still exists.');
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'murlex-voice-'));
    try {
      const destination = path.join(work, 'clip.wav');
      try {
        await workers.speech.request('audio.decode', { source: file, destination, sample_rate: 16000, channels: 1 });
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

  return {
    // "speaker-profile.list"
    async list() { return profiles.list().map(describe); },

    // "speaker-profile.samples"
    async samples(payload) {
      const profile = existingProfile(profileId(payloads.object(payload)));
      return profiles.samples(profile.id).map((s) => ({ id: s.id, audio_path: s.audio_path, duration_ms: s.duration_ms, meeting_id: s.meeting_id, segment_id: s.segment_id }));
    },

    // "speaker-profile.enroll": a sample for a profile, or a new profile with it as its first.
    async enroll(payload, request) {
      const body = payloads.object(payload);
      const id = payloads.string(body, 'profile_id', { optional: true, fallback: '', max: 200 });
      const name = profileName(body);
      const existing = id ? existingProfile(id) : null;
      if (!existing && profiles.nameTaken(name)) payloads.fail('name', 'a voice profile with this name exists');
      if (existing) {
        const { max_samples: maxSamples } = voiceprints.limits();
        if (existing.sample_count >= maxSamples) throw new ControlError('error.voice_sample_limit', 'The voiceprint recording limit has been reached. Delete older samples and try again.');
      }
      const pcm = await chosenRecording(request);
      if (!pcm) return null;
      if (existing) return describe(await voiceprints.addSample(existing, pcm));
      // A new profile exists only once its first sample was taken.
      if (profiles.nameTaken(name)) payloads.fail('name', 'a voice profile with this name exists');
      const profile = profiles.create(randomUUID(), name);
      try {
        return describe(await voiceprints.addSample(profile, pcm));
      } catch (error) {
        profiles.remove(profile.id);
        fs.rmSync(voiceprints.folderOf(profile.id), { recursive: true, force: true });
        throw error;
      }
    },

    // "speaker-profile.verify": whether a recording the user picks is this profile's voice.
    async verify(payload, request) {
      const profile = existingProfile(profileId(payloads.object(payload)));
      if (profile.sample_count === 0) throw new ControlError('error.voice_sample_short', 'The recording is too short. Choose a longer voice sample.');
      const pcm = await chosenRecording(request);
      if (!pcm) return null;
      return voiceprints.verify(profile, pcm);
    },

    // "speaker-profile.sample-delete"
    async deleteSample(payload) {
      const body = payloads.object(payload);
      const profile = existingProfile(profileId(body));
      const sampleId = payloads.string(body, 'sample_id', { max: 200, allowEmpty: false });
      const sample = profiles.sample(profile.id, sampleId);
      if (!sample) throw new ControlError('error.invalid_payload', `sample_id: no sample ${sampleId}`);
      profiles.removeSample(sampleId, profile.id);
      if (sample.audio_path && path.dirname(sample.audio_path) === voiceprints.folderOf(profile.id)) fs.rmSync(sample.audio_path, { force: true });
      updated(profile.id);
      return true;
    },

    // "speaker-profile.delete"
    async remove(payload) {
      const profile = existingProfile(profileId(payloads.object(payload)));
      profiles.remove(profile.id);
      fs.rmSync(voiceprints.folderOf(profile.id), { recursive: true, force: true });
      host.emit('speaker-profile.deleted', { profile_id: profile.id });
      return true;
    },

    // "speaker-profile.rename"
    async rename(payload) {
      const body = payloads.object(payload);
      const profile = existingProfile(profileId(body));
      const name = profileName(body);
      if (profiles.nameTaken(name, profile.id)) payloads.fail('name', 'a voice profile with this name exists');
      profiles.rename(profile.id, name);
      updated(profile.id);
      return true;
    },
  };
}

module.exports = { createProfiles };
