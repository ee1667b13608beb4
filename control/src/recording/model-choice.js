'use strict';
// Which recognition model and which voice-activity model a meeting uses. The model library
// (ctx.services.models) owns the catalogue, the installed folders and the choice; this only asks it.
// Without a usable model the answer is the page's {model_required: [ids]}, thrown as ModelRequired.
const fs = require('node:fs');
const path = require('node:path');

const VAD_MODEL_ID = 'silero-vad';
const VAD_FILE = 'silero_vad_v5.onnx';
const DEFAULT_RECOGNITION_MODEL_ID = 'funasr-nano-int8';

class ModelRequired extends Error {
  constructor(ids) {
    super(`Models must be downloaded first: ${ids.join(', ')}`);
    this.name = 'ModelRequired';
    this.ids = ids;
  }

  get answer() { return { model_required: this.ids }; }
}

class UnknownModel extends Error {
  constructor(id, language) {
    super(language ? `Recognition model ${id} does not fit the language ${language}` : `Unknown recognition model: ${id}`);
    this.name = 'UnknownModel';
    this.id = id;
  }
}

// The recognition model for a meeting in `language`, picked by the model library (the page's own
// rules): the engine's load description. With `strict` (a switch during a recording) the model
// asked for is the one used, or the switch is refused.
async function recognitionModelFor(ctx, language, preferredId, { strict = false } = {}) {
  const models = ctx.services.models;
  if (!models || typeof models.recognitionModelFor !== 'function') {
    throw new ModelRequired([preferredId || DEFAULT_RECOGNITION_MODEL_ID]);
  }
  const picked = await models.recognitionModelFor(language, preferredId || undefined);
  const id = picked && (picked.model_required ? picked.model_required[0] : picked.id);
  if (strict && preferredId && id !== preferredId) {
    const known = (await Promise.resolve(models.list())).some((model) => model.id === preferredId);
    throw new UnknownModel(preferredId, known ? (language || 'auto') : null);
  }
  if (!picked) throw new ModelRequired([preferredId || DEFAULT_RECOGNITION_MODEL_ID]);
  if (picked.model_required) throw new ModelRequired(picked.model_required);
  return picked;
}

// The Silero file: the model library's "silero-vad" folder, else the models folder, else the copy
// shipped beside the workers (MURLEX_SILERO_VAD_DIR in a build tree).
async function vadModelPath(ctx) {
  const candidates = [];
  const models = ctx.services.models;
  if (models && typeof models.loadSpec === 'function') {
    try {
      const spec = models.loadSpec(VAD_MODEL_ID);
      if (spec && spec.files && spec.files[0]) candidates.push(spec.files[0]);
    } catch (_) { /* not installed: the other places */ }
  }
  if (models && typeof models.installedPath === 'function') {
    const folder = await Promise.resolve(models.installedPath(VAD_MODEL_ID));
    if (folder) candidates.push(path.join(folder, VAD_FILE));
  }
  candidates.push(path.join(ctx.locations().models, VAD_MODEL_ID, VAD_FILE));
  if (ctx.env.MURLEX_SILERO_VAD_DIR) candidates.push(path.join(ctx.env.MURLEX_SILERO_VAD_DIR, VAD_FILE));
  if (ctx.env.MURLEX_RESOURCES) candidates.push(path.join(ctx.env.MURLEX_RESOURCES, 'silero-vad', VAD_FILE));
  for (const file of candidates) {
    try { if (fs.statSync(file).isFile()) return file; } catch (_) { /* next */ }
  }
  throw new ModelRequired([VAD_MODEL_ID]);
}

module.exports = { recognitionModelFor, vadModelPath, ModelRequired, UnknownModel, VAD_MODEL_ID };
