'use strict';
// One export item: a content of a meeting in a format, checked against the meeting, made into
// bytes (with the note images it names) and written to its file.
const fs = require('node:fs');
const path = require('node:path');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { CONTENTS, FORMATS, contentOf } = require('./content');
const { loadNoteImages, imagesBeside, imageFolderFor } = require('./images');
const { localeOfLabel } = require('../util/speaker-names');
const { label } = require('./dialogs');
const { within, silent } = require('./progress');
const files = require('./files');
// The format writers and the sound writer load with the first export, not with the service.
const render = (...args) => require('./formats').render(...args);
const writeMeetingWav = (...args) => require('./audio').writeMeetingWav(...args);

// The catalogue's source texts of the labels the page sends with an export ("label", or the
// file-name prefix "[label]"): they tell the interface language the export is written in.
const LABEL_KEYS = ['会议纪要', '原因分析', '我的笔记', '文字稿', '会议录音', '字幕'];

// host: for the renderers; noteImage: () => the "host.note-image" handler, if any;
// desktop: () => the desktop service (the interface language); mixDelay: () => promise of the
// sound mix's longest delay.
function createItems({ host, noteImage, desktop, mixDelay }) {
  // The export's language: the one its label is written in, else the interface language the main
  // page last published.
  const exportLocale = (texts) => {
    for (const text of texts) {
      const found = localeOfLabel(text, LABEL_KEYS);
      if (found) return found;
    }
    const service = desktop();
    return service && typeof service.locale === 'function' ? service.locale() : 'zh';
  };

  // The note images a Markdown document names, read through the same checks as the pages' images.
  const noteImages = async (document) => {
    if (!document || document.kind !== 'markdown') return new Map();
    const lookup = noteImage();
    if (!lookup) return new Map();
    return loadNoteImages([document.markdown], (meetingId, filename) => lookup(
      { meeting_id: meetingId, filename }, { id: 0, label: 'host', channel: 'host.note-image' }));
  };

  // One export item checked against the meeting: {content, format, prefix}.
  function readItem(meeting, body) {
    const content = payloads.oneOf(body, 'content', CONTENTS);
    const format = payloads.oneOf(body, 'format', FORMATS[content]);
    const prefix = payloads.string(body, 'filename_prefix', { optional: true, fallback: '', max: 200 });
    const shown = payloads.string(body, 'label', { optional: true, fallback: '', max: 200 });
    const document = contentOf(meeting, content, { locale: exportLocale([shown, prefix]) });
    if (!document) throw new ControlError('error.export.nothing', `The meeting has no ${content} to export`, { content });
    return { content, format, prefix, document, name: files.exportFileName({ prefix, title: meeting.title, extension: format }) };
  }

  // The files of one item: [{name (relative to the item's own file), bytes}], the item's own file
  // first. A Markdown file takes its note images along in a folder beside it.
  async function renderItem(meeting, item, name, request, report = silent) {
    const images = await noteImages(item.document);
    if (item.format === 'md' && images.size) {
      const { markdown, files: beside } = imagesBeside(item.document.markdown, images, imageFolderFor(name));
      return [{ name: '', bytes: Buffer.from(markdown) }, ...beside];
    }
    const bytes = await render({ meeting, document: item.document, format: item.format, host, label: label(request), images, onProgress: report });
    return [{ name: '', bytes }];
  }

  // Writes one item to target: the whole file replaces whatever was there, or nothing changes.
  // Images beside a Markdown file are written before it. report(share): how far the item is.
  async function writeItem(meeting, item, target, request, report = silent) {
    if (item.document.kind === 'audio') {
      const maxDelayMs = await mixDelay();
      const onProgress = (done, total) => report(total > 0 ? done / total : 1);
      const written = await files.writeAtomically(target, (temporary) => writeMeetingWav(item.document.files, temporary, { maxDelayMs, onProgress }));
      report(1);
      return written;
    }
    // Made (a PDF's page and print, a document packed) up to 95 %, written the rest.
    const [main, ...beside] = await renderItem(meeting, item, path.basename(target), request, within(report, 0, 0.95));
    for (const extra of beside) {
      const file = path.join(path.dirname(target), extra.name);
      try {
        await fs.promises.mkdir(path.dirname(file), { recursive: true });
      } catch (error) {
        throw files.writeError(error, file);
      }
      await files.writeFileAtomically(file, extra.bytes);
    }
    const written = await files.writeFileAtomically(target, main.bytes);
    report(1);
    return written;
  }

  return { readItem, renderItem, writeItem };
}

module.exports = { createItems, writeMeetingWav };
