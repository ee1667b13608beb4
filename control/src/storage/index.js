'use strict';
// Storage and privacy: where recordings and models live, what they take, moving them, opening them,
// clearing them and purging meetings whose retention ran out. ctx.services.storage.figures() gives
// {meetings, models} in bytes for "app.maintenance".
//
//   recordings-folder.js  whether meetings can be written into the recordings folder; a new meeting's folder
//   folder-work.js        one folder change at a time, none while another domain's guard says busy
//   folders.js            where the folders are and what they take; choose, open, clear one
//   relocation.js         moving the folders (storage.setup-locations)
//   retention.js          purging meetings deleted longer ago than the retention setting
const { recordingsFolder } = require('./recordings-folder');
const { folderWork } = require('./folder-work');
const { folders } = require('./folders');
const { relocation } = require('./relocation');
const { retention } = require('./retention');
const { LOCATIONS_KEY } = require('./paths');

function register(ctx) {
  const { registry, store, host, log, dataDir, services } = ctx;
  const locations = () => ctx.locations();
  // Domains that must not see their folders move or vanish (a recording, a refinement, a model
  // download) add a function here that answers a reason text while they are busy, else null.
  ctx.storageGuards = ctx.storageGuards || [];

  const recordings = recordingsFolder({ store, dataDir, locations, log });
  const work = folderWork(() => ctx.storageGuards);
  const folder = folders({ store, host, dataDir, locations, recordings, work });
  const expiry = retention({ store, locations, services, work });

  // The page hears of a missing recordings folder with the start-up maintenance.
  ctx.maintenance = ctx.maintenance || [];
  ctx.maintenance.push(async (result) => {
    const unavailable = recordings.unavailable();
    if (unavailable) result.recordings_unavailable = unavailable;
  });

  const channels = {
    'storage.locations': folder.describe,
    'storage.choose-folder': folder.choose,
    'storage.setup-locations': relocation({ store, dataDir, locations, log, recordings, work, services }),
    'storage.open': folder.open,
    'storage.clear': folder.clear,
    'storage.cleanup': expiry.cleanup,
  };
  for (const [channel, handler] of Object.entries(channels)) registry.handle(channel, handler);

  services.storage = {
    figures: folder.figures,
    purgeExpired: expiry.purgeExpired,
    // A meeting is not begun in a folder that is being moved.
    requireRecordingsFolder: () => { work.refuseWhileMoving(); return recordings.requireRecordingsFolder(); },
    makeMeetingFolder: (id) => { work.refuseWhileMoving(); return recordings.makeMeetingFolder(id); },
  };
  return null;
}

module.exports = { register, LOCATIONS_KEY };
