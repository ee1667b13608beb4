'use strict';
// "glossary.update": the user's answers to mentions (resolve, dismiss) and the edits of the
// library of confirmed terms (save, edit, delete, clear) and of the settings.
const { randomUUID } = require('node:crypto');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { TERM_MAX, MEANING_MAX, trimmed } = require('./fields');
const { SENSITIVITY } = require('./settings');

// glossary: the store's glossary tables; meetings: meetings.js; settings: settings.js;
// updated: tells the pages the glossary changed.
function createAnswers({ db, glossary, meetings, settings, updated }) {
  // "" global, "public", or a workspace that exists.
  function scopeOf(body, key = 'workspace_id') {
    const scope = payloads.string(body, key, { optional: true, fallback: '', max: 200 });
    if (scope && scope !== 'public' && !meetings.workspaceExists(scope)) throw new ControlError('error.workspace_not_found', `no workspace ${scope}`);
    return scope;
  }

  return function answer(payload) {
    const body = payloads.object(payload);
    const action = payloads.oneOf(body, 'action', ['resolve', 'dismiss', 'save', 'edit', 'delete', 'clear', 'settings']);
    const mentionOf = () => {
      const meetingId = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
      const original = payloads.string(body, 'original', { max: TERM_MAX * 4, allowEmpty: false });
      if (!glossary.mention(meetingId, original)) throw new ControlError('error.invalid_payload', `original: no mention of ${original} in ${meetingId}`);
      return { meetingId, original };
    };
    if (action === 'resolve') {
      const { meetingId, original } = mentionOf();
      const scope = scopeOf(body);
      const name = trimmed(body, 'name', TERM_MAX);
      const meaning = trimmed(body, 'meaning', MEANING_MAX, { allowEmpty: true, optional: true });
      db.transaction(() => {
        glossary.resolve(meetingId, original, name, meaning, scope);
        glossary.saveEntry(scope, name, meaning, randomUUID());
      })();
    } else if (action === 'dismiss') {
      const { meetingId, original } = mentionOf();
      glossary.dismiss(meetingId, original);
    } else if (action === 'save') {
      const scope = scopeOf(body);
      glossary.saveEntry(scope, trimmed(body, 'name', TERM_MAX), trimmed(body, 'meaning', MEANING_MAX, { allowEmpty: true, optional: true }), randomUUID());
    } else if (action === 'edit') {
      const scope = scopeOf(body);
      const originalName = payloads.string(body, 'original_name', { max: TERM_MAX * 4, allowEmpty: false });
      const done = glossary.renameEntry(scope, originalName, trimmed(body, 'name', TERM_MAX), trimmed(body, 'meaning', MEANING_MAX, { allowEmpty: true, optional: true }));
      if (done === false) throw new ControlError('error.invalid_payload', `original_name: no term ${originalName}`);
      if (done === null) throw new ControlError('error.invalid_payload', 'name: this scope already has that term');
    } else if (action === 'delete') {
      if (!glossary.deleteEntry(scopeOf(body), payloads.string(body, 'name', { max: TERM_MAX * 4, allowEmpty: false }))) {
        throw new ControlError('error.invalid_payload', 'name: no such term');
      }
    } else if (action === 'clear') {
      glossary.clear();
    } else {
      const enabled = payloads.boolean(body, 'enabled');
      const sensitivity = payloads.oneOf(body, 'sensitivity', SENSITIVITY);
      settings.save({ enabled, sensitivity });
    }
    updated();
    return true;
  };
}

module.exports = { createAnswers };
