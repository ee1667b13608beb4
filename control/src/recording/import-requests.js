'use strict';
// The import page's requests ("meeting.select-audio", "meeting.import", "meeting.import-cancel")
// and the one importer (import.js) they share with a phone's uploads. The importer loads with its
// first use, not with the service.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { optionalText, meetingSettings } = require('./meeting-form');

// ctx: the service's (the importer asks its host, engine and storage); records: the store's
// meeting records; recognition: models and recognizers (recognition.js); settingsFor(language,
// maxSpeechSeconds): the recognition settings.
function bindImportRequests(ctx, { records, emitMain, recognition, settingsFor }) {
  let imports = null;
  function importer() {
    if (!imports) {
      const { Importer } = require('./import');
      imports = new Importer(ctx, {
        records, emitMain, resolveModels: recognition.resolveModels,
        recognizerFor: (model, workspaceId) => recognition.loadRecognizer(model, null, workspaceId, { quiet: true }),
        // Without a recognizer (yet): the settings as far as they are known before its model loads.
        vadSettingsFor: async (language, recognizer) => (await settingsFor(language, recognizer ? recognizer.maxSpeechSeconds : undefined)).vad,
      });
    }
    return imports;
  }

  async function select(payload) {
    const body = payload && typeof payload === 'object' && !Array.isArray(payload) ? payload : {};
    if (body.path !== undefined && typeof body.path !== 'string') throw new ControlError('error.invalid_payload', 'path: expected a string');
    return importer().select(body);
  }

  async function run(payload) {
    const body = payloads.object(payload);
    const settings = meetingSettings(body);
    return importer().run({
      path: body.path,
      title: payloads.string(body, 'title', { optional: true, fallback: '', max: 500 }).trim(),
      language: payloads.string(body, 'language', { optional: true, fallback: 'auto', max: 32 }) || 'auto',
      refined_model_id: settings.refined_model_id,
      workspace_id: optionalText(body, 'workspace_id'),
      meeting_date: optionalText(body, 'meeting_date', 32),
      transcribe_later: payloads.boolean(body, 'transcribe_later', { optional: true, fallback: false }),
      data: settings,
    });
  }

  // The import page's Cancel: stops the import under way (the one `meeting_id` names, when given,
  // as "import.progress" told it) and answers once nothing of it is left.
  async function cancel(payload) {
    const body = payloads.object(payload);
    const meetingId = optionalText(body, 'meeting_id', 200);
    return importer().cancel(meetingId || null);
  }

  // The service closes: an import under way stops (nothing is loaded for it when none ran).
  function close() {
    if (imports) imports.close();
  }

  return { select, run, cancel, importer, close };
}

module.exports = { bindImportRequests };
