'use strict';
// Agent access: "agent.settings.get/save" (whether local agents may use Murlex and with which
// permissions, and what an agent needs to connect: skill file, command-line program, MCP client
// configuration) and the local socket that serves them while access is on (server.js).
const path = require('node:path');
const payloads = require('../util/payload');
const { RawJson } = require('../util/raw-json');
const { AgentServer, AgentError } = require('./server');
const { agentMessage, agentText } = require('./texts');
const { writeAccess } = require('./socket-path');

const KEY = 'agent.settings';
const PERMISSIONS = ['read', 'infer', 'record'];
const RECORDING_ACTIONS = ['start', 'stop', 'pause', 'resume'];
const MAX_PROMPT = 200000;
const FOLDER_IN_USE = 'Another Murlex service is using this data folder; local access is served there.';

function summaryOf(meeting) {
  return {
    meeting_id: meeting.id,
    title: meeting.title,
    status: meeting.status,
    created_at: meeting.created_at,
    duration_seconds: Number.isFinite(meeting.duration_ms) ? Math.round(meeting.duration_ms / 1000) : null,
    workspace_id: meeting.workspace_id || '',
    tags: meeting.tags || [],
    has_summary: Boolean(meeting.has_summary),
  };
}

function register(ctx) {
  const { registry, store } = ctx;
  const log = ctx.log || (() => {});
  // The command-line program and the skill file ship with the service's own files (control/ in the
  // source tree, resources/control/ once packaged), not beside the host. The MCP client runs the
  // program with the node that runs this service: the program's own "#!/usr/bin/env node" needs a
  // node on the client's PATH, which a packaged install does not promise.
  const serviceRoot = path.resolve(__dirname, '..', '..');
  const skillPath = path.join(serviceRoot, 'agent', 'SKILL.md');
  const cliPath = path.join(serviceRoot, 'murlex-cli');

  function stored() {
    const value = store.settings.get(KEY, {}) || {};
    const permissions = {};
    for (const name of PERMISSIONS) permissions[name] = Boolean(value.permissions && value.permissions[name] === true);
    return { enabled: value.enabled === true, permissions };
  }

  // Library reads answer JSON text made on the store's reader thread: parsed here.
  const channel = (name) => async (payload) => {
    const result = await registry.lookup(name)(payload, { id: null, label: 'agent', channel: name });
    return result instanceof RawJson ? result.parse() : result;
  };

  // Recording goes through the main window, which owns the recording client and its live view;
  // the desktop relay carries the request there and brings back its answer.
  async function mainAction(action, payload) {
    const desktop = ctx.services.desktop;
    if (!desktop || typeof desktop.relay !== 'function') {
      throw new AgentError('unavailable', agentText('Murlex 主窗口不可用，请打开 Murlex 后重试。', interfaceLocale()));
    }
    try {
      // Starting may wait for models to load: longer than a capsule click.
      return await desktop.relay(action, payload, { timeoutMs: 60000 });
    } catch (error) {
      if (error && error.code === 'error.desktop.window_unavailable') {
        throw new AgentError('unavailable', agentText('Murlex 主窗口不可用，请打开 Murlex 后重试。', interfaceLocale()));
      }
      if (error && error.code === 'error.desktop.action_pending') {
        throw new AgentError('pending', agentText('Murlex 仍在处理，请在主窗口中查看。', interfaceLocale()));
      }
      throw error;
    }
  }

  // The language the user reads Murlex in, as the main page last published it.
  function interfaceLocale() {
    const desktop = ctx.services.desktop;
    return desktop && typeof desktop.locale === 'function' ? desktop.locale() : 'en';
  }

  function liveMeeting() {
    return store.meetings.recording();
  }

  async function recordingAction(action, params) {
    const recording = { ...params, action };
    if (recording.audio_tracks !== undefined) {
      const tracks = payloads.array(recording, 'audio_tracks', { max: 2 });
      for (const track of tracks) if (track !== 'mic' && track !== 'system') throw new AgentError('bad_request', 'audio_tracks holds "mic" and/or "system"');
    }
    if (recording.meeting_id !== undefined) payloads.string(recording, 'meeting_id', { max: 200 });
    if (recording.device_id !== undefined) payloads.string(recording, 'device_id', { max: 500 });
    const relay = () => mainAction('agent-recording', { recording });
    const recorder = ctx.services.recording;
    // The main window prepares the capture with its own microphone choice: the agent's goes with
    // the request.
    let result;
    try {
      result = action === 'start' && recording.device_id && recorder && typeof recorder.withMicrophone === 'function'
        ? await recorder.withMicrophone(recording.device_id, relay)
        : await relay();
    } catch (error) {
      // Stop, pause and resume act on the live recording: the main window refuses them when there
      // is none, and an agent, which has no window to check, is told that nothing is recording.
      if (action !== 'start' && !liveMeeting()) throw new AgentError('not_recording', agentText('error.recording.not_live', interfaceLocale()));
      throw error;
    }
    if (result && result.confirmed && result.meeting_id) {
      let meeting = null;
      try { meeting = await channel('meeting.get')({ meeting_id: result.meeting_id }); } catch (_) { /* reported without it */ }
      ctx.host.emit('agent.recording', {
        meeting, target: 'computer', state: result.state, inputs: recording.audio_tracks || ['mic'],
      }, 'main');
    }
    return result;
  }

  const methods = {
    status: {
      permission: null,
      params: [],
      run: async () => {
        const live = liveMeeting();
        const locale = interfaceLocale();
        const message = !live ? agentText('Murlex 正在运行，当前没有录音。', locale)
          : agentText(live.paused ? 'Murlex 正在运行，“{title}”的录音已暂停。' : 'Murlex 正在运行，正在录制“{title}”。', locale, { title: live.title || '' });
        return {
          running: true,
          message,
          data_dir: ctx.dataDir,
          permissions: stored().permissions,
          recording: live ? { meeting_id: live.id, title: live.title, paused: Boolean(live.paused) } : null,
        };
      },
    },
    'meetings.list': {
      permission: 'read',
      params: ['query', 'limit'],
      run: async (params) => {
        const limit = payloads.number(params, 'limit', { optional: true, fallback: 50, min: 1, max: 500, integer: true });
        const query = payloads.string(params, 'query', { optional: true, fallback: '', max: 500 });
        if (query.trim()) {
          const found = await channel('meeting.search')({ query, limit });
          return found;
        }
        return (await channel('meeting.list')({ limit })).map(summaryOf);
      },
    },
    'meetings.get': {
      permission: 'read',
      params: ['meeting_id'],
      run: async (params) => {
        const meeting = await channel('meeting.get')({ meeting_id: payloads.string(params, 'meeting_id', { max: 200, allowEmpty: false }) });
        // Why a recording ended by itself is kept as a key: the agent reads it in words.
        if (meeting && typeof meeting.interruption === 'string' && meeting.interruption) {
          return { ...meeting, interruption: agentText(meeting.interruption, interfaceLocale()) };
        }
        return meeting;
      },
    },
    infer: {
      permission: 'infer',
      params: ['prompt', 'system'],
      run: async (params) => {
        const prompt = payloads.string(params, 'prompt', { max: MAX_PROMPT, allowEmpty: false });
        const system = payloads.string(params, 'system', { optional: true, fallback: '', max: 20000 });
        const providers = ctx.services.providers;
        if (!providers || typeof providers.chat !== 'function' || !(await providers.configured('summary'))) {
          throw new AgentError('not_configured', agentText('Murlex 中尚未设置语言模型（设置 › AI 功能）。', interfaceLocale()));
        }
        const messages = [...(system ? [{ role: 'system', content: system }] : []), { role: 'user', content: prompt }];
        const reply = await providers.chat({ purpose: 'summary', messages });
        return { text: reply.text, provider: reply.provider, model: reply.model };
      },
    },
    devices: {
      permission: 'record',
      params: [],
      run: async () => {
        try {
          return await mainAction('agent-devices', {});
        } catch (error) {
          if (!(error instanceof AgentError)) throw error;
          return channel('native-audio.devices')({});
        }
      },
    },
  };
  for (const action of RECORDING_ACTIONS) {
    methods[`recording.${action}`] = {
      permission: 'record',
      params: action === 'start' ? ['audio_tracks', 'device_id', 'title'] : ['meeting_id'],
      run: (params) => recordingAction(action, params),
    };
  }

  const idle = Number(ctx.env && ctx.env.MURLEX_AGENT_IDLE_MS);
  const server = new AgentServer({
    dataDir: ctx.dataDir, methods, permissions: stored, log, ...(idle > 0 ? { idleMs: idle } : {}),
    describe: (error) => agentMessage(error, interfaceLocale()),
    locale: interfaceLocale,
  });
  // Another service on this data folder owns the socket and the token: this one leaves them alone
  // and takes over only once that one has ended.
  const lock = ctx.folderLock;
  let waitingForFolder = false;
  let transition = Promise.resolve();
  const follow = () => {
    transition = transition.then(() => {
      const { enabled } = stored();
      try {
        writeAccess(ctx.dataDir, enabled);
      } catch (error) {
        log(`agent access: the access marker could not be written: ${error.message}`);
      }
      if (!enabled) return server.stop();
      if (lock && !lock.held) {
        server.error = FOLDER_IN_USE;
        if (!waitingForFolder) {
          waitingForFolder = true;
          lock.whenHeld(() => { waitingForFolder = false; follow(); });
        }
        return undefined;
      }
      return server.start();
    }).catch((error) => log(`agent access: ${error.message}`));
    return transition;
  };
  follow();
  ctx.onClose(() => server.stop());

  async function record() {
    await transition;
    const { enabled, permissions } = stored();
    return {
      enabled,
      permissions,
      status: {
        ready: enabled && server.ready,
        error: enabled ? server.error : null,
        ...(enabled && !server.ready && lock && !lock.held ? { code: 'folder_in_use' } : {}),
      },
      skill_path: skillPath,
      cli_path: cliPath,
      mcp: { command: process.execPath, args: [cliPath, 'mcp'], env: { MURLEX_DATA_DIR: ctx.dataDir } },
    };
  }

  registry.handle('agent.settings.get', async () => record());

  registry.handle('agent.settings.save', async (payload) => {
    const body = payloads.object(payload);
    const current = stored();
    const enabled = payloads.boolean(body, 'enabled', { optional: true, fallback: current.enabled });
    const given = body.permissions === undefined || body.permissions === null ? {} : payloads.object(body.permissions, 'permissions');
    const permissions = {};
    for (const name of PERMISSIONS) permissions[name] = payloads.boolean(given, name, { optional: true, fallback: current.permissions[name] });
    for (const name of Object.keys(given)) if (!PERMISSIONS.includes(name)) payloads.fail(`permissions.${name}`, 'unknown permission');
    store.settings.set(KEY, { enabled, permissions });
    await follow();
    return record();
  });

  ctx.services.agent = { settings: stored };
  return null;
}

module.exports = { register };
