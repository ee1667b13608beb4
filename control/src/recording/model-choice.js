'use strict';
// Which recognition model and which voice-activity model a meeting uses. The model library
// (ctx.services.models) owns the catalogue and the installed folders; this adapter only asks it.
// Without a usable model the answer is the page's {model_required: [ids]}, thrown as ModelRequired.
const fs = require('node:fs');
const path = require('node:path');

const VAD_MODEL_ID = 'silero-vad';
const VAD_FILE = 'silero_vad_v5.onnx';
const MULTILINGUAL_KINDS = new Set(['qwen3', 'whisper', 'nemo-transducer']);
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
  constructor(id) {
    super(`Unknown recognition model: ${id}`);
    this.name = 'UnknownModel';
    this.id = id;
  }
}

function supportsLanguage(model, language) {
  if (!model) return false;
  if (!language || language === 'auto') return model.auto_language !== false && MULTILINGUAL_KINDS.has(model.kind);
  const languages = Array.isArray(model.languages) ? model.languages : [];
  return languages.includes(language) || languages.includes('all');
}

function isRecognitionModel(model) {
  return model && !model.retired && Array.isArray(model.stages) && model.stages.includes('refined');
}

function fileName(entry) {
  if (typeof entry === 'string') return entry;
  if (entry && typeof entry === 'object') return entry.path || entry.name || entry.file || '';
  return '';
}

// {id, kind, path, files, language} of a catalogue entry installed at `folder`.
function descriptorOf(model, folder, language) {
  const files = (model.asr_files || model.engine_files || model.files || []).map(fileName).filter(Boolean);
  return { id: model.id, kind: model.kind, path: folder, files, language: language || 'auto' };
}

async function catalogue(models) {
  const list = await Promise.resolve(models.list());
  return Array.isArray(list) ? list : [];
}

async function installedFolder(models, model) {
  if (typeof models.installedPath === 'function') {
    const folder = await Promise.resolve(models.installedPath(model.id));
    if (folder) return folder;
  }
  return model.status === 'ready' && model.path ? model.path : null;
}

// The recognition model for a meeting in `language`: the preferred one when it is installed,
// else the catalogue's default for the language, else the first installed model that supports it.
// A model library that offers its own picker decides instead.
async function recognitionModelFor(ctx, language, preferredId, { strict = false } = {}) {
  const models = ctx.services.models;
  if (!models || typeof models.list !== 'function') {
    throw new ModelRequired([preferredId || DEFAULT_RECOGNITION_MODEL_ID]);
  }
  if (typeof models.recognitionModelFor === 'function') {
    const picked = await models.recognitionModelFor(language, preferredId);
    if (picked && picked.model_required) throw new ModelRequired(picked.model_required);
    if (picked) return picked;
  }
  const all = (await catalogue(models)).filter(isRecognitionModel);
  const fitting = all.filter((model) => supportsLanguage(model, language))
    .sort((a, b) => (a.refined_priority ?? 99) - (b.refined_priority ?? 99));
  const preferred = preferredId ? all.find((model) => model.id === preferredId) : null;
  if (preferred) {
    const folder = await installedFolder(models, preferred);
    if (folder) return descriptorOf(preferred, folder, language);
    throw new ModelRequired([preferred.id]);
  }
  // A switch to a model the catalogue does not know is refused; a start falls back to the default.
  if (preferredId && strict) throw new UnknownModel(preferredId);
  const declared = fitting.find((model) => Array.isArray(model.default_for_languages) && model.default_for_languages.includes(language || 'auto'))
    || fitting[0];
  for (const model of declared ? [declared, ...fitting.filter((m) => m !== declared)] : fitting) {
    const folder = await installedFolder(models, model);
    if (folder) return descriptorOf(model, folder, language);
  }
  throw new ModelRequired([declared ? declared.id : (preferredId || DEFAULT_RECOGNITION_MODEL_ID)]);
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

module.exports = { recognitionModelFor, vadModelPath, ModelRequired, UnknownModel, supportsLanguage, VAD_MODEL_ID };
