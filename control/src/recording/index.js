'use strict';
// Live recording: the capture sessions of the audio agent ("native-audio.*"), the meeting's life
// from start to stop ("meeting.start/pause/reconfigure/stop/get"), the WAV per track and the live
// transcript events, audio imports, and the recovery of a recording that a killed service left
// unfinished. This file composes the parts and holds the table of what the domain answers:
//
//   capture-sessions.js  the preview, the prepared capture, the microphone an agent chose
//   live-meeting.js      the live meeting's requests: start, pause, reconfigure, get, stop
//   live-transcript.js   its pipelines and its lines, stored and announced
//   live-end.js          its end: asked for, capture lost, disk full
//   recognition.js       the models and the recognizer a meeting gets (live, imported, recovered)
//   mixed-track.js       the mixed track of a meeting recorded from two tracks
//   lifecycle.js         where its life stands (the live slot)
//   import-requests.js   the import page's requests and the importer (import.js)
//   phone-input.js       a phone's stream or upload as a meeting
//   recovery.js          what a killed service left unfinished
//   shutdown.js          update restarts, quitting, suspend and close
//   recording-service.js what the other domains ask (ctx.services.recording)
const { bindRecords } = require('./records');
const { liveSettings, mixMaxDelayMs } = require('./settings');
const { SpaceReserve } = require('../util/space-reserve');
const { LiveSlot, otherServiceRefusal } = require('./lifecycle');
const { bindRecognition } = require('./recognition');
const { bindMixedTrack } = require('./mixed-track');
const { bindCaptureSessions } = require('./capture-sessions');
const { bindLiveTranscript } = require('./live-transcript');
const { bindLiveEnd } = require('./live-end');
const { bindLiveMeeting } = require('./live-meeting');
const { bindImportRequests } = require('./import-requests');
const { bindPhoneInput } = require('./phone-input');
const { recoverUnfinished, recoverAtStart } = require('./recovery');
const { sweepImportLeftovers } = require('./import-leftovers');
const { bindShutdown } = require('./shutdown');
const { recordingService } = require('./recording-service');

function register(ctx) {
  const { registry, store, host, log, services } = ctx;
  const records = bindRecords(store.db);
  const emitMain = (type, payload) => host.emit(type, payload, 'main');
  const settingsFor = (language, maxSpeechSeconds) => liveSettings(ctx, language, maxSpeechSeconds);
  // The live meeting and where its life stands (lifecycle.js): the one place that says what it takes.
  // The tray and the shortcuts follow each change of it.
  const slot = new LiveSlot({
    onChange: () => {
      const desktop = services.desktop;
      if (desktop && typeof desktop.liveChanged === 'function') desktop.liveChanged();
    },
  });
  // Room on the store's disk for ending a meeting whose recording filled it.
  const reserve = new SpaceReserve(ctx.dataDir, { log });

  const recognition = bindRecognition(ctx, { emitMain });
  const mixedTrack = bindMixedTrack({ records, log, maxDelayMs: () => mixMaxDelayMs(ctx) });
  const transcript = bindLiveTranscript({
    records, services, emitMain, log, settingsFor, speech: { program: ctx.workers.speech.program, env: ctx.env },
  });
  const ends = bindLiveEnd({ records, slot, reserve, transcript, mixedTrack, services, emitMain, log });
  const meetings = bindLiveMeeting({ records, slot, reserve, recognition, transcript, ends, services, settingsFor, emitMain, log });
  const captures = bindCaptureSessions({ audio: ctx.workers.audio, env: ctx.env, log, emitMain, slot, interrupt: ends.interrupt });
  const imports = bindImportRequests(ctx, { records, emitMain, recognition, settingsFor });
  const phone = bindPhoneInput({ meetings, ends, importer: imports.importer, emitMain });

  const channels = {
    'native-audio.devices': captures.devices,
    'native-audio.prepare': captures.prepare,
    'native-audio.start': captures.start,
    'native-audio.pause': captures.pause,
    'native-audio.stop': captures.stop,
    'meeting.start': meetings.start,
    'meeting.pause': meetings.pause,
    'meeting.reconfigure': meetings.reconfigure,
    'meeting.stop': meetings.stop,
    'meeting.select-audio': imports.select,
    'meeting.import': imports.run,
    'meeting.import-cancel': imports.cancel,
    'meeting.get': meetings.get,
  };
  for (const [channel, handler] of Object.entries(channels)) registry.handle(channel, handler);

  const recovery = recoverAtStart(ctx, {
    records, emitMain, mixedTrack,
    resolveModels: recognition.resolveModels,
    recognizerFor: (model, meetingId, workspaceId) => recognition.loadRecognizer(model, meetingId, workspaceId, { quiet: true }),
    vadSettingsFor: async (language, recognizer) => (await settingsFor(language, recognizer.maxSpeechSeconds)).vad,
    newSegmentText: (meetingId, text) => (services.corrections ? services.corrections.newSegmentText(meetingId, text) : text),
  });
  // What the live meeting writes is neither moved nor emptied under it (lifecycle.js), nor what
  // another service holding the data folder records.
  const othersLive = () => (ctx.folderLock && !ctx.folderLock.held ? records.unfinished().map((row) => row.id) : []);
  const liveGuard = (request) => slot.guard(request) || otherServiceRefusal(othersLive(), request);
  (ctx.storageGuards = ctx.storageGuards || []).push(recovery.storageGuard, liveGuard);
  // Another service on the data folder may be importing into it right now.
  if (!ctx.folderLock || ctx.folderLock.held) sweepImportLeftovers(ctx);
  (ctx.maintenance = ctx.maintenance || []).push(recovery.announce);

  const shutdown = bindShutdown({ slot, ends });
  (ctx.busyTasks = ctx.busyTasks || []).push(shutdown.busyTask);
  (ctx.quitGuards = ctx.quitGuards || []).push(shutdown.quitGuard);
  ctx.hostActions = ctx.hostActions || {};
  (ctx.hostActions['app.suspend'] = ctx.hostActions['app.suspend'] || []).push(shutdown.suspend);

  services.recording = { ...(services.recording || {}), ...recordingService({ slot, records, captures, phone, liveGuard }) };

  return {
    async close() {
      imports.close();
      await recovery.close();
      captures.kill();
      await shutdown.close();
    },
  };
}

module.exports = { register, recoverUnfinished };
