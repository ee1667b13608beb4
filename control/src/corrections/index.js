'use strict';
// Transcript corrections: find and replace over the transcript, the notes or the summary as one
// checked transaction ("segment.correction": replace, undo, disable a meeting rule), edits of
// single segments ("segment.text"), the workspace term dictionary ("workspace.terms",
// "workspace.term.save") and the rules that rewrite new segments of a live meeting.
// Every write checks the text, version and revision the page previewed: a segment that changed
// meanwhile refuses the whole transaction instead of being overwritten.
//
// limits.js       what a correction may hold; the conflict and limit errors
// documents.js    the meeting's segments, notes, summary and correction status (the one reader
//                 and writer of those rows)
// replace.js      find and replace, its undo, a meeting rule turned off
// edits.js        edits of single segments
// terms.js        the workspace term dictionary and the hotwords it gives
// new-segments.js the text a new segment of a live meeting is stored with
// stale-marks.js  stale translation and summary marks cleared
// rewrite.js      the corrections carried over to a transcript written anew (carry.js decides)
const { LIMITS } = require('./limits');
const { bindDocuments } = require('./documents');
const { createTerms } = require('./terms');
const { createCorrection } = require('./replace');
const { createTextEdits } = require('./edits');
const { createNewSegments } = require('./new-segments');
const { createStaleMarks } = require('./stale-marks');
const { createRewrite } = require('./rewrite');

function register(ctx) {
  const { registry, store, host, log } = ctx;
  const db = store.db;
  // The store's undo history and term dictionary (store/corrections.js).
  const history = store.corrections;
  const documents = bindDocuments(db, history);
  const terms = createTerms({ dictionary: store.corrections, documents });
  const correct = createCorrection({ db, documents, history, terms });
  const edit = createTextEdits({ db, documents });
  const stale = createStaleMarks({ documents });
  const { rewriteTranscript, uncarried } = createRewrite({ db, documents, history, terms });

  // A changed meeting goes to the main window and is the answer.
  function announce(meetingId) {
    const meeting = documents.record(meetingId);
    host.emit('transcript.corrected', { meeting }, 'main');
    return meeting;
  }

  const answers = {
    'segment.correction': async (payload) => announce(correct(payload)), // replace.js
    'segment.text': async (payload) => announce(edit(payload)), // edits.js
    'workspace.terms': async (payload) => terms.list(payload), // terms.js
    'workspace.term.save': async (payload) => terms.save(payload), // terms.js
  };
  for (const [channel, handler] of Object.entries(answers)) registry.handle(channel, handler);

  ctx.services.corrections = {
    rewriteTranscript,
    uncarried,
    newSegmentText: createNewSegments({ documents, terms, host, log }),
    translated: stale.translated,
    summaryWritten: stale.summaryWritten,
    terms: terms.of,
    hotwords: terms.hotwords,
    record: documents.record,
    LIMITS,
  };
  // Recognition hotwords of a workspace (the glossary adds its confirmed names to these).
  ctx.services.glossary = ctx.services.glossary || {};
  ctx.services.glossary.hotwords = (workspaceId) => ctx.services.corrections.hotwords(workspaceId || '');
}

module.exports = { register, LIMITS };
