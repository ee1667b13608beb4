'use strict';
// Export: one content of a meeting to a file ("meeting.export"), several contents as files or a
// ZIP ("meeting.export-bundle"), one content of many meetings into a folder
// ("meeting.export-many"), and the summary kept as a Markdown note in a folder the user picks
// ("meeting.markdown-target", "meeting.sync-markdown"). Files go only where the user's dialog
// says; names made from titles are cleaned first.
//
// record.js         the meeting record an export reads
// content.js        each content as a document; formats.js writes it (loaded at first export)
// dialogs.js        the save and folder dialogs, the folder remembered
// progress.js       "export.progress" of one request
// items.js          one item: checked, made into bytes, written to its file
// zip.js            several items as one ZIP
// meeting-export.js one meeting's contents to a file, side by side, or a ZIP
// many.js           one content of many meetings into a folder
// markdown-sync.js  the summary kept as a Markdown note
// files.js, images.js, audio.js: file names and atomic writes, note images, the sound mix
// partials.js       the temporary files under way, removed at start when a kill left them
const { bindRecords } = require('../recording/records');
const { mixMaxDelayMs } = require('../recording/settings');
const { meetingLoader } = require('./record');
const { createDialogs } = require('./dialogs');
const { createItems } = require('./items');
const { createZipWriter } = require('./zip');
const { createMeetingExport } = require('./meeting-export');
const { createManyExport } = require('./many');
const { createMarkdownSync } = require('./markdown-sync');
const { partialsJournal } = require('./partials');
const { notePartials } = require('./files');

function register(ctx) {
  const { registry, store, host, log } = ctx;
  const partials = partialsJournal(store.settings);
  // Another service on the data folder may be exporting right now.
  if (!ctx.folderLock || ctx.folderLock.held) partials.sweep(log);
  notePartials(partials);
  const loadMeeting = meetingLoader(ctx);
  const mixDelay = () => mixMaxDelayMs(ctx);
  const dialogs = createDialogs({ host, settings: store.settings });
  const items = createItems({
    host, mixDelay, noteImage: () => registry.lookup('host.note-image'), desktop: () => ctx.services.desktop,
  });
  const writeZip = createZipWriter({ items, mixDelay });
  const meetingExport = createMeetingExport({ loadMeeting, items, dialogs, writeZip, host });
  const exportMany = createManyExport({ loadMeeting, items, dialogs, host, log });
  const markdown = createMarkdownSync({ loadMeeting, folderDialog: dialogs.folderDialog, records: bindRecords(store.db), log });

  const answers = {
    'meeting.export': meetingExport.one, // meeting-export.js
    'meeting.export-bundle': meetingExport.bundle, // meeting-export.js
    'meeting.export-many': exportMany, // many.js
    'meeting.markdown-target': markdown.markdownTarget, // markdown-sync.js
    'meeting.sync-markdown': markdown.syncMarkdown, // markdown-sync.js
  };
  for (const [channel, handler] of Object.entries(answers)) registry.handle(channel, handler);
  return null;
}

module.exports = { register };
