'use strict';
// The provider presets and configuration rules are the page's own script, loaded here as it is
// (not copied) so that the page and the service agree on every preset and address. In the source
// tree it sits in frontend/; an installed layout ships it beside the control service's resources.
const fs = require('node:fs');
const path = require('node:path');

const FILE = 'summary-providers.js';

function locate(env = process.env) {
  const candidates = [
    env.MURLEX_FRONTEND_DIR && path.join(env.MURLEX_FRONTEND_DIR, FILE),
    path.resolve(__dirname, '..', '..', '..', 'frontend', FILE),
    env.MURLEX_RESOURCES && path.join(env.MURLEX_RESOURCES, 'frontend', FILE),
    env.MURLEX_RESOURCES && path.join(env.MURLEX_RESOURCES, 'control', 'frontend', FILE),
  ].filter(Boolean);
  const found = candidates.find((file) => fs.existsSync(file));
  if (!found) throw new Error(`the provider presets (${FILE}) were not found in ${candidates.join(', ')}`);
  return found;
}

module.exports = require(locate());
