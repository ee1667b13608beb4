'use strict';
// Clipboard and file-manager hand-offs through the host: "share.copy-text" and "shell.showItem";
// links, chat-group bots and share links are in outbound.js.
const path = require('node:path');
const { ControlError } = require('../errors');
const payloads = require('../util/payload');
const { registerOutbound } = require('./outbound');

const MAX_TEXT = 8 * 1024 * 1024;

function register(ctx) {
  const { registry, host } = ctx;

  registry.handle('share.copy-text', async (payload, request) => {
    const body = payloads.object(payload);
    const text = payloads.string(body, 'text', { max: MAX_TEXT });
    try {
      await host.native('shell.copyText', { text, label: (request && request.label) || 'main' });
    } catch (error) {
      throw new ControlError('error.share.copy_failed', `The text could not be copied: ${error.message}`);
    }
    return true;
  });

  // The pages send the path itself (`showItem(path)`); an object {path} is taken as well.
  registry.handle('shell.showItem', async (payload) => {
    const body = typeof payload === 'string' ? { path: payload } : payloads.object(payload);
    const target = payloads.string(body, 'path', { max: 4096, allowEmpty: false });
    if (target.includes('\0') || !path.isAbsolute(target)) payloads.fail('path', 'must be an absolute path');
    try {
      await host.native('shell.showItem', { path: target });
    } catch (error) {
      throw new ControlError('error.share.show_failed', `The item could not be shown: ${error.message}`);
    }
    return true;
  });

  registerOutbound(ctx);
  return null;
}

module.exports = { register };
