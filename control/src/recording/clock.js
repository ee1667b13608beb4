'use strict';
// The meeting's clock: the recording time without its pauses, on the service's monotonic clock.
// The pages count on from the `elapsed_ms` it reports, so their timers never drift with their ticks.
function idleClock() { return { startedAt: null, pausedMs: 0, pausedAt: null }; }
function startClock(now = performance.now()) { return { startedAt: now, pausedMs: 0, pausedAt: null }; }
function pauseClock(clock, paused, now = performance.now()) {
  if (paused && clock.pausedAt == null) clock.pausedAt = now;
  if (!paused && clock.pausedAt != null) {
    clock.pausedMs += now - clock.pausedAt;
    clock.pausedAt = null;
  }
}
function clockElapsedMs(clock, now = performance.now()) {
  if (!clock || clock.startedAt == null) return 0;
  return Math.max(0, Math.round((clock.pausedAt ?? now) - clock.startedAt - clock.pausedMs));
}

module.exports = { idleClock, startClock, pauseClock, clockElapsedMs };
