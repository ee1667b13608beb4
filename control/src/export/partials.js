'use strict';
// The temporary files of exports under way, noted in the store while they are written: a service
// killed in the middle of an export leaves its hidden ".partial" file beside the chosen target,
// and the next start removes it and names it in the log.
const fs = require('node:fs');
const path = require('node:path');

const KEY = 'export.partials';
// The name files.js gives a temporary file; nothing else is ever removed.
const TEMPORARY = /^\..+\.[0-9a-f]{12}\.partial$/;

function partialsJournal(settings) {
  const noted = () => { const list = settings.get(KEY, []); return Array.isArray(list) ? list : []; };
  return {
    add(file) { settings.set(KEY, [...noted().filter((item) => item !== file), file]); },
    remove(file) {
      const list = noted();
      if (list.includes(file)) settings.set(KEY, list.filter((item) => item !== file));
    },
    // At start, before any export of this service runs.
    sweep(log) {
      const list = noted();
      if (!list.length) return;
      for (const file of list) {
        if (typeof file !== 'string' || !path.isAbsolute(file) || !TEMPORARY.test(path.basename(file))) continue;
        try {
          if (!fs.existsSync(file)) continue;
          fs.rmSync(file, { force: true });
          log(`an export stopped before it was done left ${file}: removed`);
        } catch (error) {
          log(`the unfinished export ${file} could not be removed: ${error.message}`);
        }
      }
      settings.set(KEY, []);
    },
  };
}

module.exports = { partialsJournal };
