'use strict';
// Whether meetings can be written into the recordings folder now, and the folder of a new
// meeting. A folder that is not there (its drive unplugged) is refused with the worded reason and
// never created in the place of a missing drive; only the default folder inside the data folder
// is made when it is missing.
const fs = require('node:fs');
const path = require('node:path');
const { ControlError, controlErrorObject } = require('../errors');
const availability = require('./availability');

// `locations()` answers the folders as they are now (they move).
function recordingsFolder({ store, dataDir, locations, log }) {
  const defaultRecordings = () => path.resolve(dataDir, 'recordings');

  // null when meetings can be written into the folder, else what is wrong ({folder, reason}).
  function problem() {
    const folder = locations().recordings;
    return availability.checkRecordingsFolder(store, folder, { isDefault: path.resolve(folder) === defaultRecordings() });
  }

  const unavailableError = (found) => new ControlError(availability.UNAVAILABLE, availability.describe(found),
    { folder: found.folder, reason: found.reason });

  // The worded error a page shows while the folder is not there, else null.
  function unavailable() {
    const found = problem();
    return found ? controlErrorObject(unavailableError(found)).__murlex_error : null;
  }

  // Throws the worded error while the folder is not there.
  function refuseUnavailable() {
    const found = problem();
    if (found) throw unavailableError(found);
  }

  // Called before a meeting is written (a recording, an import).
  function requireRecordingsFolder() {
    const found = problem();
    if (found) {
      log(availability.describe(found));
      throw unavailableError(found);
    }
    const folder = locations().recordings;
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

  return { problem, unavailable, refuseUnavailable, requireRecordingsFolder, makeMeetingFolder };
}

module.exports = { recordingsFolder };
