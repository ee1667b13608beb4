'use strict';
// The glossary: words the language model did not recognise in a meeting's transcript (mentions),
// the user's answers, the library of confirmed terms by scope, the sentence and audio a term came
// from, and a review of the summary through the configured provider once a term is confirmed.
// Saved transcripts and quotes are never rewritten here.
//
// fields.js    term, meaning and reason lengths; a trimmed field; the mention a request names
// meetings.js  the meeting rows and the summary the glossary reads (and the review writes)
// settings.js  on or off, and the sensitivity
// state.js     what the glossary page shows
// answers.js   answers to mentions, edits of the library and the settings
// source.js    the line and the audio a mention came from
// review.js    the summary rewritten with a confirmed term
// scan.js      term detection, started by a finished summary; the scans under way
const { bindRecords } = require('../recording/records');
const { bindMeetings } = require('./meetings');
const { bindSettings } = require('./settings');
const { createState } = require('./state');
const { createAnswers } = require('./answers');
const { createSource } = require('./source');
const { createReview } = require('./review');
const { createScanner, replyItems, chunks } = require('./scan');

function register(ctx) {
  const { registry, store, host, log } = ctx;
  const db = store.db;
  const glossary = store.glossary;
  const meetings = bindMeetings(db, store.processing);
  const settings = bindSettings(store.settings);
  const providers = () => ctx.services.providers;
  const updated = () => host.emit('glossary.updated', {}, 'main');
  const scanner = createScanner({ glossary, meetings, settings, providers, host, log, updated });
  const state = createState({ glossary, meetings, settings, scans: scanner.scans });
  const answer = createAnswers({ db, glossary, meetings, settings, updated });
  const source = createSource({ meetings });
  const review = createReview({ db, glossary, meetings, processing: store.processing, records: bindRecords(db), providers, updated });

  const answers = {
    'glossary.list': async () => state(), // state.js
    'glossary.update': async (payload) => answer(payload), // answers.js
    'glossary.source': async (payload) => source.text(payload), // source.js
    'glossary.audio': async (payload) => source.audio(payload), // source.js
    'glossary.review': async (payload) => review(payload), // review.js
  };
  for (const [channel, handler] of Object.entries(answers)) registry.handle(channel, handler);

  scanner.startOnSummary();

  const termHotwords = ctx.services.glossary && ctx.services.glossary.hotwords;
  ctx.services.glossary = {
    ...(ctx.services.glossary || {}),
    scan: scanner.scan,
    state,
    // Recognition hotwords: the workspace's dictionary terms, then the confirmed glossary names
    // of the global, public and that workspace's scopes.
    hotwords(workspaceId) {
      const scope = workspaceId || 'public';
      const fromTerms = termHotwords ? termHotwords(workspaceId || '') : [];
      const names = glossary.entries().filter((e) => !e.scope || e.scope === scope).map((e) => e.name);
      return [...new Set([...fromTerms, ...names])];
    },
  };
}

module.exports = { register, replyItems, chunks };
