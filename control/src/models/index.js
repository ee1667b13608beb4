'use strict';
// The model library's channels and what the other domains ask of models: the catalogue with
// this machine's state, downloads (start or resume, pause, cancel, delete) and their events, the
// recognition model a meeting uses, and what the engine needs to load a model.
const path = require('node:path');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { CATALOGUE, aliasesOf, canonicalModelId } = require('./catalogue');
const { ModelManager, ModelError } = require('./manager');
const selection = require('./selection');

// The page words download failures from their text (the thrown object's message), so a model
// error carries its text as `message` beside its code.
function controlError(error) {
  if (error instanceof ModelError) return new ControlError(error.code, error.message, { message: error.message });
  return error;
}

function register(ctx, { catalogue = CATALOGUE, managerOptions = {} } = {}) {
  const manager = new ModelManager({
    catalogue,
    store: ctx.store.models,
    modelsDir: () => ctx.locations().models,
    emit: (type, payload, target) => ctx.host.emit(type, payload, target),
    env: ctx.env,
    log: ctx.log,
    buildBundleDir: path.resolve(__dirname, '..', '..', '..', 'build', 'host', 'models'),
    ...managerOptions,
  });

  // Ids stored by an earlier version (a renamed model) resolve to the current id everywhere.
  const aliases = aliasesOf(catalogue);
  const current = (id) => canonicalModelId(id, aliases);
  const modelId = (payload) => current(payloads.string(payloads.object(payload), 'model_id', { max: 200, allowEmpty: false }));
  const guarded = (fn) => async (payload) => {
    try {
      return await fn(payload);
    } catch (error) {
      throw controlError(error);
    }
  };

  ctx.registry.handle('models.list', guarded(async () => manager.list()));
  ctx.registry.handle('models.download', guarded(async (payload) => {
    const id = modelId(payload);
    const source = payloads.string(payloads.object(payload), 'source', { optional: true, max: 32 });
    return manager.download(id, { source: source === 'china' ? 'china' : undefined });
  }));
  ctx.registry.handle('models.pause', guarded(async (payload) => manager.pause(modelId(payload))));
  ctx.registry.handle('models.cancel', guarded(async (payload) => manager.cancel(modelId(payload))));
  ctx.registry.handle('models.delete', guarded(async (payload) => manager.remove(modelId(payload))));

  // The interface language the rules read: the one a request names, else the one the main page
  // last published (its default before it has).
  const interfaceOf = (named) => {
    if (selection.LOCALES.includes(named)) return named;
    const desktop = ctx.services.desktop;
    return desktop && typeof desktop.locale === 'function' ? desktop.locale() : undefined;
  };

  // The model the service itself would use for a meeting in this language when none is named
  // (a refinement, the agent's recordings): the page shows its choice by the same rules.
  ctx.registry.handle('models.pick', guarded(async (payload) => {
    const body = payloads.object(payload);
    const language = payloads.string(body, 'language', { optional: true, fallback: 'auto', max: 16 }) || 'auto';
    const named = payloads.string(body, 'interface_language', { optional: true, max: 16 }) || undefined;
    const id = manager.pick({ language, interfaceLanguage: interfaceOf(named) }) || null;
    return { model_id: id, installed: Boolean(id && manager.isInstalled(id)) };
  }));

  ctx.services.models = {
    manager,
    list: () => manager.list(),
    canonicalId: current,
    installedPath: (id) => manager.installedPath(current(id)),
    isInstalled: (id) => manager.isInstalled(current(id)),
    missing: (ids) => manager.missing(ids.map(current)),
    // null when every model is installed; else {model_required: ids} after telling the main
    // window (which queues the task and downloads them).
    ensure: (ids, { task, payload } = {}) => {
      const missing = manager.require(ids.map(current), { task, payload });
      return missing ? { model_required: missing } : null;
    },
    pick: (options) => manager.pick(options),
    // The recognition model a meeting in `language` uses, by the same rules as the page: the
    // engine's load description, or {model_required: [id]} when it is not installed.
    recognitionModelFor: (language, preferredId, interfaceLanguage) => {
      const id = manager.pick({ language, preferred: current(preferredId), interfaceLanguage: interfaceOf(interfaceLanguage) });
      if (!id) return { model_required: ['funasr-nano-int8'] };
      if (!manager.isInstalled(id)) return { model_required: [id] };
      return { ...manager.loadSpec(id), language: language || 'auto' };
    },
    loadSpec: (id) => {
      try { return manager.loadSpec(current(id)); } catch (error) { throw controlError(error); }
    },
    // Before the models folder moves: stop transfers (they come back paused).
    suspendDownloads: async () => {
      for (const id of [...manager.transfers.keys()]) await manager.pause(id).catch(() => {});
    },
  };

  // The models folder must not move or be cleared under a running transfer.
  ctx.storageGuards = ctx.storageGuards || [];
  ctx.storageGuards.push(() => (manager.transfers.size || manager.starting.size ? 'model downloads are running' : null));

  return { close: () => manager.close() };
}

module.exports = { register };
