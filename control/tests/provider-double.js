'use strict';
// Loaded into the service with node's --require: a stand-in for the language-model provider
// layer (ctx.services.providers) answering from MURLEX_TEST_PROVIDER_REPLIES (a JSON list, used in
// order; {"error": text} throws), recording what it was asked in MURLEX_TEST_PROVIDER_LOG, and a
// channel "test.emit" that sends an event through the service's own emit.
const fs = require('node:fs');
const path = require('node:path');

const replies = JSON.parse(process.env.MURLEX_TEST_PROVIDER_REPLIES || '[]');
const logFile = process.env.MURLEX_TEST_PROVIDER_LOG;
require(path.join(__dirname, '..', 'src', 'domains.js')).push({
  name: 'test-providers',
  register(ctx) {
    ctx.services.providers = {
      configured: () => true,
      async chat(request) {
        if (logFile) fs.appendFileSync(logFile, JSON.stringify({ purpose: request.purpose, messages: request.messages }) + '\n');
        const next = replies.length > 1 ? replies.shift() : replies[0];
        if (!next) throw new Error('no scripted reply');
        if (next.error) throw new Error(next.error);
        return { text: next.text, provider: 'double', model: 'scripted' };
      },
    };
    ctx.registry.handle('test.emit', async (payload) => { ctx.host.emit(payload.type, payload.payload, 'main'); return true; });
  },
});
