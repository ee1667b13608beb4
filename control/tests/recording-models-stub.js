'use strict';
// Loaded into the service with node's --require by the recording tests: stands in for the model
// library with the recognition models described by MURLEX_TEST_RECOGNITION_MODEL (one or a list
// of {id, kind, path, files, status...}; installed unless the status says otherwise).
const path = require('node:path');

const description = JSON.parse(process.env.MURLEX_TEST_RECOGNITION_MODEL || 'null');
if (description) {
  require(path.join(__dirname, '..', 'src', 'domains.js')).push({
    name: 'test-models',
    register(ctx) {
      const entries = (Array.isArray(description) ? description : [description])
        .map((model) => ({ stages: ['refined'], languages: ['all'], status: 'ready', ...model }));
      ctx.services.models = {
        list: () => entries,
        installedPath: (id) => {
          const entry = entries.find((model) => model.id === id && model.status === 'ready');
          return entry ? entry.path : null;
        },
      };
    },
  });
}
