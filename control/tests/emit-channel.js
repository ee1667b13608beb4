'use strict';
// Loaded into the service with node's --require by tests: a channel "test.emit" that sends an
// event through the service's own emit, as another domain would (a finished summary, ...).
const path = require('node:path');

require(path.join(__dirname, '..', 'src', 'domains.js')).push({
  name: 'test-emit',
  register(ctx) {
    ctx.registry.handle('test.emit', async (payload) => { ctx.host.emit(payload.type, payload.payload, 'main'); return true; });
  },
});
