'use strict';
// The local socket follows the saved access: served while access is on, stopped when it is off,
// and the access marker beside it says which (socket-path.js). Another service on this data
// folder owns the socket and the token: this one leaves them alone and takes over only once that
// one has ended (`folderLock`, null where no lock could be made).
const { AgentServer } = require('./server');
const { writeAccess } = require('./socket-path');

const FOLDER_IN_USE = 'Another Murlex service is using this data folder; local access is served there.';

// `permissions()` is the saved access (settings.js), `methods` what agents may call (methods.js),
// `locale()` the interface language the server's answers are worded in.
function agentAccess({ dataDir, env, log, folderLock, methods, permissions, locale }) {
  const idle = Number(env && env.MURLEX_AGENT_IDLE_MS);
  const server = new AgentServer({
    dataDir, methods, permissions, log, ...(idle > 0 ? { idleMs: idle } : {}), locale,
  });
  let waitingForFolder = false;
  let transition = Promise.resolve();

  // Brings the socket in line with the saved access; answers when it is.
  const follow = () => {
    transition = transition.then(() => {
      const { enabled } = permissions();
      try {
        writeAccess(dataDir, enabled);
      } catch (error) {
        log(`agent access: the access marker could not be written: ${error.message}`);
      }
      if (!enabled) return server.stop();
      if (folderLock && !folderLock.held) {
        server.error = FOLDER_IN_USE;
        if (!waitingForFolder) {
          waitingForFolder = true;
          folderLock.whenHeld(() => { waitingForFolder = false; follow(); });
        }
        return undefined;
      }
      return server.start();
    }).catch((error) => log(`agent access: ${error.message}`));
    return transition;
  };

  // The socket's state (once `settled()`: the last change has been followed).
  function status(enabled) {
    return {
      ready: enabled && server.ready,
      error: enabled ? server.error : null,
      ...(enabled && !server.ready && folderLock && !folderLock.held ? { code: 'folder_in_use' } : {}),
    };
  }

  return { follow, settled: () => transition, status, stop: () => server.stop() };
}

module.exports = { agentAccess };
