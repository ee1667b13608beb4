'use strict';
// Every program the service starts for its work (the engines, the audio agent, the CPU probe, an
// unpacker) is kept here while it runs, so that none outlives the service: whatever is still
// running when the service ends is killed, however it ends (its last step, process.exit, an
// uncaught error). Programs meant to outlive it (a file opened in the desktop's viewer) are not
// kept.
const live = new Set();

function track(child) {
  if (!child || typeof child.kill !== 'function') return child;
  // A program that could not start has no pid (its 'error' follows): there is nothing to end.
  if (child.pid !== undefined && child.exitCode === null && child.signalCode === null) live.add(child);
  const forget = () => live.delete(child);
  child.once('exit', forget);
  child.once('error', forget);
  return child;
}

// Sends `signal` to every program still running; answers how many there were.
function killAll(signal = 'SIGKILL') {
  let count = 0;
  for (const child of live) {
    if (child.exitCode !== null || child.signalCode !== null) {
      live.delete(child);
      continue;
    }
    count += 1;
    try { child.kill(signal); } catch (_) { /* already gone */ }
  }
  return count;
}

function running() {
  return Array.from(live).filter((child) => child.exitCode === null && child.signalCode === null);
}

// Resolves once every program running now has ended, or after `ms` (whichever comes first).
function allEnded(ms) {
  const waits = running().map((child) => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', () => resolve());
  }));
  if (!waits.length) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    Promise.all(waits).then(() => { clearTimeout(timer); resolve(); });
  });
}

// 'exit' handlers may only do synchronous work: a signal is sent at once, and the kernel ends the
// programs after the service is gone.
process.on('exit', () => killAll('SIGKILL'));

module.exports = { track, killAll, running, allEnded };
