'use strict';
// "update.check" and "update.install": the main window's side of the host's updater. The host
// does the work (manifest, download with its own progress events to the main window, signature
// check, hand-over to the installer); the service decides when an install may start: never while a
// meeting records or other background work runs, which the restart would cut short.
const { ControlError } = require('../errors');

const TASKS_RUNNING = 'Wait for background tasks to finish before continuing.';

function register(ctx) {
  const { registry } = ctx;
  // Other domains may add checks: each returns a short name of what runs, or nothing.
  ctx.busyTasks = ctx.busyTasks || [];

  function runningTask() {
    const manager = ctx.services.models && ctx.services.models.manager;
    if (manager && manager.transfers && [...manager.transfers.values()].some((transfer) => transfer.running)) return 'model download';
    for (const check of ctx.busyTasks) {
      const name = check();
      if (name) return name;
    }
    return null;
  }

  registry.handle('update.check', async () => {
    const reply = await ctx.host.native('update.check', {});
    const status = reply && typeof reply.status === 'string' ? reply.status : 'unknown';
    return {
      status,
      version: status === 'available' && typeof reply.version === 'string' ? reply.version : '',
      releaseDate: reply && typeof reply.releaseDate === 'string' ? reply.releaseDate : null,
    };
  });

  let installing = null;
  registry.handle('update.install', async () => {
    if (installing) return installing;
    const task = runningTask();
    if (task) throw new ControlError('error.tasks.running', TASKS_RUNNING, { task });
    installing = (async () => {
      await ctx.host.native('update.download', {});
      // The download can take minutes: something may have started meanwhile.
      const started = runningTask();
      if (started) throw new ControlError('error.tasks.running', TASKS_RUNNING, { task: started });
      await ctx.host.native('update.install', {});
      return null;
    })().finally(() => { installing = null; });
    return installing;
  });

  ctx.services.updates = { runningTask };
  return null;
}

module.exports = { register };
