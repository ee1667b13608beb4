'use strict';
// Speakers of a meeting and voice profiles: assigning one segment's speaker, renaming (or merging)
// a speaker for the whole meeting, voice samples taken from a segment's audio or from a chosen
// recording, verification by cosine similarity of the engine's speaker embeddings, and the limits
// of the advanced settings (voice_profiles).
//
//   voiceprints.js      the voiceprint model, embeddings, limits, samples; services.speakers
//   meeting-speakers.js a meeting's speakers and each segment's speaker
//   profiles.js         the voice-profile requests (enrol and verify from a chosen recording)
//   naming.js, audio.js names after refinement; clips and WAV files
//   carry.js            the user's names and assignments carried over to a refined transcript
const { cosine, centroid } = require('./naming');
const { createVoiceprints } = require('./voiceprints');
const { createMeetingSpeakers } = require('./meeting-speakers');
const { createProfiles } = require('./profiles');

function register(ctx) {
  const { registry, store, host, log } = ctx;
  const profiles = store.speakers;
  const voiceprints = createVoiceprints({ profiles, services: ctx.services, workers: ctx.workers, host, dataDir: ctx.dataDir, log });
  const meetings = createMeetingSpeakers({ db: store.db, profiles, voiceprints, log });
  const pages = createProfiles({ profiles, voiceprints, host, workers: ctx.workers, services: ctx.services });

  const channels = {
    'segment.speaker': meetings.assignSegment,
    'segment.speaker-profile-sample': meetings.addSegmentSample,
    'speaker.rename': meetings.renameSpeaker,
    'speaker-profile.list': pages.list,
    'speaker-profile.samples': pages.samples,
    'speaker-profile.enroll': pages.enroll,
    'speaker-profile.verify': pages.verify,
    'speaker-profile.sample-delete': pages.deleteSample,
    'speaker-profile.delete': pages.remove,
    'speaker-profile.rename': pages.rename,
  };
  for (const [channel, handler] of Object.entries(channels)) registry.handle(channel, handler);

  ctx.services.speakers = { ...voiceprints.service, carryOver: meetings.carryOver, keepAssigned: meetings.keepAssigned };
}

module.exports = { register, cosine, centroid };
