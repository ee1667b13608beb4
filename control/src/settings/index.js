'use strict';
// "settings.advanced.get/save": the advanced settings record over the stored values. A save is
// checked as a whole (bounds, read-only fields, the cross-field rules) and stored only when every
// field passes; the other domains read the values through ctx.services.settings.advanced().
const { ControlError } = require('../errors');
const payloads = require('../util/payload');
const schema = require('./schema');

const KEY = 'settings.advanced';

function register(ctx) {
  const { registry, store } = ctx;
  const advanced = () => schema.effective(store.settings.get(KEY, {}) || {});

  registry.handle('settings.advanced.get', async () => schema.record(store.settings.get(KEY, {}) || {}));

  registry.handle('settings.advanced.save', async (payload) => {
    const body = payloads.object(payload);
    if (body.settings === undefined || body.settings === null) payloads.fail('settings', 'required');
    const incoming = payloads.object(body.settings, 'settings');
    const unknown = schema.unknownPaths(incoming);
    if (unknown.length) {
      throw new ControlError('error.settings.invalid', `Unknown settings: ${unknown.join(', ')}`, { fields: unknown });
    }
    // Fields the page did not send keep their current values.
    const merged = advanced();
    for (const [path] of schema.FIELD_LIST) {
      const value = schema.getPath(incoming, path);
      if (value !== undefined) schema.setPath(merged, path, value);
    }
    const found = schema.problems(merged);
    // A segmentation model chosen here must be one the catalogue offers for speaker segmentation
    // (an unchanged value never blocks saving the other fields).
    const models = ctx.services.models;
    const segmentation = merged.diarization.segmentation_model_id;
    if (!found.length && segmentation !== advanced().diarization.segmentation_model_id && models && typeof models.list === 'function'
      && !models.list().some((model) => model.id === segmentation && (model.stages || []).includes('speaker-segmentation'))) {
      found.push({ field: 'diarization.segmentation_model_id', message: 'must name a speaker-segmentation model of the catalogue' });
    }
    if (found.length) {
      throw new ControlError('error.settings.invalid', found.map((p) => `${p.field} ${p.message}`).join('; '),
        { fields: found.map((p) => p.field) });
    }
    store.settings.set(KEY, merged);
    return schema.record(merged);
  });

  ctx.services.settings = { advanced, KEY };
  return null;
}

module.exports = { register };
