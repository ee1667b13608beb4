'use strict';
// Export: one content of a meeting to a file ("meeting.export"), several contents as files or a
// ZIP ("meeting.export-bundle"), one content of many meetings into a folder
// ("meeting.export-many"), and the summary kept as a Markdown note in a folder the user picks
// ("meeting.markdown-target", "meeting.sync-markdown"). Files go only where the user's dialog
// says; names made from titles are cleaned first.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { bindRecords } = require('../recording/records');
const { meetingLoader } = require('./record');
const { CONTENTS, FORMATS, contentOf } = require('./content');
// The format writers and the sound writer load with the first export, not with the service.
const render = (...args) => require('./formats').render(...args);
const { loadNoteImages, imagesBeside, imageFolderFor } = require('./images');
const { localeOfLabel } = require('../util/speaker-names');
const writeMeetingWav = (...args) => require('./audio').writeMeetingWav(...args);
const { mixMaxDelayMs } = require('../recording/settings');
const files = require('./files');
const { createMarkdownSync } = require('./markdown-sync');

const FORMAT_NAMES = { md: 'Markdown', pdf: 'PDF', docx: 'DOCX', txt: 'Text', srt: 'SRT', json: 'JSON', wav: 'WAV', zip: 'ZIP' };
const DIRECTORY_KEY = 'export.directory';
const MAX_MEETINGS = 1000;
// The ZIP writer loads with the first bundle, not with the service.
const zipFile = () => new (require('yazl').ZipFile)();
// The catalogue's source texts of the labels the page sends with an export ("label", or the
// file-name prefix "[label]"): they tell the interface language the export is written in.
const LABEL_KEYS = ['会议纪要', '原因分析', '我的笔记', '文字稿', '会议录音', '字幕'];

function register(ctx) {
  const { registry, store, host } = ctx;
  const records = bindRecords(store.db);

  const loadMeeting = meetingLoader(ctx);

  const isDirectory = (dir) => { try { return fs.statSync(dir).isDirectory(); } catch (_) { return false; } };
  const startDirectory = () => {
    const remembered = store.settings.get(DIRECTORY_KEY, null);
    if (typeof remembered === 'string' && isDirectory(remembered)) return remembered;
    const documents = path.join(os.homedir(), 'Documents');
    return isDirectory(documents) ? documents : os.homedir();
  };
  const remember = (dir) => { try { store.settings.set(DIRECTORY_KEY, dir); } catch (_) { /* only a convenience */ } };

  const label = (request) => (request && typeof request.label === 'string' && request.label) || 'main';

  // How far one export is, told to the window that asked as "export.progress" {kind, meeting_id
  // (one meeting) or done and count (many), completed (whole percent of the work), total: 100},
  // rising only, the last one (100) before the reply. The returned function takes a share (0..1)
  // and what else the event names.
  function progressOf(request, base) {
    let last = -1;
    let extra = {};
    return (share, more = null) => {
      const changed = Boolean(more) && Object.keys(more).some((key) => extra[key] !== more[key]);
      if (more) extra = { ...extra, ...more };
      const completed = Math.max(last, Math.floor(Math.max(0, Math.min(1, Number(share) || 0)) * 100));
      if (completed === last && !changed) return;
      last = completed;
      host.emit('export.progress', { ...base, ...extra, completed, total: 100 }, label(request));
    };
  }
  // The part [from, to] of a reporter's work as a reporter of its own.
  const within = (report, from, to) => (share) => report(from + (to - from) * Math.max(0, Math.min(1, share)));
  const silent = () => {};

  // The export's language: the one its label is written in, else the interface language the main
  // page last published.
  const exportLocale = (texts) => {
    for (const text of texts) {
      const found = localeOfLabel(text, LABEL_KEYS);
      if (found) return found;
    }
    const desktop = ctx.services.desktop;
    return desktop && typeof desktop.locale === 'function' ? desktop.locale() : 'zh';
  };

  // The note images a Markdown document names, read through the same checks as the pages' images.
  const noteImages = async (document) => {
    if (!document || document.kind !== 'markdown') return new Map();
    const lookup = registry.lookup('host.note-image');
    if (!lookup) return new Map();
    return loadNoteImages([document.markdown], (meetingId, filename) => lookup(
      { meeting_id: meetingId, filename }, { id: 0, label: 'host', channel: 'host.note-image' }));
  };

  async function saveDialog(request, name, extension) {
    const reply = await host.native('dialog.save', {
      label: label(request),
      defaultPath: path.join(startDirectory(), name),
      filters: [{ name: FORMAT_NAMES[extension] || extension.toUpperCase(), extensions: [extension] }],
    });
    if (!reply || reply.canceled || typeof reply.filePath !== 'string' || !reply.filePath) return null;
    if (!path.isAbsolute(reply.filePath)) throw new ControlError('error.invalid_payload', 'the save dialog answered a relative path');
    const chosen = files.withExtension(reply.filePath, extension);
    remember(path.dirname(chosen));
    return chosen;
  }

  async function folderDialog(request) {
    const reply = await host.native('dialog.open', {
      label: label(request), properties: ['openDirectory'], defaultPath: startDirectory(),
    });
    const chosen = reply && !reply.canceled && Array.isArray(reply.filePaths) ? reply.filePaths[0] : null;
    if (typeof chosen !== 'string' || !chosen || !path.isAbsolute(chosen)) return null;
    remember(chosen);
    return chosen;
  }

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
      const maxDelayMs = await mixMaxDelayMs(ctx);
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

  // Each item is an equal part of the work, the archive written from them one part more (by its
  // bytes).
  async function writeZip(meeting, items, target, request, report = silent) {
    const scratch = await fs.promises.mkdtemp(path.join(os.tmpdir(), 'murlex-bundle-'));
    const parts = items.length + 1;
    try {
      const names = new Set();
      const entries = [];
      for (const [index, item] of items.entries()) {
        const itemReport = within(report, index / parts, (index + 1) / parts);
        let name = item.name;
        for (let n = 2; names.has(name.toLowerCase()); n += 1) name = files.numberedName(item.name, n);
        names.add(name.toLowerCase());
        if (item.document.kind === 'audio') {
          const file = path.join(scratch, `audio-${entries.length}.wav`);
          const onProgress = (done, total) => itemReport(total > 0 ? done / total : 1);
          await writeMeetingWav(item.document.files, file, { maxDelayMs: await mixMaxDelayMs(ctx), onProgress });
          entries.push({ name, file, size: (await fs.promises.stat(file)).size });
        } else {
          const [main, ...beside] = await renderItem(meeting, item, name, request, itemReport);
          entries.push({ name, buffer: main.bytes, size: main.bytes.length });
          for (const extra of beside) {
            const entry = extra.name.split(path.sep).join('/');
            if (!names.has(entry.toLowerCase())) { names.add(entry.toLowerCase()); entries.push({ name: entry, buffer: extra.bytes, size: extra.bytes.length }); }
          }
        }
        itemReport(1);
      }
      const zipReport = within(report, items.length / parts, 1);
      const inputBytes = entries.reduce((sum, entry) => sum + entry.size, 0);
      const written = await files.writeAtomically(target, (temporary) => new Promise((resolve, reject) => {
        const zip = zipFile();
        for (const entry of entries) {
          if (entry.file) zip.addFile(entry.file, entry.name, { compress: false });
          else zip.addBuffer(entry.buffer, entry.name);
        }
        const out = fs.createWriteStream(temporary, { flags: 'wx' });
        let packed = 0;
        out.on('error', reject);
        out.on('close', resolve);
        zip.outputStream.on('error', reject);
        // The archive's bytes against its entries' (it adds only headers to them: nothing is compressed
        // but small entries, which count for little).
        zip.outputStream.on('data', (chunk) => { packed += chunk.length; zipReport(inputBytes > 0 ? Math.min(0.99, packed / inputBytes) : 0); });
        zip.outputStream.pipe(out);
        zip.end();
      }));
      report(1);
      return written;
    } finally {
      await fs.promises.rm(scratch, { recursive: true, force: true }).catch(() => {});
    }
  }

  registry.handle('meeting.export', async (payload, request) => {
    const body = payloads.object(payload);
    const meeting = await loadMeeting(payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false }));
    const item = readItem(meeting, body);
    const target = await saveDialog(request, item.name, item.format);
    if (!target) return null;
    const report = progressOf(request, { kind: 'single', meeting_id: meeting.id });
    report(0);
    await writeItem(meeting, item, target, request, report);
    return { path: target, paths: [target] };
  });

  registry.handle('meeting.export-bundle', async (payload, request) => {
    const body = payloads.object(payload);
    const meeting = await loadMeeting(payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false }));
    const mode = payloads.oneOf(body, 'mode', ['save', 'system'], { optional: true, fallback: 'save' });
    const list = payloads.array(body, 'items', { max: CONTENTS.length });
    if (!list.length) payloads.fail('items', 'select what to export first');
    const items = list.map((entry, index) => readItem(meeting, payloads.object(entry, `items[${index}]`)));
    if (new Set(items.map((item) => item.content)).size !== items.length) payloads.fail('items', 'a content is listed twice');
    if (mode === 'system') {
      throw new ControlError('error.export.share_sheet', 'The system share sheet is not available on this desktop');
    }
    const report = progressOf(request, { kind: 'bundle', meeting_id: meeting.id });
    if (items.length === 1) {
      const target = await saveDialog(request, items[0].name, items[0].format);
      if (!target) return null;
      report(0);
      await writeItem(meeting, items[0], target, request, report);
      return { paths: [target] };
    }
    const contents = items.map((item) => item.content).sort().join(',');
    if (contents === 'analysis,notes') {
      // Notes and cause analysis go side by side: the dialog names the notes, the analysis takes a
      // free name beside it. When the second write fails the first is taken back.
      const notes = items.find((item) => item.content === 'notes');
      const analysis = items.find((item) => item.content === 'analysis');
      const target = await saveDialog(request, notes.name, notes.format);
      if (!target) return null;
      const second = files.freeName(path.dirname(target), analysis.name, new Set([target]));
      const existed = files.exists(target);
      report(0);
      await writeItem(meeting, notes, target, request, within(report, 0, 0.5));
      try {
        await writeItem(meeting, analysis, second, request, within(report, 0.5, 1));
      } catch (error) {
        if (!existed) await fs.promises.rm(target, { force: true }).catch(() => {});
        throw error;
      }
      return { paths: [target, second] };
    }
    const zipName = files.exportFileName({ title: meeting.title, extension: 'zip' });
    const target = await saveDialog(request, zipName, 'zip');
    if (!target) return null;
    report(0);
    await writeZip(meeting, items, target, request, report);
    return { paths: [target] };
  });

  registry.handle('meeting.export-many', async (payload, request) => {
    const body = payloads.object(payload);
    const ids = payloads.array(body, 'meeting_ids', { max: MAX_MEETINGS })
      .filter((id) => typeof id === 'string' && id.trim() && id.length <= 200);
    if (!ids.length) payloads.fail('meeting_ids', 'no meeting to export');
    const content = payloads.oneOf(body, 'content', CONTENTS);
    payloads.oneOf(body, 'format', FORMATS[content]);
    const folder = await folderDialog(request);
    if (!folder) return null;
    const results = [];
    const taken = new Set();
    const unique = [...new Set(ids)];
    // Each meeting an equal part; done: how many are finished (written or failed).
    const report = progressOf(request, { kind: 'many', done: 0, count: unique.length });
    report(0);
    for (const [index, id] of unique.entries()) {
      const part = within(report, index / unique.length, (index + 1) / unique.length);
      try {
        const meeting = await loadMeeting(id);
        const item = readItem(meeting, body);
        const target = files.freeName(folder, item.name, taken);
        taken.add(target);
        await writeItem(meeting, item, target, request, part);
        results.push({ meeting_id: id, path: target });
      } catch (error) {
        if (!(error instanceof ControlError)) ctx.log(`export of ${id} failed: ${error && error.stack}`);
        results.push({ meeting_id: id, error: error instanceof ControlError ? error.detail || error.code : 'The export failed' });
      }
      report((index + 1) / unique.length, { done: index + 1 });
    }
    return { results };
  });

  createMarkdownSync(ctx, { loadMeeting, folderDialog, records });
  return null;
}

module.exports = { register };
