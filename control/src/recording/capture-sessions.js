'use strict';
// The audio agent's capture sessions ("native-audio.*"). This is the one owner of the sessions
// that are not a meeting's: the preview (the microphone meter of the prepare page), the capture
// prepared for the next start, and the microphone an agent chose for that start. "native-audio.start"
// hands the prepared capture to the live meeting's recording (session.js), which owns it from then.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { CaptureSession, captureErrorKey } = require('./capture');
const { NO_MEETING } = require('./lifecycle');
const { idleClock, startClock } = require('./clock');

// Why the service ended a live meeting by itself: structured codes, stored with the meeting and
// worded by whoever shows them, in the language they are read in.
const INTERRUPTION = Object.freeze({
  mic: 'error.recording.microphone_lost',
  system: 'error.recording.system_audio_lost',
  capture: 'error.recording.capture_stopped',
});

// What the page tells the user when the live meeting's capture failed.
function interruptionKey(reason) {
  const text = String(reason || '');
  if (/^error\.[a-z_.]+$/.test(text)) return text;
  const lost = /Audio input disconnected: (\w+)/.exec(text);
  if (lost) return lost[1] === 'system' ? INTERRUPTION.system : INTERRUPTION.mic;
  return INTERRUPTION.capture;
}

// What the page shows when no microphone can be listed, or no input was chosen.
const NO_MICROPHONE = '未检测到麦克风设备，请在系统设置中开启麦克风访问权限';
const NO_INPUT = '至少选择一个音频输入';

// audio: the audio agent (its program, its device list); slot: the live slot (lifecycle.js), whose
// meeting takes the audio of its capture; interrupt(live, key): the live meeting's capture failed.
function bindCaptureSessions({ audio, env, log, emitMain, slot, interrupt }) {
  const program = audio.program;
  const state = { preview: null, prepared: null, chosenDevice: null };
  const captureError = (key, reason) => emitMain('native-audio.error', { message: key, ...(reason ? { detail: reason } : {}) });

  function openSession({ mic, system, deviceId, preview }) {
    const session = new CaptureSession({
      program, env, log, mic, system, deviceId, preview,
      handlers: {
        onLevel: (track, level) => emitMain('native-audio.level', { track, level: Math.max(0, Math.min(1, level)) }),
        onAudio: (chunk) => {
          const live = slot.current();
          if (live && live.recording.capture === session) live.recording.onAudio(chunk);
        },
        onError: (message) => sessionFailed(session, message),
        onExit: (info) => { if (!info.expected) sessionFailed(session, info.reason); },
      },
    });
    return session;
  }

  // A session error or an unexpected end: a live meeting is interrupted (and kept); a preview or
  // a prepared capture is dropped; the page hears the catalogue key either way.
  function sessionFailed(session, reason) {
    // Before "ready" the failure is the answer of the prepare that opened the session.
    if (session.reported || !session.isReady) return;
    session.reported = true;
    log(`audio capture failed: ${reason}`);
    const live = slot.current();
    if (live && live.recording.capture === session) {
      interrupt(live, interruptionKey(reason));
      return;
    }
    const key = /^error\.[a-z_.]+$/.test(reason) ? reason : captureErrorKey(reason, session);
    if (state.preview === session) state.preview = null;
    if (state.prepared === session) state.prepared = null;
    session.kill();
    captureError(key, reason);
  }

  async function dropSession(name) {
    const session = state[name];
    state[name] = null;
    if (session) await session.stop();
  }

  async function devices() {
    try {
      const list = await audio.devices();
      return (Array.isArray(list) ? list : []).map((device) => ({ deviceId: String(device.deviceId ?? ''), label: String(device.label ?? '') }));
    } catch (error) {
      throw new ControlError('error.audio.devices_failed', NO_MICROPHONE, { reason: error.message });
    }
  }

  async function prepare(payload) {
    const body = payloads.object(payload);
    const mic = payloads.boolean(body, 'mic', { optional: true, fallback: false });
    const system = payloads.boolean(body, 'system', { optional: true, fallback: false });
    let deviceId = payloads.string(body, 'deviceId', { optional: true, fallback: '', max: 1024 });
    const preview = payloads.boolean(body, 'preview', { optional: true, fallback: false });
    if (!mic && !system) throw new ControlError('error.audio.no_input', NO_INPUT);
    // A recording started for an agent records from the microphone the agent chose.
    if (!preview && mic && state.chosenDevice) deviceId = state.chosenDevice.deviceId;
    // One device user at a time besides the live meeting: a new prepare replaces the old one.
    await dropSession('preview');
    if (!preview) await dropSession('prepared');
    const session = openSession({ mic, system, deviceId, preview });
    state[preview ? 'preview' : 'prepared'] = session;
    try {
      const ready = await session.open();
      return { micFellBack: ready.micFellBack };
    } catch (error) {
      session.reported = true;
      if (state.preview === session) state.preview = null;
      if (state.prepared === session) state.prepared = null;
      session.kill();
      throw new ControlError('error.audio.capture_failed', captureErrorKey(error.message, { mic, system }), { reason: error.message });
    }
  }

  async function start(payload) {
    const body = payloads.object(payload);
    const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const live = slot.current();
    if (!live || live.meetingId !== meetingId) throw new ControlError('error.recording.not_live', NO_MEETING);
    live.life.apply('capture');
    const session = state.prepared;
    if (!session) throw new ControlError('error.audio.not_prepared', 'Prepare the audio capture first');
    state.prepared = null;
    live.recording.capture = session;
    // The capture's timeline begins when the agent reads "start": so does the meeting's clock.
    live.clock = startClock();
    try {
      await session.start();
    } catch (error) {
      live.recording.capture = null;
      live.clock = idleClock();
      session.reported = true;
      session.kill();
      throw new ControlError('error.audio.capture_failed', captureErrorKey(error.message, session), { reason: error.message });
    }
    return true;
  }

  async function pause(payload) {
    const body = payloads.object(payload);
    const paused = payloads.boolean(body, 'paused');
    const live = slot.current();
    const capture = live && live.recording.capture;
    if (!capture) throw new ControlError('error.recording.not_live', NO_MEETING);
    try {
      await (paused ? capture.pause() : capture.resume());
    } catch (error) {
      throw new ControlError('error.audio.capture_failed', captureErrorKey(error.message, capture), { reason: error.message });
    }
    return true;
  }

  // Releases the newest device user: a preview or prepared capture first (a preview on the
  // prepare page must never end a live meeting's capture), else the live meeting's capture.
  async function stop() {
    if (state.preview || state.prepared) {
      await Promise.all([dropSession('preview'), dropSession('prepared')]);
      return true;
    }
    const live = slot.current();
    if (live) await live.recording.stopCapture();
    return true;
  }

  // Runs `start` (a recording started through the main window) with the microphone `deviceId`
  // used by the capture it prepares.
  async function withMicrophone(deviceId, start) {
    const chosen = { deviceId };
    state.chosenDevice = chosen;
    try {
      return await start();
    } finally {
      if (state.chosenDevice === chosen) state.chosenDevice = null;
    }
  }

  // The service closes: the preview and the prepared capture end at once.
  function kill() {
    for (const name of ['preview', 'prepared']) if (state[name]) state[name].kill();
  }

  return { devices, prepare, start, pause, stop, withMicrophone, kill };
}

module.exports = { bindCaptureSessions, NO_INPUT };
