'use strict';
// "storage.setup-locations": moving the recordings and models folders to new places. A journal is
// written before any file moves, so a service killed half-way puts the folders back at start
// (paths.js); every stored path under a moved folder follows it in the transaction that switches
// the folders.
const path = require('node:path');
const { ControlError } = require('../errors');
const payloads = require('../util/payload');
const { Composite } = require('../util/raw-json');
const { rebaseStoredPaths, under, PENDING_MOVE_KEY, LOCATIONS_KEY } = require('./paths');
const availability = require('./availability');
// Moving folders is loaded when the user first asks for it.
const migrate = () => require('./migrate');

const SEPARATE = 'Model and recording folders must be separate and must not contain the existing data folders';

function readTarget(body, key) {
  const value = payloads.string(body, key, { max: 4096, allowEmpty: false });
  if (value.includes('\0')) payloads.fail(key, 'must not contain NUL');
  if (!path.isAbsolute(value)) payloads.fail(key, 'must be an absolute path');
  return path.resolve(value);
}

// The folders that change, each {key, from, to, absent?}; refused when they would overlap.
function movePlan(wanted, current, dataDir, recordings) {
  if (under(wanted.recordings, wanted.models) || under(wanted.models, wanted.recordings)) {
    throw new ControlError('error.storage.separate', SEPARATE);
  }
  const plan = [];
  for (const key of ['recordings', 'models']) {
    const to = wanted[key];
    const from = path.resolve(current[key]);
    if (to === from) continue;
    const clashes = [current.recordings, current.models].some((old) => under(to, old) || under(old, to)) || under(dataDir, to);
    if (clashes) throw new ControlError('error.storage.separate', `${SEPARATE} (${to})`);
    // A recordings folder whose drive is not connected (gone, or an empty mount point left in
    // its place) holds nothing to move; the mount point stays where it is for the drive, and
    // the meetings keep pointing at the drive, where they are found once it is back.
    const absent = key === 'recordings' && Boolean(recordings.problem());
    plan.push({ key, from, to, ...(absent ? { absent } : {}) });
  }
  return plan;
}

// `recordings` is the recordings folder's state (recordings-folder.js), `work` the gate of folder
// changes (folder-work.js); `services.app` gives the fresh start-up record after a move.
function relocation({ store, dataDir, locations, log, recordings, work, services }) {
  async function move(plan, current, wanted) {
    try {
      // Written before any file moves: a service killed half-way puts the folders back at start.
      store.settings.set(PENDING_MOVE_KEY, { plan });
      const result = await migrate().moveFolders(plan, () => {
        // Every stored path under a moved folder follows it (the meetings' folders and recorded
        // tracks, the models' folders), in the same transaction as the switch: when it fails the
        // files go back and nothing points anywhere new.
        store.db.transaction(() => {
          for (const step of plan) if (!step.absent) rebaseStoredPaths(store.db, step.key, step.from, step.to);
          store.settings.set(LOCATIONS_KEY, { ...current, ...wanted });
          // The old copies are removed next: a start after a kill meanwhile finishes that.
          store.settings.set(PENDING_MOVE_KEY, { plan, switched: true });
        })();
      }, {
        log,
        // The targets found empty and taken so far: only those may be emptied by a start after a kill.
        onPrepared: (prepared) => store.settings.set(PENDING_MOVE_KEY, { plan, prepared }),
      });
      store.settings.delete(PENDING_MOVE_KEY);
      if (plan.some((step) => step.key === 'recordings')) {
        try {
          availability.rememberRecordingsFolder(store, wanted.recordings);
        } catch (error) {
          log(`the new recordings folder's drive could not be noted: ${error.message}`);
        }
      }
      // The page starts again from a fresh start-up record: the models' installed places and the
      // meetings' recordings are the new ones.
      const fresh = services.app && typeof services.app.initializationRecord === 'function'
        ? await services.app.initializationRecord().catch((error) => { log(`the start-up record failed after a move: ${error.message}`); return undefined; })
        : undefined;
      return new Composite({ changed: result.moved, data: fresh });
    } catch (error) {
      // The move was undone (moveFolders puts every folder back before it throws), except a folder
      // that could not go back: it holds the only copy of its files, so it is used where it is.
      const stranded = Array.isArray(error.stranded) ? error.stranded : [];
      try {
        store.db.transaction(() => {
          if (stranded.length) {
            const adopted = { ...current };
            for (const step of stranded) {
              rebaseStoredPaths(store.db, step.key, step.from, step.to);
              adopted[step.key] = step.to;
            }
            store.settings.set(LOCATIONS_KEY, adopted);
          }
          store.settings.delete(PENDING_MOVE_KEY);
        })();
      } catch (stored) {
        // The journal stays: the next start puts the folders back or follows them.
        log(`the failed move could not be recorded: ${stored.message}`);
      }
      if (error instanceof migrate().MoveError) throw new ControlError(error.code, error.message);
      throw error;
    }
  }

  // The handler of "storage.setup-locations".
  return async function setupLocations(payload) {
    const body = payloads.object(payload);
    const wanted = { recordings: readTarget(body, 'recordings'), models: readTarget(body, 'models') };
    const current = locations();
    const plan = movePlan(wanted, current, dataDir, recordings);
    if (!plan.length) return { changed: false };
    await work.checkIdle({ folders: plan.map((step) => step.key) });
    return work.whileMoving(() => move(plan, current, wanted));
  };
}

module.exports = { relocation };
