'use strict';
// The life of one live meeting, from the start asked for to its saved end, as explicit states:
//
//   idle ─start→ starting ─started→ recording ⇄ paused ─end→ finishing ─saved→ finished
//                    └─start-failed→ idle            │                 └─save-failed→ failed-finish
//   recording/paused ─disk-full→ interrupted ─end→ finishing            failed-finish ─end→ finishing
//   recording/paused/interrupted ─capture-lost→ finishing (the meeting is saved as interrupted)
//   a stored live meeting found at start-up ─recover→ recovered
//
// Every question the recording domain asks about the live meeting (may it pause, take audio, be
// reconfigured, is a start busy, what does the tray show) is answered here from the state alone,
// and every change goes through `apply`, which refuses an event the state does not take with a
// worded ControlError. `finished` and `recovered` are final; `failed-finish` is open on purpose: the
// capture and the files are closed, and another end is the one thing it takes.
const { ControlError } = require('../errors');

const NO_MEETING = '当前没有正在进行的会议';

const STATES = ['idle', 'starting', 'recording', 'paused', 'interrupted', 'finishing', 'failed-finish', 'finished', 'recovered'];

// state → event → next state. An event missing from a state's row is refused.
const TRANSITIONS = {
  idle: { start: 'starting' },
  starting: { started: 'recording', 'start-failed': 'idle' },
  recording: {
    pause: 'paused', resume: 'recording', capture: 'recording', reconfigure: 'recording',
    'disk-full': 'interrupted', 'capture-lost': 'finishing', end: 'finishing', recover: 'recovered',
  },
  paused: {
    pause: 'paused', resume: 'recording', capture: 'paused', reconfigure: 'paused',
    'disk-full': 'interrupted', 'capture-lost': 'finishing', end: 'finishing', recover: 'recovered',
  },
  // The disk filled: nothing more is recorded; the meeting stays open until the user ends it.
  interrupted: { reconfigure: 'interrupted', 'capture-lost': 'finishing', end: 'finishing', recover: 'recovered' },
  // An end runs: another end joins it (it is not a new transition).
  finishing: { saved: 'finished', 'save-failed': 'failed-finish' },
  'failed-finish': { end: 'finishing', recover: 'recovered' },
  finished: {},
  recovered: {},
};

const FINAL = new Set(['finished', 'recovered']);
// The states in which the service holds a meeting that is not saved as ended yet: a new start is
// refused, the tray and the agents see it, and quitting ends it first.
const HOLDING = new Set(['recording', 'paused', 'interrupted', 'finishing', 'failed-finish']);

// Why an event is refused, by event (the codes the pages already word).
function refusal(state, event) {
  const extra = { state };
  if (event === 'start') return new ControlError('error.recording.start_busy', '', extra);
  if (event === 'end' && state === 'starting') return new ControlError('error.recording.not_live', 'The meeting is still starting', extra);
  if (state === 'failed-finish') {
    return new ControlError('error.recording.not_live', 'The end of this meeting could not be saved: only another end is taken', extra);
  }
  if (state === 'interrupted' && (event === 'pause' || event === 'resume' || event === 'capture')) {
    return new ControlError('error.recording.not_live', 'The disk is full: nothing more is recorded, the meeting can only be ended', extra);
  }
  return new ControlError('error.recording.not_live', NO_MEETING, extra);
}

function next(state, event) {
  const row = TRANSITIONS[state];
  return row && Object.hasOwn(row, event) ? row[event] : null;
}

class MeetingLife {
  constructor(state = 'idle') {
    if (!STATES.includes(state)) throw new Error(`unknown meeting state ${state}`);
    this.state = state;
    // The end under way ({run, first}), shared by every caller while finishing; dropped when it
    // settles, so a failed end never hands its rejection to the next try.
    this.ending = null;
    this.meeting = null; // the saved record, once finished
    this.endError = null; // why the last end failed, while failed-finish
    this.onChange = null; // called after every change of state
  }

  can(event) { return next(this.state, event) !== null; }

  // Moves to the next state, or throws the worded refusal (the state is unchanged).
  apply(event) {
    const to = next(this.state, event);
    if (to === null) throw refusal(this.state, event);
    const changed = to !== this.state;
    this.state = to;
    if (changed && this.onChange) this.onChange(to);
    return to;
  }

  is(...states) { return states.includes(this.state); }
  get final() { return FINAL.has(this.state); }
  get holding() { return HOLDING.has(this.state); }
  // Audio from the capture is recorded (a flushed last chunk after an end asked is the files' own
  // business: they stay open until closed).
  get recording() { return this.is('recording', 'paused'); }
  // The live record (elapsed time, live flags) rather than the stored one answers for the meeting.
  get open() { return this.is('recording', 'paused', 'interrupted'); }

  // Ends the meeting. `save(first)` makes one try at saving (first: no try ran before) and
  // resolves with the saved record. Callers while an end runs join it; after a failed end the next
  // call is a new try; after the saved end it is the saved record. {run, started}: `started` tells
  // the caller that its call made the try (and so announces the outcome).
  end(save, event = 'end') {
    if (this.ending) return { run: this.ending.run, started: false };
    if (this.state === 'finished') return { run: Promise.resolve(this.meeting), started: false };
    const first = this.state !== 'failed-finish';
    try {
      this.apply(event);
    } catch (refused) {
      return { run: Promise.reject(refused), started: false };
    }
    this.endError = null;
    const ending = { first };
    ending.run = Promise.resolve()
      .then(() => save(first))
      .then((meeting) => {
        this.ending = null;
        this.meeting = meeting;
        this.apply('saved');
        return meeting;
      }, (error) => {
        this.ending = null;
        this.endError = error;
        this.apply('save-failed');
        throw error;
      });
    this.ending = ending;
    return { run: ending.run, started: true };
  }
}

// The one live meeting of the service: the slot a start claims and the saved end frees.
// onChange(): whenever what `describe()` answers may have changed (the tray follows it).
class LiveSlot {
  constructor({ onChange = null } = {}) { this.life = null; this.live = null; this.onChange = onChange; }

  changed() { if (this.onChange) this.onChange(); }

  // A new start: refused (start_busy) while a meeting is held or starting.
  claim() {
    if (this.life && !this.life.final && !this.life.is('idle')) this.life.apply('start');
    const life = new MeetingLife();
    life.apply('start');
    this.life = life;
    this.live = null;
    life.onChange = () => { if (this.life === life) this.changed(); };
    return life;
  }

  // The started meeting takes the slot.
  started(life, live) {
    if (this.life === life) this.live = live;
    life.apply('started');
  }

  // A start that did not get to record.
  startFailed(life) {
    if (life.is('starting')) life.apply('start-failed');
    if (this.life === life) { this.life = null; this.live = null; }
  }

  // The meeting's end was saved: the slot is free for the next one.
  release(life) {
    if (this.life !== life) return;
    this.life = null;
    this.live = null;
    this.changed();
  }

  // The held live meeting (any state but starting and final), else null.
  current() { return this.life && this.life.holding ? this.live : null; }

  // What the tray, the shortcuts and the agents see: null, or {meetingId, paused, state}, paused
  // while nothing is being recorded.
  describe() {
    const live = this.current();
    if (!live) return null;
    return { meetingId: live.meetingId, paused: !this.life.is('recording'), state: this.life.state };
  }
  get busy() { return Boolean(this.life && (this.life.holding || this.life.is('starting'))); }

  // The one rule for everything beside the live meeting: from its start to its saved end, what it
  // writes (its folder in the recordings folder, its WAVs, its row) is not moved, deleted or
  // rewritten by anyone else. `request` {folders: the folder kinds a request moves or empties
  // ('recordings', 'models'), meetingIds: the meetings it removes}; answers the worded refusal,
  // else null.
  guard(request = {}) {
    if (!this.busy) return null;
    return liveRefusal(this.live ? this.live.meetingId : null, this.life.state, request);
  }
}

// The rule's refusal of `request` (as for LiveSlot.guard) beside the live meeting `meetingId`
// (null while it starts) in `state`, else null.
function liveRefusal(meetingId, state, { folders = [], meetingIds = [] } = {}) {
  const extra = { state, ...(meetingId ? { meeting_id: meetingId } : {}) };
  if (folders.includes('recordings')) {
    return new ControlError('error.storage.live_meeting', 'A meeting is being recorded into the recordings folder; end it first', extra);
  }
  if (meetingId && meetingIds.includes(meetingId)) {
    return new ControlError('error.meeting.active', 'The meeting is still being recorded; end it first', extra);
  }
  return null;
}

// The same rule for the meetings another service on the data folder records: while it holds the
// folder's lock, the meetings the store holds as live (`liveIds`) are its live meetings (this
// service looks at them as unfinished only once it has ended, recovery.js), and what they write is
// neither moved, emptied nor removed from here.
function otherServiceRefusal(liveIds, request = {}) {
  if (!liveIds.length) return null;
  const removed = (request.meetingIds || []).find((id) => liveIds.includes(id));
  return liveRefusal(removed || liveIds[0], 'other-service', request);
}

module.exports = { MeetingLife, LiveSlot, otherServiceRefusal, TRANSITIONS, STATES, NO_MEETING };
