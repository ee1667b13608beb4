'use strict';
// The workspace term dictionary (misheard text → correct text; the public workspace is the empty
// id): the page's list and edits ("workspace.terms", "workspace.term.save"), a term remembered
// with a replacement, the terms that rewrite new text after transcription and the recognition
// hotwords.
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { LIMITS, limitedText } = require('./limits');

// dictionary: the store's term table (store/corrections.js); documents: documents.js.
function createTerms({ dictionary, documents }) {
  function workspaceOf(body) {
    const workspaceId = payloads.string(body, 'workspace_id', { optional: true, fallback: '', max: 200 });
    if (workspaceId && !documents.workspaceExists(workspaceId)) throw new ControlError('error.workspace_not_found', `no workspace ${workspaceId}`);
    return workspaceId;
  }

  // "workspace.terms"
  function list(payload) {
    const body = payloads.object(payload);
    return dictionary.terms(payloads.string(body, 'workspace_id', { optional: true, fallback: '', max: 200 }));
  }

  // "workspace.term.save": adds, changes or removes one term; answers the workspace's list.
  function save(payload) {
    const body = payloads.object(payload);
    const workspaceId = workspaceOf(body);
    const wrong = limitedText(body, 'wrong', LIMITS.termChars).trim();
    if (!wrong) payloads.fail('wrong', 'must not be empty');
    if (payloads.boolean(body, 'remove', { optional: true })) {
      dictionary.removeTerm(workspaceId, wrong);
    } else {
      const correct = limitedText(body, 'correct', LIMITS.termChars).trim();
      if (!correct) payloads.fail('correct', 'must not be empty');
      if (correct === wrong) payloads.fail('correct', 'equals the misheard term');
      dictionary.saveTerm({
        workspaceId, wrong, correct,
        postReplace: payloads.boolean(body, 'post_replace', { optional: true }),
        hotword: payloads.boolean(body, 'hotword', { optional: true }),
      });
    }
    return dictionary.terms(workspaceId);
  }

  // A replacement the user asked to remember as a term (`remember` of "segment.correction").
  function remember(body, find, replacement) {
    if (find.length > LIMITS.termChars || replacement.length > LIMITS.termChars) payloads.fail('remember', `terms hold at most ${LIMITS.termChars} characters`);
    dictionary.saveTerm({
      workspaceId: workspaceOf(body),
      wrong: find,
      correct: replacement,
      postReplace: payloads.boolean(body, 'post_replace', { optional: true }),
      hotword: payloads.boolean(body, 'hotword', { optional: true }),
    });
  }

  return {
    list,
    save,
    remember,
    of: (workspaceId) => dictionary.terms(workspaceId),
    // [wrong, correct] of the terms marked to replace after transcription.
    afterTranscription: (workspaceId) => dictionary.terms(workspaceId).filter((term) => term.post_replace).map((term) => [term.wrong, term.correct]),
    hotwords: (workspaceId) => dictionary.terms(workspaceId).filter((term) => term.hotword).map((term) => term.correct),
  };
}

module.exports = { createTerms };
