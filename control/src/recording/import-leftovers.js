'use strict';
const fs = require('node:fs');
const path = require('node:path');

// Lies in an import's meeting folder from its making until its meeting is stored: a folder that
// still holds it at start belongs to an import that a kill stopped.
const IMPORTING_MARK = '.importing';

// What imports stopped by a kill before their meeting was stored left in the recordings folder:
// each such meeting folder goes (it holds the converted audio of a meeting that does not exist),
// and the mark of a folder whose meeting was stored is dropped. Named in the log. Runs at start,
// before any request is served, so that no import of this service is under way.
function sweepImportLeftovers(ctx) {
  const root = ctx.locations().recordings;
  let entries;
  try { entries = fs.readdirSync(root, { withFileTypes: true }); } catch (_) { return; }
  const known = ctx.store.db.prepare('SELECT 1 FROM meetings WHERE id = ?');
  for (const entry of entries) {
    if (!entry.isDirectory()) continue;
    const folder = path.join(root, entry.name);
    const mark = path.join(folder, IMPORTING_MARK);
    if (!fs.existsSync(mark)) continue;
    try {
      if (known.get(entry.name)) {
        fs.rmSync(mark, { force: true });
        continue;
      }
      let bytes = 0;
      for (const name of fs.readdirSync(folder)) {
        try { bytes += fs.lstatSync(path.join(folder, name)).size; } catch (_) { /* gone meanwhile */ }
      }
      fs.rmSync(folder, { recursive: true, force: true });
      ctx.log(`an import stopped before its meeting was stored left ${folder} (${bytes} bytes): removed`);
    } catch (error) {
      ctx.log(`what an interrupted import left in ${folder} could not be removed: ${error.message}`);
    }
  }
}

module.exports = { sweepImportLeftovers, IMPORTING_MARK };
