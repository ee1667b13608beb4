'use strict';
// The command-line program of agent access. Every command prints one JSON value on standard
// output; failures print a message on standard error and end with exit code 1 (2 when Murlex is
// not running or local access is off).
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { AgentClient, NotRunning, AccessOff } = require('./client');
const { dataDirectory, privateDataFolder } = require('../util/data-dir');

const USAGE = `usage: murlex-cli <command> [options]

  status [--no-start]             whether Murlex runs and what agents may do; without --no-start,
                                  Murlex is started in the background when it is not running
                                  and local access is on
  meetings [--query TEXT] [--limit N]   list meetings, or search them
  meeting <meeting-id>            one meeting with its transcript, notes and summary
  infer <prompt> [--system TEXT]  run the language model set up in Murlex
  devices                         list the microphones
  record start [--system] [--no-mic] [--device ID] [--title TEXT]
  record stop|pause|resume [--meeting ID]
  mcp                             serve the same over MCP on standard input and output

The data folder is MURLEX_DATA_DIR (or Murlex's default).`;

// Each command's options: true for a switch, false for one that takes a value. An option the
// command does not have is refused, so that nothing the caller asked for is silently left undone.
const OPTIONS = {
  status: { 'no-start': true },
  meetings: { query: false, limit: false },
  meeting: {},
  infer: { system: false },
  devices: {},
  record: { system: true, 'no-mic': true, device: false, title: false, meeting: false },
  mcp: {},
};

function parse(args) {
  const positional = [];
  const options = {};
  const command = args.find((arg) => !arg.startsWith('--'));
  const known = OPTIONS[command] || {};
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i];
    if (arg.startsWith('--')) {
      const name = arg.slice(2);
      if (name === 'help') options.help = true;
      else if (!Object.hasOwn(known, name)) {
        throw new Error(command && Object.hasOwn(OPTIONS, command) ? `${command} has no option ${arg}` : `unknown option ${arg}`);
      } else if (known[name]) options[name] = true;
      else if (i + 1 < args.length) options[name] = args[++i];
      else throw new Error(`${arg} needs a value`);
    } else positional.push(arg);
  }
  return { positional, options };
}

// What `status` starts: this tree's launcher (the one `make run` runs: the built host with this
// tree's control service), else the host beside a packaged service (<root>/resources/control/).
function hostProgram(env) {
  if (env.MURLEX_HOST_BIN) return env.MURLEX_HOST_BIN;
  const candidates = [
    path.resolve(__dirname, '..', '..', '..', 'scripts', 'run-murlex'),
    path.resolve(__dirname, '..', '..', '..', '..', 'Murlex'),
  ];
  return candidates.find((file) => fs.existsSync(file)) || 'Murlex';
}

const LAUNCH_LOG = 'launch.log';

const LAUNCH_LOG_KEPT = 1024 * 1024;

// The last lines the launched host wrote from `offset` on, which name why it stopped.
function lastLines(file, offset, count = 3) {
  try {
    const text = fs.readFileSync(file).subarray(offset).toString('utf8');
    return text.split('\n').map((line) => line.trim()).filter(Boolean).slice(-count).join(' ');
  } catch (_) {
    return '';
  }
}

// Starts Murlex in the background. Its output is appended to <data folder>/launch.log (the
// folder is made the user's alone first, as the host makes it), so that a start that fails can
// say why; `ended` settles when the launched program ends or cannot be started.
function launch(dataDir, env) {
  const program = hostProgram(env);
  let log = null;
  let offset = 0;
  let out = 'ignore';
  try {
    privateDataFolder(dataDir);
    log = path.join(dataDir, LAUNCH_LOG);
    out = fs.openSync(log, 'a', 0o600);
    offset = fs.fstatSync(out).size;
    if (offset > LAUNCH_LOG_KEPT) {
      fs.ftruncateSync(out, 0);
      offset = 0;
    }
  } catch (_) {
    if (typeof out === 'number') fs.closeSync(out);
    out = 'ignore';
    log = null;
  }
  let child;
  const ended = new Promise((resolve) => {
    try {
      child = spawn(program, ['--background'], {
        detached: true, stdio: ['ignore', out, out], env: { ...env, MURLEX_DATA_DIR: dataDir },
      });
    } catch (error) {
      resolve({ error });
      return;
    }
    child.once('error', (error) => resolve({ error }));
    child.once('exit', (code, signal) => resolve({ code, signal }));
  });
  if (typeof out === 'number') fs.closeSync(out);
  if (child) child.unref();
  // The launched program leads a process group of its own (detached): the host, and the private X
  // server when there is one, are in it.
  return { program, log, offset, ended, group: child && child.pid };
}

const STOP_GRACE_MS = 5000;

// Ends a Murlex this program started and that serves no agent, so that nothing stays behind that
// nobody can see: the host is asked to quit (as on a log-out), and what is left after a grace
// period is killed. The host's control service and its workers end with the host.
async function stopLaunched(launched) {
  const group = launched.group;
  const signal = (name) => {
    try {
      process.kill(-group, name);
      return true;
    } catch (_) {
      return false;
    }
  };
  if (!group || !signal('SIGTERM')) return;
  const deadline = Date.now() + STOP_GRACE_MS;
  while (Date.now() < deadline) {
    await new Promise((resolve) => { setTimeout(resolve, 100); });
    if (!signal(0)) return;
  }
  signal('SIGKILL');
}

function startFailure(launched, outcome) {
  const how = outcome.error
    ? (outcome.error.code === 'ENOENT' ? `${launched.program} was not found` : outcome.error.message)
    : outcome.signal ? `it was ended by ${outcome.signal}` : `it exited with code ${outcome.code}`;
  const said = launched.log ? lastLines(launched.log, launched.offset) : '';
  const where = launched.log ? ` (its output: ${launched.log})` : '';
  return new NotRunning(`Murlex could not start: ${how}${said ? `: ${said}` : ''}${where}`);
}

async function connectOrStart(dataDir, start, env) {
  try {
    return await new AgentClient(dataDir).connect();
  } catch (error) {
    if (!(error instanceof NotRunning) || error instanceof AccessOff || !start) throw error;
  }
  const launched = launch(dataDir, env);
  // A launched host that ends with code 0 handed over to a Murlex already running (which may
  // still be starting): that one is waited for, and is never ended here. Any other end is a
  // failed start, said at once.
  let ended = null;
  const deadline = Date.now() + 30000;
  for (;;) {
    let timer;
    const outcome = await Promise.race([
      new Promise((resolve) => { timer = setTimeout(resolve, 300, null); }),
      ended ? new Promise(() => {}) : launched.ended,
    ]);
    clearTimeout(timer);
    if (outcome) ended = outcome;
    if (ended && (ended.error || ended.code !== 0)) throw startFailure(launched, ended);
    try {
      return await new AgentClient(dataDir).connect();
    } catch (error) {
      // The service started here found local access off (it says so in the data folder), or it
      // never came to serve: what was started for this call goes again.
      if (error instanceof AccessOff || !(error instanceof NotRunning) || Date.now() > deadline) {
        if (!ended) await stopLaunched(launched);
        if (error instanceof NotRunning && !(error instanceof AccessOff)) {
          const where = launched.log ? ` (its output: ${launched.log})` : '';
          throw new NotRunning(`Murlex did not start serving agents within 30 seconds and was stopped again${where}`);
        }
        throw error;
      }
    }
  }
}

async function run(command, positional, options, client) {
  switch (command) {
    case 'status': return client.call('status');
    case 'meetings': {
      const params = {};
      if (options.query !== undefined) params.query = options.query;
      if (options.limit !== undefined) params.limit = Number(options.limit);
      return client.call('meetings.list', params);
    }
    case 'meeting':
      if (!positional[0]) throw new Error('meeting needs a meeting id');
      return client.call('meetings.get', { meeting_id: positional[0] });
    case 'infer':
      if (!positional.length) throw new Error('infer needs a prompt');
      return client.call('infer', { prompt: positional.join(' '), ...(options.system ? { system: options.system } : {}) });
    case 'devices': return client.call('devices');
    case 'record': {
      const action = positional[0];
      if (!['start', 'stop', 'pause', 'resume'].includes(action)) throw new Error('record needs start, stop, pause or resume');
      const params = {};
      if (action === 'start') {
        const tracks = [];
        if (!options['no-mic']) tracks.push('mic');
        if (options.system) tracks.push('system');
        if (!tracks.length) throw new Error('record start needs the microphone or --system');
        params.audio_tracks = tracks;
        if (options.device) params.device_id = options.device;
        if (options.title) params.title = options.title;
      } else if (options.meeting) params.meeting_id = options.meeting;
      return client.call(`recording.${action}`, params);
    }
    default: throw new Error(`unknown command: ${command}`);
  }
}

async function main(args, { env = process.env, stdout = process.stdout, stderr = process.stderr } = {}) {
  let parsed;
  try {
    parsed = parse(args);
  } catch (error) {
    stderr.write(`${error.message}\n${USAGE}\n`);
    return 1;
  }
  const [command, ...positional] = parsed.positional;
  if (!command || parsed.options.help) {
    (command ? stdout : stderr).write(`${USAGE}\n`);
    return command ? 0 : 1;
  }
  const dataDir = dataDirectory(env);
  if (command === 'mcp') return require('./mcp').serve(dataDir);
  let client;
  try {
    client = command === 'status'
      ? await connectOrStart(dataDir, !parsed.options['no-start'], env)
      : await new AgentClient(dataDir).connect();
  } catch (error) {
    if (error instanceof AccessOff && command === 'status') {
      stdout.write(`${JSON.stringify({ local_access: 'off', message: error.message }, null, 2)}\n`);
      return 2;
    }
    if (error instanceof NotRunning && command === 'status') {
      stdout.write(`${JSON.stringify({ running: false, message: error.message }, null, 2)}\n`);
      return 2;
    }
    stderr.write(`${error.message}\n`);
    return error instanceof NotRunning ? 2 : 1;
  }
  try {
    const result = await run(command, positional, parsed.options, client);
    stdout.write(`${JSON.stringify(result, null, 2)}\n`);
    return 0;
  } catch (error) {
    stderr.write(`${error.message}\n`);
    return 1;
  } finally {
    client.close();
  }
}

module.exports = { main, USAGE };
