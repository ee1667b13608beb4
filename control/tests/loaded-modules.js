'use strict';
// Preloaded into a service under test (node --require): when the process ends, writes the files of
// every module it loaded, one a line, to MURLEX_TEST_LOADED_MODULES.
const fs = require('node:fs');

process.on('exit', () => {
  fs.writeFileSync(process.env.MURLEX_TEST_LOADED_MODULES, `${Object.keys(require.cache).join('\n')}\n`);
});
