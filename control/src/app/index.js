'use strict';
// The application channels: start-up record, maintenance, version, metrics, and the host
// notifications that belong to the application as a whole (ready, quit, close of the main
// window, activation, suspend). Tray and shortcut notifications go to ctx.hostActions, a table
// that the desktop companion fills.
const os = require('node:os');
const fs = require('node:fs');
const path = require('node:path');
const payloads = require('../util/payload');
const { Composite } = require('../util/raw-json');

// The newest meetings that the start-up record and "app.maintenance" carry.
const STARTUP_MEETINGS = 1000;

const APP_VERSION = (() => {
  try { return require('../../package.json').version; } catch (_) { return '0.0.0'; }
})();

// A machine that would struggle with live recognition and a local model at once.
function deviceReport(probe) {
  const cores = os.cpus().length;
  const memoryBytes = os.totalmem();
  const memoryGiB = memoryBytes / 1024 ** 3;
  return {
    platform: 'linux',
    arch: process.arch,
    cores,
    memory_bytes: memoryBytes,
    avx2: probe.avx2,
    avx2_reason: probe.reason,
    weak: cores < 4 || memoryGiB < 7.5,
  };
}

function register(ctx) {
  const { registry, host, store, log } = ctx;
  let probe = { avx2: false, reason: 'The CPU probe has not answered yet' };
  ctx.workers.probe.then((answer) => { probe = answer; if (!answer.avx2) log(`local language model unavailable: ${answer.reason}`); });
  ctx.hostActions = ctx.hostActions || {};
  ctx.quitGuards = ctx.quitGuards || [];

  const list = (name) => (ctx.services[name] && typeof ctx.services[name].list === 'function' ? ctx.services[name].list() : null);

  // The start-up record and "app.maintenance" carry the newest meetings only (at most
  // STARTUP_MEETINGS, read on the store's reader thread), so what start-up sends does not grow with
  // the library; "meetings_total" says how many there are and "meetings_complete" whether the
  // list is whole. The rest comes page by page from "meeting.list" {limit, cursor}.
  const meetingsPage = async () => {
    const meetings = await ctx.reader.read('list', { limit: STARTUP_MEETINGS });
    const total = store.meetings.totals().meeting_count;
    return { meetings, meetings_total: total, meetings_complete: total <= STARTUP_MEETINGS };
  };

  // The start-up record; also the page's fresh start after the storage folders moved.
  async function initializationRecord() {
    const answer = await ctx.workers.probe;
    probe = answer;
    const page = await meetingsPage();
    return new Composite({
      models: list('models') || [],
      ...page,
      workspaces: list('workspaces') || store.workspaces.list(),
      speaker_profiles: list('speakerProfiles') || store.speakers.list(),
      device: deviceReport(probe),
    });
  }
  ctx.services.app = { initializationRecord };

  registry.handle('app.initialize', async () => {
    const result = await initializationRecord();
    // The page subscribes to "startup.ready" before it asks for the record, so the event that
    // lets the splash leave follows the answer.
    setImmediate(() => host.emit('startup.ready', {}, 'main'));
    return result;
  });

  registry.handle('startup.ready', async () => {
    host.emit('startup.ready', {}, 'main');
    return true;
  });

  registry.handle('app.maintain', async () => {
    // Answer at once; the work's result arrives as "app.maintenance".
    setImmediate(async () => {
      const result = { meetings: [], speaker_profiles: [], storage: null, recoverable: [] };
      for (const step of ctx.maintenance || []) {
        try { await step(result); } catch (error) { log(`maintenance step failed: ${error.message}`); }
      }
      result.speaker_profiles = list('speakerProfiles') || store.speakers.list();
      if (!result.storage && ctx.services.storage && ctx.services.storage.figures) {
        try { result.storage = await ctx.services.storage.figures(); } catch (error) { log(`storage figures failed: ${error.message}`); }
      }
      let page = { meetings: [] };
      try { page = await meetingsPage(); } catch (error) { log(`maintenance meeting list failed: ${error.message}`); }
      host.emit('app.maintenance', new Composite({ ...result, ...page }), 'main');
    });
    return true;
  });

  registry.handle('app.version', async () => APP_VERSION);

  registry.handle('metrics.record', async (payload) => {
    const body = payloads.object(payload);
    const duration = payloads.number(body, 'app_duration_ms', { optional: true, min: 0 });
    const metrics = store.settings.get('metrics', { sessions: 0, app_duration_ms: 0 });
    if (duration !== undefined) {
      metrics.sessions += 1;
      metrics.app_duration_ms += Math.round(duration);
    }
    store.settings.set('metrics', metrics);
    // ---- meeting library: the totals strip reads its figures from this reply ----
    const totals = ctx.services.meetings && ctx.services.meetings.totals ? ctx.services.meetings.totals() : {};
    return { ...totals, sessions: metrics.sessions, app_duration_ms: metrics.app_duration_ms };
  });

  async function quit() {
    for (const guard of ctx.quitGuards) {
      try { if (await guard() === false) return; } catch (error) { log(`quit guard failed: ${error.message}`); }
    }
    await host.native('app.quit', {}).catch((error) => log(`app.quit failed: ${error.message}`));
  }

  registry.onHost('ready', async () => {
    const args = {};
    if (ctx.args.resetOnboarding) args.query = { resetOnboarding: '1' };
    if (ctx.earlyWindow) await ctx.earlyWindow;
    else await host.native('window.create', { label: 'main', ...args });
    if (ctx.args.background) await host.native('window.hide', { label: 'main' }).catch(() => {});
  });
  registry.onHost('app.quit', quit);
  ctx.services.app = { ...(ctx.services.app || {}), quit };
  registry.onHost('window.close', (message) => {
    if (message.label !== 'main') return undefined;
    // ---- desktop companion: the close behaviour (hide to the tray or quit) is its choice ----
    const closeMain = ctx.hostActions['window.close.main'];
    if (closeMain && closeMain.length) return closeMain[0](message);
    return quit();
  });
  registry.onHost('app.activate', async () => {
    await host.native('window.show', { label: 'main' }).catch(() => {});
    await host.native('window.focus', { label: 'main' }).catch(() => {});
  });
  registry.onHost('app.suspend', () => {
    for (const action of (ctx.hostActions['app.suspend'] || [])) action();
  });
  for (const name of ['tray.click', 'shortcut']) {
    registry.onHost(name, (message) => {
      for (const action of (ctx.hostActions[name] || [])) action(message);
    });
  }
  registry.onHost('window.crashed', (message) => log(`the ${message.label} window's page crashed`));

  return null;
}

module.exports = { register, deviceReport, APP_VERSION, STARTUP_MEETINGS };
