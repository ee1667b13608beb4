'use strict';
// The tests' own waits: a wait that lost its race stops at once and leaves no timer behind, so
// that neither the test nor its process waits out the loser's bound.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { poll, race, within } = require('./test-time');

const timers = () => process.getActiveResourcesInfo().filter((name) => name === 'Timeout').length;

test('a poll that loses its race stops looking and clears its pause; the winner decides', async () => {
  const before = timers();
  let looks = 0;
  let settle;
  const event = new Promise((resolve) => { settle = resolve; });
  const outcome = race(event, (signal) => poll(() => { looks += 1; return false; }, { what: 'never', timeoutMs: 600000, every: 5, signal }));
  await poll(() => looks >= 2, { what: 'the loser to look twice', every: 1 });
  settle('won');
  assert.equal(await outcome, 'won');
  const looked = looks;
  assert.equal(timers(), before, 'the loser\'s pause is cleared with the race');
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(looks, looked, 'the loser does not look again');

  // A poll that wins ends the others the same way.
  const polled = race((signal) => poll(() => looks > 100 && 'never', { what: 'never', timeoutMs: 600000, every: 5, signal }),
    (signal) => poll(() => 'found', { signal }));
  assert.equal(await polled, 'found');
  assert.equal(timers(), before);
});

test('a bound ends a wait with a timeout naming it; a bound that was not needed leaves no timer', async () => {
  await assert.rejects(poll(() => null, { what: 'the thing', timeoutMs: 1, every: 1 }),
    (error) => error.code === 'ETIMEDOUT' && /timed out waiting for the thing/.test(error.message));
  await assert.rejects(within(new Promise(() => {}), 'the other thing', 1),
    (error) => error.code === 'ETIMEDOUT' && /the other thing/.test(error.message));
  const before = timers();
  assert.equal(await within(Promise.resolve(7), 'seven', 600000), 7);
  assert.equal(timers(), before);
});
