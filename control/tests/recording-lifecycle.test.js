'use strict';
// The live meeting's lifecycle: every (state, event) pair either moves to the state the table
// names or is refused with the worded error, leaving the state as it was; an end is shared while
// it runs, and after a failed one the next end is a new try (never the old rejection again); the
// one live meeting is held, for the tray and for a new start alike, until its end is saved.
const test = require('node:test');
const assert = require('node:assert/strict');
const { MeetingLife, LiveSlot, STATES } = require('../src/recording/lifecycle');
const { ControlError } = require('../src/errors');

const EVENTS = ['start', 'started', 'start-failed', 'pause', 'resume', 'capture', 'reconfigure', 'disk-full', 'capture-lost', 'end', 'saved', 'save-failed', 'recover'];

// state → the events it takes and where they lead; every other event is refused with `code`.
const ALLOWED = {
  idle: { start: 'starting' },
  starting: { started: 'recording', 'start-failed': 'idle' },
  recording: { pause: 'paused', resume: 'recording', capture: 'recording', reconfigure: 'recording', 'disk-full': 'interrupted', 'capture-lost': 'finishing', end: 'finishing', recover: 'recovered' },
  paused: { pause: 'paused', resume: 'recording', capture: 'paused', reconfigure: 'paused', 'disk-full': 'interrupted', 'capture-lost': 'finishing', end: 'finishing', recover: 'recovered' },
  interrupted: { reconfigure: 'interrupted', 'capture-lost': 'finishing', end: 'finishing', recover: 'recovered' },
  finishing: { saved: 'finished', 'save-failed': 'failed-finish' },
  'failed-finish': { end: 'finishing', recover: 'recovered' },
  finished: {},
  recovered: {},
};

test('each state takes exactly its events and refuses the others with a worded error', () => {
  assert.deepEqual(Object.keys(ALLOWED).sort(), [...STATES].sort());
  for (const state of STATES) {
    for (const event of EVENTS) {
      const life = new MeetingLife(state);
      const to = ALLOWED[state][event];
      assert.equal(life.can(event), Boolean(to), `${state} + ${event}`);
      if (to) {
        assert.equal(life.apply(event), to, `${state} + ${event}`);
        assert.equal(life.state, to);
        continue;
      }
      assert.throws(() => life.apply(event), (error) => {
        assert.ok(error instanceof ControlError, `${state} + ${event}`);
        assert.equal(error.code, event === 'start' ? 'error.recording.start_busy' : 'error.recording.not_live', `${state} + ${event}`);
        assert.equal(error.extra.state, state);
        return true;
      });
      assert.equal(life.state, state, `${state} + ${event}: a refusal changes nothing`);
    }
  }
});

test('the refusals say why: a failed end takes only another end, a full disk only an end', () => {
  const cases = [
    ['failed-finish', 'pause', /could not be saved: only another end/],
    ['failed-finish', 'reconfigure', /could not be saved: only another end/],
    ['interrupted', 'resume', /disk is full/],
    ['interrupted', 'capture', /disk is full/],
    ['starting', 'end', /still starting/],
  ];
  for (const [state, event, detail] of cases) {
    assert.throws(() => new MeetingLife(state).apply(event), (error) => detail.test(error.detail), `${state} + ${event}`);
  }
  assert.throws(() => new MeetingLife('nowhere'), /unknown meeting state/);
});

// A save the test settles by hand.
function pendingSave() {
  const calls = [];
  const save = (first) => new Promise((resolve, reject) => calls.push({ first, resolve, reject }));
  return { calls, save };
}

test('an end is shared while it runs; a failed end leaves the meeting open for a new try that can succeed', async () => {
  const life = new MeetingLife('recording');
  const { calls, save } = pendingSave();

  const first = life.end(save);
  const joined = life.end(save);
  assert.deepEqual([first.started, joined.started, life.state], [true, false, 'finishing']);
  assert.equal(joined.run, first.run);
  await new Promise(setImmediate);
  assert.deepEqual(calls.map((call) => call.first), [true], 'one try runs, as the first');

  const full = Object.assign(new Error('database or disk is full'), { code: 'SQLITE_FULL' });
  calls[0].reject(full);
  await assert.rejects(first.run, full);
  await assert.rejects(joined.run, full);
  assert.deepEqual([life.state, life.endError, life.holding], ['failed-finish', full, true]);
  assert.throws(() => life.apply('pause'), /only another end/);

  // Another end is a new try (not the first: the files are closed already), and it can succeed.
  const retry = life.end(save);
  assert.equal(retry.started, true);
  assert.notEqual(retry.run, first.run);
  await new Promise(setImmediate);
  assert.deepEqual(calls.map((call) => call.first), [true, false]);
  calls[1].resolve({ id: 'm1', status: 'recorded' });
  assert.deepEqual(await retry.run, { id: 'm1', status: 'recorded' });
  assert.deepEqual([life.state, life.endError, life.holding, life.final], ['finished', null, false, true]);

  // After the saved end: the saved record, no new try.
  const after = life.end(save);
  assert.equal(after.started, false);
  assert.deepEqual(await after.run, { id: 'm1', status: 'recorded' });
  assert.equal(calls.length, 2);
});

test('an end a state refuses rejects without running a save', async () => {
  const { calls, save } = pendingSave();
  const life = new MeetingLife('starting');
  const refused = life.end(save);
  assert.equal(refused.started, false);
  await assert.rejects(refused.run, (error) => error.code === 'error.recording.not_live');
  // The capture is lost while a failed end waits for its retry: nothing to interrupt any more.
  const failed = new MeetingLife('failed-finish');
  await assert.rejects(failed.end(save, 'capture-lost').run, (error) => error.code === 'error.recording.not_live');
  assert.equal(failed.state, 'failed-finish');
  assert.equal(calls.length, 0);
});

test('the slot holds one live meeting from the start to its saved end, a failed end included', async () => {
  // What the tray would show after each change it is told of.
  const seen = [];
  const slot = new LiveSlot({ onChange: () => seen.push(slot.describe() && slot.describe().state) });
  assert.deepEqual([slot.busy, slot.describe()], [false, null]);

  // A start that answered without a meeting (models required, a missing drive) frees the slot.
  const abandoned = slot.claim();
  assert.deepEqual([slot.busy, slot.describe()], [true, null]);
  assert.throws(() => slot.claim(), (error) => error.code === 'error.recording.start_busy');
  slot.startFailed(abandoned);
  assert.equal(abandoned.state, 'idle');
  assert.equal(slot.busy, false);

  const life = slot.claim();
  const live = { meetingId: 'm1', life };
  slot.started(life, live);
  const described = (state, paused) => ({ meetingId: 'm1', paused, state });
  assert.deepEqual(slot.describe(), described('recording', false));
  life.apply('pause');
  assert.deepEqual(slot.describe(), described('paused', true));
  life.apply('disk-full');
  assert.deepEqual(slot.describe(), described('interrupted', true));

  const { calls, save } = pendingSave();
  const first = life.end(save);
  assert.deepEqual(slot.describe(), described('finishing', true));
  await new Promise(setImmediate);
  calls[0].reject(new Error('no space left on device'));
  await assert.rejects(first.run);
  // Failed: the tray sees the meeting (with its state) exactly while a new start is refused.
  assert.deepEqual(slot.describe(), described('failed-finish', true));
  assert.equal(slot.current(), live);
  assert.throws(() => slot.claim(), (error) => error.code === 'error.recording.start_busy' && error.extra.state === 'failed-finish');

  const retry = life.end((isFirst) => { slot.release(life); return Promise.resolve({ id: 'm1', first: isFirst }); });
  assert.deepEqual(await retry.run, { id: 'm1', first: false });
  assert.deepEqual([slot.busy, slot.describe(), slot.current()], [false, null, null]);
  // The abandoned start, each change of the meeting, and the slot freed (the saved end that
  // follows concerns a meeting no longer in it).
  assert.deepEqual(seen, [null, 'recording', 'paused', 'interrupted', 'finishing', 'failed-finish', 'finishing', null]);
  const next = slot.claim();
  assert.equal(next.state, 'starting');
  assert.notEqual(next, life);
});

test('what the live meeting writes is guarded in every state from its start to its saved end, and in none other', async () => {
  const CHANGES = {
    'move or clear the recordings folder': [{ folders: ['recordings'] }, 'error.storage.live_meeting'],
    'move both folders': [{ folders: ['models', 'recordings'] }, 'error.storage.live_meeting'],
    'remove the live meeting': [{ meetingIds: ['other', 'm1'] }, 'error.meeting.active'],
    'move or clear the models folder': [{ folders: ['models'] }, null],
    'remove another meeting': [{ meetingIds: ['other'] }, null],
  };
  // Each state the slot can be in, reached through the lifecycle itself.
  const { calls, save } = pendingSave();
  const slot = new LiveSlot();
  const guarded = (state) => Object.fromEntries(Object.entries(CHANGES).map(([what, [change]]) => {
    const refusal = slot.guard(change);
    if (refusal) {
      assert.ok(refusal instanceof ControlError && refusal.extra.state === state && /end it first/.test(refusal.detail), `${state}: ${what}`);
    }
    return [what, refusal ? refusal.code : null];
  }));
  const expected = (live) => Object.fromEntries(Object.entries(CHANGES).map(([what, [, code]]) => {
    // Before the meeting has an id (starting) only the folder is known to be in use.
    const applies = live === 'starting' ? code === 'error.storage.live_meeting' : live;
    return [what, applies ? code : null];
  }));
  const seen = {};
  seen.idle = [guarded('idle'), expected(false)];
  const life = slot.claim();
  seen.starting = [guarded('starting'), expected('starting')];
  slot.started(life, { meetingId: 'm1', life });
  seen.recording = [guarded('recording'), expected(true)];
  life.apply('pause');
  seen.paused = [guarded('paused'), expected(true)];
  life.apply('disk-full');
  seen.interrupted = [guarded('interrupted'), expected(true)];
  const failing = life.end(save);
  seen.finishing = [guarded('finishing'), expected(true)];
  await new Promise(setImmediate);
  calls[0].reject(new Error('no space left on device'));
  await assert.rejects(failing.run);
  seen['failed-finish'] = [guarded('failed-finish'), expected(true)];
  const retry = life.end(() => { slot.release(life); return Promise.resolve({ id: 'm1' }); });
  await retry.run;
  seen.finished = [guarded('finished'), expected(false)];
  for (const [state, [actual, wanted]] of Object.entries(seen)) assert.deepEqual(actual, wanted, state);
});
