'use strict';
// Preloaded into a service under test (node --require): notes every module node's own loader
// compiles (a module the start-up code cache serves never gets here), and when the process ends
// writes {"compiled": [files], "loaded": [every module loaded]} to MURLEX_TEST_COMPILED.
const fs = require('node:fs');
const Module = require('node:module');

const compiled = [];
const compile = Module.prototype._compile;
Module.prototype._compile = function noted(content, filename, ...rest) {
  compiled.push(filename);
  return compile.call(this, content, filename, ...rest);
};
process.on('exit', () => {
  fs.writeFileSync(process.env.MURLEX_TEST_COMPILED, JSON.stringify({ compiled, loaded: Object.keys(require.cache) }));
});
