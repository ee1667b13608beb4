'use strict';
// Running post-meeting tasks ("meeting.refine", "summary.generate"), one per task name and
// meeting. A task checks `step()` between units of work: it waits there while paused and throws
// Cancelled once cancelled, so a pause or cancel takes effect at the next unit, never half-way
// through writing the result.

class Cancelled extends Error {
  constructor() { super('cancelled'); this.name = 'Cancelled'; }
}

class Task {
  constructor(name, meetingId, onStatus) {
    this.name = name;
    this.meetingId = meetingId;
    this.onStatus = onStatus;
    this.paused = false;
    this.cancelled = false;
    this.controller = new AbortController();
    this.waiters = [];
    this.cancelHooks = [];
  }

  get signal() { return this.controller.signal; }

  status() { return this.cancelled ? 'cancelled' : this.paused ? 'paused' : 'running'; }

  pause() {
    if (this.cancelled || this.paused) return;
    this.paused = true;
    this.onStatus(this);
  }

  resume() {
    if (this.cancelled || !this.paused) return;
    this.paused = false;
    for (const wake of this.waiters.splice(0)) wake();
    this.onStatus(this);
  }

  cancel() {
    if (this.cancelled) return;
    this.cancelled = true;
    this.paused = false;
    this.controller.abort();
    for (const hook of this.cancelHooks.splice(0)) {
      try { hook(); } catch (_) { /* a hook only stops work early */ }
    }
    for (const wake of this.waiters.splice(0)) wake();
    this.onStatus(this);
  }

  // Work that can be stopped at once on cancel (an engine process, a request) registers here.
  onCancel(hook) {
    if (this.cancelled) hook(); else this.cancelHooks.push(hook);
  }

  async step() {
    while (this.paused && !this.cancelled) await new Promise((resolve) => this.waiters.push(resolve));
    if (this.cancelled) throw new Cancelled();
  }
}

class TaskTable {
  constructor(emitStatus) {
    this.tasks = new Map();
    this.emitStatus = emitStatus;
  }

  key(name, meetingId) { return `${name}:${meetingId}`; }

  get(name, meetingId) { return this.tasks.get(this.key(name, meetingId)) || null; }

  any(name) { for (const task of this.tasks.values()) if (task.name === name) return task; return null; }

  get size() { return this.tasks.size; }

  // Runs `work(task)` as the one task of that name for that meeting; null when one already runs.
  start(name, meetingId, work) {
    const key = this.key(name, meetingId);
    if (this.tasks.has(key)) return null;
    const task = new Task(name, meetingId, (changed) => this.emitStatus(changed));
    this.tasks.set(key, task);
    const done = (async () => {
      try {
        return await work(task);
      } finally {
        if (this.tasks.get(key) === task) this.tasks.delete(key);
      }
    })();
    return { task, done };
  }

  cancelAll() { for (const task of this.tasks.values()) task.cancel(); }
}

module.exports = { Task, TaskTable, Cancelled };
