'use strict';
// The folded text of each transcript line (segments.folded: what storedFold gives for the line's
// text and shown speaker), so that a search in any alphabet compares folded text with a folded
// term natively instead of trying every case of every letter per line. The store's triggers keep
// it through search_fold() on every insert and every change of a line's text or speaker, whatever
// writes the line. Lines written before the column existed, or folded by a script engine whose
// Unicode tables differ from this one's, are folded here in batches of rows, each batch in one
// transaction with the point it reached: an interrupted pass loses nothing and goes on from there.
// Until a pass is through, the search compares the text as written (its case patterns) instead.

const { storedFold } = require('./search-fold');

// Lines folded per transaction (a few milliseconds each).
const BATCH = 2000;
// At most this many lines left: folded while the store opens, before the first request.
const AT_OPEN = 20000;
const UNICODE = process.versions.unicode || '';
const SHOWN = "text || char(10) || CASE WHEN speaker GLOB 'spk-[0-9]*' THEN '' ELSE speaker END";

// The function the triggers call; every connection that writes lines registers it.
function registerFold(db) {
  db.function('search_fold', { deterministic: true }, storedFold);
}

// Whether every line's folded text is current (read by the search, on any connection).
function foldingDone(db) {
  const state = db.prepare('SELECT through >= upto AS done, unicode FROM segment_folding WHERE id = 1');
  return () => {
    const row = state.get();
    return Boolean(row && row.done && row.unicode === UNICODE);
  };
}

function lineFolding(db) {
  const state = db.prepare('SELECT through, upto, unicode FROM segment_folding WHERE id = 1');
  // (The row is written whole, should it be missing.)
  const restart = db.prepare(`INSERT OR REPLACE INTO segment_folding (id, through, upto, unicode)
      SELECT 1, 0, coalesce(max(rowid), 0), ? FROM segments`);
  const lines = db.prepare(`SELECT rowid AS line, ${SHOWN} AS shown, folded FROM segments
      WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ?`);
  const write = db.prepare('UPDATE segments SET folded = ? WHERE rowid = ?');
  const reach = db.prepare('UPDATE segment_folding SET through = ? WHERE id = 1');

  // One batch; answers whether lines are left.
  const step = db.transaction((batch) => {
    const { through, upto } = state.get();
    if (through >= upto) return false;
    const rows = lines.all(through, upto, batch);
    for (const row of rows) {
      const folded = storedFold(row.shown);
      if (folded !== row.folded) write.run(folded, row.line);
    }
    const next = rows.length < batch ? upto : rows[rows.length - 1].line;
    reach.run(next);
    return next < upto;
  });

  const folding = {
    // Lines left to fold (at most; rows deleted meanwhile count until passed).
    left() {
      const { through, upto } = state.get();
      return Math.max(0, upto - through);
    },
    // Called once the store is open: a pass folded by other Unicode tables starts again.
    check() {
      const row = state.get();
      if (!row || row.unicode !== UNICODE) restart.run(UNICODE);
      return folding;
    },
    step(batch = BATCH) { return step(batch); },
    // Folds everything left, now.
    finish(batch = BATCH) { while (step(batch)); },
    // Folds what is left a batch at a time between the service's other work; answers a stop.
    inBackground({ log = () => {}, batch = BATCH, onDone = () => {} } = {}) {
      let stopped = false;
      let timer = null;
      const started = Date.now();
      const run = () => {
        timer = null;
        if (stopped || !db.open) return;
        let more;
        try {
          more = step(batch);
        } catch (error) {
          // Nothing of the batch was written; the search keeps comparing the text as written.
          log(`folding the transcript lines for search stopped: ${error.message}`);
          return;
        }
        if (more) timer = setImmediate(run);
        else {
          log(`transcript lines folded for search in ${Date.now() - started} ms`);
          onDone();
        }
      };
      if (folding.left() > 0) timer = setImmediate(run);
      else onDone();
      return () => { stopped = true; if (timer) clearImmediate(timer); };
    },
  };
  return folding;
}

module.exports = { registerFold, lineFolding, foldingDone, BATCH, AT_OPEN, UNICODE };
