'use strict';
// Phone recordings. A trusted phone streams its microphone into a live meeting, started from the
// computer ("mobile.start-capture", the computer records and can pause) or by the phone itself (a
// phone recording the computer transcribes live); or it uploads a recording it made on its own,
// which is imported like a chosen file. The wire format is in control/README.md ("Phone
// protocol"). Whatever a phone sends is checked here: a stream that breaks the rules ends its
// meeting, which is saved with everything received until then. A phone that loses the network
// keeps its audio: its meeting waits for it, and on its return it sends what it missed.
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { ControlError, isDiskFull } = require('../errors');
const payloads = require('../util/payload');
const { cleanName } = require('./text');
const { PhoneError } = require('./phone-error');

const SAMPLE_RATE = 16000;
const FORMAT = 's16le';
// One second of audio per request at most: the delay to the transcript stays short and a
// request never holds much memory.
const CHUNK_MAX_BYTES = SAMPLE_RATE * 2;
// A phone may run this far ahead of real time (its clock and ours drift). A phone catching up
// after a disconnect is behind real time, so this never holds it back; the pipeline does.
const AHEAD_MAX_MS = 10 * 1000;
// A chunk is taken once the detector has the audio before it and this many speech segments at
// most wait for recognition (at once for a phone at real-time pace); past CATCH_UP_WAIT_MS it is
// taken anyway (well within the connection's idle limit). A phone catching up, which sends as
// fast as it is answered, is so held to the pipeline's pace and no backlog piles up here.
const CATCH_UP_BACKLOG = 2;
const CATCH_UP_WAIT_MS = 10 * 1000;
const MAX_CAPTURE_MS = 8 * 3600 * 1000;
const UPLOAD_MAX_BYTES = 2 * 1024 * 1024 * 1024;
// A phone asked to stream that never begins is given up after STALL_MS. One that began and
// went away (no chunk, no heartbeat) is waited for RESUME_WAIT_MS: a phone on a flaky network or
// carried out of range goes on recording, and half an hour covers a walk to another room or a
// lift without holding the computer's one live meeting for a whole afternoon. Past it the phone
// still has its recording and can upload it as a file.
const STALL_MS = 20 * 1000;
const RESUME_WAIT_MS = 30 * 60 * 1000;
const STOP_WAIT_MS = 5 * 1000;
const LEVEL_FRESH_MS = 3000;
const KEEP_ENDED_MS = 10 * 60 * 1000;
const KEEP_SESSIONS = 10;
const TITLE_MAX = 200;
const LANGUAGE = /^(auto|[a-z]{2,3}(-[A-Za-z0-9]{2,8})?)$/;

const TAG_RECORDING = '手机录音';
const TAG_MICROPHONE = '手机麦克风';
// Why a phone meeting ended by itself (stored with it as its interruption): structured codes.
const STREAM_LOST = 'error.phone.stream_lost';
const BAD_AUDIO = 'error.phone.bad_audio';
// The state a capture is in while its meeting records nothing: the disk filled, and the meeting
// waits to be ended.
const DISK_FULL_STATE = 'disk_full';
const NOT_READY = '手机尚未准备好录音';
const NO_MEETING = '当前没有正在进行的会议';
const FAILED = 'error.operation_failed';

// The service's own errors as the phone reads them.
function phoneErrorOf(error) {
  if (error instanceof PhoneError) return error;
  if (error instanceof ControlError) {
    if (error.code === 'error.invalid_payload') return new PhoneError(400, 'bad_request');
    if (error.code === 'error.recording.start_busy' || error.code === 'error.tasks.running') return new PhoneError(409, 'busy');
  }
  return error;
}

function positiveMs(value, fallback) {
  const number = Number(value);
  return Number.isFinite(number) && number > 0 ? number : fallback;
}

// Level 0..1 of 16-bit PCM (root mean square, scaled so speech sits in the upper half).
function pcmLevel(pcm) {
  const samples = Math.floor(pcm.length / 2);
  if (!samples) return 0;
  let sum = 0;
  for (let i = 0; i < samples; i += 1) { const v = pcm.readInt16LE(i * 2) / 32768; sum += v * v; }
  return Math.min(1, Math.sqrt(sum / samples) * 4);
}

class PhoneCaptures {
  // deps: {ctx, store, log, deviceState(id) → {connected, captureReady}, touch(id), emit(type, payload)}
  constructor(deps) {
    this.deps = deps;
    const env = deps.ctx.env || process.env;
    this.stallMs = positiveMs(env.MURLEX_MOBILE_STALL_MS, STALL_MS);
    this.resumeWaitMs = positiveMs(env.MURLEX_MOBILE_RESUME_WAIT_MS, RESUME_WAIT_MS);
    this.stopWaitMs = positiveMs(env.MURLEX_MOBILE_STOP_WAIT_MS, STOP_WAIT_MS);
    this.maxCaptureMs = positiveMs(env.MURLEX_MOBILE_MAX_CAPTURE_MS, MAX_CAPTURE_MS);
    this.aheadMaxMs = positiveMs(env.MURLEX_MOBILE_AHEAD_MAX_MS, AHEAD_MAX_MS);
    this.uploadMax = positiveMs(env.MURLEX_MOBILE_UPLOAD_MAX_BYTES, UPLOAD_MAX_BYTES);
    this.sessions = [];          // newest last
    this.preview = null;         // device id the prepare page previews
    this.levels = new Map();     // device id -> {level, at}
    this.uploading = false;
    this.uploadDir = path.join(deps.ctx.dataDir, 'mobile', 'uploads');
    // Uploads a killed service left half received are of no use.
    fs.rmSync(this.uploadDir, { recursive: true, force: true });
    this.timer = setInterval(() => this.watch(), 1000);
    this.timer.unref();
  }

  recording() {
    const service = this.deps.ctx.services.recording;
    if (!service || typeof service.startPhone !== 'function') throw new ControlError(FAILED, '暂时无法录音');
    return service;
  }

  active() { return this.sessions.find((session) => !session.ended) || null; }

  byMeeting(id) { return this.sessions.find((session) => session.id === id) || null; }

  // ---- status ----

  status() {
    const now = Date.now();
    this.sessions = this.sessions.filter((s) => !s.finished || now - s.finishedAt < KEEP_ENDED_MS).slice(-KEEP_SESSIONS);
    return this.sessions.map((s) => ({
      id: s.id, owner: s.owner, state: this.stateOf(s), ended: s.ended, finished: s.finished, stopRequested: s.stopRequested,
      desktopCapture: s.desktopCapture, samples: s.finished ? s.samples : s.handle.samples, error: s.error,
    }));
  }

  // Extra answer fields for a device's heartbeat: what the computer wants of it now.
  heartbeat(deviceId, body) {
    if (typeof body.level === 'number' && Number.isFinite(body.level)) {
      this.levels.set(deviceId, { level: Math.max(0, Math.min(1, body.level)), at: Date.now() });
    }
    const session = this.sessions.find((s) => s.owner === deviceId && !s.ended);
    if (session) this.heard(session);
    const answer = { preview: this.preview === deviceId };
    if (session) answer.capture = this.command(session);
    return answer;
  }

  // `seq` is the next chunk the computer takes and `received` the samples taken before it
  // (chunks sent while paused included): where a returning phone resumes in what it kept.
  // `samples` is what the meeting recorded.
  command(session) {
    return {
      meeting_id: session.id, state: this.stateOf(session), paused: session.paused, stop: session.stopRequested,
      samples: session.handle.samples, seq: session.seq, received: session.received,
    };
  }

  // What the meeting really does: a capture whose meeting records nothing more says so.
  stateOf(session) {
    return !session.ended && session.handle.recordsNothing ? DISK_FULL_STATE : session.state;
  }

  // ---- the page's channels ----

  readyDevice(id) {
    const device = this.deps.store.mobile.device(id);
    const seen = device && this.deps.deviceState(id);
    if (!device || !seen.connected || !seen.captureReady) throw new ControlError(FAILED, NOT_READY, { device_id: id });
    return device;
  }

  async startCapture(payload) {
    const body = payloads.object(payload);
    const deviceId = payloads.string(body, 'device_id', { max: 64, allowEmpty: false });
    const device = this.readyDevice(deviceId);
    if (this.active()) throw new ControlError('error.recording.start_busy', '');
    const started = await this.recording().startPhone(body, {
      data: { tags: [TAG_RECORDING, TAG_MICROPHONE], phone_device_id: device.id, phone_device_name: device.name },
    });
    if (started.required) return started.required;
    this.track(started, device, { desktopCapture: true, state: 'starting' });
    return started.meeting;
  }

  async pauseCapture(payload) {
    const body = payloads.object(payload);
    const id = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const paused = payloads.boolean(body, 'paused');
    const session = this.byMeeting(id);
    if (!session || session.ended) throw new ControlError('error.recording.not_live', NO_MEETING);
    // A recording made on the phone is paused on the phone.
    if (!session.desktopCapture) throw new ControlError(FAILED, '这场录音由手机控制');
    const meeting = session.handle.pause(paused);
    session.paused = paused;
    if (session.began) session.state = paused ? 'paused' : 'recording';
    return meeting;
  }

  // Asks the phone to end; the end arrives as "meeting.stopped". A phone that does not answer in
  // time (or is gone) does not keep the meeting open: the computer ends it with what it has.
  async stop(payload) {
    const body = payloads.object(payload);
    const id = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const session = this.byMeeting(id);
    if (!session) throw new ControlError('error.recording.not_live', NO_MEETING);
    if (!session.ended && !session.stopRequested) {
      session.stopRequested = true;
      const { connected } = this.deps.deviceState(session.owner);
      if (!session.began || !connected) this.end(session);
      else {
        session.stopTimer = setTimeout(() => this.end(session), this.stopWaitMs);
        session.stopTimer.unref();
      }
    }
    return { meeting_id: id, stopRequested: session.stopRequested, ended: session.ended };
  }

  previewCapture(payload) {
    const body = payloads.object(payload);
    if (body.device_id === null || body.device_id === undefined) { this.preview = null; return { level: 0 }; }
    const id = payloads.string(body, 'device_id', { max: 64, allowEmpty: false });
    this.readyDevice(id);
    this.preview = id;
    const known = this.levels.get(id);
    return { level: known && Date.now() - known.at < LEVEL_FRESH_MS ? known.level : null };
  }

  // ---- sessions ----

  track(started, device, { desktopCapture, state }) {
    const now = Date.now();
    const session = {
      id: started.meetingId, owner: device.id, handle: started, state, desktopCapture,
      ended: false, finished: false, stopRequested: false, paused: false, error: null,
      began: desktopCapture ? 0 : now, seq: 0, received: 0, lastHeard: now, busy: 0, away: false, samples: 0, finishedAt: 0, stopTimer: null,
    };
    this.deps.store.mobile.countRecording(device.id);
    started.onFinish((phase) => {
      if (phase === 'ended') {
        session.ended = true;
        if (session.state !== 'interrupted') session.state = 'stopped';
        clearTimeout(session.stopTimer);
      } else {
        session.finished = true;
        session.finishedAt = Date.now();
        session.samples = started.samples;
      }
    });
    this.sessions.push(session);
    return session;
  }

  // Ends a session's meeting (saved as far as it goes); an error marks it interrupted.
  end(session, error = null) {
    if (session.ended) return;
    if (error) {
      session.state = 'interrupted';
      session.error = error;
    }
    session.handle.finish(error ? { interruption: error } : {})
      .catch((failure) => this.deps.log(`ending the phone meeting ${session.id} failed: ${failure.message}`));
  }

  heard(session) {
    session.lastHeard = Date.now();
    if (session.away) {
      session.away = false;
      this.deps.log(`the phone of ${session.id} is back at chunk ${session.seq}`);
    }
  }

  // A phone that went quiet (no audio, no heartbeat) is away: the meeting waits for it (the page
  // shows its owner disconnected) and ends with what came once the wait runs out. A phone that
  // never began streaming has nothing to send later: it is given up sooner.
  watch() {
    const now = Date.now();
    for (const session of this.sessions) {
      if (session.ended || session.busy) continue;
      const quiet = now - session.lastHeard;
      if (session.began && !session.away && quiet > this.stallMs) {
        session.away = true;
        this.deps.log(`the phone of ${session.id} went away after chunk ${session.seq}; waiting up to ${Math.round(this.resumeWaitMs / 1000)} s for it`);
      }
      if (quiet > (session.began ? this.resumeWaitMs : this.stallMs)) {
        this.deps.log(`the phone stream of ${session.id} stopped`);
        this.end(session, STREAM_LOST);
      }
    }
    if (this.preview && !this.deps.deviceState(this.preview).connected) this.preview = null;
  }

  // A device that is no longer trusted (or a service turned off) ends its captures.
  endDevice(deviceId) {
    for (const session of this.sessions) if (!deviceId || session.owner === deviceId) this.end(session, STREAM_LOST);
    if (!deviceId || this.preview === deviceId) this.preview = null;
    if (deviceId) this.levels.delete(deviceId); else this.levels.clear();
  }

  owned(device, meetingId) {
    const session = typeof meetingId === 'string' ? this.byMeeting(meetingId) : null;
    if (!session || session.owner !== device.id || session.ended) throw new PhoneError(404, 'unknown_capture');
    this.heard(session);
    return session;
  }

  // ---- the phone's requests ----

  // {meeting_id?, format, sample_rate, channels, title?, language?}: begins streaming into the
  // meeting the computer started for this phone, or (without meeting_id) starts a phone recording.
  async begin(device, body) {
    if (body.format !== FORMAT || body.sample_rate !== SAMPLE_RATE || body.channels !== 1) throw new PhoneError(400, 'unsupported_format');
    let session;
    if (body.meeting_id !== undefined) {
      session = this.owned(device, body.meeting_id);
      if (session.began) throw new PhoneError(409, 'already_started');
      session.began = Date.now();
      session.state = session.paused ? 'paused' : 'recording';
    } else {
      const language = body.language === undefined ? 'auto' : body.language;
      if (typeof language !== 'string' || !LANGUAGE.test(language)) throw new PhoneError(400, 'bad_request');
      if (this.active()) throw new PhoneError(409, 'busy');
      const title = cleanName(body.title, TITLE_MAX);
      let started;
      try {
        started = await this.recording().startPhone({ title, language }, {
          data: { tags: [TAG_RECORDING], phone_device_id: device.id, phone_device_name: device.name },
        });
      } catch (error) { throw phoneErrorOf(error); }
      if (started.required) throw new PhoneError(409, 'models_required');
      session = this.track(started, device, { desktopCapture: false, state: 'recording' });
    }
    return { meeting_id: session.id, sample_rate: SAMPLE_RATE, format: FORMAT, channels: 1, chunk_max_bytes: CHUNK_MAX_BYTES, seq: session.seq };
  }

  // One chunk of PCM: `seq` counts chunks from 0. A repeated chunk (the phone missed our answer)
  // is acknowledged and dropped; a chunk out of order, too large or not PCM ends the capture.
  async audio(device, req, url, readRaw) {
    const session = this.owned(device, url.searchParams.get('meeting_id'));
    // A phone whose chunk is being read or held back for the pipeline is not quiet: the wait
    // for an away phone counts from its last request's end.
    session.busy += 1;
    try {
      return await this.takeAudio(device, session, req, url, readRaw);
    } finally {
      session.busy -= 1;
      this.heard(session);
    }
  }

  async takeAudio(device, session, req, url, readRaw) {
    const violation = (status, code) => {
      this.end(session, BAD_AUDIO);
      return new PhoneError(status, code);
    };
    if (!session.began) throw new PhoneError(409, 'not_started');
    const seqText = url.searchParams.get('seq') || '';
    const seq = /^\d{1,10}$/.test(seqText) ? Number(seqText) : -1;
    if (String(req.headers['content-type'] || '').split(';')[0].trim() !== 'application/octet-stream') throw violation(400, 'bad_audio');
    let pcm;
    try {
      pcm = await readRaw(req, CHUNK_MAX_BYTES);
    } catch (error) {
      if (error.code === 'too_large') throw violation(413, 'too_large');
      throw error;
    }
    // Paced by the pipeline (a phone catching up sends as fast as it can); what follows the
    // wait runs without a break, so two copies of one chunk cannot both be taken.
    if (seq === session.seq) await this.pace(session);
    if (session.ended) throw new PhoneError(404, 'unknown_capture');
    // A full disk: nothing more is taken (the phone keeps what it sends) and the phone is told why.
    if (session.handle.recordsNothing) throw new PhoneError(507, DISK_FULL_STATE);
    if (seq >= 0 && seq < session.seq) return { ...this.command(session), duplicate: true };
    if (seq !== session.seq) throw violation(400, 'bad_sequence');
    if (pcm.length === 0 || pcm.length % 2) throw violation(400, 'bad_audio');
    const samples = pcm.length / 2;
    if ((session.received + samples) / (SAMPLE_RATE / 1000) > Date.now() - session.began + this.aheadMaxMs) throw new PhoneError(429, 'too_fast');
    session.seq += 1;
    session.received += samples;
    // Paused: the phone is told (the answer) and what it sends meanwhile is not recorded.
    if (!session.paused) {
      session.handle.push(pcm);
      this.levels.set(device.id, { level: pcmLevel(pcm), at: Date.now() });
    }
    if (session.handle.samples / (SAMPLE_RATE / 1000) >= this.maxCaptureMs) {
      session.stopRequested = true;
      this.end(session);
    }
    // This chunk filled the disk: only part of it was written.
    if (session.handle.recordsNothing) throw new PhoneError(507, DISK_FULL_STATE);
    return this.command(session);
  }

  async pace(session) {
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(resolve, CATCH_UP_WAIT_MS); });
    try {
      await Promise.race([session.handle.settle(CATCH_UP_BACKLOG), late]);
    } catch (error) {
      this.deps.log(`waiting for the pipeline of ${session.id} failed: ${error.message}`);
    } finally {
      clearTimeout(timer);
    }
  }

  // {meeting_id, paused}: the phone pauses a recording it controls.
  pause(device, body) {
    const session = this.owned(device, body.meeting_id);
    if (typeof body.paused !== 'boolean') throw new PhoneError(400, 'bad_request');
    if (session.desktopCapture) throw new PhoneError(409, 'computer_controls');
    session.handle.pause(body.paused);
    session.paused = body.paused;
    session.state = body.paused ? 'paused' : 'recording';
    return this.command(session);
  }

  // {meeting_id}: the phone ends its stream; the answer comes once the meeting is saved
  // ("meeting.stopped"). An end that runs already (the page's End, a stop) is joined, and one
  // that is saved answers with the saved meeting; an end that could not be saved (a full disk)
  // says so, and the next end tries again.
  async finishFromPhone(device, body) {
    const session = typeof body.meeting_id === 'string' ? this.byMeeting(body.meeting_id) : null;
    if (!session || session.owner !== device.id) throw new PhoneError(404, 'unknown_capture');
    if (!session.ended) this.heard(session);
    let saved;
    try {
      saved = await session.handle.finish();
    } catch (error) {
      this.deps.log(`ending the phone meeting ${session.id} failed: ${error.message}`);
      if (isDiskFull(error)) throw new PhoneError(507, DISK_FULL_STATE);
      throw new PhoneError(409, 'not_saved');
    }
    const samples = session.finished ? session.samples : session.handle.samples;
    return {
      meeting_id: session.id, samples,
      meeting: saved ? { id: saved.id, title: saved.title, status: saved.status, duration_ms: saved.duration_ms } : null,
    };
  }

  // A recording the phone made by itself: the body is the audio file. The answer comes once the
  // file converted into the meeting's audio (the transcript follows, "meeting.imported").
  async upload(device, req, url, receiveFile, { stillTrusted = () => true } = {}) {
    if (this.uploading) throw new PhoneError(409, 'busy');
    const query = url.searchParams;
    const language = query.get('language') || 'auto';
    if (!LANGUAGE.test(language)) throw new PhoneError(400, 'bad_request');
    const date = query.get('meeting_date');
    if (date !== null && !/^\d{4}-\d{2}-\d{2}$/.test(date)) throw new PhoneError(400, 'bad_request');
    const title = cleanName(query.get('title') || '', TITLE_MAX);
    const name = cleanName(query.get('name') || '') || 'phone recording';
    this.uploading = true;
    fs.mkdirSync(this.uploadDir, { recursive: true, mode: 0o700 });
    // Our own name for the file: nothing the phone sends becomes part of a path.
    const file = path.join(this.uploadDir, `${crypto.randomUUID()}.upload`);
    try {
      const bytes = await receiveFile(req, file, this.uploadMax);
      // A device revoked while its upload arrived adds nothing to the library.
      if (!stillTrusted()) throw new PhoneError(401, 'unknown_device');
      if (!bytes) throw new PhoneError(400, 'bad_audio');
      const created = new Promise((resolve, reject) => {
        const job = this.recording().importPhoneFile(file, { title, language, ...(date ? { meeting_date: date } : {}) }, {
          data: { tags: [TAG_RECORDING], phone_device_id: device.id, phone_device_name: device.name },
          importedFrom: name,
          onCreated: (meeting) => { this.deps.store.mobile.countRecording(device.id); resolve(meeting); },
        });
        job.then((answer) => { if (answer && !answer.id) reject(new PhoneError(409, 'models_required')); }, reject)
          .finally(() => fs.rmSync(file, { force: true }));
      });
      let meeting;
      try {
        meeting = await created;
      } catch (error) {
        if (error instanceof ControlError && error.code !== 'error.invalid_payload') throw new PhoneError(415, 'unsupported_audio');
        throw phoneErrorOf(error);
      }
      return { meeting_id: meeting.id, duration_ms: meeting.duration_ms };
    } catch (error) {
      fs.rmSync(file, { force: true });
      throw error;
    } finally {
      this.uploading = false;
    }
  }

  close() {
    clearInterval(this.timer);
    for (const session of this.sessions) clearTimeout(session.stopTimer);
  }
}

module.exports = { PhoneCaptures, PhoneError, pcmLevel, CHUNK_MAX_BYTES, SAMPLE_RATE, TAG_RECORDING, TAG_MICROPHONE, STREAM_LOST, BAD_AUDIO, NOT_READY };
