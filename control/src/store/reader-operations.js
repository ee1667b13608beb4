'use strict';
// The library reads that may take long on a large store (the whole list, a search, the records
// that name an audio file): the same
// functions run on the reader thread and, when that thread is unavailable, on the service's own.
const meetings = require('./meetings');
const { namedFiles } = require('../playback/named-files');

// What the list's readers use of a meeting (the library rows, the quick recording's last settings,
// the agent's summaries): the full record without the recording's times, its source, its last
// change and the accepted note suggestions (up to a thousand claims a meeting, read with the
// meeting itself). A large library is sent page by page to the pages, so every field dropped
// here is memory the page's script heap never holds.
const NOT_LISTED = ['started_at', 'ended_at', 'source', 'updated_at', 'accepted_claims'];
function listRow(record) {
  for (const field of NOT_LISTED) delete record[field];
  return record;
}

function readOperations(db) {
  const library = meetings.bind(db);
  let named = null;
  return {
    list: ({ includeDeleted = false, deletedOnly = false, limit, cursor }) => library.list({ includeDeleted, deletedOnly, limit, cursor }).map(listRow),
    // The first page of the list with the library's size, for the start-up record.
    firstPage: ({ limit }) => ({ meetings: library.list({ limit }).map(listRow), count: library.count() }),
    search: ({ query, includeDeleted = false, limit = 50, locale = 'zh' }) => library.search(query, { includeDeleted, limit, locale }),
    // Whether a meeting's record names the audio file at this real path.
    namedAudio: ({ real }) => {
      if (!named) named = namedFiles(db);
      return named(String(real));
    },
  };
}

module.exports = { readOperations };
