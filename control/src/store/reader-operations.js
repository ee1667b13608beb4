'use strict';
// The library reads that may take long on a large store (the whole list, a search, the records
// that name an audio file): the same
// functions run on the reader thread and, when that thread is unavailable, on the service's own.
const meetings = require('./meetings');
const { namedFiles } = require('../playback/named-files');

function readOperations(db) {
  const library = meetings.bind(db);
  let named = null;
  return {
    list: ({ includeDeleted = false, deletedOnly = false, limit, cursor }) => library.list({ includeDeleted, deletedOnly, limit, cursor }),
    // The first page of the list with the library's size, for the start-up record.
    firstPage: ({ limit }) => ({ meetings: library.list({ limit }), count: library.count() }),
    search: ({ query, includeDeleted = false, limit = 50, locale = 'zh' }) => library.search(query, { includeDeleted, limit, locale }),
    // Whether a meeting's record names the audio file at this real path.
    namedAudio: ({ real }) => {
      if (!named) named = namedFiles(db);
      return named(String(real));
    },
  };
}

module.exports = { readOperations };
