'use strict';
// One change of the folders at a time, and none while a domain is using them: `guards()` answers
// the functions other domains add (ctx.storageGuards) that answer a reason text while a recording,
// a refinement or a model download needs the folders where they are, else null. Each guard is
// given what the change does ({folders: 'recordings' and/or 'models'}) and may answer its own
// worded ControlError instead of a reason (the live meeting's rule, recording/lifecycle.js).
const { ControlError } = require('../errors');

function folderWork(guards) {
  let moving = false;

  function refuseWhileMoving() {
    if (moving) throw new ControlError('error.storage.moving', 'Folders are being moved; wait until the move has finished');
  }

  async function checkIdle(change = {}) {
    refuseWhileMoving();
    for (const guard of guards()) {
      const reason = await guard(change);
      if (reason instanceof ControlError) throw reason;
      if (reason) {
        throw new ControlError('error.storage.busy',
          `Finish the current meeting, refinement and model downloads before changing folders (${reason})`);
      }
    }
  }

  // Runs a move; other changes are refused until it has ended.
  async function whileMoving(move) {
    moving = true;
    try {
      return await move();
    } finally {
      moving = false;
    }
  }

  return { refuseWhileMoving, checkIdle, whileMoving };
}

module.exports = { folderWork };
