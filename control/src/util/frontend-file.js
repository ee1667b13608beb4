'use strict';
// Page scripts the service loads as they are (not copied), so page and service share one source.
// In the source tree they sit in frontend/; an installed layout ships them beside the control
// service's resources. Returns the path, or null when no candidate exists.
const fs = require('node:fs');
const path = require('node:path');

function frontendFile(file, env = process.env) {
  const candidates = frontendCandidates(file, env);
  return candidates.find((candidate) => fs.existsSync(candidate)) || null;
}

function frontendCandidates(file, env = process.env) {
  return [
    env.MURLEX_FRONTEND_DIR && path.join(env.MURLEX_FRONTEND_DIR, file),
    path.resolve(__dirname, '..', '..', '..', 'frontend', file),
    env.MURLEX_RESOURCES && path.join(env.MURLEX_RESOURCES, 'frontend', file),
    env.MURLEX_RESOURCES && path.join(env.MURLEX_RESOURCES, 'control', 'frontend', file),
  ].filter(Boolean);
}

// The file's module, or an error naming what was looked for and where.
function requireFrontendFile(file, what, env = process.env) {
  const found = frontendFile(file, env);
  if (!found) throw new Error(`${what} (${file}) were not found in ${frontendCandidates(file, env).join(', ')}`);
  return require(found);
}

module.exports = { frontendFile, requireFrontendFile };
