'use strict';
// Storage and privacy: where recordings and models live, what they take, moving them, opening them,
// clearing them and purging meetings whose retention ran out. ctx.services.storage.figures() gives
// {meetings, models} in bytes for "app.maintenance".
const fs = require('node:fs');
const path = require('node:path');
const { ControlError, controlErrorObject } = require('../errors');
const payloads = require('../util/payload');
const { folderBytes, diskFigures } = require('./usage');
// Moving and clearing folders is loaded when the user first asks for it.
const migrate = () => require('./migrate');
const { rebaseStoredPaths, PENDING_MOVE_KEY } = require('./paths');
const availability = require('./availability');
const { Composite } = require('../util/raw-json');

const LOCATIONS_KEY = 'storage.locations';
const PARTITIONS = ['meetings', 'models'];
const DAY_MS = 24 * 60 * 60 * 1000;

const inside = (child, parent) => {
  const relative = path.relative(parent, child);
  return relative === '' || (!relative.startsWith('..') && !path.isAbsolute(relative));
};

function register(ctx) {
  const { registry, store, host, log } = ctx;
  // Domains that must not see their folders move or vanish (a recording, a refinement, a model
  // download) add a function here that answers a reason text while they are busy, else null.
  ctx.storageGuards = ctx.storageGuards || [];
  let moving = false;

  const folderOf = (partition) => (partition === 'models' ? ctx.locations().models : ctx.locations().recordings);

  async function figures() {
    const { recordings, models } = ctx.locations();
    const [meetings, modelBytes] = await Promise.all([folderBytes(recordings), folderBytes(models)]);
    return { meetings, models: modelBytes };
  }

  // The recordings folder as it is now: null when meetings can be written into it, else what is
  // wrong ({folder, reason}).
  const defaultRecordings = () => path.resolve(ctx.dataDir, 'recordings');
  function recordingsProblem() {
    const folder = ctx.locations().recordings;
    return availability.checkRecordingsFolder(store, folder, { isDefault: path.resolve(folder) === defaultRecordings() });
  }
  const unavailableError = (problem) => new ControlError(availability.UNAVAILABLE, availability.describe(problem),
    { folder: problem.folder, reason: problem.reason });

  // Called before a meeting is written (a recording, an import): a folder that is not there is
  // refused with the worded reason, and never created in the place of a missing drive.
  function requireRecordingsFolder() {
    const problem = recordingsProblem();
    if (problem) {
      log(availability.describe(problem));
      throw unavailableError(problem);
    }
    const folder = ctx.locations().recordings;
    availability.rememberRecordingsFolder(store, folder);
    return folder;
  }

  // Makes the folder of a new meeting. Only the default recordings folder is made with it; a
  // folder the user chose must be there already (a drive that went away meanwhile is refused).
  function makeMeetingFolder(id) {
    const root = requireRecordingsFolder();
    const folder = path.join(root, id);
    try {
      fs.mkdirSync(folder, { recursive: path.resolve(root) === defaultRecordings() });
    } catch (error) {
      if (error.code === 'ENOENT') throw unavailableError({ folder: path.resolve(root), reason: 'missing' });
      throw error;
    }
    return folder;
  }

  // The page hears of a missing recordings folder with the start-up maintenance.
  ctx.maintenance = ctx.maintenance || [];
  ctx.maintenance.push(async (result) => {
    const problem = recordingsProblem();
    if (problem) result.recordings_unavailable = controlErrorObject(unavailableError(problem)).__murlex_error;
  });

  async function checkIdle() {
    if (moving) throw new ControlError('error.storage.moving', 'Folders are being moved; wait until the move has finished');
    for (const guard of ctx.storageGuards) {
      const reason = await guard();
      if (reason) {
        throw new ControlError('error.storage.busy',
          `Finish the current meeting, refinement and model downloads before changing folders (${reason})`);
      }
    }
  }

  registry.handle('storage.locations', async () => {
    const { recordings, models } = ctx.locations();
    const [disk, recordingsDisk, modelsDisk, usage] = await Promise.all([
      diskFigures(ctx.dataDir), diskFigures(recordings), diskFigures(models), figures(),
    ]);
    const problem = recordingsProblem();
    return {
      recordings,
      models,
      // Set while the recordings folder is not there (its drive unplugged): the worded error.
      recordingsUnavailable: problem ? controlErrorObject(unavailableError(problem)).__murlex_error : null,
      recordingsManaged: true,
      modelsManaged: true,
      disk: disk && disk.total > 0 ? disk : null,
      usage: { recordings: usage.meetings, models: usage.models },
      disks: { recordings: recordingsDisk, models: modelsDisk },
    };
  });

  registry.handle('storage.choose-folder', async (payload, request) => {
    payloads.object(payload);
    let answer;
    try {
      answer = await host.native('dialog.open', { label: (request && request.label) || 'main', properties: ['openDirectory', 'createDirectory'] });
    } catch (error) {
      throw new ControlError('error.storage.dialog_failed', `The folder dialog could not be shown: ${error.message}`);
    }
    if (!answer || answer.canceled || !Array.isArray(answer.filePaths) || typeof answer.filePaths[0] !== 'string') return null;
    return answer.filePaths[0];
  });

  function readTarget(body, key) {
    const value = payloads.string(body, key, { max: 4096, allowEmpty: false });
    if (value.includes('\0')) payloads.fail(key, 'must not contain NUL');
    if (!path.isAbsolute(value)) payloads.fail(key, 'must be an absolute path');
    return path.resolve(value);
  }

  registry.handle('storage.setup-locations', async (payload) => {
    const body = payloads.object(payload);
    const wanted = { recordings: readTarget(body, 'recordings'), models: readTarget(body, 'models') };
    const current = ctx.locations();
    const separate = 'Model and recording folders must be separate and must not contain the existing data folders';
    if (inside(wanted.recordings, wanted.models) || inside(wanted.models, wanted.recordings)) {
      throw new ControlError('error.storage.separate', separate);
    }
    const plan = [];
    for (const key of ['recordings', 'models']) {
      const to = wanted[key];
      const from = path.resolve(current[key]);
      if (to === from) continue;
      const clashes = [current.recordings, current.models].some((old) => inside(to, old) || inside(old, to)) || inside(ctx.dataDir, to);
      if (clashes) throw new ControlError('error.storage.separate', `${separate} (${to})`);
      // A recordings folder whose drive is not connected (gone, or an empty mount point left in
      // its place) holds nothing to move; the mount point stays where it is for the drive, and
      // the meetings keep pointing at the drive, where they are found once it is back.
      const absent = key === 'recordings' && Boolean(recordingsProblem());
      plan.push({ key, from, to, ...(absent ? { absent } : {}) });
    }
    if (!plan.length) return { changed: false };
    await checkIdle();
    moving = true;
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
          store.settings.delete(PENDING_MOVE_KEY);
        })();
      }, { log });
      if (plan.some((step) => step.key === 'recordings')) {
        try {
          availability.rememberRecordingsFolder(store, wanted.recordings);
        } catch (error) {
          log(`the new recordings folder's drive could not be noted: ${error.message}`);
        }
      }
      // The page starts again from a fresh start-up record: the models' installed places and the
      // meetings' recordings are the new ones.
      const fresh = ctx.services.app && typeof ctx.services.app.initializationRecord === 'function'
        ? await ctx.services.app.initializationRecord().catch((error) => { log(`the start-up record failed after a move: ${error.message}`); return undefined; })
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
    } finally {
      moving = false;
    }
  });

  registry.handle('storage.open', async (payload) => {
    const body = payloads.object(payload);
    const partition = payloads.oneOf(body, 'partition', PARTITIONS);
    const folder = folderOf(partition);
    if (partition === 'meetings') {
      const problem = recordingsProblem();
      if (problem) throw unavailableError(problem);
    }
    await fs.promises.mkdir(folder, { recursive: true });
    try {
      await host.native('shell.openPath', { path: folder });
    } catch (error) {
      throw new ControlError('error.storage.open_failed', `The folder could not be opened: ${error.message}`);
    }
    return true;
  });

  registry.handle('storage.clear', async (payload) => {
    const body = payloads.object(payload);
    const partition = payloads.oneOf(body, 'partition', PARTITIONS);
    await checkIdle();
    if (partition === 'meetings') {
      // Rows first: a meeting without its folder would show audio that is gone.
      store.db.exec('DELETE FROM meetings');
      await migrate().emptyFolder(ctx.locations().recordings);
    } else {
      store.db.exec('DELETE FROM model_state');
      await migrate().emptyFolder(ctx.locations().models);
    }
    return figures();
  });

  // Meetings deleted longer ago than the retention setting, with their recordings.
  async function purgeExpired(now = Date.now()) {
    const settings = ctx.services.settings ? ctx.services.settings.advanced() : null;
    const days = settings ? settings.meetings.deleted_retention_days : 30;
    const rows = store.db.prepare('SELECT id, folder FROM meetings WHERE deleted_at IS NOT NULL AND deleted_at < ?')
      .all(now - days * DAY_MS);
    const root = ctx.locations().recordings;
    let freed = 0;
    for (const row of rows) {
      const folder = row.folder ? path.resolve(root, row.folder) : null;
      // Only folders inside the recordings folder are ours to remove.
      if (folder && folder !== root && inside(folder, root)) {
        freed += await folderBytes(folder);
        await fs.promises.rm(folder, { recursive: true, force: true });
      }
      store.db.prepare('DELETE FROM meetings WHERE id = ?').run(row.id);
    }
    return freed;
  }

  registry.handle('storage.cleanup', async (payload) => {
    payloads.object(payload);
    if (moving) throw new ControlError('error.storage.moving', 'Folders are being moved; wait until the move has finished');
    return { freed_bytes: await purgeExpired() };
  });

  ctx.services.storage = { figures, purgeExpired, requireRecordingsFolder, makeMeetingFolder };
  return null;
}

module.exports = { register, LOCATIONS_KEY };
