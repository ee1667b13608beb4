'use strict';
// The summary kept as a Markdown note in a folder the user picked. The meeting remembers the
// note's path and the hash of what we last wrote there; a note that changed since (edited in
// another program) is never overwritten: its text is first copied to a recovery file beside it
// and the page offers to save our version as a copy. A note that is gone (moved, deleted) is a
// conflict too.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { contentOf } = require('./content');
const files = require('./files');

const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');

function stamp(date = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
}

// loadMeeting: record.js; folderDialog: dialogs.js; records: recording/records.js bound to the
// store (the note's path kept in the meeting's data); log: standard error.
function createMarkdownSync({ loadMeeting, folderDialog, records, log }) {
  const stored = (meeting) => {
    const target = records.data(meeting.id)?.markdown_target;
    return target && typeof target === 'object' && typeof target.directory === 'string' ? target : null;
  };
  const keep = (meeting, target) => { records.update(meeting.id, { data: { markdown_target: target } }); };
  const reply = (target) => ({ path: target.path || null, directory: target.directory });
  const isDirectory = (dir) => { try { return fs.statSync(dir).isDirectory(); } catch (_) { return false; } };

  function noteText(meeting) {
    const document = contentOf(meeting, 'notes');
    if (!document) throw new ControlError('error.export.nothing', 'The meeting has no summary to save yet', { content: 'notes' });
    return document.markdown;
  }

  async function writeNew(meeting, directory, text) {
    const name = files.exportFileName({ title: meeting.title, extension: 'md' });
    const target = files.freeName(directory, name);
    await files.writeFileAtomically(target, text);
    const record = { path: target, directory, sha256: sha256(text), written_at: Date.now() };
    keep(meeting, record);
    return reply(record);
  }

  async function readNote(file) {
    try { return await fs.promises.readFile(file); } catch (error) {
      if (error.code === 'ENOENT' || error.code === 'ENOTDIR' || error.code === 'EISDIR') return null;
      throw files.writeError(error, file);
    }
  }

  async function recover(target, current) {
    const extension = path.extname(target.path);
    const stem = path.basename(target.path, extension);
    const name = files.fitName(stem, { suffix: ` (recovered ${stamp()})`, extension: (extension || '.md').slice(1) });
    const recoveryPath = files.freeName(path.dirname(target.path), name);
    try {
      await files.writeFileAtomically(recoveryPath, current);
      return recoveryPath;
    } catch (error) {
      log(`the recovery copy ${recoveryPath} could not be written: ${error.detail || error.message}`);
      return null;
    }
  }

  async function sync(meeting, text) {
    const target = stored(meeting);
    if (!target) return null;
    if (!target.path) return isDirectory(target.directory) ? writeNew(meeting, target.directory, text) : { status: 'conflict' };
    const current = await readNote(target.path);
    if (current === null) return { status: 'conflict' };
    const currentHash = sha256(current);
    if (currentHash === sha256(text)) {
      keep(meeting, { ...target, sha256: currentHash });
      return reply(target);
    }
    if (currentHash !== target.sha256) {
      const recoveryPath = await recover(target, current);
      return recoveryPath ? { status: 'conflict', recoveryPath } : { status: 'conflict' };
    }
    await files.writeFileAtomically(target.path, text);
    keep(meeting, { ...target, sha256: sha256(text), written_at: Date.now() });
    return reply(target);
  }

  // "meeting.markdown-target": the folder and note of the meeting, if it has one.
  async function markdownTarget(payload) {
    const body = payloads.object(payload);
    const meeting = await loadMeeting(payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false }));
    const target = stored(meeting);
    return target ? reply(target) : null;
  }

  // "meeting.sync-markdown": the note written again (sync), a copy beside it, or a new note in a
  // folder the user picks (choose).
  async function syncMarkdown(payload, request) {
    const body = payloads.object(payload);
    const meeting = await loadMeeting(payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false }));
    const mode = payloads.oneOf(body, 'mode', ['sync', 'choose', 'copy']);
    const text = noteText(meeting);
    const target = stored(meeting);
    if (mode === 'sync' && target) return sync(meeting, text);
    if (mode === 'copy' && target && isDirectory(target.directory)) return writeNew(meeting, target.directory, text);
    const directory = await folderDialog(request);
    if (!directory) return null;
    return writeNew(meeting, directory, text);
  }

  return { markdownTarget, syncMarkdown };
}

module.exports = { createMarkdownSync };
