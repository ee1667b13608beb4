'use strict';
// Preloaded into a service under test (node --require): notes every module node's own loader
// compiles (a module the start-up code cache serves never gets here) and every require by a path
// ("./x", "../x", "/x") that node's own search resolved (one the cache's table answers never gets
// here), and when the process ends writes {"compiled": [files], "searched": [requiring files],
// "loaded": [every module loaded]} to MURLEX_TEST_COMPILED.
const fs = require('node:fs');
const Module = require('node:module');

const compiled = [];
const searched = new Set();
const compile = Module.prototype._compile;
Module.prototype._compile = function noted(content, filename, ...rest) {
  compiled.push(filename);
  return compile.call(this, content, filename, ...rest);
};
const resolve = Module._resolveFilename;
Module._resolveFilename = function noted(request, parent, ...rest) {
  if (parent && typeof parent.filename === 'string' && /^[./]/.test(String(request))) searched.add(parent.filename);
  return resolve.call(this, request, parent, ...rest);
};
process.on('exit', () => {
  fs.writeFileSync(process.env.MURLEX_TEST_COMPILED, JSON.stringify({ compiled, searched: [...searched], loaded: Object.keys(require.cache) }));
});
