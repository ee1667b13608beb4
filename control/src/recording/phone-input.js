'use strict';
// A phone as the meeting's input (src/mobile/ drives it): a live meeting whose one track is the
// phone's stream, and a recording the phone made by itself, imported as a file.
const payloads = require('../util/payload');
const { optionalText, meetingSettings } = require('./meeting-form');

// The phone's audio arrives over the network, not from a capture process: ending the stream is
// the phone side's business, so stopping this "capture" has nothing to wait for.
const networkCapture = () => ({ stop: async () => {}, kill() {} });

// meetings: the live meeting's start and pause (live-meeting.js); ends: its end (live-end.js);
// importer(): the importer the import page uses too (import-requests.js).
function bindPhoneInput({ meetings, ends, importer, emitMain }) {
  // A live meeting whose one track is fed by the caller with 16 kHz mono 16-bit PCM.
  async function startPhone(body, { data }) {
    const started = await meetings.startLive(body, { audioTracks: ['mic'], capture: networkCapture(), data, levelMicrophone: false });
    if (started.required) return { required: started.required };
    const { live, meeting } = started;
    const { wav } = live.recording.tracks.get('mic');
    return {
      meeting,
      meetingId: live.meetingId,
      // Appended right after what the track holds: the phone's stream is the timeline.
      push(pcm) {
        if (!live.life.recording || live.recording.audioClosed) return false;
        live.recording.onAudio({ track: 'mic', pcm, startMs: wav.samples / 16 });
        return true;
      },
      get samples() { return wav.samples; },
      get finishing() { return live.life.is('finishing', 'failed-finish', 'finished'); },
      // The disk filled: the meeting stays open until it is ended, but records nothing more.
      get recordsNothing() { return live.life.is('interrupted') || Boolean(live.recording.audioClosed && live.life.recording); },
      // Resolves once the track's detector took what was pushed and at most `backlog` segments wait
      // for recognition: a phone sending faster than real time is paced by the pipeline.
      async settle(backlog) {
        const { pipeline } = live.recording.tracks.get('mic');
        if (pipeline) await pipeline.settle(backlog);
      },
      // listener('ended') when the meeting starts finishing (whoever ends it), then
      // listener('finished', meeting) once it is saved.
      onFinish(listener) { live.onFinish.push(listener); },
      pause(paused) { return meetings.pauseLive(live, paused); },
      // Ends and saves the meeting; with an interruption it is marked so and the page hears
      // "meeting.interrupted" instead of "meeting.stopped".
      async finish({ interruption = null } = {}) {
        const { run, started } = ends.finishLive(live, interruption ? { data: { interrupted: true, interruption } } : {});
        const saved = await run;
        if (started) {
          if (interruption) emitMain('meeting.interrupted', { meeting_id: live.meetingId, meeting: saved, message: interruption });
          else emitMain('meeting.stopped', { meeting: saved });
        }
        return saved;
      },
    };
  }

  // A recording the phone made by itself, uploaded as a file the service holds.
  function importPhoneFile(file, body, { data, importedFrom, onCreated }) {
    const settings = meetingSettings(body);
    return importer().runFile(file, {
      title: payloads.string(body, 'title', { optional: true, fallback: '', max: 500 }).trim(),
      language: payloads.string(body, 'language', { optional: true, fallback: 'auto', max: 32 }) || 'auto',
      refined_model_id: settings.refined_model_id,
      workspace_id: null,
      meeting_date: optionalText(body, 'meeting_date', 32),
      data: { ...settings, ...data },
      imported_from: importedFrom,
      onCreated,
    });
  }

  return { startPhone, importPhoneFile };
}

module.exports = { bindPhoneInput };
