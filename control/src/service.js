'use strict';
// Builds the service: the store, the workers and every domain's channels, in one ordered list of
// resources that is closed in reverse when the host's pipe closes (our standard input ends, or the
// host stopped reading our output).
const path = require('node:path');
const { ChannelRegistry } = require('./channels');
const { HostPipe } = require('./host');
const { openStore } = require('./store/db');
const { StoreReader } = require('./store/reader');
const { EngineWorker } = require('./workers/engine');
const { AudioAgent } = require('./workers/audio');
const { runProbe } = require('./workers/probe');
const { locateWorker } = require('./workers/locate');
const children = require('./workers/children');
const DOMAINS = require('./domains');
const { dataDirectory, privateDataFolder } = require('./util/data-dir');
const { mendOnce, recoverInterruptedMove } = require('./storage/paths');
const { checkRecordingsFolder, rememberRecordingsFolder, describe: describeMissingFolder } = require('./storage/availability');
const { FolderLock } = require('./util/folder-lock');

// A promise that the "ready" handler awaits later: a failure before then is not unhandled.
function quietly(promise) {
  promise.catch(() => {});
  return promise;
}

// Once the host's pipe has closed, the requests still running get DRAIN_MS to finish before the
// resources close under them, and the resources CLOSE_MS to close before every program the service
// started is killed (which ends whatever still waits on one). Both together stay under the time
// the host gives the service to end before it ends it with its job.
const DRAIN_MS = 1500;
const CLOSE_MS = 3000;

function createService({ input = process.stdin, output = process.stdout, env = process.env, argv = process.argv.slice(2), log, earlyWindow = null, probe = null } = {}) {
  log = log || ((text) => process.stderr.write(`[control] ${text}\n`));
  const registry = new ChannelRegistry();
  const pipe = new HostPipe({ input, output, registry, log });
  const closers = [];
  const ctx = {
    env,
    log,
    registry,
    host: {
      native: (method, args) => pipe.native(method, args),
      emit: (type, payload, target) => pipe.emit(type, payload, target),
      workArea: () => pipe.workArea,
    },
    args: { background: argv.includes('--background'), resetOnboarding: argv.includes('--reset-onboarding') },
    dataDir: dataDirectory(env),
    services: {},
    // The outcome of the main window asked for before the service was built (control.cjs), if any.
    earlyWindow: earlyWindow ? quietly(pipe.expectNative(earlyWindow.native)) : null,
    onClose(fn) { closers.push(fn); },
  };

  privateDataFolder(ctx.dataDir, log);
  ctx.store = openStore(ctx.dataDir);
  // One service per data folder serves the local agents (their socket and token live there).
  ctx.folderLock = new FolderLock(ctx.dataDir);
  const folderLock = ctx.folderLock;
  ctx.onClose(() => folderLock.release());
  try {
    if (!ctx.folderLock.acquire()) {
      log(`another Murlex service is using the data folder ${ctx.dataDir}: this one serves no local agents until it ends`);
    }
  } catch (error) {
    // A folder where no lock can be made (a file system without locking): served as before, the
    // agent server still refusing to replace a socket that answers.
    log(`the data folder lock could not be taken: ${error.message}`);
    ctx.folderLock = null;
  }
  ctx.onClose(() => ctx.store.close());
  // Transcript lines from before their folded text was kept are folded between requests.
  const stopFolding = ctx.store.lineFolding.inBackground({ log });
  ctx.onClose(stopFolding);
  // Long library reads (the list, search) run on a thread of their own.
  ctx.reader = new StoreReader({ file: ctx.store.path, db: ctx.store.db, log });
  ctx.onClose(() => ctx.reader.close());

  // Recordings and models live in the data directory unless the user moved them.
  ctx.locations = () => {
    const saved = ctx.store.settings.get('storage.locations', {}) || {};
    return {
      recordings: saved.recordings || path.join(ctx.dataDir, 'recordings'),
      models: saved.models || path.join(ctx.dataDir, 'models'),
    };
  };

  // A folder move the service did not live to finish is undone, and stores whose earlier folder
  // moves left the meetings' tracks at the old place are mended, before any domain reads them
  // (recovery at start reads the tracks).
  try {
    // Another service on the data folder may be moving its folders right now.
    if (!ctx.folderLock || ctx.folderLock.held) recoverInterruptedMove(ctx.store, log);
    // A recordings folder on a drive that is not connected is said at start (the storage domain
    // answers it to the page); its meetings are not mended against an empty mount point.
    const recordings = ctx.locations().recordings;
    const missing = checkRecordingsFolder(ctx.store, recordings, { isDefault: path.resolve(recordings) === path.resolve(ctx.dataDir, 'recordings') });
    if (missing) {
      log(describeMissingFolder(missing));
    } else {
      rememberRecordingsFolder(ctx.store, recordings);
      mendOnce(ctx.store, recordings, log);
    }
  } catch (error) {
    log(`checking the stored recording paths failed: ${error.message}`);
  }

  const workerEvent = ({ worker, reason }) => ctx.host.emit('worker.error', {
    code: 'engine_crashed', worker, message: `The inference engine stopped unexpectedly (${reason}); it will restart on the next request.`,
  });
  const engineProgram = locateWorker('engine', env);
  ctx.workers = {
    speech: new EngineWorker({ name: 'speech', program: engineProgram, log, onCrash: workerEvent, env }),
    llm: new EngineWorker({ name: 'llm', program: engineProgram, log, onCrash: workerEvent, env }),
    audio: new AudioAgent({ program: locateWorker('audio', env), log, env }),
    probe: probe || runProbe(locateWorker('probe', env)),
  };
  // The workers close side by side: each may take a moment, and none waits for another.
  ctx.onClose(() => Promise.all([ctx.workers.speech.close(), ctx.workers.llm.close(), ctx.workers.audio.close()]));

  for (const domain of DOMAINS) {
    const opened = domain.register(ctx);
    if (opened && typeof opened.close === 'function') ctx.onClose(() => opened.close());
  }

  async function run() {
    await pipe.start();
    if (!await pipe.drain(DRAIN_MS)) log(`requests still running after ${DRAIN_MS} ms: closing under them`);
    const cut = setTimeout(() => {
      const killed = children.killAll('SIGKILL');
      log(`closing took over ${CLOSE_MS} ms: ${killed} program(s) the service started were ended`);
    }, CLOSE_MS);
    try {
      for (const close of closers.reverse()) {
        try { await close(); } catch (error) { log(`close failed: ${error.message}`); }
      }
    } finally {
      clearTimeout(cut);
    }
    // Whatever else was started for a piece of work (an import's engine, an unpacker) ends too.
    if (children.killAll('SIGKILL')) await children.allEnded(1000);
  }

  return { ctx, pipe, run };
}

module.exports = { createService, dataDirectory };

function createDegradedService(cause, { input = process.stdin, output = process.stdout, log, earlyWindow = null } = {}) {
  const { ControlError } = require('./errors');
  log = log || ((text) => process.stderr.write(`[control] ${text}\n`));
  const registry = new ChannelRegistry();
  const detail = `The Murlex service could not start: ${(cause && cause.message) || cause}`;
  registry.lookup = () => () => { throw new ControlError('error.service.start_failed', detail); };
  const pipe = new HostPipe({ input, output, registry, log });
  if (earlyWindow) pipe.expectNative(earlyWindow.native).catch((e) => log(e.message));
  else registry.onHost('ready', () => pipe.native('window.create', { label: 'main' }).catch((e) => log(e.message)));
  const quit = () => pipe.native('app.quit', {}).catch(() => {});
  registry.onHost('app.quit', quit);
  registry.onHost('window.close', (m) => { if (m.label === 'main') quit(); });
  return { pipe, run: async () => { await pipe.start(); await pipe.drain(DRAIN_MS); } };
}

module.exports.createDegradedService = createDegradedService;
