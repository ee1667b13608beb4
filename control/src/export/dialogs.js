'use strict';
// Where an export goes: the host's save and folder dialogs, opened over the window that asked,
// starting in the folder the last export went to (else Documents, else home).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ControlError } = require('../errors');
const files = require('./files');

const FORMAT_NAMES = { md: 'Markdown', pdf: 'PDF', docx: 'DOCX', txt: 'Text', srt: 'SRT', json: 'JSON', wav: 'WAV', zip: 'ZIP' };
const DIRECTORY_KEY = 'export.directory';

// The window that asked.
const label = (request) => (request && typeof request.label === 'string' && request.label) || 'main';

// host: for the dialogs; settings: the store's settings table (the folder remembered).
function createDialogs({ host, settings }) {
  const isDirectory = (dir) => { try { return fs.statSync(dir).isDirectory(); } catch (_) { return false; } };
  const startDirectory = () => {
    const remembered = settings.get(DIRECTORY_KEY, null);
    if (typeof remembered === 'string' && isDirectory(remembered)) return remembered;
    const documents = path.join(os.homedir(), 'Documents');
    return isDirectory(documents) ? documents : os.homedir();
  };
  const remember = (dir) => { try { settings.set(DIRECTORY_KEY, dir); } catch (_) { /* only a convenience */ } };

  // The file the user chose for `name` (with the extension), or null when the dialog was closed.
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

  // The folder the user chose, or null.
  async function folderDialog(request) {
    const reply = await host.native('dialog.open', {
      label: label(request), properties: ['openDirectory'], defaultPath: startDirectory(),
    });
    const chosen = reply && !reply.canceled && Array.isArray(reply.filePaths) ? reply.filePaths[0] : null;
    if (typeof chosen !== 'string' || !chosen || !path.isAbsolute(chosen)) return null;
    remember(chosen);
    return chosen;
  }

  return { saveDialog, folderDialog };
}

module.exports = { createDialogs, label };
