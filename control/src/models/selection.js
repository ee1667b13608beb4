'use strict';
// The recognition-model rules are the main page's own script, loaded here as it is (not copied)
// so that the page and the service always pick the same model. In the source tree it sits in
// frontend/; an installed layout ships it beside the control service's resources.
const fs = require('node:fs');
const path = require('node:path');

const FILE = 'model-selection.js';

function locate(env = process.env) {
  const candidates = [
    env.MURLEX_FRONTEND_DIR && path.join(env.MURLEX_FRONTEND_DIR, FILE),
    path.resolve(__dirname, '..', '..', '..', 'frontend', FILE),
    env.MURLEX_RESOURCES && path.join(env.MURLEX_RESOURCES, 'frontend', FILE),
    env.MURLEX_RESOURCES && path.join(env.MURLEX_RESOURCES, 'control', 'frontend', FILE),
  ].filter(Boolean);
  const found = candidates.find((file) => fs.existsSync(file));
  if (!found) throw new Error(`the model selection rules (${FILE}) were not found in ${candidates.join(', ')}`);
  return found;
}

// The namespace is frozen: it is exported as it is.
module.exports = require(locate());
