'use strict';
// What the settings page asks of the two folders: where they are and what they take
// ("storage.locations"), choosing a new place ("storage.choose-folder"), opening one in the file
// manager ("storage.open") and emptying one ("storage.clear").
const fs = require('node:fs');
const { ControlError } = require('../errors');
const payloads = require('../util/payload');
const { folderBytes, diskFigures } = require('./usage');
// Clearing folders is loaded when the user first asks for it.
const migrate = () => require('./migrate');

const PARTITIONS = ['meetings', 'models'];

// `recordings` is the recordings folder's state (recordings-folder.js), `work` the gate of folder
// changes (folder-work.js).
function folders({ store, host, dataDir, locations, recordings, work }) {
  const folderOf = (partition) => (partition === 'models' ? locations().models : locations().recordings);

  // {meetings, models}: the bytes each folder holds.
  async function figures() {
    const { recordings: meetingsFolder, models } = locations();
    const [meetings, modelBytes] = await Promise.all([folderBytes(meetingsFolder), folderBytes(models)]);
    return { meetings, models: modelBytes };
  }

  async function describe() {
    const { recordings: meetingsFolder, models } = locations();
    const [disk, recordingsDisk, modelsDisk, usage] = await Promise.all([
      diskFigures(dataDir), diskFigures(meetingsFolder), diskFigures(models), figures(),
    ]);
    return {
      recordings: meetingsFolder,
      models,
      // Set while the recordings folder is not there (its drive unplugged): the worded error.
      recordingsUnavailable: recordings.unavailable(),
      recordingsManaged: true,
      modelsManaged: true,
      disk: disk && disk.total > 0 ? disk : null,
      usage: { recordings: usage.meetings, models: usage.models },
      disks: { recordings: recordingsDisk, models: modelsDisk },
    };
  }

  async function choose(payload, request) {
    payloads.object(payload);
    let answer;
    try {
      answer = await host.native('dialog.open', { label: (request && request.label) || 'main', properties: ['openDirectory', 'createDirectory'] });
    } catch (error) {
      throw new ControlError('error.storage.dialog_failed', `The folder dialog could not be shown: ${error.message}`);
    }
    if (!answer || answer.canceled || !Array.isArray(answer.filePaths) || typeof answer.filePaths[0] !== 'string') return null;
    return answer.filePaths[0];
  }

  async function open(payload) {
    const body = payloads.object(payload);
    const partition = payloads.oneOf(body, 'partition', PARTITIONS);
    const folder = folderOf(partition);
    if (partition === 'meetings') recordings.refuseUnavailable();
    await fs.promises.mkdir(folder, { recursive: true });
    try {
      await host.native('shell.openPath', { path: folder });
    } catch (error) {
      throw new ControlError('error.storage.open_failed', `The folder could not be opened: ${error.message}`);
    }
    return true;
  }

  async function clear(payload) {
    const body = payloads.object(payload);
    const partition = payloads.oneOf(body, 'partition', PARTITIONS);
    await work.checkIdle({ folders: [partition === 'meetings' ? 'recordings' : 'models'] });
    if (partition === 'meetings') {
      // Rows first: a meeting without its folder would show audio that is gone.
      store.db.exec('DELETE FROM meetings');
      await migrate().emptyFolder(locations().recordings);
    } else {
      store.db.exec('DELETE FROM model_state');
      await migrate().emptyFolder(locations().models);
    }
    return figures();
  }

  return { figures, describe, choose, open, clear };
}

module.exports = { folders };
