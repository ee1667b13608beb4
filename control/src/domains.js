'use strict';
// Every domain of the service: each folder of src/ with an index.js that exports register(ctx).
// "app" comes first; the rest follow in name order. Resources close in reverse.
const fs = require('node:fs');
const path = require('node:path');

const NOT_DOMAINS = new Set(['store', 'workers', 'util']);

function discover(root = __dirname) {
  const names = fs.readdirSync(root, { withFileTypes: true })
    .filter((entry) => entry.isDirectory() && !NOT_DOMAINS.has(entry.name))
    .filter((entry) => fs.existsSync(path.join(root, entry.name, 'index.js')))
    .map((entry) => entry.name)
    // Code-point order: the names are lowercase ASCII, and a locale-aware comparison would load the
    // collation rules at every start for nothing.
    .sort((a, b) => (a === 'app' ? -1 : b === 'app' ? 1 : a < b ? -1 : a > b ? 1 : 0));
  return names.map((name) => ({ name, ...require(path.join(root, name)) }));
}

module.exports = discover();
