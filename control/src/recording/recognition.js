'use strict';
// The recognition a meeting gets, live, imported or recovered: the models its language and form
// ask for (model-choice.js) as the answer the pages take, and a recognizer on the speech worker
// (recognizer.js) biased by the glossary terms of the meeting's workspace.
const { ControlError } = require('../errors');
const { Recognizer } = require('./recognizer');
const { recognitionModelFor, vadModelPath, ModelRequired, UnknownModel } = require('./model-choice');

// ctx: the service's (its models, glossary and speech worker are asked at each use: the domains
// offering them may register later); emitMain(type, payload): an event to the main window.
function bindRecognition(ctx, { emitMain }) {
  const { log } = ctx;

  // Glossary terms of the meeting's workspace bias the families that take hotwords.
  async function hotwordsFor(workspaceId) {
    const glossary = ctx.services.glossary;
    if (!glossary || typeof glossary.hotwords !== 'function') return [];
    try {
      const terms = await glossary.hotwords(workspaceId || null);
      return (Array.isArray(terms) ? terms : []).filter((term) => typeof term === 'string' && term.trim()).slice(0, 500);
    } catch (error) {
      log(`glossary hotwords unavailable: ${error.message}`);
      return [];
    }
  }

  // A recognizer for `model`, not loaded yet.
  async function recognizerFor(model, workspaceId) {
    return new Recognizer(ctx.workers.speech, model, { hotwords: await hotwordsFor(workspaceId) });
  }

  // A loaded recognizer, or null (logged; the page hears "worker.warning" unless `quiet`).
  async function loadRecognizer(model, meetingId, workspaceId, { quiet = false } = {}) {
    const recognizer = await recognizerFor(model, workspaceId);
    try {
      await recognizer.load();
      return recognizer;
    } catch (error) {
      log(`recognition unavailable for ${meetingId || 'an import'}: ${error.message}`);
      if (!quiet) emitMain('worker.warning', { code: 'asr_unavailable', message: error.message, meeting_id: meetingId });
      return null;
    }
  }

  // {model, vadPath}, or {required: {model_required}} when models must be downloaded first.
  async function resolveModels(language, preferredId, options) {
    try {
      const model = await recognitionModelFor(ctx, language, preferredId, options);
      const vadPath = await vadModelPath(ctx);
      return { model, vadPath };
    } catch (error) {
      if (error instanceof ModelRequired) return { required: error.answer };
      if (error instanceof UnknownModel) throw new ControlError('error.model.not_found', error.message);
      throw error;
    }
  }

  return { resolveModels, recognizerFor, loadRecognizer };
}

module.exports = { bindRecognition };
