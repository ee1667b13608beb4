'use strict';
// Meeting detection: while nothing records, the audio agent's meeting scan runs every few seconds;
// an application that plays sound is offered once per session. A session lasts while the
// application keeps an audio stream open; when it disappears from the scan's "active" list it may
// be offered again next time. Applications already offered are passed as excluded, so the agent
// does not spend its listening time on them.
class MeetingWatch {
  // scan(request) -> {active: [names], audible?: name}; allowed() -> whether a scan may run now
  // (prompts on, nothing recording, no prompt open); offer(name) shows the prompt.
  constructor({ scan, allowed, recording, offer, intervalMs = 4000, log = () => {} }) {
    this.scan = scan;
    this.allowed = allowed;
    this.recording = recording;
    this.offer = offer;
    this.intervalMs = intervalMs;
    this.log = log;
    this.offered = new Set();
    this.sawRecording = false;
    this.timer = null;
    this.running = false;
    this.stopped = false;
    this.failures = 0;
  }

  start() {
    if (this.timer || this.stopped) return;
    this.timer = setInterval(() => { this.tick().catch(() => {}); }, this.intervalMs);
    if (this.timer.unref) this.timer.unref();
  }

  stop() {
    this.stopped = true;
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  // One round; exposed for tests. apps: {absolute path: name}.
  async tick(apps = this.apps ? this.apps() : {}) {
    if (this.running) return null;
    if (this.recording()) {
      // Whatever plays during a recording belongs to the meeting being recorded.
      this.sawRecording = true;
      return null;
    }
    if (!this.allowed()) return null;
    this.running = true;
    try {
      const answer = await this.scan({ excluded: Array.from(this.offered), apps });
      this.failures = 0;
      return this.consider(answer);
    } catch (error) {
      // A missing sound server is normal on some desktops: say so once, not every few seconds.
      if (this.failures++ === 0) this.log(`meeting scan failed: ${error.message}`);
      return null;
    } finally {
      this.running = false;
    }
  }

  consider(answer) {
    const active = answer && Array.isArray(answer.active) ? answer.active.filter((name) => typeof name === 'string') : [];
    for (const name of Array.from(this.offered)) if (!active.includes(name)) this.offered.delete(name);
    if (this.sawRecording) {
      // The first look after a recording: what is still playing had its session recorded.
      this.sawRecording = false;
      for (const name of active) this.offered.add(name);
      return null;
    }
    const audible = answer && typeof answer.audible === 'string' && answer.audible ? answer.audible : null;
    if (!audible || this.offered.has(audible) || this.recording() || !this.allowed()) return null;
    this.offered.add(audible);
    this.offer(audible);
    return audible;
  }
}

module.exports = { MeetingWatch };
