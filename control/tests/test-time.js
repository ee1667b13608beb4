// How long a test may wait before a wait counts as failed. On a machine busy with other work every
// step takes longer; make test measures that as the tests begin and sets MURLEX_TEST_TIME_SCALE
// (scripts/run-tests), and every bound on a wait is multiplied by it. A bound only decides how soon
// something that never happens is reported: no test waits the bound out when things go right.
const given = Number(process.env.MURLEX_TEST_TIME_SCALE);
const TIME_SCALE = Number.isFinite(given) && given >= 1 ? given : 1;

const scaled = (ms) => Math.round(ms * TIME_SCALE);

// A poll's pause carries what it waits for and where the wait began, for the test-process watch
// (process-end-watch.js) to name a wait still polling after the last test.
const WAIT = Symbol.for('murlex.test-wait');

// Resolves after `ms`; a `signal` clears the timer and rejects with its reason at once.
function pause(ms, signal, wait) {
  return new Promise((resolve, reject) => {
    if (signal && signal.aborted) { reject(signal.reason); return; }
    const stop = () => { clearTimeout(timer); reject(signal.reason); };
    const timer = setTimeout(() => { if (signal) signal.removeEventListener('abort', stop); resolve(); }, ms);
    if (wait) timer[WAIT] = wait;
    if (signal) signal.addEventListener('abort', stop, { once: true });
  });
}

// Asks `check()` (it may answer a promise) every `every` ms until it answers something truthy, and
// answers that; `what` names it when `timeoutMs` (scaled) runs out. A `signal` ends the wait at
// once, its pause cleared: the wait rejects with the signal's reason. A bound run out rejects with
// code ETIMEDOUT.
async function poll(check, { what = 'a condition', timeoutMs = 30000, every = 100, signal } = {}) {
  const deadline = Date.now() + scaled(timeoutMs);
  const wait = { what };
  Error.captureStackTrace(wait, poll);
  for (;;) {
    if (signal) signal.throwIfAborted();
    const value = await check();
    if (value) return value;
    if (signal) signal.throwIfAborted();
    if (Date.now() > deadline) throw Object.assign(new Error(`timed out waiting for ${what}`), { code: 'ETIMEDOUT' });
    await pause(every, signal, wait);
  }
}

// Promise.race for waits that can be called off: each contender is a promise, or a function given
// an AbortSignal that answers one. Once the first settles, the signal tells the others to stop (a
// poll clears its pause and ends), so that no loser keeps polling, or keeps the process open, until
// its own bound. The losers' answers are dropped.
async function race(...contenders) {
  const done = new AbortController();
  try {
    return await Promise.race(contenders.map((c) => (typeof c === 'function' ? c(done.signal) : c)));
  } finally {
    done.abort(new Error('the wait was decided by another'));
  }
}

// `promise`, or a rejection naming `what` once `ms` (scaled) pass first; the bound's timer goes
// with the answer.
async function within(promise, what, ms) {
  const bound = new AbortController();
  try {
    const wait = { what };
    Error.captureStackTrace(wait, within);
    return await Promise.race([promise, pause(scaled(ms), bound.signal, wait)
      .then(() => { throw Object.assign(new Error(`timed out waiting for ${what}`), { code: 'ETIMEDOUT' }); })]);
  } finally {
    bound.abort();
  }
}

module.exports = { TIME_SCALE, scaled, pause, poll, race, within };
